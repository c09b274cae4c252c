// The flexible-layout and adjustment-source clipboard records, read as another program may
// have written them.

#include "kel_app/main/layout_clipboard.h"

#include <QDataStream>
#include <QMimeData>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using ShowObjects::PixelData;

namespace {

// Wraps the bytes as clipboard data under one format, bypassing the module's own writers so that a
// test can hand the readers malformed records.
std::unique_ptr<QMimeData> mime(const char *type, const QByteArray &bytes)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QLatin1String(type), bytes);
    return data;
}

// Builds an adjustment record of 8 bytes, kind first and then id. QDataStream writes big-endian
// unless told otherwise, and the byte comparison with adjustmentData relies on that.
QByteArray twoIntegers(int32_t kind, int32_t id)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << kind << id;
    return bytes;
}

// Pixels along x at 0, step, 2 * step and so on, all enabled and at the same y.
QVector<PixelData> row(int count, double step, double y = 0)
{
    QVector<PixelData> pixels;
    for (int i = 0; i < count; ++i)
        pixels.append(PixelData{i * step, y, true});
    return pixels;
}

} // namespace

// A record is plain decimal digits with a value from 0 to 1999; signs, white space, a NUL byte and
// exponents are all refused.
TEST(LayoutClipboardTest, FlexibleLayoutRecordsAreDigitsOfAFixtureId)
{
    struct Row
    {
        QByteArray bytes;
        std::optional<uint32_t> id;
    };
    // 4294967301 is 2^32 + 5, so a reader that wrapped to 32 bits would take it for fixture 5. The
    // 20-digit row is worth only 12 and is still refused, so a small value does not excuse an
    // overlong record. The explicit size of 2 keeps the NUL in the "5" row.
    const Row rows[] = {
        {"17", 17u},
        {"0", 0u},
        {"1999", 1999u},
        {"2000", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5\n", std::nullopt},
        {QByteArray("5\0", 2), std::nullopt},
        {"", std::nullopt},
        {"4294967301", std::nullopt},
        {"00000000000000000012", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const Row &row : rows) {
        const auto data = mime(LayoutClipboard::kFlexiLayoutMime, row.bytes);
        EXPECT_EQ(LayoutClipboard::readFlexiLayout(data.get()), row.id) << row.bytes.toStdString();
    }
    EXPECT_EQ(LayoutClipboard::readFlexiLayout(nullptr), std::nullopt);
    const auto other = mime("text/plain", "17");
    EXPECT_EQ(LayoutClipboard::readFlexiLayout(other.get()), std::nullopt);

    // The caller owns the returned data. It carries a single format, so nothing is offered as
    // plain text besides.
    const std::unique_ptr<QMimeData> written(LayoutClipboard::flexiLayoutData(1234));
    EXPECT_EQ(written->data(QLatin1String(LayoutClipboard::kFlexiLayoutMime)), QByteArray("1234"));
    EXPECT_EQ(written->formats().size(), 1);
}

// The valid id range depends on the kind: 0 to 1999 for kind 1, 0 to 39999 for kind 9. The length
// must be exactly 8 bytes, so both 7 and 9 fail.
TEST(LayoutClipboardTest, AdjustmentRecordsAreTwoIntegersOfAKnownSource)
{
    struct Row
    {
        const char *name;
        QByteArray bytes;
        bool valid;
    };
    const Row rows[] = {
        {"a fixture", twoIntegers(1, 1999), true},
        {"a module", twoIntegers(9, 39999), true},
        {"fixture id out of range", twoIntegers(1, 2000), false},
        {"module key out of range", twoIntegers(9, 40000), false},
        {"negative id", twoIntegers(1, -1), false},
        {"other kind", twoIntegers(6, 3), false},
        {"short", twoIntegers(1, 3).left(7), false},
        {"trailing bytes", twoIntegers(1, 3) + QByteArray(1, '\0'), false},
        {"empty", QByteArray(), false},
    };
    for (const Row &row : rows) {
        const auto data = mime(LayoutClipboard::kAdjustmentMime, row.bytes);
        EXPECT_EQ(LayoutClipboard::readAdjustment(data.get()).has_value(), row.valid) << row.name;
    }
    const std::unique_ptr<QMimeData> written(LayoutClipboard::adjustmentData(9, 41));
    const auto read = LayoutClipboard::readAdjustment(written.get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, 9);
    EXPECT_EQ(read->id, 41);
    // Writer and reader could agree on a wrong byte order and still pass the round trip above;
    // comparing raw bytes pins the order.
    EXPECT_EQ(written->data(QLatin1String(LayoutClipboard::kAdjustmentMime)), twoIntegers(9, 41))
        << "big-endian, as the reader of the calibration page expects";
}

TEST(LayoutClipboardTest, ALayoutIsExtendedByTheTargetsStepsOrCut)
{
    // Source: 10 pixels 5 apart in x. Target: 12 pixels 3 apart in y.
    QVector<PixelData> source = row(10, 5);
    // The last source pixel is off, which shows that the added pixels do not inherit its state.
    source[9].dotEnabled = false;
    QVector<PixelData> target;
    for (int i = 0; i < 12; ++i)
        target.append(PixelData{100, i * 3.0, true});

    // Added pixels continue from the last source pixel at (45, 0) by the target's own steps of (0,
    // 3), giving (45, 3) and (45, 6). The target's absolute x of 100 plays no part.
    const QVector<PixelData> extended = LayoutClipboard::adaptLayout(source, target);
    ASSERT_EQ(extended.size(), 12);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(extended[i], source[i]) << i;
    EXPECT_EQ(extended[10], (PixelData{45, 3, true}));
    EXPECT_EQ(extended[11], (PixelData{45, 6, true}));

    const QVector<PixelData> cut = LayoutClipboard::adaptLayout(source, target.mid(0, 8));
    EXPECT_EQ(cut, source.mid(0, 8));
}

// The fractions of both spacing and maximum are dropped: 10.9 against 10.2 compares as 10 against
// 10 and fits, while 11 against 10.9 is 11 against 10 and does not.
TEST(LayoutClipboardTest, SpacingIsComparedInWholeUnits)
{
    struct Row
    {
        const char *name;
        QVector<PixelData> pixels;
        double maximum;
        bool fits;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The largest double must work as a maximum although no integer type can hold it. NaN needs
    // care because every ordering comparison with it is false, so a plain "greater than maximum"
    // test would let it through. A single pixel has no neighbour and fits even a maximum of 0.
    const Row rows[] = {
        {"equal", row(4, 10), 10, true},
        {"fraction above, same whole units", row(4, 10.9), 10.2, true},
        {"one unit above", row(4, 11), 10.9, false},
        {"unlimited", row(4, 1e6), std::numeric_limits<double>::max(), true},
        {"a position that is no number", {PixelData{0, 0, true}, PixelData{nan, 0, true}}, 1e9, false},
        {"an endless position", {PixelData{0, 0, true}, PixelData{INFINITY, 0, true}}, 1e9, false},
        {"one pixel", row(1, 0), 0, true},
    };
    for (const Row &row : rows)
        EXPECT_EQ(LayoutClipboard::spacingFits(row.pixels, row.maximum), row.fits) << row.name;
}
