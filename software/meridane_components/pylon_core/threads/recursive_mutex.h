#pragma once

#include "pylon_core/platform/os_platform.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Pylon {

// Recursive lock whose already-held path costs a compare and an increment. An unlock by
// a thread that does not hold the lock does nothing.
class RecursiveMutex
{
public:
    RecursiveMutex();
    ~RecursiveMutex();
    RecursiveMutex(const RecursiveMutex &) = delete;
    RecursiveMutex &operator=(const RecursiveMutex &) = delete;

    void lock()
    {
        const int32_t self = static_cast<int32_t>(Platform::currentThreadId());
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_count;
            return;
        }
        enter();
        m_owner.store(self, std::memory_order_relaxed);
        m_count = 1;
    }

    void unlock()
    {
        const int32_t self = static_cast<int32_t>(Platform::currentThreadId());
        if (m_owner.load(std::memory_order_relaxed) != self)
            return;
        if (--m_count == 0) {
            m_owner.store(-1, std::memory_order_relaxed);
            leave();
        }
    }

    // The underlying section only; lock() and unlock() keep owner and count.
    void enter();
    void leave();

    // Holder's thread id, -1 when free.
    int32_t owner() const { return m_owner.load(std::memory_order_relaxed); }
    // Recursion depth of the holder; meaningful to the holder only.
    int32_t count() const { return m_count; }

private:
    struct Section;
    std::atomic<int32_t> m_owner{-1};
    int32_t m_count = 0;
    std::unique_ptr<Section> m_section;
};

// Locks in its constructor; unlock() releases one level and the destructor calls it.
class RecursiveMutexLocker
{
public:
    explicit RecursiveMutexLocker(RecursiveMutex *mutex) : m_mutex(mutex)
    {
        if (m_mutex)
            m_mutex->lock();
    }
    ~RecursiveMutexLocker() { unlock(); }
    RecursiveMutexLocker(const RecursiveMutexLocker &) = delete;
    RecursiveMutexLocker &operator=(const RecursiveMutexLocker &) = delete;

    void unlock()
    {
        if (m_mutex) {
            m_mutex->unlock();
            m_mutex = nullptr;
        }
    }

private:
    RecursiveMutex *m_mutex;
};

} // namespace Pylon
