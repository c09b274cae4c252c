/*
 * Converts paths, UUIDs, positions and rotations between the Qt side and the MVR library's value
 * types, and keeps no state. A transform is three axis rows u, v, w and an offset row o, and a
 * point goes through it as a row vector. Rotations are written with their angles negated and read
 * back with matching signs, so the writing and the reading of angles must change together.
 * Matrices hold doubles that may be scaled, huge or not finite, which the narrowing and the length
 * checks deal with.
 */
#include "kel_app/appengine/mvr/mvr_conversions.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Mvr {

namespace {

constexpr float kRadToDeg = 57.295776f;
constexpr float kDegToRad = 3.1415927f / 180.0f;

// The file holds doubles, the scene floats. A double past the float's range has no float
// value: it narrows to the infinity on its side, which every caller refuses.
float narrowed(double value)
{
    // Casting a double outside the float's range is undefined in C++, so the range is tested
    // first. NaN fails every comparison and needs its own test.
    if (std::isnan(value) || std::fabs(value) <= double(std::numeric_limits<float>::max()))
        return float(value);
    return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

// Indexed row, then column. In A * B applied to a column vector, B turns first.
struct Matrix3
{
    double m[3][3];
    Matrix3 operator*(const Matrix3 &o) const
    {
        Matrix3 r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double s = 0;
                for (int k = 0; k < 3; ++k)
                    s += m[i][k] * o.m[k][j];
                r.m[i][j] = s;
            }
        return r;
    }
    Matrix3 transposed() const
    {
        Matrix3 r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[j][i];
        return r;
    }
};

// Angles are in radians. These matrices turn column vectors: rotZ of a quarter turn takes (1, 0,
// 0) to (0, 1, 0). Transposing one gives the opposite turn.
Matrix3 rotX(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}
Matrix3 rotY(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}
Matrix3 rotZ(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

// Takes radians. Normalising matters because atan2 can return either -180 or 180 degrees for the
// same direction.
QVector3D toDegrees(double x, double y, double z)
{
    return QVector3D(normaliseAngle(float(x) * kRadToDeg), normaliseAngle(float(y) * kRadToDeg),
                     normaliseAngle(float(z) * kRadToDeg));
}

} // namespace

std::string toStdPath(const QString &path)
{
    const QByteArray utf8 = path.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

// Does not wrap: 270 stays 270. Only values next to -180 and 0 are snapped.
float normaliseAngle(float a)
{
    if (std::isnan(a))
        return a;
    // The second test is relative: near -180 it allows about 0.0018 degrees, so -179.999 also
    // becomes 180.
    const float d = std::fabs(-180.0f - a);
    if (d <= 1e-5f || d <= std::max(std::fabs(a), 180.0f) * 1e-5f)
        return 180.0f;
    const float e = std::fabs(a);
    if (e <= 1e-5f || e <= std::fabs(a) * 1e-5f)
        return 0.0f;
    return a;
}

// Each word takes four RFC 4122 bytes with the lowest byte first: 00 01 02 03 becomes 0x03020100.
// fromMvrUuid must keep the same order or UUIDs would not survive a round trip.
MvrGdtf::UuidValue toMvrUuid(const QUuid &uuid)
{
    const QByteArray bytes = uuid.toRfc4122();
    uint32_t words[4] = {};
    for (int k = 0; k < 4; ++k)
        for (int b = 3; b >= 0; --b)
            words[k] = (words[k] << 8) | uint8_t(bytes.at(4 * k + b));
    MvrGdtf::UuidValue v;
    v.a = words[0];
    v.b = words[1];
    v.c = words[2];
    v.d = words[3];
    return v;
}

QUuid fromMvrUuid(const MvrGdtf::UuidValue &value)
{
    const uint32_t words[4] = {value.a, value.b, value.c, value.d};
    QByteArray bytes(16, '\0');
    for (int k = 0; k < 4; ++k)
        for (int b = 0; b < 4; ++b)
            bytes[4 * k + b] = char((words[k] >> (8 * b)) & 0xFF);
    return QUuid::fromRfc4122(bytes);
}

MvrGdtf::TransformMatrixValue toMvrMatrix(const QVector3D &position, const QVector3D &rotation)
{
    // Negating 180 gives -180, which normalises to 180 again, so rotations of 180 and -180 yield
    // the same matrix.
    const float a = normaliseAngle(-rotation.x()) * kDegToRad;
    const float b = normaliseAngle(-rotation.y()) * kDegToRad;
    const float c = normaliseAngle(-rotation.z()) * kDegToRad;
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    MvrGdtf::TransformMatrixValue m;
    m.ux = cb * cc;
    m.uy = -cb * sc;
    m.uz = sb;
    m.vx = sa * sb * cc + ca * sc;
    m.vy = ca * cc - sa * sb * sc;
    m.vz = -sa * cb;
    m.wx = sa * sc - ca * sb * cc;
    m.wy = ca * sb * sc + sa * cc;
    m.wz = ca * cb;
    m.ox = position.x();
    m.oy = position.y();
    m.oz = position.z();
    return m;
}

QVector3D positionFromMatrix(const MvrGdtf::TransformMatrixValue &matrix)
{
    return QVector3D(narrowed(matrix.ox), narrowed(matrix.oy), narrowed(matrix.oz));
}

QVector3D toEulerDegrees(const MvrGdtf::TransformMatrixValue &matrix)
{
    // A scaled fixture, or one in a scaled container, has longer or shorter axes: the angles
    // are those of the axes' directions (asin of a shrunk m02 is another angle).
    const auto unit = [](double x, double y, double z) {
        // The length of a row, to divide it by. A zero or infinite length is replaced by 1, which
        // leaves the row as it is instead of making NaN from 0 / 0.
        const double length = std::hypot(x, y, z);
        return length > 0 && std::isfinite(length) ? length : 1.0;
    };
    const double u = unit(matrix.ux, matrix.uy, matrix.uz);
    const double v = unit(matrix.vx, matrix.vy, matrix.vz);
    const double w = unit(matrix.wx, matrix.wy, matrix.wz);
    const float m00 = narrowed(matrix.ux / u), m01 = narrowed(matrix.uy / u), m02 = narrowed(matrix.uz / u);
    const float m10 = narrowed(matrix.vx / v), m11 = narrowed(matrix.vy / v), m12 = narrowed(matrix.vz / v);
    const float m22 = narrowed(matrix.wz / w);
    // Rounding can take |m02| just past 1; asin would then give NaN.
    const float y = std::asin(std::clamp(-m02, -1.0f, 1.0f));
    float x = 0.0f;
    float z = 0.0f;
    // The limit is reached about 0.006 degrees from y = ±90.
    if (std::cos(y) < 1e-4f) {
        // Gimbal lock: only x + z or x - z is known. With x = 0, m10 = sin(c') and
        // m11 = cos(c') for c' = -z, whatever m00 (which is ~0 here).
        z = std::atan2(-m10, m11);
    } else {
        // Both arguments carry the factor cos(y), which is positive here, so atan2 finds the right
        // quadrant. A rotation of (90, 0, 0) was written with vz = 1 and wz = 0, and atan2(1, 0)
        // gives 90 back.
        x = std::atan2(m12, m22);
        z = std::atan2(m01, m00);
    }
    return QVector3D(x * kRadToDeg, y * kRadToDeg, z * kRadToDeg);
}

// Builds the matrix of the opposite turns and reads it as Rz * Ry * Rx. When y comes within about
// 0.08 degrees of ±90, x is set to 0 and hasSecondary stays false.
RotationAngles rotationFromAngles(const QVector3D &angles)
{
    const double toRad = M_PI / 180.0;
    const Matrix3 q = rotX(angles.x() * toRad).transposed() * rotY(angles.y() * toRad).transposed() *
                      rotZ(angles.z() * toRad).transposed();
    RotationAngles r;
    if (std::fabs(q.m[2][0] - 1.0) < 1e-6) {
        r.primary = toDegrees(0, -M_PI / 2, std::atan2(q.m[0][1], q.m[0][2]) - M_PI);
    } else if (std::fabs(q.m[2][0] + 1.0) < 1e-6) {
        r.primary = toDegrees(0, M_PI / 2, std::atan2(-q.m[0][1], -q.m[0][2]));
    } else {
        const double t = std::asin(std::clamp(-q.m[2][0], -1.0, 1.0));
        r.primary = toDegrees(std::atan2(q.m[2][1], q.m[2][2]), t, std::atan2(q.m[1][0], q.m[0][0]));
        // The same orientation reached with y turned past the vertical. Input (0, 30, 0) gives the
        // primary (0, -30, 0) and the secondary (180, 150, 180).
        r.secondary = toDegrees(std::atan2(-q.m[2][1], -q.m[2][2]), t + M_PI, std::atan2(-q.m[1][0], -q.m[0][0]));
        r.hasSecondary = true;
    }
    return r;
}

MvrGdtf::TransformMatrixValue placedIn(const MvrGdtf::TransformMatrixValue &own,
                                       const MvrGdtf::TransformMatrixValue &container)
{
    const MvrGdtf::TransformMatrixValue &c = container;
    // A row (x, y, z) of `own` taken through the container's rotation.
    const auto turned = [&c](double x, double y, double z, double &ox, double &oy, double &oz) {
        // A row vector times the container's matrix, so a scale in the container's rows carries
        // over to the result.
        ox = x * c.ux + y * c.vx + z * c.wx;
        oy = x * c.uy + y * c.vy + z * c.wy;
        oz = x * c.uz + y * c.vz + z * c.wz;
    };
    MvrGdtf::TransformMatrixValue r;
    turned(own.ux, own.uy, own.uz, r.ux, r.uy, r.uz);
    turned(own.vx, own.vy, own.vz, r.vx, r.vy, r.vz);
    turned(own.wx, own.wy, own.wz, r.wx, r.wy, r.wz);
    // Only the offset is a point and also takes the container's offset; the axes are directions.
    // With u = (0, 1, 0) and o = (10, 0, 0) in the container, an own offset of (1, 0, 0) ends at
    // (10, 1, 0).
    turned(own.ox, own.oy, own.oz, r.ox, r.oy, r.oz);
    r.ox += c.ox;
    r.oy += c.oy;
    r.oz += c.oz;
    return r;
}

bool isFinite(const MvrGdtf::TransformMatrixValue &m)
{
    // Tested as doubles: 1e300 passes here, yet positionFromMatrix turns it into an infinity.
    for (double v : {m.ux, m.uy, m.uz, m.vx, m.vy, m.vz, m.wx, m.wy, m.wz, m.ox, m.oy, m.oz})
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace Mvr
