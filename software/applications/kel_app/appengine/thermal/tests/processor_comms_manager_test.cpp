// The partner socket on the namespace test network: what goes on the wire (tshark), what
// a peer's datagrams deliver, and which datagrams are dropped.
#include "appengine/thermal/transport/processor_comms_manager.h"
#include "edmx/edmx_common/platform/network_adapters.h"
#include "network/network_namespaces.h"
#include "support/hang_deadline.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Thermal;
using KelTest::NetworkNamespaces;

namespace {

// Exercises a ProcessorCommsManager on a real UDP socket between two network namespaces, the
// controller's and a peer's. The suite set-up builds the network once, enters the controller's
// namespace and finds the adapter index there, and each test then opens a manager of its own on
// it. Outgoing datagrams are captured and decoded, incoming ones are sent by a small Python script
// in the peer, and group membership is read from the kernel's table. If the network cannot be
// built, the reason is kept and each test skips with it. The lookup here names ids from zero up
// and gives negative ones no name.
std::optional<QString> numberedNames(int32_t id)
{
    if (id < 0)
        return std::nullopt;
    return QStringLiteral("Zone %1").arg(id);
}

// Sends each hex-coded payload from the peer's namespace to the group, out of the peer's
// address, then exits.
const char* const kPeerSender = R"(
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(sys.argv[1]))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 4)
for payload in sys.argv[2:]:
    s.sendto(bytes.fromhex(payload), ("239.192.200.100", 49083))
    time.sleep(0.02)
)";

// Writes the full fixed-size packet, two digits to a byte, in the form the peer script takes on
// its command line.
QString hexOf(const ThermalSyncPacket& packet)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(packet.bytes().data()), ThermalSyncPacket::kSize).toHex());
}

// Lines of this thread's namespace's IGMP table that name the group (hex, little-endian).
QStringList igmpMembership()
{
    // A network namespace belongs to a thread. The plain self entry follows the process's main
    // thread, which need not be in the same namespace.
    QFile f("/proc/thread-self/net/igmp");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    QString device;
    for (const QString& line : QString::fromLatin1(f.readAll()).split('\n')) {
        // An unindented line with a colon starts a device, and the indented lines after it are
        // that device's groups. The table's heading also matches, but the first real device
        // replaces it before a group line is read.
        if (!line.startsWith('\t') && !line.startsWith(' ') && line.contains(':'))
            device = line.section(':', 0, 0).section('\t', 1).trimmed();
        else if (line.contains("64C8C0EF"))
            out << device;
    }
    return out;
}

// The network, the skip reason and the adapter index are static because they are made once for the
// suite, and the tests only read them.
class ThermalSocket : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        net = std::make_unique<NetworkNamespaces>();
        // A failure is only noted here. SetUp turns it into a skip for each test, with the reason
        // in its output.
        if (!net->setUp() || !net->enterController()) {
            skipReason = net->skipReason();
            return;
        }
        // The adapters must be listed again after entering the namespace, since a list made
        // earlier would describe other interfaces and its indexes would mean nothing here.
        NetworkAdapters::cleanup();
        NetworkAdapters::enumerate();
        adapter = NetworkAdapters::indexOfName(net->controllerLink().toStdString());
    }

    static void TearDownTestSuite()
    {
        if (net)
            net->tearDown();
        // The list describes interfaces of the namespace just taken down, so it is dropped for
        // whatever runs next.
        NetworkAdapters::cleanup();
        net.reset();
    }

protected:
    void SetUp() override
    {
        // Skipping here, or failing the assertion below, keeps the test body from running without
        // an adapter.
        if (!skipReason.isEmpty())
            GTEST_SKIP() << qPrintable(skipReason);
        ASSERT_GE(adapter, 0) << "the controller's veth end is not listed as an adapter";
    }

    // Puts the first octet in the top byte, so a leading 10 becomes 0x0A000000. The sink reports
    // senders in the same form.
    static uint32_t ipOf(const QString& text)
    {
        const QStringList p = text.split('.');
        return p[0].toUInt() << 24 | p[1].toUInt() << 16 | p[2].toUInt() << 8 | p[3].toUInt();
    }

    static std::unique_ptr<NetworkNamespaces> net;
    static QString skipReason;
    static int adapter;
};

std::unique_ptr<NetworkNamespaces> ThermalSocket::net;
QString ThermalSocket::skipReason;
int ThermalSocket::adapter = -1;

