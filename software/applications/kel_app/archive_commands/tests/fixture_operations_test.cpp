// Fixture creation, numbering and placement steps, each inside a change context of the test.
#include "small_show.h"

#include "archive_commands/operations/fixture_operations.h"

#include "show_support/test_templates.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "show_objects/objects/project/project_properties.h"

#include "kel_app/main/fixture_geometry.h"

#include "pylon_core/archive/archive.h"

#include <cmath>
#include <limits>

using namespace ShowObjects;
using namespace SmallShow;
using FixtureOperations::MAX_DECIMAL;

namespace {

// Runs each test on the small show with fixture types installed. The helpers split the work:
// directoryForChange and cacheForChange fetch objects to modify inside a change context, while
// placement and numberOf read back what has been committed.
class FixtureOperationsTest : public SmallShowTest
{
protected:
    void SetUp() override
    {
        // The base sets up the show first; the types must be installed before a test calls info(),
        // which looks its template up in the library.
        SmallShowTest::SetUp();
        ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    }

    static FixtureCreateInfo info(double number, const FixtureTypeKey &type = kPanelKey)
    {
        // The template pointer is dereferenced at once, so the type passed in must be one that is
        // installed. Layers come from the template, and tests alter them afterwards to make
        // special or faulty records.
        FixtureCreateInfo result = FixtureCreateInfo::fromTemplate(*FixtureLibrary::instance().findTemplate(type));
        result.fixtureNumber = number;
        return result;
    }

    static Archive::TypedObjectPtr<FixtureDirectory> directoryForChange()
    {
        // Callers hold an open ChangeContext, since the object returned is meant to be changed as
        // part of it.
        return Archive::objectCast<FixtureDirectory>(Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
    }
    static Archive::TypedObjectPtr<FixtureTemplateCache> cacheForChange()
    {
        return Archive::objectCast<FixtureTemplateCache>(
            Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureTemplateCacheId));
    }

    FixtureOperations::CreatedFixture create(const FixtureCreateInfo &record)
    {
        // The whole creation is one committed change, so placement() and numberOf() can see the
        // fixture as soon as this returns. The result carries the id and the number actually
        // given, which matters when the record asks for the next free one.
        Archive::ChangeContext context;
        // The qualifier is needed to tell this step from the unqualified addFixture that the tests
        // use to fill the show.
        const auto created = FixtureOperations::addFixture(record, FixtureLibrary::instance().templates(),
                                                           *directoryForChange(), *cacheForChange());
        context.commit();
        return created;
    }

    LayerTransformations placement(uint32_t preset, uint32_t fixtureId) const
    {
        // Reads committed state, so tests commit their context before calling this.
        return committed<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, preset)->fixtureTransformations(fixtureId);
    }

    double numberOf(uint32_t fixtureId) const
    {
        // Looks up from fixture to number, the reverse of the directory's map, which is keyed by
        // number.
        return FixtureDirectoryOps::numberOf(*committed<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId),
                                             fixtureId);
    }
};

