/*
 * Checks the thermal sync datagram in both directions: what build writes is compared byte by byte
 * with offsets spelled out here, and datagrams assembled by hand are given to fromDatagram. The
 * helpers keep their own copy of the layout and checksum, so a mistake made alike in the codec's
 * writer and reader does not cancel out in a round trip. Where a test damages a field and then
 * calls reseal, the checksum is valid again and the refusal has to come from the field itself. The
 * last test repeats this with random damage and checks only the limits of what is accepted.
 */
#include "appengine/thermal/protocol/thermal_sync_packet.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Thermal;

namespace {

// CRC-32 written from the datagram's description (bit by bit, polynomial 0x04C11DB7,
// MSB first, start 0, no reflection, no final inversion), independent of the codec's table.
uint32_t referenceCrc(const uint8_t* data, size_t size)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        // The byte enters at the top of the register, so the bits leave from the most significant
        // end in the shifts below.
        crc ^= uint32_t(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

uint16_t be16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

void putBe16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// Recomputes the checksum over bytes 0 to 1128 and stores it big-endian in 1129 to 1132, so the
// buffer must hold at least 1133 bytes.
void reseal(std::vector<uint8_t>& b)
{
    const uint32_t crc = referenceCrc(b.data(), 1129);
    for (int i = 0; i < 4; ++i)
        b[1129 + i] = uint8_t(crc >> (24 - 8 * i));
}

// A datagram laid out by hand from the field table.
std::vector<uint8_t> handMade(const std::vector<std::tuple<uint8_t, std::string, uint16_t>>& entries)
{
    // 9 header bytes, 32 slots of 35 bytes and 4 checksum bytes make 9 + 1120 + 4 = 1133. The zero
    // fill also serves as name padding and as the unused slots.
    std::vector<uint8_t> b(1133, 0);
    b[0] = 'T';
    b[1] = '6';
    putBe16(b, 2, 1);
    putBe16(b, 4, 1133);
    putBe16(b, 6, 1);
    b[8] = uint8_t(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // A slot is a flag byte, 32 name bytes and a two-byte limit at offset 33, so slot 1 starts
        // at 44. Nothing is clipped here: callers must keep to 32 entries and 32 name bytes.
        const size_t at = 9 + 35 * i;
        b[at] = std::get<0>(entries[i]);
        const std::string& name = std::get<1>(entries[i]);
        std::copy(name.begin(), name.end(), b.begin() + long(at + 1));
        putBe16(b, at + 33, std::get<2>(entries[i]));
    }
    reseal(b);
    return b;
}

// The checksum covers what build lays out, so updateChecksum has to come second.
std::vector<uint8_t> built(const GroupLimits& values, const ThermalSyncPacket::GroupNameLookup& names)
{
    ThermalSyncPacket packet;
    packet.build(values, names);
    packet.updateChecksum();
    return std::vector<uint8_t>(packet.bytes().begin(), packet.bytes().end());
}

// Id 3 gives a letter outside ASCII and id 7 a name too long for its field. Negative ids have no
// name, so the text "Global" expected for id -1 cannot come from this lookup.
std::optional<QString> testNames(int32_t id)
{
    if (id == 3)
        return QStringLiteral("Bühne");
    if (id == 7)
        return QString(40, QLatin1Char('x'));
    if (id >= 0 && id < 100)
        return QStringLiteral("G%1").arg(id);
    return std::nullopt;
}

} // namespace

TEST(ThermalSyncPacket, BuildLaysOutEveryFieldAsTheTableSays)
{
    // Taken as unsigned, -1 is 4294967295 and therefore sorts last. The limits 40000 and 65535 lie
    // above 32767, the largest signed 16-bit value.
    const std::vector<uint8_t> b = built({{-1, 100}, {3, 40000}, {7, 65535}, {12, 0}}, testNames);
    ASSERT_EQ(b.size(), 1133u);
    EXPECT_EQ(b[0], 'T');
    EXPECT_EQ(b[1], '6');
    EXPECT_EQ(be16(b, 2), 1);
    EXPECT_EQ(be16(b, 4), 1133);
    EXPECT_EQ(be16(b, 6), 1);
    EXPECT_EQ(b[8], 4);
    // Unsigned id order: 3, 7, 12, then the global group.
    const struct {
        uint8_t flag;
        std::string name;
        uint16_t limit;
    } expected[] = {{0, "B\xFChne", 40000}, {0, std::string(31, 'x'), 65535}, {0, "G12", 0}, {1, "Global", 100}};
    // In the expected names ü is the single Latin-1 byte 0xFC, and the 40 characters of id 7 are
    // cut to 31, which leaves the last byte of the field zero.
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const size_t at = 9 + 35 * i;
        EXPECT_EQ(b[at], expected[i].flag);
        // Reads up to the first zero byte, which a name of at most 31 characters leaves inside its
        // field.
        const std::string name(reinterpret_cast<const char*>(&b[at + 1]));
        EXPECT_EQ(name, expected[i].name);
        // Checks the rest of the name field; for "G12" that is offsets 4 to 32 of the slot.
        for (size_t z = at + 1 + name.size(); z < at + 33; ++z)
            EXPECT_EQ(b[z], 0) << "name field padding at " << z;
        EXPECT_EQ(be16(b, at + 33), expected[i].limit);
    }
    const uint32_t stored = uint32_t(b[1129]) << 24 | uint32_t(b[1130]) << 16 | uint32_t(b[1131]) << 8 | b[1132];
    EXPECT_EQ(stored, referenceCrc(b.data(), 1129));
}

