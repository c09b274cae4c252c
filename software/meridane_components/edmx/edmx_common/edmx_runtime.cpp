#include "edmx/edmx_common/edmx_runtime.h"

#include <QDebug>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Edmx {
namespace {

std::mutex clockMutex;
std::function<int64_t()> injectedClock;

int64_t monotonicMilliseconds()
{
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int64_t elapsedMilliseconds()
{
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        if (injectedClock)
            return injectedClock();
    }
    return monotonicMilliseconds();
}

void setElapsedClock(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> lock(clockMutex);
    injectedClock = std::move(clock);
}

void debugPrint(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qDebug().noquote() << QString::fromUtf8(text).trimmed();
}

void fatalError(const char* message, int line, const char* file)
{
    std::fprintf(stderr, "Error %s at line %d in file %s\n", message, line, file);
    std::fprintf(stderr, "Fatal Error\n");
    std::fflush(stderr);
    std::abort();
}

} // namespace Edmx
