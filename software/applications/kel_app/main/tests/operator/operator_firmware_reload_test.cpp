// A firmware reload run from the Setup page's prompt ("Update Devices") on emulated units whose
// flash answers are slowed, and cancelled with the mouse while it runs: the click goes through
// the window system's queue as the operator's does. And a reload ended from outside: its next
// start names the panel it left part-way.

#include "composed_program.h"
#include "operator_calibrated_panel.h"
#include "operator_device_cells.h"
#include "operator_device_waits.h"
#include "operator_helpers.h"
#include "operator_mouse.h"
#include "operator_read_lines.h"
#include "operator_private_display.h"
#include "operator_signalled_copy.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"
#include "support/scripted_prompts.h"

#include "prompt/prompt.h"

#include "kel_app/appengine/calibration/service/calibration_tweaker.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/widgets/calibration/fixture_adjuster_widget.h"
#include "kel_app/widgets/calibration/manual_adjustment_widget.h"
#include "network_comms/controller/node_controller.h"
#include "kel_app/widgets/device_setup/quick_addressing_tool.h"
#include "kel_app/widgets/device_setup/unconfig_confirm_message_box.h"
#include "kel_app/widgets/devices/discovered_devices_widget.h"
#include "kel_app/widgets/dialogs/device_and_firmware_library_dialog.h"
#include "kel_app/widgets/dialogs/firmware_reload_dialog.h"
#include "sections/small_widgets.h"
#include "containers/semi_scroll_area.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "fixture_features/firmware/firmware_library.h"
#include "fixture_features/widgets/fixture_firmware_delegate.h"
#include "pylon_core/version/software_version.h"

#include "../../../../../components/fixture_features/tests/bundle_files.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <optional>

namespace Operator {
namespace {

const char *const kUnits[] = {"02:00:00:00:0a:01", "02:00:00:00:0a:02"};

// The flash requests a device of `unit` got so far ("erases=... writes=..." of flash-stats).
QString flashRequests(EmulatedDevices &devices, const QString &unit, int device)
{
    QStringList output;
    devices.command(QStringLiteral("flash-stats %1 %2").arg(unit).arg(device), &output);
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

// How many resets a device of `unit` got ("resets=" of its state).
int resetsOf(EmulatedDevices &devices, const QString &unit, int device)
{
    QStringList output;
    devices.command(QStringLiteral("state %1 %2").arg(unit).arg(device), &output);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(" resets=(\\d+)")).match(output.join(' '));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The emulated panel a row of the reload table names ("02:00:00:00:0a:01, 3": unit, device).
std::pair<QString, int> panelOfRow(const QTableWidget *table, int row)
{
    const QString mac = table->item(row, FirmwareReloadDialog::MacColumn)->text();
    return {mac.section(QLatin1Char(','), 0, 0).trimmed(), mac.section(QLatin1Char(','), 1, 1).trimmed().toInt()};
}

// The library holds 1.2.0 for the "Tile 500" (four flash sectors, a block each); the eight panels
// run 1.0.0 and answer each flash request 150 ms late. The prompt's "Update Devices" lists them;
// Reload is clicked. Once the second panel is being reprogrammed the operator asks to stop the
// run, with Cancel or with the window's close button: the question comes while the run goes on,
// with the first panel's row already "Completed".
// - Yes at once: the second panel stops after the block at hand, erased and partly written: its
//   row says so, it is not restarted and it is named below the table and on the Setup page.
// - The question left open until the second panel is done: no further panel is started behind
//   it; Yes then stops the run there.
// The panels not reached read "Cancelled" and got no flash request; the table stays, with Close
// in Cancel's place, until the operator closes it.
TEST_F(OperatorFirmwareReloadTest, AReloadStoppedDuringARunAsksAndNamesWhatItLeftPartWay)
{
    OPERATOR_REQUIRE_NETWORK();
    QTemporaryDir folder;
    ASSERT_NO_FATAL_FAILURE(holdTileFirmware(folder));
    window()->show();

    enum Ask { CancelButton, CloseButton };
    const QString partWay = QStringLiteral("Stopped part-way: reload needed");
    const struct
    {
        const char *name;
        Ask ask;
        bool yesAtOnce;
        QString second; // the second panel's row at the end
    } cases[] = {
        {"Cancel, Yes at once", CancelButton, true, partWay},
        {"the window's close button, Yes at once", CloseButton, true, partWay},
        {"Cancel, the question open past the second panel", CancelButton, false, QStringLiteral("Completed")},
    };
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(2, 4, "\"2\": \"01000000\""))) << qPrintable(devices.error());
    for (const char *unit : kUnits)
        ASSERT_TRUE(devices.command(QStringLiteral("flash-fault %1 all any 1 100000 delay:150").arg(QLatin1String(unit))));
    // What each panel got so far: the cases run on the same panels one after another.
    const auto allRequests = [&devices] {
        QStringList requests;
        for (const char *unit : kUnits)
            for (int device = 1; device <= 4; ++device)
                requests << flashRequests(devices, QLatin1String(unit), device);
        return requests;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);

        auto *discovered = setupPage()->findChild<DiscoveredDevicesWidget *>();
        ASSERT_TRUE(discovered && discovered->prompt());
        QPushButton *update = discovered->prompt()->button();
        // A panel restarted by the case before is read again first.
        ASSERT_TRUE(waitFor([update] { return update->isVisible() && program().nodeController()->firmwareMismatchCount() == 8; },
                            KelTest::kHangDeadlineMs))
            << "no firmware prompt for the eight panels: their firmware version was never read";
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
        const QStringList before = allRequests();
        const std::pair<QString, int> first = panelOfRow(table, 0);
        const std::pair<QString, int> second = panelOfRow(table, 1);
        const std::pair<QString, int> third = panelOfRow(table, 2);
        const int resetsBefore[2] = {resetsOf(devices, first.first, first.second), resetsOf(devices, second.first, second.second)};
        const QString thirdBefore = flashRequests(devices, third.first, third.second);
        for (int row = 0; row < 8; ++row) {
            EXPECT_EQ(table->item(row, FirmwareReloadDialog::CurrentColumn)->text(), QStringLiteral("1.0.0")) << row;
            EXPECT_EQ(table->item(row, FirmwareReloadDialog::TargetColumn)->text(), QStringLiteral("1.2.0")) << row;
        }

