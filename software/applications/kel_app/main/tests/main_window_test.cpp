// The main window of the started application: its bars and actions, the start-up it
// finishes, the show it follows, the show-file operations and the shut-down.

#include "kel_app/archive_commands/tests/small_show.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/show_settings_commands.h"
#include "kel_app/gui_common/widgets/popup_progress_widget.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/video_event.h"
#include "kel_app/main/video_mode_control.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/alignment_bar_widget.h"
#include "kel_app/main/passcode_prompt.h"
#include "kel_app/main/preset_recall.h"
#include "kel_app/main/screen_lock_store.h"
#include "kel_app/main/show_file_dialogs.h"
#include "kel_app/main/splash_screen.h"
#include "kel_app/main/tests/app_under_test.h"
#include "kel_selection_manager.h"
#include "labels/elided_label.h"
#include "labels/icon_label.h"
#include "labels/static_svg_widget.h"
#include "pylon_core/log/log.h"
#include "pylon_core/archive/archive.h"
#include "settings/versioned_settings.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/settings/stored_passcode.h"
#include "support/scripted_prompts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>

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
    m_open = true;
    emit m_application->loadProjectSucceeded(path);
}

void RecordingShowLifeCycle::loadShow(const QString &path)
{
    calls << QStringLiteral("load ") + path;
    if (failLoads) {
        emit m_application->loadProjectFailed(path, QString());
        return;
    }
    m_open = true;
    emit m_application->loadProjectSucceeded(path);
}

bool RecordingShowLifeCycle::saveShow()
{
    calls << QStringLiteral("save");
    return saveResult;
}

void RecordingShowLifeCycle::saveShowAs(const QString &path)
{
    calls << QStringLiteral("save as ") + path;
    if (path.contains(QLatin1String("unwritable")))
        throw std::runtime_error("Error writing to file");
}

void RecordingShowLifeCycle::saveShowCopy(const QString &path)
{
    calls << QStringLiteral("copy ") + path;
    if (path.contains(QLatin1String("unwritable")))
        throw std::runtime_error("Error writing to file");
}

void RecordingShowLifeCycle::closeShow()
{
    calls << QStringLiteral("close");
    m_open = false;
}

namespace {

MainWindow *window()
{
    return appUnderTest()->mainWindow();
}

// A freshly opened show in View Setup, with an empty record of calls.
void openShow(const QString &path = QStringLiteral("/shows/test.t6show"))
{
    RecordingShowLifeCycle &show = showLifeCycleUnderTest();
    show.failLoads = false;
    show.saveResult = true;
    show.loadShow(path);
    show.calls.clear();
}

void closeShow()
{
    window()->closePages();
    showLifeCycleUnderTest().closeShow();
    showLifeCycleUnderTest().calls.clear();
}

// The dialogs answer from a script: operations to choose (-1 cancels) and wizard results.
class ScriptedShowFileDialogs : public ShowFileDialogs
{
public:
    bool chooseOperation(QWidget *, bool startupForm, Choice &choice) override
    {
        startupForms.push_back(startupForm);
        if (choices.empty() || choices.front().operation < 0) {
            if (!choices.empty())
                choices.pop_front();
            return false;
        }
        choice = choices.front();
        choices.pop_front();
        return true;
    }
    bool runNewShowWizard(QWidget *, NewShow &settings) override
    {
        if (wizards.empty())
            return false;
        const bool accepted = wizards.front().has_value();
        if (accepted)
            settings = *wizards.front();
        wizards.pop_front();
        return accepted;
    }
    void addRecentShow(const QString &path) override { recent << path; }

    std::deque<Choice> choices;
    std::deque<std::optional<NewShow>> wizards;
    std::vector<bool> startupForms;
    QStringList recent;
};

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runStartUp());
        ASSERT_TRUE(window());
    }
    void TearDown() override
    {
        window()->setShowFileDialogs(nullptr);
        for (MainWindow::View view : {MainWindow::Setup, MainWindow::Live, MainWindow::Colour})
            window()->setViewAvailable(view, false);
    }
};

} // namespace

