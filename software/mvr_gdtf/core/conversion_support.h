#pragma once
// What the value conversions of the core share between their files.

#include "mvr_gdtf/core/parsing_error.h"
#include "mvr_gdtf/core/value_conversions.h"

namespace SceneData::ConversionSupport {

// Adds a problem of `kind` at `node` to the list of the file being read.
void Record(EGdtfParsingError kind, GdtfConverter::Node node);
// The brace checks of the bracketed forms; removes the braces it finds and records those missing.
void BraceCheck(MvrString& text, GdtfConverter::Node node, EGdtfParsingError first, EGdtfParsingError second);

}  // namespace SceneData::ConversionSupport
