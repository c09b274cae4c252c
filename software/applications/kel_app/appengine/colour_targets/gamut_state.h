#pragma once
// The colour logic behind the chrominance diagram: the gamut all selected profiles reach,
// the target triangle kept inside it with the white point inside the triangle, the colour
// temperatures the triangle allows and the white luminance every profile can still produce.
// Plain data and functions, so that the scene that draws it and the benchmarks share it.

#include "colour_targets/gamut_geometry.h"
#include "curves/colour_profile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ColourTargets {

enum class Primary { Red, Green, Blue };

struct TemperatureRange
{
    int minimum = 2000;
    int maximum = 11000;
    bool operator==(const TemperatureRange &o) const { return minimum == o.minimum && maximum == o.maximum; }
    bool operator!=(const TemperatureRange &o) const { return !(*this == o); }
};

class GamutState
{
public:
    static constexpr int kFirstBlackBodyKelvin = 2000;
    static constexpr int kLastBlackBodyKelvin = 11000;
    static constexpr int kBlackBodyStep = 50;

    GamutState();

    // Rebuilds everything from the profiles; the targets come from the first key's profile
    // (or the first profile when the key is not among them). Returns the profiles' native
    // triangles that took part, for their outlines.
    std::vector<Ring> updateGamut(const Video::ColourProfileMap &profiles, const ShowObjects::ColourTargetKey &firstKey);
    void clear();

    // Moves one primary towards the requested point under the constraints; returns the
    // point it landed on when that differs from where it was.
    std::optional<XY> movePoint(Primary primary, const XY &requested);
    void setWhitePoint(int kelvin, const XY &white);

    // Recomputes the colour temperature range; true when it changed.
    bool updateColourTempRange();
    uint32_t maxAchievableLuminance() const;

    const Ring &gamutRing() const { return m_gamutRing; }
    const Ring &targetRing() const { return m_targetRing; }
    XY target(Primary primary) const;
    XY whiteTarget() const { return m_white; }
    // The targets as a gamut; the luminance is the caller's to fill.
    ShowObjects::ColourGamut targets() const;
    int targetColourTemperature() const { return m_targetKelvin; }
    TemperatureRange colourTempRange() const { return m_range; }
    uint32_t maxTargetLuminance() const { return m_maxTargetLuminance; }
    const Video::ColourProfileMap &profiles() const { return m_profiles; }
    const std::vector<int> &blackBodyKelvins() const { return m_blackBodyKelvins; }
    const std::vector<XY> &blackBodyPoints() const { return m_blackBodyPoints; }
    // The gamut's bounding box; (0, 0) twice without a gamut.
    std::pair<XY, XY> boundingBox() const;

private:
    void rebuildTargetRing();

    Video::ColourProfileMap m_profiles;
    Ring m_gamutRing;
    Ring m_targetRing;
    XY m_red, m_green, m_blue, m_white;
    int m_targetKelvin = 6500;
    TemperatureRange m_range;
    uint32_t m_maxTargetLuminance = 0;
    std::vector<int> m_blackBodyKelvins;
    std::vector<XY> m_blackBodyPoints;
};

// The luminances of the native primaries that mix to the native white at its luminance;
// none for a degenerate triangle or white.
std::optional<std::array<double, 3>> nativePrimaryLuminances(const ShowObjects::ColourGamut &native);

// The highest white luminance, in the unit of the native luminance, that a profile reaches
// with these target chromaticities; none when its native data cannot say.
std::optional<uint32_t> achievableLuminance(const ShowObjects::ColourGamut &native, const XY &red, const XY &green,
                                            const XY &blue, const XY &white);

} // namespace ColourTargets
