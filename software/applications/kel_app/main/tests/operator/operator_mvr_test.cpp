// MVR exchange driven through the Import & Export hub: files that hold no usable scene are
// refused before the import wizard, an export names the GDTF files it packs by the names it
// packs them under and imports again onto the same types, and the import wizard's mode list
// shows every mode of a type whole.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/appengine/fixture_types_model.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/appengine/mvr/mvr_export.h"
#include "kel_app/appengine/mvr/mvr_file_bridge.h"
#include "kel_app/appengine/mvr/mvr_import_models.h"
#include "kel_app/appengine/remote_control/colour_control_mode_widget.h"
#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/mvr/mvr_export_wizard.h"
#include "kel_app/widgets/mvr/mvr_import_wizard.h"

#include "../../../appengine/mvr/tests/mvr_test_files.h"

#include "mvr_gdtf/interfaces/mvr_interfaces.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/creation/fixture_create_info.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "tessella_style/widgets/card_button.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <set>

namespace Operator {
namespace {

uint32_t fixtureCount()
{
    const Archive::ArchiveArray *fixtures = Archive::getArray(ShowObjects::FIXTURE_ARRAY_ID);
    return fixtures ? fixtures->objectCount() : 0;
}

using OperatorMvrTest = OperatorTest;

// A ZIP archive is no MVR scene unless it holds a readable scene description and unpacks
// within the archive budget: it gets the error a file that is no ZIP gets, and the wizard,
// which would offer to remove every fixture of the show, never opens.
TEST_F(OperatorMvrTest, ImportRefusesZipsWithoutAUsableSceneLikeAnyUnreadableFile)
{
    QByteArray noise(2048, '\0');
    QRandomGenerator random(62);
    for (char &byte : noise)
        byte = char(random.bounded(256));
    const struct
    {
        const char *name;
        QByteArray bytes;
    } files[] = {
        {"not_a_zip.mvr", "plain text, no archive"},
        {"other_file_only.mvr", MvrTestFiles::zipArchive({{"readme.txt", "not a scene"}})},
        {"random_scene.mvr", MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", noise}})},
        // A sound scene beside meshes that unpack to more than any real scene: refused from
        // the archive's directory, before anything is inflated.
        {"archive_bomb.mvr", MvrTestFiles::mvrArchiveBomb()},
    };
    QTemporaryDir folder;
    QString notAZipMessage;
    for (const auto &file : files) {
        SCOPED_TRACE(file.name);
        const QString path = folder.filePath(QString::fromLatin1(file.name));
        ASSERT_TRUE(MvrTestFiles::writeFile(path, file.bytes));
        const uint32_t before = fixtureCount();
        KelTest::ScriptedPrompts prompts;
        prompts.choose(path).press(QMessageBox::Ok);
        ImportWizardGuard wizard;
        importThroughTheHub();
        settle(50);
        EXPECT_FALSE(wizard.shown()) << "the import wizard opened for a file without a scene";
        EXPECT_EQ(prompts.messages().size(), 1u) << "no error was shown";
        if (prompts.messages().empty())
            continue;
        const QString text = prompts.messages().front().text;
        EXPECT_TRUE(text.contains(QStringLiteral("Failed to open mvr file for reading"))) << qPrintable(text);
        if (notAZipMessage.isEmpty())
            notAZipMessage = text.section(QLatin1Char('\n'), 0, 0);
        EXPECT_EQ(text.section(QLatin1Char('\n'), 0, 0), notAZipMessage);
        EXPECT_EQ(fixtureCount(), before);
    }
}

// Two revisions of one GDTF type in the user's GDTF library, the show's "Tile 500" pinned to
// one of them by the preferences. The pinned name is the file's name, or, as earlier
// versions stored it, the name cut at its first dot.
class OperatorMvrExportTest : public OperatorTest, public ::testing::WithParamInterface<const char *>
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QDir().mkpath(AppPaths::userLibraryFolder()));
        for (const QString &name : kRevisions) {
            const QString path = QDir(AppPaths::userLibraryFolder()).filePath(name + QStringLiteral(".gdtf"));
            ASSERT_TRUE(MvrTestFiles::writeGdtf(path, {QStringLiteral("Mode 1")}));
            m_written << path;
        }
        ASSERT_TRUE(program().application()->rescanUserGdtfLibrary(false));
        GdtfSpecResolver *resolver = program().application()->gdtfSpecResolver();
        ASSERT_TRUE(resolver);
        auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID);
        ASSERT_TRUE(it.next());
        const auto &fixture = static_cast<const ShowObjects::Fixture &>(*it.current());
        const QModelIndex type =
            resolver->fixtureTypes()->indexForKey(FixtureTypesModel::templateKeyOf(fixture.fixTypeKey));
        ASSERT_TRUE(type.isValid());
        const auto instance = type.data(FixtureTypesModel::KeyRole).value<FixtureTypeKey>();
        QVariantMap pins;
        pins.insert(QString::number(instance.toUInt64()), QByteArray(GetParam()));
        PreferencesManager::instance()->setValue(PreferencesManager::GdtfSpec, pins);
    }
    void TearDown() override
    {
        PreferencesManager::instance()->setValue(PreferencesManager::GdtfSpec, QVariantMap());
        for (const QString &path : m_written)
            QFile::remove(path);
        program().application()->rescanUserGdtfLibrary(false);
        OperatorTest::TearDown();
    }

    const QStringList kRevisions = {QStringLiteral("JB-Lighting@P12_Spot_HP@V_1.15"),
                                    QStringLiteral("JB-Lighting@P12_Spot_HP@V_1.16")};
    QStringList m_written;
};

