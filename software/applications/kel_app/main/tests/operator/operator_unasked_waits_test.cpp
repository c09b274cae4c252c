// What the operator did not ask for, arriving while the program waits: a console recalling a
// preset the program refuses, an autosave that fails or finds its file replaced, the window
// losing the focus, Showfile Operations -> Close. Nothing of it opens a box inside a wait on
// devices, a console's refusal and the autosave's findings never open one at all (they are said
// in the status bar and the log), and the program answers the operator once the wait is over,
// with the show and the devices agreeing. The window's close during a store is the one request
// answered inside the wait: its refusal ("Calibration Operation Running") comes when it does.

#include "composed_program.h"
#include "operator_calibrated_panel.h"
#include "operator_device_cells.h"
#include "operator_device_waits.h"
#include "operator_helpers.h"
#include "operator_mouse.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"
#include "support/scripted_prompts.h"

#include "kel_app/appengine/calibration/service/calibration_tweaker.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/calibration/fixture_adjuster_widget.h"
#include "kel_app/widgets/calibration/manual_adjustment_widget.h"
#include "kel_app/widgets/devices/discovered_devices_widget.h"
#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "kel_app/widgets/device_setup/quick_addressing_tool.h"
#include "kel_app/widgets/device_setup/unconfig_confirm_message_box.h"
#include "kel_app/widgets/dialogs/firmware_reload_dialog.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "kel_app/widgets/fixtures/fixture_transform_widget.h"
#include "kel_app/gui_common/widgets/log_viewer.h"
#include "input/delta_spin_box.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/database.h"
#include "containers/semi_scroll_area.h"
#include "sections/small_widgets.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "prompt/prompt.h"
#include "window/window.h"
#include "window/window_control.h"
#include "window/window_title_bar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QUndoStack>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

namespace Operator {
// Unity builds put this file beside others with names of their own in anonymous namespaces.
namespace UnaskedWaits {

using ShowObjects::CAPTURE_PRESET_ARRAY_ID;
using ShowObjects::CapturePreset;

// The show's Global Control listens on Art-Net 1 (port-address 0): channel 1 its mode, channel 2
// its preset (51 to 54 recall preset 1, 55 to 58 preset 2).
constexpr int kGlobalUniverse = 1;
constexpr uint16_t kPortAddress = kGlobalUniverse - 1;
char presetValue(int slot)
{
    return char(47 + 4 * slot + 1);
}

const QString kRefusal = QStringLiteral("Invalid Preset Selected");
const QString kRefusalLine =
    QStringLiteral("Invalid Preset Selected: The preset's active area exceeds what this platform supports.");
// The starts of the status lines of a failed autosave and of a show file another program replaced.
const QString kFailedLine = QStringLiteral("Failed to save show: ");
const QString kChangedLine = QStringLiteral("Show file changed: ");
const char *const kUnits[] = {"02:00:00:00:0a:01", "02:00:00:00:0a:02"};

// Presets 1 and 2 of a hand-edited show: video whose active area is wider than this controller
// captures.
void putOversizedPresets()
{
    const QSize max = Platform::maxCaptureSize();
    for (const auto &[slot, name] : {std::pair<uint32_t, const char *>{1, "Wide A"}, {2, "Wide B"}}) {
        Archive::ChangeContext context;
        auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, slot));
        const auto working = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
        ShowObjects::VideoCaptureProperties video =
            working && working->getVideoProperties() ? *working->getVideoProperties() : ShowObjects::VideoCaptureProperties();
        video.activeArea = QRect(0, 0, max.width() + 256 * int(slot), std::max(max.height(), 1));
        video.inputArea = video.activeArea;
        preset->setName(QString::fromLatin1(name));
        preset->clearGlobalProperties();
        preset->clearSetupProperties();
        preset->clearFeatureProperties();
        preset->setVideoProperties(video);
        context.commit();
    }
}

// The edit preset's active area, which a refused recall leaves as it was.
QRect workingActiveArea()
{
    const auto working = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    return working && working->getVideoProperties() ? working->getVideoProperties()->activeArea : QRect();
}

// Answers every box as the operator who does not want it answers (its Escape button, else No,
// Cancel or OK) and notes its title and whether the program was waiting when it opened.
class WatchedBoxes : public Pylon::PromptHandler
{
public:
    explicit WatchedBoxes(std::function<bool()> waiting) : m_waiting(std::move(waiting)), m_install(this) {}

    Pylon::PromptAnswer message(QWidget *, const Pylon::MessagePrompt &prompt) override
    {
        (m_waiting() ? m_during : m_after) << prompt.title;
        Pylon::PromptAnswer answer;
        if (prompt.escapeButton != QMessageBox::NoButton)
            answer.button = prompt.escapeButton;
        else if (prompt.buttons & QMessageBox::No)
            answer.button = QMessageBox::No;
        else if (prompt.buttons & QMessageBox::Cancel)
            answer.button = QMessageBox::Cancel;
        else
            answer.button = QMessageBox::Ok;
        return answer;
    }
    Pylon::FileAnswer file(QWidget *, const Pylon::FilePrompt &) override { return {}; }

    const QStringList &during() const { return m_during; }
    const QStringList &after() const { return m_after; }
    QStringList all() const { return m_during + m_after; }

private:
    std::function<bool()> m_waiting;
    QStringList m_during;
    QStringList m_after;
    Pylon::Prompt::ScopedHandler m_install;
};

