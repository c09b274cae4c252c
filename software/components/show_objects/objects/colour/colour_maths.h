#pragma once
// Colour mathematics shared by the colour calibration pages, the device network
// and the curve builder: CIE 1931 chromaticities, primary mixing, black body,
// correlated colour temperature and the spectral-locus gamut.

#include <QPointF>
#include <QString>
#include <QVector>

#include <array>

namespace ShowObjects {

using Vec3 = std::array<double, 3>;

// X = Y x / y, Y, Z = (1 - x - y) Y / y.
Vec3 xyYToXYZ(double Y, double x, double y);

// w0 P + w1 Q + w2 R.
Vec3 mixPrimaries(const Vec3& p, const Vec3& q, const Vec3& r, const Vec3& w);

// Non-negative weights of three primaries that mix to the target, scaled so the
// largest is 1; the zero vector when the target lies outside their triangle.
Vec3 primaryWeights(const Vec3& p, const Vec3& q, const Vec3& r, const Vec3& target);

// CIE 1931 x and y of a black body at the given temperature; returns X + Y + Z.
double blackbodyChromaticity(double kelvin, double& x, double& y);

// McCamy's approximation, truncated toward zero.
int correlatedColourTemperature(double x, double y);

// The CIE 1931 2-degree colour-matching functions at 1-nm steps from 380 nm to
// 780 nm (401 entries of x-bar, y-bar, z-bar).
const QVector<Vec3>& colourMatchingFunctions1nm();

// The spectral locus from 380 to 780 nm, closed and counter-clockwise.
const QVector<QPointF>& gamutPolygon();

// Crossing rule; false for a polygon of fewer than 4 points.
bool pointInGamut(const QPointF& p, const QVector<QPointF>& polygon);

// Inside or on the boundary.
bool pointInPolygon(const QPointF& p, const QVector<QPointF>& polygon);

// "White", "Red", "Green", any other value "Blue" (translated).
QString colourTargetName(int target);

}  // namespace ShowObjects
