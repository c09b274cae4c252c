// The text forms of the GDTF and MVR enumerations, each read from and written to its keyword.

#include "mvr_gdtf/core/value_conversions.h"

#include "mvr_gdtf/core/check_output.h"
#include "mvr_gdtf/core/conversion_support.h"
#include "mvr_gdtf/core/parsing_error.h"

#include <iterator>

namespace SceneData {

using MvrGdtf::PrintCheckLine;
using MvrGdtf::PrintStopLineA;
using MvrGdtf::PrintStopLineB;

namespace {

using ConversionSupport::Record;

// One row of a conversion table: the number of an enumerator and the text that stands for it in
// the file. Rows are found by searching, not by index, so the numbers may start above zero or have
// gaps.
struct EnumKeyword
{
    int32_t value;
    const char* keyword;
};

// What reading does with an empty text. If untouched is set, the caller's value stays, line is
// printed and kind is recorded unless it is negative. Otherwise value is taken silently and
// neither line nor kind is used, which is why those rows can pass nullptr and -1.
struct EnumEmpty
{
    bool untouched;
    int32_t value;
    const char* line;
    int32_t kind;
};

// What reading does with a text that matches no keyword. Here untouched only decides whether value
// replaces the caller's value; line is printed either way and so must not be null. A negative kind
// means the problem is printed but not recorded.
struct EnumUnknown
{
    bool untouched;
    int32_t value;
    const char* line;
    int32_t kind;
};

// Looks the number up in the table and returns its keyword. A number without a row still gives a
// usable text, the fallback, after a line has been printed in the chosen form.
MvrString EnumToText(const EnumKeyword* table, size_t count, int32_t value, const char* fallback, const char* line,
                     char form)
{
    for (size_t i = 0; i < count; ++i)
        if (table[i].value == value)
            return MvrString(table[i].keyword);
    // A null line makes the fallback silent, and form is then not looked at. Forms A and B pick
    // the two stop layouts; any other letter prints the line as a failed condition.
    if (line) {
        if (form == 'A')
            PrintStopLineA(line);
        else if (form == 'B')
            PrintStopLineB(line);
        else
            PrintCheckLine(line);
    }
    return MvrString(fallback);
}

// Shared reader behind the keyword tables. It has three outcomes: empty text follows the empty
// rule, a keyword gives its number, and anything else follows the unknown rule. It returns
// nothing, so a caller learns of a bad text only through the printed line and the recorded
// problem.
void EnumFromText(const EnumKeyword* table, size_t count, const MvrString& text, GdtfConverter::Node node,
                  int32_t& value, const EnumEmpty& empty, const EnumUnknown& unknown)
{
    // Empty is settled before the search, so a missing text can take its default without being
    // reported as an unknown one.
    if (text.IsEmpty()) {
        if (empty.untouched) {
            PrintStopLineA(empty.line);
            if (empty.kind >= 0)
                Record(static_cast<EGdtfParsingError>(empty.kind), node);
        } else {
            value = empty.value;
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        if (text == table[i].keyword) {
            value = table[i].value;
            return;
        }
    }
    // The value is settled first; printing and recording follow whether or not it was replaced.
    if (!unknown.untouched)
        value = unknown.value;
    PrintStopLineA(unknown.line);
    if (unknown.kind >= 0)
        Record(static_cast<EGdtfParsingError>(unknown.kind), node);
}

}  // namespace

// ---------------------------------------------------------------------------
// Enumerations

MvrString GdtfConverter::ConvertColorSample(EGdtfColorSample value)
{
    // Samples are numbered from 0 in the enumeration and from 1 in the text, so 0 stands for
    // sample 1 and 98 for sample 99. Numbers outside 0 to 98 are reported and written as the first
    // sample.
    const int32_t v = static_cast<int32_t>(value);
    if (v < 0 || v > 98) {
        PrintStopLineA("Unknown Enum for EGdtfColorSample");
        return MvrString("CES01");
    }
    return MvrString("CES") + TwoDigitText(static_cast<uint32_t>(v + 1));
}

// Builds each of the 99 texts with the same helper the writer uses and compares, so whatever the
// writer produces for a valid number is read back to that number.
bool GdtfConverter::ConvertColorSample(const MvrString& text, Node node, EGdtfColorSample& value)
{
    for (int32_t n = 0; n <= 98; ++n) {
        if (text == MvrString("CES") + TwoDigitText(static_cast<uint32_t>(n + 1))) {
            value = static_cast<EGdtfColorSample>(n);
            return true;
        }
    }
    // An empty text ends up here too, since every candidate starts with CES. The caller's value is
    // left as it was, and the result is still true, so the recorded problem is the only sign of
    // failure.
    PrintStopLineA("Unknown Value for EGdtfColorSample");
    Record(eValueError_ColorSpaceOrSampleUnknown, node);
    return true;
}

// Writing and reading hold separate copies of the table. A keyword added to one must be added to
// the other with the same number, or a written value will not read back. The same goes for the
// pairs below.
MvrString GdtfConverter::ConvertBeamType(EGdtfBeamType value)
{
    static const EnumKeyword kTable[] = {{0, "Wash"}, {1, "Spot"}, {2, "None"}, {3, "Rectangle"}, {4, "PC"}, {5, "Fresnel"}, {6, "Glow"}};
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "Wash", "This enum for EGdtfBeamType was not implemented!", 'B');
}

bool GdtfConverter::ConvertBeamType(const MvrString& text, Node node, EGdtfBeamType& value)
{
    static const EnumKeyword kTable[] = {{0, "Wash"}, {1, "Spot"}, {2, "None"}, {3, "Rectangle"}, {4, "PC"}, {5, "Fresnel"}, {6, "Glow"}};
    // The shared reader works on a plain int32_t, so the enumerator is copied in before the call
    // and cast back after it. Starting from the current value matters where a rule leaves it
    // untouched.
    int32_t v = static_cast<int32_t>(value);
    // Empty text silently means Wash. An unknown text also gives Wash, but is printed and recorded
    // at the node.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unexpected Input for EGdtfBeamType Enum", 25});
    value = static_cast<EGdtfBeamType>(v);
    return true;
}

MvrString GdtfConverter::ConvertComponentType(EGdtfComponentType value)
{
    static const EnumKeyword kTable[] = {{0, "Input"}, {1, "Output"}, {2, "PowerSource"}, {3, "Consumer"}, {4, "Fuse"}, {5, "NetworkProvider"}, {6, "NetworkInput"}, {7, "NetworkOutput"}, {8, "NetworkInOut"}};
    // A number without a row is written as Input, after a form A line.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "Input", "Unknown Enum for EGdtfComponentType", 'A');
}

bool GdtfConverter::ConvertComponentType(const MvrString& text, Node node, EGdtfComponentType& value)
{
    static const EnumKeyword kTable[] = {{0, "Input"}, {1, "Output"}, {2, "PowerSource"}, {3, "Consumer"}, {4, "Fuse"}, {5, "NetworkProvider"}, {6, "NetworkInput"}, {7, "NetworkOutput"}, {8, "NetworkInOut"}};
    int32_t v = static_cast<int32_t>(value);
    // An unknown text becomes Input and is printed only; the kind of -1 keeps it out of the list
    // of problems for the file.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unknown Value for EGdtfComponentType", -1});
    value = static_cast<EGdtfComponentType>(v);
    return true;
}

MvrString GdtfConverter::ConvertCrossSectionType(EGdtfCrossSectionType value)
{
    static const EnumKeyword kTable[] = {{0, "TrussFramework"}, {1, "Tube"}};
    // The fallback is the keyword of row 0, the same value that reading picks for an empty or
    // unknown text.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "TrussFramework", "Unknown Enum for EGdtfCrossSectionType", 'A');
}

bool GdtfConverter::ConvertCrossSectionType(const MvrString& text, Node node, EGdtfCrossSectionType& value)
{
    static const EnumKeyword kTable[] = {{0, "TrussFramework"}, {1, "Tube"}};
    int32_t v = static_cast<int32_t>(value);
    // Empty and unknown both give TrussFramework; they differ only in the printed line.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unknown Value for EGdtfCrossSectionType", -1});
    value = static_cast<EGdtfCrossSectionType>(v);
    return true;
}

MvrString GdtfConverter::ConvertColorSpace(EGdtfColorSpace value)
{
    static const EnumKeyword kTable[] = {{0, "sRGB"}, {1, "Custom"}, {2, "ProPhoto"}, {3, "ANSI"}};
    // Writing falls back to sRGB, although reading does not: a bad text there keeps the caller's
    // value.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "sRGB", "Unknown Enum for EGdtfColorSpace", 'A');
}

bool GdtfConverter::ConvertColorSpace(const MvrString& text, Node node, EGdtfColorSpace& value)
{
    static const EnumKeyword kTable[] = {{0, "sRGB"}, {1, "Custom"}, {2, "ProPhoto"}, {3, "ANSI"}};
    int32_t v = static_cast<int32_t>(value);
    // Both rules are untouched here, unlike in the other table readers. Empty or unknown text
    // leaves the colour space the caller passed in, prints the line and records the problem, so
    // the caller must set a sensible value beforehand. The 0 in both rules is therefore not used.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{true, 0, "Unknown Value for EGdtfColorSpace", 45}, EnumUnknown{true, 0, "Unknown Value for EGdtfColorSpace", 45});
    value = static_cast<EGdtfColorSpace>(v);
    return true;
}

MvrString GdtfConverter::ConvertInterpolationTo(EGdtfInterpolationTo value)
{
    static const EnumKeyword kTable[] = {{0, "Linear"}, {1, "Step"}, {2, "Log"}};
    // A number outside 0 to 2 is reported and written as Linear.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "Linear", "Unknown Enum for EGdtfInterpolationTo", 'A');
}

bool GdtfConverter::ConvertInterpolationTo(const MvrString& text, Node node, EGdtfInterpolationTo& value)
{
    static const EnumKeyword kTable[] = {{0, "Linear"}, {1, "Step"}, {2, "Log"}};
    int32_t v = static_cast<int32_t>(value);
    // Empty text is accepted as Linear without a report; an unknown text gives Linear too, but is
    // printed and recorded.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unknown Value for EGdtfInterpolationTo", 65});
    value = static_cast<EGdtfInterpolationTo>(v);
    return true;
}

MvrString GdtfConverter::ConvertScaleHandling(EScaleHandlingType value)
{
    static const EnumKeyword kTable[] = {{0, "ScaleKeepRatio"}, {1, "ScaleIgnoreRatio"}, {2, "KeepSizeCenter"}};
    // Any number without a row is written as ScaleKeepRatio, with a printed line.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "ScaleKeepRatio", "Unknown Enum for EScaleHandlingType", 'A');
}

bool GdtfConverter::ConvertScaleHandling(const MvrString& text, Node node, EScaleHandlingType& value)
{
    static const EnumKeyword kTable[] = {{0, "ScaleKeepRatio"}, {1, "ScaleIgnoreRatio"}, {2, "KeepSizeCenter"}};
    int32_t v = static_cast<int32_t>(value);
    // An unknown text falls back to ScaleKeepRatio and is not recorded, so only standard output
    // shows that it was replaced.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unknown Value for EScaleHandlingType", -1});
    value = static_cast<EScaleHandlingType>(v);
    return true;
}

MvrString GdtfConverter::ConvertSourceType(ESourceType value)
{
    // The numbers jump from 1 to 3. A value of 2 finds no row and is written as NDI with a printed
    // line, which a lookup by position would get wrong by returning CITP.
    static const EnumKeyword kTable[] = {{0, "NDI"}, {1, "File"}, {3, "CITP"}, {4, "CaptureDevice"}};
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "NDI", "Unknown Enum for ESourceType", 'A');
}

