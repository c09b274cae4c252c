/*
 * Tests the live tables, which turn a copy of a universe's bytes into readable values, and the
 * motion control tables, which patch and configure axes. Live views are given a mode, a protocol
 * and a universe, and then a buffer through setLiveBuffer; the cells are read back as text. The
 * motion tests send edits through two tables over the same controls and check the archive and the
 * undo stack. Changes to the show made behind a table's back are passed on by calling its
 * on...Changed method. The input dialog's limits are checked last.
 */
#include "remote_control_show.h"

#include "remote_control/control_input_dialog.h"
#include "remote_control/live_data_sets.h"
#include "remote_control/motion_controls_data_sets.h"
#include "remote_control/remote_control_cells.h"
#include "remote_control/segment_settings.h"

#include <QCheckBox>
#include <QComboBox>

#include "archive_commands/archive_commands.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/global_control.h"

#include "pylon_core/archive/archive.h"

#include <QComboBox>
#include <QSpinBox>

using namespace RemoteControl;
using namespace RemoteControlTest;
using namespace ShowObjects;
namespace Modes = ShowObjects::Control::Colour;
using ShowObjects::Control::Universe;

namespace {

class LiveTables : public RemoteControlShow {};

class MotionTables : public RemoteControlShow {
protected:
    Archive::TypedObjectPtr<MotionControl> control(uint32_t id) const
    {
        return Archive::getObject<MotionControl>(MOTION_CONTROL_ARRAY_ID, id);
    }
    // Names are gathered in the order of the field specs, so a comparison covers the order of the
    // columns as well as their presence.
    static QStringList fieldNames(const DataSet& set)
    {
        QList<FieldSpec> specs;
        set.getFieldSpecs(specs);
        QStringList names;
        for (const FieldSpec& s : specs) {
            QString name;
            set.getFieldName(s.key, name, 0);
            names << name;
        }
        return names;
    }
};

}  // namespace

// Walks one control through a full buffer, a short one and an empty one, in both display modes.
TEST_F(LiveTables, BasicControlShowsTheBytesReceivedAsValuesAndPercent)
{
    addFixtures(1);
    addColourControl(0, fixtureControl(0, Modes::Basic, Control::ArtNet, 3, 10));
    ColourControlsLiveDataSet basic(Modes::Basic, int32_t(Control::DMX), 0);
    EXPECT_EQ(basic.getNumRows(), 0u);
    // The view began on DMX, where this control is not patched; moving it to the control's input
    // brings the row in without a separate rebuild.
    basic.setUniverse(int32_t(Control::ArtNet), 3);
    ASSERT_EQ(basic.getNumRows(), 1u);

    QByteArray universe(512, '\0');
    const char bytes[] = {'\x80', '\x00', '\xFF', '\x00', '\x40'};
    // Address 10 counts from 1, so its first byte is at index 9. The length is passed because the
    // data holds zero bytes, at which a plain C string would end.
    universe.replace(9, 5, bytes, 5);
    basic.setLiveBuffer(universe);
    // Key 4 is the 16-bit intensity, high byte first: 0x80 0x00 is 32768, about 50% of 65535. Keys
    // 5 to 7 are one-byte colours, so 0x40 is 64, or 25% of 255.
    const FieldKey fields[] = {4, 5, 6, 7};
    const char* values[] = {"32768", "255", "0", "64"};
    const char* percent[] = {"50%", "100%", "0%", "25%"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cellText(basic, 0, fields[i]), values[i]);
    basic.setDisplayMode(LiveDataSet::Percent);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cellText(basic, 0, fields[i]), percent[i]);

    // Nothing received, or a short copy: zeros, never a read past the data.
    basic.setLiveBuffer(QByteArray(10, '\xFF'));
    // Just the intensity's high byte, at index 9, is present. The missing low byte counts as zero,
    // so the value is 0xFF00 = 65280, or 99.6%, which rounds to 100%.
    EXPECT_EQ(cellText(basic, 0, 4), "100%");
    EXPECT_EQ(cellText(basic, 0, 7), "0%");
    basic.setLiveBuffer(QByteArray());
    EXPECT_EQ(cellText(basic, 0, 5), "0%");
}

