/*
 * Builds records of problems met while reading and appends them to a list that the reading thread
 * has set, so code deep in a reader can report without passing a list along. It also maps resource
 * kinds to their archive folders.
 */
#include "mvr_gdtf/core/parsing_error.h"

#include "mvr_gdtf/core/check_output.h"
#include "mvr_gdtf/core/xml_file.h"

thread_local SceneData::TGdtfParsingErrorArray* __ERROR_CONTAINER_POINTER = nullptr;

namespace SceneData {

using MvrGdtf::MvrString;

GdtfParsingError::GdtfParsingError(EGdtfParsingError type) : fType(type) {}

// With a null element the position stays 0, 0 and the node name empty.
GdtfParsingError::GdtfParsingError(EGdtfParsingError type, MvrGdtf::Filing::IXMLFileNode* element) : fType(type)
{
    if (!element)
        return;
    element->GetNodeLineAndColumn(fLine, fColumn);
    element->GetNodeName(fNodeName);
}

GdtfParsingError::GdtfParsingError(EGdtfParsingError type, uint64_t line, uint64_t column)
    : fType(type), fLine(line), fColumn(column)
{
}

void GdtfParsingError::AddToErrorContainer(const GdtfParsingError& error)
{
    if (__ERROR_CONTAINER_POINTER)
        __ERROR_CONTAINER_POINTER->push_back(error);
}

MvrString GetResourceSubFolder(ERessourceType type)
{
    switch (type) {
    case eModelSVG: return MvrString("models\\svg\\");
    case eModel3DS: return MvrString("models\\3ds\\");
    case eWheel: return MvrString("wheels\\");
    case eRootFile: return MvrString();
    case eModelGLTF: return MvrString("models\\gltf\\");
    case eModel3DSLow: return MvrString("models\\3ds_low\\");
    case eModel3DSHigh: return MvrString("models\\3ds_high\\");
    case eModelGLTFLow: return MvrString("models\\gltf_low\\");
    case eModelGLTFHigh: return MvrString("models\\gltf_high\\");
    }
    // Reached only for a value outside the enumerators. The empty result is the same as for
    // eRootFile, so the printed line is the only sign of the difference.
    MvrGdtf::PrintMessageLine("(1, \"Unexpected Enum for GetResourceSubFolder(ERessourceType resType)\")");
    return MvrString();
}

// A budget concerns the whole file, so the record carries no node or position.
void RecordBudgetExceeded(const char* which)
{
    GdtfParsingError error(eValueError_BudgetExceeded);
    error.SetErrorMessage(MvrString(which));
    GdtfParsingError::AddToErrorContainer(error);
}

}  // namespace SceneData
