// Adapter list, IPv4 helpers and the socket layer.
#include "edmx/edmx_common/network_helpers.h"
#include "edmx/edmx_common/platform/network_adapters.h"
#include "edmx/edmx_common/platform/socket.h"
#include "test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace EdmxTest;

namespace {

// Replaces the system's interfaces for one test and empties the list around it.
class FakeAdapters : public ::testing::Test {
protected:
    void SetUp() override
    {
        NetworkAdapters::cleanup();
        // The lambda reads system and failQuery at each call, so a test can change them after
        // enumerate() and the next query sees the change.
        NetworkAdapters::setSystemQuery([this](std::vector<SystemInterface>& out) {
            if (failQuery)
                return false;
            out = system;
            return true;
        });
    }
    // The query holds a pointer to this fixture, and the preference reader may refer to a test's
    // local variable. Both are taken out here, before what they point to is gone.
    void TearDown() override
    {
        NetworkAdapters::setSystemQuery(nullptr);
        NetworkAdapters::cleanup();
        setAdapterPreferenceReader(nullptr);
    }
    // The mask is set even when the address is 0, so a test can tell that the adapter list, and
    // not this helper, leaves it out.
    SystemInterface iface(const char* name, int index, uint32_t address, MacAddress mac, bool up = true)
    {
        SystemInterface s;
        s.name = name;
        s.description = "Gigabit Adapter Rev-B";
        s.index = index;
        s.ipv4Address = address;
        s.subnetMask = ip(255, 255, 255, 0);
        s.mac = mac;
        s.up = up;
        return s;
    }
    std::vector<SystemInterface> system;
    // When true, the query returns false and leaves the output list untouched.
    bool failQuery = false;
};

// The first byte ends up most significant: 00:11:22:7D:01:02 becomes 0x0011227D0102.
uint64_t macValue(const MacAddress& m)
{
    uint64_t v = 0;
    for (uint8_t b : m)
        v = v << 8 | b;
    return v;
}

} // namespace

TEST_F(FakeAdapters, DisplayNameCarriesAddressNameAndDescriptionCutAtLastDash)
{
    system = {iface("Ethernet 2", 3, ip(192, 168, 1, 10), {1, 2, 3, 4, 5, 6}),
              iface("eth9", 4, 0, {1, 2, 3, 4, 5, 7})};
    ASSERT_TRUE(NetworkAdapters::enumerate());
    std::string name;
    ASSERT_TRUE(NetworkAdapters::displayName(0, name));
    // The description "Gigabit Adapter Rev-B" loses its last dash and what follows it.
    EXPECT_EQ(name, "[192.168.1.10] Ethernet 2, Gigabit Adapter Rev");
    ASSERT_TRUE(NetworkAdapters::displayName(1, name));
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(name.rfind("[0.0.0.0] eth9", 0), 0u);
    EXPECT_EQ(NetworkAdapters::subnetMask(1), 0u); // no address: no mask
    // The list has two entries. Indexes 2, -1 and 5 lie outside it and must give false or zero
    // values.
    EXPECT_FALSE(NetworkAdapters::displayName(2, name));
    EXPECT_EQ(NetworkAdapters::ipv4Address(-1), 0u);
    EXPECT_EQ(NetworkAdapters::macAddress(5), MacAddress{});
    EXPECT_EQ(NetworkAdapters::indexOfMac({1, 2, 3, 4, 5, 7}), 1);
    EXPECT_EQ(NetworkAdapters::indexOfMac({9, 9, 9, 9, 9, 9}), -1);
}

