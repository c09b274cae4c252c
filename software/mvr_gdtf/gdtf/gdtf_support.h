#pragma once
// Small shared pieces of the fixture type model: case-insensitive UTF-8 text, the
// library's check lines and the recording of problems found while reading.

#include "mvr_gdtf/core/parsing_error.h"

#include <cstdint>
#include <string>

namespace SceneData {

class XmlNode;

// Texts of the model are UTF-8. Names compare without regard to ASCII case, as
// the file format treats them.
bool TextEquals(const std::string& a, const std::string& b);
bool TextLess(const std::string& a, const std::string& b);
std::string TextLower(const std::string& text);

// A failed internal condition writes one line and the operation carries on.
void CheckLine(const char* condition);  // "1 <condition> Failed!"
void StopLine(const char* message);     // "(1, "<message>") Failed!"
void StopLineB(const char* message);    // "(1,"<message>") Failed!"
inline void Check(bool ok, const char* condition)
{
    if (!ok) CheckLine(condition);
}

// Error kinds by what they mean here; the numbers are the file format family's.
constexpr EGdtfParsingError eMissingRequiredAttribute = eValueError_MissingAttribute;
constexpr EGdtfParsingError eUnknownAttribute = eValueError_UnexpectedAttribute;
constexpr EGdtfParsingError eUnexpectedGeometryNode = eValueError_GeometryNotCreatable;
constexpr EGdtfParsingError eBreakOutsideReference = eValueError_BreakOutsideReference;
constexpr EGdtfParsingError eNoDescriptionXml = eValueError_NoDescriptionXml;
constexpr EGdtfParsingError eChannelGeometryNotFound = eValueError_DmxChannelGeometryMissing;
constexpr EGdtfParsingError eLogicalChannelAttributeNotFound = eValueError_LogicalChannelAttributeMissing;
constexpr EGdtfParsingError eFunctionNameUnderivable = eValueError_ChannelFunctionNameMissing;
constexpr EGdtfParsingError eGeometryModelNotFound = eValueError_ModelMissing;
constexpr EGdtfParsingError eReferencedGeometryNotFound = eValueError_ReferencedGeometryMissing;
constexpr EGdtfParsingError eActivationGroupNotFound = eValueError_ActivationGroupMissing;
constexpr EGdtfParsingError eFeatureNotFound = eValueError_FeatureMissing;
constexpr EGdtfParsingError eMainAttributeNotFound = eValueError_MainAttributeMissing;
constexpr EGdtfParsingError eModeGeometryNotFound = eValueError_DmxModeGeometryMissing;
constexpr EGdtfParsingError eModeMasterNotFound = eValueError_ModeMasterUnresolved;
constexpr EGdtfParsingError eDmxValueMalformed = eValueError_DmxValueWrong;
constexpr EGdtfParsingError ePersonalityModeNotFound = eValueError_DmxPersonalityModeMissing;
constexpr EGdtfParsingError eFunctionAttributeNotFound = eValueError_ChannelFunctionAttributeMissing;
constexpr EGdtfParsingError eMacroChannelNotFound = eValueError_MacroDmxChannelMissing;
constexpr EGdtfParsingError eFirstFunctionNotAtZero = eValueError_FirstChannelFunctionNotZero;
constexpr EGdtfParsingError eFunctionOverlap = eValueError_ChannelFunctionsOverlap;
constexpr EGdtfParsingError eNoInitialFunction = eValueError_NoInitialFunction;
constexpr EGdtfParsingError eInitialFunctionNotFound = eValueError_InitialFunctionMissing;
constexpr EGdtfParsingError eDuplicateGeometryAttribute = eValueError_DuplicatedGeometryAttribute;
constexpr EGdtfParsingError eNestingTooDeep = eValueError_NestingTooDeep;
constexpr EGdtfParsingError eArchiveEntryRefused = eValueError_ArchiveEntryRefused;

// Records a problem at an element (its name, line and column) in the list of the
// file being read; dropped when no file is read.
void RecordError(EGdtfParsingError kind, const XmlNode& node);
void RecordError(EGdtfParsingError kind, const XmlNode& node, const std::string& message);
void RecordError(EGdtfParsingError kind);

using GdtfParsingErrorList = TGdtfParsingErrorArray;

}  // namespace SceneData
