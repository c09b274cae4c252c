// The main window of the started application: its bars and actions, the start-up it
// finishes, the show it follows, the show-file operations and the shut-down.

#include "kel_app/main/tests/main_window_fixture.h"
#include "kel_plan_scene.h"
#include "kel_plan_view.h"
#include "kel_app/appengine/video_input/preset_manager.h"
#include "live_plan_scene.h"
#include "plan_view.h"
#include "support/hang_deadline.h"

#include <QColor>
#include <QStatusBar>
#include <QImage>
#include <QSplitter>
#include <QStackedWidget>

#include <algorithm>

using namespace MainWindowTesting;

// Records the call as one line, then plays a creation that worked. The new show's settings are
// seen in that line alone, in the order path, canvas, mode, pitch, unpatched flag; a true flag
// prints as 1, as in "create /shows/new.t6show 1920x1080 2 3.9 1".
void RecordingShowLifeCycle::createShow(const QString &path, const QSize &canvas, uint8_t mode, double pitch,
                                        bool unpatched)
{
    calls << QStringLiteral("create %1 %2x%3 %4 %5 %6")
                 .arg(path)
                 .arg(canvas.width())
                 .arg(canvas.height())
                 .arg(mode)
                 .arg(pitch)
                 .arg(unpatched);
    // The state is set before the signal goes out, so a slot that runs during the emit already
    // finds the new show open under its new path.
    m_open = true;
    m_path = path;
    emit m_application->loadProjectSucceeded(path);
}

// Plays both outcomes of a load, chosen by failLoads. The attempt is recorded first, so a refused
// load shows up in the calls as well.
void RecordingShowLifeCycle::loadShow(const QString &path)
{
    calls << QStringLiteral("load ") + path;
    // The refusal carries an empty error text. m_path still names the former show here, which lets
    // the second signal announce that show again; with no show open, the failure is the last word.
    if (failLoads) {
        emit m_application->loadProjectFailed(path, QString());
        // The show open before is open again.
        if (m_open)
            emit m_application->loadProjectSucceeded(m_path);
        // Leaves before the assignments below, so a refused load changes neither m_open nor
        // m_path.
        return;
    }
    m_open = true;
    m_path = path;
    emit m_application->loadProjectSucceeded(path);
}

// The answer is whatever the test put in saveResult. The call is recorded either way, so a test
// can tell a save that failed from one that was not tried.
bool RecordingShowLifeCycle::saveShow()
{
    calls << QStringLiteral("save");
    return saveResult;
}

// A path containing "unwritable" stands for a disk that refuses the file. The call is recorded
// before the throw, so the tables below can expect the attempt in the list as well as the error
// box.
void RecordingShowLifeCycle::saveShowAs(const QString &path)
{
    calls << QStringLiteral("save as ") + path;
    // This text is compared again further down, as the informative text of the error box; the two
    // must be changed together.
    if (path.contains(QLatin1String("unwritable")))
        throw std::runtime_error("Error writing to file");
    // Reached only when nothing was thrown: from here on the show lives under the new path, and a
    // later refused load would announce it by that path.
    m_path = path;
}

// Fails on the same paths as saveShowAs, but leaves m_path alone on success: a copy does not
// rename the open show.
void RecordingShowLifeCycle::saveShowCopy(const QString &path)
{
    calls << QStringLiteral("copy ") + path;
    if (path.contains(QLatin1String("unwritable")))
        throw std::runtime_error("Error writing to file");
}

// Clears the open flag but keeps the path and emits nothing. With the flag down, a load refused
// afterwards does not bring the closed show back.
void RecordingShowLifeCycle::closeShow()
{
    calls << QStringLiteral("close");
    m_open = false;
}

