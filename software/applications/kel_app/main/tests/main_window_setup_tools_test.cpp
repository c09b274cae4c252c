// The tools an open show brings to the Setup page: quick addressing, the global screen
// settings, the show information and the device panels' links.

#include "kel_app/main/tests/main_window_fixture.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/group_commands.h"
#include "kel_app/archive_commands/ungroup_commands.h"
#include "kel_app/widgets/device_setup/device_actions.h"
#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "kel_app/widgets/device_setup/quick_addressing_tool.h"
#include "kel_app/widgets/device_setup/quick_addressing_widget.h"
#include "kel_app/widgets/device_setup/show_info_widget.h"
#include "kel_app/widgets/devices/device_properties_widget.h"
#include "kel_app/widgets/dialogs/firmware_reload_dialog.h"
#include "kel_app/widgets/fixtures/fixture_dispenser.h"
#include "kel_app/widgets/fixtures/flexible_fixture_dialog.h"
#include "kel_app/widgets/fixture_types/variable_size_dialog.h"
#include "fixture_types_model.h"
#include "kel_plan_scene.h"
#include "kel_plan_view.h"
#include "node_tree_model.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_support/test_templates.h"

#include <QListView>
#include <QPointer>
#include <QSpinBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QUndoStack>
#include <functional>

using namespace MainWindowTesting;

namespace {

// Looks the scene up on each call, because the Setup page is taken away with its show and a kept
// pointer would dangle. The result is null if the page has no plan view or the view holds another
// kind of scene.
KELPlanScene *setupScene()
{
    auto *view = window()->page(MainWindow::SetupPage)->findChild<KelPlanView *>();
    return view ? dynamic_cast<KELPlanScene *>(view->planScene()) : nullptr;
}

// Commits a device of the small show's panel type under the given id. Tests that need several
// devices have to give different ids; the selection and the patch refer to the device by that id
// and not by its address.
void addDevice(uint32_t id, uint64_t address)
{
    Archive::ChangeContext context;
    auto node = std::make_unique<ShowObjects::Node>();
    node->typeKey = SmallShow::kPanelKey;
    node->address = address;
    // The length is given because the first byte is zero: taken as a C string, the value would end
    // there and be empty.
    node->currentFeatureValues[0] = QByteArray("\x00\x07", 2);
    // This is the text that Device Properties shows as the serial number of the device.
    node->currentFeatureValues[1] = QByteArrayLiteral("SN7");
    Archive::addObject(ShowObjects::NODE_ARRAY_ID, id, Archive::ObjectPtr(std::move(node)));
    context.commit();
}

} // namespace

TEST_F(MainWindowEditTest, AnOpenShowCarriesTheSetupToolsAndClosingTakesThemAway)
{
    MainWindow *w = window();
    // QPointers are used for the parts that belong to the show, since each turns null when its
    // widget is destroyed and can be tested after the pages are closed.
    QPointer<ShowInfoWidget> info = w->statusBar()->findChild<ShowInfoWidget *>();
    ASSERT_TRUE(info);
    // The positions compared next are settled by the status bar's layout, which needs its pending
    // events processed first.
    QCoreApplication::processEvents();
    EXPECT_LT(info->x(), w->deviceStatusIcon()->x()) << "the show information leads the status bar";
    EXPECT_TRUE(w->page(MainWindow::SetupPage)->findChild<PanelSettingsWidget *>()) << "the global screen settings";
    QPointer<QuickAddressingTool> tool = w->quickAddressingTool();
    QPointer<QuickAddressingWidget> bar = w->quickAddressingBar();
    ASSERT_TRUE(tool);
    ASSERT_TRUE(bar);
    // The bar is built together with the pages but stays hidden until a run starts. isHidden()
    // tells this from a bar that is invisible just because its parent is not shown.
    EXPECT_TRUE(bar->isHidden());

    w->closePages();
    EXPECT_FALSE(info);
    EXPECT_FALSE(tool);
    EXPECT_FALSE(bar);
    EXPECT_FALSE(w->action(QStringLiteral("Quick Addressing Tool"))->isEnabled());
}