bool GdtfConverter::ConvertSourceType(const MvrString& text, Node node, ESourceType& value)
{
    static const EnumKeyword kTable[] = {{0, "NDI"}, {1, "File"}, {3, "CITP"}, {4, "CaptureDevice"}};
    int32_t v = static_cast<int32_t>(value);
    // Reading gives 0, 1, 3 or 4 and never 2. Empty and unknown texts both become NDI, the unknown
    // one with a printed line.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unknown Value for ESourceType", -1});
    value = static_cast<ESourceType>(v);
    return true;
}

MvrString GdtfConverter::ConvertFuseRating(EGdtfFuseRating value)
{
    static const EnumKeyword kTable[] = {{0, "B"}, {1, "C"}, {2, "D"}, {3, "K"}, {4, "Z"}};
    // The single letters are the whole keyword; a number outside 0 to 4 is written as B.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "B", "Unknown Enum for EGdtfFuseRating", 'A');
}

bool GdtfConverter::ConvertFuseRating(const MvrString& text, Node node, EGdtfFuseRating& value)
{
    static const EnumKeyword kTable[] = {{0, "B"}, {1, "C"}, {2, "D"}, {3, "K"}, {4, "Z"}};
    int32_t v = static_cast<int32_t>(value);
    // A text such as X matches no row, so the rating becomes B and a line is printed, without a
    // recorded problem.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unknown Value for EGdtfFuseRating", -1});
    value = static_cast<EGdtfFuseRating>(v);
    return true;
}

