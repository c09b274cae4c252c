#pragma once

// Low-level diagnostics: one formatted line to the debug output, and the consistency
// checks that end the process or report and go on.

namespace Pylon {

// Longest text that a diagnostic line keeps (the buffer holds one more for the end).
constexpr int kDiagnosticTextLimit = 511;

// printf-style; at most 511 characters are kept. Adds no line break.
void debugPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Prints "Error <message> at line <line> in file <file>" and ends the process at once.
[[noreturn]] void fatalError(const char *message, int line, const char *file);

// Prints the same line as fatalError and returns.
void printErrorLocation(const char *message, int line, const char *file);

// Where debug lines go; by default the standard error stream. Tests install their own
// handler to see the lines; returns the previous one.
using DebugOutputHandler = void (*)(const char *text);
DebugOutputHandler setDebugOutputHandler(DebugOutputHandler handler);

} // namespace Pylon

// A required condition; the process ends when it does not hold.
#define PYLON_ASSERT(expr) \
    do { if (!(expr)) ::Pylon::fatalError("Assert: '" #expr "' is FALSE", __LINE__, __FILE__); } while (0)

// A condition that must never hold; the process ends when it does.
#define PYLON_TRAP(expr) \
    do { if (expr) ::Pylon::fatalError("Trap: '" #expr "' is TRUE", __LINE__, __FILE__); } while (0)

// A condition that should hold; when it does not, the place is reported and the program goes on.
#define PYLON_CHECK_LOGIC(expr) \
    do { if (!(expr)) ::Pylon::printErrorLocation("Logic error: '" #expr "' is FALSE", __LINE__, __FILE__); } while (0)
