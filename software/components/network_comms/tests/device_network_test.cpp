// The controller's codec and raw interface against the device emulator, a peer written
// from the protocol tables on its own, over the shared test network. tshark checks the
// frames on the wire. Every send and wait is bounded.
#include "emulator_peer.h"
#include "network_comms/codec/device_messages.h"
#include "network_comms/codec/status_message.h"
#include "network_comms/transport/raw_interface.h"
#include "pylon_core/log/debug_print.h"
#include "support/hang_deadline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace NetworkCommsTest;
using KelTest::NetworkNamespaces;

namespace {

using Bytes = std::vector<uint8_t>;

// Locally administered unicast addresses: bit 0x02 of the first byte is set and the multicast bit
// 0x01 is clear. They must stay equal to the "mac" strings in kUnits, because the tests pick out a
// unit's messages by comparing the source with these constants.
const MacAddress kUnitA{0x02, 0x00, 0x00, 0x00, 0x0A, 0x01};
const MacAddress kUnitB{0x02, 0x00, 0x00, 0x00, 0x0B, 0x01};
const MacAddress kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Unit A: bridge and two devices, status 1.0. Unit B: one device, status 1.1 (2348 bytes).
const char kUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0a:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [1, 1, 1] },
      "devices": [
        { "typeKey": [4660, 2, 3], "flags": 3, "port": 81, "linkA": "0x1111", "linkB": "0x2222",
          "temperature": -5, "layers": 3, "features": { "0": "0001", "1": "53313233", "9": "00ff" },
          "featureMask": [0, 9] },
        { "typeKey": [4660, 2, 3], "flags": 1, "features": { "0": "0002" } }
      ] },
    { "mac": "02:00:00:00:0b:01", "statusVersion": "1.1",
      "devices": [
        { "typeKey": [17, 18, 19], "topology": [ { "flags": 1, "link": "0xAABB" }, { "flags": 0, "link": 5 } ] }
      ] }
  ]
})";

// Lower case and two digits a byte, so 0x0A becomes "0a". The result goes into emulator commands
// and is compared as plain text with the emulator's lines and the captured fields, where another
// case would not match.
QString macText(const MacAddress& m)
{
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Lower-case hex without separators, two characters a byte, so left(16) of the result is the
// 8-byte message header.
QString hexText(const Bytes& b)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size())).toHex());
}

// An owned copy of one delivered message, so a test can still look at it after the callback has
// returned. The adapter index is -1 until collect() fills it in.
struct Received {
    MacAddress source{}, destination{};
    int adapterIndex = -1;
    Bytes message;
};

// Guards debugLines, which the receiving thread appends to while the test thread searches it. The
// mutex is not recursive: code that holds it must not log or call anything that takes it again.
std::mutex debugMutex;
std::string debugLines;
// Appends the text just as it comes, adding no line break. The log grows through the whole suite,
// so a test that looks for a line or counts lines clears it first.
void captureDebug(const char* text)
{
    std::lock_guard<std::mutex> lock(debugMutex);
    debugLines += text;
}

// The network, the emulator and the open interface are built once and shared by the tests. Device
// state such as flash contents, owners, sequence numbers and counters therefore carries over from
// test to test, which is why tests compare counters with a value taken at their start and switch
// emulator faults off again.
class DeviceNetwork : public ::testing::Test {
public:
    // Does not fail by itself: it leaves a text in skipReason or setupError and returns early, and
    // SetUp() then skips or fails each test. The pointers not reached stay null, which
    // TearDownTestSuite() has to cope with.
    static void SetUpTestSuite()
    {
        net = std::make_unique<NetworkNamespaces>();
        if (!net->setUp()) {
            skipReason = net->skipReason();
            return;
        }
        // Made before the emulator starts, since the emulator is given the path of its pixel dump
        // in this directory.
        pixelDir = std::make_unique<QTemporaryDir>();
        emulator = std::make_unique<EmulatorPeer>();
        if (!emulator->start(*net, kUnits, pixelDir->filePath("pixels.txt"))) {
            setupError = emulator->error();
            return;
        }
        // Comes before the enumeration below, which must find the controller's end of the link.
        if (!net->enterController()) {
            skipReason = net->skipReason();
            return;
        }
        NetworkAdapters::cleanup();
        NetworkAdapters::enumerate();
        // The index is kept for the whole suite and compared with the one in each received
        // message. Tests that rebuild the adapter list therefore check at their end that this link
        // has the same index again.
        adapter = NetworkAdapters::indexOfName(net->controllerLink().toStdString());
        if (adapter < 0) {
            setupError = "the controller's veth end is not listed as an adapter";
            return;
        }
        // Installed before the interface is opened, so that the text logged by a failed open can
        // go into setupError.
        previousDebug = Pylon::setDebugOutputHandler(captureDebug);
        iface = RawInterface::open(adapter, kNodeEtherType, false);
        if (!iface) {
            setupError = QString("RawInterface::open failed: ") + debugLines.c_str();
            return;
        }
        // The context pointer is null because collect() is static and writes to the static
        // received list.
        iface->setReceiveCallback(&DeviceNetwork::collect, nullptr);
    }

    // The interface goes first, so its receiving thread no longer logs when the debug handler is
    // put back. The emulator is then asked to quit, with a wait of at most 200 ms, before the
    // network under it is torn down. The null checks let this run after a setup that stopped
    // halfway.
    static void TearDownTestSuite()
    {
        iface.reset();
        if (previousDebug)
            Pylon::setDebugOutputHandler(previousDebug);
        if (emulator)
            emulator->command("quit", nullptr, 200);
        emulator.reset();
        if (net)
            net->tearDown();
        NetworkAdapters::cleanup();
        net.reset();
    }

protected:
    // A skip reason wins over a setup error. Either one ends the test here, because googletest
    // does not run the body after a skip or a fatal failure in SetUp().
    void SetUp() override
    {
        if (!skipReason.isEmpty())
            GTEST_SKIP() << qPrintable(skipReason);
        ASSERT_TRUE(setupError.isEmpty()) << qPrintable(setupError);
        // Late answers to the previous test are still delivered during these 20 ms and then thrown
        // away, so the body starts with an empty list.
        pump(20);
        received.clear();
    }

    // Runs on the owner thread while events are processed, the same thread that reads the list in
    // the tests, so received has no lock. It must stay quick: the ring is not drained further
    // while it runs.
    static void collect(const uint8_t* source, const uint8_t* destination, int adapterIndex, const uint8_t* message,
                        int length, void*)
    {
        Received r;
        std::copy(source, source + 6, r.source.begin());
        std::copy(destination, destination + 6, r.destination.begin());
        r.adapterIndex = adapterIndex;
        r.message.assign(message, message + length);
        received.push_back(std::move(r));
    }

