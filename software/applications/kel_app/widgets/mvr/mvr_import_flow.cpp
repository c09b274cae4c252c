#include "kel_app/widgets/mvr/mvr_exchange.h"

#include "kel_app/appengine/mvr/mvr_importer.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/widgets/mvr/mvr_import_wizard.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "pylon_widgets/prompt/prompt.h"

#include <QCoreApplication>

#include <QWidget>

namespace MvrImport {

Mvr::WriteResult importMvr(const QFileInfo &file, const MvrExport::Exporter &services, QWidget *parent)
{
    ImportPreparation preparation(FixtureLibrary::instance(), services.resolver);
    {
        // An unreadable file must not reach the wizard: with no fixtures read it would offer
        // to remove every fixture of the show.
        Mvr::FileHandle handle;
        QString error;
        const QList<Mvr::SceneFixture> fixtures = Mvr::readMvrFile(handle, file, &error);
        if (!error.isEmpty())
            return {false, error};
        for (const Mvr::SceneFixture &fixture : fixtures)
            preparation.addMvrFixture(fixture);
    }
    preparation.addShowFixtures();
    ShowObjects::MvrPreferences working = MvrExport::currentMvrPreferences();
    MvrImportWizard wizard(&preparation, &working, services.library, services.installedFolder, parent);
    if (parent)
        wizard.setGeometry(parent->window()->geometry());
    if (wizard.exec() != QDialog::Accepted)
        return {true, QString()};
    Importer importer(preparation, working);
    importer.collect();
    // What the import did on its own is told once it is done; a refused import did nothing.
    if (ArchiveCommands::execute(new ImportMvrCommand(importer.finish(), working))
        && !importer.noticeText().isEmpty())
        Pylon::Prompt::warning(parent, QCoreApplication::translate("MvrImport", "MVR Import"), importer.noticeText());
    return {true, QString()};
}

} // namespace MvrImport
