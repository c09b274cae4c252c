#include "kel_app/appengine/mvr/gdtf_preferences.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"

#include "kel_app/appengine/fixture_types_model.h"
#include "kel_app/main/services/preferences_manager.h"
#include "mvr_test_files.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const FixtureTypeKey kWash{7, 1, 1, 0};
const FixtureTypeKey kWashInstance{7, 1, 1, 0};

class GdtfPreferencesTest : public ::testing::Test
{
protected:
    PreferencesManager store{nullptr};
    GdtfPreferences prefs{&store};
};

TEST_F(GdtfPreferencesTest, SpecsMatchAfterNormalisationWithoutRegardToCase)
{
    EXPECT_TRUE(prefs.setPreferredSpec("Maker Wash-2", kWashInstance));
    for (const char *asked : {"maker_wash_2", "Maker__Wash 2", "MAKER-WASH--2"})
        EXPECT_EQ(prefs.fixtureInstancesForSpec(asked), QList<FixtureTypeKey>({kWashInstance})) << asked;
    EXPECT_TRUE(prefs.fixtureInstancesForSpec("Maker Wash 3").isEmpty());
}

// Earlier versions pinned and exported GDTF names cut at their first dot: a scene's GDTFSpec
// name and a pin still find each other when only one of them was cut, or when the GDTFSpec
// name keeps its ".gdtf"; two whole revisions do not, and a pin of exactly the asked revision wins.
TEST_F(GdtfPreferencesTest, RevisionsAndTheirCutNamesFindEachOther)
{
    const FixtureTypeKey other{7, 1, 2, 0};
    const struct
    {
        const char *pinned;
        const char *asked;
    } cases[] = {{"JB@V_1", "JB@V_1.15"},      {"JB@V_1", "jb@v_1.15.gdtf"}, {"JB@V_1.15", "JB@V_1"},
                 {"JB@V_1.15", "JB@V_1.15.gdtf"}};
    for (const auto &c : cases) {
        GdtfPreferences pins(&store);
        pins.setPreferredSpec(c.pinned, kWashInstance);
        EXPECT_EQ(pins.fixtureInstancesForSpec(c.asked), QList<FixtureTypeKey>({kWashInstance}))
            << c.pinned << " asked as " << c.asked;
        EXPECT_TRUE(pins.fixtureInstancesForSpec("JB@V_2").isEmpty()) << c.pinned;
        pins.removePreferredSpec(kWashInstance);
    }
    // Two whole revisions are two files: a pin of one does not take the other.
    prefs.setPreferredSpec("JB@V_1.15", kWashInstance);
    EXPECT_TRUE(prefs.fixtureInstancesForSpec("JB@V_1.16").isEmpty());
    prefs.setPreferredSpec("JB@V_1.16", other);
    EXPECT_EQ(prefs.fixtureInstancesForSpec("JB@V_1.16"), QList<FixtureTypeKey>({other}));
}

TEST_F(GdtfPreferencesTest, PinsAreAnnouncedAndSavedOnlyWhenTheyChange)
{
    QSignalSpy changed(&prefs, &GdtfPreferences::preferredSpecChanged);
    QSignalSpy reset(&prefs, &GdtfPreferences::preferencesReset);
    EXPECT_TRUE(prefs.setPreferredSpec("A", kWashInstance));
    EXPECT_FALSE(prefs.setPreferredSpec("A", kWashInstance));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(prefs.setPreferredSpec("B", kWashInstance));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(reset.count(), 0); // our own save does not reload
    EXPECT_EQ(prefs.fixtureInstancesForSpec("B").size(), 1);
    EXPECT_TRUE(prefs.fixtureInstancesForSpec("A").isEmpty());
    const QVariantMap stored = store.value(PreferencesManager::GdtfSpec).toMap();
    EXPECT_EQ(stored, QVariantMap({{QString::number(kWashInstance.toUInt64()), QByteArray("B")}}));

    QSignalSpy removed(&prefs, &GdtfPreferences::preferredSpecRemoved);
    prefs.removePreferredSpec(kWashInstance);
    prefs.removePreferredSpec(kWashInstance);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_TRUE(store.value(PreferencesManager::GdtfSpec).toMap().isEmpty());
}

