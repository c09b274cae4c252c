/*
 * Checks how K2 datagrams are parsed and how the handler stores what arrives over a real multicast
 * socket. The datagram() helper builds both well-formed and deliberately wrong input, which the
 * parser tests pass to K2::parseDatagram directly. The network tests send the same bytes from a
 * Python process in a peer network namespace, and the handler receives them while the test runs
 * the Qt event loop. A test therefore sends, waits for the header value of its last datagram, and
 * then looks at the stored values and the data-received flag.
 */
#include "k2/k2_control_protocol_handler.h"
#include "k2/k2_datagram.h"
#include "support/hang_deadline.h"

#include "network/network_namespaces.h"
#include "show_support/show_database.h"
#include "video_source_test_support.h"

#include "edmx/edmx_common/platform/network_adapters.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using KelTest::NetworkNamespaces;

namespace {

// A datagram as a K2 system sends it: header, `count` in byte 20, then the entries.
std::vector<uint8_t> datagram(uint16_t headerValue, const std::vector<K2::Entry> &entries, uint16_t type = 3,
                              int countField = -1)
{
    // A 30-byte header and 10 bytes for each entry. Bytes that are not written below stay zero,
    // including the last four of every entry.
    std::vector<uint8_t> d(30 + 10 * entries.size(), 0);
    const char magic[] = "KINESYS NET";
    // Twelve bytes are the eleven characters and the terminating zero, so the zero is part of the
    // magic.
    std::copy(magic, magic + 12, d.begin());
    d[12] = uint8_t(type >> 8);
    d[13] = uint8_t(type);
    d[14] = uint8_t(headerValue >> 8);
    d[15] = uint8_t(headerValue);
    // A negative countField means the true number of entries. Any other value goes in as it is, so
    // that a test can make the count disagree with the length.
    d[20] = uint8_t(countField < 0 ? int(entries.size()) : countField);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t *e = d.data() + 30 + 10 * i;
        e[0] = uint8_t(entries[i].id >> 8);
        e[1] = uint8_t(entries[i].id);
        // Going through an unsigned type gives the two's complement bytes, high byte first: -5
        // becomes 0xFFFFFFFB and is sent as FF FF FF FB.
        const auto v = uint32_t(entries[i].value);
        e[2] = uint8_t(v >> 24);
        e[3] = uint8_t(v >> 16);
        e[4] = uint8_t(v >> 8);
        e[5] = uint8_t(v);
    }
    return d;
}

} // namespace

TEST(K2DatagramTest, LengthTypeAndMagicDecideValidity)
{
    const std::vector<K2::Entry> two{{101, -5}, {2305, 70000}};
    std::vector<uint8_t> badMagic = datagram(7, two);
    badMagic[3] = 'X';
    std::vector<uint8_t> trailing = datagram(7, two);
    trailing.push_back(0);
    const std::vector<uint8_t> full(1470, 0);
    const std::vector<uint8_t> empty = datagram(7, {});
    // One byte short of the header, but still long enough to hold the header value in bytes 14 and
    // 15.
    const std::vector<uint8_t> short29(empty.begin(), empty.begin() + 29);
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        // Kept apart from `valid` because a rejected datagram still reports its header value as
        // long as bytes 14 and 15 are there. With 15 bytes the second of them is missing.
        bool hasHeader;
        bool valid;
        size_t entries;
    };
    const Case cases[] = {
        {"two entries", datagram(7, two), true, true, 2},
        {"no entries, 30 bytes: K2 present", datagram(7, {}), true, true, 0},
        {"29 bytes", short29, true, false, 0},
        {"15 bytes carry no header value", std::vector<uint8_t>(15, 0), false, false, 0},
        {"count says three, two present", datagram(7, two, 3, 3), true, false, 0},
        {"count says one, two present", datagram(7, two, 3, 1), true, false, 0},
        {"one byte too many", trailing, true, false, 0},
        {"message type 2", datagram(7, two, 2), true, false, 0},
        {"wrong magic", badMagic, true, false, 0},
        {"144 entries fill 1470 bytes", datagram(7, std::vector<K2::Entry>(144)), true, true, 144},
        {"145 entries exceed 1470 bytes", datagram(7, std::vector<K2::Entry>(145)), true, false, 0},
        {"zeros", full, true, false, 0},
    };
    for (const Case &c : cases) {
        const K2::Datagram d = K2::parseDatagram(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(d.hasHeaderValue, c.hasHeader) << c.what;
        if (c.hasHeader)
            EXPECT_EQ(d.headerValue, c.bytes[14] << 8 | c.bytes[15]) << c.what;
        EXPECT_EQ(d.valid, c.valid) << c.what;
        EXPECT_EQ(d.entries.size(), c.entries) << c.what;
    }
    // 50 is the length of two entries, 30 + 2 * 10. The vector is a temporary that is gone after
    // this statement, so the entries read below must not point into it.
    const K2::Datagram d = K2::parseDatagram(datagram(0xABCD, two).data(), 50);
    ASSERT_TRUE(d.valid);
    EXPECT_EQ(d.headerValue, 0xABCD);
    EXPECT_EQ(d.entries[0].id, 101);
    EXPECT_EQ(d.entries[0].value, -5);
    EXPECT_EQ(d.entries[1].id, 2305);
    EXPECT_EQ(d.entries[1].value, 70000);
}

