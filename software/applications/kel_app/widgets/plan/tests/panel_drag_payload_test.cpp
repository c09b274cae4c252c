/*
 * Tests that what PanelDragPayload::write produces comes back unchanged through
 * PanelDragPayload::read, and that read refuses damaged or oversized payloads. Each test builds
 * its bytes from twoDevices(), in places after altering a record, and gives the reader a function
 * that returns the layer count of a type. A payload holds no record count, so reading goes on to
 * the end of the bytes.
 */
#include "panel_drag_payload.h"
#include "sample_records.h"

#include <QDataStream>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace PlanTest;

namespace {

bool readSample(const QByteArray &payload, QVector<PanelDragRecord> &records)
{
    return PanelDragPayload::read(payload, sampleTypeLayers, records);
}

TEST(PanelDragPayloadTest, RecordsReadBackUntilTheStreamEnds)
{
    QVector<PanelDragRecord> records;
    QString error;
    ASSERT_TRUE(PanelDragPayload::read(PanelDragPayload::write(twoDevices()), sampleTypeLayers, records, &error)) << error.toStdString();
    EXPECT_EQ(records, twoDevices());

    // Field layout: type 8, number 4, address 8, layer count 4, sizes 8 each, pixel count 4, spacing 4.
    const QByteArray one = PanelDragPayload::write({twoDevices()[1]});
    // The second device has one layer, hence one size. The sum is 40 and leaves no room for a
    // header, so a payload is just its records end to end.
    EXPECT_EQ(one.size(), 8 + 4 + 8 + 4 + 8 + 4 + 4);

    QVector<PanelDragRecord> none;
    // No bytes at all are a valid payload of no records, not an error.
    EXPECT_TRUE(readSample(QByteArray(), none));
    EXPECT_TRUE(none.isEmpty());
}

// One damaged record refuses the whole drop; what was read before it is not kept.
TEST(PanelDragPayloadTest, ADamagedRecordRefusesTheDrop)
{
    // Spoils the second device only. The first is still valid when the reader gets to the damage,
    // so an empty result shows that it was dropped again.
    const auto withSecond = [](std::function<void(PanelDragRecord &)> spoil) {
        QVector<PanelDragRecord> records = twoDevices();
        spoil(records[1]);
        return PanelDragPayload::write(records);
    };
    struct Case
    {
        const char *what;
        QByteArray payload;
    };
    QVector<PanelDragRecord> many(2001, twoDevices()[0]);
    const std::vector<Case> cases = {
        {"unknown type", withSecond([](PanelDragRecord &r) { r.type = FixtureTypeKey{1, 2, 3, 4}; })},
        {"layer count unlike the type's", withSecond([](PanelDragRecord &r) { r.layerSizes.push_back(QSize(2, 2)); })},
        {"no layer", withSecond([](PanelDragRecord &r) { r.layerSizes.clear(); })},
        {"negative pixel count", withSecond([](PanelDragRecord &r) { r.flexiblePixelCount = -1; })},
        {"negative spacing", withSecond([](PanelDragRecord &r) { r.flexiblePixelSpacing = -3; })},
        {"huge layer size", withSecond([](PanelDragRecord &r) { r.layerSizes[0] = QSize(1 << 20, 4); })},
        {"cut short", PanelDragPayload::write(twoDevices()).chopped(2)},
        {"2001 records", PanelDragPayload::write(many)},
    };
    for (const Case &c : cases) {
        QVector<PanelDragRecord> records;
        QString error;
        EXPECT_FALSE(PanelDragPayload::read(c.payload, sampleTypeLayers, records, &error)) << c.what;
        EXPECT_TRUE(records.isEmpty()) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }

    // Five layers on a type claiming five are still more than a fixture has.
    QVector<PanelDragRecord> five = twoDevices();
    five[0].layerSizes = QVector<QSize>(5, QSize(4, 4));
    QVector<PanelDragRecord> records;
    EXPECT_FALSE(PanelDragPayload::read(PanelDragPayload::write(five), [](const FixtureTypeKey &) { return 5; }, records));

    // Taking one entry off brings the list to 2000 records, which are still accepted. All are
    // copies of one device, so repeated devices are no ground for refusal.
    many.resize(2000);
    EXPECT_TRUE(readSample(PanelDragPayload::write(many), records));
    EXPECT_EQ(records.size(), 2000);
}

} // namespace
