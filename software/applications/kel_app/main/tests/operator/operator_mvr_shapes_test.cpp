// The shapes an MVR exchange makes and keeps, read back from the saved show: a type picked in
// the import wizard at one of its sizes is made at that size and stays put through an export
// and a second import; a free-pixel type is made as the library places it and reopens as it
// was made; a fixture turned with its group is exported as the plan draws it, an update
// keeps it in its group's frame, and one the file gives another type keeps its group and its
// drawn turn.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/main/show_values.h"
#include "kel_app/appengine/fixture_types_model.h"
#include "kel_app/appengine/mvr/mvr_file_bridge.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/appengine/mvr/mvr_import_models.h"
#include "kel_app/appengine/mvr/mvr_import_preparation.h"
#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/widgets/device_setup/show_info_widget.h"
#include "kel_app/widgets/fixture_types/fixture_types_view.h"
#include "kel_app/widgets/fixtures/fixture_transform_widget.h"
#include "kel_app/widgets/mvr/mvr_import_wizard.h"

#include "../../../appengine/mvr/tests/mvr_test_files.h"

#include "input/delta_spin_box.h"
#include "kel_selection_manager.h"
#include "network/network_namespaces.h"
#include "sections/small_widgets.h"
#include "support/show_value_edit.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/creation/fixture_create_info.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QRegularExpression>
#include <QTableView>
#include <QTransform>
#include <QTest>

#include <algorithm>
#include <limits>
#include <set>

namespace Operator {
namespace {

const FixtureTypeKey kLooseTile{1, 10, 1, 0};
const FixtureTypeKey kRing{2, 1, 1, 0};
const FixtureTypeKey kCube{2, 2, 1, 0};

// The fixtures of the show by UUID, with every layer's pixel size as the show stores it.
std::map<QUuid, QVector<QSize>> storedSizes()
{
    std::map<QUuid, QVector<QSize>> sizes;
    auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID);
    while (it.next()) {
        const auto &fixture = static_cast<const ShowObjects::Fixture &>(*it.current());
        sizes[fixture.uuid] = fixture.pixelSize;
    }
    return sizes;
}

QString mappedPixels()
{
    auto *info = program().mainWindow()->findChild<ShowInfoWidget *>();
    return info ? info->mappedPixelsValue()->text() : QString();
}

// The show saved and opened again: what the show file holds is what the cases read next.
void saveAndReopen()
{
    ASSERT_TRUE(program().application()->saveShow());
    const QString path = program().application()->showPath();
    program().closeShow();
    ASSERT_TRUE(program().openShow(path));
    settle(100);
}

// Import & Export, Import MVR of `file`; on the type page the operator clicks the first type
// row, clicks the library entry that reads `entry` and ticks Import, then Next, Next, Finish.
// `shown` gets what the row reads once the entry is picked. The shared file's one fixture has
// the FixtureID "0", which gives no number: the one box after the import names it.
void importPicking(const QString &file, const QString &entry, QString *shown)
{
    KelTest::ScriptedPrompts prompts;
    prompts.choose(file).press(QMessageBox::Ok);
    bool picked = false;
    auto finished = whenShown<MvrImportWizard>([&](MvrImportWizard *wizard) {
        auto *page = qobject_cast<TypeAndModePage *>(wizard->currentPage());
        if (page) {
            MvrImport::FixtureTypeModel *types = page->model();
            page->table()->setCurrentIndex(types->index(0, MvrImport::FixtureTypeModel::ShowType));
            QCoreApplication::processEvents();
            QListView *list = page->typeList()->listView();
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QModelIndex index = list->model()->index(row, 0);
                if (index.data().toString() != entry)
                    continue;
                list->scrollTo(index);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(index).center());
                picked = true;
                break;
            }
            types->setData(types->index(0, MvrImport::FixtureTypeModel::Import), Qt::Checked, Qt::CheckStateRole);
            *shown = types->index(0, MvrImport::FixtureTypeModel::ShowType).data().toString();
        }
        wizard->next();
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
    });
    ASSERT_NO_FATAL_FAILURE(importThroughTheHub());
    ASSERT_TRUE(waitFor([&finished] { return *finished; }));
    settle(100);
    ASSERT_TRUE(picked) << "the type page offers no \"" << qPrintable(entry) << "\"";
    ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
    ASSERT_EQ(prompts.messages().size(), 1u);
    ASSERT_TRUE(prompts.messages().front().text.contains(QStringLiteral("the others kept theirs:\n\"LED PAR 64 RGBW\": \"0\"")))
        << qPrintable(prompts.messages().front().text);
}

