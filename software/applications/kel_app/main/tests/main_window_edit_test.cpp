// The main window's keys, plan menu, status and display modes on a small show in the
// program's database.

#include "kel_app/main/tests/main_window_fixture.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "support/hang_deadline.h"

#include <QApplication>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWizard>

using namespace MainWindowTesting;

TEST_F(MainWindowEditTest, WindowKeysReachTheEditActionsWhereverTheFocusIs)
{
    MainWindow *w = window();
    const uint32_t a = addFixture(1, {0, 0});
    const uint32_t b = addFixture(2, {200, 0});
    select({a, b});
    QTest::keyClick(w, Qt::Key_G, Qt::ControlModifier);
    // 0xFFFFFFFF is the value groupOf gives for a fixture in no group.
    ASSERT_NE(groupOf(a), 0xFFFFFFFFu) << "Ctrl+G groups, though the action is not on a menu";
    EXPECT_EQ(groupOf(a), groupOf(b));
    // There is no new selection here: grouping leaves the new group selected, and that is what
    // Ctrl+U acts on.
    QTest::keyClick(w, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(groupOf(a), 0xFFFFFFFFu) << "Ctrl+U ungroups the selected group";

    select({a});
    QTest::keyClick(w, Qt::Key_L, Qt::ControlModifier);
    // The lock state is read from the committed object, so the key must have changed the show and
    // not just the display.
    EXPECT_TRUE(committed<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, a)->locked);
    QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(committed<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, a)->locked);

    // Delete with the focus in a numeric field edits the field, not the show.
    auto *spin = new QSpinBox(w->page(MainWindow::SetupPage));
    spin->show();
    spin->setFocus();
    // The key goes to the spin box while fixture a is still selected. If the field let Delete
    // through to the window, the fixture would be gone.
    QTest::keyClick(spin, Qt::Key_Delete);
    EXPECT_TRUE(exists(a));
    // The box is a child of the Setup page, so it would stay in the shared window if it were not
    // deleted here. The focus then goes back to the window for the second Delete.
    delete spin;
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Delete);
    EXPECT_FALSE(exists(a));
}

