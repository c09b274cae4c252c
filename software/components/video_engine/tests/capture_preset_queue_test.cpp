// The working presets reach the capture devices in the order the show commits them, the last one
// winning, while a capture restart holds the devices: no commit waits for the restart, and
// nothing of the event loop runs inside one.
#include "api/capture_preset_queue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Video::CapturePresetQueue;

// A capture restart on its own thread, holding the devices until released.
class Restart
{
public:
    explicit Restart(std::mutex &devices)
        : m_thread([this, &devices] {
              std::unique_lock<std::mutex> held(devices);
              std::unique_lock<std::mutex> lock(m_mutex);
              m_holding = true;
              m_changed.notify_all();
              m_changed.wait(lock, [this] { return m_released; });
          })
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_holding; });
    }
    ~Restart() { end(); }
    void end()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_released = false;
    std::thread m_thread;
};

CapturePresetQueue::Preset preset(int32_t fadeTime)
{
    auto made = std::make_shared<ShowObjects::CapturePreset>();
    made->setFadeTime(fadeTime);
    return made;
}

// The event loop runs until `done` or a generous deadline.
bool settleUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

TEST(CapturePresetQueue, TheLastPresetOfARestartLandsAfterItAndNothingRunsInsideACommit)
{
    struct Case
    {
        const char *name;
        bool restarting;            // a restart holds the devices while the presets come
        std::vector<int32_t> offered; // the presets committed, by fade time
        bool clearedMeanwhile;      // the engine stops before the restart ends
        std::vector<int32_t> applied; // what the devices took, in order
    };
    const Case cases[] = {
        {"free devices take each preset at once", false, {1, 2, 3}, false, {1, 2, 3}},
        {"a restart: the last of three lands after it", true, {1, 2, 3}, false, {3}},
        {"a restart: one preset lands after it", true, {7}, false, {7}},
        {"a stop drops the preset still waiting", true, {1, 2}, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex devices;
        std::vector<int32_t> applied;
        CapturePresetQueue queue(
            devices,
            [&](const CapturePresetQueue::Preset &p) { applied.push_back(p->fadeTime()); },
            5);
        std::unique_ptr<Restart> restart;
        if (c.restarting)
            restart = std::make_unique<Restart>(devices);
        // A console's recall posted meanwhile runs only once the commit has returned.
        bool consoleHandled = false;
        QTimer::singleShot(0, [&consoleHandled] { consoleHandled = true; });
        for (const int32_t fade : c.offered)
            queue.offer(preset(fade));
        EXPECT_FALSE(consoleHandled) << "the event loop ran inside the commit";
        EXPECT_EQ(queue.isWaiting(), c.restarting);
        if (c.clearedMeanwhile)
            queue.clear();
        if (restart)
            restart->end();
        settleUntil([&] { return consoleHandled && !queue.isWaiting(); });
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(consoleHandled);
        EXPECT_EQ(applied, c.applied);
    }
}

} // namespace
