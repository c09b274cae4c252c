/*
 * Drives the remote-controls page as an operator would, with clicks, typed keys, combo boxes and
 * menu actions, and checks the outcome in the archive, the undo stack and the visible widgets. A
 * test fills the show, opens the page, and calls the page's change handlers itself after altering
 * the show behind its back. Message boxes and dialogs are answered by presses and handlers queued
 * before the action that raises them. Live values come from a monitor callback that logs each
 * request and has bytes for a single universe.
 */
#include "remote_controls_test_support.h"

#include "remote_control/channel_layouts.h"
#include "kel_app/main/services/controller_model.h"
#include "remote_control/colour_controls_data_set.h"
#include "remote_control/control_input_dialog.h"
#include "remote_control/light_control_wizard.h"
#include "remote_control/live_data_sets.h"
#include "remote_control/motion_control_wizard.h"
#include "remote_control/motion_controls_data_sets.h"
#include "remote_control/remote_controls_page.h"
#include "remote_control/segment_settings.h"

#include "archive_commands/archive_commands.h"

#include "kel_app/widgets/plan/kel_selection_manager.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/project/project_properties.h"

#include "support/scripted_prompts.h"

#include "pylon_core/archive/archive.h"
#include "spreadsheet/extractor.h"
#include "spreadsheet/extractor_registry.h"
#include "sections/small_widgets.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>

using namespace RemoteControl;
using namespace RemoteControlTest;
using namespace ShowObjects;
namespace Modes = ShowObjects::Control::Colour;
using ShowObjects::Control::Universe;

namespace {

// A cell as a table shows it, by display row.
QString shownText(Spreadsheet* sheet, uint32_t row, FieldKey key)
{
    Variant cell;
    // The read goes through the sheet's adapter, which follows the current sort; cellText reads
    // the data set directly and counts rows in that set's own order.
    if (!sheet->adapter().getData(row, key, cell) || cell.isEmpty())
        return QStringLiteral("<none>");
    return ExtractorRegistry::find(cell).text(cell, false);
}

class Page : public RemoteControlShow {
protected:
    void SetUp() override
    {
        RemoteControlShow::SetUp();
        // The manager has to exist before open(), which hands its instance to the page.
        KELSelectionManager::createInstance();
    }
    void TearDown() override
    {
        // The page goes first because it was given the selection manager's pointer, and the next
        // call destroys that manager.
        page.reset();
        KELSelectionManager::destroyInstance();
        RemoteControlShow::TearDown();
    }
    void open()
    {
        RemoteControlsPage::Services services;
        services.library = &FixtureLibrary::instance();
        services.selection = KELSelectionManager::instance();
        // Each request is logged before it is answered, so a test can tell what the page asked for
        // last. Any universe other than the one in received gets an empty array. The callback
        // captures the test object, which outlives the page because TearDown resets the page.
        services.monitorUniverse = [this](uint32_t protocol, uint16_t universe) {
            monitored.append(Universe{protocol, universe});
            return protocol == received.protocol && universe == received.universe ? receivedBytes : QByteArray();
        };
        page = std::make_unique<RemoteControlsPage>(std::move(services));
        page->resize(1200, 700);
        // Visibility checks need a window that is shown: Qt reports a child as not visible while
        // an ancestor is hidden.
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    }
    Spreadsheet* sheet(RemoteControlsSpreadsheetViewer* viewer) { return viewer->spreadsheet(); }
    // Clicks a cell of a table by display row and column.
    void clickCell(RemoteControlsSpreadsheetViewer* viewer, int row, int column,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Spreadsheet* s = sheet(viewer);
        // Aims at the middle of the cell in the spreadsheet's own coordinates: a column at x 100
        // with a width of 60 is clicked at x 130.
        const QPoint at(s->columnX(column) + s->columnWidth(column) / 2, s->rowY(row) + s->rowHeight() / 2);
        QTest::mouseClick(s, Qt::LeftButton, modifiers, at);
    }
    // The context-menu action as the table's column configuration leaves it.
    void trigger(QAction* action, RemoteControlsSpreadsheetViewer* viewer)
    {
        // One action serves several tables and learns from its data which one it was opened on, so
        // the viewer must be set before the trigger.
        action->setData(QVariant::fromValue<QWidget*>(viewer));
        action->trigger();
    }
    void selectFixtures(std::initializer_list<uint32_t> ids)
    {
        // The bit index is the fixture id, so ids used here must stay below 2000.
        Pylon::bitvector set(2000);
        for (uint32_t id : ids)
            set.set(id);
        KELSelectionManager::instance()->selectFixtures(set, SelectionManager::ClearAndSelect);
    }

