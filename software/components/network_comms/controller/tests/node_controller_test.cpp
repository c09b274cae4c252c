#include "controller_fixture.h"

#include "pylon_core/log/debug_print.h"
#include "fixture_features/firmware/firmware_bundle_reader.h"
#include "fixture_features/firmware/firmware_library.h"

#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <functional>

#include <QSignalSpy>
#include <QtEndian>

namespace ControllerTest {
namespace {

using ShowObjects::Node;

constexpr uint8_t kFeatureReadRequest = 16;
constexpr uint8_t kFeatureWrite = 18;
constexpr uint8_t kJoin = 5;
constexpr uint8_t kUnjoin = 6;
constexpr uint8_t kPoll = 3;

uint16_t sequenceOf(const FakeNodeLink::Sent& sent)
{
    return uint16_t(sent.message[8] << 8 | sent.message[9]);
}

class NodeControllerTest : public ControllerFixture
{
};

// A gzip-compressed tar holding one description.
void writeBundle(const QString& path, const QByteArray& xml)
{
    struct archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, QFile::encodeName(path).constData());
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "bundle.xml");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, xml.size());
    archive_write_header(a, entry);
    archive_write_data(a, xml.constData(), size_t(xml.size()));
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
}

TEST_F(NodeControllerTest, InterfacesSlotsAndPollRounds)
{
    controller->createRawInterfaces({2, 7, 0});
    EXPECT_EQ(controller->openedAdapters(), (std::vector<int>{2, 0})) << "adapter 7 does not open";
    ASSERT_TRUE(controller->start());
    EXPECT_FALSE(controller->start());
    EXPECT_EQ(controller->pollInterval(), 1666) << "three slots, one of them empty";
    EXPECT_EQ(link(0).take(kPoll).size(), 1u) << "the first poll goes out at once on slot 0";
    controller->createRawInterfaces({3});
    EXPECT_EQ(m_links.count(3), 0u) << "no new interfaces while started";

    // Slot 1 is empty and skipped; slot 2 is polled; then a new round starts at slot 0.
    controller->onPollTimer();
    controller->onPollTimer();
    EXPECT_EQ(link(2).take(kPoll).size(), 1u);
    EXPECT_EQ(link(0).count(), 0u);
    controller->onPollTimer();
    const auto polls = link(0).take(kPoll);
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].destination, (MacAddress{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(polls[0].message, (std::vector<uint8_t>{0x10, 0, 0xFF, 0xFF, 0, 3, 0, 8}));
}

TEST_F(NodeControllerTest, DeviceIsReadAndRegisteredWithItsValues)
{
    startOn({0});
    Entry entry;
    entry.mask = uint64_t(1) << 10;
    status(1, entry);
    EXPECT_FALSE(controller->discoveredNode(device(1))) << "a device is ignored until its bridge is heard";

    Entry bridge;
    bridge.type = kBridgeType;
    status(0, bridge);
    status(1, entry);
    ASSERT_TRUE(controller->discoveredNode(device(1)));
    EXPECT_EQ(controller->nodeObjectId(device(1)), -1) << "not in the archive before it was read";

    controller->onSendQueueTimer();
    const auto reads = link().take(kFeatureReadRequest);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1].destination, kUnit);
    EXPECT_EQ(reads[1].message[1], 1);
    EXPECT_EQ(reads[1].message[2], 1);
    // Template features 0, 1, 2, 10, 20, 21, 22 and the reported bit 10, little-endian.
    const uint64_t mask = qFromLittleEndian<quint64>(reads[1].message.data() + 8);
    EXPECT_EQ(mask, (1u << 0) | (1u << 1) | (1u << 2) | (1u << 10) | (1u << 20) | (1u << 21) | (1u << 22));

    receive(featureResponse(1, {{0, QByteArray("\x00\x05", 2)}, {1, "S123"}, {20, "\x0a"}}));
    const int id = controller->nodeObjectId(device(1));
    ASSERT_GE(id, 0);
    const auto n = node(id);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->address, device(1).value());
    EXPECT_EQ(n->featureUInt16(false), 5u);
    EXPECT_EQ(n->featureValue(1, false), QByteArray("S123"));
    EXPECT_EQ(n->moduleSizes.value(0), QSize(10, 4)) << "the width feature sets layer 0's width";
    EXPECT_EQ(n->moduleSizes.value(1), QSize(8, 4));
    EXPECT_EQ(n->statusFlags & 0x3, 0x3u);
    EXPECT_EQ(n->overTemperatureThreshold, 60);
}

TEST_F(NodeControllerTest, SilentDevicesGoAfterThreeRounds)
{
    startOn({0});
    const int id = discover(1);
    ASSERT_GE(id, 0);
    for (int round = 0; round < 2; ++round)
        controller->onPollTimer(); // slot 0 only: every call completes a round
    EXPECT_TRUE(controller->discoveredNode(device(1)));
    status(1, Entry()); // one status keeps it
    controller->onPollTimer();
    controller->onPollTimer();
    EXPECT_TRUE(controller->discoveredNode(device(1)));
    controller->onPollTimer();
    EXPECT_FALSE(controller->discoveredNode(device(1)));
    EXPECT_FALSE(node(id));
}

TEST_F(NodeControllerTest, TypeChangeForgetsTheDeviceUntilItsNextStatus)
{
    startOn({0});
    const int id = discover(1);
    Entry other;
    other.type = kOtherPanelType;
    status(1, other);
    EXPECT_FALSE(controller->discoveredNode(device(1)));
    EXPECT_FALSE(node(id));
    status(1, other);
    ASSERT_TRUE(controller->discoveredNode(device(1)));
}

TEST_F(NodeControllerTest, OwnerOfTheDevice)
{
    startOn({0});
    const int id = discover(1);
    Entry foreign;
    foreign.owner = kOtherController;
    status(1, foreign);
    EXPECT_TRUE(node(id)->statusFlags & Node::Flag_JOINED_ELSEWHERE);
    EXPECT_TRUE(controller->hasNodesJoinedElsewhere());
    EXPECT_FALSE(controller->joinNode(device(1))) << "another controller's device is not joined";
    EXPECT_EQ(link().take(kJoin).size(), 0u);
    status(1, Entry());
    EXPECT_FALSE(node(id)->statusFlags & Node::Flag_JOINED_ELSEWHERE) << "the flag clears with the owner";

    // Joined here, then taken by another controller: removed.
    ASSERT_TRUE(controller->joinNode(device(1)));
    const auto joins = link().take(kJoin);
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].message.size(), 16u);
    // The Join lost (or forgotten in a restart) before a status confirmed it: sent again at once.
    status(1, Entry());
    EXPECT_EQ(link().take(kJoin).size(), 1u) << "a status shows the device joined here owned by no one";
    Entry mine;
    mine.owner = kOwnMac;
    status(1, mine);
    EXPECT_TRUE(controller->discoveredNode(device(1)));
    status(1, foreign);
    EXPECT_FALSE(controller->discoveredNode(device(1)));
}

