#pragma once
// Plane geometry of the colour gamuts on the CIE 1931 xy diagram: closed clockwise rings of
// double points, compared exactly unless a function says otherwise.

#include <optional>
#include <vector>

namespace ColourTargets {

struct XY
{
    double x = 0;
    double y = 0;
    bool operator==(const XY &o) const { return x == o.x && y == o.y; }
    bool operator!=(const XY &o) const { return !(*this == o); }
    bool isNull() const { return x == 0 && y == 0; }
};
using Ring = std::vector<XY>;

XY operator+(const XY &a, const XY &b);
XY operator-(const XY &a, const XY &b);
XY operator*(double k, const XY &a);
double length(const XY &a);

// Relative tolerance 1e-12 per coordinate, absolute where one of the two is exactly 0.
bool fuzzyEqual(const XY &a, const XY &b);

// Closes the ring and turns it clockwise (y up).
void correctRing(Ring &ring);

// Inside or on the boundary.
bool coveredBy(const XY &p, const Ring &ring);

// The common part of two rings: the outer ring of the one polygon they share, corrected;
// nothing when they share no area, several pieces, or the library refuses the input.
std::optional<Ring> intersectRings(const Ring &a, const Ring &b);

// The distinct points where the polyline crosses or touches the ring's boundary.
std::vector<XY> boundaryCrossings(const std::vector<XY> &polyline, const Ring &ring);

// The closest point of the segment; returns the distance.
double closestPointOnSegment(const XY &p, const XY &a, const XY &b, XY &closest);
// Over every segment of the ring; the first of equally close segments wins.
XY closestPointOnRing(const XY &p, const Ring &ring);

// Intersection of the unbounded lines through a-b and c-d; none when they are parallel.
std::optional<XY> lineIntersection(const XY &a, const XY &b, const XY &c, const XY &d);
// Intersection of the segments a-b and c-d, ends included; none when they do not meet.
std::optional<XY> segmentIntersection(const XY &a, const XY &b, const XY &c, const XY &d);

} // namespace ColourTargets
