// What leaves the node controller for a device, by who holds it: every kind of change it sends
// (writes, renumbering, curves, colour targets, resets, flash requests, resends) reaches a device
// held here, never one another controller holds, and one nobody holds only when the show claims
// it or the operator's action names it. A message to a range over the device's unit (a unit-wide
// curve, the bridge's restart) reaches the show's panel beside it as far as the device allows. A
// refusal nobody asked for is logged once per device; one the operator asked for, each time, and
// is said to the operator.
#include "controller_fixture.h"

#include "network_comms/codec/device_messages.h"

#include <functional>
#include <optional>

namespace ControllerTest {
namespace {

enum class Holder { Here, Elsewhere, ClaimedByTheShow, Unclaimed, NamedByTheOperator };

const char* holderName(Holder holder)
{
    switch (holder) {
    case Holder::Here:
        return "Here";
    case Holder::Elsewhere:
        return "Elsewhere";
    case Holder::ClaimedByTheShow:
        return "ClaimedByTheShow";
    case Holder::Unclaimed:
        return "Unclaimed";
    case Holder::NamedByTheOperator:
        return "NamedByTheOperator";
    }
    return "?";
}

// What the message is addressed to: the device itself, or a range over its unit, which also
// reaches device 1, a panel the show claims; the device is then device 2 beside it (a spare
// when nobody holds it).
enum class Addressed { TheDevice, ItsUnit };

// Sent twice to the unit: the devices the messages left for ("first-last" each), and how often
// a refusal was logged.
struct ToTheUnit
{
    const char* leftFor;
    size_t refusalsLogged;
};

struct GateRow
{
    Holder holder;
    bool leaves;         // a change sent now
    bool resendLeaves;   // a write that left while held here, sent again
    ToTheUnit curveToTheUnit;   // to devices 1..255
    // The operator's Reset of the bridge, which restarts the unit: the unit is offline once it
    // left, so that the second finds nothing to reset.
    ToTheUnit resetOfTheBridge;
};

struct Kind
{
    const char* name;
    uint8_t type; // the message type that leaves
    std::function<void(NodeController&, NodeAddress)> send;
    // A resend: the write left while the device was held here; then it changed hands.
    bool resend = false;
    // Its form addressed to the unit, with what it says to the operator; the row's expectation.
    std::function<QString(NodeController&)> sendToTheUnit = nullptr;
    ToTheUnit GateRow::*toTheUnit = nullptr;
    bool operatorsWord = false; // the operator asked for it: each refusal is said
};

const Kind kKinds[] = {
    {"FeatureWrite", 18, [](NodeController& c, NodeAddress a) { c.writeFeature(a, 10, "\x02", true, false, true); }},
    {"Renumbering", 18, [](NodeController& c, NodeAddress a) { c.renumberNode(a, 5); }},
    {"Curve", 7, [](NodeController& c, NodeAddress a) { c.sendCurve(a, 1, std::vector<uint16_t>(kCurvePointCount, 7)); },
     false,
     [](NodeController& c) {
         c.sendCurve(NodeAddress(kUnit, 1, 255), 1, std::vector<uint16_t>(kCurvePointCount, 7));
         return QString();
     },
     &GateRow::curveToTheUnit},
    {"ColourTarget", 19,
     [](NodeController& c, NodeAddress a) { c.sendColourTarget(a, 500, 0, {1, 2, 3, 4, 5, 6, 7, 8}); }},
    {"Reset", 14, [](NodeController& c, NodeAddress a) { c.resetNode(a); }, false,
     [](NodeController& c) {
         const NodeController::OperatorWord word(&c, NodeAddress::bridge(kUnit));
         c.resetNode(NodeAddress::bridge(kUnit));
         return word.refusals();
     },
     &GateRow::resetOfTheBridge, true},
    {"FlashRequest", 10,
     [](NodeController& c, NodeAddress a) { c.sendAndWait(a, makeFlashEraseRequest(0x1000, 0x100), 10); }},
    {"Resend", 18, [](NodeController& c, NodeAddress) { c.onScheduledSendTimer(); }, true},
};

const GateRow kRows[] = {
    {Holder::Here, true, true, {"1-255 1-255", 0}, {"0-0", 0}},
    // The refused Reset was the operator's: said each time.
    {Holder::Elsewhere, false, false, {"1-1 1-1", 1}, {"", 2}},
    {Holder::ClaimedByTheShow, true, true, {"1-255 1-255", 0}, {"0-0", 0}},
    // What left once may be sent again to a device nobody holds: it was let through then. A
    // spare keeps no curve from the show's panel, and the operator's word naming the bridge
    // covers the unit it restarts.
    {Holder::Unclaimed, false, true, {"1-1 1-1", 1}, {"0-0", 0}},
    {Holder::NamedByTheOperator, true, true, {"1-255 1-255", 0}, {"0-0", 0}},
};

const char* addressedName(Addressed addressed)
{
    return addressed == Addressed::TheDevice ? "" : "ItsUnit";
}

class NodeControllerGateTest : public ControllerFixture,
                               public ::testing::WithParamInterface<std::tuple<GateRow, int, Addressed>>
{
protected:
    // The device's holder as the row says; the show claims only what the row says it does, and
    // `showPanel` (a Node id) beside it.
    void holdAs(Holder holder, int nodeId, uint8_t index = 1, int showPanel = -1)
    {
        controller->setClaimTest([holder, nodeId, showPanel](int id) {
            return (holder == Holder::ClaimedByTheShow && id == nodeId) || id == showPanel;
        });
        Entry entry;
        if (holder == Holder::Elsewhere)
            entry.owner = kOtherController;
        if (holder == Holder::Here) {
            ASSERT_TRUE(controller->joinNode(device(index)));
            entry.owner = kOwnMac;
        }
        status(index, entry);
        link().take();
    }

    // The ranges the messages of `type` left for, in order.
    std::string destinations(uint8_t type)
    {
        std::string out;
        for (const FakeNodeLink::Sent& sent : link().take(type))
            out += (out.empty() ? "" : " ") + std::to_string(sent.message[1]) + "-" + std::to_string(sent.message[2]);
        return out;
    }

    size_t refusalsLogged() const
    {
        size_t count = 0;
        for (const auto& line : logLines)
            count += line.second.find("nothing is sent to it") != std::string::npos;
        return count;
    }
};

TEST_P(NodeControllerGateTest, WhatLeavesForTheDevice)
{
    const GateRow& row = std::get<0>(GetParam());
    const Kind& kind = kKinds[std::get<1>(GetParam())];
    startOn({0});
    if (std::get<2>(GetParam()) == Addressed::ItsUnit) {
        const int showPanel = discover(1, Entry(), {{10, QByteArray("\x01", 1)}});
        const int id = discover(2, Entry(), {{10, QByteArray("\x01", 1)}});
        ASSERT_GE(showPanel, 0);
        ASSERT_GE(id, 0);
        holdAs(row.holder, id, 2, showPanel);
        std::optional<NodeController::OperatorWord> word;
        if (row.holder == Holder::NamedByTheOperator)
            word.emplace(controller, device(2));
        const QString said = kind.sendToTheUnit(*controller) + kind.sendToTheUnit(*controller);
        const ToTheUnit& expected = row.*kind.toTheUnit;
        EXPECT_EQ(destinations(kind.type), expected.leftFor)
            << kind.name << " to the unit of a device held " << holderName(row.holder);
        EXPECT_EQ(refusalsLogged(), expected.refusalsLogged) << "refusals logged for " << kind.name;
        if (kind.operatorsWord)
            EXPECT_EQ(said.count(QStringLiteral("(device 2 of unit")), int(expected.refusalsLogged))
                << "said to the operator: " << qPrintable(said);
        return;
    }
    const int id = discover(1, Entry(), {{10, QByteArray("\x01", 1)}});
    ASSERT_GE(id, 0);

    if (kind.resend) {
        // Held here, the write leaves; the unit has not taken it when the device changes hands.
        holdAs(Holder::Here, id);
        ASSERT_TRUE(controller->writeFeature(device(1), 10, "\x02", true, false, true));
        link().take();
        if (row.holder != Holder::Here) {
            controller->unjoinNode(device(1));
            controller->finishUnjoin(device(1));
            holdAs(row.holder, id);
        }
        Entry bridge;
        bridge.type = kBridgeType;
        status(0, bridge); // it reports none of the writes taken: they are due again
        ticks += 1000;
    } else {
        holdAs(row.holder, id);
    }

    std::optional<NodeController::OperatorWord> word;
    if (row.holder == Holder::NamedByTheOperator)
        word.emplace(controller, device(1));
    kind.send(*controller, device(1));
    kind.send(*controller, device(1));
    const bool expected = kind.resend ? row.resendLeaves : row.leaves;
    EXPECT_EQ(!link().take(kind.type).empty(), expected) << kind.name << " to a device held " << holderName(row.holder);
    EXPECT_EQ(refusalsLogged(), expected ? 0u : 1u) << "refusals logged for " << kind.name;
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<GateRow, int, Addressed>>& info)
{
    return std::string(kKinds[std::get<1>(info.param)].name) + addressedName(std::get<2>(info.param)) + "To"
        + holderName(std::get<0>(info.param).holder);
}

// The kinds with a form addressed to the unit.
std::vector<int> unitKinds()
{
    std::vector<int> kinds;
    for (size_t i = 0; i < std::size(kKinds); ++i)
        if (kKinds[i].sendToTheUnit)
            kinds.push_back(int(i));
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(Table, NodeControllerGateTest,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Range(0, int(std::size(kKinds))),
                                            ::testing::Values(Addressed::TheDevice)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(UnitTable, NodeControllerGateTest,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::ValuesIn(unitKinds()),
                                            ::testing::Values(Addressed::ItsUnit)),
                         caseName);

// A unit-wide curve to a chain of three devices, of which one is not the show's like the others:
// a spare nobody holds, a device another controller holds, or a device of a type that takes no
// curves, first, between or last in the chain. Each device is judged: the curve leaves for the
// runs of the others. Then the unit reports none of it taken and a device of the chain passes to
// another controller, first, between or last: the curve's resend is judged device by device as it
// was, whether the device is already found again held by the other or is still out of the table
// (between its status naming the other and the next), and whichever run it led. A device that
// passed before the curve left is outside it the same way.
struct ChainRow
{
    const char* name;
    int odd;              // the device (1..3) that is not like the others; 0 for none
    Holder oddHolder;     // who holds it
    bool oddTakesCurves;  // its type takes curves
    const char* leftFor;  // the runs the curve left for
    const char* resentFor; // the runs its resend left for, once the passing device changed hands
    uint8_t passing = 3;  // the device that passes to another controller
    bool foundAgain = true; // its second status, naming the other, came before the resend
    bool passesBeforeTheCurve = false; // it passed before the curve left (then nothing is resent)
};

const ChainRow kChains[] = {
    {"ThreeShowPanels", 0, Holder::Here, true, "1-255", "1-2"},
    {"SpareFirst", 1, Holder::Unclaimed, true, "2-3", "2-2"},
    {"SpareBetween", 2, Holder::Unclaimed, true, "1-1 3-3", "1-1"},
    {"SpareLast", 3, Holder::Unclaimed, true, "1-2", "1-2"},
    {"HeldElsewhereFirst", 1, Holder::Elsewhere, true, "2-3", "2-2"},
    {"NoCurvesFirst", 1, Holder::ClaimedByTheShow, false, "2-3", "2-2"},
    {"NoCurvesBetween", 2, Holder::ClaimedByTheShow, false, "1-1 3-3", "1-1"},
    {"NoCurvesLast", 3, Holder::ClaimedByTheShow, false, "1-2", "1-2"},
    {"NoCurvesSpareFirst", 1, Holder::Unclaimed, false, "2-3", "2-2"},
    {"FirstPassesOutOfTheTable", 0, Holder::Here, true, "1-255", "2-3", 1, false},
    {"FirstPassesFoundAgain", 0, Holder::Here, true, "1-255", "2-3", 1, true},
    {"MiddlePassesOutOfTheTable", 0, Holder::Here, true, "1-255", "1-1 3-3", 2, false},
    {"LastPassesOutOfTheTable", 0, Holder::Here, true, "1-255", "1-2", 3, false},
    {"SpareBetweenLastPassesOutOfTheTable", 2, Holder::Unclaimed, true, "1-1 3-3", "1-1", 3, false},
    {"SpareFirstSecondPassesFoundAgain", 1, Holder::Unclaimed, true, "2-3", "3-3", 2, true},
    {"MiddlePassedOutOfTheTableBeforeTheCurve", 0, Holder::Here, true, "1-1 3-3", "", 2, false, true},
    {"LastPassedFoundAgainBeforeTheCurve", 0, Holder::Here, true, "1-2", "", 3, true, true},
};

class NodeControllerChainTest : public ControllerFixture, public ::testing::WithParamInterface<ChainRow>
{
protected:
    std::string destinations(uint8_t type)
    {
        std::string out;
        for (const FakeNodeLink::Sent& sent : link().take(type))
            out += (out.empty() ? "" : " ") + std::to_string(sent.message[1]) + "-" + std::to_string(sent.message[2]);
        return out;
    }
};

TEST_P(NodeControllerChainTest, AUnitWideCurveReachesEachDeviceThatTakesIt)
{
    const ChainRow& row = GetParam();
    startOn({0});
    std::vector<int> ids;
    for (uint8_t index = 1; index <= 3; ++index) {
        Entry entry;
        if (index == row.odd && !row.oddTakesCurves)
            entry.flags = 0x02; // colour targets, no curves
        ids.push_back(discover(index, entry, {{10, QByteArray("\x01", 1)}}));
        ASSERT_GE(ids.back(), 0);
    }
    const int odd = row.odd ? ids[size_t(row.odd - 1)] : -1;
    controller->setClaimTest([&row, odd](int id) { return id != odd || row.oddHolder == Holder::ClaimedByTheShow; });
    for (uint8_t index = 1; index <= 3; ++index) {
        Entry entry;
        if (index == row.odd && !row.oddTakesCurves)
            entry.flags = 0x02;
        if (index == row.odd && row.oddHolder == Holder::Elsewhere) {
            entry.owner = kOtherController;
        } else if (index != row.odd || row.oddHolder == Holder::ClaimedByTheShow) {
            ASSERT_TRUE(controller->joinNode(device(index)));
            entry.owner = kOwnMac;
        }
        status(index, entry);
    }
    link().take();

    const auto pass = [&] {
        Entry taken;
        taken.owner = kOtherController;
        if (row.odd == row.passing && !row.oddTakesCurves)
            taken.flags = 0x02;
        status(row.passing, taken); // it leaves this controller,
        if (row.foundAgain)
            status(row.passing, taken); // and is found again, held by the other
        link().take();
    };
    if (row.passesBeforeTheCurve)
        pass();
    controller->sendCurve(NodeAddress(kUnit, 1, 255), 1, std::vector<uint16_t>(kCurvePointCount, 7));
    EXPECT_EQ(destinations(7), row.leftFor) << "the curve";

    // None of it taken; the passing device passes to another controller before the resend.
    Entry bridge;
    bridge.type = kBridgeType;
    status(0, bridge);
    if (!row.passesBeforeTheCurve)
        pass();
    ticks += 1000;
    controller->onScheduledSendTimer();
    if (!row.passesBeforeTheCurve)
        EXPECT_EQ(destinations(7), row.resentFor) << "the curve sent again";
    else
        EXPECT_EQ(destinations(7), row.leftFor) << "the curve sent again";
}

// A unit-wide curve left as two runs around a spare (1-1 and 3-3, in that order), each with its
// own number. Curves are not read back: a run the unit's status acknowledges only through a later
// number may have been lost, so it is sent once more, after everything sent before it, and the
// status reporting that number settles it. A curve that left as one message is judged alike: a
// feature write's later number tells nothing of it. One whose own number was reported is not sent
// again.
struct AcknowledgedRow
{
    const char* name;
    bool spareBetween;     // device 2 is a spare: the curve leaves as two runs, else as one message
    int reported;          // the message whose number the status reports, or -1: a later feature write's
    const char* sentAgain; // the runs sent again at once, with numbers after every one before
    const char* resent;    // the runs the resend timer sends once the unit reported the last of them
};

const AcknowledgedRow kAcknowledged[] = {
    {"FirstRunThroughTheSecond", true, 1, "1-1", ""},
    {"TheFirstRunsOwnNumber", true, 0, "", "3-3"},
    {"BothRunsThroughAFeatureWrite", true, -1, "1-1 3-3", ""},
    {"OneMessageThroughAFeatureWrite", false, -1, "1-255", ""},
    {"OneMessagesOwnNumber", false, 0, "", ""},
};

class CurveAcknowledgementTest : public ControllerFixture, public ::testing::WithParamInterface<AcknowledgedRow>
{
protected:
    // The ranges of the curves sent since the last look, and the number of the last.
    std::string curvesSent(uint16_t* last = nullptr)
    {
        std::string out;
        for (const FakeNodeLink::Sent& sent : link().take(7)) {
            out += (out.empty() ? "" : " ") + std::to_string(sent.message[1]) + "-" + std::to_string(sent.message[2]);
            if (last)
                *last = uint16_t(sent.message[8] << 8 | sent.message[9]);
        }
        return out;
    }
};

TEST_P(CurveAcknowledgementTest, ARunAcknowledgedOnlyThroughALaterNumberIsSentOnceMoreLast)
{
    const AcknowledgedRow& row = GetParam();
    startOn({0});
    std::vector<int> ids;
    for (uint8_t index = 1; index <= 3; ++index) {
        ids.push_back(discover(index, Entry(), {{10, QByteArray("\x01", 1)}}));
        ASSERT_GE(ids.back(), 0);
    }
    const int spare = row.spareBetween ? ids[1] : -1;
    controller->setClaimTest([spare](int id) { return id != spare; });
    for (uint8_t index = 1; index <= 3; ++index) {
        if (row.spareBetween && index == 2)
            continue;
        ASSERT_TRUE(controller->joinNode(device(index)));
        Entry joined;
        joined.owner = kOwnMac;
        status(index, joined);
    }
    link().take();
    controller->sendCurve(NodeAddress(kUnit, 1, 255), 1, std::vector<uint16_t>(kCurvePointCount, 7));
    const auto curves = link().take(7);
    ASSERT_EQ(curves.size(), row.spareBetween ? 2u : 1u);
    uint16_t reported = 0;
    if (row.reported >= 0) {
        const auto& message = curves[size_t(row.reported)].message;
        reported = uint16_t(message[8] << 8 | message[9]);
    } else {
        ASSERT_TRUE(controller->writeFeature(device(1), 10, QByteArray("\x05", 1), true, false, true));
        const auto writes = link().take(18);
        ASSERT_EQ(writes.size(), 1u);
        reported = uint16_t(writes[0].message[8] << 8 | writes[0].message[9]);
    }
    Entry bridge;
    bridge.type = kBridgeType;
    bridge.sequence = reported;
    status(0, bridge);
    uint16_t last = reported;
    EXPECT_EQ(curvesSent(&last), row.sentAgain) << "sent once more at the status";
    EXPECT_TRUE(last == reported || NodeWriteQueue::atOrAfter(last, uint16_t(reported + 1)))
        << "not numbered after what was reported";
    bridge.sequence = last;
    status(0, bridge); // the unit took the last of them
    link().take();
    ticks += 1000;
    controller->onScheduledSendTimer();
    EXPECT_EQ(curvesSent(), row.resent) << "sent again by the resend timer";
}

// A curve sent again (a brightness typed twice) supersedes the one before it: the unit's number for
// the newer one settles the older, which is never sent once more after it, as that would leave the
// older curve on the unit.
TEST_F(ControllerFixture, ACurveSupersededByALaterOneIsNotSentOnceMoreAfterIt)
{
    startOn({0});
    ASSERT_GE(discover(1, Entry(), {{10, QByteArray("\x01", 1)}}), 0);
    ASSERT_TRUE(controller->joinNode(device(1)));
    Entry joined;
    joined.owner = kOwnMac;
    status(1, joined);
    link().take();
    controller->sendCurve(NodeAddress(kUnit, 1, 255), 1, std::vector<uint16_t>(kCurvePointCount, 7));
    controller->sendCurve(NodeAddress(kUnit, 1, 255), 1, std::vector<uint16_t>(kCurvePointCount, 9));
    const auto curves = link().take(7);
    ASSERT_EQ(curves.size(), 2u);
    Entry bridge;
    bridge.type = kBridgeType;
    bridge.sequence = uint16_t(curves[1].message[8] << 8 | curves[1].message[9]);
    status(0, bridge);
    EXPECT_TRUE(link().take(7).empty()) << "the older curve was sent once more after the newer one";
    ticks += 1000;
    controller->onScheduledSendTimer();
    EXPECT_TRUE(link().take(7).empty()) << "a curve was sent again by the resend timer";
}

INSTANTIATE_TEST_SUITE_P(Runs, CurveAcknowledgementTest, ::testing::ValuesIn(kAcknowledged),
                         [](const ::testing::TestParamInfo<AcknowledgedRow>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Chains, NodeControllerChainTest, ::testing::ValuesIn(kChains),
                         [](const ::testing::TestParamInfo<ChainRow>& info) { return std::string(info.param.name); });

// Every device nobody holds counts as claimed while no show says what it claims (the controller
// on its own); another controller's stays refused all the same.
class NodeControllerWithoutAShowTest : public ControllerFixture
{
};

TEST_F(NodeControllerWithoutAShowTest, NothingIsUnclaimed)
{
    startOn({0});
    ASSERT_GE(discover(1, Entry(), {{10, QByteArray("\x01", 1)}}), 0);
    EXPECT_TRUE(controller->writeFeature(device(1), 10, "\x02", true, false, true));
    Entry foreign;
    foreign.owner = kOtherController;
    status(1, foreign);
    EXPECT_FALSE(controller->writeFeature(device(1), 10, "\x03", true, false, true));
}

} // namespace
} // namespace ControllerTest