// Checks what the start-up left behind: the window, the show it loaded, the values the splash went
// through and the end of the splash itself.
TEST_F(MainWindowTest, StartUpShowsTheWindowAndOpensTheShowOfTheCommandLine)
{
    MainWindow *w = window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Zephon R6-UD"));
    EXPECT_TRUE(w->isVisible());
    // Asks only that the load is among the calls, so other calls recorded by then do not disturb
    // the check.
    EXPECT_TRUE(showLifeCycleUnderTest().calls.contains(QStringLiteral("load /shows/first.t6show")));
    // The splash counted the seven steps of a range of eight, in order, and completes as the
    // range closes.
    EXPECT_EQ(splashValues(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(splashMaximum(), 8);
    // No stored geometry: maximised over a restore size of 1024 x 768 (bounded by the screen),
    // centred on it.
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    // An empty path here means that the path was handed over and cleared, so asking again cannot
    // open the same show a second time.
    EXPECT_EQ(appUnderTest()->showPath(), QString()) << "the command-line path is taken once";

    // The splash goes 1200 ms after the window showed, whatever else happens.
    if (w->splash())
        EXPECT_TRUE(QTest::qWaitFor([w] { return !w->splash(); }, KelTest::kHangDeadlineMs));
    // Holds on both ways here: the splash was gone already, or the wait above saw it go within the
    // deadline.
    EXPECT_FALSE(w->splash());
    // Looks past the window's own pointer: a splash that is merely forgotten but still on the
    // screen would be found among the top-level widgets.
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<SplashScreen *>(top) && top->isVisible());
}

// Walks one table of actions twice, first with no show and then with one open in Setup, so each
// row states the enabled state for both situations.
TEST_F(MainWindowTest, ToolBarFollowsTheShowAndTheView)
{
    MainWindow *w = window();
    // The first pass needs a window without a show, and the start-up opens one from the command
    // line.
    closeShow();
    ScriptedShowFileDialogs dialogs;
    w->setShowFileDialogs(&dialogs);

    // The action is looked up by its displayed text, shortcut included. The two flags are the
    // enabled state expected with no show and with a show in Setup.
    struct Row
    {
        const char *action;
        bool withoutShow;
        bool inSetup;
    };
    // Actions whose dialogs or pages are not part of the program stay disabled throughout;
    // the Setup plan's zoom actions drive its plan; the lock has no passcode dialog here.
    const Row rows[] = {
        {"Showfiles", true, true},     {"Settings", true, true},
        {"Undo (Ctrl+Z)", false, false}, {"Redo (Ctrl+Y)", false, false},
        {"Advanced", false, true},     {"View Modes", false, true},
        {"Import & Export", false, true}, {"Tools", false, true},
        {"Lock", false, false},        {"Show Options", false, true},
        {"Renumber Tool", false, true}, {"Layout Wizard", false, true},
        {"Preferences", true, true},   {"Device & Firmware Library", true, true},
        {"About", true, true},
        {"Scroll Drag (D)", false, true}, {"Zoom In (Ctrl++)", false, true},
        {"Zoom To Fit", false, true}, {"Reset Zoom (Ctrl+0)", false, true},
    };
    for (const Row &row : rows) {
        QAction *action = w->action(QString::fromLatin1(row.action));
        // An action whose text has changed is not found; the assertion ends the test here rather
        // than letting the next line follow a null pointer.
        ASSERT_TRUE(action) << row.action;
        EXPECT_EQ(action->isEnabled(), row.withoutShow) << row.action << " without a show";
    }
    // With no show the views cannot be chosen, the current view is Invalid and there is no page
    // stack at all, rather than an empty one.
    for (MainWindow::View view : {MainWindow::Setup, MainWindow::Live, MainWindow::Colour})
        EXPECT_FALSE(w->viewAction(view)->isEnabled());
    EXPECT_EQ(w->currentView(), MainWindow::Invalid);
    EXPECT_FALSE(w->pageStack());
    EXPECT_FALSE(w->showFileNameLabel()->isVisible()) << "no show, no name";

    // The path holds a blank and a directory on purpose: the label must show just "stage
    // left.t6show", while the recent list gets the full path.
    openShow(QStringLiteral("/shows/stage left.t6show"));
    // The first pass has already proved that each of these texts finds an action, so the result is
    // used without another null check.
    for (const Row &row : rows)
        EXPECT_EQ(w->action(QString::fromLatin1(row.action))->isEnabled(), row.inSetup) << row.action << " in Setup";
    EXPECT_EQ(w->currentView(), MainWindow::Setup);
    ASSERT_TRUE(w->pageStack());
    EXPECT_EQ(w->pageStack()->currentWidget(), w->page(MainWindow::SetupPage));
    EXPECT_TRUE(w->viewAction(MainWindow::Setup)->isChecked());
    EXPECT_EQ(w->showFileNameLabel()->text(), QStringLiteral("stage left.t6show"));
    // isHidden() asks about the label's own flag, so the answer does not depend on whether its
    // parents are on the screen.
    EXPECT_FALSE(w->showFileCaptionLabel()->isHidden());
    EXPECT_EQ(dialogs.recent, QStringList{QStringLiteral("/shows/stage left.t6show")});
    // The display modes of the Setup page show; those of the live page hide.
    EXPECT_TRUE(w->setupDisplayModeActions().first()->isVisible());
    EXPECT_FALSE(w->liveDisplayModeActions().first()->isVisible());
}

// An open show's Setup page holds its plan and the panels beside it, the Live page the Live
// plan; closing the show takes them away with the pages.
TEST_F(MainWindowTest, AnOpenShowsPagesHoldThePlansAndPanels)
{
    MainWindow *w = window();
    openShow();
    // findChildren() searches the whole tree below the page, so a second plan anywhere in it would
    // break the count of one.
    const QList<KelPlanView *> setupViews = w->page(MainWindow::SetupPage)->findChildren<KelPlanView *>();
    ASSERT_EQ(setupViews.size(), 1);
    // The view type alone does not tell which plan it shows; the cast checks the class of the
    // scene behind it.
    EXPECT_TRUE(dynamic_cast<KELPlanScene *>(setupViews[0]->planScene()));
    // A splitter: the panel column on the left, the plan over the side-panel stack on the right.
    auto *splitter = w->page(MainWindow::SetupPage)->findChild<QSplitter *>(QStringLiteral("setupSplitter"));
    ASSERT_TRUE(splitter);
    ASSERT_EQ(splitter->count(), 2);
    // Searching below widget(0) instead of the whole page also proves that the panels are in the
    // left half.
    auto *panels = splitter->widget(0)->findChild<QSplitter *>(QStringLiteral("setupPanels"));
    ASSERT_TRUE(panels);
    // Collects the class names in splitter order, so the comparison checks which panels exist and
    // how they are stacked from top to bottom. A new or moved panel needs a change here.
    QStringList column;
    for (int i = 0; i < panels->count(); ++i)
        column << QString::fromLatin1(panels->widget(i)->metaObject()->className());
    EXPECT_EQ(column, (QStringList{QStringLiteral("FixtureDispenser"), QStringLiteral("ConfiguredDevicesWidget"),
                                   QStringLiteral("DiscoveredDevicesWidget"), QStringLiteral("QFrame")}));
    // The fourth entry is a plain QFrame, whose class name says little, so its object name
    // identifies it.
    EXPECT_EQ(panels->widget(3)->objectName(), QStringLiteral("panelSettingsHolder"));
    // Pane 1 is the plan's side; the user must not be able to drag it down to nothing.
    EXPECT_FALSE(splitter->isCollapsible(1));
    // The same pointer as the single view found above: the plan sits in the right half and not
    // elsewhere on the page.
    EXPECT_EQ(splitter->widget(1)->findChild<KelPlanView *>(), setupViews[0]);
    auto *stack = splitter->widget(1)->findChild<QStackedWidget *>(QStringLiteral("sidePanelStack"));
    ASSERT_TRUE(stack);
    QStringList sidePanels;
    // The order matters here too, as the names are compared by their index in the stack.
    for (int i = 0; i < stack->count(); ++i)
        sidePanels << QString::fromLatin1(stack->widget(i)->metaObject()->className());
    EXPECT_EQ(sidePanels, (QStringList{QStringLiteral("FixturePropertiesWidget"), QStringLiteral("DevicePropertiesWidget"),
                                       QStringLiteral("FixtureAdjusterWidget"), QStringLiteral("EdgeCompensationWidget")}));
    EXPECT_TRUE(stack->isHidden()) << "nothing selected, no side panel";
    auto *live = w->page(MainWindow::LivePage)->findChild<QSplitter *>(QStringLiteral("liveSplitter"));
    ASSERT_TRUE(live);
    EXPECT_FALSE(live->isCollapsible(1));
    const QList<PlanView *> liveViews = w->page(MainWindow::LivePage)->findChildren<PlanView *>();
    ASSERT_EQ(liveViews.size(), 1);
    EXPECT_TRUE(dynamic_cast<LivePlanScene *>(liveViews[0]->planScene()));
    EXPECT_TRUE(w->viewAction(MainWindow::ThermalThrottling)->isEnabled());

    // Closing must take the page stack away and disable the view action again, which is the same
    // state as before any show was opened.
    closeShow();
    EXPECT_FALSE(w->pageStack());
    EXPECT_FALSE(w->viewAction(MainWindow::Setup)->isEnabled());
}

// Triggers three view actions in turn and checks after each that the page, the Advanced button,
// the live display modes and the check marks have all moved together.
TEST_F(MainWindowTest, ViewsSwitchPagesOnlyWhereTheirContentExists)
{
    MainWindow *w = window();
    openShow();
    EXPECT_TRUE(w->viewAction(MainWindow::CalibTweaker)->isEnabled()) << "the fixture adjuster fills the setup page";
    EXPECT_TRUE(w->viewAction(MainWindow::RemoteControls)->isEnabled()) << "the remote controls fill their page";
    EXPECT_TRUE(w->viewAction(MainWindow::Colour)->isEnabled()) << "the colour targets fill their page";
    EXPECT_TRUE(w->viewAction(MainWindow::Live)->isEnabled()) << "the Live plan fills its page";
    // Makes the three views of the table available by hand, so the switching below is tested
    // whatever content each page has.
    w->setViewAvailable(MainWindow::Setup, true);
    w->setViewAvailable(MainWindow::Live, true);
    w->setViewAvailable(MainWindow::Colour, true);

    // Each row pairs a view with the page it must bring up; the two flags are the expected check
    // mark of Advanced and the visibility of the live display modes.
    struct Row
    {
        MainWindow::View view;
        MainWindow::Page page;
        bool advanced;
        bool liveModes;
    };
    // Opening a show lands in Setup, so the table starts with Live and returns to Setup last. In
    // this order each trigger is a real change of view.
    const Row rows[] = {
        {MainWindow::Live, MainWindow::LivePage, false, true},
        {MainWindow::Colour, MainWindow::ColourPage, true, false},
        {MainWindow::Setup, MainWindow::SetupPage, false, false},
    };
    for (const Row &row : rows) {
        QAction *view = w->viewAction(row.view);
        ASSERT_TRUE(view->isEnabled());
        view->trigger();
        EXPECT_EQ(w->currentView(), row.view);
        EXPECT_EQ(w->pageStack()->currentWidget(), w->page(row.page)) << int(row.view);
        EXPECT_EQ(w->action(QStringLiteral("Advanced"))->isChecked(), row.advanced) << int(row.view);
        EXPECT_EQ(w->liveDisplayModeActions().first()->isVisible(), row.liveModes) << int(row.view);
        EXPECT_TRUE(view->isChecked());
        // Adds one for each checked view. Together with the check just above, a sum of 1 proves
        // that the other two are unchecked.
        int checked = 0;
        for (MainWindow::View other : {MainWindow::Setup, MainWindow::Live, MainWindow::Colour})
            checked += w->viewAction(other)->isChecked();
        EXPECT_EQ(checked, 1);
    }

    // Closing the show deletes its pages and unchecks every View.
    QPointer<QWidget> setupPage = w->page(MainWindow::SetupPage);
    closeShow();
    // The guarded pointer turns null when the page is destroyed, which a plain pointer could not
    // show. The page must be gone by the time the show is closed, not merely hidden.
    EXPECT_TRUE(setupPage.isNull());
    EXPECT_EQ(w->currentView(), MainWindow::Invalid);
    EXPECT_FALSE(w->viewAction(MainWindow::Setup)->isChecked());
    EXPECT_FALSE(w->viewAction(MainWindow::Setup)->isEnabled());
}

// Follows the texts of both actions while two commands are undone one after the other. The action
// pointers are kept, since the texts used to find them change on the way.
TEST_F(MainWindowTest, UndoAndRedoTextsNameTheCommand)
{
    MainWindow *w = window();
    openShow();
    QUndoStack *stack = w->undoStack();
    // Beyond 20 commands the stack drops the oldest, so no more than the last 20 steps can be
    // undone.
    EXPECT_EQ(stack->undoLimit(), 20);
    // Plain commands do nothing when undone; only their texts matter here. The stack takes
    // ownership of them. The unnamed one is pushed last, so it is the first that Undo offers.
    stack->push(new QUndoCommand(QStringLiteral("Move Fixture")));
    stack->push(new QUndoCommand(QString()));
    // The command's text stands between "Undo " and " (Ctrl+Z)", so an empty one leaves both
    // blanks. An action with nothing to undo reads "Undo (Ctrl+Z)", with one.
    QAction *undo = w->action(QStringLiteral("Undo  (Ctrl+Z)"));
    ASSERT_TRUE(undo) << "an empty text leaves two blanks";
    EXPECT_TRUE(undo->isEnabled());
    // Of the two commands one is now undone: Undo names "Move Fixture", and Redo names the unnamed
    // command and so shows the two blanks.
    stack->undo();
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Move Fixture (Ctrl+Z)"));
    QAction *redo = w->action(QStringLiteral("Redo  (Ctrl+Y)"));
    ASSERT_TRUE(redo);
    EXPECT_TRUE(redo->isEnabled());
    // Nothing is left to undo, so Undo loses its name and is disabled, while "Move Fixture" has
    // passed to Redo.
    stack->undo();
    EXPECT_EQ(undo->text(), QStringLiteral("Undo (Ctrl+Z)"));
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(redo->text(), QStringLiteral("Redo Move Fixture (Ctrl+Y)"));

    // The undo history does not survive the show.
    closeShow();
    // Commands left on the stack would refer to a show that is no longer open, so the stack must
    // be empty and Redo back to its bare text.
    EXPECT_EQ(stack->count(), 0);
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(redo->text(), QStringLiteral("Redo (Ctrl+Y)"));
}

// Emits the failure signals directly and checks that each brings up exactly one box. The error
// text follows after a colon; when it is empty, the colon is left out too.
TEST_F(MainWindowTest, ShowFailuresAreReportedInOneBox)
{
    struct Row
    {
        const char *name;
        // A callable rather than a signal, because the rows emit two signals with different
        // arguments.
        std::function<void()> fail;
        const char *text;
    };
    const Row rows[] = {
        {"load without errors", [] { emit appUnderTest()->loadProjectFailed(QStringLiteral("/a/b.t6show"), QString()); },
         "Failed to load show /a/b.t6show"},
        {"load with errors",
         [] { emit appUnderTest()->loadProjectFailed(QStringLiteral("/a/b.t6show"), QStringLiteral("Bad file")); },
         "Failed to load show /a/b.t6show: Bad file"},
        {"create without errors", [] { emit appUnderTest()->createProjectFailed(QString()); },
         "Failed to create new show"},
        {"create with errors", [] { emit appUnderTest()->createProjectFailed(QStringLiteral("Disk full")); },
         "Failed to create new show: Disk full"},
    };
    // Without an open show the view is Invalid from the start, and the last check of the loop
    // shows that a reported failure does not change that.
    closeShow();
    for (const Row &row : rows) {
        // A fresh script for each row, so the message count starts at zero. The answer is queued
        // before the failure, because the box comes up while fail() runs.
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Ok);
        row.fail();
        // Ends the test if no box came up, since the lines below read the first message.
        ASSERT_EQ(prompts.messages().size(), 1u) << row.name;
        EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Critical error")) << row.name;
        EXPECT_EQ(prompts.messages()[0].text, QString::fromLatin1(row.text)) << row.name;
        EXPECT_EQ(window()->currentView(), MainWindow::Invalid) << row.name;
    }
}

