// MVR exchange of a show of the shipped "Beam Bar", whose device-type file names its GDTF file
// "Beam_Bar.gdtf", with that file in the user's GDTF library: the export through the Import &
// Export hub packs the file and names it, the import maps it back onto Beam Bar, an update
// moves exactly the bars the file moved, and an unchanged export imports with every bar's light
// control as it was.

#include "composed_program.h"
#include "operator_beam_bar_show.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/appengine/mvr/mvr_export.h"
#include "kel_app/appengine/mvr/mvr_file_bridge.h"
#include "kel_app/appengine/mvr/mvr_import_models.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/mvr/mvr_export_wizard.h"
#include "kel_app/widgets/mvr/mvr_import_wizard.h"

#include "../../../appengine/mvr/tests/mvr_test_files.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "tessella_style/widgets/card_button.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

#include <functional>
#include <map>
#include <set>

namespace Operator {
namespace {

class OperatorMvrExchangeTest : public BeamBarShowTest
{
protected:
    OperatorMvrExchangeTest()
        : BeamBarShowTest({QStringLiteral("Pixel")})
    {
    }
};

// Import & Export, Export MVR, every row as the wizard offers it, to `target`; the files the
// wizard's rows offer.
QStringList exportWithTheWizard(const QString &target)
{
    KelTest::ScriptedPrompts prompts;
    prompts.choose(target);
    QStringList files;
    ModalScript script;
    script.when<ImportExportDialog>([](ImportExportDialog *hub) { hub->card(ImportExportDialog::ExportMvr)->click(); })
        .when<MvrExportWizard>([&files](MvrExportWizard *wizard) {
            for (QTableView *table : wizard->findChildren<QTableView *>())
                if (auto *model = qobject_cast<MvrExport::FixtureTypeModel *>(table->model()))
                    for (int row = 0; row < model->rowCount(); ++row)
                        files << model->index(row, MvrExport::FixtureTypeModel::MvrType).data().toString();
            wizard->next();
            wizard->button(QWizard::FinishButton)->click();
        });
    EXPECT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Import & Export"))));
    EXPECT_TRUE(waitFor([&script] { return script.done(); }));
    settle(100);
    EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
    return files;
}

// Import & Export, Import MVR of `file`; `onTypes` sees the wizard's type page, then the wizard
// runs to its end with its defaults (or is cancelled when `finish` is false).
void importWithTheWizard(const QString &file, const std::function<void(TypeAndModePage *)> &onTypes, bool finish)
{
    KelTest::ScriptedPrompts prompts;
    prompts.choose(file);
    auto ran = whenShown<MvrImportWizard>([&](MvrImportWizard *wizard) {
        if (auto *page = qobject_cast<TypeAndModePage *>(wizard->currentPage()))
            onTypes(page);
        if (!finish) {
            wizard->reject();
            return;
        }
        wizard->next();
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
    });
    auto hub = whenShown<ImportExportDialog>([](ImportExportDialog *dialog) {
        QTest::mousePress(dialog->card(ImportExportDialog::ImportMvr), Qt::LeftButton);
    });
    ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Import & Export"))));
    ASSERT_TRUE(*hub);
    ASSERT_TRUE(waitFor([&ran] { return *ran; }));
    settle(100);
    ASSERT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
}

// The offset of each fixture's first layer in the show as the program saves it, read back
// from the file, by fixture UUID.
std::map<QUuid, QPointF> savedFirstLayerOffsets()
{
    std::map<QUuid, QPointF> offsets;
    EXPECT_TRUE(readSavedShow([&offsets](uint32_t database) {
        const auto preset =
            Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, database);
        auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID, database);
        while (it.next()) {
            const auto &fixture = static_cast<const ShowObjects::Fixture &>(*it.current());
            const uint32_t id = uint32_t(fixture.objectId());
            if (preset && preset->hasFixtureTransformation(id) && !preset->fixtureTransformations(id).layers.isEmpty())
                offsets[fixture.uuid] = preset->fixtureTransformations(id).layers.first().offset;
        }
    }));
    return offsets;
}