        // The operator acts from a timer while the run goes on, as a person does beside it.
        QString question;
        QString firstRowAtQuestion;
        QString thirdPanelBehindQuestion;
        int stage = 0;
        QTimer operatorHand;
        operatorHand.setInterval(50);
        QObject::connect(&operatorHand, &QTimer::timeout, [&] {
            if (!dialog)
                return;
            QMessageBox *box = dialog->confirmation();
            if (stage == 0 && dialog->currentRow() >= 1) {
                if (c.ask == CancelButton)
                    queueClick(dialog->cancelButton(), dialog->cancelButton()->rect().center());
                else
                    queueClose(dialog);
                stage = 1;
            } else if (stage == 1 && box && box->isVisible()) {
                question = box->text() + QLatin1Char('|') + box->informativeText();
                firstRowAtQuestion = progress(0);
                // What the row shows: its text, not a bar over it.
                const QRect cell = table->visualRect(table->model()->index(0, FirmwareReloadDialog::ProgressColumn));
                for (const QProgressBar *bar : table->viewport()->findChildren<QProgressBar *>())
                    if (bar->isVisible() && bar->geometry().intersects(cell))
                        firstRowAtQuestion += QStringLiteral(" under a progress bar at %1").arg(bar->value());
                stage = c.yesAtOnce ? 3 : 2;
            } else if (stage == 2 && !progress(1).isEmpty()) {
                // The second panel is done; the third would have a second to start behind the question.
                stage = 20;
            } else if (stage >= 20 && ++stage == 40) {
                const QString now = flashRequests(devices, third.first, third.second);
                thirdPanelBehindQuestion = now == thirdBefore ? QStringLiteral("untouched") : now;
                stage = 3;
            }
            if (stage == 3) {
                QAbstractButton *yes = box->button(QMessageBox::Yes);
                queueClick(yes, yes->rect().center());
                stage = 4;
            }
        });
        operatorHand.start();
        queueClick(dialog->reloadButton(), dialog->reloadButton()->rect().center());
        const bool ended = waitFor([&dialog] { return !dialog || !dialog->closeButton()->isHidden(); }, 120000);
        operatorHand.stop();
        ASSERT_TRUE(ended) << "the run did not end";
        ASSERT_TRUE(dialog) << "the dialog closed as the run ended";

        EXPECT_EQ(question, QStringLiteral("All incomplete firmware reload operations will be cancelled.|Do you want to continue?"))
            << "the operator's ask during the run asked nothing";
        EXPECT_EQ(firstRowAtQuestion, QStringLiteral("Completed")) << "a finished row did not say so as it finished";
        if (!c.yesAtOnce)
            EXPECT_EQ(thirdPanelBehindQuestion, QStringLiteral("untouched")) << "a panel was started behind the question";
        EXPECT_EQ(progress(0), QStringLiteral("Completed"));
        EXPECT_EQ(progress(1), c.second);
        for (int row = 2; row < 8; ++row)
            EXPECT_EQ(progress(row), QStringLiteral("Cancelled")) << "row " << row;
        // At the panels: the six not reached got no flash request; a part-way panel is not reset.
        const QStringList requests = allRequests();
        int untouched = 0;
        for (int i = 0; i < requests.size(); ++i)
            untouched += requests[i] == before[i];
        EXPECT_EQ(untouched, 6) << qPrintable(requests.join(QStringLiteral(", ")));
        EXPECT_TRUE(waitFor([&] { return resetsOf(devices, first.first, first.second) == resetsBefore[0] + 1; }))
            << "the completed panel was not restarted";
        const QString secondMac = table->item(1, FirmwareReloadDialog::MacColumn)->text();
        if (c.second == partWay) {
            EXPECT_EQ(resetsOf(devices, second.first, second.second), resetsBefore[1]) << "the panel left part-way was restarted";
            EXPECT_TRUE(dialog->summary()->isVisible() && dialog->summary()->text().contains(secondMac))
                << "the panel left part-way is not named: " << qPrintable(dialog->summary()->text());
        } else {
            EXPECT_FALSE(dialog->summary()->isVisible()) << qPrintable(dialog->summary()->text());
        }

        settle(200);
        ASSERT_TRUE(dialog && dialog->isVisible()) << "the table closed unseen";
        EXPECT_TRUE(dialog->cancelButton()->isHidden());
        QPushButton *close = dialog->closeButton();
        click(close, close->rect().center());
        EXPECT_TRUE(waitFor([] { return !qobject_cast<FirmwareReloadDialog *>(QApplication::activeModalWidget()); }));
        // The Setup page names it too, until a reload completes it.
        const QString prompt = discovered->prompt()->partWayLabel()->text();
        EXPECT_EQ(prompt.contains(secondMac), c.second == partWay) << qPrintable(prompt);
        // However short the column, every name is a hover away.
        const QString hover = discovered->prompt()->partWayLabel()->toolTip();
        EXPECT_EQ(hover.contains(secondMac), c.second == partWay) << qPrintable(hover);
    }
}

// The names of the panels the copy's "many" notes as left part-way.
constexpr int kManyPartWay = 40;
QString manyPartWayName(int device)
{
    return QStringLiteral("SN-PW%1 (02:00:00:00:0b:%2, 1)").arg(device, 2, 10, QLatin1Char('0')).arg(device, 2, 16, QLatin1Char('0'));
}

// The variable that runs the copy below: "start" reports what the Setup page's prompt says at the
// start; "note" leaves notes of reloads left part-way as earlier runs did, "many" forty of them;
// "reload" starts a reload and runs until ended from outside; "cancel" and "close" start one and
// stop it as the operator does, with Cancel or the dialog's close button and Yes, once a panel is
// being written, then run until ended from outside ("close-asked": the question that close opens is
// left open, said once it shows); "last" and "last-cancel" do so once the panel's
// last block is under way; "silent-write" and "silent-erase" once the panel leaves a write or an
// erase unanswered; "store" runs a calibration store until ended from outside; "quick" runs Quick
// Addressing until ended from outside while the panels take their temporary numbers.
const char kReloadEndedVariable[] = "KEL_OPERATOR_RELOAD_ENDED";

// In the copy: `red` typed in the Fixture Adjuster on the panel it adjusts, its preview over, and
// Store to Fixtures ready to be clicked.
void typeRed(const QString &red)
{
    auto *adjuster = program().mainWindow()->findChild<FixtureAdjusterWidget *>();
    ASSERT_TRUE(adjuster);
    QSpinBox *spin = adjuster->manualAdjustment()->spinBox(0);
    ASSERT_TRUE(waitFor([spin] { return spin->isEnabled(); })) << "the red level cannot be typed";
    DeviceCells::typeOver(spin, red);
    Calibration::CalibrationTweaker *tweaker = Calibration::CalibrationTweaker::instance();
    QPushButton *store = CalibratedPanel::storeButton();
    ASSERT_TRUE(store);
    ASSERT_TRUE(waitFor([tweaker] { return tweaker->isPreviewPending(); })) << "the typed level is not previewed";
    ASSERT_TRUE(waitFor([store, tweaker] { return !tweaker->isPreviewPending() && store->isEnabled() && !tweaker->isBusy(); }))
        << "Store to Fixtures is refused";
    for (QWidget *parent = store->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<SemiScrollArea *>(parent)) {
            area->ensureWidgetVisible(store);
            break;
        }
    }
}

