#pragma once

#include <cstdint>

namespace Pylon {

// Nested busy periods with a level, for a supervisor that watches the program. Without
// hooks only the counters are kept. GUI thread only.
class ActivityLevel
{
public:
    using StartHook = void (*)(uint32_t level);
    using EndHook = void (*)();

    static void push(uint32_t level);
    static void pop();

    static void setHooks(StartHook start, EndHook end);
    static uint32_t count();
    static uint32_t maximum();
};

// Check-ins of the threads that must stay alive: bit 0 the GUI thread, bit 1 the video
// thread. The hook fires once per full set of check-ins by every active participant.
// Any thread may call; only atomic operations are used.
class LivenessFlags
{
public:
    using Hook = void (*)();

    enum Participant : uint32_t {
        GuiThread = 0,
        VideoThread = 1,
    };

    static void setActive(uint32_t bit, bool active);
    static void checkIn(uint32_t bit);

    static void setHook(Hook hook);
    static uint32_t activeMask();
    static uint32_t checkInMask();
};

} // namespace Pylon
