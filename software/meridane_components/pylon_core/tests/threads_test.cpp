/*
 * Tests the recursive mutex's owner and depth counting, its scoped locker, and the thread class
 * with its running state, id, exception report and priority. Thread entries are static functions
 * taking a void pointer, so a test packs what its thread needs into a local struct or callable and
 * hands over the address. Several tests read those locals right after the Thread goes out of
 * scope, so they depend on its destructor waiting for the entry to end. Atomics and short sleeps
 * order the steps that overlap.
 */
#include "pylon_core/platform/os_platform.h"
#include "pylon_core/threads/clocks.h"
#include "pylon_core/threads/recursive_mutex.h"
#include "pylon_core/threads/thread.h"

#include "debug_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Pylon::RecursiveMutex;
using Pylon::RecursiveMutexLocker;
using Pylon::Thread;

// Runs a callable on a Thread and waits for it.
template <typename F>
void runOnThread(F &&f)
{
    // The cast to F * needs F to be a non-reference type, which holds when the callable is a
    // temporary, as in the calls below.
    struct Call {
        static void entry(void *arg) { (*static_cast<F *>(arg))(); }
    };
    Thread thread(&Call::entry, &f, "helper");
    ASSERT_TRUE(thread.isValid());
}

TEST(RecursiveMutexTest, ThreeLevelsOnOneThreadReleaseOnlyAtTheLast)
{
    RecursiveMutex mutex;
    // The free state is owner -1, so owners are signed and the thread id is cast to match.
    const auto self = static_cast<int32_t>(Pylon::currentThreadId());
    for (int level = 1; level <= 3; ++level) {
        mutex.lock();
        EXPECT_EQ(mutex.owner(), self);
        EXPECT_EQ(mutex.count(), level);
    }

    std::mutex orderMutex;
    std::vector<std::string> order;
    std::atomic<bool> waiting{false};
    struct Contender {
        RecursiveMutex *mutex;
        std::mutex *orderMutex;
        std::vector<std::string> *order;
        std::atomic<bool> *waiting;
        static void entry(void *arg)
        {
            auto *c = static_cast<Contender *>(arg);
            // Set before lock(), which blocks: set after it, the wait loop below would never end
            // while the test thread holds the mutex.
            c->waiting->store(true);
            c->mutex->lock();
            {
                std::lock_guard<std::mutex> g(*c->orderMutex);
                c->order->push_back("other thread got it");
            }
            c->mutex->unlock();
        }
    } contender{&mutex, &orderMutex, &order, &waiting};

    Thread other(&Contender::entry, &contender, "contender");
    while (!waiting.load())
        Pylon::sleepMs(1);
    Pylon::sleepMs(20); // give the contender time to block on the held lock

    // Depth goes from 3 to 1, so the mutex stays held and the contender keeps waiting.
    mutex.unlock();
    mutex.unlock();
    EXPECT_EQ(mutex.owner(), self);
    EXPECT_EQ(mutex.count(), 1);
    {
        std::lock_guard<std::mutex> g(orderMutex);
        // Recorded while the last level is still held; a mutex freed one level early would let the
        // contender's entry come first.
        order.push_back("released");
    }
    mutex.unlock();
    // Not compared with -1 yet, as the contender may already own the mutex.
    EXPECT_NE(mutex.owner(), self);
    while (other.isRunning())
        Pylon::sleepMs(1);

    EXPECT_EQ(order, (std::vector<std::string>{"released", "other thread got it"}));
    EXPECT_EQ(mutex.owner(), -1);
    EXPECT_EQ(mutex.count(), 0);
}

TEST(RecursiveMutexTest, UnlockByNonOwnerChangesNothing)
{
    RecursiveMutex mutex;
    mutex.lock();
    mutex.lock();
    const int32_t owner = mutex.owner();

    // The helper thread holds no level, so its unlock must leave both the owner and the depth of 2
    // as they were.
    runOnThread([&] { mutex.unlock(); });

    EXPECT_EQ(mutex.owner(), owner);
    EXPECT_EQ(mutex.count(), 2);
    mutex.unlock();
    mutex.unlock();
    EXPECT_EQ(mutex.owner(), -1);

    // Still a working lock for other threads.
    bool locked = false;
    runOnThread([&] {
        RecursiveMutexLocker locker(&mutex);
        locked = mutex.owner() == static_cast<int32_t>(Pylon::currentThreadId());
    });
    EXPECT_TRUE(locked);
    EXPECT_EQ(mutex.owner(), -1);
}

TEST(RecursiveMutexTest, LockerReleasesOneLevelOnceEvenWhenUnlockedEarly)
{
    RecursiveMutex mutex;
    mutex.lock();
    {
        RecursiveMutexLocker locker(&mutex);
        EXPECT_EQ(mutex.count(), 2);
        locker.unlock();
        EXPECT_EQ(mutex.count(), 1);
    }
    EXPECT_EQ(mutex.count(), 1); // the destructor did not release a second level
    mutex.unlock();
    EXPECT_EQ(mutex.owner(), -1);
}

