// The colour state of the chrominance diagram: gamut update, constrained moves, luminance.

#include "colour_targets/gamut_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ColourTargets;
using ShowObjects::ColourGamut;
using ShowObjects::ColourTargetKey;

namespace {

// White comes first, then red, green, blue; four arguments of the same type follow each other, so
// a mixed-up order would still compile.
ColourGamut gamut(uint32_t luminance, XY white, XY red, XY green, XY blue)
{
    ColourGamut g;
    g.luminance = luminance;
    g.whiteX = white.x;
    g.whiteY = white.y;
    g.redX = red.x;
    g.redY = red.y;
    g.greenX = green.x;
    g.greenY = green.y;
    g.blueX = blue.x;
    g.blueY = blue.y;
    return g;
}

const XY kD65{0.3127, 0.329};
// kWide is brighter as well as wider, so a test can tell whether a result came from the native or
// the target gamut.
const ColourGamut kStateSrgb = gamut(1000, kD65, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06});
const ColourGamut kWide = gamut(1500, kD65, {0.70, 0.29}, {0.17, 0.70}, {0.14, 0.05});
const ColourTargetKey kA{1, 0};
const ColourTargetKey kB{2, 0};

// One profile: the native gamut wide, the targets sRGB.
GamutState stateWithTargets(const ColourGamut &native = kWide, const ColourGamut &target = kStateSrgb)
{
    GamutState state;
    state.updateGamut({{kA, {native, target}}}, kA);
    return state;
}

bool near(const XY &a, const XY &b, double tolerance = 1e-9)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

} // namespace

// With no profile the state must still answer each question: empty rings, a box of two default
// points, NaN targets, and the largest 32-bit value to say that nothing limits the luminance. A
// move is refused, as there is no triangle to move in.
TEST(GamutState, EmptyProfilesLeaveNothingToDrawAndNoLuminanceLimit)
{
    GamutState state;
    state.updateGamut({}, kA);
    EXPECT_TRUE(state.gamutRing().empty());
    EXPECT_TRUE(state.targetRing().empty());
    EXPECT_EQ(state.boundingBox().first, XY{});
    EXPECT_EQ(state.boundingBox().second, XY{});
    EXPECT_EQ(state.maxAchievableLuminance(), 0xFFFFFFFFu);
    EXPECT_TRUE(std::isnan(state.target(Primary::Red).x));
    EXPECT_FALSE(state.movePoint(Primary::Red, {0.5, 0.3}));
}

TEST(GamutState, OneProfileGivesItsNativeTriangleRedBlueGreenClosed)
{
    GamutState state;
    const std::vector<Ring> outlines = state.updateGamut({{kA, {kStateSrgb, kStateSrgb}}}, kA);
    // The ring runs red, blue, green and repeats red, which is clockwise with y up.
    const Ring expected{{0.64, 0.33}, {0.15, 0.06}, {0.30, 0.60}, {0.64, 0.33}};
    EXPECT_EQ(state.gamutRing(), expected);
    EXPECT_EQ(state.targetRing(), expected);
    EXPECT_EQ(outlines.size(), 1u);
    const auto box = state.boundingBox();
    // The box mixes corners: blue gives both minima, red the largest x and green the largest y.
    EXPECT_EQ(box.first, (XY{0.15, 0.06}));
    EXPECT_EQ(box.second, (XY{0.64, 0.60}));
}

// The far triangle starts at x = 0.69, beyond the sRGB red at 0.64, so the two have no point in
// common. The second profile is then dropped as a whole: its outline is not returned and its 800
// does not lower the 1000.
TEST(GamutState, DisjointProfilesKeepTheFirstTriangleAndOutlineOnlyIt)
{
    const ColourGamut far = gamut(800, {0.71, 0.27}, {0.73, 0.26}, {0.69, 0.30}, {0.70, 0.24});
    GamutState state;
    const std::vector<Ring> outlines = state.updateGamut({{kA, {kStateSrgb, kStateSrgb}}, {kB, {far, far}}}, kA);
    EXPECT_EQ(state.gamutRing(), (Ring{{0.64, 0.33}, {0.15, 0.06}, {0.30, 0.60}, {0.64, 0.33}}));
    EXPECT_EQ(outlines.size(), 1u);
    EXPECT_EQ(state.maxTargetLuminance(), 1000u) << "the dropped profile's luminance does not count";
}

