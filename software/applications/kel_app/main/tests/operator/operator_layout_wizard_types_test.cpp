// The Layout Wizard with a type list that leaves no type chosen on its first page: the wizard
// stays on that page, whatever asks it to advance, until the operator picks a type.

#include "composed_program.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "fixture_type_page.h"
#include "layout_wizard.h"
#include "kel_app/widgets/fixture_types/fixture_types_view.h"

#include "show_objects/objects/catalogue/show_types.h"

#include "pylon_core/archive/archive.h"

#include <QAbstractButton>
#include <QListView>
#include <QRadioButton>
#include <QTest>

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

} // namespace
} // namespace Operator