TEST_F(FakeAdapters, RecordIsRefreshedOnlyWhenItsLinkStateChanges)
{
    system = {iface("eth0", 2, ip(2, 0, 0, 10), {1, 2, 3, 4, 5, 6})};
    ASSERT_TRUE(NetworkAdapters::enumerate());
    // The address changes while the link state does not, so the next line must still read the
    // stored 2.0.0.10.
    system[0].ipv4Address = ip(2, 0, 0, 99);
    EXPECT_EQ(NetworkAdapters::ipv4Address(0), ip(2, 0, 0, 10));
    system[0].up = false;
    EXPECT_FALSE(NetworkAdapters::isConnected(0));
    EXPECT_EQ(NetworkAdapters::ipv4Address(0), ip(2, 0, 0, 99));
    // The system now says the link is up, but the query that would report it fails, so the adapter
    // still counts as down.
    failQuery = true;
    system[0].up = true;
    EXPECT_FALSE(NetworkAdapters::isConnected(0)); // a failed query keeps the record
}

TEST_F(FakeAdapters, DefaultEdmxAddressComesFromThePreferredAdaptersMac)
{
    const MacAddress a = {0x00, 0x11, 0x22, 0x7D, 0x01, 0x02};
    const MacAddress b = {0x00, 0x11, 0x22, 0x7E, 0x01, 0x02};
    system = {iface("eth0", 2, ip(2, 0, 0, 10), a), iface("eth1", 3, ip(2, 0, 0, 11), b)};
    ASSERT_TRUE(NetworkAdapters::enumerate());
    struct Case {
        uint64_t preference;
        int index;
        uint32_t address;
    };
    // The last two octets are the last two MAC bytes, and the second octet fits the fourth MAC
    // byte plus 130, modulo 256. For a, 0x7D is 125 and gives 255; for b, 126 gives 256, which
    // wraps to 0. The third preference matches no adapter, so the index is -1 and zero bytes leave
    // 2.130.0.0.
    for (const Case& c : {Case{macValue(a), 0, ip(2, 255, 1, 2)}, Case{macValue(b), 1, ip(2, 0, 1, 2)},
                          Case{0x0000DEADBEEF0000ull, -1, ip(2, 130, 0, 0)}}) {
        // The lambda refers to the loop's current case, so it must be replaced before that case
        // goes out of scope or not be called again.
        setAdapterPreferenceReader([&c](int pref) { return pref == EdmxInterfacePreference ? c.preference : 0; });
        EXPECT_EQ(edmxAdapterIndex(), c.index);
        EXPECT_EQ(defaultEdmxAddress(), c.address) << formatIpv4(defaultEdmxAddress());
    }
}