    // Lets the owner thread drain the ring for a while.
    static void pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        // The body runs before the time is checked, so even pump(0) processes events once. The 1
        // ms sleep keeps the loop from taking a whole core.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        } while (t.elapsed() < ms);
    }

    static bool waitFor(const std::function<bool()>& done, int timeoutMs = KelTest::kHangDeadlineMs)
    {
        // The namespace must be named here: the member hides the free function, and a plain
        // waitFor would call itself without end.
        return NetworkCommsTest::waitFor(done, timeoutMs);
    }

    // Takes the message by value because the destination range is written into its header. The
    // caller's bytes stay as they were and can be sent again to another range. NodeAddress(unit,
    // 1, 1) addresses device 1, and (unit, 0, 255) the unit's own entry and its devices together.
    static bool sendTo(NodeAddress destination, Bytes message)
    {
        setDestinationRange(message.data(), destination);
        return iface->send(destination.mac().data(), message.data(), message.size());
    }

    // The messages of one type received from one unit.
    static std::vector<const Received*> from(const MacAddress& unit, NodeMessageType type)
    {
        // The returned pointers point into received. They are good until the list is cleared or
        // grows, so they must not be kept across a pump, a wait or a new poll. They come in
        // arrival order: front() is the oldest and back() the newest.
        std::vector<const Received*> out;
        for (const Received& r : received)
            if (r.source == unit && r.message.size() >= 8 && r.message[5] == uint8_t(type))
                out.push_back(&r);
        return out;
    }

    // Polls one unit and returns its newest status records.
    static std::vector<StatusRecord> pollStatus(const MacAddress& unit)
    {
        // Cleared first so that an older status cannot pass for the answer to this poll. This also
        // invalidates pointers that from() returned earlier.
        received.clear();
        // The result of the send is not looked at: a failed send ends as a timeout, and the caller
        // sees an empty list. Callers check the number of records before they index into them.
        sendTo(NodeAddress(unit, 0, 255), makePoll());
        if (!waitFor([&] { return !from(unit, NodeMessageType::Status).empty(); }))
            return {};
        const Received* r = from(unit, NodeMessageType::Status).back();
        NodeMessageView view;
        if (!acceptNodeMessage(r->message.data(), r->message.size(), view))
            return {};
        // The source MAC goes in as well, so that each record carries the full address of unit and
        // device.
        return splitStatus(view, r->source.data());
    }

    // Asks the emulator over its command channel, not over the network, so it shows what a device
    // really holds and not what the codec read. Unit A is fixed. With no reply the result is an
    // empty string, which makes a contains() check fail instead of crashing.
    static QString emulatorState(int device)
    {
        QStringList out;
        emulator->command(QString("state %1 %2").arg(macText(kUnitA)).arg(device), &out);
        return out.value(0);
    }

    // Both empty means the setup went through. They stay separate because a missing facility of
    // the machine skips the tests, while a broken setup fails them.
    static QString skipReason, setupError;
    static std::unique_ptr<NetworkNamespaces> net;
    static std::unique_ptr<EmulatorPeer> emulator;
    static std::unique_ptr<QTemporaryDir> pixelDir;
    static std::unique_ptr<RawInterface> iface;
    static int adapter;
    static std::vector<Received> received;
    // The handler that was in place before captureDebug, put back at the end of the suite.
    static Pylon::DebugOutputHandler previousDebug;
};

QString DeviceNetwork::skipReason, DeviceNetwork::setupError;
std::unique_ptr<NetworkNamespaces> DeviceNetwork::net;
std::unique_ptr<EmulatorPeer> DeviceNetwork::emulator;
std::unique_ptr<QTemporaryDir> DeviceNetwork::pixelDir;
std::unique_ptr<RawInterface> DeviceNetwork::iface;
int DeviceNetwork::adapter = -1;
std::vector<Received> DeviceNetwork::received;
Pylon::DebugOutputHandler DeviceNetwork::previousDebug = nullptr;

TEST_F(DeviceNetwork, BroadcastPollBringsEveryUnitsStatus)
{
    // Taken before sending, so that the search below cannot match the line of an earlier poll, and
    // a line printed before the search starts is still found.
    const int firstLine = emulator->lineCount();
    ASSERT_TRUE(sendTo(NodeAddress::broadcast(), makePoll()));
    ASSERT_TRUE(waitFor([] {
        return !from(kUnitA, NodeMessageType::Status).empty() && !from(kUnitB, NodeMessageType::Status).empty();
    }));
    // The emulator's own reading of the poll. The range 0-255 reaches every device number, and a
    // poll is nothing but its 8-byte header.
    EXPECT_TRUE(emulator->waitForLine(
        QRegularExpression("^rx Poll type=3 src=" + macText(iface->adapterMac())
                           + " dst=ff:ff:ff:ff:ff:ff range=0-255 layers=255-0 len=8 bytes=8$"),
        firstLine, KelTest::kHangDeadlineMs));

    for (const Received& r : received) {
        EXPECT_EQ(r.adapterIndex, adapter);
        EXPECT_EQ(r.destination, iface->adapterMac()) << "statuses answer the poller";
    }
    const Received& a = *from(kUnitA, NodeMessageType::Status).front();
    NodeMessageView view;
    ASSERT_TRUE(acceptNodeMessage(a.message.data(), a.message.size(), view));
    const auto recordsA = splitStatus(view, a.source.data());
    // Record 0 is the unit's own entry, here a bridge, and the two configured devices follow as 1
    // and 2.
    ASSERT_EQ(recordsA.size(), 3u);
    EXPECT_EQ(recordsA[0].address, NodeAddress(kUnitA, 0, 0)) << "the bridge";
    EXPECT_EQ(recordsA[1].address, NodeAddress(kUnitA, 1, 1));
    EXPECT_EQ(recordsA[2].address, NodeAddress(kUnitA, 2, 2));
    const DeviceStatusEntry& d1 = recordsA[1].entry;
    EXPECT_EQ(d1.manufacturerId, 4660);
    EXPECT_EQ(d1.seriesId, 2);
    EXPECT_EQ(d1.productId, 3);
    EXPECT_EQ(d1.temperature, -5);
    EXPECT_EQ(d1.portByte, 81);
    EXPECT_EQ(d1.linkA, 0x1111u);
    EXPECT_EQ(d1.linkB, 0x2222u);
    // The mask has one bit for each feature id, so the configured list [0, 9] gives 1 + 512 = 513.
    // Feature 1 exists on the device too but is not in the mask yet.
    EXPECT_EQ(d1.featureMask, (1ull << 0) | (1ull << 9));
    // Device 1 is configured with flags 3, which is bits 0 and 1. Device 2 has flags 1 and lacks
    // the bit for colour targets, as checked two lines on.
    EXPECT_TRUE(d1.acceptsCurves() && d1.acceptsColourTargets());
    EXPECT_TRUE(d1.ownerIsNone());
    EXPECT_FALSE(recordsA[2].entry.acceptsColourTargets());

    // The version-1.1 status arrives whole.
    const Received& b = *from(kUnitB, NodeMessageType::Status).front();
    // More than the 1500 bytes of a standard Ethernet payload, so an exact size shows that the
    // receiving side does not cut a large frame.
    EXPECT_EQ(b.message.size(), 2348u);
    ASSERT_TRUE(acceptNodeMessage(b.message.data(), b.message.size(), view));
    const auto recordsB = splitStatus(view, b.source.data());
    ASSERT_EQ(recordsB.size(), 1u);
    EXPECT_EQ(recordsB[0].address, NodeAddress(kUnitB, 1, 1));
    ASSERT_TRUE(recordsB[0].hasTopology);
    const auto links = readTopologyBlock(recordsB[0].topologyBlock);
    // Two entries, just as configured in kUnits. The first has flags 1 and so leads downstream.
    // The links are 0xAABB, given as a hex string, and 5, given as a number.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_TRUE(links[0].leadsDownstream());
    EXPECT_EQ(links[0].linkId, 0xAABBu);
    EXPECT_EQ(links[1].linkId, 5u);
}

