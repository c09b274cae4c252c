/*
 * Maintains the native gamut common to a set of colour profiles and the triangle of target
 * primaries edited inside it. updateGamut builds both rings from the profiles and has to run
 * before movePoint can do anything, since movePoint refuses to work without a target ring. The
 * white point set through setWhitePoint constrains later moves and always stays within the colour
 * temperature range. The target triangle then feeds two derived results: the span of the
 * black-body locus it covers, and the luminance that the profiles can reach together.
 */
#include "colour_targets/gamut_state.h"

#include "pylon_core/log/debug_print.h"
#include "show_objects/objects/colour/colour_maths.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using ShowObjects::ColourGamut;
using ShowObjects::Vec3;

namespace ColourTargets {

namespace {

// Marks a native gamut without a luminance on input, and on output means that no profile yielded a
// limit. It is also the upper bound when a double is narrowed to uint32_t.
constexpr uint32_t kNoLuminance = 0xFFFFFFFFu;
// Length, in xy units, of the rays movePoint draws from white.
constexpr double kRayLength = 0.8;

bool finite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

bool finite(const Vec3 &v) { return finite({v[0], v[1], v[2]}); }

bool isZero(const Vec3 &v) { return v[0] == 0 && v[1] == 0 && v[2] == 0; }

// Replaces each exact match, so the first point of a closed ring and its repetition at the end
// change together and the ring stays closed.
void replacePoint(Ring &ring, const XY &from, const XY &to)
{
    for (XY &p : ring)
        if (p == from)
            p = to;
}

XY unit(const XY &v)
{
    // A zero vector stays zero, which avoids dividing by its length.
    const double l = length(v);
    return l == 0 ? XY{} : (1.0 / l) * v;
}

double manhattan(const XY &v) { return std::fabs(v.x) + std::fabs(v.y); }

// The one crossing of the segment with the gamut's boundary, else (0, 0).
XY gamutCrossing(const Ring &gamut, const XY &a, const XY &b)
{
    const std::vector<XY> crossings = boundaryCrossings({a, b}, gamut);
    return crossings.size() == 1 ? crossings.front() : XY{};
}

} // namespace

GamutState::GamutState()
{
    // The locus is a constant and integrating it is costly: worked out once per process.
    static const auto locus = [] {
        std::pair<std::vector<int>, std::vector<XY>> table;
        for (int kelvin = kFirstBlackBodyKelvin; kelvin <= kLastBlackBodyKelvin; kelvin += kBlackBodyStep) {
            XY p;
            ShowObjects::blackbodyChromaticity(kelvin, p.x, p.y);
            table.first.push_back(kelvin);
            table.second.push_back(p);
        }
        return table;
    }();
    // The two vectors run in parallel by index, from the lowest temperature up.
    // updateColourTempRange relies on the front point being the cold end.
    m_blackBodyKelvins = locus.first;
    m_blackBodyPoints = locus.second;
}

// Empties just the rings; primaries, white, profiles and luminance keep their values. Until the
// next updateGamut, target() returns NaN and movePoint refuses.
void GamutState::clear()
{
    m_gamutRing.clear();
    m_targetRing.clear();
}

// Takes the starting white and primaries from one profile's target gamut, intersects the native
// gamuts of the profiles, and pulls primaries outside the result onto its boundary. Returns the
// native outlines that were accepted.
std::vector<Ring> GamutState::updateGamut(const Video::ColourProfileMap &profiles,
                                          const ShowObjects::ColourTargetKey &firstKey)
{
    m_gamutRing.clear();
    m_targetRing.clear();
    m_profiles = profiles;
    m_maxTargetLuminance = 0;
    std::vector<Ring> outlines;
    if (profiles.empty()) {
        m_red = m_green = m_blue = XY{};
        return outlines;
    }

    // An unknown key falls back to the first profile in map order; the map is known to be
    // non-empty here.
    auto first = profiles.find(firstKey);
    if (first == profiles.end())
        first = profiles.begin();
    const ColourGamut &t = first->second.target;
    m_white = {t.whiteX, t.whiteY};
    m_red = {t.redX, t.redY};
    m_green = {t.greenX, t.greenY};
    m_blue = {t.blueX, t.blueY};

    for (const auto &entry : profiles) {
        const ColourGamut &n = entry.second.native;
        Ring polygon;
        // Without a luminance the outline collapses to four points at the origin, which still has
        // the length of a closed triangle but covers no area.
        if (n.luminance == kNoLuminance)
            polygon.assign(4, XY{});
        else
            polygon = {{n.redX, n.redY}, {n.blueX, n.blueY}, {n.greenX, n.greenY}, {n.redX, n.redY}};
        if (!m_gamutRing.empty()) {
            std::optional<Ring> common = intersectRings(m_gamutRing, polygon);
            if (!common) {
                qDebug("Invalid gamut intersection");
                // A profile that shares no single common area is left out altogether: the ring so
                // far, the maximum luminance and the outlines stay as they were.
                continue;
            }
            m_gamutRing = std::move(*common);
        } else {
            m_gamutRing = polygon;
        }
        m_maxTargetLuminance = std::max(m_maxTargetLuminance, entry.second.target.luminance);
        outlines.push_back(polygon);
    }

    // Must follow the loop, because the common gamut is final only then, and precede
    // rebuildTargetRing, which copies the primaries.
    for (XY *primary : {&m_red, &m_green, &m_blue})
        if (!coveredBy(*primary, m_gamutRing))
            *primary = closestPointOnRing(*primary, m_gamutRing);
    rebuildTargetRing();
    return outlines;
}

// target() reads this ring by position, red at 0, blue at 1 and green at 2, so the order here and
// there must match. The last point closes the ring.
void GamutState::rebuildTargetRing() { m_targetRing = {m_red, m_blue, m_green, m_red}; }

std::pair<XY, XY> GamutState::boundingBox() const
{
    if (m_gamutRing.empty())
        return {XY{}, XY{}};
    // The seeds also bound the result: low cannot exceed (0.8, 0.9) and high cannot fall below (0,
    // 0).
    XY low{0.8, 0.9};
    XY high{0, 0};
    for (const XY &p : m_gamutRing) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y)};
    }
    return {low, high};
}