// In the copy: a wall of one calibrated panel of two modules, running a Field Adjusted bank of
// an earlier store (Red 85); Red 50 typed and Store to Fixtures clicked with every flash request
// answered 150 ms late. Said once the first module is erased and being written, for the case to
// end the program; once it has ended, the flash requests the store sent to the panel, the bank
// the panel runs and what each module's Field Adjusted bank holds. `refused`: the window is
// closed then, as the window manager closes it, and the real box that refuses the close is left
// open; said once it shows. `failing`: from the first module's write on, the panel fails each write.
void storeUntilEnded(bool refused, bool failing)
{
    CalibratedPanel panel;
    WallShow wall;
    ASSERT_NO_FATAL_FAILURE(panel.describeWall(wall));
    QString error;
    const QString path = program().writeShow(wall, &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    EmulatedDevices devices;
    QString skip;
    if (!panel.startDevices(devices, skip)) {
        std::printf("report: set-up failed %s\n", qPrintable(skip));
        std::fflush(stdout);
        return;
    }
    const char *const unit = CalibratedPanel::kUnit;
    const uint32_t fixture = objectIdOfFixtureNumber(1);
    ASSERT_TRUE(waitFor([fixture] { return bool(Archive::getObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, fixture)); }))
        << "the panel's device was not linked to fixture 1";
    ASSERT_TRUE(panel.adjustPanel(fixture)) << "the panel's banks were not read";
    Calibration::CalibrationTweaker *tweaker = Calibration::CalibrationTweaker::instance();
    QPushButton *store = CalibratedPanel::storeButton();
    // The earlier store, at the panel's own pace.
    ASSERT_NO_FATAL_FAILURE(typeRed(QStringLiteral("85")));
    click(store, store->rect().center());
    ASSERT_TRUE(waitFor([&] { return !tweaker->isBusy() && CalibratedPanel::runningBank(devices) == QLatin1String("FieldAdjusted"); },
                        KelTest::kHangDeadlineMs))
        << "the earlier store did not end on the Field Adjusted bank";
    ASSERT_NO_FATAL_FAILURE(typeRed(QStringLiteral("50")));
    ASSERT_TRUE(devices.command(QStringLiteral("flash-fault %1 all any 1 100000 delay:150").arg(QLatin1String(unit))));
    const QString before = flashRequests(devices, QLatin1String(unit), 1);
    const int from = devices.peer().lineCount();
    // The box that refuses the close is the real one, which nobody answers.
    Pylon::QtPromptHandler realBoxes;
    std::optional<Pylon::Prompt::ScopedHandler> realBoxesInstalled;
    if (refused)
        realBoxesInstalled.emplace(&realBoxes);
    bool closed = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QRegularExpressionMatch counts =
            QRegularExpression(QStringLiteral("erases=(\\d+) writes=(\\d+)")).match(flashRequests(devices, QLatin1String(unit), 1));
        const QRegularExpressionMatch was = QRegularExpression(QStringLiteral("erases=(\\d+) writes=(\\d+)")).match(before);
        if (closed) {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(top);
                if (box && box->isVisible() && box->windowTitle() == QLatin1String("Calibration Operation Running")) {
                    watch.stop();
                    std::printf("report: refused\n");
                    std::fflush(stdout);
                }
            }
            return;
        }
        if (tweaker->isBusy() && counts.hasMatch() && was.hasMatch() && counts.captured(1).toInt() > was.captured(1).toInt()
            && counts.captured(2).toInt() > was.captured(2).toInt()) {
            if (failing) {
                devices.command(QStringLiteral("flash-fault %1 all clear").arg(QLatin1String(unit)));
                devices.command(QStringLiteral("flash-fault %1 all write 1 100000 fail").arg(QLatin1String(unit)));
            }
            std::printf("report: storing\n");
            std::fflush(stdout);
            if (!refused) {
                watch.stop();
                return;
            }
            closed = true;
            queueClose(program().mainWindow());
        }
    });
    watch.start();
    queueClick(store, store->rect().center());
    QCoreApplication::exec();
    // Each flash request of the store: its kind and address, in order, once all are read.
    devices.command(QStringLiteral("counts"));
    const QRegularExpression request(QStringLiteral("^rx Flash(Erase|Write)Request .*dst=%1 .*address=(\\S+)").arg(QLatin1String(unit)));
    const QStringList lines = devices.peer().lines();
    for (int i = from; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = request.match(lines[i]);
        if (m.hasMatch())
            std::printf("report: request %s %s\n", qPrintable(m.captured(1)), qPrintable(m.captured(2)));
    }
    // What the panel runs, and what each module's Field Adjusted bank holds: the new level, the
    // earlier one, or neither ("date" is its store time).
    std::printf("report: running %s\n", qPrintable(CalibratedPanel::runningBank(devices)));
    for (int module = 0; module < 2; ++module) {
        for (const char *levels : {"50", "85"}) {
            const QJsonObject verdict = QJsonDocument::fromJson(
                panel.fieldBankVerdict(devices, unit, module, module + 1, QStringLiteral("%1,100,100").arg(QLatin1String(levels)))
                    .toUtf8()).object();
            std::printf("report: module %d red %s valid=%d coefficients=%d date=%s\n", module, levels,
                        int(verdict.value(QStringLiteral("valid")).toBool()),
                        int(verdict.value(QStringLiteral("coefficients")).toBool()),
                        qPrintable(QString::fromUtf8(QJsonDocument(verdict.value(QStringLiteral("date")).toArray()).toJson(QJsonDocument::Compact))));
        }
    }
    std::fflush(stdout);
}

// The number an emulated panel holds (feature 0), -1 when its state cannot be read.
int heldNumber(EmulatedDevices &devices, const QString &unit, int device)
{
    QStringList output;
    if (!devices.command(QStringLiteral("state %1 %2").arg(unit).arg(device), &output))
        return -1;
    const QRegularExpression number(QStringLiteral("features=(?:\\S*,)?0:([0-9a-f]+)"));
    for (const QString &line : output) {
        const QRegularExpressionMatch match = number.match(line);
        if (match.hasMatch())
            return match.captured(1).toInt(nullptr, 16);
    }
    return -1;
}

// Where Quick Addressing is ended in the copy: from outside by the case, during the unaddressing's
// wait; or by the window's close (Alt+F4) sent inside the unaddressing's wait, inside the wait
// for the lit panel to take the number of the fixture clicked for it, or while the run waits for
// the operator's click on the lit panel's fixture; or by the window's close in the unaddressing's
// wait once a box opened there was answered by a key the window system brought.
enum class QuickEnd { FromOutside, CloseUnaddressing, CloseAssigning, CloseClicking, BoxInUnaddressing };

// A question box opened over the window from inside the unaddressing's wait, answered by Return
// as the window system brings it; what it was answered with is reported ("-1": never answered,
// ended so that the copy goes on).
void askAndAnswerByReturn(QWidget *window)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), QStringLiteral("Go on?"),
                    QMessageBox::Yes | QMessageBox::No, window);
    box.setDefaultButton(QMessageBox::Yes);
    QTimer::singleShot(0, &box, [&box] {
        if (!waitFor([&box] { return box.isActiveWindow(); }, KelTest::kHangDeadlineMs) || !box.windowHandle())
            return;
        using Queued = QWindowSystemInterface::AsynchronousDelivery;
        QWindowSystemInterface::handleKeyEvent<Queued>(box.windowHandle(), QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier,
                                                       QStringLiteral("\r"));
        QWindowSystemInterface::handleKeyEvent<Queued>(box.windowHandle(), QEvent::KeyRelease, Qt::Key_Return,
                                                       Qt::NoModifier, QStringLiteral("\r"));
    });
    QTimer::singleShot(KelTest::kHangDeadlineMs, &box, [&box] { box.done(-1); });
    const int answer = box.exec();
    std::printf("report: answered %s\n", answer == QMessageBox::Yes ? "Yes" : qPrintable(QString::number(answer)));
    std::fflush(stdout);
}

