/*
 * Tests DeviceActions by clicking tool buttons bound to its two actions, then checking the
 * recorded pattern writes, the relight timer and the highlight state. Calling take() between steps
 * drops the earlier writes, so each expectation sees only what the last step caused. The expected
 * bytes are 0x20 for no pattern, 0x21 for highlight, and 0x23, 0x25 and 0x24 for Red, Blue and
 * Green. Time is not waited for: the tests raise the timer's timeout themselves.
 */
#include "device_actions.h"

#include "highlight/highlight_state.h"
#include "icon_registry.h"
#include "kel_app/main/services/preference_types.h"
#include "kel_selection_manager.h"
#include "pattern_fixture.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace DeviceSetupTest;

namespace {

// The pattern byte written to each device's pattern feature, in order.
std::vector<std::pair<uint64_t, int>> patternWrites(const std::vector<Write>& writes)
{
    // Writes to other features are skipped. The cast to uint8_t keeps a byte of 0x80 or more from
    // turning negative where char is signed.
    std::vector<std::pair<uint64_t, int>> out;
    for (const Write& w : writes) {
        if (w.feature == PatternFeature)
            out.emplace_back(w.address, uint8_t(w.value.at(0)));
    }
    return out;
}

// Keeps order and repeats, so a test can tell one clear from two.
std::vector<int> patternsOf(const std::vector<Write>& writes, NodeAddress device)
{
    std::vector<int> out;
    for (const auto& [address, value] : patternWrites(writes)) {
        if (address == device.value())
            out.push_back(value);
    }
    return out;
}

// Builds the change signal for one node by reading that node from the archive now. For a removal
// it must therefore be called before the node is removed, or the change would carry a null object.
Archive::ArrayChangeSignal nodeChange(uint32_t id, bool added)
{
    auto changes = std::make_shared<Archive::ObjectChangeMap>();
    // The first object is the new state and the second the old one: an added node has no old
    // state, a removed one no new state.
    const Archive::ObjectPtr node = Archive::getObject(ShowObjects::NODE_ARRAY_ID, id);
    (*changes)[id] = added ? Archive::ObjectChange(id, node, Archive::ObjectPtr()) : Archive::ObjectChange(id, Archive::ObjectPtr(), node);
    Archive::ArrayChangeSignal signal;
    signal.arrayId = ShowObjects::NODE_ARRAY_ID;
    signal.changes = changes;
    return signal;
}

// Adds the actions, their buttons and a selection manager to PatternFixture. The buttons take the
// actions as default actions, so a mouse click follows the same path as in the program: button,
// action, writes.
class DeviceActionsTest : public PatternFixture
{
protected:
    void SetUp() override
    {
        PatternFixture::SetUp();
        Icons::registerResources();
        KELSelectionManager::createInstance();
        // Ownership passes from the base fixture's pointer, which is empty from here on, to one
        // the actions can share. Tests must use shared instead.
        shared = std::shared_ptr<DeviceTestPatterns>(std::move(patterns));
        actions = std::make_unique<DeviceActions>(shared, highlight, preferences.get());
        highlightButton.setDefaultAction(actions->highlightSelectedAction());
        lightAllButton.setDefaultAction(actions->lightAllAction());
    }
    void TearDown() override
    {
        // The actions go first, because destroying them with Light All on still writes the
        // clearing pattern, which needs the test patterns. The selection manager and the base
        // fixture outlive them for the same reason.
        actions.reset();
        shared.reset();
        KELSelectionManager::destroyInstance();
        PatternFixture::TearDown();
    }