// From 510 the intensity fills 510 and 511, red takes 512, and green and blue fall outside. From 0
// the intensity would need channels 0 and 1, so the whole value is empty although channel 1
// exists, and red starts at channel 2.
TEST_F(LiveTables, ChannelsOutsideTheUniverseOfADamagedShowAreEmpty)
{
    addFixtures(2);
    addColourControl(0, fixtureControl(0, Modes::Basic, Control::ArtNet, 1, 510));  // blue would be channel 514
    addColourControl(1, fixtureControl(1, Modes::Basic, Control::ArtNet, 1, 0));    // intensity from channel 0
    ColourControlsLiveDataSet basic(Modes::Basic, int32_t(Control::ArtNet), 1);
    basic.setLiveBuffer(QByteArray(512, '\x10'));
    ASSERT_EQ(basic.getNumRows(), 2u);
    // 4112 is 0x1010, two bytes of 0x10 read as one 16-bit value.
    const char* expected[][4] = {{"4112", "16", "<none>", "<none>"}, {"<none>", "16", "16", "16"}};
    for (uint32_t row = 0; row < 2; ++row)
        for (FieldKey key = 4; key <= 7; ++key)
            EXPECT_EQ(cellText(basic, row, key), expected[row][key - 4]) << row << "/" << key;
}

// The global control is listed whatever universe is being monitored, but not before it is patched.
TEST_F(LiveTables, GlobalViewListsThePatchedGlobalControlInAnyUniverse)
{
    ColourControlsLiveDataSet global(Modes::GlobalControl, int32_t(Control::DMX), 0);
    EXPECT_EQ(global.getNumRows(), 0u);
    setGlobalControl(5);
    // The view was built before the patch, so it has to be told before the row appears.
    global.onGlobalControlChanged();
    EXPECT_EQ(global.getNumRows(), 1u);
    global.setUniverse(int32_t(Control::sACN), 40);
    EXPECT_EQ(global.getNumRows(), 1u);
    EXPECT_EQ(cellText(global, 0, 0), Modes::modeDisplayText(Modes::GlobalControl));
    EXPECT_EQ(global.getNumColumns(), 4u);
}

// Protocol, universe and mode must all match for a control to be listed. Controls 1, 2 and 3 each
// differ from control 0 in one of them.
TEST_F(LiveTables, EachViewListsItsKindInTheMonitoredUniverseOnly)
{
    addFixtures(4);
    addColourControl(0, fixtureControl(0, Modes::Rgb, Control::ArtNet, 1, 1));
    addColourControl(1, fixtureControl(1, Modes::Rgb, Control::ArtNet, 2, 1));
    addColourControl(2, fixtureControl(2, Modes::Intensity, Control::ArtNet, 1, 4));
    addColourControl(3, fixtureControl(3, Modes::Rgb, Control::sACN, 1, 1));
    ColourControlsLiveDataSet rgb(Modes::Rgb, int32_t(Control::ArtNet), 1);
    ASSERT_EQ(rgb.getNumRows(), 1u);
    EXPECT_EQ(rgb.controlIdAt(0), 0);
    EXPECT_EQ(rgb.getNumColumns(), 4u);
    RowKey row;
    rgb.getRowKey(0, row);
    // Deleting a live row deletes the control from the show, not just from the view: four controls
    // become three. The view drops its row once it is told of the change.
    rgb.deleteRows({row});
    EXPECT_EQ(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID), 3u);
    rgb.onColourControlsChanged();
    EXPECT_EQ(rgb.getNumRows(), 0u);
}

// A motion control uses two channels for each of its three axes, so one starting at 1 ends at 6.
// In the configure table, row 0 is the control and row 1 + n is axis n; row 3 therefore shows
// channels 5-6.
TEST_F(MotionTables, DmxControlRowsShowChannelsPerAxis)
{
    addFixtures(1);
    addMotionControl(0, MotionControl(Control::ArtNet, 1, FIXTURE_ARRAY_ID, 0));
    MotionControlsDataSet patch;
    MotionControlsConfigureDataSet configure;
    ASSERT_EQ(patch.getNumRows(), 1u);
    EXPECT_EQ(cellText(patch, 0, MotionControlsDataSet::Name), "1: F0");
    EXPECT_EQ(cellText(patch, 0, MotionControlsDataSet::Address), "1");
    EXPECT_EQ(cellText(patch, 0, MotionControlsDataSet::LastUsed), "6");
    ASSERT_EQ(configure.getNumRows(), 4u);
    const char* names[] = {"1: F0", "    X Position", "    Y Position", "    Rotation"};
    const char* channels[] = {"<none>", "1-2", "3-4", "5-6"};
    for (uint32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(cellText(configure, r, MotionControlsConfigureDataSet::Name), names[r]);
        EXPECT_EQ(cellText(configure, r, MotionControlsConfigureDataSet::Address), channels[r]);
    }
}