// In the copy: Quick Addressing on the wall's eight panels, Yes to unaddressing them, S pressed
// with their acknowledgements withheld (for the assigning wait, withheld only once the run lights
// its first panel, a candidate fixture then clicked); said once the wait runs, then run until
// ended. A run that goes on past the wait instead is said, and the copy ends there. What each
// panel holds once the program has ended.
void quickAddressingUntilEnded(QuickEnd end)
{
    ASSERT_TRUE(program().openFreshShow());
    MainWindow *w = program().mainWindow();
    w->setView(MainWindow::Setup);
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(2, 4))) << qPrintable(devices.error());
    ASSERT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == 8; }, KelTest::kHangDeadlineMs))
        << "the wall's panels did not take their fixtures";
    QPointer<QuickAddressingTool> tool = w->quickAddressingTool();
    ASSERT_TRUE(tool);
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Yes);
    const auto withhold = [&devices] {
        for (const char *unit : kUnits)
            devices.command(QStringLiteral("withhold-acks %1 all on").arg(QLatin1String(unit)));
    };
    const bool assigning = end == QuickEnd::CloseAssigning;
    const bool clicking = end == QuickEnd::CloseClicking;
    const auto confirmed = whenShown<UnconfigConfirmMessageBox>([&](UnconfigConfirmMessageBox *box) {
        if (!assigning && !clicking)
            withhold();
        QTest::keyClick(box, Qt::Key_S);
    });
    QTimer watch;
    watch.setInterval(20);
    bool clicked = !assigning;
    bool waited = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (clicking) {
            // The panels took their temporary numbers; the first is lit for the operator's click.
            if (!waited && tool && tool->isRunning() && !tool->isWaiting() && tool->currentDevice().value() != 0) {
                waited = true;
                watch.stop();
                std::printf("report: waiting\n");
                std::fflush(stdout);
                queueClose(w);
            }
            return;
        }
        if (!clicked && tool && tool->isRunning() && !tool->isWaiting() && tool->currentDevice().value() != 0) {
            // The lit panel's fixture: one the run still offers. Clicked as a second click would
            // not be taken for a double click of the first.
            for (uint32_t number = 1; number <= 8 && !clicked; ++number) {
                const uint32_t fixture = objectIdOfFixtureNumber(number);
                PlanFixtureItem *item = setupScene(w)->layerItem(fixture, 0);
                if (!item || item->highlight() != 2)
                    continue;
                clicked = true;
                withhold();
                QTimer::singleShot(QApplication::doubleClickInterval() + 50, w, [w, fixture] {
                    queueClick(setupView(w)->viewport(), layerPoint(w, fixture));
                });
            }
            return;
        }
        if (clicked && !waited && tool && tool->isWaiting()) {
            waited = true;
            std::printf("report: waiting\n");
            std::fflush(stdout);
            if (end == QuickEnd::FromOutside) {
                watch.stop();
            } else if (end == QuickEnd::BoxInUnaddressing) {
                watch.stop();
                QTimer::singleShot(0, w, [w] {
                    askAndAnswerByReturn(w);
                    queueClose(w);
                });
            } else {
                queueClose(w);
            }
        } else if (waited && tool && !tool->isWaiting() && tool->isRunning()) {
            watch.stop();
            std::printf("report: went on\n");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
    });
    watch.start();
    setupView(w)->setFocus();
    QTimer::singleShot(0, w, [w] { sendKeys(w, QKeySequence(QStringLiteral("Ctrl+Alt+A"))); });
    QCoreApplication::exec();
    for (const char *unit : kUnits)
        for (int device = 1; device <= 4; ++device)
            std::printf("report: held %s, %d %d\n", unit, device, heldNumber(devices, QLatin1String(unit), device));
    std::fflush(stdout);
}

