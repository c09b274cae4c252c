#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace Archive {

// Four-byte colour of the streams: red, green, blue and a fourth byte that only the
// binary form keeps (the text form reads it back as 255).
struct RGBColour
{
    std::array<uint8_t, 4> bytes{{0, 0, 0, 255}};

    RGBColour() = default;
    RGBColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) : bytes{{r, g, b, a}} {}

    uint8_t red() const { return bytes[0]; }
    uint8_t green() const { return bytes[1]; }
    uint8_t blue() const { return bytes[2]; }
    uint8_t fourth() const { return bytes[3]; }

    bool operator==(const RGBColour &other) const { return bytes == other.bytes; }
    bool operator!=(const RGBColour &other) const { return !(*this == other); }
};

// Thrown by a stream opened on a file written by a newer program.
class version_exception : public std::runtime_error
{
public:
    version_exception(const std::string &message, uint16_t supportedVersion, uint16_t fileVersion)
        : std::runtime_error(message), m_supported(supportedVersion), m_file(fileVersion)
    {
    }

    uint16_t supportedVersion() const { return m_supported; }
    uint16_t fileVersion() const { return m_file; }

private:
    uint16_t m_supported;
    uint16_t m_file;
};

// Type codes of the values and groups the archive itself writes.
namespace TypeCode {
enum : int32_t {
    Int32 = 0,
    Int16 = 1,
    Int8 = 2,
    UInt32 = 3,
    UInt16 = 4,
    UInt8 = 5,
    Vector = 6,
    List = 7,
    Map = 8,
    Set = 9,
    Float = 10,
    Double = 11,
    Bool = 12,
    String = 13,
    Uuid = 14,
    Colour = 15,
    Pair = 16,
    Point = 17,
    Null = 18,
    Bitset = 19,
    Hash = 20,
    ByteArray = 21,
    DateTime = 22,
    Date = 23,
    Bitvector = 24,
    Time = 25,
    Rect = 26,
    Size = 27,
    UInt64 = 28,
    PointF = 29,
    SizeF = 30,
    QListCode = 31,
    Variant = 32,
    StringList = 33,
    Int64 = 36,
    Optional = 37,
    ArchiveDatabase = 50,
    ArchiveArray = 51,
    ObjectBase = 52,
    DirectoryBase = 53,
    ArchiveFileObjectPtr = 54,
    ObjectTag = 55,
    EdidResolution = 154,
};
}

} // namespace Archive