TEST_P(OperatorMvrExportTest, ExportNamesTheGdtfFilesItHoldsAndImportsOntoTheSameType)
{
    const uint32_t fixtures = fixtureCount();
    ASSERT_GT(fixtures, 0u);
    const QString target = QDir(program().showFolder()).filePath(QStringLiteral("revisions.mvr"));
    {
        KelTest::ScriptedPrompts prompts;
        prompts.choose(target);
        QStringList listed;
        ModalScript script;
        script.when<ImportExportDialog>([](ImportExportDialog *hub) { hub->card(ImportExportDialog::ExportMvr)->click(); })
            .when<MvrExportWizard>([&listed](MvrExportWizard *wizard) {
                // The type column of the wizard's table, as the operator reads it.
                for (QTableView *table : wizard->findChildren<QTableView *>())
                    if (auto *model = qobject_cast<MvrExport::FixtureTypeModel *>(table->model()))
                        for (int row = 0; row < model->rowCount(); ++row)
                            listed << model->index(row, MvrExport::FixtureTypeModel::MvrType).data().toString();
                wizard->next();
                wizard->button(QWizard::FinishButton)->click();
            });
        ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Import & Export"))));
        ASSERT_TRUE(waitFor([&script] { return script.done(); }));
        settle(100);
        ASSERT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
        ASSERT_EQ(listed.size(), 1);
        EXPECT_TRUE(kRevisions.contains(listed.front())) << qPrintable(listed.front());
    }

    Mvr::FileHandle handle;
    QString error;
    const QList<Mvr::SceneFixture> scene = Mvr::readMvrFile(handle, QFileInfo(target), &error);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    ASSERT_EQ(uint32_t(scene.size()), fixtures);
    const std::set<QString> archived = MvrTestFiles::archivedFileNames(target);
    for (const Mvr::SceneFixture &f : scene)
        EXPECT_TRUE(archived.count(f.gdtfSpec)) << qPrintable(f.gdtfSpec) << " is not a file of the archive";
    if (!QByteArray(GetParam()).endsWith("@V_1"))
        EXPECT_EQ(scene.front().gdtfSpec, QString::fromLatin1(GetParam()) + QStringLiteral(".gdtf"))
            << "the pinned revision";

    // The same file imported again: every type row finds the show's type.
    KelTest::ScriptedPrompts prompts;
    prompts.choose(target);
    QStringList types;
    qulonglong quantity = 0;
    auto wizardRan = whenShown<MvrImportWizard>([&](MvrImportWizard *wizard) {
        if (auto *page = qobject_cast<TypeAndModePage *>(wizard->currentPage())) {
            for (int row = 0; row < page->model()->rowCount(); ++row) {
                types << page->model()->index(row, MvrImport::FixtureTypeModel::ShowType).data().toString();
                quantity += page->model()->index(row, MvrImport::FixtureTypeModel::Quantity).data().toULongLong();
            }
        }
        wizard->reject();
    });
    importThroughTheHub();
    ASSERT_TRUE(waitFor([&wizardRan] { return *wizardRan; }));
    EXPECT_EQ(quantity, qulonglong(fixtures));
    ASSERT_FALSE(types.isEmpty());
    for (const QString &type : types)
        EXPECT_TRUE(type.startsWith(QStringLiteral("Tile 500"))) << "a type row without the show's type: "
                                                                  << qPrintable(type);
    EXPECT_TRUE(prompts.allAnswered());
}

INSTANTIATE_TEST_SUITE_P(Pins, OperatorMvrExportTest,
                         ::testing::Values("JB-Lighting@P12_Spot_HP@V_1.16", "JB-Lighting@P12_Spot_HP@V_1"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index == 0 ? "FileName" : "NameCutAtItsFirstDot");
                         });

using OperatorMvrRoundTripTest = PinnedMvrTypesTest;

