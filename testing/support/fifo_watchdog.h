#pragma once

#include "support/hang_deadline.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace KelTest {

// Unblocks whoever waits on the FIFO at `path` once the hang deadline has passed, and from then
// on until it ends (opening its other end lets a blocked reader or writer go on), so that a
// frozen window fails the case instead of holding the whole run; fired() tells whether it had to.
class FifoWatchdog
{
public:
    explicit FifoWatchdog(const QByteArray &path)
        : m_thread([this, path] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_done.wait_for(lock, std::chrono::milliseconds(KelTest::kHangDeadlineMs), [this] { return m_stop; }))
                  return;
              // Again and again: the reader may open the FIFO once more after each end it saw.
              do {
                  const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      m_fired = true;
                      ::close(fd);
                  }
                  // A writer waits in its open for a reader: one is given, and what the writer then
                  // writes shows that it waited.
                  const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                  if (reader >= 0) {
                      pollfd ready{reader, POLLIN, 0};
                      char bytes[4096];
                      while (::poll(&ready, 1, 50) > 0 && ::read(reader, bytes, sizeof bytes) > 0)
                          m_fired = true;
                      ::close(reader);
                  }
              } while (!m_done.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stop; }));
          })
    {
    }
    ~FifoWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    FifoWatchdog(const FifoWatchdog &) = delete;
    FifoWatchdog &operator=(const FifoWatchdog &) = delete;
    bool fired() const { return m_fired; }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

} // namespace KelTest