TEST_F(FixtureOperationsTest, AddCheckRefusesWithTheMessageOfTheFirstFailingEntry)
{
    // These two take numbers 1 and 2, which the cases for a number in use and for a freed number
    // depend on.
    addFixture(1);
    addFixture(2);
    const double nan = std::nan("");
    FixtureCreateInfo wrongLayers = info(20);
    // Duplicating the only layer gives a record with two layers for a type that has one.
    wrongLayers.layers.push_back(wrongLayers.layers.first());
    FixtureCreateInfo zeroSize = info(21);
    zeroSize.layers[0].size = QSize(0, 8);
    FixtureCreateInfo unknown = info(22);
    // A key that no installed template has, so the lookup of the type fails.
    unknown.typeKey = FixtureTypeKey{1, 2, 3, 4};
    FixtureCreateInfo tooLarge = info(23, ShowObjectsTest::kVariableKey);
    // The width of 30000 exceeds both the canvas width of 1920 and that width times the dot pitch,
    // 19200.
    tooLarge.layers[0].size = QSize(30000, 8);
    currentProject().canvasSize = QSize(1920, 1080);
    currentProject().dotPitch = 10;

    struct Case
    {
        const char *name;
        QVector<FixtureCreateInfo> batch;
        // Numbers that the same change is about to release; the check may treat them as free.
        QList<double> freed;
        QString message;
        // Pixels the batch would add: a panel counts 128, so two give 256, and a refused batch
        // reports 0.
        uint32_t pixels;
    };
    // MAX_DECIMAL as a number asks for the next free one, so it passes although it is not a usable
    // number itself. The limit itself, 65535, is accepted and 65535.5 is refused.
    const Case cases[] = {
        {"free numbers and the next free one", {info(3), info(MAX_DECIMAL)}, {}, "", 256},
        {"the highest number", {info(65535)}, {}, "", 128},
        {"same number twice in one batch", {info(7), info(7)}, {}, "Cannot add multiple fixtures with number 7.", 0},
        {"a number in use", {info(2)}, {}, "There is already a fixture number 2.", 0},
        {"a number the same change frees", {info(2)}, {2}, "", 128},
        {"above the highest number", {info(65535.5)}, {},
         "Fixture number 65535.5 is greater than the maximum allowed 65535", 0},
        {"not a number", {info(nan)}, {}, "Fixture number is not a number.", 0},
        {"a layer list the type does not have", {wrongLayers}, {},
         "The fixture record has 2 layers; its fixture type has 1.", 0},
        {"zero size", {zeroSize}, {}, "Cannot add zero size fixture.", 0},
        {"unknown type", {unknown}, {}, "Unrecognised fixture type.", 0},
        {"larger than the canvas", {tooLarge}, {}, "Cannot add fixture that is too large for the canvas.", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The check empties the list it is given, so it gets a copy; the table is const.
        QList<double> freed = c.freed;
        const auto check = FixtureOperations::checkAddFixtures(c.batch, &freed);
        // An empty message and ok must go together, so a refusal always has to come with its
        // reason.
        EXPECT_EQ(check.ok, c.message.isEmpty());
        EXPECT_EQ(check.message, c.message);
        EXPECT_EQ(check.pixelCount, c.pixels);
        EXPECT_TRUE(freed.isEmpty()) << "the freed list is consumed";
    }
}

TEST_F(FixtureOperationsTest, AddCheckKeepsTheShowLimits)
{
    {
        Archive::ChangeContext context;
        // Bare fixtures are enough to bring the count to 1999, one short of the limit. They are
        // added to the archive only, without entries in the directory.
        for (int i = 0; i < 1999; ++i)
            Archive::addObject(FIXTURE_ARRAY_ID, -1, Archive::ObjectPtr(std::make_unique<Fixture>()));
        context.commit();
    }
    // Two more would make 2001 and are refused as a batch; one more makes exactly 2000 and is
    // allowed.
    auto check = FixtureOperations::checkAddFixtures({info(MAX_DECIMAL), info(MAX_DECIMAL)});
    EXPECT_EQ(check.message, "The fixture limit has been reached. A fixture must be deleted before another can be added.");
    EXPECT_TRUE(FixtureOperations::checkAddFixtures({info(MAX_DECIMAL)}).ok);

    // One panel of 128 pixels brings the total to 2080001, a single pixel over the limit.
    totalPixelCount() = 2080000 - 127;
    check = FixtureOperations::checkAddFixtures({info(MAX_DECIMAL)});
    EXPECT_EQ(check.message,
              "The pixel limit has been reached. One or more fixtures must be deleted before more can be added.");
    // The count is reached through a reference to shared state, so it is put back rather than left
    // near the limit for whatever runs next.
    totalPixelCount() = 0;
}

TEST_F(FixtureOperationsTest, FirstFreeNumberCountsUpFromOne)
{
    // The first gap wins, so 1, 2 and 4 give 3. A fractional number does not occupy the whole
    // number below it: with only 1.5 in use, 1 is free. An empty directory starts at 1.
    const struct
    {
        QList<double> used;
        double expected;
    } cases[] = {{{1, 2, 4}, 3}, {{1.5}, 1}, {{}, 1}};
    for (const auto &c : cases) {
        FixtureDirectory directory;
        // Only the keys matter to the search; the index merely serves as some fixture id.
        for (int i = 0; i < c.used.size(); ++i)
            directory.map[c.used[i]] = i;
        EXPECT_EQ(FixtureDirectoryOps::nextFreeNumber(directory), c.expected);
    }
}

TEST_F(FixtureOperationsTest, TheSearchForAFreeNumberStopsWhereThereIsNone)
{
    // A NaN key compares equal to every number: the map says each one is taken.
    FixtureDirectory poisoned;
    poisoned.map[std::numeric_limits<double>::quiet_NaN()] = 0;
    // By the same comparison this finds the NaN entry and overwrites its value instead of adding a
    // second key.
    poisoned.map[1] = 1;
    // MAX_DECIMAL is the answer for no free number, so the search must end rather than loop for
    // ever.
    EXPECT_EQ(FixtureDirectoryOps::nextFreeNumber(poisoned), MAX_DECIMAL);
    // Past 2^53 adding one stands still.
    FixtureDirectory huge;
    // Neighbouring doubles near 1e17 are 16 apart, so 1e17 + 1 rounds back to 1e17 and a count
    // upwards would test the same key again and again.
    huge.map[1e17] = 0;
    EXPECT_EQ(FixtureDirectoryOps::nextFreeNumber(huge, 1e17), MAX_DECIMAL);
    // A NaN start is just as stuck, because NaN plus one is still NaN.
    EXPECT_EQ(FixtureDirectoryOps::nextFreeNumber(huge, std::numeric_limits<double>::quiet_NaN()), MAX_DECIMAL);

    // Adding with "next free" then refuses, and a number exchange needs a free one.
    uint32_t id = 0;
    EXPECT_THROW(FixtureDirectoryOps::add(poisoned, MAX_DECIMAL, Archive::ObjectPtr(), id),
                 Archive::archive_exception);
    // The exchange parks a fixture on a temporary number, so without a free one it has to throw.
    EXPECT_THROW(FixtureOperations::changeFixtureNumber(5, 1, poisoned), Archive::archive_exception);
}

TEST_F(FixtureOperationsTest, RenumberingOntoAnotherFixtureExchangesTheirNumbers)
{
    const uint32_t f = addFixture(3);
    const uint32_t g = addFixture(5);
    Archive::ChangeContext context;
    // The return value is the number the fixture had before, here 3, which is also the number the
    // other fixture receives.
    EXPECT_EQ(FixtureOperations::setFixtureNumber(f, 5), 3);
    context.commit();
    EXPECT_EQ(numberOf(f), 5);
    EXPECT_EQ(numberOf(g), 3);
    // Exactly two entries means that no key was left behind by the exchange.
    EXPECT_EQ(committed<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId)->map.size(), 2u)
        << "the temporary number is free again";

    // This context is not committed; only the return values are of interest.
    Archive::ChangeContext again;
    EXPECT_EQ(FixtureOperations::setFixtureNumber(f, 5), 5) << "its own number changes nothing";
    // Number 9 is unused, so this is a plain renumbering and returns the 5 that f got from the
    // exchange above.
    EXPECT_EQ(FixtureOperations::setFixtureNumber(f, 9), 5);
}

