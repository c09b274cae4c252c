#pragma once

#include "mvr_gdtf/core/mvr_string.h"
#include "mvr_gdtf/core/transform_matrix.h"

#include <cstdint>
#include <vector>

namespace MvrGdtf::Filing {
class IXMLFileNode;
}

namespace SceneData {

using MvrGdtf::MvrString;

// A colour in CIE 1931 xyY.
class CieColor
{
public:
    CieColor() = default;
    CieColor(double x, double y, double luminance) : fX(x), fY(y), fLuminance(luminance) {}
    double GetX() const { return fX; }
    double GetY() const { return fY; }
    double GetLuminance() const { return fLuminance; }
    void ToColorRecord(double record[3]) const
    {
        record[0] = fX;
        record[1] = fY;
        record[2] = fLuminance;
    }
    void FromColorRecord(const double record[3])
    {
        fX = record[0];
        fY = record[1];
        fLuminance = record[2];
    }
    void FromRGB(const MvrGdtf::CRGBColor& rgb);
    void ToRGB(MvrGdtf::CRGBColor& rgb) const;

private:
    double fX = 0.31273;
    double fY = 0.32902;
    double fLuminance = 100.0;
};

class Uuid
{
public:
    Uuid() = default;
    Uuid(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void GetWords(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) const;
    bool operator==(const Uuid& other) const;
    bool operator!=(const Uuid& other) const { return !(*this == other); }
    bool IsZero() const;
    static Uuid CreateNew();
    MvrString ToText(bool withBraces) const;
    // Reads the braced 38-character form; anything else gives all zero.
    void FromText(const MvrString& text);

    uint8_t bytes[16] = {};
};

struct GdtfDateTime
{
    uint16_t fYear = 0;
    uint16_t fMonth = 0;
    uint16_t fDay = 0;
    uint16_t fHour = 0;
    uint16_t fMinute = 0;
    uint16_t fSecond = 0;
};

using DmxValue = uint64_t;

// Colour samples: n = 0 to 98 is "CES" and n + 1 in two digits.
enum EGdtfColorSample : int32_t {
    eGdtfColorSample_CES01 = 0,
    eGdtfColorSample_CES99 = 98,
};

enum EGdtfBeamType : int32_t {
    eGdtfBeamType_Wash = 0,
    eGdtfBeamType_Spot = 1,
    eGdtfBeamType_None = 2,
    eGdtfBeamType_Rectangle = 3,
    eGdtfBeamType_PC = 4,
    eGdtfBeamType_Fresnel = 5,
    eGdtfBeamType_Glow = 6,
};

enum EGdtfComponentType : int32_t {
    eGdtfComponentType_Input = 0,
    eGdtfComponentType_Output = 1,
    eGdtfComponentType_PowerSource = 2,
    eGdtfComponentType_Consumer = 3,
    eGdtfComponentType_Fuse = 4,
    eGdtfComponentType_NetworkProvider = 5,
    eGdtfComponentType_NetworkInput = 6,
    eGdtfComponentType_NetworkOutput = 7,
    eGdtfComponentType_NetworkInOut = 8,
};

enum EGdtfCrossSectionType : int32_t {
    eGdtfCrossSectionType_TrussFramework = 0,
    eGdtfCrossSectionType_Tube = 1,
};

enum EGdtfColorSpace : int32_t {
    eGdtfColorSpace_sRGB = 0,
    eGdtfColorSpace_Custom = 1,
    eGdtfColorSpace_ProPhoto = 2,
    eGdtfColorSpace_ANSI = 3,
};

enum EGdtfInterpolationTo : int32_t {
    eGdtfInterpolationTo_Linear = 0,
    eGdtfInterpolationTo_Step = 1,
    eGdtfInterpolationTo_Log = 2,
};

enum EScaleHandlingType : int32_t {
    eScaleHandlingType_ScaleKeepRatio = 0,
    eScaleHandlingType_ScaleIgnoreRatio = 1,
    eScaleHandlingType_KeepSizeCenter = 2,
};

enum ESourceType : int32_t {
    eSourceType_NDI = 0,
    eSourceType_File = 1,
    eSourceType_CITP = 3,
    eSourceType_CaptureDevice = 4,
};

enum EGdtfFuseRating : int32_t {
    eGdtfFuseRating_B = 0,
    eGdtfFuseRating_C = 1,
    eGdtfFuseRating_D = 2,
    eGdtfFuseRating_K = 3,
    eGdtfFuseRating_Z = 4,
};

enum EGdtfLampType : int32_t {
    eGdtfLampType_Discharge = 0,
    eGdtfLampType_Tungsten = 1,
    eGdtfLampType_Halogen = 2,
    eGdtfLampType_LED = 3,
};

enum EGdtfLaserColorType : int32_t {
    eGdtfLaserColorType_RGB = 0,
    eGdtfLaserColorType_SingleWaveLength = 1,
};

enum EGdtfDmxMaster : int32_t {
    eGdtfDmxMaster_None = 0,
    eGdtfDmxMaster_Grand = 1,
    eGdtfDmxMaster_Group = 2,
};

enum EGdtfOrientation : int32_t {
    eGdtfOrientation_Left = 0,
    eGdtfOrientation_Right = 1,
    eGdtfOrientation_Top = 2,
    eGdtfOrientation_Bottom = 3,
};

enum EGdtfPhysicalUnit : int32_t {
    eGdtfPhysicalUnit_None = 0,
    eGdtfPhysicalUnit_Percent = 1,
    eGdtfPhysicalUnit_Length = 2,
    eGdtfPhysicalUnit_Mass = 3,
    eGdtfPhysicalUnit_Time = 4,
    eGdtfPhysicalUnit_Temperature = 5,
    eGdtfPhysicalUnit_LuminousIntensity = 6,
    eGdtfPhysicalUnit_Angle = 7,
    eGdtfPhysicalUnit_Force = 8,
    eGdtfPhysicalUnit_Frequency = 9,
    eGdtfPhysicalUnit_Current = 10,
    eGdtfPhysicalUnit_Voltage = 12,
    eGdtfPhysicalUnit_Power = 13,
    eGdtfPhysicalUnit_Energy = 14,
    eGdtfPhysicalUnit_Area = 15,
    eGdtfPhysicalUnit_Volume = 16,
    eGdtfPhysicalUnit_Speed = 17,
    eGdtfPhysicalUnit_Acceleration = 18,
    eGdtfPhysicalUnit_AngularSpeed = 19,
    eGdtfPhysicalUnit_AngularAccc = 20,
    eGdtfPhysicalUnit_WaveLength = 21,
    eGdtfPhysicalUnit_ColorComponent = 22,
};

enum EGdtfPrimitiveType : int32_t {
    eGdtfPrimitiveType_Undefined = 0,
    eGdtfPrimitiveType_Cube = 1,
    eGdtfPrimitiveType_Cylinder = 2,
    eGdtfPrimitiveType_Sphere = 3,
    eGdtfPrimitiveType_Base = 4,
    eGdtfPrimitiveType_Yoke = 5,
    eGdtfPrimitiveType_Head = 6,
    eGdtfPrimitiveType_Scanner = 7,
    eGdtfPrimitiveType_Conventional = 8,
    eGdtfPrimitiveType_Pigtail = 9,
    eGdtfPrimitiveType_Base1_1 = 10,
    eGdtfPrimitiveType_Scanner1_1 = 11,
    eGdtfPrimitiveType_Conventional1_1 = 12,
};

enum EGdtfDmxRelationType : int32_t {
    eGdtfDmxRelationType_Multiply = 1,
    eGdtfDmxRelationType_Override = 2,
};

enum EGdtfDmxSnap : int32_t {
    eGdtfDmxSnap_Yes = 0,
    eGdtfDmxSnap_No = 1,
    eGdtfDmxSnap_On = 2,
    eGdtfDmxSnap_Off = 3,
};

enum EGdtfStructureType : int32_t {
    eGdtfStructureType_CenterLineBased = 0,
    eGdtfStructureType_Detail = 1,
};

enum EGdtfSubPhysicalUnitType : int32_t {
    eGdtfSubPhysicalUnitType_PlacementOffset = 0,
    eGdtfSubPhysicalUnitType_Amplitude = 1,
    eGdtfSubPhysicalUnitType_AmplitudeMin = 2,
    eGdtfSubPhysicalUnitType_AmplitudeMax = 3,
    eGdtfSubPhysicalUnitType_Duration = 4,
    eGdtfSubPhysicalUnitType_DutyCycle = 5,
    eGdtfSubPhysicalUnitType_TimeOffset = 6,
    eGdtfSubPhysicalUnitType_MinimumOpening = 7,
    eGdtfSubPhysicalUnitType_Value = 8,
    eGdtfSubPhysicalUnitType_RatioHorizontal = 9,
    eGdtfSubPhysicalUnitType_RatioVertical = 10,
};

enum EGdtfSupportType : int32_t {
    eGdtfSupportType_Rope = 0,
    eGdtfSupportType_GroundSupport = 1,
};

// Turns model values into attribute text and back. Readers pass the node being
// read so that problems land as parsing errors with its name, line and column.
class GdtfConverter
{
public:
    using Node = MvrGdtf::Filing::IXMLFileNode*;

