// The colour target geometry against an independent python reference (shapely and numpy).

#include "colour_targets/gamut_state.h"
#include "support/hang_deadline.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace ColourTargets;
using ShowObjects::ColourGamut;
using ShowObjects::ColourTargetKey;

namespace {

using Triangle = std::array<XY, 3>;  // red, green, blue

// Corners are in red, green, blue order, while the rings under test and the reference's triangles
// run red, blue, green. kSrgb and kP3 share the blue (0.15, 0.06), so the set that holds both
// meets a corner belonging to two triangles at once.
const Triangle kSrgb{{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}};
const Triangle kRec2020{{{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}}};
const Triangle kP3{{{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}}};
const Triangle kLed{{{0.700, 0.290}, {0.170, 0.700}, {0.140, 0.050}}};
const Triangle kLedB{{{0.690, 0.305}, {0.190, 0.720}, {0.137, 0.058}}};

// Keeps the order it is given: the intersect and temperature cases hand in red, blue, green, the
// luminance case red, green, blue.
QJsonArray json(const Triangle &t)
{
    QJsonArray a;
    for (const XY &p : t)
        a.append(QJsonArray{p.x, p.y});
    return a;
}

// The default luminance and white only fill the struct for the intersection and temperature tests,
// which compare neither; the luminance test passes its own.
ColourGamut gamutOf(const Triangle &t, uint32_t luminance = 1000, XY white = {0.3127, 0.329})
{
    ColourGamut g;
    g.luminance = luminance;
    g.whiteX = white.x;
    g.whiteY = white.y;
    g.redX = t[0].x;
    g.redY = t[0].y;
    g.greenX = t[1].x;
    g.greenY = t[1].y;
    g.blueX = t[2].x;
    g.blueY = t[2].y;
    return g;
}

// Runs the python reference over the cases; skips the test when it cannot run.
std::optional<QJsonArray> reference(const QJsonArray &cases)
{
    QProcess python;
    // The system's interpreter carries the Debian packages; a user's own may not.
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                 : QStringLiteral("python3");
    python.start(interpreter,
                 {QStringLiteral(KEL_TEST_SOURCE_DIR "/tests/gamut_reference.py"),
                  QStringLiteral(KEL_TEST_SOURCE_DIR "/../../../../components/show_objects/objects/colour/cie1931_5nm_table.inc")});
    // An interpreter that does not start leaves nothing to compare with: the empty optional makes
    // the caller skip, not fail.
    if (!python.waitForStarted(KelTest::kHangDeadlineMs))
        return std::nullopt;
    python.write(QJsonDocument(cases).toJson());
    // Ends the script's input. The cases go in as one JSON document, and a reader that waits for
    // the end of its input would otherwise keep waiting.
    python.closeWriteChannel();
    python.waitForFinished(60000);
    const QByteArray out = python.readAllStandardOutput();
    if (python.exitCode() != 0 || out.isEmpty()) {
        // A missing python module skips the test; another error is a real failure. ADD_FAILURE
        // records it because the ASSERT macros cannot be used in a function that returns a value,
        // and the empty array then stands for no answers.
        const QByteArray err = python.readAllStandardError();
        if (err.contains("ModuleNotFoundError"))
            return std::nullopt;
        ADD_FAILURE() << "python reference failed: " << err.constData();
        return QJsonArray();
    }
    return QJsonDocument::fromJson(out).array();
}

// Sums the trapezoids between each edge and the y axis, so the ring must repeat its first point at
// the end. The sign gives the direction: clockwise with y up is positive. For sRGB as red, blue,
// green, red the terms are 0.10665 - 0.1215 + 0.1269 = 0.11205.
double ringArea(const Ring &ring)
{
    double area = 0;
    for (size_t i = 1; i < ring.size(); ++i)
        area += (ring[i - 1].y - ring[i].y) * (ring[i - 1].x + ring[i].x) / 2;
    return area;
}

Video::ColourProfileMap profilesOf(const std::vector<Triangle> &natives)
{
    Video::ColourProfileMap map;
    uint64_t id = 1;
    for (const Triangle &t : natives) {
        // Ids count from 1, so the first triangle gets key {1, 0}, which the intersection test
        // names as the first key. The pair is the native gamut, then the targets, here the same
        // triangle.
        map[ColourTargetKey{id++, 0}] = {gamutOf(t), gamutOf(t)};
    }
    return map;
}

Triangle randomTriangle(std::mt19937_64 &random)
{
    std::uniform_real_distribution<double> x(0.05, 0.75), y(0.05, 0.85);
    Triangle t{{{x(random), y(random)}, {x(random), y(random)}, {x(random), y(random)}}};
    // Red, blue, green must run clockwise as the devices report them.
    const double turn = (t[2].x - t[0].x) * (t[1].y - t[0].y) - (t[2].y - t[0].y) * (t[1].x - t[0].x);
    // The cross product of red to blue and red to green is positive when red, blue, green run
    // counter-clockwise; exchanging green and blue turns the order round. sRGB gives (-0.49 *
    // 0.27) - (-0.27 * -0.34) = -0.2241 and would stay as it is.
    if (turn > 0)
        std::swap(t[1], t[2]);
    return t;
}

} // namespace