TEST_F(MainWindowEditTest, ThePlanMenuOffersWhatTheSelectionAllows)
{
    MainWindow *w = window();
    const uint32_t loose = addFixture(1, {0, 0});
    const uint32_t grouped = addFixture(2, {200, 0});
    const uint32_t group = addGroup({grouped});
    // The snapshot is built by hand and the selection manager is not used, so the entries depend
    // on the values passed in alone. Kind 1 goes with fixture ids and kind 6 with group ids.
    const auto snapshot = [](int32_t kind, Pylon::bitvector ids, bool firstGrouped = false) {
        PlanSelection selection;
        selection.kind = kind;
        selection.ids = std::move(ids);
        selection.firstGrouped = firstGrouped;
        return selection;
    };
    const QStringList common{QStringLiteral("Copy"), QStringLiteral("Paste")};
    const QStringList tail{QStringLiteral("Toggle Fixture/Device Selection"),
                           QStringLiteral("Select All Fixtures of Same Type"), QStringLiteral("Delete")};
    struct Row
    {
        const char *name;
        PlanSelection selection;
        QStringList entries;
    };
    // The full lists are compared, order included. A loose fixture and a group get 2 common, 7 own
    // and 3 tail entries, 12 in all. A fixture inside a group gets only Align and Spread of its
    // own, 7 in all, because grouping and locking are offered on the group.
    const std::vector<Row> rows = {
        {"nothing", PlanSelection(), common},
        {"a loose fixture", snapshot(1, SmallShow::ids(2000, {loose})),
         common + QStringList{"Group", "Ungroup", "Lock Fixture", "Unlock Fixture", "Toggle Fixture Lock", "Align...",
                              "Spread..."} + tail},
        {"a grouped fixture", snapshot(1, SmallShow::ids(2000, {grouped}), true),
         common + QStringList{"Align...", "Spread..."} + tail},
        {"a group", snapshot(6, SmallShow::ids(100, {group})),
         common + QStringList{"Group", "Ungroup", "Lock Group", "Unlock Group", "Toggle Group Lock", "Align...",
                              "Spread..."} + tail},
    };
    for (const Row &row : rows) {
        QMenu menu;
        w->buildPlanMenu(&menu, row.selection, std::nullopt);
        QStringList entries;
        for (QAction *entry : menu.actions()) {
            // Separators are left out, so the test fixes the order of the entries but not where
            // the dividing lines go.
            if (!entry->isSeparator())
                entries << entry->text();
        }
        EXPECT_EQ(entries, row.entries) << row.name;
        // Building a menu changes the state of the window's own actions, so each build is paired
        // with a reset before the next one.
        w->resetPlanMenu();
    }

    // The group's lock entries follow its state; Group is offered for fixtures only.
    QMenu menu;
    w->buildPlanMenu(&menu, snapshot(6, SmallShow::ids(100, {group})), std::nullopt);
    EXPECT_TRUE(w->action(QStringLiteral("Lock Group"))->isEnabled());
    // A new group starts unlocked, so there is something to lock and nothing to unlock.
    EXPECT_TRUE(w->action(QStringLiteral("Unlock Group"))->isEnabled() == false);
    EXPECT_FALSE(w->action(QStringLiteral("Group"))->isEnabled());
    // The snapshot the menu was built for is what its entries act on.
    w->action(QStringLiteral("Lock Group"))->trigger();
    EXPECT_TRUE(committed<ShowObjects::Group>(ShowObjects::GROUP_ARRAY_ID, group)->locked);
    w->resetPlanMenu();
    // Group was disabled for the menu's group snapshot. The reset ends that, so the shortcut does
    // not stay disabled after the menu is gone.
    EXPECT_TRUE(w->action(QStringLiteral("Group"))->isEnabled());
}

TEST_F(MainWindowEditTest, DeviceStatusNamesTheOfflineDevices)
{
    MainWindow *w = window();
    struct Row
    {
        uint32_t configured;
        uint32_t online;
        const char *text;
    };
    // The second row shows which rule comes first: with 0 configured devices the text says so even
    // if 5 are online. The first row derives its number as 12 - 9 = 3.
    const Row rows[] = {
        {12, 9, "3 out of 12 devices offline"},
        {0, 5, "No configured devices"},
        {4, 0, "All devices offline"},
        {4, 4, "All devices online"},
    };
    for (const Row &row : rows) {
        w->setDeviceStatus(row.configured, row.online);
        EXPECT_EQ(w->deviceStatusIcon()->toolTip(), QString::fromLatin1(row.text));
    }
    // The indicator follows the show's fixtures.
    w->refreshDeviceStatus();
    EXPECT_EQ(w->deviceStatusIcon()->toolTip(), QStringLiteral("No configured devices"));
    addFixture(1, {0, 0});
    // The indicator follows an added fixture through the event loop, so events must run before the
    // tooltip is read. The fixture then counts as configured but not online.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->deviceStatusIcon()->toolTip(), QStringLiteral("All devices offline"));
    closeShow();
    EXPECT_EQ(w->deviceStatusIcon()->toolTip(), QStringLiteral("No configured devices"));
}