// The emulator sends frames with chosen source and destination addresses, so each rule of the
// receive filter gets one frame of its own.
TEST_F(DeviceNetwork, OwnFramesAndOtherDestinationsNeverReachTheCallback)
{
    const int receivedBefore = iface->receivedCount();
    // Bytes 1 and 2 of each message hold the case number, 1 to 4, so the delivered bytes tell
    // which frames came through. Otherwise the four headers are the same: type byte 4 and length
    // 8.
    struct Case {
        const char* name;
        QString destination, source;
        QString message;
        bool delivered;
    };
    const Case cases[] = {
        {"own source MAC", macText(iface->adapterMac()), macText(iface->adapterMac()), "100101ff00040008", false},
        {"another unicast MAC", "02:00:00:00:99:99", macText(kUnitA), "100202ff00040008", false},
        {"broadcast", "ff:ff:ff:ff:ff:ff", macText(kUnitA), "100303ff00040008", true},
        {"our MAC", macText(iface->adapterMac()), macText(kUnitA), "100404ff00040008", true},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(emulator->command(QString("send %1 %2 0x891c %3").arg(c.destination, c.source, c.message)))
            << c.name << ": " << qPrintable(emulator->error());
    ASSERT_TRUE(waitFor([] { return received.size() >= 2; }));
    // Waiting for two messages alone would miss a third that should not have come, so the ring
    // gets another 100 ms.
    pump(100);
    // The first 16 hex characters are the 8 header bytes, enough to tell the cases apart. The
    // comparison also checks that the order of sending was kept.
    std::vector<QString> got;
    for (const Received& r : received)
        got.push_back(hexText(r.message).left(16));
    EXPECT_EQ(got, (std::vector<QString>{"100303ff00040008", "100404ff00040008"}));
    // The other destination was captured and stored, then not handed on; the own frame
    // never took a slot.
    EXPECT_EQ(iface->receivedCount() - receivedBefore, 3);
}

TEST_F(DeviceNetwork, MalformedRepliesAreDroppedAndCountedAndSilenceIsKept)
{
    // The counters run for the life of the interface, so the checks below use differences.
    const int malformedBefore = iface->malformedCount();
    const QString to = macText(iface->adapterMac()), unit = macText(kUnitA);
    // The good message goes last. Frames keep their order on the link, so once it has arrived the
    // three bad ones have already been judged and the count can be read.
    for (const char* message : {"100101ff000400",         // 7 bytes
                                "100101ff00040007",       // length field 7
                                "100101ff00040064000000", // length field 100, 11 bytes
                                "100101ff0004000900"})    // the good one, 9 bytes with length 9
        ASSERT_TRUE(emulator->command(QString("send %1 %2 0x891c %3").arg(to, unit, message)));
    ASSERT_TRUE(waitFor([] { return !received.empty(); }));
    pump(50);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(hexText(received[0].message), "100101ff0004000900");
    EXPECT_EQ(iface->malformedCount() - malformedBefore, 3);

    // A reply one byte short of its length field is dropped; one with bytes past its
    // length is handed on and read only within the length.
    ASSERT_TRUE(emulator->command("truncate " + unit + " on"));
    received.clear();
    ASSERT_TRUE(sendTo(NodeAddress(kUnitA, 0, 255), makePoll()));
    // Counted from the start of the test: three bad messages from above plus the shortened status
    // make 4.
    EXPECT_TRUE(waitFor([&] { return iface->malformedCount() - malformedBefore == 4; }));
    pump(20);
    EXPECT_TRUE(received.empty());
    ASSERT_TRUE(emulator->command("truncate " + unit + " off"));
    ASSERT_TRUE(emulator->command("overlong " + unit + " on"));
    const auto records = pollStatus(kUnitA);
    // Switched off before the checks below, since a failing ASSERT leaves the test at once and the
    // fault would stay on for later tests.
    ASSERT_TRUE(emulator->command("overlong " + unit + " off"));
    EXPECT_EQ(records.size(), 3u);
    ASSERT_FALSE(received.empty());
    // An 8-byte header, three records of 44 bytes and 32 bytes past the length field: 8 + 132 + 32
    // = 172. Still three records were split off, so the extra bytes were not read as a fourth.
    EXPECT_EQ(received.back().message.size(), 8u + 3 * 44 + 32);

    // A silent unit sends nothing while the other still answers.
    ASSERT_TRUE(emulator->command("silence " + unit + " on"));
    received.clear();
    ASSERT_TRUE(sendTo(NodeAddress::broadcast(), makePoll()));
    // The other unit's answer shows that the poll went out, and the 50 ms after it leave the
    // silent unit time to answer wrongly.
    EXPECT_TRUE(waitFor([] { return !from(kUnitB, NodeMessageType::Status).empty(); }));
    pump(50);
    ASSERT_TRUE(emulator->command("silence " + unit + " off"));
    EXPECT_TRUE(from(kUnitA, NodeMessageType::Status).empty());
}

// The ring has 128 slots. A burst of 129 frames with nobody draining must lose exactly one, and it
// must be the newest, not a stored one that gets overwritten.
TEST_F(DeviceNetwork, FullRingDropsTheNextFrameAndKeepsTheStoredOnesInOrder)
{
    {
        // Clears the log so that the line looked for below comes from this burst.
        std::lock_guard<std::mutex> lock(debugMutex);
        debugLines.clear();
    }
    const int droppedBefore = iface->droppedCount();
    const int receivedBefore = iface->receivedCount();
    // No events are processed from here until the check: the owner thread does not drain.
    ASSERT_TRUE(emulator->command(QString("burst %1 %2 129").arg(macText(kUnitA), macText(iface->adapterMac()))));
    QElapsedTimer t;
    t.start();
    // Sleeps without processing events. waitFor() or pump() here could drain a slot, the 129th
    // frame would find room and nothing would be dropped.
    while (iface->droppedCount() == droppedBefore && t.elapsed() < KelTest::kHangDeadlineMs)
        QThread::msleep(10);
    ASSERT_EQ(iface->droppedCount() - droppedBefore, 1) << "the 129th frame waits 100 ms for a slot, then is lost";
    EXPECT_EQ(iface->receivedCount() - receivedBefore, 128);
    {
        // The text carries the total of drops and of received frames since the interface was
        // opened, not just those of this test, so both are filled in from the counters.
        const std::string expected = QString("[%1]Dropped packet count %2 of %3 [0/128]")
                                         .arg(adapter)
                                         .arg(droppedBefore + 1)
                                         .arg(iface->receivedCount())
                                         .toStdString();
        // The receiving thread counts the drop before it writes its line.
        const auto logged = [&] {
            // The lock is taken for each look and released before the sleep. Held across the whole
            // wait, it would keep the receiving thread from writing the very line waited for.
            std::lock_guard<std::mutex> lock(debugMutex);
            return debugLines.find(expected) != std::string::npos;
        };
        QElapsedTimer wait;
        wait.start();
        while (!logged() && wait.elapsed() < KelTest::kHangDeadlineMs)
            QThread::msleep(10);
        std::lock_guard<std::mutex> lock(debugMutex);
        EXPECT_NE(debugLines.find(expected), std::string::npos) << debugLines;
    }
    // Events are processed again from here, so the owner thread empties the ring through
    // collect().
    ASSERT_TRUE(waitFor([] { return received.size() >= 128; }));
    pump(50);
    ASSERT_EQ(received.size(), 128u);
    for (size_t i = 0; i < received.size(); ++i) {
        const Bytes& m = received[i].message;
        // Each message of the burst is an 8-byte header and one 44-byte record.
        ASSERT_EQ(m.size(), 52u);
        // Bytes 48 and 49 hold the running number from 1, high byte first. The last stored frame,
        // i = 127, has 0x00 0x80 = 128, so number 129 is the one that was lost.
        EXPECT_EQ(m[48] << 8 | m[49], int(i + 1)) << "arrival order";
    }
}

TEST_F(DeviceNetwork, JoinUnjoinResetAndDeviceSideChangesShowInTheStatus)
{
    const int firstLine = emulator->lineCount();
    ASSERT_TRUE(sendTo(NodeAddress(kUnitA, 1, 1), makeJoin()));
    // The emulator reads the join as 16 bytes with a timeout of 5000, a check of the encoding that
    // does not go through the controller's own codec.
    EXPECT_TRUE(emulator->waitForLine(QRegularExpression("^rx Join type=5 .* range=1-1 layers=255-0 len=16 bytes=16 "
                                                         "timeout=5000$"),
                                      firstLine, KelTest::kHangDeadlineMs));
    auto records = pollStatus(kUnitA);
    ASSERT_EQ(records.size(), 3u);
    // The owner is the sender of the join, so the controller finds its own adapter address in the
    // status.
    EXPECT_EQ(records[1].entry.ownerMac, iface->adapterMac());
    EXPECT_TRUE(records[2].entry.ownerIsNone()) << "only the addressed device joins";

    const MacAddress foreign{0x02, 0x99, 0x99, 0x99, 0x99, 0x99};
    // These three commands change device 2 behind the controller's back. The next poll must show
    // them, which proves that the status comes from the device's present state. The negative
    // temperature also checks the sign.
    ASSERT_TRUE(emulator->command(QString("owner %1 2 %2").arg(macText(kUnitA), macText(foreign))));
    ASSERT_TRUE(emulator->command(QString("type %1 2 7 8 9").arg(macText(kUnitA))));
    ASSERT_TRUE(emulator->command(QString("temperature %1 2 -40").arg(macText(kUnitA))));
    records = pollStatus(kUnitA);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].entry.ownerMac, foreign);
    EXPECT_EQ(records[2].entry.productId, 9);
    EXPECT_EQ(records[2].entry.temperature, -40);

    // The range 0-255 covers the whole unit. Device 2 is owned by the foreign address at this
    // point and becomes free as well, so the unjoin is not limited to devices the sender owns.
    ASSERT_TRUE(sendTo(NodeAddress(kUnitA, 0, 255), makeUnjoin()));
    records = pollStatus(kUnitA);
    ASSERT_EQ(records.size(), 3u);
    for (const StatusRecord& r : records)
        EXPECT_TRUE(r.entry.ownerIsNone());

    ASSERT_TRUE(sendTo(NodeAddress(kUnitA, 2, 2), makeReset()));
    EXPECT_TRUE(emulator->waitForLine(QRegularExpression("^rx Reset .* code=ok$"), firstLine, KelTest::kHangDeadlineMs));
    // This is the one reset the suite sends to device 2. Another one in an earlier test would
    // change the count.
    EXPECT_TRUE(emulatorState(2).contains("resets=1")) << qPrintable(emulatorState(2));
    // Gives device 2 back the type from kUnits for the tests that follow.
    ASSERT_TRUE(emulator->command(QString("type %1 2 4660 2 3").arg(macText(kUnitA))));
}

