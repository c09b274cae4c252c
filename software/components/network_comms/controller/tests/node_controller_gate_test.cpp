// What leaves the node controller for a device, by who holds it: every kind of change it sends
// (writes, renumbering, curves, colour targets, resets, flash requests, resends) reaches a device
// held here, never one another controller holds, and one nobody holds only when the show claims
// it or the operator's action names it. A refusal is logged once per device.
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

struct Kind
{
    const char* name;
    uint8_t type; // the message type that leaves
    std::function<void(NodeController&, NodeAddress)> send;
    // A resend: the write left while the device was held here; then it changed hands.
    bool resend = false;
};

const Kind kKinds[] = {
    {"FeatureWrite", 18, [](NodeController& c, NodeAddress a) { c.writeFeature(a, 10, "\x02", true, false, true); }},
    {"Renumbering", 18, [](NodeController& c, NodeAddress a) { c.renumberNode(a, 5); }},
    {"Curve", 7, [](NodeController& c, NodeAddress a) { c.sendCurve(a, 1, std::vector<uint16_t>(kCurvePointCount, 7)); }},
    {"ColourTarget", 19,
     [](NodeController& c, NodeAddress a) { c.sendColourTarget(a, 500, 0, {1, 2, 3, 4, 5, 6, 7, 8}); }},
    {"Reset", 14, [](NodeController& c, NodeAddress a) { c.resetNode(a); }},
    {"FlashRequest", 10,
     [](NodeController& c, NodeAddress a) { c.sendAndWait(a, makeFlashEraseRequest(0x1000, 0x100), 10); }},
    {"Resend", 18, [](NodeController& c, NodeAddress) { c.onScheduledSendTimer(); }, true},
};

struct GateRow
{
    Holder holder;
    bool leaves;         // a change sent now
    bool resendLeaves;   // a write that left while held here, sent again
};

const GateRow kRows[] = {
    {Holder::Here, true, true},
    {Holder::Elsewhere, false, false},
    {Holder::ClaimedByTheShow, true, true},
    // What left once may be sent again to a device nobody holds: it was let through then.
    {Holder::Unclaimed, false, true},
    {Holder::NamedByTheOperator, true, true},
};

class NodeControllerGateTest : public ControllerFixture, public ::testing::WithParamInterface<std::tuple<GateRow, int>>
{
protected:
    // The device's holder as the row says; the show claims only what the row says it does.
    void holdAs(Holder holder, int nodeId)
    {
        controller->setClaimTest([holder, nodeId](int id) { return holder == Holder::ClaimedByTheShow && id == nodeId; });
        Entry entry;
        if (holder == Holder::Elsewhere)
            entry.owner = kOtherController;
        if (holder == Holder::Here) {
            ASSERT_TRUE(controller->joinNode(device(1)));
            entry.owner = kOwnMac;
        }
        status(1, entry);
        link().take();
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

INSTANTIATE_TEST_SUITE_P(Table, NodeControllerGateTest,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Range(0, int(std::size(kKinds)))),
                         [](const ::testing::TestParamInfo<std::tuple<GateRow, int>>& info) {
                             return std::string(kKinds[std::get<1>(info.param)].name) + "To"
                                 + holderName(std::get<0>(info.param).holder);
                         });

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