    std::unique_ptr<RemoteControlsPage> page;
    QList<Universe> monitored;
    // Until a test sets received and receivedBytes, no input used by the tests matches, and the
    // monitor answers with no bytes.
    Universe received{0xFFFFFFFFu, 0};
    QByteArray receivedBytes;
};

}  // namespace

TEST_F(Page, TabsMotionInputRangesAndControlType)
{
    open();
    EXPECT_EQ(page->currentControlType(), 0);
    page->tabBar()->setCurrentIndex(1);
    EXPECT_EQ(page->currentControlType(), 1);
    // Inputs that carry no universe, K2 and DMX, collapse the range to 0..0 and disable the box,
    // while the network inputs start at 1 and differ in their upper limit.
    struct Case {
        const char* input;
        int minimum, maximum;
        bool enabled;
    } cases[] = {{"Art-Net", 1, 32768, true}, {"sACN", 1, 63999, true}, {"K2", 0, 0, false}, {"DMX", 0, 0, false}};
    KelTest::ScriptedPrompts prompts;  // no global control: no question
    for (const Case& c : cases) {
        // A combo box signals a change only when the index really differs, so each case has to
        // pick another entry than the one before it.
        page->motionInputBox()->setCurrentIndex(page->motionInputBox()->findText(c.input));
        EXPECT_EQ(page->motionUniverseEdit()->minimum(), c.minimum) << c.input;
        EXPECT_EQ(page->motionUniverseEdit()->maximum(), c.maximum) << c.input;
        EXPECT_EQ(page->motionUniverseEdit()->isEnabled(), c.enabled) << c.input;
    }
    // A change made elsewhere (an undo) moves the widgets without a new command.
    const int steps = stack.count();
    // The last two cases went from K2 to DMX, so a single undo stores K2 again, and the handler
    // then has to move the box there from DMX.
    ArchiveCommands::undo();
    page->onProjectPropertiesChanged();
    EXPECT_EQ(page->motionInputBox()->currentText(), "K2");
    EXPECT_EQ(stack.count(), steps);
}

TEST_F(Page, MotionInputAsksBeforeMovingThePatchedGlobalControl)
{
    addFixtures(1);
    setGlobalControl(1);
    // Both inputs start on Art-Net 3 and a global control is patched, so changing the motion input
    // would take the global control along. That is what the page has to ask about.
    setProjectInputs(Universe::artNet(3), Universe::artNet(3));
    open();
    page->tabBar()->setCurrentIndex(1);
    // Fetches the properties anew at each call, so every check sees the state after the latest
    // commit.
    const auto project = [] { return Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId); };

    {
        KelTest::ScriptedPrompts prompts;
        // The answer is queued first because the question is raised and answered inside
        // setCurrentIndex.
        prompts.press(QMessageBox::No);
        page->motionInputBox()->setCurrentIndex(page->motionInputBox()->findText("sACN"));
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_EQ(prompts.messages()[0].title, "Change Motion Control Input");
        // Only the protocol changes in the offer: universe 3 also lies within the sACN range of 1
        // to 63999, so it is carried over.
        EXPECT_TRUE(prompts.messages()[0].text.contains("from Art-Net 3 to sACN 3")) << qPrintable(prompts.messages()[0].text);
        // A refusal puts both widgets back to the stored input and leaves no undo step behind.
        EXPECT_EQ(page->motionInputBox()->currentText(), "Art-Net");
        EXPECT_EQ(page->motionUniverseEdit()->value(), 3);
        EXPECT_EQ(stack.count(), 0);
    }
    {
        KelTest::ScriptedPrompts prompts;  // the stored input again: nothing to ask, nothing to push
        page->changeMotionControlInput(Control::ArtNet);
        EXPECT_EQ(stack.count(), 0);
        // Going to K2 raises no question, as the global input stays where it is, and only the
        // motion input is stored.
        page->motionInputBox()->setCurrentIndex(page->motionInputBox()->findText("K2"));
        EXPECT_EQ(project()->motionControl.protocol, uint32_t(Control::K2));
        EXPECT_EQ(project()->globalControl, Universe::artNet(3)) << "K2 carries no universe for the global input";
        EXPECT_EQ(stack.count(), 1);
        EXPECT_EQ(stack.text(0), "Set Global Motion Control Input");
    }
    {
        KelTest::ScriptedPrompts prompts;  // back from K2: the global control's universe is offered
        page->motionInputBox()->setCurrentIndex(page->motionInputBox()->findText("Art-Net"));
        // Motion input and global input agree again on Art-Net 3, so the global control need not
        // move and nothing is asked. The streamed text is evaluated only when the check fails, so
        // front() is not called on an empty list.
        EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
        EXPECT_EQ(page->motionUniverseEdit()->value(), 3);
        EXPECT_EQ(project()->motionControl, Universe::artNet(3));
        EXPECT_EQ(project()->globalControl, Universe::artNet(3));
    }
}