// The UUIDs of the fixtures in `after` that `before` lacks.
std::set<QUuid> addedFixtures(const DrawnLayers &before, const DrawnLayers &after)
{
    std::set<QUuid> added;
    for (const auto &[uuid, layers] : after)
        if (!before.count(uuid))
            added.insert(uuid);
    return added;
}

// Exported, then imported again with the wizard's defaults: over the show as it is (updated in
// place) when asked, and with `moving` deleted (added again). Every layer stays drawn where it
// was.
void expectRoundTripKeepsEveryLayer(const std::set<QUuid> &moving, const QString &name, bool update)
{
    const DrawnLayers before = drawnLayers();
    const QString target = QDir(program().showFolder()).filePath(name);
    ASSERT_NO_FATAL_FAILURE(exportThroughTheHub(target));
    if (update) {
        ASSERT_NO_FATAL_FAILURE(importWithTheDefaults(target));
        expectLayersWhereTheyWere(before, drawnLayers(), "Update");
    }
    ASSERT_TRUE(ArchiveCommands::deleteFixtures(fixturesWithUuids(moving)));
    ASSERT_NO_FATAL_FAILURE(importWithTheDefaults(target));
    expectLayersWhereTheyWere(before, drawnLayers(), "Add");
}

// Two "Tile 500" side by side made as one group, which the operator selects and turns by 45
// degrees in the Angle box; the show saved and reopened. Their UUIDs.
std::set<QUuid> placeTurnedGroup()
{
    const FixtureTemplate *tile = FixtureLibrary::instance().findTemplate(kLooseTile);
    EXPECT_TRUE(tile);
    if (!tile)
        return {};
    const auto tileAt = [tile](double x, double y) {
        ShowObjects::FixtureCreateInfo info = ShowObjects::FixtureCreateInfo::fromTemplate(*tile);
        info.fixtureNumber = std::numeric_limits<double>::infinity();
        // As a drop on the plan places them: the layers beside the first, covering the tile.
        info.layers[0].offset = QPointF(x, y);
        info.placeLayersBeside(0, *tile, ShowValues::currentPixelPitch());
        return info;
    };
    const DrawnLayers without = drawnLayers();
    const uint32_t groupsBefore = Archive::objectCount(ShowObjects::GROUP_ARRAY_ID);
    EXPECT_EQ(ArchiveCommands::createFixtures({tileAt(1000, 5000), tileAt(1500, 5000)}, true).size(), 2);
    EXPECT_EQ(Archive::objectCount(ShowObjects::GROUP_ARRAY_ID), groupsBefore + 1);
    uint32_t group = 0;
    auto groups = Archive::iterate(ShowObjects::GROUP_ARRAY_ID);
    while (groups.next())
        group = std::max(group, uint32_t(groups.current()->objectId()));

    KELSelectionManager::instance()->selectGroup(group, SelectionManager::ClearAndSelect);
    auto *transform = program().mainWindow()->findChild<FixtureTransformWidget *>();
    EXPECT_TRUE(transform);
    if (!transform)
        return {};
    EXPECT_TRUE(waitFor([transform] { return transform->angleBox()->isEnabled(); }));
    const DrawnLayers upright = drawnLayers();
    transform->angleBox()->setFocus();
    transform->angleBox()->selectAll();
    QTest::keyClicks(transform->angleBox(), QStringLiteral("45"));
    QTest::keyClick(transform->angleBox(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&upright] { return drawnLayers() != upright; })) << "the Angle box turned nothing";
    saveAndReopen();
    return addedFixtures(without, drawnLayers());
}