TEST_F(MainWindowTest, StartUpShowsTheWindowAndOpensTheShowOfTheCommandLine)
{
    MainWindow *w = window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Zephon R6-UD"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(showLifeCycleUnderTest().calls.contains(QStringLiteral("load /shows/first.t6show")));
    // The splash counted the seven steps of a range of eight, in order, and completes as the
    // range closes.
    EXPECT_EQ(splashValues(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(splashMaximum(), 8);
    // No stored geometry: maximised over a restore size of 1024 x 768 (bounded by the screen),
    // centred on it.
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(appUnderTest()->showPath(), QString()) << "the command-line path is taken once";

    // The splash goes 1200 ms after the window showed, whatever else happens.
    if (w->splash())
        EXPECT_TRUE(QTest::qWaitFor([w] { return !w->splash(); }, 3000));
    EXPECT_FALSE(w->splash());
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<SplashScreen *>(top) && top->isVisible());
}

TEST_F(MainWindowTest, ToolBarFollowsTheShowAndTheView)
{
    MainWindow *w = window();
    closeShow();
    ScriptedShowFileDialogs dialogs;
    w->setShowFileDialogs(&dialogs);

    struct Row
    {
        const char *action;
        bool withoutShow;
        bool inSetup;
    };
    // Actions whose dialogs or pages are not part of the program stay disabled throughout.
    const Row rows[] = {
        {"Showfiles", true, true},     {"Settings", true, true},
        {"Undo (Ctrl+Z)", false, false}, {"Redo (Ctrl+Y)", false, false},
        {"Advanced", false, true},     {"View Modes", false, true},
        {"Import & Export", false, false}, {"Tools", false, true},
        {"Lock", false, false},        {"Show Options", false, false},
        {"Renumber Tool", false, false}, {"Layout Wizard", false, false},
        {"Scroll Drag (D)", false, false}, {"Zoom In (Ctrl++)", false, false},
        {"Zoom To Fit", false, false}, {"Reset Zoom (Ctrl+0)", false, false},
    };
    for (const Row &row : rows) {
        QAction *action = w->action(QString::fromLatin1(row.action));
        ASSERT_TRUE(action) << row.action;
        EXPECT_EQ(action->isEnabled(), row.withoutShow) << row.action << " without a show";
    }
    for (MainWindow::View view : {MainWindow::Setup, MainWindow::Live, MainWindow::Colour})
        EXPECT_FALSE(w->viewAction(view)->isEnabled());
    EXPECT_EQ(w->currentView(), MainWindow::Invalid);
    EXPECT_FALSE(w->pageStack());
    EXPECT_FALSE(w->showFileNameLabel()->isVisible()) << "no show, no name";

    openShow(QStringLiteral("/shows/stage left.t6show"));
    for (const Row &row : rows)
        EXPECT_EQ(w->action(QString::fromLatin1(row.action))->isEnabled(), row.inSetup) << row.action << " in Setup";
    EXPECT_EQ(w->currentView(), MainWindow::Setup);
    ASSERT_TRUE(w->pageStack());
    EXPECT_EQ(w->pageStack()->currentWidget(), w->page(MainWindow::SetupPage));
    EXPECT_TRUE(w->viewAction(MainWindow::Setup)->isChecked());
    EXPECT_EQ(w->showFileNameLabel()->text(), QStringLiteral("stage left.t6show"));
    EXPECT_FALSE(w->showFileCaptionLabel()->isHidden());
    EXPECT_EQ(dialogs.recent, QStringList{QStringLiteral("/shows/stage left.t6show")});
    // The display modes of the Setup page show; those of the live page hide.
    EXPECT_TRUE(w->setupDisplayModeActions().first()->isVisible());
    EXPECT_FALSE(w->liveDisplayModeActions().first()->isVisible());
}

TEST_F(MainWindowTest, ViewsSwitchPagesOnlyWhereTheirContentExists)
{
    MainWindow *w = window();
    openShow();
    EXPECT_FALSE(w->viewAction(MainWindow::Live)->isEnabled()) << "an empty page cannot be chosen";
    w->setViewAvailable(MainWindow::Setup, true);
    w->setViewAvailable(MainWindow::Live, true);
    w->setViewAvailable(MainWindow::Colour, true);

    struct Row
    {
        MainWindow::View view;
        MainWindow::Page page;
        bool advanced;
        bool liveModes;
    };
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
        int checked = 0;
        for (MainWindow::View other : {MainWindow::Setup, MainWindow::Live, MainWindow::Colour})
            checked += w->viewAction(other)->isChecked();
        EXPECT_EQ(checked, 1);
    }

    // Closing the show deletes its pages and unchecks every View.
    QPointer<QWidget> setupPage = w->page(MainWindow::SetupPage);
    closeShow();
    EXPECT_TRUE(setupPage.isNull());
    EXPECT_EQ(w->currentView(), MainWindow::Invalid);
    EXPECT_FALSE(w->viewAction(MainWindow::Setup)->isChecked());
    EXPECT_FALSE(w->viewAction(MainWindow::Setup)->isEnabled());
}

TEST_F(MainWindowTest, UndoAndRedoTextsNameTheCommand)
{
    MainWindow *w = window();
    openShow();
    QUndoStack *stack = w->undoStack();
    EXPECT_EQ(stack->undoLimit(), 20);
    stack->push(new QUndoCommand(QStringLiteral("Move Fixture")));
    stack->push(new QUndoCommand(QString()));
    QAction *undo = w->action(QStringLiteral("Undo  (Ctrl+Z)"));
    ASSERT_TRUE(undo) << "an empty text leaves two blanks";
    EXPECT_TRUE(undo->isEnabled());
    stack->undo();
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Move Fixture (Ctrl+Z)"));
    QAction *redo = w->action(QStringLiteral("Redo  (Ctrl+Y)"));
    ASSERT_TRUE(redo);
    EXPECT_TRUE(redo->isEnabled());
    stack->undo();
    EXPECT_EQ(undo->text(), QStringLiteral("Undo (Ctrl+Z)"));
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(redo->text(), QStringLiteral("Redo Move Fixture (Ctrl+Y)"));

    // The undo history does not survive the show.
    closeShow();
    EXPECT_EQ(stack->count(), 0);
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(redo->text(), QStringLiteral("Redo (Ctrl+Y)"));
}

