#include "pylon_core/archive/archive_transponders.h"
#include "test_objects.h"

#include <atomic>
#include <memory>
#include <thread>

using namespace Archive;
using namespace ArchiveTest;

namespace {

using ConcurrentCommit = ArchiveFixture;

// Threads increment shared counters through their own contexts. Every refused commit
// must be one that really conflicted, and no accepted increment may be lost.
TEST_F(ConcurrentCommit, RefusesExactlyTheConflictingContexts)
{
    constexpr int Threads = 6;
    constexpr int Rounds = 150;
    constexpr int Counters = 3;
    commitNotes(1, {0, 1, 2});
    // Each thread also owns one object nobody else touches: it never conflicts.
    commitNotes(1, {10, 11, 12, 13, 14, 15});

    std::atomic<int> accepted{0}, refused{0}, wrongRefusals{0}, privateRefusals{0};
    std::atomic<int> notified{0};
    ArrayTransponder watcher(1);
    QObject::connect(&watcher, &ArrayTransponder::arrayChanged, &watcher, [&] { ++notified; },
                     Qt::DirectConnection);

    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < Rounds; ++round) {
                const uint32_t shared = static_cast<uint32_t>((t + round) % Counters);
                const uint32_t own = static_cast<uint32_t>(10 + t);
                uint32_t takenSequence = 0;
                try {
                    ChangeContext context;
                    ObjectPtr copy = modifyObject(1, shared);
                    takenSequence = copy.sequenceNum();
                    objectCast<Note>(copy)->value += 1;
                    objectCast<Note>(modifyObject(1, own))->value += 1;
                    if (round % 7 == 0)
                        std::this_thread::yield();
                    context.commit();
                    ++accepted;
                } catch (const archive_exception &e) {
                    if (e.code() != 1) {
                        ++wrongRefusals;
                        continue;
                    }
                    ++refused;
                    // A refusal is right only when someone committed the shared object
                    // after this thread copied it.
                    if (getObject(1, shared).sequenceNum() == takenSequence)
                        ++wrongRefusals;
                }
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();

    RecordProperty("refused", refused.load());
    EXPECT_EQ(wrongRefusals.load(), 0);
    EXPECT_EQ(accepted + refused, Threads * Rounds);
    EXPECT_EQ(notified.load(), accepted.load());
    int sharedTotal = 0, ownTotal = 0;
    for (uint32_t id = 0; id < Counters; ++id)
        sharedTotal += objectCast<Note>(getObject(1, id))->value;
    for (uint32_t id = 10; id < 16; ++id)
        ownTotal += objectCast<Note>(getObject(1, id))->value;
    // Each accepted commit changed one shared and one private counter, atomically.
    EXPECT_EQ(sharedTotal, accepted.load());
    EXPECT_EQ(ownTotal, accepted.load());
}

TEST_F(ConcurrentCommit, ReadersSeeWholeCommitsWhileWritersRun)
{
    commitNotes(1, {0});
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            ChangeContext context;
            objectCast<Note>(modifyObject(1, 0))->value = i;
            addObject(1, -1, makeNote("extra"));
            context.commit();
            if (objectCount(1) > 15) {
                ChangeContext cleanup;
                ArrayIterator<> it = iterateInContext(1);
                while (it.next())
                    if (it.current()->objectId() != 0)
                        removeObject(1, it.current());
                cleanup.commit();
            }
        }
        done = true;
    });
    int lastSeen = -1;
    bool wentBack = false;
    while (!done) {
        const TypedObjectPtr<Note> note = getObject<Note>(1, 0);
        if (note->value < lastSeen)
            wentBack = true;
        lastSeen = note->value;
        ArrayIterator<> it = iterate(1);
        while (it.next())
            (void)noteText(it.current());
    }
    writer.join();
    EXPECT_FALSE(wentBack);
    EXPECT_EQ(objectCast<Note>(getObject(1, 0))->value, 299);
}


// Object transponders made and destroyed on one thread while another thread commits
// changes of their object: a transponder being destroyed must leave its hub before any
// part of it is torn down, so that delivery never reaches a half-destroyed observer.
TEST_F(ConcurrentCommit, TranspondersComeAndGoWhileCommitsAreDelivered)
{
    commitNotes(1, {0});
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 400; ++i) {
            ChangeContext context;
            objectCast<Note>(modifyObject(1, 0))->value = i;
            context.commit();
        }
        done = true;
    });
    while (!done) {
        const auto watcher = std::make_unique<ObjectTransponder>(1, 0);
        std::this_thread::yield();
    }
    writer.join();
    EXPECT_EQ(objectCast<Note>(getObject(1, 0))->value, 399);
}

} // namespace
