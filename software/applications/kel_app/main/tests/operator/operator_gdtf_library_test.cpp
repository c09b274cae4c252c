// GDTF files in the user library as the operator meets them in the MVR export: a file that
// cannot be read as a GDTF file, dropped into the library, is named with its reason when the
// library dialog closes (or, put there before the program starts, by the start that first finds
// it), and the export wizard neither offers nor packs it; a program whose library holds no GDTF
// file says in the wizard what is missing and where it goes, and offers a file put there when it
// next opens.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/appengine/mvr/mvr_export.h"
#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/mvr_file_bridge.h"
#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/widgets/dialogs/device_and_firmware_library_dialog.h"
#include "kel_app/widgets/dialogs/file_tree_view.h"
#include "kel_app/widgets/mvr/current_gdtf_revision_widget.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/mvr/mvr_export_wizard.h"

#include "../../../../../mvr_gdtf/tests/archive_bomb.h"
#include "../../../appengine/mvr/tests/mvr_test_files.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/creation/fixture_create_info.h"
#include "mvr_gdtf/core/zip_file.h"
#include "support/scripted_prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <functional>
#include <limits>

namespace Operator {
namespace {

const QString kBar = QStringLiteral("Lumen@Beam_Bar.gdtf");

// Device & Firmware Library, the user library's tab: `file` dragged from another folder and
// dropped on it, then the dialog closed.
void dropIntoUserLibrary(const QString &file)
{
    ModalScript script;
    script.when<DeviceAndFirmwareLibraryDialog>([&](DeviceAndFirmwareLibraryDialog *dialog) {
        EXPECT_TRUE(dropOnUserLibraryAndClose(dialog, file)) << qPrintable(file) << " did not reach the user library";
    });
    ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Device & Firmware Library"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); }));
}

// Every GDTF file the Device & Firmware Library's "Current GDTF Revisions" tab offers to pin a
// type to, over all its rows.
QSet<QString> offeredForPinning()
{
    QSet<QString> offered;
    ModalScript script;
    script.when<DeviceAndFirmwareLibraryDialog>([&](DeviceAndFirmwareLibraryDialog *dialog) {
        if (auto *revisions = dialog->findChild<CurrentGdtfRevisionWidget *>()) {
            dialog->tabs()->setCurrentWidget(revisions);
            settle(50);
            for (QComboBox *box : revisions->findChildren<QComboBox *>())
                for (int i = 0; i < box->count(); ++i)
                    offered.insert(box->itemText(i));
        }
        dialog->reject();
    });
    EXPECT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Device & Firmware Library"))));
    EXPECT_TRUE(waitFor([&script] { return script.done(); }));
    return offered;
}

class OperatorGdtfLibraryTest : public PinnedMvrTypesTest
{
protected:
    QTemporaryDir m_files; // the folder files are dragged from
};

// A "Beam Bar" placed below the show's wall of "Tile 500", its type pinned to kBar; a damaged
// file of each kind dropped into the user library under kBar (the pinned good one taken out
// first, or overwritten): the box names it with its reason, the export wizard does not offer
// it and leaves the bar's row without a file, and the exported MVR holds neither the file nor a
// fixture naming it, while the tiles are exported with their own file.
TEST_F(OperatorGdtfLibraryTest, AFileThatIsNoGdtfIsNamedAndNeverOfferedOrExported)
{
    const FixtureTemplate *bar = FixtureLibrary::instance().findTemplate(kTypes[2].first);
    ASSERT_TRUE(bar);
    ShowObjects::FixtureCreateInfo info = ShowObjects::FixtureCreateInfo::fromTemplate(*bar);
    info.fixtureNumber = std::numeric_limits<double>::infinity();
    for (ShowObjects::LayerCreateRecord &layer : info.layers)
        layer.offset = QPointF(1000, 3000);
    ASSERT_EQ(ArchiveCommands::createFixtures({info}, false).size(), 1);

    const QString real = MvrTestFiles::testDataFile("gdtf/ACME@ACME_AE-610_BEAM@ACME_AE-610_BEAM.gdtf");
    SKIP_WITHOUT_TESTDATA(real);
    QFile source(real);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray cut = source.read(30000);
    const std::vector<uint8_t> bomb = MvrTest::DeflatedArchive(
        {{"description.xml", MvrTestFiles::gdtfDescription({}, {}, {QStringLiteral("Default")}).toStdString()},
         {"models/big.glb", "", MvrGdtf::Filing::CZIPFileImpl::kMaxEntrySize + 1}});
    const struct
    {
        const char *kind;
        QByteArray bytes;
        bool overGoodFile; // dropped over the good file of that name, or after it was taken out
        const char *reason;
    } cases[] = {
        {"the first 30000 bytes of a real file", cut, false, "damaged or cut short"},
        {"a text file", QByteArrayLiteral("not gdtf\n"), false, "not a GDTF archive"},
        {"an archive whose entry is refused", QByteArray(reinterpret_cast<const char *>(bomb.data()), int(bomb.size())),
         false, "unpacks to more than a GDTF file may hold"},
        {"cut short, over the good file", cut, true, "damaged or cut short"},
    };
    const QString inLibrary = QDir(AppPaths::userLibraryFolder()).filePath(kBar);
    QFile good(inLibrary);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = good.readAll();
    good.close();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        const QString dropped = m_files.filePath(kBar);
        ASSERT_TRUE(MvrTestFiles::writeFile(dropped, c.bytes));
        if (!c.overGoodFile) {
            ASSERT_TRUE(QFile::remove(inLibrary));
            ASSERT_TRUE(program().application()->rescanUserGdtfLibrary(false));
        }

        KelTest::ScriptedPrompts prompts;
        if (c.overGoodFile)
            prompts.press(QMessageBox::Yes); // Overwrite
        prompts.press(QMessageBox::Ok);
        ASSERT_NO_FATAL_FAILURE(dropIntoUserLibrary(dropped));
        EXPECT_FALSE(prompts.messages().empty()) << "no box named the file";
        if (!prompts.messages().empty()) {
            const Pylon::MessagePrompt &box = prompts.messages().back();
            EXPECT_EQ(box.title, QStringLiteral("User GDTF Library"));
            EXPECT_TRUE(box.text.contains(kBar) && box.text.contains(QLatin1String(c.reason))) << qPrintable(box.text);
        }

        const QSet<QString> pinnable = offeredForPinning();
        EXPECT_TRUE(pinnable.contains(QStringLiteral("Aurora@Tile_500"))) << "no pins offered at all";
        EXPECT_FALSE(pinnable.contains(QStringLiteral("Lumen@Beam_Bar"))) << "offered for pinning";

        const QString target = QDir(program().showFolder()).filePath(QStringLiteral("damaged.mvr"));
        QFile::remove(target);
        const Offered offered = exportThroughTheWizard(target, true);
        EXPECT_FALSE(offered.files.contains(QStringLiteral("Lumen@Beam_Bar"))) << qPrintable(offered.files.join(", "));
        EXPECT_TRUE(offered.notes.filter(QStringLiteral("No GDTF files")).isEmpty()) << "files are offered";
        EXPECT_TRUE(offered.rows.contains(QStringLiteral("Beam Bar |  | not ticked")))
            << qPrintable(offered.rows.join("\n"));
        ASSERT_TRUE(QFileInfo::exists(target)) << "nothing was exported: " << qPrintable(offered.rows.join("\n"));
        const std::set<QString> packed = MvrTestFiles::archivedFileNames(target);
        EXPECT_EQ(QStringList(packed.begin(), packed.end()).join(", ").toStdString(), "Aurora@Tile_500.gdtf");
        Mvr::FileHandle handle;
        for (const Mvr::SceneFixture &f : Mvr::readMvrFile(handle, QFileInfo(target)))
            EXPECT_EQ(f.gdtfSpec.toStdString(), "Aurora@Tile_500.gdtf") << qPrintable(f.name);

        // The good file back for the next kind.
        ASSERT_TRUE(MvrTestFiles::writeFile(inLibrary, goodBytes));
        ASSERT_TRUE(program().application()->rescanUserGdtfLibrary(false));
    }
}

class OperatorEmptyGdtfLibraryTest : public OperatorTest
{
};

// GDTF files that cannot be read, put into the user library before the program starts: the
// start names each with its reason in one box, and the export wizard offers none of them, so
// that it says no GDTF file is available.
TEST_F(OperatorEmptyGdtfLibraryTest, DamagedFilesFoundAtStartUpAreNamedAndNeverOffered)
{
    const QString real = MvrTestFiles::testDataFile("gdtf/ACME@ACME_AE-610_BEAM@ACME_AE-610_BEAM.gdtf");
    SKIP_WITHOUT_TESTDATA(real);
    QFile source(real);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const struct
    {
        const char *file;
        QByteArray bytes;
        const char *reason;
    } damaged[] = {
        {"Cut@Short.gdtf", source.read(30000), "its archive is damaged or cut short"},
        {"Plain@Text.gdtf", QByteArrayLiteral("not gdtf\n"), "it is not a GDTF archive"},
        {"Empty@Archive.gdtf", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'),
         "its archive holds no description.xml"},
    };
    QTemporaryDir files;
    for (const auto &d : damaged)
        ASSERT_TRUE(MvrTestFiles::writeFile(files.filePath(QString::fromLatin1(d.file)), d.bytes));

    StartReport report;
    SecondStart start;
    start.userLibraryFiles = files.path();
    ASSERT_TRUE(startAgain(start, &report));
    ASSERT_FALSE(report.openShow.isEmpty()) << qPrintable(report.output);
    const QStringList boxes = report.boxes.filter(QStringLiteral("User GDTF Library"));
    ASSERT_EQ(boxes.size(), 1) << qPrintable(report.boxes.join('\n'));
    for (const auto &d : damaged) {
        SCOPED_TRACE(d.file);
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("%1: %2").arg(QLatin1String(d.file), QLatin1String(d.reason))))
            << qPrintable(boxes[0]);
        EXPECT_FALSE(report.exported.files.contains(Gdtf::specNameOfFile(QString::fromLatin1(d.file))))
            << qPrintable(report.exported.files.join(", "));
    }
    EXPECT_FALSE(report.exported.notes.filter(QStringLiteral("No GDTF files")).isEmpty())
        << qPrintable(report.exported.notes.join(" | "));
}

