/*
 * Checks the parts beneath a change context: the registry of databases, id allocation in an array,
 * the array checksum, iteration and handle casts. Databases live in a registry shared by the whole
 * process, so a test that needs its own set empties the registry first. The allocator tests call
 * the array directly and commit nothing, while the others fill slots through commits and read them
 * back.
 */
#include "pylon_core/crc/crc32.h"
#include "test_objects.h"

#include <QtEndian>

using namespace Archive;
using namespace ArchiveTest;

namespace {

TEST(DatabaseRegistry, IdsDefaultAndErrors)
{
    resetDatabasesForTest();
    // Id 0 means the default database, so it fails until one has been created; the first one
    // created then takes that role.
    EXPECT_EQ(archiveErrorOf([] { getDatabase(0); }), 3);
    EXPECT_EQ(createDatabase(testConfig(), testArrayTable()), 1u);
    EXPECT_EQ(createDatabase(testConfig(), testArrayTable()), 2u);
    EXPECT_EQ(defaultDatabaseId(), 1);
    EXPECT_EQ(&getDatabase(0), &getDatabase(1));
    // Asking for an id that is in use is refused, whereas the two calls above let the registry
    // pick the next one.
    EXPECT_EQ(archiveErrorOf([] { createDatabase(testConfig(), testArrayTable(), 2); }), 2);
    EXPECT_EQ(archiveErrorOf([] { getDatabase(7); }), 3);
    // getArray answers null for an unknown array or an unknown database, while the array() and
    // getDatabase() calls around it throw.
    EXPECT_EQ(getArray(9), nullptr);
    EXPECT_EQ(getArray(1, 7), nullptr);
    EXPECT_EQ(archiveErrorOf([] { getDatabase(0).array(2); }), 8);
    EXPECT_EQ(arrayCapacity(0), 13u);
    resetDatabasesForTest();
}

TEST(ArchiveException, TextShowsIdsUnsigned)
{
    // 0xFFFFFFFF is what an id of -1 becomes as an unsigned number, and the text must show it that
    // way.
    const archive_exception error(15, 0xFFFFFFFFu, 1, 1);
    EXPECT_STREQ(error.what(), "Archive error 15 (ObjId 4294967295, ArrayId 1, dbId 1)");
}

using DatabaseTest = ArchiveFixture;

TEST_F(DatabaseTest, ReadsBeyondTheSlotsAreEmpty)
{
    commitNotes(1, {0});
    EXPECT_EQ(noteText(getObject(1, 0)), "note 0");
    EXPECT_FALSE(getObject(1, 5));
    EXPECT_FALSE(getObject(1, -1));
    EXPECT_EQ(objectCount(1), 1u);
}

TEST_F(DatabaseTest, CapacityBoundsTheIds)
{
    ChangeContext context;
    // A capacity of 13 allows the ids 0 to 12.
    EXPECT_EQ(addObject(0, 12, makeNote("top")), 12u);
    EXPECT_EQ(archiveErrorOf([] { addObject(0, 13, makeNote("beyond")); }), 16);
}

TEST_F(DatabaseTest, AllocatorReusesFreedIdsOnlyWhenPiledUpOrFull)
{
    ArchiveArray &a = db().array(1);
    // allocateId takes the wanted id, or -1 for one of its own choice, and writes the result back
    // into the same variable. A refusal becomes -99 so it cannot be mistaken for an id.
    auto take = [&](int64_t wanted) {
        int64_t id = wanted;
        return a.allocateId(id) ? id : -99;
    };
    for (int i = 0; i < 5; ++i)
        take(-1);
    a.releaseId(1);
    a.releaseId(3);
    // Ids 0 to 4 were handed out and two came back, too few to be reused while fresh ids remain.
    EXPECT_EQ(take(-1), 5);
    // Claiming ahead puts the skipped ids on the free list.
    EXPECT_EQ(take(9), 9);
    EXPECT_EQ(std::vector<uint32_t>(a.allocator().freeIds.begin(), a.allocator().freeIds.end()),
              (std::vector<uint32_t>{1, 3, 6, 7, 8}));
    EXPECT_EQ(a.allocator().next, 10u);
    // A given id can be claimed out of the middle of the free list, but only once.
    EXPECT_EQ(take(7), 7);
    EXPECT_EQ(take(7), -99);
    for (int id = 10; id < 20; ++id)
        EXPECT_EQ(take(-1), id);
    // The top is reached: freed ids come back oldest first.
    EXPECT_EQ(take(-1), 1);
    EXPECT_EQ(take(-1), 3);
    // The capacity is 20, so the last id is 19.
    EXPECT_EQ(take(20), -99);
}

TEST_F(DatabaseTest, AllocatorTakesOldestFreedIdOnceMoreThanHundredPiledUp)
{
    resetDatabasesForTest();
    // With room for 500 ids the top is not reached here, so reuse can only be due to the length of
    // the free list.
    static const ArrayTableRow bigTable[] = {{1, 0x80000000u, "", 500, "big"}, {-1, 0, "", 0, ""}};
    createDatabase(testConfig(), bigTable);
    ArchiveArray &a = db().array(1);
    int64_t id = 150;
    ASSERT_TRUE(a.allocateId(id)); // 0..149 are now free, oldest first
    id = -1;
    ASSERT_TRUE(a.allocateId(id));
    // A fresh id would have been 151.
    EXPECT_EQ(id, 0);
}

TEST_F(DatabaseTest, ClearStartsIdsAgainAndKeepsCapacity)
{
    commitNotes(1, {-1, -1, -1});
    db().clear();
    EXPECT_EQ(objectCount(1), 0u);
    EXPECT_EQ(arrayCapacity(1), 20u);
    // Without the restart this would be 3.
    EXPECT_EQ(commitNotes(1, {-1}).front(), 0u);
}

TEST_F(DatabaseTest, ChecksumCoversCountAndSlots)
{
    ArchiveArray &a = db().array(1);
    uchar zero[4] = {0, 0, 0, 0};
    // An empty array still feeds its count, four zero bytes, into the checksum.
    EXPECT_EQ(a.checksum(), Pylon::crc32Msb(zero, 4, 0));
    db().setClock([] { return 1000u; });
    commitNotes(1, {0});
    const uint32_t afterAdd = a.checksum();
    EXPECT_NE(afterAdd, Pylon::crc32Msb(zero, 4, 0));
    {
        ChangeContext context;
        // The note is not edited, the count stays 1 and the clock is fixed, which leaves the
        // sequence number, now 2, to change the checksum.
        modifyObject(1, 0);
        context.commit();
    }
    EXPECT_NE(a.checksum(), afterAdd);
}

TEST_F(DatabaseTest, CommittedAndContextIterationsSeeTheirOwnViews)
{
    commitNotes(1, {0, 2, 5});
    // An iterator starts before the first object, so next() has to succeed before current() is
    // used.
    auto visit = [](ArrayIterator<> it) {
        std::vector<int32_t> ids;
        while (it.next())
            ids.push_back(it.current()->objectId());
        return ids;
    };
    EXPECT_EQ(visit(iterate(1)), (std::vector<int32_t>{0, 2, 5}));

    ChangeContext context;
    removeObject(1, getObject(1, 2));
    addObject(1, 7, makeNote("new"));
    modifyObject(1, 5);
    // The context view merges pending changes in id order: 2 is gone, 7 is there, and 5 is the
    // working copy.
    EXPECT_EQ(visit(iterateInContext(1)), (std::vector<int32_t>{0, 5, 7}));
    EXPECT_EQ(visit(contextIterator(1)), (std::vector<int32_t>{0, 5, 7}));
    EXPECT_EQ(visit(iterate(1)), (std::vector<int32_t>{0, 2, 5}));
    EXPECT_NE(getContextObject(1, 5).get(), getObject(1, 5).get());
}

TEST_F(DatabaseTest, AdvancingFromAStaleIdFails)
{
    commitNotes(1, {3});
    ArrayIterator<> it = iterate(1);
    ASSERT_TRUE(it.next());
    db().clear();
    // The iterator goes on from the id it stands on. Clearing removed slot 3 under it, which is
    // reported as an error and not as a normal end.
    EXPECT_EQ(archiveErrorOf([&] { it.next(); }), 12);
}

struct Other : ObjectBase {};

TEST(ObjectPtrCast, KeepsStampsAndTheDeletedState)
{
    ObjectPtr note(std::make_unique<Note>("n"), 4, 99);
    TypedObjectPtr<Note> typed = objectCast<Note>(note);
    EXPECT_EQ(typed->text, "n");

    // A cast to the wrong type gives up the object but keeps both stamps, so the caller can still
    // tell which state of the slot it saw.
    TypedObjectPtr<Other> wrong = objectCast<Other>(note);
    EXPECT_FALSE(wrong);
    EXPECT_EQ(wrong.sequenceNum(), 4u);
    EXPECT_EQ(wrong.timeStamp(), 99u);

    TypedObjectPtr<Note> deleted = objectCast<Note>(ObjectPtr::deletedMarker(3, 5));
    EXPECT_TRUE(deleted.isDeleted());
    EXPECT_EQ(deleted.get(), nullptr);
    EXPECT_EQ(deleted.sequenceNum(), 3u);

    // An empty handle and a deletion marker both hold no object; only isDeleted() tells them
    // apart.
    TypedObjectPtr<Note> none = objectCast<Note>(ObjectPtr());
    EXPECT_FALSE(none);
    EXPECT_FALSE(none.isDeleted());
}

} // namespace
