/*
 * Checks the map of channels in use, which is kept per protocol and universe and answers whether a
 * range is taken, which address comes next and which universe is unused. The first group of tests
 * marks channels directly and needs no show. The second group writes controls to a show database
 * and has the map collect them with addLightControls() or addMotionControls(). In both, a
 * footprint that passes channel 512 has to continue at channel 1 of the next universe.
 */
#include "remote_control/patched_channel_map.h"

#include "show_support/show_database.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

using namespace RemoteControl;
using namespace ShowObjects;
using ShowObjects::Control::Universe;

namespace {

class PatchedChannels : public ShowObjectsTest::ShowDatabaseTest {
protected:
    // Stores a copy of the object and commits it in a change context of its own, so it is in the
    // show as soon as the call returns. Project properties must be stored this way before a map
    // reads the global or motion input.
    template <typename T>
    static void put(uint32_t array, uint32_t id, T object)
    {
        Archive::ChangeContext context;
        Archive::addObject(array, id, Archive::ObjectPtr(std::make_unique<T>(std::move(object))));
        context.commit();
    }
    // Segments given per control (pixel map: three channels a segment), so no fixture is needed.
    static ColourControl pixelMap(Universe input, uint16_t start, uint16_t segments)
    {
        return ColourControl(int32_t(input.protocol), input.universe, start, FIXTURE_ARRAY_ID, 0, Control::Colour::PixelMap, 0, 1,
                             segments, false);
    }
    // The two parameters have the same type, so the compiler does not notice a swap: the global
    // input comes first, then the motion input.
    static void setProject(Universe globalInput, Universe motionInput)
    {
        ProjectProperties project;
        project.globalControl = globalInput;
        project.motionControl = motionInput;
        put(SINGLETON_ARRAY_ID, ProjectPropertiesId, project);
    }
    FixtureLibrary& library = FixtureLibrary::instance();
};

}  // namespace

// Marks one footprint in Art-Net 1 and looks at it from both universes. The channel lists are
// samples, not the whole footprint.
TEST(PatchedChannelMapMarks, FootprintsRunOnIntoTheNextUniverse)
{
    struct Case {
        const char* name;
        uint16_t start;
        uint32_t count;
        std::vector<uint16_t> usedFirst;    // channels taken in Art-Net 1
        std::vector<uint16_t> freeFirst;
        uint16_t nextFirst;
        uint16_t nextSecond;                // in Art-Net 2
    };
    // Six channels from 510 take 510 to 512 and then 1 to 3, so universe 2 goes on at 4. With 1030
    // channels two universes are full (2 x 512 = 1024) and six fall into a third. A full universe
    // answers 513, which is not a valid channel, so a caller has to deal with that value.
    const Case cases[] = {
        {"inside one universe", 10, 3, {10, 11, 12}, {9, 13}, 13, 1},
        {"ends on channel 512", 510, 3, {510, 512}, {509}, 513, 1},
        {"runs past 512", 510, 6, {510, 511, 512}, {509}, 513, 4},
        {"no channel still makes the key", 1, 0, {}, {1}, 1, 1},
        {"more than a universe", 1, 1030, {1, 512}, {}, 513, 513},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchedChannelMap map;
        map.markChannels(Universe::artNet(1), c.start, c.count);
        EXPECT_TRUE(map.contains(Universe::artNet(1)));
        for (uint16_t ch : c.usedFirst)
            EXPECT_TRUE(map.anyChannelUsed(Universe::artNet(1), ch, 1)) << ch;
        for (uint16_t ch : c.freeFirst)
            EXPECT_FALSE(map.anyChannelUsed(Universe::artNet(1), ch, 1)) << ch;
        EXPECT_EQ(map.nextFreeAddress(Universe::artNet(1)), c.nextFirst);
        EXPECT_EQ(map.nextFreeAddress(Universe::artNet(2)), c.nextSecond);
        EXPECT_FALSE(map.contains(Universe::sacn(1)));
    }
}

// From 500 only 13 of the 100 channels fit. The rest would belong to universe 0xFFFF + 1, which is
// 0 in 16 bits, so marking has to stop there instead of making a key for universe 0.
TEST(PatchedChannelMapMarks, LastUniverseNumberDoesNotWrapToZero)
{
    PatchedChannelMap map;
    map.markChannels(Universe::sacn(0xFFFF), 500, 100);
    EXPECT_TRUE(map.anyChannelUsed(Universe::sacn(0xFFFF), 512, 1));
    EXPECT_FALSE(map.contains(Universe::sacn(0)));
}

// Channels 1 to 20 and 40 to 45 are taken. The answer is 45 + 1 = 46, and the gap from 21 to 39 is
// not offered.
TEST(PatchedChannelMapMarks, NextFreeFollowsTheHighestChannelNotTheFirstGap)
{
    PatchedChannelMap map;
    map.markChannels(Universe::artNet(3), 1, 20);
    map.markChannels(Universe::artNet(3), 40, 6);
    EXPECT_EQ(map.nextFreeAddress(Universe::artNet(3)), 46);
    EXPECT_EQ(map.nextFreeAddress(Universe::sacn(3)), 1);  // another protocol is another key
}