// A device joined here whose statuses never name this controller (it does not take the Join), at
// 3,000 statuses a second for 10 s of the controller's clock, four poll rounds passing: the Join
// goes again at once, then at most once a second; the device answers, so it stays online; it is
// said once.
TEST_F(NodeControllerTest, ADeviceThatNeverTakesTheJoinIsAskedAtABoundedRateAndStaysOnline)
{
    startOn({0});
    const int id = discover(1);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(controller->joinNode(device(1)));
    link().take();
    const std::vector<uint8_t> unowned = statusMessage(1, {Entry()});
    size_t joins = 0;
    for (int second = 0; second < 10; ++second) {
        for (int ms = 0; ms < 1000; ++ms) {
            ++ticks;
            for (int i = 0; i < 3; ++i)
                receive(unowned);
        }
        joins += link().take(kJoin).size();
        if (second % 3 == 2)
            controller->onPollTimer(); // slot 0 only: every call completes a round
        link().take();
    }
    EXPECT_GE(joins, 5u) << "the Join was not sent again";
    EXPECT_LE(joins, 11u) << "Joins in 10 s";
    EXPECT_TRUE(controller->discoveredNode(device(1))) << "called offline while it answers";
    EXPECT_TRUE(node(id)) << "its Node went";
    EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                            [](const auto& line) { return line.second.find("does not take the Join") != std::string::npos; }),
              1);
    // It takes the Join at last: joined, and no more Joins.
    Entry mine;
    mine.owner = kOwnMac;
    status(1, mine);
    ticks += 5000;
    status(1, mine);
    EXPECT_TRUE(link().take(kJoin).empty());
    EXPECT_TRUE(controller->discoveredNode(device(1))->joined);
}

// A device another controller holds flags a feature it changed: the flag is the holder's to
// answer (a read from here would clear it at the device, and the holder never learn the change),
// so nothing is read. The device is read once its status shows it changed hands: to a third
// controller, then to none.
TEST_F(NodeControllerTest, TheChangedFlagOfADeviceHeldElsewhereIsLeftToItsHolder)
{
    startOn({0});
    const int id = discover(1, Entry(), {{10, "\x01"}});
    ASSERT_GE(id, 0);
    Entry held;
    held.owner = kOtherController;
    status(1, held); // it passed to the other controller: read as it is now
    controller->onSendQueueTimer();
    ASSERT_EQ(link().take(kFeatureReadRequest).size(), 1u);
    receive(featureResponse(1, {{10, "\x01"}}));
    held.mask = uint64_t(1) << 10;
    for (int round = 0; round < 3; ++round) {
        status(1, held);
        controller->onSendQueueTimer();
        EXPECT_TRUE(link().take(kFeatureReadRequest).empty()) << "the holder's flag answered from here";
    }
    const MacAddress third{0x02, 0, 0, 0, 0, 0x77};
    for (const MacAddress& holder : {third, MacAddress{}}) {
        Entry passed;
        passed.owner = holder;
        status(1, passed);
        controller->onSendQueueTimer();
        const auto reads = link().take(kFeatureReadRequest);
        ASSERT_EQ(reads.size(), 1u) << "not read once it changed hands";
        EXPECT_TRUE(qFromLittleEndian<quint64>(reads[0].message.data() + 8) & (uint64_t(1) << 10));
        receive(featureResponse(1, {{10, "\x05"}}));
        EXPECT_EQ(node(controller->nodeObjectId(device(1)))->featureValue(10, false), QByteArray("\x05"));
    }
}

// Devices renumbered at the unit flag their number. The one held here is read at its next status
// and said by the number it held and the one it holds now; the one nobody holds is read as well,
// unsaid (no fixture here loses it), and what this controller renumbered itself is not said.
TEST_F(NodeControllerTest, ANumberChangedAtADeviceHeldHereIsReadAndSaid)
{
    startOn({0});
    const int held = discover(1, Entry(), {{0, QByteArray("\x00\x03", 2)}});
    const int free = discover(2, Entry(), {{0, QByteArray("\x00\x04", 2)}});
    ASSERT_GE(held, 0);
    ASSERT_GE(free, 0);
    ASSERT_TRUE(controller->joinNode(device(1)));
    Entry mine;
    mine.owner = kOwnMac;
    status(1, mine);
    controller->renumberNode(device(1), 5); // this controller's own renumbering, taken
    Entry bridge;
    bridge.type = kBridgeType;
    bridge.sequence = controller->discoveredNode(device(1))->writeQueue->sequence;
    status(0, bridge);
    ASSERT_EQ(node(held)->featureUInt16(true), 5u);
    ASSERT_TRUE(node(held)->pendingFeatureValues.empty()) << "the number was not taken";
    link().take();
    logLines.clear();

    Entry flagged = mine;
    flagged.mask = 1;
    status(1, flagged);
    Entry freeFlagged;
    freeFlagged.mask = 1;
    status(2, freeFlagged);
    controller->onSendQueueTimer();
    const auto reads = link().take(kFeatureReadRequest);
    ASSERT_EQ(reads.size(), 2u) << "a flagged number was not read";
    receive(featureResponse(1, {{0, QByteArray("\x00\x0d", 2)}}));
    receive(featureResponse(2, {{0, QByteArray("\x00\x0e", 2)}}));
    EXPECT_EQ(node(held)->featureUInt16(true), 13u);
    EXPECT_EQ(node(free)->featureUInt16(true), 14u);
    std::vector<std::string> said;
    for (const auto& line : logLines)
        if (line.second.find("renumbered at the device") != std::string::npos)
            said.push_back(line.second);
    ASSERT_EQ(said.size(), 1u) << (said.empty() ? std::string("none said") : said.back());
    EXPECT_EQ(said.front().rfind("Device 5 (S/N ", 0), 0u) << said.front();
    EXPECT_NE(said.front().find("(device 1 of unit 00:1b:c5:00:00:10) was renumbered at the device: it is Device 13 now"),
              std::string::npos)
        << said.front();
}

TEST_F(NodeControllerTest, DeviceThatBelievesItIsJoinedHereIsUnjoined)
{
    startOn({0});
    discover(1);
    Entry mine;
    mine.owner = kOwnMac;
    status(1, mine);
    const auto unjoins = link().take(kUnjoin);
    ASSERT_EQ(unjoins.size(), 1u);
    EXPECT_EQ(unjoins[0].message[1], 1);
}

TEST_F(NodeControllerTest, JoinUnjoinAndTheGraceOfAnUnjoin)
{
    startOn({0});
    const int id = discover(1);
    QSignalSpy aboutToUnjoin(controller, &NodeController::aboutToUnjoinNode);
    EXPECT_FALSE(controller->joinNode(device(9)));
    ASSERT_TRUE(controller->joinNode(device(1)));
    EXPECT_TRUE(controller->joinNode(device(1))) << "already joined";
    EXPECT_EQ(link().take(kJoin).size(), 1u);
    controller->unjoinNode(device(1));
    EXPECT_EQ(aboutToUnjoin.count(), 1);
    EXPECT_EQ(aboutToUnjoin[0][0].toInt(), id);
    EXPECT_EQ(link().take(kUnjoin).size(), 1u);
    ASSERT_TRUE(controller->joinNode(device(1))) << "joined again within 120 ms";
    controller->finishUnjoin(device(1));
    EXPECT_TRUE(controller->discoveredNode(device(1))->joined);
    controller->unjoinNode(device(1));
    controller->finishUnjoin(device(1));
    EXPECT_FALSE(controller->discoveredNode(device(1))->joined);
}

