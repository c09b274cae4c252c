// The "Import && Export" hub of the main window and the MVR entry points behind it.
#include "kel_app/main/main_window.h"

#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/show_settings_commands.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/mvr_entry_points.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/mvr/import_background_image_dialog.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/mvr/mvr_exchange.h"

#include "pylon_widgets/prompt/prompt.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace MvrEntryPoints {

namespace {

MvrExport::Exporter applicationServices()
{
    KelApplication *app = KelApplication::instance();
    MvrExport::Exporter exporter;
    exporter.library = app->gdtfLibrary();
    exporter.resolver = app->gdtfSpecResolver();
    exporter.preferences = PreferencesManager::instance();
    exporter.installedFolder = QDir(AppPaths::libraryFolder()).absolutePath();
    exporter.showPath = app->showPath();
    return exporter;
}

} // namespace

void exportMvr(QWidget *parent)
{
    const Mvr::WriteResult result = MvrExport::exportMvr(applicationServices(), parent);
    if (!result.success)
        Pylon::Prompt::warning(parent, QCoreApplication::translate("MvrExport", "MVR Export"),
                               QCoreApplication::translate("MvrExport", "Failed to export MVR File:\n%1").arg(result.message));
}

void importMvr(QWidget *parent)
{
    PreferencesManager *preferences = PreferencesManager::instance();
    QString start = preferences->value(PreferencesManager::LastMvrImportPath).toString();
    if (start.isEmpty() || !QDir(start).exists())
        start = AppPaths::defaultFileFolder();
    const QString chosen = Pylon::Prompt::openFileName(parent, QCoreApplication::translate("MvrImport", "Import MVR"),
                                                       start, QStringLiteral("*.mvr"));
    if (chosen.isEmpty())
        return;
    preferences->setValue(PreferencesManager::LastMvrImportPath, QFileInfo(chosen).absolutePath());
    QFile file(chosen);
    if (!file.open(QIODevice::ReadOnly)) {
        Pylon::Prompt::warning(parent, QCoreApplication::translate("MvrImport", "MVR Import"),
                               QCoreApplication::translate("MvrImport", "Failed to open MVR File:\n%1").arg(chosen));
        return;
    }
    file.close();
    MvrImport::importMvr(QFileInfo(chosen), applicationServices(), parent);
}

} // namespace MvrEntryPoints

void MainWindow::connectImportExport()
{
    connect(m_importExport, &QAction::triggered, this, &MainWindow::showImportExportDialog);
}

void MainWindow::showImportExportDialog()
{
    // Exchanges whose handlers are not part of the program yet stay off.
    std::array<bool, ImportExportDialog::ActionCount> available{};
    available[ImportExportDialog::ImportMvr] = m_application->gdtfLibrary() != nullptr;
    available[ImportExportDialog::ExportMvr] = m_application->gdtfLibrary() != nullptr;
    available[ImportExportDialog::ImportBackgroundImage] = true;
    ImportExportDialog hub(this, available);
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
        connect(dialog, &QDialog::finished, this, [dialog] {
            // A chosen picture shows on the setup plan even when its settings were not kept.
            if (dialog->hasImage())
                ArchiveCommands::execute(new SetDisplayModeCommand(1));
            dialog->deleteLater();
        });
        dialog->open();
        break;
    }
    default:
        break;
    }
}