// The bars export with the file "Beam_Bar.gdtf", which the archive holds and every fixture
// names; imported again, the file's type maps onto Beam Bar.
TEST_F(OperatorMvrExchangeTest, ShippedBeamBarExportsWithItsGdtfFileAndImportsBackOntoBeamBar)
{
    ASSERT_NO_FATAL_FAILURE(openBars(2));
    const QString target = QDir(program().showFolder()).filePath(QStringLiteral("bars.mvr"));
    const QStringList offered = exportWithTheWizard(target);
    EXPECT_EQ(offered, QStringList{QStringLiteral("Beam_Bar")}) << qPrintable(offered.join(QStringLiteral(", ")));

    Mvr::FileHandle handle;
    QString error;
    const QList<Mvr::SceneFixture> scene = Mvr::readMvrFile(handle, QFileInfo(target), &error);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    ASSERT_EQ(scene.size(), 2);
    EXPECT_EQ(MvrTestFiles::archivedFileNames(target), std::set<QString>{QStringLiteral("Beam_Bar.gdtf")});
    for (const Mvr::SceneFixture &f : scene)
        EXPECT_EQ(f.gdtfSpec, QStringLiteral("Beam_Bar.gdtf"));

    QStringList types;
    qulonglong quantity = 0;
    ASSERT_NO_FATAL_FAILURE(importWithTheWizard(
        target,
        [&](TypeAndModePage *page) {
            for (int row = 0; row < page->model()->rowCount(); ++row) {
                types << page->model()->index(row, MvrImport::FixtureTypeModel::ShowType).data().toString();
                quantity += page->model()->index(row, MvrImport::FixtureTypeModel::Quantity).data().toULongLong();
            }
        },
        false));
    EXPECT_EQ(quantity, 2u);
    ASSERT_EQ(types.size(), 1);
    EXPECT_TRUE(types.front().startsWith(QStringLiteral("Beam Bar"))) << qPrintable(types.front());
}