// The main window takes a key the window system delivers, as it takes the operator's, within a
// deadline: no box or loop holds the program.
::testing::AssertionResult answersInput(MainWindow *window)
{
    QWindow *handle = window->windowHandle();
    if (!handle)
        return ::testing::AssertionFailure() << "the window has no window-system window";
    struct Seen : QObject
    {
        QWidget *window = nullptr;
        bool key = false;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (event->type() == QEvent::KeyPress && widget && widget->window() == window)
                key = true;
            return false;
        }
    } seen;
    seen.window = window;
    qApp->installEventFilter(&seen);
    using Queued = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleKeyEvent<Queued>(handle, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QWindowSystemInterface::handleKeyEvent<Queued>(handle, QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    const bool answered = waitFor([&seen] { return seen.key; }, 5000);
    qApp->removeEventFilter(&seen);
    if (!answered)
        return ::testing::AssertionFailure()
            << "the window took no key within 5 s; modal: "
            << (QApplication::activeModalWidget() ? qPrintable(QApplication::activeModalWidget()->windowTitle()) : "none");
    return ::testing::AssertionSuccess();
}

// A key typed as the operator types it, through the window system's queue to `window`.
void queueKey(QWidget *window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = QString())
{
    QWindow *handle = window->window()->windowHandle();
    if (!handle)
        return;
    using Queued = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleKeyEvent<Queued>(handle, QEvent::KeyPress, key, modifiers, text);
    QWindowSystemInterface::handleKeyEvent<Queued>(handle, QEvent::KeyRelease, key, modifiers, text);
}

// Text typed as the operator types it ("\r" for Return).
void queueKeys(QWidget *window, const QString &typed)
{
    for (const QChar c : typed)
        queueKey(window, c == QLatin1Char('\r') ? int(Qt::Key_Return) : int(c.toUpper().unicode()), Qt::NoModifier, QString(c));
}

// The panels' brightness box shown in `window`, or null.
QSpinBox *shownBrightness(QWidget *window)
{
    for (PanelSettingsInternalWidget *panel : window->findChildren<PanelSettingsInternalWidget *>()) {
        if (panel->brightnessSpinBox()->isVisible())
            return panel->brightnessSpinBox();
    }
    return nullptr;
}

// The tool button that shows `action` in `window`, or null.
QWidget *buttonOf(QWidget *window, QAction *action)
{
    for (QToolButton *button : window->findChildren<QToolButton *>()) {
        if (button->defaultAction() == action && button->isVisible())
            return button;
    }
    return nullptr;
}

// The kind of wait a row runs and what intrudes on it. Rows for other waits (Quick Addressing's)
// are added to the table below.
enum class WaitKind { FirmwareReload, RefusedConsoleRecall, CalibrationStore, QuickAddressing };
enum class Intruder {
    ConsoleRefusedRecall,
    FailingAutosave,
    ChangedFileQuestion,
    FocusTaken,
    ShowfileClose,
    WindowClosed,
    // The close button of the program's own title bar, clicked.
    TitleBarClosed,
    // The greyed Red box clicked, 20 and Return typed, the greyed Setup view clicked.
    TypedIntoDisabled,
    // The panels' brightness, which a store leaves enabled, clicked, its text selected, 37 and
    // Return typed.
    TypedIntoEnabled,
};

struct UnaskedWaitRow
{
    const char *name;
    WaitKind wait;
    Intruder intruder;
};

void PrintTo(const UnaskedWaitRow &row, std::ostream *out)
{
    *out << row.name;
}

class UnaskedWaitsFixture : public OperatorTest
{
protected:
    void TearDown() override
    {
        // A case that stopped half-way leaves no reload table over the next.
        if (auto *reload = qobject_cast<FirmwareReloadDialog *>(QApplication::activeModalWidget()))
            reload->done(QDialog::Rejected);
        m_otherWindow.reset();
        m_console.reset();
        if (m_panel)
            m_panel->leave();
        OperatorTest::TearDown();
        m_disk.reset();
    }

    // The show of the row: Global Control on Art-Net 1, on a full disk for a failing autosave,
    // its file replaced by another program for the changed-file question.
    void openShowOfRow(Intruder intruder, WallShow wall = WallShow())
    {
        wall.globalArtNetUniverse = kGlobalUniverse;
        QString error;
        QString path = program().writeShow(wall, &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        if (intruder == Intruder::FailingAutosave) {
            const QString disk = QDir(program().showFolder()).filePath(QStringLiteral("small-disk"));
            m_disk = std::make_unique<SmallDisk>(disk);
            if (!m_disk->mounted())
                GTEST_SKIP() << "mount of a small tmpfs failed (needs root)";
            const QString onDisk = QDir(disk).filePath(QStringLiteral("show.t6show"));
            QFile::remove(onDisk);
            ASSERT_TRUE(QFile::copy(path, onDisk));
            path = onDisk;
        }
        ASSERT_TRUE(program().openShow(path));
        m_showPath = path;
        putOversizedPresets();
        // The presets' own autosave is over before anything fails or is replaced.
        ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); })) << "the presets are never saved";
        if (intruder == Intruder::FailingAutosave)
            ASSERT_TRUE(fillDisk(QFileInfo(path).path()));
        if (intruder == Intruder::ChangedFileQuestion)
            ASSERT_TRUE(replaceAsAnotherProgramDoes(path, QByteArray("another program's file")));
    }

    // A change of the show that the autosave writes a second later.
    void changeTheShow() { ASSERT_NO_FATAL_FAILURE(changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groupCount() + 1)); }

    void startConsole()
    {
        m_console = std::make_unique<ChasingConsole>(kPortAddress, char(0), presetValue(1), presetValue(2));
        QString error;
        ASSERT_TRUE(m_console->start(&error)) << qPrintable(error);
    }

    // Another window of the desktop takes the focus from the program's.
    void takeTheFocus()
    {
        m_otherWindow = std::make_unique<QWidget>();
        m_otherWindow->setWindowTitle(QStringLiteral("Another program"));
        m_otherWindow->show();
        QApplication::setActiveWindow(m_otherWindow.get());
    }

    void giveTheFocusBack()
    {
        m_otherWindow.reset();
        window()->activateWindow();
        QApplication::setActiveWindow(window());
    }

    std::unique_ptr<SmallDisk> m_disk;
    std::unique_ptr<ChasingConsole> m_console;
    std::unique_ptr<QWidget> m_otherWindow;
    std::unique_ptr<CalibratedPanel> m_panel; // the calibrated panel of a store's row
    QString m_showPath;
};

class OperatorUnaskedWaitsTest : public UnaskedWaitsFixture, public ::testing::WithParamInterface<UnaskedWaitRow>
{
};

