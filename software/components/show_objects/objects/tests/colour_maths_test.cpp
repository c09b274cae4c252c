#include "show_objects/objects/colour/colour_maths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTextStream>

#include <cmath>

using namespace ShowObjects;

namespace {

struct CmfRow {
    int nm;
    Vec3 v;
};

// The shipped copy of the CIE table (see the note at the top of the file).
std::vector<CmfRow> loadCieTable()
{
    std::vector<CmfRow> rows;
    QFile file(QStringLiteral(KEL_TEST_SOURCE_DIR "/tests/data/cie1931_2deg_5nm.csv"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith('#') || line.isEmpty())
            continue;
        const QStringList f = line.split(',');
        rows.push_back({f[0].toInt(), {f[1].toDouble(), f[2].toDouble(), f[3].toDouble()}});
    }
    return rows;
}

}  // namespace

TEST(ColourMaths, OneNanometreTableKeepsEveryPublishedFiveNanometrePoint)
{
    const auto rows = loadCieTable();
    ASSERT_EQ(rows.size(), 95u);
    const QVector<Vec3>& cmf = colourMatchingFunctions1nm();
    ASSERT_EQ(cmf.size(), 401);
    for (const CmfRow& r : rows) {
        if (r.nm < 380 || r.nm > 780)
            continue;
        for (size_t c = 0; c < 3; ++c)
            EXPECT_DOUBLE_EQ(cmf[r.nm - 380][c], r.v[c]) << r.nm << " nm, column " << c;
    }
    // Interpolated values stay between plausible neighbours: y-bar peaks at 555 nm.
    EXPECT_GT(cmf[555 - 380][1], cmf[553 - 380][1]);
    EXPECT_GT(cmf[555 - 380][1], cmf[557 - 380][1]);
    EXPECT_NEAR(cmf[556 - 380][1], 0.9997, 5e-4);  // published 1-nm value 0.9997
}

TEST(ColourMaths, XyYToXYZOfD65)
{
    const Vec3 v = xyYToXYZ(1, 0.3127, 0.3290);
    EXPECT_NEAR(v[0], 0.9505, 5e-5);
    EXPECT_DOUBLE_EQ(v[1], 1.0);
    EXPECT_NEAR(v[2], 1.0891, 5e-5);
}

TEST(ColourMaths, McCamyAgainstPublishedIlluminants)
{
    struct Case { double x, y; int expected; int tolerance; };
    const Case cases[] = {
        {0.3127, 0.3290, 6505, 0},   // D65 rounded
        {0.31271, 0.32902, 6504, 1}, // D65 to five places
        {0.44757, 0.40745, 2857, 2}, // illuminant A (2856 K)
        {0.34567, 0.35850, 5003, 3}, // D50
    };
    for (const Case& c : cases)
        EXPECT_NEAR(correlatedColourTemperature(c.x, c.y), c.expected, c.tolerance) << c.x << "," << c.y;
}

TEST(ColourMaths, McCamyOnTheSingularLineIsDefined)
{
    // y = 0.1858 divides by zero: infinity and NaN give 0 instead of an
    // undefined float-to-int conversion; huge values are clamped.
    EXPECT_EQ(correlatedColourTemperature(0.3, 0.1858), 0);
    EXPECT_EQ(correlatedColourTemperature(0.332, 0.1858), 0);
    EXPECT_EQ(correlatedColourTemperature(0.3, 0.18580000001), INT32_MAX);
}

TEST(ColourMaths, BlackbodyLocusMatchesPublishedValues)
{
    struct Case { double kelvin, x, y; };
    // Planckian locus, CIE 1931 2-degree observer (published tables).
    const Case cases[] = {
        {2000, 0.5267, 0.4133},
        {5000, 0.3451, 0.3516},
        {6500, 0.3135, 0.3236},
    };
    for (const Case& c : cases) {
        double x = 0, y = 0;
        const double sum = blackbodyChromaticity(c.kelvin, x, y);
        EXPECT_GT(sum, 0);
        EXPECT_NEAR(x, c.x, 1e-3) << c.kelvin;
        EXPECT_NEAR(y, c.y, 1e-3) << c.kelvin;
    }
}

TEST(ColourMaths, BlackbodyOverTheVisibleRangeToFourPlaces)
{
    // The sum runs over 380 to 780 nm only, which moves the locus slightly
    // from tables built over 360 to 830 nm.
    const auto fourPlaces = [](double v) { return std::round(v * 1e4) / 1e4; };
    double x = 0, y = 0;
    blackbodyChromaticity(6500, x, y);
    EXPECT_DOUBLE_EQ(fourPlaces(x), 0.3136);
    EXPECT_DOUBLE_EQ(fourPlaces(y), 0.3237);
    blackbodyChromaticity(2000, x, y);
    EXPECT_DOUBLE_EQ(fourPlaces(x), 0.5267);
    EXPECT_DOUBLE_EQ(fourPlaces(y), 0.4133);
}

