/*
 * Does colour arithmetic in CIE 1931 coordinates: mixing primaries and solving for their weights,
 * black-body chromaticity, colour temperature and point-in-area tests. The 5-nm table is refined
 * once to 1 nm, and that result feeds both the black-body sum and the ring of the spectral locus.
 * Both derived tables are built on first use and then shared by reference.
 */
#include "show_objects/objects/colour/colour_maths.h"

#include <QCoreApplication>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace ShowObjects {

namespace {

const double kCmf5nm[][3] = {
#include "cie1931_5nm_table.inc"
};
constexpr int kCmf5nmFirst = 360;
constexpr int kCmf5nmCount = int(sizeof(kCmf5nm) / sizeof(kCmf5nm[0]));

// The 1-nm values between the 5-nm points by Sprague's quintic interpolation,
// the method CIE recommends for this table; every 5-nm point is kept exactly.
double sprague(int column, int index, double t)
{
    // Rows index - 2 to index + 3 must exist. From 380 to 780 nm they do: the last interpolated
    // point, 779 nm, has index 83 and reads up to row 86 of 0 to 94.
    auto p = [&](int k) { return kCmf5nm[index + k][column]; };
    const double a0 = p(0);
    const double a1 = (2 * p(-2) - 16 * p(-1) + 16 * p(1) - 2 * p(2)) / 24;
    const double a2 = (-p(-2) + 16 * p(-1) - 30 * p(0) + 16 * p(1) - p(2)) / 24;
    const double a3 = (-9 * p(-2) + 39 * p(-1) - 70 * p(0) + 66 * p(1) - 33 * p(2) + 7 * p(3)) / 24;
    const double a4 = (13 * p(-2) - 64 * p(-1) + 126 * p(0) - 124 * p(1) + 61 * p(2) - 12 * p(3)) / 24;
    const double a5 = (-5 * p(-2) + 25 * p(-1) - 50 * p(0) + 50 * p(1) - 25 * p(2) + 5 * p(3)) / 24;
    return a0 + t * (a1 + t * (a2 + t * (a3 + t * (a4 + t * a5))));
}

QVector<Vec3> buildCmf1nm()
{
    QVector<Vec3> table;
    table.reserve(401);
    for (int nm = 380; nm <= 780; ++nm) {
        const int offset = nm - kCmf5nmFirst;
        const int index = offset / 5;
        const int step = offset % 5;
        Vec3 v;
        // The quintic can dip below zero, so interpolated values are floored at 0. 382 nm gives
        // offset 22, index 4, step 2 and t = 0.4.
        for (int c = 0; c < 3; ++c)
            v[size_t(c)] = step == 0 ? kCmf5nm[index][c] : std::max(0.0, sprague(c, index, step / 5.0));
        table.push_back(v);
    }
    static_assert(kCmf5nmCount == 95, "table spans 360 to 830 nm");
    return table;
}

double det(const Vec3& a, const Vec3& b, const Vec3& c)
{
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - b[0] * (a[1] * c[2] - a[2] * c[1]) + c[0] * (a[1] * b[2] - a[2] * b[1]);
}

bool nearlyEqual(double a, double b)
{
    if (a == b)
        return true;
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    const double scale = std::max({1.0, std::fabs(a), std::fabs(b)});
    return std::fabs(a - b) <= DBL_EPSILON * scale;
}

QVector<QPointF> buildGamutPolygon()
{
    QVector<QPointF> ring;
    for (const Vec3& v : colourMatchingFunctions1nm()) {
        const double sum = v[0] + v[1] + v[2];
        ring.push_back(QPointF(std::round(v[0] / sum * 1e5) / 1e5, std::round(v[1] / sum * 1e5) / 1e5));
    }
    const QPointF first = ring.first();
    const QPointF last = ring.last();
    // pointInGamut takes edges only between neighbouring entries, so the ring must end on its
    // first point.
    if (!nearlyEqual(first.x(), last.x()) || !nearlyEqual(first.y(), last.y()))
        ring.push_back(first);
    double area = 0;
    for (int i = 1; i < ring.size(); ++i)
        area += (ring[i - 1].y() - ring[i].y()) * (ring[i - 1].x() + ring[i].x()) / 2;
    if (area < 0)
        std::reverse(ring.begin(), ring.end());
    return ring;
}

}  // namespace

Vec3 xyYToXYZ(double Y, double x, double y)
{
    return {Y * x / y, Y, (1 - x - y) * Y / y};
}

Vec3 mixPrimaries(const Vec3& p, const Vec3& q, const Vec3& r, const Vec3& w)
{
    Vec3 out;
    for (size_t i = 0; i < 3; ++i)
        out[i] = w[0] * p[i] + w[1] * q[i] + w[2] * r[i];
    return out;
}

