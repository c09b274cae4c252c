// The device-protocol codec against hand-written wire bytes: header and length rule,
// addresses, status splitting, every message the controller builds, the flash CRC
// (checked against python's crcmod) and the bounded reply readers.
#include "network_comms/codec/device_messages.h"
#include "network_comms/codec/status_message.h"
#include "support/hang_deadline.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using Bytes = std::vector<uint8_t>;
// The leading 0x02 marks a locally administered address, so it cannot be a MAC that a vendor
// assigned.
const MacAddress kUnitMac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// Turns hex text into bytes. Spaces may stand anywhere between pairs or be left out, so literals
// joined across source lines still parse. The digits must come in whole pairs, because the pointer
// moves by two each time and has to land exactly on the terminator.
Bytes hex(const char* text)
{
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // The two-character copy bounds the parse: given the raw pointer, stoul would swallow a
        // whole run such as "4501" as one number. Text that is not hex throws and fails the test.
        out.push_back(uint8_t(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// Builds the eight-byte header with the length high byte first, so 1044 becomes 04 14. The length
// is written as given and never checked against a buffer, which lets the tests build headers that
// lie about their size.
Bytes header(uint8_t version, uint8_t first, uint8_t last, uint8_t type, uint16_t length)
{
    return {version, first, last, 0xFF, 0x00, type, uint8_t(length >> 8), uint8_t(length)};
}

TEST(NodeMessageLengthRule, AcceptsOnlyWhatTheLengthFieldCovers)
{
    struct Case {
        const char* name;
        size_t received;
        // Set independently of the received count, since the rule under test is the relation
        // between the two.
        uint16_t lengthField;
        bool accepted;
    };
    const Case cases[] = {
        {"fewer than eight bytes received", 7, 7, false},
        {"length field below eight", 20, 7, false},
        {"length field above the bytes received", 20, 21, false},
        {"length field equal to the bytes received", 20, 20, true},
        {"bytes beyond the length field are ignored", 64, 8, true},
    };
    for (const Case& c : cases) {
        Bytes m = header(0x10, 0, 255, 4, c.lengthField);
        // Cuts the header to seven bytes in the first case and pads with zeros in the others, so
        // the buffer really has the size that is claimed.
        m.resize(c.received);
        NodeMessageView view;
        EXPECT_EQ(acceptNodeMessage(m.data(), m.size(), view), c.accepted) << c.name;
        // The view must carry the length field and not the received count: 64 bytes with a field
        // of 8 give a view of 8. On refusal the view's content is not checked.
        if (c.accepted) {
            EXPECT_EQ(view.length, c.lengthField) << c.name;
        }
    }
    NodeMessageView view;
    EXPECT_FALSE(acceptNodeMessage(nullptr, 0, view));
}

TEST(NodeAddressTest, HelpersAndOrdering)
{
    struct Case {
        uint8_t first, last;
        bool all, single;
        // -1 stands for a range that names no one device. The bridge gives index 0 although
        // isSingleDevice() is false for it, so the two answers cannot replace each other.
        int index;
    };
    const Case cases[] = {
        {0, 0, false, false, 0},     // bridge
        {255, 255, false, true, 255},
        {7, 7, false, true, 7},
        {0, 255, true, false, -1},   // whole unit is never one device
        {1, 4, false, false, -1},
    };
    for (const Case& c : cases) {
        const NodeAddress a(kUnitMac, c.first, c.last);
        EXPECT_EQ(a.isAllDevices(), c.all) << int(c.first) << ".." << int(c.last);
        EXPECT_EQ(a.isSingleDevice(), c.single) << int(c.first) << ".." << int(c.last);
        EXPECT_EQ(a.deviceIndex(), c.index) << int(c.first) << ".." << int(c.last);
        EXPECT_EQ(a.mac(), kUnitMac);
    }
    // The value packs the six MAC bytes into the top 48 bits, then the first and last index:
    // 021122334455, 01, 02.
    EXPECT_EQ(NodeAddress(kUnitMac, 1, 2).value(), 0x0211223344550102ull);
    EXPECT_EQ(NodeAddress::broadcast().value(), 0xFFFFFFFFFFFF00FFull);
    EXPECT_EQ(NodeAddress::broadcast(), NodeAddress(MacAddress{255, 255, 255, 255, 255, 255}, 0, 255));
    // Every address of one MAC sorts together, the bridge first.
    const MacAddress next{0x02, 0x11, 0x22, 0x33, 0x44, 0x56};
    EXPECT_LT(NodeAddress(kUnitMac, 0, 0), NodeAddress(kUnitMac, 0, 255));
    // The highest range of one MAC must still sort below the lowest range of the next MAC, so the
    // MAC has to weigh more than the indices.
    EXPECT_LT(NodeAddress(kUnitMac, 255, 255), NodeAddress(next, 0, 0));
}

TEST(NodeMessageHeader, DestinationAndSourceRanges)
{
    // The unjoin message starts with the range 00 FF; setting the range replaces bytes 1 and 2 and
    // leaves the rest, including the length of 8.
    Bytes m = makeUnjoin();
    setDestinationRange(m.data(), NodeAddress(kUnitMac, 3, 3));
    EXPECT_EQ(m, hex("10 03 03 FF 00 06 00 08"));
    // The message bytes hold just the index range, so the MAC has to be handed in separately to
    // form a full address.
    EXPECT_EQ(sourceAddress(kUnitMac.data(), m.data()), NodeAddress(kUnitMac, 3, 3));
}

// A status of `records` entries (or 1.1 records), each entry's manufacturer id = its index.
Bytes status(uint8_t version, uint8_t first, uint8_t last, size_t records, size_t extraBytes = 0)
{
    // Any version other than 0x11 gets the plain entry size, so the unknown version 0x12 is still
    // well formed in length and can be refused for its version alone.
    const size_t recordSize = version == 0x11 ? kStatusRecordSizeOneOne : kDeviceStatusEntrySize;
    // extraBytes adds zeros after the whole records and is counted in the length field, which
    // makes a partial record that the length rule of acceptNodeMessage still lets through.
    const size_t length = 8 + records * recordSize + extraBytes;
    Bytes m = header(version, first, last, 4, uint16_t(length));
    m.resize(length, 0);
    // The manufacturer id is big-endian at the start of an entry, so offset 1 is its low byte. The
    // high byte stays zero, which limits the numbering to 256 records.
    for (size_t j = 0; j < records; ++j)
        m[8 + j * recordSize + 1] = uint8_t(j);
    return m;
}

TEST(StatusSplit, RangeAndLengthDecideTheDevices)
{
    struct Case {
        const char* name;
        Bytes message;
        std::vector<NodeAddress> expected;
    };
    const NodeAddress unit(kUnitMac, 0, 255);
    auto dev = [](uint8_t i) { return NodeAddress(kUnitMac, i, i); };
    // Devices 1..3, the second entry one byte short: the third reads shifted by one.
    Bytes shortInTheMiddle = status(0x10, 1, 3, 3);
    // The second entry covers bytes 52 to 95, so this removes its last byte. The message shrinks
    // from 140 to 139 bytes, and the 131 after the header make two entries of 44 with 43 left
    // over.
    shortInTheMiddle.erase(shortInTheMiddle.begin() + 8 + 44 + 43);
    // The length field must follow the erased byte. Left at 140 it would exceed the 139 bytes
    // present, and acceptNodeMessage would refuse the message before splitStatus saw it.
    shortInTheMiddle[6] = uint8_t((shortInTheMiddle.size()) >> 8);
    shortInTheMiddle[7] = uint8_t(shortInTheMiddle.size());
    // For a range of single devices, the smaller of range width and entry count decides: 1..4 with
    // three entries gives three devices, and 1..2 with three entries gives two. The range 254..255
    // with four entries checks that counting stops at 255 and does not wrap to 0.
    const Case cases[] = {
        {"range 1..4 holding three entries", status(0x10, 1, 4, 3), {dev(1), dev(2), dev(3)}},
        {"range 1..2 holding three entries", status(0x10, 1, 2, 3), {dev(1), dev(2)}},
        // A length that is no whole number of entries: one was cut somewhere, and those after
        // it would be read shifted. No entry is taken, the whole ones before it neither.
        {"a partial entry at the end", status(0x10, 5, 9, 1, 43), {}},
        {"one entry a byte short in the middle", shortInTheMiddle, {}},
        {"range 0..255 is one entry whatever the length", status(0x10, 0, 255, 3), {unit}},
        {"range 0..255 without a whole entry", status(0x10, 0, 255, 0, 40), {}},
        {"bridge alone", status(0x10, 0, 0, 1), {dev(0)}},
        {"range ending at 255", status(0x10, 254, 255, 4), {dev(254), dev(255)}},
        {"1.1: one record, range 1..2", status(0x11, 1, 2, 1), {dev(1)}},
        {"1.1: a partial record at the end", status(0x11, 1, 2, 1, 2339), {}},
        {"1.1: shorter than one record", status(0x11, 1, 2, 0, 2339), {}},
        {"unknown version", status(0x12, 1, 2, 2), {}},
    };
    for (const Case& c : cases) {
        NodeMessageView view;
        // Each message has to pass the length rule first, so that an empty result below can come
        // only from splitStatus.
        ASSERT_TRUE(acceptNodeMessage(c.message.data(), c.message.size(), view)) << c.name;
        const auto records = splitStatus(view, kUnitMac.data());
        std::vector<NodeAddress> got;
        for (const StatusRecord& r : records)
            got.push_back(r.address);
        EXPECT_EQ(got, c.expected) << c.name;
        // status() numbered the entries by position, not by device index, so for 254..255 the ids
        // expected here are 0 and 1. The topology flag has to follow the version byte.
        for (size_t j = 0; j < records.size(); ++j) {
            EXPECT_EQ(records[j].entry.manufacturerId, j) << c.name << ": entries in order";
            EXPECT_EQ(records[j].hasTopology, c.message[0] == 0x11) << c.name;
        }
    }
}

TEST(StatusSplit, EntryFieldsAndTopologyLinks)
{
    Bytes m = status(0x11, 3, 3, 1);
    // One full 44-byte entry: three ids, two unused bytes, the owner MAC, temperature, port byte,
    // two link ids, the feature mask, the last feature sequence and two closing bytes. Nearly
    // every byte differs from its neighbours, so a field read at a wrong offset or in the wrong
    // byte order shows up.
    const Bytes entry = hex("12 34 56 78 9A BC 00 00  02 AA BB CC DD EE  F6  45"
                            "01 02 03 04 05 06 07 08  11 12 13 14 15 16 17 18"
                            "01 02 00 00 00 00 00 80  BE EF  03 00");
    std::copy(entry.begin(), entry.end(), m.begin() + 8);
    // In a 1.1 record the topology block follows directly after the 44-byte entry. Its first byte
    // is the link count, and nine-byte links come after it.
    uint8_t* block = m.data() + 8 + 44;
    block[0] = 2;
    // Three links are written while the count says two; the third holds non-zero bytes so that
    // reading past the count would be noticed. A link is one direction byte and an eight-byte id,
    // high byte first.
    const Bytes links = hex("01 00 00 00 00 00 00 00 2A  80 FF EE DD CC BB AA 99 88  05 11 11 11 11 11 11 11 11");
    std::copy(links.begin(), links.end(), block + 1);

    NodeMessageView view;
    ASSERT_TRUE(acceptNodeMessage(m.data(), m.size(), view));
    const auto records = splitStatus(view, kUnitMac.data());
    ASSERT_EQ(records.size(), 1u);
    const DeviceStatusEntry& e = records[0].entry;
    EXPECT_EQ(e.manufacturerId, 0x1234);
    EXPECT_EQ(e.seriesId, 0x5678);
    EXPECT_EQ(e.productId, 0x9ABC);
    EXPECT_EQ(e.ownerMac, (MacAddress{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
    // The temperature is a signed byte: 0xF6 is 246, and 246 - 256 = -10.
    EXPECT_EQ(e.temperature, -10);
    // The port byte 0x45 reports port A as upstream although it has no link, so link and direction
    // are separate bits and the direction alone does not prove a connection.
    EXPECT_TRUE(PortState::portBHasLink(e.portByte));
    EXPECT_TRUE(PortState::portBUpstream(e.portByte));
    EXPECT_FALSE(PortState::portAHasLink(e.portByte));
    EXPECT_TRUE(PortState::portAUpstream(e.portByte));
    EXPECT_EQ(e.linkA, 0x0102030405060708ull);
    EXPECT_EQ(e.linkB, 0x1112131415161718ull);
    // Little-endian mask: ids 0 and 9 and 63.
    EXPECT_EQ(e.featureMask, (1ull << 0) | (1ull << 9) | (1ull << 63));
    EXPECT_EQ(e.lastFeatureSequence, 0xBEEF);
    EXPECT_TRUE(e.acceptsCurves());
    EXPECT_TRUE(e.acceptsColourTargets());
    // The entry also keeps its received bytes unchanged, next to the decoded fields.
    EXPECT_TRUE(std::equal(entry.begin(), entry.end(), e.raw.begin()));

    const auto topo = readTopologyBlock(records[0].topologyBlock);
    ASSERT_EQ(topo.size(), 2u) << "only the counted links are read";
    EXPECT_TRUE(topo[0].leadsDownstream());
    EXPECT_EQ(topo[0].linkId, 0x2Aull);
    EXPECT_FALSE(topo[1].leadsDownstream());
    EXPECT_EQ(topo[1].linkId, 0xFFEEDDCCBBAA9988ull);
}

TEST(OutgoingMessages, ExactBytes)
{
    std::array<uint16_t, kCurvePointCount> points{};
    // The step of 255 gives neighbouring points different high and low bytes, and the last one,
    // 256 * 255 = 65280 or 0xFF00, still fits 16 bits.
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = uint16_t(i * 255);
    const Bytes curve = makeCurve(0x0102, 56, points);
    // These values reappear big-endian in the expected bytes: 1200 as 00 00 04 B0 and 313 as 01
    // 39. A default-constructed target, used in a later case, goes out as all FF.
    ColourTargetValues target;
    target.luminance = 1200;
    target.chromaticity = {313, 329, 640, 330, 300, 600, 150, 60};

    struct Case {
        const char* name;
        Bytes message;
        Bytes expected;
        size_t compared; // bytes compared from the start; 0 = all
    };
    // Bytes 3 and 4 carry the layer. A one-layer device gets FF 00; with several layers both hold
    // the layer plus one, so layer 0 is 01 01 and layer 2 is 03 03. In a feature read, byte 8 + id
    // / 8 holds bit id % 8: id 9 sets 02 in byte 9, and id 63 sets 80 in byte 15.
    const Case cases[] = {
        {"poll", makePoll(), hex("10 00 FF FF 00 03 00 08"), 0},
        {"join ends with 5000", makeJoin(), hex("10 00 FF FF 00 05 00 10 00 00 00 00 00 00 13 88"), 0},
        {"unjoin", makeUnjoin(), hex("10 00 FF FF 00 06 00 08"), 0},
        {"frame sync", makeFrameSync(0xAB), hex("10 00 FF FF 00 02 00 0A AB 00"), 0},
        {"reset", makeReset(), hex("10 00 FF FF 00 0E 00 0C 5A C3 3C A5"), 0},
        {"feature read of ids 0 and 9", makeFeatureReadRequest((1ull << 0) | (1ull << 9)),
         hex("10 00 FF FF 00 10 00 28 01 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
             "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), 0},
        {"feature read of id 63", makeFeatureReadRequest(1ull << 63),
         hex("10 00 FF FF 00 10 00 28 00 00 00 00 00 00 00 80 00"), 17},
        {"curve head, selector 56 least significant first", curve,
         hex("10 00 FF FF 00 07 02 12 01 02 02 02 38 00 00 00 00 00 00 FF 01 FE"), 22},
        {"feature write without records", makeFeatureWrite(0xFFFF), hex("10 00 FF FF 00 12 00 0A FF FF"), 0},
        {"colour target, one-layer device", makeColourTargetWrite(7, 0, 1, target),
         hex("10 00 FF FF 00 13 00 1E 00 07 00 00 04 B0 01 39 01 49 02 80 01 4A 01 2C 02 58 00 96 00 3C"), 0},
        {"colour target, layer 0 of three", makeColourTargetWrite(7, 0, 3, ColourTargetValues()),
         hex("10 00 FF 01 01 13 00 1E 00 07 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"), 0},
        {"colour target read, layer 2 of three", makeColourTargetReadRequest(2, 3, 0x47),
         hex("10 00 FF 03 03 14 00 09 47"), 0},
        {"colour target read, one layer", makeColourTargetReadRequest(0, 1, 0x01), hex("10 00 FF FF 00 14 00 09 01"), 0},
        {"flash erase of nothing at 0 has CRC 0", makeFlashEraseRequest(0, 0),
         hex("10 00 FF FF 00 0A 00 14 00 00 00 00 00 00 00 00 00 00 00 00"), 0},
        {"flash read head", makeFlashReadRequest(0x10000, 1024), hex("10 00 FF FF 00 08 00 14"), 8},
    };
    for (const Case& c : cases) {
        if (c.compared == 0) {
            EXPECT_EQ(c.message, c.expected) << c.name;
        } else {
            // Must stop the test on a short message, because the copy below would otherwise run
            // past its end.
            ASSERT_GE(c.message.size(), c.compared) << c.name;
            EXPECT_EQ(Bytes(c.message.begin(), c.message.begin() + long(c.compared)), c.expected) << c.name;
        }
    }
    EXPECT_EQ(curve.size(), kCurveMessageSize);
    // The points start at byte 16 with two bytes apiece, so point 256 sits at 528 and 529, the end
    // of the 530-byte message (02 12 in the length field).
    EXPECT_EQ(curve[16 + 2 * 256], 0xFF) << "last curve point";
    EXPECT_EQ(curve[17 + 2 * 256], 0x00);
}

TEST(OutgoingMessages, PixelDataHeaderIsExactlyFortyTwoBytes)
{
    T6PixelDataPacket packet;
    // The filler makes an unwritten byte visible. Over zeroed memory, a header byte that was
    // forgotten but should be zero would pass unnoticed.
    std::memset(packet.data, 0xEE, sizeof packet.data);
    EXPECT_EQ(initPixelDataPacket(&packet), &packet);
    // The length field, bytes 6 and 7, is zero at this stage, as initPixelDataPacket writes the
    // header before any entries exist.
    const Bytes expected = hex("10 00 FF FF 00 01 00 00 00 00 00 00 20 00 40 00 00 00 00 00 00 00"
                               "20 00 00 00 40 00 00 00 00 00 20 00 00 00 00 00 40 00 00 00");
    ASSERT_EQ(expected.size(), kPixelDataHeaderSize);
    EXPECT_EQ(Bytes(packet.data, packet.data + 42), expected);
    EXPECT_EQ(packet.data[42], 0xEE) << "entries are left alone";
}

TEST(OutgoingMessages, FlashWriteSizeLimits)
{
    // One byte more than a write may carry, so even the oversized call below points at enough real
    // data.
    const Bytes data(1025, 0x5A);
    // A refused size gives an empty message, so callers must test for empty before sending. Sizes
    // 1 to 1024 are the accepted range.
    EXPECT_TRUE(makeFlashWriteRequest(0, data.data(), 0).empty());
    EXPECT_TRUE(makeFlashWriteRequest(0, data.data(), 1025).empty());
    const Bytes full = makeFlashWriteRequest(0x00ABCDEF, data.data(), 1024);
    ASSERT_EQ(full.size(), 20u + 1024u);
    EXPECT_EQ(Bytes(full.begin(), full.begin() + 8), hex("10 00 FF FF 00 0C 04 14"));
    // The address is at 12 and the size at 16, both big-endian. Bytes 8 to 11, skipped here, are
    // the CRC, which the check below covers.
    EXPECT_EQ(Bytes(full.begin() + 12, full.begin() + 20), hex("00 AB CD EF 00 00 04 00"));
    NodeMessageView view{full.data(), full.size()};
    EXPECT_TRUE(checkPacketCrc(view));
}

TEST(FeatureRecords, AppendStopsAtTheLengthLimit)
{
    // A record is one id byte and its value with no length of its own, so a width of 0 adds
    // exactly one byte. That lets the loop below reach any size, starting from the 10 bytes of an
    // empty feature write.
    const uint8_t value[4] = {1, 2, 3, 4};
    Bytes m = makeFeatureWrite(1);
    // Fill to 1495 with one-byte records.
    while (m.size() < 1495)
        ASSERT_TRUE(appendFeatureRecord(m, 5, value, 0));
    ASSERT_EQ(m.size(), 1495u);
    Bytes before = m;
    EXPECT_FALSE(appendFeatureRecord(m, 9, value, 4)) << "would make 1500";
    EXPECT_EQ(m, before) << "a refused record leaves the message unchanged";
    // Three value bytes and the id make 1499, the largest size allowed; four would have made 1500.
    EXPECT_TRUE(appendFeatureRecord(m, 9, value, 3));
    EXPECT_EQ(m.size(), 1499u);
    // Appending also updates the length field: 05 DB is 1499.
    EXPECT_EQ(Bytes(m.begin() + 6, m.begin() + 8), hex("05 DB"));
    EXPECT_EQ(Bytes(m.end() - 4, m.end()), hex("09 01 02 03"));
    EXPECT_FALSE(appendFeatureRecord(m, 1, value, 0));
}

TEST(FeatureRecords, WalkStopsAtUnknownIdsAndShortRecords)
{
    // The records start at 10, 13 and 18, and the message ends at 21. These offsets are what the
    // cut and the changed id below rely on.
    Bytes m = makeFeatureWrite(1);
    const uint8_t two[2] = {0xAB, 0xCD}, four[4] = {1, 2, 3, 4};
    appendFeatureRecord(m, 1, two, 2);
    appendFeatureRecord(m, 2, four, 4);
    appendFeatureRecord(m, 3, two, 2);
    // Records do not state their width, so the walk has to ask for it by id. With -1 the start of
    // the next record is unknown and the walk must end there.
    auto widths = [](uint8_t id) { return id == 1 ? 2 : id == 2 ? 4 : id == 3 ? 2 : -1; };
    std::vector<int> seen;
    auto visit = [&seen](uint8_t id, const uint8_t*, int) { seen.push_back(id); };

    // The view points into m and copies nothing, so the id changed later is seen through it.
    // Growing m after this could leave the pointer dangling.
    NodeMessageView whole{m.data(), m.size()};
    EXPECT_EQ(forEachFeatureRecord(whole, 10, widths, visit), 3);
    seen.clear();
    NodeMessageView cut{m.data(), m.size() - 1};
    EXPECT_EQ(forEachFeatureRecord(cut, 10, widths, visit), 2) << "last record does not fit";
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    m[13] = 77; // id of the second record becomes unknown
    seen.clear();
    // Record 3 is not reached although its id is known, because it lies behind the unknown one.
    EXPECT_EQ(forEachFeatureRecord(whole, 10, widths, visit), 1);
}

TEST(FlashCrc, SetAndCheckFollowTheLengthField)
{
    Bytes m = makeFlashEraseRequest(0x1000, 0x2000);
    NodeMessageView view{m.data(), m.size()};
    EXPECT_TRUE(checkPacketCrc(view));
    // Byte 15 is the low byte of the address. The CRC covers the message from byte 12 on; flipping
    // the same bit again restores it.
    m[15] ^= 1;
    EXPECT_FALSE(checkPacketCrc(view)) << "a changed byte under the CRC";
    m[15] ^= 1;
    m.push_back(0x99); // beyond the length field: not covered
    // The push may have moved the buffer, so the view is taken anew, with the length of 20 that
    // the header states.
    view = {m.data(), 20};
    EXPECT_TRUE(checkPacketCrc(view));

    // The CRC field is bytes 8 to 11, so a 12-byte message has nothing after it to cover. The FF
    // filler shows that the zero result is really written.
    Bytes twelve = header(0x10, 0, 255, 9, 12);
    twelve.resize(12, 0xFF);
    EXPECT_TRUE(setPacketCrc(twelve));
    EXPECT_EQ(Bytes(twelve.begin() + 8, twelve.end()), hex("00 00 00 00")) << "CRC of zero bytes";

    Bytes tooLong = header(0x10, 0, 255, 9, 40);
    tooLong.resize(20);
    EXPECT_FALSE(setPacketCrc(tooLong)) << "length field past the buffer";
    // Eleven bytes cut the CRC field itself, so neither setting nor checking may succeed, even
    // with 20 bytes in the buffer.
    Bytes tooShort = header(0x10, 0, 255, 9, 11);
    tooShort.resize(20);
    EXPECT_FALSE(setPacketCrc(tooShort));
    EXPECT_FALSE(checkPacketCrc({tooShort.data(), 11}));
}

TEST(FlashCrc, MatchesCrcmodOverRandomMessages)
{
    // A fixed seed gives the same messages on each run, so a mismatch can be reproduced.
    std::mt19937 rng(24);
    std::vector<Bytes> messages;
    for (uint32_t size : {1u, 3u, 64u, 1000u, 1024u}) {
        Bytes data(size);
        for (auto& b : data)
            b = uint8_t(rng());
        messages.push_back(makeFlashWriteRequest(rng(), data.data(), size));
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    for (size_t i = 0; i < messages.size(); ++i) {
        const QString path = dir.filePath(QString("m%1.bin").arg(i));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(messages[i].data()), qint64(messages[i].size()));
        paths << path;
    }
    // Prints one CRC per file in argument order, over the bytes after the CRC field. The
    // polynomial is written with its leading bit, as crcmod expects; initial value and final xor
    // are zero and bits are not reflected. Exit code 3 tells a missing module from a result.
    const QString script = "import sys\n"
                           "try:\n"
                           "    import crcmod\n"
                           "except ImportError:\n"
                           "    sys.exit(3)\n"
                           "f = crcmod.mkCrcFun(0x104C11DB7, initCrc=0, rev=False, xorOut=0)\n"
                           "for p in sys.argv[1:]:\n"
                           "    d = open(p, 'rb').read()\n"
                           "    print('%08x' % f(d[12:]))\n";
    for (const QString& python : {QString("/usr/bin/python3"), QString("python3")}) {
        QProcess p;
        p.start(python, QStringList{"-c", script} + paths);
        // An interpreter that is missing, hangs, crashes or lacks crcmod just passes the turn to
        // the next one.
        if (!p.waitForFinished(KelTest::kHangDeadlineMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            continue;
        // Without the trim, the final newline would add an empty last element and the count would
        // not match.
        const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
        ASSERT_EQ(size_t(lines.size()), messages.size());
        for (size_t i = 0; i < messages.size(); ++i) {
            const Bytes& m = messages[i];
            const uint32_t stored = uint32_t(m[8]) << 24 | uint32_t(m[9]) << 16 | uint32_t(m[10]) << 8 | m[11];
            EXPECT_EQ(stored, lines[int(i)].toUInt(nullptr, 16)) << "message of " << m.size() << " bytes";
        }
        // One working interpreter is enough; falling out of the loop would reach the skip.
        return;
    }
    GTEST_SKIP() << "python3 with the crcmod module is not available";
}

TEST(ReplyReaders, ReadOnlyWithinTheLengthField)
{
    // Flash erase response: status byte at 20.
    for (uint8_t statusByte : {1, 2}) {
        Bytes m = header(0x10, 1, 1, 11, 21);
        m.resize(21, 0);
        // Has to be set before the CRC, which covers this byte.
        m[20] = statusByte;
        setPacketCrc(m);
        FlashEraseResponse r;
        ASSERT_TRUE(readFlashEraseResponse({m.data(), m.size()}, r));
        EXPECT_TRUE(r.crcValid);
        EXPECT_EQ(r.erased, statusByte == 1) << "status " << int(statusByte);
        // The byte is still in memory, but a view of 20 ends before it: readers go by the view's
        // length alone.
        EXPECT_FALSE(readFlashEraseResponse({m.data(), 20}, r)) << "status byte outside the length";
    }

    // Flash read response: a size beyond the message is refused.
    Bytes read = header(0x10, 1, 1, 9, 24);
    // Twenty bytes of head and four of data, which matches the size of 4 set in byte 19, the low
    // byte of the size field.
    read.resize(24, 0);
    read[19] = 4;
    setPacketCrc(read);
    FlashReadResponse fr;
    ASSERT_TRUE(readFlashReadResponse({read.data(), read.size()}, fr));
    EXPECT_EQ(fr.size, 4u);
    EXPECT_TRUE(fr.crcValid);
    // A size of 5 would need 25 bytes and the message has 24.
    read[19] = 5;
    EXPECT_FALSE(readFlashReadResponse({read.data(), read.size()}, fr));
    EXPECT_FALSE(readFlashReadResponse({read.data(), 19}, fr));

    // This reader takes the type 9 message as well, so picking the reader by message type is up to
    // the caller. A wrong CRC does not make it return false either; it shows in crcValid, which
    // the caller must look at.
    FlashWriteResponse fw;
    ASSERT_TRUE(readFlashWriteResponse({read.data(), read.size()}, fw));
    EXPECT_EQ(fw.size, 4u);
    EXPECT_FALSE(fw.crcValid) << "byte 19 changed after the CRC was set";

    // Colour target read response: 29 bytes at least.
    Bytes ct = hex("10 02 02 02 02 15 00 1D 00 00 00 04 B0 01 39 01 49 02 80 01 4A 01 2C 02 58 00 96 FF FF");
    // The layer bytes come back as they are on the wire, without taking off the one that the
    // request builders add.
    ColourTargetReadResponse c;
    ASSERT_TRUE(readColourTargetReadResponse({ct.data(), ct.size()}, c));
    EXPECT_EQ(c.lastLayer, 2);
    EXPECT_EQ(c.firstLayer, 2);
    EXPECT_EQ(c.values.luminance, 1200u);
    EXPECT_EQ(c.values.chromaticity[0], 313);
    EXPECT_EQ(c.values.chromaticity[7], 0xFFFF);
    // At 28 bytes the last chromaticity value would be cut in half.
    EXPECT_FALSE(readColourTargetReadResponse({ct.data(), 28}, c));
}

} // namespace