TEST(PatchedChannelMapMarks, AnyChannelUsedLooksAtOneUniverseOnly)
{
    PatchedChannelMap map;
    map.markChannels(Universe::artNet(1), 100, 10);
    map.markChannels(Universe::artNet(2), 1, 5);
    // Channels 100 to 109 are taken in universe 1 and 1 to 5 in universe 2. Unlike marking, a
    // query is cut at 512: 500 + 100 would otherwise reach the taken channels of universe 2.
    struct Case {
        Universe key;
        uint16_t start;
        uint32_t count;
        bool used;
    } const cases[] = {
        {Universe::artNet(1), 90, 10, false},   // ends on 99
        {Universe::artNet(1), 90, 11, true},    // reaches 100
        {Universe::artNet(1), 109, 1, true},
        {Universe::artNet(1), 110, 400, false},
        {Universe::artNet(1), 500, 100, false},  // past 512 does not look at universe 2
        {Universe::artNet(1), 100, 0, false},    // nothing asked
        {Universe::artNet(7), 1, 512, false},    // absent key
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.anyChannelUsed(c.key, c.start, c.count), c.used) << c.start << "+" << c.count;
}

// Here a gap does count: with sACN 1, 2 and 4 taken the answer is 3. Art-Net 3 does not affect
// sACN, and DMX and K2 give 0 because they have no universe to choose.
TEST(PatchedChannelMapMarks, FirstUnusedUniversePerProtocol)
{
    PatchedChannelMap map;
    EXPECT_EQ(map.firstUnusedUniverse(Control::sACN), 1);
    map.markChannels(Universe::sacn(1), 1, 3);
    map.markChannels(Universe::sacn(2), 1, 3);
    map.markChannels(Universe::sacn(4), 1, 3);
    map.markChannels(Universe::artNet(3), 1, 3);
    EXPECT_EQ(map.firstUnusedUniverse(Control::sACN), 3);
    EXPECT_EQ(map.firstUnusedUniverse(Control::ArtNet), 1);
    EXPECT_EQ(map.firstUnusedUniverse(Control::DMX), 0);
    EXPECT_EQ(map.firstUnusedUniverse(Control::K2), 0);
}

TEST(PatchedChannelMapMarks, EveryUniverseTakenGivesTheTopOfTheRange)
{
    PatchedChannelMap map;
    // Marks 1 to 32767, so the search has to go all the way up to 32768. The counter is wider than
    // the 16-bit universe number and is cast for each call.
    for (uint32_t u = 1; u < 32768; ++u)
        map.markChannels(Universe::artNet(uint16_t(u)), 1, 1);
    EXPECT_EQ(map.firstUnusedUniverse(Control::ArtNet), 32768);
}

TEST_F(PatchedChannels, LightControlsAndTheGlobalControlFromTheShow)
{
    setProject(Universe::sacn(9), Universe::sacn(1));
    // Two segments make 2 x 3 = 6 channels: 510 to 512 in sACN 1 and 1 to 3 in sACN 2. The global
    // control takes 1 to 4 in sACN 9.
    put(COLOUR_CONTROL_ARRAY_ID, 0, pixelMap(Universe::sacn(1), 510, 2));  // six channels
    put(COLOUR_CONTROL_ARRAY_ID, 1, pixelMap(Universe::sacn(2), 1, 1));
    ShowObjects::GlobalControl global;
    global.startAddress = 1;
    put(SINGLETON_ARRAY_ID, GlobalControlId, global);

    PatchedChannelMap map;
    map.addLightControls(library);
    EXPECT_TRUE(map.anyChannelUsed(Universe::sacn(1), 512, 1));
    EXPECT_TRUE(map.anyChannelUsed(Universe::sacn(2), 3, 1));   // the spill of control 0
    EXPECT_FALSE(map.anyChannelUsed(Universe::sacn(2), 4, 1));
    EXPECT_TRUE(map.anyChannelUsed(Universe::sacn(9), 1, 1));   // a control starting on the global control
    EXPECT_TRUE(map.anyChannelUsed(Universe::sacn(9), 4, 1));
    EXPECT_FALSE(map.anyChannelUsed(Universe::sacn(9), 5, 1));
    EXPECT_EQ(map.firstUnusedUniverse(Control::sACN), 3);
}

// Not even the key may exist. Marking zero channels would make one, so addLightControls() has to
// leave an unpatched global control out altogether.
TEST_F(PatchedChannels, UnpatchedGlobalControlTakesNothing)
{
    setProject(Universe::sacn(9), Universe::sacn(1));
    put(SINGLETON_ARRAY_ID, GlobalControlId, ShowObjects::GlobalControl());
    PatchedChannelMap map;
    map.addLightControls(library);
    EXPECT_FALSE(map.contains(Universe::sacn(9)));
}

// The stored addresses are 7 and 3, with the lower one added last, so the next free address must
// come from the highest. On K2 they are two constructs and 8 is next. On Art-Net they cover 7 to
// 12 and 3 to 8, so 13 is next and channel 9 is in use.
TEST_F(PatchedChannels, MotionControlsTakeOneConstructOrSixChannels)
{
    for (const Universe input : {Universe::k2(), Universe::artNet(5)}) {
        SCOPED_TRACE(input.protocol);
        // The second pass reuses ids 0 and 1, so it starts from an empty show without the controls
        // of the first.
        Archive::resetDatabasesForTest();
        createShowDatabase();
        setProject(Universe::sacn(1), input);
        put(MOTION_CONTROL_ARRAY_ID, 0, MotionControl(int32_t(input.protocol), 7, FIXTURE_ARRAY_ID, 0));
        put(MOTION_CONTROL_ARRAY_ID, 1, MotionControl(int32_t(input.protocol), 3, FIXTURE_ARRAY_ID, 1));
        PatchedChannelMap map;
        map.addMotionControls();
        const bool k2 = input.protocol == Control::K2;
        EXPECT_EQ(map.nextFreeAddress(input), k2 ? 8 : 13);
        EXPECT_EQ(map.anyChannelUsed(input, 9, 1), !k2);
    }
}
