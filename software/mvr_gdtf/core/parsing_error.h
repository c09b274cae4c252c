#pragma once

#include "mvr_gdtf/core/mvr_string.h"

#include <cstdint>
#include <vector>

namespace MvrGdtf::Filing {
class IXMLFileNode;
}

namespace SceneData {

// The kinds of problems recorded while a file is read; only the numbers matter.
enum EGdtfParsingError : int32_t {
    eValueError_MissingAttribute = 0,
    eValueError_UnexpectedAttribute = 1,
    eValueError_GeometryNotCreatable = 2,
    eValueError_BreakOutsideReference = 5,
    eValueError_NoDescriptionXml = 6,
    eValueError_DmxChannelGeometryMissing = 8,
    eValueError_LogicalChannelAttributeMissing = 9,
    eValueError_ChannelFunctionNameMissing = 10,
    eValueError_ModelMissing = 11,
    eValueError_ReferencedGeometryMissing = 12,
    eValueError_ActivationGroupMissing = 13,
    eValueError_FeatureMissing = 14,
    eValueError_MainAttributeMissing = 15,
    eValueError_DmxModeGeometryMissing = 16,
    eValueError_ModeMasterUnresolved = 17,
    eValueError_UuidHasWrongFormat = 18,
    eValueError_ColorFormatWrong = 19,
    eValueError_DmxAddressOutOfRange = 20,
    eValueError_DmxValueWrong = 21,
    eValueError_PrimitiveTypeUnknown = 22,
    eValueError_PhysicalUnitUnknown = 24,
    eValueError_BeamTypeUnknown = 25,
    eValueError_LampTypeUnknown = 26,
    eValueError_DmxSnapUnknown = 28,
    eValueError_DmxMasterUnknown = 29,
    eValueError_RelationTypeUnknown = 30,
    eValueError_ColorSpaceOrSampleUnknown = 45,
    eValueError_MatrixNoOpeningBrace = 46,
    eValueError_MatrixNoClosingBrace = 47,
    eValueError_MatrixNotFourGroups = 48,
    eValueError_MatrixGroupWrongCount = 49,
    eValueError_RotationNoOpeningBrace = 50,
    eValueError_RotationNoClosingBrace = 51,
    eValueError_RotationNotThreeGroups = 52,
    eValueError_RotationGroupWrongCount = 53,
    eValueError_NoCommaInList = 54,
    eXmlParsingError = 56,
    eValueError_DateFormatWrong = 57,
    eValueError_DmxPersonalityModeMissing = 58,
    eValueError_ChannelFunctionAttributeMissing = 59,
    eValueError_HexTooLarge = 60,
    eValueError_HexMalformed = 61,
    eValueError_MacroDmxChannelMissing = 62,
    eValueError_FirstChannelFunctionNotZero = 63,
    eValueError_ZipMethodUnsupported = 64,
    eValueError_InterpolationUnknown = 65,
    eValueError_YesNoUnknown = 66,
    eValueError_ChannelFunctionsOverlap = 67,
    eValueError_NoInitialFunction = 68,
    eValueError_InitialFunctionMissing = 69,
    eValueError_DuplicatedGeometryAttribute = 70,
    eValueError_ColorArrayWrong = 71,
    // Kinds of our own: elements nested deeper than the reader follows, and an archive, or an
    // entry of it, that the reader refused unread.
    eValueError_NestingTooDeep = 100,
    eValueError_ArchiveEntryRefused = 101,
    // A 4x4 matrix whose offset is in neither its fourth column nor its fourth row alone.
    eValueError_MatrixOffsetUnclear = 102,
    // A file refused for going past one of the reader's budgets; the message names which.
    eValueError_BudgetExceeded = 103,
};

// Records the refusal of a file for a budget it goes past (`which`, as the person is told it).
void RecordBudgetExceeded(const char* which);

// One problem found in a file; a plain copyable record.
class GdtfParsingError
{
public:
    explicit GdtfParsingError(EGdtfParsingError type);
    GdtfParsingError(EGdtfParsingError type, MvrGdtf::Filing::IXMLFileNode* element);
    GdtfParsingError(EGdtfParsingError type, uint64_t line, uint64_t column);

    EGdtfParsingError GetErrorType() const { return fType; }
    const MvrGdtf::MvrString& GetErrorMessage() const { return fMessage; }
    const MvrGdtf::MvrString& GetNodeName() const { return fNodeName; }
    void GetLineAndColumnNumber(uint64_t& line, uint64_t& column) const
    {
        line = fLine;
        column = fColumn;
    }
    void SetErrorMessage(const MvrGdtf::MvrString& message) { fMessage = message; }

    // Appends a copy to the list of the file being read; dropped when none is set.
    static void AddToErrorContainer(const GdtfParsingError& error);

private:
    EGdtfParsingError fType;
    MvrGdtf::MvrString fMessage;
    MvrGdtf::MvrString fNodeName;
    uint64_t fLine = 0;
    uint64_t fColumn = 0;
};

using TGdtfParsingErrorArray = std::vector<GdtfParsingError>;

// Kinds of resource files an archive carries.
enum ERessourceType : int32_t {
    eModelSVG = 0,
    eModel3DS = 1,
    eWheel = 2,
    eRootFile = 3,
    eModelGLTF = 4,
    eModel3DSLow = 5,
    eModel3DSHigh = 6,
    eModelGLTFLow = 7,
    eModelGLTFHigh = 8,
};

// The archive sub-folder of a kind, backslash-separated with a trailing one.
MvrGdtf::MvrString GetResourceSubFolder(ERessourceType type);

}  // namespace SceneData

// The error list of the file being read on this thread, null when none is read. One
// value per thread: a fixture type read on a worker must not take the errors of a scene
// read at the same time on another thread, nor find that thread's list set.
extern thread_local SceneData::TGdtfParsingErrorArray* __ERROR_CONTAINER_POINTER;
