/*
 * Checks how discovered devices are indexed by port and how reported cabling is cut into chains
 * for the chosen fixture type. The tests add devices, wire them into the fake network's topology
 * tree or mark them as used through network.links, and then compare the addresses that come out,
 * order included.
 */
#include "discovered_devices.h"

#include "layout_test_show.h"

#include "show_objects/fixture_library/fixture_library.h"

using namespace LayoutTest;
using Layout::DetectedChains;


namespace {

class DiscoveredDevicesTest : public LayoutShowTest
{
protected:
    // The panel chosen here decides which devices match: those with kPanelKey can join a chain,
    // those with kWidePanelKey cannot.
    void SetUp() override
    {
        LayoutShowTest::SetUp();
        choosePanel(properties);
    }

    std::vector<std::vector<uint64_t>> chains(DetectedChains &detected)
    {
        detected.rebuild();
        std::vector<std::vector<uint64_t>> all;
        for (int i = 0; i < detected.chainCount(); ++i)
            all.push_back(detected.chain(i));
        return all;
    }

    Layout::Properties properties{&FixtureLibrary::instance()};
};

TEST_F(DiscoveredDevicesTest, IndexesUnassociatedDevicesPerPort)
{
    addDevice(A);
    addDevice(B);
    addDevice(C, SmallShow::kWidePanelKey, QSize(124, 75));
    const int associated = addDevice(D);
    addDevice(0xE0, SmallShow::kPanelKey, QSize(16, 8), 1);
    addDevice(0xF0, FixtureTypeKey{0x9999, 1, 1, 0});
    // addDevice's result is the key into network.links; an entry there makes D count as used by a
    // fixture.
    network.links[associated] = 3;

    Layout::DiscoveredDevices index(1, &network, &FixtureLibrary::instance());
    EXPECT_TRUE(index.hasDevices());
    EXPECT_TRUE(index.hasDevicesOnPort(0));
    EXPECT_FALSE(index.hasDevicesOnPort(1)) << "only one port is indexed";
    EXPECT_EQ(index.devicesOnPort(0), (std::vector<uint64_t>{A, B, C}))
        << "associated, unknown and out-of-range devices are left out";
    EXPECT_EQ(index.typesOnPort(0), (std::set<FixtureTypeKey>{SmallShow::kPanelKey, SmallShow::kWidePanelKey}));
    EXPECT_TRUE(index.typesOnPort(5).empty());
    EXPECT_EQ(index.typesOnPorts({0, 9}).size(), 2u);
    EXPECT_TRUE(index.devicesOnPort(9).empty());
    EXPECT_TRUE(index.variableSizeEntries().empty());
}

TEST_F(DiscoveredDevicesTest, CutsTheCablingIntoChains)
{
    struct Case
    {
        const char *what;
        std::function<void(FakeNetwork &)> cabling;
        std::set<uint64_t> nonMatching;
        std::vector<std::vector<uint64_t>> chains;
        // The same branching cable is a fork when B and C both match, and none when only C does.
        bool forks;
    };
    const Case cases[] = {
        {"straight cable", [](FakeNetwork &n) { n.cable(C, n.cable(B, n.cable(A))); }, {}, {{A, B, C}}, false},
        {"non-matching device skipped", [](FakeNetwork &n) { n.cable(C, n.cable(B, n.cable(A))); }, {B}, {{A, C}}, false},
        {"fork", [](FakeNetwork &n) { auto *a = n.cable(A); n.cable(B, a); n.cable(C, a); }, {}, {}, true},
        {"branch without matches", [](FakeNetwork &n) { auto *a = n.cable(A); n.cable(B, a); n.cable(C, a); }, {B}, {{A, C}}, false},
        {"two cables", [](FakeNetwork &n) { n.cable(B, n.cable(A)); n.cable(D, n.cable(C)); }, {}, {{A, B}, {C, D}}, false},
        {"nothing matches", [](FakeNetwork &n) { n.cable(B, n.cable(A)); }, {A, B}, {}, false},
    };
    for (const Case &c : cases) {
        // Each case needs an empty tree and a fresh show, or devices of the case before would
        // remain. The base class methods are called directly, so this class's SetUp does not run
        // again and properties is not chosen anew.
        network.root = std::make_shared<TopologyNode>();
        SmallShowTest::TearDown();
        SmallShowTest::SetUp();
        // All four are discovered in each case, cabled or not: D must not turn up in a chain for
        // the straight cable.
        for (const uint64_t device : {A, B, C, D})
            addDevice(device, c.nonMatching.count(device) ? SmallShow::kWidePanelKey : SmallShow::kPanelKey,
                      c.nonMatching.count(device) ? QSize(124, 75) : QSize(16, 8));
        c.cabling(network);
        DetectedChains detected(&network, &properties);
        const auto found = chains(detected);
        if (!c.forks) // a forked cabling is refused whatever it collected
            EXPECT_EQ(found, c.chains) << c.what;
        EXPECT_EQ(detected.hasForks(), c.forks) << c.what;
        EXPECT_TRUE(detected.chain(-1).empty());
    }
}

TEST_F(DiscoveredDevicesTest, AssociatedDevicesJoinNoChain)
{
    addDevice(A);
    const int b = addDevice(B);
    addDevice(C);
    // Cables A to B to C. B is linked to a fixture, so the chain runs on through it to C without
    // listing it.
    network.cable(C, network.cable(B, network.cable(A)));
    network.links[b] = 1;
    DetectedChains detected(&network, &properties);
    EXPECT_EQ(chains(detected), (std::vector<std::vector<uint64_t>>{{A, C}}));
}

TEST_F(DiscoveredDevicesTest, LoopingCablingEnds)
{
    addDevice(A);
    addDevice(B);
    auto a = std::make_shared<TopologyNode>();
    a->address = A;
    auto b = std::make_shared<TopologyNode>();
    b->address = B;
    a->children.push_back(b);
    b->children.push_back(a); // a reported loop
    network.root->children.push_back(a);
    {
        DetectedChains detected(&network, &properties);
        // chains() rebuilds once more, so a second rebuild must not list the devices again.
        detected.rebuild();
        EXPECT_EQ(chains(detected), (std::vector<std::vector<uint64_t>>{{A, B}})) << "each device once";
    }
    // The two nodes hold shared pointers to each other, so their counts would never reach zero by
    // themselves.
    b->children.clear(); // frees the loop
}

} // namespace
