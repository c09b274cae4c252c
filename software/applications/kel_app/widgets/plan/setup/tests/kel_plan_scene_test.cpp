/*
 * Runs the Setup plan's scene and view on a small show and checks them from outside. The tests
 * send mouse, key, drag and context menu events to the viewport, or commit archive changes, and
 * then compare the scene's items, the committed objects, the selection and the undo stack. Most
 * create their fixtures first and call makeScene afterwards, which fixes a scale of one scene unit
 * to one view pixel. Double clicks depend on a clock the tests step themselves, and changed
 * preferences are put back at the end.
 */
#include "kel_plan_scene.h"
#include "kel_plan_view.h"

#include "flexi_plan_fixture_item.h"
#include "kel_plan_group.h"
#include "kel_selection_manager.h"
#include "magnified_fixture.h"
#include "modular_plan_fixture_item.h"
#include "panel_drag_payload.h"
#include "plan_fixture_item.h"
#include "plan_video_source.h"
#include "plan_selection.h"
#include "selection_keys.h"

#include "archive_commands/archive_command_functions.h"
#include "archive_commands/archive_commands.h"
#include "archive_commands/tests/small_show.h"
#include "main/geometry_cache.h"
#include "main/services/preference_types.h"
#include "main/services/preferences_manager.h"
#include "main/show_values.h"
#include "show_support/test_templates.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/version/software_version.h"
#include "settings/versioned_settings.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <optional>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include "support/config_folder.h"

// Lets a QVariant carry a PlanSelection, which the signal spy needs to record the context menu's
// argument. The macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(PlanSelection)

namespace {

using SmallShow::ids;
using namespace SelectionKeys;

const FixtureTypeKey kThreeLayerKey{0x7101, 3, 1, 0};

// A small show on a 2000 x 1000 mm workspace (pitch 10), the program selection, and the
// Setup plan in a shown view, scrolled to the fixtures' corner.
class KELPlanSceneTest : public SmallShow::SmallShowTest
{
protected:
    void SetUp() override
    {
        // The base class sets up the show first, since the template, canvas and caches below build
        // on it. A canvas of 200 x 100 pixels at pitch 10 gives the 2000 x 1000 mm workspace that
        // the tests' positions are worked out from.
        SmallShowTest::SetUp();
        FixtureLibrary::instance().addShowTemplate(
            ShowObjectsTest::panelTemplate(kThreeLayerKey, "Three", {{8, 8}, {4, 4}, {2, 2}}),
            ShowObjects::CURRENT_SHOW_VERSION);
        ShowValues::setCurrentPixelPitch(10);
        ShowValues::setCurrentCanvasSize(QSize(200, 100));
        KELSelectionManager::createInstance();
        GeometryCache::instance().rebuildAll();
        // With snapping on, a dragged fixture could land on a neighbour's edge instead of where
        // the pointer took it, and the exact offsets the drag tests expect would not hold.
        setPreference(PreferencesManager::PlanSnapToFixture, false);
    }

    void TearDown() override
    {
        // The order matters: the view shows the scene, and the scene follows the selection
        // manager, so each goes before what it uses. The preferences are restored while the base
        // class's set-up still stands, and the geometry cache is rebuilt last so that it keeps
        // nothing of this test's show.
        view.reset();
        scene.reset();
        KELSelectionManager::destroyInstance();
        for (const auto &[id, value] : m_savedPreferences)
            PreferencesManager::instance()->setValue(id, value);
        SmallShowTest::TearDown();
        GeometryCache::instance().rebuildAll();
    }

    // The show is activated: the cache starts afresh, then the scene is built.
    void makeScene()
    {
        GeometryCache::instance().rebuildAll();
        scene = std::make_unique<KELPlanScene>(PlanColourScheme::dark());
        // Every reading moves the time on by m_clockStep before returning it. With the usual 1000
        // two clicks are too far apart for a double click; a test that wants one lowers the step
        // to 10 for a while.
        scene->setClock([this] { return m_clock += m_clockStep; });
        scene->applyWorkspace();
        view = std::make_unique<KelPlanView>();
        view->setPlanScene(scene.get());
        view->resize(800, 600);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The view's constructor scales by the pixel pitch; undoing that makes one millimetre one
        // view pixel. A drag by QPoint(50, 0) is then a move of 50 mm, which the expected offsets
        // rely on.
        view->resetTransform();
        view->centerOn(400, 200);
    }

    void setPreference(int id, const QVariant &value)
    {
        // emplace leaves an existing entry alone, so a preference changed twice in a test still
        // goes back to the value it had before the first change.
        m_savedPreferences.emplace(id, PreferencesManager::instance()->value(id));
        PreferencesManager::instance()->setValue(id, value);
    }

    uint32_t create(double number, const QPointF &offset, const FixtureTypeKey &type = SmallShow::kPanelKey)
    {
        const QList<uint32_t> created = ArchiveCommands::createFixtures({SmallShow::createInfo(number, offset, type)}, false);
        // EXPECT is used because ASSERT returns without a value and so can't stand in a function
        // that returns one. If nothing was created, value(0) gives 0. The stack is cleared so that
        // a test's undo counts start from its own edits.
        EXPECT_EQ(created.size(), 1);
        stack.clear();
        return created.value(0);
    }

