// The plan edit actions on a small show with the program's selection.

#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/tests/small_show.h"
#include "kel_app/main/layout_clipboard.h"
#include "kel_app/main/plan_edit_actions.h"
#include "kel_selection_manager.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/groups/group.h"

#include <QClipboard>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QMimeData>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace ShowObjects;
using namespace SmallShow;

namespace {

// The select helpers pass both flags so that a new selection replaces the one before. Tests that
// select again and again on one show, as the delete and next/previous rows do, would otherwise
// pile up fixtures.
constexpr int kReplace = KELSelectionManager::ClearFirst | KELSelectionManager::Select;

// Flattens a set into a vector in the set's own iteration order. Comparisons with an expected list
// therefore depend on order as well as content, and the lists below are written in the order the
// fixtures were added.
std::vector<uint32_t> members(const Pylon::bitvector &set)
{
    std::vector<uint32_t> out;
    for (uint64_t id : set)
        out.push_back(uint32_t(id));
    return out;
}

// Adds the selection manager and one PlanEditActions to the small show. Tests select through the
// helpers, call an action, then read the result back from the committed objects or the undo stack.
class PlanEditActionsTest : public SmallShowTest
{
public:
    // For the show builders of the case tables.
    uint32_t fixture(double number, const QPointF &offset) { return addFixture(number, offset); }
    uint32_t group(std::initializer_list<uint32_t> fixtures) { return addGroup(fixtures); }

protected:
    // Some tests call TearDown() and SetUp() by hand to get a fresh show. The actions member
    // survives that, so its view is set again here, while a calibration mode or context selection
    // set by a test would carry over.
    void SetUp() override
    {
        SmallShowTest::SetUp();
        KELSelectionManager::createInstance();
        actions.setView(PlanEditActions::SetupView);
    }
    void TearDown() override
    {
        // Undoes SetUp() in reverse: the selection manager goes while the show it refers to is
        // still there.
        KELSelectionManager::destroyInstance();
        SmallShowTest::TearDown();
    }
    // Dereferences the instance unchecked, so this and the helpers built on it work between
    // SetUp() and TearDown().
    KELSelectionManager &selection() { return *KELSelectionManager::instance(); }
    void selectFixtures(std::initializer_list<uint32_t> fixtures)
    {
        // Fixture id sets are made with 2000 and group id sets with 100. Sets built directly in
        // the tests use the same figure for fixtures.
        selection().selectFixtures(ids(2000, fixtures), kReplace);
    }
    void selectGroups(std::initializer_list<uint32_t> groups) { selection().selectGroups(ids(100, groups), kReplace); }
    std::vector<uint32_t> selectedFixtures() { return members(selection().selectedFixtures()); }
    // Dereferences the looked-up object, so the id must exist. For a fixture that may have been
    // deleted, use fixtureExists(), which tests the pointer instead.
    bool fixtureLocked(uint32_t id) { return committed<Fixture>(FIXTURE_ARRAY_ID, id)->locked; }
    bool groupLocked(uint32_t id) { return committed<Group>(GROUP_ARRAY_ID, id)->locked; }
    // An ungrouped fixture gives 0xFFFFFFFF, which the grouping test relies on.
    uint32_t groupOf(uint32_t fixture) { return committed<Fixture>(FIXTURE_ARRAY_ID, fixture)->groupId; }
    bool fixtureExists(uint32_t id) { return bool(committed<Fixture>(FIXTURE_ARRAY_ID, id)); }

    PlanEditActions actions;
};

} // namespace

