// The placement upgrade of shows from older files, the "1:1" rescale and the feature
// clean-up every show gets, on a small show whose expected values are worked out by hand.

#include "session_test_support.h"

#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/show/show_content.h"
#include "kel_app/main/show/show_upgrade.h"

#include "show_support/test_templates.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

#include <cmath>

using namespace ShowObjects;
using namespace ShowSessionTest;

namespace {

// Object ids in the show that buildShow makes. Fixture 7 and group 9 are never added to the
// archive, only placements for them are stored, so they play the deleted objects that the pruning
// has to find.
constexpr uint32_t kGrouped = 0;
constexpr uint32_t kRotated = 1;
constexpr uint32_t kFlexible = 2;
constexpr uint32_t kMissingFixture = 7;
constexpr uint32_t kMissingGroup = 9;
constexpr uint32_t kMediaServerPreset = 3;
constexpr uint32_t kFeaturePreset = 6;
const FixtureTypeKey kUnknownType{0x1234, 5, 6, 0};

// Fixture 0 (a 16 x 8 panel of 10 mm pixels at 100, 50) in group 0; fixture 1 of the same
// type turned by 90 degrees at 300, 300; a flexible fixture; placements of a fixture and a
// group that are gone; a media-server preset whose area starts at 50, 60; feature values
// for a type without features and for one the library lacks.
void buildShow(uint8_t mode, double pitch)
{
    // Standard objects and settings come first, because the code below modifies presets that it
    // does not create itself. The ASSERT macros require a function returning void, so failures are
    // reported through the test framework and not through a result.
    QString error;
    ASSERT_TRUE(ShowContent::completeShowObjects(0, std::nullopt, &error)) << error.toStdString();
    ASSERT_TRUE(ShowContent::applyNewShowSettings({QSize(1920, 1080), mode, pitch, false}, &error));
    const FixtureTemplate &panel = *FixtureLibrary::instance().findTemplate(ShowObjectsTest::kOneLayerKey);
    const FixtureTemplate &strip = *FixtureLibrary::instance().findTemplate(ShowObjectsTest::kVariableKey);
    Archive::ChangeContext context;
    // Membership is recorded on both sides: groupId here and addFixture on the group further down.
    // The rotated fixture gets NO_OBJECT_ID, so its offset is not relative to a group.
    for (uint32_t id : {kGrouped, kRotated}) {
        auto fixture = std::make_unique<Fixture>(panel, QVector<QSize>{QSize(16, 8)}, QUuid::createUuid());
        fixture->groupId = id == kGrouped ? 0 : NO_OBJECT_ID;
        Archive::addObject(FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(fixture)));
    }
    auto flexible = std::make_unique<Fixture>(strip, QVector<QSize>{QSize(2, 1)}, QUuid::createUuid());
    flexible->flexiFixInfo.layout = FlexibleFixtureInfo::LeftToRight;
    flexible->flexiFixInfo.isCustom = true;
    // Custom pixels carry positions of their own, so a rescale has to reach into the fixture and
    // not just its placement. The second one, at 3, 4, is the one checked later.
    flexible->flexiFixInfo.pixels = {PixelData{1, 2, true}, PixelData{3, 4, true}};
    Archive::addObject(FIXTURE_ARRAY_ID, kFlexible, Archive::ObjectPtr(std::move(flexible)));
    auto group = std::make_unique<Group>();
    group->addFixture(kGrouped);
    Archive::addObject(GROUP_ARRAY_ID, 0, Archive::ObjectPtr(std::move(group)));

    auto working = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
    SetupCaptureProperties setup;
    setup.transformations[0] = GroupTransformation{QPointF(0, 0), QPointF(5, 5), 0};
    setup.transformations[kMissingGroup] = GroupTransformation{};
    // Every fixture gets one layer with the default placement, then two of them are moved. The
    // missing fixture gets one too, so that there is something to prune.
    for (uint32_t id : {kGrouped, kRotated, kMissingFixture, kFlexible})
        setup.fixtureTransformations[id] = makeLayerTransformations(1);
    setup.fixtureTransformations[kGrouped].setOffset(QPointF(100, 50), 0);
    setup.fixtureTransformations[kRotated].setOffset(QPointF(300, 300), 0);
    setup.fixtureTransformations[kRotated].setRotation(90, 0);
    working->setSetupProperties(setup);

    auto mediaServer = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, kMediaServerPreset));
    VideoCaptureProperties video;
    video.setRudarSource(0, false);
    video.activeArea = QRect(50, 60, 640, 480);
    mediaServer->setVideoProperties(video);

    auto withFeatures = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, kFeaturePreset));
    FeatureCaptureProperties features;
    features.fixtureFeatures.push_back({1, ShowObjectsTest::kOneLayerKey, {{200, QByteArray("a")}}});
    features.fixtureFeatures.push_back({2, kUnknownType, {{200, QByteArray("b")}}});
    withFeatures->setFeatureProperties(features);
    context.commit();
}

