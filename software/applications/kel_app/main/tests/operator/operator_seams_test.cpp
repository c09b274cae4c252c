// Places where one part of the program must hear another, driven as the operator drives them:
// a device that drops out while selected, the show's boxes over the main window, and a preset
// recalled again over devices changed since.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"

#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/devices/discovered_devices_widget.h"
#include "kel_app/widgets/devices/node_tree_views.h"
#include "edmx/edmx_common/platform/network_adapters.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"

#include "kel_selection_manager.h"
#include "network_comms/controller/node_controller.h"
#include "node_tree_model.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

namespace Operator {
namespace {

int nodeOfUnit(const QString &unit, uint8_t device)
{
    NodeController *nodes = program().nodeController();
    MacAddress mac{};
    const QStringList bytes = unit.split(QLatin1Char(':'));
    for (int i = 0; i < 6 && i < bytes.size(); ++i)
        mac[size_t(i)] = uint8_t(bytes[i].toUInt(nullptr, 16));
    return nodes ? nodes->nodeObjectId(NodeAddress(mac, device, device)) : -1;
}

using OperatorSeamsTest = OperatorTest;

// A device clicked in Discovered Devices whose unit then falls silent: once the program drops
// it, it is no longer selected.
TEST_F(OperatorSeamsTest, ADeviceThatDropsOutLeavesTheSelection)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    const QString unit = QStringLiteral("02:00:00:00:0a:02");
    // Every device is listed before the click, so the list it lands on no longer changes.
    NodeTreeModel *tree = program().nodeTree();
    auto allListed = [&] {
        for (const QString &each : {QStringLiteral("02:00:00:00:0a:01"), unit}) {
            for (uint8_t device = 1; device <= 4; ++device) {
                const int found = nodeOfUnit(each, device);
                if (found < 0 || !tree->indexForArchiveKey(ShowObjects::NODE_ARRAY_ID, uint32_t(found)).isValid())
                    return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(waitFor(allListed, KelTest::kHangDeadlineMs)) << "the eight devices were not all listed";
    const uint32_t node = uint32_t(nodeOfUnit(unit, 1));

    QWidget *setup = window()->page(MainWindow::SetupPage);
    auto *discovered = setup->findChild<DiscoveredDevicesWidget *>();
    ASSERT_TRUE(discovered);
    for (QTabWidget *tabs : setup->findChildren<QTabWidget *>()) {
        if (tabs->indexOf(discovered) >= 0)
            tabs->setCurrentWidget(discovered);
    }
    discovered->show();
    discovered->view()->expandAll();
    // Rows of the devices' later details can still arrive and be laid out: the click waits until
    // the device's row is drawn in the list, as the operator waits to see it.
    QModelIndex row;
    QPoint onRow;
    const bool drawn = waitFor([&] {
        row = tree->indexForArchiveKey(ShowObjects::NODE_ARRAY_ID, node);
        if (!row.isValid())
            return false;
        discovered->view()->scrollTo(row);
        const QRect rect = discovered->view()->visualRect(row);
        onRow = rect.center();
        return !rect.isEmpty() && discovered->view()->viewport()->rect().contains(onRow)
            && discovered->view()->indexAt(onRow) == row;
    });
    ASSERT_TRUE(drawn) << "the device's row is not drawn in the list";
    click(discovered->view()->viewport(), onRow);
    KELSelectionManager *selection = KELSelectionManager::instance();
    ASSERT_TRUE(selection->isSelected(ShowObjects::NODE_ARRAY_ID, node)) << "the click did not select the device";

    ASSERT_TRUE(devices.command(QStringLiteral("silence %1 on").arg(unit)));
    ASSERT_TRUE(waitFor([&] { return !Archive::getObject(ShowObjects::NODE_ARRAY_ID, node); }, KelTest::kHangDeadlineMs))
        << "the silent device was not dropped";
    EXPECT_TRUE(waitFor([&] { return !selection->isSelected(ShowObjects::NODE_ARRAY_ID, SelectionManager::allIds); }))
        << "the dropped device is still selected";
    EXPECT_EQ(selection->kind(), KELSelectionManager::NoKind);
}

// Showfiles, Open, a read-only show, Cancel instead of a copy: both boxes of the show's life
// cycle open over the main window.
TEST_F(OperatorSeamsTest, TheShowsBoxesOpenOverTheMainWindow)
{
    QString error;
    const QString path = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    KelTest::ScriptedPrompts prompts;
    prompts.choose(path).pressCustom(1).press(QMessageBox::Ok);
    ModalScript script;
    script.when<FileOperationsDialog>([](FileOperationsDialog *dialog) {
        dialog->operationButton(FileOperationsDialog::Open)->click();
    });
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Showfiles"))));
    ASSERT_TRUE(waitFor([&] { return script.done() && prompts.allAnswered(); }));

    ASSERT_EQ(prompts.messages().size(), 2u);
    EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Loading read-only show"));
    EXPECT_EQ(prompts.messages()[1].title, QStringLiteral("Load error"));
    for (size_t i = 0; i < prompts.messageParents().size(); ++i)
        EXPECT_EQ(prompts.messageParents()[i].data(), window()) << qPrintable(prompts.messages()[i].title);
}

// Preset 1 stores the devices' brightness. Recalled with F1, then a device is turned down on
// its own, then F1 again: the stored brightness goes to the devices again, although the working
// preset already held it.
TEST_F(OperatorSeamsTest, RecallingAPresetAgainWritesItsDeviceSettingsAgain)
{
    OPERATOR_REQUIRE_NETWORK();
    QByteArray units = tileUnits();
    units.replace("\"features\": {\"0\": \"", "\"features\": {\"6\": \"8000\", \"0\": \"");
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(units)) << qPrintable(devices.error());
    Pylon::bitvector reported(ShowObjects::MAX_N_NODES);
    ASSERT_TRUE(waitFor([&] {
        int count = 0;
        for (Archive::ArrayIterator<ShowObjects::Node> it(Archive::iterate(ShowObjects::NODE_ARRAY_ID)); it.next();) {
            if (!it.current()->featureValue(6, false).isEmpty()) {
                reported.set(uint64_t(it.current()->objectId()));
                ++count;
            }
        }
        return count >= 8;
    }, KelTest::kHangDeadlineMs)) << "the devices' brightness was not reported";
    ASSERT_TRUE(programHolds({"02:00:00:00:0a:01", "02:00:00:00:0a:02"}, 4)) << "the wall's devices were not taken";
    ASSERT_TRUE(ArchiveCommands::savePreset(1, QStringLiteral("Devices"), 0, ShowObjects::CapturePreset::Feature, reported));

    PreferencesManager::instance()->setValue(PreferencesManager::EnablePresetShortcuts, true);
    window()->show();
    window()->activateWindow();
    const QString written = QStringLiteral("^rx FeatureWrite .*dst=02:00:00:00:0a:01 .*records=([^ ]*,)?6:8000");
    int from = devices.peer().lineCount();
    QApplication::setActiveWindow(window());
    QTest::keyClick(window(), Qt::Key_F1);
    ASSERT_TRUE(devices.waitForLine(written, from, KelTest::kHangDeadlineMs)) << "the first recall wrote nothing\n"
        << qPrintable(devices.peer().lines().mid(from).filter(QStringLiteral("FeatureWrite")).join(QLatin1Char('\n')));

    const int node = nodeOfUnit(QStringLiteral("02:00:00:00:0a:01"), 1);
    ASSERT_GE(node, 0);
    const auto brightness = [node] {
        const auto found = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, node);
        return found ? found->featureValue(6, false).toHex() : QByteArray();
    };
    ASSERT_TRUE(waitFor([&] { return brightness() == "8000"; }, KelTest::kHangDeadlineMs)) << brightness().constData();
    const int changed = devices.peer().lineCount();
    ASSERT_TRUE(devices.command(QStringLiteral("feature 02:00:00:00:0a:01 1 6 2000")));
    ASSERT_TRUE(waitFor([&] { return brightness() == "2000"; }, KelTest::kHangDeadlineMs)) << "the change was not reported\n"
        << qPrintable(devices.peer().lines().mid(changed).filter(QStringLiteral("0a:01")).join(QLatin1Char('\n')));

    from = devices.peer().lineCount();
    QApplication::setActiveWindow(window());
    QTest::keyClick(window(), Qt::Key_F1);
    EXPECT_TRUE(devices.waitForLine(written, from, KelTest::kHangDeadlineMs)) << "the recall again did not restore the device";
    EXPECT_TRUE(waitFor([&] { return brightness() == "8000"; }, KelTest::kHangDeadlineMs)) << brightness().constData();
}

} // namespace
} // namespace Operator
