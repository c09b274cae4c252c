#pragma once

#include <array>
#include <cstdint>

namespace Pylon {

// Where the video thread's time goes within one frame. Every moment of the thread belongs to
// exactly one stage, so the stages of a frame add up to its period.
enum class FrameStage : int {
    Other,      // everything not named below
    Grab,       // getting the picture from the source (an X server round trip for the screen)
    Copy,       // converting and copying it into the frame buffer
    Sampling,   // sampling the frame buffer into the fixtures' layers
    Packets,    // building the devices' pixel-data messages
    Sending,    // handing messages and frame syncs to the network
    PacerWait,  // sleeping until the next frame is due
    ThreadWait, // waiting for a lock another thread holds
    Preview,    // the preview copy for the GUI
    Count
};
constexpr int kFrameStageCount = int(FrameStage::Count);

// Short lower-case name of a stage, as printed.
const char *frameStageName(FrameStage stage);

// Splits one thread's time into stages: at every switch the time since the previous switch is
// charged to the stage that was running. One per thread (`current`); tests make their own with
// a clock that moves only when told.
class FrameStageClock
{
public:
    using Nanoseconds = std::array<int64_t, kFrameStageCount>;
    using Now = int64_t (*)();

    explicit FrameStageClock(Now now = nullptr);

    // The calling thread's clock.
    static FrameStageClock &current();

    // Switches to `stage`; returns the stage that ran before, for `leave`.
    FrameStage enter(FrameStage stage);
    void leave(FrameStage previous) { enter(previous); }

    // The time charged to each stage since the last take (the running stage included), and
    // starts counting afresh.
    Nanoseconds take();

private:
    int64_t now() const;

    Now m_now;
    int64_t m_since;
    FrameStage m_current = FrameStage::Other;
    Nanoseconds m_charged{};
};

// The scope's time goes to `stage`; the stage that ran before resumes when it ends.
class FrameStageScope
{
public:
    explicit FrameStageScope(FrameStage stage, FrameStageClock &clock = FrameStageClock::current())
        : m_clock(clock), m_previous(clock.enter(stage))
    {
    }
    ~FrameStageScope() { m_clock.leave(m_previous); }
    FrameStageScope(const FrameStageScope &) = delete;
    FrameStageScope &operator=(const FrameStageScope &) = delete;

private:
    FrameStageClock &m_clock;
    FrameStage m_previous;
};

} // namespace Pylon