// All sets go to the reference in one process, then each is run through a fresh GamutState. Area,
// number of points and the points themselves must agree, so an extra, missing or shifted corner
// shows up.
TEST(GamutReference, IntersectionsOfRealAndRandomTrianglesMatchShapely)
{
    std::vector<std::vector<Triangle>> sets = {{kSrgb, kRec2020}, {kRec2020, kP3, kLed}, {kLed, kLedB},
                                               {kP3, kSrgb, kLedB, kLed}};
    // The fixed seed repeats the same triangles on every run, so a set number in a failure message
    // can be looked at again.
    std::mt19937_64 random(33);
    for (int i = 0; i < 40; ++i) {
        std::vector<Triangle> set;
        // The sets take two, three and four triangles in turn: i = 0 gives 2, i = 1 gives 3, i = 2
        // gives 4 and i = 3 gives 2 again.
        for (int n = 0; n < 2 + i % 3; ++n)
            set.push_back(randomTriangle(random));
        sets.push_back(set);
    }
    QJsonArray cases;
    for (const auto &set : sets) {
        QJsonArray triangles;
        for (const Triangle &t : set)
            triangles.append(json({t[0], t[2], t[1]}));
        cases.append(QJsonObject{{"kind", "intersect"}, {"triangles", triangles}});
    }
    const std::optional<QJsonArray> answers = reference(cases);
    if (!answers)
        GTEST_SKIP() << "python3 with shapely and numpy is not available";
    ASSERT_EQ(answers->size(), int(sets.size()));
    for (size_t i = 0; i < sets.size(); ++i) {
        GamutState state;
        state.updateGamut(profilesOf(sets[i]), ColourTargetKey{1, 0});
        const Ring &ring = state.gamutRing();
        const QJsonObject expected = (*answers)[int(i)].toObject();
        EXPECT_NEAR(ringArea(ring), expected["area"].toDouble(), 1e-9) << "set " << i;
        const QJsonArray points = expected["ring"].toArray();
        // Both counts include the closing point that repeats the first one, so a triangle counts
        // as 4.
        ASSERT_EQ(int(ring.size()), points.size()) << "set " << i;
        // Every reference vertex is one of ours (start and direction may differ).
        for (const QJsonValue &v : points) {
            const XY p{v.toArray()[0].toDouble(), v.toArray()[1].toDouble()};
            const bool found = std::any_of(ring.begin(), ring.end(), [&](const XY &q) {
                return std::fabs(q.x - p.x) <= 1e-9 && std::fabs(q.y - p.y) <= 1e-9;
            });
            // For the failure message only. std::to_string prints six decimals, so a vertex that
            // is off by less than that looks equal here although the 1e-9 comparison failed.
            std::string ours;
            for (const XY &q : ring)
                ours += " (" + std::to_string(q.x) + ", " + std::to_string(q.y) + ")";
            EXPECT_TRUE(found) << "set " << i << " vertex " << p.x << ", " << p.y << "; ours:" << ours;
        }
        EXPECT_GT(ringArea(ring), 0) << "clockwise, y up";
    }
}