// Each fixture's own layer places and turns and each group's place, anchor and turn, as the
// show saves them.
struct SavedPlaces
{
    std::map<QUuid, ShowObjects::LayerTransformations> fixtures;
    std::map<uint32_t, ShowObjects::GroupTransformation> groups;
};
SavedPlaces savedPlaces()
{
    SavedPlaces saved;
    EXPECT_TRUE(readSavedShow([&saved](uint32_t database) {
        const auto preset =
            Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, database);
        if (!preset)
            return;
        auto fixtures = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID, database);
        while (fixtures.next()) {
            const auto &fixture = static_cast<const ShowObjects::Fixture &>(*fixtures.current());
            saved.fixtures[fixture.uuid] = preset->fixtureTransformations(uint32_t(fixture.objectId()));
        }
        auto groups = Archive::iterate(ShowObjects::GROUP_ARRAY_ID, database);
        while (groups.next()) {
            const uint32_t id = uint32_t(groups.current()->objectId());
            saved.groups[id] = preset->groupTransformation(id);
        }
    }));
    return saved;
}

// Every group as it was; every fixture turned as it was, and placed as it was unless listed in
// `moved` (the file holds floats: a hundredth of a millimetre apart is the same place).
void expectSavedAsBefore(const SavedPlaces &before, const SavedPlaces &after, const std::set<QUuid> &moved)
{
    EXPECT_EQ(after.groups, before.groups);
    ASSERT_EQ(after.fixtures.size(), before.fixtures.size());
    for (const auto &[uuid, was] : before.fixtures) {
        const auto found = after.fixtures.find(uuid);
        ASSERT_TRUE(found != after.fixtures.end()) << qPrintable(uuid.toString()) << " is missing";
        const ShowObjects::LayerTransformations &is = found->second;
        ASSERT_EQ(is.layers.size(), was.layers.size());
        for (int layer = 0; layer < was.layers.size(); ++layer) {
            EXPECT_EQ(is.layers[layer].rotation, was.layers[layer].rotation)
                << qPrintable(uuid.toString()) << " layer " << layer;
            if (moved.count(uuid))
                continue;
            const QPointF distance = is.layers[layer].offset - was.layers[layer].offset;
            EXPECT_LT(std::abs(distance.x()) + std::abs(distance.y()), 0.01)
                << qPrintable(uuid.toString()) << " layer " << layer << " was at (" << was.layers[layer].offset.x()
                << ", " << was.layers[layer].offset.y() << "), now at (" << is.layers[layer].offset.x() << ", "
                << is.layers[layer].offset.y() << ")";
        }
    }
}

// The FixtureID the MVR file at `path` gives the fixture of that UUID.
std::optional<uint64_t> fixtureIdInFile(const QString &path, const QUuid &uuid)
{
    Mvr::FileHandle handle;
    for (const Mvr::SceneFixture &f : Mvr::readMvrFile(handle, QFileInfo(path)))
        if (f.uuid == uuid)
            return f.fixtureId;
    return std::nullopt;
}