TEST(NetworkHelpers, SubnetMaskValidation)
{
    struct Case {
        uint32_t mask;
        int addressClass;
        uint32_t result;
    };
    const Case cases[] = {
        {ip(255, 255, 0, 0), 2, ip(255, 255, 255, 0)}, {ip(255, 0, 255, 0), 0, ip(255, 0, 0, 0)},
        {0, 3, ip(255, 0, 0, 0)},                       {ip(255, 255, 255, 254), 2, ip(255, 255, 255, 254)},
        {ip(255, 255, 255, 255), 2, ip(255, 255, 255, 0)}, {ip(255, 255, 240, 0), 1, ip(255, 255, 240, 0)},
        {ip(255, 128, 0, 0), 4, ip(255, 128, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validSubnetMask(c.mask, c.addressClass), c.result)
            << formatIpv4(c.mask) << " class " << c.addressClass;
}

TEST(NetworkHelpers, ClassesAndRanges)
{
    // The numbers 0 to 4 stand for the address classes A to E, told apart by the first octet.
    EXPECT_EQ(ipv4AddressClass(ip(10, 0, 0, 1)), 0);
    EXPECT_EQ(ipv4AddressClass(ip(172, 16, 0, 1)), 1);
    EXPECT_EQ(ipv4AddressClass(ip(192, 168, 0, 1)), 2);
    EXPECT_EQ(ipv4AddressClass(ip(239, 255, 0, 1)), 3);
    EXPECT_EQ(ipv4AddressClass(ip(250, 0, 0, 1)), 4);
    EXPECT_EQ(defaultSubnetMask(4), 0u);
    EXPECT_EQ(lastAddressOfRange(ip(2, 0, 0, 1), 256), ip(2, 0, 0, 64));
    // 0xFFFF is the marker for no port and reads back as 0.
    EXPECT_EQ(SocketAddress(ip(1, 2, 3, 4), 0xFFFF).port(), 0);
    EXPECT_EQ(SocketAddress(ip(1, 2, 3, 4), 6454).toString(true), "1.2.3.4:6454");
    EXPECT_TRUE(SocketAddress(ip(239, 255, 0, 1), 0).isMulticast());
    EXPECT_FALSE(SocketAddress(ip(240, 0, 0, 1), 0).isMulticast());
}

TEST(SocketLayer, OpenCloseAndRefusedOptions)
{
    Socket s;
    // On a socket that was never opened, waiting reports an error, while closing counts as
    // success.
    EXPECT_EQ(s.waitReadable(0), -1);
    EXPECT_TRUE(s.close());
    // TCP no-delay is refused on a datagram socket; open still succeeds.
    ASSERT_TRUE(s.open(false, Socket::NoDelay));
    EXPECT_FALSE(s.setOptions(Socket::NoDelay, 1));
    // One value serves all three options: nonzero switches the first two on, and it is the size in
    // bytes for the receive buffer.
    EXPECT_TRUE(s.setOptions(Socket::Broadcast | Socket::ReuseAddress | Socket::ReceiveBuffer, 65536));
    Socket copy = s;
    EXPECT_TRUE(copy.isOpen());
    EXPECT_TRUE(s.close());
    EXPECT_FALSE(copy.isOpen()); // copies share the native socket
    // The native socket is already closed through s, and closing the copy again must still
    // succeed.
    EXPECT_TRUE(copy.close());
}

TEST(SocketLayer, DatagramFromPort65535IsReportedWithPortZero)
{
    Socket rx, tx;
    ASSERT_TRUE(rx.open(false, 0));
    ASSERT_TRUE(tx.open(false, 0));
    // Port 0 lets the kernel pick a free port, which getsockname reads back below as the
    // destination.
    ASSERT_TRUE(rx.bind(SocketAddress(ip(127, 0, 0, 1), 0), -1));
    if (!tx.bind(SocketAddress(ip(127, 0, 0, 1), 65534), -1)) // 0xFFFF itself means "no port"
        GTEST_SKIP() << "port 65534 on loopback is taken";
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(rx.nativeHandle(), reinterpret_cast<sockaddr*>(&sa), &len);
    const SocketAddress to(ip(127, 0, 0, 1), ntohs(sa.sin_port));
    EXPECT_EQ(tx.sendTo("abc", 3, to), 3);
    ASSERT_EQ(rx.waitReadable(1000), 1);
    char buffer[8];
    SocketAddress from;
    EXPECT_EQ(rx.receiveFrom(buffer, sizeof buffer, from), 3);
    EXPECT_EQ(from.address(), ip(127, 0, 0, 1));
    // 65534 is the highest port that differs from the marker, so it must come back unchanged.
    EXPECT_EQ(from.port(), 65534);
    // One receive takes the whole datagram, so nothing is left to read.
    EXPECT_EQ(rx.waitReadable(0), 0);
    rx.close();
    tx.close();
}

TEST(SocketLayer, MulticastAddressIsBoundAsTheGroup)
{
    Socket s;
    ASSERT_TRUE(s.open(false, Socket::ReuseAddress));
    ASSERT_TRUE(s.bind(SocketAddress(ip(239, 255, 0, 1), 0), -1));
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(s.nativeHandle(), reinterpret_cast<sockaddr*>(&sa), &len);
    // The socket must keep the group's own address. On Linux that limits it to datagrams sent to
    // this group, which a bind to the wildcard address would not do.
    EXPECT_EQ(ntohl(sa.sin_addr.s_addr), ip(239, 255, 0, 1));
    s.close();
}
