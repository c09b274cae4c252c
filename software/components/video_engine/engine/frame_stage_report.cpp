/*
 * Adds up the stage times of the video thread's frames and logs the running totals at intervals.
 * Each frameStarted empties the current stage clock, so what it takes belongs to the frame that
 * has just ended.
 */
#include "engine/frame_stage_report.h"

#include "pylon_core/platform/os_platform.h"

#include <QLoggingCategory>

#include <cinttypes>
#include <cstdio>

namespace Video {

namespace {
Q_LOGGING_CATEGORY(lcFrameStages, "kel.video.stages", QtWarningMsg)
}

void FrameStageReport::restart()
{
    Pylon::FrameStageClock::current().take();
    m_totals.fill(0);
    m_frames = 0;
    m_running = false;
}

void FrameStageReport::frameStarted()
{
    const Pylon::FrameStageClock::Nanoseconds frame = Pylon::FrameStageClock::current().take();
    const int64_t now = Pylon::Platform::monotonicNs();
    if (!m_running) {
        // What came before the first frame is no frame's time.
        m_running = true;
        m_lastPrintNs = now;
        return;
    }
    for (int i = 0; i < Pylon::kFrameStageCount; ++i)
        m_totals[size_t(i)] += frame[size_t(i)];
    ++m_frames;
    // Checked only as a frame starts, so a stalled frame delays the line.
    if (now - m_lastPrintNs >= kPrintIntervalNs) {
        m_lastPrintNs = now;
        if (lcFrameStages().isInfoEnabled())
            print();
    }
}

void FrameStageReport::print() const
{
    // Totals since the thread started, so that any two lines give the figures between them.
    char line[512];
    int used = std::snprintf(line, sizeof line, "video frame stages: frames=%" PRIu64, m_frames);
    // snprintf returns the length it wanted to write, so `used` can pass the buffer's end; the
    // test then stops the loop before the remaining size would wrap around.
    for (int i = 0; i < Pylon::kFrameStageCount && used > 0 && size_t(used) < sizeof line; ++i)
        used += std::snprintf(line + used, sizeof line - size_t(used), " %s_us=%" PRId64,
                              Pylon::frameStageName(Pylon::FrameStage(i)), m_totals[size_t(i)] / 1000);
    qCInfo(lcFrameStages, "%s", line);
}

} // namespace Video
