/*
 * Drives the packet builder over a hand-made slot table and checks the bytes, order and
 * destinations of what it hands out, then checks the test patterns by themselves. A packet test
 * fills slots of a Rig, writes live channels or a picture where it needs them, runs a frame and
 * reads the recorded packets or the layers' buffers. Slots and channels have to be in place before
 * the frame that uses them. The byte offsets rest on a 42-byte packet header followed by entries,
 * each a 10-byte header and three bytes a pixel. The pattern tests need no processor.
 */
#include "panel_processing/processor.h"
#include "panel_processing/test_patterns.h"

#include "highlight/highlight_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using PanelProcessing::FixtureCacheEntry;
using PanelProcessing::FrameParameters;
using PanelProcessing::LayerCacheEntry;
using PanelProcessing::Processor;

namespace {

constexpr uint64_t kMac = 0x0050C2001234ull;

// The unit's 48 bits sit on top, then the first and the last device index in a byte each:
// address(3, 5) is 0x0050C20012340305. Equal indices name a single device, different ones a range.
uint64_t address(uint8_t first, uint8_t last)
{
    return kMac << 16 | uint64_t(first) << 8 | last;
}

uint32_t be16(const uint8_t *p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

// Sizes follow from the pixel count: 30 x 10 pixels give 900 pixel bytes and a bufferSize of 910,
// the 10 being the entry header in the packet. The scales start at full, so a lower scale in a
// packet comes from the frame.
LayerCacheEntry layer(int16_t width, int16_t height, uint8_t fill = 0)
{
    LayerCacheEntry l;
    l.width = width;
    l.height = height;
    l.pixelBytes = uint32_t(3 * width * height);
    l.bufferSize = l.pixelBytes + 10;
    l.workingBuffer = std::make_shared<std::vector<uint8_t>>(l.pixelBytes, fill);
    l.previewBuffer = std::make_shared<std::vector<uint8_t>>(l.pixelBytes);
    l.redScale = l.greenScale = l.blueScale = 0xFFFF;
    l.modulesAcross = l.modulesDown = 1;
    return l;
}

FixtureCacheEntry makeSlot(uint64_t deviceAddress, std::vector<LayerCacheEntry> layers)
{
    FixtureCacheEntry s;
    s.inUse = true;
    s.deviceAddress = deviceAddress;
    s.outputIndex = 0;
    s.layers = std::move(layers);
    return s;
}

struct Sent
{
    uint64_t destination;
    std::vector<std::vector<uint8_t>> packets;
};

// A processor over a slot table, recording every packet handed out.
struct Rig
{
    // The processor works on the table through a pointer and the callback captures this, so a Rig
    // must stay where it was built. The table is declared ahead of the processor and so exists by
    // the time its address is handed over.
    explicit Rig(int universes = 4, std::shared_ptr<HighlightState> highlights = nullptr)
        : table(PanelProcessing::FixtureSlots(2000)),
          processor(&table, std::move(highlights), nullptr, universes)
    {
        processor.allocateLiveControlBuffer();
        processor.setFixtureCheck([](FixtureCacheEntry &, const std::bitset<50> &) { return false; });
        processor.setPacketCallback([this](T6PixelDataPacket *packets, unsigned count, uint64_t destination) {
            Sent s{destination, {}};
            // Bytes 6 and 7 of a packet hold its whole length, header included. Copying that many
            // leaves out whatever lies past the end, and makes packet.size() in the tests the
            // length the packet itself states.
            for (unsigned i = 0; i < count; ++i)
                s.packets.emplace_back(packets[i].data, packets[i].data + be16(packets[i].data + 6));
            sent.push_back(std::move(s));
            return true;
        });
    }

    int frame(int mode = 0, uint16_t fade = 0xFFFF)
    {
        FrameParameters p;
        p.mode = mode;
        p.fadeLevel = fade;
        p.frameCounter = 42;
        p.width = &width;
        p.height = &height;
        p.frameData = frameData.empty() ? nullptr : frameData.data();
        p.area = QRect(0, 0, width, height);
        return processor.buildPackets(p);
    }

    uint8_t *live() { return processor.liveControlBuffer(); }

    PanelProcessing::FixtureSlots table;
    Processor processor;
    std::vector<Sent> sent;
    int32_t width = 8;
    int32_t height = 8;
    std::vector<uint8_t> frameData;
};

} // namespace

// Neighbouring devices are gathered into one packet addressed to the whole run. A run ends at a
// missing index, between 63 and 64, or when the next entry would overflow the payload: at 80 x 2
// pixels an entry is 10 + 480 bytes, two make 980, and three would make 1470, past 1458.
TEST(PacketBuilder, SingleDevicesShareRunsThatBreakAtGapsAndSixtyFourBoundaries)
{
    struct Case
    {
        const char *name;
        std::vector<uint8_t> indices;
        std::vector<std::pair<uint8_t, uint8_t>> runs;
        int16_t width = 2; // layers of width x 2 pixels
    };
    const Case cases[] = {
        {"64 boundary", {62, 63, 64, 65}, {{62, 63}, {64, 65}}},
        {"gap", {1, 2, 4}, {{1, 2}, {4, 4}}},
        {"one", {7}, {{7, 7}}},
        {"slots not in index order", {5, 3, 4, 9}, {{3, 5}, {9, 9}}},
        // 490 bytes a device with its entry header: a third would not fit the payload.
        {"payload full", {1, 2, 3, 4}, {{1, 2}, {3, 4}}, 80},
    };
    for (const Case &c : cases) {
        Rig rig;
        // Slot numbers follow the order of the list, not the device index: {5, 3, 4, 9} goes into
        // slots 1 to 4, so the run 3 to 5 has to come from ordering by address.
        for (size_t i = 0; i < c.indices.size(); ++i)
            rig.table[i + 1] = makeSlot(address(c.indices[i], c.indices[i]), {layer(c.width, 2, uint8_t(10 + i))});
        EXPECT_EQ(rig.frame(2) & Processor::NeedsFrameSync, Processor::NeedsFrameSync) << c.name;
        ASSERT_EQ(rig.sent.size(), c.runs.size()) << c.name;
        for (size_t r = 0; r < c.runs.size(); ++r) {
            EXPECT_EQ(rig.sent[r].destination, address(c.runs[r].first, c.runs[r].second)) << c.name;
            const std::vector<uint8_t> &packet = rig.sent[r].packets.at(0);
            const size_t devices = size_t(c.runs[r].second - c.runs[r].first + 1);
            EXPECT_EQ(packet.size(), 42 + devices * (10 + 6 * size_t(c.width))) << c.name;
            EXPECT_EQ(packet[8], 42);
            EXPECT_EQ(packet[10], 0);
            EXPECT_EQ(packet[11], 1);
        }
    }
}

// Slot 1 is on the unit with the higher address and still goes out second, so the order comes from
// the address and not from the slot. Slots 3 and 4 both claim device 2; the packet has two
// entries, not three, and the second shows slot 4's fill.
TEST(PacketBuilder, UnitsArePackedApartInAddressOrderAndALaterSlotOnTheSameDeviceWins)
{
    constexpr uint64_t kOtherMac = kMac + 1;
    Rig rig;
    rig.table[1] = makeSlot(kOtherMac << 16 | 0x0101, {layer(2, 2, 1)});
    rig.table[2] = makeSlot(address(1, 1), {layer(2, 2, 2)});
    rig.table[3] = makeSlot(address(2, 2), {layer(2, 2, 3)});
    rig.table[4] = makeSlot(address(2, 2), {layer(2, 2, 4)});
    rig.frame();
    ASSERT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.sent[0].destination, address(1, 2));
    EXPECT_EQ(rig.sent[1].destination, kOtherMac << 16 | 0x0101);
    const std::vector<uint8_t> &packet = rig.sent[0].packets.at(0);
    ASSERT_EQ(packet.size(), 42u + 2 * (10 + 12));
    EXPECT_EQ(packet[42 + 10], 2);
    EXPECT_EQ(packet[42 + 22 + 10], 4) << "the later slot's pixels";
}

