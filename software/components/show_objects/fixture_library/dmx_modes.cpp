/*
 * Works out how many DMX channels a mode occupies and finds the GDTF mode that belongs to a legacy
 * mode number. Widths are summed per channel list, a 16-bit channel counting as two; a layer's sum
 * is then repeated for each segment of its pixels, with a partly filled segment counted as a whole
 * one. Counts that cannot be determined come back empty, not as zero.
 */
#include "fixture_library/dmx_modes.h"

namespace {

uint32_t summedWidth(const QVector<DmxChannel> &channels)
{
    uint32_t width = 0;
    for (const DmxChannel &channel : channels)
        width += uint32_t(channel.width());
    return width;
}

// Rounds up: 10 pixels in segments of 4 give (10 + 3) / 4 = 3. The divisor must not be zero, which
// both callers rule out first.
uint64_t ceilDiv(uint64_t value, uint64_t divisor)
{
    return (value + divisor - 1) / divisor;
}

} // namespace

void DmxMode::addLayerChannel(uint8_t layer, const DmxChannel &channel)
{
    layerChannels[layer].append(channel);
}

std::optional<uint32_t> DmxMode::channelCount(const QVector<uint32_t> &layerPixelCounts) const
{
    if (!hasChannels())
        return std::nullopt;
    if (!layerChannels.empty()) {
        // The map is sorted, so its last key is the highest layer; if that one has a pixel count,
        // the lookups in the loop below stay in range.
        const int largestLayer = layerChannels.rbegin()->first;
        if (largestLayer >= layerPixelCounts.size() || !pixelsPerSegment)
            return std::nullopt;
    }
    if (pixelsPerSegment && *pixelsPerSegment == 0)
        return std::nullopt;
    const uint64_t perSegment = pixelsPerSegment ? *pixelsPerSegment : 1;
    uint64_t count = summedWidth(channels);
    // With fixture channels 2 wide and one layer 3 wide, 10 pixels at 4 per segment need 2 + 3 * 3
    // = 11 channels.
    for (const auto &[layer, list] : layerChannels)
        count += uint64_t(summedWidth(list)) * ceilDiv(layerPixelCounts[layer], perSegment);
    return uint32_t(count);
}

std::optional<uint32_t> DmxMode::layerChannelCount(uint8_t layer, uint32_t pixelCount) const
{
    const auto entry = layerChannels.find(layer);
    if (entry == layerChannels.end() || entry->second.isEmpty() || !pixelsPerSegment
        || *pixelsPerSegment == 0)
        return std::nullopt;
    return uint32_t(uint64_t(summedWidth(entry->second)) * ceilDiv(pixelCount, *pixelsPerSegment));
}

bool DmxMode::operator==(const DmxMode &o) const
{
    return value == o.value && channels == o.channels && layerChannels == o.layerChannels
        && legacyMode == o.legacyMode && pixelsPerSegment == o.pixelsPerSegment
        && gdtfMode == o.gdtfMode;
}

std::optional<QString> DmxModes::gdtfModeForLegacy(uint8_t legacyType,
                                                   std::optional<uint16_t> perSegment) const
{
    for (const DmxMode &mode : modes) {
        // A mode without a segment size matches whatever size is asked for. The first match in
        // list order decides, even when it carries no GDTF mode.
        if (mode.legacyMode && *mode.legacyMode == legacyType
            && (!mode.pixelsPerSegment || mode.pixelsPerSegment == perSegment))
            return mode.gdtfMode;
    }
    return std::nullopt;
}

bool DmxModes::operator==(const DmxModes &o) const
{
    return modes == o.modes && modeFeatureId == o.modeFeatureId
        && overrideFeatureId == o.overrideFeatureId && pixelFlipFeatureId == o.pixelFlipFeatureId
        && gdtfSpec == o.gdtfSpec;
}
