/*
 * Passes failed checks on to the Pylon log, so users of the macros need not include its header.
 */
#include "show_objects/objects/stream_support/checks.h"

#include "pylon_core/log/debug_print.h"

namespace ShowObjects {

void consistencyFailure(const char* what, int line, const char* file) { Pylon::fatalError(what, line, file); }

void logicError(const char* what, int line, const char* file) { Pylon::printErrorLocation(what, line, file); }

}  // namespace ShowObjects
