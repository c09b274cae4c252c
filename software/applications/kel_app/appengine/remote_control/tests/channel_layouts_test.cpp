/*
 * Checks the channel lists and value texts shown for light controls, comparing them line by line
 * with literal English text. The cases go from fixed layouts through segment layouts to those
 * derived from a fixture's DMX mode. The last test covers the helper that appends the lines of a
 * single channel.
 */
#include "remote_control/channel_layouts.h"

#include "dmx_mode_template.h"

#include "show_objects/objects/colour_controls/control_targets.h"

#include <gtest/gtest.h>

using namespace RemoteControl;
using namespace ShowObjects::Control::Colour;

TEST(ChannelLayouts, FixedKindsAndSegments)
{
    const struct {
        uint8_t kind;
        QStringList lines;
    } cases[] = {
        {Intensity, {"Channel 1: Intensity"}},
        {Rgb, {"Channel 1: Red", "Channel 2: Green", "Channel 3: Blue"}},
        {Basic, {"Channel 1: Intensity Coarse", "Channel 2: Intensity Fine", "Channel 3: Red", "Channel 4: Green", "Channel 5: Blue"}},
        {ShowObjects::Control::Colour::GlobalControl, {"Channel 1: Freeze/Blackout/Test Pattern", "Channel 2: Preset Recall",
                         "Channel 3: Colour Temperature Coarse", "Channel 4: Colour Temperature Fine"}},
        {Hybrid, {"Channel 1: Intensity Coarse", "Channel 2: Intensity Fine", "Channel 3: T6 Switch", "Channel 4: Segment 1 Red",
                  "Channel 5: Segment 1 Green", "Channel 6: Segment 1 Blue", "..."}},
        {PixelMap, {"Channel 1: Segment 1 Red", "Channel 2: Segment 1 Green", "Channel 3: Segment 1 Blue", "..."}},
        {FixtureDmxMode, {}},
        {None, {}},
    };
    // The trace names the kind, as the loop would otherwise not tell which row failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(channelLayout(c.kind), c.lines);
    }
    // A flipped Pixel Map control of 10 segments starts at its last segment.
    EXPECT_EQ(segmentChannelLayout(PixelMap, 10),
              QStringList({"Channel 1: Segment 10 Red", "Channel 2: Segment 10 Green", "Channel 3: Segment 10 Blue", "..."}));
    // Rgb has no segments, so asking for its segment layout gives an empty list.
    EXPECT_EQ(segmentChannelLayout(Rgb, 1), QStringList());
}

TEST(ChannelLayouts, GlobalControlValueRanges)
{
    const QStringList lines = screenModeValueText().split('\n');
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines.first(), "0-127 (0-50%): Default");
    EXPECT_EQ(lines.at(1), "128-135 (50-52%): Freeze");
    EXPECT_EQ(lines.at(7), "176-183 (69-71%): Blue");
    EXPECT_EQ(lines.last(), "240-247 (94-96%): Alignment Bar");
    EXPECT_TRUE(presetRecallText().startsWith("0-50 (0-20%): No Effect\n"));
}

TEST(ChannelLayouts, FixtureDmxModeLayerGroups)
{
    const FixtureTemplate par = RemoteControlTest::dmxModeTemplate();
    ShowObjects::ControlTargetLayout target;
    target.fixtureTemplate = &par;
    target.pixelCounts = {4, 2};

    // Layer 0: 4 pixels x 3 channels from channel 3; layer 1: 2 pixels x 1 from channel 15.
    const QStringList plain = {"Channel 1: Dimmer Coarse", "Channel 2: Dimmer Fine", "Channel 3: Red 1", "Channel 4: Green 1",
                               "Channel 5: Blue 1",        "...",                    "Channel 15: White 1", "..."};
    EXPECT_EQ(dmxModeChannelLayout(1, target, false), plain);
    // Flipped: the label is the group's channel count over its entries.
    const QStringList flipped = dmxModeChannelLayout(1, target, true);
    // Layer 0 has 4 x 3 = 12 channels in groups of 3, so its flipped numbering starts at 12 / 3 =
    // 4; layer 1 has 2 channels in groups of 1 and starts at 2.
    EXPECT_EQ(flipped.at(2), "Channel 3: Red 4");
    EXPECT_EQ(flipped.at(6), "Channel 15: White 2");

    EXPECT_EQ(dmxModeChannelLayout(3, target, false), QStringList({"Channel 1: Red", "Channel 2: Green", "Channel 3: Blue"}));
    // An index without a mode, a target without pixel counts and a default-made target each give
    // an empty list.
    EXPECT_TRUE(dmxModeChannelLayout(9, target, false).isEmpty());
    target.pixelCounts.clear();
    EXPECT_TRUE(dmxModeChannelLayout(1, target, false).isEmpty());
    EXPECT_TRUE(dmxModeChannelLayout(1, ShowObjects::ControlTargetLayout(), false).isEmpty());
}

TEST(ChannelLayouts, ChannelNamesAreNotFormatPlaceholders)
{
    QStringList lines;
    // The channel name and the suffix both hold place markers that must survive the formatting.
    // The 16-bit channel takes 7 and 8, so the next free channel returned is 9.
    EXPECT_EQ(appendChannelLines(lines, {"%1 Tilt", DmxChannel::BitDepth_16}, 7, "%2"), 9u);
    EXPECT_EQ(lines, QStringList({"Channel 7: %1 Tilt %2 Coarse", "Channel 8: %1 Tilt %2 Fine"}));
}