TEST_F(DeviceNetwork, WritesAreAppliedAndTheirSequenceReported)
{
    const NodeAddress device(kUnitA, 1, 1);
    // The first argument is the sequence number that the unit later reports as the last one it
    // took. The numbers 7 to 11 in this test rise so that each report can be told from the one
    // before.
    Bytes write = makeFeatureWrite(7);
    const uint8_t value[2] = {0x12, 0x34};
    ASSERT_TRUE(appendFeatureRecord(write, 9, value, 2));
    ASSERT_TRUE(sendTo(device, write));
    auto records = pollStatus(kUnitA);
    ASSERT_EQ(records.size(), 3u);
    // The acknowledgement is in record 0, although the write went to device 1. Code that waits for
    // it must look at the unit's entry, not at the device's.
    EXPECT_EQ(records[0].entry.lastFeatureSequence, 7) << "the unit's own entry acknowledges";
    EXPECT_TRUE(emulatorState(1).contains("9:1234")) << qPrintable(emulatorState(1));

    std::array<uint16_t, kCurvePointCount> points{};
    // A straight ramp: 0, 256, 512 and so on. It fits 16 bits up to index 255, which gives 65280;
    // index 256 would wrap to 0.
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = uint16_t(i * 256);
    ASSERT_TRUE(sendTo(device, makeCurve(8, 56, points)));
    ColourTargetValues target;
    target.luminance = 900;
    target.chromaticity = {313, 329, 640, 330, 300, 600, 150, 60};
    ASSERT_TRUE(sendTo(device, makeColourTargetWrite(9, 1, 3, target)));
    records = pollStatus(kUnitA);
    ASSERT_EQ(records.size(), 3u);
    // One poll after two writes shows just the newest number, 9. That number alone does not say
    // what became of write 8, so the curve is checked through selector=56 in the device state.
    EXPECT_EQ(records[0].entry.lastFeatureSequence, 9);
    const QString state = emulatorState(1);
    EXPECT_TRUE(state.contains("selector=56")) << qPrintable(state);
    // The layer, then the luminance and the eight chromaticity values in the order of the array.
    EXPECT_TRUE(state.contains("targets=1:900/313/329/640/330/300/600/150/60")) << qPrintable(state);

    // The target reads back for its layer, with the layer bytes of the request.
    received.clear();
    ASSERT_TRUE(sendTo(device, makeColourTargetReadRequest(1, 3, 0x21)));
    ASSERT_TRUE(waitFor([] { return !from(kUnitA, NodeMessageType::ColourTargetReadResponse).empty(); }));
    // A reference into received, used up before the next pollStatus() clears the list.
    const Received& r = *from(kUnitA, NodeMessageType::ColourTargetReadResponse).front();
    ColourTargetReadResponse response;
    ASSERT_TRUE(readColourTargetReadResponse({r.message.data(), r.message.size()}, response));
    // The request was built with layer 1 and 3, and both layer bytes come back as 2, not 1. The
    // wire form of a layer therefore differs from the number passed to the builder.
    EXPECT_EQ(response.lastLayer, 2);
    EXPECT_EQ(response.firstLayer, 2);
    EXPECT_EQ(response.values.luminance, 900u);
    EXPECT_EQ(response.values.chromaticity, target.chromaticity);

    // Withheld acknowledgements and a numbering restart.
    ASSERT_TRUE(emulator->command(QString("withhold-acks %1 1 on").arg(macText(kUnitA))));
    // Sequence 10 goes to the device that withholds, so the unit still reports 9 below.
    Bytes unacknowledged = makeFeatureWrite(10);
    ASSERT_TRUE(appendFeatureRecord(unacknowledged, 0, value, 2));
    ASSERT_TRUE(sendTo(device, unacknowledged));
    records = pollStatus(kUnitA);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].entry.lastFeatureSequence, 9) << "device 1 withholds";
    // The unit's other devices still acknowledge, through the same sequence.
    ASSERT_TRUE(sendTo(NodeAddress(kUnitA, 2, 2), makeFeatureWrite(11)));
    records = pollStatus(kUnitA);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].entry.lastFeatureSequence, 11);
    ASSERT_TRUE(emulator->command(QString("withhold-acks %1 1 off").arg(macText(kUnitA))));
    ASSERT_TRUE(emulator->command(QString("restart-numbering %1 1").arg(macText(kUnitA))));
    records = pollStatus(kUnitA);
    ASSERT_EQ(records.size(), 3u);
    // After a restart the reported number falls back to 0, so it can go down as well as up.
    EXPECT_EQ(records[0].entry.lastFeatureSequence, 0);
}

TEST_F(DeviceNetwork, FeatureReadsFollowTheStatusMask)
{
    // Changes feature 1 on the device itself. Its value has four bytes, 41 42 43 44, while
    // features 0 and 9 have two.
    ASSERT_TRUE(emulator->command(QString("feature %1 1 1 41424344").arg(macText(kUnitA))));
    auto records = pollStatus(kUnitA);
    ASSERT_EQ(records.size(), 3u);
    // With ids 0, 1 and 9 pending, the mask is 1 + 2 + 512 = 0x203. It is passed unchanged into
    // the read request below, since status and request use the same bit for an id.
    const uint64_t mask = records[1].entry.featureMask;
    EXPECT_TRUE(mask & (1ull << 1)) << "a value changed on the device asks to be read";

    received.clear();
    ASSERT_TRUE(sendTo(NodeAddress(kUnitA, 1, 1), makeFeatureReadRequest(mask)));
    ASSERT_TRUE(waitFor([] { return !from(kUnitA, NodeMessageType::FeatureReadResponse).empty(); }));
    const Received& r = *from(kUnitA, NodeMessageType::FeatureReadResponse).front();
    NodeMessageView view;
    ASSERT_TRUE(acceptNodeMessage(r.message.data(), r.message.size(), view));
    std::map<int, QString> values;
    // The walk over the records asks for the width of each id, so the reader must know the widths
    // in advance. An id outside this table gets -1.
    const std::map<int, int> widths{{0, 2}, {1, 4}, {9, 2}};
    forEachFeatureRecord(
        view, 8, [&](uint8_t id) { return widths.count(id) ? widths.at(id) : -1; },
        [&](uint8_t id, const uint8_t* data, int width) { values[id] = hexText(Bytes(data, data + width)); });
    // The subscript creates an empty string for a missing id, which fails this comparison cleanly.
    // Ids 0 and 9 are checked with count() instead, because there it matters whether the record
    // was present at all.
    EXPECT_EQ(values[1], "41424344");
    EXPECT_TRUE(values.count(0) && values.count(9)) << "every id of the mask the device holds";
    // A new status is needed: the mask seen earlier is a copy and does not change when the values
    // are read.
    records = pollStatus(kUnitA);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].entry.featureMask, 0u) << "read values leave the mask";
}