TEST_F(FixtureOperationsTest, RemovingAndReaddingACreatedFixtureRestoresItExactly)
{
    // A record that asked for the next free number, with split layers and levels.
    FixtureCreateInfo record = info(MAX_DECIMAL, ShowObjectsTest::kTwoLayerKey);
    // Levels, offsets and rotation differ from layer to layer, so a restore that mixed up layers
    // or fell back to template values would show.
    record.split = true;
    record.layers[0].offset = QPointF(100, 50);
    record.layers[1].offset = QPointF(180, 50);
    record.layers[1].rotation = 90;
    record.layers[0].red = 1000;
    record.layers[1].intensity = 2000;
    // Takes number 1, so the next free number for the record is 2.
    addFixture(1);
    const auto created = create(record);
    EXPECT_EQ(created.number, 2);
    // A snapshot of the show to compare with after the fixture has been removed and added again.
    const ShowState afterCreation = showState();
    EXPECT_EQ(placement(1, created.fixtureId), placement(0, created.fixtureId)) << "every set-up preset";
    EXPECT_TRUE(placement(0, created.fixtureId).split);
    EXPECT_EQ(placement(0, created.fixtureId).layers[1].intensity, 2000);

    Archive::ObjectPtr removed;
    {
        Archive::ChangeContext context;
        // Hands back the removed object, which readdFixture needs to bring the fixture back under
        // the same id.
        removed = FixtureOperations::removeCreatedFixture(created.fixtureId, record, created.number,
                                                          *directoryForChange(), *cacheForChange());
        context.commit();
    }
    // Fatal on failure, because the steps below pass this object on.
    ASSERT_TRUE(removed);
    EXPECT_FALSE(committedObject(FIXTURE_ARRAY_ID, created.fixtureId));
    // The placement must also be gone from the presets, not just the fixture from its array.
    EXPECT_FALSE(committed<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 1)->hasFixtureTransformation(created.fixtureId));

    {
        Archive::ChangeContext context;
        // Gets the number given at creation, 2, separately from the record, which still says next
        // free.
        FixtureOperations::readdFixture(created.fixtureId, record, removed, created.number,
                                        FixtureLibrary::instance().templates(), *directoryForChange(),
                                        *cacheForChange());
        context.commit();
    }
    const ShowState afterReadd = showState();
    // The comparison covers the recorded show state; the checks after it name single values, so a
    // failure points to what was lost.
    EXPECT_TRUE(afterReadd == afterCreation) << stateDifference(afterCreation, afterReadd);
    EXPECT_EQ(placement(0, created.fixtureId), placement(1, created.fixtureId));
    EXPECT_TRUE(placement(0, created.fixtureId).split);
    EXPECT_EQ(placement(0, created.fixtureId).layers[0].red, 1000);
    EXPECT_EQ(numberOf(created.fixtureId), 2);
}

