/*
 * Produces the text that explains remote control channels to a user: which channel does what, and
 * which values select which function. Fixed kinds have their lines written out, while segment
 * kinds and DMX modes are numbered by a running channel count starting at 1. Long repeating
 * layouts show one sample followed by "..." instead of every pixel. An empty list means there is
 * no layout to show.
 */
#include "remote_control/channel_layouts.h"

#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/colour_controls/control_targets.h"

#include <QObject>
#include <limits>

namespace RemoteControl {

using namespace ShowObjects::Control::Colour;

// Segment kinds are passed on with segment 1 as the sample; an unknown kind gives an empty list.
QStringList channelLayout(uint8_t kind)
{
    switch (kind) {
    case Intensity: return {QObject::tr("Channel 1: Intensity")};
    case Rgb: return {QObject::tr("Channel 1: Red"), QObject::tr("Channel 2: Green"), QObject::tr("Channel 3: Blue")};
    case Basic:
        return {QObject::tr("Channel 1: Intensity Coarse"), QObject::tr("Channel 2: Intensity Fine"),
                QObject::tr("Channel 3: Red"), QObject::tr("Channel 4: Green"), QObject::tr("Channel 5: Blue")};
    case ShowObjects::Control::Colour::GlobalControl:
        return {QObject::tr("Channel 1: Freeze/Blackout/Test Pattern"), QObject::tr("Channel 2: Preset Recall"),
                QObject::tr("Channel 3: Colour Temperature Coarse"), QObject::tr("Channel 4: Colour Temperature Fine")};
    case Hybrid:
    case PixelMap: return segmentChannelLayout(kind, 1);
    default: return {};
    }
}

// firstSegment changes only the label, not the channel numbers. PixelMap with segment 5 starts at
// "Channel 1: Segment 5 Red", while Hybrid has three leading channels and so starts its colours at
// channel 4.
QStringList segmentChannelLayout(uint8_t kind, uint32_t firstSegment)
{
    QStringList lines;
    uint32_t channel = 1;
    if (kind == Hybrid) {
        lines << QObject::tr("Channel 1: Intensity Coarse") << QObject::tr("Channel 2: Intensity Fine")
              << QObject::tr("Channel 3: T6 Switch");
        channel = 4;
    } else if (kind != PixelMap) {
        return lines;
    }
    lines << QObject::tr("Channel %1: Segment %2 Red").arg(channel).arg(firstSegment)
          << QObject::tr("Channel %1: Segment %2 Green").arg(channel + 1).arg(firstSegment)
          << QObject::tr("Channel %1: Segment %2 Blue").arg(channel + 2).arg(firstSegment) << QStringLiteral("...");
    return lines;
}

// Returns the next free channel, which the caller feeds into the next call. A 16-bit entry at
// channel 5 fills 5 and 6 and returns 7; an 8-bit one returns 6.
uint32_t appendChannelLines(QStringList& lines, const DmxChannel& channel, uint32_t channelNumber, const QString& label)
{
    const QString name = label.isEmpty() ? channel.name : channel.name + QLatin1Char(' ') + label;
    if (channel.bitDepth == DmxChannel::BitDepth_16) {
        // Both values go into one arg() call, so a channel name that itself contains a marker like
        // %1 is left as it is.
        lines << QObject::tr("Channel %1: %2 Coarse").arg(QString::number(channelNumber), name)
              << QObject::tr("Channel %1: %2 Fine").arg(QString::number(channelNumber + 1), name);
        return channelNumber + 2;
    }
    lines << QObject::tr("Channel %1: %2").arg(QString::number(channelNumber), name);
    return channelNumber + 1;
}

QStringList dmxModeChannelLayout(uint8_t dmxModeValue, const ShowObjects::ControlTargetLayout& target, bool pixelOrderFlipped)
{
    QStringList lines;
    if (!target.fixtureTemplate || target.pixelCounts.isEmpty())
        return lines;
    const std::optional<DmxMode> mode = target.fixtureTemplate->dmxMode(dmxModeValue);
    if (!mode)
        return lines;
    uint32_t channel = 1;
    for (const DmxChannel& entry : mode->channels)
        channel = appendChannelLines(lines, entry, channel);
    // Writes one pixel's entries per layer, then jumps over the rest. A layer starting at channel
    // 4 with a total of 384 makes the next one start at 388, whatever number of lines was written.
    for (const auto& group : mode->layerChannels) {
        const uint32_t groupStart = channel;
        const uint64_t pixels = target.pixelCounts.value(group.first, 0);
        // The count takes 32 bits, so a larger pixel number is capped first; a plain cast would
        // wrap it to a small one.
        const uint32_t total = mode->layerChannelCount(
            group.first, uint32_t(std::min<uint64_t>(pixels, std::numeric_limits<uint32_t>::max()))).value_or(0);
        uint32_t label = 1;
        // The emptiness check also keeps the division below from dividing by zero.
        if (pixelOrderFlipped && !group.second.isEmpty())
            label = total / uint32_t(group.second.size());
        for (const DmxChannel& entry : group.second)
            channel = appendChannelLines(lines, entry, channel, QString::number(label));
        lines << QStringLiteral("...");
        channel = groupStart + total;
    }
    return lines;
}

// Above the default range each state takes eight values: Freeze is 128-135 and Alignment Bar, at i
// = 14, is 240-247. The loop bound must match the number of names. Only the first line is
// translated.
QString screenModeValueText()
{
    static const char* const states[] = {"Freeze",          "Blackout",      "Panel Number",       "White",
                                         "Red",             "Green",         "Blue",               "Intensity Gradient",
                                         "Red Gradient",    "Green Gradient", "Blue Gradient",     "RGB Bars",
                                         "Scrolling Greyscale", "Scrolling Lines", "Alignment Bar"};
    QString text = QObject::tr("0-127 (0-50%): Default");
    for (uint32_t i = 0; i < 15; ++i) {
        const uint32_t first = 128 + 8 * i;
        text += QStringLiteral("\n%1-%2 (%3-%4%): %5")
                    .arg(first)
                    .arg(first + 7)
                    .arg((12800 + 800 * i) / 255)
                    .arg((13500 + 800 * i) / 255)
                    .arg(QLatin1String(states[i]));
    }
    return text;
}

// The ranges are typed out, not computed, so a change to the preset mapping has to be made here by
// hand. Translations are found by this exact text, line breaks included.
QString presetRecallText()
{
    return QObject::tr("0-50 (0-20%): No Effect\n51-54 (20-21%): Preset 1\n55-59 (22-23%): Preset 2\netc.");
}

}  // namespace RemoteControl
