// The files the Import & Export hub writes carry the extension their readers list, and the MVR
// import starts where the operator last looked, even after a cancelled dialog.

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/dialogs/export_mapping_mask_dialog.h"
#include "kel_app/widgets/dialogs/mapping_mask_image.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"
#include "widgets/card_button.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "support/scripted_prompts.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>

namespace Operator {
namespace {

using namespace ShowObjects;

// Whether a file dialog's name filter ("*.csv", "(*.csv)", "PNG files (*.png)") lists the name.
bool filterLists(const QString &filter, const QString &fileName)
{
    const QRegularExpressionMatch inBrackets = QRegularExpression(QStringLiteral("\\(([^)]*)\\)\\s*$")).match(filter);
    const QString patterns = inBrackets.hasMatch() ? inBrackets.captured(1) : filter;
    return QDir::match(patterns.split(QLatin1Char(' '), QString::SkipEmptyParts), fileName);
}

struct ExportedControl
{
    int32_t protocol;
    uint16_t universe;
    uint16_t address;
    uint8_t mode;
    bool operator==(const ExportedControl &o) const
    {
        return protocol == o.protocol && universe == o.universe && address == o.address && mode == o.mode;
    }
};

std::vector<ExportedControl> showColourControls()
{
    std::vector<ExportedControl> controls;
    for (Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID)); it.next();) {
        const ColourControl &c = *it.current();
        controls.push_back({c.inputProtocol, c.inputUniverse, c.startAddress, c.modeKind});
    }
    return controls;
}

using OperatorFileNamesTest = OperatorTest;

// An RGB control on Art-Net universe 4, address 17, for the show's first fixture.
void patchExportedControl()
{
    Archive::ArrayIterator<Fixture> fixtures(Archive::iterate(FIXTURE_ARRAY_ID));
    if (!fixtures.next())
        return;
    Archive::ChangeContext context;
    Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1,
                       Archive::ObjectPtr(std::make_unique<ColourControl>(
                           int32_t(Control::ArtNet), 4, 17, FIXTURE_ARRAY_ID, fixtures.current()->objectId(),
                           Control::Colour::Rgb, 0, 0, 0, false)));
    context.commit();
}

// A light control configuration exported under the proposed name and under a name typed
// without an extension: the import's file dialog lists either, and reads it back into a new show.
TEST_F(OperatorFileNamesTest, TheControlConfigurationExportIsListedByItsImport)
{
    QTemporaryDir typedFolder;
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed without extension" : "proposed name");
        ASSERT_TRUE(program().openFreshShow());
        patchExportedControl();
        const std::vector<ExportedControl> exported = showColourControls();
        ASSERT_EQ(exported.size(), 1u);
        ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("DMX & Motion Control"))));
        window()->remoteControlsPage()->tabBar()->setCurrentIndex(0);

        const QString showName =
            QFileInfo(program().application()->showPath()).fileName().section(QLatin1Char('.'), 0, 0);
        const QString proposed =
            QDir(AppPaths::documentsFolder()).filePath(showName + QStringLiteral(" Colour Controls.csv"));
        const QString written = typed ? typedFolder.filePath(QStringLiteral("Rig.csv")) : proposed;
        KelTest::ScriptedPrompts prompts;
        prompts.choose(typed ? typedFolder.filePath(QStringLiteral("Rig")) : proposed);
        ASSERT_TRUE(pressHubCard(ImportExportDialog::ExportControlConfiguration));
        ASSERT_EQ(prompts.files().size(), 1u);
        EXPECT_EQ(prompts.files()[0].directory, proposed);
        ASSERT_TRUE(QFile::exists(written));

        ASSERT_TRUE(program().openFreshShow());
        ASSERT_TRUE(showColourControls().empty());
        ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("DMX & Motion Control"))));
        prompts.choose(written);
        ASSERT_TRUE(pressHubCard(ImportExportDialog::ImportControlConfiguration));
        ASSERT_EQ(prompts.files().size(), 2u);
        const QString importFilter = prompts.files()[1].filter;
        EXPECT_TRUE(filterLists(importFilter, QFileInfo(written).fileName()))
            << qPrintable(importFilter) << " does not list " << qPrintable(written);
        EXPECT_EQ(showColourControls(), exported);
        EXPECT_TRUE(prompts.messages().empty());
        QFile::remove(written);
    }
}

