#pragma once
// Plain value records exchanged at the library's interfaces.

#include <cstdint>
#include <string>

namespace MvrGdtf {

// Four 32-bit words; four zeros stand for an id that is not set.
struct UuidValue
{
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    uint32_t d = 0;
    bool IsZero() const { return a == 0 && b == 0 && c == 0 && d == 0; }
    bool operator==(const UuidValue& o) const { return a == o.a && b == o.b && c == o.c && d == o.d; }
    bool operator!=(const UuidValue& o) const { return !(*this == o); }
};

// Rows u, v, w and the offset o, three doubles each.
struct TransformMatrixValue
{
    double ux = 1, uy = 0, uz = 0;
    double vx = 0, vy = 1, vz = 0;
    double wx = 0, wy = 0, wz = 1;
    double ox = 0, oy = 0, oz = 0;
};

// CIE 1931 xyY.
struct CieColorValue
{
    double x = 0;
    double y = 0;
    double Y = 0;
};

struct RgbValue
{
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
};

struct DateTimeValue
{
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
};

// One DMX patch of an MVR fixture: the absolute address within its break.
struct DmxAddressValue
{
    int64_t address = 0;
    int64_t breakId = 0;
    // As the file writes it (read files only).
    std::string text;
};

// The kind of an MVR scene object as the interfaces show it.
enum class ESceneObjType : int32_t {
    Layer = 0,
    Group = 1,
    SceneObject = 2,
    FocusPoint = 3,
    Truss = 4,
    VideoScreen = 5,
    Fixture = 6,
    Projector = 7,
};

}  // namespace MvrGdtf