TEST_F(MainWindowTest, ShowFailuresAreReportedInOneBox)
{
    struct Row
    {
        const char *name;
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
    closeShow();
    for (const Row &row : rows) {
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Ok);
        row.fail();
        ASSERT_EQ(prompts.messages().size(), 1u) << row.name;
        EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Critical error")) << row.name;
        EXPECT_EQ(prompts.messages()[0].text, QString::fromLatin1(row.text)) << row.name;
        EXPECT_EQ(window()->currentView(), MainWindow::Invalid) << row.name;
    }
}

TEST_F(MainWindowTest, ShowFileOperationsAskTheLifeCycleInOrder)
{
    using D = ShowFileDialogs;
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
    const std::vector<Row> rows = {
        {"open closes the current show first", false, {{D::Open, QStringLiteral("/shows/next.t6show")}}, true,
         {QStringLiteral("close"), QStringLiteral("load /shows/next.t6show")}, {}, QStringLiteral("next.t6show"),
         {QStringLiteral("/shows/next.t6show")}, 1},
        {"save as", false, {{D::SaveAs, QStringLiteral("/shows/copy.t6show")}}, true,
         {QStringLiteral("save"), QStringLiteral("save as /shows/copy.t6show")}, {}, QStringLiteral("copy.t6show"),
         {QStringLiteral("/shows/copy.t6show")}, 1},
        {"save as never reaches the new file when the save fails", false,
         {{D::SaveAs, QStringLiteral("/shows/copy.t6show")}}, false, {QStringLiteral("save")},
         {QStringLiteral("Failed to save show.")}, QStringLiteral("test.t6show"), {}, 1},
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
         {QStringLiteral("close"), QStringLiteral("load /shows/next.t6show")}, {}, QStringLiteral("next.t6show"),
         {QStringLiteral("/shows/next.t6show")}, 2},
        {"a cancelled wizard of the Showfiles action ends it", false,
         {{D::Create, QString()}, {D::Open, QStringLiteral("/shows/next.t6show")}}, true, {}, {},
         QStringLiteral("test.t6show"), {}, 1},
    };
    for (const Row &row : rows) {
        openShow(show);
        window()->setShowFileLabel(show);
        ScriptedShowFileDialogs dialogs;
        dialogs.choices.assign(row.choices.begin(), row.choices.end());
        window()->setShowFileDialogs(&dialogs);
        showLifeCycleUnderTest().saveResult = row.saveResult;
        KelTest::ScriptedPrompts prompts;
        for (int i = 0; i < row.boxes.size(); ++i)
            prompts.press(QMessageBox::Ok);

        window()->showFileOperations(row.startupForm);

        EXPECT_EQ(showLifeCycleUnderTest().calls, row.calls) << row.name;
        QStringList boxes;
        for (const Pylon::MessagePrompt &box : prompts.messages()) {
            boxes << box.text;
            EXPECT_EQ(box.title, QStringLiteral("Critical error")) << row.name;
        }
        EXPECT_EQ(boxes, row.boxes) << row.name;
        EXPECT_EQ(window()->showFileNameLabel()->text(), row.label) << row.name;
        EXPECT_EQ(dialogs.recent, row.recent) << row.name;
        EXPECT_EQ(int(dialogs.startupForms.size()), row.dialogRuns) << row.name;
        for (bool form : dialogs.startupForms)
            EXPECT_EQ(form, row.startupForm) << row.name;
        window()->setShowFileDialogs(nullptr);
    }
}

TEST_F(MainWindowTest, ANewShowGoesToTheLifeCycleWithTheWizardsSettings)
{
    openShow();
    ScriptedShowFileDialogs dialogs;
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
    EXPECT_EQ(showLifeCycleUnderTest().calls,
              (QStringList{QStringLiteral("close"), QStringLiteral("create /shows/new.t6show 1920x1080 2 3.9 1")}));
    EXPECT_EQ(PreferencesManager::instance()->value(PreferencesManager::PlanPositionUnits).toInt(), 1);
    EXPECT_EQ(window()->currentView(), MainWindow::Setup);
    PreferencesManager::instance()->setValue(PreferencesManager::PlanPositionUnits, 0);
}

