// One viewport edit of the video input model with the six panels of the Video Input view
// bound to it (set, announce, every view updated) against one frame at 60 Hz:
// share_of_frame should stay at or below 0.02. The commit to the show is gated and not part
// of the edit.
#include "appengine/video_input/genlock_model.h"
#include "appengine/video_input/source_list_models.h"
#include "appengine/video_input/video_input_config_model.h"
#include "widgets/video_input/video_input_config_widget.h"

#include <QApplication>
#include <QRect>

#include <benchmark/benchmark.h>

using namespace VideoInput;

namespace {

void ViewportEditWithPanelsBound(benchmark::State &state)
{
    ScreenModel screens(qApp);
    VideoInputConfigPropertyModel model(nullptr, nullptr, &screens);
    VideoInputEnvironment env = VideoInputEnvironment::program();
    env.maxActiveArea = [] { return int64_t(4096) * 2160; };
    env.maxCaptureSize = [] { return QSize(4096, 2160); };
    model.setEnvironment(env);
    GenlockModel genlock;
    VideoInputConfigWidget panel(&model, {nullptr, nullptr, &screens, &genlock, (1 << 0) | (1 << 5) | (1 << 9)});
    panel.show();
    model.setValue(VideoInputConfigPropertyModel::ScaledSize, QSize(1920, 1080));
    const QRect a(0, 0, 1920, 1080);
    const QRect b(10, 20, 1800, 1000);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(model.setValue(VideoInputConfigPropertyModel::Viewport, flip ? b : a));
    }
    // Seconds per edit over the 1/60 s frame.
    state.counters["share_of_frame"] = benchmark::Counter(double(state.iterations()) / 60.0,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ViewportEditWithPanelsBound)->Unit(benchmark::kMicrosecond);

// The same edit with no view bound: the model's own share.
void ViewportEditModelOnly(benchmark::State &state)
{
    VideoInputConfigPropertyModel model(nullptr, nullptr, nullptr);
    VideoInputEnvironment env = VideoInputEnvironment::program();
    env.maxActiveArea = [] { return int64_t(4096) * 2160; };
    model.setEnvironment(env);
    model.setValue(VideoInputConfigPropertyModel::ScaledSize, QSize(1920, 1080));
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(
            model.setValue(VideoInputConfigPropertyModel::Viewport, flip ? QRect(10, 20, 1800, 1000) : QRect(0, 0, 1920, 1080)));
    }
    state.counters["share_of_frame"] = benchmark::Counter(double(state.iterations()) / 60.0,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ViewportEditModelOnly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