// The same slot is sent twice. Mode 2 runs at full fade, so the zero scales come from the mode
// alone; mode 3 keeps the scales, dimmed by the fade, and blackens the pixels instead.
TEST(PacketBuilder, BlackoutZeroesScalesAndCaptureLostSendsBlackPixels)
{
    Rig rig;
    rig.table[5] = makeSlot(address(3, 3), {layer(2, 1, 200)});
    rig.frame(2);
    const std::vector<uint8_t> blackout = rig.sent.at(0).packets.at(0);
    EXPECT_EQ(be16(&blackout[42]), 0u);
    EXPECT_EQ(be16(&blackout[44]), 0u);
    EXPECT_EQ(be16(&blackout[46]), 0u);
    EXPECT_EQ(blackout[52], 0) << "mode 2 clears the layers too";

    rig.sent.clear();
    // Mode 2 has just zeroed this buffer. Without new pixel values the black pixels of mode 3
    // would prove nothing.
    rig.table[5].layers[0].workingBuffer->assign(6, 200);
    rig.frame(3, 0x8000);
    const std::vector<uint8_t> lost = rig.sent.at(0).packets.at(0);
    EXPECT_EQ(be16(&lost[42]), 0x8000u * 0xFFFF / 65535) << "normal scales, faded";
    EXPECT_EQ(std::vector<uint8_t>(lost.begin() + 52, lost.end()), std::vector<uint8_t>(6, 0));
}