// The roles are swapped here: sRGB is native and the wide triangle is the target. The wide red and
// blue lie beyond the matching sRGB corners, so the nearest point of the boundary is the corner
// itself and can be compared exactly.
TEST(GamutState, TargetsOutsideTheCommonGamutMoveOntoItsBoundary)
{
    GamutState state;
    state.updateGamut({{kA, {kStateSrgb, kWide}}}, kA);
    EXPECT_EQ(state.target(Primary::Red), (XY{0.64, 0.33}));
    EXPECT_EQ(state.target(Primary::Blue), (XY{0.15, 0.06}));
    EXPECT_TRUE(coveredBy(state.target(Primary::Green), state.gamutRing()));
}

// Two rows ask for a flip of the triangle and must be refused. At y = 0.40 the green-blue line is
// at x = 0.244, so red at 0.10 would cross it; at x = 0.55 the red-green line is at y = 0.401, so
// blue at 0.55 would cross that.
TEST(GamutState, MoveTable)
{
    const XY red{0.64, 0.33}, green{0.30, 0.60}, blue{0.15, 0.06};
    struct Case
    {
        const char *name;
        Primary primary;
        XY requested;
        std::optional<XY> landed;  // none: refused, nothing changes
    };
    const Case cases[] = {
        {"inside gamut, white inside", Primary::Red, {0.60, 0.33}, XY{0.60, 0.33}},
        {"across the line through green and blue", Primary::Red, {0.10, 0.40}, std::nullopt},
        {"blue across red-green", Primary::Blue, {0.55, 0.55}, std::nullopt},
        // Outside the wide native gamut: the nearest boundary point, on the red-blue edge of it.
        {"outside the gamut", Primary::Red, {0.75, 0.22}, std::nullopt /* checked below */},
        {"green within", Primary::Green, {0.28, 0.58}, XY{0.28, 0.58}},
    };
    // Each row starts from a fresh state, so a move does not shift the starting point of the next.
    for (const Case &c : cases) {
        GamutState state = stateWithTargets();
        const XY before = state.target(c.primary);
        const std::optional<XY> moved = state.movePoint(c.primary, c.requested);
        // Made a std::string because comparing two char pointers would compare addresses, not
        // text.
        if (std::string(c.name) == "outside the gamut") {
            ASSERT_TRUE(moved) << c.name;
            // Receives the result of closestPointOnSegment. For (0.75, 0.22) the foot of the
            // perpendicular falls just before the segment's start, at about -0.03 of its length,
            // so the nearest point is the wide red corner (0.70, 0.29).
            XY onEdge;
            closestPointOnSegment(c.requested, {0.70, 0.29}, {0.14, 0.05}, onEdge);
            EXPECT_TRUE(near(*moved, onEdge)) << c.name;
            EXPECT_TRUE(near(state.target(Primary::Red), onEdge)) << c.name;
            continue;
        }
        EXPECT_EQ(bool(moved), bool(c.landed)) << c.name;
        if (c.landed) {
            // Exact on purpose: a request that breaks no constraint must come back unchanged,
            // without rounding from a projection.
            EXPECT_EQ(*moved, *c.landed) << c.name;
            EXPECT_EQ(state.target(c.primary), *c.landed) << c.name;
        } else {
            EXPECT_EQ(state.target(c.primary), before) << c.name;
        }
        // The ring stays red, blue, green, red and clockwise.
        const Ring &ring = state.targetRing();
        // Asserted, not expected, because the lines below index the ring.
        ASSERT_EQ(ring.size(), 4u);
        EXPECT_EQ(ring.front(), ring.back());
        EXPECT_EQ(ring[0], state.target(Primary::Red));
        EXPECT_EQ(ring[1], state.target(Primary::Blue));
        EXPECT_EQ(ring[2], state.target(Primary::Green));
    }
    (void)red;
    (void)green;
    (void)blue;
}