// Reads the preset from the archive at each call, so the same expression gives the state before or
// after an upgrade.
Archive::TypedObjectPtr<CapturePreset> upgradedPreset(uint32_t id)
{
    return Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, id);
}

QPointF layerOffset(uint32_t fixtureId, uint32_t presetId = 0)
{
    return upgradedPreset(presetId)->fixtureTransformations(fixtureId).layers.value(0).offset;
}

// One file version and the steps expected to show an effect on it. The flags are expectations
// only; just the version is passed to the upgrade.
struct StepCase
{
    const char *name;
    uint16_t version;
    bool groupOffsets;
    bool pixelCentreRotation;
    bool mediaServerArea;
    bool pruned;
};

class UpgradeStepTest : public SessionTest, public ::testing::WithParamInterface<StepCase>
{
};

} // namespace

TEST_P(UpgradeStepTest, RunTheStepsTheVersionLacks)
{
    const StepCase &c = GetParam();
    // RealWorld mode keeps the 8 mm rescale out of this test, so any change in a position comes
    // from a version step.
    buildShow(RealWorld, 5.21);
    QString error;
    ASSERT_TRUE(ShowUpgrade::upgradeGeometry(c.version, &error)) << error.toStdString();

    // The panel's outline starts half a pixel before its first pixel's centre.
    const GroupTransformation group = upgradedPreset(0)->groupTransformation(0);
    // Moving the origin into the group must not move the panel: 95 + 5 = 100 and 45 + 5 = 50, the
    // place it had with the group at 0, 0. Without the step both values stay as built.
    EXPECT_EQ(group.offset, c.groupOffsets ? QPointF(95, 45) : QPointF(0, 0));
    EXPECT_EQ(layerOffset(kGrouped), c.groupOffsets ? QPointF(5, 5) : QPointF(100, 50));
    // Turned by 90 degrees about the first pixel's centre instead of its corner: 10 mm left.
    EXPECT_EQ(layerOffset(kRotated), c.pixelCentreRotation ? QPointF(290, 300) : QPointF(300, 300));
    // Only the corner goes to 0, 0; the 640 x 480 size is kept.
    EXPECT_EQ(upgradedPreset(kMediaServerPreset)->getVideoProperties()->activeArea,
              c.mediaServerArea ? QRect(0, 0, 640, 480) : QRect(50, 60, 640, 480));
    EXPECT_EQ(!upgradedPreset(0)->hasFixtureTransformation(kMissingFixture), c.pruned);
    EXPECT_EQ(!upgradedPreset(0)->getSetupProperties()->hasGroup(kMissingGroup), c.pruned);
}

