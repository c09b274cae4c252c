/*
 * Lets the GDTF model classes turn typed values into XML attribute text and back while they hold
 * std::string rather than MvrString. Names come mostly in overload pairs: the form taking just a
 * value returns text for writing, and the form taking text and an XmlNode parses into a reference
 * argument and returns the converter's success flag. The wrappers keep no state. The one ordering
 * rule falls on callers: a DMX value can be read or written only once its byte count is known.
 */
#pragma once
// The value conversions of the library foundation with the model's UTF-8 texts:
// each forwards to the foundation's converter with the element being read.

#include "mvr_gdtf/gdtf/gdtf_values.h"
#include "mvr_gdtf/gdtf/gdtf_xml.h"

#include <cstdint>
#include <string>
#include <vector>

namespace SceneData {

// Declared up here and defined inline at the end of the header, so several source files can
// include it without duplicate definitions.
uint64_t GetDmxMaxValue(int32_t bytes);

namespace GdtfTextConvert {

// Parsing wrappers build a temporary MvrString here. It lives until the full return statement has
// finished, so it covers the converter call but must not be referenced afterwards.
inline MvrString M(const std::string& s)
{
    return MvrString(s);
}

// The GdtfConverter:: qualifier matters in these wrappers: an unqualified ConvertDouble(v) would
// find this same function and recurse without end.
inline std::string ConvertDouble(double v) { return GdtfConverter::ConvertDouble(v).ToStdString(); }
inline bool ConvertDouble(const std::string& t, const XmlNode& n, double& v) { return GdtfConverter::ConvertDouble(M(t), n.Raw(), v); }

inline std::string ConvertInteger(int64_t v) { return GdtfConverter::ConvertInteger(v).ToStdString(); }
// One overload per integer width is needed because a non-const reference binds only to its exact
// type; an int32_t member cannot be passed where an int64_t& is expected.
inline bool ConvertInteger(const std::string& t, const XmlNode& n, int32_t& v) { return GdtfConverter::ConvertInteger(M(t), n.Raw(), v); }
inline bool ConvertInteger(const std::string& t, const XmlNode& n, uint32_t& v) { return GdtfConverter::ConvertInteger(M(t), n.Raw(), v); }
inline bool ConvertInteger(const std::string& t, const XmlNode& n, int64_t& v) { return GdtfConverter::ConvertInteger(M(t), n.Raw(), v); }
inline bool ConvertInteger(const std::string& t, const XmlNode& n, uint8_t& v) { return GdtfConverter::ConvertInteger(M(t), n.Raw(), v); }

inline std::string ConvertYesNo(bool v) { return GdtfConverter::ConvertYesNo(v).ToStdString(); }
inline bool ConvertYesNo(const std::string& t, const XmlNode& n, bool& v) { return GdtfConverter::ConvertYesNo(M(t), n.Raw(), v); }

inline bool ConvertDmxAddress(const std::string& t, const XmlNode& n, uint16_t& v) { return GdtfConverter::ConvertDmxAddress(M(t), n.Raw(), v); }

inline std::string ConvertDmxBreak(int32_t v) { return GdtfConverter::ConvertDmxBreak(v).ToStdString(); }
inline bool ConvertDmxBreak(const std::string& t, const XmlNode& n, int32_t& v) { return GdtfConverter::ConvertDmxBreak(M(t), n.Raw(), v); }

// The byte count must be the resolution of the channel the value belongs to, from 1 to 4 as
// GetChannelBitResolution returns it. The none flag exists for writing only; when reading, the DMX
// channel compares the text with "None" itself before it calls the parsing overload.
inline std::string ConvertDmxValue(uint64_t v, int32_t bytes, bool none = false)
{
    return GdtfConverter::ConvertDmxValue(v, static_cast<uint32_t>(bytes), none).ToStdString();
}
inline bool ConvertDmxValue(const std::string& t, const XmlNode& n, int32_t bytes, uint64_t& v)
{
    return GdtfConverter::ConvertDmxValue(M(t), n.Raw(), static_cast<uint32_t>(bytes), v);
}

// The four slots are positional, and the DMX channel passes them as coarse, fine, ultra, uber. All
// are uint16_t, so the compiler cannot catch a swapped pair.
inline std::string ConvertDmxOffset(uint16_t a, uint16_t b, uint16_t c, uint16_t d) { return GdtfConverter::ConvertDmxOffset(a, b, c, d).ToStdString(); }
inline bool ConvertDmxOffset(const std::string& t, const XmlNode& n, uint16_t& a, uint16_t& b, uint16_t& c, uint16_t& d)
{
    return GdtfConverter::ConvertDmxOffset(M(t), n.Raw(), a, b, c, d);
}

inline std::string ConvertColor(const CieColor& c) { return GdtfConverter::ConvertColor(c).ToStdString(); }
inline bool ConvertColor(const std::string& t, const XmlNode& n, CieColor& c) { return GdtfConverter::ConvertColor(M(t), n.Raw(), c); }

inline std::string ConvertColorArray(const std::vector<CieColor>& c) { return GdtfConverter::ConvertColorArray(c).ToStdString(); }
inline bool ConvertColorArray(const std::string& t, const XmlNode& n, std::vector<CieColor>& c) { return GdtfConverter::ConvertColorArray(M(t), n.Raw(), c); }

inline std::string ConvertDoublePair(double a, double b) { return GdtfConverter::ConvertDoublePair(a, b).ToStdString(); }
inline bool ConvertDoublePair(const std::string& t, const XmlNode& n, double& a, double& b) { return GdtfConverter::ConvertDoublePair(M(t), n.Raw(), a, b); }

inline std::string ConvertVector(const Point3D& p) { return GdtfConverter::ConvertVector(p).ToStdString(); }
inline bool ConvertVector(const std::string& t, const XmlNode& n, Point3D& p) { return GdtfConverter::ConvertVector(M(t), n.Raw(), p); }

// The caller picks the layout only when writing; the parsing overload has no such flag.
inline std::string ConvertMatrix(const TransformMatrix& m, bool fourByFour) { return GdtfConverter::ConvertMatrix(m, fourByFour).ToStdString(); }
inline bool ConvertMatrix(const std::string& t, const XmlNode& n, TransformMatrix& m) { return GdtfConverter::ConvertMatrix(M(t), n.Raw(), m); }

// Takes the same TransformMatrix type as ConvertMatrix, so calling the wrong one of the two still
// compiles.
inline std::string ConvertRotation(const TransformMatrix& m) { return GdtfConverter::ConvertRotation(m).ToStdString(); }
inline bool ConvertRotation(const std::string& t, const XmlNode& n, TransformMatrix& m) { return GdtfConverter::ConvertRotation(M(t), n.Raw(), m); }

inline std::string ConvertDate(const GdtfDateTime& d) { return GdtfConverter::ConvertDate(d).ToStdString(); }
inline bool ConvertDate(const std::string& t, const XmlNode& n, GdtfDateTime& d) { return GdtfConverter::ConvertDate(M(t), n.Raw(), d); }

inline std::string ConvertHex(uint64_t v) { return GdtfConverter::ConvertHex(v).ToStdString(); }
inline bool ConvertHex(const std::string& t, const XmlNode& n, uint64_t& v)
{
    // The converter is given a uint32_t here, so the value passes through a local that starts with
    // the low 32 bits of v. The local is copied back whatever the result, which leaves the upper
    // 32 bits of v at zero.
    uint32_t value = static_cast<uint32_t>(v);
    const bool ok = GdtfConverter::ConvertHex(M(t), n.Raw(), value);
    v = value;
    return ok;
}

inline std::string ConvertUuid(const Uuid& u) { return GdtfConverter::ConvertUuid(u).ToStdString(); }
inline bool ConvertUuid(const std::string& t, const XmlNode& n, Uuid& u) { return GdtfConverter::ConvertUuid(M(t), n.Raw(), u); }

// Generates the writing and parsing pair for one enum. Name serves both as the wrapper and as the
// GdtfConverter function it calls, so a new line compiles only if the converter offers both
// directions under that name.
#define GDTF_ENUM_TEXT(Name, Type)                                                                         \
    inline std::string Name(Type v) { return GdtfConverter::Name(v).ToStdString(); }                       \
    inline bool Name(const std::string& t, const XmlNode& n, Type& v) { return GdtfConverter::Name(M(t), n.Raw(), v); }
GDTF_ENUM_TEXT(ConvertBeamType, EGdtfBeamType)
GDTF_ENUM_TEXT(ConvertComponentType, EGdtfComponentType)
GDTF_ENUM_TEXT(ConvertCrossSectionType, EGdtfCrossSectionType)
GDTF_ENUM_TEXT(ConvertColorSample, EGdtfColorSample)
GDTF_ENUM_TEXT(ConvertColorSpace, EGdtfColorSpace)
GDTF_ENUM_TEXT(ConvertInterpolationTo, EGdtfInterpolationTo)
GDTF_ENUM_TEXT(ConvertFuseRating, EGdtfFuseRating)
GDTF_ENUM_TEXT(ConvertLampType, EGdtfLampType)
GDTF_ENUM_TEXT(ConvertLaserColorType, EGdtfLaserColorType)
GDTF_ENUM_TEXT(ConvertMasterEnum, EGdtfDmxMaster)
GDTF_ENUM_TEXT(ConvertOrientation, EGdtfOrientation)
GDTF_ENUM_TEXT(ConvertPhysicalUnit, EGdtfPhysicalUnit)
GDTF_ENUM_TEXT(ConvertPrimitiveType, EGdtfPrimitiveType)
GDTF_ENUM_TEXT(ConvertRelationEnum, EGdtfDmxRelationType)
GDTF_ENUM_TEXT(ConvertSnapEnum, EGdtfDmxSnap)
GDTF_ENUM_TEXT(ConvertStructureType, EGdtfStructureType)
GDTF_ENUM_TEXT(ConvertSubPhysicalUnitType, EGdtfSubPhysicalUnitType)
GDTF_ENUM_TEXT(ConvertSupportType, EGdtfSupportType)
#undef GDTF_ENUM_TEXT

}  // namespace GdtfTextConvert

// The signed count is cast to unsigned, so a negative argument would turn into a huge byte count;
// callers pass 1 to 4.
inline uint64_t GetDmxMaxValue(int32_t bytes)
{
    return GdtfConverter::GetDmxMaxValue(static_cast<uint32_t>(bytes));
}

}  // namespace SceneData
