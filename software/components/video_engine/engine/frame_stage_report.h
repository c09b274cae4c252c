#pragma once

#include "pylon_core/threads/frame_stages.h"

#include <cstdint>

namespace Video {

// Adds up where the video thread's frames spend their time and prints the running totals
// every ten seconds on the "kel.video.stages" logging category (info level, off unless the
// logging rules switch it on), so that a long run shows what holds the frame rate back.
// Video thread only.
class FrameStageReport
{
public:
    static constexpr int64_t kPrintIntervalNs = 10'000'000'000;

    // Called as each frame starts: the time since the previous call is one frame's.
    void frameStarted();
    // Forgets what was counted; the next frameStarted begins the first frame.
    void restart();

private:
    void print() const;

    Pylon::FrameStageClock::Nanoseconds m_totals{};
    uint64_t m_frames = 0;
    bool m_running = false;
    int64_t m_lastPrintNs = 0;
};

} // namespace Video