MvrString GdtfConverter::ConvertLampType(EGdtfLampType value)
{
    static const EnumKeyword kTable[] = {{0, "Discharge"}, {1, "Tungsten"}, {2, "Halogen"}, {3, "LED"}};
    // Form C is neither A nor B, so the text goes out as a failed condition, in the layout that
    // MVR_CHECK prints. The result is then Discharge.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "Discharge", "value == eGdtfLampType_LED || value == eGdtfLampType_Halogen || value == eGdtfLampType_Tungsten || value == eGdtfLampType_Dischange", 'C');
}

bool GdtfConverter::ConvertLampType(const MvrString& text, Node node, EGdtfLampType& value)
{
    static const EnumKeyword kTable[] = {{0, "Discharge"}, {1, "Tungsten"}, {2, "Halogen"}, {3, "LED"}};
    int32_t v = static_cast<int32_t>(value);
    // Only an unknown text is recorded; an empty one quietly gives Discharge.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unexpected Input for Lamp Type Enum", 26});
    value = static_cast<EGdtfLampType>(v);
    return true;
}

MvrString GdtfConverter::ConvertLaserColorType(EGdtfLaserColorType value)
{
    static const EnumKeyword kTable[] = {{0, "RGB"}, {1, "SingleWaveLength"}};
    // Falls back to RGB for a number other than 0 or 1.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "RGB", "Unknown Enum for EGdtfLaserColorType", 'A');
}