// Runs the Showfiles dialog with scripted choices and compares the calls that reach the life
// cycle, the error boxes, the label, the recent list and the number of times the dialog ran.
TEST_F(MainWindowTest, ShowFileOperationsAskTheLifeCycleInOrder)
{
    using D = ShowFileDialogs;
    // The first three members after the name are the input: which form is asked for, what the
    // dialog answers on each run and whether a plain save works. The rest is what must come out;
    // an empty label or list means that nothing is shown or added.
    struct Row
    {
        const char *name;
        bool startupForm;
        std::vector<D::Choice> choices;
        bool saveResult;
        QStringList calls;
        QStringList boxes;
        QString label;
        QStringList recent;
        int dialogRuns;
    };
    const QString show = QStringLiteral("/shows/test.t6show");
    // In the save rows a save in place comes before the new file is written, and its failure
    // neither stops the second step nor raises a box. A choice of -1 is a dialog left without
    // choosing.
    const std::vector<Row> rows = {
        {"open leaves closing the current show to the life cycle", false,
         {{D::Open, QStringLiteral("/shows/next.t6show")}}, true,
         {QStringLiteral("load /shows/next.t6show")}, {}, QStringLiteral("next.t6show"),
         {QStringLiteral("/shows/next.t6show")}, 1},
        {"save as", false, {{D::SaveAs, QStringLiteral("/shows/copy.t6show")}}, true,
         {QStringLiteral("save"), QStringLiteral("save as /shows/copy.t6show")}, {}, QStringLiteral("copy.t6show"),
         {QStringLiteral("/shows/copy.t6show")}, 1},
        {"save as reaches the new file when the save in place fails", false,
         {{D::SaveAs, QStringLiteral("/shows/copy.t6show")}}, false,
         {QStringLiteral("save"), QStringLiteral("save as /shows/copy.t6show")}, {}, QStringLiteral("copy.t6show"),
         {QStringLiteral("/shows/copy.t6show")}, 1},
        {"backup reaches the new file when the save in place fails", false,
         {{D::Backup, QStringLiteral("/shows/backup.t6show")}}, false,
         {QStringLiteral("save"), QStringLiteral("copy /shows/backup.t6show")}, {}, QStringLiteral("test.t6show"), {},
         1},
        {"save as that throws", false, {{D::SaveAs, QStringLiteral("/unwritable/copy.t6show")}}, true,
         {QStringLiteral("save"), QStringLiteral("save as /unwritable/copy.t6show")},
         {QStringLiteral("Failed to save show as /unwritable/copy.t6show.")}, QStringLiteral("test.t6show"), {}, 1},
        {"backup keeps the show's own name", false, {{D::Backup, QStringLiteral("/shows/backup.t6show")}}, true,
         {QStringLiteral("save"), QStringLiteral("copy /shows/backup.t6show")}, {}, QStringLiteral("test.t6show"), {},
         1},
        {"backup that throws", false, {{D::Backup, QStringLiteral("/unwritable/b.t6show")}}, true,
         {QStringLiteral("save"), QStringLiteral("copy /unwritable/b.t6show")}, {QStringLiteral("Failed to backup show.")},
         QStringLiteral("test.t6show"), {}, 1},
        {"close", false, {{D::Close, QString()}}, true, {QStringLiteral("close")}, {}, QString(), {}, 1},
        {"cancelled", true, {{-1, QString()}}, true, {}, {}, QStringLiteral("test.t6show"), {}, 1},
        {"a cancelled wizard of the start-up form returns to the dialog", true,
         {{D::Create, QString()}, {D::Open, QStringLiteral("/shows/next.t6show")}}, true,
         {QStringLiteral("load /shows/next.t6show")}, {}, QStringLiteral("next.t6show"),
         {QStringLiteral("/shows/next.t6show")}, 2},
        {"a cancelled wizard of the Showfiles action ends it", false,
         {{D::Create, QString()}, {D::Open, QStringLiteral("/shows/next.t6show")}}, true, {}, {},
         QStringLiteral("test.t6show"), {}, 1},
    };
    for (const Row &row : rows) {
        // Each row starts from the same open show. The expected calls hold just what the operation
        // did, so opening must leave no entry of its own in the record.
        openShow(show);
        // A "save as" row leaves the label on the new file; this puts it back for the next row.
        window()->setShowFileLabel(show);
        // Installed after the show was opened, so the recent list of a row holds nothing but what
        // its own operation added.
        ScriptedShowFileDialogs dialogs;
        dialogs.choices.assign(row.choices.begin(), row.choices.end());
        window()->setShowFileDialogs(&dialogs);
        showLifeCycleUnderTest().saveResult = row.saveResult;
        KelTest::ScriptedPrompts prompts;
        // One OK for each box that the row expects, queued before the operation starts.
        for (int i = 0; i < row.boxes.size(); ++i)
            prompts.press(QMessageBox::Ok);

        window()->showFileOperations(row.startupForm);

        EXPECT_EQ(showLifeCycleUnderTest().calls, row.calls) << row.name;
        QStringList boxes;
        // The texts are gathered and compared as a whole list, so a missing box is noticed as well
        // as an extra one. The size test in the condition keeps last() away from an empty list.
        for (const Pylon::MessagePrompt &box : prompts.messages()) {
            boxes << box.text;
            EXPECT_EQ(box.title, QStringLiteral("Critical error")) << row.name;
            // A thrown save says why in the box, in the system's words.
            if (row.calls.size() > 1 && row.calls.last().contains(QLatin1String("unwritable")))
                EXPECT_EQ(box.informativeText, QStringLiteral("Error writing to file")) << row.name;
        }
        EXPECT_EQ(boxes, row.boxes) << row.name;
        EXPECT_EQ(window()->showFileNameLabel()->text(), row.label) << row.name;
        EXPECT_EQ(dialogs.recent, row.recent) << row.name;
        // The dialog notes its form flag on each run, so the length of that list is the number of
        // runs: 2 where the start-up form comes back after a cancelled wizard, otherwise 1.
        EXPECT_EQ(int(dialogs.startupForms.size()), row.dialogRuns) << row.name;
        // When the dialog comes back it must be the same form as before.
        for (bool form : dialogs.startupForms)
            EXPECT_EQ(form, row.startupForm) << row.name;
        // The scripted dialogs end with this pass of the loop, so the window must let go of them
        // first.
        window()->setShowFileDialogs(nullptr);
    }
}