TEST_F(NodeControllerTest, OvertemperatureIsLoggedOncePerCrossing)
{
    startOn({0});
    discover(1);
    for (int8_t temperature : {50, 61, 65, 70, 40, 60}) {
        Entry e;
        e.temperature = temperature;
        status(1, e);
    }
    int lines = 0;
    for (const auto& line : logLines)
        if (line.first == Pylon::LogNetworkWarning && line.second.find("overtemp") != std::string::npos)
            ++lines;
    EXPECT_EQ(lines, 2) << "up through 60 at 61 and again at 60";
}

TEST_F(NodeControllerTest, ANewDeviceHasTheTemperatureOfItsFirstStatus)
{
    startOn({0});
    Entry hot;
    hot.temperature = 85;
    const int id = discover(1, hot);
    ASSERT_GE(id, 0);
    EXPECT_EQ(int8_t(node(id)->temperature), 85);
}

std::string g_debugText;
void keepDebugText(const char* text)
{
    g_debugText += text;
}

// A status that the show cannot take now (here a change context is already open on the
// controller's thread) is logged and dropped; the device's next status applies.
TEST_F(NodeControllerTest, AStatusTheShowRefusesIsLoggedAndTheNextOneApplies)
{
    startOn({0});
    const int id = discover(1);
    Entry warm;
    warm.temperature = 33;
    g_debugText.clear();
    const Pylon::DebugOutputHandler previous = Pylon::setDebugOutputHandler(keepDebugText);
    {
        Archive::ChangeContext busy;
        EXPECT_NO_THROW(status(1, warm));
    }
    Pylon::setDebugOutputHandler(previous);
    EXPECT_NE(g_debugText.find("not applied"), std::string::npos) << g_debugText;
    EXPECT_NE(int8_t(node(id)->temperature), 33);
    status(1, warm);
    EXPECT_EQ(int8_t(node(id)->temperature), 33);
}

TEST_F(NodeControllerTest, UnchangedStatusChangesNothingInTheArchive)
{
    startOn({0});
    const int id = discover(1);
    status(1, Entry()); // brings the temperature
    const uint32_t before = node(id).sequenceNum();
    status(1, Entry());
    status(1, Entry());
    EXPECT_EQ(node(id).sequenceNum(), before);
}

struct AckStep
{
    uint16_t ack;
    std::vector<uint16_t> pendingAfter;
};

TEST_F(NodeControllerTest, WritesAreConfirmedBySequenceNumber)
{
    startOn({0});
    Entry entry;
    entry.sequence = 3;
    Entry bridge;
    bridge.type = kBridgeType;
    bridge.sequence = 3;
    status(0, bridge);
    answer(0, {{0, QByteArray(2, '\0')}});
    status(1, entry);
    answer(1, {{0, QByteArray(2, '\0')}, {10, "\x01"}});
    const int id = controller->nodeObjectId(device(1));
    ASSERT_GE(id, 0);
    link().take();
    for (char v : {'\x04', '\x05', '\x06'})
        ASSERT_TRUE(controller->writeFeature(device(1), 10, QByteArray(1, v), true, false, true));
    const auto writes = link().take(kFeatureWrite);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(sequenceOf(writes[0]), 4);
    EXPECT_EQ(sequenceOf(writes[2]), 6);
    EXPECT_EQ(node(id)->featureValue(10, true), QByteArray("\x06"));
    EXPECT_EQ(node(id)->featureValue(10, false), QByteArray("\x01"));

    bridge.sequence = 5;
    status(0, bridge); // the unit's own entry carries the acknowledgement
    EXPECT_EQ(node(id)->featureValue(10, false), QByteArray("\x05")) << "4 and 5 applied";
    EXPECT_EQ(node(id)->featureValue(10, true), QByteArray("\x06")) << "6 still pending";
    EXPECT_EQ(controller->discoveredNode(device(1))->writeQueue->pending.size(), 1u);

    bridge.sequence = 6;
    status(0, bridge);
    EXPECT_EQ(node(id)->featureValue(10, false), QByteArray("\x06"));
    EXPECT_EQ(node(id)->pendingFeatureValues.count(10), 0u);
}

TEST_F(NodeControllerTest, UnacknowledgedWritesAreResentThenDropped)
{
    startOn({0});
    const int id = discover(1, Entry(), {{10, "\x01"}});
    ASSERT_TRUE(controller->writeFeature(device(1), 10, "\x02", true, false, true));
    link().take();
    Entry bridge;
    bridge.type = kBridgeType;
    int resends = 0;
    for (int statusCount = 1; statusCount <= 7; ++statusCount) {
        status(0, bridge);
        ticks += 200;
        controller->onScheduledSendTimer();
        resends += int(link().take(kFeatureWrite).size());
    }
    EXPECT_EQ(resends, 6);
    EXPECT_TRUE(controller->discoveredNode(device(1))->writeQueue->pending.empty()) << "the seventh status drops it";
    EXPECT_EQ(node(id)->pendingFeatureValues.count(10), 0u);
    EXPECT_EQ(node(id)->featureValue(10, true), QByteArray("\x01"));

    // Given up: said to the operator, in the log and on the device's row, and the device is read
    // again for what it holds.
    EXPECT_TRUE(node(id)->statusFlags & Node::Flag_WRITE_NOT_TAKEN);
    EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                            [](const auto& line) {
                                return line.first == Pylon::LogNetworkWarning
                                    && line.second.find("Device 0 (S/N ???) did not confirm") == 0
                                    && line.second.find("Brightness") != std::string::npos;
                            }),
              1);
    controller->onSendQueueTimer();
    const auto reads = link().take(kFeatureReadRequest);
    ASSERT_EQ(reads.size(), 1u) << "the device was not read again";
    EXPECT_TRUE(qFromLittleEndian<quint64>(reads[0].message.data() + 8) & (1u << 10));
    receive(featureResponse(1, {{10, "\x02"}}));
    EXPECT_EQ(node(id)->featureValue(10, false), QByteArray("\x02")) << "what the device holds";
    ASSERT_TRUE(controller->writeFeature(device(1), 10, "\x03", true, false, true));
    bridge.sequence = controller->discoveredNode(device(1))->writeQueue->sequence;
    status(0, bridge);
    EXPECT_FALSE(node(id)->statusFlags & Node::Flag_WRITE_NOT_TAKEN) << "it takes writes again";
}

// A device taken over by another controller while a write to it waits for its acknowledgement:
// the write is not sent to it again; one to another device of the unit still is.
TEST_F(NodeControllerTest, WritesAreNotResentToADeviceNowHeldElsewhere)
{
    startOn({0});
    discover(1, Entry(), {{10, "\x01"}});
    discover(2, Entry(), {{10, "\x01"}});
    Entry joined;
    joined.owner = kOwnMac;
    for (uint8_t index : {1, 2}) {
        ASSERT_TRUE(controller->joinNode(device(index)));
        status(index, joined);
    }
    ASSERT_TRUE(controller->writeFeature(device(1), 10, "\x02", true, false, true));
    ASSERT_TRUE(controller->writeFeature(device(2), 10, "\x03", true, false, true));
    link().take();
    Entry taken;
    taken.owner = kOtherController;
    status(1, taken);
    Entry bridge;
    bridge.type = kBridgeType;
    status(0, bridge);
    ticks += 200;
    controller->onScheduledSendTimer();
    const auto resent = link().take(kFeatureWrite);
    ASSERT_EQ(resent.size(), 1u) << "resent to the device held elsewhere, or not to the one held here";
    EXPECT_EQ(resent[0].message[1], 2);
    for (const auto& line : logLines)
        EXPECT_EQ(line.second.find("went offline"), std::string::npos) << "logged: " << line.second;
}

