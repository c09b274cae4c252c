#pragma once
// Shared by the tests of the video sources: video events and log lines as they arrive, a
// clock that moves only when told, and capture presets for one source.

#include "capture/capture_clock.h"

#include "show_objects/objects/presets/capture_preset.h"

#include <QObject>
#include <QRect>
#include <QVariant>

#include <string>
#include <vector>

namespace VideoSourceTest {

struct RecordedEvent {
    int kind;
    QVariant payload;
};

// Records every video event posted to the application while it lives.
class VideoEventRecorder : public QObject
{
public:
    VideoEventRecorder();
    ~VideoEventRecorder() override;
    // Delivers posted events, then hands out and forgets what arrived.
    std::vector<RecordedEvent> take();
    // The kinds of `take()`.
    std::vector<int> takeKinds();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::vector<RecordedEvent> m_events;
};

// Collects log lines and debug lines while it lives.
class LogRecorder
{
public:
    LogRecorder();
    ~LogRecorder();
    std::vector<std::string> take();
    // The log's lines only, without debug prints (the archive prints slow commits at any time).
    std::vector<std::string> takeLogLines();
    bool contains(const std::string &text) const;
    // Lines with their priority as "<priority> text".
    std::vector<std::string> lines;
};

// Time that moves only through `advance` and the sleeps the code under test asks for; counts
// microseconds, `advance` takes milliseconds.
class ManualClock : public CaptureClock
{
public:
    uint64_t nowUs() override { return now; }
    void sleepUntilUs(uint64_t deadlineUs) override
    {
        if (deadlineUs > now) {
            slept += deadlineUs - now;
            now = deadlineUs;
        }
    }
    void advance(uint64_t milliseconds) { now += milliseconds * 1000; }
    uint64_t now = 1000000;
    uint64_t slept = 0;
};

// A preset whose video part captures `kind` with these areas and input number.
ShowObjects::CapturePreset capturePreset(int32_t kind, const QRect &inputArea, const QRect &activeArea,
                                         uint8_t input = 0);

} // namespace VideoSourceTest
