/*
 * Exercises the export of a show to an MVR file from end to end. Fixtures and light controls are
 * put into a small show, and collect() then gathers them into rows that share a type and patched
 * mode, with a GDTF file and mode chosen per row. FixtureTypeModel edits the same ExportData that
 * writeMvr later writes, so fixtures must be added before collecting and rows edited before
 * writing. The result is read back by the program's own reader and, where python3 and xmllint are
 * installed, by plain ZIP, XML and schema tools.
 */
#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/appengine/mvr/mvr_export.h"
#include "kel_app/appengine/mvr/mvr_file_bridge.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/services/preferences_manager.h"
#include "support/hang_deadline.h"

#include "../../../archive_commands/tests/small_show.h"
#include "mvr_test_files.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/presets/transformations.h"
#include "show_objects/objects/project/project_properties.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

using namespace ShowObjects;

const FixtureTypeKey kParKey{0x4D56, 1, 1, 0};
const FixtureTypeKey kYokeKey{0x4D56, 1, 2, 0};

// A par with an RGB mode and a DMX mode of its own, whose GDTF name is a prefix of one
// user-library file; a yoke type whose GDTF name matches a file of the installed library.
class MvrExportTest : public SmallShow::SmallShowTest
{
protected:
    // Sets up the two types, then the GDTF files, then the index of both folders, and last the
    // resolver over the finished fixture library. The files must be on disk before updateFolder
    // looks for them.
    void SetUp() override
    {
        SmallShowTest::SetUp();
        FixtureTemplate par;
        par.typeKey = kParKey;
        par.name = "Par";
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = layer.verticalPixels = 2;
        layer.horizontalPixelPitch = layer.verticalPixelPitch = 10;
        layer.shape = FixtureTemplate::Shape_RECTANGLE;
        par.layers = {layer};
        // Light controls of mode kind 1 are expected to get this mode. Those of kind 4 pick one of
        // the two modes below by their dmxModeValue, 5 or 6.
        DmxMode rgb;
        rgb.value = 1;
        rgb.legacyMode = 1;
        rgb.gdtfMode = "RGB";
        DmxMode own;
        own.value = 5;
        own.gdtfMode = "Ext 5";
        DmxMode missing;
        missing.value = 6;
        missing.gdtfMode = "Not In File";
        par.dmxModes.modes = {rgb, own, missing};
        par.dmxModes.gdtfSpec = "Par@";
        FixtureLibrary::instance().addShowTemplate(par, 280);
        // The copy keeps the layers and modes of the par, so both types have the same plan size,
        // on which the placement test relies. None of the copied mode names is in the yoke's file,
        // which holds just "Mode 1".
        FixtureTemplate yoke = par;
        yoke.typeKey = kYokeKey;
        yoke.name = "Yoke";
        yoke.mvrRotationType = 2;
        yoke.dmxModes.gdtfSpec = "Yoke@";
        FixtureLibrary::instance().addShowTemplate(yoke, 280);

        QDir().mkpath(installed());
        QDir().mkpath(user());
        ASSERT_TRUE(MvrTestFiles::writeGdtf(user() + "/Par@One.2.gdtf", {"RGB", "Ext 5"}));
        // The lengths are in metres: the head hangs 0.070322 down and its model is 0.219 high,
        // below two levels. The heights expected of the written file are worked out from these
        // numbers, so change both together.
        ASSERT_TRUE(MvrTestFiles::writeGdtf(installed() + "/Yoke@Beam.gdtf", {"Mode 1"}, 0.0, -0.070322, 0.219, 2));
        ASSERT_TRUE(library.updateFolder(installed()));
        ASSERT_TRUE(library.updateFolder(user()));
        resolver = std::make_unique<GdtfSpecResolver>(FixtureLibrary::instance(), &store);
    }
    void TearDown() override
    {
        // The resolver was built on the global fixture library, so it goes before the base class
        // takes the show down.
        resolver.reset();
        SmallShowTest::TearDown();
    }
    QString installed() const { return dir.filePath("installed"); }
    QString user() const { return dir.filePath("user"); }
    // Takes the show as it is at the time of the call. The callback returns true each time, so the
    // collecting is not stopped early. The check is an EXPECT because ASSERT can't be used in a
    // function that returns a value.
    MvrExport::ExportData collect()
    {
        MvrExport::ExportData data(&library, resolver.get(), FixtureLibrary::instance(), installed());
        EXPECT_TRUE(MvrExport::collectShowFixtures(data, [](int) { return true; }));
        return data;
    }
    // Finds the first row of a type and mode kind. A kind of nullopt asks for the row of fixtures
    // without a light control, and dmxMode is then ignored.
    static const MvrExport::RowData &rowOf(const MvrExport::ExportData &data, const FixtureTypeKey &type,
                                           std::optional<uint8_t> kind, uint8_t dmxMode = 0)
    {
        for (const auto &[key, row] : data.rows())
            if (key.type.templateKey() == type && (key.mode ? std::optional<uint8_t>(key.mode->modeKind) : std::nullopt) == kind &&
                (!key.mode || key.mode->dmxModeIndex == dmxMode))
                return row;
        // The test has already failed here; the static empty row gives the caller a valid
        // reference to go on with.
        static const MvrExport::RowData none;
        ADD_FAILURE() << "no such row";
        return none;
    }
    // Adds a fixture with one light control and returns the id of the fixture, not of the control.
    // A dmxMode of 0 leaves the control's own value untouched; another value is set in a change of
    // its own, which has to be committed.
    uint32_t addControlled(double number, const QPointF &at, const FixtureTypeKey &type, uint8_t kind,
                           int32_t protocol = 2, uint16_t universe = 1, uint16_t start = 1, uint8_t dmxMode = 0)
    {
        const uint32_t id = addFixture(number, at, type);
        const uint32_t control = addColourControl(FIXTURE_ARRAY_ID, id, start, kind, protocol, universe);
        if (dmxMode) {
            Archive::ChangeContext context;
            Archive::objectCast<ColourControl>(Archive::modifyObject(COLOUR_CONTROL_ARRAY_ID, control))->dmxModeValue =
                dmxMode;
            context.commit();
        }
        return id;
    }