// A controller that has not yet seen a take may still write over what this controller wrote to
// the device after it, with a number the unit then reports as if it were ours. Until every
// controller has had a poll round to see the take, what was written since is read back at the
// device's statuses; a value written over is taken as the device's, and said.
TEST_F(NodeControllerTest, WhatIsWrittenAfterATakeIsReadBackUntilEveryControllerCanHaveSeenIt)
{
    startOn({0});
    const int id = discover(1, Entry(), {{10, "\x01"}});
    ASSERT_GE(id, 0);
    QSignalSpy over(controller, &NodeController::writtenOverAfterTake);
    ASSERT_TRUE(controller->joinNode(device(1)));
    ASSERT_TRUE(controller->writeFeature(device(1), 10, "\x02", true, false, true));
    const auto written = link().take(kFeatureWrite);
    ASSERT_EQ(written.size(), 1u);
    Entry bridge;
    bridge.type = kBridgeType;
    bridge.sequence = uint16_t(sequenceOf(written[0]) + 1); // another controller's write after ours
    status(0, bridge);
    EXPECT_EQ(node(id)->featureValue(10, false), QByteArray("\x02"));
    Entry joined;
    joined.owner = kOwnMac;
    const auto readAtStatus = [&] {
        link().take();
        status(1, joined);
        controller->onSendQueueTimer();
        const auto reads = link().take(kFeatureReadRequest);
        return !reads.empty() && reads.back().message.size() > 9 && (reads.back().message[9] & 0x04) != 0; // id 10
    };
    ticks += NodeController::kTakeConfirmMs / 2;
    ASSERT_TRUE(readAtStatus()) << "what was written after the take is not read back";
    receive(featureResponse(1, {{10, "\x05"}}));
    EXPECT_EQ(node(id)->featureValue(10, false), QByteArray("\x05")) << "the value read is the device's";
    ASSERT_EQ(over.size(), 1);
    EXPECT_EQ(over[0][0].toInt(), id);
    EXPECT_EQ(over[0][1].toInt(), 10);
    // A controller has not yet seen the take: read back as long again from now, past the take's own bound.
    ticks += NodeController::kTakeConfirmMs - 1;
    ASSERT_TRUE(readAtStatus()) << "not read back while another controller may still write over it";
    receive(featureResponse(1, {{10, "\x05"}}));
    EXPECT_EQ(over.size(), 1) << "a value read again unchanged is no new write over";
    ticks += 1;
    EXPECT_FALSE(readAtStatus()) << "read back after every controller had a poll round to see the take";
}

TEST_F(NodeControllerTest, SequenceWrapAndRestart)
{
    startOn({0});
    Entry bridge;
    bridge.type = kBridgeType;
    bridge.sequence = 65534;
    status(0, bridge);
    answer(0, {{0, QByteArray(2, '\0')}});
    status(1, Entry());
    answer(1, {{0, QByteArray(2, '\0')}, {10, "\x01"}});
    auto queue = controller->discoveredNode(device(1))->writeQueue;
    ASSERT_TRUE(controller->writeFeature(device(1), 10, "\x02", true, false, true)); // 65535
    ASSERT_TRUE(controller->writeFeature(device(1), 10, "\x03", true, false, true)); // wraps to 1
    EXPECT_EQ(queue->pending.back().sequence, 1);

    bridge.sequence = 65535;
    status(0, bridge);
    ASSERT_EQ(queue->pending.size(), 1u) << "1 was sent after the wrap and waits";
    bridge.sequence = 1;
    status(0, bridge);
    EXPECT_TRUE(queue->pending.empty());

    ASSERT_TRUE(controller->writeFeature(device(1), 10, "\x04", true, false, true));
    bridge.sequence = 0; // the device numbers from the start again
    status(0, bridge);
    EXPECT_TRUE(queue->pending.empty());
    // Changed on purpose: the queue's number no longer goes back to 0 with the device's.
    // Numbers only move forward, so that a status that left the unit before it restarted
    // acknowledges no write sent after.
    EXPECT_EQ(queue->sequence, 2);
    ASSERT_TRUE(controller->writeFeature(device(1), 10, "\x05", true, false, true));
    EXPECT_EQ(queue->pending.back().sequence, 3);
    bridge.sequence = 2; // from before the restart
    status(0, bridge);
    EXPECT_EQ(queue->pending.size(), 1u) << "a status from before the restart acknowledged a write sent after it";
    bridge.sequence = 3;
    status(0, bridge);
    EXPECT_TRUE(queue->pending.empty());
}

// A joined device of a unit whose writes were dropped, or that restarted, is asked for again
// (once per burst, after the status at hand). A unit that takes nothing of what it is sent again
// is asked once more after a back-off that doubles up to a bound, however many drops came
// before, until it acknowledges a write; then the next drop asks at once again.
TEST_F(NodeControllerTest, AUnitThatLostItsWritesIsSentItsStateAgain)
{
    startOn({0});
    const int id = discover(1, Entry(), {{10, "\x01"}});
    ASSERT_TRUE(controller->joinNode(device(1)));
    Entry joined;
    joined.owner = kOwnMac;
    status(1, joined);
    QSignalSpy asked(controller, &NodeController::deviceNeedsState);
    Entry bridge;
    bridge.type = kBridgeType;
    const auto queue = controller->discoveredNode(device(1))->writeQueue;
    int drops = 0;
    // A write the unit never takes: six resends, then the seventh status drops it (the drop is
    // the last thing that happens).
    const auto writeNeverTaken = [&] {
        ASSERT_TRUE(controller->writeFeature(device(1), 10, "\x02", true, true, true));
        for (int statusCount = 1; statusCount <= 7; ++statusCount) {
            status(0, bridge);
            if (statusCount == 7)
                break;
            ticks += 200;
            controller->onScheduledSendTimer();
        }
        ASSERT_TRUE(queue->pending.empty());
        ++drops;
        QCoreApplication::processEvents();
    };
    // The retry timer firing `waited` ms from now.
    const auto waitAndRetry = [&](uint64_t waited) {
        ticks += waited;
        controller->onStateRetryTimer();
        QCoreApplication::processEvents();
    };

    writeNeverTaken();
    ASSERT_EQ(asked.size(), 1) << "the first drop asks at once";
    EXPECT_EQ(asked[0][0].toInt(), id);
    writeNeverTaken();
    EXPECT_EQ(asked.size(), 1) << "sent everything again at once to a unit that took nothing of it";
    waitAndRetry(NodeController::kStateRetryFirstMs - 1);
    EXPECT_EQ(asked.size(), 1) << "asked before its back-off ended";
    waitAndRetry(1);
    EXPECT_EQ(asked.size(), 2) << "a second drop is never sent again";
    writeNeverTaken();
    waitAndRetry(2 * NodeController::kStateRetryFirstMs - 1);
    EXPECT_EQ(asked.size(), 2) << "the back-off does not grow";
    waitAndRetry(1);
    EXPECT_EQ(asked.size(), 3);
    // However many drops came before, each is followed by one more send within the bound.
    for (int more = 0; more < 8; ++more) {
        writeNeverTaken();
        waitAndRetry(NodeController::kStateRetryLastMs);
        EXPECT_EQ(asked.size(), 4 + more) << "after drop " << drops;
    }
    const int beforeAck = asked.size();

    ASSERT_TRUE(controller->writeFeature(device(1), 10, "\x03", true, true, true));
    bridge.sequence = queue->sequence;
    status(0, bridge);
    ASSERT_TRUE(queue->pending.empty()) << "acknowledged";
    waitAndRetry(NodeController::kStateRetryLastMs);
    EXPECT_EQ(asked.size(), beforeAck) << "an acknowledging unit is not asked for again";
    writeNeverTaken();
    EXPECT_EQ(asked.size(), beforeAck + 1) << "a unit that took a write since is sent its state at once";

    // Restarted: numbering from 0 again, no owner. Joined again, and asked for once.
    link().take();
    bridge.sequence = 0;
    status(0, bridge);
    status(1, Entry());
    QCoreApplication::processEvents();
    EXPECT_EQ(asked.size(), beforeAck + 2);
    EXPECT_EQ(link().take(kJoin).size(), 1u) << "the restarted device is joined again";
    const auto dropped = std::count_if(logLines.begin(), logLines.end(), [](const auto &line) {
        return line.second.find("writes dropped") != std::string::npos;
    });
    EXPECT_EQ(dropped, drops + 1) << "each drop is logged";
}