TEST(K2DatagramTest, EntryIdsWrapAt65536)
{
    // An id is the first number times 100 plus the second, kept to 16 bits: 23 * 100 + 4 = 2304,
    // 655 * 100 + 36 = 65536 becomes 0, and 656 * 100 = 65600 becomes 64.
    EXPECT_EQ(K2::entryId(23, 4), 2304);
    EXPECT_EQ(K2::entryId(655, 36), 0);
    EXPECT_EQ(K2::entryId(656, 0), 64);
}

// Random and mutated datagrams: never a read past the end (run under AddressSanitizer).
TEST(K2DatagramTest, SurvivesRandomInput)
{
    // A fixed seed repeats the same inputs on each run, so a failing round can be reproduced.
    std::mt19937 random(26);
    const std::vector<uint8_t> valid = datagram(9, {{1, 2}, {3, 4}, {5, 6}});
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> bytes;
        // Odd rounds start from a valid 60-byte datagram, cut or zero-padded to between 0 and 71
        // bytes, with up to three bytes overwritten. They get past the magic far more often than
        // the purely random bytes of the even rounds.
        if (round % 2) {
            bytes = valid;
            bytes.resize(random() % (valid.size() + 12));
            for (int flips = int(random() % 4); flips > 0 && !bytes.empty(); --flips)
                bytes[random() % bytes.size()] = uint8_t(random());
        } else {
            bytes.resize(random() % 64);
            for (uint8_t &b : bytes)
                b = uint8_t(random());
        }
        // An exact-size copy, so a read past the end is a read past the allocation.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        const K2::Datagram d = K2::parseDatagram(exact.get(), bytes.size());
        if (d.valid)
            EXPECT_EQ(bytes.size(), 30 + 10 * d.entries.size());
    }
}

namespace {

// The group the handler joins while the project keeps its default k2MulticastAddress, which
// openHandler() relies on.
const QString kGroup = QStringLiteral("239.195.0.1");
// The dotted form of the k2MulticastAddress that the reopening test writes to the project.
const QString kOtherGroup = QStringLiteral("239.195.0.7");

// The handler on the controller's end of the test network; a python sender in the peer's.
class K2NetworkTest : public ShowObjectsTest::ShowDatabaseTest
{
protected:
    void SetUp() override
    {
        ShowDatabaseTest::SetUp();
        NetworkNamespaces::Options options;
        options.prefix = QStringLiteral("kk");
        options.controllerAddress = QStringLiteral("10.203.0.1/24");
        options.peerAddress = QStringLiteral("10.203.0.2/24");
        net = std::make_unique<NetworkNamespaces>(options);
        // Without the needed rights or tools the test is skipped, not failed. GTEST_SKIP returns
        // from SetUp and the body does not run, but TearDown still does.
        if (!net->setUp() || !net->enterController())
            GTEST_SKIP() << qPrintable(net->skipReason());
        // The list has to be rebuilt after entering the controller's namespace, since the veth end
        // is looked up in it by name.
        NetworkAdapters::cleanup();
        NetworkAdapters::enumerate();
        adapter = NetworkAdapters::indexOfName(net->controllerLink().toStdString());
        ASSERT_GE(adapter, 0) << "the veth end is not listed as an adapter";
        Archive::ChangeContext context;
        auto project = std::make_unique<ShowObjects::ProjectProperties>();
        // The project is committed here so that its settings are in the archive when openHandler()
        // calls readSettings().
        project->enableRemoteControl = true;
        Archive::addObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId,
                           Archive::ObjectPtr(std::move(project)));
        context.commit();
    }