TEST_F(MainWindowTest, ThemeDecidesTheBarBackgrounds)
{
    MainWindow *w = window();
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

TEST_F(MainWindowTest, BarsCarryTheirTextsAndTheWindowKeepsItsMinimumSize)
{
    MainWindow *w = window();
    EXPECT_EQ(w->versionLabel()->text(), QStringLiteral("Version 6.1.0"));
    EXPECT_EQ(w->lockBannerLabel()->text(), QStringLiteral("Screen Locked"));
    EXPECT_FALSE(w->lockBanner()->isVisible());
    EXPECT_EQ(w->showFileCaptionLabel()->text(), QStringLiteral("Showfile: "));
    EXPECT_TRUE(w->sidePanelToggle()->isCheckable());
    EXPECT_FALSE(w->thermalThrottleIcon()->isVisible());

    w->setWindowState(Qt::WindowNoState);
    w->resize(200, 150);
    QCoreApplication::sendPostedEvents(w, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    EXPECT_GE(w->minimumWidth(), 640);
    EXPECT_GE(w->minimumHeight(), 480);
    EXPECT_GE(w->width(), 640);
    EXPECT_GE(w->height(), 480);
}

TEST_F(MainWindowTest, FunctionKeysRecallThePresetTheyCheck)
{
    struct Recorder : PresetRecall
    {
        bool canRecallPreset(int preset) const override { return allowed.contains(preset); }
        void recallPreset(int preset, int flags) override { recalled << QPair<int, int>(preset, flags); }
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
    const Row rows[] = {
        {"F5", Qt::NoModifier, 5},
        {"Shift+F5", Qt::ShiftModifier, 17},
        {"Ctrl+F5", Qt::ControlModifier, 29},
        {"Alt+F5", Qt::AltModifier, 41},
        {"Shift+Ctrl+F5", Qt::ShiftModifier | Qt::ControlModifier, 5},
        {"Meta+F5", Qt::MetaModifier, 5},
    };
    for (const Row &row : rows) {
        presets.allowed = {row.preset};
        presets.recalled.clear();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, row.modifiers);
        QCoreApplication::sendEvent(w, &press);
        EXPECT_EQ(presets.recalled, (QList<QPair<int, int>>{{row.preset, 0}})) << row.name;
        // A locked preset stays locked whatever the unshifted key's preset allows.
        presets.allowed = {5};
        presets.recalled.clear();
        QCoreApplication::sendEvent(w, &press);
        if (row.preset != 5)
            EXPECT_TRUE(presets.recalled.isEmpty()) << row.name << " must not pass the lock of its own preset";
    }
    PreferencesManager::instance()->setValue(PreferencesManager::EnablePresetShortcuts, false);
    presets.allowed = {5};
    presets.recalled.clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    EXPECT_TRUE(presets.recalled.isEmpty()) << "the preference switches the keys off";
    w->setPresetRecall(nullptr);
}

namespace {

class RecordingVideoOutput : public VideoOutput
{
public:
    int videoMode() const override { return mode; }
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

    blackout->trigger();
    freeze->trigger();
    EXPECT_FALSE(blackout->isChecked()) << "one mode at a time";
    freeze->trigger();
    EXPECT_EQ(engine.requests, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(changes.count(), 3) << "the echo of a click asks nothing twice";

    // A pattern chosen while no pattern shows waits for the pattern action.
    engine.requests.clear();
    control->patternList()->setCurrentIndex(11);
    emit control->patternList()->activated(11);
    EXPECT_TRUE(engine.requests.empty());
    pattern->trigger();
    EXPECT_EQ(engine.requests, std::vector<int>{15});

    // The engine reports the alignment bar: the action and the list follow, the bar slides in.
    engine.requests.clear();
    w->setVideoMode(16);
    EXPECT_TRUE(pattern->isChecked());
    EXPECT_EQ(control->patternList()->currentText(), QStringLiteral("Alignment Bar"));
    EXPECT_EQ(engine.requests, std::vector<int>{16});
    EXPECT_TRUE(w->alignmentBarShown());
    w->setVideoMode(16);
    EXPECT_EQ(engine.requests, std::vector<int>{16}) << "the mode the engine has is not asked again";
    w->setVideoMode(0);
    EXPECT_FALSE(pattern->isChecked());
    EXPECT_FALSE(w->alignmentBarShown());

    // Closing the show returns the output to live video.
    blackout->trigger();
    closeShow();
    EXPECT_EQ(engine.mode, 0);
    EXPECT_FALSE(blackout->isChecked());
    EXPECT_FALSE(blackout->isEnabled());
    w->setVideoOutput(nullptr);
}

TEST_F(MainWindowTest, SingleKeyOutputShortcutsNeedThePreference)
{
    MainWindow *w = window();
    openShow();
    w->setWindowState(Qt::WindowNoState);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    RecordingVideoOutput engine;
    w->setVideoOutput(&engine);
    for (const bool allowed : {false, true}) {
        PreferencesManager::instance()->setValue(PreferencesManager::EnableBlackoutFreezeTestpatternShortcut, allowed);
        engine.requests.clear();
        QTest::keyClick(w, Qt::Key_O);
        EXPECT_EQ(engine.requests.size(), allowed ? 1u : 0u) << "allowed " << allowed;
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

TEST_F(MainWindowTest, TheAlignmentBarSendsSpeedOrPosition)
{
    RecordingVideoOutput engine;
    AligmentBarWidget bar(&engine);
    ASSERT_FALSE(engine.bars.empty()) << "the engine starts with the strip's values";
    EXPECT_EQ(engine.bars.back().colour, 1);
    EXPECT_EQ(engine.bars.back().width, 5);
    EXPECT_TRUE(engine.bars.back().moving);
    bar.speedBox()->setValue(20);
    EXPECT_FLOAT_EQ(engine.bars.back().speedOrPosition, 20.0f);
    bar.positionBox()->setValue(75.5);
    bar.movingBox()->setChecked(false);
    EXPECT_FALSE(engine.bars.back().moving);
    EXPECT_FLOAT_EQ(engine.bars.back().speedOrPosition, 75.5f);
    EXPECT_EQ(bar.speedPositionStack()->currentWidget(), bar.positionBox());
}

TEST_F(MainWindowTest, SplashShowsTheProgressAndTheBuild)
{
    SplashScreen splash;
    splash.show();
    Pylon::ProgressReporter *progress = splash.progressReporter();
    progress->pushRange(7, 0);
    progress->setValue(3);
    EXPECT_EQ(splash.progressBar()->value(), 3);
    EXPECT_EQ(splash.progressBar()->maximum(), 7);
    EXPECT_EQ(splash.percentageLabel()->text(), QStringLiteral("42%")) << "cut, not rounded";
    EXPECT_EQ(splash.versionLabel()->text(), QStringLiteral("Version 6.1.0"));
    EXPECT_TRUE(splash.revisionLabel()->text().startsWith(QStringLiteral("Revision ")));
    EXPECT_TRUE(splash.noticeLabel()->text().contains(QString::fromUtf8("\xC2\xA9")));
    EXPECT_GE(splash.width(), 420);
    EXPECT_GE(splash.height(), 400);
    EXPECT_FALSE(splash.productLogo()->cachedPixmap().isNull() && splash.productLogo()->sizeHint().isEmpty())
        << "the theme's logo file is found";
}

namespace {

// The window's keys on a small show in the program's database, with the program's selection.
class MainWindowEditTest : public SmallShow::SmallShowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runStartUp());
        SmallShowTest::SetUp();
        KELSelectionManager::createInstance();
        window()->watchSelection(KELSelectionManager::instance());
        openShow();
        window()->setWindowState(Qt::WindowNoState);
        window()->show();
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
        window()->setFocus();
    }
    void TearDown() override
    {
        window()->watchSelection(nullptr);
        KELSelectionManager::destroyInstance();
        closeShow();
        SmallShowTest::TearDown();
    }
    uint32_t groupOf(uint32_t fixture)
    {
        return committed<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixture)->groupId;
    }
    bool exists(uint32_t fixture) { return bool(committed<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixture)); }
    void select(std::initializer_list<uint32_t> fixtures)
    {
        KELSelectionManager::instance()->selectFixtures(SmallShow::ids(2000, fixtures),
                                                        KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    }
};

} // namespace

TEST_F(MainWindowEditTest, WindowKeysReachTheEditActionsWhereverTheFocusIs)
{
    MainWindow *w = window();
    const uint32_t a = addFixture(1, {0, 0});
    const uint32_t b = addFixture(2, {200, 0});
    select({a, b});
    QTest::keyClick(w, Qt::Key_G, Qt::ControlModifier);
    ASSERT_NE(groupOf(a), 0xFFFFFFFFu) << "Ctrl+G groups, though the action is not on a menu";
    EXPECT_EQ(groupOf(a), groupOf(b));
    QTest::keyClick(w, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(groupOf(a), 0xFFFFFFFFu) << "Ctrl+U ungroups the selected group";

    select({a});
    QTest::keyClick(w, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(committed<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, a)->locked);
    QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(committed<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, a)->locked);

    // Delete with the focus in a numeric field edits the field, not the show.
    auto *spin = new QSpinBox(w->page(MainWindow::SetupPage));
    spin->show();
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_Delete);
    EXPECT_TRUE(exists(a));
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
            if (!entry->isSeparator())
                entries << entry->text();
        }
        EXPECT_EQ(entries, row.entries) << row.name;
        w->resetPlanMenu();
    }

    // The group's lock entries follow its state; Group is offered for fixtures only.
    QMenu menu;
    w->buildPlanMenu(&menu, snapshot(6, SmallShow::ids(100, {group})), std::nullopt);
    EXPECT_TRUE(w->action(QStringLiteral("Lock Group"))->isEnabled());
    EXPECT_TRUE(w->action(QStringLiteral("Unlock Group"))->isEnabled() == false);
    EXPECT_FALSE(w->action(QStringLiteral("Group"))->isEnabled());
    // The snapshot the menu was built for is what its entries act on.
    w->action(QStringLiteral("Lock Group"))->trigger();
    EXPECT_TRUE(committed<ShowObjects::Group>(ShowObjects::GROUP_ARRAY_ID, group)->locked);
    w->resetPlanMenu();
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
    QCoreApplication::processEvents();
    EXPECT_EQ(w->deviceStatusIcon()->toolTip(), QStringLiteral("All devices offline"));
    closeShow();
    EXPECT_EQ(w->deviceStatusIcon()->toolTip(), QStringLiteral("No configured devices"));
}