TEST_F(Page, AddControlsOnlyForUnpatchedSelections)
{
    addFixtures(3);
    // Fixtures 0 and 1 form a group that has a light control, fixture 1 also has a motion control
    // of its own, and fixture 2 is free. A fixture therefore counts as patched through its group,
    // and a group through one of its members.
    addGroup(0, "Pair", {0, 1});
    addColourControl(0, ColourControl(Control::ArtNet, 1, 1, GROUP_ARRAY_ID, 0, Modes::Rgb, 0, 0, 0, false));
    addMotionControl(0, MotionControl(Control::ArtNet, 1, FIXTURE_ARRAY_ID, 1));
    open();

    struct Case {
        const char* what;
        int tab;
        std::function<void()> select;
        const char* warning;
    } cases[] = {
        {"a fixture of a controlled group", 0, [this] { selectFixtures({0}); },
         "Please select the system controller or some unpatched fixtures or groups to patch controls to."},
        {"a group with a motion-controlled fixture", 1,
         [] {
             Pylon::bitvector groups(10);
             groups.set(0);
             KELSelectionManager::instance()->selectGroups(groups, SelectionManager::ClearAndSelect);
         },
         "Please select some unpatched fixtures or groups to patch controls to."},
        {"a motion-controlled fixture", 1, [this] { selectFixtures({1}); },
         "Please select some unpatched fixtures or groups to patch controls to."},
    };
    for (const Case& c : cases) {
        // The tab decides which kind of control the selection is judged for: tab 0 looks at light
        // controls and tab 1 at motion controls. Fixture 0 is taken on tab 0 only because its
        // group is.
        page->tabBar()->setCurrentIndex(c.tab);
        c.select();
        // Made anew for each case, so the single message expected below belongs to this case
        // alone.
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Ok);
        QTest::mouseClick(page->addControlsButton(), Qt::LeftButton);
        ASSERT_EQ(prompts.messages().size(), 1u) << c.what;
        EXPECT_EQ(prompts.messages()[0].title, "No Patchable Selection") << c.what;
        EXPECT_EQ(prompts.messages()[0].text, c.warning) << c.what;
    }

    // An unpatched fixture opens the wizard, which the operator cancels.
    page->tabBar()->setCurrentIndex(0);
    selectFixtures({2});
    bool opened = false;
    // The handler is set before the click because the wizard runs inside it. The flag is needed
    // because a cancelled wizard leaves no other trace: the undo stack stays empty whether it
    // opened or not.
    answerDialog<LightControlWizard>([&](LightControlWizard* w) {
        opened = true;
        w->reject();
    });
    QTest::mouseClick(page->addControlsButton(), Qt::LeftButton);
    EXPECT_TRUE(opened);
    EXPECT_EQ(stack.count(), 0);
}

