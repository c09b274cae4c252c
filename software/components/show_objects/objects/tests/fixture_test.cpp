/*
 * Tests how a fixture is read from show files of many versions, named and sized when created, and
 * how it works with capture presets and the show's template cache. Handmade token lists imitate
 * the old layouts. Reading one fills the fixture and also shared static state: old placements and
 * levels go to LegacyTransformations, embedded types to legacyTemplates, types with added layers
 * to grownTypes, and pixels to a running tally. Tests that inspect such state must therefore start
 * from a known one. Merging the embedded types and counting template uses come after the fixtures
 * are read.
 */
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/presets/transformations.h"

#include "show_support/show_database.h"
#include "show_support/test_templates.h"
#include "support/token_stream.h"


#include <gtest/gtest.h>

using namespace ShowObjects;
using namespace ShowObjectsTest;

namespace {

// These two keys differ only in the last number. The first is replaced by another key on reading,
// the second is kept as an unknown type.
const FixtureTypeKey kOldStripKey{0x5A4B, 7, 13, 0};
const FixtureTypeKey kOldStripVariant1{0x5A4B, 7, 13, 1};

// Values for one handmade old fixture. Only the version has to be given, as in read({200}); the
// rest defaults to a one-layer 16x8 panel. The half in x = 12.5 reveals whether a version stored
// whole numbers.
struct LegacyFixture {
    uint16_t v;
    FixtureTypeKey key = kOneLayerKey;
    QVector<QSize> sizes = {QSize(16, 8)};
    double x = 12.5, y = -3;
    int16_t rotation = 90;
    bool withPixels = false;
};

// A fixture as a file of version v holds it (versions from 20 on).
Tokens legacyFixture(const LegacyFixture& f)
{
    // The version selects which values are written and how wide they are. Positions are 16-bit
    // before 24, 32-bit before 72, floating point before 75 and absent from then on. The order
    // must match what the reader expects for that version.
    const uint16_t v = f.v;
    TokenWriter w;
    w.base().put("name", QString("Old")).put("shortName", QString("O"));
    if (v < 24)
        w.put("positionX", int16_t(f.x)).put("positionY", int16_t(f.y));
    else if (v < 72)
        w.put("positionX", int32_t(f.x)).put("positionY", int32_t(f.y));
    else if (v < 75)
        w.put("positionX", f.x).put("positionY", f.y);
    w.put("locked", true);
    if (v < 75)
        w.put("rotation", f.rotation);
    // Levels outlast placement by one version: 75 still stores them but has no position or
    // rotation, so that version needs its own row in the version table.
    if (v < 76)
        w.put("intensity", uint16_t(1000)).put("red", uint16_t(2000)).put("green", uint16_t(3000)).put("blue", uint16_t(4000));
    w.put("fixTypeKey", f.key.toUInt64()).put("groupId", uint32_t(3));
    // Versions 62 to 79 store a plain pixel list, later ones a whole layout group, and earlier
    // ones neither.
    if (v >= 62 && v < 80) {
        const uint32_t n = f.withPixels ? 3 : 0;
        // The element count comes first, then each element under its index as key. Three pixels
        // give x values of 0, 10 and 20.
        w.begin(TypeCode::Vector, "fixturePixels").put("size", n);
        for (uint32_t i = 0; i < n; ++i) {
            w.begin(TypeCode::Pair, QString::number(i));
            if (v < 72)
                w.put("first", int32_t(i * 10)).put("second", int32_t(0));
            else
                w.put("first", i * 10.0).put("second", 0.0);
            w.end(TypeCode::Pair);
        }
        w.end(TypeCode::Vector);
        if (v >= 73)
            w.put("maxPixelSpacing", 10.0);
        else
            w.put("pixelSpacing", uint32_t(0xFFFFFFFF));
    } else if (v >= 80) {
        // Inside the group, type exists only in versions 141 to 146 and isCustom only from 87 on.
        // A reader that gets either bound wrong is out of step with every value after it.
        w.begin(FlexibleFixtureInfoType, "flexiFixInfo");
        if (v >= 141 && v <= 146)
            w.put("type", uint32_t(0));
        w.put("layout", uint32_t(5));
        if (v >= 87)
            w.put("isCustom", uint8_t(0));
        w.put("maxPixelSpacing", DBL_MAX).begin(TypeCode::Vector, "pixels").put("size", uint32_t(0)).end(TypeCode::Vector);
        w.put("zzStartHorizontal", true).put("zzStartPosition", uint32_t(0)).put("zzHorizontalRepeat", uint32_t(0xFFFFFFFF))
            .put("zzVerticalRepeat", uint32_t(0xFFFFFFFF)).put("zzHorizontalSpacing", DBL_MAX).put("zzVerticalSpacing", DBL_MAX);
        w.end(FlexibleFixtureInfoType);
    }
    // From 145 on there is one size per layer, and from 77 to 144 a single size. Older files have
    // none, so the reader must get the 16x8 expected below from the fixture type.
    if (v >= 145) {
        w.begin(TypeCode::Vector, "pixelSize").put("size", uint32_t(f.sizes.size()));
        for (int i = 0; i < f.sizes.size(); ++i)
            w.put(QString::number(i), f.sizes[i]);
        w.end(TypeCode::Vector);
    } else if (v >= 77) {
        w.put("pixelSize", f.sizes.value(0));
    }
    if (v >= 149)
        w.put("split", true);
    if (v >= 240)
        w.put("uuid", QUuid("{11111111-2222-3333-4444-555555555555}"));
    return w.tokens();
}

// Reads a handmade old fixture with the test show database in place, as sizes and keys may need
// the fixture library.
class FixtureRead : public ShowDatabaseTest {
protected:
    Fixture read(const LegacyFixture& f, uint32_t id = 9)
    {
        TokenInStream in(legacyFixture(f), f.v);
        // The reader learns the object id from user data 0. Old placement and levels are filed
        // under that id in LegacyTransformations, which is where the tests look for 9.
        in.setUserData(0, id);
        Fixture fixture;
        fixture.read(in);
        // Values left over mean that the reader and the version's layout disagree, even when the
        // fields checked later happen to be right.
        EXPECT_TRUE(in.atEnd()) << f.v;
        return fixture;
    }
};

}  // namespace