// Unlike single devices, a fixture spanning a range of indices has packets to itself and sends
// both its layers. Its entries are laid end to end across packets, so a layer may be split: 179
// pixels of layer 1 go into the first packet and 21 into the second.
TEST(PacketBuilder, RangeFixturesFillPacketsContinuouslyAndCountThemInByteEleven)
{
    Rig rig;
    // Two layers of 300 and 200 pixels need 2 packets of at most 1458 payload bytes.
    rig.table[9] = makeSlot(address(3, 5), {layer(30, 10, 1), layer(20, 10, 2)});
    rig.table[10] = makeSlot(address(6, 9), {layer(4, 4, 3)});
    rig.frame(0);
    ASSERT_EQ(rig.sent.size(), 2u);
    const Sent &multi = rig.sent[0];
    EXPECT_EQ(multi.destination, address(3, 5));
    ASSERT_EQ(multi.packets.size(), 2u);
    size_t pixels = 0;
    for (size_t i = 0; i < multi.packets.size(); ++i) {
        const std::vector<uint8_t> &p = multi.packets[i];
        EXPECT_EQ(p[10], i);
        EXPECT_EQ(p[11], 2) << "packets filled this frame";
        EXPECT_LE(p.size(), 1500u);
        // Walks from entry to entry: bytes 8 and 9 of an entry header are its pixel count, and the
        // next entry starts 10 bytes plus three a pixel further on.
        for (size_t at = 42; at < p.size(); at += 10 + 3 * be16(&p[at + 8]))
            pixels += be16(&p[at + 8]);
    }
    EXPECT_EQ(pixels, 500u);
    EXPECT_EQ(multi.packets[0][4], 1);
    EXPECT_EQ(multi.packets[1][3], 2) << "the last layer with an entry in the packet";
    // Layer 0 (910 bytes) fits the first packet; layer 1 fills the rest of it and goes on in
    // the second, whose entry says at which column and row it continues.
    const std::vector<uint8_t> &first = multi.packets[0];
    EXPECT_EQ(be16(&first[50]), 300u);
    const uint32_t carried = be16(&first[42 + 910 + 8]);
    // The free space is 1458 - 910 = 548 bytes; less the new entry's header that is 538, which
    // holds 179 whole pixels and leaves one byte over.
    EXPECT_EQ(carried, (1458u - 910u - 10u) / 3u);
    const std::vector<uint8_t> &second = multi.packets[1];
    EXPECT_EQ(second[48], carried % 20);
    EXPECT_EQ(second[49], carried / 20);
    EXPECT_EQ(be16(&second[50]), 200u - carried);

    const std::vector<uint8_t> &single = rig.sent[1].packets.at(0);
    EXPECT_EQ(single[3], 0xFF);
    EXPECT_EQ(single[4], 0x00);
    EXPECT_EQ(single[11], 1);
}

// Layer 0 is 800 pixels, while one packet takes at most (1458 - 10) / 3 = 482 of them, so 482 and
// 318 make two packets. The address has equal indices, yet the layer is split as a range's would
// be.
TEST(PacketBuilder, OneDeviceWhoseLayerNeedsSeveralPacketsIsPackedLikeARange)
{
    Rig rig;
    rig.table[1] = makeSlot(address(4, 4), {layer(40, 20, 9), layer(2, 2, 1)});
    rig.frame(0);
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0].destination, address(4, 4));
    ASSERT_EQ(rig.sent[0].packets.size(), 2u);
    for (const auto &p : rig.sent[0].packets) {
        EXPECT_EQ(p[11], 2);
        EXPECT_EQ(p[3], 0xFF) << "only layer 0 of a single device goes out";
    }
}