TEST_F(FixtureOperationsTest, MovingOneLayerOfASplitFixtureChangesOnlyThatLayerInTheEditPreset)
{
    FixtureCreateInfo record = info(1, ShowObjectsTest::kTwoLayerKey);
    record.split = true;
    // Layer 0 keeps the template's offset of (0, 0), so the two layers start apart and a move of
    // the wrong one is visible.
    record.layers[1].offset = QPointF(80, 0);
    const uint32_t id = create(record).fixtureId;

    FixtureOperations::MoveList replaced;
    {
        Archive::ChangeContext context;
        // Names layer 1 only. The result lists the offsets that were replaced, in the same form as
        // the input, so it can be passed back to undo the move.
        replaced = FixtureOperations::moveFixtures({{id, {{1, QPointF(300, 40)}}}});
        context.commit();
    }
    // Preset 0 is the one being edited here; preset 1 stands for the others, which must keep (80,
    // 0).
    EXPECT_EQ(placement(0, id).layers[0].offset, QPointF(0, 0));
    EXPECT_EQ(placement(0, id).layers[1].offset, QPointF(300, 40));
    EXPECT_EQ(placement(1, id).layers[1].offset, QPointF(80, 0)) << "other presets keep their placement";
    ASSERT_EQ(replaced.size(), 1);
    // Only the layer that moved is listed; an entry for layer 0 would fail this comparison.
    EXPECT_EQ(replaced[0].second, (FixtureOperations::LayerOffsets{{1, QPointF(80, 0)}}));
}

TEST_F(FixtureOperationsTest, ChecksRefuseLockedFixturesAndRotationsOutOfRange)
{
    // The last argument locks the fixture.
    const uint32_t locked = addFixture(1, {}, kPanelKey, true);
    const uint32_t free = addFixture(2);
    // One locked fixture refuses the whole batch, even though the free one comes first. The offset
    // lists are empty, since the lock alone decides.
    EXPECT_EQ(FixtureOperations::checkMoveFixtures({{free, {}}, {locked, {}}}).message, "Cannot move locked fixtures.");
    EXPECT_TRUE(FixtureOperations::checkMoveFixtures({{free, {}}}).ok);
    // Both ends of the range are allowed: 180 and -180 pass, while 181 and -181 are refused.
    for (int16_t degrees : {-180, 0, 180})
        EXPECT_TRUE(FixtureOperations::checkFixtureRotations({{free, {{0, degrees}}}}).ok) << degrees;
    for (int16_t degrees : {-181, 181})
        EXPECT_EQ(FixtureOperations::checkFixtureRotations({{free, {{0, degrees}}}}).message,
                  "Fixture rotation out of range")
            << degrees;
}

