#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace Pylon {

// A started thread with a priority level on a scale where 3 is normal (1 lowest,
// 5 highest). Failures are reported on the debug output, never thrown. Deleting the
// object waits for the thread, so its owner tells it to stop first.
class Thread
{
public:
    using EntryFunction = void (*)(void *argument);

    static constexpr int kNormalPriority = 3;

    Thread(EntryFunction entry, void *argument, const char *name, int priorityLevel = kNormalPriority);
    ~Thread();
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    bool isRunning() const;
    // Kernel id of the thread; 0 when it could not be created.
    uint32_t threadId() const { return m_threadId.load(std::memory_order_acquire); }
    // False when the thread could not be created.
    bool isValid() const { return m_thread.joinable(); }

private:
    void run();

    EntryFunction m_entry;
    void *m_argument;
    std::string m_name;
    std::atomic<uint32_t> m_threadId{0};
    std::atomic<bool> m_running{false};
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_started = false;
    bool m_released = false;
    std::thread m_thread;
};

uint32_t currentThreadId();
void sleepMs(uint32_t milliseconds);

} // namespace Pylon
