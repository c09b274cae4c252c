#pragma once

// The started application's main window for the window tests: helpers that open and close a
// show through the recording life cycle, scripted show-file dialogs, and the fixtures.

#include "kel_app/archive_commands/tests/small_show.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/show_settings_commands.h"
#include "kel_app/gui_common/widgets/popup_progress_widget.h"
#include "kel_app/main/kel_application.h"
#include "api/video_event.h"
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
#include "support/hang_deadline.h"
#include "support/scripted_prompts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QTimer>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QMenu>
#include <QProcess>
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

namespace MainWindowTesting {

// Runs `trigger` and answers the first modal dialog it opens: `inspect` sees it, then it is
// accepted or rejected. The dialog's class name; empty when none opened.
inline QString answerModal(const std::function<void()> &trigger, const std::function<void(QDialog *)> &inspect = {},
                    bool accept = false)
{
    QString seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !seen.isEmpty())
            return;
        seen = QString::fromLatin1(dialog->metaObject()->className());
        if (inspect)
            inspect(dialog);
        accept ? dialog->accept() : dialog->reject();
    });
    poll.start(10);
    trigger();
    poll.stop();
    return seen;
}


// Runs the current case again, alone, in a new process of this test program, so that it
// starts from a fresh application, main window and settings whatever earlier cases left.
// Returns true in that process, where the case goes on; in the calling one it checks the
// case's result there and returns false.
inline bool inOwnProcess()
{
    static const char kMarker[] = "KEL_TEST_CASE_IN_OWN_PROCESS";
    if (qEnvironmentVariableIsSet(kMarker))
        return true;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kMarker), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()))});
    const bool finished = child.waitForFinished(5 * KelTest::kHangDeadlineMs);
    if (!finished)
        child.kill();
    const QByteArray output = child.readAll();
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
                && output.contains("[  PASSED  ] 1 test"))
        << "the case in its own process:\n" << output.constData();
    return false;
}

inline MainWindow *window()
{
    return appUnderTest()->mainWindow();
}

// A freshly opened show in View Setup, with an empty record of calls.
inline void openShow(const QString &path = QStringLiteral("/shows/test.t6show"))
{
    RecordingShowLifeCycle &show = showLifeCycleUnderTest();
    show.failLoads = false;
    show.saveResult = true;
    show.loadShow(path);
    show.calls.clear();
}

inline void closeShow()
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
    void setOpeningShow(const QString &path) override { openingMarks << path; }

    std::deque<Choice> choices;
    std::deque<std::optional<NewShow>> wizards;
    std::vector<bool> startupForms;
    QStringList recent;
    QStringList openingMarks;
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

// The window's keys on a small show in the program's database, with the program's selection.
class MainWindowEditTest : public SmallShow::SmallShowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runStartUp());
        useProgramDatabase = true;
        SmallShowTest::SetUp();
        ASSERT_TRUE(KELSelectionManager::instance()) << "the program's selection";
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
        KELSelectionManager::instance()->clearSelection(SelectionManager::allIds);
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

} // namespace MainWindowTesting
