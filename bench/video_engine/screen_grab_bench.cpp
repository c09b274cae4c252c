// One 1920 x 1080 screen grab into the frame buffer, run under Xvfb (the screen at least that
// size): through the X server's shared memory, and through QScreen::grabWindow as the
// fall-back does it. Each runs in the same loop as a memcpy of the frame buffer's bytes
// (1920 x 1080 x 3) between two buffers; "ratio_to_memcpy" is the grab's time over the copy's,
// goal at most 2 for the shared-memory grab.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/video_engine/video_engine_screen_grab_bench
#include "capture/frame_buffer.h"
#include "platform/x11_shm_screen_grab.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Baseline
{
    std::vector<uint8_t> from = std::vector<uint8_t>(FrameBuffer::usedLength(kWidth, kHeight), 1);
    std::vector<uint8_t> to = std::vector<uint8_t>(FrameBuffer::usedLength(kWidth, kHeight), 0);

    double copySeconds()
    {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

template <typename Grab>
void runAgainstMemcpy(benchmark::State &state, Grab grab)
{
    Baseline baseline;
    double grabbed = 0, copied = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!grab()) {
            state.SkipWithError("the grab failed");
            return;
        }
        benchmark::ClobberMemory();
        grabbed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        copied += baseline.copySeconds();
    }
    state.counters["ratio_to_memcpy"] = grabbed / copied;
    state.counters["memcpy_ms"] = 1000.0 * copied / double(state.iterations());
}

bool screenLargeEnough()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen && screen->size().width() >= kWidth && screen->size().height() >= kHeight;
}

std::unique_ptr<X11ShmScreenGrab> openFullSize(benchmark::State &state)
{
    QString whyNot;
    std::unique_ptr<X11ShmScreenGrab> shared = X11ShmScreenGrab::open(QSize(kWidth, kHeight), &whyNot);
    if (!shared || !screenLargeEnough()) {
        state.SkipWithError(shared ? "the screen is smaller than 1920 x 1080" : qPrintable(whyNot));
        return nullptr;
    }
    return shared;
}

const QRect kRegion(0, 0, kWidth, kHeight);

void BM_SharedMemoryGrab(benchmark::State &state)
{
    const std::unique_ptr<X11ShmScreenGrab> shared = openFullSize(state);
    if (!shared)
        return;
    FrameBuffer buffer;
    runAgainstMemcpy(state, [&] {
        if (!shared->grab(kRegion))
            return false;
        shared->copyRgb(buffer.data(), FrameBuffer::rowLength(kWidth));
        benchmark::DoNotOptimize(buffer.data());
        return true;
    });
}

// Only the server's part of it: the round trip and the server's copy into the segment (4 bytes
// a pixel), the floor for the whole grab.
void BM_SharedMemoryServerCopyOnly(benchmark::State &state)
{
    const std::unique_ptr<X11ShmScreenGrab> shared = openFullSize(state);
    if (!shared)
        return;
    runAgainstMemcpy(state, [&] { return shared->grab(kRegion); });
}

void BM_QtGrabWindow(benchmark::State &state)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screenLargeEnough()) {
        state.SkipWithError("the screen is smaller than 1920 x 1080");
        return;
    }
    FrameBuffer buffer;
    runAgainstMemcpy(state, [&] {
        const QImage image = screen->grabWindow(0, 0, 0, kWidth, kHeight).toImage();
        return !image.isNull() && buffer.copyImage(image, kWidth, kHeight);
    });
}

// Only the conversion of the grabbed pixels into the frame buffer, without the server's part.
void BM_ConversionOnly(benchmark::State &state)
{
    std::vector<uint8_t> xrgb(size_t(kWidth) * kHeight * 4, 7);
    FrameBuffer buffer;
    const size_t row = FrameBuffer::rowLength(kWidth);
    runAgainstMemcpy(state, [&] {
        for (int y = 0; y < kHeight; ++y)
            xrgbRowToRgb(xrgb.data() + size_t(y) * kWidth * 4, buffer.data() + row * size_t(y), kWidth);
        benchmark::DoNotOptimize(buffer.data());
        return true;
    });
}

BENCHMARK(BM_SharedMemoryGrab)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SharedMemoryServerCopyOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_QtGrabWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ConversionOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display: run it under xvfb-run -s \"-screen 0 1920x1080x24\"\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
