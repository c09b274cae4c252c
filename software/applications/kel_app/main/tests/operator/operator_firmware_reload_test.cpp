// A firmware reload run from the Setup page's prompt ("Update Devices") on emulated units whose
// flash answers are slowed, and cancelled with the mouse while it runs: the click goes through
// the window system's queue as the operator's does.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_mouse.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/widgets/devices/discovered_devices_widget.h"
#include "kel_app/widgets/dialogs/device_and_firmware_library_dialog.h"
#include "kel_app/widgets/dialogs/firmware_reload_dialog.h"
#include "fixture_features/firmware/firmware_library.h"
#include "fixture_features/widgets/fixture_firmware_delegate.h"
#include "pylon_core/version/software_version.h"

#include "../../../../../components/fixture_features/tests/bundle_files.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace Operator {
namespace {

const FixtureTypeKey kTile{1, 10, 1, 0};
const char *const kUnits[] = {"02:00:00:00:0a:01", "02:00:00:00:0a:02"};

// The flash requests a device of `unit` got so far ("erases=... writes=..." of flash-stats).
QString flashRequests(EmulatedDevices &devices, const char *unit, int device)
{
    QStringList output;
    devices.command(QStringLiteral("flash-stats %1 %2").arg(QLatin1String(unit)).arg(device), &output);
    const QRegularExpression counts(QStringLiteral("erases=(\\d+) writes=(\\d+)"));
    for (const QString &line : output) {
        const QRegularExpressionMatch m = counts.match(line);
        if (m.hasMatch())
            return QStringLiteral("erases=%1 writes=%2").arg(m.captured(1), m.captured(2));
    }
    return QStringLiteral("?");
}

class OperatorFirmwareReloadTest : public OperatorTest
{
};

// The library holds 1.2.0 for the "Tile 500" (four flash sectors, a block each); the eight panels
// run 1.0.0 and answer each flash request 150 ms late. The prompt's "Update Devices" lists them;
// Reload is clicked. Once the second panel is being reprogrammed the operator clicks Cancel: the
// question comes while the run goes on, with the first panel's row already "Completed"; Yes
// stops the run after the block at hand. The panels not reached read "Cancelled" and got no
// flash request; the table stays, with Close in Cancel's place, until the operator closes it.
TEST_F(OperatorFirmwareReloadTest, CancelClickedDuringAReloadAsksAndStopsTheRun)
{
    OPERATOR_REQUIRE_NETWORK();
    QTemporaryDir folder;
    const QString bundle = folder.filePath(QStringLiteral("tile-1.2.0.t6fw"));
    BundleFiles::writeBundle(bundle, {{"bundle.xml", BundleFiles::bundleXml(BundleFiles::simpleBundleBody(1, 10, 1, "1.2.0"))},
                                      {"fw.srec", BundleFiles::srecFile(4096, QByteArray(1024, 'f'))}});
    ASSERT_NO_FATAL_FAILURE(throughTheLibraryDialog(bundle));
    // The Device & Firmware Library again: the tile's only version chosen in its list.
    {
        ModalScript script;
        script.when<DeviceAndFirmwareLibraryDialog>([](DeviceAndFirmwareLibraryDialog *dialog) {
            const QList<FixtureFirmwareEditor *> editors = dialog->findChildren<FixtureFirmwareEditor *>();
            if (editors.size() == 1) {
                editors.front()->setFocus();
                // A key on a closed list takes the item it moves to.
                QTest::keyClick(editors.front(), Qt::Key_Down);
            }
            dialog->accept();
        });
        ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Device & Firmware Library"))));
        ASSERT_TRUE(waitFor([&script] { return script.done(); }));
    }
    FirmwareLibrary *firmware = program().application()->firmwareLibrary();
    ASSERT_TRUE(firmware);
    ASSERT_EQ(Pylon::SoftwareVersion::toString(firmware->firmwareVersion(kTile), true), QStringLiteral("1.2.0"));

    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(2, 4, "\"2\": \"01000000\""))) << qPrintable(devices.error());
    for (const char *unit : kUnits)
        ASSERT_TRUE(devices.command(QStringLiteral("flash-fault %1 all any 1 100000 delay:150").arg(QLatin1String(unit))));

    window()->show();
    auto *discovered = setupPage()->findChild<DiscoveredDevicesWidget *>();
    ASSERT_TRUE(discovered && discovered->prompt());
    QPushButton *update = discovered->prompt()->button();
    ASSERT_TRUE(waitFor([update] { return update->isVisible(); }))
        << "no firmware prompt: the panels' firmware version was never read";
    click(update, update->rect().center());
    // The dialog deletes itself once closed.
    QPointer<FirmwareReloadDialog> dialog;
    ASSERT_TRUE(waitFor([&dialog] {
        dialog = qobject_cast<FirmwareReloadDialog *>(QApplication::activeModalWidget());
        return dialog != nullptr;
    })) << "Update Devices opened no reload";
    QTableWidget *table = dialog->table();
    ASSERT_EQ(table->rowCount(), 8);
    const auto progress = [table](int row) { return table->item(row, FirmwareReloadDialog::ProgressColumn)->text(); };
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(table->item(row, FirmwareReloadDialog::CurrentColumn)->text(), QStringLiteral("1.0.0")) << row;
        EXPECT_EQ(table->item(row, FirmwareReloadDialog::TargetColumn)->text(), QStringLiteral("1.2.0")) << row;
    }

    // The operator acts from a timer while the run goes on, as a person does beside it.
    QString question;
    QString firstRowAtQuestion;
    int stage = 0;
    QTimer operatorHand;
    operatorHand.setInterval(50);
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        if (!dialog)
            return;
        if (stage == 0 && dialog->currentRow() >= 1) {
            queueClick(dialog->cancelButton(), dialog->cancelButton()->rect().center());
            stage = 1;
        } else if (stage == 1 && dialog->confirmation() && dialog->confirmation()->isVisible()) {
            question = dialog->confirmation()->text() + QLatin1Char('|') + dialog->confirmation()->informativeText();
            firstRowAtQuestion = progress(0);
            QAbstractButton *yes = dialog->confirmation()->button(QMessageBox::Yes);
            queueClick(yes, yes->rect().center());
            stage = 2;
        }
    });
    operatorHand.start();
    queueClick(dialog->reloadButton(), dialog->reloadButton()->rect().center());
    const bool ended = waitFor([&dialog] { return !dialog || !dialog->closeButton()->isHidden(); }, 120000);
    operatorHand.stop();
    ASSERT_TRUE(ended) << "the run did not end";
    ASSERT_TRUE(dialog) << "the dialog closed as the run ended";

    EXPECT_EQ(question, QStringLiteral("All incomplete firmware reload operations will be cancelled.|Do you want to continue?"))
        << "Cancel asked nothing while the run went on";
    EXPECT_EQ(firstRowAtQuestion, QStringLiteral("Completed")) << "a finished row did not say so as it finished";
    EXPECT_EQ(progress(0), QStringLiteral("Completed"));
    EXPECT_EQ(progress(1), QStringLiteral("Cancelled")) << "Yes did not stop the panel at hand";
    for (int row = 2; row < 8; ++row)
        EXPECT_EQ(progress(row), QStringLiteral("Cancelled")) << "row " << row;
    // At the panels: the six not reached got no flash request.
    QStringList requests;
    for (const char *unit : kUnits)
        for (int device = 1; device <= 4; ++device)
            requests << flashRequests(devices, unit, device);
    EXPECT_EQ(requests.count(QStringLiteral("erases=0 writes=0")), 6) << qPrintable(requests.join(QStringLiteral(", ")));

    settle(200);
    ASSERT_TRUE(dialog && dialog->isVisible()) << "the table closed unseen";
    EXPECT_TRUE(dialog->cancelButton()->isHidden());
    QPushButton *close = dialog->closeButton();
    click(close, close->rect().center());
    EXPECT_TRUE(waitFor([] { return !qobject_cast<FirmwareReloadDialog *>(QApplication::activeModalWidget()); }));
}

} // namespace
} // namespace Operator