    void TearDown() override
    {
        // The handler goes first, while the network its socket was opened in still exists. The
        // adapter list is dropped last because it describes that network. `net` is null if SetUp
        // ended before creating it.
        handler.reset();
        if (net)
            net->tearDown();
        NetworkAdapters::cleanup();
        ShowDatabaseTest::TearDown();
    }

    // Commits one change to the project settings. The tests run processEvents() afterwards, before
    // they check what the handler made of it.
    void changeProject(const std::function<void(ShowObjects::ProjectProperties &)> &change)
    {
        Archive::ChangeContext context;
        change(*Archive::objectCast<ShowObjects::ProjectProperties>(
            Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId)));
        context.commit();
    }

    // Sends hex-coded datagrams from the peer to `group`, one after another.
    void send(const QString &group, const std::vector<std::vector<uint8_t>> &datagrams)
    {
        // Hex lets a datagram travel as a command-line argument, which could not hold the zero
        // bytes.
        QStringList hex;
        for (const auto &d : datagrams)
            hex << QByteArray(reinterpret_cast<const char *>(d.data()), int(d.size())).toHex();
        // The multicast interface is chosen by the peer's own address so that the datagrams leave
        // on its end of the test link, and a TTL of 1 keeps them there.
        const QString script = QStringLiteral(
            "import socket,sys,time\n"
            "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
            "s.setsockopt(socket.IPPROTO_IP,socket.IP_MULTICAST_IF,socket.inet_aton('%1'))\n"
            "s.setsockopt(socket.IPPROTO_IP,socket.IP_MULTICAST_TTL,1)\n"
            "for h in sys.argv[1:]:\n"
            "    s.sendto(bytes.fromhex(h),('%2',6061)); time.sleep(0.005)\n")
                                   .arg(net->peerIp(), group);
        const auto result = KelTest::runCommand(
            "ip", QStringList{"netns", "exec", net->peerNamespace(), "python3", "-c", script} + hex, KelTest::kHangDeadlineMs);
        // A fatal assertion in a helper returns from the helper only; the calling test goes on.
        ASSERT_EQ(result.code, 0) << qPrintable(result.output);
    }

    // Runs the event loop until the handler saw header value `expected` (bounded).
    bool waitForHeader(int expected)
    {
        // Only the latest header value can be seen. One pass of the event loop may take in several
        // datagrams, so a caller that sends a series must wait for the last one, as an earlier
        // value may already be replaced.
        QElapsedTimer timer;
        timer.start();
        int header = -1;
        while (timer.elapsed() < KelTest::kHangDeadlineMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (handler->lastHeaderValue(header) && header == expected)
                return true;
            QThread::msleep(2);
        }
        return false;
    }

    void openHandler()
    {
        handler = std::make_unique<K2ControlProtocolHandler>(adapter);
        handler->readSettings();
        QCoreApplication::processEvents();
        ASSERT_TRUE(handler->isOpen());
    }

    std::unique_ptr<NetworkNamespaces> net;
    // An index into the adapter list as enumerated in SetUp, so it means nothing after another
    // enumeration.
    int adapter = -1;
    std::unique_ptr<K2ControlProtocolHandler> handler;
};

} // namespace