// Import & Export, Import MVR of `file`: Next; on the rows page `showfileType` gets what the
// first Swap row reads under "Fixture Type in Showfile", and with `keepPlace` the operator
// unticks its "Update Position" with the space key (the replacement keeps the old place); Next,
// Finish.
void importSwapping(const QString &file, bool keepPlace, QString *showfileType)
{
    KelTest::ScriptedPrompts prompts;
    prompts.choose(file);
    bool unticked = false;
    auto finished = whenShown<MvrImportWizard>([&](MvrImportWizard *wizard) {
        wizard->next();
        if (auto *rows = qobject_cast<AddUpdateRemoveSwapPage *>(wizard->currentPage())) {
            QTableView *table = rows->table(MvrImport::Swap);
            QAbstractItemModel *model = table->model();
            for (int c = 0; c < model->columnCount() && model->rowCount() > 0; ++c) {
                const QModelIndex cell = model->index(0, c);
                const QString header = model->headerData(c, Qt::Horizontal).toString();
                if (header == QStringLiteral("Fixture Type in Showfile"))
                    *showfileType = cell.data().toString();
                if (!keepPlace || header != QStringLiteral("Update Position")
                    || cell.data(Qt::CheckStateRole).toInt() != Qt::Checked)
                    continue;
                table->setFocus();
                table->setCurrentIndex(cell);
                QTest::keyClick(table, Qt::Key_Space);
                unticked = cell.data(Qt::CheckStateRole).toInt() == Qt::Unchecked;
            }
        }
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
    });
    ASSERT_NO_FATAL_FAILURE(importThroughTheHub());
    ASSERT_TRUE(waitFor([&finished] { return *finished; }));
    settle(100);
    ASSERT_TRUE(unticked || !keepPlace) << "no Swap row's Update Position was unticked";
    ASSERT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
}

// The fixture of that UUID in the show as the thread sees it.
Archive::TypedObjectPtr<ShowObjects::Fixture> fixtureOf(const QUuid &uuid)
{
    auto fixtures = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID);
    while (fixtures.next()) {
        if (static_cast<const ShowObjects::Fixture &>(*fixtures.current()).uuid == uuid)
            return Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID,
                                                            fixtures.current()->objectId());
    }
    return {};
}

// Where the plan draws a layer's first pixel and how far it turns the layer: from the layer's
// drawn outline and the fixture's own and group's turns in the show as the thread sees it.
struct DrawnOrigin
{
    QPointF origin;
    int rotation = 0;
};
std::optional<DrawnOrigin> drawnOrigin(const QUuid &uuid, int layer)
{
    const DrawnLayers drawn = drawnLayers();
    const auto layers = drawn.find(uuid);
    const auto preset =
        Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
    auto fixtures = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID);
    while (preset && layers != drawn.end() && layer < layers->second.size() && fixtures.next()) {
        const auto &fixture = static_cast<const ShowObjects::Fixture &>(*fixtures.current());
        if (fixture.uuid != uuid)
            continue;
        int rotation = preset->fixtureTransformations(uint32_t(fixture.objectId())).layers.value(layer).rotation;
        if (fixture.groupId != ShowObjects::NO_OBJECT_ID)
            rotation += preset->groupTransformation(fixture.groupId).rotation;
        // The outline is turned about the first pixel: its centre lies that turn of the
        // unturned outline's centre away from it.
        const QPointF centre = fixtureLayerRect(fixture, layer).center();
        const QPointF turned = QTransform().rotate(rotation).map(centre);
        return DrawnOrigin{layers->second[layer].center() - turned, wrapRotation(rotation)};
    }
    return std::nullopt;
}

// The show's wall at a pitch of 5 mm, which the "Cube Module"'s 5.9 x 5 mm pixels suit, written
// by show_tool as `name` and opened.
void openWallAtPitch5(const QString &name)
{
    QString error;
    const QString wallShow = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(wallShow.isEmpty()) << qPrintable(error);
    const QString fine = QDir(program().showFolder()).filePath(name);
    ASSERT_TRUE(KelTest::writeShowWithValue(QStringLiteral(KEL_SHOW_TOOL), wallShow, QStringLiteral("dotPitch"),
                                            QStringLiteral("5"), fine, &error))
        << qPrintable(error);
    ASSERT_TRUE(program().openShow(fine));
}

using OperatorMvrShapesTest = PinnedMvrTypesTest;