    std::shared_ptr<HighlightState> highlight = std::make_shared<HighlightState>();
    std::shared_ptr<DeviceTestPatterns> shared;
    std::unique_ptr<DeviceActions> actions;
    QToolButton highlightButton;
    QToolButton lightAllButton;
};

TEST_F(DeviceActionsTest, LightAllCyclesRedBlueGreenAndContinuesWhereItStopped)
{
    EXPECT_EQ(actions->lightAllAction()->toolTip(), QStringLiteral("Light All Discovered Devices"));
    EXPECT_EQ(actions->highlightSelectedAction()->toolTip(), QStringLiteral("Highlight Selected Fixtures (H)"));
    EXPECT_EQ(actions->highlightSelectedAction()->shortcut(), QKeySequence(Qt::Key_H));

    QTest::mouseClick(&lightAllButton, Qt::LeftButton);
    ASSERT_TRUE(actions->lightAllAction()->isChecked());
    EXPECT_TRUE(actions->relightTimer()->isActive());
    EXPECT_EQ(actions->relightTimer()->interval(), DeviceActions::kRelightIntervalMs);
    // Raising the signal by name runs the connected slot at once, so the test does not depend on
    // the real interval.
    QMetaObject::invokeMethod(actions->relightTimer(), "timeout"); // two seconds on
    QMetaObject::invokeMethod(actions->relightTimer(), "timeout");
    // One colour from the click and one from each of the two timeouts.
    EXPECT_EQ(patternsOf(take(), kIdentifyDevice), (std::vector<int>{0x23, 0x25, 0x24}));

    QTest::mouseClick(&lightAllButton, Qt::LeftButton);
    EXPECT_FALSE(actions->relightTimer()->isActive());
    EXPECT_EQ(patternsOf(take(), kIdentifyDevice), (std::vector<int>{0x20})) << "off clears the patterns";

    // Switching off keeps the place in the cycle: after Red, Blue and Green the next colour is Red
    // again.
    QTest::mouseClick(&lightAllButton, Qt::LeftButton);
    EXPECT_EQ(patternsOf(take(), kIdentifyDevice), (std::vector<int>{0x23})) << "Green was last: Red follows";
}

TEST_F(DeviceActionsTest, HighlightAndLightAllExcludeEachOther)
{
    // Selected before the highlight is on, so the later click has a device to light: node 1, whose
    // writes show up under kIdentifyDevice.
    KELSelectionManager::instance()->selectNode(1, SelectionManager::ClearAndSelect);
    QTest::mouseClick(&lightAllButton, Qt::LeftButton);
    take();

    QTest::mouseClick(&highlightButton, Qt::LeftButton);
    EXPECT_FALSE(actions->lightAllAction()->isChecked());
    EXPECT_FALSE(actions->relightTimer()->isActive());
    const std::vector<Write> onHighlight = take();
    EXPECT_EQ(patternsOf(onHighlight, kIdentifyDevice), (std::vector<int>{0x20, 0x21}))
        << "the cycle's colour is cleared, then the selected device lights in the highlight colour";
    EXPECT_TRUE(onHighlight.back().force) << "highlight writes are forced";
    // Changed on purpose: the clear reaches what was lit, each device once (no sweep of every
    // device, which reached devices Light All never lit).
    EXPECT_EQ(patternsOf(onHighlight, kSub1), (std::vector<int>{0x20})) << "cleared once, as it was lit";

    // A device joining the selection lights while the highlight is on; one leaving clears.
    KELSelectionManager::instance()->selectNode(3, SelectionManager::ClearAndSelect);
    // Compares the full list over all devices, so a stray write to a third device would fail here
    // too. ClearAndSelect drops node 1 and takes node 3, which gives exactly one clear and one
    // highlight.
    EXPECT_EQ(patternWrites(take()),
              (std::vector<std::pair<uint64_t, int>>{{kIdentifyDevice.value(), 0x20}, {kSub1.value(), 0x21}}));

    QTest::mouseClick(&lightAllButton, Qt::LeftButton);
    EXPECT_FALSE(actions->highlightSelectedAction()->isChecked());
    // The unchecked action and light-all each remove the highlight; the cycle goes on with Blue.
    EXPECT_EQ(patternsOf(take(), kSub1), (std::vector<int>{0x20, 0x20, 0x25, 0x25}))
        << "the highlight goes before the first colour";
}

TEST_F(DeviceActionsTest, HighlightFollowsTheSelectionKind)
{
    KELSelectionManager& selection = *KELSelectionManager::instance();
    // The action stays checked although nothing is selected, which is why the fixture selected
    // next lights without another click.
    QTest::mouseClick(&highlightButton, Qt::LeftButton);
    EXPECT_TRUE(take().empty()) << "nothing selected changes nothing";

    selection.selectFixture(4, SelectionManager::ClearAndSelect);
    EXPECT_TRUE(highlight->isFixtureHighlighted(4));
    // Replacing the selection must move the highlight: fixture 4 loses it in the same step in
    // which 5 gains it.
    selection.selectFixture(5, SelectionManager::ClearAndSelect);
    EXPECT_FALSE(highlight->isFixtureHighlighted(4));
    EXPECT_TRUE(highlight->isFixtureHighlighted(5));

    QTest::mouseClick(&highlightButton, Qt::LeftButton);
    EXPECT_FALSE(highlight->hasFixtureHighlights()) << "switching off removes the selection's highlight";

    selection.selectFixture(6, SelectionManager::ClearAndSelect);
    EXPECT_FALSE(highlight->hasFixtureHighlights()) << "no highlight while the action is off";

    // The pixel is selected while the action is off, so the click that follows has to pick up an
    // existing selection and not a change of it.
    selection.selectFlexiPixel(2, 7, SelectionManager::ClearAndSelect);
    QTest::mouseClick(&highlightButton, Qt::LeftButton);
    EXPECT_TRUE(highlight->hasPixelHighlight());
    selection.clearSelection(SelectionManager::allIds);
    EXPECT_FALSE(highlight->hasPixelHighlight()) << "a pixel leaving clears the highlighted pixel";
}

TEST_F(DeviceActionsTest, HighlightActionFollowsTheDevices)
{
    EXPECT_TRUE(actions->highlightSelectedAction()->isEnabled());
    QTest::mouseClick(&highlightButton, Qt::LeftButton);
    ASSERT_TRUE(actions->highlightSelectedAction()->isChecked());

    for (uint32_t id : {1u, 2u, 3u, 4u}) {
        // The change is built while the node still exists, then the node is removed, then the
        // actions are told, so they see the archive already without it.
        const Archive::ArrayChangeSignal removal = nodeChange(id, false);
        removeNode(int(id));
        actions->onNodesChanged(removal);
        EXPECT_TRUE(actions->highlightSelectedAction()->isChecked()) << "node " << id << " was not the last";
    }
    const Archive::ArrayChangeSignal last = nodeChange(5, false);
    removeNode(5);
    actions->onNodesChanged(last);
    // Losing the last device both unchecks and disables the action; the new node below enables it
    // again but must not switch the highlight back on.
    EXPECT_FALSE(actions->highlightSelectedAction()->isChecked());
    EXPECT_FALSE(actions->highlightSelectedAction()->isEnabled());

    addNode(6, kSub1, kPlainType);
    actions->onNodesChanged(nodeChange(6, true));
    EXPECT_TRUE(actions->highlightSelectedAction()->isEnabled());
    EXPECT_FALSE(actions->highlightSelectedAction()->isChecked());
}

TEST_F(DeviceActionsTest, DisablingLightAll)
{
    actions->setLightAllEnabled(false);
    EXPECT_FALSE(actions->lightAllAction()->isEnabled());
    EXPECT_TRUE(take().empty()) << "off already: nothing is cleared";

    actions->setLightAllEnabled(true);
    actions->setLightAllDevices(true);
    // Drops the colour writes, so the last check sees only what disabling wrote.
    take();
    // Disabling while the cycle runs acts like switching it off: unchecked, timer stopped, pattern
    // cleared.
    actions->setLightAllEnabled(false);
    EXPECT_FALSE(actions->lightAllAction()->isChecked());
    EXPECT_FALSE(actions->relightTimer()->isActive());
    EXPECT_EQ(patternsOf(take(), kIdentifyDevice), (std::vector<int>{0x20}));
}

TEST_F(DeviceActionsTest, HighlightColourFollowsThePreference)
{
    EXPECT_EQ(highlight->colour(), (std::array<uint8_t, 3>{255, 255, 255}));
    // The colour starts as white and must change with the preference alone, with no call on the
    // actions.
    preferences->setValue(PreferencesManager::HighlightColour, QVariant::fromValue(HighlightColour::Green));
    EXPECT_EQ(highlight->colour(), (std::array<uint8_t, 3>{0, 255, 0}));
}

TEST_F(DeviceActionsTest, DestructionReturnsDevicesToNormalOutput)
{
    actions->setLightAllDevices(true);
    take();
    // The destructor itself has to write the clearing pattern. TearDown resets the now empty
    // pointer again, which does nothing.
    actions.reset();
    EXPECT_EQ(patternsOf(take(), kIdentifyDevice), (std::vector<int>{0x20}));
}

} // namespace