XY GamutState::target(Primary primary) const
{
    // NaN marks a missing ring, since (0, 0) would look like a real coordinate.
    if (m_targetRing.size() < 3)
        return {std::nan(""), std::nan("")};
    switch (primary) {
    case Primary::Red: return m_targetRing[0];
    case Primary::Blue: return m_targetRing[1];
    default: return m_targetRing[2];
    }
}

// White comes from its own member and the primaries from the ring, so they are NaN when there is
// no ring. The luminance is not set here.
ColourGamut GamutState::targets() const
{
    ColourGamut g;
    const XY r = target(Primary::Red);
    const XY gr = target(Primary::Green);
    const XY b = target(Primary::Blue);
    g.whiteX = m_white.x;
    g.whiteY = m_white.y;
    g.redX = r.x;
    g.redY = r.y;
    g.greenX = gr.x;
    g.greenY = gr.y;
    g.blueX = b.x;
    g.blueY = b.y;
    return g;
}

// Tries the move on a copy of the ring, then accepts it, adjusts it or drops it. Returns the point
// actually stored, which may differ from the requested one, or nothing when the ring gained no new
// point.
std::optional<XY> GamutState::movePoint(Primary primary, const XY &requested)
{
    // A point that is not a number would spread into the whole ring.
    if (m_targetRing.size() < 4 || !finite({requested.x, requested.y, m_white.x, m_white.y}))
        return std::nullopt;
    const XY current = target(primary);
    const XY white = m_white;
    const XY n = requested;

    Ring candidate = m_targetRing;
    replacePoint(candidate, current, n);
    // Moving a primary across the line through the other two makes the triangle counterclockwise.
    // The correction then reverses the point order, which swaps the neighbours compared below.
    correctRing(candidate);

    // The ring's neighbours of the moved point; a primary that crossed the line through the
    // other two turned the triangle round and finds the wrong ones.
    XY before, after;
    const size_t last = candidate.size() - 1;  // the closing repetition
    const auto found = std::find(candidate.begin(), candidate.end(), n);
    if (found != candidate.end()) {
        const size_t i = size_t(found - candidate.begin());
        // Steps over the closing repetition when wrapping round. In a ring of four points last is
        // 3, so the point at 0 has neighbours 2 and 1, and the point at 2 has neighbours 1 and 0.
        before = i == 0 ? candidate[last - 1] : candidate[i - 1];
        after = i + 1 >= last ? candidate[0] : candidate[i + 1];
    }
    // Neighbours in the clockwise order red, blue, green: red, for example, sits between green and
    // blue.
    XY wantBefore, wantAfter;
    switch (primary) {
    case Primary::Red: wantBefore = target(Primary::Green); wantAfter = target(Primary::Blue); break;
    case Primary::Green: wantBefore = target(Primary::Blue); wantAfter = target(Primary::Red); break;
    case Primary::Blue: wantBefore = target(Primary::Red); wantAfter = target(Primary::Green); break;
    }
    bool refused = before != wantBefore || after != wantAfter;

    if (!refused && coveredBy(white, candidate)) {
        if (!coveredBy(n, m_gamutRing)) {
            replacePoint(candidate, n, closestPointOnRing(n, m_gamutRing));
            // Pulling the point back to the gamut's boundary can leave white outside the triangle,
            // and then the whole move is dropped.
            refused = !coveredBy(white, candidate);
        }
    } else if (!refused && !before.isNull() && !after.isNull() && !fuzzyEqual(before, after)) {
        // Pull the primary back onto the edge of the region that keeps white inside.
        const XY rayAFar = white - kRayLength * unit(before - white);
        const XY rayBFar = white - kRayLength * unit(after - white);
        // p and q are where the triangle's old sides at this primary meet the lines of the two
        // rays. The requested point's distances to them, r and s, choose the ray to snap to.
        const XY p = lineIntersection(current, before, rayBFar, white).value_or(XY{});
        const XY q = lineIntersection(current, after, rayAFar, white).value_or(XY{});
        const double r = length(n - p);
        const double s = length(n - q);
        const double u = manhattan(0.5 * (rayBFar + white) - n);
        const double v = manhattan(0.5 * (rayAFar + white) - n);
        const bool pAtWhite = fuzzyEqual(p, white);
        const bool qAtWhite = fuzzyEqual(q, white);
        std::optional<XY> rayFar;
        // The nearer of p and q wins unless it coincides with white, where it says nothing about a
        // direction. Equal distances are settled by which ray's midpoint is closer to the
        // requested point.
        if ((r < s && !pAtWhite) || (!pAtWhite && qAtWhite) || (r == s && u < v))
            rayFar = rayBFar;
        else if ((r > s && !qAtWhite) || (!qAtWhite && pAtWhite) || (r == s && u > v))
            rayFar = rayAFar;
        // White itself is the fallback when neither ray is chosen or the perpendicular misses the
        // chosen one.
        XY result = white;
        if (rayFar) {
            const XY d = white - *rayFar;
            const XY normal{d.y, -d.x};
            // Drops a perpendicular from the requested point onto the ray. For a ray from (0.3,
            // 0.3) to (0.3, -0.5) the normal is (0.8, 0), so n = (0.5, 0.1) lands on (0.3, 0.1). A
            // foot outside the gamut is replaced by the ray's crossing with the boundary.
            if (const std::optional<XY> foot = segmentIntersection(n - normal, n, *rayFar, white))
                result = coveredBy(*foot, m_gamutRing) ? *foot : gamutCrossing(m_gamutRing, *rayFar, white);
        }
        if (!result.isNull())
            replacePoint(candidate, n, result);
    }
    if (refused)
        candidate = m_targetRing;

    // Finds the new point by comparing with the old ring, so this has to happen before
    // m_targetRing is overwritten. Asking for the current position yields nothing.
    std::optional<XY> moved;
    for (const XY &p : candidate) {
        if (std::find(m_targetRing.begin(), m_targetRing.end(), p) == m_targetRing.end()) {
            moved = p;
            break;
        }
    }
    // Keeps the separate primary in step with the ring, which rebuildTargetRing would otherwise
    // overwrite with the old position.
    if (moved) {
        switch (primary) {
        case Primary::Red: m_red = *moved; break;
        case Primary::Green: m_green = *moved; break;
        case Primary::Blue: m_blue = *moved; break;
        }
    }
    m_targetRing = candidate;
    return moved;
}