TEST_F(MainWindowEditTest, DisplayModesAreStoredAsUndoableStepsAndTheMarksFollowTheShow)
{
    MainWindow *w = window();
    // The lambda fetches the committed object at each call. A pointer kept from before a command
    // or an undo could show old settings.
    const auto stored = [this] { return committed<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                                   ShowObjects::ProjectPropertiesId); };
    // The position in this list is also the value stored as displayMode: Blank is 0, the
    // background image 1 and video 2.
    QAction *blank = w->setupDisplayModeActions()[0];
    QAction *background = w->setupDisplayModeActions()[1];
    QAction *video = w->setupDisplayModeActions()[2];
    EXPECT_TRUE(blank->isChecked());
    EXPECT_FALSE(background->isEnabled()) << "no background image in the show";
    // The live modes are offered (and so enabled) on the live pages only.
    w->setView(MainWindow::Live);
    EXPECT_FALSE(w->liveDisplayModeActions()[5]->isEnabled());
    EXPECT_FALSE(w->liveDisplayModeActions()[6]->isEnabled());
    EXPECT_TRUE(w->liveDisplayModeActions()[4]->isEnabled());
    w->setView(MainWindow::Setup);

    video->trigger();
    EXPECT_EQ(stored()->displayMode, 2);
    EXPECT_TRUE(video->isChecked());
    EXPECT_EQ(stack.count(), 1);
    video->trigger();
    EXPECT_EQ(stack.count(), 1) << "the checked mode adds no command";
    // The undo goes through the archive and not through the action, so the mark has to follow the
    // stored value and not the last click.
    ArchiveCommands::undo();
    EXPECT_EQ(stored()->displayMode, 0);
    EXPECT_TRUE(blank->isChecked()) << "undo moves the mark back";

    // A background image enables its modes; taking it away while shown falls back to Blank.
    ASSERT_TRUE(ArchiveCommands::execute(new SetBackgroundImageSettingsCommand(
        QStringLiteral("stage.png"), QByteArray("PNG"), 0.5, stored()->backgroundImageScale)));
    EXPECT_TRUE(background->isEnabled());
    // Both the setup mode and the live mode are put on the background image, because the fallback
    // has to correct two separate stored values.
    background->trigger();
    w->setView(MainWindow::Live);
    EXPECT_TRUE(w->liveDisplayModeActions()[5]->isEnabled());
    w->liveDisplayModeActions()[5]->trigger();
    ASSERT_EQ(stored()->displayMode, 1);
    ASSERT_EQ(stored()->liveDisplayMode, 5);
    ASSERT_TRUE(ArchiveCommands::execute(new SetBackgroundImageSettingsCommand(
        QStringLiteral(), QByteArray(), 0.5, stored()->backgroundImageScale)));
    // The fallback does not happen inside the command but when events are processed. It takes
    // displayMode from 1 to 0 and liveDisplayMode from 5 to 1, so Blank is a different number in
    // the two lists.
    QCoreApplication::processEvents();
    EXPECT_EQ(stored()->displayMode, 0);
    EXPECT_EQ(stored()->liveDisplayMode, 1);
    EXPECT_TRUE(blank->isChecked());
    EXPECT_TRUE(w->liveDisplayModeActions()[1]->isChecked());
    EXPECT_FALSE(background->isEnabled());
}

TEST_F(MainWindowEditTest, CaptureSettingChangesShowTheBusyPopup)
{
    // A fresh window: what earlier cases left in the shared one (its size, a popup still
    // moving) changes how the popup slides.
    if (!inOwnProcess())
        return;
    MainWindow *w = window();
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    // postEvent would need one made with new.
    VideoEvent begins(VideoEvent::CaptureSettingsChangeBegins);
    QCoreApplication::sendEvent(appUnderTest(), &begins);
    // The shown state changes at once while the popup is still on its way, so state and position
    // are checked separately.
    EXPECT_TRUE(w->busyPopupShown());
    EXPECT_EQ(w->busyPopup()->text(), QStringLiteral("Changing capture settings"));
    // The popup reaches the edge a frame before its slide ends, and a hide asked for during the
    // slide waits for it: the case waits for the end of the slide, not only for the place.
    QPropertyAnimation *slide = nullptr;
    // The window may own other animations, so the slide is picked out by the widget it moves.
    for (QPropertyAnimation *animation : w->findChildren<QPropertyAnimation *>())
        if (animation->targetObject() == w->busyPopup())
            slide = animation;
    ASSERT_NE(slide, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([slide] { return slide->state() == QAbstractAnimation::Stopped; },
                                KelTest::kHangDeadlineMs));
    // QRect::bottom is y + height - 1. A popup 20 high at y 580 in a window 600 high has its
    // bottom at 599, and adding 1 gives the window's height.
    EXPECT_EQ(w->busyPopup()->geometry().bottom() + 1, w->height()) << "slid in at the bottom edge";
    VideoEvent ends(VideoEvent::CaptureSettingsChangeEnds);
    QCoreApplication::sendEvent(appUnderTest(), &ends);
    EXPECT_FALSE(w->busyPopupShown());
    // The popup counts as gone once its top edge is at or below the window's height. It is moved
    // out of view, so its position is what tells.
    EXPECT_TRUE(QTest::qWaitFor([w] { return w->busyPopup()->y() >= w->height(); }, KelTest::kHangDeadlineMs)) << "slid out";
}