    // Members are destroyed in reverse order, so the resolver goes before the store it points to,
    // and the folder is removed last.
    QTemporaryDir dir;
    Gdtf::Library library;
    PreferencesManager store{nullptr};
    std::unique_ptr<GdtfSpecResolver> resolver;
};

TEST_F(MvrExportTest, RowsGroupFixturesByTypeAndPatchedMode)
{
    for (int i = 1; i <= 10; ++i)
        addControlled(i, {i * 100.0, 0}, kParKey, 1);
    // Fixtures 11 and 12 have the same type and mode kind and differ in their DMX mode alone,
    // which must be enough to part them. With the ten RGB fixtures and the one without a control
    // that makes 13 fixtures in 4 rows.
    addControlled(11, {0, 200}, kParKey, 4, 2, 1, 1, 5);
    addControlled(12, {0, 300}, kParKey, 4, 2, 1, 1, 6);
    addFixture(13, {0, 400}, kParKey);
    const MvrExport::ExportData data = collect();
    EXPECT_EQ(data.rows().size(), 4u);
    EXPECT_EQ(data.fixtures().size(), 13);

    const MvrExport::RowData &rgb = rowOf(data, kParKey, 1);
    EXPECT_EQ(rgb.quantity, 10u);
    // The type's GDTF name is just "Par@"; the file is found because its name begins with it.
    EXPECT_EQ(rgb.gdtfFile, user() + "/Par@One.2.gdtf");
    EXPECT_EQ(rgb.gdtfMode, QString("RGB"));
    EXPECT_TRUE(rgb.exportRow);
    const MvrExport::RowData &own = rowOf(data, kParKey, 4, 5);
    EXPECT_EQ(own.gdtfMode, QString("Ext 5"));
    EXPECT_TRUE(own.exportRow);
    // The file lacks the mode's GDTF name: nothing preselected, not exported.
    const MvrExport::RowData &missing = rowOf(data, kParKey, 4, 6);
    EXPECT_FALSE(missing.gdtfMode);
    EXPECT_FALSE(missing.exportRow);
    // No light control: the file's first mode, which other tools need to read the fixture.
    const MvrExport::RowData &unpatched = rowOf(data, kParKey, std::nullopt);
    EXPECT_EQ(unpatched.gdtfMode, QString("RGB"));
    EXPECT_TRUE(unpatched.exportRow);
}