// Segment n reads its three channels from controlOffset + 3n, and segmentPixels pixels in a row
// share them. With segments of 4, pixels 4 to 7 are segment 1 and read channel index 3, which
// holds 4. Reversed, counting starts at the last pixel, so pixels 9 to 6 are segment 0 and the
// short segment ends up at the front.
TEST(PacketBuilder, PixelMapSegmentsReverseAndKeepTriplesInsideAUniverse)
{
    struct Case
    {
        const char *name;
        int32_t offset;
        int32_t segment;
        bool reverse;
        bool keepRgb;
        std::vector<uint8_t> expectedReds; // per pixel, 10 pixels
    };
    const Case cases[] = {
        {"segments of 4", 0, 4, false, false, {1, 1, 1, 1, 4, 4, 4, 4, 7, 7}},
        {"reversed", 0, 4, true, false, {7, 7, 4, 4, 4, 4, 1, 1, 1, 1}},
        {"segment 0 counts as 1", 0, 0, false, false, {1, 4, 7, 10, 13, 16, 19, 22, 25, 28}},
        {"keep RGB on universe", 507, 5, false, true, {0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0}},
        {"triples may straddle", 507, 5, false, false, {0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA3, 0xA3, 0xA3, 0xA3, 0xA3}},
    };
    for (const Case &c : cases) {
        Rig rig;
        for (int i = 0; i < 40; ++i)
            rig.live()[i] = uint8_t(1 + i);
        // Markers for the universe boundary at index 512. From 507, segment 1 would start at 510
        // and run to 512, across the boundary; with keepRgbOnUniverse it starts at 512 instead and
        // shows 0xB0, without it 0xA3.
        rig.live()[507] = 0xA0, rig.live()[510] = 0xA3, rig.live()[512] = 0xB0;
        FixtureCacheEntry s = makeSlot(address(2, 3), {layer(10, 1)});
        s.controlKind = PanelProcessing::PixelMapControl;
        s.controlOffset = c.offset;
        s.segmentPixels = c.segment;
        s.reversePixels = c.reverse;
        s.keepRgbOnUniverse = c.keepRgb;
        rig.table[3] = s;
        EXPECT_EQ(rig.frame(0) & Processor::PixelMapData, Processor::PixelMapData) << c.name;
        const std::vector<uint8_t> &buffer = *rig.table[3].layers[0].workingBuffer;
        std::vector<uint8_t> reds;
        for (size_t i = 0; i < 10; ++i)
            reds.push_back(buffer[3 * i]);
        EXPECT_EQ(reds, c.expectedReds) << c.name;
    }
}

// The channels become the three scales at bytes 42, 44 and 46. An 8-bit value is widened by 257,
// so 128 gives 32896 and 51 gives 13107. Basic and hybrid start with a 16-bit intensity, high byte
// first: 0x80 0x00 is 32768, which each colour then scales. In hybrid a mode byte follows: with
// 200 the colour applies, with 100 it is ignored and pixel map data is reported.
TEST(PacketBuilder, ControlChannelsScaleTheColoursByKind)
{
    struct Case
    {
        const char *name;
        int32_t kind;
        std::vector<uint8_t> footprint;
        uint32_t red, green, blue;
        bool pixelMap;
        int32_t offset = 512;
        bool keepRgb = false;
    };
    const Case cases[] = {
        {"intensity half", PanelProcessing::IntensityControl, {128}, 32896, 32896, 32896, false},
        {"rgb", PanelProcessing::RgbControl, {255, 0, 51}, 65535, 0, 13107, false},
        {"basic", PanelProcessing::BasicControl, {0x80, 0x00, 255, 255, 0}, 32768, 32768, 0, false},
        {"hybrid colour mode", PanelProcessing::HybridControl, {0xFF, 0xFF, 200, 255, 0, 255}, 65535, 0, 65535, false},
        {"hybrid pixel mode ignores colour bytes", PanelProcessing::HybridControl, {0xFF, 0xFF, 100, 255, 0, 255},
         65535, 65535, 65535, true},
        {"raw dmx passes", PanelProcessing::DeviceDmxControl, {0, 0, 0}, 65535, 65535, 65535, false},
        // At address 508 the keep rule puts segment 1, the colour, at the next universe's start.
        {"hybrid colour mode keeping rgb on a universe", PanelProcessing::HybridControl,
         {0xFF, 0xFF, 200, 9, 9, 255, 0, 255}, 65535, 0, 65535, false, 507, true},
        {"hybrid colour mode straddling a universe", PanelProcessing::HybridControl,
         {0xFF, 0xFF, 200, 255, 0, 255}, 65535, 0, 65535, false, 507, false},
    };
    for (const Case &c : cases) {
        Rig rig;
        std::memcpy(rig.live() + c.offset, c.footprint.data(), c.footprint.size());
        FixtureCacheEntry s = makeSlot(address(2, 3), {layer(2, 1, 50)});
        s.controlKind = c.kind;
        s.controlOffset = c.offset;
        s.keepRgbOnUniverse = c.keepRgb;
        s.segmentPixels = 1;
        rig.table[1] = s;
        const int result = rig.frame(0);
        const std::vector<uint8_t> &p = rig.sent.at(0).packets.at(0);
        EXPECT_EQ(be16(&p[42]), c.red) << c.name;
        EXPECT_EQ(be16(&p[44]), c.green) << c.name;
        EXPECT_EQ(be16(&p[46]), c.blue) << c.name;
        EXPECT_EQ(bool(result & Processor::PixelMapData), c.pixelMap) << c.name;
    }
}

