// The device network follows the "T6 Out" adapter chosen in Settings > Preferences > System
// while a show is open, whatever state it was in: a show opened offline starts it on the
// adapter chosen afterwards, and "No network - use offline" lets the devices go.

#include "composed_program.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/device_setup/network_interfaces_selection_widget.h"
#include "kel_app/widgets/dialogs/preferences_dialog.h"
#include "kel_app/widgets/dialogs/system_preferences_widget.h"
#include "edmx/edmx_common/platform/network_adapters.h"
#include "network_comms/controller/node_controller.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QTabWidget>

namespace Operator {
namespace {

const QString kOffline = QStringLiteral("No network - use offline");

// Settings > Preferences, System page, "T6 Out" set to the entry that shows `entry`, OK.
// False when the dialog did not open or offered no such entry (it is then cancelled).
bool chooseOutputAdapter(const QString &entry)
{
    bool chosen = false;
    ModalScript script;
    script.when<PreferencesDialog>([&](PreferencesDialog *dialog) {
        SystemPreferencesWidget *system = dialog->system();
        dialog->tabs()->setCurrentWidget(system);
        auto *selection = system->findChild<NetworkInterfacesSelectionWidget *>();
        NetworkInterfaceEditor *output = selection ? selection->editor(PreferencesManager::T6OutputInterface) : nullptr;
        const int row = output ? output->findText(entry, Qt::MatchContains) : -1;
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QString(), Qt::FindDirectChildrenOnly);
        if (row < 0 || !buttons) {
            dialog->reject();
            return;
        }
        output->setCurrentIndex(row);
        chosen = true;
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    if (!trigger(findAction(program().mainWindow(), QStringLiteral("Preferences"))))
        return false;
    waitFor([&script] { return script.done(); });
    return chosen;
}

class OperatorAdapterTest : public OperatorTest
{
protected:
    void TearDown() override
    {
        if (m_original.isValid())
            PreferencesManager::instance()->setValue(PreferencesManager::T6OutputInterface, m_original);
        OperatorTest::TearDown();
    }

    QVariant m_original = PreferencesManager::instance()->value(PreferencesManager::T6OutputInterface);
};

TEST_F(OperatorAdapterTest, AnAdapterChosenForAShowOpenedOfflineReachesTheDevices)
{
    OPERATOR_REQUIRE_NETWORK();
    const QString link = program().network()->controllerLink();
    NodeController *nodes = program().nodeController();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    // An emulator left by an earlier case in this process may have answered first: what counts
    // is that the controller knows the devices.
    const NodeAddress firstDevice(MacAddress{0x02, 0, 0, 0, 0x0a, 0x01}, 1, 1);
    ASSERT_TRUE(waitFor([&] { return nodes->nodeObjectId(firstDevice) >= 0; }, KelTest::kHangDeadlineMs))
        << "the start-up adapter's devices were never found";
    ASSERT_TRUE(programHolds({"02:00:00:00:0a:01"}, 4)) << "the wall's devices were not taken";

    // Offline while the show runs: the devices are let go and the device network stops.
    int from = devices.peer().lineCount();
    ASSERT_TRUE(chooseOutputAdapter(kOffline)) << "\"T6 Out\" does not offer \"" << qPrintable(kOffline) << "\"";
    EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx Unjoin .*dst=02:00:00:00:0a:01 "), from, KelTest::kHangDeadlineMs))
        << "the devices were not let go";
    EXPECT_FALSE(nodes->isStarted());
    EXPECT_TRUE(nodes->openedAdapters().empty());
    EXPECT_LT(nodes->nodeObjectId(firstDevice), 0) << "a device of the stopped network is still listed";

    // A show opened offline polls nobody.
    from = devices.peer().lineCount();
    ASSERT_TRUE(program().openFreshShow());
    EXPECT_FALSE(nodes->isStarted());
    settle(500);
    EXPECT_FALSE(devices.waitForLine(QStringLiteral("^rx Poll "), from, 0)) << "polled while offline";

    ASSERT_TRUE(chooseOutputAdapter(link)) << "\"T6 Out\" does not offer " << qPrintable(link);
    EXPECT_EQ(program().application()->outputInterfaceIndex(), NetworkAdapters::indexOfName(link.toStdString()));
    EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx Poll "), from, KelTest::kHangDeadlineMs)) << "no poll reached the devices";
    EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx Join .*dst=02:00:00:00:0a:02 "), from, KelTest::kHangDeadlineMs))
        << "the devices on the chosen adapter were never joined";
    EXPECT_TRUE(waitFor([&] { return nodes->nodeObjectId(firstDevice) >= 0; }, KelTest::kHangDeadlineMs));
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

} // namespace
} // namespace Operator