// The global screen settings exist once and sit in the panel-settings holder of the page
// being shown; they still follow preset 0 from the Live page, and closing the show while they
// are there takes them away with that page.
TEST_F(MainWindowEditTest, TheGlobalScreenSettingsFollowTheShownPage)
{
    MainWindow *w = window();
    QPointer<PanelSettingsWidget> panel = w->page(MainWindow::SetupPage)->findChild<PanelSettingsWidget *>();
    ASSERT_TRUE(panel);
    // View and page are not one to one: VideoInput is shown on the Live page. The last step
    // therefore changes the view but not the page, and the panel has to stay where it is.
    const struct
    {
        MainWindow::View view;
        MainWindow::Page page;
    } steps[] = {{MainWindow::Live, MainWindow::LivePage},
                 {MainWindow::Setup, MainWindow::SetupPage},
                 {MainWindow::VideoInput, MainWindow::LivePage},
                 {MainWindow::Live, MainWindow::LivePage}};
    for (const auto &step : steps) {
        SCOPED_TRACE(int(step.view));
        w->setView(step.view);
        QCoreApplication::processEvents();
        ASSERT_TRUE(panel) << "moved, not made anew";
        EXPECT_EQ(panel->parentWidget()->objectName(), QStringLiteral("panelSettingsHolder"));
        EXPECT_TRUE(w->page(step.page)->isAncestorOf(panel));
        EXPECT_TRUE(panel->isVisible());
        // One panel in the whole page stack means that it was moved and that no copy stayed behind
        // on the page it left.
        EXPECT_EQ(w->pageStack()->findChildren<PanelSettingsWidget *>().size(), 1);
    }

    {
        Archive::ChangeContext context;
        auto preset = Archive::objectCast<ShowObjects::CapturePreset>(
            Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0));
        ASSERT_TRUE(preset);
        // Starts from the properties the preset already has, or from defaults if it has none, so
        // that brightness is the one value this change sets on its own.
        ShowObjects::GlobalScreenProperties global =
            preset->getGlobalProperties() ? *preset->getGlobalProperties() : ShowObjects::GlobalScreenProperties();
        global.maxBrightness = 37;
        preset->setGlobalProperties(global);
        context.commit();
    }
    // The Live page is still shown from the last step, so the new value has to reach the panel
    // away from the Setup page where it was built.
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->content()->brightnessSpinBox()->value(), 37) << "a change of preset 0 reaches the panel on the Live page";

    closeShow();
    // The panel sits on the Live page at this point and goes with it, although it was first built
    // on the Setup page.
    EXPECT_FALSE(panel);
    // A second show builds the panel anew on its Setup page; it moves as before.
    openShow();
    QPointer<PanelSettingsWidget> again = w->page(MainWindow::SetupPage)->findChild<PanelSettingsWidget *>();
    ASSERT_TRUE(again);
    w->setView(MainWindow::Live);
    EXPECT_TRUE(w->page(MainWindow::LivePage)->isAncestorOf(again));
}

// The tool is offered on the Setup page of a show with fixtures; a run that finds no device
// says so once (the tool also reports the empty run as finished) and leaves the plan, the bar
// and Light All as they were.
TEST_F(MainWindowEditTest, QuickAddressingNeedsAFixtureAndEndsWhenNoDeviceWaits)
{
    MainWindow *w = window();
    QAction *quick = w->action(QStringLiteral("Quick Addressing Tool"));
    QAction *lightAll = appUnderTest()->deviceActions()->lightAllAction();
    EXPECT_FALSE(quick->isEnabled()) << "no fixture to address";
    // Adding the first fixture enables the action without a change of view or a new selection.
    addFixture(1, {0, 0});
    EXPECT_TRUE(quick->isEnabled());
    w->setView(MainWindow::Live);
    EXPECT_FALSE(quick->isEnabled());
    w->setView(MainWindow::Setup);

    // The answer is prepared before the trigger, since the message comes up while trigger() is
    // still running.
    prompts->press(QMessageBox::Ok);
    const size_t before = prompts->messages().size();
    quick->trigger();
    // Exactly one more message is expected. A second one would mean that the end of the empty run
    // was reported on top of the missing devices.
    ASSERT_EQ(prompts->messages().size(), before + 1);
    EXPECT_EQ(prompts->messages().back().text, QStringLiteral("No unconfigured devices found on the network."));
    EXPECT_FALSE(w->quickAddressingActive());
    EXPECT_TRUE(w->quickAddressingBar()->isHidden());
    EXPECT_NE(setupScene()->mode(), int(KELPlanScene::QuickAddressingMode));
    EXPECT_TRUE(lightAll->isEnabled());
}