TEST_F(Page, PatchEditsThroughTheTableAreOneStep)
{
    addFixtures(2);
    addColourControl(0, ColourControl(Control::ArtNet, 1, 1, FIXTURE_ARRAY_ID, 0, Modes::PixelMap, 0, 1, 2, false));
    addColourControl(1, fixtureControl(1, Modes::Rgb, Control::ArtNet, 1, 200));
    open();
    page->onColourControlsChanged();
    auto* patch = page->patchViewer();
    Spreadsheet* s = sheet(patch);
    // Rows 0 and 1 show controls 0 and 1 throughout this test, so the checks below use the row
    // number as the id too.
    ASSERT_EQ(s->dataCache().getNumRows(), 2u);
    // Columns are looked up by key, so the test does not depend on the order in which the table
    // shows them.
    const int flipColumn = s->dataCache().columnKeys().indexOf(ColourControlsDataSet::PixelFlip);
    const int addressColumn = s->dataCache().columnKeys().indexOf(ColourControlsDataSet::Address);
    const auto stored = [](uint32_t id) { return Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, id); };

    // A single click toggles the flip and commits it, with no editor in between, and the change is
    // one undo step.
    clickCell(patch, 0, flipColumn);
    EXPECT_TRUE(stored(0)->pixelFlip);
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), "Edit Light Control");
    clickCell(patch, 1, flipColumn);  // RGB has no flip: "N/A" ignores the click
    EXPECT_EQ(stack.count(), 1);

    const auto typeAddress = [&](int row, const QString& text) {
        clickCell(patch, row, addressColumn);
        // The first key goes to the sheet, which opens the editor with it, and the rest goes to
        // the editor itself: "250" is sent as "2", then "50", then Return to commit.
        QTest::keyClick(s, text.at(0).toLatin1());
        ASSERT_TRUE(s->editor());
        QTest::keyClicks(s->editor(), text.mid(1));
        QTest::keyClick(s->editor(), Qt::Key_Return);
    };
    typeAddress(1, "250");
    EXPECT_EQ(stored(1)->startAddress, 250);
    EXPECT_EQ(stack.count(), 2);
    typeAddress(1, "70000");  // over 16 bits: refused, never cut to 4464
    // A plain 16-bit cast would store 70000 - 65536 = 4464. The refused edit leaves 250 in place
    // and pushes no step.
    EXPECT_EQ(stored(1)->startAddress, 250);
    EXPECT_EQ(stack.count(), 2);

    // A list cell: double-click opens its editor, an activated entry commits it.
    const auto chooseInCell = [&](int row, FieldKey key, const QString& entry) {
        const int column = s->dataCache().columnKeys().indexOf(key);
        // Moves the cursor to the cell before the double-click, so the editor that opens belongs
        // to this cell.
        clickCell(patch, row, column);
        const QPoint at(s->columnX(column) + 5, s->rowY(row) + s->rowHeight() / 2);
        QTest::mouseDClick(s, Qt::LeftButton, Qt::NoModifier, at);
        auto* combo = qobject_cast<QComboBox*>(s->editor());
        ASSERT_TRUE(combo) << qPrintable(entry);
        const int index = combo->findText(entry);
        ASSERT_GE(index, 0) << qPrintable(entry);
        combo->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the
        // user, so the signal that commits the entry is raised by hand.
        emit combo->activated(index);
    };
    // Pixel Map for the RGB control: the segment dialog asks, and the answer is one step.
    answerDialog<SegmentEditDialog>([](SegmentEditDialog* d) {
        d->segmentWidget()->setSegmentsPerFixture(4);
        d->accept();
    });
    // The dialog opens while the entry is being committed, so its answer had to be queued above.
    // Mode and segments are then stored together, and the step count goes from 2 to 3 instead of
    // 4.
    chooseInCell(1, ColourControlsDataSet::Mode, Modes::modeDisplayText(Modes::PixelMap));
    EXPECT_EQ(stored(1)->modeKind, Modes::PixelMap);
    EXPECT_EQ(stored(1)->segmentCount(), 4u);
    EXPECT_EQ(stack.count(), 3);
    EXPECT_EQ(stack.text(2), "Edit Light Control");

    // "Other ..." asks for the input.
    answerDialog<ControlInputDialog>([](ControlInputDialog* d) {
        d->controlComboBox()->setCurrentIndex(d->controlComboBox()->findText("sACN"));
        d->universeSpinBox()->setValue(44);
        d->accept();
    });
    chooseInCell(0, ColourControlsDataSet::Universe, "Other ...");
    // Protocol and universe from the dialog also arrive as one edit, so the count ends at 4 for
    // four accepted changes.
    EXPECT_EQ(stored(0)->inputProtocol, int32_t(Control::sACN));
    EXPECT_EQ(stored(0)->inputUniverse, 44);
    EXPECT_EQ(stack.count(), 4);
}

