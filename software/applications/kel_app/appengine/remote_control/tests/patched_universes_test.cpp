/*
 * Checks which universes the colour controls of a show occupy, how many of them count as network
 * universes, and how they are listed in a filter. Each test commits controls to the archive and
 * then asks the free functions, which work from the show and the fixture library. The answer has
 * to follow later commits too, including changes to groups and project properties that alter a
 * footprint without touching the control itself.
 */
#include "remote_control/patched_universes.h"

#include "show_support/show_database.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

using namespace RemoteControl;
using namespace ShowObjects;
using ShowObjects::Control::Universe;

namespace {

class PatchedUniverses : public ShowObjectsTest::ShowDatabaseTest {
protected:
    void add(uint32_t id, ColourControl control)
    {
        Archive::ChangeContext context;
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, id, Archive::ObjectPtr(std::make_unique<ColourControl>(control)));
        context.commit();
    }
    // Segments given per control, so no fixture is needed for the segment count.
    static ColourControl control(uint32_t protocol, uint16_t universe, uint16_t start, uint8_t kind, uint16_t segments = 0)
    {
        return ColourControl(int32_t(protocol), universe, start, FIXTURE_ARRAY_ID, 0, kind, 0, 1, segments, false);
    }
    FixtureLibrary& library = FixtureLibrary::instance();
};

}  // namespace

TEST_F(PatchedUniverses, SegmentedControlsSpanUniversesAndLocalDmxIsNotCounted)
{
    // Only 13 channels are left from 500 to 512, so the 30 channels also reach Art-Net 2.
    add(0, control(Control::ArtNet, 1, 500, Control::Colour::PixelMap, 10));  // 30 channels from 500
    add(1, control(Control::DMX, 0, 1, Control::Colour::Rgb));
    add(2, control(Control::sACN, 1, 1, Control::Colour::Rgb));

    // Local DMX is part of the set but not of the count, so four universes give a count of 3.
    const UniverseSet expected = {Universe::dmx(), Universe::artNet(1), Universe::sacn(1), Universe::artNet(2)};
    EXPECT_EQ(patchedUniverses(library), expected);
    EXPECT_EQ(patchedUniverseCount(library), 3u);
    EXPECT_EQ(patchedNetworkUniverses(library).count(Universe::dmx()), 0u);

    QStringList names;
    QList<QVariant> data;
    // Names and data are parallel lists. The order is by universe number before protocol, so sACN
    // 1 stands ahead of Art-Net 2.
    universeFilterItems(names, data, library);
    EXPECT_EQ(names, QStringList({"DMX 0", "Art-Net 1", "sACN 1", "Art-Net 2", "Other ..."}));
    ASSERT_EQ(data.size(), 5);
    EXPECT_EQ(data.at(2).value<Universe>(), Universe::sacn(1));
    // The closing entry carries a protocol value that matches none of the listed universes. A
    // universe that is not in use is given this entry's index.
    EXPECT_EQ(data.last().value<Universe>().protocol, 0xFFFFFFFFu);

    EXPECT_EQ(universeFilterIndex(Universe::artNet(2), library), 3);
    EXPECT_EQ(universeFilterIndex(Universe::artNet(9), library), 4);  // "Other ..."
}

// The functions are called between the commits on purpose: an answer kept from the first call
// would show up as a stale set or count.
TEST_F(PatchedUniverses, FollowsCommittedChanges)
{
    add(0, control(Control::ArtNet, 4, 1, Control::Colour::Intensity));
    EXPECT_EQ(patchedUniverseCount(library), 1u);
    add(1, control(Control::ArtNet, 5, 1, Control::Colour::Intensity));
    EXPECT_EQ(patchedUniverses(library), UniverseSet({Universe::artNet(4), Universe::artNet(5)}));

    Archive::resetDatabasesForTest();
    createShowDatabase();
    EXPECT_EQ(patchedUniverseCount(library), 0u);
}

// The universes follow what a control's footprint derives from: its group's members (a
// larger member reads more channels) and the show's universe boundary behaviour.
TEST_F(PatchedUniverses, FollowGroupMembersAndTheBoundaryBehaviour)
{
    const FixtureTemplate& strip = *library.findTemplate(ShowObjectsTest::kVariableKey);
    {
        Archive::ChangeContext context;
        // Has to be in the show from the start, because the last step modifies this object instead
        // of adding it.
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::make_unique<ProjectProperties>()));
        Archive::addObject(FIXTURE_ARRAY_ID, 1,
                           Archive::ObjectPtr(std::make_unique<Fixture>(strip, QVector<QSize>{{4, 1}}, QUuid())));
        Archive::addObject(FIXTURE_ARRAY_ID, 2,
                           Archive::ObjectPtr(std::make_unique<Fixture>(strip, QVector<QSize>{{8, 1}}, QUuid())));
        Archive::addObject(FIXTURE_ARRAY_ID, 3,
                           Archive::ObjectPtr(std::make_unique<Fixture>(strip, QVector<QSize>{{341, 1}}, QUuid())));
        auto group = std::make_unique<Group>();
        group->addFixture(1);
        Archive::addObject(GROUP_ARRAY_ID, 0, Archive::ObjectPtr(std::move(group)));
        context.commit();
    }
    // 1 pixel a segment from 500: 12 channels for 4 pixels, 24 once the 8-pixel run joins.
    add(0, ColourControl(int32_t(Control::ArtNet), 1, 500, GROUP_ARRAY_ID, 0, Control::Colour::PixelMap, 0, 0, 1, false));
    // 341 segments from sACN 1: two universes using every channel, three keeping RGB together.
    add(1, ColourControl(int32_t(Control::sACN), 1, 1, FIXTURE_ARRAY_ID, 3, Control::Colour::PixelMap, 0, 1, 341, false));
    // Four pixels from 500 end on 511, inside Art-Net 1. The 341 segments need 1023 channels,
    // which is 512 + 511 and so two sACN universes.
    EXPECT_EQ(patchedUniverses(library),
              UniverseSet({Universe::artNet(1), Universe::sacn(1), Universe::sacn(2)}));

    {
        Archive::ChangeContext context;
        // Membership is recorded on both sides, in the group and in the fixture's groupId, so both
        // change in the same commit.
        Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, 0))->addFixture(2);
        Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, 2))->groupId = 0;
        context.commit();
    }
    // The 8-pixel member now sets the length: 24 channels from 500 would end on 523, so Art-Net 2
    // joins although the control was not edited.
    EXPECT_EQ(patchedUniverses(library),
              UniverseSet({Universe::artNet(1), Universe::sacn(1), Universe::artNet(2), Universe::sacn(2)}));

    {
        Archive::ChangeContext context;
        Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId))
            ->dmxUniverseBoundaryBehaviour = 1;
        context.commit();
    }
    // With whole RGB triplets a universe holds 170 segments (510 channels). Two universes take 340
    // of the 341, and the last one needs sACN 3. The Art-Net control still uses two universes:
    // four segments fit at 500 to 511 and four move on.
    EXPECT_EQ(patchedUniverses(library), UniverseSet({Universe::artNet(1), Universe::sacn(1), Universe::artNet(2),
                                                      Universe::sacn(2), Universe::sacn(3)}));
    EXPECT_EQ(patchedUniverseCount(library), 5u);
}
