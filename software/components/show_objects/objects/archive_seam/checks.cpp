/*
 * Reports failed checks on stderr with their place in the source; consistencyFailure then aborts
 * the process, while logicError returns and lets the caller carry on.
 */
#include "show_objects/objects/archive_seam/checks.h"

#include <cstdio>
#include <cstdlib>

namespace ShowObjects {

void consistencyFailure(const char* what, int line, const char* file)
{
    std::fprintf(stderr, "Error %s at line %d in file %s\n", what, line, file);
    std::fflush(stderr);
    std::abort();
}

void logicError(const char* what, int line, const char* file)
{
    std::fprintf(stderr, "Error %s at line %d in file %s\n", what, line, file);
}

}  // namespace ShowObjects