// A unit that restarted has every feature of its devices read again, once what it is sent
// again has been taken: what it holds after the restart replaces what it held before.
TEST_F(NodeControllerTest, ARestartedUnitIsReadAgain)
{
    startOn({0});
    const int id = discover(1, Entry(), {{10, "\x01"}});
    ASSERT_TRUE(controller->joinNode(device(1)));
    Entry joined;
    joined.owner = kOwnMac;
    status(1, joined);
    // Long after the take: what was written is read back as the restart asks, not as a take does.
    ticks += NodeController::kTakeConfirmMs;
    Entry bridge;
    bridge.type = kBridgeType;
    ASSERT_TRUE(controller->writeFeature(device(1), 10, "\x02", true, true, true));
    const auto queue = controller->discoveredNode(device(1))->writeQueue;
    bridge.sequence = queue->sequence;
    status(0, bridge);
    ASSERT_TRUE(queue->pending.empty());
    controller->onSendQueueTimer();
    link().take();

    bridge.sequence = 0; // restarted
    status(0, bridge);
    status(1, Entry());
    QCoreApplication::processEvents();
    controller->onSendQueueTimer();
    EXPECT_EQ(link().take(kFeatureReadRequest).size(), 0u) << "read while what it is sent again may be on its way";
    status(0, bridge);
    joined.owner = kOwnMac;
    status(1, joined);
    controller->onSendQueueTimer();
    const auto reads = link().take(kFeatureReadRequest);
    ASSERT_FALSE(reads.empty()) << "the restarted device was not read again";
    const uint64_t mask = qFromLittleEndian<quint64>(reads.back().message.data() + 8);
    EXPECT_TRUE(mask & (uint64_t(1) << 10)) << std::hex << mask;
    receive(featureResponse(1, {{10, "\x07"}}));
    EXPECT_EQ(node(id)->featureValue(10, false), QByteArray("\x07")) << "what it holds now";
    status(1, joined);
    controller->onSendQueueTimer();
    EXPECT_EQ(link().take(kFeatureReadRequest).size(), 0u) << "read again and again";
}

TEST_F(NodeControllerTest, WriteFeatureRefusals)
{
    startOn({0});
    discover(1, Entry(), {{10, "\x01"}});
    EXPECT_FALSE(controller->writeFeature(device(9), 10, "\x02", true, false, false)) << "unknown device";
    EXPECT_FALSE(controller->writeFeature(device(1), 10, QByteArray("\x02\x03", 2), true, false, false)) << "width";
    EXPECT_FALSE(controller->writeFeature(device(1), 10, "\x01", true, false, false)) << "unchanged";
    EXPECT_FALSE(controller->writeFeature(device(1), 99, "\x01", true, false, false)) << "unknown feature";
    EXPECT_EQ(link().take(kFeatureWrite).size(), 0u);
    EXPECT_TRUE(controller->writeFeature(device(1), 10, "\x01", true, true, false)) << "forced";
    EXPECT_TRUE(controller->writeFeature(device(1), 99, "\x01", false, false, false)) << "not required to be known";
    EXPECT_EQ(link().take(kFeatureWrite).size(), 2u);
}

// Changed on purpose from ReadResponseShowsAFailedWrite, which held the rule this replaces: a
// read answer showing the value from before a pending write dropped that write and every later
// one. A write is judged by its acknowledgement alone: an answer that may have left the device
// before the write arrived changes neither the write nor the value the controller holds.
TEST_F(NodeControllerTest, AReadAnswerNeverFailsAWrite)
{
    startOn({0});
    const int id = discover(1, Entry(), {{10, "\x01"}});
    Entry flagged;
    flagged.mask = uint64_t(1) << 10;
    status(1, flagged);
    controller->onSendQueueTimer();
    ASSERT_EQ(link().take(kFeatureReadRequest).size(), 1u) << "the flagged feature is read";
    ASSERT_TRUE(controller->writeFeature(device(1), 10, "\x02", true, false, true)) << "written while read";
    ASSERT_TRUE(controller->writeFeature(device(1), 0, QByteArray("\x00\x09", 2), true, false, true));
    receive(featureResponse(1, {{10, "\x01"}})); // sent before the write arrived
    const auto queue = controller->discoveredNode(device(1))->writeQueue;
    EXPECT_EQ(queue->pending.size(), 2u) << "the writes wait for their acknowledgement";
    EXPECT_EQ(node(id)->featureValue(10, true), QByteArray("\x02"));
    EXPECT_EQ(node(id)->featureValue(10, false), QByteArray("\x01"));

    // Each write acknowledged by its own number (one acknowledged only through a later number
    // is read back).
    Entry bridge;
    bridge.type = kBridgeType;
    bridge.sequence = uint16_t(queue->sequence - 1);
    status(0, bridge);
    bridge.sequence = queue->sequence;
    status(0, bridge);
    EXPECT_TRUE(queue->pending.empty());
    EXPECT_EQ(node(id)->featureValue(10, false), QByteArray("\x02")) << "what the device took";
    EXPECT_EQ(node(id)->featureUInt16(false), 9u);
    receive(featureResponse(1, {{10, "\x01"}})); // a copy, later still
    EXPECT_EQ(node(id)->featureValue(10, false), QByteArray("\x02")) << "an answer to no read on its way";
}

