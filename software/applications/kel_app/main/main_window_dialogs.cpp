// The dialogs behind the Settings menu and the fixture tools of the tool bar and plan menus.

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_values.h"
#include "kel_app/widgets/dialogs/about_dialog.h"
#include "kel_app/widgets/dialogs/controller_settings_dialog.h"
#include "kel_app/widgets/dialogs/device_and_firmware_library_dialog.h"
#include "kel_app/widgets/dialogs/preferences_dialog.h"
#include "kel_app/widgets/dialogs/project_options_dialog.h"
#include "kel_app/widgets/fixtures/fixture_arrangement_dialog.h"
#include "kel_app/widgets/fixtures/fixture_dispenser.h"
#include "kel_app/widgets/fixtures/paste_dialog.h"
#include "kel_app/widgets/fixtures/renumber_dialog.h"
#include "fixture_features/firmware/firmware_library.h"
#include "kel_selection_manager.h"
#include "models/proxy_action.h"
#include "kel_plan_scene.h"
#include "plan_view.h"
#include "prompt/prompt.h"
#include "edmx/edmx_common/controller_settings_cache.h"
#include "pylon_core/progress/activity_hooks.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QAction>
#include <QGuiApplication>
#include <QTabWidget>

void MainWindow::connectDialogActions()
{
    connect(m_preferences, &QAction::triggered, this, &MainWindow::showPreferences);
    connect(m_library, &QAction::triggered, this, &MainWindow::showDeviceAndFirmwareLibrary);
    connect(m_about, &QAction::triggered, this, &MainWindow::showAbout);
    connect(m_hardwareSettings, &QAction::triggered, this, &MainWindow::showHardwareSettings);
    connect(m_showOptions, &QAction::triggered, this, &MainWindow::showProjectOptions);
    connect(m_renumber, &QAction::triggered, this, &MainWindow::showRenumberDialog);
    connect(m_quickAddressing, &QAction::triggered, this, &MainWindow::startQuickAddressing);
    for (QAction *always : {m_preferences, m_library, m_about})
        always->setEnabled(true);
}

// The launchers that need a page of the open show.
void MainWindow::updateToolLaunchers()
{
    m_renumber->setEnabled(m_view == Setup);
    m_quickAddressing->setEnabled(quickAddressingAvailable());
}

void MainWindow::showPreferences()
{
    PreferencesDialog dialog(ShowValues::currentInterpolationMode() == 1, PreferencesManager::instance(),
                             &FixtureLibrary::instance(), this);
    dialog.exec();
}

void MainWindow::showDeviceAndFirmwareLibrary()
{
    {
        DeviceAndFirmwareLibraryDialog dialog(m_application->firmwareLibrary(), AppPaths::userLibraryFolder(), this);
        connect(&dialog, &DeviceAndFirmwareLibraryDialog::userLibraryChanged, m_application,
                &KelApplication::onUserLibraryChanged);
        dialog.exec();
    }
    // The operator may have changed fixture files whatever the dialog's result. A type whose
    // file went stays known while the open show carries it.
    QStringList errors;
    m_application->reloadUserLibrary(errors);
    if (!errors.isEmpty()) {
        Pylon::Prompt::critical(this, tr("User Fixture Library"),
                                tr("Failed to load the following fixtures:\n\n%1").arg(errors.join(QLatin1Char('\n'))));
    }
    relistFixtureLibrary();
}

void MainWindow::showHardwareSettings()
{
    // The dialog edits the settings the cache holds; this controller model keeps none.
    ControllerSettingsCache *cache = m_application->controllerSettingsCache();
    if (!cache || !cache->controllerSettings())
        return;
    KelApplication *app = m_application;
    ControllerSystem system = ControllerSystem::machine(PreferencesManager::instance());
    system.showPath = [app] { return app->showPath(); };
    system.formatInternalStorage = [app] { return app->formatInternalStorage(); };
    system.applyRemoteSyslog = [app](bool enabled, uint32_t address) { app->applyRemoteSyslog(enabled, address); };
    // This model keeps no inactivity timers and does not set the machine's clock.
    system.restartControllerTimers = [](int) {};
    system.setDateTime = [](const QDateTime &) { Pylon::LivenessFlags::checkIn(Pylon::LivenessFlags::GuiThread); };
    ControllerSettingsDialog dialog(std::move(system), cache, this);
    const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    if ((QGuiApplication::queryKeyboardModifiers() & all) == all)
        dialog.addCrashReporterTestButton();
    dialog.exec();
}

