/*
 * Checks the conversions between the program's own values and those of an MVR file: angles, uuids,
 * paths, and Euler angles in degrees against transform matrices. Angles that pin down one rotation
 * are compared as numbers. Where several triples give the same rotation, the angles are turned
 * back into matrices and the nine rotation entries are compared instead, through rotationOf and
 * expectSameRotation or through the separately built matrices of axis.
 */
#include "kel_app/appengine/mvr/mvr_conversions.h"

#include <QGenericMatrix>
#include <QMatrix3x3>
#include <QtMath>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Mvr::normaliseAngle;

TEST(MvrConversions, AnglesNearHalfTurnAndZeroAreNormalised)
{
    // Compared exactly, as the snapped results must be 180 and 0 themselves. -179.99999f is stored
    // as about -179.99998, one float step away from -180, so a plain test for equality with -180
    // would miss it.
    struct Case { float in; float out; };
    const Case cases[] = {{-180.0f, 180.0f}, {-179.99999f, 180.0f}, {180.0f, 180.0f}, {-0.000001f, 0.0f},
                          {0.000001f, 0.0f}, {-179.9f, -179.9f}, {45.5f, 45.5f}, {-90.0f, -90.0f}};
    for (const Case &c : cases)
        EXPECT_EQ(normaliseAngle(c.in), c.out) << c.in;
    // NaN compares unequal to itself, so it can't stand in the table above.
    EXPECT_TRUE(std::isnan(normaliseAngle(NAN)));
}

TEST(MvrConversions, UuidWordsAreLittleEndianRfcBytesAndRoundTrip)
{
    const QUuid uuid("{cc20ff5c-ab12-11ed-937a-48f17fc77b85}");
    const MvrGdtf::UuidValue v = Mvr::toMvrUuid(uuid);
    // The first four bytes of the uuid are cc 20 ff 5c; read with the lowest byte first they give
    // 0x5cff20cc. The next four, ab 12 11 ed, give 0xed1112ab.
    EXPECT_EQ(v.a, 0x5cff20ccu);
    EXPECT_EQ(v.b, 0xed1112abu);
    EXPECT_EQ(Mvr::fromMvrUuid(v), uuid);
    const QUuid random = QUuid::createUuid();
    EXPECT_EQ(Mvr::fromMvrUuid(Mvr::toMvrUuid(random)), random);
}

TEST(MvrConversions, PathsKeepSlashesAndAreUtf8)
{
    EXPECT_EQ(Mvr::toStdPath(QStringLiteral("/home/bühne/a:b.mvr")), std::string("/home/b\xC3\xBChne/a:b.mvr"));
}

QMatrix3x3 rotationOf(const MvrGdtf::TransformMatrixValue &m)
{
    // QMatrix3x3 takes its values row by row, so u, v and w become the rows. The position is left
    // out.
    const float v[9] = {float(m.ux), float(m.uy), float(m.uz), float(m.vx), float(m.vy),
                        float(m.vz), float(m.wx), float(m.wy), float(m.wz)};
    return QMatrix3x3(v);
}

void expectSameRotation(const MvrGdtf::TransformMatrixValue &a, const MvrGdtf::TransformMatrixValue &b)
{
    const QMatrix3x3 ra = rotationOf(a), rb = rotationOf(b);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(ra(i, j), rb(i, j), 2e-4) << i << "," << j;
}

TEST(MvrConversions, EulerAnglesComeBackFromTheMatrix)
{
    const QVector3D back = Mvr::toEulerDegrees(Mvr::toMvrMatrix({}, {10, 20, 30}));
    EXPECT_NEAR(back.x(), 10, 1e-3);
    EXPECT_NEAR(back.y(), 20, 1e-3);
    EXPECT_NEAR(back.z(), 30, 1e-3);
    const MvrGdtf::TransformMatrixValue m = Mvr::toMvrMatrix({1, 2, 3}, {0, 0, -180});
    EXPECT_EQ(Mvr::positionFromMatrix(m), QVector3D(1, 2, 3));
    EXPECT_NEAR(m.ux, -1.0, 1e-6); // -180 is turned as +180
}

