// A console's recall of a preset whose capture area differs, as the GUI thread handles it: the
// commit of the working preset and its delivery to the video engine, up to the capture device's
// new settings. Measured beside a running frame loop whose every frame keeps the engine's state
// as long as a grab that times out does (120 ms), against the same recall with no frames running
// ("vs_no_frames", the medians' ratio: the aim is at most 10, where a recall that waits for a
// frame gives thousands; "p90_ms" and "max_ms" far under the frame's 120 ms, the aim is under 1).
#include "api/video.h"
#include "engine/video_engine.h"
#include "highlight/highlight_state.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using namespace ShowObjects;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kGrabTimeOutMs = 120;

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "preset_commit_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
}

VideoCaptureProperties hdmi(const QRect &area)
{
    VideoCaptureProperties v;
    v.setHdmiSource(0, QSize(1920, 1080));
    v.inputArea = v.activeArea = area;
    return v;
}

// A show with a working preset on HDMI (served by the set-up device, whose frames never come:
// each frame waits in the engine, as for a grab that times out), and the engine running on it.
void openShowAndEngine()
{
    ensureApplication();
    registerShowTypes();
    Archive::resetDatabasesForTest();
    Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    {
        Archive::ChangeContext context;
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::make_unique<ProjectProperties>()));
        Archive::addObject(SINGLETON_ARRAY_ID, ActivePresetInfoId, Archive::ObjectPtr(std::make_unique<ActivePresetInfo>()));
        auto preset = std::make_unique<CapturePreset>();
        preset->setVideoProperties(hdmi(QRect(0, 0, 64, 32)));
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        context.commit();
    }
    Video::initialise(-1, 4, QSize(1920, 1080), nullptr, std::make_shared<HighlightState>(), nullptr, nullptr);
    Video::engine()->setClock(
        [] { return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count()); },
        [](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(kGrabTimeOutMs)); });
    Video::start();
}

void closeShowAndEngine()
{
    Video::stopCapture();
    Video::shutdown();
    QCoreApplication::removePostedEvents(QCoreApplication::instance());
    Archive::resetDatabasesForTest();
}

// One recall: the working preset takes the other capture area, and its change is delivered.
double recall(bool flip)
{
    const auto start = Clock::now();
    {
        Archive::ChangeContext context;
        auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
        preset->setVideoProperties(hdmi(flip ? QRect(0, 0, 32, 16) : QRect(0, 0, 64, 32)));
        context.commit();
    }
    Archive::ObjectChangeSignal change;
    change.arrayId = CAPTURE_PRESET_ARRAY_ID;
    change.objectId = 0;
    change.newObject = Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0);
    Video::applyCaptureProperties(change);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void RecallBesideFramesHoldingTheState(benchmark::State &state)
{
    openShowAndEngine();
    // The baseline: the same recalls with the frames stopped.
    Video::engine()->stopVideoThread();
    std::vector<double> alone;
    for (int i = 0; i < 41; ++i)
        alone.push_back(recall(i % 2 == 0));
    std::sort(alone.begin(), alone.end());
    const double baseline = alone[alone.size() / 2];
    Video::engine()->startVideoThread();
    // The first frames are under way.
    const uint32_t loops = Video::engine()->loopCount();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Video::engine()->loopCount() - loops < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::vector<double> times;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        times.push_back(recall(flip));
    }
    closeShowAndEngine();
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    // Medians: one recall that meets a busy machine says little at these lengths.
    state.counters["vs_no_frames"] = times[times.size() / 2] / baseline;
    state.counters["p90_ms"] = 1000.0 * times[times.size() * 9 / 10];
    state.counters["max_ms"] = 1000.0 * times.back();
}
BENCHMARK(RecallBesideFramesHoldingTheState)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace
