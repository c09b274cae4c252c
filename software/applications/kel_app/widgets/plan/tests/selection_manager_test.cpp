/*
 * Checks how SelectionManager changes its selection and reports the changes, and how IdChangeSet
 * holds them. RecordingManager keeps what reaches the virtual selectionChanged, and the test
 * fixture keeps what reaches an observer made with makeTransponder, so the tests can compare the
 * two. Without a lock each real change is reported at once; between lock and the matching unlock
 * changes are collected and reported as one net result.
 */
#include "selection_manager.h"

#include <gtest/gtest.h>
#include <QtGlobal>

#include <initializer_list>
#include <vector>

namespace {

Pylon::bitvector bits(uint64_t size, std::initializer_list<uint64_t> set)
{
    Pylon::bitvector result(size);
    for (uint64_t bit : set)
        result.set(bit);
    return result;
}

// A missing entry and an entry without ids both give an empty list; a test that must tell them
// apart asks contains instead.
std::vector<uint64_t> idsOf(const IdChangeSet &set, uint32_t arrayId)
{
    std::vector<uint64_t> ids;
    if (const Pylon::bitvector *entry = set.find(arrayId))
        for (uint64_t id : *entry)
            ids.push_back(id);
    return ids;
}

// The message handler has to be a plain function pointer, so its lambda can't capture a counter.
// This static one is reached without a capture, and the reference lets a test reset it.
int &warnings()
{
    static int count = 0;
    return count;
}

struct Report
{
    IdChangeSet deselected;
    IdChangeSet selected;
};

class RecordingManager : public SelectionManager
{
public:
    // Array 1 has 2000 ids and array 6 has 100. The tests use 42 as an array this manager does not
    // have.
    RecordingManager() : SelectionManager({{1, 2000}, {6, 100}}) {}
    std::vector<Report> virtualReports;

protected:
    void selectionChanged(const IdChangeSet &deselected, const IdChangeSet &selected) override
    {
        virtualReports.push_back({deselected, selected});
    }
};

class SelectionManagerTest : public ::testing::Test
{
protected:
    SelectionManagerTest()
        : transponder(manager.makeTransponder([this](const IdChangeSet &d, const IdChangeSet &s) {
              reports.push_back({d, s});
              // Observers hear of a batch only after the virtual operation has.
              EXPECT_EQ(manager.virtualReports.size(), reports.size());
          }))
    {
    }