// Writes 300 bytes, erases the first 100 and reads all 300 back, checking the answers with the
// controller's codec and the stored bytes through the emulator. Device-side faults follow.
TEST_F(DeviceNetwork, FlashRoundTripCheckedBothWays)
{
    const NodeAddress device(kUnitA, 2, 2);
    Bytes data(300);
    // 13 is odd, so the pattern takes 256 different values before it repeats: 1, 14, 27 and, at i
    // = 20, 261 - 256 = 5. Swapped or shifted bytes therefore show up in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13 + 1);
    // Sends one request and returns the first answer of the wanted type, or null on timeout. The
    // pointer lies in received, which the next call clears, so an answer must be fully checked
    // before the next exchange.
    auto exchange = [&](const Bytes& request, NodeMessageType responseType) -> const Received* {
        received.clear();
        sendTo(device, request);
        if (!waitFor([&] { return !from(kUnitA, responseType).empty(); }, KelTest::kHangDeadlineMs))
            return nullptr;
        return from(kUnitA, responseType).front();
    };

    const Received* w = exchange(makeFlashWriteRequest(0x1000, data.data(), uint32_t(data.size())),
                                 NodeMessageType::FlashWriteResponse);
    ASSERT_NE(w, nullptr);
    FlashWriteResponse written;
    ASSERT_TRUE(readFlashWriteResponse({w->message.data(), w->message.size()}, written));
    EXPECT_TRUE(written.crcValid);
    // The write answer carries the data back, so the caller can compare what the device reports
    // with what it sent.
    EXPECT_EQ(Bytes(written.data, written.data + written.size), data);
    QStringList dump;
    // 4096 is 0x1000 in decimal, the address just written. The dump shows the device's memory
    // itself, so an answer that merely repeated the request would not be enough to pass.
    ASSERT_TRUE(emulator->command(QString("dump-flash %1 2 4096 300").arg(macText(kUnitA)), &dump));
    // The fields are separated by spaces, and the bytes start at the fifth one, index 4.
    EXPECT_EQ(dump.value(0).section(' ', 4), hexText(data));

    ASSERT_NE(exchange(makeFlashEraseRequest(0x1000, 100), NodeMessageType::FlashEraseResponse), nullptr);
    FlashEraseResponse erased;
    // Looked up again because the ASSERT above used the pointer just for its null check. The list
    // has not changed since.
    const Received* e = from(kUnitA, NodeMessageType::FlashEraseResponse).front();
    ASSERT_TRUE(readFlashEraseResponse({e->message.data(), e->message.size()}, erased));
    EXPECT_TRUE(erased.crcValid && erased.erased);

    const Received* rd = exchange(makeFlashReadRequest(0x1000, 300), NodeMessageType::FlashReadResponse);
    ASSERT_NE(rd, nullptr);
    FlashReadResponse read;
    ASSERT_TRUE(readFlashReadResponse({rd->message.data(), rd->message.size()}, read));
    EXPECT_TRUE(read.crcValid);
    Bytes expected = data;
    // Erased flash reads as 0xFF. The erase covered 100 of the 300 bytes, so the other 200 must
    // still hold what was written.
    std::fill(expected.begin(), expected.begin() + 100, 0xFF);
    EXPECT_EQ(Bytes(read.data, read.data + read.size), expected);

    // Faults on the device side: a bad CRC and data that differ after writing.
    ASSERT_TRUE(emulator->command(QString("bad-crc %1 2 on").arg(macText(kUnitA))));
    rd = exchange(makeFlashReadRequest(0x1000, 16), NodeMessageType::FlashReadResponse);
    ASSERT_NE(rd, nullptr);
    // The reader returns true although the CRC is wrong: it reports the checksum separately in
    // crcValid. A caller that tests the return value alone would take the damaged data.
    ASSERT_TRUE(readFlashReadResponse({rd->message.data(), rd->message.size()}, read));
    EXPECT_FALSE(read.crcValid);
    ASSERT_TRUE(emulator->command(QString("bad-crc %1 2 off").arg(macText(kUnitA))));
    ASSERT_TRUE(emulator->command(QString("flash-mismatch %1 2 on").arg(macText(kUnitA))));
    w = exchange(makeFlashWriteRequest(0x2000, data.data(), 8), NodeMessageType::FlashWriteResponse);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(readFlashWriteResponse({w->message.data(), w->message.size()}, written));
    // The reverse case: the CRC is right, since it covers the answer as sent, but the data are not
    // those written. A valid CRC does not replace the comparison with the request.
    EXPECT_TRUE(written.crcValid);
    EXPECT_NE(Bytes(written.data, written.data + written.size), Bytes(data.begin(), data.begin() + 8));
    ASSERT_TRUE(emulator->command(QString("flash-mismatch %1 2 off").arg(macText(kUnitA))));

    // A request whose CRC does not match is not answered (the emulator answers before it
    // prints its line).
    Bytes corrupt = makeFlashReadRequest(0x1000, 16);
    // Flips one bit after the builder has put in the CRC, so content and checksum no longer agree.
    corrupt[19] ^= 1;
    // Taken after the earlier reads, so that the line waited for belongs to the damaged request.
    const int firstLine = emulator->lineCount();
    received.clear();
    ASSERT_TRUE(sendTo(device, corrupt));
    EXPECT_TRUE(emulator->waitForLine(QRegularExpression("^rx FlashReadRequest .* crc=bad$"), firstLine, KelTest::kHangDeadlineMs));
    pump(100);
    EXPECT_TRUE(from(kUnitA, NodeMessageType::FlashReadResponse).empty());
}