TEST_F(K2NetworkTest, MalformedDatagramsChangeOnlyTheHeaderValue)
{
    openHandler();
    int32_t value = 0;
    int header = 0;
    ASSERT_TRUE(handler->lastHeaderValue(header));
    // An open handler that has received nothing answers true with 0xFFFF.
    EXPECT_EQ(header, 0xFFFF);

    // The video thread reads while datagrams arrive (run under ThreadSanitizer too).
    std::atomic<bool> stopReading{false};
    // The values read are ignored. The thread is there so that reads overlap with the storing of a
    // datagram.
    std::thread videoThread([&] {
        int32_t v = 0;
        int h = 0;
        while (!stopReading) {
            handler->value(23, 5, v);
            handler->lastHeaderValue(h);
            std::this_thread::yield();
        }
    });
    send(kGroup, {datagram(0x0101, {{101, 11}, {2305, -42}})});
    // The result is kept and asserted after the join. A failing ASSERT returns at once, and
    // destroying a thread that is still joinable would end the whole program.
    const bool arrived = waitForHeader(0x0101);
    stopReading = true;
    videoThread.join();
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(handler->takeDataReceived());
    EXPECT_FALSE(handler->takeDataReceived()) << "the flag is read and cleared";
    // 1 and 1 address id 1 * 100 + 1 = 101, and 23 and 5 address 2305, the two ids sent above.
    ASSERT_TRUE(handler->value(1, 1, value));
    EXPECT_EQ(value, 11);
    ASSERT_TRUE(handler->value(23, 5, value));
    EXPECT_EQ(value, -42);

    std::vector<uint8_t> short29 = datagram(0x0202, {});
    short29.resize(29);
    // Four ways to be wrong: 29 bytes, a count of two with one entry, message type 2, and 145
    // entries making 1480 bytes. Each has its own header value, and three carry a new value for id
    // 101 that must not replace 11.
    send(kGroup, {short29, datagram(0x0303, {{101, 99}}, 3, 2), datagram(0x0404, {{101, 98}}, 2),
                  datagram(0x0505, std::vector<K2::Entry>(145, K2::Entry{101, 97}))});
    ASSERT_TRUE(waitForHeader(0x0505));
    // The flag was cleared by the earlier take, so false here shows that none of the four
    // datagrams set it.
    EXPECT_FALSE(handler->takeDataReceived());
    ASSERT_TRUE(handler->value(1, 1, value));
    EXPECT_EQ(value, 11) << "no malformed datagram stored a value";

    send(kGroup, {datagram(0x0606, {})});
    ASSERT_TRUE(waitForHeader(0x0606));
    EXPECT_TRUE(handler->takeDataReceived()) << "an empty valid datagram still counts as K2 input";
    EXPECT_TRUE(handler->value(1, 1, value)) << "and keeps what was stored";
}

TEST_F(K2NetworkTest, NewGroupReopensAtOnceAndForgetsValuesWhileDisablingWaitsForARestart)
{
    openHandler();
    send(kGroup, {datagram(0x0111, {{7, 70}})});
    ASSERT_TRUE(waitForHeader(0x0111));
    int32_t value = 0;
    ASSERT_TRUE(handler->value(0, 7, value));

    changeProject([](ShowObjects::ProjectProperties &p) { p.enableRemoteControl = false; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(handler->isOpen()) << "disabling takes effect at the next start";
    EXPECT_TRUE(handler->value(0, 7, value));

    // The address changes while remote control is already disabled in the project. The handler
    // still follows it, because a running handler has not acted on the disabling.
    changeProject([](ShowObjects::ProjectProperties &p) { p.k2MulticastAddress = 0xEFC30007; });
    QCoreApplication::processEvents();
    EXPECT_EQ(handler->groupAddress(), 0xEFC30007u);
    EXPECT_FALSE(handler->value(0, 7, value)) << "reopening drops every value";
    // Receiving from the other group shows that the new membership is in place, beyond the changed
    // groupAddress().
    send(kOtherGroup, {datagram(0x0222, {{8, 80}})});
    ASSERT_TRUE(waitForHeader(0x0222));
    EXPECT_TRUE(handler->value(0, 8, value));

    // An address this host cannot bind leaves the handler closed, with one line in the log.
    VideoSourceTest::LogRecorder log;
    changeProject([](ShowObjects::ProjectProperties &p) { p.k2MulticastAddress = 0x0ACB0063; }); // 10.203.0.99
    QCoreApplication::processEvents();
    EXPECT_FALSE(handler->isOpen());
    // The recorder was created just before the change, and comparing the whole list also rules out
    // a repeated message.
    EXPECT_EQ(log.takeLogLines(), std::vector<std::string>{"131 Failed to initialize K2 protocol"});

    // Closing a handler that failed to open must be harmless. Once closed, lastHeaderValue()
    // answers false, unlike the 0xFFFF of an open handler still waiting for input.
    handler->close();
    EXPECT_FALSE(handler->isOpen());
    int header = 0;
    EXPECT_FALSE(handler->lastHeaderValue(header)) << "no header value while disabled";
}