// The range must match the reference to the kelvin, as both ends are whole numbers compared
// without a tolerance.
TEST(GamutReference, TemperatureRangeOfTargetTrianglesMatchesPlanckAndMcCamy)
{
    // A wide native gamut so that each target triangle stands as given.
    const Triangle native{{{0.73, 0.265}, {0.07, 0.83}, {0.16, 0.005}}};
    struct Case
    {
        Triangle target;
        int kelvin;
    };
    const std::vector<Case> cases = {
        {kSrgb, 6500},                                              // locus crosses twice
        {{{{0.45, 0.41}, {0.30, 0.60}, {0.15, 0.06}}}, 6500},        // red short of the warm end
        {{{{0.64, 0.33}, {0.30, 0.60}, {0.30, 0.25}}}, 6500},        // blue short of the cold end
        {{{{0.70, 0.29}, {0.17, 0.70}, {0.14, 0.05}}}, 3200},
        {{{{0.40, 0.38}, {0.36, 0.42}, {0.36, 0.34}}}, 6500},        // small, widened by 6500 K
        {{{{0.26, 0.45}, {0.22, 0.50}, {0.20, 0.40}}}, 9000},        // off the locus
    };
    QJsonArray json_cases;
    for (const Case &c : cases)
        json_cases.append(QJsonObject{{"kind", "temperature"},
                                      {"triangle", json({c.target[0], c.target[2], c.target[1]})},
                                      {"kelvin", c.kelvin}});
    const std::optional<QJsonArray> answers = reference(json_cases);
    if (!answers)
        GTEST_SKIP() << "python3 with shapely and numpy is not available";
    ASSERT_EQ(answers->size(), int(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        GamutState state;
        Video::ColourProfileMap map;
        // Native and target gamut differ here: updateGamut moves targets into the native gamut,
        // and a moved corner would no longer be the triangle the reference was given.
        map[ColourTargetKey{1, 0}] = {gamutOf(native), gamutOf(cases[i].target)};
        state.updateGamut(map, ColourTargetKey{1, 0});
        // The same chromaticity goes with every kelvin, and the reference is told only the
        // triangle and the kelvin. The expected range therefore cannot depend on this white's
        // position.
        state.setWhitePoint(cases[i].kelvin, {0.3127, 0.329});
        // Comes after the white point is set, so that the range is worked out with this case's
        // kelvin.
        state.updateColourTempRange();
        const QJsonArray expected = (*answers)[int(i)].toArray();
        EXPECT_EQ(state.colourTempRange().minimum, expected[0].toInt()) << "case " << i;
        EXPECT_EQ(state.colourTempRange().maximum, expected[1].toInt()) << "case " << i;
    }
}

// Calls the two free functions directly, without a GamutState, so neither the constraints on
// targets nor the minimum over several profiles plays a part.
TEST(GamutReference, LuminanceOfTargetsInsideTheNativeGamutMatchesNumpy)
{
    struct Case
    {
        Triangle native;
        XY nativeWhite;
        uint32_t luminance;
        Triangle target;
        XY white;
    };
    const std::vector<Case> cases = {
        {kLed, {0.3127, 0.329}, 1800, kSrgb, {0.3127, 0.329}},
        {kRec2020, {0.31, 0.33}, 4000, kP3, {0.313, 0.329}},
        {kLed, {0.30, 0.32}, 1200, {{{0.60, 0.33}, {0.25, 0.60}, {0.16, 0.08}}}, {0.345, 0.352}},
        {kLedB, {0.3127, 0.329}, 2500, {{{0.66, 0.31}, {0.21, 0.69}, {0.15, 0.07}}}, {0.28, 0.29}},
    };
    QJsonArray json_cases;
    for (const Case &c : cases) {
        // Here primaries go in red, green, blue order, unlike the triangles of the other two
        // kinds. The native entry is luminance and white first, then its primaries; the targets
        // are the three primaries followed by the white.
        json_cases.append(QJsonObject{
            {"kind", "luminance"},
            {"native", QJsonArray{QJsonArray{double(c.luminance), c.nativeWhite.x, c.nativeWhite.y}, json(c.native)}},
            {"targets", QJsonArray{QJsonArray{c.target[0].x, c.target[0].y}, QJsonArray{c.target[1].x, c.target[1].y},
                                   QJsonArray{c.target[2].x, c.target[2].y}, QJsonArray{c.white.x, c.white.y}}}});
    }
    const std::optional<QJsonArray> answers = reference(json_cases);
    if (!answers)
        GTEST_SKIP() << "python3 with shapely and numpy is not available";
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const std::optional<uint32_t> l =
            achievableLuminance(gamutOf(c.native, c.luminance, c.nativeWhite), c.target[0], c.target[1], c.target[2], c.white);
        ASSERT_TRUE(l) << "case " << i;
        // Truncation can fall either side of an integer after different rounding.
        EXPECT_NEAR(double(*l), (*answers)[int(i)].toObject()["luminance"].toDouble(), 1.0) << "case " << i;
        // The split over the primaries is compared in doubles before truncation, hence 1e-6 here
        // against a whole unit above. A wrong split can thus be told from a wrong limit derived
        // from it.
        const auto y = nativePrimaryLuminances(gamutOf(c.native, c.luminance, c.nativeWhite));
        const QJsonArray primaries = (*answers)[int(i)].toObject()["primaries"].toArray();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR((*y)[size_t(k)], primaries[k].toDouble(), 1e-6) << "case " << i << " primary " << k;
    }
}
