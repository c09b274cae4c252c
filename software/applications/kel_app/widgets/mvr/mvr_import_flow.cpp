#include "kel_app/widgets/mvr/mvr_exchange.h"

#include "kel_app/appengine/mvr/mvr_importer.h"
#include "kel_app/appengine/mvr/mvr_notice_list.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/widgets/mvr/mvr_import_wizard.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "pylon_widgets/prompt/prompt.h"

#include <QCoreApplication>

#include <memory>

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
    const QString title = QCoreApplication::translate("MvrImport", "MVR Import");
    // The import runs on Finish, while the wizard is open: a refusal is said over it and leaves
    // the operator's choices there; only an import that ran says what it did with the numbers.
    std::unique_ptr<Importer> done;
    wizard.setFinish([&]() {
        auto importer = std::make_unique<Importer>(preparation, working);
        importer->collect();
        if (ArchiveCommands::execute(new ImportMvrCommand(importer->finish(), working))) {
            done = std::move(importer);
            return true;
        }
        // The operator asked for this import: its refusal is said in a box, never only on the
        // status line or in the log. A run the show refused gave no reason of its own.
        CommandRefusal refusal = ArchiveCommands::lastRefusal();
        if (refusal.isEmpty()) {
            refusal.title = title;
            refusal.text = QCoreApplication::translate("MvrImport", "The MVR file could not be imported. The show is "
                                                                    "unchanged.");
        } else {
            // The show's reason names one fixture or limit: the operator is told the whole
            // import was refused, not only that fixture.
            refusal.text += QStringLiteral("\n\n")
                + QCoreApplication::translate("MvrImport", "Nothing was imported from the MVR file; the show is "
                                                           "unchanged.");
        }
        const QString removeFirst = removeFirstText(fixtureRoom(preparation));
        if (!removeFirst.isEmpty())
            refusal.text += QStringLiteral("\n\n") + removeFirst;
        Pylon::Prompt::warning(&wizard, refusal.title, refusal.text);
        return false;
    });
    if (wizard.exec() != QDialog::Accepted || !done)
        return {true, QString()};
    const Importer &importer = *done;
    if (const std::optional<Pylon::MessagePrompt> &numbers = importer.numberWarning())
        Pylon::Prompt::ask(parent, *numbers);
    // What the import did on its own is told once it is done, in a box that fits the screen:
    // its lists are cut, and given whole in its details.
    const QString whole = importer.noticeText();
    if (!whole.isEmpty()) {
        Pylon::MessagePrompt notice;
        notice.icon = QMessageBox::Warning;
        notice.title = title;
        notice.text = importer.noticeText(kListedInMessage);
        if (notice.text != whole)
            notice.detailedText = whole;
        Pylon::Prompt::ask(parent, notice);
    }
    return {true, QString()};
}

} // namespace MvrImport