// A read answer whose walk stops part-way (a record of a feature the type lacks, whose width is
// unknown, or one running past the message) loses nothing that was asked: what it did not reach
// is asked again at the device's next status, and only that.
// An answer that does not walk as its read asked (a feature not asked, or a record running past
// the message) takes nothing: a value has no length field, so what follows such a record cannot be
// trusted. The device is read again a feature at a time, each taken from the answer that brings
// it whole, and is not asked again after those until its next status.
TEST_F(NodeControllerTest, AReadAnswerThatDoesNotWalkAsAskedIsReadAgainAFeatureAtATime)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<uint8_t, QByteArray>> records;
    } cases[] = {
        {"a feature the type lacks first", {{15, "\x01"}, {10, "\x05"}, {22, "\x10"}}},
        {"a feature the type lacks between", {{10, "\x05"}, {15, "\x01"}, {22, "\x10"}}},
        {"a record running past the message", {{10, "\x05"}, {22, QByteArray()}}},
        {"a feature taken twice", {{10, "\x05"}, {10, "\x06"}, {22, "\x10"}}},
        {"a feature not asked", {{10, "\x05"}, {20, "\x03"}, {22, "\x10"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        startOn({0});
        const int id = discover(1, Entry(), {{10, "\x01"}, {20, "\x09"}, {22, "\x08"}});
        Entry flagged;
        flagged.mask = uint64_t(1) << 10 | uint64_t(1) << 22;
        status(1, flagged);
        controller->onSendQueueTimer();
        ASSERT_EQ(link().take(kFeatureReadRequest).size(), 1u);
        receive(featureResponse(1, c.records));
        EXPECT_EQ(node(id)->featureValue(10, false), QByteArray("\x01")) << "taken from an answer that did not walk as asked";
        EXPECT_EQ(node(id)->featureValue(20, false), QByteArray("\x09"));
        EXPECT_EQ(node(id)->featureValue(22, false), QByteArray("\x08"));
        for (const auto& [feature, value] : {std::pair<uint8_t, QByteArray>{10, "\x05"}, {22, "\x10"}}) {
            controller->onSendQueueTimer();
            const auto again = link().take(kFeatureReadRequest);
            ASSERT_EQ(again.size(), 1u) << "feature " << int(feature) << " was not read again";
            EXPECT_EQ(qFromLittleEndian<quint64>(again[0].message.data() + 8), uint64_t(1) << feature);
            receive(featureResponse(1, {{feature, value}}));
        }
        controller->onSendQueueTimer();
        EXPECT_TRUE(link().take(kFeatureReadRequest).empty()) << "asked again before the device's next status";
        EXPECT_EQ(node(id)->featureValue(10, false), QByteArray("\x05"));
        EXPECT_EQ(node(id)->featureValue(22, false), QByteArray("\x10"));
        EXPECT_EQ(node(id)->moduleSizes.value(0), QSize(16, 1));
    }
}

// At discovery an answer naming a feature the device's type lacks takes nothing: the device is
// read a feature at a time, and added once that brings its number.
TEST_F(NodeControllerTest, ReadOfAFeatureTheDeviceLacksTakesNothingAndIsReadAgainAFeatureAtATime)
{
    startOn({0});
    Entry bridge;
    bridge.type = kBridgeType;
    status(0, bridge);
    answer(0, {{0, QByteArray(2, '\0')}});
    status(1, Entry());
    answer(1, {{99, "\x01"}, {0, QByteArray("\x00\x05", 2)}});
    link().take();
    EXPECT_LT(controller->nodeObjectId(device(1)), 0) << "added from an answer that did not walk as asked";
    for (int read = 0; read < 10 && controller->nodeObjectId(device(1)) < 0; ++read) {
        controller->onSendQueueTimer();
        for (const auto& sent : link().take(kFeatureReadRequest)) {
            const quint64 mask = qFromLittleEndian<quint64>(sent.message.data() + 8);
            ASSERT_EQ(mask & (mask - 1), 0u) << "more than one feature in a read";
            std::vector<std::pair<uint8_t, QByteArray>> records;
            if (mask == 1)
                records.emplace_back(0, QByteArray("\x00\x05", 2));
            receive(featureResponse(1, records));
        }
    }
    const int id = controller->nodeObjectId(device(1));
    ASSERT_GE(id, 0) << "not added once read a feature at a time";
    EXPECT_EQ(node(id)->featureValue(0, false), QByteArray("\x00\x05", 2));
}

struct MalformedCase
{
    const char* name;
    std::vector<uint8_t> message;
};

TEST_F(NodeControllerTest, MalformedRepliesChangeNothing)
{
    startOn({0});
    const int id = discover(1, Entry(), {{10, "\x01"}});
    std::vector<uint8_t> cutRecord = featureResponse(1, {{10, "\x07"}, {0, QByteArray("\x00", 1)}});
    std::vector<uint8_t> shortStatus = statusMessage(0, {Entry()});
    shortStatus.resize(30);
    shortStatus[1] = 0;
    shortStatus[2] = 255;
    shortStatus[7] = 30;
    // Devices 1 and 2, the first entry a byte short in its type: read whole, the entry would
    // name another type and throw the device out.
    std::vector<uint8_t> entryShortInTheMiddle = statusMessage(1, {Entry(), Entry()});
    entryShortInTheMiddle.erase(entryShortInTheMiddle.begin() + 8 + 1);
    entryShortInTheMiddle[6] = uint8_t(entryShortInTheMiddle.size() >> 8);
    entryShortInTheMiddle[7] = uint8_t(entryShortInTheMiddle.size());
    std::vector<uint8_t> lengthBeyond = featureResponse(1, {{10, "\x09"}});
    lengthBeyond[7] = 200;
    std::vector<uint8_t> colourShort(20, 0);
    colourShort[0] = 0x10; colourShort[1] = colourShort[2] = 1; colourShort[5] = 21; colourShort[7] = 20;
    // A read of features 0 and 10 on its way, which the answers among them would answer.
    Entry flagged;
    flagged.mask = uint64_t(1) << 10 | 1;
    status(1, flagged);
    controller->onSendQueueTimer();
    const MalformedCase cases[] = {
        {"StatusShorterThanOneEntry", shortStatus},
        {"StatusWithAnEntryAByteShortInTheMiddle", entryShortInTheMiddle},
        {"LengthFieldBeyondWhatArrived", lengthBeyond},
        {"ColourTargetTooShort", colourShort},
        {"HeaderOnly", {0x10, 1, 1, 0xFF, 0, 17, 0, 4}},
        {"Empty", {}},
    };
    for (const MalformedCase& c : cases) {
        receive(c.message);
        ASSERT_TRUE(node(id)) << c.name;
        EXPECT_EQ(node(id)->typeKey, kPanelType) << c.name;
        EXPECT_EQ(node(id)->statusFlags & Node::Flag_JOINED_ELSEWHERE, 0u) << c.name;
        EXPECT_EQ(node(id)->featureValue(10, false), QByteArray("\x01")) << c.name;
        EXPECT_EQ(controller->discoveredCount(), 2u) << c.name;
    }
    // A record running past the message: the answer does not walk as asked, and none of it is
    // taken, the records before it neither.
    receive(cutRecord);
    EXPECT_EQ(node(id)->featureValue(10, false), QByteArray("\x01"));
    EXPECT_EQ(node(id)->featureValue(0, false), QByteArray(2, '\0'));
}

TEST_F(NodeControllerTest, RenumberAndReset)
{
    startOn({0});
    const int id = discover(1, Entry(), {{0, QByteArray("\x00\x05", 2)}});
    controller->renumberNode(device(1), 5);
    EXPECT_EQ(link().count(), 0u) << "the same number sends nothing";
    controller->renumberNode(device(1), 7);
    const auto writes = link().take(kFeatureWrite);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].message[10], 0);
    EXPECT_EQ((std::vector<uint8_t>(writes[0].message.begin() + 11, writes[0].message.end())), (std::vector<uint8_t>{0, 7}));
    const auto polls = link().take(kPoll);
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].message[1], 0) << "the unit's bridge is polled for the new number";
    EXPECT_EQ(node(id)->featureUInt16(true), 7u);

    discover(3);
    controller->resetNode(device(3));
    EXPECT_FALSE(controller->discoveredNode(device(3)));
    EXPECT_TRUE(controller->discoveredNode(device(1)));
    controller->resetNode(NodeAddress::bridge(kUnit));
    EXPECT_EQ(controller->discoveredCount(), 0u) << "the bridge takes its unit along";
    EXPECT_EQ(Archive::objectCount(ShowObjects::NODE_ARRAY_ID), 0u);
    EXPECT_EQ(link().take(14).size(), 2u);
}