// Run in the copy that the case below starts and ends.
TEST(OperatorReloadEndedFromOutside, RunInTheCopy)
{
    const QString mode = qEnvironmentVariable(kReloadEndedVariable);
    if (mode.isEmpty())
        GTEST_SKIP() << "run by the case that ends a reload from outside only";
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ASSERT_TRUE(program().application() && program().application()->started());
    program().mainWindow()->show();
    auto *discovered = setupPage()->findChild<DiscoveredDevicesWidget *>();
    ASSERT_TRUE(discovered && discovered->prompt());
    if (mode == QLatin1String("start")) {
        // The names are read whole where the page shows them: wrapped in their width, not cut.
        QLabel *partWay = discovered->prompt()->partWayLabel();
        const auto whole = [partWay] {
            return partWay->isVisible() && partWay->width() > 0 && partWay->height() >= partWay->heightForWidth(partWay->width());
        };
        waitFor(whole, 2000);
        std::printf("report: prompt %d %s|%s\n", int(discovered->prompt()->isVisible() && whole()),
                    qPrintable(discovered->prompt()->label()->text()), qPrintable(partWay->text()));
        std::printf("report: hover %s\n", qPrintable(partWay->toolTip()));
        // What the status bar says at the start.
        for (const QString &line : shownLines(program().mainWindow()))
            std::printf("report: notice %s\n", qPrintable(line));
        // No panel is online at this start: nothing is seen to run wrong firmware.
        std::printf("report: offered %d %d\n", int(discovered->prompt()->label()->isVisible()),
                    int(discovered->prompt()->button()->isVisible()));
        std::fflush(stdout);
        return;
    }
    if (mode == QLatin1String("note")) {
        // Notes as runs of this program left them: 40 and 2 days ago, and one of a version that
        // kept the name alone.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVariantMap notes;
        notes.insert(QStringLiteral("02:00:00:00:0a:01, 1"),
                     QVariantMap{{QStringLiteral("name"), QStringLiteral("SN-OLD (02:00:00:00:0a:01, 1)")},
                                 {QStringLiteral("noted"), now.addDays(-40)}});
        notes.insert(QStringLiteral("02:00:00:00:0a:01, 2"),
                     QVariantMap{{QStringLiteral("name"), QStringLiteral("SN-NEW (02:00:00:00:0a:01, 2)")},
                                 {QStringLiteral("noted"), now.addDays(-2)}});
        notes.insert(QStringLiteral("02:00:00:00:0a:01, 3"), QStringLiteral("SN-EARLIER (02:00:00:00:0a:01, 3)"));
        program().application()->settings()->setValue(QStringLiteral("FirmwareReload/PartWay"), notes);
        program().application()->settings()->sync();
        return;
    }
    if (mode == QLatin1String("many")) {
        // More panels left part-way than the page's lines hold.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVariantMap notes;
        for (int device = 1; device <= kManyPartWay; ++device)
            notes.insert(QStringLiteral("02:00:00:00:0b:%1, 1").arg(device, 2, 16, QLatin1Char('0')),
                         QVariantMap{{QStringLiteral("name"), manyPartWayName(device)}, {QStringLiteral("noted"), now}});
        program().application()->settings()->setValue(QStringLiteral("FirmwareReload/PartWay"), notes);
        program().application()->settings()->sync();
        return;
    }
    ASSERT_TRUE(program().network()) << qPrintable(program().networkSkipReason());
    if (mode == QLatin1String("store") || mode == QLatin1String("store-refused") || mode == QLatin1String("store-failing")) {
        storeUntilEnded(mode == QLatin1String("store-refused"), mode == QLatin1String("store-failing"));
        return;
    }
    if (mode == QLatin1String("quick")) {
        quickAddressingUntilEnded(QuickEnd::FromOutside);
        return;
    }
    if (mode == QLatin1String("quick-close")) {
        quickAddressingUntilEnded(QuickEnd::CloseUnaddressing);
        return;
    }
    if (mode == QLatin1String("quick-close-assigning")) {
        quickAddressingUntilEnded(QuickEnd::CloseAssigning);
        return;
    }
    if (mode == QLatin1String("quick-close-clicking")) {
        quickAddressingUntilEnded(QuickEnd::CloseClicking);
        return;
    }
    if (mode == QLatin1String("quick-box")) {
        quickAddressingUntilEnded(QuickEnd::BoxInUnaddressing);
        return;
    }
    QTemporaryDir folder;
    ASSERT_NO_FATAL_FAILURE(holdTileFirmware(folder));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(2, 4, "\"2\": \"01000000\""))) << qPrintable(devices.error());
    for (const char *unit : kUnits)
        ASSERT_TRUE(devices.command(QStringLiteral("flash-fault %1 all any 1 100000 delay:150").arg(QLatin1String(unit))));
    QPushButton *update = discovered->prompt()->button();
    ASSERT_TRUE(waitFor([update] { return update->isVisible() && program().nodeController()->firmwareMismatchCount() == 8; },
                        KelTest::kHangDeadlineMs))
        << "no firmware prompt for the eight panels";
    click(update, update->rect().center());
    QPointer<FirmwareReloadDialog> dialog;
    ASSERT_TRUE(waitFor([&dialog] {
        dialog = qobject_cast<FirmwareReloadDialog *>(QApplication::activeModalWidget());
        return dialog != nullptr;
    })) << "Update Devices opened no reload";

    // Said once the second panel is erased and partly written ("last…": once its last block is
    // under way; "silent…": once it got a request it leaves unanswered): the case ends the program
    // then, or the operator stops the run here and the case ends the program once it has stopped.
    const bool last = mode.startsWith(QLatin1String("last"));
    const QString silent = mode == QLatin1String("silent-write") ? QStringLiteral("write")
        : mode == QLatin1String("silent-erase")                  ? QStringLiteral("erase")
                                                                 : QString();
    const bool cancels = mode == QLatin1String("cancel") || mode == QLatin1String("last-cancel");
    const bool asksOnly = mode == QLatin1String("close-asked");
    const auto countsOf = [&devices](const std::pair<QString, int> &panel) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("erases=(\\d+) writes=(\\d+)"))
                                              .match(flashRequests(devices, panel.first, panel.second));
        return m.hasMatch() ? std::make_pair(m.captured(1).toInt(), m.captured(2).toInt()) : std::make_pair(-1, -1);
    };
    QTimer watch;
    watch.setInterval(50);
    bool writing = false;
    bool answered = false;
    int unansweredAfter = -1; // silent: the count of that kind of request once the panel went silent
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!dialog)
            return;
        if (writing) {
            QMessageBox *box = dialog->confirmation();
            if (asksOnly && box && box->isVisible()) {
                // The question stays open, unanswered, while the case ends the program.
                watch.stop();
                std::printf("report: asked\n");
                std::fflush(stdout);
                return;
            }
            if (!answered && box && box->isVisible()) {
                QAbstractButton *yes = box->button(QMessageBox::Yes);
                queueClick(yes, yes->rect().center());
                answered = true;
            } else if (!dialog->closeButton()->isHidden()) {
                watch.stop();
                std::printf("report: stopped\n");
                std::fflush(stdout);
            }
            return;
        }
        // The second panel: the first is complete by then.
        const int row = dialog->currentRow();
        if (row < 1)
            return;
        const std::pair<QString, int> panel = panelOfRow(dialog->table(), row);
        const std::pair<int, int> counts = countsOf(panel);
        const QString mac = dialog->table()->item(row, FirmwareReloadDialog::MacColumn)->text();
        if (!silent.isEmpty()) {
            const int ofKind = silent == QLatin1String("write") ? counts.second : counts.first;
            if (unansweredAfter < 0) {
                if (counts.first <= 0 || counts.second <= 0)
                    return;
                // From its next request of that kind on, the panel does not answer.
                const QString device = QStringLiteral("%1 %2").arg(panel.first).arg(panel.second);
                devices.command(QStringLiteral("flash-fault %1 clear").arg(device));
                devices.command(QStringLiteral("flash-fault %1 %2 1 100000 drop").arg(device, silent));
                const std::pair<int, int> armed = countsOf(panel);
                unansweredAfter = silent == QLatin1String("write") ? armed.second : armed.first;
                return;
            }
            if (ofKind <= unansweredAfter)
                return;
            watch.stop();
            std::printf("report: unanswered %s erases=%d writes=%d\n", qPrintable(mac), counts.first, counts.second);
            std::printf("report: writing %s\n", qPrintable(mac));
            std::fflush(stdout);
            return;
        }
        if (last ? counts.first >= 4 : counts.first > 0 && counts.second > 0) {
            writing = true;
            std::printf("report: writing %s\n", qPrintable(mac));
            std::fflush(stdout);
            if (cancels)
                queueClick(dialog->cancelButton(), dialog->cancelButton()->rect().center());
            else if (mode == QLatin1String("close") || asksOnly)
                queueClose(dialog);
            else
                watch.stop();
        }
    });
    watch.start();
    queueClick(dialog->reloadButton(), dialog->reloadButton()->rect().center());
    QCoreApplication::exec();
    // What each panel got, and how often it was restarted, once the program has ended.
    for (const char *unit : kUnits)
        for (int device = 1; device <= 4; ++device)
            std::printf("report: flash %s, %d %s resets=%d\n", unit, device,
                        qPrintable(flashRequests(devices, QLatin1String(unit), device)),
                        resetsOf(devices, QLatin1String(unit), device));
    std::fflush(stdout);
}

// In place of a signal: the copy runs on an X display of its own, which goes away (a logout).
// Not 0: a case that ends its copy itself names no signal with it.
constexpr int kDisplayClosed = -1;

// Runs the copy in `mode` to its end, ending it with `signalNumber` (or its display closed) once
// a line starting with `endOn` is printed; its output in `output`. Where Xvfb is not installed, a
// case that closes the display is skipped: "report: skipped " says so; a display that does not
// start is a set-up that failed: "report: set-up failed " says why.
bool runCopy(const QString &home, const char *mode, const QByteArray &endOn, QByteArray *output, int signalNumber = SIGTERM)
{
    SignalledCopy copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kSecondStartVariable), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(kKeptHomeVariable), home);
    environment.insert(QString::fromLatin1(kReloadEndedVariable), QLatin1String(mode));
    PrivateDisplay display;
    if (signalNumber == kDisplayClosed) {
        QString error;
        if (!display.start(&error)) {
            if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
                *output += "report: skipped Xvfb is not installed\n";
            else
                *output += "report: set-up failed " + error.toUtf8() + '\n';
            return true;
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display.name());
    }
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=OperatorReloadEndedFromOutside.RunInTheCopy")});
    if (!copy.waitForStarted(KelTest::kHangDeadlineMs))
        return false;
    const qint64 pid = copy.processId();
    bool signalled = false;
    const bool ended = waitFor([&] {
        *output += copy.readAll();
        for (const QByteArray &line : output->split('\n')) {
            if (!signalled && line.startsWith(endOn)) {
                if (signalNumber == kDisplayClosed)
                    display.stop();
                else
                    ::kill(pid_t(pid), signalNumber);
                signalled = true;
            }
        }
        return copy.state() == QProcess::NotRunning;
    }, 10 * KelTest::kHangDeadlineMs);
    if (!ended) {
        copy.kill();
        copy.waitForFinished(KelTest::kHangDeadlineMs);
    }
    *output += copy.readAll();
    // A copy that did not end its own way leaves its test network behind.
    for (const char *side : {"c", "p"})
        KelTest::runCommand(QStringLiteral("ip"), {"netns", "del", QStringLiteral("kel%1%2").arg(side).arg(pid)}, 5000);
    return ended;
}