// Opening names the show as being opened until the window has shown it for a while, so that
// a show that ends the program as it opens is not opened again by the next start's countdown;
// a refused opening clears the name at once.
TEST_F(MainWindowTest, OpeningAShowIsMarkedUntilTheWindowHasShownIt)
{
    // The same opening twice, accepted and then refused; they differ in when the mark is cleared.
    for (const bool fails : {false, true}) {
        openShow();
        ScriptedShowFileDialogs dialogs;
        dialogs.choices.push_back({ShowFileDialogs::Open, QStringLiteral("/shows/next.t6show")});
        window()->setShowFileDialogs(&dialogs);
        // Set after openShow(), which needs a load that works.
        showLifeCycleUnderTest().failLoads = fails;
        KelTest::ScriptedPrompts prompts;
        if (fails)
            prompts.press(QMessageBox::Ok);
        window()->showFileOperations(false);
        if (fails) {
            // An empty path is the cleared mark. The refused load also announces the former show
            // again, and that must add no third mark.
            EXPECT_EQ(dialogs.openingMarks, (QStringList{QStringLiteral("/shows/next.t6show"), QString()}));
        } else {
            EXPECT_EQ(dialogs.openingMarks, QStringList{QStringLiteral("/shows/next.t6show")})
                << "still marked while the pages are first drawn";
            // Waits for the second mark instead of a fixed time; the exact comparison that follows
            // would also catch one mark too many.
            EXPECT_TRUE(QTest::qWaitFor([&dialogs] { return dialogs.openingMarks.size() >= 2; }, KelTest::kHangDeadlineMs));
            EXPECT_EQ(dialogs.openingMarks, (QStringList{QStringLiteral("/shows/next.t6show"), QString()}));
        }
        window()->setShowFileDialogs(nullptr);
        // The life cycle outlives this pass, and the next opening would be refused if the flag
        // stayed up.
        showLifeCycleUnderTest().failLoads = false;
    }
}