    KELSelectionManager &selection() { return *KELSelectionManager::instance(); }
    QWidget *port() const { return view->viewport(); }
    // The result is rounded to whole view pixels, which is why positions that went through it are
    // compared with a tolerance of 1.
    QPoint viewPoint(const QPointF &scenePos) const { return view->mapFromScene(scenePos); }
    QPoint centreOf(uint32_t fixture, int layer = 0) const
    {
        // The item is dereferenced unchecked: the scene must have been made and must hold this
        // fixture and layer.
        return viewPoint(scene->layerItem(fixture, layer)->sceneBoundingRect().center());
    }
    void click(const QPoint &at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(port(), Qt::LeftButton, modifiers, at);
        QTest::mouseRelease(port(), Qt::LeftButton, modifiers, at);
    }
    // QTest's moves carry no buttons; a drag holds the left one.
    void drag(const QPoint &from, const QPoint &to)
    {
        QTest::mousePress(port(), Qt::LeftButton, Qt::NoModifier, from);
        // Five moves let a drag pass through several intermediate positions: 50 pixels go in steps
        // of 10. The last move falls exactly on the release point, so the release adds no further
        // distance.
        for (int step = 1; step <= 5; ++step) {
            const QPoint at = from + (to - from) * step / 5;
            // A move event names no button that changed, but lists the left one as held; that list
            // is how a receiver tells a drag from hovering.
            QMouseEvent move(QEvent::MouseMove, at, port()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(port(), &move);
        }
        QTest::mouseRelease(port(), Qt::LeftButton, Qt::NoModifier, to);
    }
    QPointF layerOffset(uint32_t fixture, int layer = 0) const
    {
        // Reads the committed preset rather than the item, so a test sees what was stored and not
        // merely what is drawn.
        const auto preset = committed<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
        return preset->fixtureTransformations(fixture).layers.value(layer).offset;
    }
    // The grid spacing the program reads from a settings file whose entry holds `text`.
    static QVariant gridSpacingFromSettingsFile(const QString &text)
    {
        QTemporaryDir folder;
        // The redirection to the temporary folder has to be in place before the first settings
        // object is made, or the entry would go to the user's own configuration.
        const KelTest::ConfigFolder config(folder.path());
        const QString organisation = QStringLiteral("Kel Plan Scene Test");
        const QString application = QStringLiteral("Settings");
        {
            // The inner scope ends the writing object before a second one opens the same settings,
            // so the value is read back from the stored text and not from the object that set it.
            VersionedSettings file(organisation, application, Pylon::SoftwareVersion::program());
            file.setValue(PreferencesManager::key(PreferencesManager::PlanGridSpacing), text);
        }
        VersionedSettings settings(organisation, application, Pylon::SoftwareVersion::program());
        const QVariant spacing = PreferencesManager(&settings).value(PreferencesManager::PlanGridSpacing);
        return spacing;
    }
    std::vector<uint64_t> selected(uint32_t array) { return std::vector<uint64_t>(selection().ids(array).begin(), selection().ids(array).end()); }

    std::unique_ptr<KELPlanScene> scene;
    std::unique_ptr<KelPlanView> view;

private:
    uint64_t m_clock = 0;

protected:
    // Milliseconds between two presses: a small step makes double clicks.
    uint64_t m_clockStep = 1000;
    std::map<int, QVariant> m_savedPreferences;
};

TEST_F(KELPlanSceneTest, ItemsFollowTheShowLayerByLayer)
{
    const uint32_t three = create(1, {100, 100}, kThreeLayerKey);
    makeScene();
    // The scene reaches one whole workspace beyond the workspace on each side: 2000 to the left
    // and right and 1000 above and below, hence 6000 x 3000 from (-2000, -1000).
    EXPECT_EQ(scene->sceneRect(), QRectF(-2000, -1000, 6000, 3000));
    EXPECT_EQ(scene->workspaceRect(), QRectF(0, 0, 2000, 1000));
    for (int layer = 0; layer < 3; ++layer) {
        ASSERT_NE(scene->layerItem(three, layer), nullptr) << layer;
        EXPECT_EQ(scene->layerItem(three, layer)->layer(), layer);
    }
    EXPECT_EQ(scene->layerItem(three, 3), nullptr);
    // Created from the last layer to the first.
    const QList<QGraphicsItem *> order = scene->items(Qt::AscendingOrder);
    // Ascending order lists the lowest item first, so layer 2 lies beneath layer 0 and the first
    // layer is the one on top.
    EXPECT_LT(order.indexOf(scene->layerItem(three, 2)), order.indexOf(scene->layerItem(three, 0)));

    // Added, renumbered and removed through commands.
    const uint32_t panel = create(2, {400, 100});
    ASSERT_NE(scene->layerItem(panel, 0), nullptr);
    PlanFixtureItem *item = scene->layerItem(panel, 0);
    ASSERT_TRUE(ArchiveCommands::setFixtureNumber(panel, 42, -1));
    // The same pointer shows that renumbering updates the item in place. After the deletion below
    // this pointer must not be used again, which is why the item is looked up afresh once the undo
    // has brought the fixture back.
    EXPECT_EQ(scene->layerItem(panel, 0), item);
    EXPECT_EQ(item->labelValue(), 42);
    ASSERT_TRUE(ArchiveCommands::deleteFixtures(ids(2000, {panel})));
    EXPECT_EQ(scene->layerItem(panel, 0), nullptr);
    ArchiveCommands::undo();
    ASSERT_NE(scene->layerItem(panel, 0), nullptr);

    // A move follows through the working preset.
    const QPointF before = scene->layerItem(panel, 0)->scenePos();
    // The second set holds layer keys, 2000 fixtures x 4 layers = 8000 bits, and is empty here:
    // the fixture moves through the first set with its layers together.
    ASSERT_TRUE(SetupPlanEdits::moveFixtures(ids(2000, {panel}), Pylon::bitvector(8000), {30, 20}, -1));
    EXPECT_EQ(scene->layerItem(panel, 0)->scenePos(), before + QPointF(30, 20));
}

TEST_F(KELPlanSceneTest, FixtureOfAMissingTypeGetsASelectablePlaceholder)
{
    const uint32_t orphan = create(1, {100, 100});
    // The type is removed after the fixture has been created and before the scene is built, so the
    // scene meets a fixture whose template can't be found. It must still get an item for layer 0,
    // otherwise the operator could neither select nor delete it on the plan.
    FixtureLibrary::instance().removeShowTemplates();
    makeScene();
    PlanFixtureItem *item = scene->layerItem(orphan, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->flags() & QGraphicsItem::ItemIsSelectable);
    selection().selectFixture(orphan, SelectionManager::ClearAndSelect);
    EXPECT_TRUE(item->isSelected());
    ASSERT_TRUE(ArchiveCommands::deleteFixtures(ids(2000, {orphan})));
    EXPECT_EQ(scene->layerItem(orphan, 0), nullptr);
}

TEST_F(KELPlanSceneTest, SelectionAndLocksAreMirrored)
{
    const uint32_t a = create(1, {100, 100});
    const uint32_t b = create(2, {300, 100});
    const uint32_t g = addGroup({a, b});
    makeScene();
    ASSERT_NE(scene->groupItem(g), nullptr);

    // Selecting a group marks its own item as selected and its members as group selected, which is
    // a separate state: a member's isSelected stays false. Choosing one member afterwards with
    // ClearAndSelect takes both marks off the group and its other member.
    selection().selectGroup(g, SelectionManager::ClearAndSelect);
    EXPECT_TRUE(scene->groupItem(g)->isSelected());
    EXPECT_TRUE(scene->layerItem(a, 0)->isGroupSelected());
    EXPECT_FALSE(scene->layerItem(a, 0)->isSelected());
    selection().selectFixture(a, SelectionManager::ClearAndSelect);
    EXPECT_FALSE(scene->groupItem(g)->isSelected());
    EXPECT_FALSE(scene->layerItem(b, 0)->isGroupSelected());
    EXPECT_TRUE(scene->layerItem(a, 0)->isSelected());
    // Pixels of a flexible fixture leave the items as they are.
    selection().selectFlexiPixel(a, 0, SelectionManager::Select);
    EXPECT_TRUE(scene->layerItem(a, 0)->isSelected());

    // Locking the group locks its members; unlocking clears them again.
    EXPECT_FALSE(scene->lockedFixtures().isLocked(a));
    ASSERT_TRUE(ArchiveCommands::setGroupLock(ids(100, {g}), true));
    EXPECT_TRUE(scene->lockedFixtures().isLocked(a));
    EXPECT_TRUE(scene->lockedFixtures().isLocked(b));
    ASSERT_TRUE(ArchiveCommands::setGroupLock(ids(100, {g}), false));
    EXPECT_FALSE(scene->lockedFixtures().isLocked(b));
}

TEST_F(KELPlanSceneTest, VideoDisplayHidesGroups)
{
    const uint32_t a = create(1, {100, 100});
    const uint32_t g = addGroup({a});
    makeScene();
    auto setDisplay = [](uint8_t mode) {
        // The context has to exist before modifyObject and be committed afterwards; the scene
        // hears of the new display mode through that commit, with no direct call to it.
        Archive::ChangeContext context;
        auto properties = Archive::objectCast<ShowObjects::ProjectProperties>(
            Archive::modifyObject(0, ShowObjects::ProjectPropertiesId));
        properties->displayMode = mode;
        context.commit();
    };
    // Mode 2 takes the group items off the plan and mode 0 brings them back without the scene
    // being rebuilt.
    setDisplay(2);
    EXPECT_FALSE(scene->groupItem(g)->isVisible());
    setDisplay(0);
    EXPECT_TRUE(scene->groupItem(g)->isVisible());
}

TEST_F(KELPlanSceneTest, ClicksSelectOnReleaseAndDragsMoveTheSelectionInOneStep)
{
    const uint32_t a = create(1, {100, 100});
    const uint32_t b = create(2, {300, 100});
    const uint32_t c = create(3, {500, 100});
    makeScene();
    selection().selectFixtures(ids(2000, {a, b, c}), SelectionManager::ClearAndSelect);

    // A click on one of several selected fixtures leaves it alone, on the release.
    QTest::mousePress(port(), Qt::LeftButton, Qt::NoModifier, centreOf(b));
    // The press must not reduce the selection yet, because it may be the start of a drag of all
    // three fixtures. It is the release without movement that makes it a click and leaves b alone.
    EXPECT_EQ(selected(fixtureArray), (std::vector<uint64_t>{a, b, c}));
    QTest::mouseRelease(port(), Qt::LeftButton, Qt::NoModifier, centreOf(b));
    EXPECT_EQ(selected(fixtureArray), (std::vector<uint64_t>{b}));

    // Ctrl+click adds, Ctrl+click on a selected one removes it on release.
    click(centreOf(a), Qt::ControlModifier);
    EXPECT_EQ(selected(fixtureArray), (std::vector<uint64_t>{a, b}));
    click(centreOf(b), Qt::ControlModifier);
    EXPECT_EQ(selected(fixtureArray), (std::vector<uint64_t>{a}));

    // A drag from one selected fixture moves all selected ones, as one undo step.
    selection().selectFixtures(ids(2000, {a, c}), SelectionManager::ClearAndSelect);
    // The view is at one pixel per millimetre, so 50 pixels take a from 100 to 150 and c from 500
    // to 550. The five mouse moves merge into a single undo step, and b, lying between the two but
    // not selected, keeps its place.
    drag(centreOf(a), centreOf(a) + QPoint(50, 0));
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(layerOffset(a), QPointF(150, 100));
    EXPECT_EQ(layerOffset(c), QPointF(550, 100));
    EXPECT_EQ(layerOffset(b), QPointF(300, 100));
    EXPECT_EQ(selected(fixtureArray), (std::vector<uint64_t>{a, c}));
}

TEST_F(KELPlanSceneTest, BandOnEmptySpaceSelectsTheFixturesItCovers)
{
    const uint32_t a = create(1, {100, 100});
    const uint32_t b = create(2, {300, 100});
    create(3, {700, 100});
    makeScene();
    // The panels are 160 x 80 mm. The band from (50, 50) to (480, 250) covers the first, which
    // spans 100 to 260, and the second, 300 to 460, but not the third, which begins at 700.
    // Selecting changes nothing in the show, so the undo stack stays empty.
    drag(viewPoint(QPointF(50, 50)), viewPoint(QPointF(480, 250)));
    EXPECT_EQ(selected(fixtureArray), (std::vector<uint64_t>{a, b}));
    EXPECT_EQ(scene->mode(), KELPlanScene::Idle);
    EXPECT_EQ(stack.count(), 0);
}

TEST_F(KELPlanSceneTest, GroupsAreClickedWholeAndDraggedAsOneStep)
{
    const uint32_t a = create(1, {100, 100});
    const uint32_t b = create(2, {300, 100});
    const uint32_t g = addGroup({a, b});
    makeScene();
    // A plain click on a member selects its group and no fixture.
    click(centreOf(a));
    EXPECT_EQ(selected(groupArray), (std::vector<uint64_t>{g}));
    EXPECT_TRUE(selected(fixtureArray).empty());

    // A double click picks one member out of its group.
    m_clockStep = 10;
    click(centreOf(b));
    click(centreOf(b));
    m_clockStep = 1000;
    EXPECT_EQ(selected(fixtureArray), (std::vector<uint64_t>{b}));

    selection().selectGroup(g, SelectionManager::ClearAndSelect);
    const QPointF before = committed<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0)
                               ->groupTransformation(g).offset;
    drag(centreOf(a), centreOf(a) + QPoint(0, 40));
    EXPECT_EQ(stack.count(), 1);
    const QPointF after = committed<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0)
                              ->groupTransformation(g).offset;
    // The move is stored in the group's offset, (0, 40) further than before. The member's own
    // offset stays at (100, 100), as it is relative to the group; changing both would move the
    // fixture twice.
    EXPECT_EQ(after - before, QPointF(0, 40));
    EXPECT_EQ(layerOffset(a), QPointF(100, 100));
}