TEST_F(Page, DeleteAndRepatchActOnTheTableTheMenuBelongsTo)
{
    addFixtures(3);
    // The start addresses are 1, 4 and 7, three channels apart, so the RGB controls do not
    // overlap.
    for (uint32_t i = 0; i < 3; ++i)
        addColourControl(i, fixtureControl(i, Modes::Rgb, Control::ArtNet, 1, uint16_t(1 + 3 * i)));
    addMotionControl(0, MotionControl(Control::ArtNet, 20, FIXTURE_ARRAY_ID, 0));
    open();
    page->onColourControlsChanged();

    // This row stays selected through the repatch and the delete below, so both act on control 1
    // and leave its neighbours alone.
    clickCell(page->patchViewer(), 1, 0);
    {
        KelTest::ScriptedPrompts prompts;
        trigger(page->repatchAction(), page->motionViewer());  // not the Patch table: nothing
    }
    // Queued only now, after the trigger that must open no dialog, so that this answer is still
    // there for the one that does.
    answerDialog<ControlInputDialog>([](ControlInputDialog* d) {
        d->controlComboBox()->setCurrentIndex(d->controlComboBox()->findText("sACN"));
        d->universeSpinBox()->setValue(9);
        d->accept();
    });
    trigger(page->repatchAction(), page->patchViewer());
    EXPECT_EQ(Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, 1)->inputProtocol, int32_t(Control::sACN));
    EXPECT_EQ(Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, 0)->inputProtocol, int32_t(Control::ArtNet));

    trigger(page->deleteAction(), page->patchViewer());
    page->onColourControlsChanged();
    EXPECT_FALSE(Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, 1));
    EXPECT_EQ(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID), 2u);

    page->tabBar()->setCurrentIndex(1);
    // The motion table keeps a selection of its own, so a row has to be chosen here before its
    // delete has anything to act on.
    clickCell(page->motionViewer(), 0, 0);
    trigger(page->deleteAction(), page->motionViewer());
    EXPECT_EQ(Archive::objectCount(MOTION_CONTROL_ARRAY_ID), 0u);
}

TEST_F(Page, LiveValuesShowTheMonitoredUniverseAndFollowTheFilter)
{
    addFixtures(3);
    addColourControl(0, fixtureControl(0, Modes::Rgb, Control::ArtNet, 2, 1));
    addColourControl(1, fixtureControl(1, Modes::Rgb, Control::ArtNet, 2, 4));
    addColourControl(2, fixtureControl(2, Modes::Intensity, Control::sACN, 1, 1));
    received = Universe::artNet(2);
    receivedBytes = QByteArray(512, '\0');
    // Addresses count from 1 and bytes from 0, so index 3 is address 4, the first channel of
    // control 1. Where char is signed, 200 is held as 200 - 256 = -56, so the page has to read it
    // as an unsigned byte to show 200.
    receivedBytes[3] = char(200);
    open();
    page->onColourControlsChanged();

    // Entries are found by their data and not by position: 0 brings the patch table and 2 the live
    // views.
    page->lightViewModeBox()->setCurrentIndex(page->lightViewModeBox()->findData(2));
    EXPECT_FALSE(page->patchViewer()->isVisible());
    // Universe number first, then protocol: sACN 1, then Art-Net 2.
    ASSERT_EQ(page->universeFilterBox()->count(), 2);
    EXPECT_EQ(page->universeFilterBox()->itemText(0), "sACN 1");
    // Filling the filter selects its first entry, and the page asks the monitor for that universe
    // without any further action.
    EXPECT_EQ(monitored.last(), Universe::sacn(1));
    const auto& views = page->fixedLiveViews();
    EXPECT_TRUE(views[1].viewer->isVisible());   // Intensity
    EXPECT_FALSE(views[2].viewer->isVisible());  // no RGB control on sACN 1

    // A new filter entry changes two things at once: which universe is monitored and which views
    // have controls to show.
    page->universeFilterBox()->setCurrentIndex(1);
    EXPECT_EQ(monitored.last(), Universe::artNet(2));
    EXPECT_TRUE(views[2].viewer->isVisible());
    EXPECT_FALSE(views[1].viewer->isVisible());
    // Row 1 of the RGB view is the control at address 4, so it shows the byte set at index 3.
    EXPECT_EQ(cellText(*views[2].dataSet, 1, 5), "200");

    receivedBytes[3] = char(255);
    // Changing the bytes alone does not reach the page; the refresh asks the monitor again and
    // takes the new copy.
    page->refreshColourLiveValues();
    EXPECT_EQ(cellText(*views[2].dataSet, 1, 5), "255");
    page->displayModeBox()->setCurrentIndex(1);
    // 255 is the top of the byte range and so reads 100%. The switch shows in the cells without
    // another refresh.
    EXPECT_EQ(cellText(*views[2].dataSet, 1, 5), "100%");

    page->hide();
    // Hiding the page sends one last request with a protocol value that none of the inputs in this
    // test uses. The calls are counted after it, so that request does not disturb the check below.
    EXPECT_EQ(monitored.last().protocol, 0xFFFFFFFFu);
    const int calls = monitored.size();
    page->refreshColourLiveValues();  // hidden: no copy taken
    EXPECT_EQ(monitored.size(), calls);
}