// Builds ten fixtures that fall into eight rows, then checks for every pair of fixtures that they
// share a row exactly when their case numbers agree. A new field in the row key needs a case of
// its own here.
TEST_F(MvrExportTest, FixturesShareARowOnlyWhenTypeAndEveryPatchedFieldAgree)
{
    // Each fixture's light control differs from the first one's in one field, or not at all.
    struct Case
    {
        const char *change;
        FixtureTypeKey type;
        std::function<void(ColourControl &)> apply;
        size_t row; // fixtures of one number share their row
    };
    const Case cases[] = {
        {"none", kParKey, [](ColourControl &) {}, 0},
        {"none again", kParKey, [](ColourControl &) {}, 0},
        {"type", kYokeKey, [](ColourControl &) {}, 1},
        {"mode kind", kParKey, [](ColourControl &c) { c.modeKind = 2; }, 2},
        {"DMX mode", kParKey, [](ColourControl &c) { c.dmxModeValue = 5; }, 3},
        {"segment rule", kParKey, [](ColourControl &c) { c.segmentRule = 1; }, 4},
        {"segment value", kParKey, [](ColourControl &c) { c.segmentValue = 3; }, 5},
        {"segment value again", kParKey, [](ColourControl &c) { c.segmentValue = 3; }, 5},
        {"pixel flip", kParKey, [](ColourControl &c) { c.pixelFlip = true; }, 6},
        {"no control", kParKey, nullptr, 7},
    };
    // Fixtures are numbered in the order of the cases, so that data.fixtures()[i] below belongs to
    // cases[i].
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint32_t id = addFixture(double(i + 1), {}, cases[i].type);
        // An empty function stands for a fixture without a light control, which is not the same as
        // a control left unchanged.
        if (!cases[i].apply)
            continue;
        // Every control starts out equal, with mode kind 1 at address 1, and its case then changes
        // at most one field.
        const uint32_t control = addColourControl(FIXTURE_ARRAY_ID, id, 1, 1);
        Archive::ChangeContext context;
        cases[i].apply(*Archive::objectCast<ColourControl>(Archive::modifyObject(COLOUR_CONTROL_ARRAY_ID, control)));
        context.commit();
    }
    const MvrExport::ExportData data = collect();
    EXPECT_EQ(data.rows().size(), 8u);
    ASSERT_EQ(data.fixtures().size(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].change);
        // The row is an iterator into data.rows(), so comparing two of them tells whether the
        // fixtures share the very same entry, not just equal contents.
        const auto &row = data.fixtures()[int(i)].row;
        // The fixture's row is the one of its own type and patch ...
        EXPECT_EQ(row->first.type.templateKey(), cases[i].type);
        EXPECT_EQ(row->first.mode.has_value(), bool(cases[i].apply));
        // ... and it is shared exactly with the fixtures of the same case number.
        for (size_t j = 0; j < std::size(cases); ++j)
            EXPECT_EQ(data.fixtures()[int(j)].row == row, cases[j].row == cases[i].row) << cases[j].change;
        // The expected quantity comes from the table: 2 for "none" and for "segment value", which
        // both appear twice, and 1 for the others.
        const auto sharing = std::count_if(std::begin(cases), std::end(cases),
                                           [&](const Case &c) { return c.row == cases[i].row; });
        EXPECT_EQ(row->second.quantity, uint64_t(sharing));
    }
    // The wizard shows the row of the flipped control apart from the plain one: both read as
    // the same type and mode.
    MvrExport::ExportData shown = collect();
    // The model takes a pointer to data it can edit, so it gets a second, non-const collection.
    MvrExport::FixtureTypeModel model(&shown);
    const auto rowText = [&](size_t fixture) {
        const auto row = shown.fixtures()[int(fixture)].row;
        // The model lists the rows in the order of rows(), so the distance from the beginning is
        // the row's index in the model.
        const int index = int(std::distance(shown.rows().begin(), row));
        return model.index(index, MvrExport::FixtureTypeModel::ShowType).data().toString() + " | " +
               model.index(index, MvrExport::FixtureTypeModel::ShowMode).data().toString();
    };
    // Case 8 is the pixel flip and case 0 the unchanged control.
    EXPECT_NE(rowText(8), rowText(0));
}

TEST_F(MvrExportTest, AddressesAreAbsoluteIn32Bits)
{
    struct Case { int32_t protocol; uint16_t universe; uint16_t start; uint32_t address; };
    // Universes count from 1, so universe 2, address 10 is 1 * 512 + 10 = 522. The same kind of
    // sum for universe 256 gives 130561, which no longer fits in 16 bits. With protocol 1 the
    // universe is left out: universe 3, address 10 stays 10.
    const Case cases[] = {{2, 2, 10, 522}, {1, 3, 10, 10}, {8, 256, 1, 255 * 512 + 1}, {8, 129, 512, 128 * 512 + 512}};
    for (int i = 0; i < 4; ++i)
        addControlled(i + 1, {}, kParKey, 1, cases[i].protocol, cases[i].universe, cases[i].start);
    const MvrExport::ExportData data = collect();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(data.fixtures()[i].fixture.hasAddress);
        EXPECT_EQ(data.fixtures()[i].fixture.dmxAddress, cases[i].address) << i;
    }
}