// The bytes of a flash answer the controller does not read (a read answer's 12..15, an erase or
// write answer's 12..19) are zero unless the device is asked to echo the request; and a device
// answers twice on request.
TEST_F(DeviceNetwork, FlashAnswersLeaveTheUnreadBytesZero)
{
    const NodeAddress device(kUnitA, 2, 2);
    const QString unit = macText(kUnitA);
    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8};
    // One row for each kind of request. Unread bytes start at 12 in each answer: a read answer has
    // 4 of them, up to 16, and the other two have 8, up to 20.
    const struct
    {
        const char* name;
        Bytes request;
        NodeMessageType answer;
        size_t unreadEnd; // one past the last unread byte
        // High byte first: address 0x3000 is 0, 0, 0x30, 0 and size 8 is 0, 0, 0, 8.
        Bytes echoed;     // what an echo puts there
    } kinds[] = {
        {"read", makeFlashReadRequest(0x3000, 8), NodeMessageType::FlashReadResponse, 16, {0, 0, 0x30, 0}},
        {"erase", makeFlashEraseRequest(0x3000, 8), NodeMessageType::FlashEraseResponse, 20,
         {0, 0, 0x30, 0, 0, 0, 0, 8}},
        {"write", makeFlashWriteRequest(0x3000, data.data(), 8), NodeMessageType::FlashWriteResponse, 20,
         {0, 0, 0x30, 0, 0, 0, 0, 8}},
    };
    // Both settings run over the same requests, so the echo round shows that the zeros of the
    // first round were a real finding and not bytes the comparison cannot see.
    for (const bool echo : {false, true}) {
        ASSERT_TRUE(emulator->command(QString("flash-echo %1 2 %2").arg(unit, echo ? "on" : "off")));
        for (const auto& k : kinds) {
            SCOPED_TRACE(std::string(k.name) + (echo ? ", echoing" : ""));
            received.clear();
            ASSERT_TRUE(sendTo(device, k.request));
            ASSERT_TRUE(waitFor([&] { return !from(kUnitA, k.answer).empty(); }, KelTest::kHangDeadlineMs));
            const Bytes& m = from(kUnitA, k.answer).front()->message;
            // Checked before the slice below, which would run past the end of a shorter answer.
            ASSERT_GE(m.size(), k.unreadEnd);
            EXPECT_EQ(Bytes(m.begin() + 12, m.begin() + long(k.unreadEnd)),
                      echo ? k.echoed : Bytes(k.unreadEnd - 12, 0));
        }
    }
    ASSERT_TRUE(emulator->command(QString("flash-echo %1 2 off").arg(unit)));

    ASSERT_TRUE(emulator->command(QString("flash-fault %1 2 read 1 1 twice").arg(unit)));
    received.clear();
    ASSERT_TRUE(sendTo(device, makeFlashReadRequest(0x3000, 8)));
    // Waits for exactly two answers to one request. A controller that takes the first answer has
    // to expect a second one later.
    EXPECT_TRUE(waitFor([&] { return from(kUnitA, NodeMessageType::FlashReadResponse).size() == 2; },
                        KelTest::kHangDeadlineMs))
        << "answered " << from(kUnitA, NodeMessageType::FlashReadResponse).size() << " times";
    ASSERT_TRUE(emulator->command(QString("flash-fault %1 2 clear").arg(unit)));

    // The copy held back: the answer of a later request comes between the answer and its copy.
    ASSERT_TRUE(emulator->command(QString("flash-fault %1 2 read 1 1 twice:5000").arg(unit)));
    // The copy now comes late, and the list is not cleared again until the end of the test,
    // because the order of the three answers is what is checked.
    received.clear();
    ASSERT_TRUE(sendTo(device, makeFlashReadRequest(0x3000, 8)));
    ASSERT_TRUE(waitFor([&] { return from(kUnitA, NodeMessageType::FlashReadResponse).size() == 1; },
                        KelTest::kHangDeadlineMs));
    // Asks for 4 bytes instead of 8, so that its answer has another size, 24 bytes, and cannot be
    // mistaken for the held-back copy.
    ASSERT_TRUE(sendTo(device, makeFlashReadRequest(0x3000, 4)));
    ASSERT_TRUE(waitFor([&] { return from(kUnitA, NodeMessageType::FlashReadResponse).size() == 3; },
                        KelTest::kHangDeadlineMs))
        << "answered " << from(kUnitA, NodeMessageType::FlashReadResponse).size() << " times";
    // Fetched after the third answer has arrived, since pointers taken earlier could have been
    // left behind when the list grew.
    const auto answers = from(kUnitA, NodeMessageType::FlashReadResponse);
    EXPECT_EQ(answers[0]->message, answers[2]->message) << "the copy is not the first answer";
    EXPECT_EQ(answers[1]->message.size(), 24u) << "the later request's answer did not come between";
    ASSERT_TRUE(emulator->command(QString("flash-fault %1 2 clear").arg(unit)));
}

// Pixel data of one frame for devices 1 and 2 of a unit: four pixels each, red scale 0x1000.
bool sendPixelFrame(RawInterface& iface, const MacAddress& unit, uint8_t frame)
{
    // The entries are put directly behind the header. Length, frame counter and range are written
    // at the end, once the total size is known.
    T6PixelDataPacket packet;
    initPixelDataPacket(&packet);
    uint8_t* p = packet.data;
    size_t length = kPixelDataHeaderSize;
    for (int device = 0; device < 2; ++device) {
        // Each entry takes 22 bytes: 10 of its own header and four pixels of three bytes. Loop
        // index 0 is device 1 and index 1 is device 2.
        uint8_t* e = p + length;
        std::fill(e, e + 10, 0);
        e[0] = 0x10; // red scale 0x1000
        e[9] = 4;    // four pixels
        // The values run on from one device to the next. In frame 5, device 1 has 5 * 16 = 0x50 to
        // 0x5b and device 2 has 80 + 12 = 0x5c to 0x67. From frame 16 on they wrap at 256, so
        // later frames are told apart by their counter.
        for (int i = 0; i < 12; ++i)
            e[10 + i] = uint8_t(frame * 16 + device * 12 + i);
        length += 22;
    }
    // The length covers the header and both entries, high byte first. The emulator's byte-order
    // rule is the same for the other 16-bit fields of the header area written here by hand.
    p[6] = uint8_t(length >> 8);
    p[7] = uint8_t(length);
    p[8] = frame;
    p[11] = 1;
    // The range 1-2 must agree with the number of entries, one for each device.
    setDestinationRange(p, NodeAddress(unit, 1, 2));
    return iface.send(unit.data(), p, length);
}

// Sends the same set of messages for two counters and checks that the emulator counts them apart.
// The counters 5 and 6 must not be used by other tests, because the counts are kept per frame
// number; the other tests here use 30 to 33 and 0x42.
TEST_F(DeviceNetwork, PerFrameMessagesAreCountedPerFrameCounter)
{
    for (uint8_t frame : {uint8_t(5), uint8_t(6)}) {
        ASSERT_TRUE(sendPixelFrame(*iface, kUnitA, frame));

        Bytes block(16 + 3, 0); // three DMX channels to device 1
        // Written by hand, not by the codec. The length is 16 + 3 = 19, the frame counter is byte
        // 8 and the last two bytes give the 3 channels. The range 1-1 is already in it, so it goes
        // straight to send() and not through sendTo().
        const uint8_t head[] = {0x10, 0x01, 0x01, 0xFF, 0x00, 0x16, 0x00, 19, frame, 0x02, 0x00, 0x01, 0, 0, 0, 3};
        std::copy(head, head + 16, block.begin());
        ASSERT_TRUE(iface->send(kUnitA.data(), block.data(), block.size()));
        ASSERT_TRUE(sendTo(NodeAddress::broadcast(), makeFrameSync(frame)));
    }
    const int firstLine = emulator->lineCount();
    ASSERT_TRUE(emulator->waitForLine(QRegularExpression("^rx FrameSync .* frame=6$"), 0, KelTest::kHangDeadlineMs));
    QStringList counts;
    ASSERT_TRUE(emulator->command("counts", &counts));
    // Two entries in one pixel message, because the message carries one entry for each of the two
    // devices.
    EXPECT_TRUE(counts.contains("frame 5 pixel=1 entries=2 blocks=1 syncs=1")) << qPrintable(counts.join('\n'));
    EXPECT_TRUE(counts.contains("frame 6 pixel=1 entries=2 blocks=1 syncs=1")) << qPrintable(counts.join('\n'));
    (void)firstLine;

    QFile dump(pixelDir->filePath("pixels.txt"));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(dump.readAll());
    // entry=1 is the second entry, which is device 2, and 4096 is the red scale 0x1000. The first
    // byte 0x5c is 5 * 16 + 12 = 92.
    EXPECT_TRUE(text.contains("frame=5 range=1-2 layers=255-0 index=0 entry=1 scales=4096,0,0 at=0,0 "
                              "pixels=5c5d5e5f6061626364656667"))
        << qPrintable(text);
}

