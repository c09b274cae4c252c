/*
 * Collects video events and log output for tests to read in batches, and builds capture presets
 * for a chosen source. Each recorder hooks itself in when constructed and unhooks when destroyed,
 * so it sees only what happens during its life. Events reach the recorder when the queue is
 * delivered, which take() forces; log and debug lines are stored at the moment they are written.
 */
#include "video_source_test_support.h"

#include "api/video_event.h"

#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"

#include <QCoreApplication>

namespace VideoSourceTest {

VideoEventRecorder::VideoEventRecorder()
{
    // Events earlier tests posted and nobody delivered are not this test's.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), VideoEvent::eventType());
    QCoreApplication::instance()->installEventFilter(this);
}

VideoEventRecorder::~VideoEventRecorder()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool VideoEventRecorder::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == VideoEvent::eventType()) {
        const auto *video = static_cast<const VideoEvent *>(event);
        m_events.push_back({video->kind(), video->payload()});
    }
    // False lets the event travel on to its receiver; the recorder only listens.
    return false;
}

std::vector<RecordedEvent> VideoEventRecorder::take()
{
    // Twice: a filter may answer a delivered event with another one.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), VideoEvent::eventType());
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), VideoEvent::eventType());
    return std::exchange(m_events, {});
}

std::vector<int> VideoEventRecorder::takeKinds()
{
    std::vector<int> kinds;
    for (const RecordedEvent &event : take())
        kinds.push_back(event.kind);
    return kinds;
}

namespace {

// The debug handler receives text and no context pointer, so it finds the recorder through this
// global. It has room for one, so only one LogRecorder may exist at a time.
LogRecorder *g_logRecorder = nullptr;
Pylon::DebugOutputHandler g_previousDebug = nullptr;

// Removes all newlines at the end but none inside: "3 text\n\n" becomes "3 text", and a text of
// newlines alone becomes empty.
std::string withoutLineEnd(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

void recordLog(uint32_t priority, int64_t, const char *text, void *context)
{
    static_cast<LogRecorder *>(context)->lines.push_back(withoutLineEnd(std::to_string(priority) + " " + text));
}

void recordDebug(const char *text)
{
    if (g_logRecorder)
        g_logRecorder->lines.push_back(withoutLineEnd(std::string("debug ") + text));
}

} // namespace

LogRecorder::LogRecorder()
{
    // Set before the handler is installed, so the first debug line already finds its recorder.
    g_logRecorder = this;
    Pylon::logAddSink(recordLog, this);
    g_previousDebug = Pylon::setDebugOutputHandler(recordDebug);
}

LogRecorder::~LogRecorder()
{
    Pylon::logRemoveSink(recordLog, this);
    // The earlier handler comes back before the pointer is cleared.
    Pylon::setDebugOutputHandler(g_previousDebug);
    g_logRecorder = nullptr;
}

std::vector<std::string> LogRecorder::take()
{
    return std::exchange(lines, {});
}

std::vector<std::string> LogRecorder::takeLogLines()
{
    std::vector<std::string> logged;
    for (std::string &line : take()) {
        // Only the start of the line is compared. Log lines begin with their priority number, so
        // they cannot match even if "debug " occurs later in them.
        if (line.rfind("debug ", 0) != 0)
            logged.push_back(std::move(line));
    }
    return logged;
}

// Looks without consuming, so it covers the lines gathered since the last take().
bool LogRecorder::contains(const std::string &text) const
{
    for (const std::string &line : lines) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// `input` has no effect for NDI, whose source is fixed, and a kind without a case of its own
// becomes a DVI source.
ShowObjects::CapturePreset capturePreset(int32_t kind, const QRect &inputArea, const QRect &activeArea, uint8_t input)
{
    ShowObjects::VideoCaptureProperties video;
    switch (kind) {
    case ShowObjects::CaptureSource_SCREEN:
        video.setScreenSource(input);
        break;
    case ShowObjects::CaptureSource_RUDAR:
        video.setRudarSource(input, false);
        break;
    case ShowObjects::CaptureSource_NDI:
        video.setNdiSource({QStringLiteral("Studio (Camera 1)"), QStringLiteral("10.0.0.5:5961")});
        break;
    case ShowObjects::CaptureSource_HDMI:
        video.setHdmiSource(input, QSize(1920, 1080));
        break;
    default:
        video.setDviSource(input, QSize(1920, 1080));
        break;
    }
    // Assigned after the source setter, so the preset carries the caller's areas whatever that
    // setter stored.
    video.inputArea = inputArea;
    video.activeArea = activeArea;
    ShowObjects::CapturePreset preset;
    preset.setVideoProperties(video);
    return preset;
}

} // namespace VideoSourceTest