TEST_F(FixtureRead, VersionTable)
{
    struct Case { uint16_t v; bool placement; bool levels; bool split; bool keepsUuid; };
    const Case cases[] = {
        {20, true, true, false, false}, {24, true, true, false, false}, {72, true, true, false, false},
        {74, true, true, false, false}, {75, false, true, false, false}, {76, false, false, false, false},
        {80, false, false, false, false}, {145, false, false, false, false}, {149, false, false, true, false},
        {240, false, false, true, true},
    };
    for (const Case& c : cases) {
        // The map is shared by all reads under the same id 9. Without clearing it, version 76,
        // which stores neither placement nor levels, would still find the entry left by version
        // 75.
        LegacyTransformations::clear();
        const Fixture f = read({c.v});
        EXPECT_TRUE(f.locked);
        EXPECT_EQ(f.groupId, 3u);
        EXPECT_EQ(f.pixelSize, QVector<QSize>{QSize(16, 8)}) << c.v;
        EXPECT_EQ(f.split, c.split) << c.v;
        EXPECT_EQ(f.uuid == QUuid("{11111111-2222-3333-4444-555555555555}"), c.keepsUuid) << c.v;
        EXPECT_FALSE(f.uuid.isNull());
        const auto& legacy = LegacyTransformations::fixtures();
        EXPECT_EQ(legacy.count(9), (c.placement || c.levels) ? 1u : 0u) << c.v;
        if (legacy.count(9)) {
            const LayerTransformation& t = legacy.at(9).layers.at(0);
            EXPECT_EQ(t.intensity, 1000) << c.v;
            EXPECT_EQ(t.blue, 4000) << c.v;
            EXPECT_EQ(t.rotation, c.placement ? 90 : 0) << c.v;
            // Before version 72 x was stored as an integer, so 12.5 was cut to 12 on writing. From
            // 72 to 74 the fraction survives.
            const double x = c.v < 72 ? 12 : 12.5;
            EXPECT_EQ(t.offset, c.placement ? QPointF(x, -3) : QPointF(0, 0)) << c.v;
        }
    }
}

TEST_F(FixtureRead, OldFilesGetAFreshUuidOnEveryRead)
{
    // Version 200 stores no uuid, so two reads of the same data give different ones. A clone, in
    // contrast, keeps the uuid of its source.
    const Fixture a = read({200});
    const Fixture b = read({200});
    EXPECT_NE(a.uuid, b.uuid);
    EXPECT_EQ(static_cast<Fixture&>(*a.clone()).uuid, a.uuid);
}