    // The order matters: members are destroyed in reverse, so the transponder goes before the list
    // its callback writes to and before the manager it was made from.
    RecordingManager manager;
    std::vector<Report> reports;
    std::unique_ptr<SelectionManager::Transponder> transponder;
};

TEST_F(SelectionManagerTest, UnlockedOperationsReportEachChange)
{
    manager.selectIds(1, bits(2000, {3, 5}), SelectionManager::Select);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(idsOf(reports[0].selected, 1), (std::vector<uint64_t>{3, 5}));
    EXPECT_TRUE(reports[0].deselected.isEmpty());

    // Replace 3 and 5 by 7: both sides reported.
    manager.selectId(1, 7, SelectionManager::ClearAndSelect);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(idsOf(reports[1].deselected, 1), (std::vector<uint64_t>{3, 5}));
    EXPECT_EQ(idsOf(reports[1].selected, 1), (std::vector<uint64_t>{7}));

    // Replacing the only selected id by itself is no change at all.
    manager.selectId(1, 7, SelectionManager::ClearAndSelect);
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(SelectionManagerTest, LockedChangesReportOnceWithTheNetChange)
{
    manager.selectIds(1, bits(2000, {1, 2}), SelectionManager::Select);
    // Both lists have to be cleared together, because the observer callback expects them to be of
    // equal length.
    reports.clear();
    manager.virtualReports.clear();

    // Locks nest, so after two calls the first unlock must stay silent and the second reports. Id
    // 9 was off before the lock and is off after it, so it drops out, while id 1 of array 1 and id
    // 4 of array 6 really changed.
    manager.lock();
    manager.lock();
    manager.selectId(1, 9, SelectionManager::Select);
    manager.selectId(1, 9, SelectionManager::Deselect); // cancels out
    manager.selectId(1, 1, SelectionManager::Deselect);
    manager.selectId(6, 4, SelectionManager::Select);
    manager.unlock();
    EXPECT_TRUE(reports.empty());
    manager.unlock();

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(idsOf(reports[0].deselected, 1), (std::vector<uint64_t>{1}));
    EXPECT_TRUE(idsOf(reports[0].selected, 1).empty());
    EXPECT_EQ(idsOf(reports[0].selected, 6), (std::vector<uint64_t>{4}));
    EXPECT_FALSE(reports[0].selected.contains(1)) << "an array left without change is dropped";
}

// Nothing was selected before the lock, so clearing all arrays leads back to the start. An empty
// net change reaches neither the virtual operation nor the observers.
TEST_F(SelectionManagerTest, SelectAndDeselectInOneLockReportsNothing)
{
    manager.lock();
    manager.selectId(1, 9, SelectionManager::Select);
    manager.clear(SelectionManager::allIds);
    manager.unlock();
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(manager.virtualReports.empty());
}

TEST_F(SelectionManagerTest, FlagsAndEmptyRequests)
{
    manager.selectIds(1, bits(2000, {1, 2}), SelectionManager::Select);
    // Select and deselect together toggle.
    manager.selectIds(1, bits(2000, {2, 3}), SelectionManager::Select | SelectionManager::Deselect);
    EXPECT_TRUE(manager.isSelected(1, 1));
    EXPECT_FALSE(manager.isSelected(1, 2));
    EXPECT_TRUE(manager.isSelected(1, 3));

    const size_t before = reports.size();
    // An empty set is ignored even with ClearAndSelect, so it can't serve to clear the array: 1 is
    // still selected afterwards. allIds is no valid target for selecting either, as array or as
    // id.
    manager.selectIds(1, Pylon::bitvector(), SelectionManager::ClearAndSelect);
    manager.selectIds(SelectionManager::allIds, bits(2000, {4}), SelectionManager::Select);
    manager.selectId(1, SelectionManager::allIds, SelectionManager::Select);
    EXPECT_EQ(reports.size(), before);
    EXPECT_TRUE(manager.isSelected(1, 1));

    // With allIds as the id, isSelected asks whether the array has at least one selected id; 1 and
    // 3 out of 2000 are enough.
    EXPECT_TRUE(manager.isSelected(1, SelectionManager::allIds));
    EXPECT_FALSE(manager.isSelected(6, SelectionManager::allIds));
    EXPECT_FALSE(manager.isSelected(42, 0));
    EXPECT_EQ(manager.ids(42).size(), 0u);
}

TEST_F(SelectionManagerTest, UnbalancedUnlockWarnsAndChangesNothing)
{
    // While installed, this handler swallows other messages too, so the previous one is put back
    // before the checks.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtWarningMsg && text == QLatin1String("Unbalanced locking of selection manager"))
            ++warnings();
    });
    warnings() = 0;
    manager.unlock();
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings(), 1);

    // The count stayed at zero: the next change reports at once.
    manager.selectId(1, 1, SelectionManager::Select);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(SelectionManagerTest, DestroyedTransponderHearsNothing)
{
    int calls = 0;
    auto other = manager.makeTransponder([&calls](const IdChangeSet &, const IdChangeSet &) { ++calls; });
    manager.selectId(1, 1, SelectionManager::Select);
    // Destroying the handle ends the registration. The second change reaches the fixture's own
    // transponder alone, hence 1 call but 2 reports.
    other.reset();
    manager.selectId(1, 2, SelectionManager::Select);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reports.size(), 2u);
}

TEST(IdChangeSetTest, ApplyVisitAndTake)
{
    IdChangeSet set;
    set[1] = bits(8, {1});
    IdChangeSet changes;
    // Id 12 does not fit the 8 bits of the existing entry, and array 6 has no entry yet, so apply
    // has to lengthen the one and create the other.
    changes[1] = bits(16, {1, 12});
    changes[6] = bits(4, {2});
    set.apply(changes, true);
    EXPECT_EQ(set.find(1)->size(), 16u) << "the entry grows to the changes' length";
    EXPECT_EQ(idsOf(set, 1), (std::vector<uint64_t>{1, 12}));
    EXPECT_EQ(idsOf(set, 6), (std::vector<uint64_t>{2}));
    // Applying with false removes the listed ids and is no undo: id 1 was in the set before the
    // first apply and goes as well.
    set.apply(changes, false);
    EXPECT_TRUE(idsOf(set, 1).empty());

    struct OnlySix : IdChangeSet::Visitor
    {
        std::vector<std::pair<unsigned, unsigned>> seen;
        bool wantsArray(unsigned arrayId) override { return arrayId == 6; }
        void visit(unsigned arrayId, unsigned id) override { seen.emplace_back(arrayId, id); }
    } visitor;
    // wantsArray turns array 1 down, so its ids 1 and 12 never reach visit.
    changes.visit(visitor);
    EXPECT_EQ(visitor.seen, (std::vector<std::pair<unsigned, unsigned>>{{6, 2}}));

    IdChangeSet taken = changes.take();
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_TRUE(taken.contains(6));
}

} // namespace