bool GdtfConverter::ConvertLaserColorType(const MvrString& text, Node node, EGdtfLaserColorType& value)
{
    static const EnumKeyword kTable[] = {{0, "RGB"}, {1, "SingleWaveLength"}};
    int32_t v = static_cast<int32_t>(value);
    // Unknown text is printed, not recorded, and read as RGB.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unknown Value for EGdtfLaserColorType", -1});
    value = static_cast<EGdtfLaserColorType>(v);
    return true;
}

MvrString GdtfConverter::ConvertMasterEnum(EGdtfDmxMaster value)
{
    static const EnumKeyword kTable[] = {{0, "None"}, {1, "Grand"}, {2, "Group"}};
    // The fallback None is also a regular keyword, so the written text alone does not show that
    // the number was invalid; the printed line does.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "None", "ConvertMasterEnum: Invalid Input-Value", 'A');
}

bool GdtfConverter::ConvertMasterEnum(const MvrString& text, Node node, EGdtfDmxMaster& value)
{
    static const EnumKeyword kTable[] = {{0, "None"}, {1, "Grand"}, {2, "Group"}};
    int32_t v = static_cast<int32_t>(value);
    // Empty text means no master. An unknown text gives the same value but is printed and
    // recorded.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unexpected Input for EGdtfDmxMaster Enum", 29});
    value = static_cast<EGdtfDmxMaster>(v);
    return true;
}

MvrString GdtfConverter::ConvertOrientation(EGdtfOrientation value)
{
    static const EnumKeyword kTable[] = {{0, "Left"}, {1, "Right"}, {2, "Top"}, {3, "Bottom"}};
    // A number outside 0 to 3 is reported and written as Left.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "Left", "Unknown Enum for EGdtfOrientation", 'A');
}

bool GdtfConverter::ConvertOrientation(const MvrString& text, Node node, EGdtfOrientation& value)
{
    static const EnumKeyword kTable[] = {{0, "Left"}, {1, "Right"}, {2, "Top"}, {3, "Bottom"}};
    int32_t v = static_cast<int32_t>(value);
    // Left serves for both empty and unknown text; the unknown one is printed but not recorded.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unknown Value for EGdtfOrientation", -1});
    value = static_cast<EGdtfOrientation>(v);
    return true;
}

