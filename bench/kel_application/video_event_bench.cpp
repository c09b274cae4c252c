// A frame event of the video engine is posted to the application object and handled there
// on every captured frame. Target: the "ratio" counter (posting and handling a frame
// VideoEvent on the application object over posting and handling a plain QEvent on a plain
// QObject, timed in alternating batches of one run) at most 1.5.

#include "../support/started_program.h"

#include "kel_app/main/kel_application.h"
#include "api/video_event.h"
#include "prompt/prompt.h"

#include <QEvent>
#include <QObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {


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
    // The start-up runs as in the program, with its folders in a temporary folder.
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home);
    BenchSupport::StartedProgram program;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