TEST_P(OperatorUnaskedWaitsTest, TheProgramAnswersOnceTheWaitIsOver)
{
    OPERATOR_REQUIRE_NETWORK();
    const UnaskedWaitRow &row = GetParam();
    window()->show();
    QApplication::setActiveWindow(window());

    // The reload's firmware is in the library before the row's show is opened.
    QTemporaryDir folder;
    if (row.wait == WaitKind::FirmwareReload)
        ASSERT_NO_FATAL_FAILURE(holdTileFirmware(folder));
    // A store's wall is one calibrated panel.
    WallShow wall;
    if (row.wait == WaitKind::CalibrationStore) {
        m_panel = std::make_unique<CalibratedPanel>();
        ASSERT_NO_FATAL_FAILURE(m_panel->describeWall(wall));
    }
    ASSERT_NO_FATAL_FAILURE(openShowOfRow(row.intruder, wall));
    if (IsSkipped())
        return;
    const QRect workingArea = workingActiveArea();

    // Whether the program waits when a box opens: the reload's run goes on, or the console chases.
    std::function<bool()> waiting = [] { return false; };
    WatchedBoxes boxes([&waiting] { return waiting(); });
    RecordedLines log;
    const StatusLines status;

    if (row.wait == WaitKind::FirmwareReload) {
        // The eight panels run 1.0.0 and answer each flash request 150 ms late.
        EmulatedDevices devices;
        ASSERT_TRUE(devices.start(tileUnits(2, 4, "\"2\": \"01000000\""))) << qPrintable(devices.error());
        for (const char *unit : kUnits)
            ASSERT_TRUE(devices.command(QStringLiteral("flash-fault %1 all any 1 100000 delay:150").arg(QLatin1String(unit))));
        auto *discovered = setupPage()->findChild<DiscoveredDevicesWidget *>();
        ASSERT_TRUE(discovered && discovered->prompt());
        QPushButton *update = discovered->prompt()->button();
        ASSERT_TRUE(waitFor([update] { return update->isVisible() && program().nodeController()->firmwareMismatchCount() == 8; }))
            << "no firmware prompt for the eight panels";
        // An autosave falls due a second after the change, within the run.
        if (row.intruder == Intruder::FailingAutosave || row.intruder == Intruder::ChangedFileQuestion)
            ASSERT_NO_FATAL_FAILURE(changeTheShow());
        click(update, update->rect().center());
        QPointer<FirmwareReloadDialog> dialog;
        ASSERT_TRUE(waitFor([&dialog] { return bool(dialog = qobject_cast<FirmwareReloadDialog *>(QApplication::activeModalWidget())); }))
            << "Update Devices opened no reload";
        QTableWidget *table = dialog->table();
        ASSERT_EQ(table->rowCount(), 8);
        waiting = [&dialog] { return dialog && dialog->currentRow() >= 0; };
        // The console chases from before the run into it.
        if (row.intruder == Intruder::ConsoleRefusedRecall || row.intruder == Intruder::FocusTaken)
            ASSERT_NO_FATAL_FAILURE(startConsole());
        // The run goes on inside the click: what happens meanwhile comes from a timer, as from
        // the desktop beside the program. Once the second panel is being erased and written,
        // another window takes the focus.
        bool started = false;
        QTimer desktop;
        desktop.setInterval(50);
        QObject::connect(&desktop, &QTimer::timeout, [&] {
            started = started || waiting();
            if (dialog && dialog->currentRow() >= 1 && row.intruder == Intruder::FocusTaken && !m_otherWindow)
                takeTheFocus();
        });
        desktop.start();
        queueClick(dialog->reloadButton(), dialog->reloadButton()->rect().center());
        const bool ended = waitFor([&dialog] { return !dialog || !dialog->closeButton()->isHidden(); }, 120000);
        desktop.stop();
        EXPECT_TRUE(started) << "Reload started no run";
        ASSERT_TRUE(ended) << "the run did not end; boxes meanwhile: " << qPrintable(boxes.all().join(QStringLiteral(", ")));
        waiting = [] { return false; };
        ASSERT_TRUE(dialog) << "the reload's table closed unseen";
        EXPECT_TRUE(boxes.during().isEmpty())
            << "a box opened inside the reload: " << qPrintable(boxes.during().join(QStringLiteral(", ")));
        // No panel is left part-way: every row completed.
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(table->item(r, FirmwareReloadDialog::ProgressColumn)->text(), QStringLiteral("Completed")) << "row " << r;
        EXPECT_FALSE(dialog->summary()->isVisible()) << qPrintable(dialog->summary()->text());

        // What came meanwhile is in the status bar and the log: the console's refusal, the
        // autosave's failure or its finding the file replaced, with no box.
        if (m_console) {
            EXPECT_TRUE(waitFor([this] { return window()->statusBar()->currentMessage().startsWith(kRefusalLine); }))
                << "the status bar says \"" << qPrintable(window()->statusBar()->currentMessage()) << "\"";
            m_console->stop();
        }
        if (row.intruder == Intruder::FailingAutosave || row.intruder == Intruder::ChangedFileQuestion) {
            const QString line = row.intruder == Intruder::FailingAutosave ? kFailedLine : kChangedLine;
            EXPECT_TRUE(waitFor([&status, &line] { return status.count(line) > 0; }))
                << "the autosave's finding was never said; lines: " << qPrintable(status.lines().join(QLatin1Char('\n')));
            EXPECT_TRUE(log.contains(line)) << qPrintable(log.lines().join(QLatin1Char('\n')));
            EXPECT_TRUE(boxes.all().isEmpty()) << "boxes: " << qPrintable(boxes.all().join(QStringLiteral(", ")));
        }
        QPushButton *close = dialog->closeButton();
        click(close, close->rect().center());
        EXPECT_TRUE(waitFor([] { return !qobject_cast<FirmwareReloadDialog *>(QApplication::activeModalWidget()); }));
    } else if (row.wait == WaitKind::CalibrationStore) {
        // Ctrl+Z, just before Store, has a change of the show to take back: a group made while
        // the disk still had room. The autosave of what it takes back falls due in the store.
        if (row.intruder == Intruder::FailingAutosave) {
            const QString folder = QFileInfo(m_showPath).path();
            ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("filler"))));
            ASSERT_NO_FATAL_FAILURE(changeTheShow());
            ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); })) << "the group is never saved";
            ASSERT_TRUE(fillDisk(folder));
        }
        // The adjuster reads the panel and Red 90 is typed; its preview is over before the
        // store, whose every flash request the panel then answers 150 ms late.
        EmulatedDevices devices;
        QString skip;
        if (!m_panel->startDevices(devices, skip)) {
            if (!skip.isEmpty())
                GTEST_SKIP() << qPrintable(skip);
            return;
        }
        ASSERT_NO_FATAL_FAILURE(m_panel->readySlowStoreOfRed90(devices));
        const char *const unit = CalibratedPanel::kUnit;
        const uint32_t fixture = objectIdOfFixtureNumber(1);
        Calibration::CalibrationTweaker *tweaker = Calibration::CalibrationTweaker::instance();
        QPushButton *store = CalibratedPanel::storeButton();
        waiting = [tweaker] { return tweaker->isBusy(); };
        // The console chases from before the store into it.
        if (row.intruder == Intruder::ConsoleRefusedRecall)
            ASSERT_NO_FATAL_FAILURE(startConsole());
        ModalScript closing; // Showfiles' dialog, once it opens: Close, clicked
        closing.when<FileOperationsDialog>([](FileOperationsDialog *dialog) {
            QWidget *close = dialog->operationButton(FileOperationsDialog::Close);
            QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
        });
        // The store runs inside the click; what happens meanwhile comes from a timer, as from
        // the desktop: once the first module is erased and being written, the intruder.
        bool started = false;
        bool intruded = false;
        bool showfilesInside = false;
        QWidget *closeButton = nullptr; // the title bar's, for its row
        QWidget *setupButton = nullptr;
        bool greyed = false; // what the typing row clicked and typed into was greyed then
        QSpinBox *red = program().mainWindow()->findChild<FixtureAdjusterWidget *>()->manualAdjustment()->spinBox(0);
        const int redBefore = red->value();
        QPointer<QSpinBox> brightness; // the enabled box of its row
        int brightnessBefore = -1;
        int brightnessDuring = -1;
        qint64 storedFor = 0;
        QElapsedTimer storing;
        QTimer desktop;
        desktop.setInterval(50);
        QObject::connect(&desktop, &QTimer::timeout, [&] {
            if (tweaker->isBusy() && shownTopLevel<FileOperationsDialog>())
                showfilesInside = true;
            if (!tweaker->isBusy())
                return;
            if (!started) {
                started = true;
                storing.start();
            }
            storedFor = storing.elapsed();
            if (brightness)
                brightnessDuring = brightness->value();
            if (intruded)
                return;
            if (storing.elapsed() < 600)
                return;
            intruded = true;
            if (row.intruder == Intruder::FocusTaken)
                takeTheFocus();
            if (row.intruder == Intruder::WindowClosed)
                queueClose(window());
            if (row.intruder == Intruder::TitleBarClosed) {
                Tessella::Window *frame = Tessella::Window::forWidget(window());
                closeButton = frame && frame->titleBar() ? frame->titleBar()->controlButton(Tessella::Close) : nullptr;
                if (closeButton)
                    queueClick(closeButton, closeButton->rect().center());
            }
            if (row.intruder == Intruder::TypedIntoEnabled) {
                brightness = shownBrightness(window());
                if (brightness) {
                    greyed = !brightness->isEnabled();
                    brightnessBefore = brightness->value();
                    queueClick(brightness, brightness->rect().center());
                    queueKey(window(), Qt::Key_A, Qt::ControlModifier);
                    queueKeys(window(), QStringLiteral("37\r"));
                }
            }
            if (row.intruder == Intruder::TypedIntoDisabled) {
                greyed = !red->isEnabled();
                queueClick(red, red->rect().center());
                queueKeys(window(), QStringLiteral("20\r"));
                setupButton = buttonOf(window(), window()->viewAction(MainWindow::Setup));
                greyed = greyed && setupButton && !setupButton->isEnabled();
                if (setupButton)
                    queueClick(setupButton, setupButton->rect().center());
            }
            if (row.intruder == Intruder::ShowfileClose) {
                if (QWidget *button = window()->mainToolBar()->widgetForAction(findAction(window(), QStringLiteral("Showfiles"))))
                    queueClick(button, button->rect().center());
            }
        });
        desktop.start();
        const int from = devices.peer().lineCount();
        // The operator scrolls the adjuster's strip until its actions are in sight.
        for (QWidget *parent = store->parentWidget(); parent; parent = parent->parentWidget()) {
            if (auto *area = qobject_cast<SemiScrollArea *>(parent)) {
                area->ensureWidgetVisible(store);
                break;
            }
        }
        settle(50);
        ASSERT_EQ(window()->childAt(store->mapTo(window(), store->rect().center())), store) << "Store to Fixtures is out of sight";
        if (row.intruder == Intruder::FailingAutosave) {
            const uint32_t groups = groupCount();
            sendKeys(window(), QKeySequence(QKeySequence::Undo));
            ASSERT_EQ(groupCount(), groups - 1) << "Ctrl+Z took nothing back";
        }
        queueClick(store, store->rect().center());
        const bool ended = waitFor([&] { return started && !tweaker->isBusy(); }, 120000);
        desktop.stop();
        waiting = [] { return false; };
        EXPECT_TRUE(started) << "Store to Fixtures started no store";
        ASSERT_TRUE(ended) << "the store did not end; boxes meanwhile: " << qPrintable(boxes.all().join(QStringLiteral(", ")));
        EXPECT_TRUE(intruded) << "the store was over before anything intruded";
        EXPECT_FALSE(showfilesInside) << "Showfiles opened inside the store";
        // The window's close is refused when it comes, as the store runs, and not again after it:
        // also through the close button of the program's own title bar.
        const bool closes = row.intruder == Intruder::WindowClosed || row.intruder == Intruder::TitleBarClosed;
        if (row.intruder == Intruder::TitleBarClosed)
            ASSERT_TRUE(closeButton) << "the window has no title bar of its own";
        const QStringList refusal = closes ? QStringList{QStringLiteral("Calibration Operation Running")} : QStringList();
        EXPECT_EQ(boxes.during(), refusal) << "boxes after the store: " << qPrintable(boxes.after().join(QStringLiteral(", ")));
        if (closes) {
            // What came meanwhile has had its turn: a close held for after the store would be
            // answered by now.
            EXPECT_TRUE(answersInput(window()));
            EXPECT_TRUE(window()->isVisible() && program().application()->showLifeCycle()->hasShow())
                << "the program closed after the store";
            EXPECT_TRUE(boxes.after().isEmpty()) << qPrintable(boxes.after().join(QStringLiteral(", ")));
        }
        // What the greyed controls were given is dropped: Red keeps its stored level, nothing is
        // left to store, and the view stays, without a question.
        // What the enabled box was given waits for the store and then reaches it, in its order.
        if (row.intruder == Intruder::TypedIntoEnabled) {
            ASSERT_TRUE(brightness) << "the panels' brightness is not shown beside the adjuster";
            EXPECT_FALSE(greyed) << "the brightness was greyed during the store";
            EXPECT_EQ(brightnessDuring, brightnessBefore) << "the brightness took the typing inside the store";
            EXPECT_TRUE(waitFor([&brightness] { return brightness && brightness->value() == 37; }))
                << "the brightness reads " << (brightness ? brightness->value() : -1) << " after the store";
        }
        if (row.intruder == Intruder::TypedIntoDisabled) {
            EXPECT_TRUE(greyed) << "Red or the Setup view was not greyed during the store";
            EXPECT_TRUE(answersInput(window()));
            EXPECT_EQ(red->value(), redBefore) << "Red took what was typed into it greyed";
            EXPECT_EQ(window()->currentView(), MainWindow::CalibTweaker) << "the greyed view switch took the click";
            EXPECT_TRUE(boxes.after().isEmpty()) << qPrintable(boxes.after().join(QStringLiteral(", ")));
        }

        // The store completed: no module is left erased or part-written, each holds its factory
        // bank at 90 % red, and the panel runs it.
        EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx FlashWriteRequest .*dst=%1 ").arg(QLatin1String(unit)), from, 0))
            << "nothing was written to the panel";
        for (int m = 0; m < 2; ++m) {
            const QString verdict = m_panel->fieldBankVerdict(devices, unit, m, 1 + m, QStringLiteral("90,100,100"));
            EXPECT_TRUE(verdict.contains(QStringLiteral("\"valid\": true")) && verdict.contains(QStringLiteral("\"coefficients\": true")))
                << "module " << m << " of the panel: " << qPrintable(verdict);
        }
        EXPECT_EQ(CalibratedPanel::runningBank(devices), QStringLiteral("FieldAdjusted"));

        // What was held for the store comes after it: the console's refusal and the autosave's
        // failure in the status bar.
        if (m_console) {
            EXPECT_TRUE(waitFor([this] { return window()->statusBar()->currentMessage().startsWith(kRefusalLine); }))
                << "the status bar says \"" << qPrintable(window()->statusBar()->currentMessage()) << "\"";
            m_console->stop();
        }
        if (row.intruder == Intruder::FailingAutosave) {
            // The autosave fell due a second after Ctrl+Z, inside the store.
            EXPECT_GT(storedFor, 1500) << "the store was over before the autosave fell due";
            EXPECT_TRUE(waitFor([&status] { return status.count(kFailedLine) > 0; }))
                << "the failed autosave was never said; lines: " << qPrintable(status.lines().join(QLatin1Char('\n')));
            // The autosave's retry comes and fails again: still no box.
            QSignalSpy autosaves(&Archive::getDatabase(), &Archive::Database::autoSaveFinished);
            EXPECT_TRUE(waitFor([&autosaves] {
                return std::any_of(autosaves.cbegin(), autosaves.cend(),
                                   [](const QList<QVariant> &finished) { return !finished.at(0).toString().isEmpty(); });
            })) << "the failed autosave was not tried again";
            EXPECT_TRUE(log.contains(kFailedLine)) << qPrintable(log.lines().join(QLatin1Char('\n')));
            EXPECT_TRUE(boxes.all().isEmpty()) << "boxes: " << qPrintable(boxes.all().join(QStringLiteral(", ")));
        }
        // Showfiles was greyed while the store ran: the click it did not take then is not
        // replayed onto it after the store.
        if (row.intruder == Intruder::ShowfileClose) {
            EXPECT_TRUE(answersInput(window()));
            EXPECT_FALSE(closing.done() || shownTopLevel<FileOperationsDialog>()) << "the greyed Showfiles took the click after the store";
        }
        // The show and the devices agree: the panel still lights fixture 1, with nothing left to
        // store.
        EXPECT_TRUE(program().application()->showLifeCycle()->hasShow()) << "the show closed";
        EXPECT_TRUE(Archive::getObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, fixture)) << "fixture 1 lost its panel";
        EXPECT_FALSE(tweaker->hasUnstoredAdjustments(false)) << "the adjuster holds the store as not done";
        EXPECT_FALSE(boxes.all().contains(kRefusal)) << "the console's refusal opened a box";
    } else if (row.wait == WaitKind::QuickAddressing) {
        // The wall's eight panels on the fixtures of their numbers, their acknowledgements
        // withheld: Quick Addressing's unaddressing waits its whole 10 s while the console's
        // recalls are refused.
        EmulatedDevices devices;
        ASSERT_TRUE(devices.start(tileUnits(2, 4))) << qPrintable(devices.error());
        ASSERT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == 8; }, KelTest::kHangDeadlineMs))
            << "the wall's panels did not take their fixtures";
        QuickAddressingTool *tool = window()->quickAddressingTool();
        ASSERT_TRUE(tool);
        ASSERT_NO_FATAL_FAILURE(startConsole());
        ASSERT_TRUE(waitFor([&status] { return status.count(kRefusalLine) > 0; })) << "the console's recalls never arrived";
        // The wait's line is readable all through the wait: on the line, or beside a notice.
        const QString note = QStringLiteral("Quick Addressing: waiting for the devices to take their numbers");
        auto *waitLine = window()->statusBar()->findChild<QLabel *>(QStringLiteral("quickAddressingWaitLine"));
        int samples = 0;
        int unreadable = 0;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!tool->isWaiting())
                return;
            ++samples;
            if (window()->statusBar()->currentMessage() != note && !(waitLine && waitLine->isVisible() && waitLine->text() == note))
                ++unreadable;
        });
        watch.start();
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Yes);
        const auto confirmed = whenShown<UnconfigConfirmMessageBox>([&devices](UnconfigConfirmMessageBox *box) {
            for (const char *unit : kUnits)
                devices.command(QStringLiteral("withhold-acks %1 all on").arg(QLatin1String(unit)));
            QTest::keyClick(box, Qt::Key_S);
        });
        waiting = [tool] { return tool->isWaiting(); };
        setupView(window())->setFocus();
        sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+Alt+A")));
        watch.stop();
        waiting = [] { return false; };
        ASSERT_TRUE(*confirmed) << "no confirmation box";
        EXPECT_GT(samples, 100) << "the wait did not last";
        EXPECT_EQ(unreadable, 0) << "of " << samples << " looks at the status bar during the wait, " << unreadable
                                 << " did not show why the program takes no input";
        m_console->stop();
        for (const char *unit : kUnits)
            devices.command(QStringLiteral("withhold-acks %1 all off").arg(QLatin1String(unit)));
        EXPECT_TRUE(boxes.all().isEmpty()) << qPrintable(boxes.all().join(QStringLiteral(", ")));
        window()->stopQuickAddressing();
    } else {
        // The console chases the two refused presets; meanwhile the intruder.
        ASSERT_NO_FATAL_FAILURE(startConsole());
        waiting = [] { return true; };
        ASSERT_TRUE(waitFor([&] { return log.contains(kRefusal) || !boxes.all().isEmpty(); }, KelTest::kHangDeadlineMs))
            << "the console's recalls never arrived";
        switch (row.intruder) {
        case Intruder::ShowfileClose:
            ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
            EXPECT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); })) << "the show stayed open";
            break;
        case Intruder::FailingAutosave:
            ASSERT_NO_FATAL_FAILURE(changeTheShow());
            EXPECT_TRUE(waitFor([&status] { return status.count(kFailedLine) > 0; }))
                << "the failed autosave was never said; lines: " << qPrintable(status.lines().join(QLatin1Char('\n')));
            break;
        case Intruder::FocusTaken:
            takeTheFocus();
            break;
        default:
            break;
        }
        // The console goes on meanwhile: it sends thirty more of its moves, 100 ms apart.
        const int moved = m_console->changes();
        EXPECT_TRUE(waitFor([&] { return m_console->changes() >= moved + 30; })) << "the console stopped";
        m_console->stop();
        waiting = [] { return false; };
        EXPECT_FALSE(boxes.all().contains(kRefusal))
            << "the console's refusal opened " << boxes.all().count(kRefusal) << " boxes";
        // The two kinds share the one line, each shown as it comes; the failure is in the log.
        if (row.intruder == Intruder::FailingAutosave) {
            EXPECT_TRUE(boxes.all().isEmpty()) << qPrintable(boxes.all().join(QStringLiteral(", ")));
            EXPECT_TRUE(log.contains(kFailedLine)) << qPrintable(log.lines().join(QLatin1Char('\n')));
        }
        if (program().application()->showLifeCycle()->hasShow()) {
            const QString shown = window()->statusBar()->currentMessage();
            if (row.intruder == Intruder::FailingAutosave)
                EXPECT_TRUE(shown.startsWith(kRefusalLine) || shown.startsWith(kFailedLine)) << qPrintable(shown);
            else
                EXPECT_TRUE(shown.startsWith(kRefusalLine)) << qPrintable(shown);
        }
        // The log names the refused presets (the first only, where the show closed at once).
        const bool both = log.contains(QStringLiteral("(Wide A)")) && log.contains(QStringLiteral("(Wide B)"));
        const bool one = log.contains(QStringLiteral("(Wide A)")) || log.contains(QStringLiteral("(Wide B)"));
        EXPECT_TRUE(row.intruder == Intruder::ShowfileClose ? one : both) << qPrintable(log.lines().join(QLatin1Char('\n')));
    }

    // The program is up and answers; a refused preset changed nothing of the show.
    giveTheFocusBack();
    EXPECT_TRUE(answersInput(window()));
    if (program().application()->showLifeCycle()->hasShow())
        EXPECT_EQ(workingActiveArea(), workingArea) << "a refused preset reached the edit preset";
    // Closed while the boxes are still answered here: a show on a full disk says so as it closes.
    program().closeShow();
}