TEST_F(MainWindowEditTest, DisplayModesAreStoredAsUndoableStepsAndTheMarksFollowTheShow)
{
    MainWindow *w = window();
    const auto stored = [this] { return committed<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                                   ShowObjects::ProjectPropertiesId); };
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
    ArchiveCommands::undo();
    EXPECT_EQ(stored()->displayMode, 0);
    EXPECT_TRUE(blank->isChecked()) << "undo moves the mark back";

    // A background image enables its modes; taking it away while shown falls back to Blank.
    ASSERT_TRUE(ArchiveCommands::execute(new SetBackgroundImageSettingsCommand(
        QStringLiteral("stage.png"), QByteArray("PNG"), 0.5, stored()->backgroundImageScale)));
    EXPECT_TRUE(background->isEnabled());
    background->trigger();
    w->setView(MainWindow::Live);
    EXPECT_TRUE(w->liveDisplayModeActions()[5]->isEnabled());
    w->liveDisplayModeActions()[5]->trigger();
    ASSERT_EQ(stored()->displayMode, 1);
    ASSERT_EQ(stored()->liveDisplayMode, 5);
    ASSERT_TRUE(ArchiveCommands::execute(new SetBackgroundImageSettingsCommand(
        QStringLiteral(), QByteArray(), 0.5, stored()->backgroundImageScale)));
    QCoreApplication::processEvents();
    EXPECT_EQ(stored()->displayMode, 0);
    EXPECT_EQ(stored()->liveDisplayMode, 1);
    EXPECT_TRUE(blank->isChecked());
    EXPECT_TRUE(w->liveDisplayModeActions()[1]->isChecked());
    EXPECT_FALSE(background->isEnabled());
}