TEST_F(KELPlanSceneTest, DraggingAGroupsAnchorMovesItsRotationPoint)
{
    const uint32_t a = create(1, {100, 100});
    const uint32_t b = create(2, {300, 100});
    const uint32_t g = addGroup({a, b});
    makeScene();
    selection().selectGroup(g, SelectionManager::ClearAndSelect);
    KELPlanGroupAnchor *anchor = scene->groupItem(g)->anchor();
    ASSERT_TRUE(anchor->isVisible());
    const QPointF before = GeometryCache::instance().groupRotationCentre(g);
    // The drag starts on the anchor, which shows once the group is selected. It moves the rotation
    // point by (40, 30) as one undo step. The start is rounded to a view pixel, so the result may
    // be off by up to one millimetre.
    drag(viewPoint(anchor->scenePos()), viewPoint(anchor->scenePos()) + QPoint(40, 30));
    EXPECT_EQ(scene->mode(), KELPlanScene::Idle);
    EXPECT_EQ(stack.count(), 1);
    const QPointF after = GeometryCache::instance().groupRotationCentre(g);
    EXPECT_NEAR(after.x() - before.x(), 40, 1.0);
    EXPECT_NEAR(after.y() - before.y(), 30, 1.0);
    // The group itself stays.
    EXPECT_EQ(layerOffset(a), QPointF(100, 100));
}

TEST_F(KELPlanSceneTest, RightClickAsksForTheContextMenuWithTheSelection)
{
    const uint32_t a = create(1, {100, 100});
    makeScene();
    // The spy can store the signal's first argument only if its type is registered when the signal
    // is sent.
    qRegisterMetaType<PlanSelection>();
    QSignalSpy menu(scene.get(), &KELPlanScene::contextMenuRequested);
    selection().selectFixture(a, SelectionManager::ClearAndSelect);
    const QPoint at = centreOf(a);
    // The event carries the position twice, in the viewport and on the screen. The signal reports
    // the place in scene coordinates, so the test maps the viewport point before comparing them.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, port()->mapToGlobal(at));
    QCoreApplication::sendEvent(port(), &event);
    ASSERT_EQ(menu.count(), 1);
    const auto snapshot = menu.at(0).at(0).value<PlanSelection>();
    EXPECT_EQ(snapshot.kind, 1);
    EXPECT_TRUE(snapshot.ids.test(a));
    EXPECT_NEAR(menu.at(0).at(1).toPointF().x(), view->mapToScene(at).x(), 1.0);
}