// The tool's run drives the Setup plan and Light All; its end is reported once.
TEST_F(MainWindowEditTest, QuickAddressingRunsOnThePlanAndReportsItsEnd)
{
    MainWindow *w = window();
    QuickAddressingTool *tool = w->quickAddressingTool();
    ASSERT_TRUE(tool);
    QAction *lightAll = appUnderTest()->deviceActions()->lightAllAction();
    // The tool's signals are emitted by hand, so the window's reactions can be tested without
    // devices on the network. The list of pending fixtures is empty because only the change of
    // mode matters here.
    emit tool->quickAddressStarted(PendingFixtures{});
    EXPECT_EQ(setupScene()->mode(), int(KELPlanScene::QuickAddressingMode));
    EXPECT_FALSE(lightAll->isEnabled());
    emit tool->quickAddressStopped();
    EXPECT_NE(setupScene()->mode(), int(KELPlanScene::QuickAddressingMode));
    EXPECT_TRUE(lightAll->isEnabled());

    prompts->press(QMessageBox::Ok);
    // The count is taken after quickAddressStopped, so the one new message belongs to finished
    // alone. Stopping resets the plan and Light All, while finished brings the report.
    const size_t before = prompts->messages().size();
    emit tool->finished();
    ASSERT_EQ(prompts->messages().size(), before + 1);
    EXPECT_EQ(prompts->messages().back().title, QStringLiteral("Quick Address"));
    EXPECT_EQ(prompts->messages().back().text, QStringLiteral("Finished addressing devices.  No more devices were found."));
}

TEST_F(MainWindowEditTest, DevicePanelsFollowTheViewAndTheSelection)
{
    MainWindow *w = window();
    // Setup comes last so that its 0 shows the flags of the views before it being cleared. It also
    // leaves the window on the page whose Device Properties are checked next.
    const struct
    {
        MainWindow::View view;
        int flags;
    } views[] = {{MainWindow::CalibTweaker, 15}, {MainWindow::EdgeCompensation, 69}, {MainWindow::Setup, 0}};
    for (const auto &row : views) {
        w->setView(row.view);
        EXPECT_EQ(int(NodeTreeModel::instance()->displayFlags()), row.flags) << int(row.view);
    }

    auto *properties = w->page(MainWindow::SetupPage)->findChild<DevicePropertiesWidget *>();
    ASSERT_TRUE(properties);
    addDevice(3, 0x0000A1B2C3D4E5F6ull);
    // ClearFirst makes the device the whole selection, so the panel has one device to show.
    KELSelectionManager::instance()->selectNode(3, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    EXPECT_EQ(properties->serialText(), QStringLiteral("SN7")) << "Device Properties shows the selected device";

    // The test library holds no firmware, which keeps the button off; and the device network
    // knows no device of this show, so the dialog has nothing to list.
    EXPECT_FALSE(properties->reloadFirmwareButton()->isEnabled());
    // A click on a disabled button does nothing, so it is enabled by hand to reach the dialog
    // behind it.
    properties->reloadFirmwareButton()->setEnabled(true);
    // answerModal returns the name of the dialog that came up during the click, which is how the
    // tests below recognise theirs too.
    EXPECT_EQ(answerModal([properties] { properties->reloadFirmwareButton()->click(); }),
              QStringLiteral("FirmwareReloadDialog"));
}

// Ctrl+T swaps a selected fixture for the device patched to it.
TEST_F(MainWindowEditTest, ToggleFixtureDeviceSelectionSwapsToThePatchedDevice)
{
    MainWindow *w = window();
    const uint32_t fixture = addFixture(1, {0, 0});
    addDevice(3, 0x0000A1B2C3D4E5F7ull);
    {
        Archive::ChangeContext context;
        // The patch is a record of its own, stored under the fixture's id and naming the device in
        // nodeId. Here it joins fixture 1 to device 3.
        auto online = std::make_unique<ShowObjects::OnlineFixture>();
        online->nodeId = 3;
        Archive::addObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, fixture, Archive::ObjectPtr(std::move(online)));
        context.commit();
    }
    // The tree gathers changes and applies them later. Flushing makes it hold the new device and
    // its patch before the key is pressed.
    NodeTreeModel::instance()->flushPendingChanges();
    select({fixture});
    w->activateWindow();
    // Qt runs a window's shortcuts while that window is active, so the key press has to wait for
    // the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(KELSelectionManager::instance()->kind(), KELSelectionManager::DeviceKind);
    // The kind alone would accept another device, so the id is checked as well.
    EXPECT_TRUE(KELSelectionManager::instance()->isSelected(ShowObjects::NODE_ARRAY_ID, 3));
}

