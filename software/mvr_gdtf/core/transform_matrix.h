#pragma once

#include <cmath>
#include <cstdint>

namespace MvrGdtf::Math {

struct Point3D
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    Point3D() = default;
    Point3D(double px, double py, double pz) : x(px), y(py), z(pz) {}
    void Set(double px, double py, double pz)
    {
        x = px;
        y = py;
        z = pz;
    }
    double Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
    bool IsEqual(const Point3D& other) const
    {
        const double dx = x - other.x, dy = y - other.y, dz = z - other.z;
        return dx * dx + dy * dy + dz * dz < 1e-7 * 1e-7;
    }
};

// Plain records the interface layer exchanges.
struct TransformRecord
{
    double values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};
struct VectorRecord
{
    double x = 0.0, y = 0.0, z = 0.0;
};

// Placement of a scene object or geometry: rows u, v, w and offset o.
class TransformMatrix
{
public:
    TransformMatrix() = default;
    TransformMatrix(const TransformMatrix&) = default;
    TransformMatrix& operator=(const TransformMatrix&) = default;
    virtual ~TransformMatrix() = default;

    Point3D GetRowU() const { return u; }
    Point3D GetRowV() const { return v; }
    Point3D GetRowW() const { return w; }
    Point3D GetOffset() const { return o; }
    void SetRowU(double x, double y, double z) { u.Set(x, y, z); }
    void SetRowV(double x, double y, double z) { v.Set(x, y, z); }
    void SetRowW(double x, double y, double z) { w.Set(x, y, z); }
    void SetOffset(double x, double y, double z) { o.Set(x, y, z); }

    void FromTransformRecord(const TransformRecord& record);
    void ToTransformRecord(TransformRecord& record) const;
    static void ToVectorRecord(const Point3D& point, VectorRecord& record);

    Point3D u{1, 0, 0};
    Point3D v{0, 1, 0};
    Point3D w{0, 0, 1};
    Point3D o{0, 0, 0};
};

inline void TransformMatrix::FromTransformRecord(const TransformRecord& r)
{
    const double* d = r.values;
    u.Set(d[0], d[1], d[2]);
    v.Set(d[3], d[4], d[5]);
    w.Set(d[6], d[7], d[8]);
    o.Set(d[9], d[10], d[11]);
}

inline void TransformMatrix::ToTransformRecord(TransformRecord& r) const
{
    const Point3D* rows[4] = {&u, &v, &w, &o};
    for (int i = 0; i < 4; ++i) {
        r.values[3 * i] = rows[i]->x;
        r.values[3 * i + 1] = rows[i]->y;
        r.values[3 * i + 2] = rows[i]->z;
    }
}

inline void TransformMatrix::ToVectorRecord(const Point3D& p, VectorRecord& r)
{
    r.x = p.x;
    r.y = p.y;
    r.z = p.z;
}

}  // namespace MvrGdtf::Math

namespace MvrGdtf {

using Math::Point3D;

class CRGBColor
{
public:
    CRGBColor() = default;
    CRGBColor(int32_t red, int32_t green, int32_t blue) : fRed(red), fGreen(green), fBlue(blue) {}
    virtual ~CRGBColor() = default;
    int32_t GetRed() const { return fRed; }
    int32_t GetGreen() const { return fGreen; }
    int32_t GetBlue() const { return fBlue; }
    void GetColor(int32_t& red, int32_t& green, int32_t& blue) const
    {
        red = fRed;
        green = fGreen;
        blue = fBlue;
    }
    void SetColor(int32_t red, int32_t green, int32_t blue)
    {
        fRed = red;
        fGreen = green;
        fBlue = blue;
    }

private:
    int32_t fRed = 0;
    int32_t fGreen = 0;
    int32_t fBlue = 0;
};

}  // namespace MvrGdtf