// Exported and imported again with the wizard's defaults, every layer of every fixture is
// drawn where it was: updated in place (even after the fixtures were turned since the export),
// and added where the show had it when the show holds the fixture no more.
TEST_F(OperatorMvrRoundTripTest, ImportingAnExportPutsEveryLayerBackWhereItWas)
{
    const std::set<QUuid> turnedFixtures = placeTurnedFixtures();
    ASSERT_EQ(turnedFixtures.size(), 15u);
    const DrawnLayers before = drawnLayers();
    const QString target = QDir(program().showFolder()).filePath(QStringLiteral("round trip.mvr"));
    ASSERT_NO_FATAL_FAILURE(exportThroughTheHub(target));
    Mvr::FileHandle handle;
    QString error;
    ASSERT_EQ(Mvr::readMvrFile(handle, QFileInfo(target), &error).size(), int(before.size())) << qPrintable(error);

    // Turned by R since the export: the update turns them back as well.
    auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID);
    FixtureOperations::RotationList turns;
    while (it.next()) {
        const auto &fixture = static_cast<const ShowObjects::Fixture &>(*it.current());
        if (!turnedFixtures.count(fixture.uuid))
            continue;
        std::map<uint32_t, int16_t> turned;
        for (int layer = 0; layer < fixture.layerCount(); ++layer)
            turned[uint32_t(layer)] = int16_t(fixture.presetLayerRotation(0, layer) == 90 ? 0 : 90);
        turns.append({uint32_t(fixture.objectId()), turned});
    }
    ASSERT_TRUE(ArchiveCommands::rotateFixtures(turns));
    ASSERT_NO_FATAL_FAILURE(importWithTheDefaults(target));
    expectLayersWhereTheyWere(before, drawnLayers(), "Update");

    // The turned fixtures deleted: the import adds them, the wall it updates stays.
    ASSERT_TRUE(ArchiveCommands::deleteFixtures(fixturesWithUuids(turnedFixtures)));
    ASSERT_EQ(fixtureCount(), uint32_t(before.size() - turnedFixtures.size()));
    ASSERT_NO_FATAL_FAILURE(importWithTheDefaults(target));
    expectLayersWhereTheyWere(before, drawnLayers(), "Add");
}

// The shipped "Beam Bar" lists a DMX mode its mode feature gives no label. In the import
// wizard's mode box every mode reads whole: none ends in a bare dash, and the box and its
// list are wide enough for the longest name.
TEST_F(OperatorMvrTest, ImportWizardModeBoxShowsEveryModeNameWhole)
{
    const QByteArray scene =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
        "<GeneralSceneDescription verMajor=\"1\" verMinor=\"5\"><UserData/><Scene><Layers>"
        "<Layer name=\"None\" uuid=\"00000000-0000-0000-0000-000001000000\"><ChildList>"
        "<Fixture name=\"Bar\" uuid=\"5B1C0E2A-0D3F-4E52-9A61-7C8D9E0F1A2C\">"
        "<Matrix>{1,0,0}{0,1,0}{0,0,1}{500,500,0}</Matrix>"
        "<GDTFSpec>Beam_Bar.gdtf</GDTFSpec><GDTFMode>Basic</GDTFMode>"
        "<Addresses><Address break=\"0\">1</Address></Addresses>"
        "<FixtureID>40</FixtureID><UnitNumber>0</UnitNumber><FixtureTypeId>0</FixtureTypeId><CustomId>0</CustomId>"
        "</Fixture></ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n";
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("bar.mvr"));
    ASSERT_TRUE(MvrTestFiles::writeFile(file, MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", scene}})));
    KelTest::ScriptedPrompts prompts;
    prompts.choose(file);

    QStringList entries;
    int fieldWidth = 0;
    int listWidth = 0;
    int longestWidth = 0;
    auto wizardRan = whenShown<MvrImportWizard>([&](MvrImportWizard *wizard) {
        auto *page = qobject_cast<TypeAndModePage *>(wizard->currentPage());
        if (page) {
            page->table()->setCurrentIndex(page->model()->index(0, MvrImport::FixtureTypeModel::ShowType));
            QCoreApplication::processEvents();
            QComboBox *box = page->modeEditor()->modeBox();
            for (int i = 0; i < box->count(); ++i) {
                entries << box->itemText(i);
                longestWidth = std::max(longestWidth, box->fontMetrics().horizontalAdvance(box->itemText(i)));
            }
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.editable = false;
            fieldWidth =
                box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
            box->showPopup();
            QCoreApplication::processEvents();
            listWidth = box->view()->viewport()->width() - box->view()->sizeHintForColumn(0);
            box->hidePopup();
        }
        wizard->reject();
    });
    importThroughTheHub();
    ASSERT_TRUE(waitFor([&wizardRan] { return *wizardRan; }));
    ASSERT_GE(entries.size(), 3) << qPrintable(entries.join(QStringLiteral(", ")));
    EXPECT_TRUE(entries.contains(QStringLiteral("Beam Bar - Basic")));
    for (const QString &entry : entries)
        EXPECT_FALSE(entry.endsWith(QStringLiteral(" - "))) << qPrintable(entry);
    EXPECT_GE(fieldWidth, longestWidth) << "the box cuts its longest entry";
    EXPECT_GE(listWidth, 0) << "the list cuts its longest entry";
}

} // namespace
} // namespace Operator