TEST_F(KELPlanSceneTest, QuickAddressingNumbersCandidatesByClicks)
{
    const uint32_t online = create(1, {100, 100});
    const uint32_t pending = create(2, {300, 100});
    const uint32_t other = create(3, {500, 100});
    {
        Archive::ChangeContext context;
        // An online object under the same id makes this fixture count as addressed from the start
        // of the session; pending has none and still has to be clicked.
        Archive::addObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, online,
                           Archive::ObjectPtr(std::make_unique<ShowObjects::OnlineFixture>()));
        context.commit();
    }
    makeScene();
    QSignalSpy assigned(scene.get(), &KELPlanScene::quickAddressingNumberAssigned);
    QSignalSpy stopped(scene.get(), &KELPlanScene::quickAddressingStopRequested);
    scene->startQuickAddressing({{SmallShow::kPanelKey, ids(2000, {online, pending})}});
    EXPECT_EQ(scene->mode(), KELPlanScene::QuickAddressingMode);
    EXPECT_TRUE(scene->addressedFixtures().test(online));
    scene->onQuickAddressingFixtureChanged(SmallShow::kPanelKey, ids(2000, {pending, other}));
    // Highlight 1 stands for an addressed fixture, 2 for one still to address and 0 for none. The
    // last fixture gets 0 although it is named in the change, because it was not among the
    // candidates the session started with.
    EXPECT_EQ(scene->layerItem(online, 0)->highlight(), 1);
    EXPECT_EQ(scene->layerItem(pending, 0)->highlight(), 2);
    EXPECT_EQ(scene->layerItem(other, 0)->highlight(), 0);

    // A click on a fixture outside the session is swallowed: it sends no number. The click on the
    // candidate sends one and turns its highlight from 2 to 1. Neither click selects anything, as
    // the empty selection shows.
    click(centreOf(other));
    EXPECT_EQ(assigned.count(), 0);
    click(centreOf(pending));
    ASSERT_EQ(assigned.count(), 1);
    EXPECT_EQ(assigned.at(0).at(0).toInt(), 2);
    EXPECT_EQ(scene->layerItem(pending, 0)->highlight(), 1);
    EXPECT_TRUE(selected(fixtureArray).empty());

    // Placing a fixture ends the session.
    scene->startAddingFixture(SmallShow::kPanelKey, QSize(), 9);
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(scene->layerItem(pending, 0)->highlight(), 0);
    EXPECT_EQ(scene->mode(), KELPlanScene::PlacingMode);
}

// A click whose number the run gave to no device (another controller's device carries it) is
// taken back as the click is handled: the fixture keeps its "to address" look and stays out of
// those addressed; a later click that is taken marks it.
TEST_F(KELPlanSceneTest, AQuickAddressingClickRefusedKeepsTheFixtureToAddress)
{
    const uint32_t pending = create(2, {300, 100});
    makeScene();
    bool refuse = true;
    // Signal and receiver live in one thread, so this runs inside the click's own handling: the
    // refusal reaches the scene before click() returns. The flag is captured by reference, which
    // lets the test accept the same click later on.
    QObject::connect(scene.get(), &KELPlanScene::quickAddressingNumberAssigned, scene.get(), [&](int number) {
        if (refuse)
            scene->quickAddressingNumberRefused(number);
    });
    scene->startQuickAddressing({{SmallShow::kPanelKey, ids(2000, {pending})}});
    scene->onQuickAddressingFixtureChanged(SmallShow::kPanelKey, ids(2000, {pending}));
    ASSERT_EQ(scene->layerItem(pending, 0)->highlight(), 2);

    click(centreOf(pending));
    EXPECT_EQ(scene->layerItem(pending, 0)->highlight(), 2);
    EXPECT_FALSE(scene->addressedFixtures().test(pending));
    // The same change is reported again after the refusal. Had the click left the fixture among
    // the addressed ones, this update would draw it with highlight 1, even though no device has
    // its number.
    scene->onQuickAddressingFixtureChanged(SmallShow::kPanelKey, ids(2000, {pending}));
    EXPECT_EQ(scene->layerItem(pending, 0)->highlight(), 2) << "the next lit panel shows the fixture as done";

    refuse = false;
    click(centreOf(pending));
    EXPECT_EQ(scene->layerItem(pending, 0)->highlight(), 1);
    EXPECT_TRUE(scene->addressedFixtures().test(pending));
}

TEST_F(KELPlanSceneTest, DragTouchingALockedGroupNeverStarts)
{
    const uint32_t a = create(1, {100, 100});
    const uint32_t b = create(2, {300, 100});
    const uint32_t locked = create(3, {500, 100});
    // The last argument locks the new group, so its member is locked through the group and not by
    // a flag of its own.
    addGroup({locked}, QString(), true);
    makeScene();
    selection().selectFixtures(ids(2000, {a, b, locked}), SelectionManager::ClearAndSelect);
    ASSERT_TRUE(scene->lockedFixtures().isLocked(locked));
    // The press is on a, which is not locked itself. One locked fixture in the selection is enough
    // to stop the whole drag, so a doesn't move either and nothing reaches the undo stack.
    drag(centreOf(a), centreOf(a) + QPoint(50, 0));
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(layerOffset(a), QPointF(100, 100));

    // Keys neither move nor turn it.
    QTest::keyClick(port(), Qt::Key_Right);
    QTest::keyClick(port(), Qt::Key_R);
    EXPECT_EQ(stack.count(), 0);
}

TEST_F(KELPlanSceneTest, KeysMoveAndTurnTheSelection)
{
    // Far enough from the edges to stay inside the workspace through the moves and turns.
    const uint32_t a = create(1, {400, 300});
    makeScene();
    view->setFocus();
    selection().selectFixture(a, SelectionManager::ClearAndSelect);
    QSignalSpy visible(scene.get(), &KELPlanScene::ensureVisibleRect);
    struct Case
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QPointF moved;
    };
    // The steps follow from pitch 10: a plain arrow moves 10 mm, Shift a tenth of that, 1 mm, and
    // Alt the grid spacing times the pitch, so a spacing of 25 gives 250 mm. The Alt step is
    // worked out from the preference, as its value may differ between set-ups.
    const Case cases[] = {
        {"arrow steps one pitch", Qt::Key_Right, Qt::NoModifier, {10, 0}},
        {"Shift steps a tenth", Qt::Key_Down, Qt::ShiftModifier, {0, 1}},
        {"Alt steps the grid spacing", Qt::Key_Left, Qt::AltModifier,
         {-10.0 * PreferencesManager::instance()->value(PreferencesManager::PlanGridSpacing).toDouble(), 0}},
    };
    for (const Case &c : cases) {
        const QPointF before = layerOffset(a);
        QTest::keyClick(port(), c.key, c.modifiers);
        const QPointF moved = layerOffset(a) - before;
        EXPECT_NEAR(moved.x(), c.moved.x(), 1e-9) << c.name;
        EXPECT_NEAR(moved.y(), c.moved.y(), 1e-9) << c.name;
    }
    // Three presses send three requests to bring the rectangle into view. The second argument is
    // the edge hint, 2 for the move to the right.
    EXPECT_EQ(visible.count(), 3);
    EXPECT_EQ(visible.at(0).at(1).toInt(), 2); // moving right

    setPreference(PreferencesManager::PlanRotationShortcutR, 90);
    // The fixture is first set to 170 through a command. R then adds 90 to make 260, which wraps
    // to -100; the cast is needed to read the stored angle as a signed number.
    ASSERT_TRUE(ArchiveCommands::rotateFixtures({{a, {{0, int16_t(170)}}}}));
    QTest::keyClick(port(), Qt::Key_R);
    const auto fixture = committed<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, a);
    EXPECT_EQ(int16_t(fixture->presetLayerRotation(0, 0)), -100);
}