TEST_F(MvrExportTest, FixtureIsPatchedByItsFirstLightControlInArrayOrder)
{
    // Number 2 is added before number 1, to tell the order of adding from the order of the
    // exported list, which goes by fixture number.
    const uint32_t later = addFixture(2, {}, kParKey);
    const uint32_t earlier = addFixture(1, {}, kParKey);
    addFixture(3, {}, kParKey);
    // Controls take rising array slots in the order they are added.
    addColourControl(FIXTURE_ARRAY_ID, later, 7);
    addColourControl(FIXTURE_ARRAY_ID, earlier, 20);
    addColourControl(FIXTURE_ARRAY_ID, later, 30);
    addColourControl(FIXTURE_ARRAY_ID, earlier, 40);
    const MvrExport::ExportData data = collect();
    ASSERT_EQ(data.fixtures().size(), 3);
    // Number 1 comes first in the list and has the controls at 20 and 40. Its first one counts,
    // although the control at 7 stands before it in the array, as that one belongs to number 2.
    EXPECT_EQ(data.fixtures()[0].fixture.dmxAddress, 20u);
    EXPECT_EQ(data.fixtures()[1].fixture.dmxAddress, 7u);
    EXPECT_FALSE(data.fixtures()[2].fixture.hasAddress);
}

TEST_F(MvrExportTest, FixtureOfOverlappingLayersIsPlacedAtTheCentreOfItsWholeOutline)
{
    // Four layers from one corner, turned together: the three smaller ones lie within the
    // first, so the outline is the first layer's. Layers sharing corners once lost the
    // first layer from the outline and moved the fixture off its place.
    const FixtureTypeKey stackKey{0x4D56, 1, 3, 0};
    // This local hides the member of the same name, whose count() other tests read.
    FixtureTemplate stack;
    stack.typeKey = stackKey;
    stack.name = "Stack";
    // With a pitch of 10 the layers measure 80 by 40 twice, then 40 by 20 and 20 by 20.
    for (const QSize pixels : {QSize(8, 4), QSize(8, 4), QSize(4, 2), QSize(2, 2)}) {
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = uint16_t(pixels.width());
        layer.verticalPixels = uint16_t(pixels.height());
        layer.horizontalPixelPitch = layer.verticalPixelPitch = 10;
        layer.shape = FixtureTemplate::Shape_RECTANGLE;
        stack.layers.append(layer);
    }
    FixtureLibrary::instance().addShowTemplate(stack, 280);
    const uint32_t id = addFixture(1, {}, stackKey);
    // All four layers get the same offset and rotation, so they stay nested as they turn.
    LayerTransformations placement = makeLayerTransformations(4);
    for (int layer = 0; layer < 4; ++layer) {
        placement.setOffset(QPointF(3800, 3), layer);
        placement.setRotation(38, layer);
    }
    Archive::ChangeContext context;
    // Both presets get the placement, so the result does not hang on which of the two is read.
    for (uint32_t preset = 0; preset < 2; ++preset)
        Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, preset))
            ->setFixtureTransformation(id, placement);
    context.commit();

    const MvrExport::ExportData data = collect();
    ASSERT_EQ(data.fixtures().size(), 1);
    const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, id);
    // Where the plan draws the whole outline.
    const QPointF centre = fixtureLayersPlanRect(*fixture, {0, 1, 2, 3}, 0).center();
    EXPECT_NEAR(data.fixtures()[0].fixture.position.x(), centre.x(), 1e-3);
    EXPECT_NEAR(data.fixtures()[0].fixture.position.y(), centre.y(), 1e-3);
}

