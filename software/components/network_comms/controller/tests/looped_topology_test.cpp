// A device whose status describes a looped cable, from the device emulator over the shared
// test network: the device tree stays finite, shows the chain cut at the loop, and the
// loop is logged once however often the tree is built.
#include "controller_fixture.h"
#include "emulated_device_network.h"

#include "pylon_core/log/log.h"

#include <QString>

#include <string>
#include <vector>

namespace {

using namespace ControllerTest;
using KelTest::NetworkNamespaces;
using NetworkCommsTest::EmulatorPeer;
using NetworkCommsTest::waitFor;

const char kUnit[] = "02:00:00:00:0c:01";
const MacAddress kUnitMac{0x02, 0, 0, 0, 0x0C, 0x01};

// A bridge cabled to a chain of three panels (each panel's upstream port B on the link of
// the device before it), with topology blocks.
const char kLoopUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0c:01", "statusVersion": "1.1",
      "bridge": { "typeKey": [7, 1, 1], "port": 21, "linkA": "0x100", "linkB": "0xff", "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [7, 2, 1], "port": 21, "linkA": "0x101", "linkB": "0x100", "features": { "0": "0001" } },
        { "typeKey": [7, 2, 1], "port": 21, "linkA": "0x102", "linkB": "0x101", "features": { "0": "0002" } },
        { "typeKey": [7, 2, 1], "port": 5, "linkB": "0x102", "features": { "0": "0003", "1": "4c4f4f50" } }
      ] }
  ]
})";

std::vector<std::string> g_warnings;

void keepWarnings(uint32_t priority, int64_t, const char* text, void*)
{
    if (priority == Pylon::LogNetworkWarning)
        g_warnings.emplace_back(text);
}

// "address(children...)" with the panels' device index in place of their address.
std::string treeText(const TopologyNode& node)
{
    std::string text = node.address == 0 ? "root" : std::to_string(NodeAddress(node.address).firstIndex());
    text += '(';
    for (size_t i = 0; i < node.children.size(); ++i)
        text += (i ? " " : "") + treeText(*node.children[i]);
    return text + ')';
}

class LoopedTopology : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_warnings.clear();
        Pylon::logAddSink(&keepWarnings, nullptr);
        if (!net.setUp())
            GTEST_SKIP() << qPrintable(net.skipReason());
        ASSERT_TRUE(emulator.start(net, kLoopUnits)) << qPrintable(emulator.error());
        if (!net.enterController())
            GTEST_SKIP() << qPrintable(net.skipReason());
        const int adapter = NetworkCommsTest::findControllerAdapter(net);
        ASSERT_GE(adapter, 0);
        NetworkCommsTest::createEmptyShowDatabase();
        addTestFixtureTypes();
        controller = NetworkCommsTest::startNodeController(adapter);
        ASSERT_TRUE(controller) << "the raw interface did not open or the controller did not start";
    }
    void TearDown() override
    {
        NetworkCommsTest::tearDownDeviceNetwork(net, emulator);
        Pylon::logRemoveSink(&keepWarnings, nullptr);
    }

    static NodeAddress panel(uint8_t index) { return NodeAddress(kUnitMac, index, index); }
    std::string tree() const
    {
        std::shared_ptr<TopologyNode> root;
        controller->buildTopology(root);
        return root ? treeText(*root) : std::string("none");
    }

    NetworkNamespaces net;
    EmulatorPeer emulator;
    NodeController* controller = nullptr;
};

TEST_F(LoopedTopology, TreeIsTheChainCutAtTheLoop)
{
    ASSERT_TRUE(waitFor([&] {
        return controller->nodeObjectId(NodeAddress::bridge(kUnitMac)) >= 0 && controller->nodeObjectId(panel(1)) >= 0
            && controller->nodeObjectId(panel(2)) >= 0 && controller->nodeObjectId(panel(3)) >= 0;
    })) << "registered: " << Archive::objectCount(ShowObjects::NODE_ARRAY_ID);
    ASSERT_TRUE(waitFor([&] {
        emulator.command(QStringLiteral("status %1").arg(kUnit));
        return tree() == "root(0(1(2(3()))))";
    })) << tree();
    EXPECT_TRUE(g_warnings.empty());

    // The last panel now reports its cable leaving it again, downstream on port A and in its
    // topology block.
    ASSERT_TRUE(emulator.command(QStringLiteral("loop %1 3 on").arg(kUnit))) << qPrintable(emulator.error());
    ASSERT_TRUE(waitFor([&] {
        emulator.command(QStringLiteral("status %1").arg(kUnit));
        const auto record = controller->discoveredNode(panel(3));
        const auto node = record ? Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, record->nodeId)
                                 : Archive::TypedObjectPtr<ShowObjects::Node>();
        return node && record->linkA == 0x102 && node->topologyFlags.size() == 1;
    })) << "the looped status did not arrive";

    EXPECT_EQ(tree(), "root(0(1(2(3()))))");
    EXPECT_EQ(tree(), "root(0(1(2(3()))))");
    EXPECT_EQ(g_warnings, std::vector<std::string>{"Device 3 (S/N LOOP) reports links in a loop: device tree cut there\n"})
        << "reported once, however often the tree is built";

    // Mended, then looped again: reported again.
    ASSERT_TRUE(emulator.command(QStringLiteral("loop %1 3 off").arg(kUnit)));
    ASSERT_TRUE(waitFor([&] {
        emulator.command(QStringLiteral("status %1").arg(kUnit));
        const auto record = controller->discoveredNode(panel(3));
        return record && record->linkA == 0 && tree() == "root(0(1(2(3()))))";
    }));
    ASSERT_TRUE(emulator.command(QStringLiteral("loop %1 3 on").arg(kUnit)));
    ASSERT_TRUE(waitFor([&] {
        emulator.command(QStringLiteral("status %1").arg(kUnit));
        tree();
        return g_warnings.size() == 2;
    }));
}

} // namespace