// Moving between DMX-type inputs keeps the columns. Entering or leaving K2 replaces them and must
// announce one reset, while setting K2 again must announce none.
TEST_F(MotionTables, K2InputChangesTheColumnsAndOnlyK2ResetsThem)
{
    setProjectInputs(Universe::artNet(1), Universe::artNet(1));
    MotionControlsDataSet patch;
    MotionControlsConfigureDataSet configure;
    EXPECT_EQ(fieldNames(patch), (QStringList{"Name", "Address", "Last Used"}));
    struct Step {
        Universe input;
        bool reset;
    } steps[] = {{Universe::sacn(4), false}, {Universe::k2(), true}, {Universe::k2(), false}, {Universe::artNet(2), true}};
    // Counts notifications that carry the reset flag and ignores the others, as the flags are a
    // bit mask.
    struct Counter : DataSetSubscriber {
        int resets = 0;
        void dataChanged(uint32_t flags) override { resets += (flags & DataSet::FIELDS_RESET) ? 1 : 0; }
    } counter;
    patch.subscribe(&counter);
    for (const Step& s : steps) {
        const int before = counter.resets;
        setProjectInputs(Universe::artNet(1), s.input);
        patch.onProjectPropertiesChanged();
        configure.onProjectPropertiesChanged();
        EXPECT_EQ(counter.resets - before, s.reset ? 1 : 0);
        if (s.input == Universe::k2()) {
            EXPECT_EQ(fieldNames(patch), (QStringList{"Name", "Construct"}));
            EXPECT_EQ(fieldNames(configure), (QStringList{"Name", "Construct", "Axis", "Value", "Offset", "Position"}));
        }
    }
    // The counter is declared after the table and so is destroyed before it. It is taken off here
    // so that the table does not keep a pointer to a dead object.
    patch.unsubscribe(&counter);
}

// Positions are stored in whole pixels, 5.21 mm each, and both the shown and the stored number are
// rounded. Typing back the number on display can therefore change the value: 100 px shows as 21
// inches, and entering 21 stores 102.
TEST_F(MotionTables, PositionsConvertToTheChosenUnitAndBack)
{
    addFixtures(1);
    MotionControl motion(Control::ArtNet, 1, FIXTURE_ARRAY_ID, 0);
    motion.dmxAxes[0].minPosition = 100;
    addMotionControl(0, motion);
    MotionControlsConfigureDataSet configure;
    struct Case {
        uint32_t unit;
        const char* shown;
        int32_t entered;
        int16_t stored;
    } cases[] = {
        {2, "21\"", 21, 102},   // 100 x 0.0393700787 x 5.21 = 20.5; 21 / 0.2051 = 102.4
        {1, "100px", 250, 250},
        {0, "521mm", 1042, 200},
        {3, "2'", 2, 117},      // feet: 100 px = 1.71 ft; 2 ft = 116.99 px
        {4, "1m", 1, 192},      // metres: 0.521 m; 1 m = 191.9 px
    };
    for (const Case& c : cases) {
        configure.setPositionUnits(c.unit);
        EXPECT_EQ(cellText(configure, 1, MotionControlsConfigureDataSet::MinPosition), c.shown) << c.unit;
        configure.setData(oneEdit(1, MotionControlsConfigureDataSet::MinPosition, new IntVarData(c.entered)));
        EXPECT_EQ(control(0)->dmxAxes[0].minPosition, c.stored) << c.unit;
        // Returns the position to 100 px, from which each case's shown text is worked out.
        ArchiveCommands::undo();
    }
    // In pixels the entry is not scaled, so 40000 meets the 16-bit limit of 32767 directly.
    configure.setPositionUnits(1);
    // Outside 16 bits: refused, never wrapped.
    configure.setData(oneEdit(1, MotionControlsConfigureDataSet::MinPosition, new IntVarData(40000)));
    EXPECT_EQ(control(0)->dmxAxes[0].minPosition, 100);
}