// Follows one export through the file and back, and checks that the preferences used are stored in
// the show as a single step that undo takes back.
TEST_F(MvrExportTest, WrittenFileHoldsThePlacedFixturesAndStoresTheMapping)
{
    const uint32_t a = addControlled(7, {0, 100}, kParKey, 1, 2, 2, 10);
    addControlled(8, {0, 300}, kParKey, 1);
    addFixture(9, {0, 50}, kYokeKey);
    MvrExport::ExportData data = collect();
    ShowObjects::MvrPreferences prefs = MvrExport::currentMvrPreferences();
    prefs.mappingMode = 0;
    // Differs from the 0 the show holds before, so that both the storing and the undo can be seen.
    prefs.scalingMode = 2;
    // The colon checks that the target's name is used as given; the file is read back under the
    // same name below.
    const QString target = dir.filePath("out:1.mvr");
    const Mvr::WriteResult result = MvrExport::writeMvr(prefs, QFileInfo(target), data);
    ASSERT_TRUE(result.success) << result.message.toStdString();
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(MvrExport::currentMvrPreferences().scalingMode, 2);

    Mvr::FileHandle handle;
    const QList<Mvr::SceneFixture> back = Mvr::readMvrFile(handle, QFileInfo(target));
    ASSERT_EQ(back.size(), 3);
    // Plan position of a par's centre: half its height plus the place it was added at, 100 for
    // number 7 and 300 for number 8. The height of fixture a serves for both, as they are of one
    // type.
    const auto centreY = [&](int i) { return float(SmallShow::planRect(a, 0).height() / 2 + (i == 0 ? 100 : 300)); };
    // Front: z = -y, raised so that the lowest fixture stands on 0: the yoke, whose head sits
    // 1820 mm above its place (two levels 1 m up, the head 70.322 mm down, lowered by half
    // its 219 mm model) and 2000 mm beside it, turned half round with the hanging yoke.
    constexpr float kHeadAbove = 2000.0f - 70.322f - 109.5f;
    const float yokeY = float(SmallShow::planRect(a, 0).height() / 2 + 50);
    EXPECT_NEAR(back[2].position.z(), 0, 1e-3);
    // Half the plan height cancels out: the par at 100 stands 50 further down the plan than the
    // yoke at 50, so its height is 1820.178 - 50 = 1770.178. The par at 300 comes to 1820.178 -
    // 250 = 1570.178.
    EXPECT_NEAR(back[0].position.z(), yokeY + kHeadAbove - centreY(0), 1e-2);
    EXPECT_NEAR(back[1].position.z(), yokeY + kHeadAbove - centreY(1), 1e-2);
    EXPECT_EQ(back[0].name, "Par 7");
    EXPECT_EQ(back[0].fixtureId, std::optional<uint64_t>(7));
    EXPECT_EQ(back[0].gdtfSpec, "Par@One.2.gdtf") << "the name of the packed file";
    EXPECT_EQ(back[0].gdtfMode, "RGB");
    EXPECT_EQ(back[0].dmxAddress, 522u);
    EXPECT_FALSE(back[2].hasAddress);
    // The yoke stands below its head: placed by the head offset read from the installed file.
    EXPECT_EQ(back[2].gdtfSpec, "Yoke@Beam.gdtf");
    EXPECT_NEAR(back[2].position.x(), back[0].position.x() + 2000.0f, 1e-2);
    EXPECT_NEAR(back[2].position.y(), 0, 1e-3);

    // The preferences are part of the show, so undoing the export's step brings the scaling mode
    // back from 2 to 0.
    ArchiveCommands::undo();
    EXPECT_EQ(MvrExport::currentMvrPreferences().scalingMode, 0);
}

// The MVR library prints a line for each check that fails. Sound input prints none: an export
// whose GDTF files are all packed, its import, and a scene without the optional UserData and
// AUXData. A scene naming a file the archive lacks still prints its line.
TEST_F(MvrExportTest, OnlyFaultsPrintCheckLines)
{
    addControlled(7, {0, 100}, kParKey, 1);
    addFixture(9, {0, 50}, kYokeKey);
    MvrExport::ExportData data = collect();
    const QString target = dir.filePath("sound.mvr");
    testing::internal::CaptureStdout();
    const Mvr::WriteResult result = MvrExport::writeMvr(MvrExport::currentMvrPreferences(), QFileInfo(target), data);
    // The capture is ended before the ASSERT below: googletest allows one stdout capture at a
    // time, and leaving the test early would keep it open for the next one.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "printed by the export";
    ASSERT_TRUE(result.success) << result.message.toStdString();

    // This archive holds the scene XML alone, so its GDTFSpec names a file that is not packed. The
    // import is still expected to be silent and to return the fixture.
    const QString bare = dir.filePath("bare.mvr");
    ASSERT_TRUE(MvrTestFiles::writeFile(
        bare, MvrTestFiles::zipArchive(
                  {{"GeneralSceneDescription.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GeneralSceneDescription verMajor=\"1\" "
                    "verMinor=\"6\"><Scene><Layers><Layer name=\"L\" uuid=\"00000000-0000-0000-0000-0000000000a1\">"
                    "<ChildList><Fixture name=\"F\" uuid=\"00000000-0000-0000-0000-0000000000b1\"><GDTFSpec>Par@One.2"
                    "</GDTFSpec><GDTFMode>RGB</GDTFMode><FixtureID>1</FixtureID></Fixture></ChildList></Layer>"
                    "</Layers></Scene></GeneralSceneDescription>\n"}})));
    for (const QString &file : {target, bare}) {
        Mvr::FileHandle handle;
        QString error;
        testing::internal::CaptureStdout();
        const QList<Mvr::SceneFixture> read = Mvr::readMvrFile(handle, QFileInfo(file), &error);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "printed by the import of " << file.toStdString();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_FALSE(read.isEmpty());
    }

    // Handed to Mvr::writeMvrFile directly, since this mismatch has to be made by hand: the
    // fixture names "Not@Packed" while the one packed file is another.
    Mvr::SceneExport unpacked;
    unpacked.layerUuid = QUuid::createUuid();
    Mvr::SceneFixture missing;
    missing.uuid = QUuid::createUuid();
    missing.gdtfSpec = "Not@Packed";
    unpacked.fixtures = {missing};
    unpacked.gdtfFiles = {QFileInfo(user() + "/Par@One.2.gdtf")};
    Mvr::FileHandle handle;
    testing::internal::CaptureStdout();
    // The write still succeeds, so the printed line is the sole sign of the mismatch.
    EXPECT_TRUE(Mvr::writeMvrFile(handle, QFileInfo(dir.filePath("unpacked.mvr")), unpacked).success);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(1,\"No matching GDTF File found in one of the selected folders!\") Failed!\n");
}