// Each fixture's pixel size of layer 0, by UUID, as show_tool prints the show file at `path`.
std::map<QUuid, QSize> sizesShowToolReads(const QString &path)
{
    const KelTest::CommandResult printed =
        KelTest::runCommand(QStringLiteral(KEL_SHOW_TOOL), {path, QStringLiteral("--device-types"),
                                                            QStringLiteral(KEL_OPERATOR_LIBRARY)},
                            30000, [] { QCoreApplication::processEvents(); });
    EXPECT_EQ(printed.code, 0) << qPrintable(printed.output);
    const QRegularExpression size(QStringLiteral("<QSize name=\"0\">(\\d+),(\\d+)</QSize>"));
    const QRegularExpression uuid(QStringLiteral("<QUuid name=\"uuid\">([^<]+)</QUuid>"));
    std::map<QUuid, QSize> sizes;
    std::optional<QSize> pending;
    for (const QString &line : printed.output.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral(": Fixture (")))
            pending.reset();
        if (const QRegularExpressionMatch m = size.match(line); m.hasMatch() && !pending)
            pending = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        if (const QRegularExpressionMatch m = uuid.match(line); m.hasMatch() && pending)
            sizes[QUuid(m.captured(1))] = *pending;
    }
    return sizes;
}

// A show of "Cube Module" fixtures at two standard sizes of one pixel count, 64x16 and 32x32,
// each size pinned to a GDTF file of its own: the export names each fixture's own file, and the
// export imported over the show (an update) and into it again once the cubes are deleted (an
// add) leaves every cube at its size, read back from the saved show by show_tool.
TEST_F(OperatorMvrShapesTest, SizesOfOnePixelCountStayApartThroughARoundTrip)
{
    ASSERT_NO_FATAL_FAILURE(openWallAtPitch5(QStringLiteral("cube sizes.t6show")));
    GdtfSpecResolver *resolver = program().application()->gdtfSpecResolver();
    const FixtureTemplate *cube = FixtureLibrary::instance().findTemplate(kCube);
    ASSERT_TRUE(cube);
    const struct
    {
        QSize size;
        const char *spec;
    } sizes[] = {{QSize(64, 16), "Lumen@Cube_64x16"}, {QSize(32, 32), "Lumen@Cube_32x32"}};
    QVector<ShowObjects::FixtureCreateInfo> placed;
    for (const auto &s : sizes) {
        const QModelIndex entry = resolver->fixtureTypes()->indexForSize(kCube, s.size);
        ASSERT_TRUE(entry.isValid()) << s.spec;
        ASSERT_NO_FATAL_FAILURE(pin(entry.data(FixtureTypesModel::KeyRole).value<FixtureTypeKey>(), s.spec));
        for (int i = 0; i < 2; ++i) {
            ShowObjects::FixtureCreateInfo info = ShowObjects::FixtureCreateInfo::fromTemplate(*cube);
            info.fixtureNumber = std::numeric_limits<double>::infinity();
            for (ShowObjects::LayerCreateRecord &layer : info.layers) {
                layer.size = s.size;
                layer.offset = QPointF(1000 + 600 * placed.size(), 3000);
            }
            placed.append(info);
        }
    }
    const DrawnLayers wall = drawnLayers();
    ASSERT_EQ(ArchiveCommands::createFixtures(placed, false).size(), placed.size());
    const std::set<QUuid> cubes = addedFixtures(wall, drawnLayers());
    ASSERT_EQ(cubes.size(), 4u);
    ASSERT_NO_FATAL_FAILURE(saveAndReopen());
    std::map<QUuid, QSize> expected = sizesShowToolReads(program().application()->showPath());
    for (auto it = expected.begin(); it != expected.end();)
        it = cubes.count(it->first) ? std::next(it) : expected.erase(it);
    ASSERT_EQ(expected.size(), 4u);
    for (const auto &s : sizes)
        ASSERT_EQ(std::count_if(expected.begin(), expected.end(), [&s](const auto &e) { return e.second == s.size; }), 2)
            << "the saved show holds not two cubes at " << s.spec;

    const QString target = QDir(program().showFolder()).filePath(QStringLiteral("cube sizes.mvr"));
    ASSERT_NO_FATAL_FAILURE(exportThroughTheHub(target));
    Mvr::FileHandle handle;
    int exportedCubes = 0;
    for (const Mvr::SceneFixture &f : Mvr::readMvrFile(handle, QFileInfo(target))) {
        if (!expected.count(f.uuid))
            continue;
        ++exportedCubes;
        const QString own = expected.at(f.uuid) == QSize(64, 16) ? QStringLiteral("Lumen@Cube_64x16.gdtf")
                                                                 : QStringLiteral("Lumen@Cube_32x32.gdtf");
        EXPECT_EQ(f.gdtfSpec.toStdString(), own.toStdString()) << "the export names another size's file";
    }
    EXPECT_EQ(exportedCubes, 4);

    const auto expectSizesKept = [&](const char *step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(program().application()->saveShow());
        const std::map<QUuid, QSize> read = sizesShowToolReads(program().application()->showPath());
        for (const auto &[uuid, size] : expected) {
            ASSERT_TRUE(read.count(uuid)) << qPrintable(uuid.toString()) << " is missing";
            EXPECT_EQ(read.at(uuid), size) << qPrintable(uuid.toString()) << " was " << size.width() << "x"
                                           << size.height() << ", now " << read.at(uuid).width() << "x"
                                           << read.at(uuid).height();
        }
    };
    ASSERT_NO_FATAL_FAILURE(importWithTheDefaults(target));
    expectSizesKept("Update");
    ASSERT_TRUE(ArchiveCommands::deleteFixtures(fixturesWithUuids(cubes)));
    ASSERT_NO_FATAL_FAILURE(importWithTheDefaults(target));
    expectSizesKept("Add");
}