// Keys keep the selection to the 2000 x 1000 mm workspace as drags do: pressed against an edge,
// a 160 x 80 mm panel or a group of one ends on it, however far the steps would take it.
TEST_F(KELPlanSceneTest, KeysStopAtTheWorkspacesEdges)
{
    struct Case
    {
        const char *name;
        QPointF start;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int presses;
        QPointF moved; // of the stored offset: the fixture's, or its group's
        bool grouped;
        QVariant spacing; // a grid spacing given to the program first
    };
    // The expected moves follow from the panel's size. From 1700, 2000 - 160 - 1700 = 140 mm are
    // left, used up by 14 of the 30 plain steps or by cutting an Alt step short. Downwards it is
    // 1000 - 80 - 800 = 120. From 0.3 the first Shift step is cut from 1 to 0.3 and the second
    // moves nothing. The case that changes the spacing comes last, so the others run with the
    // spacing they found.
    const Case cases[] = {
        {"30 x Right from 1700 ends on the right edge", {1700, 20}, Qt::Key_Right, Qt::NoModifier, 30, {140, 0}},
        {"12 x Alt+Right from 1700 ends on the right edge", {1700, 120}, Qt::Key_Right, Qt::AltModifier, 12, {140, 0}},
        {"Alt+Left ends on the left edge", {100, 220}, Qt::Key_Left, Qt::AltModifier, 3, {-100, 0}},
        {"Alt+Up ends on the top edge", {300, 100}, Qt::Key_Up, Qt::AltModifier, 3, {0, -100}},
        {"Alt+Down ends on the bottom edge", {500, 800}, Qt::Key_Down, Qt::AltModifier, 3, {0, 120}},
        {"Shift+Left ends on the left edge", {0.3, 320}, Qt::Key_Left, Qt::ShiftModifier, 2, {-0.3, 0}},
        {"a group ends on the right edge", {1700, 420}, Qt::Key_Right, Qt::AltModifier, 12, {140, 0}, true},
        {"a spacing of -25 in the settings file steps by the default 25", {700, 520}, Qt::Key_Right, Qt::AltModifier,
         1, {250, 0}, false, gridSpacingFromSettingsFile(QStringLiteral("-25"))},
    };
    std::vector<uint32_t> fixtures;
    std::map<size_t, uint32_t> groups;
    for (const Case &c : cases) {
        // Fixtures are numbered from 1 in the order of the cases and share their index with them.
        // The groups are keyed by that same index, so a case without a group simply has no entry.
        fixtures.push_back(create(double(fixtures.size() + 1), c.start));
        if (c.grouped)
            groups[fixtures.size() - 1] = addGroup({fixtures.back()});
    }
    stack.clear();
    makeScene();
    view->setFocus();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        if (c.spacing.isValid())
            setPreference(PreferencesManager::PlanGridSpacing, c.spacing);
        // A grouped case has to read the group's offset: moving a group leaves its members' own
        // offsets unchanged, and the fixture's value would show no movement.
        const auto stored = [&] {
            if (!c.grouped)
                return layerOffset(fixtures[i]);
            return committed<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0)
                ->groupTransformation(groups[i])
                .offset;
        };
        if (c.grouped)
            selection().selectGroup(groups[i], SelectionManager::ClearAndSelect);
        else
            selection().selectFixture(fixtures[i], SelectionManager::ClearAndSelect);
        const QPointF before = stored();
        // More presses than needed are sent on purpose in most cases: the extra ones must leave
        // the selection on the edge, neither pushing it over nor moving it back.
        for (int press = 0; press < c.presses; ++press)
            QTest::keyClick(port(), c.key, c.modifiers);
        const QPointF moved = stored() - before;
        EXPECT_NEAR(moved.x(), c.moved.x(), 1e-9);
        EXPECT_NEAR(moved.y(), c.moved.y(), 1e-9);
    }
}

// R turns about the centre, as far as the workspace holds: a 160 x 80 mm panel in the
// workspace's corner, alone or as a group, would reach past the top edge once upright. The key
// is refused with the warning the Angle box gives, and nothing turns.
TEST_F(KELPlanSceneTest, TurnKeysRefuseATurnPastTheWorkspacesEdge)
{
    // Turned about its centre (85, 45), this panel would span y from -35 to 125, above the
    // workspace's top edge at 0. The grouped panel starts at the same height, with its centre at
    // (680, 45), and meets the same edge.
    const uint32_t a = create(1, {5, 5});
    const uint32_t b = create(2, {600, 5});
    const uint32_t group = addGroup({b});
    makeScene();
    view->setFocus();
    setPreference(PreferencesManager::PlanRotationShortcutR, 90);
    const struct
    {
        const char *name;
        std::function<void()> select;
        const char *title;
    } cases[] = {
        {"a fixture", [&] { selection().selectFixture(a, SelectionManager::ClearAndSelect); }, "Rotate Fixture Error"},
        {"a group", [&] { selection().selectGroup(group, SelectionManager::ClearAndSelect); }, "Rotate Group Error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.select();
        // The boxes are counted for each case, because the list keeps growing. The answer is
        // prepared before the key is sent: the key is handled inside keyClick, so the box opens
        // and has to be answered before that call returns.
        const size_t boxes = prompts->messages().size();
        prompts->press(QMessageBox::Ok);
        QTest::keyClick(port(), Qt::Key_R);
        ASSERT_EQ(prompts->messages().size(), boxes + 1) << "R turned past the edge without a word";
        EXPECT_EQ(prompts->messages().back().title, QString::fromLatin1(c.title));
        EXPECT_EQ(stack.count(), 0);
    }
    // Away from the edges the same key turns the fixture.
    ASSERT_TRUE(ArchiveCommands::moveFixture({{a, {{0, QPointF(500, 300)}}}}, -1, 0));
    selection().selectFixture(a, SelectionManager::ClearAndSelect);
    QTest::keyClick(port(), Qt::Key_R);
    EXPECT_EQ(int16_t(committed<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, a)->presetLayerRotation(0, 0)), 90);
}