TEST_F(FixtureRead, OldFlexibleStripKeysTable)
{
    FixtureLibrary::instance().addShowTemplate(panelTemplate({0x5A4B, 7, 1, 0}, "Strip 1", {{0, 1}}), 280);
    struct Case { FixtureTypeKey stored; FixtureTypeKey expected; int width; };
    // Version 50 stores no size, so the width follows from the stored key. Number 19 is changed to
    // 3 and has width 8, while a stored 3 has width 16: the width must be settled from the old key
    // before that is replaced.
    const Case cases[] = {
        {kOldStripKey, {0x5A4B, 7, 1, 0}, 10},
        {{0x5A4B, 7, 3, 0}, {0x5A4B, 7, 3, 0}, 16},
        {{0x5A4B, 7, 19, 0}, {0x5A4B, 7, 3, 0}, 8},
        {kOldStripVariant1, kOldStripVariant1, 1},  // not an old strip key: unknown type, width 1
    };
    for (const Case& c : cases) {
        LegacyFixture f{50};
        f.key = c.stored;
        const Fixture fixture = read(f);
        EXPECT_EQ(fixture.fixTypeKey, c.expected) << c.stored.toString().toStdString();
        EXPECT_EQ(fixture.pixelSize.value(0).width(), c.width) << c.stored.toString().toStdString();
    }
}

TEST_F(FixtureRead, OldPixelListsBecomeCustomLayouts)
{
    LegacyFixture f{70};
    f.withPixels = true;
    const Fixture fixture = read(f);
    EXPECT_TRUE(fixture.flexiFixInfo.isCustom);
    ASSERT_EQ(fixture.flexiFixInfo.pixels.size(), 3);
    EXPECT_EQ(fixture.flexiFixInfo.pixels[2], (PixelData{20, 0, true}));
    // Version 70 writes the spacing as the largest 32-bit number, which must come back as DBL_MAX
    // and not as about 4.3 billion.
    EXPECT_EQ(fixture.flexiFixInfo.maxPixelSpacing, DBL_MAX);
    EXPECT_EQ(fixture.layerPixels(3), fixture.layerPixels(0));  // own list for every layer
    // The tally counts the three listed pixels, not the 16 * 8 = 128 of the panel.
    EXPECT_EQ(totalPixelCount().load(), 3u);
}

// A type that gained a layer since the show was saved: the fixture takes the type's own size
// for the new layer, counts its pixels and names the type; one with every size names none.
TEST_F(FixtureRead, FewerOwnSizesThanLayersTakeTheTypesOwnSizes)
{
    // The set of grown types is static and may hold entries of earlier reads, so it is emptied
    // before each of the two checks.
    Fixture::grownTypes().clear();
    LegacyFixture f{200};
    f.key = kTwoLayerKey;
    f.sizes = {QSize(6, 6)};
    const Fixture grown = read(f);
    EXPECT_EQ(grown.pixelSize, (QVector<QSize>{QSize(6, 6), QSize(4, 4)}));
    // The fixture's own 6x6 gives 36 pixels, and the missing second layer takes 4x4 from the type,
    // which gives 16.
    EXPECT_EQ(totalPixelCount().load(), 36u + 16u);
    EXPECT_EQ(Fixture::grownTypes(), std::set<FixtureTypeKey>{kTwoLayerKey});
    Fixture::grownTypes().clear();
    f.sizes = {QSize(6, 6), QSize(2, 2)};
    EXPECT_EQ(read(f).pixelSize, f.sizes);
    EXPECT_TRUE(Fixture::grownTypes().empty());
}

TEST_F(FixtureRead, MoreThanTwentyOwnSizesFailTheRead)
{
    LegacyFixture tooMany{200};
    // One size above the limit. Each is a single pixel, so only their number can make the read
    // fail.
    tooMany.sizes = QVector<QSize>(21, QSize(1, 1));
    EXPECT_THROW(read(tooMany), std::runtime_error);
}