Vec3 primaryWeights(const Vec3& p, const Vec3& q, const Vec3& r, const Vec3& t)
{
    // Cramer's rule without the division by det(p, q, r): that common factor only scales the
    // weights, and its sign is settled below. With unit-vector primaries and target (2, 1, 0) this
    // gives (-2, -1, 0), then (2, 1, 0) after the flip and (1, 0.5, 0) after scaling.
    Vec3 w{-det(t, q, r), -det(p, t, r), -det(p, q, t)};
    double largest = 0;
    for (double v : w)
        largest = std::max(largest, std::fabs(v));
    // Tiny weights become 0, so that rounding noise does not refuse a target on an edge of the
    // triangle.
    for (double& v : w)
        if (largest == 0 || std::fabs(v) / largest <= 1e-9)
            v = 0;
    if (w[0] <= 0 && w[1] <= 0 && w[2] <= 0) {
        for (double& v : w)
            v = -v;
    } else if (w[0] < 0 || w[1] < 0 || w[2] < 0) {
        return {0, 0, 0};
    }
    const double top = std::max({w[0], w[1], w[2]});
    if (top == 0)
        return {0, 0, 0};
    for (double& v : w)
        v /= top;
    return w;
}

double blackbodyChromaticity(double kelvin, double& x, double& y)
{
    const QVector<Vec3>& cmf = colourMatchingFunctions1nm();
    double X = 0, Y = 0, Z = 0;
    for (int i = 0; i < cmf.size(); ++i) {
        const double lambda = (380 + i) * 1e-9;
        // Planck's law with the wavelength in metres; kelvin must be above 0. The 1-nm step width
        // is left out of the sums, as it cancels in x and y.
        const double m = 3.74183e-16 * std::pow(lambda, -5) / (std::exp(0.014388 / (lambda * kelvin)) - 1);
        X += m * cmf[i][0];
        Y += m * cmf[i][1];
        Z += m * cmf[i][2];
    }
    const double sum = X + Y + Z;
    x = X / sum;
    y = Y / sum;
    return sum;
}

int correlatedColourTemperature(double x, double y)
{
    // For x = 0.3127 and y = 0.3290, n is about -0.1348 and the result 6505. At y = 0.1858 the
    // quotient is not finite, which ends in 0.
    const double n = (x - 0.332) / (y - 0.1858);
    const double cct = 5520.33 - 449 * n * n * n + 3525 * n * n - 6823.3 * n;
    // Far outside the locus the cubic leaves the int range; clamp rather than overflow.
    if (!std::isfinite(cct))
        return 0;
    return int(std::trunc(std::clamp(cct, double(INT32_MIN), double(INT32_MAX))));
}

const QVector<Vec3>& colourMatchingFunctions1nm()
{
    static const QVector<Vec3> table = buildCmf1nm();
    return table;
}

const QVector<QPointF>& gamutPolygon()
{
    static const QVector<QPointF> polygon = buildGamutPolygon();
    return polygon;
}

bool pointInGamut(const QPointF& p, const QVector<QPointF>& poly)
{
    if (poly.size() < 4)
        return false;
    bool c = false;
    for (int i = 1; i < poly.size(); ++i) {
        const QPointF& a = poly[i - 1];
        const QPointF& b = poly[i];
        // The half-open test skips horizontal edges and keeps a vertex shared by two crossing
        // edges from counting twice.
        if ((p.y() <= a.y()) != (p.y() <= b.y())) {
            // Compares products instead of dividing, and toggles when the edge crosses p's height
            // to the right of p. In the unit square, (0.5, 0.5) has only the edge at x = 1 there,
            // so c ends true.
            if ((p.y() <= b.y()) == ((a.x() - b.x()) * (b.y() - p.y()) >= (a.y() - b.y()) * (b.x() - p.x())))
                c = !c;
        }
    }
    return c;
}

bool pointInPolygon(const QPointF& p, const QVector<QPointF>& polygon)
{
    namespace bg = boost::geometry;
    using Point = bg::model::d2::point_xy<double>;
    bg::model::polygon<Point, false> poly;  // either orientation after correct()
    for (const QPointF& q : polygon)
        bg::append(poly.outer(), Point(q.x(), q.y()));
    // correct() also closes an open ring; covered_by accepts boundary points, which within() would
    // refuse.
    bg::correct(poly);
    return bg::covered_by(Point(p.x(), p.y()), poly);
}

QString colourTargetName(int target)
{
    switch (target) {
    case 0: return QCoreApplication::translate("ColourTarget", "White");
    case 1: return QCoreApplication::translate("ColourTarget", "Red");
    case 2: return QCoreApplication::translate("ColourTarget", "Green");
    default: return QCoreApplication::translate("ColourTarget", "Blue");
    }
}

}  // namespace ShowObjects