MvrString GdtfConverter::ConvertPhysicalUnit(EGdtfPhysicalUnit value)
{
    // There is no row 11: Current is 10 and Voltage is 12. A value of 11 is therefore written as
    // None after a form B line. Keep the gap when adding rows, since the numbers have to match the
    // enumerators.
    static const EnumKeyword kTable[] = {{0, "None"}, {1, "Percent"}, {2, "Length"}, {3, "Mass"}, {4, "Time"}, {5, "Temperature"}, {6, "LuminousIntensity"}, {7, "Angle"}, {8, "Force"}, {9, "Frequency"}, {10, "Current"}, {12, "Voltage"}, {13, "Power"}, {14, "Energy"}, {15, "Area"}, {16, "Volume"}, {17, "Speed"}, {18, "Acceleration"}, {19, "AngularSpeed"}, {20, "AngularAccc"}, {21, "WaveLength"}, {22, "ColorComponent"}};
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "None", "This enum for EGdtfPhysicalUnit was not implemented!", 'B');
}

bool GdtfConverter::ConvertPhysicalUnit(const MvrString& text, Node node, EGdtfPhysicalUnit& value)
{
    static const EnumKeyword kTable[] = {{0, "None"}, {1, "Percent"}, {2, "Length"}, {3, "Mass"}, {4, "Time"}, {5, "Temperature"}, {6, "LuminousIntensity"}, {7, "Angle"}, {8, "Force"}, {9, "Frequency"}, {10, "Current"}, {12, "Voltage"}, {13, "Power"}, {14, "Energy"}, {15, "Area"}, {16, "Volume"}, {17, "Speed"}, {18, "Acceleration"}, {19, "AngularSpeed"}, {20, "AngularAccc"}, {21, "WaveLength"}, {22, "ColorComponent"}};
    int32_t v = static_cast<int32_t>(value);
    // Empty text reads as None without a report, while an unknown unit reads as None and is both
    // printed and recorded.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unexpected Input for EGdtfPhysicalUnit Enum", 24});
    value = static_cast<EGdtfPhysicalUnit>(v);
    return true;
}

MvrString GdtfConverter::ConvertPrimitiveType(EGdtfPrimitiveType value)
{
    static const EnumKeyword kTable[] = {{0, "Undefined"}, {1, "Cube"}, {2, "Cylinder"}, {3, "Sphere"}, {4, "Base"}, {5, "Yoke"}, {6, "Head"}, {7, "Scanner"}, {8, "Conventional"}, {9, "Pigtail"}, {10, "Base1_1"}, {11, "Scanner1_1"}, {12, "Conventional1_1"}};
    // The null line makes this writer silent: a number without a row becomes Undefined and nothing
    // is printed, so the form letter has no effect.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "Undefined", nullptr, 'N');
}

bool GdtfConverter::ConvertPrimitiveType(const MvrString& text, Node node, EGdtfPrimitiveType& value)
{
    static const EnumKeyword kTable[] = {{0, "Undefined"}, {1, "Cube"}, {2, "Cylinder"}, {3, "Sphere"}, {4, "Base"}, {5, "Yoke"}, {6, "Head"}, {7, "Scanner"}, {8, "Conventional"}, {9, "Pigtail"}, {10, "Base1_1"}, {11, "Scanner1_1"}, {12, "Conventional1_1"}};
    int32_t v = static_cast<int32_t>(value);
    // Reading is stricter than writing: an unknown text gives Undefined but is printed and
    // recorded. Only empty text passes quietly.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unexpected Input for Primitive Type Enum", 22});
    value = static_cast<EGdtfPrimitiveType>(v);
    return true;
}

MvrString GdtfConverter::ConvertRelationEnum(EGdtfDmxRelationType value)
{
    if (value == 2) return MvrString("Override");
    static const EnumKeyword kTable[] = {{1, "Multiply"}, {2, "Override"}};
    // The rows start at 1, so a value of 0 matches nothing and is written as Override with a
    // printed line.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "Override", "ConvertRelationEnum: Invalid Input-Value", 'A');
}

bool GdtfConverter::ConvertRelationEnum(const MvrString& text, Node node, EGdtfDmxRelationType& value)
{
    static const EnumKeyword kTable[] = {{1, "Multiply"}, {2, "Override"}};
    int32_t v = static_cast<int32_t>(value);
    // The default is 2, Override, not 0, because 0 has no keyword in this table. It applies to
    // empty text silently and to unknown text with a recorded problem.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 2, nullptr, -1}, EnumUnknown{false, 2, "Unexpected Input for EGdtfDmxRelationType Enum", 30});
    value = static_cast<EGdtfDmxRelationType>(v);
    return true;
}