// Follows the wizard's settings to where they end up: all but the position units go to the life
// cycle, the units to the preferences.
TEST_F(MainWindowTest, ANewShowGoesToTheLifeCycleWithTheWizardsSettings)
{
    openShow();
    ScriptedShowFileDialogs dialogs;
    // Create brings up the wizard, which answers with the settings queued below. An empty wizard
    // queue would count as a cancelled wizard, as in the rows of the table above.
    dialogs.choices.push_back({ShowFileDialogs::Create, QString()});
    ShowFileDialogs::NewShow settings;
    settings.path = QStringLiteral("/shows/new.t6show");
    settings.canvas = QSize(1920, 1080);
    settings.interpolationMode = 2;
    settings.dotPitch = 3.9;
    settings.unpatchedDmxOverride = true;
    settings.positionUnits = 1;
    dialogs.wizards.push_back(settings);
    window()->setShowFileDialogs(&dialogs);
    window()->showFileOperations(false);
    // Here the window closes the current show itself before it creates the new one; opening an
    // existing show leaves that step to the life cycle.
    EXPECT_EQ(showLifeCycleUnderTest().calls,
              (QStringList{QStringLiteral("close"), QStringLiteral("create /shows/new.t6show 1920x1080 2 3.9 1")}));
    EXPECT_EQ(PreferencesManager::instance()->value(PreferencesManager::PlanPositionUnits).toInt(), 1);
    EXPECT_EQ(window()->currentView(), MainWindow::Setup);
    // The preferences are shared by the whole process, so the value is put back for the tests that
    // follow.
    PreferencesManager::instance()->setValue(PreferencesManager::PlanPositionUnits, 0);
}

// Switches the running application between the two themes and reads the bars after each switch, so
// they must follow at once and without a restart.
TEST_F(MainWindowTest, ThemeDecidesTheBarBackgrounds)
{
    MainWindow *w = window();
    // The theme belongs to the application and not to this window, so it is remembered here and
    // restored at the end.
    const Tessella::Theme before = appUnderTest()->currentTheme();
    struct Row
    {
        Tessella::Theme theme;
        bool filled;
        QPalette::ColorRole titleRole;
    };
    for (const Row &row : {Row{Tessella::Theme::Dark, false, QPalette::Base},
                           Row{Tessella::Theme::Light, true, QPalette::AlternateBase}}) {
        appUnderTest()->setTheme(row.theme);
        EXPECT_EQ(w->mainToolBar()->autoFillBackground(), row.filled) << int(row.theme);
        EXPECT_EQ(w->lockBanner()->autoFillBackground(), row.filled) << int(row.theme);
        ASSERT_TRUE(w->titleBar());
        EXPECT_EQ(w->titleBar()->backgroundRole(), row.titleRole) << int(row.theme);
    }
    appUnderTest()->setTheme(before);
}