TEST_F(FixtureRead, PixelTallyAddsEveryLayer)
{
    LegacyFixture f{200};
    f.key = kTwoLayerKey;
    f.sizes = {QSize(8, 8), QSize(4, 4)};
    // The result is dropped on purpose: reading alone adds to the tally, here 8 * 8 + 4 * 4 = 80.
    read(f);
    EXPECT_EQ(totalPixelCount().load(), 80u);
}

TEST_F(ShowDatabaseTest, CreationNamesAndAccessors)
{
    FixtureLibrary& library = FixtureLibrary::instance();
    const Fixture variable(*library.findTemplate(kVariableKey), {QSize(8, 4)}, QUuid::createUuid());
    EXPECT_EQ(variable.name, "Strip 8x4");
    EXPECT_EQ(variable.shortName, "Stri 8x4");
    ASSERT_TRUE(variable.exactType().sizeChoice.has_value());
    EXPECT_EQ(std::get<QSize>(*variable.exactType().sizeChoice), QSize(8, 4));
    Fixture noSizes = variable;
    // A type of variable size is only exact together with the fixture's own first size, so an
    // empty list throws instead of giving some default. Fixed types have no size choice at all.
    noSizes.pixelSize.clear();
    EXPECT_THROW(noSizes.exactType(), std::out_of_range);

    const Fixture fixed(*library.findTemplate(kTwoLayerKey), {QSize(8, 8), QSize(4, 4)}, QUuid());
    EXPECT_EQ(fixed.name, "Panel Two");
    EXPECT_EQ(fixed.layerCount(), 2);
    EXPECT_EQ(fixed.layerPixelCounts(), (QVector<uint64_t>{64, 16}));
    EXPECT_FALSE(fixed.exactType().sizeChoice.has_value());
    EXPECT_EQ(fixed.numberedName(12), "Panel Two 12");
    EXPECT_EQ(fixed.modulesPerPanel(), 1u);

    // With a key the library does not know, the accessors must answer with plain defaults and not
    // throw. A panel still counts as one module, not zero.
    Fixture unknown;
    unknown.fixTypeKey = {1, 2, 3, 4};
    EXPECT_EQ(unknown.layerCount(), 0);
    EXPECT_EQ(unknown.modulesPerPanel(), 1u);
    EXPECT_FALSE(unknown.hasFlaggedFeatures());
    EXPECT_FALSE(unknown.hasCalibrationBanks(0));
    EXPECT_EQ(unknown.exactType().fixtureTemplate, nullptr);

    Fixture roundTripped = fixed;
    roundTripped.groupId = 4;
    roundTripped.flexiFixInfo.takeCustomPixels({{1, 2, true}});
    EXPECT_EQ(roundTrip(roundTripped), roundTripped);
}

TEST_F(ShowDatabaseTest, PresetAccessorsReadTheCapturePreset)
{
    auto preset = std::make_unique<CapturePreset>();
    preset->setSetupProperties({});
    // Only layer 1 is changed, so an accessor that ignores its layer argument would return the
    // defaults of layer 0 and be noticed.
    LayerTransformations list = makeLayerTransformations(2);
    list.split = true;
    list.setOffset({10, 20}, 1);
    list.setRotation(-90, 1);
    list.setScaleFactor(2.5, 1);
    list.setMirrored(1, 1);
    preset->setFixtureTransformation(3, list);
    preset->setGroupTransformation(4, {{100, 200}, {0, 0}, 0});
    {
        Archive::ChangeContext context;
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        context.commit();
    }
    Fixture f;
    // Object id 3 and group 4 link this fixture to the two transformations put into preset 0
    // above; it need not be in the database itself.
    f.setObjectId(3);
    f.groupId = 4;
    EXPECT_EQ(f.presetLayerOffset(0, 1, false), QPointF(10, 20));
    // With the last argument true the group's offset is added: 10 + 100 and 20 + 200.
    EXPECT_EQ(f.presetLayerOffset(0, 1, true), QPointF(110, 220));
    // The accessor returns the bits of the signed angle: 65536 - 90 = 65446 = 0xFFA6. Callers must
    // convert it back before calculating with it.
    EXPECT_EQ(f.presetLayerRotation(0, 1), 0xFFA6);  // -90 as 16 unsigned bits
    EXPECT_DOUBLE_EQ(f.presetLayerScaleFactor(0, 1), 2.5);
    EXPECT_EQ(f.presetLayerMirrored(0, 1), 1);
    // A layer past the list or a missing preset gives the defaults.
    EXPECT_DOUBLE_EQ(f.presetLayerScaleFactor(0, 5), 1.0);
    EXPECT_EQ(f.presetLayerOffset(9, 0, true), QPointF(0, 0));
}