    static MvrString ConvertDouble(double value);
    static bool ConvertDouble(const MvrString& text, Node node, double& value);
    static MvrString ConvertInteger(int32_t value);
    static MvrString ConvertInteger(uint32_t value);
    static MvrString ConvertInteger(int64_t value);
    static bool ConvertInteger(const MvrString& text, Node node, int32_t& value);
    static bool ConvertInteger(const MvrString& text, Node node, uint32_t& value);
    static bool ConvertInteger(const MvrString& text, Node node, int64_t& value);
    static bool ConvertInteger(const MvrString& text, Node node, int8_t& value);
    static bool ConvertInteger(const MvrString& text, Node node, uint8_t& value);
    static MvrString ConvertBool(bool value);
    static bool ConvertBool(const MvrString& text, Node node, bool& value);
    static MvrString ConvertYesNo(bool value);
    static bool ConvertYesNo(const MvrString& text, Node node, bool& value);
    static MvrString ConvertDmxAddress(uint16_t value);
    static bool ConvertDmxAddress(const MvrString& text, Node node, uint16_t& value);
    static MvrString ConvertDmxBreak(int32_t value);
    static bool ConvertDmxBreak(const MvrString& text, Node node, int32_t& value);
    static MvrString ConvertDmxValue(DmxValue value, uint32_t byteCount, bool none = false);
    static bool ConvertDmxValue(const MvrString& text, Node node, uint32_t byteCount, DmxValue& value);
    static bool ConvertDmxValue(const MvrString& text, Node node, uint32_t byteCount, DmxValue& value, bool& none);
    static MvrString ConvertDmxOffset(uint16_t coarse, uint16_t fine, uint16_t ultra, uint16_t uber);
    static bool ConvertDmxOffset(const MvrString& text, Node node, uint16_t& coarse, uint16_t& fine, uint16_t& ultra,
                                 uint16_t& uber);
    static MvrString ConvertColor(const CieColor& color);
    static bool ConvertColor(const MvrString& text, Node node, CieColor& color);
    static MvrString ConvertColorArray(const std::vector<CieColor>& colors);
    static bool ConvertColorArray(const MvrString& text, Node node, std::vector<CieColor>& colors);
    static MvrString ConvertDoublePair(double a, double b);
    static bool ConvertDoublePair(const MvrString& text, Node node, double& a, double& b);
    static MvrString ConvertVector(const MvrGdtf::Math::Point3D& vector);
    static bool ConvertVector(const MvrString& text, Node node, MvrGdtf::Math::Point3D& vector);
    // GDTF writes the 4 x 4 form, MVR the 4 x 3 form; reading takes both.
    static MvrString ConvertMatrix(const MvrGdtf::Math::TransformMatrix& matrix, bool fourByFour);
    // `everyGroupRead`, when given, says whether no group of the four was skipped for holding
    // other than 3 or 4 numbers (the others are read all the same).
    static bool ConvertMatrix(const MvrString& text, Node node, MvrGdtf::Math::TransformMatrix& matrix,
                              bool* everyGroupRead = nullptr);
    static MvrString ConvertRotation(const MvrGdtf::Math::TransformMatrix& matrix);
    static bool ConvertRotation(const MvrString& text, Node node, MvrGdtf::Math::TransformMatrix& matrix);
    static MvrString ConvertDate(const GdtfDateTime& date);
    static bool ConvertDate(const MvrString& text, Node node, GdtfDateTime& date);
    static MvrString ConvertHex(uint64_t value);
    static bool ConvertHex(const MvrString& text, Node node, uint32_t& value);
    static MvrString ConvertUuid(const Uuid& uuid);
    static bool ConvertUuid(const MvrString& text, Node node, Uuid& uuid);
    static MvrString ConvertColorSample(EGdtfColorSample value);
    static bool ConvertColorSample(const MvrString& text, Node node, EGdtfColorSample& value);
    static MvrString ConvertBeamType(EGdtfBeamType value);
    static bool ConvertBeamType(const MvrString& text, Node node, EGdtfBeamType& value);
    static MvrString ConvertComponentType(EGdtfComponentType value);
    static bool ConvertComponentType(const MvrString& text, Node node, EGdtfComponentType& value);
    static MvrString ConvertCrossSectionType(EGdtfCrossSectionType value);
    static bool ConvertCrossSectionType(const MvrString& text, Node node, EGdtfCrossSectionType& value);
    static MvrString ConvertColorSpace(EGdtfColorSpace value);
    static bool ConvertColorSpace(const MvrString& text, Node node, EGdtfColorSpace& value);
    static MvrString ConvertInterpolationTo(EGdtfInterpolationTo value);
    static bool ConvertInterpolationTo(const MvrString& text, Node node, EGdtfInterpolationTo& value);
    static MvrString ConvertScaleHandling(EScaleHandlingType value);
    static bool ConvertScaleHandling(const MvrString& text, Node node, EScaleHandlingType& value);
    static MvrString ConvertSourceType(ESourceType value);
    static bool ConvertSourceType(const MvrString& text, Node node, ESourceType& value);
    static MvrString ConvertFuseRating(EGdtfFuseRating value);
    static bool ConvertFuseRating(const MvrString& text, Node node, EGdtfFuseRating& value);
    static MvrString ConvertLampType(EGdtfLampType value);
    static bool ConvertLampType(const MvrString& text, Node node, EGdtfLampType& value);
    static MvrString ConvertLaserColorType(EGdtfLaserColorType value);
    static bool ConvertLaserColorType(const MvrString& text, Node node, EGdtfLaserColorType& value);
    static MvrString ConvertMasterEnum(EGdtfDmxMaster value);
    static bool ConvertMasterEnum(const MvrString& text, Node node, EGdtfDmxMaster& value);
    static MvrString ConvertOrientation(EGdtfOrientation value);
    static bool ConvertOrientation(const MvrString& text, Node node, EGdtfOrientation& value);
    static MvrString ConvertPhysicalUnit(EGdtfPhysicalUnit value);
    static bool ConvertPhysicalUnit(const MvrString& text, Node node, EGdtfPhysicalUnit& value);
    static MvrString ConvertPrimitiveType(EGdtfPrimitiveType value);
    static bool ConvertPrimitiveType(const MvrString& text, Node node, EGdtfPrimitiveType& value);
    static MvrString ConvertRelationEnum(EGdtfDmxRelationType value);
    static bool ConvertRelationEnum(const MvrString& text, Node node, EGdtfDmxRelationType& value);
    static MvrString ConvertSnapEnum(EGdtfDmxSnap value);
    static bool ConvertSnapEnum(const MvrString& text, Node node, EGdtfDmxSnap& value);
    static MvrString ConvertStructureType(EGdtfStructureType value);
    static bool ConvertStructureType(const MvrString& text, Node node, EGdtfStructureType& value);
    static MvrString ConvertSubPhysicalUnitType(EGdtfSubPhysicalUnitType value);
    static bool ConvertSubPhysicalUnitType(const MvrString& text, Node node, EGdtfSubPhysicalUnitType& value);
    static MvrString ConvertSupportType(EGdtfSupportType value);
    static bool ConvertSupportType(const MvrString& text, Node node, EGdtfSupportType& value);
    // Shared routines.
    static std::vector<double> SplitToDoubles(const MvrString& text, Node node);
    static std::vector<int32_t> SplitToIntegers(const MvrString& text, char16_t separator);
    static std::vector<MvrString> SplitGroups(const MvrString& text);
    static DmxValue GetDmxMaxValue(uint32_t byteCount);
};

// "07" for 7, "42" for 42, "123" (after a check line) for 123.
MvrString TwoDigitText(uint32_t value);

}  // namespace SceneData