TEST_F(KELPlanSceneTest, DroppedDevicesLayOutInRowsAndBecomeSelectedFixtures)
{
    // 400 x 200 mm: two 160 mm panels fit a row, the third starts the next.
    ShowValues::setCurrentCanvasSize(QSize(40, 20));
    makeScene();
    QVector<PanelDragRecord> records;
    for (int number : {11, 12, 13}) {
        PanelDragRecord record;
        record.type = SmallShow::kPanelKey;
        record.number = number;
        record.layerSizes = {QSize()};
        records.append(record);
    }
    QMimeData mime;
    mime.setData(QLatin1String(PanelDragPayload::mimeType), PanelDragPayload::write(records));
    const QPoint at = viewPoint(QPointF(0, 0));
    // Entering with the data reads the records and lays out one preview for each device; the drop
    // turns the previews into fixtures and takes them away. Both events are sent by hand, as a
    // real drag would need the system's drag loop.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(scene->devicePreviewCount(), 3);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port(), &drop);
    EXPECT_EQ(scene->devicePreviewCount(), 0);

    const std::vector<uint64_t> fixtures = selected(fixtureArray);
    ASSERT_EQ(fixtures.size(), 3u);
    // Distances are taken from the first fixture, so the test doesn't depend on where the drop
    // point puts the block. The second lies 160 to its right; the third would end at 480, past
    // 400, and so starts a row 80 further down.
    const QPointF first = layerOffset(uint32_t(fixtures[0]));
    EXPECT_EQ(layerOffset(uint32_t(fixtures[1])) - first, QPointF(160, 0));
    EXPECT_EQ(layerOffset(uint32_t(fixtures[2])) - first, QPointF(0, 80));
    // The drop keeps the order of the records: the third fixture carries the third number. All
    // three come from one undo step.
    EXPECT_EQ(SmallShow::committedNumber(uint32_t(fixtures[2])), 13);
    EXPECT_EQ(stack.count(), 1);

    // A damaged record refuses the whole drop.
    QByteArray damaged = PanelDragPayload::write(records);
    // Three bytes short, the last record can't be read whole. The first two are still complete,
    // yet no preview appears, so a drop is taken entirely or not at all.
    damaged.chop(3);
    QMimeData broken;
    broken.setData(QLatin1String(PanelDragPayload::mimeType), damaged);
    QDragEnterEvent refused(at, Qt::CopyAction, &broken, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(scene->devicePreviewCount(), 0);
}

// Module counts whose 32-bit product wraps to 0 still make a type modular: placed or dropped,
// its fixtures are drawn with their modules.
TEST_F(KELPlanSceneTest, ADroppedDeviceOfAWrappingModuleCountIsDrawnModular)
{
    const FixtureTypeKey key{0x7102, 1, 1, 0};
    FixtureTemplate wrapping = ShowObjectsTest::panelTemplate(key, "Wrapping", {{8, 8}});
    // 65536 x 65536 is 2 to the power of 32, which leaves 0 in 32 bits. A check on the product
    // would take this type for one without modules, so the two counts have to be looked at
    // separately or multiplied in a wider type.
    wrapping.modulesHorizontal = 65536;
    wrapping.modulesVertical = 65536;
    FixtureLibrary::instance().addShowTemplate(wrapping, ShowObjects::CURRENT_SHOW_VERSION);
    makeScene();
    PanelDragRecord record;
    record.type = key;
    record.number = 21;
    record.layerSizes = {QSize()};
    QMimeData mime;
    mime.setData(QLatin1String(PanelDragPayload::mimeType), PanelDragPayload::write({record}));
    const QPoint at = viewPoint(QPointF(0, 0));
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port(), &enter);
    ASSERT_EQ(scene->devicePreviewCount(), 1);
    int modular = 0;
    // The show has no fixtures, so the one modular item found can only be the preview of the
    // dragged device.
    for (QGraphicsItem *item : scene->items())
        modular += dynamic_cast<ModularPlanFixtureItem *>(item) ? 1 : 0;
    EXPECT_EQ(modular, 1);
    // Leaving without a drop must remove the previews, or they would stay on the plan with no
    // fixture behind them.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(port(), &leave);
    EXPECT_EQ(scene->devicePreviewCount(), 0);
}

TEST_F(KELPlanSceneTest, PlacingANewFixtureTurnsWithRAndCreatesItOnClick)
{
    makeScene();
    QSignalSpy added(scene.get(), &KELPlanScene::fixtureAdded);
    setPreference(PreferencesManager::PlanRotationShortcutR, 270);
    scene->startAddingFixture(SmallShow::kPanelKey, QSize(), 7);
    EXPECT_EQ(scene->mode(), KELPlanScene::PlacingMode);
    ASSERT_EQ(scene->newFixturePreview().size(), 1u);
    // The preview turns by 270 for each press: first to 270, then to 540, which loses 360 and
    // becomes 180. Placement angles stay within 0 to 359, unlike those of placed fixtures, which
    // run from -179 to 180.
    QTest::keyClick(port(), Qt::Key_R);
    EXPECT_EQ(scene->newFixtureRotation(), 270);
    QTest::keyClick(port(), Qt::Key_R);
    EXPECT_EQ(scene->newFixtureRotation(), 180);

    // The pointer is moved before the click so that the preview is already at the place where the
    // fixture is to be created.
    QTest::mouseMove(port(), viewPoint(QPointF(600, 400)));
    click(viewPoint(QPointF(600, 400)));
    ASSERT_EQ(added.count(), 1);
    // The show began without fixtures, so going through the whole array finds the new one without
    // knowing its id.
    const QList<uint32_t> all = [] {
        QList<uint32_t> list;
        auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID);
        while (it.next())
            list.append(it.current()->objectId());
        return list;
    }();
    ASSERT_EQ(all.size(), 1);
    const auto fixture = committed<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, all[0]);
    EXPECT_EQ(int16_t(fixture->presetLayerRotation(0, 0)), 180);
    EXPECT_EQ(SmallShow::committedNumber(all[0]), 7);
    // A click creates the fixture but leaves the placing mode on, so that another can follow; the
    // mode ends with stopAddingFixture.
    EXPECT_EQ(scene->mode(), KELPlanScene::PlacingMode);
    scene->stopAddingFixture();
    EXPECT_EQ(scene->mode(), KELPlanScene::Idle);
}