// Checks the fixed texts of the bars and then tries to make the window smaller than it allows.
TEST_F(MainWindowTest, BarsCarryTheirTextsAndTheWindowKeepsItsMinimumSize)
{
    MainWindow *w = window();
    EXPECT_EQ(w->versionLabel()->text(), QStringLiteral("Version 6.1.0"));
    EXPECT_EQ(w->lockBannerLabel()->text(), QStringLiteral("Screen Locked"));
    EXPECT_FALSE(w->lockBanner()->isVisible());
    EXPECT_EQ(w->showFileCaptionLabel()->text(), QStringLiteral("Showfile: "));
    EXPECT_TRUE(w->sidePanelToggle()->isCheckable());
    EXPECT_FALSE(w->thermalThrottleIcon()->isVisible());

    // A maximised window would not take the new size, so it is returned to its normal state first.
    w->setWindowState(Qt::WindowNoState);
    w->resize(200, 150);
    // Delivers the pending layout request now, so that the minimum size is worked out before it is
    // read; without it the checks could see old values.
    QCoreApplication::sendPostedEvents(w, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    EXPECT_GE(w->minimumWidth(), 640);
    EXPECT_GE(w->minimumHeight(), 480);
    // Asked for 200 x 150, the window must stop at 640 x 480 or more.
    EXPECT_GE(w->width(), 640);
    EXPECT_GE(w->height(), 480);
}

// Sends F5 with different modifiers and checks which preset is asked for, then that a refused
// preset is not replaced by the one of the bare key.
TEST_F(MainWindowTest, FunctionKeysRecallThePresetTheyCheck)
{
    // Stands in for the preset engine: the allowed list is the lock, and each recall is noted with
    // its flags.
    struct Recorder : PresetRecall
    {
        bool canRecallPreset(int preset) const override { return allowed.contains(preset); }
        VideoInput::RecallResult recallPreset(int preset, int flags) override
        {
            recalled << QPair<int, int>(preset, flags);
            return VideoInput::RecallResult::Recalled;
        }
        QList<int> allowed;
        QList<QPair<int, int>> recalled;
    };
    MainWindow *w = window();
    Recorder presets;
    w->setPresetRecall(&presets);
    PreferencesManager::instance()->setValue(PreferencesManager::EnablePresetShortcuts, true);
    struct Row
    {
        const char *name;
        Qt::KeyboardModifiers modifiers;
        int preset;
    };
    // One modifier moves the key by a block of twelve: F5 is 5, with Shift 5 + 12 = 17, with Ctrl
    // 5 + 24 = 29, with Alt 5 + 36 = 41. Shift and Ctrl together, or Meta, fall back to the bare
    // key's 5.
    const Row rows[] = {
        {"F5", Qt::NoModifier, 5},
        {"Shift+F5", Qt::ShiftModifier, 17},
        {"Ctrl+F5", Qt::ControlModifier, 29},
        {"Alt+F5", Qt::AltModifier, 41},
        {"Shift+Ctrl+F5", Qt::ShiftModifier | Qt::ControlModifier, 5},
        {"Meta+F5", Qt::MetaModifier, 5},
    };
    for (const Row &row : rows) {
        // Only the expected preset is allowed, so a wrong number would be refused and leave the
        // list empty.
        presets.allowed = {row.preset};
        presets.recalled.clear();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, row.modifiers);
        // Goes straight to the window and returns when it has been handled, so the result can be
        // read on the next line and no keyboard focus is needed.
        QCoreApplication::sendEvent(w, &press);
        EXPECT_EQ(presets.recalled, (QList<QPair<int, int>>{{row.preset, 0}})) << row.name;
        // A locked preset stays locked whatever the unshifted key's preset allows.
        presets.allowed = {5};
        presets.recalled.clear();
        QCoreApplication::sendEvent(w, &press);
        // For the rows that mean preset 5 anyway the recall is allowed, so there is nothing to
        // check.
        if (row.preset != 5)
            EXPECT_TRUE(presets.recalled.isEmpty()) << row.name << " must not pass the lock of its own preset";
    }
    PreferencesManager::instance()->setValue(PreferencesManager::EnablePresetShortcuts, false);
    presets.allowed = {5};
    presets.recalled.clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    EXPECT_TRUE(presets.recalled.isEmpty()) << "the preference switches the keys off";
    // The recorder is a local of this test, so the window must drop its pointer before the test
    // returns.
    w->setPresetRecall(nullptr);
}

// A console's recalls held off by a preset lock leave a trace: the log names each refused preset
// once for the spell, and the status bar keeps one line naming them, beside another kind of
// refusal that comes meanwhile.
TEST_F(MainWindowTest, AConsolesRecallsRefusedByALockLeaveOneLineAndOneLogEntryEach)
{
    // A static member gives the plain function that the log sink needs; the list comes back
    // through the context pointer.
    struct Log
    {
        static void note(uint32_t, int64_t, const char *text, void *context)
        {
            static_cast<QStringList *>(context)->append(QString::fromUtf8(text));
        }
    };
    QStringList log;
    // The sink holds a pointer to the local list, so it is removed below with the same pair of
    // arguments before the list goes away.
    Pylon::logAddSink(&Log::note, &log);
    MainWindow *w = window();
    // Ten refusals of two presets, mixed, so that neither a count per call nor a comparison with
    // the last preset alone would give the expected two log lines.
    for (int i = 0; i < 5; ++i) {
        w->noteRefusedRecall(7, VideoInput::RecallResult::Locked);
        w->noteRefusedRecall(9, VideoInput::RecallResult::Locked);
    }
    const QString locked = w->statusBar()->currentMessage();
    // Another kind of refusal takes the status bar for a moment; one more locked preset must then
    // bring back the earlier line unchanged, with both numbers.
    w->noteRefusedRecall(4, VideoInput::RecallResult::TooLarge);
    w->noteRefusedRecall(7, VideoInput::RecallResult::Locked);
    const QString last = w->statusBar()->currentMessage();
    Pylon::logRemoveSink(&Log::note, &log);
    // Ends the two kinds of refusal, each by its heading. The messages and the log were copied
    // before this, so the checks below are not affected.
    w->endUnasked(QStringLiteral("Preset Locked"));
    w->endUnasked(QStringLiteral("Invalid Preset Selected"));

    EXPECT_TRUE(locked.startsWith(QStringLiteral("Preset Locked: "))) << qPrintable(locked);
    EXPECT_TRUE(locked.contains(QLatin1Char('7')) && locked.contains(QLatin1Char('9'))) << qPrintable(locked);
    EXPECT_EQ(last, locked) << "the refusals go on: their one line is back on top";
    const auto lines = [&log](const char *start) {
        return std::count_if(log.begin(), log.end(), [start](const QString &line) { return line.startsWith(QLatin1String(start)); });
    };
    // Eleven locked refusals in all, but one entry for preset 7 and one for preset 9. The size
    // refusal of preset 4 has its own heading and is counted separately.
    EXPECT_EQ(lines("Preset Locked: "), 2) << qPrintable(log.join(QLatin1Char('\n')));
    EXPECT_EQ(lines("Invalid Preset Selected: "), 1) << qPrintable(log.join(QLatin1Char('\n')));
}