TEST_F(PlanEditActionsTest, GroupMakesOneGroupOfTheSelectionAndSelectsIt)
{
    const uint32_t a = addFixture(1, {0, 0});
    const uint32_t b = addFixture(2, {200, 0});
    addFixture(3, {400, 0});
    selectFixtures({a, b});

    // The refused call comes first, on the same selection that is grouped further down, so
    // calibration mode is the one thing that can explain the difference.
    actions.setCalibrationMode(true);
    actions.group();
    EXPECT_EQ(groupOf(a), 0xFFFFFFFFu) << "no grouping on the calibration pages";
    EXPECT_EQ(stack.count(), 0);

    actions.setCalibrationMode(false);
    actions.group();
    // Must stop the test on failure: two ungrouped fixtures both hold 0xFFFFFFFF and would pass
    // the equality check that follows.
    ASSERT_NE(groupOf(a), 0xFFFFFFFFu);
    EXPECT_EQ(groupOf(a), groupOf(b));
    EXPECT_EQ(selection().kind(), KELSelectionManager::GroupKind);
    EXPECT_TRUE(selection().isSelected(GROUP_ARRAY_ID, groupOf(a)));
    EXPECT_EQ(stack.count(), 1) << "one undo step";

    // Ungroup takes group selections only.
    selectFixtures({a});
    // The selected fixture belongs to a group, but the selection kind is still fixtures, so the
    // group has to survive.
    actions.ungroup();
    EXPECT_NE(groupOf(a), 0xFFFFFFFFu);
    selectGroups({groupOf(a)});
    actions.ungroup();
    EXPECT_EQ(groupOf(a), 0xFFFFFFFFu);
    EXPECT_EQ(groupOf(b), 0xFFFFFFFFu);
}

// The widgets are never shown or focused. deleteSelection() is handed the focus widget as a
// pointer, so the rows can vary page and focus independently.
TEST_F(PlanEditActionsTest, DeleteActsOnTheSetupPageUnlessAFieldHasTheFocus)
{
    QSpinBox spin;
    QDoubleSpinBox doubleSpin;
    QLineEdit line;
    QPushButton button;
    struct Row
    {
        const char *name;
        int view;
        const QWidget *focus;
        bool deletes;
    };
    // On the Setup page a button must not block the delete, while the three widgets that take
    // typed input must. The last two rows have no focus widget, so there the page alone stops it.
    const Row rows[] = {
        {"Setup, focus nowhere", PlanEditActions::SetupView, nullptr, true},
        {"Setup, focus on a button", PlanEditActions::SetupView, &button, true},
        {"Setup, focus in a spin box", PlanEditActions::SetupView, &spin, false},
        {"Setup, focus in a decimal spin box", PlanEditActions::SetupView, &doubleSpin, false},
        {"Setup, focus in a text field", PlanEditActions::SetupView, &line, false},
        {"Live page", 4, nullptr, false},
        {"no show page", PlanEditActions::NoView, nullptr, false},
    };
    for (const Row &row : rows) {
        const uint32_t fixture = addFixture(10, {0, 0});
        selectFixtures({fixture});
        actions.setView(row.view);
        actions.deleteSelection(row.focus);
        EXPECT_EQ(!fixtureExists(fixture), row.deletes) << row.name;
        // A row that kept its fixture removes it by the archive command, which takes neither page
        // nor focus, so the next row does not find it in the show.
        if (fixtureExists(fixture))
            ArchiveCommands::deleteFixtures(ids(2000, {fixture}));
    }

    // A group selection deletes the group.
    actions.setView(PlanEditActions::SetupView);
    const uint32_t a = addFixture(20, {0, 0});
    const uint32_t group = addGroup({a});
    // With the group selected, the group object itself must go. What becomes of its member fixture
    // is not checked here.
    selectGroups({group});
    actions.deleteSelection(nullptr);
    EXPECT_FALSE(committed<Group>(GROUP_ARRAY_ID, group));
}

TEST_F(PlanEditActionsTest, LocksFollowTheSelectionKind)
{
    const uint32_t a = addFixture(1, {0, 0});
    const uint32_t b = addFixture(2, {200, 0});
    const uint32_t c = addFixture(3, {400, 0});
    // The group holds c and not a or b, so the fixture locks and the group lock are tried on
    // separate objects.
    const uint32_t group = addGroup({c});

    selectFixtures({a, b});
    actions.lockSelection(true);
    EXPECT_TRUE(fixtureLocked(a));
    EXPECT_TRUE(fixtureLocked(b));
    actions.lockSelection(false);
    EXPECT_FALSE(fixtureLocked(a));

    selectGroups({group});
    actions.lockSelection(true);
    EXPECT_TRUE(groupLocked(group));
    // The toggle starts from the locked state left by lockSelection(true), so it must unlock. The
    // fixture toggle below starts from a's unlocked state and must lock.
    actions.toggleGroupLock();
    EXPECT_FALSE(groupLocked(group));

    selectFixtures({a});
    actions.toggleFixtureLock();
    EXPECT_TRUE(fixtureLocked(a));

    // Off the Setup page nothing changes.
    actions.setView(4);
    // Fixture a is locked at this point, and either call would leave it unlocked if it took
    // effect, so the one check after both covers them.
    actions.toggleFixtureLock();
    actions.lockFixtures(false);
    EXPECT_TRUE(fixtureLocked(a));
}