// At y = +-90 only x + z (or x - z) is known: the angles read back must still rebuild the
// same matrix, whatever x and z were. Reading z from m10 and m00 (which is ~0 there) gave
// +-90 for every matrix.
TEST(MvrConversions, GimbalLockedMatricesRebuildTheSameRotation)
{
    for (float y : {90.0f, -90.0f})
        for (float x : {0.0f, 37.0f, 90.0f, -120.0f})
            for (float z : {0.0f, 20.0f, 180.0f, -75.0f}) {
                // The trace names the angles, as the failures inside expectSameRotation give just
                // the matrix entry.
                SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(x).arg(y).arg(z).toStdString());
                const MvrGdtf::TransformMatrixValue m = Mvr::toMvrMatrix({}, {x, y, z});
                const QVector3D back = Mvr::toEulerDegrees(m);
                // With x held at 0 the whole combined turn goes into z, so an input such as x = 37
                // can't come back as itself and the matrices are compared instead.
                EXPECT_EQ(back.x(), 0.0f);
                expectSameRotation(Mvr::toMvrMatrix({}, back), m);
            }
    // Rounding in a file can take |m02| just past 1.
    MvrGdtf::TransformMatrixValue past;
    // The asin of a value beyond 1 is NaN, which the finite check below would catch.
    past.ux = 0, past.uz = -1.0000004, past.wz = 0, past.wx = 1;
    const QVector3D back = Mvr::toEulerDegrees(past);
    EXPECT_TRUE(std::isfinite(back.x()) && std::isfinite(back.y()) && std::isfinite(back.z()));
}

// A scaled fixture, or one in a scaled truss, turns as it would unscaled: asin of a shrunk
// m02 is another angle, and a stretched one was clamped to 90 degrees.
TEST(MvrConversions, ScaledMatricesTurnAsTheirAxesPoint)
{
    // Taken straight from a scaled entry, a y of 60 degrees at scale 0.5 would read asin(0.433),
    // about 26 degrees; at scale 2 the entry is 1.73, outside the range of asin.
    for (const QVector3D &angles : {QVector3D(0, -90, 90), QVector3D(10, 20, 30), QVector3D(0, 60, 0)})
        for (const double scale : {0.001, 0.5, 0.9, 2.0, 1000.0}) {
            SCOPED_TRACE(QStringLiteral("%1 %2 %3 by %4").arg(angles.x()).arg(angles.y()).arg(angles.z()).arg(scale)
                             .toStdString());
            const MvrGdtf::TransformMatrixValue unscaled = Mvr::toMvrMatrix({}, angles);
            MvrGdtf::TransformMatrixValue m = unscaled;
            for (double *v : {&m.ux, &m.uy, &m.uz, &m.vx, &m.vy, &m.vz, &m.wx, &m.wy, &m.wz})
                *v *= scale;
            // The unscaled matrix is read back too, so the gimbal-locked triple is judged by the
            // angles the reader picks for it and not by the input.
            const QVector3D expected = Mvr::toEulerDegrees(unscaled), back = Mvr::toEulerDegrees(m);
            EXPECT_NEAR(back.x(), expected.x(), 1e-2);
            EXPECT_NEAR(back.y(), expected.y(), 1e-2);
            EXPECT_NEAR(back.z(), expected.z(), 1e-2);
        }
}

QMatrix3x3 axis(int which, double degrees)
{
    const float c = float(std::cos(qDegreesToRadians(degrees))), s = float(std::sin(qDegreesToRadians(degrees)));
    // Written row by row for column vectors, independently of the code under test.
    const float x[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    const float y[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    const float z[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    return QMatrix3x3(which == 0 ? x : which == 1 ? y : z);
}

TEST(MvrConversions, ZyxPrimarySolutionRebuildsTheInverseRotation)
{
    const Mvr::RotationAngles zero = Mvr::rotationFromAngles({0, 0, 0});
    EXPECT_EQ(zero.primary, QVector3D(0, 0, 0));
    ASSERT_TRUE(zero.hasSecondary);
    // Half turns about all three axes cancel out, so 180, 180, 180 is the same rotation as 0, 0,
    // 0.
    EXPECT_NEAR(zero.secondary.x(), 180, 1e-3);
    EXPECT_NEAR(zero.secondary.y(), 180, 1e-3);
    EXPECT_NEAR(zero.secondary.z(), 180, 1e-3);
    EXPECT_FALSE(Mvr::rotationFromAngles({0, 90, 0}).hasSecondary);

    for (const QVector3D &a : {QVector3D(10, 20, 30), QVector3D(90, 60, 180), QVector3D(-45, -10, 120)}) {
        const Mvr::RotationAngles r = Mvr::rotationFromAngles(a);
        // The transpose of a rotation matrix is its inverse. The product turns about x first, then
        // y, then z, and the rebuilt matrix below must use the same order.
        const QMatrix3x3 q = (axis(2, a.z()) * axis(1, a.y()) * axis(0, a.x())).transposed();
        const QVector3D &s = r.primary;
        const QMatrix3x3 rebuilt = axis(2, s.z()) * axis(1, s.y()) * axis(0, s.x());
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(rebuilt(i, j), q(i, j), 1e-4);
    }
}

} // namespace
