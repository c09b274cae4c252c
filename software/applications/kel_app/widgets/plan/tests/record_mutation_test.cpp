// Damaged and foreign bytes under both plan record types: every reader call ends with a
// clear refusal or a record within its bounds, never a crash or an overrun (run under
// AddressSanitizer).

#include "panel_drag_payload.h"
#include "plan_clipboard.h"
#include "sample_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace PlanTest;

namespace {

// Returns a copy with one to four random edits: a byte replaced, a bit flipped, a byte inserted,
// or a run of one to eight bytes removed. Insertions and removals shift what follows, so the
// reader meets counts and lengths made of the wrong bytes.
QByteArray mutated(const QByteArray &original, std::mt19937 &random)
{
    QByteArray bytes = original;
    std::uniform_int_distribution<int> what(0, 3);
    const int edits = 1 + int(random() % 4);
    // Removals can empty the array, and the position below would then be a remainder by zero.
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        const int at = int(random() % uint32_t(bytes.size()));
        switch (what(random)) {
        case 0:
            bytes[at] = char(random());
            break;
        case 1:
            bytes[at] = char(uint8_t(bytes[at]) ^ (1u << (random() % 8)));
            break;
        case 2:
            bytes.insert(at, char(random()));
            break;
        default:
            // A run that reaches past the end is cut off there by QByteArray::remove.
            bytes.remove(at, 1 + int(random() % 8));
            break;
        }
    }
    return bytes;
}

// A mutated record may still be valid, so both outcomes are allowed: a refusal must leave the
// groups empty, and an accepted record must keep the limits. Fixtures are summed over the groups
// because maxFixtures applies to the whole record.
void expectClipboardWithinBounds(const QByteArray &bytes)
{
    QUuid session;
    int32_t kind = 0;
    QVector<PlanClipboard::PlanClipboardGroup> groups;
    QRectF bounds;
    double lowest = 0;
    if (!PlanClipboard::read(bytes, session, kind, groups, bounds, lowest)) {
        EXPECT_TRUE(groups.isEmpty());
        return;
    }
    EXPECT_TRUE(kind == PlanClipboard::fixtureKind || kind == PlanClipboard::groupKind);
    EXPECT_LE(groups.size(), PlanClipboard::maxGroups);
    int fixtures = 0;
    for (const PlanClipboard::PlanClipboardGroup &group : groups) {
        fixtures += group.fixtures.size();
        for (const ShowObjects::FixtureCreateInfo &fixture : group.fixtures) {
            EXPECT_TRUE(fixture.layers.size() >= 1 && fixture.layers.size() <= PlanClipboard::maxLayers);
            EXPECT_TRUE(std::isfinite(fixture.fixtureNumber));
        }
    }
    EXPECT_LE(fixtures, PlanClipboard::maxFixtures);
}

void expectDropWithinBounds(const QByteArray &bytes)
{
    QVector<PanelDragRecord> records;
    if (!PanelDragPayload::read(bytes, sampleTypeLayers, records)) {
        EXPECT_TRUE(records.isEmpty());
        return;
    }
    EXPECT_LE(records.size(), PanelDragPayload::maxRecords);
    // An unknown type gives -1 here, which no list size equals, so this also shows that accepted
    // records have a known type.
    for (const PanelDragRecord &record : records)
        EXPECT_EQ(record.layerSizes.size(), sampleTypeLayers(record.type));
}

// Even the empty record is refused, unlike an empty device payload. The sample has every dot on,
// and the test needs that: with a block of dots turned off behind the groups, the cut just before
// the block would be a complete record.
TEST(RecordMutationTest, EveryCutOfAClipboardRecordIsRefused)
{
    const QByteArray record = groupRecord();
    for (int length = 0; length < record.size(); ++length) {
        QUuid session;
        int32_t kind = 0;
        QVector<PlanClipboard::PlanClipboardGroup> groups;
        QRectF bounds;
        double lowest = 0;
        EXPECT_FALSE(PlanClipboard::read(record.left(length), session, kind, groups, bounds, lowest)) << length;
    }
}

TEST(RecordMutationTest, MutatedClipboardRecords)
{
    // The fixed seed repeats the same edits on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(21);
    const QByteArray record = groupRecord();
    for (int i = 0; i < 4000; ++i)
        expectClipboardWithinBounds(mutated(record, random));
}

TEST(RecordMutationTest, EveryCutOfADevicePayloadIsRefusedOrWhole)
{
    const QVector<PanelDragRecord> devices = twoDevices();
    const QByteArray payload = PanelDragPayload::write(devices);
    // The first device has two layer sizes and takes 48 bytes, the second takes 40. Of the cuts
    // from 0 to 87 bytes, those at 0 and 48 are accepted.
    const int firstLength = PanelDragPayload::write({devices[0]}).size();
    for (int length = 0; length < payload.size(); ++length) {
        QVector<PanelDragRecord> records;
        const bool ok = PanelDragPayload::read(payload.left(length), sampleTypeLayers, records);
        // Only the cuts at record boundaries are whole payloads.
        EXPECT_EQ(ok, length == 0 || length == firstLength) << length;
    }
}

TEST(RecordMutationTest, MutatedDevicePayloads)
{
    std::mt19937 random(4598);
    const QByteArray payload = PanelDragPayload::write(twoDevices());
    for (int i = 0; i < 4000; ++i)
        expectDropWithinBounds(mutated(payload, random));
}

} // namespace