TEST_F(Page, GlobalOnlyShowShowsTheGlobalViewAlone)
{
    // No fixture and no light control exists here, so the global control is all the live views
    // could show.
    setGlobalControl(1);
    setProjectInputs(Universe::artNet(1), Universe::artNet(1));
    open();
    page->lightViewModeBox()->setCurrentIndex(page->lightViewModeBox()->findData(2));
    const auto& views = page->fixedLiveViews();
    EXPECT_TRUE(views[0].viewer->isVisible());
    // Entry 0 is the global view; the other three fixed views have no control to show and must
    // stay hidden.
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(views[size_t(i)].viewer->isVisible());
    page->lightViewModeBox()->setCurrentIndex(page->lightViewModeBox()->findData(0));
    EXPECT_FALSE(views[0].viewer->isVisible());
    EXPECT_TRUE(page->patchViewer()->isVisible());
}

TEST_F(Page, ConfigureViewFollowsThePatchOrderAndTheSortComesBack)
{
    // Fixtures 0, 1 and 2 are numbered 30, 10 and 20, so the sorted order is F1, F2, F0 and
    // differs from the order of the ids. A view that ignored the sort would start with F0.
    addFixtures(3, {30, 10, 20});
    for (uint32_t i = 0; i < 3; ++i)
        addMotionControl(i, MotionControl(Control::ArtNet, uint16_t(1 + 6 * i), FIXTURE_ARRAY_ID, i));
    open();
    page->tabBar()->setCurrentIndex(1);
    Spreadsheet* motion = sheet(page->motionViewer());
    motion->setSort({MotionControlsDataSet::Name});
    ASSERT_EQ(motion->dataCache().getNumRows(), 3u);

    page->motionViewModeBox()->setCurrentIndex(1);
    // Three controls with four rows each make 12 rows, so a control starts at rows 0, 4 and 8.
    ASSERT_EQ(motion->dataCache().getNumRows(), 12u);
    // Fixture 10 (control 1) heads the Configure view as it heads the sorted Patch view.
    EXPECT_EQ(shownText(motion, 0, MotionControlsConfigureDataSet::Name), "10: F1");
    EXPECT_EQ(shownText(motion, 4, MotionControlsConfigureDataSet::Name), "20: F2");
    // Control 1 starts at 1 + 6 * 1 = 7, so its first two channels are 7 and 8.
    EXPECT_EQ(shownText(motion, 1, MotionControlsConfigureDataSet::Address), "7-8");

    page->motionViewModeBox()->setCurrentIndex(0);
    // The Configure view uses another data set with keys of its own, so the sort chosen for the
    // Patch view has to be kept aside and put back on return.
    EXPECT_EQ(motion->sortOrder(), QList<FieldKey>{MotionControlsDataSet::Name});
}

TEST_F(Page, QuickAddressingPressNamesTheFixtureOfTheDisplayedRow)
{
    // The ids 0 to 3 get the numbers 12, 5, 7 and 2.5. Fixture 7 is patched through its group
    // only, and 2.5 is used at the end as a number that is not whole.
    addFixtures(4, {12, 5, 7, 2.5});
    addGroup(0, "Rest", {2});
    addColourControl(0, fixtureControl(0, Modes::Rgb, Control::ArtNet, 1, 1));
    addColourControl(1, fixtureControl(1, Modes::Rgb, Control::ArtNet, 1, 4));
    addColourControl(2, ColourControl(Control::ArtNet, 1, 7, GROUP_ARRAY_ID, 0, Modes::Rgb, 0, 0, 0, false));
    open();
    page->onColourControlsChanged();
    RemoteControlsSpreadsheet* patch = page->patchViewer()->spreadsheet();
    patch->setSort({ColourControlsDataSet::Name});  // groups first, then 5, then 12
    // In this mode a press is relayed to whoever listens and does not move the cursor, so the
    // cursor row is noted before the clicks and compared after them.
    patch->pressSignalMode = true;

    QList<int> pressed;
    QObject::connect(page->patchViewer(), &RemoteControlsSpreadsheetViewer::onMousePressRelay,
                     [&](int row, FieldKey) { pressed << row; });
    const int cursorRow = patch->cursorY();
    for (int row = 0; row < 3; ++row)
        clickCell(page->patchViewer(), row, 1);
    ASSERT_EQ(pressed, (QList<int>{0, 1, 2}));
    EXPECT_EQ(patch->cursorY(), cursorRow);
    // The page has to translate the display row through the sort: rows 0, 1 and 2 are controls 2,
    // 1 and 0.
    EXPECT_EQ(page->fixtureNumberAt(0), std::nullopt);  // the group's control
    EXPECT_EQ(page->fixtureNumberAt(1), std::optional<uint16_t>(5));
    EXPECT_EQ(page->fixtureNumberAt(2), std::optional<uint16_t>(12));
    EXPECT_EQ(page->fixtureNumberAt(3), std::nullopt);  // below the rows
    addColourControl(3, fixtureControl(3, Modes::Rgb, Control::ArtNet, 1, 20));
    page->onColourControlsChanged();
    // Control 3 sits on fixture 2.5, which sorts before 5, so it takes row 1 and pushes 5 and 12
    // one row down.
    EXPECT_EQ(page->fixtureNumberAt(1), std::nullopt) << "fixture 2.5 names no device number";
    // A negative row gets no number, just like a row past the end.
    EXPECT_EQ(page->fixtureNumberAt(-1), std::nullopt);
}

