// The "Import && Export" hub of the main window and the MVR entry points behind it.
#include "kel_app/main/main_window.h"

#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/show_settings_commands.h"
#include "kel_app/appengine/video_input/mapping_mask_property_model.h"
#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/mvr_entry_points.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/services/remembered_folder.h"
#include "kel_app/main/video_input_services.h"
#include "kel_app/widgets/dialogs/export_mapping_mask_dialog.h"
#include "kel_app/widgets/mvr/import_background_image_dialog.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/mvr/mvr_exchange.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"

#include "remote_control/control_action_manager.h"

#include "pylon_widgets/prompt/prompt.h"
#include "pylon_core/archive/startup/program_constants.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace MvrEntryPoints {

namespace {

// Reads everything from the running application on each call and caches nothing, so an import or
// export works with the library, resolver and show path as they are at that moment. The
// KelApplication instance must already exist.
MvrExport::Exporter applicationServices()
{
    KelApplication *app = KelApplication::instance();
    MvrExport::Exporter exporter;
    exporter.library = app->gdtfLibrary();
    exporter.resolver = app->gdtfSpecResolver();
    exporter.preferences = PreferencesManager::instance();
    // Made absolute here, so that the path does not depend on the working directory at the time it
    // is used.
    exporter.installedFolder = QDir(AppPaths::libraryFolder()).absolutePath();
    exporter.showPath = app->showPath();
    return exporter;
}

} // namespace

void exportMvr(QWidget *parent)
{
    // The wizard tells the operator to put GDTF files into the user library: what is there now
    // is offered, not only what was there at the start.
    KelApplication::instance()->rescanUserGdtfLibrary(true);
    // The services are collected after the rescan, so the exporter is given whatever library the
    // application holds once it is done.
    const Mvr::WriteResult result = MvrExport::exportMvr(applicationServices(), parent);
    // Every result without success is shown to the operator, so a run that should end quietly has
    // to return success.
    if (!result.success)
        Pylon::Prompt::warning(parent, QCoreApplication::translate("MvrExport", "MVR Export"),
                               QCoreApplication::translate("MvrExport", "Failed to export MVR File:\n%1").arg(result.message));
}

void importMvr(QWidget *parent)
{
    // A cancelled dialog keeps the folder it showed, as the export does.
    const QString chosen = RememberedFolder::ask(
        *PreferencesManager::instance(), PreferencesManager::LastMvrImportPath, [parent](const QString &start) {
            // The remembered folder arrives as the start folder, and the lambda only runs the file
            // dialog with it.
            return Pylon::Prompt::openFileName(parent, QCoreApplication::translate("MvrImport", "Import MVR"), start,
                                               Pylon::mvrFileFilter());
        });
    // An empty path means that no file was chosen. Leaving here keeps a cancelled dialog from
    // being reported below as a failed import.
    if (chosen.isEmpty())
        return;
    // The reader opens the file itself, without waiting on it, and names what stands there.
    const Mvr::WriteResult result = MvrImport::importMvr(QFileInfo(chosen), applicationServices(), parent);
    if (!result.success)
        Pylon::Prompt::warning(parent, QCoreApplication::translate("MvrImport", "MVR Import"),
                               QCoreApplication::translate("MvrImport", "Failed to import MVR File:\n%1").arg(result.message));
}

} // namespace MvrEntryPoints

void MainWindow::connectImportExport()
{
    // buildPages() enables this action and closePages() disables it, so once a show has closed the
    // hub cannot be opened from here.
    connect(m_importExport, &QAction::triggered, this, &MainWindow::showImportExportDialog);
}

namespace {

// The Remote Controls page's current tab decides which configuration is exchanged.
std::optional<RemoteControl::ControlTab> currentControlTab(const RemoteControl::RemoteControlsPage *page)
{
    // A missing page and a page without a current control type both end as no tab, and the callers
    // then exchange nothing.
    const std::optional<int> type = page ? page->currentControlType() : std::nullopt;
    if (!type)
        return std::nullopt;
    // Only type 1 gives Motion. Any other value, 0 and 2 alike, gives Light, so a further control
    // type would need its own case here.
    return *type == 1 ? RemoteControl::ControlTab::Motion : RemoteControl::ControlTab::Light;
}

} // namespace

// Works out which exchanges can run, lets the operator pick one in the modal hub and starts it.
// The background image and mapping mask dialogs are only opened here and live on after this method
// returns, so they are created on the heap.
void MainWindow::showImportExportDialog()
{
    // Exchanges whose services the program did not start stay off.
    VideoInputServices *videoInput = m_application->videoInputServices();
    // The braces set every flag to false, so an action without a line below stays off.
    std::array<bool, ImportExportDialog::ActionCount> available{};
    available[ImportExportDialog::ImportMvr] = m_application->gdtfLibrary() != nullptr;
    available[ImportExportDialog::ExportMvr] = m_application->gdtfLibrary() != nullptr;
    available[ImportExportDialog::ImportBackgroundImage] = true;
    // The mask case below uses both pointers without testing them again and relies on this flag to
    // keep the action from being chosen.
    available[ImportExportDialog::ExportMappingMask] = videoInput && videoInput->mappingMaskModel();
    available[ImportExportDialog::ImportControlConfiguration] = m_controlActions != nullptr;
    available[ImportExportDialog::ExportControlConfiguration] = m_controlActions != nullptr;
    ImportExportDialog hub(this, available);
    // The chosen action is optional and is dereferenced in the switch, so an accepted hub without
    // a choice has to leave here too.
    if (hub.exec() != QDialog::Accepted || !hub.chosenAction())
        return;
    switch (*hub.chosenAction()) {
    case ImportExportDialog::ImportMvr:
        MvrEntryPoints::importMvr(this);
        break;
    case ImportExportDialog::ExportMvr:
        MvrEntryPoints::exportMvr(this);
        break;
    case ImportExportDialog::ImportBackgroundImage: {
        auto *dialog = new ImportBackgroundImageDialog(this);
        // The handler still asks the finished dialog for its image, so the dialog is deleted here
        // and not by a close attribute. It is deleted later because its own signal is still being
        // delivered.
        connect(dialog, &QDialog::finished, this, [dialog] {
            // A chosen picture shows on the setup plan even when its settings were not kept.
            if (dialog->hasImage())
                ArchiveCommands::execute(new SetDisplayModeCommand(1));
            dialog->deleteLater();
        });
        dialog->open();
        break;
    }
    case ImportExportDialog::ExportMappingMask: {
        auto *dialog = new ExportMappingMaskDialog(&GeometryCache::instance(), videoInput->mappingMaskModel(),
                                                   m_application->settings(), this);
        // Nothing reads this dialog after it closes, so it may delete itself.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
        break;
    }
    case ImportExportDialog::ImportControlConfiguration:
        if (const auto tab = currentControlTab(m_remoteControlsPage))
            m_controlActions->importControlConfiguration(*tab, AppPaths::documentsFolder());
        break;
    case ImportExportDialog::ExportControlConfiguration:
        if (const auto tab = currentControlTab(m_remoteControlsPage))
            m_controlActions->exportControlConfiguration(*tab, m_application->showPath(), AppPaths::documentsFolder());
        break;
    default:
        break;
    }
}