// Damaged files are named by the start that first finds them: a later start that finds them as
// they were names none of them, and one that finds another file put in a damaged one's place
// names that one alone.
TEST_F(OperatorEmptyGdtfLibraryTest, DamagedFilesAreNamedByTheStartThatFindsThemFirst)
{
    QTemporaryDir home;
    QTemporaryDir files;
    const QString cut = QStringLiteral("Cut@Short.gdtf");
    const QString text = QStringLiteral("Plain@Text.gdtf");
    const struct
    {
        const char *start;
        QByteArray textBytes; // what the operator put under `text` before the start
        QStringList named;    // the files the start names; none: no box
    } starts[] = {
        {"the first start", QByteArrayLiteral("not gdtf\n"), {cut, text}},
        {"a start with the files as they were", QByteArrayLiteral("not gdtf\n"), {}},
        {"a start after another damaged file was put in one's place", QByteArrayLiteral("still not gdtf\n"), {text}},
    };
    ASSERT_TRUE(MvrTestFiles::writeFile(files.filePath(cut), QByteArray("PK\x03\x04", 4) + QByteArray(40, 'x')));
    for (const auto &s : starts) {
        SCOPED_TRACE(s.start);
        ASSERT_TRUE(MvrTestFiles::writeFile(files.filePath(text), s.textBytes));
        SecondStart start;
        start.userLibraryFiles = files.path();
        start.home = home.path();
        StartReport report;
        ASSERT_TRUE(startAgain(start, &report));
        ASSERT_FALSE(report.openShow.isEmpty()) << qPrintable(report.output);
        const QStringList boxes = report.boxes.filter(QStringLiteral("User GDTF Library"));
        if (s.named.isEmpty()) {
            EXPECT_TRUE(boxes.isEmpty()) << qPrintable(boxes.join('\n'));
            continue;
        }
        ASSERT_EQ(boxes.size(), 1) << qPrintable(report.boxes.join('\n'));
        for (const QString &file : {cut, text})
            EXPECT_EQ(boxes[0].contains(file + QLatin1Char(':')), s.named.contains(file)) << qPrintable(boxes[0]);
    }
}