TEST_F(Page, PerModeViewsAreRebuiltOnlyWhenTheModesInUseChange)
{
    addFixtures(6);
    for (uint32_t i = 0; i < 3; ++i)
        addColourControl(i, fixtureControl(i, Modes::Rgb, Control::ArtNet, 1, uint16_t(1 + 3 * i)));
    addColourControl(3, ColourControl(Control::ArtNet, 1, 100, FIXTURE_ARRAY_ID, 3, Modes::PixelMap, 0, 1, 8, false));
    // Same mode and segment values as control 3 but with the flip set, which is enough to put it
    // in a view of its own.
    addColourControl(4, ColourControl(Control::ArtNet, 1, 200, FIXTURE_ARRAY_ID, 4, Modes::PixelMap, 0, 1, 8, true));
    open();
    page->onColourControlsChanged();
    page->lightViewModeBox()->setCurrentIndex(page->lightViewModeBox()->findData(2));
    ASSERT_EQ(page->dynamicLiveViews().size(), 2);  // one Pixel Map view per pixel flip
    // Viewers are deleted later, so a rebuilt view cannot reuse the old one's address.
    const RemoteControlsSpreadsheetViewer* first = page->dynamicLiveViews().at(0).viewer;
    EXPECT_EQ(page->dynamicLiveViews().at(0).dataSet->getNumRows(), 1u);
    EXPECT_EQ(page->dynamicLiveViews().at(1).dataSet->getNumRows(), 1u);

    // Another RGB control adds no new combination of mode, segments and flip, so the two Pixel Map
    // views can stay.
    addColourControl(5, fixtureControl(5, Modes::Rgb, Control::ArtNet, 1, 300));
    page->onColourControlsChanged();
    ASSERT_EQ(page->dynamicLiveViews().size(), 2);
    EXPECT_EQ(page->dynamicLiveViews().at(0).viewer, first);  // kept, not rebuilt
    // The fixed RGB view now lists controls 0, 1, 2 and 5, so it took the new row although no view
    // was rebuilt.
    EXPECT_EQ(page->fixedLiveViews()[2].dataSet->getNumRows(), 4u);

    {
        Archive::ChangeContext context;
        auto control = Archive::objectCast<ColourControl>(Archive::modifyObject(COLOUR_CONTROL_ARRAY_ID, 5));
        // Turning control 5 from RGB into Hybrid brings a third combination into use. The views
        // are then built afresh as a set, so even the first one, whose own controls did not
        // change, gets a new viewer.
        control->modeKind = Modes::Hybrid;
        control->segmentRule = 1;
        control->segmentValue = 12;
        context.commit();
    }
    page->onColourControlsChanged();
    ASSERT_EQ(page->dynamicLiveViews().size(), 3);
    EXPECT_NE(page->dynamicLiveViews().at(0).viewer, first);

    // Percent chosen now also holds for views made later.
    page->displayModeBox()->setCurrentIndex(1);
    for (const auto& view : page->dynamicLiveViews())
        EXPECT_EQ(view.dataSet->displayMode(), LiveDataSet::Percent);
    // Leaving the live views drops the per-mode ones and coming back builds them anew, so they
    // must take the display mode from the current choice and not from a default.
    page->lightViewModeBox()->setCurrentIndex(page->lightViewModeBox()->findData(0));
    EXPECT_TRUE(page->dynamicLiveViews().isEmpty());
    page->lightViewModeBox()->setCurrentIndex(page->lightViewModeBox()->findData(2));
    ASSERT_EQ(page->dynamicLiveViews().size(), 3);
    EXPECT_EQ(page->dynamicLiveViews().at(0).dataSet->displayMode(), LiveDataSet::Percent);
}