MvrString GdtfConverter::ConvertSnapEnum(EGdtfDmxSnap value)
{
    static const EnumKeyword kTable[] = {{0, "Yes"}, {1, "No"}, {2, "On"}, {3, "Off"}};
    // The fallback is No, which is row 1 and not the first row.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "No", "ConvertSnapEnum: Invalid Input-Value", 'A');
}

bool GdtfConverter::ConvertSnapEnum(const MvrString& text, Node node, EGdtfDmxSnap& value)
{
    static const EnumKeyword kTable[] = {{0, "Yes"}, {1, "No"}, {2, "On"}, {3, "Off"}};
    int32_t v = static_cast<int32_t>(value);
    // The default 1 matches the writer's fallback No. Using 0, as most other readers do, would
    // turn a missing text into Yes.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 1, nullptr, -1}, EnumUnknown{false, 1, "Unexpected Input for EGdtfDmxSnap Enum", 28});
    value = static_cast<EGdtfDmxSnap>(v);
    return true;
}

MvrString GdtfConverter::ConvertStructureType(EGdtfStructureType value)
{
    static const EnumKeyword kTable[] = {{0, "CenterLineBased"}, {1, "Detail"}};
    // Numbers other than 0 and 1 are written as CenterLineBased after a form A line.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "CenterLineBased", "Unknown Enum for EGdtfStructureType", 'A');
}

bool GdtfConverter::ConvertStructureType(const MvrString& text, Node node, EGdtfStructureType& value)
{
    static const EnumKeyword kTable[] = {{0, "CenterLineBased"}, {1, "Detail"}};
    int32_t v = static_cast<int32_t>(value);
    // An unknown text is read as CenterLineBased and leaves no entry in the list of problems.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unknown Value for EGdtfStructureType", -1});
    value = static_cast<EGdtfStructureType>(v);
    return true;
}

MvrString GdtfConverter::ConvertSubPhysicalUnitType(EGdtfSubPhysicalUnitType value)
{
    static const EnumKeyword kTable[] = {{0, "PlacementOffset"}, {1, "Amplitude"}, {2, "AmplitudeMin"}, {3, "AmplitudeMax"}, {4, "Duration"}, {5, "DutyCycle"}, {6, "TimeOffset"}, {7, "MinimumOpening"}, {8, "Value"}, {9, "RatioHorizontal"}, {10, "RatioVertical"}};
    // Falls back to PlacementOffset, row 0, for a number outside 0 to 10.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "PlacementOffset", "Unknown Enum for EGdtfSubPhysicalUnitType", 'A');
}

bool GdtfConverter::ConvertSubPhysicalUnitType(const MvrString& text, Node node, EGdtfSubPhysicalUnitType& value)
{
    static const EnumKeyword kTable[] = {{0, "PlacementOffset"}, {1, "Amplitude"}, {2, "AmplitudeMin"}, {3, "AmplitudeMax"}, {4, "Duration"}, {5, "DutyCycle"}, {6, "TimeOffset"}, {7, "MinimumOpening"}, {8, "Value"}, {9, "RatioHorizontal"}, {10, "RatioVertical"}};
    int32_t v = static_cast<int32_t>(value);
    // Empty text gives PlacementOffset silently; an unknown one gives the same after a printed
    // line, with nothing recorded.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unknown Value for EGdtfSubPhysicalUnitType", -1});
    value = static_cast<EGdtfSubPhysicalUnitType>(v);
    return true;
}

MvrString GdtfConverter::ConvertSupportType(EGdtfSupportType value)
{
    static const EnumKeyword kTable[] = {{0, "Rope"}, {1, "GroundSupport"}};
    // A number without a row is reported and written as Rope.
    return EnumToText(kTable, std::size(kTable), static_cast<int32_t>(value), "Rope", "Unknown Enum for EGdtfSupportType", 'A');
}

bool GdtfConverter::ConvertSupportType(const MvrString& text, Node node, EGdtfSupportType& value)
{
    static const EnumKeyword kTable[] = {{0, "Rope"}, {1, "GroundSupport"}};
    int32_t v = static_cast<int32_t>(value);
    // Rope is the default for empty and unknown text alike, and the kind of -1 leaves the unknown
    // one unrecorded.
    EnumFromText(kTable, std::size(kTable), text, node, v, EnumEmpty{false, 0, nullptr, -1}, EnumUnknown{false, 0, "Unknown Value for EGdtfSupportType", -1});
    value = static_cast<EGdtfSupportType>(v);
    return true;
}
}  // namespace SceneData