// A diagnostics dump written by the video engine leaves the display's output mode alone.
TEST_F(MainWindowTest, ADiagnosticsDumpKeepsTheOutputMode)
{
    MainWindow *w = window();
    openShow();
    QAction *blackout = w->videoModeControl()->blackoutAction();
    blackout->trigger();
    ASSERT_TRUE(blackout->isChecked());
    VideoEvent dump(VideoEvent::DiagnosticsDumpWritten, QVariant(0));
    // sendEvent delivers at once and does not take ownership, which is why the event can live on
    // the stack, unlike one given to postEvent.
    QCoreApplication::sendEvent(appUnderTest(), &dump);
    EXPECT_TRUE(blackout->isChecked());
    blackout->trigger();
    closeShow();
}

// Choosing a type's "custom" entry in the fixture library asks for its size; the size given
// is placed, and "Add to library" adds it to the list.
TEST_F(MainWindowEditTest, ACustomEntryAsksForTheSizeToPlace)
{
    auto *dispenser = window()->page(MainWindow::SetupPage)->findChild<FixtureDispenser *>();
    ASSERT_TRUE(dispenser);
    QAbstractItemModel *types = dispenser->typeList()->model();
    // Finds entries by their type role and not by their text, and reads the model anew on each
    // call. Qt promises the returned indexes only until the model changes, so the stored sizes are
    // counted again at the end and not taken from an earlier list.
    const auto rowsOf = [types](FixtureTypesModel::EntryType entry) {
        QModelIndexList rows;
        for (int row = 0; row < types->rowCount(); ++row) {
            const QModelIndex index = types->index(row, 0);
            if (index.data(FixtureTypesModel::EntryTypeRole).value<FixtureTypesModel::EntryType>() == entry)
                rows << index;
        }
        return rows;
    };
    const QModelIndexList custom = rowsOf(FixtureTypesModel::CustomOption);
    if (custom.isEmpty())
        GTEST_SKIP() << "the installed library has no type of variable size";
    const int stored = rowsOf(FixtureTypesModel::StoredCustomSize).size();
    QSignalSpy placing(dispenser, &FixtureDispenser::startAddingFixture);

    // The empty handler and the false leave the dialog's values alone and cancel it.
    EXPECT_EQ(answerModal([&] { dispenser->typeList()->setCurrentIndex(custom.first()); }, {}, false),
              QStringLiteral("VariableSizeDialog"));
    EXPECT_TRUE(placing.isEmpty()) << "Cancel places nothing";
    // With the selection cleared, choosing the same entry again is a new selection, and so the
    // second attempt below opens the dialog once more.
    EXPECT_FALSE(dispenser->typeList()->selectionModel()->hasSelection());

    QSize chosen;
    const auto answer = [&chosen](QDialog *dialog) {
        auto *size = qobject_cast<VariableSizeDialog *>(dialog);
        // A type may vary in one direction only, so the width box can be missing. One step above
        // the minimum differs from the smallest size the box allows.
        if (size->widthBox())
            size->widthBox()->setValue(size->widthBox()->minimum() + 1);
        size->addToLibraryBox()->setChecked(true);
        // A size the dialog does not give becomes 0, and the comparisons below skip a 0. With a
        // width of 101 and no height, chosen is 101 by 0 and just the width is checked.
        chosen = QSize(int(size->customWidth().value_or(0)), int(size->customHeight().value_or(0)));
    };
    EXPECT_EQ(answerModal([&] { dispenser->typeList()->setCurrentIndex(custom.first()); }, answer, true),
              QStringLiteral("VariableSizeDialog"));
    ASSERT_EQ(placing.size(), 1);
    // The size is the second argument of startAddingFixture.
    const QSize placed = placing.first().at(1).toSize();
    if (chosen.width() > 0)
        EXPECT_EQ(placed.width(), chosen.width());
    if (chosen.height() > 0)
        EXPECT_EQ(placed.height(), chosen.height());
    EXPECT_EQ(rowsOf(FixtureTypesModel::StoredCustomSize).size(), stored + 1) << "added to the library";
    // Accepting the dialog started the placing of a fixture, and this ends it so that the plan is
    // not left waiting for a click.
    dispenser->cancelAdding();
}