TEST_F(MainWindowEditTest, CaptureSettingChangesShowTheBusyPopup)
{
    MainWindow *w = window();
    VideoEvent begins(VideoEvent::CaptureSettingsChangeBegins);
    QCoreApplication::sendEvent(appUnderTest(), &begins);
    EXPECT_TRUE(w->busyPopupShown());
    EXPECT_EQ(w->busyPopup()->text(), QStringLiteral("Changing capture settings"));
    QTest::qWait(600);
    EXPECT_EQ(w->busyPopup()->geometry().bottom() + 1, w->height()) << "slid in at the bottom edge";
    VideoEvent ends(VideoEvent::CaptureSettingsChangeEnds);
    QCoreApplication::sendEvent(appUnderTest(), &ends);
    EXPECT_FALSE(w->busyPopupShown());
    EXPECT_TRUE(QTest::qWaitFor([w] { return w->busyPopup()->y() >= w->height(); }, 2000)) << "slid out";
}

TEST_F(MainWindowEditTest, CopyAndPasteKeysDuplicateTheSelectedFixtures)
{
    MainWindow *w = window();
    const uint32_t a = addFixture(5, {0, 0});
    const uint32_t b = addFixture(7, {200, 0});
    QAction *copy = w->action(QStringLiteral("Copy"));
    EXPECT_FALSE(copy->isEnabled()) << "nothing selected";
    select({a, b});
    EXPECT_TRUE(copy->isEnabled());
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("application/X-context-data")));
    EXPECT_TRUE(w->action(QStringLiteral("Paste"))->isEnabled());
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    std::vector<double> numbers;
    for (uint64_t id : KELSelectionManager::instance()->selectedFixtures())
        numbers.push_back(SmallShow::committedNumber(uint32_t(id)));
    EXPECT_EQ(numbers, (std::vector<double>{8, 10})) << "after the highest number, 2 apart";

    // Junk under the plan's type, as another program may leave it: nothing is pasted.
    auto *junk = new QMimeData;
    junk->setData(QStringLiteral("application/X-context-data"), QByteArray(64, '\xff'));
    QGuiApplication::clipboard()->setMimeData(junk);
    const int steps = stack.count();
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(stack.count(), steps);
}

TEST_F(MainWindowEditTest, BackspaceDeletesUnlessReturnComesWhileItIsHeld)
{
    MainWindow *w = window();
    const uint32_t a = addFixture(1, {0, 0});
    const uint32_t b = addFixture(2, {200, 0});

    select({a});
    QTest::keyPress(w, Qt::Key_Backspace);
    QTest::keyClick(w, Qt::Key_Return);
    QTest::keyRelease(w, Qt::Key_Backspace);
    EXPECT_TRUE(exists(a)) << "Backspace with Return asks for the lock and deletes nothing";

    // An auto-repeated release is not the end of the press.
    QTest::keyPress(w, Qt::Key_Backspace);
    QTest::sendKeyEvent(QTest::Release, w, Qt::Key_Backspace, QString(), Qt::NoModifier);
    EXPECT_FALSE(exists(a)) << "Backspace pressed and released deletes like Delete";

    select({b});
    w->setView(MainWindow::Colour);
    QTest::keyClick(w, Qt::Key_Backspace);
    EXPECT_TRUE(exists(b)) << "only on the plan pages";
}