// Changed on purpose from StopUnjoinsEveryDeviceAndEmptiesTheArchive: another controller's wall
// on the same network, and devices no one holds, are left alone when this one stops. The
// devices it holds are let go: one joined here, and one that names this controller though it is
// not joined again yet (back from a dropout).
TEST_F(NodeControllerTest, StopUnjoinsTheDevicesItHoldsAndEmptiesTheArchive)
{
    startOn({0});
    discover(1);
    discover(2);
    Entry foreign;
    foreign.owner = kOtherController;
    discover(3, foreign);
    Entry mine;
    mine.owner = kOwnMac;
    discover(4, mine);
    ASSERT_TRUE(controller->joinNode(device(1)));
    link().take();
    EXPECT_TRUE(controller->holds(device(1)));
    EXPECT_FALSE(controller->holds(device(2))) << "held by no one";
    EXPECT_FALSE(controller->holds(device(3))) << "held by the other controller";
    EXPECT_TRUE(controller->holds(device(4))) << "names this controller";
    controller->stop();
    EXPECT_FALSE(controller->isStarted());
    std::vector<int> unjoined;
    for (const auto& sent : link().take(kUnjoin))
        unjoined.push_back(sent.message[1]);
    EXPECT_EQ(unjoined, (std::vector<int>{1, 4}));
    EXPECT_EQ(Archive::objectCount(ShowObjects::NODE_ARRAY_ID), 0u);
    EXPECT_EQ(controller->discoveredCount(), 0u);
}

std::vector<T6PixelDataPacket> pixelMessages(int count, uint16_t firstEntryPixels)
{
    std::vector<T6PixelDataPacket> messages(static_cast<size_t>(count));
    for (T6PixelDataPacket& m : messages) {
        initPixelDataPacket(&m);
        m.data[50] = uint8_t(firstEntryPixels >> 8);
        m.data[51] = uint8_t(firstEntryPixels);
    }
    return messages;
}

TEST_F(NodeControllerTest, FrameBudgetLimitsBudgetedPixelData)
{
    startOn({0});
    controller->setFrameBudgetLimit(20736);
    auto batch = pixelMessages(50, 480);
    controller->resetFrameBudget();
    EXPECT_EQ(controller->sendPackets(batch.data(), 50, device(1), false), 43);
    EXPECT_EQ(batch[0].data[11], 43);
    EXPECT_EQ(batch[42].data[11], 43);
    auto more = pixelMessages(2, 1);
    EXPECT_EQ(controller->sendPackets(more.data(), 2, device(1), false), 0) << "the frame's budget is spent";
    EXPECT_EQ(controller->sendPackets(more.data(), 2, device(1), true), 2) << "unbudgeted batches still go";

    controller->resetFrameBudget();
    auto range = pixelMessages(1, 300);
    auto ranged = pixelMessages(100, 0);
    EXPECT_EQ(controller->sendPackets(range.data(), 1, NodeAddress(kUnit, 1, 4), false), 1);
    controller->setFrameBudgetLimit(1200);
    EXPECT_EQ(controller->sendPackets(ranged.data(), 1, device(1), false), 1) << "exactly at the limit";
    controller->resetFrameBudget();
    auto big = pixelMessages(2, 1201);
    EXPECT_EQ(controller->sendPackets(big.data(), 2, device(1), false), 0);
    EXPECT_EQ(big[0].data[11], 0) << "nothing rewritten";
}

struct FirmwareCase
{
    const char* name;
    QByteArray device;
    uint32_t flags;
};

TEST_F(NodeControllerTest, FirmwareFlagsAgainstTheLibrary)
{
    // Bundles are not needed to compare versions: the comparison is tested through the
    // flags a registered device gets for the feature-2 bytes it reports.
    QTemporaryDir folder;
    FirmwareLibrary library;
    ASSERT_TRUE(library.clearExtractionFolder());
    const QByteArray bundleXml = QByteArray("<?xml version=\"1.0\"?><FirmwareBundle xmlns=\"") + kFirmwareBundleNamespace
        + "\"><FixtureType><ManufacturerId>7</ManufacturerId><SeriesId>2</SeriesId><ProductId>1</ProductId></FixtureType>"
          "<Version>1.2.3</Version><FlashSectors><Count>1</Count><Size>16</Size><Address>0</Address></FlashSectors>"
          "<ReloadStep><Operation>erase</Operation><Size>16</Size></ReloadStep></FirmwareBundle>";
    writeBundle(folder.filePath("fw.t6fw"), bundleXml);
    QStringList errors;
    library.scanFolder(folder.path(), &errors, true, true);
    ASSERT_EQ(library.firmwareVersion(kPanelType), (Pylon::SoftwareVersion{1, 2, 3, 0}));

    NodeController::destroyInstance();
    controller = NodeController::createInstance(&library);
    controller->setTicks([this] { return ticks; });
    controller->setLinkOpener([this](int) { return m_links[0] = std::make_shared<FakeNodeLink>(kOwnMac); });
    startOn({0});
    const FirmwareCase cases[] = {
        {"Same", QByteArray("\x01\x02\x03\x00", 4), 0},
        {"OlderPatch", QByteArray("\x01\x02\x02\x00", 4), Node::Flag_FIRMWARE_OLDER},
        {"NewerMinor", QByteArray("\x01\x03\x00\x00", 4), Node::Flag_FIRMWARE_NEWER},
        {"ReleaseCandidateOfTheSame", QByteArray("\x01\x02\x03\x41", 4), Node::Flag_FIRMWARE_OLDER},
        {"DebugBuild", QByteArray("\x01\x02\x03\xC5", 4), Node::Flag_FIRMWARE_OLDER},
    };
    uint8_t index = 1;
    int mismatches = 0;
    for (const FirmwareCase& c : cases) {
        const int id = discover(index++, Entry(), {{2, c.device}});
        ASSERT_GE(id, 0) << c.name;
        EXPECT_EQ(node(id)->statusFlags & 0x300, c.flags) << c.name;
        mismatches += c.flags ? 1 : 0;
    }
    EXPECT_EQ(controller->firmwareMismatchCount(), mismatches);
    // Choosing another version re-evaluates every device.
    ASSERT_TRUE(library.selectVersion(kPanelType, {1, 2, 3, 0}, true));
    EXPECT_EQ(controller->firmwareMismatchCount(), mismatches);
}