TEST_F(KELPlanSceneTest, FlexibleFixturesAskOnceAndRememberTheSettings)
{
    const FixtureTypeKey runKey{0x7101, 9, 1, 0};
    FixtureTemplate run = ShowObjectsTest::panelTemplate(runKey, "Run", {{1, 1}});
    run.layers[0].shape = FixtureTemplate::Shape_FLEXIBLE;
    FixtureFeature count, spacing;
    count.id = 10;
    count.rangeMin = 1;
    count.rangeMax = 100;
    spacing.id = 11;
    spacing.rangeMin = 20;
    spacing.rangeMax = 200;
    run.features = {count, spacing};
    // The template points to its features by id, 10 for the number of pixels and 11 for their
    // spacing. Their ranges are what the prompt is expected to offer as limits.
    run.flexiblePixelQuantityFeatureId = 10;
    run.flexiblePixelPitchFeatureId = 11;
    FixtureLibrary::instance().addShowTemplate(run, ShowObjects::CURRENT_SHOW_VERSION);
    makeScene();

    std::vector<FlexibleFixtureRequest> requests;
    // Without a value the answer stands for a cancelled prompt. The prompt captures it by
    // reference, so filling it in later changes what the next request gets back.
    std::optional<ShowObjects::FlexibleLayoutParams> answer;
    scene->setFlexibleFixturePrompt([&](const FlexibleFixtureRequest &request) {
        requests.push_back(request);
        return answer;
    });
    auto place = [&](double number, const QPointF &at) {
        scene->startAddingFixture(runKey, QSize(), number);
        QTest::mouseMove(port(), viewPoint(at));
        click(viewPoint(at));
        scene->stopAddingFixture();
    };

    // Cancelled: nothing is created and nothing remembered.
    place(1, {300, 300});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].minimumCount, 1);
    EXPECT_EQ(requests[0].maximumCount, 100);
    // The limits are not a plain copy of the features: the spacing may go down to 10 although the
    // feature begins at 20, while the suggested setting is 20. The count limits 1 and 100 and the
    // upper spacing 200 are the features' own.
    EXPECT_EQ(requests[0].minimumSpacing, 10);
    EXPECT_EQ(requests[0].maximumSpacing, 200);
    EXPECT_EQ(requests[0].settings.pixelSpacing, 20.0);
    EXPECT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), 0u);

    answer = ShowObjects::FlexibleLayoutParams();
    answer->pixelCount = 5;
    answer->pixelSpacing = 30;
    // The second prompt is answered and creates the first fixture. The third request then starts
    // from that answer, 5 pixels at a spacing of 30, so the operator needn't enter it again.
    place(2, {300, 300});
    EXPECT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), 1u);
    place(3, {600, 300});
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].settings.pixelCount, 5);
    EXPECT_EQ(requests[2].settings.pixelSpacing, 30.0);
}

TEST_F(KELPlanSceneTest, DoubleClickOnAFlexiblePixelEditsItsPixels)
{
    const FixtureTypeKey runKey{0x7101, 9, 2, 0};
    FixtureTemplate run = ShowObjectsTest::panelTemplate(runKey, "Run", {{1, 1}});
    run.layers[0].shape = FixtureTemplate::Shape_FLEXIBLE;
    FixtureLibrary::instance().addShowTemplate(run, ShowObjects::CURRENT_SHOW_VERSION);
    // The fixture is made here and not through create(), as that helper has no way to pass a pixel
    // count and spacing. The stack is cleared by hand for the same reason.
    ShowObjects::FixtureCreateInfo info = SmallShow::createInfo(1, {300, 300}, runKey);
    info.flexible.pixelCount = 5;
    info.flexible.pixelSpacing = 30;
    const QList<uint32_t> created = ArchiveCommands::createFixtures({info}, false);
    ASSERT_EQ(created.size(), 1);
    stack.clear();
    const uint32_t f = created[0];
    setPreference(PreferencesManager::PlanFixtureCoordinateToolTip, true);
    makeScene();
    PlanFixtureItem *item = scene->layerItem(f, 0);
    ASSERT_NE(item, nullptr);
    // This check has to stop the test if it fails, because the static_cast below is valid only for
    // an item of the flexible type.
    ASSERT_EQ(item->type(), PlanFixtureItem::FlexiType);
    const auto *flexible = static_cast<FlexiPlanFixtureItem *>(item);
    ASSERT_GE(flexible->pixels().size(), 2);
    // Pixel positions are in the item's own coordinates and must go through the scene to become a
    // point in the viewport.
    const QPoint pixel0 = viewPoint(item->mapToScene(QPointF(flexible->pixels()[0].x, flexible->pixels()[0].y)));

    m_clockStep = 10;
    click(pixel0);
    click(pixel0);
    m_clockStep = 1000;
    EXPECT_EQ(scene->mode(), KELPlanScene::PixelEditMode);
    EXPECT_EQ(scene->editedFlexibleItem(), flexible);
    // A double click on the pixel opens editing with the whole pixel array selected, and not just
    // the pixel that was hit.
    EXPECT_TRUE(selection().isSelected(pixelArray, SelectionManager::allIds));

    // Tab goes from pixel 0 to pixel 1. The tool tip counts from 1, so it names the same pixel as
    // 2.
    QTest::keyClick(port(), Qt::Key_Tab);
    EXPECT_EQ(flexible->currentPixel(), 1);
    EXPECT_TRUE(scene->toolTipText().startsWith("pixel: 2, ")) << scene->toolTipText().toStdString();

    // A press on empty space ends the editing.
    click(viewPoint(QPointF(1500, 800)));
    EXPECT_EQ(scene->mode(), KELPlanScene::Idle);
    EXPECT_EQ(scene->editedFlexibleItem(), nullptr);
    EXPECT_FALSE(selection().isSelected(pixelArray, SelectionManager::allIds));
}

TEST_F(KELPlanSceneTest, CoordinateToolTipFollowsADragOnlyWhenWanted)
{
    const uint32_t a = create(1, {100, 100});
    makeScene();
    selection().selectFixture(a, SelectionManager::ClearAndSelect);
    for (const bool wanted : {false, true}) {
        setPreference(PreferencesManager::PlanFixtureCoordinateToolTip, wanted);
        // Read anew in both rounds, because the first one leaves the fixture 30 mm further to the
        // right.
        const QPoint from = centreOf(a);
        QTest::mousePress(port(), Qt::LeftButton, Qt::NoModifier, from);
        // The moves are sent here and not through drag(), since the tool tip has to be checked
        // while the button is still down; after the release it is hidden in both rounds.
        for (int step = 1; step <= 3; ++step) {
            const QPoint at = from + QPoint(10 * step, 0);
            QMouseEvent move(QEvent::MouseMove, at, port()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(port(), &move);
        }
        EXPECT_EQ(scene->toolTipItem()->isVisible(), wanted) << wanted;
        QTest::mouseRelease(port(), Qt::LeftButton, Qt::NoModifier, from + QPoint(30, 0));
        EXPECT_FALSE(scene->toolTipItem()->isVisible());
    }
}

TEST_F(KELPlanSceneTest, BackgroundImageLiesAtItsScale)
{
    makeScene();
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto setProperties = [&](const QByteArray &bytes, double showSize, double imageSize) {
        Archive::ChangeContext context;
        auto properties = Archive::objectCast<ShowObjects::ProjectProperties>(
            Archive::modifyObject(0, ShowObjects::ProjectPropertiesId));
        properties->backgroundImage = bytes;
        properties->backgroundImageScale.showSize = showSize;
        properties->backgroundImageScale.imageSize = imageSize;
        context.commit();
    };
    setProperties(png, 200, 100);
    // The picture is 100 x 50 pixels and is scaled by showSize / imageSize: 200 / 100 doubles it
    // to 200 x 100, and 50 / 100 halves it to 50 x 25.
    EXPECT_EQ(scene->backgroundRect(), QRect(0, 0, 200, 100));
    setProperties(png, 50, 100);
    EXPECT_EQ(scene->backgroundRect(), QRect(0, 0, 50, 25));
    // Bytes that are no image leave no picture.
    setProperties(QByteArray("not a picture"), 50, 100);
    EXPECT_TRUE(scene->backgroundPixmap().isNull());
}

TEST_F(KELPlanSceneTest, ToolTipShowsPositionsInTheOperatorsUnits)
{
    makeScene();
    struct Case
    {
        unsigned units;
        QPointF position; // in the unit
        const char *text;
    };
    const Case cases[] = {
        {Pixels, {12, 3.5}, "x: 12; y: 3.50"},
        {Millimeters, {12, 3.5}, "x: 12.00mm; y: 3.50mm"},
    };
    for (const Case &c : cases) {
        setPreference(PreferencesManager::PlanPositionUnits, c.units);
        // At pitch 10 a millimetre is 0.1 pixel. The tool tip takes millimetres, so 12 pixels are
        // passed in as 120. Whole pixel values show without decimals, while millimetres keep two
        // even when whole.
        const double perMm = c.units == Pixels ? 0.1 : 1.0;
        scene->positionToolTip(c.position / perMm);
        EXPECT_EQ(scene->toolTipText(), c.text) << c.units;
    }
    setPreference(PreferencesManager::PlanPositionUnits, Millimeters);
    // The pixel's index is 4 and its text says 5, as the operator counts from 1.
    scene->fixtureToolTip(QPointF(1, 2), 4);
    EXPECT_EQ(scene->toolTipText(), "pixel: 5, x: 1.00mm; y: 2.00mm");
}

} // namespace

