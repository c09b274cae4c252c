/*
 * Turns one video frame, test pattern or block of live control data into output packets for each
 * fixture slot in use. buildPackets drives it: per slot it fills the layers' working buffers by
 * sampling, drawing or pixel mapping, paints highlights over them, then either sends the packets
 * at once or queues the slot so that small devices can share packets. Colour scales are worked out
 * while packets are built, so the pixel bytes stay unscaled. The live control buffer, the
 * test-pattern frame, the packet array and the destination list are members kept between calls.
 * Working buffers must stay unswapped until the queued destinations have been packed.
 */
#include "panel_processing/processor.h"

#include "panel_processing/pixel_buffer_writers.h"
#include "panel_processing/test_patterns.h"

#include "api/video_event.h"
#include "highlight/highlight_state.h"
#include "overrides/dmx_overrides.h"

#include "pylon_core/log/debug_print.h"
#include "pylon_core/threads/frame_stages.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace PanelProcessing {

namespace {

using FillFunction = void (*)(FixtureCacheEntry &, FrameParameters &);

// Stores the low 16 bits, high byte first: 0x1234 becomes 0x12, 0x34. Higher bits are dropped, so
// callers keep values within 65535.
void writeBigEndian16(uint8_t *at, uint32_t value)
{
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

// A layer without a buffer is skipped. The buffer keeps its size, so black pixels are still sent
// for it.
void clearLayers(FixtureCacheEntry &slot, FrameParameters &)
{
    for (LayerCacheEntry &layer : slot.layers)
        if (layer.workingBuffer)
            std::fill(layer.workingBuffer->begin(), layer.workingBuffer->end(), uint8_t(0));
}

// Fills working buffers from the frame; the packets themselves are built later, in buildPackets.
// With a null frame it returns before touching a layer, so the buffers keep what they held.
void buildCapturePackets(FixtureCacheEntry &slot, FrameParameters &p)
{
    if (!p.frameData) {
        Pylon::debugPrint("buildCapturePackets called with pCapturedData == NULL\n");
        return;
    }
    const int32_t width = p.width ? *p.width : 0;
    const int32_t height = p.height ? *p.height : 0;
    for (LayerCacheEntry &layer : slot.layers) {
        // A layer with its own pixel positions is sampled pixel by pixel; one without them is
        // treated as a regular grid.
        if (!layer.freeX.empty())
            PixelBufferWriters::writeFreePixels(p.frameData, width, height, layer, p.area.left(), p.area.top());
        else
            PixelBufferWriters::writeGridLayer(p, layer);
        // Layers after the first are left as they were, not cleared.
        if (p.firstLayerOnly)
            break;
    }
}

// Modes 13 and up sample the shared pattern frame that buildPackets has put in p.frameData. Modes
// 4 to 12 draw straight into the first layer, without any frame.
void drawFixtureTestPattern(FixtureCacheEntry &slot, FrameParameters &p)
{
    if (p.mode >= 13) {
        buildCapturePackets(slot, p);
        return;
    }
    if (slot.layers.empty())
        return;
    LayerCacheEntry &layer = slot.layers.front();
    using TestPatterns::Rgb;
    static const Rgb colours[4] = {{{255, 255, 255}}, {{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}};
    // Modes 5 to 8 and 9 to 12 walk the same four colours: mode 6 gives colours[1], solid red, and
    // mode 10 a gradient in the same red.
    if (p.mode == 4)
        TestPatterns::drawDeviceNumber(layer, slot.fixtureNumber);
    else if (p.mode >= 5 && p.mode <= 8)
        TestPatterns::fillSolidColour(layer, colours[p.mode - 5]);
    else if (p.mode >= 9 && p.mode <= 12)
        TestPatterns::drawGradient(layer, colours[p.mode - 9]);
    // The pattern belongs to the first layer alone; the others go black so that no earlier video
    // stays visible on them.
    for (size_t i = 1; i < slot.layers.size(); ++i)
        if (slot.layers[i].workingBuffer)
            std::fill(slot.layers[i].workingBuffer->begin(), slot.layers[i].workingBuffer->end(), uint8_t(0));
    // Blackens the disabled pixels of a free layout. This has to follow the drawing, which would
    // otherwise paint over them. The count is held to whole pixels in the buffer.
    if (!layer.freeX.empty() && layer.workingBuffer) {
        const size_t count = std::min(layer.freeX.size(), layer.workingBuffer->size() / 3);
        for (size_t k = 0; k < count; ++k)
            if (!layer.freeEnabled.test(k))
                std::memset(layer.workingBuffer->data() + 3 * k, 0, 3);
    }
}

// Chooses the fill once per frame, so the slot loop need not look at the mode again. Negative
// modes fall through to the last line and give black.
FillFunction fillFor(int32_t mode)
{
    if (mode == 2 || mode == 3)
        return clearLayers;
    if (mode == 0 || mode == 1)
        return buildCapturePackets;
    if (mode >= 4)
        return drawFixtureTestPattern;
    return clearLayers;
}

} // namespace

// What stays fixed during one buildPackets call. Holding the snapshots by shared pointer keeps
// them alive and the same for every slot, even if the highlight or override state is replaced
// meanwhile.
struct Processor::FrameState
{
    std::shared_ptr<const HighlightSnapshot> highlight;
    std::shared_ptr<const Video::OverrideSnapshot> overrides;
    FillFunction fill = clearLayers;

    // Without an override snapshot, remote control counts as enabled.
    bool remoteControl() const { return !overrides || overrides->remoteControlEnabled; }
};

// The slot table is used through the pointer passed in, so it must stay valid while the processor
// is in use. A negative universe count becomes 0.
Processor::Processor(FixtureSlots *slotTable, std::shared_ptr<HighlightState> highlightState,
                     std::shared_ptr<Video::DmxOverrides> overrides, int maxControlUniverses, QObject *parent)
    : QObject(parent), m_slots(slotTable), m_highlightState(std::move(highlightState)), m_overrides(std::move(overrides)),
      m_maxControlUniverses(std::max(0, maxControlUniverses))
{
}

Processor::~Processor() = default;

// Returns a zeroed buffer that the processor owns; a second call hands back the same one, contents
// kept. Until the first call, channel() reads every control value as 0.
uint8_t *Processor::allocateLiveControlBuffer()
{
    if (m_liveControlBuffer) {
        Pylon::debugPrint("Live control buffer already allocated\n");
        return m_liveControlBuffer.get();
    }
    m_liveControlBuffer.reset(new uint8_t[liveControlBufferSize()]());
    return m_liveControlBuffer.get();
}

// Rounds the width up to a multiple of 4, so 1021 becomes 1024. Rows of 3-byte pixels then need no
// padding (1024 * 3 = 3072, already a multiple of 4), and the frame can be stored as width *
// height * 3 bytes. A changed size drops the old frame, which makes the next buildPackets draw a
// new one.
void Processor::setTestPatternSize(const QSize &workspace)
{
    const int width = (std::max(0, workspace.width()) + 3) & ~3;
    const QSize size(width, std::max(0, workspace.height()));
    if (size != m_testPatternSize)
        m_testPattern.reset();
    m_testPatternSize = size;
}

// Reads one control value of a slot. The kind selects the byte layout; component 0 is the
// intensity, 1 to 3 are red, green and blue. A component that the layout lacks reads 0.
uint32_t Processor::channel(const FixtureCacheEntry &slot, int kind, int component) const
{
    // Channels past the live buffer read 0.
    const uint8_t *buffer = m_liveControlBuffer.get();
    const int64_t size = int64_t(liveControlBufferSize());
    // Takes an offset relative to the slot. The sum is made in 64 bits, so a negative or very
    // large controlOffset fails the range check instead of wrapping into the buffer.
    auto byteAt = [&](int64_t offset) -> uint32_t {
        const int64_t at = int64_t(slot.controlOffset) + offset;
        return buffer && at >= 0 && at < size ? buffer[at] : 0;
    };
    switch (kind) {
    case 0:
        return component == 0 ? byteAt(0) : 0;
    case 1:
        return component >= 1 && component <= 3 ? byteAt(component - 1) : 0;
    case 2:
        // Two bytes form a 16-bit intensity, high byte first: 0x80, 0x00 gives 32768. The colours
        // follow from byte 2.
        if (component == 0)
            return byteAt(0) << 8 | byteAt(1);
        return component <= 3 ? byteAt(component + 1) : 0;
    case 5: {
        if (component == 0)
            return byteAt(0) << 8 | byteAt(1);
        if (component > 3)
            return 0;
        // The colour is segment 1's triple, wherever the boundary rule puts it.
        const int64_t first = segmentStart(int64_t(slot.controlOffset) + 3, slot.keepRgbOnUniverse);
        // segmentStart works on absolute positions while byteAt adds controlOffset itself, so the
        // offset is taken off again. With offset 100 and a segment at 103, green (component 2) is
        // read from byte 104.
        return byteAt(first - slot.controlOffset + component - 1);
    }
    default:
        return 0;
    }
}

// The three scales come in as the layer's own 16-bit values and are reduced in place. Remote
// control, the slot's level and the frame's fade each multiply in, with full scale at 65535.
void Processor::computeColourScales(const FixtureCacheEntry &slot, const FrameParameters &p, const FrameState &state,
                                    uint32_t &red, uint32_t &green, uint32_t &blue) const
{
    if (p.mode == 2) {
        red = green = blue = 0;
        return;
    }
    uint32_t intensity = p.fadeLevel;
    // The index is the slot's position in the table, so the reference must point into *m_slots; a
    // copy of the entry would give a meaningless number.
    const uint32_t slotIndex = uint32_t(&slot - m_slots->data());
    // A marked fixture skips the control channels, so its highlight stays visible even when the
    // remote intensity is 0. The slot level and the fade still apply.
    if (state.remoteControl() && !state.highlight->isFixtureMarked(int32_t(slotIndex))) {
        auto scaleColours = [&](int kind) {
            // An 8-bit channel scales a 16-bit value: 65535 with channel 128 gives 65535 * 128 /
            // 255 = 32896. Full scale times 255 fits easily in 32 bits.
            red = red * channel(slot, kind, 1) / 255;
            green = green * channel(slot, kind, 2) / 255;
            blue = blue * channel(slot, kind, 3) / 255;
        };
        switch (slot.controlKind) {
        case RgbControl:
            scaleColours(1);
            break;
        case IntensityControl:
            intensity = intensity * channel(slot, 0, 0) / 255;
            break;
        case BasicControl:
            // The largest product, 65535 * 65535 = 4294836225, just fits in an unsigned 32-bit
            // value, so both factors must stay within 16 bits.
            intensity = intensity * channel(slot, 2, 0) / 65535;
            scaleColours(2);
            break;
        case HybridControl: {
            intensity = intensity * channel(slot, 5, 0) / 65535;
            const int64_t modeAt = int64_t(slot.controlOffset) + 2;
            // Byte 2 of a hybrid slot picks its use: 128 and above tints the video with the first
            // colour triple. Below that buildPackets maps the triples onto pixels, so only the
            // intensity may scale here. Both places must keep the same threshold.
            const bool colourMode = m_liveControlBuffer && modeAt >= 0 && modeAt < int64_t(liveControlBufferSize())
                && m_liveControlBuffer[size_t(modeAt)] >= 128;
            if (colourMode)
                scaleColours(5);
            break;
        }
        default:
            break;
        }
    }
    if (slot.level != 0xFFFF)
        intensity = intensity * slot.level / 65535;
    // Full intensity would leave the colours unchanged, so the divisions are skipped.
    if (intensity != 0xFFFF) {
        red = intensity * red / 65535;
        green = intensity * green / 65535;
        blue = intensity * blue / 65535;
    }
}

// Paints the first layer from the live control channels, one RGB triple per segment of pixels.
// With 10 pixels and segments of 4, three triples are used and the last covers 2 pixels.
void Processor::applyPixelMap(FixtureCacheEntry &slot)
{
    if (slot.layers.empty() || !slot.layers.front().workingBuffer)
        return;
    LayerCacheEntry &layer = slot.layers.front();
    const int64_t pixels = int64_t(std::min<size_t>(layer.pixelBytes, layer.workingBuffer->size()) / 3);
    // At least 1, because a segment of 0 pixels would never advance `written` and the loop would
    // not end.
    const int64_t segment = std::max<int64_t>(1, slot.segmentPixels);
    const uint8_t *buffer = m_liveControlBuffer.get();
    const int64_t size = int64_t(liveControlBufferSize());
    const bool keep = slot.keepRgbOnUniverse;
    // A hybrid slot's triples start after its two intensity bytes and the mode byte.
    int64_t source = segmentStart(int64_t(slot.controlOffset) + (slot.controlKind == HybridControl ? 3 : 0), keep);
    uint8_t *out = layer.workingBuffer->data();
    int64_t written = 0;
    while (written < pixels) {
        uint8_t triple[3] = {0, 0, 0};
        for (int c = 0; c < 3; ++c) {
            const int64_t at = source + c;
            // Channels outside the buffer leave the triple black, and the loop goes on, so old
            // pixels do not survive at the end of the layer.
            if (buffer && at >= 0 && at < size)
                triple[c] = buffer[at];
        }
        for (int64_t k = 0; k < segment && written < pixels; ++k, ++written) {
            // Reversal mirrors the whole layer: of 10 pixels, the first one written lands on pixel
            // 9.
            const int64_t pixel = slot.reversePixels ? pixels - 1 - written : written;
            std::memcpy(out + 3 * pixel, triple, 3);
        }
        // The boundary rule is applied again for each triple, as any of them may reach a
        // universe's end.
        source = segmentStart(source + 3, keep);
    }
}

// Overwrites pixels with the highlight colour by the first kind that applies: fixture, layer,
// module, then pixel. The layer and module branches are chosen when such highlights exist
// anywhere, so a layer highlight on another fixture hides module highlights here. Expects a slot
// that is marked.
void Processor::applyHighlight(uint32_t slotIndex, FixtureCacheEntry &slot, const HighlightSnapshot &highlight)
{
    const uint8_t *colour = highlight.colour.data();
    auto fillLayer = [&](LayerCacheEntry &layer) {
        if (!layer.workingBuffer)
            return;
        for (size_t at = 0; at + 3 <= layer.workingBuffer->size(); at += 3)
            std::memcpy(layer.workingBuffer->data() + at, colour, 3);
    };
    if (slot.layers.empty())
        return;
    // A split slot is painted on all its layers, any other slot on its first layer alone.
    if (highlight.hasFixtureHighlights() && highlight.isFixtureHighlighted(int32_t(slotIndex))) {
        if (slot.split)
            for (LayerCacheEntry &layer : slot.layers)
                fillLayer(layer);
        else
            fillLayer(slot.layers.front());
    } else if (highlight.hasLayerHighlights()) {
        // Layer ids are numbered four to a slot: layer 2 of slot 3 is 14.
        for (size_t j = 0; j < slot.layers.size(); ++j)
            if (highlight.isLayerHighlighted(int32_t(4 * slotIndex + j)))
                fillLayer(slot.layers[j]);
    } else if (highlight.hasModuleHighlights()) {
        LayerCacheEntry &layer = slot.layers.front();
        if (!layer.workingBuffer || layer.modulesAcross <= 0 || layer.modulesDown <= 0)
            return;
        // Whole-pixel module size, rounded down. A layer 50 wide with 4 modules across has modules
        // of 12 pixels, and its last 2 columns belong to none.
        const int32_t moduleWidth = layer.width / layer.modulesAcross;
        const int32_t moduleHeight = layer.height / layer.modulesDown;
        for (int32_t r = 0; r < layer.modulesDown; ++r)
            for (int32_t c = 0; c < layer.modulesAcross; ++c) {
                // Module ids are numbered 20 to a slot, row by row: in slot 2 with 4 across, row 1
                // column 3 is 40 + 4 + 3 = 47.
                if (!highlight.isModuleHighlighted(int32_t(20 * slotIndex) + r * layer.modulesAcross + c))
                    continue;
                for (int32_t y = r * moduleHeight; y < (r + 1) * moduleHeight; ++y)
                    for (int32_t x = c * moduleWidth; x < (c + 1) * moduleWidth; ++x) {
                        const size_t at = (size_t(y) * size_t(layer.width) + size_t(x)) * 3;
                        if (at + 3 <= layer.workingBuffer->size())
                            std::memcpy(layer.workingBuffer->data() + at, colour, 3);
                    }
            }
    } else if (highlight.hasPixelHighlight()) {
        LayerCacheEntry &layer = slot.layers.front();
        // The remainder drops the fixture part of the id, so the caller must already have
        // established that the highlight is on this slot. A negative id can leave a negative
        // remainder, which the test below rejects before `at` is used.
        const int64_t pixel = int64_t(highlight.highlightedPixel) % int64_t(HighlightBits::kPixelsPerFixture);
        const size_t at = size_t(pixel) * 3;
        if (pixel >= 0 && layer.workingBuffer && at + 3 <= layer.workingBuffer->size())
            std::memcpy(layer.workingBuffer->data() + at, colour, 3);
    }
}

// Splits up to layerLimit layers into pixel entries over as many packets as needed and returns the
// packet count. Layers may share a packet. The result stays in m_fixturePackets until the next
// call overwrites it.
unsigned Processor::buildFixturePackets(const FixtureCacheEntry &slot, const FrameParameters &p,
                                        const FrameState &state, size_t layerLimit)
{
    // The array is allocated and its fixed header bytes are set on first use; afterwards start()
    // rewrites just the bytes that vary.
    if (m_fixturePackets.empty()) {
        m_fixturePackets.resize(kFixturePacketCapacity);
        for (T6PixelDataPacket &packet : m_fixturePackets) {
            std::memset(packet.data, 0, sizeof packet.data);
            initPixelDataPacket(&packet);
        }
    }
    const size_t layers = std::min(layerLimit, slot.layers.size());
    const bool multiLayer = layers > 1;
    int index = -1;
    uint32_t length = 0;
    uint32_t room = 0;
    uint8_t *packet = nullptr;
    auto start = [&](uint32_t k, const LayerCacheEntry &layer) -> bool {
        // Out of packets: the rest of the fixture is left out of this frame, and the packets
        // already filled are still returned.
        if (index + 1 >= kFixturePacketCapacity)
            return false;
        ++index;
        packet = m_fixturePackets[size_t(index)].data;
        length = kPixelDataHeaderSize;
        packet[8] = p.frameCounter;
        packet[10] = uint8_t(index);
        packet[11] = uint8_t(layer.packetEstimate);
        // With several layers, byte 4 holds the first layer number in the packet and byte 3 the
        // last, counted from 1. Byte 3 is raised below as layers join: a packet with layers 1 and
        // 2 ends with 2 in byte 3 and 1 in byte 4.
        packet[3] = multiLayer ? uint8_t(k) : 0xFF;
        packet[4] = multiLayer ? uint8_t(k) : 0x00;
        writeBigEndian16(packet + 6, length);
        room = kPayloadBytes;
        return true;
    };
    bool full = false;
    for (size_t i = 0; i < layers && !full; ++i) {
        const LayerCacheEntry &layer = slot.layers[i];
        const uint32_t k = uint32_t(i + 1);
        uint32_t red = layer.redScale, green = layer.greenScale, blue = layer.blueScale;
        computeColourScales(slot, p, state, red, green, blue);
        const int64_t width = std::max<int64_t>(0, layer.width);
        const int64_t available = layer.workingBuffer ? int64_t(layer.workingBuffer->size() / 3) : 0;
        // Limited to the pixels really in the buffer, so the copy cannot read past it. A width of
        // 0 gives a total of 0, which also keeps the divisions by width below from running.
        const int64_t total = std::min<int64_t>(width * std::max<int64_t>(0, layer.height), available);
        int64_t remaining = total;
        const uint8_t *pixels = layer.workingBuffer ? layer.workingBuffer->data() : nullptr;
        // The first layer opens a packet even if it has no pixels, so `packet` is valid for
        // whatever follows.
        if (i == 0 && !start(k, layer))
            break;
        while (remaining > 0) {
            // A packet with no room for one pixel entry gives way to the next.
            if (room < 13 && !start(k, layer)) {
                full = true;
                break;
            }
            if (multiLayer)
                packet[3] = uint8_t(k);
            // Each entry has a 10-byte header and 3 bytes per pixel. With 100 bytes of room, (100
            // - 10) / 3 = 30 pixels fit.
            const int64_t count = std::min<int64_t>((room - 10) / 3, remaining);
            const int64_t first = total - remaining;
            uint8_t *entry = packet + length;
            writeBigEndian16(entry, red);
            writeBigEndian16(entry + 2, green);
            writeBigEndian16(entry + 4, blue);
            // Start position of the entry as column and row, one byte each: pixel 130 of a layer
            // 64 wide is column 2, row 2.
            entry[6] = uint8_t(first % width);
            entry[7] = uint8_t(first / width);
            writeBigEndian16(entry + 8, uint32_t(count));
            std::memcpy(entry + 10, pixels + 3 * first, size_t(count) * 3);
            length += uint32_t(10 + 3 * count);
            room -= uint32_t(10 + 3 * count);
            remaining -= count;
            // Updated after each entry, so the length is right whenever the packet turns out to be
            // finished.
            writeBigEndian16(packet + 6, length);
        }
    }
    const unsigned filled = unsigned(index + 1);
    // Devices learn from byte 11 how many packets make up this frame of the fixture.
    for (unsigned i = 0; i < filled; ++i)
        m_fixturePackets[i].data[11] = uint8_t(filled);
    return filled;
}

// Sends one packet holding the first layer of each device in a run. Entries carry no device index;
// their order is what ties them to the index range in the address. The run must not be empty, and
// each slot in it needs a layer.
bool Processor::buildDevicePacket(const Destination *begin, const Destination *end, const FrameParameters &p,
                                  const FrameState &state)
{
    T6PixelDataPacket message;
    initPixelDataPacket(&message);
    uint8_t *packet = message.data;
    uint32_t length = kPixelDataHeaderSize;
    packet[8] = p.frameCounter;
    packet[10] = 0;
    packet[11] = 1;
    for (const Destination *device = begin; device != end; ++device) {
        const FixtureCacheEntry &slot = (*m_slots)[device->slot];
        const LayerCacheEntry &layer = slot.layers.front();
        const uint32_t bytes = uint32_t(std::min<size_t>(layer.pixelBytes, layer.workingBuffer ? layer.workingBuffer->size() : 0));
        // Guards the fixed-size packet: an entry that would run past its end is not written, nor
        // are those after it.
        if (length + 10 + bytes > kPixelDataPacketSize)
            break;
        uint32_t red = layer.redScale, green = layer.greenScale, blue = layer.blueScale;
        computeColourScales(slot, p, state, red, green, blue);
        uint8_t *entry = packet + length;
        writeBigEndian16(entry, red);
        writeBigEndian16(entry + 2, green);
        writeBigEndian16(entry + 4, blue);
        entry[6] = 0;
        entry[7] = 0;
        // A layer without a buffer still gets an entry, with 0 pixels, so the entries behind it
        // keep their place.
        writeBigEndian16(entry + 8, bytes / 3);
        if (bytes)
            std::memcpy(entry + 10, layer.workingBuffer->data(), bytes);
        length += 10 + bytes;
    }
    writeBigEndian16(packet + 6, length);
    const uint64_t first = begin->index, last = (end - 1)->index;
    // The address packs the unit, first index and last index: a run from 3 to 7 ends in the bytes
    // 0x03, 0x07. Each index must fit in 8 bits.
    return m_packetCallback(&message, 1, begin->mac << 16 | first << 8 | last);
}

// Sends a slot's raw control channels instead of pixels, behind a 16-byte header written here by
// hand. The channel count is cut to what one packet holds, and channels outside the live buffer
// are sent as 0.
bool Processor::sendDeviceDataBlock(const FixtureCacheEntry &slot, const FrameParameters &p)
{
    T6PixelDataPacket message;
    std::memset(message.data, 0, sizeof message.data);
    uint8_t *packet = message.data;
    const uint32_t channels =
        std::min<uint32_t>(uint32_t(slot.controlChannels) & 0xFFFF, uint32_t(kPixelDataPacketSize - 16));
    // One device with a non-zero index is addressed as the range from itself to itself; otherwise
    // the range is 0x00 to 0xFF.
    const bool single = slot.singleDevice() && slot.deviceIndex() != 0;
    packet[0] = 0x10;
    packet[1] = single ? slot.deviceIndex() : 0x00;
    packet[2] = single ? slot.deviceIndex() : 0xFF;
    packet[3] = 0xFF;
    packet[4] = 0x00;
    packet[5] = 0x16;
    // The length covers the header too: 512 channels give 528.
    writeBigEndian16(packet + 6, 16 + channels);
    packet[8] = p.frameCounter;
    packet[9] = 0x02;
    packet[10] = 0x00;
    packet[11] = 0x01;
    writeBigEndian16(packet + 14, channels);
    const int64_t size = int64_t(liveControlBufferSize());
    for (uint32_t c = 0; c < channels; ++c) {
        const int64_t at = int64_t(slot.controlOffset) + c;
        packet[16 + c] = m_liveControlBuffer && at >= 0 && at < size ? m_liveControlBuffer[size_t(at)] : 0;
    }
    return m_packetCallback(&message, 1, slot.deviceAddress);
}

// Makes sure a frame of the current size exists, then draws the mode's pattern into it. Modes
// below 13 draw nothing but still leave a frame allocated, so buildPackets does not come back here
// each time because it is missing.
void Processor::drawTestPattern(const FrameParameters &p)
{
    const int32_t width = m_testPatternSize.width();
    const int32_t height = m_testPatternSize.height();
    const size_t bytes = size_t(std::max(0, width)) * size_t(std::max(0, height)) * 3;
    if (!m_testPattern || m_testPattern->size() != bytes)
        m_testPattern = std::make_shared<std::vector<uint8_t>>(bytes);
    // The GUI may hold the previous frame as its preview; draw into a fresh copy then.
    if (m_testPattern.use_count() > 1)
        m_testPattern = std::make_shared<std::vector<uint8_t>>(*m_testPattern);
    uint8_t *frame = m_testPattern->data();
    // Animation advances one step per redraw period: with a period of 4, loop count 10 is step 2.
    // The period must not be 0.
    const uint32_t step = p.loopCount / uint32_t(m_testPatternPeriod);
    switch (p.mode) {
    case 13: TestPatterns::drawColourBars(frame, width, height); break;
    case 14: TestPatterns::drawMovingGradient(frame, width, height, step); break;
    case 15: TestPatterns::drawMovingLines(frame, width, height, step); break;
    case 16: TestPatterns::drawAlignmentBar(frame, width, height, p.alignmentBar, m_alignmentPosition); break;
    default: break;
    }
}

// Sorts the queued single devices, drops duplicates and sends them in shared packets. Returns
// whether the callback accepted at least one.
bool Processor::packDestinations(const FrameParameters &p, const FrameState &state)
{
    // By unit, then index; of two slots on one device the later one is sent.
    auto key = [](const Destination &d) { return std::make_tuple(d.mac, d.index, d.slot); };
    auto before = [&](const Destination &a, const Destination &b) { return key(a) < key(b); };
    // The check is linear and spares the sort when the slots were already queued in order.
    if (!std::is_sorted(m_destinations.begin(), m_destinations.end(), before))
        std::sort(m_destinations.begin(), m_destinations.end(), before);
    auto sameDevice = [](const Destination &a, const Destination &b) { return a.mac == b.mac && a.index == b.index; };
    // Compacts in place; `kept` never passes k, so no unread element is overwritten. If slots 4
    // and 9 drive one device, 9 sorts last and is the one kept.
    size_t kept = 0;
    for (size_t k = 0; k < m_destinations.size(); ++k)
        if (k + 1 == m_destinations.size() || !sameDevice(m_destinations[k], m_destinations[k + 1]))
            m_destinations[kept++] = m_destinations[k];
    m_destinations.resize(kept);

    // One packet per run of consecutive indices within a block of 64 that fits its payload.
    bool sent = false;
    const Destination *devices = m_destinations.data();
    size_t first = 0;
    uint32_t used = 0;
    for (size_t k = 0; k < kept; ++k) {
        const uint32_t size = (*m_slots)[devices[k].slot].layers.front().bufferSize;
        if (k > first) {
            const Destination &previous = devices[k - 1];
            // A run ends at a new unit, after index 63 of a block, at a gap, or when the payload
            // is full. Indices 62, 63, 64 therefore go out as 62 to 63 and 64 alone.
            if (devices[k].mac != previous.mac || previous.index % 64 == 63 || devices[k].index != previous.index + 1
                || used + size > kPayloadBytes) {
                // The |= still makes the call when `sent` is already true; a short-circuiting ||
                // would stop sending after the first success.
                sent |= buildDevicePacket(devices + first, devices + k, p, state);
                first = k;
                used = 0;
            }
        }
        used += size;
    }
    // The loop sends a run when the next one begins, so the last run is sent here.
    if (kept > first)
        sent |= buildDevicePacket(devices + first, devices + kept, p, state);
    return sent;
}

// Hints the rows of the next slot in use and then stops, since the slots beyond it get their turn
// as the caller's loop advances. It stops after the first layer in the same case as
// buildCapturePackets.
void Processor::prefetchNextFixture(uint32_t current, const FrameParameters &p) const
{
    for (uint32_t s = current + 1; s < m_slots->size(); ++s) {
        const FixtureCacheEntry &slot = (*m_slots)[s];
        if (!slot.inUse)
            continue;
        for (const LayerCacheEntry &layer : slot.layers) {
            PixelBufferWriters::prefetchGridLayer(p, layer);
            if (p.firstLayerOnly)
                break;
        }
        return;
    }
}

// Builds and sends everything for one frame and returns flags: PixelMapData if a slot was pixel
// mapped, NeedsFrameSync if the callback accepted any packets. It changes p: the fade level, and
// for pattern modes the frame, its size and firstLayerOnly.
int Processor::buildPackets(FrameParameters &p)
{
    int result = 0;
    FrameState state;
    state.highlight = m_highlightState ? m_highlightState->snapshot() : nullptr;
    // An empty snapshot stands in for a missing one, so the code below can dereference it without
    // checks.
    if (!state.highlight)
        state.highlight = std::make_shared<const HighlightSnapshot>();
    state.overrides = m_overrides ? m_overrides->snapshot() : nullptr;
    state.fill = fillFor(p.mode);

    // Mode 1 shows video at full level whatever the fade is.
    if (p.mode == 1)
        p.fadeLevel = 0xFFFF;
    // The pattern is redrawn once per period, or at once after a size change has dropped it; in
    // between the same frame is reused.
    if (p.loopCount % uint32_t(m_testPatternPeriod) == 0 || !m_testPattern)
        drawTestPattern(p);
    // Held for the whole frame: the test-pattern frame is sampled like video.
    const std::shared_ptr<const std::vector<uint8_t>> pattern = m_testPattern;
    if (p.mode >= 13) {
        // Width and height are pointers, so the caller's own values change to the pattern's size.
        if (p.width)
            *p.width = m_testPatternSize.width();
        if (p.height)
            *p.height = m_testPatternSize.height();
        p.frameData = pattern && !pattern->empty() ? pattern->data() : nullptr;
        p.firstLayerOnly = true;
    }

    static const std::bitset<50> noMotion;
    const std::bitset<50> &changedMotion = p.changedMotionControls ? *p.changedMotionControls : noMotion;
    // Single devices whose layer fits one packet, gathered to be packed by unit and index.
    m_destinations.clear();
    // Slots whose buffers may swap only after packDestinations, which still reads their working
    // buffers.
    std::vector<uint32_t> swapLater;
    bool moved = false;
    const HighlightSnapshot &highlight = *state.highlight;

    // Compares the chosen fill, so pattern modes, which sample through drawFixtureTestPattern, do
    // no prefetching.
    const bool sampling = state.fill == buildCapturePackets && p.frameData;
    for (uint32_t s = 0; s < m_slots->size(); ++s) {
        FixtureCacheEntry &slot = (*m_slots)[s];
        if (!slot.inUse)
            continue;
        // The next fixture's frame rows load while this one is worked on.
        if (sampling) {
            Pylon::FrameStageScope stage(Pylon::FrameStage::Sampling);
            prefetchNextFixture(s, p);
        }
        // Runs before the slot is filled. The results are merged so that one event is posted
        // however many fixtures moved.
        if (m_fixtureCheck && m_fixtureCheck(slot, changedMotion))
            moved = true;
        if (highlight.hasFixtureHighlights() && highlight.isFixtureHighlighted(int32_t(s))) {
            // painted whole below
        } else if (state.remoteControl()
                   && (slot.controlKind == PixelMapControl
                       || (slot.controlKind == HybridControl && m_liveControlBuffer
                           && slot.controlOffset >= 0 && size_t(slot.controlOffset) + 2 < liveControlBufferSize()
                           && m_liveControlBuffer[size_t(slot.controlOffset) + 2] < 128))) {
            // Reached by pixel-map slots and by hybrid slots whose mode byte is below 128. A
            // hybrid slot without a live buffer takes the normal fill instead.
            applyPixelMap(slot);
            result |= PixelMapData;
        } else {
            Pylon::FrameStageScope stage(Pylon::FrameStage::Sampling);
            state.fill(slot, p);
        }
        // Has to follow the fill, which would overwrite the highlight colour.
        if (highlight.isFixtureMarked(int32_t(s)))
            applyHighlight(s, slot, highlight);

        bool rangeSent = false;
        if (slot.outputIndex >= 0 && !slot.layers.empty()) {
            // Small single devices wait so that neighbours can share a packet; anything else is
            // sent right away.
            if (slot.singleDevice() && slot.layers.front().bufferSize <= kPayloadBytes) {
                m_destinations.push_back({slot.mac(), slot.deviceIndex(), s});
            } else {
                // A range, or one device whose layer needs more than one packet.
                const size_t layerLimit = slot.singleDevice() ? 1 : slot.layers.size();
                const unsigned count = buildFixturePackets(slot, p, state, layerLimit);
                // The next fixture reuses m_fixturePackets, so the callback cannot count on its
                // contents once it has returned.
                if (count && m_packetCallback(m_fixturePackets.data(), count, slot.deviceAddress))
                    result |= NeedsFrameSync;
                rangeSent = !slot.singleDevice();
            }
        }
        // Buffers swap only when a preview is wanted. Slots sent as a range are finished with
        // here; the others wait in swapLater.
        if (p.previewCode) {
            if (rangeSent)
                slot.swapBuffers();
            else
                swapLater.push_back(s);
        }
    }

    if (packDestinations(p, state))
        result |= NeedsFrameSync;

    for (uint32_t s : swapLater)
        if ((*m_slots)[s].inUse)
            (*m_slots)[s].swapBuffers();

    if (state.overrides && state.overrides->t6PlusOutputEnabled) {
        // Stopping at the first id past the table, instead of skipping it, relies on the ids
        // coming in ascending order.
        for (uint64_t id : state.overrides->dmxModeFixtures) {
            if (id >= m_slots->size())
                break;
            const FixtureCacheEntry &slot = (*m_slots)[id];
            if (slot.inUse && slot.outputIndex >= 0 && sendDeviceDataBlock(slot, p))
                result |= NeedsFrameSync;
        }
    }

    // The event queue takes ownership of the event, so it is not deleted here. Without an
    // application object there is no receiver, and nothing is posted.
    if (moved && QCoreApplication::instance())
        QCoreApplication::postEvent(QCoreApplication::instance(),
                                    new VideoEvent(VideoEvent::GeometryOrMotionValuesChanged));
    return result;
}

} // namespace PanelProcessing