TEST(ColourMaths, SrgbPrimariesWithD65GiveRec709LuminanceWeights)
{
    const Vec3 r = xyYToXYZ(1, 0.64, 0.33);
    const Vec3 g = xyYToXYZ(1, 0.30, 0.60);
    const Vec3 b = xyYToXYZ(1, 0.15, 0.06);
    const Vec3 white = xyYToXYZ(1, 0.3127, 0.3290);
    const Vec3 w = primaryWeights(r, g, b, white);
    EXPECT_DOUBLE_EQ(std::max({w[0], w[1], w[2]}), 1.0);
    const double sum = w[0] + w[1] + w[2];
    EXPECT_NEAR(w[0] / sum, 0.2126, 1e-4);
    EXPECT_NEAR(w[1] / sum, 0.7152, 1e-4);
    EXPECT_NEAR(w[2] / sum, 0.0722, 1e-4);
    // Mixing with those weights lands on the white point's chromaticity.
    const Vec3 mixed = mixPrimaries(r, g, b, w);
    const double s = mixed[0] + mixed[1] + mixed[2];
    EXPECT_NEAR(mixed[0] / s, 0.3127, 1e-9);
    EXPECT_NEAR(mixed[1] / s, 0.3290, 1e-9);
}

TEST(ColourMaths, PrimaryWeightsOutsideTriangleOrDegenerateAreZero)
{
    const Vec3 r = xyYToXYZ(1, 0.64, 0.33);
    const Vec3 g = xyYToXYZ(1, 0.30, 0.60);
    const Vec3 b = xyYToXYZ(1, 0.15, 0.06);
    const Vec3 zero{0, 0, 0};
    EXPECT_EQ(primaryWeights(r, g, b, xyYToXYZ(1, 0.1, 0.8)), zero);  // deep green, outside
    EXPECT_EQ(primaryWeights(r, g, b, zero), zero);
    EXPECT_EQ(primaryWeights(r, r, r, xyYToXYZ(1, 0.64, 0.33)), zero);  // collinear primaries
    // A target on a primary uses only that primary.
    const Vec3 onRed = primaryWeights(r, g, b, r);
    EXPECT_EQ(onRed, (Vec3{1, 0, 0}));
}

TEST(ColourMaths, GamutPolygonIsTheClosedCounterClockwiseSpectralLocus)
{
    const QVector<QPointF>& poly = gamutPolygon();
    ASSERT_EQ(poly.size(), 402);
    EXPECT_EQ(poly.first(), poly.last());
    // 380 nm and 780 nm ends to five decimals, in either walking direction.
    const bool forward = poly[0] == QPointF(0.17411, 0.00496);
    const QPointF blueEnd = forward ? poly[0] : poly[401];
    const QPointF redEnd = forward ? poly[400] : poly[1];
    EXPECT_EQ(blueEnd, QPointF(0.17411, 0.00496));
    EXPECT_EQ(redEnd, QPointF(0.73469, 0.26531));
    double area = 0;
    for (int i = 1; i < poly.size(); ++i)
        area += (poly[i - 1].y() - poly[i].y()) * (poly[i - 1].x() + poly[i].x()) / 2;
    EXPECT_GT(area, 0);
}

TEST(ColourMaths, GamutMembership)
{
    const QVector<QPointF>& poly = gamutPolygon();
    struct Case { QPointF p; bool inside; };
    const Case cases[] = {
        {{0.3127, 0.3290}, true},  // D65
        {{0.1, 0.8}, true},        // saturated green
        {{0.7, 0.1}, false},       // below the line of purples
        {{0.0, 0.0}, false},
        {{0.9, 0.9}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pointInGamut(c.p, poly), c.inside) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(pointInPolygon(c.p, poly), c.inside) << c.p.x() << "," << c.p.y();
    }
    const QVector<QPointF> triangle{{0, 0}, {1, 0}, {0, 1}};
    EXPECT_FALSE(pointInGamut({0.1, 0.1}, triangle));
    // The boundary counts for the polygon test.
    const QVector<QPointF> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    EXPECT_TRUE(pointInPolygon({1, 0.5}, square));
    EXPECT_TRUE(pointInPolygon({0.5, 0.5}, square));
}

TEST(ColourMaths, TargetNames)
{
    EXPECT_EQ(colourTargetName(0), "White");
    EXPECT_EQ(colourTargetName(1), "Red");
    EXPECT_EQ(colourTargetName(2), "Green");
    EXPECT_EQ(colourTargetName(7), "Blue");
}