TEST_F(FixtureOperationsTest, KeepCentreTurnsALayerAboutTheCentreOfItsOutline)
{
    const uint32_t id = addFixture(1, QPointF(100, 100));
    // Works out the centre from the committed fixture on every call, so it follows the rotation
    // and offset after each commit.
    const auto centre = [&] {
        const auto fixture = committed<Fixture>(FIXTURE_ARRAY_ID, id);
        const FixtureTemplate *t = FixtureLibrary::instance().findTemplate(fixture->fixTypeKey);
        return fixtureLayerPolygon(*fixture, 0, 0, *t, true, false, false).boundingRect().center();
    };
    const QPointF before = centre();
    // The second pass starts from the state the first one restored, so the checks at the end of
    // the loop body also guard the start of the next pass.
    for (const bool keepCentre : {true, false}) {
        SCOPED_TRACE(keepCentre);
        FixtureOperations::RotationList replaced;
        {
            Archive::ChangeContext context;
            // Returns the earlier rotations as a list that can be fed to the same function again.
            replaced = FixtureOperations::rotateFixtures({{id, {{0, 90}}}}, keepCentre);
            context.commit();
        }
        EXPECT_EQ(placement(0, id).layers[0].rotation, 90);
        if (keepCentre) {
            // Keeping the centre means shifting the offset to make up for the turn, and that
            // arithmetic may round, hence the tolerance.
            EXPECT_NEAR(centre().x(), before.x(), 1e-9);
            EXPECT_NEAR(centre().y(), before.y(), 1e-9);
        } else {
            // Without it the offset stays exactly as it was, and the outline's centre moves
            // instead.
            EXPECT_EQ(placement(0, id).layers[0].offset, QPointF(100, 100));
            EXPECT_NE(centre(), before);
        }
        // Running it again with what it replaced puts the rotation and position back.
        Archive::ChangeContext context;
        // The same keepCentre must be used on the way back: it decides whether the offset is
        // shifted again, here back to (100, 100).
        FixtureOperations::rotateFixtures(replaced, keepCentre);
        context.commit();
        EXPECT_EQ(placement(0, id).layers[0].rotation, 0);
        EXPECT_NEAR(placement(0, id).layers[0].offset.x(), 100, 1e-9);
        EXPECT_NEAR(placement(0, id).layers[0].offset.y(), 100, 1e-9);
    }
}

TEST_F(FixtureOperationsTest, JoiningAndLeavingAGroupRestoresPlacementsInEverySetupPreset)
{
    // The split fixture has layers at different places and one turned by 30. The joined one has
    // both layers at one place, so the two kinds of record go through the same conversion.
    FixtureCreateInfo splitRecord = info(1, ShowObjectsTest::kTwoLayerKey);
    splitRecord.split = true;
    splitRecord.layers[0].offset = QPointF(10, 20);
    splitRecord.layers[1].offset = QPointF(110, 20);
    splitRecord.layers[1].rotation = 30;
    FixtureCreateInfo joinedRecord = info(2, ShowObjectsTest::kTwoLayerKey);
    joinedRecord.layers[0].offset = QPointF(300, 20);
    joinedRecord.layers[1].offset = QPointF(300, 20);
    const uint32_t split = create(splitRecord).fixtureId;
    const uint32_t joined = create(joinedRecord).fixtureId;
    {
        Archive::ChangeContext context;
        GroupTransformation group{QPointF(50, 60), QPointF(200, 100), 45};
        // The group must have its transformation in both presets, as the conversion is checked in
        // each of them.
        for (uint32_t preset : {0u, 1u})
            Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, preset))
                ->setGroupTransformation(7, group);
        context.commit();
    }
    // Only preset 1 is recorded. The final loop compares preset 0 with it as well, which works
    // because creation places a fixture alike in every set-up preset.
    const auto before = std::make_pair(placement(1, split), placement(1, joined));
    const Pylon::bitvector fixtures = ids(2000, {split, joined});
    {
        Archive::ChangeContext context;
        // With false the placements go into the space of group 7, and with true they come back
        // out.
        FixtureOperations::convertGroupTransformations(fixtures, 7, false);
        context.commit();
    }
    // The group's rotation is taken off the layer's own: 30 - 45 = -15.
    EXPECT_EQ(placement(1, split).layers[1].rotation, 30 - 45);
    // Unsplit or not, every layer goes into the group's space: each record places its own layer.
    EXPECT_EQ(placement(1, joined).layers[1], placement(1, joined).layers[0]);
    // The joined layers started unrotated, so 0 - 45 leaves -45.
    EXPECT_EQ(placement(1, joined).layers[1].rotation, -45);
    {
        Archive::ChangeContext context;
        FixtureOperations::convertGroupTransformations(fixtures, 7, true);
        context.commit();
    }
    // Offsets pass through a 45 degree turn and back, so they are compared with a tolerance, while
    // the rotations are whole degrees and must match exactly.
    for (uint32_t preset : {0u, 1u}) {
        for (const auto &pair : {std::make_pair(split, before.first), std::make_pair(joined, before.second)}) {
            const LayerTransformations now = placement(preset, pair.first);
            for (int n = 0; n < 2; ++n) {
                EXPECT_NEAR(now.layers[n].offset.x(), pair.second.layers[n].offset.x(), 1e-9);
                EXPECT_NEAR(now.layers[n].offset.y(), pair.second.layers[n].offset.y(), 1e-9);
                EXPECT_EQ(now.layers[n].rotation, pair.second.layers[n].rotation);
            }
        }
    }
}

} // namespace