// Stores the pair without touching the ring or the range; updateColourTempRange has to be called
// for the new temperature to count.
void GamutState::setWhitePoint(int kelvin, const XY &white)
{
    m_white = white;
    m_targetKelvin = kelvin;
}

// Derives the range from where the black-body locus crosses the target triangle, and returns true
// only when it differs from the stored one.
bool GamutState::updateColourTempRange()
{
    TemperatureRange range;
    const std::vector<XY> crossings = boundaryCrossings(m_blackBodyPoints, m_targetRing);
    if (crossings.size() == 1) {
        const int cct = ShowObjects::correlatedColourTemperature(crossings[0].x, crossings[0].y);
        // With one crossing, one end of the locus is inside. For a crossing at 5000 K the range
        // runs up to 5000 if the cold end is inside, and otherwise starts at 5000.
        if (coveredBy(m_blackBodyPoints.front(), m_targetRing))
            range = {kFirstBlackBodyKelvin, cct};
        else
            range = {cct, kLastBlackBodyKelvin};
    } else if (crossings.size() == 2) {
        const int a = ShowObjects::correlatedColourTemperature(crossings[0].x, crossings[0].y);
        const int b = ShowObjects::correlatedColourTemperature(crossings[1].x, crossings[1].y);
        // Crossings need not arrive in order of temperature.
        range = {std::min(a, b), std::max(a, b)};
    }
    // Widens the range to include the chosen temperature: 2700 to 6500 with a target of 7000
    // becomes 2700 to 7000. This also guarantees that minimum does not exceed maximum, which the
    // check below asserts.
    range.minimum = std::min(range.minimum, m_targetKelvin);
    range.maximum = std::max(range.maximum, m_targetKelvin);
    if (range == m_range)
        return false;
    m_range = range;
    const int minColourTemp = range.minimum;
    const int maxColourTemp = range.maximum;
    PYLON_CHECK_LOGIC(minColourTemp <= maxColourTemp);
    return true;
}