// What follows `prefix` on the lines of `output` that start with it.
QStringList reported(const QByteArray &output, const QByteArray &prefix)
{
    QStringList said;
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith(prefix))
            said << QString::fromUtf8(line.mid(prefix.size()));
    return said;
}

// The program asked to end while a firmware reload writes the second of eight panels, whose
// flash answers come late: from outside (SIGTERM: a logout, a shut-down; SIGHUP: its terminal
// closed; SIGQUIT; its X display gone, as at a logout) during the write, by SIGTERM or the display
// gone after the operator stopped the run with Cancel or the dialog's close button, and by SIGTERM
// while the question that close opens is still open, unanswered: it ends as without the question.
// The run stops after the block at hand as Cancel stops it, and only then does the program end: the
// six panels it had not reached got no flash request, and the next start names the panel being
// written, and no other, as needing a reload.
// - A panel that leaves a write or an erase unanswered when the end comes gets no flash request
//   after it: the request is not sent again, no further block is started.
// - Asked to end, or stopped with Cancel, during the panel's last block: its image is whole, it is
//   restarted as a completed panel and not named.
// The program is a copy of its own (this executable started again, with folders that outlive
// it) so that it can be ended for good; the emulated panels are its own.
TEST_F(OperatorFirmwareReloadTest, AReloadEndedFromOutsideIsNamedAtTheNextStart)
{
    OPERATOR_REQUIRE_NETWORK();
    const struct
    {
        const char *name;
        const char *mode;
        const char *endOn;
        int signalNumber;
    } cases[] = {
        {"a reload, SIGTERM while the panel is written", "reload", "report: writing ", SIGTERM},
        {"a reload, SIGHUP while the panel is written", "reload", "report: writing ", SIGHUP},
        {"a reload, SIGQUIT while the panel is written", "reload", "report: writing ", SIGQUIT},
        {"a reload, the display closed while the panel is written", "reload", "report: writing ", kDisplayClosed},
        {"a reload, Cancel, Yes, then SIGTERM", "cancel", "report: stopped", SIGTERM},
        {"a reload, the dialog's close button, Yes, then SIGTERM", "close", "report: stopped", SIGTERM},
        {"a reload, the dialog's close button, SIGTERM while its question is open", "close-asked", "report: asked",
         SIGTERM},
        {"a reload, the dialog's close button, Yes, then the display closed", "close", "report: stopped", kDisplayClosed},
        {"a reload, SIGTERM while the panel leaves a write unanswered", "silent-write", "report: writing ", SIGTERM},
        {"a reload, SIGTERM while the panel leaves an erase unanswered", "silent-erase", "report: writing ", SIGTERM},
        {"a reload, SIGTERM during the panel's last block", "last", "report: writing ", SIGTERM},
        {"a reload, Cancel, Yes during the panel's last block, then SIGTERM", "last-cancel", "report: stopped", SIGTERM},
    };
    QStringList skipped; // rows the machine lacks a tool for
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QByteArray output;
        ASSERT_TRUE(runCopy(home.path(), c.mode, c.endOn, &output, c.signalNumber))
            << "the copy did not end:\n" << output.toStdString();
        // A row whose copy could not set up fails; one the machine lacks a tool for is skipped.
        const QStringList failed = reported(output, "report: set-up failed ");
        if (!failed.isEmpty()) {
            ADD_FAILURE() << "the copy's set-up failed: " << qPrintable(failed.front());
            continue;
        }
        if (!reported(output, "report: skipped ").isEmpty()) {
            skipped << QString::fromLatin1(c.name) + QStringLiteral(": ") + reported(output, "report: skipped ").front();
            continue;
        }
        // A box in the copy would wait for an operator who may be gone; the copy's cases fail on one.
        EXPECT_FALSE(output.contains("an unscripted box showed")) << output.toStdString();
        const QStringList writing = reported(output, "report: writing ");
        ASSERT_EQ(writing.size(), 1) << "the copy wrote no panel:\n" << output.toStdString();
        // At the panels: the first completed, the second stopped after its block, the rest untouched.
        const QStringList flash = reported(output, "report: flash ");
        ASSERT_EQ(flash.size(), 8) << output.toStdString();
        EXPECT_EQ(flash.filter(QStringLiteral(" erases=0 writes=0")).size(), 6)
            << "panels the run had not reached got flash requests: " << qPrintable(flash.join(QStringLiteral("; ")));
        const auto flashOf = [&flash](const QString &panel) {
            for (const QString &line : flash)
                if (line.startsWith(panel + QLatin1Char(' ')))
                    return line.section(QLatin1Char(' '), 2);
            return QString();
        };
        const auto resets = [&](const QString &panel) {
            return QRegularExpression(QStringLiteral("resets=(\\d+)")).match(flashOf(panel)).captured(1).toInt();
        };
        // The panel completed before it: the other one that got flash requests.
        QString first;
        for (const QString &line : flash)
            if (!line.contains(QLatin1String(" erases=0 writes=0")) && !line.startsWith(writing[0] + QLatin1Char(' ')))
                first = line.section(QLatin1Char(' '), 0, 1);
        EXPECT_TRUE(flashOf(first).startsWith(QLatin1String("erases=4 writes=4 "))) << qPrintable(flash.join(QStringLiteral("; ")));
        // Not answering, the panel got no flash request after the one it left unanswered.
        const QStringList unanswered = reported(output, "report: unanswered ");
        if (QByteArray(c.mode).startsWith("silent")) {
            ASSERT_EQ(unanswered.size(), 1) << output.toStdString();
            const QString counts = unanswered[0].section(QLatin1Char(' '), 2);
            EXPECT_TRUE(flashOf(writing[0]).startsWith(counts + QLatin1Char(' ')))
                << "requests after the one left unanswered: " << qPrintable(counts) << " then "
                << qPrintable(flashOf(writing[0]));
        }
        // Ended during its last block, the panel holds its whole image and is restarted as the
        // first, completed panel is.
        const bool whole = QByteArray(c.mode).startsWith("last");
        if (whole) {
            EXPECT_TRUE(flashOf(writing[0]).startsWith(QLatin1String("erases=4 writes=4 "))) << qPrintable(flashOf(writing[0]));
            EXPECT_EQ(resets(writing[0]), resets(first)) << "the whole panel was not restarted";
        } else {
            EXPECT_LT(resets(writing[0]), resets(first)) << "the panel left part-way was restarted";
        }

        QByteArray next;
        ASSERT_TRUE(runCopy(home.path(), "start", "never", &next)) << next.toStdString();
        const QStringList prompt = reported(next, "report: prompt ");
        ASSERT_EQ(prompt.size(), 1) << next.toStdString();
        const QString partWay = prompt[0].section(QLatin1Char('|'), 1);
        EXPECT_EQ(reported(next, "report: offered "), QStringList{QStringLiteral("0 0")})
            << "with none of its panels online, a part-way note offers an update of wrong firmware";
        if (whole) {
            EXPECT_FALSE(partWay.contains(writing[0])) << "the whole panel is named as left part-way: " << qPrintable(prompt[0]);
        } else {
            EXPECT_TRUE(prompt[0].startsWith(QLatin1String("1 ")) && partWay.contains(writing[0]))
                << "the next start does not name " << qPrintable(writing[0]) << " as needing a reload, whole: "
                << qPrintable(prompt[0]) << "\n"
                << next.toStdString();
        }
        // Only the panel left part-way: the one completed and those not reached are not named.
        for (const QString &line : flash) {
            const QString panel = line.section(QLatin1Char(' '), 0, 1);
            if (panel != writing[0])
                EXPECT_FALSE(partWay.contains(panel)) << qPrintable(panel) << " named: " << qPrintable(prompt[0]);
        }
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << qPrintable(skipped.join(QLatin1Char('\n')));
}

