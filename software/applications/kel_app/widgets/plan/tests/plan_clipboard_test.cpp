/*
 * Pins the byte layout of the plan clipboard record, checks that fixtures and groups read back as
 * written, and checks that records out of bounds are refused whole. Records come from
 * PlanClipboard::write, through looseRecord for fixtures without a group or groupRecord for named
 * groups, and go back through parse into a Parsed. Several tests find or patch a field by its byte
 * position, so those sums rest on both the record layout and the values in the sample records.
 */
#include "plan_clipboard.h"
#include "sample_records.h"

#include <QDataStream>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace PlanTest;

namespace {

// Header: session (4 + 38), kind 4, bounds 32, lowest number 8, group count 4.
constexpr int kHeaderBytes = 90;
// Group before its colour: offset 16, anchor 16, rotation 4, set length 4.
constexpr int kGroupLeadBytes = 40;

// Holds the result of one read. The starting kind, bounds and lowest number are values the sample
// records don't contain, so after a refused read they show whether an output was written to.
struct Parsed
{
    bool ok = false;
    QUuid session;
    int32_t kind = -5;
    QVector<PlanClipboard::PlanClipboardGroup> groups;
    QRectF bounds{1, 2, 3, 4};
    double lowest = -7;
};

Parsed parse(const QByteArray &record)
{
    Parsed p;
    p.ok = PlanClipboard::read(record, p.session, p.kind, p.groups, p.bounds, p.lowest);
    return p;
}

QByteArray bytes(std::initializer_list<uint8_t> list) { return QByteArray(reinterpret_cast<const char *>(list.begin()), int(list.size())); }

// Reads four bytes as a big-endian number, the order in which the record stores them. Each byte
// goes through uint8_t because char may be signed: 0xFF would otherwise widen to 0xFFFFFFFF and
// swamp the other bytes. The caller must keep at + 3 inside the array.
uint32_t be32(const QByteArray &b, int at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8
        | uint8_t(b[at + 3]);
}

// Writes a fixture copy: one group with no name, no placement and an empty fixture set. These come
// from the defaults of PlanClipboardGroup, and the read-back test sees them as a null name and a
// NaN offset.
QByteArray looseRecord(const QVector<ShowObjects::FixtureCreateInfo> &fixtures)
{
    PlanClipboard::PlanClipboardGroup loose;
    loose.fixtures = fixtures;
    QByteArray record;
    PlanClipboard::write(kSession, PlanClipboard::fixtureKind, {loose}, QRectF(0, 0, 10, 10), 3.0, record);
    return record;
}

TEST(PlanClipboardTest, LayerEntriesAndColourHaveTheirByteLayout)
{
    ShowObjects::FixtureCreateInfo fixture = fixtureRecord(4, 3);
    fixture.layers[0].offset = QPointF(1.5, -2);
    fixture.layers[0].mirrored = 1;
    fixture.layers[0].scaleFactor = 2.0;
    fixture.layers[0].red = 0x1234;
    fixture.layers[0].green = 0;
    const QByteArray record = looseRecord({fixture});

    // Loose group: no fixture-set bytes, a null name (0xFFFFFFFF), then the fixture count.
    const int fixtureAt = kHeaderBytes + kGroupLeadBytes + 4 + 4 + 4;
    // The set length is the last field before the colour, at byte 126. Zero means that no set
    // bytes follow, which the fixtureAt sum of 142 depends on, so a failure here has to end the
    // test.
    ASSERT_EQ(be32(record, kHeaderBytes + kGroupLeadBytes - 4), 0u);
    EXPECT_EQ(be32(record, fixtureAt - 8), 0xFFFFFFFFu);
    // The type key and the fixture number take 8 bytes each and the layer count 2, which puts the
    // first layer at byte 160. The group and fixture counts take 4 bytes, the layer count does
    // not.
    const int layersAt = fixtureAt + 8 + 8 + 2;
    EXPECT_EQ(record.mid(layersAt - 2, 2), bytes({0x00, 0x03}));
    const QByteArray firstLayer = bytes({
        0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x08,             // size 16 x 8
        0x3F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // x 1.5
        0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // y -2
        0x01,                                                       // mirrored
        0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // scale 2
        0x00, 0x00, 0x00, 0x00,                                     // rotation 0
        0xFF, 0xFF, 0x12, 0x34, 0x00, 0x00, 0xFF, 0xFF,             // intensity, red, green, blue
    });
    ASSERT_EQ(firstLayer.size(), 45);
    EXPECT_EQ(record.mid(layersAt, 45).toHex(), firstLayer.toHex());
    // The second entry starts 45 bytes on, rotation 90 after size, offset, mirror and scale.
    EXPECT_EQ(be32(record, layersAt + 45 + 8 + 16 + 1 + 8), 90u);
    // Trailer of a fixture: layout 4, custom 1, spacing 8, count 4, pixel count 2, zigzag 1 + 12 + 16, split 1.
    EXPECT_EQ(record.size(), fixtureAt + 8 + 8 + 2 + 3 * 45 + 4 + 1 + 8 + 4 + 2 + 1 + 12 + 16 + 1);

    const QByteArray groups = groupRecord();
    // Here the set has its 2000 bits, 250 bytes, between its length and the colour, so the colour
    // moves from byte 130 to byte 380.
    const int colourAt = kHeaderBytes + kGroupLeadBytes + 250;
    EXPECT_EQ(be32(groups, colourAt), 0x12345678u);
}

// Reads a group copy and a loose copy back, then writes each parsed result again. The group copy
// must give identical bytes, which also reveals a loss in fields not checked by name. The loose
// copy grows, because its empty set is filled up on reading.
TEST(PlanClipboardTest, FixtureAndGroupCopiesReadBack)
{
    const Parsed group = parse(groupRecord());
    ASSERT_TRUE(group.ok);
    EXPECT_EQ(group.session, kSession);
    EXPECT_EQ(group.kind, PlanClipboard::groupKind);
    EXPECT_EQ(group.bounds, QRectF(0, -10, 200, 80));
    ASSERT_EQ(group.groups.size(), 2);
    EXPECT_EQ(group.groups[0].name, QStringLiteral("Stage left"));
    EXPECT_EQ(group.groups[0].colour, 0x12345678u);
    EXPECT_EQ(group.groups[0].offset, QPointF(100, 50));
    EXPECT_EQ(group.groups[0].rotationAnchor, QPointF(120, 60));
    EXPECT_EQ(group.groups[0].rotation, 30);
    EXPECT_EQ(group.groups[0].fixtureIds.size(), 2000u);
    const ShowObjects::FixtureCreateInfo &flexible = group.groups[0].fixtures[1];
    ASSERT_EQ(flexible.flexible.customPixels.size(), 5);
    for (const ShowObjects::PixelData &pixel : flexible.flexible.customPixels)
        EXPECT_TRUE(pixel.dotEnabled);
    EXPECT_EQ(group.groups[1].fixtures[0].layers.size(), 3);

    // Written again the group copy is the same record.
    QByteArray again;
    PlanClipboard::write(group.session, group.kind, group.groups, group.bounds, group.lowest, again);
    EXPECT_EQ(again, groupRecord());

    // The loose-fixture record differs: one unnamed group without placement, and its
    // set of no bits comes back as 2000 bits.
    const QByteArray looseBytes = looseRecord({fixtureRecord(1, 2), fixtureRecord(2, 1)});
    const Parsed loose = parse(looseBytes);
    ASSERT_TRUE(loose.ok);
    ASSERT_EQ(loose.groups.size(), 1);
    EXPECT_TRUE(loose.groups[0].name.isNull());
    // NaN marks a group without placement and never equals itself, so this needs isnan and not a
    // comparison.
    EXPECT_TRUE(std::isnan(loose.groups[0].offset.x()));
    EXPECT_EQ(loose.groups[0].fixtures.size(), 2);
    QByteArray looseAgain;
    PlanClipboard::write(loose.session, loose.kind, loose.groups, loose.bounds, loose.lowest, looseAgain);
    EXPECT_EQ(looseAgain.size(), looseBytes.size() + 250);
    EXPECT_EQ(be32(looseAgain, kHeaderBytes + kGroupLeadBytes - 4), 2000u);
}

// Dots the operator turned off reach the paste; they ride after the groups, so that the record
// up to them is the one a reader without them knows.
TEST(PlanClipboardTest, DotsTurnedOffReadBack)
{
    // Makes a fixture whose 40 dots are not stored one by one. Dots turned off are therefore kept
    // as indices in dotsOff, from 0 to 39, while a custom layout keeps a flag on each of its
    // pixels.
    const auto generated = [] {
        ShowObjects::FixtureCreateInfo fixture = fixtureRecord(3, 1);
        fixture.flexible.layout = 0;
        fixture.flexible.pixelSpacing = 25;
        fixture.flexible.pixelCount = 40;
        return fixture;
    };
    struct Case
    {
        const char *what;
        QVector<ShowObjects::FixtureCreateInfo> fixtures;
        bool withoutTheBlock; // as a program without the flags writes the record
        std::vector<QVector<uint32_t>> off; // per fixture, the dots read as off
    };
    ShowObjects::FixtureCreateInfo custom = fixtureRecord(2, 1, 5);
    custom.flexible.customPixels[0].dotEnabled = false;
    custom.flexible.customPixels[4].dotEnabled = false;
    ShowObjects::FixtureCreateInfo line = generated();
    line.flexible.dotsOff = {0, 39};
    const std::vector<Case> cases = {
        {"custom layout", {fixtureRecord(1, 2), custom}, false, {{}, {0, 4}}},
        {"generated layout", {line, custom}, false, {{0, 39}, {0, 4}}},
        {"every dot on", {generated(), fixtureRecord(2, 1, 5)}, false, {{}, {}}},
        {"old record", {line, custom}, true, {{}, {}}},
    };
    for (const Case &c : cases) {
        QByteArray record = looseRecord(c.fixtures);
        // The same fixtures with every dot on give the record without the trailing block. Both
        // ways of turning a dot off have to be undone for that, the index list and the pixel
        // flags.
        QVector<ShowObjects::FixtureCreateInfo> allOn = c.fixtures;
        for (ShowObjects::FixtureCreateInfo &fixture : allOn) {
            fixture.flexible.dotsOff.clear();
            for (ShowObjects::PixelData &pixel : fixture.flexible.customPixels)
                pixel.dotEnabled = true;
        }
        const QByteArray oldRecord = looseRecord(allOn);
        EXPECT_TRUE(record.startsWith(oldRecord)) << c.what;
        if (c.withoutTheBlock)
            record = oldRecord;
        const Parsed p = parse(record);
        ASSERT_TRUE(p.ok) << c.what;
        ASSERT_EQ(p.groups[0].fixtures.size(), int(c.off.size())) << c.what;
        for (size_t i = 0; i < c.off.size(); ++i) {
            // toInfo gives one pixel list for either kind of layout, so the dots that are off can
            // be gathered in the same way for both.
            const ShowObjects::FlexibleFixtureInfo dots = p.groups[0].fixtures[int(i)].flexible.toInfo();
            QVector<uint32_t> off;
            for (int k = 0; k < dots.pixels.size(); ++k)
                if (!dots.pixels[k].dotEnabled)
                    off.push_back(uint32_t(k));
            EXPECT_EQ(off, c.off[i]) << c.what << ", fixture " << i;
        }
    }
}

TEST(PlanClipboardTest, AMirroredByteAboveOneReadsAsOne)
{
    ShowObjects::FixtureCreateInfo fixture = fixtureRecord(1, 1);
    QByteArray record = looseRecord({fixture});
    // This is byte 184. The 12 covers colour, name length and fixture count, the 18 type key,
    // fixture number and layer count, and within the layer its size (8) and offset (16) come
    // before the mirror byte.
    const int mirroredAt = kHeaderBytes + kGroupLeadBytes + 12 + 18 + 8 + 16;
    ASSERT_EQ(record[mirroredAt], '\0');
    record[mirroredAt] = char(7);
    const Parsed p = parse(record);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.groups[0].fixtures[0].layers[0].mirrored, 1);
}