TEST_F(PlanEditActionsTest, SelectAllPrefersUngroupedFixtures)
{
    struct Row
    {
        const char *name;
        // Runs after the row's fresh SetUp(), so the builder fills an empty show. It gets the test
        // as an argument because the table is written before any show it applies to exists.
        std::function<void(PlanEditActionsTest &)> build;
        int kind;
        size_t count;
    };
    // Each row starts from a fresh show.
    const Row rows[] = {
        {"no groups: every fixture",
         [](PlanEditActionsTest &t) {
             t.fixture(1, {0, 0});
             t.fixture(2, {200, 0});
             t.fixture(3, {400, 0});
         },
         KELSelectionManager::FixtureKind, 3},
        {"one group and two ungrouped: the two",
         [](PlanEditActionsTest &t) {
             const uint32_t a = t.fixture(1, {0, 0});
             t.fixture(2, {200, 0});
             t.fixture(3, {400, 0});
             t.group({a});
         },
         KELSelectionManager::FixtureKind, 2},
        {"every fixture grouped: every group",
         [](PlanEditActionsTest &t) {
             const uint32_t a = t.fixture(1, {0, 0});
             const uint32_t b = t.fixture(2, {200, 0});
             t.group({a});
             t.group({b});
         },
         KELSelectionManager::GroupKind, 2},
    };
    for (const Row &row : rows) {
        // gtest has already called SetUp() once and will call TearDown() after the body. Calling
        // them in this order keeps the pairs matched, with the last row's show closed by gtest.
        TearDown();
        SetUp();
        row.build(*this);
        actions.selectAll();
        EXPECT_EQ(selection().kind(), row.kind) << row.name;
        // Groups are counted by asking for ids 0 and 1, the ones a fresh show hands out first. A
        // row that builds a third group would need this sum extended.
        const size_t count = row.kind == KELSelectionManager::GroupKind
                                 ? size_t(selection().isSelected(GROUP_ARRAY_ID, 0)) +
                                       size_t(selection().isSelected(GROUP_ARRAY_ID, 1))
                                 : selectedFixtures().size();
        EXPECT_EQ(count, row.count) << row.name;
    }
}

namespace {

// The panel type under another product id, its layer listing the first `banks` of the
// factory, field adjusted and RAM banks.
FixtureTypeKey panelWithBanks(uint16_t product, int banks)
{
    using Bank = FixtureTemplate::CalibrationBank;
    // The order matters because callers ask for a prefix: 2 gives factory and field adjusted
    // without RAM, 3 gives the full set. The argument must not exceed the three entries.
    const uint8_t types[] = {Bank::Type_FACTORY_CALIBRATED, Bank::Type_FIELD_ADJUSTED, Bank::Type_RAM};
    // Works on a copy, so the library's own panel type stays unchanged for the fixtures that use
    // it.
    FixtureTemplate type = *FixtureLibrary::instance().findTemplate(kPanelKey);
    type.typeKey.productId = product;
    type.layers[0].colourCalibration.featureId = 9;
    for (int b = 0; b < banks; ++b) {
        Bank bank;
        bank.type = types[b];
        // Mode values and module entries differ from bank to bank: the third bank, b = 2, gets
        // mode 3 and the module {0x2000, 0x1000}.
        bank.calibModeValue = uint16_t(b + 1);
        bank.modules.push_back({uint32_t(b) * 0x1000, 0x1000});
        type.layers[0].colourCalibration.banks.push_back(bank);
    }
    // A failed EXPECT in a helper is recorded but does not stop the test, so the key is returned
    // either way.
    EXPECT_TRUE(FixtureLibrary::instance().addShowTemplate(type, CURRENT_SHOW_VERSION));
    return type.typeKey;
}

} // namespace