// Placing a flexible fixture on the Setup plan asks for its pixel layout in the
// "Add Flexible Fixture" dialog; Cancel places nothing, OK places the fixture as asked.
TEST_F(MainWindowEditTest, PlacingAFlexibleFixtureAsksForItsLayout)
{
    const FixtureTypeKey runKey{0x7102, 9, 1, 0};
    FixtureTemplate run = ShowObjectsTest::panelTemplate(runKey, "Run", {{1, 1}});
    // The flexible shape is what makes the plan ask for a layout. The quantity and pitch ids set
    // below have to match the ids of the two features, 10 and 11, for the dialog to find their
    // ranges.
    run.layers[0].shape = FixtureTemplate::Shape_FLEXIBLE;
    FixtureFeature count, spacing;
    count.id = 10;
    count.rangeMin = 1;
    count.rangeMax = 100;
    spacing.id = 11;
    spacing.rangeMin = 20;
    spacing.rangeMax = 200;
    run.features = {count, spacing};
    run.flexiblePixelQuantityFeatureId = 10;
    run.flexiblePixelPitchFeatureId = 11;
    // The scene is given just the key, so the template has to be in the library before placing
    // starts.
    FixtureLibrary::instance().addShowTemplate(run, ShowObjects::CURRENT_SHOW_VERSION);
    KELPlanScene *scene = setupScene();
    ASSERT_TRUE(scene);
    auto *view = window()->page(MainWindow::SetupPage)->findChild<KelPlanView *>();
    const uint32_t before = Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID);
    // Sends the mouse to the viewport, which is the widget that receives a graphics view's input.
    // The scene point is mapped on each call, so the click still lands on it if the view has
    // scrolled or zoomed in between.
    const auto place = [&] {
        const QPoint at = view->mapFromScene(QPointF(300, 300));
        QTest::mouseMove(view->viewport(), at);
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };

    scene->startAddingFixture(runKey, QSize(), 900);
    // Cancel drops this one fixture but not the placing itself: the next click asks again without
    // another startAddingFixture.
    EXPECT_EQ(answerModal(place, {}, false), QStringLiteral("FlexibleFixtureDialog"));
    EXPECT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), before) << "Cancel places nothing";

    const auto answer = [](QDialog *dialog) {
        auto *flexible = qobject_cast<FlexibleFixtureDialog *>(dialog);
        ASSERT_TRUE(flexible);
        // The limit of 100 is the rangeMax of the count feature, so the dialog takes its range
        // from the template.
        EXPECT_EQ(flexible->pixelCountBox()->maximum(), 100);
        flexible->pixelCountBox()->setValue(7);
    };
    EXPECT_EQ(answerModal(place, answer, true), QStringLiteral("FlexibleFixtureDialog"));
    // Placing goes on after an accepted fixture too, so it is ended here before the result is
    // counted.
    scene->stopAddingFixture();
    ASSERT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), before + 1);
    auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID);
    // Starting at -1 tells a fixture that was not found from one that was placed without pixels.
    int pixels = -1;
    while (it.next()) {
        const auto fixture = Archive::objectCast<ShowObjects::Fixture>(it.current());
        // The new fixture's id is not known here, so it is found by its type key, which this test
        // alone gives to a fixture.
        if (fixture && fixture->fixTypeKey == runKey)
            pixels = fixture->flexiFixInfo.pixels.size();
    }
    EXPECT_EQ(pixels, 7);
}

