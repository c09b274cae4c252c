/*
 * Computes intersections, containment and nearest points for closed rings in the xy plane. Polygon
 * clipping, orientation and polyline crossings go through Boost.Geometry by copying points into
 * its types and back, while nearest points and line intersections are plain vector arithmetic. The
 * functions share no state. Degenerate input and caught library exceptions come back as an empty
 * result or false, so callers branch on the result and need no handlers around those calls.
 */
#include "colour_targets/gamut_geometry.h"

#include "show_objects/objects/colour/colour_maths.h"

// Without the library's integer rescaling: vertices of an intersection keep full double
// precision (the rescaled grid moves them by about 1e-8).
#ifndef BOOST_GEOMETRY_NO_ROBUSTNESS
#define BOOST_GEOMETRY_NO_ROBUSTNESS
#endif

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/multi_point.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>

namespace bg = boost::geometry;

namespace ColourTargets {

namespace {

using Point = bg::model::d2::point_xy<double>;
using Polygon = bg::model::polygon<Point, true, true>;
using Line = bg::model::linestring<Point>;

// Copies the points as they are. The polygon type expects a closed clockwise ring, so the order
// and closure are up to the caller or a later bg::correct.
Polygon toPolygon(const Ring &ring)
{
    Polygon polygon;
    for (const XY &p : ring)
        bg::append(polygon.outer(), Point(p.x, p.y));
    return polygon;
}

Line toLine(const std::vector<XY> &points)
{
    Line line;
    for (const XY &p : points)
        bg::append(line, Point(p.x, p.y));
    return line;
}

Ring toRing(const Polygon::ring_type &outer)
{
    Ring ring;
    ring.reserve(outer.size());
    for (const Point &p : outer)
        ring.push_back({p.x(), p.y()});
    return ring;
}

bool fuzzyEqual(double a, double b)
{
    // A relative tolerance against 0 would shrink to 0 and demand exact equality, hence the
    // absolute one. So 0 and 5e-13 are equal, but 0.3 and 0.3 + 5e-13 are not, because the
    // tolerance there is 3e-13.
    if (a == 0 || b == 0)
        return std::fabs(a - b) <= 1e-12;
    return std::fabs(a - b) <= 1e-12 * std::min(std::fabs(a), std::fabs(b));
}

double cross(const XY &a, const XY &b) { return a.x * b.y - a.y * b.x; }

} // namespace

XY operator+(const XY &a, const XY &b) { return {a.x + b.x, a.y + b.y}; }
XY operator-(const XY &a, const XY &b) { return {a.x - b.x, a.y - b.y}; }
XY operator*(double k, const XY &a) { return {k * a.x, k * a.y}; }
double length(const XY &a) { return std::hypot(a.x, a.y); }

bool fuzzyEqual(const XY &a, const XY &b) { return fuzzyEqual(a.x, b.x) && fuzzyEqual(a.y, b.y); }

void correctRing(Ring &ring)
{
    // An empty ring stays empty; there is no first point to close it with.
    if (ring.empty())
        return;
    Polygon polygon = toPolygon(ring);
    bg::correct(polygon);
    ring = toRing(polygon.outer());
}

bool coveredBy(const XY &p, const Ring &ring)
{
    // A closed triangle takes four points, its first repeated at the end; anything shorter
    // encloses no area.
    if (ring.size() < 4)
        return false;
    try {
        QVector<QPointF> polygon;
        polygon.reserve(int(ring.size()));
        for (const XY &q : ring)
            polygon.append(QPointF(q.x, q.y));
        return ShowObjects::pointInPolygon(QPointF(p.x, p.y), polygon);
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<Ring> intersectRings(const Ring &a, const Ring &b)
{
    try {
        bg::model::multi_polygon<Polygon> result;
        bg::intersection(toPolygon(a), toPolygon(b), result);
        if (result.size() != 1)
            return std::nullopt;
        Ring ring = toRing(result.front().outer());
        correctRing(ring);
        return ring;
    } catch (const std::exception &) {
        // Devices report what they like; an input the library refuses counts as no overlap.
        return std::nullopt;
    }
}

std::vector<XY> boundaryCrossings(const std::vector<XY> &polyline, const Ring &ring)
{
    std::vector<XY> out;
    if (polyline.size() < 2 || ring.size() < 2)
        return out;
    try {
        bg::model::multi_point<Point> points;
        bg::intersection(toLine(polyline), toLine(ring), points);
        for (const Point &p : points) {
            // Exact duplicates are dropped because callers decide by the number of points, as
            // updateColourTempRange does with one or two crossings.
            const XY xy{p.x(), p.y()};
            if (std::find(out.begin(), out.end(), xy) == out.end())
                out.push_back(xy);
        }
    } catch (const std::exception &) {
        out.clear();
    }
    return out;
}

// Tests first whether p lies beyond b, then beyond a, and otherwise projects it onto the segment.
// With a = (0, 0) and b = (2, 0), p = (3, 1) gives b, while p = (0.5, 1) gives (0.5, 0) at
// distance 1.
double closestPointOnSegment(const XY &p, const XY &a, const XY &b, XY &closest)
{
    const XY ab = b - a;
    const auto dot = [](const XY &u, const XY &v) { return u.x * v.x + u.y * v.y; };
    if (dot(p - b, ab) > 0) {
        closest = b;
    } else if (dot(p - a, a - b) > 0) {
        closest = a;
    } else {
        const double lengthSquared = dot(ab, ab);
        // When a equals b both earlier tests yield 0 and land here; dividing by the zero length
        // would give NaN.
        closest = lengthSquared == 0 ? a : a + (dot(p - a, ab) / lengthSquared) * ab;
    }
    return length(p - closest);
}

XY closestPointOnRing(const XY &p, const Ring &ring)
{
    // Stays (0, 0) when the ring has fewer than two points, as there is no segment to measure.
    XY best;
    double bestDistance = DBL_MAX;
    for (size_t i = 1; i < ring.size(); ++i) {
        XY candidate;
        const double d = closestPointOnSegment(p, ring[i - 1], ring[i], candidate);
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best;
}

std::optional<XY> lineIntersection(const XY &a, const XY &b, const XY &c, const XY &d)
{
    const XY r = b - a;
    const XY s = d - c;
    const double denominator = cross(r, s);
    if (denominator == 0 || !std::isfinite(denominator))
        return std::nullopt;
    // t is the position along a-b in units of its length and may lie outside 0 to 1. For a = (0,
    // 0), b = (1, 0), c = (2, -1), d = (2, 1) it is 4 / 2 = 2, giving (2, 0).
    const double t = cross(c - a, s) / denominator;
    return a + t * r;
}

std::optional<XY> segmentIntersection(const XY &a, const XY &b, const XY &c, const XY &d)
{
    const XY r = b - a;
    const XY s = d - c;
    const double denominator = cross(r, s);
    // Parallel segments yield nothing, even when they overlap on one line.
    if (denominator == 0 || !std::isfinite(denominator))
        return std::nullopt;
    const double t = cross(c - a, s) / denominator;
    // u is the position along c-d, as t is along a-b; both must lie in 0 to 1. In the example of
    // lineIntersection u is 0.5 but t is 2, so the segments do not meet.
    const double u = cross(c - a, r) / denominator;
    if (t < 0 || t > 1 || u < 0 || u > 1)
        return std::nullopt;
    return a + t * r;
}

} // namespace ColourTargets