// A long run writes only the frames it asks for, and with a unit named only what reaches it.
TEST_F(DeviceNetwork, ThePixelDumpPausesAndKeepsToTheUnitAskedFor)
{
    // Opens the file anew on each call to see what the emulator has written since. A file that
    // cannot be opened reads as empty.
    const auto dumped = [] {
        QFile dump(pixelDir->filePath("pixels.txt"));
        return dump.open(QIODevice::ReadOnly) ? QString::fromLatin1(dump.readAll()) : QString();
    };
    // Sends pixel data and then a sync, and returns once the emulator has logged that sync. The
    // pixel data came before it, so the dump can be read right after this returns true. Each step
    // runs only if the one before it worked.
    const auto frame = [this](const MacAddress& unit, uint8_t counter) {
        const int from = emulator->lineCount();
        return sendPixelFrame(*iface, unit, counter) && sendTo(NodeAddress::broadcast(), makeFrameSync(counter))
            && emulator->waitForLine(QRegularExpression(QString("^rx FrameSync .* frame=%1$").arg(counter)), from, KelTest::kHangDeadlineMs);
    };
    ASSERT_TRUE(emulator->command("pixel-dump off"));
    ASSERT_TRUE(frame(kUnitA, 30));
    // The space after the number keeps a longer number that starts with the same digits from
    // matching.
    EXPECT_FALSE(dumped().contains("frame=30 ")) << "paused";

    ASSERT_TRUE(emulator->command("pixel-dump on " + macText(kUnitB)));
    // Checked before new frames are sent. The two checks that follow then see just what was
    // written since the switch.
    EXPECT_TRUE(dumped().isEmpty()) << "emptied when switched on";
    ASSERT_TRUE(frame(kUnitA, 31));
    ASSERT_TRUE(frame(kUnitB, 32));
    EXPECT_FALSE(dumped().contains("frame=31 ")) << "unit A's frame is not unit B's";
    EXPECT_TRUE(dumped().contains("frame=32 range=1-2 ")) << qPrintable(dumped());

    QStringList refused;
    // An unknown unit and an unknown word are both refused with false. The accepted command after
    // them names no unit and so lifts the limit to unit B.
    EXPECT_FALSE(emulator->command("pixel-dump on 02:00:00:00:99:99", &refused));
    EXPECT_FALSE(emulator->command("pixel-dump maybe", &refused));
    ASSERT_TRUE(emulator->command("pixel-dump on"));
    ASSERT_TRUE(frame(kUnitA, 33));
    EXPECT_TRUE(dumped().contains("frame=33 range=1-2 ")) << "every unit again";
}

// Compares what left the adapter, as an outside tool sees it, with what the tests asked to send.
// This covers the Ethernet header, which the emulator's message lines do not show in full.
TEST_F(DeviceNetwork, TsharkSeesFramesAsSent)
{
    if (!NetworkNamespaces::haveTshark())
        GTEST_SKIP() << "tshark is not installed";
    QTemporaryDir dir;
    const QString file = dir.filePath("sent.pcap");
    // The filter on our own source address keeps the units' answers out of the capture, so the
    // rows are just the five sends below, in order.
    const QString filter = "ether proto 0x891c and ether src " + macText(iface->adapterMac());
    NetworkNamespaces::Capture* capture = net->startCapture(filter, file, 20, 5);
    // The capture must be running before the first send, or early frames would be missing and the
    // row numbers below would shift.
    ASSERT_TRUE(capture && capture->live()) << (capture ? qPrintable(capture->report()) : "dumpcap is not installed");
    ASSERT_TRUE(sendTo(NodeAddress::broadcast(), makePoll()));
    ASSERT_TRUE(sendTo(NodeAddress::broadcast(), makeFrameSync(0x42)));
    ASSERT_TRUE(sendTo(NodeAddress(kUnitA, 1, 1), makeJoin()));
    Bytes oversized(2000, 0xAB);
    // The header says 2000 bytes although less than that can go out. sendTo() later writes the
    // range into the same header.
    NodePacketHeader::outgoing(NodeMessageType::PixelData, 2000).write(oversized.data());
    ASSERT_TRUE(sendTo(NodeAddress(kUnitA, 1, 2), oversized));
    // Sent after the over-long message to show that the interface still works after it.
    ASSERT_TRUE(sendTo(NodeAddress(kUnitA, 2, 2), makeUnjoin()));
    EXPECT_TRUE(net->stopCapture(capture, 10000)) << qPrintable(capture->report());

    QString read;
    const auto rows = NetworkNamespaces::captureFields(file, "eth", {"eth.dst", "eth.src", "eth.type", "frame.len",
                                                                       "vlan.id", "data.data"}, &read);
    ASSERT_EQ(rows.size(), 5u) << qPrintable(capture->report()) << "\n" << qPrintable(read) << "\n"
                               << qPrintable(KelTest::runCommand("tshark", {"-r", file}).output);
    for (const QStringList& row : rows) {
        ASSERT_EQ(row.size(), 6);
        EXPECT_EQ(row[1], macText(iface->adapterMac()));
        EXPECT_EQ(row[2], "0x891c");
        // A 14-byte Ethernet header and at most 1504 bytes of message make 1518.
        EXPECT_LE(row[3].toInt(), 1518) << "no frame over 1518 bytes";
        EXPECT_TRUE(row[4].isEmpty()) << "no VLAN tag";
    }
    EXPECT_EQ(rows[0][0], "ff:ff:ff:ff:ff:ff") << "poll to broadcast";
    // The poll's header byte by byte: 10, device range 00 to ff, layers ff to 00, type 03, length
    // 0008. For the join it is range 01 to 01, type 05 and length 0010, which is 16.
    EXPECT_TRUE(rows[0][5].startsWith("1000ffff00030008"));
    EXPECT_EQ(rows[1][0], "ff:ff:ff:ff:ff:ff") << "frame sync to broadcast";
    EXPECT_EQ(rows[2][0], macText(kUnitA));
    EXPECT_TRUE(rows[2][5].startsWith("100101ff00050010")) << qPrintable(rows[2][5]);
    // 0x1388 is 5000, the timeout the emulator also reports for a join.
    EXPECT_TRUE(rows[2][5].endsWith("00001388")) << "join ends with 5000";
    EXPECT_EQ(rows[3][3], "1518") << "an over-long message is cut to 1504 bytes";
}

// Device frames need Ethernet, not IPv4: a veth link without an address opens; a tun link (raw
// IP, no Ethernet header) with one does not. Both sit in the controller's namespace, listed as
// adapters for this test only.
TEST_F(DeviceNetwork, AdaptersWithoutIpv4OpenButNotWithoutEthernet)
{
    const QString ns = net->controllerNamespace();
    // knoip0 gets no address, and ktun0 gets one, so the two links differ in just the way the test
    // is about. Deleting knoip0 later removes its peer knoip1 with it.
    const QStringList commands[] = {
        {"-n", ns, "link", "add", "knoip0", "type", "veth", "peer", "name", "knoip1"},
        {"-n", ns, "link", "set", "knoip0", "up"},
        {"-n", ns, "tuntap", "add", "ktun0", "mode", "tun"},
        {"-n", ns, "addr", "add", "10.203.0.1/24", "dev", "ktun0"},
        {"-n", ns, "link", "set", "ktun0", "up"},
    };
    // These commands need rights and kernel support the machine may not have, so a failure skips
    // the test.
    for (const QStringList& c : commands) {
        const auto r = KelTest::runCommand("ip", c);
        if (r.code != 0)
            GTEST_SKIP() << "`ip " << qPrintable(c.join(' ')) << "` failed: " << qPrintable(r.output);
    }
    NetworkAdapters::cleanup();
    NetworkAdapters::setSystemQuery([](std::vector<SystemInterface>& out) {
        for (const char* name : {"knoip0", "ktun0"}) {
            SystemInterface s;
            s.name = name;
            // Counts from 1, since the size is read before the entry is added.
            s.index = int(out.size()) + 1;
            s.ipv4Address = 0x0ACB0001;
            s.mac = {0x02, 0, 0, 0, 0x0F, uint8_t(out.size())};
            s.up = true;
            out.push_back(s);
        }
        return true;
    });
    NetworkAdapters::enumerate();
    {
        std::lock_guard<std::mutex> lock(debugMutex);
        debugLines.clear();
    }
    auto noAddress = RawInterface::open(NetworkAdapters::indexOfName("knoip0"), kNodeEtherType, false);
    // The result is noted and the interface closed at once, because its link is deleted below and
    // a receiving thread still running would log read errors.
    const bool openedWithoutAddress = noAddress != nullptr;
    noAddress.reset();
    const auto notEthernet = RawInterface::open(NetworkAdapters::indexOfName("ktun0"), kNodeEtherType, false);
    // Links, query and adapter list are put back before the first check, so that a failing ASSERT
    // cannot leave the later tests with the replaced list.
    KelTest::runCommand("ip", {"-n", ns, "link", "del", "knoip0"});
    KelTest::runCommand("ip", {"-n", ns, "tuntap", "del", "ktun0", "mode", "tun"});
    NetworkAdapters::setSystemQuery(nullptr);
    NetworkAdapters::cleanup();
    NetworkAdapters::enumerate();

    EXPECT_TRUE(openedWithoutAddress);
    EXPECT_EQ(notEthernet, nullptr);
    std::lock_guard<std::mutex> lock(debugMutex);
    EXPECT_NE(debugLines.find("Interface is not Ethernet"), std::string::npos) << debugLines;
    // The position is kept so that the search for "(no IPv4)" starts at this line. The ASSERT is
    // needed because there is no sensible start position when the line is missing.
    const size_t opening = debugLines.find("Opening interface knoip0[");
    ASSERT_NE(opening, std::string::npos) << debugLines;
    EXPECT_NE(debugLines.find("(no IPv4)", opening), std::string::npos) << debugLines;
    // The link without Ethernet is refused before the line that announces an opening is written.
    EXPECT_EQ(debugLines.find("Opening interface ktun0"), std::string::npos) << debugLines;
    // The suite's interface stayed open throughout, and the other tests compare its messages with
    // this index.
    EXPECT_EQ(NetworkAdapters::indexOfName(net->controllerLink().toStdString()), adapter);
}