// Solves for the luminance each primary contributes when the three mix to the gamut's white at its
// luminance. Red (0.6, 0.2), green (0.2, 0.6), blue (0.2, 0.2) and white (1/3, 1/3) at 100 give
// about 20, 60 and 20.
std::optional<std::array<double, 3>> nativePrimaryLuminances(const ColourGamut &g)
{
    const double xw = g.whiteX, yw = g.whiteY, xr = g.redX, yr = g.redY;
    const double xg = g.greenX, yg = g.greenY, xb = g.blueX, yb = g.blueY;
    const double lum = double(g.luminance);
    if (!finite({xw, yw, xr, yr, xg, yg, xb, yb}) || yw == 0 || yr == 0 || yg == 0 || yb == 0)
        return std::nullopt;
    const double d = yw * ((xg - xr) * yb + xr * yg - xg * yr + (yr - yg) * xb);
    // The determinant is zero when the primaries lie on one line, and then no unique split exists.
    if (d == 0 || !std::isfinite(d))
        return std::nullopt;
    const std::array<double, 3> out{lum * yr * ((xg - xw) * yb + xw * yg - yw * xg + (yw - yg) * xb) / d,
                                    lum * yg * ((xb - xw) * yr + xw * yb - yw * xb + (yw - yb) * xr) / d,
                                    lum * yb * ((xr - xw) * yg + xw * yr - yw * xr + (yw - yr) * xg) / d};
    if (!finite({out[0], out[1], out[2]}))
        return std::nullopt;
    return out;
}

