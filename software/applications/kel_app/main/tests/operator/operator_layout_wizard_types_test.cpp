// The Layout Wizard with a type list that leaves no type chosen on its first page: the wizard
// stays on that page, whatever asks it to advance, until the operator picks a type.

#include "composed_program.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "fixture_type_page.h"
#include "layout_page.h"
#include "layout_wizard.h"
#include "layout_wizard_plan_scene.h"
#include "kel_app/main/fixture_geometry.h"
#include "kel_app/widgets/fixture_types/fixture_types_view.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "pylon_core/archive/archive.h"

#include <QAbstractButton>
#include <QListView>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <cmath>
#include <set>

#include <ostream>

namespace Operator {
namespace {

// One unit per type key, each with two devices that report no topology, numbered from 201 so
// that no fixture of the show takes them.
QByteArray unitsOfTypes(const QList<QByteArray> &typeKeys)
{
    QByteArray json = "{\"units\": [";
    int number = 0x201;
    for (int unit = 0; unit < typeKeys.size(); ++unit) {
        if (unit)
            json += ", ";
        json += QStringLiteral("{\"mac\": \"02:00:00:00:0c:%1\", \"statusVersion\": \"1.0\", "
                               "\"bridge\": {\"typeKey\": [1, 1, 1], \"features\": {\"0\": \"0000\"}}, \"devices\": [")
                    .arg(unit + 1, 2, 16, QLatin1Char('0'))
                    .toLatin1();
        for (int device = 0; device < 2; ++device, ++number) {
            if (device)
                json += ", ";
            json += "{\"typeKey\": [" + typeKeys[unit] + "], \"flags\": 3, \"features\": {\"0\": \""
                + QByteArray::number(number, 16).rightJustified(4, '0') + "\"}}";
        }
        json += "]}";
    }
    return json + "]}";
}

struct UnchosenTypeCase
{
    const char *name;
    QList<QByteArray> deviceTypes; // one emulated unit per type; none: no device to lay out
    int source;                    // the preselected layout mode
};

// Names the case in test listings.
void PrintTo(const UnchosenTypeCase &value, std::ostream *out)
{
    *out << value.name;
}

class OperatorLayoutWizardTypesTest : public OperatorTest, public ::testing::WithParamInterface<UnchosenTypeCase>
{
};

// The type list offers several types and chooses none: devices of two types ("Tile 500" and
// "Beam Bar"), or no device to lay out yet (the library's types; seen when the wizard opened
// before newly connected devices were known). Next, however it is reached, keeps the wizard on
// the type page (no layout page without a type, no end of the program); once the operator
// clicks a type, Next leads to the layout page.
TEST_P(OperatorLayoutWizardTypesTest, NextWaitsOnTheTypePageUntilATypeIsChosen)
{
    const UnchosenTypeCase &param = GetParam();
    EmulatedDevices devices;
    if (!param.deviceTypes.isEmpty()) {
        OPERATOR_REQUIRE_NETWORK();
        const uint32_t nodesBefore = Archive::objectCount(ShowObjects::NODE_ARRAY_ID);
        ASSERT_TRUE(devices.start(unitsOfTypes(param.deviceTypes))) << qPrintable(devices.error());
        // A bridge and two devices per unit.
        const uint32_t expected = nodesBefore + 3 * uint32_t(param.deviceTypes.size());
        ASSERT_TRUE(waitFor([&] { return Archive::objectCount(ShowObjects::NODE_ARRAY_ID) >= expected; }, KelTest::kHangDeadlineMs))
            << "devices known: " << Archive::objectCount(ShowObjects::NODE_ARRAY_ID);
    }

    KelTest::ScriptedPrompts prompts;
    bool sourceChosen = false, nextEnabledUnchosen = true, nextEnabledChosen = false;
    int rows = -1, pageAfterRefusedNext = -1, pageAfterChosenNext = -1;
    ModalScript script;
    script.when<LayoutWizard>([&](LayoutWizard *wizard) {
        Layout::FixtureTypePage *page = wizard->fixtureTypePage();
        sourceChosen = page->sourceButton(param.source)->isChecked();
        QListView *list = page->typesView()->listView();
        rows = list->model() ? list->model()->rowCount() : 0;
        nextEnabledUnchosen = wizard->button(QWizard::NextButton)->isEnabled();
        // What the Next button runs, asked for although the button waits for a type.
        wizard->next();
        pageAfterRefusedNext = wizard->currentId();
        if (rows > 0) {
            const QModelIndex first = list->model()->index(0, 0);
            list->scrollTo(first);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
            nextEnabledChosen = wizard->button(QWizard::NextButton)->isEnabled();
            wizard->button(QWizard::NextButton)->click();
            pageAfterChosenNext = wizard->currentId();
        }
        wizard->reject();
    });
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Layout Wizard"))));
    ASSERT_TRUE(script.done()) << "the Layout Wizard did not open";
    EXPECT_TRUE(sourceChosen) << "the preselected layout mode";
    EXPECT_GE(rows, 2) << "several types are offered";
    EXPECT_FALSE(nextEnabledUnchosen) << "Next waits for a type";
    EXPECT_EQ(pageAfterRefusedNext, int(LayoutWizard::FixtureTypePageId));
    EXPECT_TRUE(nextEnabledChosen) << "a clicked type enables Next";
    EXPECT_EQ(pageAfterChosenNext, int(LayoutWizard::LayoutPageId));
    EXPECT_TRUE(prompts.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(, OperatorLayoutWizardTypesTest,
                         ::testing::Values(UnchosenTypeCase{"DevicesOfTwoTypes", {"1, 10, 1", "2, 3, 7"}, DiscoveredDevices},
                                           UnchosenTypeCase{"NoDeviceToLayOut", {}, LibraryFixtures}),
                         [](const ::testing::TestParamInfo<UnchosenTypeCase> &info) { return info.param.name; });

using OperatorLayoutWizardDetourTest = OperatorTest;

// "Layout Discovered Devices" on the eight "Tile 500" devices online, Next (a 2 x 4 preview),
// Back, "Layout Library Fixtures" with "Tile 500", Next (4 x 4), Finish: the first pass leaves
// nothing behind. The preview is a regular grid, and every new panel is drawn in its own cell of
// the grid that starts at the workspace origin, as without the detour.
TEST_F(OperatorLayoutWizardDetourTest, LibraryGridAfterADiscoveredDevicesPreviewIsRegular)
{
    OPERATOR_REQUIRE_NETWORK();
    const FixtureTypeKey tile{1, 10, 1, 0};
    EmulatedDevices devices;
    const uint32_t nodesBefore = Archive::objectCount(ShowObjects::NODE_ARRAY_ID);
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    // Two bridges and eight devices.
    ASSERT_TRUE(waitFor([&] { return Archive::objectCount(ShowObjects::NODE_ARRAY_ID) >= nodesBefore + 10; }, KelTest::kHangDeadlineMs))
        << "devices known: " << Archive::objectCount(ShowObjects::NODE_ARRAY_ID);
    std::set<int> fixturesBefore;
    for (auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID); it.next();)
        fixturesBefore.insert(int(it.current()->objectId()));

    KelTest::ScriptedPrompts prompts;
    QSize discoveredGrid, libraryGrid;
    std::vector<QPointF> preview; // item positions, row by row
    ModalScript script;
    script.when<LayoutWizard>([&](LayoutWizard *wizard) {
        Layout::FixtureTypePage *types = wizard->fixtureTypePage();
        types->sourceButton(DiscoveredDevices)->click();
        types->typesView()->selectFixtureType(tile);
        wizard->next();
        // As many devices as a 2 x 4 grid holds, whatever else the show knows.
        wizard->layoutPage()->widthBox()->setValue(2);
        wizard->layoutPage()->heightBox()->setValue(4);
        discoveredGrid = QSize(wizard->layoutPage()->widthBox()->value(), wizard->layoutPage()->heightBox()->value());
        wizard->back();
        types->sourceButton(LibraryFixtures)->click();
        types->typesView()->selectFixtureType(tile);
        wizard->next();
        libraryGrid = QSize(wizard->layoutPage()->widthBox()->value(), wizard->layoutPage()->heightBox()->value());
        const LayoutWizardPlanScene *scene = wizard->previewScene();
        for (int row = 0; row < scene->rowCount(); ++row)
            for (int column = 0; column < scene->columnCount(); ++column)
                preview.push_back(scene->itemAt(row, column) ? scene->itemAt(row, column)->pos() : QPointF(-1e9, -1e9));
        wizard->button(QWizard::FinishButton)->click();
    });
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Layout Wizard"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the Layout Wizard did not open";
    EXPECT_EQ(discoveredGrid, QSize(2, 4));
    ASSERT_EQ(libraryGrid, QSize(4, 4));
    ASSERT_EQ(preview.size(), 16u);
    const double cell = 500.0;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            const QPointF step = preview[size_t(row * 4 + column)] - preview[0];
            EXPECT_NEAR(step.x(), cell * column, 1e-6) << "preview row " << row << " column " << column;
            EXPECT_NEAR(step.y(), cell * row, 1e-6) << "preview row " << row << " column " << column;
        }

    ASSERT_TRUE(waitFor([&] { return Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID) == fixturesBefore.size() + 16; }))
        << "the wizard placed " << Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID) - fixturesBefore.size();
    std::set<std::pair<int, int>> cells;
    for (auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID); it.next();) {
        if (fixturesBefore.count(int(it.current()->objectId())))
            continue;
        const auto &fixture = static_cast<const ShowObjects::Fixture &>(*it.current());
        const QPointF corner = fixtureLayersPlanRect(fixture, {0, 1}, 0).topLeft();
        const int column = int(std::lround(corner.x() / cell));
        const int row = int(std::lround(corner.y() / cell));
        EXPECT_NEAR(corner.x(), cell * column, 1e-6) << "panel " << it.current()->objectId() << " lies off its cell";
        EXPECT_NEAR(corner.y(), cell * row, 1e-6) << "panel " << it.current()->objectId() << " lies off its cell";
        cells.insert({row, column});
    }
    std::set<std::pair<int, int>> grid;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            grid.insert({row, column});
    EXPECT_EQ(cells, grid) << "the panels fill the 4 x 4 cells from the workspace origin";
    EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
}

} // namespace
} // namespace Operator