TEST_F(GdtfPreferencesTest, OutsideChangesReloadTheTable)
{
    QSignalSpy reset(&prefs, &GdtfPreferences::preferencesReset);
    store.setValue(PreferencesManager::GdtfSpec,
                   QVariantMap({{"10", QByteArray("Ten")}, {"9", QByteArray("Nine")}, {"junk", QByteArray("Zero")},
                                {"0", QByteArray("Second zero")}}));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(prefs.preferredSpec(FixtureTypeKey::fromUInt64(10)), QString("Ten"));
    EXPECT_EQ(prefs.preferredSpec(FixtureTypeKey::fromUInt64(9)), QString("Nine"));
    // "0" sorts before "junk": the key 0 keeps the first of the two.
    EXPECT_EQ(prefs.preferredSpec(FixtureTypeKey::fromUInt64(0)), QString("Second zero"));
    store.setValue(PreferencesManager::GdtfSpec, QString("not a map"));
    EXPECT_FALSE(prefs.preferredSpec(FixtureTypeKey::fromUInt64(10)));
}

// A fixed type with a GDTF name, a variable type with one named listed size, and a type
// whose GDTF name is empty; and a fixed type and a listed size named with the ".gdtf" of their
// files, as the shipped device-type files name them.
class GdtfSpecResolverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FixtureTemplate wash;
        wash.name = "Wash";
        wash.typeKey = kWash;
        wash.layers.resize(1);
        wash.layers[0].horizontalPixels = wash.layers[0].verticalPixels = 1;
        wash.layers[0].horizontalPixelPitch = wash.layers[0].verticalPixelPitch = 10;
        wash.dmxModes.gdtfSpec = "Maker_Wash_2";
        library.addShowTemplate(wash, 280);

        FixtureTemplate bar = wash;
        bar.name = "Bar";
        bar.typeKey = kBar;
        bar.dmxModes.gdtfSpec = "Bar_Any";
        bar.layers[0].variableSize.widthDetails = {1, 8, 64, 8};
        bar.layers[0].variableSize.standardSizes = {{QSize(8, 1), std::nullopt}, {QSize(16, 1), QString("Bar_16")}};
        library.addShowTemplate(bar, 280);

        FixtureTemplate blank = wash;
        blank.name = "Blank";
        blank.typeKey = kBlank;
        blank.dmxModes.gdtfSpec = QString();
        library.addShowTemplate(blank, 280);

        FixtureTemplate beam = wash;
        beam.name = "Beam";
        beam.typeKey = kBeam;
        beam.dmxModes.gdtfSpec = "Beam_Bar.gdtf";
        library.addShowTemplate(beam, 280);

        FixtureTemplate cube = bar;
        cube.name = "Cube";
        cube.typeKey = kCube;
        cube.dmxModes.gdtfSpec = QString();
        cube.layers[0].variableSize.standardSizes = {{QSize(16, 1), QString("Cube_16x1.gdtf")}};
        library.addShowTemplate(cube, 280);

        resolver = std::make_unique<GdtfSpecResolver>(library, &store);
    }

    const FixtureTypeKey kBar{7, 1, 2, 0};
    const FixtureTypeKey kBlank{7, 1, 3, 0};
    const FixtureTypeKey kBeam{7, 1, 4, 0};
    const FixtureTypeKey kCube{7, 1, 5, 0};
    FixtureLibrary library;
    PreferencesManager store{nullptr};
    std::unique_ptr<GdtfSpecResolver> resolver;
};

TEST_F(GdtfSpecResolverTest, PinsComeFirstThenTheLibraryName)
{
    const GdtfSpecChoice library = resolver->specForTypeRef({kWash, std::nullopt});
    EXPECT_EQ(library.spec, QString("Maker_Wash_2"));
    EXPECT_TRUE(library.isPrefix);
    const QModelIndex row = resolver->fixtureTypes()->indexForKey(kWash);
    ASSERT_TRUE(row.isValid());
    const auto instance = row.data(FixtureTypesModel::KeyRole).value<FixtureTypeKey>();
    resolver->preferences()->setPreferredSpec("Pinned_Wash@rev7", instance);
    const GdtfSpecChoice pinned = resolver->specForTypeRef({kWash, std::nullopt});
    EXPECT_EQ(pinned.spec, QString("Pinned_Wash@rev7"));
    EXPECT_FALSE(pinned.isPrefix);
    EXPECT_EQ(resolver->specForFixtureType(instance).spec, QString("Pinned_Wash@rev7"));

    EXPECT_EQ(resolver->specForTypeRef({kBar, FixtureSizeChoice(QSize(16, 1))}).spec, QString("Bar_16"));
    EXPECT_FALSE(resolver->specForTypeRef({kBar, FixtureSizeChoice(QSize(8, 1))}).spec);
}