// Red may move only where the triangle still holds the white point. Seen from blue, the limit is
// the continuation of the line from blue through white.
TEST(GamutState, WhitePointRaysHoldThePrimaryBack)
{
    // White near the red-blue edge: pulling red up and left leaves white outside the triangle.
    GamutState state = stateWithTargets();
    // At x = 0.40 the red-blue edge is at y = 0.198, so white lies only 0.032 above it. The line
    // from blue through white reaches y = 0.244 at x = 0.42; the requested 0.34 is above that and
    // would leave white outside.
    const XY white{0.40, 0.23};
    state.setWhitePoint(6500, white);
    ASSERT_TRUE(coveredBy(white, state.targetRing()));
    const std::optional<XY> moved = state.movePoint(Primary::Red, {0.42, 0.34});
    ASSERT_TRUE(moved);
    EXPECT_TRUE(coveredBy(white, state.targetRing())) << "white stays inside or on the triangle";
    // The result lies on the ray through white from blue's side: collinear with blue and white.
    const XY b = state.target(Primary::Blue);
    // Twice the area of the triangle blue, white, red; zero means the three are on one line.
    const double turn = (white.x - b.x) * (moved->y - b.y) - (white.y - b.y) * (moved->x - b.x);
    EXPECT_NEAR(turn, 0, 1e-9);

    // Behind the white point, seen from blue: the primary lands on white itself.
    GamutState behind = stateWithTargets();
    behind.setWhitePoint(6500, white);
    // Projected onto the line from blue through white, this request falls at about 0.71 of the way
    // to white. The allowed ray starts at white, so its nearest point is white itself.
    const std::optional<XY> onWhite = behind.movePoint(Primary::Red, {0.30, 0.22});
    ASSERT_TRUE(onWhite);
    EXPECT_TRUE(near(*onWhite, white, 1e-12));
}

// The weights are the well-known sRGB luminance coefficients, given to four decimals, hence the
// tolerance of 5e-5. With targets equal to the native primaries and the same white, the full
// native luminance must come out, give or take one for truncation.
TEST(GamutState, SrgbNativeAndTargetReachTheNativeLuminanceSplitByTheKnownWeights)
{
    const ColourGamut srgb = gamut(1000, {0.3127, 0.3290}, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06});
    const auto y = nativePrimaryLuminances(srgb);
    ASSERT_TRUE(y);
    EXPECT_NEAR((*y)[0] / 1000, 0.2126, 5e-5);
    EXPECT_NEAR((*y)[1] / 1000, 0.7152, 5e-5);
    EXPECT_NEAR((*y)[2] / 1000, 0.0722, 5e-5);
    GamutState state = stateWithTargets(srgb, srgb);
    state.setWhitePoint(6500, {0.3127, 0.3290});
    EXPECT_NEAR(double(state.maxAchievableLuminance()), 1000.0, 1.0);
}

// The result must be neither 0 nor the value that stands for no limit, so a white no profile can
// mix still gets a usable figure.
TEST(GamutState, UnreachableWhiteStillGivesALuminance)
{
    GamutState state = stateWithTargets(kStateSrgb, kStateSrgb);
    state.setWhitePoint(2000, {0.70, 0.20});  // outside every triangle
    const uint32_t l = state.maxAchievableLuminance();
    EXPECT_NE(l, 0xFFFFFFFFu);
    EXPECT_GT(l, 0u);
}

TEST(GamutState, BadNativeDataIsLeftOutOfTheLuminanceMinimum)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each bad gamut claims 500, below the good profile's 1000, so counting it by mistake would
    // pull the minimum down visibly.
    const ColourGamut bad[] = {
        gamut(500, kD65, {0.64, 0.33}, {0.64, 0.33}, {0.15, 0.06}),  // zero area
        gamut(500, kD65, {0.64, 0.0}, {0.30, 0.60}, {0.15, 0.06}),   // a y of 0
        gamut(500, {0.31, 0}, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}),
        gamut(500, kD65, {nan, 0.33}, {0.30, 0.60}, {0.15, 0.06}),
        gamut(500, kD65, {inf, 0.33}, {0.30, 0.60}, {0.15, 0.06}),
    };
    for (const ColourGamut &g : bad) {
        EXPECT_FALSE(achievableLuminance(g, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, kD65));
        GamutState state;
        // The targets come from the good profile, named as first key; the bad one takes part with
        // native and target alike.
        state.updateGamut({{kA, {kStateSrgb, kStateSrgb}}, {kB, {g, g}}}, kA);
        state.setWhitePoint(6500, kD65);
        EXPECT_NEAR(double(state.maxAchievableLuminance()), 1000.0, 2.0) << "only the good profile counts";
    }
    // A huge native luminance is clamped, never wrapped.
    const ColourGamut bright = gamut(0xFFFFFFFEu, kD65, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06});
    const std::optional<uint32_t> l = achievableLuminance(bright, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, kD65);
    ASSERT_TRUE(l);
    // Native and target agree, so the result should be close to the native luminance. A value
    // wrapped past 32 bits would most likely be small and fall below this bound.
    EXPECT_GT(*l, 0xF0000000u);
}
