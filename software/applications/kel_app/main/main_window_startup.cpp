// The main window's start-up completion, the show-file operations and the shut-down.

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/widgets/device_setup/quick_addressing_tool.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_app/main/show_file_dialogs.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/main/splash_screen.h"
#include "kel_selection_manager.h"
#include "layout/screen_placement.h"
#include "prompt/prompt.h"
#include "pylon_core/geometry/alignment.h"
#include "pylon_core/log/log.h"
#include "pylon_core/version/software_version.h"
#include "settings/versioned_settings.h"
#include "pylon_core/archive/startup/program_constants.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace {

constexpr int kSplashCloseDelayMs = 1200;
// How long a newly opened show must have been shown before its opening counts as finished:
// its pages are laid out and drawn in the event loop after the opening itself.
constexpr int kOpeningSettledMs = 2000;
// Counts the openings, so that the end of one cannot clear the mark of a later one.
unsigned s_openingCount = 0;
constexpr uint8_t kR6UD = 2;
const QString kGeometryKey = QStringLiteral("Geometry");

void criticalError(QWidget *parent, const QString &text, const QString &reason = QString())
{
    Pylon::MessagePrompt prompt;
    prompt.icon = QMessageBox::Critical;
    prompt.title = MainWindow::tr("Critical error");
    prompt.text = text;
    prompt.informativeText = reason;
    Pylon::Prompt::ask(parent, prompt);
}

// Both names lead to one place: the same file or folder where one is there, else the same path
// (a show file another program removed).
bool samePlace(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString first = QFileInfo(a).canonicalFilePath();
    const QString second = QFileInfo(b).canonicalFilePath();
    if (!first.isEmpty() || !second.isEmpty())
        return first == second;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

} // namespace

Pylon::ProgressReporter *MainWindow::splashScreen()
{
    if (!m_splash)
        m_splash = new SplashScreen;
    m_splash->show();
    return m_splash->progressReporter();
}

void MainWindow::takeSplashScreen(SplashScreen *splash)
{
    if (!splash || splash == m_splash)
        return;
    if (m_splash)
        m_splash->deleteLater();
    m_splash = splash;
}

void MainWindow::watchSelection(SelectionManager *manager)
{
    m_selectionObserver.reset();
    if (manager)
        m_selectionObserver = manager->makeTransponder([this](const IdChangeSet &, const IdChangeSet &) {
            onSelectionChanged();
        });
    onSelectionChanged();
}

void MainWindow::closeSplashScreen()
{
    if (!m_splash)
        return;
    m_splash->close();
    m_splash->deleteLater();
    m_splash = nullptr;
}