// Two fixtures have the full set of banks, one of them grouped. The plain panel and the one
// without a RAM bank must be left out, although the plain one is selected beforehand.
TEST_F(PlanEditActionsTest, SelectAllOnTheFixtureAdjusterTakesEveryAdjustableFixture)
{
    const FixtureTypeKey calibrated = panelWithBanks(41, 3);
    const FixtureTypeKey twoBanks = panelWithBanks(42, 2);
    const uint32_t plain = addFixture(1, {0, 0});
    const uint32_t a = addFixture(2, {200, 0}, calibrated);
    const uint32_t grouped = addFixture(3, {400, 0}, calibrated);
    addFixture(4, {600, 0}, twoBanks);
    addGroup({grouped});
    selectFixtures({plain});

    actions.setView(PlanEditActions::CalibTweakerView);
    actions.selectAll();
    EXPECT_EQ(selection().kind(), KELSelectionManager::FixtureKind);
    EXPECT_EQ(selectedFixtures(), (std::vector<uint32_t>{a, grouped})) << "grouped or not, and nothing else";

    // The same show on the Setup page: the ungrouped fixtures, whatever their type.
    actions.setView(PlanEditActions::SetupView);
    actions.selectAll();
    // The three are the plain panel, a and the two-bank fixture. The grouped one is now left out,
    // since ungrouped fixtures exist.
    EXPECT_EQ(selectedFixtures().size(), 3u);
}

namespace {

// The panel type under another product id, with one feature of the edge compensation window
// when asked.
FixtureTypeKey panelWithEdgeFeature(uint16_t product, bool flagged)
{
    // Built afresh: a copy would keep the source's list of flagged features.
    const FixtureTemplate &panel = *FixtureLibrary::instance().findTemplate(kPanelKey);
    FixtureTemplate type;
    type.typeKey = panel.typeKey;
    type.typeKey.productId = product;
    type.name = panel.name;
    type.layers = panel.layers;
    type.features = panel.features;
    FixtureFeature feature;
    feature.id = 40;
    feature.encodeByteCount = 1;
    // The feature is added in both variants, so the two types differ in this flag and their
    // product id and not in the number of features.
    feature.flags = flagged ? FixtureFeature::Flag_EDGE_COMPENSATION_WINDOW : 0;
    type.features.append(feature);
    EXPECT_TRUE(FixtureLibrary::instance().addShowTemplate(type, CURRENT_SHOW_VERSION));
    return type.typeKey;
}

// Gives each fixture an OnlineFixture object under its own id, which is what makes it count as
// online here. The objects are added in one change and committed together.
void markOnline(std::initializer_list<uint32_t> fixtures)
{
    Archive::ChangeContext context;
    for (const uint32_t id : fixtures)
        Archive::addObject(ONLINE_FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::make_unique<OnlineFixture>()));
    context.commit();
}

} // namespace