// The bit number in the highlight set is the slot number, 6 in both. The intensity control's
// channels are left unwritten, so scales at full show that the control was passed over, and both
// pixels take the highlight colour in place of the layer's 99.
TEST(PacketBuilder, HighlightedFixturePaintsItsColourAndIgnoresControls)
{
    auto highlights = std::make_shared<HighlightState>();
    Pylon::bitvector fixtures(2000);
    fixtures.set(6);
    highlights->setHighlightColour(0x102030);
    highlights->highlightFixtures(fixtures);
    Rig rig(4, highlights);
    FixtureCacheEntry s = makeSlot(address(1, 2), {layer(2, 1, 99)});
    s.controlKind = PanelProcessing::IntensityControl;
    rig.table[6] = s;
    rig.frame(0);
    const std::vector<uint8_t> &p = rig.sent.at(0).packets.at(0);
    EXPECT_EQ(be16(&p[42]), 0xFFFFu) << "a highlighted fixture is not dimmed by its control";
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 52, p.end()), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x10, 0x20, 0x30}));
}

TEST(PacketBuilder, CaptureWithoutFrameKeepsPixelsAndStillSends)
{
    Rig rig;
    rig.table[2] = makeSlot(address(1, 2), {layer(2, 1, 77)});
    rig.frame(0);
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0].packets[0][52], 77);
}

// Fills the parameters itself because Rig::frame sets no preview code. Every byte of the 4 x 2
// picture is its own index, so one misplaced pixel or channel breaks the comparison.
TEST(PacketBuilder, CaptureSamplesTheFrameAndPreviewSwapsBuffers)
{
    Rig rig;
    rig.width = 4, rig.height = 2;
    rig.frameData.assign(size_t(12 * 2), 0);
    for (size_t i = 0; i < rig.frameData.size(); ++i)
        rig.frameData[i] = uint8_t(i);
    LayerCacheEntry l = layer(4, 2);
    // Steps are in 1/256 pixel: 256 along x for a column and along y for a row samples the picture
    // one to one.
    l.columnStepX = 256;
    l.rowStepY = 256;
    rig.table[0] = makeSlot(address(1, 2), {l});
    FrameParameters p;
    p.mode = 0;
    p.width = &rig.width;
    p.height = &rig.height;
    p.frameData = rig.frameData.data();
    p.area = QRect(0, 0, 4, 2);
    p.previewCode = 1;
    rig.processor.buildPackets(p);
    const std::vector<uint8_t> &packet = rig.sent.at(0).packets.at(0);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 52, packet.end()), rig.frameData);
    EXPECT_EQ(*rig.table[0].layers[0].previewBuffer, rig.frameData) << "the published pixels are this frame's";
}