// Works in two stages: mixes each target primary from the native ones, then mixes white from those
// results. The luminance found is scaled down if any native channel would be driven beyond full.
std::optional<uint32_t> achievableLuminance(const ColourGamut &native, const XY &red, const XY &green,
                                            const XY &blue, const XY &white)
{
    const std::optional<std::array<double, 3>> y = nativePrimaryLuminances(native);
    if (!y)
        return std::nullopt;
    const Vec3 primaries[3] = {ShowObjects::xyYToXYZ((*y)[0], native.redX, native.redY),
                               ShowObjects::xyYToXYZ((*y)[1], native.greenX, native.greenY),
                               ShowObjects::xyYToXYZ((*y)[2], native.blueX, native.blueY)};
    const XY wanted[3] = {red, green, blue};
    Vec3 drives[3];
    Vec3 achieved[3];
    for (int i = 0; i < 3; ++i) {
        const Vec3 target = ShowObjects::xyYToXYZ(10000, wanted[i].x, wanted[i].y);
        drives[i] = finite(target) ? ShowObjects::primaryWeights(primaries[0], primaries[1], primaries[2], target)
                                   : Vec3{0, 0, 0};
        if (isZero(drives[i])) {
            // A target the native primaries cannot mix counts as the native primary itself.
            drives[i] = {0, 0, 0};
            drives[i][size_t(i)] = 1;
        }
        achieved[i] = ShowObjects::mixPrimaries(primaries[0], primaries[1], primaries[2], drives[i]);
    }
    const Vec3 whiteXYZ = ShowObjects::xyYToXYZ(10000, white.x, white.y);
    Vec3 weights = finite(whiteXYZ) ? ShowObjects::primaryWeights(achieved[0], achieved[1], achieved[2], whiteXYZ)
                                    : Vec3{0, 0, 0};
    // If white cannot be mixed, all three target primaries count at full weight.
    if (isZero(weights))
        weights = {1, 1, 1};
    // The added 0.5 turns the truncation below into rounding: 812.6 becomes 813.
    double luminance = weights[0] * achieved[0][1] + weights[1] * achieved[1][1] + weights[2] * achieved[2][1] + 0.5;
    if (!std::isfinite(luminance))
        return std::nullopt;
    luminance = std::trunc(std::clamp(luminance, 0.0, double(kNoLuminance)));
    // Sums what the three weighted target primaries ask of each native channel and keeps the
    // largest. A load of 1.25 turns a luminance of 1000 into 800; a load of 1 or less leaves it
    // unchanged.
    double load = 0;
    for (size_t channel = 0; channel < 3; ++channel) {
        double sum = 0;
        for (size_t i = 0; i < 3; ++i)
            sum += drives[i][channel] * weights[i];
        load = std::max(load, sum);
    }
    if (load > 1)
        luminance = std::trunc(luminance / load);
    return uint32_t(std::clamp(luminance, 0.0, double(kNoLuminance)));
}

// The weakest profile sets the limit, so that all of them can reach it. Profiles whose luminance
// cannot be computed are skipped, and kNoLuminance remains if none gives a value.
uint32_t GamutState::maxAchievableLuminance() const
{
    const XY red = target(Primary::Red);
    const XY green = target(Primary::Green);
    const XY blue = target(Primary::Blue);
    uint32_t result = kNoLuminance;
    for (const auto &entry : m_profiles)
        if (const std::optional<uint32_t> l = achievableLuminance(entry.second.native, red, green, blue, m_white))
            result = std::min(result, *l);
    return result;
}

} // namespace ColourTargets