const UnaskedWaitRow kUnaskedWaitRows[] = {
    {"ReloadConsoleRefusal", WaitKind::FirmwareReload, Intruder::ConsoleRefusedRecall},
    {"ReloadFailingAutosave", WaitKind::FirmwareReload, Intruder::FailingAutosave},
    {"ReloadChangedFileQuestion", WaitKind::FirmwareReload, Intruder::ChangedFileQuestion},
    {"ReloadFocusTaken", WaitKind::FirmwareReload, Intruder::FocusTaken},
    {"ConsoleRefusalShowfileClose", WaitKind::RefusedConsoleRecall, Intruder::ShowfileClose},
    {"ConsoleRefusalFailingAutosave", WaitKind::RefusedConsoleRecall, Intruder::FailingAutosave},
    {"ConsoleRefusalFocusTaken", WaitKind::RefusedConsoleRecall, Intruder::FocusTaken},
    {"StoreConsoleRefusal", WaitKind::CalibrationStore, Intruder::ConsoleRefusedRecall},
    {"StoreFailingAutosave", WaitKind::CalibrationStore, Intruder::FailingAutosave},
    {"StoreFocusTaken", WaitKind::CalibrationStore, Intruder::FocusTaken},
    {"StoreShowfileClose", WaitKind::CalibrationStore, Intruder::ShowfileClose},
    {"StoreWindowClosed", WaitKind::CalibrationStore, Intruder::WindowClosed},
    {"StoreTitleBarClosed", WaitKind::CalibrationStore, Intruder::TitleBarClosed},
    {"StoreTypedIntoDisabled", WaitKind::CalibrationStore, Intruder::TypedIntoDisabled},
    {"StoreTypedIntoEnabled", WaitKind::CalibrationStore, Intruder::TypedIntoEnabled},
    {"QuickAddressingConsoleRefusal", WaitKind::QuickAddressing, Intruder::ConsoleRefusedRecall},
};

