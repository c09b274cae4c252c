/*
 * Tests the live views that show one column per channel of a control, for segment modes and for a
 * fixture type's own DMX modes. A view is built for one layout, flip setting, protocol and
 * universe; rebuildRows then finds the controls that match, and setLiveBuffer supplies the bytes
 * its cells read. Column names are checked together with byte positions, because a flip or a
 * universe boundary can change one without the other.
 */
#include "remote_control_show.h"

#include "remote_control/per_mode_live_data_sets.h"

#include "../../../appengine/remote_control/tests/dmx_mode_template.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

#include <QUuid>

using namespace RemoteControl;
using namespace RemoteControlTest;
using namespace ShowObjects;
namespace Modes = ShowObjects::Control::Colour;
using Seg = SegmentControlLiveDataSet;

namespace {

// The helpers here produce text lists, so a mismatch shows the column names and positions side by
// side.
class PerModeViews : public RemoteControlShow {
protected:
    // Commits at once. The tests call it before building a view, so that the rows are worked out
    // under the new rule.
    void setBoundaryRule(uint32_t rule)
    {
        Archive::ChangeContext context;
        Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId))
            ->dmxUniverseBoundaryBehaviour = rule;
        context.commit();
    }
    // The columns of a view by name, each with the row's position.
    static QStringList layout(const Seg& set, uint32_t row)
    {
        QList<FieldSpec> specs;
        set.getFieldSpecs(specs);
        QStringList out;
        for (const FieldSpec& s : specs) {
            QString name;
            set.getFieldName(s.key, name, 0);
            // Positions count from 0 within the monitored universe, so address 1 is position 0. A
            // column without a channel, such as Name, is not in the map and is written without a
            // position.
            const auto found = set.positions(row).find(s.key);
            out << (found == set.positions(row).end() ? name : QStringLiteral("%1@%2").arg(name).arg(found->second));
        }
        return out;
    }
    // A 16 x 8 fixture control of `segments` segments per fixture.
    static ColourControl segmented(uint32_t fixture, uint8_t kind, uint16_t universe, uint16_t address,
                                   uint16_t segments, bool flip)
    {
        // The 1 before the segment count makes that count mean segments per fixture; with 0 there,
        // it means pixels per segment.
        return ColourControl(Control::ArtNet, universe, address, FIXTURE_ARRAY_ID, fixture, kind, 0, 1, segments, flip);
    }
};

}  // namespace

// Each hybrid control uses 2 + 1 + 2 x 3 = 9 channels. Flip reverses the order of the segments but
// leaves intensity and the switch in front, and red, green and blue in order within a segment.
TEST_F(PerModeViews, HybridColumnsFollowTheChannelsAndTheirFlip)
{
    addFixtures(2);
    addColourControl(0, segmented(0, Modes::Hybrid, 1, 1, 2, false));
    addColourControl(1, segmented(1, Modes::Hybrid, 1, 20, 2, true));
    Seg plain(Modes::Hybrid, 2, false, int32_t(Control::ArtNet), 1, FixtureLibrary::instance());
    plain.rebuildRows();
    // Two controls share the mode, segment count and universe; the flip setting alone separates
    // them, so each view gets one row.
    ASSERT_EQ(plain.getNumRows(), 1u);
    EXPECT_EQ(layout(plain, 0), (QStringList{"Name", "Intensity@0", "T6 Switch@2", "Segment 1 Red@3", "Segment 1 Green@4",
                                             "Segment 1 Blue@5", "Segment 2 Red@6", "Segment 2 Green@7",
                                             "Segment 2 Blue@8"}));
    Seg flipped(Modes::Hybrid, 2, true, int32_t(Control::ArtNet), 1, FixtureLibrary::instance());
    flipped.rebuildRows();
    ASSERT_EQ(flipped.getNumRows(), 1u);
    EXPECT_EQ(layout(flipped, 0), (QStringList{"Name", "Intensity@19", "T6 Switch@21", "Segment 2 Red@22",
                                               "Segment 2 Green@23", "Segment 2 Blue@24", "Segment 1 Red@25",
                                               "Segment 1 Green@26", "Segment 1 Blue@27"}));

    QByteArray universe(512, '\0');
    universe[0] = char(0x80);
    // Position 7 is green of segment 2 in the unflipped layout, and 64 of 255 is 25%.
    universe[7] = char(64);
    plain.setLiveBuffer(universe);
    Variant cell;
    plain.getData(0, Seg::columnKey(Seg::IntensityChannel, 0, false), cell);
    EXPECT_EQ(cell.as<IntVarData>()->value, 32768);
    plain.setDisplayMode(LiveDataSet::Percent);
    // The segment argument counts from 0, so 1 means segment 2. In percent mode the cell holds an
    // unrounded double instead of an integer.
    plain.getData(0, Seg::columnKey(Seg::Green, 1, false), cell);
    EXPECT_EQ(qRound(cell.as<DoubleVarData>()->value), 25);
}