// The show's export with bars moved in the file (the Matrix offset only, by FixtureID),
// imported with the wizard's defaults: exactly the bars the file moved move, by as far as the
// file moved them; the others stay where the show had them. All of them moved by one distance
// is the rig as the file places it, wherever its origin: none moves, whatever its layer's name.
TEST_F(OperatorMvrExchangeTest, UpdateMovesExactlyTheBarsTheFileMoved)
{
    const struct
    {
        const char *why;
        int bars;
        QList<QPair<int, double>> moves; // FixtureID, millimetres along x
        bool rigMoved = true;            // false: the whole rig moved, which moves none
    } cases[] = {
        {"one of two moved", 2, {{1, 1000}}},
        {"two of three moved", 3, {{1, 1000}, {2, 1000}}},
        {"all three moved by one distance", 3, {{1, 700}, {2, 700}, {3, 700}}, false},
        {"an unchanged export", 3, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_NO_FATAL_FAILURE(openBars(c.bars));
        const std::map<QUuid, QPointF> before = savedFirstLayerOffsets();
        ASSERT_EQ(before.size(), size_t(c.bars));
        const QString file = QDir(program().showFolder()).filePath(QStringLiteral("moved.mvr"));
        QFile::remove(file);
        exportWithTheWizard(file);
        Mvr::FileHandle handle;
        std::map<QUuid, double> shift;
        for (const Mvr::SceneFixture &f : Mvr::readMvrFile(handle, QFileInfo(file))) {
            shift[f.uuid] = 0;
            for (const auto &[id, dx] : c.moves)
                if (f.fixtureId == std::optional<uint64_t>(uint64_t(id)) && c.rigMoved)
                    shift[f.uuid] = dx;
        }
        ASSERT_EQ(shift.size(), size_t(c.bars));
        ASSERT_TRUE(MvrTestFiles::moveFixtures(file, c.moves));
        ASSERT_NO_FATAL_FAILURE(importWithTheWizard(file, [](TypeAndModePage *) {}, true));
        const std::map<QUuid, QPointF> after = savedFirstLayerOffsets();
        ASSERT_EQ(after.size(), size_t(c.bars));
        for (const auto &[uuid, was] : before) {
            const auto found = after.find(uuid);
            ASSERT_TRUE(found != after.end());
            EXPECT_NEAR(found->second.x(), was.x() + shift[uuid], 0.01) << qPrintable(uuid.toString());
            EXPECT_NEAR(found->second.y(), was.y(), 0.01) << qPrintable(uuid.toString());
        }
    }
}

// A light control as the round trip compares it.
struct Patch
{
    int32_t protocol;
    uint16_t universe;
    uint16_t address;
    bool flip;
    uint8_t segmentRule;
    uint16_t segmentValue;
    bool operator==(const Patch &o) const
    {
        return protocol == o.protocol && universe == o.universe && address == o.address && flip == o.flip
            && segmentRule == o.segmentRule && segmentValue == o.segmentValue;
    }
};

std::ostream &operator<<(std::ostream &out, const Patch &p)
{
    return out << "protocol " << p.protocol << " universe " << p.universe << " start " << p.address << " flip "
               << p.flip << " segments " << int(p.segmentRule) << "/" << p.segmentValue;
}

// The light control of each fixture in the saved show, by fixture id.
std::map<uint32_t, Patch> savedPatches()
{
    std::map<uint32_t, Patch> patches;
    EXPECT_TRUE(readSavedShow([&patches](uint32_t database) {
        auto it = Archive::iterate(ShowObjects::COLOUR_CONTROL_ARRAY_ID, database);
        while (it.next()) {
            const auto &c = static_cast<const ShowObjects::ColourControl &>(*it.current());
            if (c.controlledArray == ShowObjects::FIXTURE_ARRAY_ID)
                patches[c.controlledObject] = {c.inputProtocol, c.inputUniverse, c.startAddress, c.pixelFlip,
                                               c.segmentRule, c.segmentValue};
        }
    }));
    return patches;
}

// What show_tool says an import of `file` onto the saved show at `show` patches, by fixture id:
// an unchanged export imports as the show holds it.
std::map<uint32_t, Patch> patchesShowToolImports(const QString &show, const QString &file)
{
    const KelTest::CommandResult printed = KelTest::runCommand(
        QStringLiteral(KEL_SHOW_TOOL),
        {show, QStringLiteral("--import-mvr"), file, QStringLiteral("--device-types"), QStringLiteral(KEL_OPERATOR_LIBRARY),
         QStringLiteral("--gdtf"), AppPaths::userLibraryFolder()},
        30000, [] { QCoreApplication::processEvents(); });
    EXPECT_EQ(printed.code, 0) << qPrintable(printed.output);
    const QRegularExpression line(QStringLiteral(
        "^update (\\d+) .*patch protocol (\\d+) universe (\\d+) start (\\d+) mode \\S+ flip (\\d) segments (\\d)/(\\d+)$"));
    std::map<uint32_t, Patch> patches;
    for (const QString &text : printed.output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            patches[m.captured(1).toUInt()] = {m.captured(2).toInt(), uint16_t(m.captured(3).toUInt()),
                                               uint16_t(m.captured(4).toUInt()), m.captured(5) == QLatin1String("1"),
                                               uint8_t(m.captured(6).toUInt()), uint16_t(m.captured(7).toUInt())};
    }
    EXPECT_FALSE(patches.empty()) << qPrintable(printed.output);
    return patches;
}

// Three bars patched in the bar's Pixel mode on Art-Net (universe 2, address 10), DMX (address
// 100, Pixel Flip on, pixels per segment) and sACN (universe 3, address 1), exported and
// imported back with the wizard's defaults (every bar an Update): each bar keeps its protocol,
// universe, address, flip and segment settings, in the show the program saves and as
// show_tool's reading of the same import gives them.
TEST_F(OperatorMvrExchangeTest, AnUnchangedExportImportsWithEveryLightControlAsItWas)
{
    using namespace ShowObjects;
    ASSERT_NO_FATAL_FAILURE(openBars(3));
    std::vector<uint32_t> bars;
    for (auto it = Archive::iterate(FIXTURE_ARRAY_ID); it.next();)
        bars.push_back(uint32_t(it.current()->objectId()));
    ASSERT_EQ(bars.size(), 3u);
    const std::map<uint32_t, Patch> patched = {
        {bars[0], {int32_t(Control::ArtNet), 2, 10, false, 1, 0}},
        {bars[1], {int32_t(Control::DMX), 0, 100, true, 0, 2}},
        {bars[2], {int32_t(Control::sACN), 3, 1, false, 1, 0}},
    };
    {
        Archive::ChangeContext context;
        for (const auto &[bar, p] : patched)
            Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1,
                               Archive::ObjectPtr(std::make_unique<ColourControl>(
                                   p.protocol, p.universe, p.address, FIXTURE_ARRAY_ID, bar, Control::Colour::FixtureDmxMode,
                                   2, p.segmentRule, p.segmentValue, p.flip)));
        context.commit();
    }
    ASSERT_EQ(savedPatches(), patched);

    const QString file = QDir(program().showFolder()).filePath(QStringLiteral("patched.mvr"));
    QFile::remove(file);
    exportWithTheWizard(file);
    ASSERT_TRUE(QFile::exists(file));
    ASSERT_NO_FATAL_FAILURE(importWithTheWizard(file, [](TypeAndModePage *) {}, true));

    const std::map<uint32_t, Patch> after = savedPatches();
    for (const auto &[bar, p] : patched) {
        const auto found = after.find(bar);
        ASSERT_TRUE(found != after.end()) << "bar " << bar << " lost its light control";
        EXPECT_EQ(found->second, p) << "bar " << bar;
    }
    const std::map<uint32_t, Patch> read = patchesShowToolImports(program().application()->showPath(), file);
    for (const auto &[bar, p] : patched) {
        const auto found = read.find(bar);
        ASSERT_TRUE(found != read.end()) << "show_tool gives bar " << bar << " no update";
        EXPECT_EQ(found->second, p) << "bar " << bar << " as show_tool reads the import";
    }
}

} // namespace
} // namespace Operator
