#pragma once
// Fatal consistency checks: a failed check is a programming error. It prints
// one located line and ends the process at once.

namespace ShowObjects {
[[noreturn]] void consistencyFailure(const char* what, int line, const char* file);
// A non-fatal consistency message ("Logic error: ..."), printed and then ignored.
void logicError(const char* what, int line, const char* file);
}  // namespace ShowObjects

#define SHOW_ASSERT(cond) \
    do { if (!(cond)) ::ShowObjects::consistencyFailure("Assert: '" #cond "' is FALSE", __LINE__, __FILE__); } while (0)
#define SHOW_ASSERT_MSG(cond, text) \
    do { if (!(cond)) ::ShowObjects::consistencyFailure("Assert: '" text "' is FALSE", __LINE__, __FILE__); } while (0)
#define SHOW_TRAP(cond) \
    do { if (cond) ::ShowObjects::consistencyFailure("Trap: '" #cond "' is TRUE", __LINE__, __FILE__); } while (0)
#define SHOW_LOGIC_CHECK(cond, text) \
    do { if (!(cond)) ::ShowObjects::logicError("Logic error: '" text "' is FALSE", __LINE__, __FILE__); } while (0)