namespace {

class KELPlanSceneHoverTest : public KELPlanSceneTest
{
protected:
    void hover(const QPointF &scenePos)
    {
        const QPoint at = viewPoint(scenePos);
        // No button is held in this event, which makes it a hover and not part of a drag.
        QMouseEvent move(QEvent::MouseMove, at, port()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(port(), &move);
    }
    void setDisplay(uint8_t mode)
    {
        Archive::ChangeContext context;
        auto properties = Archive::objectCast<ShowObjects::ProjectProperties>(
            Archive::modifyObject(0, ShowObjects::ProjectPropertiesId));
        properties->displayMode = mode;
        context.commit();
    }
};

TEST_F(KELPlanSceneHoverTest, HoverDimsAFixtureOnlyWhileItsCopyIsLarger)
{
    const uint32_t a = create(1, {100, 100});
    setPreference(PreferencesManager::EnableMagnifiedFixtures, true);
    makeScene();
    PlanFixtureItem *item = scene->layerItem(a, 0);
    const QPointF centre = item->sceneBoundingRect().center();

    // At full size the copy is no larger: nothing dims.
    hover(centre);
    // Grabbing the view paints it, and the small move after it gives the scene a second hover
    // event once something has been drawn. The opacity is checked after both.
    view->grab();
    hover(centre + QPointF(1, 0));
    EXPECT_EQ(item->opacity(), 1.0);

    // Far out, the copy is larger than the fixture on screen.
    view->scale(0.02, 0.02);
    view->centerOn(centre);
    hover(centre);
    view->grab();
    hover(centre + QPointF(1, 0));
    EXPECT_TRUE(scene->magnifier().isActive());
    EXPECT_DOUBLE_EQ(item->opacity(), 0.1);
    // Empty space far from the fixture switches the magnifier off and must give the fixture its
    // full opacity back; otherwise it would stay faint at 0.1.
    hover(QPointF(1900, 900));
    EXPECT_FALSE(scene->magnifier().isActive());
    EXPECT_DOUBLE_EQ(item->opacity(), 1.0);

    // Over live video the magnifier stays off, unless a calibration page shows the plan.
    setDisplay(2);
    EXPECT_FALSE(scene->magnifier().isEnabled());
    scene->setPageModeActive(true);
    scene->setFixtureAdjusterMode(false);
    // Going to mode 1 and back to 2 makes the display mode change again, so the scene decides on
    // the magnifier with the page mode now active.
    setDisplay(1);
    setDisplay(2);
    EXPECT_TRUE(scene->magnifier().isEnabled());
}

TEST_F(KELPlanSceneHoverTest, BackgroundShowsWorkspaceActiveAreaAndEmptyVideo)
{
    makeScene();
    {
        Archive::ChangeContext context;
        auto preset = Archive::objectCast<ShowObjects::CapturePreset>(Archive::modifyObject(
            ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0));
        ShowObjects::VideoCaptureProperties video;
        // Both areas are in pixels: 40 x 20 at pitch 10 give the 400 x 200 mm checked below.
        video.inputArea = QRect(0, 0, 40, 20);
        video.activeArea = QRect(0, 0, 40, 20);
        preset->setVideoProperties(video);
        context.commit();
    }
    EXPECT_EQ(scene->activeAreaMm(), QRectF(0, 0, 400, 200));
    auto colourAt = [&](const QPointF &scenePos) {
        QImage image(1, 1, QImage::Format_ARGB32);
        QPainter painter(&image);
        // One scene unit is drawn into a picture of a single pixel, which gives the colour at that
        // point without a window. The painter has to end before the picture is read.
        scene->render(&painter, QRectF(0, 0, 1, 1), QRectF(scenePos, QSizeF(1, 1)));
        painter.end();
        return image.pixelColor(0, 0);
    };
    const PlanColourScheme scheme = PlanColourScheme::dark();
    // The three points lie outside the workspace, inside it but beyond the active area, and inside
    // the active area, so each shows a different layer of the background.
    EXPECT_EQ(colourAt({-50, -50}), scheme.colour(PlanColourScheme::LiveOutsideRole));
    EXPECT_EQ(colourAt({1000, 500}), scheme.colour(PlanColourScheme::WorkspaceRole));
    EXPECT_EQ(colourAt({300, 150}), scheme.colour(PlanColourScheme::PlanBackgroundRole));
    // Live video without a frame: the active area shows the empty-video colour.
    setDisplay(2);
    EXPECT_NE(colourAt({303, 153}), scheme.colour(PlanColourScheme::PlanBackgroundRole));

    // With a frame: the frame at 0.3 over the workspace, copied from the engine's snapshot.
    struct RedFrame : PlanVideoSource
    {
        QImage capturedFrame() const override
        {
            QImage frame(40, 20, QImage::Format_RGB888);
            frame.fill(Qt::red);
            return frame;
        }
    } video;
    // The scene gets a plain pointer to a local object. It is taken back as soon as the colour has
    // been read, so that no later painting reaches the source after it has gone.
    setPlanVideoSource(&video);
    const QColor workspace = scheme.colour(PlanColourScheme::WorkspaceRole);
    const QColor tinted = colourAt({303, 153});
    setPlanVideoSource(nullptr);
    // Red at 0.3 adds 76.5 to 0.7 of the workspace's red. The frame has no green, so that channel
    // is just the workspace's at 0.7. The 2 allows for rounding in the blend.
    EXPECT_NEAR(tinted.red(), 0.3 * 255 + 0.7 * workspace.red(), 2);
    EXPECT_NEAR(tinted.green(), 0.7 * workspace.green(), 2);

    // Another scheme repaints with its own colours.
    setDisplay(0);
    scene->setColourScheme(PlanColourScheme::light());
    EXPECT_EQ(colourAt({1000, 500}), PlanColourScheme::light().colour(PlanColourScheme::WorkspaceRole));
    EXPECT_EQ(scene->gridColour(), PlanColourScheme::light().colour(PlanColourScheme::SetupForegroundRole));
}

} // namespace