INSTANTIATE_TEST_SUITE_P(Rows, OperatorUnaskedWaitsTest, ::testing::ValuesIn(kUnaskedWaitRows),
                         [](const ::testing::TestParamInfo<UnaskedWaitRow> &info) { return std::string(info.param.name); });

// The process's resident size in kB, from the kernel's account of it.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Presets 3 and 4: only the global part, a warm and a cool white, which any controller recalls.
constexpr uint16_t kWarm = 3200;
constexpr uint16_t kCool = 6500;
void putGlobalPresets()
{
    for (const auto &[slot, name, kelvin] :
         {std::tuple<uint32_t, const char *, uint16_t>{3, "Warm", kWarm}, {4, "Cool", kCool}}) {
        Archive::ChangeContext context;
        auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, slot));
        const auto working = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
        ShowObjects::GlobalScreenProperties global = working && working->getGlobalProperties()
            ? *working->getGlobalProperties()
            : ShowObjects::GlobalScreenProperties();
        global.colourTemp = kelvin;
        preset->setName(QString::fromLatin1(name));
        preset->clearVideoProperties();
        preset->clearSetupProperties();
        preset->clearFeatureProperties();
        preset->setGlobalProperties(global);
        context.commit();
    }
}

// The working preset's colour temperature, which the console's valid recalls move.
uint16_t workingColourTemp()
{
    const auto working = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    return working && working->getGlobalProperties() ? working->getGlobalProperties()->colourTemp : 0;
}