void MainWindow::finishStartup()
{
    setWindowTitle(QStringLiteral("Zephon ") + Platform::currentDeviceTypeName());
    PreferencesManager *preferences = PreferencesManager::instance();
    action(QStringLiteral("Snapped Pixel Placement"))
        ->setChecked(preferences->value(PreferencesManager::PlanSnapFlexibleFixtures).toBool());
    action(QStringLiteral("Move Following Pixels"))
        ->setChecked(preferences->value(PreferencesManager::PlanFlexibleFixtureFollow).toBool());
    // Opening a show sets the snapping from the show: the check mark says what dragging does.
    connect(preferences, &PreferencesManager::preferenceValueChanged, this,
            [this](PreferencesManager::Preference preference, const QVariant &, const QVariant &value) {
                if (preference == PreferencesManager::PlanSnapFlexibleFixtures)
                    action(QStringLiteral("Snapped Pixel Placement"))->setChecked(value.toBool());
            });
    if (Platform::deviceType() == kR6UD)
        restoreGeometryAtStartup();

    watchSelection(KELSelectionManager::instance());
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &MainWindow::onClipboardChanged);
    onClipboardChanged();

    QTimer::singleShot(kSplashCloseDelayMs, this, &MainWindow::closeSplashScreen);
    if (m_splash)
        m_splash->stayUntilClosed();
    show();

    // The show named on the command line, in whatever form Open takes (a file of either form,
    // a folder); a name that is no show is named in a box. Should it not open, the operator
    // chooses what comes next: no count-down opens another show in its place.
    const QString path = m_application->commandLineShow();
    if (!path.isEmpty()) {
        loadShowMarked(path);
        if (!m_application->showLifeCycle()->hasShow())
            QMetaObject::invokeMethod(this, [this] { showFileOperations(false); }, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(this, [this] { showFileOperations(true); }, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(this, &MainWindow::showReleaseWarning, Qt::QueuedConnection);
}

// A first start (or an unreadable value) opens maximised over a 1024 x 768 restore size.
void MainWindow::restoreGeometryAtStartup()
{
    const QByteArray stored = m_application->settings()->value(kGeometryKey, QVariant(), true).toByteArray();
    if (!stored.isEmpty() && restoreGeometry(stored)) {
        // A place on a screen that is gone is not kept: the window opens wholly on a screen.
        Pylon::placeWhollyOnScreen(this);
        return;
    }
    const QScreen *screen = this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QSize size(1024, 768);
    if (screen) {
        const QRect available = screen->availableGeometry();
        size = size.boundedTo(available.size());
        setGeometry(Pylon::alignRect(Qt::AlignCenter, size, available));
    } else {
        setGeometry(QRect(QPoint(0, 0), size));
    }
    // Through the window's own maximise: without a window manager it takes the work area itself.
    if (!frameWindow() || !frameWindow()->triggerControl(Tessella::Maximise))
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::showReleaseWarning()
{
    const Pylon::SoftwareVersion version = Pylon::SoftwareVersion::program();
    if (!(version.tag & 0x80))
        return;
    const QString kind = version.tag < 0xC0 ? QStringLiteral("BETA") : QStringLiteral("DEBUG");
    Pylon::MessagePrompt prompt;
    prompt.icon = QMessageBox::Critical;
    prompt.title = tr("Software Version");
    prompt.text = tr("Please be aware that this is a %1 software which isn't guaranteed to be show-safe and might "
                     "contain known bugs.\n\nPlease update to the latest RELEASE software before using on a "
                     "critical application.")
                      .arg(kind);
    Pylon::Prompt::ask(this, prompt);
}

void MainWindow::loadShowMarked(const QString &named)
{
    // The show is known by its absolute, clean path from here on (a folder named with a
    // trailing slash too): the recent list, the opening mark and the saves name the file
    // opened, whatever folder a later start runs in.
    const QString path = named.isEmpty() ? named : QDir::cleanPath(QFileInfo(named).absoluteFilePath());
    ++s_openingCount;
    if (m_showFileDialogs)
        m_showFileDialogs->setOpeningShow(path);
    ShowLifeCycle *show = m_application->showLifeCycle();
    const QString before = show->hasShow() ? m_shownShow : QString();
    m_shownShow.clear();
    show->loadShow(path);
    // Refused or cancelled: nothing more of it will be drawn. The show open before may be
    // open again in its place, or still open, refused before it was closed.
    if (m_shownShow.isEmpty() && show->hasShow())
        m_shownShow = before;
    const bool refused = m_shownShow.isEmpty() || (m_shownShow == before && before != path);
    if (refused && m_showFileDialogs)
        m_showFileDialogs->setOpeningShow(QString());
}

void MainWindow::onShowLoaded(const QString &path)
{
    m_shownShow = path;
    if (m_showFileDialogs)
        m_showFileDialogs->addRecentShow(path);
    buildPages();
    setShowFileLabel(path);
    QTimer::singleShot(kOpeningSettledMs, this, [this, opening = s_openingCount] {
        if (m_showFileDialogs && opening == s_openingCount)
            m_showFileDialogs->setOpeningShow(QString());
    });
}

// A show kept under a name of the program's choosing is opened from there next time.
void MainWindow::onShowKeptAs(const QString &path)
{
    if (m_showFileDialogs)
        m_showFileDialogs->addRecentShow(path);
    // Written at once: the show may have been kept as the program ends, where nothing else writes
    // the settings (its display went away).
    m_application->settings()->sync();
    setShowFileLabel(path);
}

void MainWindow::onCreateShowFailed(const QString &errors)
{
    criticalError(this, tr("Failed to create new show%1")
                            .arg(errors.isEmpty() ? QString() : QStringLiteral(": ") + errors));
}

void MainWindow::onLoadShowFailed(const QString &path, const QString &errors)
{
    criticalError(this, tr("Failed to load show %1%2")
                            .arg(path, errors.isEmpty() ? QString() : QStringLiteral(": ") + errors));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // During Quick Addressing the close ends the program as a logout does: the run stops at its
    // next safe point, and the panels it leaves on temporary numbers are named at the next start.
    if (m_quickTool && m_quickTool->isRunning()) {
        event->ignore();
        m_application->endFromOutside(QStringLiteral("the window's close"));
        return;
    }
    if (calibrationRefusesClose() || !shutdown())
        event->ignore();
}

void MainWindow::closeAtQuit()
{
    closePages();
    // The program is ending: no question may hold it up.
    m_application->showLifeCycle()->closeShowWithoutQuestions();
}

void MainWindow::setShowFileDialogs(ShowFileDialogs *dialogs)
{
    m_showFileDialogs = dialogs;
    updateViewSwitchEnabled();
}

void MainWindow::showFileOperations(bool startupForm)
{
    if (!m_showFileDialogs)
        return;
    ShowLifeCycle *show = m_application->showLifeCycle();
    for (;;) {
        ShowFileDialogs::Choice choice;
        if (!m_showFileDialogs->chooseOperation(this, startupForm, choice))
            return;
        switch (choice.operation) {
        case ShowFileDialogs::Create: {
            ShowFileDialogs::NewShow settings;
            if (!m_showFileDialogs->runNewShowWizard(this, settings)) {
                if (startupForm)
                    continue;
                return;
            }
            closePages();
            show->closeShow();
            PreferencesManager::instance()->setValue(PreferencesManager::PlanPositionUnits, settings.positionUnits);
            show->createShow(settings.path, settings.canvas, settings.interpolationMode, settings.dotPitch,
                             settings.unpatchedDmxOverride);
            return;
        }
        case ShowFileDialogs::Open:
            // The session closes the open show (its pages go with it) only for a show it may
            // open, and opens it again should loading the chosen one fail.
            loadShowMarked(choice.path);
            // Refused with no show open: the operator chooses again, without a count-down,
            // rather than being left with an empty window.
            if (!show->hasShow()) {
                startupForm = false;
                continue;
            }
            return;
        case ShowFileDialogs::SaveAs:
            // The show is written to the place chosen even where it cannot be saved where it
            // is (a full disk): that is what another place is chosen for. Its own name saves it
            // where it is, in saveShowAs, which asks before saving over a file another program
            // put in its place.
            if (!samePlace(choice.path, show->showPath()))
                show->saveShow();
            try {
                show->saveShowAs(choice.path);
            } catch (const std::runtime_error &e) {
                criticalError(this, tr("Failed to save show as %1.").arg(choice.path), QString::fromUtf8(e.what()));
                return;
            }
            // Named as the show is kept: a link to the open show saves it where it is.
            m_showFileDialogs->addRecentShow(show->showPath());
            setShowFileLabel(show->showPath());
            return;
        case ShowFileDialogs::Backup:
            show->saveShow();
            try {
                show->saveShowCopy(choice.path);
            } catch (const std::runtime_error &e) {
                criticalError(this, tr("Failed to backup show."), QString::fromUtf8(e.what()));
            }
            return;
        case ShowFileDialogs::Close:
            closePages();
            show->closeShow();
            return;
        default:
            return;
        }
    }
}

// A show that cannot be saved is not thrown away behind the operator's back: in the one box
// that says so they choose between saving it somewhere else, quitting anyway and keeping the
// program running. The box says what quitting does with the changes.
bool MainWindow::shutdown()
{
    ShowLifeCycle *show = m_application->showLifeCycle();
    if (show->hasShow() && !show->saveShow()) {
        Pylon::logPrint(Pylon::LogSystemCritical, "Failed to save show on shutdown");
        QString reason = show->saveError();
        bool savedElsewhere = false;
        bool nowhere = false;
        while (!savedElsewhere) {
            const QString keptAt = show->placeAtEnd();
            const QString name = QFileInfo(show->showPath()).fileName();
            QString outcome;
            if (!keptAt.isEmpty())
                outcome = tr("If the program quits now, the show is saved in %1.").arg(keptAt);
            else if (nowhere)
                outcome = tr("The show could not be saved anywhere. The changes made to %1 since it was last "
                             "saved will be lost if the program quits now.")
                              .arg(name);
            else
                outcome = tr("Changes since the last save will be lost if the program quits now.");
            Pylon::MessagePrompt prompt;
            prompt.icon = QMessageBox::Critical;
            prompt.title = tr("Critical error");
            prompt.text = tr("Failed to save show.");
            prompt.informativeText = reason.isEmpty() ? outcome : reason + QStringLiteral("\n\n") + outcome;
            prompt.buttons = QMessageBox::Cancel;
            prompt.defaultButton = QMessageBox::Cancel;
            prompt.escapeButton = QMessageBox::Cancel;
            prompt.customButtons = QStringList{tr("Save As..."), tr("Quit anyway")};
            const int chosen = Pylon::Prompt::ask(this, prompt).customButton;
            if (chosen == 1)
                break;
            if (chosen != 0)
                return false;
            const QString path = m_showFileDialogs ? m_showFileDialogs->chooseSaveAsPath(this) : QString();
            if (path.isEmpty())
                continue;
            try {
                show->saveShowAs(path);
                savedElsewhere = true;
                if (m_showFileDialogs)
                    m_showFileDialogs->addRecentShow(show->showPath());
                setShowFileLabel(show->showPath());
            } catch (const std::runtime_error &e) {
                Pylon::logPrint(Pylon::LogSystemCritical, "Failed to save show as %s on shutdown: %s",
                                qPrintable(QFileInfo(path).fileName()), e.what());
                reason = QString::fromUtf8(e.what());
                nowhere = true;
            }
        }
    }
    std::fflush(nullptr);
    if (Platform::deviceType() == kR6UD)
        m_application->settings()->setValue(kGeometryKey, saveGeometry());
    QCoreApplication::quit();
    return true;
}

void MainWindow::endWithoutQuestions()
{
    ShowLifeCycle *show = m_application->showLifeCycle();
    if (show->hasShow() && !show->saveShow())
        Pylon::logPrint(Pylon::LogSystemCritical, "Failed to save show on shutdown: %s",
                        qPrintable(show->saveError()));
    std::fflush(nullptr);
    if (Platform::deviceType() == kR6UD)
        m_application->settings()->setValue(kGeometryKey, saveGeometry());
    // Ends every event loop, also those of boxes open now.
    QCoreApplication::quit();
}