TEST_F(NodeControllerTest, BridgeTrackingLogsTheFirstAndTheLastDevice)
{
    startOn({0});
    discover(1);
    discover(2);
    ASSERT_TRUE(controller->joinNode(device(1)));
    ASSERT_TRUE(controller->joinNode(device(2)));
    controller->unjoinNode(device(1));
    controller->unjoinNode(device(2));
    std::vector<std::string> lines;
    for (const auto& line : logLines)
        if (line.first == Pylon::LogNetworkInfo)
            lines.push_back(line.second);
    EXPECT_EQ(lines, (std::vector<std::string>{"Bridge Device 0 (S/N ???) tracked\n", "Bridge Device 0 offline\n"}));
}

TEST_F(NodeControllerTest, LinksInACircleGiveAFiniteTree)
{
    startOn({0});
    // Port A faces downstream on link 1, port B upstream on link 2, and the other way round.
    Entry first;
    first.portByte = 0x10 | 0x01 | 0x04;
    first.linkA = 1;
    first.linkB = 2;
    Entry second;
    second.portByte = 0x10 | 0x01 | 0x04;
    second.linkA = 2;
    second.linkB = 1;
    discover(1, first);
    discover(2, second);
    status(1, first);
    status(2, second);
    std::shared_ptr<TopologyNode> root;
    controller->buildTopology(root);
    ASSERT_TRUE(root);
    std::function<size_t(const TopologyNode&)> count = [&](const TopologyNode& n) {
        size_t total = 1;
        for (const auto& child : n.children)
            total += count(*child);
        return total;
    };
    EXPECT_LE(count(*root), 8u);
}

// "index(children...)" with each device's index in place of its address.
std::string treeText(const TopologyNode& node)
{
    std::string text = node.address == 0 ? "root" : std::to_string(NodeAddress(node.address).firstIndex());
    text += '(';
    for (size_t i = 0; i < node.children.size(); ++i)
        text += (i ? " " : "") + treeText(*node.children[i]);
    return text + ')';
}

// Every device is in the tree: one cabled below another hangs under it; one with no device
// upstream of it (no links reported, or only links that lead away from it) is at the top.
TEST_F(NodeControllerTest, DevicesWithNoUpstreamDeviceStandAtTheTop)
{
    // Port bytes: 0x15 port A downstream and port B upstream, 0x05 port B upstream alone,
    // 0x10 port A downstream alone.
    const auto cabled = [](uint8_t portByte, uint64_t linkA, uint64_t linkB, FixtureTypeKey type = kPanelType) {
        Entry entry;
        entry.type = type;
        entry.portByte = portByte;
        entry.linkA = linkA;
        entry.linkB = linkB;
        return entry;
    };
    const Entry alone;
    const struct
    {
        const char* name;
        Entry bridge;
        std::vector<Entry> devices; // devices 1, 2, ...
        std::string tree;
    } cases[] = {
        {"no device reports links", Entry{kBridgeType}, {alone, alone, alone}, "root(0() 1() 2() 3())"},
        {"a chain from the controller's port", cabled(0x15, 0x100, 0xFF, kBridgeType),
         {cabled(0x15, 0x101, 0x100), cabled(0x05, 0, 0x101)}, "root(0(1(2())))"},
        {"a chain and a device without links", cabled(0x15, 0x100, 0xFF, kBridgeType),
         {cabled(0x15, 0x101, 0x100), cabled(0x05, 0, 0x101), alone}, "root(0(1(2())) 3())"},
        {"links that only lead away", Entry{kBridgeType}, {cabled(0x10, 0x200, 0), cabled(0x05, 0, 0x200)},
         "root(0() 1(2()))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        startOn({0});
        status(0, c.bridge);
        answer(0, {{0, QByteArray(2, '\0')}});
        for (size_t i = 0; i < c.devices.size(); ++i)
            ASSERT_GE(discover(uint8_t(i + 1), c.devices[i]), 0);
        std::shared_ptr<TopologyNode> root;
        controller->buildTopology(root);
        ASSERT_TRUE(root);
        EXPECT_EQ(treeText(*root), c.tree);
    }
}

TEST_F(NodeControllerTest, ColourTargetsAreReadForJoinedDevices)
{
    startOn({0});
    const int id = discover(1, Entry(), {{21, "\x07"}});
    QSignalSpy ready(controller, &NodeController::colourDataReady);
    ASSERT_TRUE(controller->joinNode(device(1)));
    const auto requests = link().take(20);
    ASSERT_EQ(requests.size(), 1u) << "layer 0 has a calibration value";
    EXPECT_EQ(requests[0].message[8], 7);

    // An answer inside the gamut is kept; one outside takes the device's colour-target flag.
    std::vector<uint8_t> answer(29, 0);
    answer[0] = 0x10; answer[1] = answer[2] = 1; answer[3] = 1; answer[4] = 1; answer[5] = 21; answer[7] = 29;
    const uint16_t inside[8] = {313, 329, 640, 330, 300, 600, 150, 60};
    answer[9] = 0; answer[10] = 0; answer[11] = 0x01; answer[12] = 0xF4;
    for (int i = 0; i < 8; ++i) {
        answer[size_t(13 + 2 * i)] = uint8_t(inside[i] >> 8);
        answer[size_t(14 + 2 * i)] = uint8_t(inside[i]);
    }
    receive(answer);
    ASSERT_EQ(ready.count(), 1);
    ColourTargetData data;
    ASSERT_TRUE(controller->colourData(makeColourTargetKey(7, 2, 1, 7, 0), data));
    EXPECT_EQ(data.luminance, 500);
    EXPECT_DOUBLE_EQ(data.chromaticity[2], 0.64);

    // Layers beyond the device's are not read into the table.
    answer[3] = 9; answer[4] = 1;
    answer[13] = 0xFF; answer[14] = 0xFF;
    receive(answer);
    EXPECT_EQ(ready.count(), 3) << "layers 0 and 1 of 0..8; the rest do not exist";
    EXPECT_FALSE(controller->colourData(makeColourTargetKey(7, 2, 1, 255, 5), data));
    EXPECT_TRUE(node(id)->statusFlags & Node::Flag_ACCEPTS_COLOUR_TARGETS);
}

TEST_F(NodeControllerTest, CurvesGoToOwnedDevicesWithTheirFlag)
{
    startOn({0});
    discover(2);
    std::vector<uint16_t> points(257, 100);
    controller->sendCurve(NodeAddress(kUnit, 1, 255), 3, points);
    const auto curves = link().take(7);
    ASSERT_EQ(curves.size(), 1u) << "any device 1..255 of the unit takes a curve for the range";
    EXPECT_EQ(curves[0].message[1], 1);
    EXPECT_EQ(curves[0].message[2], 255);
    controller->sendCurve(device(2), 3, std::vector<uint16_t>(256, 1));
    EXPECT_EQ(link().count(), 0u) << "not 257 points";
    Entry foreign;
    foreign.owner = kOtherController;
    status(2, foreign);
    link().take();
    controller->sendCurve(device(2), 3, points);
    EXPECT_EQ(link().count(), 0u) << "not while another controller owns it";
}

} // namespace
} // namespace ControllerTest