namespace {

// An output that takes over whatever mode it is asked for and keeps the full history, so a test
// can tell a repeated request from a single one.
class RecordingVideoOutput : public VideoOutput
{
public:
    int videoMode() const override { return mode; }
    // The mode changes before the request is noted, so videoMode() reports the new value from then
    // on, as an engine that obeys at once would.
    void setVideoMode(int requested) override
    {
        mode = requested;
        requests.push_back(requested);
    }
    void setAlignmentBar(const AlignmentBar &parameters) override { bars.push_back(parameters); }

    int mode = 0;
    std::vector<int> requests;
    std::vector<AlignmentBar> bars;
};

} // namespace

// Drives the output modes from both sides, by the tool bar's actions and by reports through
// setVideoMode(), and checks that neither side answers the other with a further request.
TEST_F(MainWindowTest, OutputModesFollowTheToolBarAndTheEngine)
{
    MainWindow *w = window();
    openShow();
    RecordingVideoOutput engine;
    w->setVideoOutput(&engine);
    VideoModeControl *control = w->videoModeControl();
    QSignalSpy changes(control, &VideoModeControl::videoModeChanged);
    QAction *blackout = control->blackoutAction();
    QAction *freeze = control->freezeAction();
    QAction *pattern = control->testPatternAction();
    ASSERT_TRUE(blackout->isEnabled()) << "a show is open";

    // Blackout asks for 2, freeze replaces it with 1, and the second click on freeze switches it
    // off and asks for 0.
    blackout->trigger();
    freeze->trigger();
    EXPECT_FALSE(blackout->isChecked()) << "one mode at a time";
    freeze->trigger();
    EXPECT_EQ(engine.requests, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(changes.count(), 3) << "the echo of a click asks nothing twice";

    // A pattern chosen while no pattern shows waits for the pattern action.
    engine.requests.clear();
    // Setting the index from code does not emit activated(), which Qt keeps for a choice by the
    // user, so the signal is emitted by hand.
    control->patternList()->setCurrentIndex(11);
    emit control->patternList()->activated(11);
    EXPECT_TRUE(engine.requests.empty());
    // The list position is not the mode number: entry 11 is sent as mode 15, and only now that the
    // pattern action is switched on.
    pattern->trigger();
    EXPECT_EQ(engine.requests, std::vector<int>{15});

    // The engine reports the alignment bar: the action and the list follow, the bar slides in.
    engine.requests.clear();
    w->setVideoMode(16);
    EXPECT_TRUE(pattern->isChecked());
    EXPECT_EQ(control->patternList()->currentText(), QStringLiteral("Alignment Bar"));
    // The output was still in mode 15, so the report of 16 is passed on once; the repeated report
    // below finds it there already and adds nothing.
    EXPECT_EQ(engine.requests, std::vector<int>{16});
    EXPECT_TRUE(w->alignmentBarShown());
    w->setVideoMode(16);
    EXPECT_EQ(engine.requests, std::vector<int>{16}) << "the mode the engine has is not asked again";
    w->setVideoMode(0);
    EXPECT_FALSE(pattern->isChecked());
    EXPECT_FALSE(w->alignmentBarShown());

    // Closing the show returns the output to live video.
    blackout->trigger();
    // The blackout is still on when the show closes, so the 0 read next comes from the closing and
    // not from an earlier step.
    closeShow();
    EXPECT_EQ(engine.mode, 0);
    EXPECT_FALSE(blackout->isChecked());
    EXPECT_FALSE(blackout->isEnabled());
    // The output is a local of this test and must be detached before it is destroyed.
    w->setVideoOutput(nullptr);
}

// Presses the same key with the preference off and then on, and finally checks that the tool bar
// does not depend on it.
TEST_F(MainWindowTest, SingleKeyOutputShortcutsNeedThePreference)
{
    MainWindow *w = window();
    openShow();
    w->setWindowState(Qt::WindowNoState);
    w->show();
    w->activateWindow();
    // Key shortcuts work in the active window only, so the test stops here if the window never
    // becomes active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    RecordingVideoOutput engine;
    w->setVideoOutput(&engine);
    for (const bool allowed : {false, true}) {
        PreferencesManager::instance()->setValue(PreferencesManager::EnableBlackoutFreezeTestpatternShortcut, allowed);
        engine.requests.clear();
        // With the preference on, the key asks for exactly one mode change; with it off, the
        // request list stays empty.
        QTest::keyClick(w, Qt::Key_O);
        EXPECT_EQ(engine.requests.size(), allowed ? 1u : 0u) << "allowed " << allowed;
        // Returns the output to mode 0, so the next key press starts from the same state. What
        // this adds to the list is cleared at the top of the loop.
        w->setVideoMode(0);
    }
    // Clicking works either way.
    PreferencesManager::instance()->setValue(PreferencesManager::EnableBlackoutFreezeTestpatternShortcut, false);
    engine.requests.clear();
    w->videoModeControl()->freezeAction()->trigger();
    EXPECT_EQ(engine.requests, std::vector<int>{1});
    w->setVideoMode(0);
    w->setVideoOutput(nullptr);
}

// The bar has one value for two meanings: speed while it moves, position while it stands. The
// moving box decides which of the two is sent and which field is shown.
TEST_F(MainWindowTest, TheAlignmentBarSendsSpeedOrPosition)
{
    RecordingVideoOutput engine;
    AligmentBarWidget bar(&engine);
    // Nothing has been edited yet, so these values were sent while the widget was being built.
    ASSERT_FALSE(engine.bars.empty()) << "the engine starts with the strip's values";
    EXPECT_EQ(engine.bars.back().colour, 1);
    EXPECT_EQ(engine.bars.back().width, 5);
    EXPECT_TRUE(engine.bars.back().moving);
    bar.speedBox()->setValue(20);
    EXPECT_FLOAT_EQ(engine.bars.back().speedOrPosition, 20.0f);
    // The position is set while the bar still moves; unchecking the box must then send 75.5 as the
    // value instead of the speed of 20.
    bar.positionBox()->setValue(75.5);
    bar.movingBox()->setChecked(false);
    EXPECT_FALSE(engine.bars.back().moving);
    EXPECT_FLOAT_EQ(engine.bars.back().speedOrPosition, 75.5f);
    EXPECT_EQ(bar.speedPositionStack()->currentWidget(), bar.positionBox());
}

// The splash stays on top of everything: without a window manager a start-up question would
// sit behind it, unanswerable, with the start-up held. Once the main window shows, the splash
// keeps its time whatever the start-up choice asks.
TEST_F(MainWindowTest, SplashMakesWayForQuestionsAndComesBackAfterThem)
{
    // The first four values after the text set the scene. upDuring is whether the splash shows
    // while a question is open, upAfter whether it shows once the last one has gone.
    struct Case
    {
        const char *what;
        Qt::WindowModality modality;
        int questions;
        bool ownerCloses;
        bool windowShown;
        bool upDuring;
        bool upAfter;
    };
    const Case cases[] = {
        {"an application-modal question", Qt::ApplicationModal, 1, false, false, false, true},
        {"a window-modal box", Qt::WindowModal, 1, false, false, false, true},
        {"two questions, one answered, one deleted", Qt::ApplicationModal, 2, false, false, false, true},
        {"a window that asks nothing", Qt::NonModal, 1, false, false, true, true},
        {"the splash closed by its owner meanwhile", Qt::ApplicationModal, 1, true, false, false, false},
        {"the start-up choice once the main window shows", Qt::ApplicationModal, 1, false, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SplashScreen splash;
        splash.show();
        // Must come before the questions are shown, as from here on a modal dialog no longer hides
        // the splash.
        if (c.windowShown)
            splash.stayUntilClosed();
        // The dialogs are owned here and opened with show(), which does not block, so the splash
        // can be looked at while they are up.
        std::vector<std::unique_ptr<QDialog>> questions;
        for (int i = 0; i < c.questions; ++i) {
            questions.push_back(std::make_unique<QDialog>());
            questions.back()->setWindowModality(c.modality);
            questions.back()->show();
        }
        EXPECT_EQ(splash.isVisible(), c.upDuring);
        // A splash closed by its owner while it is out of the way must stay closed; the end of the
        // question must not bring it back.
        if (c.ownerCloses)
            splash.close();
        // A question can end in two ways, by an answer or by being destroyed. With two questions
        // the first is rejected and the second deleted, and the splash may return only after the
        // second.
        for (size_t i = 0; i < questions.size(); ++i) {
            if (i % 2 == 0)
                questions[i]->reject();
            else
                questions[i].reset();
            if (i + 1 < questions.size())
                EXPECT_EQ(splash.isVisible(), c.upDuring) << "a question is still up";
        }
        EXPECT_EQ(splash.isVisible(), c.upAfter);
    }
}

// The product logo is drawn whole, inside the window and clear of the progress and the texts
// laid over it: its red "6" lies where the foreground leaves room, in the glyph's own
// proportions (78 x 138 in the artwork).
TEST_F(MainWindowTest, SplashDrawsTheWholeProductLogoClearOfItsTexts)
{
    // Checks the picture rather than the widgets: the splash is rendered to an image and the logo
    // is found by its colour.
    SplashScreen splash;
    splash.show();
    QCoreApplication::processEvents();
    const QImage image = splash.grab().toImage();
    // The maker's logo is left out of the search, as red pixels in it would stretch the rectangle.
    // Its position is mapped to the splash, whose coordinates the image uses.
    const QRect makerLogo(splash.makerLogo()->mapTo(&splash, QPoint()), splash.makerLogo()->size());
    // Starts as a null rectangle; the first red pixel replaces it, and each further one widens it
    // to the box around all of them.
    QRect red;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 70 && c.blue() < 90 && !makerLogo.contains(x, y)) {
                red |= QRect(x, y, 1, 1);
                ++count;
            }
        }
    }
    ASSERT_GT(count, 200) << "the product logo is not drawn";
    // Red on the outermost row or column would mean that the glyph runs over the edge, so the
    // comparisons are strict.
    EXPECT_GT(red.top(), 0);
    EXPECT_GT(red.left(), 0);
    EXPECT_LT(red.right(), image.width() - 1);
    EXPECT_LT(red.bottom(), image.height() - 1);
    EXPECT_LT(red.bottom(), splash.percentageLabel()->mapTo(&splash, QPoint()).y())
        << "the progress is laid over the logo";
    // 78 / 138 is about 0.565, so a ratio from about 0.505 to 0.625 passes. That leaves room for
    // smoothed edges, while a glyph cut on one side falls outside.
    EXPECT_NEAR(double(red.width()) / red.height(), 78.0 / 138.0, 0.06) << "the glyph is cut";

    // The maker's logo keeps the word beside its mark: pixels unlike the window's background
    // past the mark, which takes the first 40 of the picture's 160 units.
    const QColor background = image.pixelColor(2, image.height() - 2);
    int word = 0;
    for (int y = makerLogo.top(); y <= makerLogo.bottom(); ++y)
        for (int x = makerLogo.left() + 40; x <= makerLogo.right(); ++x)
            word += image.pixelColor(x, y) != background;
    // A few stray pixels from smoothing would not make a word, hence a threshold well above zero.
    EXPECT_GT(word, 50) << "the maker's logo lost its word (" << makerLogo.width() << " px wide)";
}