TEST(RecursiveMutexTest, GuardsACounterAcrossThreads)
{
    RecursiveMutex mutex;
    int64_t counter = 0;
    struct Worker {
        RecursiveMutex *mutex;
        int64_t *counter;
        static void entry(void *arg)
        {
            auto *w = static_cast<Worker *>(arg);
            for (int i = 0; i < 5000; ++i) {
                // The second lock would deadlock on a plain mutex; both levels must be released
                // each round for the other workers to get in.
                RecursiveMutexLocker outer(w->mutex);
                RecursiveMutexLocker inner(w->mutex);
                ++*w->counter;
            }
        }
    } worker{&mutex, &counter};
    {
        // The plain counter is read only after this block has destroyed the threads: 3 threads of
        // 5000 rounds give 15000, and a lost increment would show as less.
        Thread a(&Worker::entry, &worker, "a");
        Thread b(&Worker::entry, &worker, "b");
        Thread c(&Worker::entry, &worker, "c");
    }
    EXPECT_EQ(counter, 15000);
    EXPECT_EQ(mutex.owner(), -1);
}

TEST(ThreadTest, RunsEntryWithArgumentAndReportsItsId)
{
    struct Probe {
        // 0 means the entry has not run yet; the test waits for another value before it compares
        // ids.
        std::atomic<uint32_t> seenId{0};
        std::atomic<bool> stop{false};
        static void entry(void *arg)
        {
            auto *p = static_cast<Probe *>(arg);
            p->seenId = Pylon::currentThreadId();
            // Keeps the entry from returning, so isRunning() is checked on a thread that cannot
            // have ended.
            while (!p->stop)
                Pylon::sleepMs(1);
        }
    } probe;
    {
        Thread thread(&Probe::entry, &probe, "probe");
        while (probe.seenId == 0)
            Pylon::sleepMs(1);
        EXPECT_TRUE(thread.isRunning());
        EXPECT_EQ(thread.threadId(), probe.seenId.load());
        EXPECT_NE(thread.threadId(), Pylon::currentThreadId());
        probe.stop = true; // the owner tells the thread to stop, then deletes it
    }
}

TEST(ThreadTest, UncaughtExceptionIsReportedWithNameAndDoesNotEndProcess)
{
    DebugCapture::reset();
    DebugCapture capture;
    struct Thrower {
        static void entry(void *) { throw std::runtime_error("boom"); }
    };
    {
        Thread thread(&Thrower::entry, nullptr, "VideoThread");
        while (thread.isRunning())
            Pylon::sleepMs(1);
    }
    // Comparing the whole text also shows that nothing else was reported.
    EXPECT_EQ(capture.text(), "Thread VideoThread exited due to uncaught exception\n");
}

struct PriorityCase {
    const char *name;
    int level;
    // Nice values run against levels: 1, 3 and 5 give 10, 0 and -10.
    int expectedNiceOffset;
};

class ThreadPriorityTest : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(ThreadPriorityTest, LevelMapsAroundNormal)
{
    const PriorityCase &c = GetParam();
    EXPECT_EQ(Pylon::Platform::niceValueForPriority(c.level - Thread::kNormalPriority), c.expectedNiceOffset);

    // The thread sees its priority from its first instruction on.
    struct Probe {
        // Outside the nice range of -20 to 19, so an entry that never ran cannot pass for a
        // reading.
        std::atomic<int> nice{-100};
        static void entry(void *arg)
        {
            errno = 0;
            // Linux keeps a nice value per thread, so passing the thread id reads this thread's
            // own.
            static_cast<Probe *>(arg)->nice = getpriority(PRIO_PROCESS, Pylon::currentThreadId());
        }
    } probe;
    DebugCapture::reset();
    DebugCapture capture;
    const int processNice = getpriority(PRIO_PROCESS, 0);
    { Thread thread(&Probe::entry, &probe, c.name, c.level); }
    if (capture.text().find("Couldn't set thread priority, error ") == 0) {
        // Raising priority needs privileges; the thread still ran at normal priority.
        EXPECT_EQ(probe.nice.load(), processNice);
    } else {
        EXPECT_EQ(capture.text(), "");
        // Normal priority keeps the inherited nice value, whatever the test was started with;
        // other levels set an absolute one.
        EXPECT_EQ(probe.nice.load(), c.level == Thread::kNormalPriority ? processNice : c.expectedNiceOffset);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ThreadPriorityTest, ::testing::Values(
    PriorityCase{"Lowest", 1, 10},
    PriorityCase{"Normal", 3, 0},
    PriorityCase{"Highest", 5, -10}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