TEST_F(ThermalSocket, FortyGroupsGoOutAsTwoDatagramsToTheGroupWithTtl16)
{
    if (!NetworkNamespaces::haveTshark())
        GTEST_SKIP() << "tshark is not installed";
    ProcessorCommsManager comms(adapter, numberedNames);
    comms.openSocket();
    ASSERT_TRUE(comms.isOpen());
    // 39 named groups and the global one make 40 entries. A datagram takes 31, which leaves 9 for
    // the second.
    GroupLimits limits;
    for (int g = 0; g < 39; ++g)
        limits[g] = uint16_t(1000 + g);
    limits[kGlobalGroup] = 500;

    QTemporaryDir dir;
    const QString file = dir.filePath("thermal.pcap");
    // The capture has to be live before the send, as the datagrams go out once and would otherwise
    // be missed.
    NetworkNamespaces::Capture* capture = net->startCapture("udp port 49083", file, 20, 2);
    ASSERT_TRUE(capture && capture->live()) << (capture ? qPrintable(capture->report()) : "dumpcap is not installed");
    comms.sendThermalValues(limits);
    EXPECT_TRUE(net->stopCapture(capture, 5000)) << qPrintable(capture->report());

    QString read;
    const auto rows = NetworkNamespaces::captureFields(
        file, "udp", {"ip.src", "ip.dst", "ip.ttl", "udp.dstport", "udp.length", "data.data"}, &read);
    // Must stop the test on failure, because both rows are indexed below.
    ASSERT_EQ(rows.size(), 2u) << qPrintable(capture->report()) << "\n" << qPrintable(read);
    const int counts[] = {31, 9};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rows[i].size(), 6);
        EXPECT_EQ(rows[i][0], net->controllerIp());
        EXPECT_EQ(rows[i][1], "239.192.200.100");
        EXPECT_EQ(rows[i][2], "16");
        EXPECT_EQ(rows[i][3], "49083");
        // 8 bytes of UDP header and a payload of fixed size. The second datagram is as long as the
        // first although it holds only 9 entries.
        EXPECT_EQ(rows[i][4], QString::number(8 + 1133));
        const QByteArray payload = QByteArray::fromHex(rows[i][5].toLatin1());
        ASSERT_EQ(payload.size(), 1133);
        EXPECT_EQ(uint8_t(payload[8]), counts[i]);
        EXPECT_TRUE(ThermalSyncPacket::fromDatagram(reinterpret_cast<const uint8_t*>(payload.constData()), 1133));
    }
    // The global group is the last entry of the second datagram.
    const QByteArray last = QByteArray::fromHex(rows[1][5].toLatin1());
    // Entries start at byte 9 and take 35 bytes each, so the ninth starts at 9 + 35 * 8 = 289. Its
    // first byte marks the global group.
    EXPECT_EQ(uint8_t(last[9 + 35 * 8]), 1);
}

TEST_F(ThermalSocket, PeerDatagramsReachTheSinkMalformedOnesAreCountedOwnOnesIgnored)
{
    ProcessorCommsManager comms(adapter, numberedNames);
    std::vector<std::pair<uint32_t, PartnerEntries>> delivered;
    comms.setPartnerSink([&](uint32_t from, const PartnerEntries& e) { delivered.emplace_back(from, e); });
    comms.openSocket();
    ASSERT_TRUE(comms.isOpen());

    // Our own datagram loops back to us and is not taken for a partner's.
    comms.sendThermalValues({{4, 111}});
    // An absence cannot be waited for, so this runs the event loop for a fixed time in which a
    // looped-back datagram would be read.
    QTest::qWait(200);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(comms.droppedDatagrams(), 0);

    ThermalSyncPacket partner;
    // The lookup names only id 2, so the global entry must manage without a name. The umlaut
    // checks that names survive the wire encoding.
    partner.build({{2, 4242}, {kGlobalGroup, 9}}, [](int32_t id) -> std::optional<QString> {
        return id == 2 ? std::optional<QString>(QStringLiteral("Bühne")) : std::nullopt;
    });
    partner.updateChecksum();
    QString shortOne = hexOf(partner);
    // Two hex digits are one byte, which makes this datagram one byte too short.
    shortOne.chop(2);
    ThermalSyncPacket corrupt = partner;
    // Flips one bit after the checksum was set and leaves the checksum alone, so the two no longer
    // agree.
    const_cast<uint8_t&>(corrupt.bytes()[20]) ^= 1;

    // The good datagram goes last. Once it has been delivered the two bad ones have been handled
    // too, and the drop count can be read without another wait.
    QProcess* sender = net->startInPeer("python3", {"-c", kPeerSender, net->peerIp(), shortOne,
                                                    hexOf(corrupt), hexOf(partner)});
    ASSERT_NE(sender, nullptr) << "python3 did not start in the peer namespace";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !delivered.empty(); }, KelTest::kHangDeadlineMs));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].first, ipOf(net->peerIp()));
    // The global entry arrives with the flag false and a fixed text, the named one with the flag
    // true and its name. The sender's id 2 does not appear.
    const PartnerEntries expected = {{{false, "Global"}, 9}, {{true, QStringLiteral("Bühne")}, 4242}};
    EXPECT_EQ(delivered[0].second, expected);
    EXPECT_EQ(comms.droppedDatagrams(), 2);
    NetworkNamespaces::stopProcess(sender, 1000);
}

TEST_F(ThermalSocket, JoinsOnTheChosenAdapterOnlyAndLeavesOnClose)
{
    ProcessorCommsManager comms(adapter, numberedNames);
    comms.openSocket();
    // Comparing the whole list also catches a second join on another adapter.
    EXPECT_EQ(igmpMembership(), QStringList{net->controllerLink()});
    comms.closeSocket();
    EXPECT_FALSE(comms.isOpen());
    EXPECT_TRUE(igmpMembership().isEmpty());
}

TEST_F(ThermalSocket, WithoutAnAdapterNothingOpensAndNothingIsSent)
{
    // An index of -1 means no adapter. openSocket then leaves the manager closed, and the send
    // after it has to cope with that.
    ProcessorCommsManager comms(-1, numberedNames);
    comms.openSocket();
    EXPECT_FALSE(comms.isOpen());
    comms.sendThermalValues({{1, 1}}); // must neither send nor fail
    EXPECT_TRUE(igmpMembership().isEmpty());
}

} // namespace