// A vanished link makes every read fail at once: the receive thread must neither spin nor
// fill the log, and must still stop.
TEST_F(DeviceNetwork, InterfaceWhoseLinkVanishedBacksOffReportsOnceAndStillStops)
{
    const QString ns = net->controllerNamespace();
    // Both ends are set up, because a veth link has no carrier while its peer is down. The
    // interface should open on a working link and lose it afterwards.
    const QStringList commands[] = {
        {"-n", ns, "link", "add", "kgone0", "type", "veth", "peer", "name", "kgone1"},
        {"-n", ns, "addr", "add", "10.204.0.1/24", "dev", "kgone0"},
        {"-n", ns, "link", "set", "kgone0", "up"},
        {"-n", ns, "link", "set", "kgone1", "up"},
    };
    for (const QStringList& c : commands) {
        const auto r = KelTest::runCommand("ip", c);
        if (r.code != 0)
            GTEST_SKIP() << "`ip " << qPrintable(c.join(' ')) << "` failed: " << qPrintable(r.output);
    }
    NetworkAdapters::cleanup();
    NetworkAdapters::enumerate();
    auto doomed = RawInterface::open(NetworkAdapters::indexOfName("kgone0"), kNodeEtherType, false);
    ASSERT_NE(doomed, nullptr);
    {
        // Cleared after opening and before the link is deleted, so the log holds the report of
        // this failure from its start.
        std::lock_guard<std::mutex> lock(debugMutex);
        debugLines.clear();
    }
    KelTest::runCommand("ip", {"-n", ns, "link", "del", "kgone0"});
    // The receive thread meets the vanished link, again and again. The bound below needs this
    // time itself: a thread retrying at once fails thousands of times in it, one backing off
    // (doubling from 20 ms up to 1 s) about seven.
    QThread::msleep(1500);
    // Read before the interface is destroyed, since the counter goes with it.
    const int failedReads = doomed->captureErrorCount();
    doomed.reset(); // must return: the thread notices the stop between reads and while waiting
    EXPECT_GE(failedReads, 1) << "the deleted link never failed a read";
    // Retried at once the reads fail thousands of times a second.
    EXPECT_LE(failedReads, 20);
    std::lock_guard<std::mutex> lock(debugMutex);
    const std::string report = "Packet capture failed, retrying";
    // If the report is missing, first is npos and first + 1 wraps to 0. The second search then
    // runs over the whole text and finds nothing, so just the first check fails.
    const size_t first = debugLines.find(report);
    EXPECT_NE(first, std::string::npos) << debugLines;
    EXPECT_EQ(debugLines.find(report, first + 1), std::string::npos) << "reported more than once:\n" << debugLines;
    NetworkAdapters::cleanup();
    NetworkAdapters::enumerate();
    EXPECT_EQ(NetworkAdapters::indexOfName(net->controllerLink().toStdString()), adapter);
}

// Without CAP_NET_RAW, opening gives no interface and says why in one line. Runs as the
// child of the test below, as nobody inside the controller's namespace.
TEST(UnprivilegedChild, OpenFailsSoftlyWithOneLine)
{
    // A plain TEST without the fixture: the child has no rights to build a network and must not
    // try. In a normal run the variable is not set and the test skips.
    const QString link = qEnvironmentVariable("KEL_UNPRIVILEGED_ADAPTER");
    if (link.isEmpty())
        GTEST_SKIP() << "runs only as the child of DeviceNetwork.UnprivilegedOpenFailsSoftly";
    // The child is a new process and has its own adapter list to fill.
    NetworkAdapters::enumerate();
    const int index = NetworkAdapters::indexOfName(link.toStdString());
    // Listing adapters must work without the right to open them, so a failure below is about
    // opening alone.
    ASSERT_GE(index, 0);
    {
        std::lock_guard<std::mutex> lock(debugMutex);
        debugLines.clear();
    }
    // In place just for the open call, so that the count of lines below is not disturbed by other
    // output.
    const auto previous = Pylon::setDebugOutputHandler(captureDebug);
    const auto opened = RawInterface::open(index, kNodeEtherType, false);
    Pylon::setDebugOutputHandler(previous);
    EXPECT_EQ(opened, nullptr);
    // Empty parts are dropped so that the line break at the end does not count as a second line.
    const QStringList lines = QString::fromStdString(debugLines).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << debugLines;
    EXPECT_TRUE(lines[0].startsWith("Failed to open interface " + link)) << debugLines;
    EXPECT_TRUE(lines[0].contains("CAP_NET_RAW")) << debugLines;
}

// Starts this same executable again with a filter for the child test. The rights are dropped in a
// new process because the running one still needs them for the other tests.
TEST_F(DeviceNetwork, UnprivilegedOpenFailsSoftly)
{
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "setpriv is not installed";
    QProcess child;
    // Errors from ip, setpriv and the child all land in one text, which the checks below search.
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KEL_UNPRIVILEGED_ADAPTER", net->controllerLink());
    child.setProcessEnvironment(env);
    // The order matters: entering the namespace needs the rights that setpriv then takes away.
    // Besides user and groups, the inheritable and bounding capability sets are emptied, so the
    // child cannot gain CAP_NET_RAW back.
    child.start("ip", {"netns", "exec", net->controllerNamespace(), "setpriv", "--reuid", "nobody", "--regid",
                       "nogroup", "--clear-groups", "--inh-caps=-all", "--bounding-set=-all",
                       QCoreApplication::applicationFilePath(), "--gtest_filter=UnprivilegedChild.*"});
    ASSERT_TRUE(child.waitForFinished(KelTest::kHangDeadlineMs));
    const QString output = QString::fromLocal8Bit(child.readAll());
    // "[ RUN" is what googletest prints when a test begins. Without it the executable was never
    // started, which is a matter of the machine; a permission error printed by a running child
    // still counts below.
    if (output.contains("Permission denied") && !output.contains("[ RUN"))
        GTEST_SKIP() << "the test executable is not readable by nobody: " << qPrintable(output);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "no crash";
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
    // The exit code alone is not enough: googletest also returns 0 when the test was skipped or
    // the filter matched nothing, and then reports 0 tests passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << qPrintable(output);
}

} // namespace