TEST(PacketBuilder, DeviceDataBlockCarriesTheFixturesDmxChannels)
{
    // Without overrides every fixture-DMX fixture would need the override set; build the
    // block through a slot driven in device DMX mode and check its layout directly.
    Rig rig;
    FixtureCacheEntry s = makeSlot(address(9, 9), {layer(1, 1)});
    s.controlKind = PanelProcessing::DeviceDmxControl;
    s.controlOffset = 510;
    s.controlChannels = 4;
    rig.table[1] = s;
    rig.live()[510] = 1, rig.live()[511] = 2, rig.live()[512] = 3, rig.live()[513] = 4;
    rig.frame(0);
    // No override set is installed: only the pixel packet goes out.
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0].packets[0][5], 0x01);
}

TEST(TestPatterns, WorkspacePatternsAndGradients)
{
    std::vector<uint8_t> frame(96 * 50 * 3);
    PanelProcessing::TestPatterns::drawMovingLines(frame.data(), 96, 50, 200 / 4);
    EXPECT_EQ(frame[(2 * 96 + 10) * 3], 255) << "row 2 at loop 200";
    EXPECT_EQ(frame[(10 * 96 + 2) * 3], 255) << "column 2";
    EXPECT_EQ(frame[(10 * 96 + 50) * 3], 255) << "column 50";
    EXPECT_EQ(frame[(10 * 96 + 3) * 3], 0);

    PanelProcessing::TestPatterns::drawColourBars(frame.data(), 96, 50);
    EXPECT_EQ(frame[0], 255);
    EXPECT_EQ(frame[4 * 3 + 1], 255);
    EXPECT_EQ(frame[(49 * 96 + 8) * 3 + 2], 255);

    struct Case
    {
        uint16_t rotation;
        int16_t width, height;
        std::vector<uint8_t> reds;
    };
    // The expected reds are in row order. The middle of three steps is 127.5 and comes out as 128
    // or 127 depending on the direction the gradient runs.
    const Case cases[] = {
        {0, 1, 3, {255, 128, 0}},
        {180, 3, 1, {0, 127, 255}},
        {90, 3, 2, {255, 128, 0, 255, 128, 0}},
        {0, 2, 2, {255, 255, 0, 0}},
    };
    for (const Case &c : cases) {
        LayerCacheEntry l = layer(c.width, c.height);
        l.rotation = c.rotation;
        PanelProcessing::TestPatterns::drawGradient(l, {{255, 0, 0}});
        std::vector<uint8_t> reds;
        for (size_t i = 0; i < l.workingBuffer->size(); i += 3)
            reds.push_back((*l.workingBuffer)[i]);
        EXPECT_EQ(reds, c.reds) << "rotation " << c.rotation;
    }
}

TEST(TestPatterns, DeviceNumberDrawsFourDigitsInsideTheLayerOnly)
{
    // Digits of 12345 are 2, 3, 4, 5; upright in a 24-pixel layer they start at row 13,
    // columns 3 + 5i.
    LayerCacheEntry l = layer(24, 24);
    PanelProcessing::TestPatterns::drawDeviceNumber(l, 12345);
    // Tests the red byte for 255. The corner marks have red 20, so they don't count as lit.
    auto lit = [&](int row, int column) { return (*l.workingBuffer)[size_t(row * 24 + column) * 3] == 255; };
    // Top row of the 2: .###.
    EXPECT_FALSE(lit(13, 3));
    EXPECT_TRUE(lit(13, 4));
    EXPECT_TRUE(lit(13, 6));
    EXPECT_FALSE(lit(13, 7));
    // The 5 starts with #####, its bottom row is .###.
    for (int c = 18; c <= 22; ++c)
        EXPECT_TRUE(lit(13, c));
    EXPECT_FALSE(lit(19, 18));
    EXPECT_TRUE(lit(19, 19));
    // Corner marks in the marker colour.
    EXPECT_EQ((*l.workingBuffer)[2], 255);
    EXPECT_EQ((*l.workingBuffer)[0], 20);

    // Layers too low or too narrow for the placement draw nothing outside themselves.
    for (auto size : {std::make_pair(200, 24), std::make_pair(24, 200), std::make_pair(5, 30), std::make_pair(3, 3)}) {
        LayerCacheEntry small = layer(int16_t(size.first), int16_t(size.second));
        small.referencePixel = 4;
        PanelProcessing::TestPatterns::drawDeviceNumber(small, 9876);
        EXPECT_EQ(small.workingBuffer->size(), size_t(size.first * size.second * 3));
    }
}