namespace {

// Answers the passcode dialog from a script. Entering is matched against the stored form as
// the real dialog does; a code of "timeout" closes it by inactivity, "close" presses Close
// Configuration.
class ScriptedPasscode : public PasscodePrompt
{
public:
    Result run(QWidget *, Mode mode, const QString &storedForm, const QString &cancelText) override
    {
        modes.push_back(mode);
        storedForms << storedForm;
        cancelTexts << cancelText;
        Result result;
        const QString code = codes.isEmpty() ? QStringLiteral("timeout") : codes.takeFirst();
        if (code == QLatin1String("timeout")) {
            result.timedOut = true;
        } else if (code == QLatin1String("close")) {
        } else if (mode == SetNewPassword) {
            result.accepted = true;
            result.entered = code;
        } else {
            result.accepted = ShowObjects::StoredPasscode::matches(storedForm, code);
            result.timedOut = !result.accepted;
        }
        return result;
    }
    void restartInactivityTimer() override { ++restarts; }

    QStringList codes;
    std::vector<int> modes;
    QStringList storedForms;
    QStringList cancelTexts;
    int restarts = 0;
};

QString storedPasscode()
{
    return Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                              ShowObjects::ProjectPropertiesId)
        ->screenLockPassword;
}

void storePasscodeAsAnOlderFileDid(const QString &value)
{
    Archive::ChangeContext context;
    Archive::objectCast<ShowObjects::ProjectProperties>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId))
        ->screenLockPassword = value;
    context.commit();
}

class MainWindowLockTest : public MainWindowEditTest
{
protected:
    void SetUp() override
    {
        MainWindowEditTest::SetUp();
        window()->setPasscodePrompt(&passcode);
    }
    void TearDown() override
    {
        ScreenLockStore::setBeforeCommitHook(nullptr);
        window()->setPasscodePrompt(nullptr);
        MainWindowEditTest::TearDown();
    }
    ScriptedPasscode passcode;
};

} // namespace

TEST_F(MainWindowLockTest, LockingStoresAHashAndShowsTheLivePageUntilTheRightCodeIsEntered)
{
    MainWindow *w = window();
    QAction *lock = w->action(QStringLiteral("Lock"));
    ASSERT_TRUE(lock->isEnabled());
    passcode.codes = QStringList{QStringLiteral("1234")};
    lock->trigger();
    ASSERT_TRUE(w->isLocked());
    EXPECT_EQ(passcode.modes, std::vector<int>{PasscodePrompt::SetNewPassword});
    EXPECT_TRUE(w->lockBanner()->isVisible());
    EXPECT_FALSE(w->mainToolBar()->isVisible());
    EXPECT_EQ(w->currentView(), MainWindow::Live);
    EXPECT_EQ(w->pageStack()->currentWidget(), w->page(MainWindow::LivePage));
    const QString stored = storedPasscode();
    EXPECT_NE(stored, QStringLiteral("1234")) << "never kept in the clear";
    EXPECT_TRUE(ShowObjects::StoredPasscode::isHashed(stored));
    EXPECT_TRUE(ShowObjects::StoredPasscode::matches(stored, QStringLiteral("1234")));

    // Input opens the unlock dialog and goes no further; a wrong code leaves the lock.
    passcode.codes = QStringList{QStringLiteral("9999")};
    QTest::mousePress(w->page(MainWindow::LivePage), Qt::LeftButton);
    EXPECT_TRUE(w->isLocked());
    ASSERT_EQ(passcode.modes.size(), 2u);
    EXPECT_EQ(passcode.modes[1], PasscodePrompt::EnterPassword);
    EXPECT_EQ(passcode.storedForms[1], stored) << "the dialog matches against the stored hash";
    EXPECT_EQ(passcode.cancelTexts[1], QStringLiteral("Close Configuration"));

    passcode.codes = QStringList{QStringLiteral("1234")};
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_FALSE(w->isLocked());
    EXPECT_EQ(w->currentView(), MainWindow::Setup) << "the page before the lock comes back";
    EXPECT_TRUE(w->mainToolBar()->isVisible());
    EXPECT_FALSE(w->lockBanner()->isVisible());
    EXPECT_TRUE(storedPasscode().isEmpty());
}

TEST_F(MainWindowLockTest, ShortcutsDoNothingWhileLocked)
{
    MainWindow *w = window();
    const uint32_t a = addFixture(1, {0, 0});
    const uint32_t b = addFixture(2, {200, 0});
    select({a, b});
    passcode.codes = QStringList{QStringLiteral("1234")};
    w->lockOrUnlock(true);
    ASSERT_TRUE(w->isLocked());

    struct Row
    {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const Row rows[] = {
        {"Ctrl+G", Qt::Key_G, Qt::ControlModifier}, {"Ctrl+L", Qt::Key_L, Qt::ControlModifier},
        {"Delete", Qt::Key_Delete, Qt::NoModifier}, {"Ctrl+A", Qt::Key_A, Qt::ControlModifier},
        {"N", Qt::Key_N, Qt::NoModifier},
    };
    for (const Row &row : rows) {
        const size_t asked = passcode.modes.size();
        QTest::keyClick(w, Qt::Key(row.key), row.modifiers);
        EXPECT_GT(passcode.modes.size(), asked) << row.name << " opens the unlock dialog";
        EXPECT_TRUE(w->isLocked()) << row.name;
    }
    EXPECT_EQ(groupOf(a), 0xFFFFFFFFu) << "no group made";
    EXPECT_TRUE(exists(a) && exists(b)) << "nothing deleted";
    EXPECT_FALSE(committed<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, a)->locked);
}