// A new user's program: no GDTF file in either library. The export wizard's type page has
// nothing to offer and Next stays disabled, and the page says that GDTF files are needed and
// names the user library folder they go in. A file the operator then puts into that folder,
// outside the program, is offered the next time the wizard opens.
TEST_F(OperatorEmptyGdtfLibraryTest, TheExportSaysWhereTheMissingGdtfFilesGo)
{
    ASSERT_TRUE(program().application()->gdtfLibrary()->availableSpecs().isEmpty());
    const Offered offered = exportThroughTheWizard(QString(), false);
    EXPECT_TRUE(offered.files.isEmpty());
    EXPECT_FALSE(offered.nextEnabled);
    const QString folder = QDir::toNativeSeparators(AppPaths::userLibraryFolder());
    const QStringList told = offered.notes.filter(QStringLiteral("GDTF"));
    ASSERT_FALSE(told.isEmpty()) << "the page says " << qPrintable(offered.notes.join(" | "));
    EXPECT_TRUE(told.join(' ').contains(folder)) << qPrintable(told.join(" | "));

    const QString put = QDir(AppPaths::userLibraryFolder()).filePath(QStringLiteral("Aurora@Tile_500.gdtf"));
    const auto takeOut = qScopeGuard([&put] {
        QFile::remove(put);
        program().application()->rescanUserGdtfLibrary(false);
    });
    ASSERT_TRUE(MvrTestFiles::writeGdtf(put, {QStringLiteral("Mode 1")}));
    const Offered again = exportThroughTheWizard(QString(), false);
    EXPECT_EQ(again.files.join(", ").toStdString(), "Aurora@Tile_500");
    EXPECT_TRUE(again.notes.filter(QStringLiteral("No GDTF files")).isEmpty()) << qPrintable(again.notes.join(" | "));
}

} // namespace
} // namespace Operator