// Each case spoils one field of a valid record; none may be taken, and the outputs stay as they were.
TEST(PlanClipboardTest, RecordsOutOfBoundsGiveNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char *what;
        std::function<QByteArray()> record;
    };
    const auto withGroups = [](int32_t kind, QVector<PlanClipboard::PlanClipboardGroup> groups, QRectF bounds = QRectF(0, 0, 1, 1),
                               double lowest = 1) {
        QByteArray record;
        PlanClipboard::write(kSession, kind, groups, bounds, lowest, record);
        return record;
    };
    // Overwrites four bytes of a valid group copy, high byte first: the shift is 24 for i = 0 and
    // 0 for i = 3. This makes a stored count disagree with what follows it. The group count, for
    // example, sits at byte 86, the last four bytes of the header, where 0xFFFFFFFF reads as -1.
    const auto patched32 = [](int at, uint32_t value) {
        QByteArray record = groupRecord();
        for (int i = 0; i < 4; ++i)
            record[at + i] = char(value >> (24 - 8 * i));
        return record;
    };
    // The fixture count of the first group is at 90 + 40 + 250 + 4 + 4 + 20 = 408, where the 20 is
    // "Stage left" as ten UTF-16 characters. Another name in twoGroups() would move it, and the
    // patch would then hit a different field.
    const std::vector<Case> cases = {
        {"empty", [] { return QByteArray(); }},
        {"foreign text", [] { return QByteArray("hello, this is not a plan record at all, honestly"); }},
        {"kind 2", [&] { return withGroups(2, twoGroups()); }},
        {"kind 0", [&] { return withGroups(0, {}); }},
        {"NaN bounds", [&] { return withGroups(6, twoGroups(), QRectF(nan, 0, 1, 1)); }},
        {"infinite width", [&] { return withGroups(6, twoGroups(), QRectF(0, 0, inf, 1)); }},
        {"negative height", [&] { return withGroups(6, twoGroups(), QRectF(0, 0, 1, -1)); }},
        {"NaN lowest number", [&] { return withGroups(6, twoGroups(), QRectF(0, 0, 1, 1), nan); }},
        {"101 groups", [&] { return withGroups(6, QVector<PlanClipboard::PlanClipboardGroup>(101, twoGroups()[1])); }},
        {"2001 fixtures over groups", [&] {
             // 1000 + 1000 and the one fixture left in the third group make 2001. No single group
             // is over the limit, so the reader has to add up over the groups.
             QVector<PlanClipboard::PlanClipboardGroup> groups(3, twoGroups()[1]);
             groups[0].fixtures = QVector<ShowObjects::FixtureCreateInfo>(1000, fixtureRecord(1, 1));
             groups[1].fixtures = QVector<ShowObjects::FixtureCreateInfo>(1000, fixtureRecord(1, 1));
             return withGroups(6, groups);
         }},
        {"fixture set of 1999 bits", [&] {
             QVector<PlanClipboard::PlanClipboardGroup> groups = twoGroups();
             groups[0].fixtureIds = Pylon::bitvector(1999);
             return withGroups(6, groups);
         }},
        {"group without placement", [&] {
             QVector<PlanClipboard::PlanClipboardGroup> groups = twoGroups();
             // A NaN offset is accepted in a fixture copy, as looseRecord shows, but each group of
             // a group copy must have a place.
             groups[1].offset = QPointF(nan, nan);
             return withGroups(6, groups);
         }},
        {"NaN fixture number", [&] {
             QVector<PlanClipboard::PlanClipboardGroup> groups = twoGroups();
             groups[0].fixtures[0].fixtureNumber = nan;
             return withGroups(6, groups);
         }},
        {"infinite layer offset", [&] {
             QVector<PlanClipboard::PlanClipboardGroup> groups = twoGroups();
             groups[0].fixtures[0].layers[1].offset = QPointF(0, -inf);
             return withGroups(6, groups);
         }},
        // Finite, but a layer the plans would stroke for minutes; a show holding it is refused too.
        {"layer scaled by 1e15", [&] {
             QVector<PlanClipboard::PlanClipboardGroup> groups = twoGroups();
             groups[0].fixtures[0].layers[1].scaleFactor = 1e15;
             return withGroups(6, groups);
         }},
        {"NaN pixel", [&] {
             QVector<PlanClipboard::PlanClipboardGroup> groups = twoGroups();
             groups[0].fixtures[1].flexible.customPixels[2].x = nan;
             return withGroups(6, groups);
         }},
        {"five layers", [&] {
             QVector<PlanClipboard::PlanClipboardGroup> groups = twoGroups();
             groups[1].fixtures[0] = fixtureRecord(7, 5);
             return withGroups(6, groups);
         }},
        {"no layer", [&] {
             QVector<PlanClipboard::PlanClipboardGroup> groups = twoGroups();
             groups[1].fixtures[0].layers.clear();
             return withGroups(6, groups);
         }},
        {"negative group count", [&] { return patched32(kHeaderBytes - 4, 0xFFFFFFFF); }},
        {"fixture count past the bytes", [&] { return patched32(kHeaderBytes + kGroupLeadBytes + 250 + 4 + 4 + 20, 5); }},
        {"cut inside the last fixture", [] { return groupRecord().left(groupRecord().size() - 3); }},
        {"dot turned off past the fixture's dots", [&] {
             QVector<PlanClipboard::PlanClipboardGroup> groups = twoGroups();
             // With four dots the valid indices are 0 to 3, so 4 is the first one out of range.
             groups[1].fixtures[0].flexible.pixelCount = 4;
             groups[1].fixtures[0].flexible.dotsOff = {4};
             return withGroups(6, groups);
         }},
        {"block of dots turned off cut short", [&] {
             QVector<PlanClipboard::PlanClipboardGroup> groups = twoGroups();
             // One dot turned off makes the writer add the block at the end, so the two bytes
             // chopped off belong to the block and not to the last fixture.
             groups[0].fixtures[1].flexible.customPixels[3].dotEnabled = false;
             return withGroups(6, groups).chopped(2);
         }},
        {"session without braces", [] {
             QByteArray record = groupRecord();
             // The session is stored as a 4-byte length and 38 characters, so byte 4 is its
             // opening brace.
             record[4] = 'x';
             return record;
         }},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(c.record());
        EXPECT_FALSE(p.ok) << c.what;
        EXPECT_TRUE(p.groups.isEmpty() && p.kind == -5 && p.session.isNull() && p.lowest == -7
                    && p.bounds == QRectF(1, 2, 3, 4))
            << c.what << ": an output was touched";
    }
}

// Holds a record at its limits: 100 groups, and 2000 fixtures as 1901 in the first group plus one
// in each of the other 99. Four layers per fixture, empty bounds and an infinite lowest number are
// valid too, whereas five layers, a negative height and a NaN number are refused above.
TEST(PlanClipboardTest, TheLargestRecordsStillRead)
{
    QVector<PlanClipboard::PlanClipboardGroup> groups(100, twoGroups()[1]);
    groups[0].fixtures = QVector<ShowObjects::FixtureCreateInfo>(2000 - 99, fixtureRecord(1, 4));
    QByteArray record;
    PlanClipboard::write(kSession, PlanClipboard::groupKind, groups, QRectF(), std::numeric_limits<double>::infinity(), record);
    const Parsed p = parse(record);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.groups.size(), 100);
    EXPECT_TRUE(std::isinf(p.lowest));
}

} // namespace