// The device tree's patch marks after Group, Ungroup and every undo and redo are the marks of
// a tree built fresh from the show: a fixture that leaves a patched group is free to patch, a
// group made with a patched fixture shows it.
TEST_F(MainWindowEditTest, TheDeviceTreesPatchMarksAreTheShowsAfterGroupAndUngroup)
{
    const uint32_t a = addFixture(1), b = addFixture(2, {200, 0}), c = addFixture(3, {400, 0}), d = addFixture(4, {600, 0});
    const uint32_t pair = addGroup({a, b}, QStringLiteral("Pair"));
    // Three cases are set up: a and b are patched through their group, c has a control of its own,
    // and d has none.
    addColourControl(ShowObjects::GROUP_ARRAY_ID, pair);
    addMotionControl(ShowObjects::FIXTURE_ARRAY_ID, c);
    NodeTreeModel *tree = NodeTreeModel::instance();
    ASSERT_TRUE(tree);
    tree->flushPendingChanges();

    // Writes the marks as one text, such as " fixture 1:0 group 5:none", so that a failed
    // comparison shows which item differs. An item the tree lacks reads "none" and is not skipped.
    const auto marks = [&](const NodeTreeModel &model) {
        std::string text;
        for (const uint32_t id : {a, b, c, d}) {
            const NodeTreeLogicalFixtureItem *item = model.fixtureItem(id);
            text += " fixture " + std::to_string(id) + ":" + (item ? std::to_string(item->patchFlags) : "none");
        }
        // The groups come from the archive and not from the model, so a group missing from the
        // tree shows up as "none". A group left in the tree after it was deleted would not be
        // listed.
        for (auto it = Archive::iterate(ShowObjects::GROUP_ARRAY_ID); it.next();) {
            const NodeTreeGroupItem *item = model.groupItem(uint32_t(it.current()->objectId()));
            text += " group " + std::to_string(it.current()->objectId()) + ":" + (item ? std::to_string(item->patchFlags) : "none");
        }
        return text;
    };
    // The expected marks come from a second model rebuilt from the archive, so the test needs no
    // flag values of its own and compares updating in steps with building from nothing.
    const auto fresh = [&] {
        NodeTreeModel built(0);
        built.rebuild();
        return marks(built);
    };
    // Both trees have to agree before the first step, or a difference found later could not be
    // blamed on a command.
    ASSERT_EQ(marks(*tree), fresh());

    GroupCreateInfo newGroup;
    newGroup.fixtureIds = SmallShow::ids(2000, {c, d});
    struct Step
    {
        const char *what;
        // Each command is made when its step runs, so it is built on the show as the step before
        // left it.
        std::function<ArchiveCommand *()> command;
    };
    const Step steps[] = {
        {"a ungrouped", [&] { return new UngroupFixturesCommand(SmallShow::ids(2000, {a})); }},
        {"c and d grouped", [&] { return new CreateGroupsCommand({newGroup}); }},
    };
    // Undoing stops at this index, so whatever the stack held before the steps stays in place.
    const int start = stack.index();
    for (const Step &step : steps) {
        ASSERT_TRUE(ArchiveCommands::execute(step.command())) << step.what;
        tree->flushPendingChanges();
        EXPECT_EQ(marks(*tree), fresh()) << step.what;
    }
    // Comparing two trees would miss a mistake that both make, so this one mark is also checked
    // against a fixed value.
    EXPECT_EQ(tree->fixtureItem(a)->patchFlags, 0u) << "a is in no group and has no control";
    while (stack.index() > start) {
        // The name is read before the undo, because afterwards undoText() names the command below
        // it.
        const std::string what = "undo " + stack.undoText().toStdString();
        ArchiveCommands::undo();
        tree->flushPendingChanges();
        EXPECT_EQ(marks(*tree), fresh()) << what;
    }
    // A new command discards what could be redone, so this loop replays the steps undone above, in
    // their first order.
    while (stack.canRedo()) {
        const std::string what = "redo " + stack.redoText().toStdString();
        ArchiveCommands::redo();
        tree->flushPendingChanges();
        EXPECT_EQ(marks(*tree), fresh()) << what;
    }
}
