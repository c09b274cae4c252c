/*
 * Checks the layout settings without opening a wizard: how the grid size is held to the fixture
 * limit, which setters announce a change, and how chain counts and numbers follow from the grid.
 * The first tests build Properties on a null library because they need only its own arithmetic.
 * The show-based test passes the real library, since the maximum count depends on fixtures and
 * devices committed to the show.
 */
#include "layout_test_show.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QSignalSpy>

using namespace LayoutTest;
using Layout::Properties;

namespace {

TEST(LayoutPropertiesDimensions, StayWithinTheFixtureLimit)
{
    // The side set last is kept and the other gives way: width 100 on height 30 would be 3000
    // fixtures, so the height drops to 2000 / 100 = 20. When both are set at once the longer side
    // is lowered, so 60 x 50 becomes 40 x 50.
    struct Case
    {
        const char *what;
        QSize start;
        int width, height; // -1: not set
        QSize setAll;      // invalid: not set
        QSize expected;
    } cases[] = {
        {"width 100 on height 30", {10, 30}, 100, -1, {}, {100, 20}},
        {"height 100 on width 30", {30, 10}, -1, 100, {}, {20, 100}},
        {"60 x 50 lowers the width", {1, 1}, -1, -1, {60, 50}, {40, 50}},
        {"50 x 60 lowers the height", {1, 1}, -1, -1, {50, 60}, {50, 40}},
        {"within the limit as given", {1, 1}, -1, -1, {40, 50}, {40, 50}},
    };
    for (const Case &c : cases) {
        Properties p(nullptr);
        p.setDimensions(c.start);
        if (c.width >= 0)
            p.setWidth(c.width);
        if (c.height >= 0)
            p.setHeight(c.height);
        if (c.setAll.isValid())
            p.setDimensions(c.setAll);
        EXPECT_EQ(p.dimensions, c.expected) << c.what;
        EXPECT_LE(p.fixtureCount(), Layout::kFixtureLimit) << c.what;
    }
}

TEST(LayoutPropertiesSignals, UnchangedValuesAnnounceNothing)
{
    Properties p(nullptr);
    QSignalSpy sources(&p, &Properties::sourceChanged);
    QSignalSpy ports(&p, &Properties::outputPortsChanged);
    QSignalSpy dims(&p, &Properties::dimensionsChanged);
    // These two calls repeat the values a new Properties starts with, which is why neither may
    // emit.
    p.setSource(DiscoveredDevices);
    p.setOutputPorts({});
    p.setDimensions(QSize(3, 2));
    p.setWidth(3);
    p.setDimensions(QSize(3, 2));
    EXPECT_EQ(sources.count(), 0);
    EXPECT_EQ(ports.count(), 0);
    // Only the first 3 x 2 counts; setting the width to 3 and the same size again leaves the grid
    // as it is.
    EXPECT_EQ(dims.count(), 1);
    p.setSource(LibraryFixtures);
    p.setOutputPorts({0});
    p.setOutputPorts({0});
    EXPECT_EQ(sources.count(), 1);
    EXPECT_EQ(ports.count(), 1);
}

TEST(LayoutPropertiesNumbers, ChainsAndLastNumber)
{
    Properties p(nullptr);
    p.setDimensions(QSize(4, 5));
    EXPECT_EQ(p.daisyChainCount(), 1);
    EXPECT_EQ(p.fixturesPerDaisyChain(), 20);
    p.multipleDaisyChains = true;
    p.daisyChainSize = 2;
    EXPECT_EQ(p.daisyChainCount(), 3) << "ceil(5 rows / 2)";
    EXPECT_EQ(p.fixturesPerDaisyChain(), 8);
    p.direction = Layout::Vertical;
    // Vertical chains take columns instead of rows: 4 columns in chains of 2 give 2 chains of 2 x
    // 5 = 10 fixtures.
    EXPECT_EQ(p.daisyChainCount(), 2);
    EXPECT_EQ(p.fixturesPerDaisyChain(), 10);

    p.setDimensions(QSize(2, 1));
    p.startNumber = 65535;
    // Two fixtures from 65535 would end at 65536, which wraps to 0.
    EXPECT_EQ(p.lastNumber(), 0) << "16-bit arithmetic";
    p.startNumber = 7;
    EXPECT_EQ(p.lastNumber(), 8);
}

class LayoutPropertiesShowTest : public LayoutShowTest
{
};

TEST_F(LayoutPropertiesShowTest, MaximumCountAndMatchingDevices)
{
    Properties p(&FixtureLibrary::instance());
    p.setSource(LibraryFixtures);
    addFixture(1);
    addFixture(2);
    // Two numbers are taken, so 2000 - 2 remain.
    EXPECT_EQ(p.maximumFixtureCount(), 1998);

    p.setSource(DiscoveredDevices);
    choosePanel(p);
    const int matching = addDevice(0x10);
    // QSize(0, 8) counts as valid in Qt, so this device stores a zero width, while QSize() below
    // leaves its size list empty.
    const int zeroSize = addDevice(0x11, SmallShow::kPanelKey, QSize(0, 8));
    const int noSize = addDevice(0x12, SmallShow::kPanelKey, QSize());
    const int otherType = addDevice(0x13, SmallShow::kWidePanelKey, QSize(124, 75));
    const int otherSize = addDevice(0x14, SmallShow::kPanelKey, QSize(8, 8));
    const struct
    {
        int id;
        bool matches;
    } cases[] = {{matching, true}, {zeroSize, false}, {noSize, false}, {otherType, false}, {otherSize, false}};
    for (const auto &c : cases) {
        const auto node = committed<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, uint32_t(c.id));
        EXPECT_EQ(p.matchesDevice(*node), c.matches) << "device " << c.id;
    }
    // With discovered devices the maximum is the number of matching ones, not the room left in the
    // show.
    EXPECT_EQ(p.maximumFixtureCount(), 1);
}

TEST(LayoutNames, SourceAndDirection)
{
    EXPECT_EQ(Layout::fixtureSourceName(0), "Layout Discovered Devices");
    EXPECT_EQ(Layout::fixtureSourceName(1), "Layout Library Fixtures");
    EXPECT_TRUE(Layout::fixtureSourceName(2).isEmpty());
    EXPECT_EQ(Layout::directionName(0), "Horizontal");
    EXPECT_EQ(Layout::directionName(7), "Vertical");
}

} // namespace
