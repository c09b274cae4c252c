/*
 * Reports a failed check on stderr before aborting, and sends debug text to qDebug.
 */
#include "spreadsheet/consistency_check.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

void sheetFatalError(const char *text, int line, const char *file)
{
    std::fprintf(stderr, "Error %s at line %d in file %s\n", text, line, file);
    std::fflush(stderr);
    std::abort();
}

void sheetDebugPrint(const char *text)
{
    // The fixed format prints percent signs in text literally.
    qDebug("%s", text);
}
