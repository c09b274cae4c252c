#pragma once

// Broken internal invariants of the grid end the program with a report naming the
// failed expression; the grid never tries to limp on with inconsistent row maps.

[[noreturn]] void sheetFatalError(const char *text, int line, const char *file);

// Diagnostic text for a developer watching the debug output; nothing else happens.
void sheetDebugPrint(const char *text);

#define SHEET_ASSERT(cond)                                                                \
    do {                                                                                  \
        if (!(cond))                                                                      \
            sheetFatalError("Assert: '" #cond "' is FALSE", __LINE__, __FILE__);          \
    } while (0)

#define SHEET_TRAP(cond)                                                                  \
    do {                                                                                  \
        if (cond)                                                                         \
            sheetFatalError("Trap: '" #cond "' is TRUE", __LINE__, __FILE__);             \
    } while (0)