// The show's first fixture takes the number.
void numberFirstFixture(double number)
{
    Archive::ArrayIterator<Fixture> fixtures(Archive::iterate(FIXTURE_ARRAY_ID));
    if (!fixtures.next())
        return;
    const int32_t id = int32_t(fixtures.current()->objectId());
    Archive::ChangeContext context;
    auto directory =
        Archive::objectCast<FixtureDirectory>(Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
    const auto old = directory->reverseMap.find(id);
    if (old != directory->reverseMap.end())
        directory->map.erase(old->second);
    directory->map.erase(number);
    directory->map[number] = id;
    directory->reverseMap[id] = number;
    context.commit();
}

// A configuration exported for a fixture numbered 2.5 imports again; a row added by hand that
// cannot be read is named in the box by its line and reason, the rest is created.
TEST_F(OperatorFileNamesTest, AnExportedConfigurationImportsAgainAndARefusedRowIsNamed)
{
    numberFirstFixture(2.5);
    patchExportedControl();
    const std::vector<ExportedControl> exported = showColourControls();
    ASSERT_EQ(exported.size(), 1u);
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("DMX & Motion Control"))));
    window()->remoteControlsPage()->tabBar()->setCurrentIndex(0);
    QTemporaryDir folder;
    const QString written = folder.filePath(QStringLiteral("Rig.csv"));
    KelTest::ScriptedPrompts prompts;
    prompts.choose(written);
    ASSERT_TRUE(pressHubCard(ImportExportDialog::ExportControlConfiguration));
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    ASSERT_TRUE(bytes.contains("\n2.5,")) << bytes.constData();
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("77,T6 - RGB,Art-Net 5,1,Off\n");
    file.close();

    {
        std::vector<uint32_t> ids;
        for (Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID)); it.next();)
            ids.push_back(uint32_t(it.current()->objectId()));
        Archive::ChangeContext context;
        for (const uint32_t id : ids)
            Archive::removeObject(COLOUR_CONTROL_ARRAY_ID, Archive::getContextObject(COLOUR_CONTROL_ARRAY_ID, id));
        context.commit();
    }
    ASSERT_TRUE(showColourControls().empty());
    prompts.choose(written);
    prompts.press(QMessageBox::Ok);
    ASSERT_TRUE(pressHubCard(ImportExportDialog::ImportControlConfiguration));
    EXPECT_EQ(showColourControls(), exported);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages().front().title, QStringLiteral("Light Control Import Error"));
    EXPECT_EQ(prompts.messages().front().informativeText,
              QStringLiteral("Line 3 was not imported: \"77\" is no fixture number and no group of this show."));
}

// The mapping mask typed without an extension is written with the one of its format.
TEST_F(OperatorFileNamesTest, TheMappingMaskGetsTheExtensionOfItsFormat)
{
    QTemporaryDir folder;
    const struct
    {
        int fileType;
        const char *suffix;
    } cases[] = {{MappingMaskImage::kPng, "png"}, {MappingMaskImage::kBmp, "bmp"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suffix);
        const QString typed = folder.filePath(QStringLiteral("mask-%1").arg(QLatin1String(c.suffix)));
        KelTest::ScriptedPrompts prompts;
        prompts.choose(typed);
        ASSERT_TRUE(pressHubCard(ImportExportDialog::ExportMappingMask));
        ExportMappingMaskDialog *dialog = nullptr;
        ASSERT_TRUE(waitFor([&dialog, this] {
            dialog = window()->findChild<ExportMappingMaskDialog *>();
            return dialog && dialog->isVisible();
        }));
        QComboBox *types = dialog->exportWidget()->fileTypeBox();
        types->setCurrentIndex(types->findData(c.fileType));
        dialog->exportButton()->click();
        settle(100);
        const QString written = typed + QLatin1Char('.') + QLatin1String(c.suffix);
        EXPECT_TRUE(QFile::exists(written));
        EXPECT_FALSE(QFile::exists(typed));
        EXPECT_EQ(QImageReader(written).format(), QByteArray(c.suffix));
        if (auto *open = window()->findChild<ExportMappingMaskDialog *>(); open && open->isVisible())
            open->reject();
        settle(50);
    }
}

// The MVR import dialog starts in the folder kept from last time; cancelled, it keeps the folder
// it showed, as the export does, and the next import starts there.
TEST_F(OperatorFileNamesTest, ACancelledMvrImportKeepsTheFolderItShowed)
{
    QTemporaryDir root;
    const QString kept = QDir(root.path()).absoluteFilePath(QStringLiteral("kept"));
    const QString went = QDir(root.path()).absoluteFilePath(QStringLiteral("went"));
    ASSERT_TRUE(QDir().mkpath(kept) && QDir().mkpath(went));
    PreferencesManager *preferences = PreferencesManager::instance();
    const QVariant before = preferences->value(PreferencesManager::LastMvrImportPath);
    preferences->setValue(PreferencesManager::LastMvrImportPath, kept);

    KelTest::ScriptedPrompts prompts;
    prompts.cancelIn(went).choose(QStringList());
    ASSERT_TRUE(pressHubCard(ImportExportDialog::ImportMvr));
    ASSERT_TRUE(pressHubCard(ImportExportDialog::ImportMvr));
    ASSERT_EQ(prompts.files().size(), 2u);
    EXPECT_EQ(QDir(prompts.files()[0].directory).absolutePath(), kept);
    EXPECT_EQ(QDir(prompts.files()[1].directory).absolutePath(), went);
    EXPECT_EQ(preferences->value(PreferencesManager::LastMvrImportPath).toString(), went);
    EXPECT_TRUE(prompts.messages().empty());
    preferences->setValue(PreferencesManager::LastMvrImportPath, before);
}

} // namespace
} // namespace Operator
