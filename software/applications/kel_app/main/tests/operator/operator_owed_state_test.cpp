// What a unit owes is shown where the operator looks: a unit that drops what it is sent marks
// the row of every fixture it drives in the Setup page's device tree while its state is owed,
// and the marks go once it has taken it.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "operator_wall_curves.h"

#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "kel_app/widgets/devices/configured_devices_widget.h"
#include "node_tree_model.h"
#include "node_tree_sort_model.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "widgets/blankable_spinbox.h"

#include <QList>

namespace Operator {
namespace OwedState {
namespace {

const char kOwed[] = "Attached node dropped what it was sent; it is sent again until it takes it";

// The fixtures (of the wall's 1-8) whose row in the tree says their state is owed.
QList<int> owedRows(ConfiguredDevicesWidget *tree)
{
    QList<int> owed;
    for (uint32_t number = 1; number <= 8; ++number) {
        const QModelIndex row = tree->sortModel()->mapFromSource(
            program().nodeTree()->indexForArchiveKey(ShowObjects::FIXTURE_ARRAY_ID, objectIdOfFixtureNumber(number)));
        if (row.data(Qt::ToolTipRole).toString() == QLatin1String(kOwed))
            owed << int(number);
    }
    return owed;
}

QString listed(const QList<int> &numbers)
{
    QStringList text;
    for (int number : numbers)
        text << QString::number(number);
    return QLatin1Char('{') + text.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// The first unit (fixtures 1-4) drops every write while brightness is typed: once it has been
// given up on, the rows of all four fixtures say their state is owed (not only the one whose
// write the unit's shared queue carried), the other unit's rows say nothing; once the unit takes
// writes again and holds the new brightness, the marks go.
TEST_F(OperatorTest, AUnitThatDropsWritesMarksTheRowsOfItsFixturesUntilItTakesTheirState)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(2))) << qPrintable(devices.error());
    ASSERT_TRUE(allDevicesAt(devices, 65535));
    auto *tree = showSetupPanel<ConfiguredDevicesWidget>();
    ASSERT_TRUE(tree);
    ASSERT_EQ(listed(owedRows(tree)), QStringLiteral("{}"));

    ASSERT_TRUE(devices.command(QStringLiteral("drop-writes 02:00:00:00:0a:01 all on")));
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    auto *panel = window()->findChild<PanelSettingsWidget *>();
    ASSERT_TRUE(panel && panel->content());
    DeviceCells::typeOver(panel->content()->brightnessSpinBox(), QStringLiteral("40"));
    // Six resends of the unit's writes go by before they are given up.
    EXPECT_TRUE(waitFor([&] { return owedRows(tree) == QList<int>{1, 2, 3, 4}; }, 90000))
        << "rows marked owed: " << qPrintable(listed(owedRows(tree)));

    ASSERT_TRUE(devices.command(QStringLiteral("drop-writes 02:00:00:00:0a:01 all off")));
    EXPECT_TRUE(waitFor([&] { return owedRows(tree).isEmpty(); }, 90000))
        << "rows still marked owed: " << qPrintable(listed(owedRows(tree)));
    EXPECT_TRUE(allDevicesAt(devices, 65535 * 40 / 100));
}

} // namespace
} // namespace OwedState
} // namespace Operator