// The program asked to end (SIGTERM, SIGHUP, SIGQUIT, its X display gone) while a calibration
// store writes the first module of a panel that runs a Field Adjusted bank of an earlier store:
// the panel is left running a whole bank, its modules holding one store, each block sent once;
// a fall back to the factory bank is said. Also where the window's close
// came first and its refusal is still open, unanswered: the store went on beside it, and the
// ending ends as without it. A copy of the program, as above. A panel left on its factory bank is
// named at the next start, and only then.
TEST_F(OperatorFirmwareReloadTest, AStoreEndedFromOutsideLeavesItsPanelOnAWholeBank)
{
    OPERATOR_REQUIRE_NETWORK();
    const struct
    {
        const char *name;
        const char *mode;
        const char *endOn;
        int signalNumber;
    } cases[] = {
        {"SIGTERM while the first module is written", "store", "report: storing", SIGTERM},
        {"SIGHUP while the first module is written", "store", "report: storing", SIGHUP},
        {"SIGQUIT while the first module is written", "store", "report: storing", SIGQUIT},
        {"the display closed while the first module is written", "store", "report: storing", kDisplayClosed},
        {"SIGTERM while the refusal box is open", "store-refused", "report: refused", SIGTERM},
        {"the store's refusal box open, then the display closed", "store-refused", "report: refused", kDisplayClosed},
        {"SIGTERM while the first module's writes fail", "store-failing", "report: storing", SIGTERM},
    };
    QStringList skipped; // rows the machine lacks a tool for
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QByteArray output;
        ASSERT_TRUE(runCopy(home.path(), c.mode, c.endOn, &output, c.signalNumber))
            << "the copy did not end:\n" << output.toStdString();
        // A row whose copy could not set up fails; one the machine lacks a tool for is skipped.
        const QStringList failed = reported(output, "report: set-up failed ");
        if (!failed.isEmpty()) {
            ADD_FAILURE() << "the copy's set-up failed: " << qPrintable(failed.front());
            continue;
        }
        if (!reported(output, "report: skipped ").isEmpty()) {
            skipped << QString::fromLatin1(c.name) + QStringLiteral(": ") + reported(output, "report: skipped ").front();
            continue;
        }
        // A box in the copy would wait for an operator who may be gone; the copy's cases fail on one.
        EXPECT_FALSE(output.contains("an unscripted box showed")) << output.toStdString();
        const QStringList requests = reported(output, "report: request ");
        ASSERT_FALSE(reported(output, "report: storing").isEmpty()) << output.toStdString();
        if (QByteArray(c.mode) == "store-refused")
            ASSERT_FALSE(reported(output, "report: refused").isEmpty()) << "no refusal of the close:\n" << output.toStdString();
        const QStringList writes = requests.filter(QRegularExpression(QStringLiteral("^Write ")));
        // A write the panel answered as failed is tried again: the other rows' blocks go once.
        const bool failing = QByteArray(c.mode) == "store-failing";
        if (!failing)
            EXPECT_EQ(QSet<QString>(writes.begin(), writes.end()).size(), writes.size())
            << "blocks sent again without a wait: " << qPrintable(requests.join(QStringLiteral("; ")));
        EXPECT_FALSE(writes.isEmpty());
        // The panel runs a whole bank: its factory bank, or a Field Adjusted bank. Either way its
        // two modules hold the same store (both the new level, or both the earlier one): a
        // store given up half-way falls back to the factory bank over a module left invalid.
        const QStringList running = reported(output, "report: running ");
        ASSERT_EQ(running.size(), 1) << output.toStdString();
        EXPECT_TRUE(running[0] == QLatin1String("FieldAdjusted") || running[0] == QLatin1String("Factory"))
            << qPrintable(running[0]);
        const QStringList modules = reported(output, "report: module ");
        ASSERT_EQ(modules.size(), 4) << output.toStdString();
        const auto holds = [&modules](int module, const char *red) {
            const QString prefix = QStringLiteral("%1 red %2 ").arg(module).arg(QLatin1String(red));
            for (const QString &line : modules)
                if (line.startsWith(prefix))
                    return line.contains(QLatin1String("valid=1 coefficients=1"));
            return false;
        };
        const bool new0 = holds(0, "50"), new1 = holds(1, "50"), old0 = holds(0, "85"), old1 = holds(1, "85");
        // A module whose writes failed holds neither store: the panel must not run that bank.
        if (failing)
            EXPECT_EQ(running[0], QLatin1String("Factory"));
        else
            EXPECT_TRUE((new0 && new1) || (old0 && old1))
            << "the panel runs " << qPrintable(running[0]) << " over modules of two stores: "
            << qPrintable(modules.join(QStringLiteral("; ")));
        // A fall back to the factory bank is said, never taken silently, and every start after
        // names the panel until a store completes: its field calibration must be stored again.
        if (running[0] != QLatin1String("Factory"))
            continue;
        // A store whose writes fail may leave the panel previewing, to return to its factory bank.
        if (!failing)
            EXPECT_TRUE(output.contains("switching to the factory calibrated bank")) << output.toStdString();
        QByteArray next;
        ASSERT_TRUE(runCopy(home.path(), "start", "never", &next)) << next.toStdString();
        const QStringList said = reported(next, "report: notice ").filter(QStringLiteral("factory calibration"));
        ASSERT_EQ(said.size(), 1) << "the next start does not name the panel left on its factory bank:\n" << next.toStdString();
        EXPECT_TRUE(said[0].startsWith(QLatin1String("Calibration: ")) && said[0].contains(QLatin1String(CalibratedPanel::kUnit))
                    && said[0].contains(QLatin1String("stored again")))
            << qPrintable(said[0]);
        QByteArray after;
        ASSERT_TRUE(runCopy(home.path(), "start", "never", &after)) << after.toStdString();
        EXPECT_EQ(reported(after, "report: notice ").filter(QStringLiteral("factory calibration")), said)
            << "not said again at the start after: " << after.toStdString();
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << qPrintable(skipped.join(QLatin1Char('\n')));
}

