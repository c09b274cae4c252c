/*
 * Drives change contexts from opening to commit or discard and checks the rules between them. A
 * thread opens one context, changes working copies through it, and then commits them together or
 * lets the context go out of scope. getObject reads the committed state throughout, while
 * getContextObject reads the calling thread's own view, so comparing the two shows what is still
 * pending. Refusals are checked by their numeric code through archiveErrorOf; code 1 is the commit
 * conflict.
 */
#include "pylon_core/archive/archive_transponders.h"
#include "test_objects.h"

#include <thread>

using namespace Archive;
using namespace ArchiveTest;

namespace {

using ChangeContextTest = ArchiveFixture;

TEST_F(ChangeContextTest, OneContextPerThread)
{
    ChangeContext context;
    // The lambda runs on this thread while context is still open, which is what makes the second
    // one fail.
    EXPECT_EQ(archiveErrorOf([] { ChangeContext second; }), 14);
    bool otherThreadOpened = false;
    // An exception leaving this lambda would end the whole process, so a refusal here shows up as
    // a crash. The join also makes the flag readable without a race.
    std::thread([&] {
        ChangeContext other;
        otherThreadOpened = true;
    }).join();
    EXPECT_TRUE(otherThreadOpened);
}

TEST_F(ChangeContextTest, ChangesNeedAContextButReadsDoNot)
{
    commitNotes(1, {0});
    const ObjectPtr committed = getObject(1, 0);
    EXPECT_EQ(archiveErrorOf([] { addObject(1, -1, makeNote("x")); }), 15);
    EXPECT_EQ(archiveErrorOf([] { modifyObject(1, 0); }), 15);
    EXPECT_EQ(archiveErrorOf([&] { removeObject(1, committed); }), 15);
    EXPECT_EQ(archiveErrorOf([&] { restoreObject(1, committed); }), 15);
    // With no context open the context view falls back to the committed object itself, not to a
    // copy.
    EXPECT_EQ(getContextObject(1, 0).get(), committed.get());
}

TEST_F(ChangeContextTest, ModifyTwiceGivesTheSameCopyAndOneChange)
{
    commitNotes(1, {0});
    const ObjectPtr before = getObject(1, 0);
    ArrayTransponder watcher(1);
    int changes = 0;
    // Adds up the entries in each signal rather than counting signals, so one object listed twice
    // would also give 2.
    QObject::connect(&watcher, &ArrayTransponder::arrayChanged,
                     [&](const ArrayChangeSignal &s) { changes += int(s.changes->size()); });
    {
        ChangeContext context;
        TypedObjectPtr<Note> copy = objectCast<Note>(modifyObject(1, 0));
        copy->text = "changed";
        // The second call must hand back the copy already being edited; a fresh copy would lose
        // the text set above.
        EXPECT_EQ(modifyObject(1, 0).get(), copy.get());
        EXPECT_NE(copy.get(), before.get());
        EXPECT_EQ(noteText(getObject(1, 0)), "note 0"); // committed object untouched
        context.commit();
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(noteText(getObject(1, 0)), "changed");
    // Two modify calls in one context count as one step: the number goes from 1 to 2.
    EXPECT_EQ(getObject(1, 0).sequenceNum(), before.sequenceNum() + 1);
    EXPECT_EQ(noteText(before), "note 0"); // an old handle keeps its object
}

TEST_F(ChangeContextTest, AddedThenDeletedIsNeverSeenAndItsIdReturns)
{
    {
        ChangeContext context;
        const uint32_t id = addObject(1, -1, makeNote("temporary"));
        EXPECT_EQ(id, 0u);
        // Starts as true so that the check below passes only if the thread really ran and found
        // nothing.
        bool seenElsewhere = true;
        std::thread([&] { seenElsewhere = bool(getContextObject(1, id)); }).join();
        EXPECT_FALSE(seenElsewhere);
        removeObject(1, getContextObject(1, id));
        EXPECT_FALSE(getContextObject(1, id));
        context.commit();
    }
    EXPECT_EQ(objectCount(1), 0u);
    // The id comes back through the free list.
    EXPECT_EQ(db().array(1).allocator().freeIds.front(), 0u);
    EXPECT_FALSE(db().isDirty()); // nothing was left to apply
}

TEST_F(ChangeContextTest, SecondOfTwoConflictingCommitsIsRefusedWhole)
{
    commitNotes(1, {0, 1});
    ChangeContext mine;
    objectCast<Note>(modifyObject(1, 0))->text = "mine";
    // This addition conflicts with nothing. It is here to show that a conflict on object 0 also
    // holds back the other changes of the context.
    addObject(1, 5, makeNote("mine too"));

    // This thread already holds a context, so the rival needs its own thread. Joining it puts its
    // commit first: object 0 moves from sequence number 1 to 2 while mine still builds on 1.
    std::thread([] {
        ChangeContext theirs;
        objectCast<Note>(modifyObject(1, 0))->text = "theirs";
        theirs.commit();
    }).join();

    EXPECT_EQ(archiveErrorOf([&] { mine.commit(); }), 1);
    EXPECT_EQ(noteText(getObject(1, 0)), "theirs");
    EXPECT_FALSE(getObject(1, 5));
    // The refused commit has closed the context although mine is still in scope.
    EXPECT_FALSE(db().hasContext());
    // The refused context gave its reserved id back.
    const auto &freeIds = db().array(1).allocator().freeIds;
    // Searched for, because claiming 5 when 2 was next also put 2, 3 and 4 on the free list.
    EXPECT_NE(std::find(freeIds.begin(), freeIds.end(), 5u), freeIds.end());
}

TEST_F(ChangeContextTest, DeleteWithAnOutdatedHandleIsRefused)
{
    commitNotes(1, {0});
    const ObjectPtr old = getObject(1, 0);
    {
        ChangeContext context;
        modifyObject(1, 0);
        context.commit();
    }
    ChangeContext context;
    // The old handle is accepted here; its sequence number is held against the slot only at
    // commit.
    removeObject(1, old);
    EXPECT_EQ(archiveErrorOf([&] { context.commit(); }), 1);
    EXPECT_TRUE(getObject(1, 0));
}

TEST_F(ChangeContextTest, DeleteThenRestoreStepsTheSequenceNumber)
{
    commitNotes(1, {0, 4});
    const ObjectPtr original = getObject(1, 4);
    const uint32_t s = original.sequenceNum();
    {
        ChangeContext context;
        removeObject(1, original);
        context.commit();
    }
    EXPECT_FALSE(getObject(1, 4));
    // A deleted slot still has a sequence number: the handle tests false but carries the
    // deletion's stamp. Here the numbers run 1 for the add, 2 for the delete and 3 for the
    // restore.
    EXPECT_EQ(getObject(1, 4).sequenceNum(), s + 1);
    EXPECT_EQ(objectCount(1), 1u);
    {
        ChangeContext context;
        restoreObject(1, original);
        // The slot is still deleted in the committed state, but this context has already refilled
        // it, hence 21. Once the restore is committed, the same call gives 22.
        EXPECT_EQ(archiveErrorOf([&] { restoreObject(1, original); }), 21);
        context.commit();
    }
    const ObjectPtr restored = getObject(1, 4);
    EXPECT_EQ(restored.sequenceNum(), s + 2);
    EXPECT_EQ(restored->objectId(), 4);
    // Restoring puts the same object back under a new stamp instead of copying it.
    EXPECT_EQ(restored.get(), original.get());
    ChangeContext context;
    EXPECT_EQ(archiveErrorOf([&] { restoreObject(1, original); }), 22);
    EXPECT_EQ(archiveErrorOf([&] { restoreObject(1, ObjectPtr()); }), 23);
    EXPECT_EQ(archiveErrorOf([&] { removeObject(1, ObjectPtr()); }), 19);
    EXPECT_EQ(archiveErrorOf([&] { addObject(1, -1, ObjectPtr()); }), 19);
}

TEST_F(ChangeContextTest, DiscardDropsChangesAndGivesIdsBack)
{
    {
        // Leaving this scope without a commit is what discards the change.
        ChangeContext context;
        addObject(1, 3, makeNote("dropped"));
    }
    EXPECT_FALSE(getObject(1, 3));
    EXPECT_FALSE(db().hasContext());
    ChangeContext context;
    // An id that is still taken cannot be claimed, so getting 3 again proves it was released.
    EXPECT_EQ(addObject(1, 3, makeNote("again")), 3u);
}

TEST_F(ChangeContextTest, RuntimeOnlyCommitNotifiesButStaysClean)
{
    ArrayTransponder watcher(3);
    int notified = 0;
    QObject::connect(&watcher, &ArrayTransponder::arrayChanged, [&] { ++notified; });
    // Array 3 has to come first: once the commit to array 1 has made the database dirty, a clean
    // state could no longer be observed.
    commitNotes(3, {0});
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(db().isDirty());

    commitNotes(1, {0});
    EXPECT_TRUE(db().isDirty());
}

TEST_F(ChangeContextTest, EmptyContextCommitsSilently)
{
    ArrayTransponder watcher(1);
    int notified = 0;
    QObject::connect(&watcher, &ArrayTransponder::arrayChanged, [&] { ++notified; });
    ChangeContext context;
    context.commit();
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(db().isDirty());
}

TEST_F(ChangeContextTest, CommitStampsEveryChangeWithOneTime)
{
    db().setClock([] { return 123456u; });
    commitNotes(1, {0, 1});
    EXPECT_EQ(getObject(1, 0).timeStamp(), 123456u);
    EXPECT_EQ(getObject(1, 1).timeStamp(), 123456u);
    // Sequence numbers count per slot, so the second note of the commit also starts at 1.
    EXPECT_EQ(getObject(1, 1).sequenceNum(), 1u);
}

} // namespace
