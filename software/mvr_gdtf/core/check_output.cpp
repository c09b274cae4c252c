/*
 * Formats each failure line with printf and flushes stdout straight after, so the line is already
 * handed over if the process ends abnormally soon afterwards.
 */
#include "mvr_gdtf/core/check_output.h"

#include <cstdio>

namespace MvrGdtf {

void PrintCheckLine(const char* condition)
{
    std::printf("1 %s Failed!\n", condition);
    std::fflush(stdout);
}

void PrintStopLineA(const char* message)
{
    std::printf("(1, \"%s\") Failed!\n", message);
    std::fflush(stdout);
}

void PrintStopLineB(const char* message)
{
    std::printf("(1,\"%s\") Failed!\n", message);
    std::fflush(stdout);
}

void PrintMessageLine(const char* message)
{
    std::printf("%s Failed!\n", message);
    std::fflush(stdout);
}

}  // namespace MvrGdtf