// A panel a reload left part-way is named at each start while the note is fresh; one noted 40
// days ago, that no reload completed since, is gone from the wall and no longer named (should it
// come back still part-way, its firmware differs from the library's and the page asks for its
// reload all the same). A note of a version that kept only the name is named from now on.
TEST_F(OperatorFirmwareReloadTest, APartWayNoteNoReloadCompletedForAMonthIsNoLongerNamed)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QByteArray output;
    ASSERT_TRUE(runCopy(home.path(), "note", "never", &output)) << output.toStdString();
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        QByteArray next;
        ASSERT_TRUE(runCopy(home.path(), "start", "never", &next)) << next.toStdString();
        const QStringList prompt = reported(next, "report: prompt ");
        ASSERT_EQ(prompt.size(), 1) << next.toStdString();
        EXPECT_TRUE(prompt[0].contains(QLatin1String("SN-NEW")) && prompt[0].contains(QLatin1String("SN-EARLIER")))
            << qPrintable(prompt[0]);
        EXPECT_FALSE(prompt[0].contains(QLatin1String("SN-OLD")) || prompt[0].contains(QLatin1String("0a:01, 1")))
            << "the device noted 40 days ago is named: " << qPrintable(prompt[0]);
    }
}

// The program asked to end (SIGTERM, SIGQUIT, or the window's close, Alt+F4, which nothing refuses
// there) while Quick Addressing's unaddressing waits on the wall's panels, or (Alt+F4) while the
// first lit panel takes the number of the fixture clicked for it or waits for that click: nothing
// more is sent, so the panels keep the temporary numbers it gave them, and the next start names
// them on the status line, as does the start after: no run has addressed them since. A box opened
// inside the unaddressing's wait takes the key that answers it.
TEST_F(OperatorFirmwareReloadTest, AQuickAddressingEndedFromOutsideIsNamedAtTheNextStart)
{
    OPERATOR_REQUIRE_NETWORK();
    const struct
    {
        const char *name;
        const char *mode;
        const char *endOn; // the case signals the copy on this line; "never": the copy ends itself
        int signalNumber;
        int addressed; // panels that hold a fixture's number at the end: the one clicked for
        const char *reports; // a line the copy must report, or empty
    } cases[] = {
        {"SIGTERM", "quick", "report: waiting", SIGTERM, 0, ""},
        {"SIGQUIT", "quick", "report: waiting", SIGQUIT, 0, ""},
        {"the window's close", "quick-close", "never", 0, 0, ""},
        {"the window's close while the lit panel takes its number", "quick-close-assigning", "never", 0, 1, ""},
        {"the window's close while the run waits for the operator's click", "quick-close-clicking", "never", 0, 0, ""},
        {"a box in the wait answered by Return, then the window's close", "quick-box", "never", 0, 0,
         "report: answered Yes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QByteArray output;
        ASSERT_TRUE(runCopy(home.path(), c.mode, c.endOn, &output, c.signalNumber))
            << "the copy did not end:\n" << output.toStdString();
        EXPECT_FALSE(output.contains("an unscripted box showed")) << output.toStdString();
        ASSERT_FALSE(reported(output, "report: waiting").isEmpty()) << output.toStdString();
        if (*c.reports)
            EXPECT_TRUE(output.contains(c.reports)) << output.toStdString();
        ASSERT_TRUE(reported(output, "report: went on").isEmpty()) << "the run went on past the wait:\n"
                                                                   << output.toStdString();
        const QStringList held = reported(output, "report: held ");
        ASSERT_EQ(held.size(), 8) << output.toStdString();
        QByteArray next;
        ASSERT_TRUE(runCopy(home.path(), "start", "never", &next)) << next.toStdString();
        const QStringList said = reported(next, "report: notice ").filter(QStringLiteral("temporary numbers"));
        ASSERT_EQ(said.size(), 1) << "the next start does not say the run was cut short:\n" << next.toStdString();
        EXPECT_TRUE(said[0].startsWith(QLatin1String("Quick Address: "))) << qPrintable(said[0]);
        // Every panel the run took off its fixture is named, and those at a number of no fixture
        // among them; one that holds the number of the fixture clicked for it drives that fixture
        // and is not named.
        int addressed = 0;
        for (const QString &panel : held) {
            const QString where = panel.section(QLatin1Char(' '), 0, 1);
            const int number = panel.section(QLatin1Char(' '), 2).toInt();
            if (number >= 1 && number <= 8) {
                ++addressed;
                EXPECT_FALSE(said[0].contains(where + QLatin1Char(';')) || said[0].endsWith(where))
                    << qPrintable(where) << " holds its fixture's number " << number << " and is named: " << qPrintable(said[0]);
                continue;
            }
            EXPECT_TRUE(said[0].contains(where)) << qPrintable(where) << " (holding " << qPrintable(panel.section(QLatin1Char(' '), 2))
                                                 << ") is not named: " << qPrintable(said[0]);
        }
        EXPECT_EQ(addressed, c.addressed) << qPrintable(held.join(QStringLiteral("; ")));
        QByteArray after;
        ASSERT_TRUE(runCopy(home.path(), "start", "never", &after)) << after.toStdString();
        EXPECT_EQ(reported(after, "report: notice ").filter(QStringLiteral("temporary numbers")), said)
            << "not said again at the start after: " << after.toStdString();
    }
}

// Forty panels left part-way: more than the page's lines below the prompt hold. The list shows
// whole names, cut between two of them, in lines it is given whole, and says how many more follow;
// the hover names them all.
TEST_F(OperatorFirmwareReloadTest, APartWayListLongerThanItsLinesIsCutBetweenNamesAndSaysHowManyMore)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QByteArray output;
    ASSERT_TRUE(runCopy(home.path(), "many", "never", &output)) << output.toStdString();
    QByteArray next;
    ASSERT_TRUE(runCopy(home.path(), "start", "never", &next)) << next.toStdString();
    const QStringList prompt = reported(next, "report: prompt ");
    ASSERT_EQ(prompt.size(), 1) << next.toStdString();
    EXPECT_TRUE(prompt[0].startsWith(QLatin1String("1 "))) << "the list is not shown whole: " << qPrintable(prompt[0]);
    const QString said = prompt[0].section(QLatin1Char('|'), 1);
    const QString lead = QStringLiteral("A firmware reload stopped part-way, reload needed: ");
    ASSERT_TRUE(said.startsWith(lead)) << qPrintable(said);
    const QRegularExpressionMatch more = QRegularExpression(QStringLiteral("; and (\\d+) more device\\(s\\)$")).match(said);
    ASSERT_TRUE(more.hasMatch()) << "nothing says more names follow: " << qPrintable(said);
    const QStringList names = said.mid(lead.size(), more.capturedStart() - lead.size()).split(QStringLiteral("; "));
    ASSERT_FALSE(names.isEmpty());
    QSet<QString> all;
    for (int device = 1; device <= kManyPartWay; ++device)
        all.insert(manyPartWayName(device));
    for (const QString &name : names)
        EXPECT_TRUE(all.contains(name)) << "not a whole name: \"" << qPrintable(name) << "\"";
    EXPECT_EQ(names.size() + more.captured(1).toInt(), kManyPartWay) << qPrintable(said);
    const QStringList hover = reported(next, "report: hover ");
    ASSERT_EQ(hover.size(), 1);
    for (const QString &name : all)
        EXPECT_TRUE(hover[0].contains(name)) << "the hover does not name " << qPrintable(name);
}

} // namespace
} // namespace Operator
