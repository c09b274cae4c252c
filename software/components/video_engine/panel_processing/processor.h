#pragma once

#include "panel_processing/fixture_cache_entry.h"
#include "panel_processing/frame_parameters.h"

#include "highlight/highlight_snapshot.h"
#include "network_comms/codec/device_messages.h"

#include <QObject>
#include <QSize>

#include <bitset>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class HighlightState;

namespace Video {
class DmxOverrides;
struct OverrideSnapshot;
} // namespace Video

namespace PanelProcessing {

// Per-frame work on the fixture slots, on the video thread: fills every slot's working
// buffer by the video mode, lays DMX pixel data, highlights and colour scales over it, and
// packs the result into device pixel-data messages for the packet callback.
class Processor : public QObject
{
    Q_OBJECT

public:
    // Result bits of `buildPackets`.
    enum Result : int { NeedsFrameSync = 1, PixelMapData = 2 };

    // Returns whether any packet went out. Packets must be consumed before it returns.
    using PacketCallback = std::function<bool(T6PixelDataPacket *packets, unsigned count, uint64_t destination)>;
    using FixtureCheck = std::function<bool(FixtureCacheEntry &slot, const std::bitset<50> &changedMotion)>;

    static constexpr int kFixturePacketCapacity = 256;
    static constexpr uint32_t kPayloadBytes = kPixelDataPacketSize - kPixelDataHeaderSize;

    Processor(FixtureSlots *slotTable, std::shared_ptr<HighlightState> highlightState,
              std::shared_ptr<Video::DmxOverrides> overrides, int maxControlUniverses, QObject *parent = nullptr);
    ~Processor() override;

    uint8_t *allocateLiveControlBuffer();
    uint8_t *liveControlBuffer() const { return m_liveControlBuffer.get(); }
    size_t liveControlBufferSize() const { return size_t(m_maxControlUniverses) * 512; }

    int buildPackets(FrameParameters &p);

    void setFixtureCheck(FixtureCheck check) { m_fixtureCheck = std::move(check); }
    void setPacketCallback(PacketCallback callback) { m_packetCallback = std::move(callback); }
    void setTestPatternPeriod(int period) { m_testPatternPeriod = period > 0 ? period : 1; }
    void setTestPatternSize(const QSize &workspace);
    QSize testPatternSize() const { return m_testPatternSize; }
    // The workspace-sized test-pattern frame, null before the first is drawn.
    std::shared_ptr<const std::vector<uint8_t>> testPatternImage() const { return m_testPattern; }
    void releaseTestPatternImage() { m_testPattern.reset(); }

private:
    struct FrameState;

    void applyPixelMap(FixtureCacheEntry &slot);
    void applyHighlight(uint32_t slotIndex, FixtureCacheEntry &slot, const HighlightSnapshot &highlight);
    void computeColourScales(const FixtureCacheEntry &slot, const FrameParameters &p, const FrameState &state,
                             uint32_t &red, uint32_t &green, uint32_t &blue) const;
    unsigned buildFixturePackets(const FixtureCacheEntry &slot, const FrameParameters &p, const FrameState &state,
                                 size_t layerLimit);
    // A single device whose layer fits one packet, waiting to be packed with its neighbours.
    struct Destination
    {
        uint64_t mac;
        uint8_t index;
        uint32_t slot;
    };

    bool packDestinations(const FrameParameters &p, const FrameState &state);
    bool buildDevicePacket(const Destination *begin, const Destination *end, const FrameParameters &p,
                           const FrameState &state);
    bool sendDeviceDataBlock(const FixtureCacheEntry &slot, const FrameParameters &p);
    void drawTestPattern(const FrameParameters &p);
    void prefetchNextFixture(uint32_t current, const FrameParameters &p) const;
    uint32_t channel(const FixtureCacheEntry &slot, int kind, int component) const;
    // Where a segment's triple begins when the next would begin at `at` (a live-buffer offset,
    // never negative): under the keep rule a triple that would straddle two universes starts
    // the next one.
    static int64_t segmentStart(int64_t at, bool keepRgbOnUniverse)
    {
        const int64_t inUniverse = at & 511;
        return keepRgbOnUniverse && inUniverse > 509 ? at + 512 - inUniverse : at;
    }

    FixtureSlots *m_slots;
    std::shared_ptr<HighlightState> m_highlightState;
    std::shared_ptr<Video::DmxOverrides> m_overrides;
    std::shared_ptr<std::vector<uint8_t>> m_testPattern;
    int m_maxControlUniverses;
    std::unique_ptr<uint8_t[]> m_liveControlBuffer;
    float m_alignmentPosition = 0.0f;
    int m_testPatternPeriod = 1;
    QSize m_testPatternSize;
    PacketCallback m_packetCallback;
    FixtureCheck m_fixtureCheck;
    std::vector<T6PixelDataPacket> m_fixturePackets;
    // Kept between frames so that gathering them allocates nothing.
    std::vector<Destination> m_destinations;
};

} // namespace PanelProcessing
