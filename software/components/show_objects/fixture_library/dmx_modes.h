#pragma once

#include <QList>
#include <QString>
#include <QVector>
#include <cstdint>
#include <map>
#include <optional>

struct DmxChannel
{
    enum BitDepth : uint8_t { BitDepth_8 = 0, BitDepth_16 = 1 };

    QString name;
    uint8_t bitDepth = BitDepth_8;

    int width() const { return bitDepth == BitDepth_16 ? 2 : 1; }
    bool operator==(const DmxChannel &o) const { return name == o.name && bitDepth == o.bitDepth; }
};

// One DMX personality of a fixture type: channels once per fixture, and per layer
// channels repeated for every segment of pixelsPerSegment pixels.
struct DmxMode
{
    uint8_t value = 255;
    QVector<DmxChannel> channels;
    std::map<uint8_t, QVector<DmxChannel>> layerChannels;
    std::optional<uint8_t> legacyMode;
    std::optional<uint16_t> pixelsPerSegment;
    std::optional<QString> gdtfMode;

    bool hasChannels() const { return !channels.isEmpty() || !layerChannels.empty(); }
    bool isSegmented() const { return !layerChannels.empty(); }
    void addLayerChannel(uint8_t layer, const DmxChannel &channel);

    // Channels the mode needs for the given pixel count of each layer; empty when
    // that cannot be determined.
    std::optional<uint32_t> channelCount(const QVector<uint32_t> &layerPixelCounts) const;
    std::optional<uint32_t> layerChannelCount(uint8_t layer, uint32_t pixelCount) const;

    bool operator==(const DmxMode &o) const;
};

struct DmxModes
{
    QVector<DmxMode> modes;
    uint8_t modeFeatureId = 255;
    uint8_t overrideFeatureId = 255;
    std::optional<uint8_t> pixelFlipFeatureId;
    std::optional<QString> gdtfSpec;

    std::optional<QString> gdtfModeForLegacy(uint8_t legacyType,
                                             std::optional<uint16_t> pixelsPerSegment) const;

    bool operator==(const DmxModes &o) const;
};