// Each row lies on one side of a step's limit, and the flags switch off one after another as the
// version rises: group offsets between 69 and 77, the rotation between 77 and 99, the media-server
// area between 99 and 129. Versions 129 and 130 are neighbours and pin the pruning limit exactly.
INSTANTIATE_TEST_SUITE_P(Versions, UpgradeStepTest,
                         ::testing::Values(StepCase{"V69", 69, true, true, true, true},
                                           StepCase{"V77", 77, false, true, true, true},
                                           StepCase{"V99", 99, false, false, true, true},
                                           StepCase{"V129", 129, false, false, false, true},
                                           StepCase{"V130", 130, false, false, false, false},
                                           StepCase{"Current", CURRENT_SHOW_VERSION, false, false, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SessionTest, FeatureValuesOfAFixturesTypeAreKeptOthersDropped)
{
    buildShow(RealWorld, 5.21);
    QString error;
    // With the current version no version step is due, so what changes here is the work done for
    // every show.
    ASSERT_TRUE(ShowUpgrade::upgradeGeometry(CURRENT_SHOW_VERSION, &error));
    const auto &entries = upgradedPreset(kFeaturePreset)->getFeatureProperties()->fixtureFeatures;
    // Dropping values empties an entry but does not remove it. The size is asserted because the
    // next lines index both entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].features.empty()) << "the panel type has no feature 200";
    EXPECT_EQ(entries[1].features.size(), 1u) << "a type the library lacks keeps its values";
}

namespace {

// The factor is the multiplier expected for stored positions: 8 / pitch in OneToOne mode, so 8 / 4
// = 2, and 1 in RealWorld mode, where nothing is rescaled.
struct RescaleCase
{
    const char *name;
    uint8_t mode;
    double pitch;
    double factor;
};

class OneToOneRescaleTest : public SessionTest, public ::testing::WithParamInterface<RescaleCase>
{
};

} // namespace

TEST_P(OneToOneRescaleTest, LaysTheShowOutAtEightMillimetres)
{
    const RescaleCase &c = GetParam();
    buildShow(c.mode, c.pitch);
    // The group away from the origin, its pivot elsewhere: the grouped panel lies 40 mm right of
    // the loose one's offset.
    {
        Archive::ChangeContext context;
        auto working = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
        // Starts from a copy of the stored properties, so replacing group 0 leaves the fixture
        // placements from buildShow in place.
        SetupCaptureProperties setup = *working->getSetupProperties();
        setup.transformations[0] = GroupTransformation{QPointF(240, 20), QPointF(60, 30), 0};
        working->setSetupProperties(setup);
        context.commit();
    }
    // Where the plan draws a panel, worked out from the show as it stands.
    const auto drawnCorner = [](uint32_t id) {
        return fixtureLayerPlanRect(*Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, id), 0, 0).topLeft();
    };
    // Has to be measured before the upgrade, since the same lambda reads the rescaled show
    // afterwards.
    const QPointF apartBefore = drawnCorner(kGrouped) - drawnCorner(kRotated);

    QString error;
    ASSERT_TRUE(ShowUpgrade::upgradeGeometry(CURRENT_SHOW_VERSION, &error)) << error.toStdString();
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    // The stored pitch becomes 8 together with the positions. A show already at 8 has factor 1, so
    // running the rescale again would not move anything.
    EXPECT_EQ(project->dotPitch, c.mode == OneToOne ? 8.0 : c.pitch);
    EXPECT_EQ(layerOffset(kGrouped), QPointF(100, 50) * c.factor);
    EXPECT_EQ(layerOffset(kRotated), QPointF(300, 300) * c.factor);
    const GroupTransformation group = upgradedPreset(0)->groupTransformation(0);
    EXPECT_EQ(group.offset, QPointF(240, 20) * c.factor);
    // The group has no rotation, so a pivot left unscaled would not show in the drawn corners; it
    // is checked directly.
    EXPECT_EQ(group.rotationAnchor, QPointF(60, 30) * c.factor);
    // The grouped and the loose panel keep their places to each other, at the new scale.
    const QPointF apartAfter = drawnCorner(kGrouped) - drawnCorner(kRotated);
    // The stored offsets differ by 340 - 300 = 40 and 70 - 300 = -230. Only this part scales; what
    // the outlines add around the offsets stays the same. At factor 2 the drawn distance therefore
    // changes by another 40 and -230, at factor 1 not at all.
    const QPointF stored = QPointF(100 + 240, 50 + 20) - QPointF(300, 300);
    EXPECT_NEAR(apartAfter.x(), apartBefore.x() + (c.factor - 1) * stored.x(), 1e-9);
    EXPECT_NEAR(apartAfter.y(), apartBefore.y() + (c.factor - 1) * stored.y(), 1e-9);
    const auto flexible = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, kFlexible);
    // At factor 2 the pixel at 3, 4 moves to 6, 8.
    EXPECT_EQ(flexible->flexiFixInfo.pixels.value(1).x, 3 * c.factor);
    EXPECT_EQ(flexible->flexiFixInfo.pixels.value(1).y, 4 * c.factor);
}

INSTANTIATE_TEST_SUITE_P(Pitches, OneToOneRescaleTest,
                         ::testing::Values(RescaleCase{"FourMillimetres", OneToOne, 4.0, 2.0},
                                           RescaleCase{"EightMillimetres", OneToOne, 8.0, 1.0},
                                           RescaleCase{"RealWorldKeepsItsPitch", RealWorld, 4.0, 1.0}),
                         [](const auto &info) { return std::string(info.param.name); });

// A damaged pitch would spread infinities or NaNs over every placement; nothing is changed.
TEST_F(SessionTest, AOneToOneShowWithoutAUsablePitchIsRefusedUnchanged)
{
    // With 8 / pitch as the factor, zero gives infinity, -2 gives -4 and mirrors the show, NaN
    // spreads, and infinity gives 0, which would put every placement at the origin.
    for (double pitch : {0.0, -2.0, std::nan(""), double(INFINITY)}) {
        // All four pitches run in one test body, and buildShow adds objects under the same ids
        // each time, so the previous show is cleared first.
        Archive::clearDatabase();
        buildShow(OneToOne, pitch);
        QString error;
        // Version 69 makes all the version steps due as well, so the checks below can tell a
        // complete refusal from a half-finished upgrade, which would leave 5, 5 and 95, 45.
        EXPECT_FALSE(ShowUpgrade::upgradeGeometry(69, &error)) << pitch;
        EXPECT_TRUE(error.contains(QStringLiteral("pixel pitch"))) << error.toStdString();
        EXPECT_EQ(layerOffset(kGrouped), QPointF(100, 50)) << "the earlier steps are not kept either";
        EXPECT_EQ(upgradedPreset(0)->groupTransformation(0).offset, QPointF(0, 0));
    }
}