TEST_F(GdtfSpecResolverTest, MvrSpecsMapToLibraryTypes)
{
    const QList<ExactFixtureTypeKey> wash = resolver->fixtureTypesForSpec("Maker Wash-2 rev1.gdtf");
    ASSERT_EQ(wash.size(), 1);
    EXPECT_EQ(wash[0].key, kWash);
    const QList<ExactFixtureTypeKey> bar = resolver->fixtureTypesForSpec("Bar 16 long");
    ASSERT_EQ(bar.size(), 1);
    EXPECT_EQ(bar[0], (ExactFixtureTypeKey{kBar, FixtureSizeChoice(QSize(16, 1))}));
    // A variable type is not tested by its own name; an empty name matches nothing.
    EXPECT_TRUE(resolver->fixtureTypesForSpec("Bar_Any").isEmpty());
    EXPECT_TRUE(resolver->fixtureTypesForSpec("Unrelated").isEmpty());
}

// The name stands for the file's GDTFSpec name, and GDTFSpec values with or without the extension (or
// of a later revision) find the type.
TEST_F(GdtfSpecResolverTest, LibraryNamesMatchWithOrWithoutTheirExtension)
{
    EXPECT_EQ(resolver->specForTypeRef({kBeam, std::nullopt}).spec, QString("Beam_Bar"));
    EXPECT_EQ(resolver->specForTypeRef({kCube, FixtureSizeChoice(QSize(16, 1))}).spec, QString("Cube_16x1"));
    const struct
    {
        const char *spec;
        ExactFixtureTypeKey type;
    } cases[] = {
        {"Beam_Bar", {kBeam, std::nullopt}},
        {"Beam_Bar.gdtf", {kBeam, std::nullopt}},
        {"Beam Bar.gdtf", {kBeam, std::nullopt}},
        {"Beam_Bar@rev2.gdtf", {kBeam, std::nullopt}},
        {"Cube_16x1", {kCube, FixtureSizeChoice(QSize(16, 1))}},
        {"Cube_16x1.gdtf", {kCube, FixtureSizeChoice(QSize(16, 1))}},
        // As other tools write names: in another case, padded with space.
        {"beam_bar.GDTF", {kBeam, std::nullopt}},
        {" Beam_Bar.gdtf ", {kBeam, std::nullopt}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.spec);
        const QList<ExactFixtureTypeKey> found = resolver->fixtureTypesForSpec(QString::fromLatin1(c.spec));
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0], c.type);
    }
}

TEST(GdtfSpecChoice, ResolvesAgainstTheLibrary)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("a")));
    ASSERT_TRUE(MvrTestFiles::writeGdtf(dir.filePath("a/SpotLight.gdtf"), {}));
    Gdtf::Library library;
    ASSERT_TRUE(library.updateFolder(dir.filePath("a")));
    ASSERT_TRUE(MvrTestFiles::writeGdtf(dir.filePath("Spot.gdtf"), {}));
    ASSERT_TRUE(library.updateFolder(dir.path()));

    const GdtfSpecChoice prefix{QString("Spot"), true};
    EXPECT_EQ(GdtfSpecChoice::resolveSpec(prefix, library)->first, "SpotLight");
    const GdtfSpecChoice exact{QString("Spot"), false};
    EXPECT_EQ(GdtfSpecChoice::resolveSpec(exact, library)->second, dir.filePath("Spot.gdtf"));
    const GdtfSpecChoice none{std::nullopt, true};
    EXPECT_FALSE(GdtfSpecChoice::isSpecAvailable(none, library));
    EXPECT_FALSE(GdtfSpecChoice::resolveSpec(none, library));

    // A pin stored cut at its first dot resolves to the file, under the file's own name.
    ASSERT_TRUE(MvrTestFiles::writeGdtf(dir.filePath("Spot@V_1.15.gdtf"), {}));
    ASSERT_TRUE(library.updateFolder(dir.path()));
    const std::optional<Gdtf::SpecAndPath> cut = GdtfSpecChoice::resolveSpec({QString("Spot@V_1"), false}, library);
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, Gdtf::SpecAndPath("Spot@V_1.15", dir.filePath("Spot@V_1.15.gdtf")));
    EXPECT_TRUE(GdtfSpecChoice::isSpecAvailable({QString("Spot@V_1"), false}, library));

    ASSERT_TRUE(QFile::remove(dir.filePath("a/SpotLight.gdtf")));
    EXPECT_TRUE(GdtfSpecChoice::isSpecAvailable(prefix, library)); // still indexed
    EXPECT_FALSE(GdtfSpecChoice::isSpecAvailable({QString("SpotLight"), false}, library));
}

} // namespace