TEST_F(PlanEditActionsTest, SelectAllOnEdgeCompensationTakesTheOnlineFixturesOfOneType)
{
    struct Case
    {
        const char *name;
        bool mixedTypes;
        bool flagged;
        int selected; // index into the show's fixtures, -1: none
        // A single -1 is a marker and not an index. It differs from an empty list, which would
        // demand that nothing be selected.
        std::vector<int> expected; // indexes into the show's fixtures; -1: the selection stays
    };
    // In the first case, index 3 is of the second type, so 2 and 3 are expected and 4 is left out
    // as offline. In the last case both types carry the flag, so neither can be preferred.
    const Case cases[] = {
        {"a selected fixture gives the type", true, false, 3, {2, 3}},
        {"nothing selected, one type with edge settings", false, true, -1, {0, 1, 2, 3}},
        {"nothing selected, one type without edge settings", false, false, -1, {-1}},
        {"nothing selected, two types", true, true, -1, {-1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Flagged and unflagged types get separate product ids, 51 and 52, so one case's type
        // cannot be mistaken for another's under the same key.
        const FixtureTypeKey edged = panelWithEdgeFeature(c.flagged ? 51 : 52, c.flagged);
        // Without mixed types both keys are the same, and all five fixtures share one type.
        const FixtureTypeKey other = c.mixedTypes ? panelWithEdgeFeature(53, true) : edged;
        // Fixtures 0 and 1 of the first type, 2 and 3 (and offline 4) of the other.
        std::vector<uint32_t> f;
        f.push_back(addFixture(1, {0, 0}, edged));
        f.push_back(addFixture(2, {200, 0}, edged));
        f.push_back(addFixture(3, {400, 0}, other));
        f.push_back(addFixture(4, {600, 0}, other));
        f.push_back(addFixture(5, {800, 0}, other));
        // The fifth fixture stays offline, so taking it by type alone would fail the cases that
        // expect a selection.
        markOnline({f[0], f[1], f[2], f[3]});
        if (c.selected >= 0)
            selectFixtures({f[size_t(c.selected)]});
        const std::vector<uint32_t> before = selectedFixtures();
        actions.setView(PlanEditActions::EdgeCompensationView);
        actions.selectAll();
        // These cases start with nothing selected, so the selection has to be still empty after
        // selectAll().
        if (c.expected == std::vector<int>{-1}) {
            EXPECT_EQ(selectedFixtures(), before);
            continue;
        }
        std::vector<uint32_t> expected;
        for (const int i : c.expected)
            expected.push_back(f[size_t(i)]);
        EXPECT_EQ(selectedFixtures(), expected);
    }
}

TEST_F(PlanEditActionsTest, NextAndPreviousWalkTheNumbersWithinTheGroup)
{
    const uint32_t f11 = addFixture(11, {0, 0});
    const uint32_t f12 = addFixture(12, {200, 0});
    const uint32_t f13 = addFixture(13, {400, 0});
    const uint32_t f14 = addFixture(14, {600, 0});
    // Putting 13 in a group leaves 11, 12 and 14 as the ungrouped fixtures to walk through. From
    // 12 the next is therefore 14, and from 14 it wraps to 11.
    addGroup({f13});

    struct Row
    {
        const char *name;
        uint32_t from;
        bool next;
        uint32_t expected;
    };
    const Row rows[] = {
        {"next skips a fixture of another group", f12, true, f14},
        {"previous", f12, false, f11},
        {"next wraps to the lowest number", f14, true, f11},
        {"previous wraps to the highest number", f11, false, f14},
    };
    for (const Row &row : rows) {
        selectFixtures({row.from});
        row.next ? actions.selectNext() : actions.selectPrevious();
        EXPECT_EQ(selectedFixtures(), std::vector<uint32_t>{row.expected}) << row.name;
    }
    // The only fixture of its group has no neighbour: the selection stays.
    selectFixtures({f13});
    actions.selectNext();
    EXPECT_EQ(selectedFixtures(), std::vector<uint32_t>{f13});
}

namespace {

FixtureTypeKey freePixelPanel(uint16_t product)
{
    // Only the first layer's shape changes, on a copy of the panel type, so the mirror test looks
    // at layer 0.
    FixtureTemplate type = *FixtureLibrary::instance().findTemplate(kPanelKey);
    type.typeKey.productId = product;
    type.layers[0].shape = FixtureTemplate::Shape_FREE_PIXEL;
    EXPECT_TRUE(FixtureLibrary::instance().addShowTemplate(type, CURRENT_SHOW_VERSION));
    return type.typeKey;
}

} // namespace

// Each free-pixel layer turns the other way round, whatever the others do; panels keep
// theirs; the whole selection is one step to undo.
TEST_F(PlanEditActionsTest, MirrorTurnsEachFreePixelLayerTheOtherWayRound)
{
    const FixtureTypeKey free = freePixelPanel(43);
    const uint32_t plain = addFixture(1, {0, 0}, free);
    const uint32_t turned = addFixture(2, {200, 0}, free);
    const uint32_t panel = addFixture(3, {400, 0});
    // Reads the committed placement in capture preset 0 afresh on each call. A fixture without an
    // entry there counts as not mirrored.
    const auto mirrored = [this](uint32_t id) {
        const SetupCaptureProperties *setup = committed<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0)->getSetupProperties();
        const auto placement = setup->fixtureTransformations.find(id);
        return placement != setup->fixtureTransformations.end() && placement->second.layers[0].mirrored != 0;
    };
    // Mirrors one of the two free-pixel fixtures beforehand so that they start in opposite states.
    // An action that set both to the same side would then be caught.
    selectFixtures({turned});
    actions.mirror();
    ASSERT_TRUE(mirrored(turned));
    // Uses index() because it drops back on undo. In a Qt undo stack count() still includes the
    // undone step, and a new step replaces it, so count() could miss a step added by the
    // panels-only call at the end.
    const int steps = stack.index();

    selectFixtures({plain, turned, panel});
    actions.mirror();
    EXPECT_TRUE(mirrored(plain));
    EXPECT_FALSE(mirrored(turned));
    EXPECT_FALSE(mirrored(panel)) << "a panel layer is not mirrored";
    EXPECT_EQ(stack.index(), steps + 1);
    ArchiveCommands::undo();
    EXPECT_FALSE(mirrored(plain));
    EXPECT_TRUE(mirrored(turned));

    // A selection of panels only changes nothing and leaves no step.
    selectFixtures({panel});
    actions.mirror();
    EXPECT_EQ(stack.index(), steps);
}

TEST_F(PlanEditActionsTest, TheContextSnapshotWinsOverTheLiveSelection)
{
    const uint32_t a = addFixture(1, {0, 0});
    const uint32_t b = addFixture(2, {200, 0});
    selectFixtures({a});
    PlanSelection menu;
    // The snapshot names b while a is the live selection, so whichever fixture ends up locked
    // shows which source was used.
    menu.kind = int32_t(FIXTURE_ARRAY_ID);
    menu.ids = ids(2000, {b});
    actions.setContextSelection(menu);
    actions.lockFixtures(true);
    EXPECT_TRUE(fixtureLocked(b));
    EXPECT_FALSE(fixtureLocked(a));

    // A snapshot without ids falls back to the selection, also when its set has a size.
    menu.ids = Pylon::bitvector(2000);
    // This replaces the earlier snapshot, and a is still the live selection. It was not locked by
    // the first call, so its lock now can come only from the fallback.
    actions.setContextSelection(menu);
    actions.lockFixtures(true);
    EXPECT_TRUE(fixtureLocked(a));
}

TEST_F(PlanEditActionsTest, PasteLayoutGivesTheTargetTheSourcesPixelsWithinItsSpacing)
{
    const uint32_t source = addFixture(1, {0, 0});
    const uint32_t target = addFixture(2, {200, 0});
    const uint32_t other = addFixture(3, {400, 0});
    // Lays count pixels on a line at x = i * step. It writes through its own change context and
    // not a command, so these preparations add no undo step to the counts checked below.
    const auto setPixels = [this](uint32_t id, int count, double step, double maxSpacing) {
        Archive::ChangeContext context;
        const auto fixture =
            Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, id));
        fixture->flexiFixInfo.isCustom = true;
        fixture->flexiFixInfo.maxPixelSpacing = maxSpacing;
        fixture->flexiFixInfo.pixels.clear();
        for (int i = 0; i < count; ++i)
            fixture->flexiFixInfo.pixels.append(PixelData{i * step, 0, true});
        context.commit();
    };
    setPixels(source, 10, 20, 100);
    setPixels(target, 8, 5, 10);

    // Copy Layout takes the lowest id of the selection.
    selectFixtures({other, source});
    actions.copyLayout();
    ASSERT_EQ(LayoutClipboard::readFlexiLayout(QGuiApplication::clipboard()->mimeData()), source);

    // 20 mm steps do not fit a target limited to 10 mm: one box, nothing changed.
    selectFixtures({target});
    // The answer is set before the paste, because the message box comes up inside that call.
    prompts->press(QMessageBox::Ok);
    actions.pasteLayout(nullptr);
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->messages()[0].title, QStringLiteral("Paste Layout Error"));
    EXPECT_EQ(committed<Fixture>(FIXTURE_ARRAY_ID, target)->flexiFixInfo.pixels.size(), 8);
    // Pixel 1 is still at the target's own step, 1 * 5. Had the layout been pasted it would be at
    // 20.
    EXPECT_EQ(committed<Fixture>(FIXTURE_ARRAY_ID, target)->flexiFixInfo.pixels[1].x, 5.0);

    // Same pixels as before, with the limit raised from 10 to 25. The clipboard is untouched, so
    // the limit alone lets the 20 mm steps through.
    setPixels(target, 8, 5, 25);
    actions.pasteLayout(nullptr);
    const auto pasted = committed<Fixture>(FIXTURE_ARRAY_ID, target)->flexiFixInfo.pixels;
    // The target keeps its own 8 pixels although the source has 10. They take the source's first
    // positions, so the last is at 7 * 20 = 140.
    ASSERT_EQ(pasted.size(), 8);
    EXPECT_EQ(pasted[7].x, 140.0);
    EXPECT_EQ(stack.count(), 1) << "one undo step";

    // A hostile record pastes nothing.
    auto *junk = new QMimeData;
    junk->setData(QLatin1String(LayoutClipboard::kFlexiLayoutMime), "-1");
    // The clipboard takes ownership of the mime data, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(junk);
    actions.pasteLayout(nullptr);
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(PlanEditActionsTest, PastedFixturesKeepTheirNumberDistancesFromTheNextFreeNumber)
{
    const QUuid session = QUuid::createUuid();
    const uint32_t a = addFixture(5, {0, 0});
    const uint32_t b = addFixture(7, {200, 0});
    const uint32_t c = addFixture(9, {400, 0});
    selectFixtures({a, b, c});
    actions.copy(session);
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("application/X-context-data")));

    // Lists the numbers in the order of the selected ids and does not sort them, so the expected
    // values must follow that order.
    const auto numbersOfSelection = [this] {
        std::vector<double> numbers;
        for (uint32_t id : selectedFixtures())
            numbers.push_back(committedNumber(id));
        return numbers;
    };
    // The copied numbers 5, 7 and 9 lie 0, 2 and 4 above the lowest, which gives 20, 22 and 24
    // from a start at 20.
    actions.paste(session, std::nullopt, nullptr, 20);
    EXPECT_EQ(numbersOfSelection(), (std::vector<double>{20, 22, 24})) << "the new fixtures are selected";
    EXPECT_EQ(stack.count(), 1) << "one undo step";
    // Takes the pasted fixtures away again, so 20, 22 and 24 are free for the second paste.
    ArchiveCommands::undo();

    addFixture(22, {600, 0});
    selectFixtures({a, b, c});
    actions.paste(session, std::nullopt, nullptr, 20);
    // The second fixture would be 22, which is taken, and moves on to 23. The third is still 20 +
    // 4 = 24; counted from its moved neighbour it would be 25.
    EXPECT_EQ(numbersOfSelection(), (std::vector<double>{20, 23, 24}));

    // Off the Setup page, and from junk on the clipboard, nothing is pasted.
    const int steps = stack.count();
    actions.setView(4);
    actions.paste(session, std::nullopt, nullptr, 20);
    actions.setView(PlanEditActions::SetupView);
    auto *junk = new QMimeData;
    junk->setData(QStringLiteral("application/X-context-data"), QByteArray("\x01\x02\x03 not a record", 18));
    QGuiApplication::clipboard()->setMimeData(junk);
    // The view is back on the Setup page, so here the clipboard content is the one reason left for
    // pasting nothing.
    actions.paste(session, std::nullopt, nullptr, 20);
    EXPECT_EQ(stack.count(), steps);
}

TEST_F(PlanEditActionsTest, SameTypeSelectsEveryFixtureOfTheSharedType)
{
    const uint32_t a = addFixture(1, {0, 0});
    const uint32_t b = addFixture(2, {200, 0});
    // A fixture of another type, which must stay out when the type is taken from a.
    const uint32_t wide = addFixture(3, {0, 400}, kWidePanelKey);
    const uint32_t c = addFixture(4, {400, 0});

    selectFixtures({a});
    actions.selectSameType();
    EXPECT_EQ(selectedFixtures(), (std::vector<uint32_t>{a, b, c}));

    // Mixed types share none: the selection stays.
    selectFixtures({a, wide});
    actions.selectSameType();
    EXPECT_EQ(selectedFixtures(), (std::vector<uint32_t>{a, wide}));

    // Panels have no free-pixel layers: mirroring them changes nothing.
    selectFixtures({a, b});
    actions.mirror();
    // Zero also shows that the selection commands above left no undo step.
    EXPECT_EQ(stack.count(), 0);
}