// Covers both ends of the accepted ranges in the two motion tables, then the undo steps and the
// deletion.
TEST_F(MotionTables, RefusedEntriesChangeNothingAndEachCellIsOneStep)
{
    addFixtures(2);
    addMotionControl(0, MotionControl(Control::ArtNet, 1, FIXTURE_ARRAY_ID, 0));
    addMotionControl(1, MotionControl(Control::ArtNet, 7, FIXTURE_ARRAY_ID, 1));
    MotionControlsDataSet patch;
    MotionControlsConfigureDataSet configure;

    configure.setData(oneEdit(1, MotionControlsConfigureDataSet::MinValue, new UIntVarData(70000)));
    patch.setData(oneEdit(0, MotionControlsDataSet::Address, new UIntVarData(0)));
    // Six channels from 508 would end at 513, so 507 is the highest start that fits.
    patch.setData(oneEdit(0, MotionControlsDataSet::Address, new UIntVarData(508)));
    // Cut to 16 bits this would become 1, which is a valid address, so it has to be refused before
    // it is narrowed.
    patch.setData(oneEdit(0, MotionControlsDataSet::Address, new UIntVarData(65537)));
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(control(0)->address, 1);
    EXPECT_EQ(control(0)->dmxAxes[0].minValue, 0);

    configure.setData(oneEdit(1, MotionControlsConfigureDataSet::MinValue, new UIntVarData(10)));
    configure.setData(oneEdit(2, MotionControlsConfigureDataSet::MaxValue, new UIntVarData(20)));
    configure.setData(oneEdit(3, MotionControlsConfigureDataSet::MaxPosition, new IntVarData(90)));
    EXPECT_EQ(stack.count(), 3);
    ArchiveCommands::undo();
    // The undo takes back the last of the three edits, the one on axis 2. The edit on axis 1 stays
    // in place.
    EXPECT_EQ(control(0)->dmxAxes[2].maxPosition, 0);
    EXPECT_EQ(control(0)->dmxAxes[1].maxValue, 20);

    QList<RowKey> rows;
    for (uint32_t r = 0; r < 4; ++r) {
        RowKey key;
        configure.getRowKey(r, key);
        rows << key;
    }
    // The four rows, one for the control and three for its axes, belong to the same control.
    // Naming them together deletes that one control and leaves the other.
    configure.deleteRows(rows);
    EXPECT_FALSE(control(0));
    EXPECT_TRUE(control(1));
    EXPECT_EQ(stack.text(stack.index() - 1), "Delete Motion Controls");
}

// The first universe must leave room for the rest of the control's span, so the spin box's maximum
// drops as the span grows.
TEST_F(MotionTables, ControlInputDialogLimitsTheFirstUniverseBySpan)
{
    addFixtures(2);
    // 16 x 8 Pixel Map, one pixel per segment, from 300: 384 channels reach into the next universe.
    addColourControl(0, ColourControl(Control::sACN, 12, 300, FIXTURE_ARRAY_ID, 0, Modes::PixelMap, 0, 0, 1, false));
    addColourControl(1, ColourControl(-1, 0, 1, FIXTURE_ARRAY_ID, 1, Modes::Rgb, 0, 0, 0, false));
    {
        ControlInputDialog dialog({0});
        // 300 + 384 - 1 = 683, which is 171 channels into a second universe. With a span of 2 the
        // highest start is one below sACN's last universe, 63999.
        EXPECT_EQ(dialog.span(), 2);
        EXPECT_EQ(dialog.controlComboBox()->currentText(), "sACN");
        EXPECT_EQ(dialog.universeSpinBox()->value(), 12);
        EXPECT_EQ(dialog.universeSpinBox()->maximum(), 63998);
        EXPECT_TRUE(dialog.universeSpinBox()->isEnabled());
    }
    {
        ControlInputDialog dialog({1});
        // Protocol -1 is shown as DMX, which has no universe number to choose, hence the disabled
        // box.
        EXPECT_EQ(dialog.controlComboBox()->currentText(), "DMX");
        EXPECT_FALSE(dialog.universeSpinBox()->isEnabled());
        dialog.controlComboBox()->setCurrentIndex(dialog.controlComboBox()->findText("Art-Net"));
        EXPECT_TRUE(dialog.universeSpinBox()->isEnabled());
        EXPECT_EQ(dialog.universeSpinBox()->maximum(), 32768);
    }
    {
        // The input shown comes from the first id, while the span is the largest among the
        // controls. Id 99 does not exist and adds nothing.
        ControlInputDialog dialog({1, 0, 99});
        EXPECT_EQ(dialog.span(), 2);
        EXPECT_EQ(dialog.protocol(), int32_t(Control::DMX));
        dialog.universeSpinBox()->setValue(5);
        // With DMX chosen the dialog reports universe 0, whatever number the spin box holds.
        EXPECT_EQ(dialog.universe(), 0);
        EXPECT_EQ(dialog.controlComboBox()->findText("K2"), -1);
    }
}