// Feeds the reporter by hand and reads the bar and the labels, then checks the texts about the
// build and the smallest size.
TEST_F(MainWindowTest, SplashShowsTheProgressAndTheBuild)
{
    SplashScreen splash;
    splash.show();
    Pylon::ProgressReporter *progress = splash.progressReporter();
    // The range has seven steps, and three of them are done: 3 * 100 / 7 is 42.86, which must read
    // "42%".
    progress->pushRange(7, 0);
    progress->setValue(3);
    EXPECT_EQ(splash.progressBar()->value(), 3);
    EXPECT_EQ(splash.progressBar()->maximum(), 7);
    EXPECT_EQ(splash.percentageLabel()->text(), QStringLiteral("42%")) << "cut, not rounded";
    EXPECT_EQ(splash.versionLabel()->text(), QStringLiteral("Version 6.1.0"));
    EXPECT_TRUE(splash.revisionLabel()->text().startsWith(QStringLiteral("Revision ")));
    // The two bytes form a single character in UTF-8, so they must go through fromUtf8() to match
    // the label's text.
    EXPECT_TRUE(splash.noticeLabel()->text().contains(QString::fromUtf8("\xC2\xA9")));
    EXPECT_GE(splash.width(), 420);
    EXPECT_GE(splash.height(), 400);
    // Fails only if the logo has neither a picture nor a size of its own; either one is enough.
    EXPECT_FALSE(splash.productLogo()->cachedPixmap().isNull() && splash.productLogo()->sizeHint().isEmpty())
        << "the theme's logo file is found";
}