// A spell shorter than the slide in (the video engine started at once), and the window given
// another size before the slide ended, as the window manager does when it maximises the window
// at the start: the popup still leaves, not staying over the status bar and what it says.
TEST_F(MainWindowEditTest, TheBusyPopupLeavesWhenTheWindowChangesSizeDuringItsSlide)
{
    if (!inOwnProcess())
        return;
    MainWindow *w = window();
    VideoEvent begins(VideoEvent::CaptureSettingsChangeBegins);
    QCoreApplication::sendEvent(appUnderTest(), &begins);
    ASSERT_TRUE(w->busyPopupShown());
    // The end follows the begin with no event loop between them, so the hide is asked for while
    // the slide in has yet to run.
    VideoEvent ends(VideoEvent::CaptureSettingsChangeEnds);
    QCoreApplication::sendEvent(appUnderTest(), &ends);
    // qWait runs the event loop, so the slide moves on before the resize below.
    QTest::qWait(100);
    // The window grows, which is the hard case. A popup sent to y 600 for a window 600 high would
    // still show its top 30 pixels once the window is 630 high.
    w->resize(w->width() + 40, w->height() + 30);
    // Both parts are needed: the state alone could say hidden while the popup still covers the
    // status bar. The height is read afresh at each poll.
    EXPECT_TRUE(QTest::qWaitFor([w] { return !w->busyPopupShown() && w->busyPopup()->y() >= w->height(); },
                                KelTest::kHangDeadlineMs))
        << "the popup stays at " << w->busyPopup()->y() << " in a window " << w->height() << " high";
}

TEST_F(MainWindowEditTest, CopyAndPasteKeysDuplicateTheSelectedFixtures)
{
    MainWindow *w = window();
    // The numbers 5 and 7 leave a gap on purpose, to show that pasting keeps the distance between
    // the copied fixtures.
    const uint32_t a = addFixture(5, {0, 0});
    const uint32_t b = addFixture(7, {200, 0});
    QAction *copy = w->action(QStringLiteral("Copy"));
    EXPECT_FALSE(copy->isEnabled()) << "nothing selected";
    select({a, b});
    EXPECT_TRUE(copy->isEnabled());
    // The clipboard is emptied first, so that the format found below must come from this Ctrl+C.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("application/X-context-data")));
    EXPECT_TRUE(w->action(QStringLiteral("Paste"))->isEnabled());
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    std::vector<double> numbers;
    // Pasting selects the new fixtures, so the selection is the way to find them and read their
    // numbers.
    for (uint64_t id : KELSelectionManager::instance()->selectedFixtures())
        numbers.push_back(SmallShow::committedNumber(uint32_t(id)));
    // The first copy takes the next number, 1, and the second keeps its distance of 7 - 5 = 2,
    // which gives 3.
    EXPECT_EQ(numbers, (std::vector<double>{1, 3})) << "from the fixture library panel's next number, 2 apart";

    // Junk under the plan's type, as another program may leave it: nothing is pasted.
    auto *junk = new QMimeData;
    junk->setData(QStringLiteral("application/X-context-data"), QByteArray(64, '\xff'));
    // The clipboard takes ownership of the mime data, so junk must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(junk);
    const int steps = stack.count();
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    // Paste may see its format on offer, so the content has to be rejected when it is read, before
    // a command reaches the undo stack.
    EXPECT_EQ(stack.count(), steps);
}