// What the operator does while the console chases.
enum class Meanwhile { Watching, TypingIntoFixtureProperties, DragThenUndo };

struct ChaseRow
{
    const char *name;
    Meanwhile meanwhile;
    int chaseMs; // how long the console chases in all
};

void PrintTo(const ChaseRow &row, std::ostream *out)
{
    *out << row.name;
}

class OperatorChasingConsoleTest : public UnaskedWaitsFixture, public ::testing::WithParamInterface<ChaseRow>
{
protected:
    void clickFixture(uint32_t fixture)
    {
        settle(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(setupView(window())->viewport(), Qt::LeftButton, {}, layerPoint(window(), fixture));
        settle(100);
    }
    void planKeys(const QKeySequence &keys)
    {
        QApplication::setActiveWindow(window());
        setupView(window())->setFocus();
        sendKeys(window(), keys);
        settle(100);
    }
    QPointF fixtureCentre(uint32_t fixture) const
    {
        PlanFixtureItem *item = setupScene(window())->layerItem(fixture, 0);
        return item ? item->sceneBoundingRect().center() : QPointF(-1e9, -1e9);
    }
    // The lines of the log the operator reads on the Live page, as it shows them now.
    QString liveLog() const
    {
        auto *viewer = window()->page(MainWindow::LivePage)->findChild<LogViewer *>();
        if (!viewer)
            return QString();
        viewer->refresh(true);
        return viewer->textView()->toPlainText();
    }
};

// A console chases two refused presets and two valid ones (only the global part) while the
// operator watches, types into Fixture Properties or drags a fixture and takes the drag back: no
// box opens, the valid recalls take effect as they come without a step in the operator's history,
// what the operator typed stays until Return lands it, Ctrl+Z takes back the operator's own drag,
// the status line names the refused presets while they come, the Live page's log still names
// them after a minute, and the program's memory stays flat.
TEST_P(OperatorChasingConsoleTest, AConsoleChasingPresetsLeavesTheOperatorsWorkAlone)
{
    OPERATOR_REQUIRE_NETWORK();
    const ChaseRow &row = GetParam();
    window()->show();
    QApplication::setActiveWindow(window());
    ASSERT_NO_FATAL_FAILURE(openShowOfRow(Intruder::ConsoleRefusedRecall));
    putGlobalPresets();
    ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); })) << "the presets are never saved";
    const QRect workingArea = workingActiveArea();
    const int stepsBefore = window()->undoStack()->count();
    WatchedBoxes boxes([] { return true; });
    RecordedLines log;
    QStringList shownLines;
    const QObject listening; // the case's own: the connection ends with it
    QObject::connect(window()->statusBar(), &QStatusBar::messageChanged, &listening, [&shownLines](const QString &line) {
        if (!line.isEmpty())
            shownLines << line;
    });

    m_console = std::make_unique<ChasingConsole>(
        kPortAddress, char(0), std::vector<char>{presetValue(1), presetValue(3), presetValue(2), presetValue(4)}, 150);
    QString error;
    ASSERT_TRUE(m_console->start(&error)) << qPrintable(error);
    QElapsedTimer chasing;
    chasing.start();
    ASSERT_TRUE(waitFor([&log] { return log.contains(kRefusal); })) << "the console's refusals never arrived";
    ASSERT_TRUE(waitFor([] { return workingColourTemp() == kWarm; }) && waitFor([] { return workingColourTemp() == kCool; }))
        << "the console's valid recalls did not take effect";
    EXPECT_EQ(window()->undoStack()->count(), stepsBefore) << "the console's recalls went into the operator's history: "
                                                           << qPrintable(window()->undoStack()->undoText());

    long early = 0;
    switch (row.meanwhile) {
    case Meanwhile::Watching:
        settle(10000);
        early = residentKb();
        break;
    case Meanwhile::TypingIntoFixtureProperties: {
        const uint32_t fixture = objectIdOfFixtureNumber(1);
        clickFixture(fixture);
        auto *properties = showSetupPanel<FixturePropertiesWidget>();
        ASSERT_TRUE(properties);
        DeltaDoubleSpinBox *x = properties->transform()->xBox();
        ASSERT_TRUE(waitFor([x] { return x->isEnabled() && x->mode() == DeltaDoubleSpinBox::Absolute; }))
            << "fixture 1's position cannot be typed";
        const QPointF before = fixtureCentre(fixture);
        DeviceCells::focus(x);
        QTest::keyClick(x, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(x, QStringLiteral("250"));
        settle(3000); // the console goes on meanwhile
        EXPECT_EQ(x->text(), QStringLiteral("250px")) << "what the operator typed was replaced";
        QTest::keyClick(x, Qt::Key_Return);
        EXPECT_TRUE(waitFor([&] { return QLineF(fixtureCentre(fixture), before).length() > 1; }))
            << "Return did not move fixture 1";
        EXPECT_DOUBLE_EQ(x->value(), 250.0) << "fixture 1 is at " << qPrintable(x->text());
        EXPECT_EQ(window()->undoStack()->count(), stepsBefore + 1) << qPrintable(window()->undoStack()->undoText());
        break;
    }
    case Meanwhile::DragThenUndo: {
        const uint32_t fixture = objectIdOfFixtureNumber(5);
        KelPlanView *view = setupView(window());
        clickFixture(fixture);
        const QPointF before = fixtureCentre(fixture);
        const QPoint from = view->mapFromScene(before);
        drag(view->viewport(), from, from - QPoint(view->viewport()->width() / 6, view->viewport()->height() / 8));
        ASSERT_TRUE(waitFor([&] { return QLineF(fixtureCentre(fixture), before).length() > 1; })) << "the drag moved nothing";
        settle(2000); // the console goes on meanwhile
        EXPECT_EQ(window()->undoStack()->count(), stepsBefore + 1) << qPrintable(window()->undoStack()->undoText());
        planKeys(QKeySequence(QKeySequence::Undo));
        EXPECT_TRUE(waitFor([&] { return QLineF(fixtureCentre(fixture), before).length() < 0.01; }))
            << "Ctrl+Z did not take the drag back; the next undo reads \"" << qPrintable(window()->undoStack()->undoText())
            << "\"";
        // The console goes on taking effect after the operator's undo, and moves no fixture.
        const uint16_t shown = workingColourTemp();
        EXPECT_TRUE(waitFor([shown] { return workingColourTemp() != shown; })) << "the console's recalls stopped";
        settle(2000);
        EXPECT_LT(QLineF(fixtureCentre(fixture), before).length(), 0.01) << "the fixture moved again";
        break;
    }
    }
    settle(std::max(0, row.chaseMs - int(chasing.elapsed())));
    const long late = residentKb();
    const int changes = m_console->changes();
    // While the refusals come, the status line names the refused presets.
    const QString shown = window()->statusBar()->currentMessage();
    EXPECT_TRUE(shown.startsWith(kRefusalLine) && shown.contains(QStringLiteral("Wide A")) && shown.contains(QStringLiteral("Wide B")))
        << "the status line reads \"" << qPrintable(shown) << "\"";
    // The log the operator reads still names both refused presets.
    const QString live = liveLog();
    EXPECT_TRUE(live.contains(QStringLiteral("(Wide A)")) && live.contains(QStringLiteral("(Wide B)")))
        << "the Live page's log after " << chasing.elapsed() / 1000 << " s:\n" << qPrintable(live);
    m_console->stop();

    EXPECT_GE(changes, row.chaseMs / 300) << "the console did not chase";
    EXPECT_TRUE(boxes.all().isEmpty()) << boxes.all().size() << " boxes opened, the first "
                                       << qPrintable(boxes.all().value(0));
    // One line, naming the second refused preset once it came (shown again after another line).
    QStringList refusalLines = shownLines.filter(kRefusal);
    refusalLines.removeDuplicates();
    EXPECT_LE(refusalLines.size(), 2) << qPrintable(shownLines.join(QLatin1Char('\n')));
    const QStringList refusals = log.lines().filter(kRefusal);
    EXPECT_TRUE(log.contains(QStringLiteral("(Wide A)")) && log.contains(QStringLiteral("(Wide B)")))
        << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_LE(refusals.size(), 4) << "the log fills with the same refusal: " << refusals.size() << " lines";
    EXPECT_LE(log.lines().filter(QStringLiteral("Recalling preset")).size(), 4) << "the log fills with the valid recalls";
    // Once the console is quiet the log says how many more came.
    EXPECT_TRUE(waitFor([&log] { return log.contains(QStringLiteral("more times")); }, 10000))
        << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_EQ(workingActiveArea(), workingArea) << "a refused preset reached the edit preset";
    if (row.meanwhile == Meanwhile::Watching) {
        ASSERT_GT(early, 0);
        // Measured: 0 to 4 kB of growth over these 50 s (three runs); a leak of a few kilobytes per
        // recall would pass 4 MB well within them.
        EXPECT_LT(late - early, 4 * 1024) << "resident size grew from " << early << " kB to " << late << " kB";
    }
    EXPECT_TRUE(answersInput(window()));
}

// Watching runs the whole minute: a refusal named once scrolled out of the Live page's log
// within about a minute of chasing, and memory is judged over the 50 s after the first 10.
const ChaseRow kChaseRows[] = {
    {"Watching", Meanwhile::Watching, 60000},
    {"TypingIntoFixtureProperties", Meanwhile::TypingIntoFixtureProperties, 15000},
    {"DragThenUndo", Meanwhile::DragThenUndo, 15000},
};

INSTANTIATE_TEST_SUITE_P(Rows, OperatorChasingConsoleTest, ::testing::ValuesIn(kChaseRows),
                         [](const ::testing::TestParamInfo<ChaseRow> &info) { return std::string(info.param.name); });

} // namespace UnaskedWaits
} // namespace Operator