// A file of another program's, its type mapped to "Cube Module 32x32" (a standard size of a
// type whose stored layer is 64x32): the row reads what was picked, the saved show holds
// 32x32-pixel fixtures, and an export imported again moves none of them.
TEST_F(OperatorMvrShapesTest, TypePickedAtASizeIsMadeAtThatSizeAndStaysPut)
{
    const QString file = MvrTestFiles::testDataFile("mvr/basic_fixture.mvr");
    SKIP_WITHOUT_TESTDATA(file);
    ASSERT_NO_FATAL_FAILURE(openWallAtPitch5(QStringLiteral("pitch 5.t6show")));
    const QModelIndex entry = program().application()->gdtfSpecResolver()->fixtureTypes()->indexForSize(
        kCube, QSize(32, 32));
    ASSERT_TRUE(entry.isValid());
    ASSERT_NO_FATAL_FAILURE(pin(entry.data(FixtureTypesModel::KeyRole).value<FixtureTypeKey>(), "Lumen@Cube_Module"));
    const DrawnLayers wall = drawnLayers();
    QString shown;
    ASSERT_NO_FATAL_FAILURE(importPicking(file, QStringLiteral("Cube Module 32x32"), &shown));
    EXPECT_EQ(shown, QStringLiteral("Cube Module 32x32"));
    const std::set<QUuid> cubes = addedFixtures(wall, drawnLayers());
    ASSERT_EQ(cubes.size(), 1u);

    ASSERT_NO_FATAL_FAILURE(saveAndReopen());
    const auto sizes = storedSizes();
    for (const QUuid &cube : cubes) {
        ASSERT_TRUE(sizes.count(cube));
        EXPECT_EQ(sizes.at(cube), QVector<QSize>{QSize(32, 32)});
    }
    expectRoundTripKeepsEveryLayer(cubes, QStringLiteral("cubes.mvr"), true);
}

