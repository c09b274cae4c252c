/*
 * Starts a thread in two steps through one mutex and condition variable. The new thread publishes
 * its id and sets m_started; the constructor waits for that, applies the priority to the id, then
 * sets m_released, and only then does the entry function run. The destructor joins.
 */
#include "pylon_core/threads/thread.h"

#include "pylon_core/log/debug_print.h"
#include "pylon_core/platform/os_platform.h"

#include <chrono>
#include <system_error>

namespace Pylon {

Thread::Thread(EntryFunction entry, void *argument, const char *name, int priorityLevel)
    : m_entry(entry), m_argument(argument), m_name(name ? name : "")
{
    // The new thread waits until it is released, so its priority is set before it runs
    // any of the entry function.
    m_running.store(true, std::memory_order_release);
    // Set before the thread exists, m_running cannot overwrite the false that run stores at its
    // end. On failure m_thread stays unjoinable and the id 0.
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error &error) {
        m_running.store(false, std::memory_order_release);
        debugPrint("Couldn't create thread, error %d\n", error.code().value());
        return;
    }
    {
        std::unique_lock<std::mutex> lock(m_gateMutex);
        m_gate.wait(lock, [this] { return m_started; });
    }

    const int relative = priorityLevel - kNormalPriority;
    if (relative != 0) {
        if (const int error = Platform::setThreadPriority(threadId(), relative)) {
            // Keep going at normal priority: a thread that never ran would make the
            // destructor wait for ever.
            debugPrint("Couldn't set thread priority, error %d\n", error);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_released = true;
    }
    m_gate.notify_all();
}

Thread::~Thread()
{
    // Destroying a std::thread that is still joinable would terminate the process.
    if (m_thread.joinable())
        m_thread.join();
}

bool Thread::isRunning() const
{
    return m_running.load(std::memory_order_acquire);
}

void Thread::run()
{
    {
        std::unique_lock<std::mutex> lock(m_gateMutex);
        // The id is stored before m_started is set, so the constructor never passes 0 to
        // setThreadPriority.
        m_threadId.store(Platform::currentThreadId(), std::memory_order_release);
        m_started = true;
        m_gate.notify_all();
        m_gate.wait(lock, [this] { return m_released; });
    }
    try {
        // An exception leaving a std::thread's function would end the whole process, so it stops
        // here and m_running is still cleared.
        m_entry(m_argument);
    } catch (...) {
        debugPrint("Thread %s exited due to uncaught exception\n", m_name.c_str());
    }
    m_running.store(false, std::memory_order_release);
}

uint32_t currentThreadId()
{
    return Platform::currentThreadId();
}

void sleepMs(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace Pylon