void MainWindow::showAbout()
{
    auto *about = new AboutDialog(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setModal(true);
    about->open();
}

void MainWindow::showProjectOptions()
{
    if (!m_pageStack)
        return;
    ProjectOptionsDialog dialog(this);
    if (dialog.tabs()->count() > 0)
        dialog.tabs()->setCurrentIndex(0);
    dialog.exec();
}

void MainWindow::showRenumberDialog()
{
    if (m_view != Setup)
        return;
    RenumberDialog dialog(this);
    dialog.exec();
}

// Align... and Spread... work on the program's selection; locked fixtures or groups are left
// where they are, so a selection holding one is not arranged at all.
void MainWindow::arrangeSelection(bool align)
{
    const KELSelectionManager *manager = KELSelectionManager::instance();
    if (!manager || m_view != Setup)
        return;
    int32_t arrayId = 0;
    Pylon::bitvector ids;
    switch (manager->kind()) {
    case KELSelectionManager::FixtureKind:
        arrayId = 1;
        ids = manager->selectedFixtures();
        break;
    case KELSelectionManager::GroupKind:
        arrayId = 6;
        ids = manager->ids(6);
        break;
    case KELSelectionManager::LayerKind:
    case KELSelectionManager::FixtureAndLayerKind:
        arrayId = 14;
        ids = manager->selectedLayersIncludingFixtures();
        break;
    default:
        return;
    }
    if (!canArrange(m_editActions.snapshot()))
        return;
    std::unique_ptr<FixtureArrangementDialog> dialog = FixtureArrangementDialog::execForSelection(arrayId, ids, align, this);
    if (!dialog)
        return;
    dialog->move(mapToGlobal(QPoint(0, 0)));
    QList<QAction *> zooms;
    for (ProxyAction *zoom : m_zoomActions)
        zooms.append(zoom);
    dialog->addEditActions(m_undo, m_redo, zooms);
    connect(dialog.get(), &FixtureArrangementDialog::selectionRectChanged, this, [this](const QRectF &rect) {
        QWidget *setup = page(SetupPage);
        PlanView *view = setup ? setup->findChild<PlanView *>() : nullptr;
        if (!view || rect.isEmpty())
            return;
        // The arranged items with a margin stay in sight; the view only zooms out for them.
        const double margin = 20 * ShowValues::currentPixelPitch();
        const QRectF wanted = rect.adjusted(-margin, -margin, margin, margin);
        const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect();
        if (wanted.width() > shown.width() || wanted.height() > shown.height())
            view->zoomToRect(wanted);
    });
    dialog->exec();
}

// More than one object, all fixtures or all groups, none of them locked. Selected layers are
// arranged one by one, so two layers of one fixture are two objects.
bool MainWindow::canArrange(const PlanSelection &selection)
{
    uint64_t objects = selection.ids.count();
    const KELSelectionManager *manager = KELSelectionManager::instance();
    if (selection.kind == 1 && manager &&
        (manager->kind() == KELSelectionManager::LayerKind || manager->kind() == KELSelectionManager::FixtureAndLayerKind))
        objects = manager->selectedLayersIncludingFixtures().count();
    if (objects < 2)
        return false;
    if (selection.kind == 1)
        return selection.allFixturesLockedEquals(false);
    if (selection.kind == 6)
        return selection.allGroupsLockedEquals(false);
    return false;
}

// Fixtures from another show: new numbers, or (without a clash) the ones they had there.
std::optional<bool> MainWindow::askKeepPastedNumbers(bool clash)
{
    PasteDialog dialog(this);
    if (clash)
        dialog.disableOption(PasteDialog::KeepNumbersOption, tr("Cannot keep fixture numbers - clash detected"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.keepNumbers();
}