// A file's type mapped to the free-pixel "Halo Ring": the fixture stores the pixel size of a
// Halo Ring placed from the library, and the reopened show counts and draws what the import made.
TEST_F(OperatorMvrShapesTest, FreePixelFixtureIsMadeAsTheLibraryPlacesItAndReopensUnchanged)
{
    const QString file = MvrTestFiles::testDataFile("mvr/basic_fixture.mvr");
    SKIP_WITHOUT_TESTDATA(file);
    const FixtureTemplate *halo = FixtureLibrary::instance().findTemplate(kRing);
    ASSERT_TRUE(halo);
    ShowObjects::FixtureCreateInfo placed = ShowObjects::FixtureCreateInfo::fromTemplate(*halo);
    placed.fixtureNumber = std::numeric_limits<double>::infinity();
    for (ShowObjects::LayerCreateRecord &layer : placed.layers)
        layer.offset = QPointF(1000, 2500);
    const QList<uint32_t> created = ArchiveCommands::createFixtures({placed}, false);
    ASSERT_EQ(created.size(), 1);
    const QVector<QSize> fromLibrary =
        Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, created.front())->pixelSize;

    const DrawnLayers before = drawnLayers();
    QString shown;
    ASSERT_NO_FATAL_FAILURE(importPicking(file, QStringLiteral("Halo Ring"), &shown));
    EXPECT_EQ(shown, QStringLiteral("Halo Ring"));
    const DrawnLayers imported = drawnLayers();
    const std::set<QUuid> rings = addedFixtures(before, imported);
    ASSERT_EQ(rings.size(), 1u);
    const auto sizes = storedSizes();
    EXPECT_EQ(sizes.at(*rings.begin()), fromLibrary);
    ASSERT_TRUE(waitFor([] { return !mappedPixels().isEmpty(); }));
    const QString counted = mappedPixels();

    ASSERT_NO_FATAL_FAILURE(saveAndReopen());
    EXPECT_TRUE(waitFor([&counted] { return mappedPixels() == counted; }))
        << "counted " << qPrintable(counted) << " after the import, " << qPrintable(mappedPixels())
        << " once reopened";
    EXPECT_EQ(storedSizes(), sizes);
    expectLayersWhereTheyWere(imported, drawnLayers(), "Reopened");
}

// Loose fixtures of each type at 0, 90, 180, -90 and 30 degrees and two "Tile 500" in a group
// the operator turns by 45 degrees in the Angle box: exported, deleted and imported again, each
// is drawn where and as it was.
TEST_F(OperatorMvrShapesTest, FixturesTurnedWithTheirGroupExportAsThePlanDrawsThem)
{
    std::set<QUuid> placed = placeTurnedFixtures();
    ASSERT_EQ(placed.size(), 15u);
    const std::set<QUuid> grouped = placeTurnedGroup();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(grouped.size(), 2u);
    placed.insert(grouped.begin(), grouped.end());
    expectRoundTripKeepsEveryLayer(placed, QStringLiteral("turned.mvr"), true);
}

// Two "Tile 500" in a group turned by 45 degrees in the Angle box, beside the show's wall, and
// the show's export imported over it with the wizard's defaults: unchanged, every fixture keeps
// its own place and turn and the group its own; with one grouped tile moved along x in the file,
// that tile alone is drawn that far on, turned as before.
TEST_F(OperatorMvrShapesTest, UpdateKeepsFixturesInTheFrameOfTheirTurnedGroup)
{
    const std::set<QUuid> grouped = placeTurnedGroup();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(grouped.size(), 2u);
    const QUuid moving = *grouped.begin();
    const struct
    {
        const char *why;
        double dx; // millimetres along x for `moving`
    } cases[] = {
        {"an unchanged export", 0},
        {"one grouped tile moved", 800},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const SavedPlaces before = savedPlaces();
        DrawnLayers expected = drawnLayers();
        for (QRectF &layer : expected[moving])
            layer.translate(c.dx, 0);
        const QString file = QDir(program().showFolder()).filePath(QStringLiteral("grouped.mvr"));
        QFile::remove(file);
        ASSERT_NO_FATAL_FAILURE(exportThroughTheHub(file));
        if (c.dx != 0) {
            const std::optional<uint64_t> number = fixtureIdInFile(file, moving);
            ASSERT_TRUE(number);
            ASSERT_TRUE(MvrTestFiles::moveFixtures(file, {{int(*number), c.dx}}));
        }
        ASSERT_NO_FATAL_FAILURE(importWithTheDefaults(file));
        expectLayersWhereTheyWere(expected, drawnLayers(), "drawn");
        expectSavedAsBefore(before, savedPlaces(), c.dx != 0 ? std::set<QUuid>{moving} : std::set<QUuid>());
    }
}