TEST_F(MainWindowLockTest, AShowSavedLockedOpensLockedAndAnOlderClearPasscodeStillUnlocks)
{
    MainWindow *w = window();
    closeShow();
    storePasscodeAsAnOlderFileDid(QStringLiteral("2468"));
    openShow();
    ASSERT_TRUE(w->isLocked());
    EXPECT_EQ(w->currentView(), MainWindow::Live);

    passcode.codes = QStringList{QStringLiteral("2468")};
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_FALSE(w->isLocked());
    EXPECT_EQ(w->currentView(), MainWindow::Setup) << "a show opened locked returns to Setup";
}

TEST_F(MainWindowLockTest, CloseConfigurationClosesTheShowAndKeepsItsPasscode)
{
    MainWindow *w = window();
    passcode.codes = QStringList{QStringLiteral("1234"), QStringLiteral("close")};
    w->lockOrUnlock(true);
    const QString stored = storedPasscode();
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_FALSE(w->isLocked());
    EXPECT_EQ(w->currentView(), MainWindow::Invalid);
    EXPECT_FALSE(w->pageStack());
    EXPECT_TRUE(showLifeCycleUnderTest().calls.contains(QStringLiteral("close")));
    EXPECT_EQ(storedPasscode(), stored);
}

TEST_F(MainWindowLockTest, APasscodeThatCannotBeStoredDoesNotLock)
{
    MainWindow *w = window();
    // Another thread commits a change of the same record first: this commit is refused.
    ScreenLockStore::setBeforeCommitHook([] {
        std::thread other([] {
            Archive::ChangeContext context;
            Archive::objectCast<ShowObjects::ProjectProperties>(
                Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId))
                ->dotPitch = 7.5;
            context.commit();
        });
        other.join();
    });
    passcode.codes = QStringList{QStringLiteral("1234")};
    prompts->press(QMessageBox::Ok);
    w->lockOrUnlock(true);
    EXPECT_FALSE(w->isLocked());
    EXPECT_TRUE(w->mainToolBar()->isVisible());
    EXPECT_TRUE(storedPasscode().isEmpty());
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->messages()[0].title, QStringLiteral("Screen Lock"));
}

namespace {
class MainWindowShutdownTest : public MainWindowTest
{
};
} // namespace

// Last: the window closes, saving the show and its geometry.
TEST_F(MainWindowShutdownTest, ClosingSavesTheShowAndTheGeometryUnlessTheOperatorKeepsAFailedShow)
{
    MainWindow *w = window();
    openShow();
    w->setWindowState(Qt::WindowNoState);
    w->setGeometry(QRect(20, 30, 700, 520));
    VersionedSettings *settings = appUnderTest()->settings();
    settings->remove(QStringLiteral("Geometry"));

    // A failed save asks; Cancel keeps the program running with the show open.
    showLifeCycleUnderTest().saveResult = false;
    {
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Cancel);
        EXPECT_FALSE(w->close());
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_EQ(prompts.messages()[0].customButtons, QStringList{QStringLiteral("Quit anyway")});
        EXPECT_EQ(prompts.messages()[0].text, QStringLiteral("Failed to save show."));
    }
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(showLifeCycleUnderTest().hasShow());
    EXPECT_FALSE(settings->value(QStringLiteral("Geometry")).isValid());

    // Quit anyway goes on as a good save does: geometry stored, the event loop told to end.
    {
        KelTest::ScriptedPrompts prompts;
        prompts.pressCustom(0);
        EXPECT_TRUE(w->shutdown());
    }
    const QByteArray stored = settings->value(QStringLiteral("Geometry")).toByteArray();
    ASSERT_FALSE(stored.isEmpty());
    settings->remove(QStringLiteral("Geometry"));

    showLifeCycleUnderTest().saveResult = true;
    showLifeCycleUnderTest().calls.clear();
    EXPECT_TRUE(w->close()) << "a good save asks nothing";
    EXPECT_EQ(showLifeCycleUnderTest().calls, QStringList{QStringLiteral("save")});
    QWidget probe;
    ASSERT_TRUE(probe.restoreGeometry(settings->value(QStringLiteral("Geometry")).toByteArray()));
    EXPECT_EQ(probe.geometry(), QRect(20, 30, 700, 520));

    // The quit then closes the pages and the show.
    showLifeCycleUnderTest().calls.clear();
    w->closeAtQuit();
    EXPECT_EQ(showLifeCycleUnderTest().calls, QStringList{QStringLiteral("close")});
    EXPECT_FALSE(w->pageStack());
}