TEST_F(MainWindowEditTest, BackspaceDeletesUnlessReturnComesWhileItIsHeld)
{
    MainWindow *w = window();
    const uint32_t a = addFixture(1, {0, 0});
    const uint32_t b = addFixture(2, {200, 0});

    select({a});
    QTest::keyPress(w, Qt::Key_Backspace);
    // Return comes between the press and the release. The press alone must therefore delete
    // nothing; the decision waits for the release.
    QTest::keyClick(w, Qt::Key_Return);
    QTest::keyRelease(w, Qt::Key_Backspace);
    EXPECT_TRUE(exists(a)) << "Backspace with Return asks for the lock and deletes nothing";

    // An auto-repeated release is not the end of the press.
    QTest::keyPress(w, Qt::Key_Backspace);
    // Fixture a is still selected from the first part, and no Return came during this hold, so
    // this release deletes it.
    QTest::sendKeyEvent(QTest::Release, w, Qt::Key_Backspace, QString(), Qt::NoModifier);
    EXPECT_FALSE(exists(a)) << "Backspace pressed and released deletes like Delete";

    // The fixture is selected before the view changes, so the check below is about the page and
    // not about an empty selection.
    select({b});
    w->setView(MainWindow::Colour);
    QTest::keyClick(w, Qt::Key_Backspace);
    EXPECT_TRUE(exists(b)) << "only on the plan pages";
}

TEST_F(MainWindowEditTest, LayoutWizardOpensFromSetupUntilTheShowIsFull)
{
    MainWindow *w = window();
    QAction *launcher = w->action(QStringLiteral("Layout Wizard"));
    ASSERT_TRUE(launcher);
    EXPECT_TRUE(launcher->isEnabled());

    // The wizard runs modally: it is cancelled as soon as it shows.
    QString shown;
    // trigger() does not return while the wizard is open, so the code that closes it has to run
    // from a timer inside the wizard's own event loop.
    QTimer closer;
    int ticks = 0;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The cast gives null when no modal widget is open or it is not a wizard, and the timer
        // then simply tries again.
        if (auto *wizard = qobject_cast<QWizard *>(QApplication::activeModalWidget())) {
            shown = wizard->windowTitle();
            wizard->reject();
        }
        // The timer stops once a wizard was seen, or at tick 301, about 3 seconds at 10 ms each.
        if (!shown.isEmpty() || ++ticks > 300)
            closer.stop();
    });
    closer.start(10);
    launcher->trigger();
    EXPECT_EQ(shown, QStringLiteral("Layout Wizard"));
    EXPECT_EQ(stack.count(), 0) << "a cancelled wizard leaves no step";

    {
        Archive::ChangeContext context;
        auto directory = Archive::objectCast<ShowObjects::FixtureDirectory>(
            Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId));
        // Only the directory is filled, without creating the fixtures: the numbers 1 to 2000 map
        // to the ids 3000 to 4999. That is enough, since the limit is judged from these entries.
        for (int n = 0; n < 2000; ++n)
            directory->map[double(1 + n)] = 3000 + n;
        context.commit();
    }
    // Both variables are reset before the second run. A title left from the first wizard would
    // stop the timer at its first tick and fail the check below.
    shown.clear();
    ticks = 0;
    closer.start(10);
    // The answer is set up before the trigger, because the error box is asked for during it.
    prompts->press(QMessageBox::Ok);
    launcher->trigger();
    ASSERT_FALSE(prompts->messages().empty());
    EXPECT_EQ(prompts->messages().back().title, QStringLiteral("Layout Wizard Error"));
    EXPECT_TRUE(shown.isEmpty()) << "no wizard at the fixture limit";
    // With no wizard to see, the timer can still be running when trigger() returns, so it is
    // stopped by hand.
    closer.stop();
}