// A "Tile 500" of a group turned by 45 degrees in the Angle box, given the "Beam Bar" type in
// the show's export, imported as the operator chooses on the Swap row, read back from the saved
// show: the row names the tile as the type in the show; the bar that replaces it stays in the
// group, turned as the tile was drawn, its first pixel drawn where the tile's was when the
// operator keeps the old place, and centred where the tile was with the file's place.
TEST_F(OperatorMvrShapesTest, TypeSwappedInATurnedGroupKeepsTheGroupAndTheDrawnTurn)
{
    const struct
    {
        const char *why;
        bool keepPlace;
    } cases[] = {
        {"the old place kept", true},
        {"the file's place", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(program().openFreshShow());
        const bool failedBefore = HasFailure();
        const std::set<QUuid> grouped = placeTurnedGroup();
        ASSERT_TRUE(failedBefore || !HasFailure());
        ASSERT_EQ(grouped.size(), 2u);
        const QUuid swapped = *grouped.begin();
        const QUuid neighbour = *grouped.rbegin();
        const std::optional<DrawnOrigin> was = drawnOrigin(swapped, 0);
        ASSERT_TRUE(was);
        ASSERT_NE(was->rotation % 90, 0) << "the group is not turned";
        const QPointF wasCentre = drawnLayers().at(swapped).front().center();
        const auto tile = fixtureOf(swapped);
        ASSERT_TRUE(tile);
        const uint32_t group = tile->groupId;
        ASSERT_NE(group, ShowObjects::NO_OBJECT_ID);

        const QString file = QDir(program().showFolder()).filePath(QStringLiteral("swapped.mvr"));
        QFile::remove(file);
        ASSERT_NO_FATAL_FAILURE(exportThroughTheHub(file));
        const std::optional<uint64_t> number = fixtureIdInFile(file, swapped);
        ASSERT_TRUE(number);
        ASSERT_TRUE(MvrTestFiles::editFixtures(file, {{int(*number), 0.0, QStringLiteral("Lumen@Beam_Bar.gdtf")}}));
        QString showfileType;
        ASSERT_NO_FATAL_FAILURE(importSwapping(file, c.keepPlace, &showfileType));
        EXPECT_EQ(showfileType.toStdString(), "Tile 500") << "the Swap row does not name the show's type";
        ASSERT_NO_FATAL_FAILURE(saveAndReopen());

        const auto bar = fixtureOf(swapped);
        ASSERT_TRUE(bar) << "the swapped fixture is missing";
        EXPECT_EQ(bar->fixTypeKey.toUInt64(), kTypes[2].first.toUInt64()) << "the file's type was not taken";
        EXPECT_EQ(bar->groupId, group) << "the bar left the group";
        const auto members = Archive::getObject<ShowObjects::Group>(ShowObjects::GROUP_ARRAY_ID, group);
        ASSERT_TRUE(members);
        EXPECT_TRUE(members->fixtureIds.test(bar->objectId())) << "the group does not list the bar";
        const auto other = fixtureOf(neighbour);
        ASSERT_TRUE(other);
        EXPECT_TRUE(members->fixtureIds.test(other->objectId()));
        const std::optional<DrawnOrigin> is = drawnOrigin(swapped, 0);
        ASSERT_TRUE(is);
        EXPECT_EQ(is->rotation, was->rotation);
        const QPointF distance =
            c.keepPlace ? is->origin - was->origin : drawnLayers().at(swapped).front().center() - wasCentre;
        EXPECT_LT(std::abs(distance.x()) + std::abs(distance.y()), 0.01)
            << (c.keepPlace ? "first pixel" : "centre") << " off by (" << distance.x() << ", " << distance.y() << ")";
    }
}

} // namespace
} // namespace Operator

