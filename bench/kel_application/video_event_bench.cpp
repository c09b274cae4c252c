// A frame event of the video engine is posted to the application object and handled there
// on every captured frame. Target: the "ratio" counter (posting and handling a frame
// VideoEvent on the application object over posting and handling a plain QEvent on a plain
// QObject, timed in alternating batches of one run) at most 1.5.

#include "kel_app/main/kel_application.h"
#include "api/video_event.h"
#include "prompt/prompt.h"

#include <QEvent>
#include <QObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// Boxes of the start-up (no library beside a benchmark) are closed at once.
class CloseEveryBox : public Pylon::PromptHandler
{
public:
    Pylon::PromptAnswer message(QWidget *, const Pylon::MessagePrompt &prompt) override
    {
        Pylon::PromptAnswer answer;
        answer.button = prompt.buttons & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok;
        return answer;
    }
    Pylon::FileAnswer file(QWidget *, const Pylon::FilePrompt &) override { return {}; }
};

class PlainReceiver : public QObject
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User) {
            ++handled;
            return true;
        }
        return QObject::event(event);
    }
    int handled = 0;
};

void BM_FrameEventAgainstPlainEvent(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 256;
    QCoreApplication *app = QCoreApplication::instance();
    PlainReceiver plain;
    Clock::duration plainTime{}, videoTime{};
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            QCoreApplication::postEvent(&plain, new QEvent(QEvent::User));
            QCoreApplication::sendPostedEvents();
        }
        plainTime += Clock::now() - start;
        start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            QCoreApplication::postEvent(app, new VideoEvent(VideoEvent::NewFrame));
            QCoreApplication::sendPostedEvents();
        }
        videoTime += Clock::now() - start;
    }
    const double events = double(state.iterations()) * kBatch;
    state.counters["plain_event_ns"] = std::chrono::duration<double, std::nano>(plainTime).count() / events;
    state.counters["frame_event_ns"] = std::chrono::duration<double, std::nano>(videoTime).count() / events;
    state.counters["ratio"] = double(videoTime.count()) / double(plainTime.count());
}
BENCHMARK(BM_FrameEventAgainstPlainEvent);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The start-up runs as in the program, with its folders in a temporary folder.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());
    static char program[] = "kel_app";
    char *arguments[] = {program, nullptr};
    int count = 1;
    CloseEveryBox boxes;
    const Pylon::Prompt::ScopedHandler answering(&boxes);
    KelApplication app(count, arguments);
    while (!app.started())
        QCoreApplication::processEvents();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