// Four segments need 12 channels, and from 509 just four are left. Rule 0 fills them and splits
// segment 2 between universes. Rule 1 keeps segments whole, so position 511 stays unused and
// segment 2 starts the next universe, whose columns then run to position 8 instead of 7.
TEST_F(PerModeViews, PixelMapAcrossAUniverseEndUnderBothBoundaryRules)
{
    addFixtures(1);
    addColourControl(0, segmented(0, Modes::PixelMap, 1, 509, 4, false));
    struct Case {
        uint32_t rule;
        uint16_t universe;
        QStringList columns;
    } cases[] = {
        {0, 1, {"Name", "Segment 1 Red@508", "Segment 1 Green@509", "Segment 1 Blue@510", "Segment 2 Red@511"}},
        {0, 2, {"Name", "Segment 2 Green@0", "Segment 2 Blue@1", "Segment 3 Red@2", "Segment 3 Green@3",
                "Segment 3 Blue@4", "Segment 4 Red@5", "Segment 4 Green@6", "Segment 4 Blue@7"}},
        {1, 1, {"Name", "Segment 1 Red@508", "Segment 1 Green@509", "Segment 1 Blue@510"}},
        {1, 2, {"Name", "Segment 2 Red@0", "Segment 2 Green@1", "Segment 2 Blue@2", "Segment 3 Red@3",
                "Segment 3 Green@4", "Segment 3 Blue@5", "Segment 4 Red@6", "Segment 4 Green@7", "Segment 4 Blue@8"}},
    };
    for (const Case& c : cases) {
        setBoundaryRule(c.rule);
        Seg view(Modes::PixelMap, 4, false, int32_t(Control::ArtNet), c.universe, FixtureLibrary::instance());
        view.rebuildRows();
        ASSERT_EQ(view.getNumRows(), 1u) << c.rule << "/" << c.universe;
        EXPECT_EQ(layout(view, 0), c.columns) << c.rule << "/" << c.universe;
    }
    // The control ends in universe 2 under either rule, so a view of universe 3 has no row.
    Seg beyond(Modes::PixelMap, 4, false, int32_t(Control::ArtNet), 3, FixtureLibrary::instance());
    beyond.rebuildRows();
    EXPECT_EQ(beyond.getNumRows(), 0u);
}

// The columns come from the fixture type's DMX mode: a dimmer, then the colours of the first
// layer's four pixels, then the whites of the second layer's four.
TEST_F(PerModeViews, T6PlusColumnsFollowTheDmxModeAndNumberBackwardsWithFlip)
{
    FixtureLibrary library;
    library.addShowTemplate(dmxModeTemplate(), 280);
    const FixtureTemplate* par = library.findTemplate(kParKey);
    ASSERT_TRUE(par);
    {
        Archive::ChangeContext context;
        for (uint32_t id = 0; id < 2; ++id)
            Archive::addObject(FIXTURE_ARRAY_ID, id,
                               Archive::ObjectPtr(std::make_unique<Fixture>(*par, QVector<QSize>{QSize(4, 1), QSize(4, 1)}, QUuid::createUuid())));
        context.commit();
    }
    addColourControl(0, ColourControl(Control::sACN, 2, 10, FIXTURE_ARRAY_ID, 0, Modes::FixtureDmxMode, 1, 0, 0, false));
    addColourControl(1, ColourControl(Control::sACN, 2, 100, FIXTURE_ARRAY_ID, 1, Modes::FixtureDmxMode, 1, 0, 0, true));
    // The record describes the mode's layout without the flip, which is passed separately, so one
    // record taken from control 0 serves both views.
    const T6PlusModeRecord record =
        T6PlusModeRecord::forControl(*Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, 0), library);
    ASSERT_TRUE(record.valid);
    EXPECT_EQ(record.layerPixelCounts, (QVector<uint64_t>{4, 4}));

    auto names = [](const T6PlusLiveDataSet& set) {
        QStringList out;
        for (uint32_t k = 0; k < set.getNumColumns(); ++k) {
            QString name;
            set.getFieldName(k, name, 0);
            out << name;
        }
        return out;
    };
    T6PlusLiveDataSet plain(record, false, int32_t(Control::sACN), 2, library);
    plain.rebuildRows();
    ASSERT_EQ(plain.getNumRows(), 1u);
    const QStringList columns = names(plain);
    EXPECT_EQ(columns.mid(0, 5), (QStringList{"Name", "Dimmer", "1 Red", "1 Green", "1 Blue"}));
    // Name and Dimmer, then 4 x 3 colour columns, fill keys 0 to 13, so the whites begin at 14.
    EXPECT_EQ(columns.mid(14), (QStringList{"1 White", "2 White", "3 White", "4 White"}));
    QByteArray universe(512, '\0');
    universe[9] = char(0x12);
    universe[10] = char(0x34);
    universe[11] = char(200);  // 1 Red: start 9, after the 16-bit dimmer
    plain.setLiveBuffer(universe);
    Variant cell;
    // Keys in this view are plain column numbers: 1 is the dimmer, read from positions 9 and 10
    // with the high byte first, and 2 is the first pixel's red.
    plain.getData(0, 1, cell);
    EXPECT_EQ(cell.as<IntVarData>()->value, 0x1234);
    plain.getData(0, 2, cell);
    EXPECT_EQ(cell.as<IntVarData>()->value, 200);

    T6PlusLiveDataSet flipped(record, true, int32_t(Control::sACN), 2, library);
    flipped.rebuildRows();
    ASSERT_EQ(flipped.getNumRows(), 1u);
    // With flip, the first pixel channels in the universe belong to pixel 4, so the numbering
    // starts there while the dimmer keeps its place.
    EXPECT_EQ(names(flipped).mid(0, 5), (QStringList{"Name", "Dimmer", "4 Red", "4 Green", "4 Blue"}));
}