TEST_F(MvrExportTest, ModelShowsAndEditsTheRows)
{
    addControlled(1, {}, kParKey, 1);
    addFixture(2, {}, kParKey);
    MvrExport::ExportData data = collect();
    MvrExport::FixtureTypeModel model(&data);
    // Checks the model's answers and signals against the rules of Qt item models while the test
    // edits it, and aborts on the first breach.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "MVR Fixture Type");
    // The order of the two rows is not assumed: the row without a light control shows no mode
    // text, so the row with text is the RGB one.
    const int rgbRow = model.index(0, 2).data().toString().isEmpty() ? 1 : 0;
    // The cell shows the bare name, without folder or ".gdtf", while setData takes the full path
    // of the file.
    EXPECT_EQ(model.index(rgbRow, 3).data().toString(), "Par@One.2");
    EXPECT_EQ(model.index(rgbRow, 4).data().toString(), "RGB");
    EXPECT_EQ(model.index(rgbRow, 5).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(model.flags(model.index(0, 5)) & Qt::ItemIsUserCheckable);

    // A new file clears the row's mode.
    ASSERT_TRUE(model.setData(model.index(rgbRow, 3), installed() + "/Yoke@Beam.gdtf"));
    EXPECT_EQ(model.index(rgbRow, 3).data().toString(), "Yoke@Beam");
    // The edit role gives an invalid value for a row without a mode, which tells it apart from a
    // mode with empty text.
    EXPECT_FALSE(model.index(rgbRow, 4).data(Qt::EditRole).isValid());
    // The column of the show's own type can't be edited.
    EXPECT_FALSE(model.setData(model.index(rgbRow, 1), "x"));

    // One checked row is enough for a selection, so both are cleared first.
    for (int row = 0; row < 2; ++row)
        ASSERT_TRUE(model.setData(model.index(row, 5), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(model.hasExportSelection());
    ASSERT_TRUE(model.setData(model.index(0, 5), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(model.hasExportSelection());
}

// Another tool's view of the file: the schema and a plain ZIP and XML reader.
TEST_F(MvrExportTest, FileMeetsTheSchemaAndPlainReaders)
{
    const QString schema = MvrTestFiles::testDataFile("schema/mvr.xsd");
    SKIP_WITHOUT_TESTDATA(schema);
    if (QStandardPaths::findExecutable("xmllint").isEmpty() || QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "xmllint or python3 missing";
    // Even i are pars and odd i yokes, with protocols 1, 2 and 8 in turn and universes from 1 up
    // to 256. The yoke file has neither of the modes these controls select, so the yokes stay out
    // and just the par file is expected in the archive.
    for (int i = 0; i < 6; ++i)
        addControlled(i + 1, {i * 50.0, i * 20.0}, i % 2 ? kYokeKey : kParKey, i % 3 == 0 ? 1 : 4,
                      i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 8, uint16_t(1 + i * 51), 1, 5);
    MvrExport::ExportData data = collect();
    ShowObjects::MvrPreferences prefs;
    prefs.mappingMode = 4;
    const QString target = dir.filePath("scene.mvr");
    ASSERT_TRUE(MvrExport::writeMvr(prefs, QFileInfo(target), data).success);

    const QString xml = dir.filePath("scene.xml");
    // Prints one line per fixture in the order of the scene and after them one per packed GDTF
    // file. The checks below index the fixture lines from 0, so this order must stay. It also
    // unpacks the XML for xmllint, which can't read the archive itself.
    const QString script = QStringLiteral(
        "import sys, zipfile, xml.etree.ElementTree as ET\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "open(sys.argv[2], 'wb').write(z.read('GeneralSceneDescription.xml'))\n"
        "root = ET.fromstring(z.read('GeneralSceneDescription.xml'))\n"
        "for f in root.iter('Fixture'):\n"
        "    print(f.get('name'), f.get('uuid'), f.findtext('FixtureID'), f.findtext('GDTFSpec'),\n"
        "          f.findtext('Addresses/Address'), f.findtext('Matrix'))\n"
        "for n in sorted(z.namelist()):\n"
        "    if n.endswith('.gdtf'): print('gdtf', n, len(z.read(n)))\n");
    QProcess python;
    python.start("python3", {"-c", script, target, xml});
    ASSERT_TRUE(python.waitForFinished(KelTest::kHangDeadlineMs));
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Must be asked for the same mapping mode as in prefs. The uuids are compared with those in
    // the file, so they have to come out the same here as during the write.
    const QList<Mvr::SceneFixture> written = data.sceneFixtures(4);
    const QRegularExpression packed(QStringLiteral("^gdtf "));
    ASSERT_EQ(lines.size(), written.size() + lines.filter(packed).size()) << lines.join('\n').toStdString();
    for (int i = 0; i < written.size(); ++i) {
        // The hex digits of the uuid may be in either case.
        EXPECT_TRUE(lines[i].startsWith(written[i].name + ' ' + written[i].uuid.toString(QUuid::WithoutBraces).toUpper()) ||
                    lines[i].startsWith(written[i].name + ' ' + written[i].uuid.toString(QUuid::WithoutBraces)))
            << lines[i].toStdString();
        // The spaces on both sides keep an id such as 1 from being found inside a longer number.
        EXPECT_TRUE(lines[i].contains(QString(" %1 ").arg(*written[i].fixtureId))) << lines[i].toStdString();
        EXPECT_TRUE(lines[i].contains(QString(" %1 ").arg(written[i].dmxAddress))) << lines[i].toStdString();
        // Each GDTFSpec names the entry the archive holds.
        EXPECT_FALSE(lines.filter(QRegularExpression("^gdtf " + QRegularExpression::escape(written[i].gdtfSpec) + " "))
                         .isEmpty())
            << lines[i].toStdString();
    }
    // Both exported rows use one file: it is embedded once, whole.
    EXPECT_EQ(lines.filter(packed).join(""),
              QString("gdtf Par@One.2.gdtf %1").arg(QFileInfo(user() + "/Par@One.2.gdtf").size()));

    QProcess lint;
    lint.start("xmllint", {"--noout", "--schema", schema, xml});
    ASSERT_TRUE(lint.waitForFinished(KelTest::kHangDeadlineMs));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
}

// Fixtures no light control drives, exported with their row's file and with a file picked for
// the row (which clears its mode): each names a mode its GDTF file has, the scene meets the
// schema, and the program's own reader finds them unpatched.
TEST_F(MvrExportTest, UnpatchedFixturesExportWithAModeTheirGdtfFileHas)
{
    const QString schema = MvrTestFiles::testDataFile("schema/mvr.xsd");
    SKIP_WITHOUT_TESTDATA(schema);
    if (QStandardPaths::findExecutable("xmllint").isEmpty() || QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "xmllint or python3 missing";
    ASSERT_TRUE(MvrTestFiles::writeGdtf(user() + "/Other.gdtf", {"Wash", "Spot"}));
    // The folder is scanned again so that the library knows the new file before the row is pointed
    // to it.
    ASSERT_TRUE(library.updateFolder(user()));
    addFixture(1, {0, 0}, kParKey);
    addFixture(2, {0, 100}, kYokeKey);
    MvrExport::ExportData data = collect();
    MvrExport::FixtureTypeModel model(&data);
    // Rows without a light control are ticked from the start, as a mode was found for them in
    // their own file.
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(model.index(row, MvrExport::FixtureTypeModel::Export).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    const int yoke = model.index(0, 1).data().toString() == "Yoke" ? 0 : 1;
    // No mode is chosen after this, so the export has to fill in the first one of the new file,
    // "Wash".
    ASSERT_TRUE(model.setData(model.index(yoke, MvrExport::FixtureTypeModel::MvrType), user() + "/Other.gdtf"));
    const QString target = dir.filePath("unpatched.mvr");
    ASSERT_TRUE(MvrExport::writeMvr(ShowObjects::MvrPreferences(), QFileInfo(target), data).success);

    Mvr::FileHandle handle;
    const QList<Mvr::SceneFixture> back = Mvr::readMvrFile(handle, QFileInfo(target));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].gdtfMode, QString("RGB"));
    EXPECT_EQ(back[1].gdtfSpec, QString("Other.gdtf"));
    EXPECT_EQ(back[1].gdtfMode, QString("Wash"));
    for (const Mvr::SceneFixture &f : back)
        EXPECT_FALSE(f.hasAddress) << qPrintable(f.name);

    const QString xml = dir.filePath("unpatched.xml");
    QProcess python;
    // Python's part here is just to unpack the scene XML for xmllint.
    python.start("python3", {"-c",
                             "import sys, zipfile\n"
                             "open(sys.argv[2], 'wb').write(zipfile.ZipFile(sys.argv[1]).read('GeneralSceneDescription.xml'))",
                             target, xml});
    ASSERT_TRUE(python.waitForFinished(KelTest::kHangDeadlineMs));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QProcess lint;
    lint.start("xmllint", {"--noout", "--schema", schema, xml});
    ASSERT_TRUE(lint.waitForFinished(KelTest::kHangDeadlineMs));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
}

// A GDTF file moved away after the rows were made: the export stops, names the file and leaves
// the target as it was.
TEST_F(MvrExportTest, AGdtfFileGoneAtExportStopsItAndIsNamed)
{
    addControlled(1, {0, 0}, kParKey, 1);
    // The rows keep the path they found at this point, which the rename below makes stale.
    const MvrExport::ExportData data = collect();
    const QString target = dir.filePath("kept.mvr");
    // Known contents in the target show whether the failed export has touched it.
    ASSERT_TRUE(MvrTestFiles::writeFile(target, "earlier export"));
    ASSERT_TRUE(QFile::rename(user() + "/Par@One.2.gdtf", dir.filePath("Par@One.2.gdtf")));
    const Mvr::WriteResult result = MvrExport::writeMvr(ShowObjects::MvrPreferences(), QFileInfo(target), data);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.message.contains(user() + "/Par@One.2.gdtf")) << qPrintable(result.message);
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("earlier export"));
    // The failed export leaves no undo step behind.
    EXPECT_EQ(stack.count(), 0);
}

// A GDTF file whose name is not ASCII, picked for a row: another tool's plain ZIP reader finds
// the packed file under the very name the scene gives it, whether the name is flagged UTF-8 or
// not; an ASCII name is left unflagged, as before.
TEST_F(MvrExportTest, PackedFileNamesReadBackUnderTheSceneNameInAPlainZipReader)
{
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 missing";
    // The u with umlaut and the Greek omega take two bytes each in UTF-8, so the name differs from
    // its bytes read in a one-byte code page.
    const QString accented = QString::fromUtf8("Par@B\xc3\xbchne \xce\xa9.gdtf");
    ASSERT_TRUE(MvrTestFiles::writeGdtf(user() + "/" + accented, {"RGB"}));
    ASSERT_TRUE(library.updateFolder(user()));
    addControlled(1, {0, 100}, kParKey, 1);
    // The yoke's file has a plain ASCII name and covers the unflagged case in the same archive.
    addFixture(2, {0, 300}, kYokeKey);
    MvrExport::ExportData data = collect();
    MvrExport::FixtureTypeModel model(&data);
    const int par = model.index(0, 1).data().toString() == "Par" ? 0 : 1;
    // As the wizard's file and mode boxes write the operator's choice.
    ASSERT_TRUE(model.setData(model.index(par, MvrExport::FixtureTypeModel::MvrType), user() + "/" + accented));
    // The mode is set after the file, because choosing a file clears it.
    ASSERT_TRUE(model.setData(model.index(par, MvrExport::FixtureTypeModel::MvrMode), "RGB"));
    const QString target = dir.filePath("names.mvr");
    ShowObjects::MvrPreferences prefs;
    ASSERT_TRUE(MvrExport::writeMvr(prefs, QFileInfo(target), data).success);

    // Looks up each GDTFSpec as an entry name. Python's zipfile reads names without the 0x800 flag
    // as code page 437, so unflagged UTF-8 bytes would come out as other letters and the lookup
    // would report "missing". Names are printed in hex to keep the output plain ASCII whatever
    // encoding Python uses for it.
    const QString script = QStringLiteral(
        "import sys, zipfile, xml.etree.ElementTree as ET\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "root = ET.fromstring(z.read('GeneralSceneDescription.xml'))\n"
        "for spec in sorted(set(f.findtext('GDTFSpec') for f in root.iter('Fixture'))):\n"
        "    try:\n"
        "        info = z.getinfo(spec)\n"
        "        print(spec.encode('utf-8').hex(), len(z.read(info)), info.flag_bits & 0x800)\n"
        "    except KeyError:\n"
        "        print(spec.encode('utf-8').hex(), 'missing', [n.encode('utf-8').hex() for n in z.namelist()])\n");
    QProcess python;
    python.start("python3", {"-c", script, target});
    ASSERT_TRUE(python.waitForFinished(KelTest::kHangDeadlineMs));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const auto hex = [](const QString &name) { return QString::fromLatin1(name.toUtf8().toHex()); };
    const QString installedYoke = installed() + "/Yoke@Beam.gdtf";
    // Python prints the flag in decimal, and arg(0x800) likewise gives 2048; an unflagged name
    // gives 0.
    QStringList expected = {
        QStringLiteral("%1 %2 %3").arg(hex(accented)).arg(QFileInfo(user() + "/" + accented).size()).arg(0x800),
        QStringLiteral("%1 %2 0").arg(hex("Yoke@Beam.gdtf")).arg(QFileInfo(installedYoke).size()),
    };
    // Both lists are sorted the same way, so the comparison does not depend on the order in which
    // the script prints.
    expected.sort();
    QStringList sorted = lines;
    sorted.sort();
    EXPECT_EQ(sorted.join('\n').toStdString(), expected.join('\n').toStdString());
}

} // namespace