TEST(ThermalSyncPacket, ReferenceCrcMatchesTheKnownCheckValue)
{
    // Pins the reference itself, since the other tests rely on it. The cksum variant with its
    // final inversion gives 0x765E7680 for these digits, whose complement is the value below.
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(referenceCrc(digits, 9), 0x89A1897Fu);
}

TEST(ThermalSyncPacket, BuiltDatagramParsesBackWithLatin1Names)
{
    const std::vector<uint8_t> b = built({{-1, 100}, {3, 40000}, {12, 0}}, testNames);
    const auto packet = ThermalSyncPacket::fromDatagram(b.data(), int(b.size()));
    ASSERT_TRUE(packet);
    // The key's boolean is the reverse of the flag on the wire: flag 1, the global entry, becomes
    // false, and a group's flag 0 becomes true.
    const PartnerEntries expected = {{{false, "Global"}, 100},
                                     {{true, QStringLiteral("Bühne")}, 40000},
                                     {{true, "G12"}, 0}};
    EXPECT_EQ(packet->entries(), expected);
}

TEST(ThermalSyncPacket, GlobalIsTheFlagNotTheTextAndTheLaterDuplicateWins)
{
    // The two "Stage" slots share one key, so four slots give three entries and 40 replaces 30. A
    // group that happens to be called "Global" stays apart from the flagged entry.
    const std::vector<uint8_t> b =
        handMade({{0, "Global", 10}, {1, "whatever", 20}, {0, "Stage", 30}, {0, "Stage", 40}});
    const auto packet = ThermalSyncPacket::fromDatagram(b.data(), int(b.size()));
    ASSERT_TRUE(packet);
    const PartnerEntries expected = {
        {{false, "whatever"}, 20}, {{true, "Global"}, 10}, {{true, "Stage"}, 40}};
    EXPECT_EQ(packet->entries(), expected);
}

TEST(ThermalSyncPacket, ANameFillingTheWholeFieldIsReadToItsEnd)
{
    // All 32 bytes are taken and no terminating zero remains, so the width of the field has to end
    // the name.
    const std::vector<uint8_t> b = handMade({{0, std::string(32, 'n'), 5}});
    const auto packet = ThermalSyncPacket::fromDatagram(b.data(), int(b.size()));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->entries().begin()->first.name, QString(32, QLatin1Char('n')));
}

TEST(ThermalSyncPacket, MalformedAndForeignDatagramsAreRefused)
{
    // The undamaged datagram must be accepted first, or the refusals below would prove nothing
    // about the damage.
    const std::vector<uint8_t> good = handMade({{0, "Stage", 30}});
    ASSERT_TRUE(ThermalSyncPacket::fromDatagram(good.data(), int(good.size())));

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // A claimed length of 2, one of the cases here, would put the checksum at 2 - 4, before the
    // start of the data.
    const Case cases[] = {
        {"wrong checksum", [](auto& b) { b[1132] ^= 1; }},
        {"payload changed after sealing", [](auto& b) { b[20] ^= 0x40; }},
        {"wrong magic", [](auto& b) { b[1] = '7'; reseal(b); }},
        {"wrong version", [](auto& b) { putBe16(b, 6, 2); reseal(b); }},
        {"wrong type", [](auto& b) { putBe16(b, 2, 2); reseal(b); }},
        {"count above the slots", [](auto& b) { b[8] = 33; reseal(b); }},
        {"count 255", [](auto& b) { b[8] = 255; reseal(b); }},
        {"length field short of the datagram", [](auto& b) {
             // The checksum is put where the claimed length says, at 1000 - 4 = 996, so it holds
             // for a reader that goes by the length field and only the wrong length is left to
             // refuse.
             putBe16(b, 4, 1000);
             const uint32_t crc = referenceCrc(b.data(), 996);
             for (int i = 0; i < 4; ++i) b[996 + i] = uint8_t(crc >> (24 - 8 * i));
         }},
        {"length field below four", [](auto& b) { putBe16(b, 4, 2); }},
        {"length field beyond the datagram", [](auto& b) { putBe16(b, 4, 60000); reseal(b); }},
        {"one byte short", [](auto& b) { b.pop_back(); }},
        {"one byte long", [](auto& b) { b.push_back(0); }},
        {"empty", [](auto& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one kind of damage from hiding another.
        std::vector<uint8_t> b = good;
        c.spoil(b);
        EXPECT_FALSE(ThermalSyncPacket::fromDatagram(b.data(), int(b.size())));
    }
}

TEST(ThermalSyncPacket, RandomDamageNeverReadsOutsideTheDatagram)
{
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(31);
    const std::vector<uint8_t> good = built({{1, 1}, {2, 2}, {-1, 3}}, testNames);
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> b = good;
        // One to eight bytes are overwritten. A write may hit the same place twice or put back the
        // same value, so an accepted datagram is not an error.
        const int flips = 1 + int(random() % 8);
        for (int i = 0; i < flips; ++i)
            b[random() % b.size()] = uint8_t(random());
        // Every third round gets a length of 0 to 1199 bytes, shorter or longer than 1133.
        if (round % 3 == 0)
            b.resize(random() % 1200);
        // The size test protects reseal, which writes up to byte 1132: round 15 is resized as well
        // and may have become too short.
        if (round % 5 == 0 && b.size() >= 1133)
            reseal(b); // lets the damage past the checksum into the parser
        const auto packet = ThermalSyncPacket::fromDatagram(b.data(), int(b.size()));
        if (packet) {
            // An accepted packet stays within the 32 slots, and entries can be fewer than the
            // count because equal names merge.
            EXPECT_LE(packet->count(), 32);
            EXPECT_LE(packet->entries().size(), size_t(packet->count()));
        }
    }
}