#include "show_objects/fixture_library/show_template_stores.h"

TEST_F(ShowDatabaseTest, LegacyTemplatesMoveIntoTheShowsTemplateCache)
{
    {
        // The merge puts its templates into this cache object, so it is added and committed
        // beforehand.
        Archive::ChangeContext context;
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureTemplateCacheId, Archive::ObjectPtr(std::make_unique<FixtureTemplateCache>()));
        context.commit();
    }
    Fixture::legacyTemplates().push_back(panelTemplate({0x5A4B, 9, 9, 0}, "Old type", {{4, 4}}));
    {
        Archive::ChangeContext context;
        Fixture::mergeLegacyTemplates();
        context.commit();
    }
    // The merge empties the waiting list, so a later merge does not add the same types again.
    EXPECT_TRUE(Fixture::legacyTemplates().isEmpty());
    const auto cache = Archive::getObject<FixtureTemplateCache>(SINGLETON_ARRAY_ID, FixtureTemplateCacheId);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->templateMap().count(FixtureTypeKey{0x5A4B, 9, 9, 0}), 1u);
}

namespace {

// A fixture of a version-19 file: positions as variable properties in 40 mm grid
// steps, rotation as a code, levels as properties and the type embedded.
Tokens version19Fixture(uint32_t oldTypeId)
{
    // Writes a number the way version 19 stored it: as text inside a group of three values.
    const auto property = [](TokenWriter& w, const char* key, const QByteArray& value) {
        w.begin(ObsoleteVariablePropertyType, key).put("valueData", value).put("valueType", int32_t(1))
            .put("variableId", uint32_t(0xFFFFFFFE)).end(ObsoleteVariablePropertyType);
    };
    TokenWriter w;
    w.base().put("name", QString("Panel %1 "));
    property(w, "positionX", "2");
    property(w, "positionY", "3");
    w.put("locked", false).put("rotation", uint16_t(1));
    for (const char* k : {"brightness", "contrast", "lowlight", "gain"})
        w.put(k, uint16_t(0));
    // Blue stands before green in this version. The different levels expose a reader that assumes
    // the usual order: green must be 300 and blue 400.
    property(w, "intensity", "100");
    property(w, "red", "200");
    property(w, "blue", "400");
    property(w, "green", "300");
    w.put("fanControl", uint8_t(0)).put("colourTemp", uint16_t(6500));
    // The embedded type gives rows before columns, while the pixel size read from it is width by
    // height, hence 16x8.
    w.begin(FixtureTemplateType, "template").put("name", QString("Panel One")).put("typeId", oldTypeId)
        .put("rows", uint16_t(8)).put("columns", uint16_t(16)).end(FixtureTemplateType);
    return w.tokens();
}

}  // namespace

TEST_F(ShowDatabaseTest, VeryOldFixturesEmbedTheirTypeAndConvertGridPositions)
{
    TokenInStream in(version19Fixture(0x5A4B0101), 19);  // the one-layer panel's key in the old form
    in.setUserData(0, 5);
    Fixture f;
    ASSERT_NO_THROW(f.read(in));
    EXPECT_TRUE(in.atEnd());
    // The number placeholder and the blanks around it are removed from the stored "Panel %1 ".
    EXPECT_EQ(f.name, "Panel");
    EXPECT_EQ(f.fixTypeKey, kOneLayerKey);
    // Version 19 has no group value, so the fixture must belong to no group instead of to group 0.
    EXPECT_EQ(f.groupId, NO_OBJECT_ID);
    EXPECT_EQ(f.pixelSize, QVector<QSize>{QSize(16, 8)});
    // Although the library knows this type, the embedded copy is put aside for the later merge
    // into the show's cache.
    EXPECT_EQ(Fixture::legacyTemplates().size(), 1);
    const LayerTransformation& t = LegacyTransformations::fixtures().at(5).layers.at(0);
    // Rotation 90: (40X + H, 40Y), H the physical height of layer 0 (8 pixels of 10 mm).
    EXPECT_EQ(t.offset, QPointF(80 + 80, 120));
    EXPECT_EQ(t.rotation, 90);
    EXPECT_EQ(t.intensity, 100);
    EXPECT_EQ(t.green, 300);
    EXPECT_EQ(t.blue, 400);

    // A type the library does not know cannot be taken from a file this old.
    TokenInStream unknown(version19Fixture(0x12340505), 19);
    Fixture g;
    // A plain try block allows the message to be compared as well as the exception type.
    try {
        g.read(unknown);
        ADD_FAILURE() << "an unknown old type was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid fixture type detected");
    }
}