TEST_F(Page, UniverseLimitWarningShowsInThePatchViewOnly)
{
    // The limit depends on the device type, so the type is set first and the limit asserted before
    // 257 universes are patched against it.
    Platform::initDeviceType(Platform::R6_UD);
    ASSERT_EQ(Platform::maxControlUniverses(), 256);
    addFixtures(257);
    {
        Archive::ChangeContext context;
        // Control i goes to universe i + 1, so the ids 0 to 256 cover universes 1 to 257, one more
        // than the limit. One context holds all of them, which makes a single commit instead of
        // 257.
        for (uint32_t i = 0; i < 257; ++i)
            Archive::addObject(COLOUR_CONTROL_ARRAY_ID, i,
                               Archive::ObjectPtr(std::make_unique<ColourControl>(
                                   fixtureControl(i, Modes::Rgb, Control::ArtNet, uint16_t(i + 1), 1))));
        context.commit();
    }
    open();
    page->onColourControlsChanged();
    EXPECT_TRUE(page->warningLabel()->isVisible());
    page->lightViewModeBox()->setCurrentIndex(page->lightViewModeBox()->findData(2));
    // The handler runs again with the live views on screen, so the label has to stay hidden even
    // when the count is worked out anew.
    page->onColourControlsChanged();
    EXPECT_FALSE(page->warningLabel()->isVisible());
    EXPECT_EQ(page->universeFilterBox()->currentText(), "Art-Net 1") << "the refill selects the lowest universe";

    // One universe fewer: no warning in either view.
    {
        Archive::ChangeContext context;
        // Id 256 is the control on universe 257. Without it 256 universes remain, which reaches
        // the limit but does not exceed it.
        Archive::removeObject(COLOUR_CONTROL_ARRAY_ID, Archive::getContextObject(COLOUR_CONTROL_ARRAY_ID, 256));
        context.commit();
    }
    // Back to the Patch view first, where the warning may show, so that a hidden label can only be
    // due to the count.
    page->lightViewModeBox()->setCurrentIndex(page->lightViewModeBox()->findData(0));
    page->onColourControlsChanged();
    EXPECT_FALSE(page->warningLabel()->isVisible());
}

TEST_F(Page, ModeToolTipNamesTheControlOfTheDisplayedRow)
{
    addFixtures(2, {20, 10});
    addColourControl(0, fixtureControl(0, Modes::Intensity, Control::ArtNet, 1, 1));
    addColourControl(1, fixtureControl(1, Modes::Basic, Control::ArtNet, 1, 10));
    open();
    page->onColourControlsChanged();
    RemoteControlsSpreadsheet* patch = page->patchViewer()->spreadsheet();
    patch->setSort({ColourControlsDataSet::Name});  // fixture 10 (the Basic control) first
    // Built here on its own from the page's viewer and data set, so tips can be asked for by row
    // without hovering. The row is a display row: row 0 must lead to control 1 and row 1 to
    // control 0, or the two layouts would be swapped.
    ColourControlModeColumnConfig tips(page->patchViewer(), {}, page->patchDataSet(), FixtureLibrary::instance());
    EXPECT_EQ(tips.toolTip(0, ColourControlsDataSet::Mode), channelLayout(Modes::Basic).join('\n'));
    EXPECT_EQ(tips.toolTip(1, ColourControlsDataSet::Mode), channelLayout(Modes::Intensity).join('\n'));
    EXPECT_TRUE(tips.toolTip(2, ColourControlsDataSet::Mode).isEmpty()) << "below the rows";
}

TEST_F(Page, AHiddenPatchTableTakesTheGlobalRowAtOnce)
{
    addFixtures(1);
    addColourControl(0, fixtureControl(0, Modes::Rgb, Control::ArtNet, 1, 1));
    // The global input is put on Art-Net 1, the universe of the RGB control, so the filter's only
    // entry covers both.
    setProjectInputs(Universe::artNet(1), Universe::artNet(1));
    open();
    page->onColourControlsChanged();
    page->lightViewModeBox()->setCurrentIndex(page->lightViewModeBox()->findData(2));
    Spreadsheet* patch = page->patchViewer()->spreadsheet();
    ASSERT_FALSE(patch->isVisible());
    ASSERT_TRUE(patch->adapter().isSuspended()) << "a hidden table holds its notifications back";

    setGlobalControl(1);
    // The handler has to get the new row into the hidden table without lifting the suspension,
    // which the next check confirms is still in force.
    page->onGlobalControlChanged();
    EXPECT_TRUE(patch->adapter().isSuspended());
    // One light control and the global row make two.
    EXPECT_EQ(patch->adapter().getNumRows(), 2u) << "the rebuilt rows reached the hidden table";
    EXPECT_TRUE(page->fixedLiveViews()[0].viewer->isVisible()) << "the global control on the filter's universe";
}
