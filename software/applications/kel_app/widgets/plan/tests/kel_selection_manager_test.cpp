/*
 * Drives the selection manager from three sides and checks that they agree: typed calls such as
 * selectFixture(), the SelectionServices seam that commands use, and the Qt item selection of a
 * tree. Ids are kept per array, and a kind sums up which arrays are filled together: fixtures and
 * layers may be, while adding a group or a pixel clears the fixtures. Layer and pixel ids are keys
 * that contain the fixture. The last test starts and stops the service that puts the manager and
 * the seam in place.
 */
#include "plan_selection_service.h"
#include "selection_seams.h"
#include "selection_test_fixture.h"

using namespace SelectionKeys;
using namespace PlanTest;

namespace {

TEST_F(KelSelectionTest, KindRulesAcrossFixturesLayersAndOneKindArrays)
{
    struct Step
    {
        const char *what;
        std::function<void(KELSelectionManager &)> action;
        int kind;
        bool fixturesKept;
    };
    // All steps act on one manager in sequence, so each starts from the selection the one before
    // it left. After the first step none uses ClearAndSelect, so whatever else disappears does so
    // because of the kind rules. Taking out the only layer brings the kind back from
    // FixtureAndLayerKind to FixtureKind.
    const std::vector<Step> steps = {
        {"fixtures", [](KELSelectionManager &m) { m.selectFixture(2, SelectionManager::ClearAndSelect); },
         KELSelectionManager::FixtureKind, true},
        {"layers added to fixtures", [](KELSelectionManager &m) { m.selectLayer(layerKey(5, 1), SelectionManager::Select); },
         KELSelectionManager::FixtureAndLayerKind, true},
        {"layers removed again", [](KELSelectionManager &m) { m.selectLayer(layerKey(5, 1), SelectionManager::Deselect); },
         KELSelectionManager::FixtureKind, true},
        {"groups added clear the fixtures", [](KELSelectionManager &m) { m.selectGroup(1, SelectionManager::Select); },
         KELSelectionManager::GroupKind, false},
        {"a second group adds", [](KELSelectionManager &m) { m.selectGroup(3, SelectionManager::Select); },
         KELSelectionManager::GroupKind, false},
        {"layers replace groups", [](KELSelectionManager &m) { m.selectLayer(layerKey(7, 0), SelectionManager::Select); },
         KELSelectionManager::LayerKind, false},
        {"a pixel clears everything", [](KELSelectionManager &m) { m.selectFlexiPixel(12, 3, SelectionManager::Select); },
         KELSelectionManager::PixelKind, false},
    };
    for (const Step &step : steps) {
        step.action(*manager);
        EXPECT_EQ(manager->kind(), step.kind) << step.what;
        // Fixture 2 comes from the first step and is the marker for whether a later step cleared
        // the fixtures.
        EXPECT_EQ(manager->isSelected(fixtureArray, 2), step.fixturesKept) << step.what;
    }
    // A pixel key is fixture * 4096 + pixel, here 49155.
    EXPECT_TRUE(manager->isSelected(pixelArray, 12 * 4096 + 3));
    // Given allIds in place of an id, isSelected() asks whether the array has anything selected at
    // all.
    EXPECT_FALSE(manager->isSelected(groupArray, SelectionManager::allIds));
    EXPECT_EQ(manager->currentArrayId(), pixelArray);

    manager->clearSelection(SelectionManager::allIds);
    // As an array id, allIds stands for no current array.
    EXPECT_EQ(manager->currentArrayId(), SelectionManager::allIds);
}

TEST_F(KelSelectionTest, ClearingOneArrayKeepsTheOthersButResetsTheKind)
{
    manager->selectFixture(2, SelectionManager::Select);
    manager->selectLayer(layerKey(9, 2), SelectionManager::Select);
    manager->clearSelection(fixtureArray);
    // The kind isn't worked out again from what is left: it becomes NoKind although a layer is
    // still selected, so the kind alone doesn't tell whether the selection is empty.
    EXPECT_EQ(manager->kind(), KELSelectionManager::NoKind);
    EXPECT_TRUE(manager->isSelected(layerArray, layerKey(9, 2)));
    EXPECT_FALSE(manager->isSelected(fixtureArray, 2));
}

TEST_F(KelSelectionTest, TypedOperationsReportOnce)
{
    int reports = 0;
    auto transponder = manager->makeTransponder([&reports](const IdChangeSet &, const IdChangeSet &) { ++reports; });
    manager->selectFixtures(bits(fixtureCount, {1, 2, 3}), SelectionManager::ClearAndSelect);
    manager->selectGroups(bits(groupCount, {4, 5}), SelectionManager::Select); // clears and selects in one batch
    // One report for each call. Selecting the groups also drops the three fixtures, and listeners
    // must not be told of the state in between.
    EXPECT_EQ(reports, 2);
}

TEST_F(KelSelectionTest, FixturesBehindEachKind)
{
    const uint32_t a = addFixture(ShowObjectsTest::kOneLayerKey);
    const uint32_t b = addFixture(kThreeLayerKey);
    const uint32_t c = addFixture(ShowObjectsTest::kTwoLayerKey);
    // Fixture b is left out, so that a list of all three fixtures could not pass for the members
    // of the group.
    const uint32_t group = addGroup({a, c});

    manager->selectGroup(group, SelectionManager::ClearAndSelect);
    EXPECT_EQ(listOf(manager->selectedFixtures()), (std::vector<uint64_t>{a, c}));

    manager->selectModule(41, SelectionManager::ClearAndSelect);
    manager->selectModule(45, SelectionManager::Select);
    // Both modules lead to fixture 2, which is listed once.
    EXPECT_EQ(listOf(manager->selectedFixtures()), (std::vector<uint64_t>{2}));

    manager->selectFixture(b, SelectionManager::ClearAndSelect);
    manager->selectLayer(layerKey(c, 1), SelectionManager::Select);
    // A layer stands for its fixture here, so c appears though only its layer 1 is selected.
    EXPECT_EQ(listOf(manager->selectedFixtures()), (std::vector<uint64_t>{b, c}));
    // A selected fixture expands to its layers, three for b, while c contributes only the layer
    // that was chosen itself.
    EXPECT_EQ(listOf(manager->selectedLayersIncludingFixtures()),
              (std::vector<uint64_t>{layerKey(b, 0), layerKey(b, 1), layerKey(b, 2), layerKey(c, 1)}));
    EXPECT_EQ(listOf(manager->selectedLayersOf(bits(fixtureCount, {c}))), (std::vector<uint64_t>{layerKey(c, 1)}));

    manager->selectFlexiPixel(b, 0, SelectionManager::ClearAndSelect);
    EXPECT_TRUE(listOf(manager->selectedFixtures()).empty()) << "pixels stand for no fixture here";
}

TEST_F(KelSelectionTest, LayerMaskAndTheCachesPlanServices)
{
    const uint32_t f = addFixture(kThreeLayerKey);
    // The seams wrap the same manager, so both masks can be compared on one selection.
    SelectionSeams seams(*manager);

    EXPECT_EQ(listOf(manager->layerMask(f, false)), (std::vector<uint64_t>{0, 1, 2}));
    // The manager sizes this mask to the three layers of the fixture, whereas the seam's mask
    // below has four slots for the same fixture.
    EXPECT_EQ(manager->layerMask(f, false).size(), 3u);
    EXPECT_EQ(listOf(seams.layerMask(f, true)), (std::vector<uint64_t>{0, 1, 2, 3})) << "split, none selected: all move";

    manager->selectLayer(layerKey(f, 1), SelectionManager::ClearAndSelect);
    // Passing true narrows the mask to the selected layers. When no layer was selected, the seam
    // answered the same question with all four slots and not with an empty mask.
    EXPECT_EQ(listOf(manager->layerMask(f, true)), (std::vector<uint64_t>{1}));
    EXPECT_EQ(listOf(seams.layerMask(f, true)), (std::vector<uint64_t>{1}));
    EXPECT_EQ(seams.layerMask(f, true).size(), 4u);
    EXPECT_EQ(listOf(manager->layerMask(999, false)), std::vector<uint64_t>()) << "a free slot has no layers";
}

TEST_F(KelSelectionTest, CommandsReachTheSelectionThroughTheSeam)
{
    {
        // Constructing the seams makes them the current services, and the end of this block
        // destroys them before the checks that follow it.
        SelectionSeams seams(*manager);
        ASSERT_EQ(&SelectionServices::current(), static_cast<SelectionServices *>(&seams));

        SelectionServices::current().selectFixtures(bits(fixtureCount, {4, 6}), SelectionServices::ClearAndSelect);
        EXPECT_EQ(manager->kind(), KELSelectionManager::FixtureKind);
        SelectionServices::current().selectLayers(bits(layerCount, {layerKey(8, 0)}), SelectionServices::Select);
        EXPECT_EQ(manager->kind(), KELSelectionManager::FixtureAndLayerKind);

        // Deleted fixtures leave the selection, layers included.
        SelectionServices::current().deselectFixtures(bits(fixtureCount, {4, 8}));
        // Fixture 8 was not selected itself, only its layer 0; naming the fixture is enough to
        // remove that layer.
        EXPECT_EQ(listOf(manager->ids(fixtureArray)), (std::vector<uint64_t>{6}));
        EXPECT_FALSE(manager->isSelected(layerArray, SelectionManager::allIds));

        manager->selectGroups(bits(groupCount, {1, 2}), SelectionManager::ClearAndSelect);
        SelectionServices::current().deselectGroup(1);
        EXPECT_EQ(listOf(manager->ids(groupArray)), (std::vector<uint64_t>{2}));
    }
    // After the seams are gone current() still returns an object that can be called; the selection
    // made below just doesn't reach the manager.
    EXPECT_NE(&SelectionServices::current(), nullptr);
    SelectionServices::current().selectFixtures(bits(fixtureCount, {9}), SelectionServices::ClearAndSelect);
    EXPECT_FALSE(manager->isSelected(fixtureArray, 9)) << "uninstalled with the seams";
}

TEST_F(KelSelectionTest, ArchiveChangesShowInTheTree)
{
    manager->selectFixture(5, SelectionManager::ClearAndSelect);
    EXPECT_EQ(selectedRows(), (std::vector<int>{tree.rowOf(fixtureArray, 5).row()}));

    // A layer shows as its fixture's row.
    manager->selectLayer(layerKey(2, 3), SelectionManager::Select);
    // Fixture 5 is still selected, and layer 3 of fixture 2 adds that fixture's row.
    EXPECT_EQ(selectedRows(), (std::vector<int>{tree.rowOf(fixtureArray, 2).row(), tree.rowOf(fixtureArray, 5).row()}));

    // Exchanging one layer for another of the same fixture leaves the rows; views still repaint.
    QSignalSpy repaint(manager, &QItemSelectionModel::selectionChanged);
    // The lock joins both changes into one. The selected rows are the same before and after, so
    // the rows alone would give views no reason to repaint, and the signal has to come all the
    // same.
    manager->lock();
    manager->selectLayer(layerKey(2, 3), SelectionManager::Deselect);
    manager->selectLayer(layerKey(2, 1), SelectionManager::Select);
    manager->unlock();
    // At least one: the exact number of signals isn't part of the rule.
    EXPECT_GE(repaint.count(), 1);

    // While deferred the tree stays still, then takes the final selection.
    manager->beginDeferredModelSync();
    manager->selectGroup(1, SelectionManager::ClearAndSelect);
    // Without the deferral a single row would be left; the two still shown are those of fixtures 2
    // and 5.
    EXPECT_EQ(selectedRows().size(), 2u);
    manager->endDeferredModelSync();
    EXPECT_EQ(selectedRows(), (std::vector<int>{tree.rowOf(groupArray, 1).row()}));
}

TEST_F(KelSelectionTest, TreeRequestsSelectArchiveObjects)
{
    const QModelIndex fixtureRow = tree.rowOf(fixtureArray, 2);
    const QModelIndex otherFixtureRow = tree.rowOf(fixtureArray, 5);
    const QModelIndex groupRow = tree.rowOf(groupArray, 1);
    const QModelIndex deviceRow = tree.rowOf(nodeArray, 30);
    const QModelIndex controllerRow = tree.model.index(0, 0);

    QItemSelection two(fixtureRow, otherFixtureRow);
    // Rows are turned into archive ids on the way in: what is read back below is ids 2 and 5 of
    // the fixture array, not tree indexes.
    manager->select(QItemSelection(fixtureRow, fixtureRow), QItemSelectionModel::ClearAndSelect);
    manager->select(QItemSelection(otherFixtureRow, otherFixtureRow), QItemSelectionModel::Select);
    EXPECT_EQ(listOf(manager->ids(fixtureArray)), (std::vector<uint64_t>{2, 5}));
    EXPECT_EQ(manager->kind(), KELSelectionManager::FixtureKind);

    // The tree reports a click as a deselected and a selected part: an empty part, and rows of
    // a kind not selected being deselected, change nothing.
    for (const QItemSelection &part : {QItemSelection(), QItemSelection(groupRow, groupRow)}) {
        // Both overloads of select() are tried, the one for a selection and the one for a single
        // index; the empty part is paired with an invalid index.
        manager->select(part, QItemSelectionModel::Deselect);
        manager->select(part.isEmpty() ? QModelIndex() : groupRow, QItemSelectionModel::Deselect);
        EXPECT_EQ(listOf(manager->ids(fixtureArray)), (std::vector<uint64_t>{2, 5}));
        EXPECT_EQ(manager->kind(), KELSelectionManager::FixtureKind);
    }

    // A request mixing a fixture row and a group row changes nothing.
    QItemSelection mixed(fixtureRow, fixtureRow);
    mixed.select(groupRow, groupRow);
    manager->select(mixed, QItemSelectionModel::ClearAndSelect);
    // The clear flag has no effect either: the request is turned down as a whole, and 2 and 5 stay
    // selected.
    EXPECT_EQ(listOf(manager->ids(fixtureArray)), (std::vector<uint64_t>{2, 5}));

    // A whole-selection toggle changes nothing either.
    manager->select(QItemSelection(fixtureRow, fixtureRow), QItemSelectionModel::Toggle);
    // Had the toggle been carried out, fixture 2 would now be deselected.
    EXPECT_TRUE(manager->isSelected(fixtureArray, 2));

    // One-index toggles: a selected group is deselected, an unselected device selected.
    manager->select(groupRow, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(manager->kind(), KELSelectionManager::GroupKind);
    EXPECT_FALSE(manager->isSelected(fixtureArray, SelectionManager::allIds));
    manager->select(groupRow, QItemSelectionModel::Toggle);
    EXPECT_FALSE(manager->isSelected(groupArray, 1));
    // The group was just deselected, so nothing is selected when this toggle adds the device, and
    // the kind follows from the device alone.
    manager->select(deviceRow, QItemSelectionModel::Toggle);
    EXPECT_TRUE(manager->isSelected(nodeArray, 30));
    EXPECT_EQ(manager->kind(), KELSelectionManager::DeviceKind);

    manager->select(controllerRow, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(manager->kind(), KELSelectionManager::ControllerKind);
    EXPECT_TRUE(manager->isSelected(controllerArray, 0));
    EXPECT_FALSE(manager->isSelected(nodeArray, 30));

    // An empty request with clear empties the selection.
    manager->select(QItemSelection(), QItemSelectionModel::ClearAndSelect);
    // The empty selection isn't ignored here, as it was with Deselect above, because the clear
    // flag applies without any rows.
    EXPECT_EQ(manager->kind(), KELSelectionManager::NoKind);
    EXPECT_FALSE(manager->isSelected(controllerArray, 0));
}

} // namespace

namespace {

TEST(PlanSelectionServiceTest, StartInstallsBothSeamsAndStopRemovesThem)
{
    PlanSelectionService::start();
    // This has to be fatal, because the check below goes through the pointer.
    ASSERT_NE(KELSelectionManager::instance(), nullptr);
    SelectionServices::current().selectFixtures(bits(fixtureCount, {3}), SelectionServices::ClearAndSelect);
    // The call went through the seam and is read back on the manager, which shows that start()
    // connected the two.
    EXPECT_TRUE(KELSelectionManager::instance()->isSelected(fixtureArray, 3));

    PlanSelectionService::stop();
    // Since instance() is null again after stop(), callers have to ask for it anew and be ready
    // for null.
    EXPECT_EQ(KELSelectionManager::instance(), nullptr);
    SelectionServices::current().selectFixtures(bits(fixtureCount, {3}), SelectionServices::ClearAndSelect); // no-op default
}

} // namespace