#include <QTemporaryDir>

// The use counts a show file stores are not trusted: once its fixtures are read they are
// counted again, after the merge of an old file's embedded types has added its own.
TEST_F(ShowDatabaseTest, TemplateUseCountsAreSetFromTheFixturesRead)
{
    FixtureLibrary& library = FixtureLibrary::instance();
    struct Row {
        FixtureTypeKey key;
        int fixtures;
        uint32_t stored;  // 0: the file's cache lacks the type
        uint32_t expected;  // 0: the cache holds no such type
    };
    const Row rows[] = {
        {kOneLayerKey, 3, 1, 3},    // as plan_tool wrote any wall
        {kTwoLayerKey, 1, 7, 1},
        {kFourLayerKey, 0, 2, 0},   // no fixture uses it
        {kVariableKey, 2, 0, 2},    // used, and taken from the library
    };
    {
        Archive::ChangeContext context;
        auto cache = std::make_unique<FixtureTemplateCache>();
        // Ids run on from row to row: 3 + 1 + 0 + 2 fixtures take ids 0 to 5, so no row overwrites
        // another's.
        uint32_t id = 0;
        for (const Row& row : rows) {
            const FixtureTemplate& type = *library.findTemplate(row.key);
            if (row.stored)
                cache->setUses(type, row.stored);
            // Only the type of variable size is given its own size; the others get an empty list.
            const QVector<QSize> sizes = row.key == kVariableKey ? QVector<QSize>{QSize(8, 4)} : QVector<QSize>();
            for (int i = 0; i < row.fixtures; ++i)
                Archive::addObject(FIXTURE_ARRAY_ID, id++,
                                   Archive::ObjectPtr(std::make_unique<Fixture>(type, sizes, QUuid::createUuid())));
        }
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureTemplateCacheId, Archive::ObjectPtr(std::move(cache)));
        context.commit();
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("counts.t6show"));
    Archive::saveDatabaseCopy(path, CURRENT_SHOW_VERSION, 1, 1, false);
    // Emptying the database after saving makes sure that everything checked below came from the
    // file.
    Archive::clearDatabase();
    Archive::OpenRequest request;
    request.path = path;
    request.version = CURRENT_SHOW_VERSION;
    ASSERT_NO_THROW(Archive::getDatabase(0).open(request));
    // Two fixtures of a very old file would have brought their embedded type along.
    Fixture::legacyTemplates() = {*library.findTemplate(kOneLayerKey), *library.findTemplate(kOneLayerKey)};
    {
        // Counting has to come after the merge. In the other order the uses added for the two
        // embedded types would come on top of the three fixtures counted.
        Archive::ChangeContext context;
        Fixture::mergeLegacyTemplates();
        Fixture::countTemplateUses();
        context.commit();
    }
    const auto cache = Archive::getObject<FixtureTemplateCache>(SINGLETON_ARRAY_ID, FixtureTemplateCacheId);
    ASSERT_TRUE(cache);
    for (const Row& row : rows) {
        // Names the row's key in each failure, as the checks in this loop are the same for all
        // rows.
        SCOPED_TRACE(row.key.toString().toStdString());
        const auto entry = cache->templateMap().find(row.key);
        // An unused type must be gone from the cache, not kept with a count of zero.
        if (row.expected == 0) {
            EXPECT_EQ(entry, cache->templateMap().end());
            continue;
        }
        // The entry is dereferenced next, so a missing one has to end the test here.
        ASSERT_NE(entry, cache->templateMap().end());
        EXPECT_EQ(entry->second.useCount, row.expected);
        // For the type the file's cache lacked, the name shows that the template itself was taken
        // from the library and not only a count.
        EXPECT_EQ(entry->second.fixtureTemplate.name, library.findTemplate(row.key)->name);
    }
}
