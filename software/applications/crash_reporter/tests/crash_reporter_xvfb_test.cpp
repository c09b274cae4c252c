// The real t6_reporter on a virtual X display, worked with xdotool as the operator works it:
// however the reporter ends (Exit, Save then Exit, the window closed, the silent save), it
// ends with exit code 0 and leaves the crash folder as its clean-up says.

#include "crash_monitor/crash_files.h"
#include "crash_monitor/handoff_file.h"
#include "crash_reporter/crash_report_widget.h"
#include "kel_app/main/crash/crash_client.h"
#include "kel_app/main/crash/shared_client_info.h"
#include "reporter_fixture.h"

#include "theme/apply_theme.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSharedMemory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

#include "support/hang_deadline.h"

namespace {

// Keeps a changed environment variable to the one test.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

enum class Ending { SilentSave, Exit, SaveThenExit, SaveThenCloseWindow };

// Where a button of the crash dialog lies, from the dialog's bottom right corner: the row of
// buttons sits there whatever the texts above it make of the dialog's size.
QPoint offsetFromBottomRight(const char *button)
{
    CrashReportWidget dialog(QStringLiteral("service@zephon.com"));
    dialog.resize(dialog.sizeHint());
    dialog.show();
    auto *widget = dialog.findChild<QPushButton *>(QLatin1String(button));
    if (!widget)
        return {};
    const QPoint centre = widget->mapTo(&dialog, widget->rect().center());
    return QPoint(dialog.width() - centre.x(), dialog.height() - centre.y());
}

class CrashReporterXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The display is made, with openbox managing it, by testing/display/with_display.py, as
        // for every display case: the crash_reporter_xvfb test runs this suite on it.
        if (qEnvironmentVariableIsEmpty("KEL_X_SERVER_LOG"))
            GTEST_SKIP() << "runs on a display of its own as the crash_reporter_xvfb test";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (apt-get install xdotool)";
        m_display = qEnvironmentVariable("DISPLAY");
        ASSERT_FALSE(m_display.isEmpty());
        // The dialog measured here as the reporter lays it out: in the program's own look.
        Tessella::applyTheme(Tessella::Theme::Dark);
    }

    // xdotool on the test's display; its standard output, or nothing when it failed.
    std::optional<QString> xdotool(const QStringList &arguments, int timeoutMs = KelTest::kHangDeadlineMs) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(timeoutMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
            tool.kill();
            tool.waitForFinished();
            return std::nullopt;
        }
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // The first visible window of the reporter with that title (--all: of the reporter and with
    // that title, where xdotool would otherwise take either). Asked again until the hang deadline:
    // a window that closes while xdotool looks at it (the file dialog, as the box after it opens)
    // fails the search.
    QString window(qint64 pid, const QString &title) const
    {
        QElapsedTimer waited;
        waited.start();
        do {
            const auto found = xdotool({QStringLiteral("search"), QStringLiteral("--all"),
                                        QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid),
                                        QStringLiteral("--name"),
                                        QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
            if (found && !found->isEmpty())
                return found->section(QLatin1Char('\n'), 0, 0);
            QThread::msleep(50);
        } while (waited.elapsed() < KelTest::kHangDeadlineMs);
        return QString();
    }

    bool click(const QString &window, const QPoint &fromBottomRight) const
    {
        const auto shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        if (!shell)
            return false;
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("WIDTH=(\\d+)\\s+HEIGHT=(\\d+)")).match(*shell);
        if (!size.hasMatch())
            return false;
        const int x = size.captured(1).toInt() - fromBottomRight.x();
        const int y = size.captured(2).toInt() - fromBottomRight.y();
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
                        QString::number(x), QString::number(y), QStringLiteral("click"), QStringLiteral("1")})
            .has_value();
    }

    // Keys (or text) to a window of the reporter once it has the keyboard focus.
    bool keys(const QString &window, const QStringList &keys, bool text = false) const
    {
        // Without --sync: a window already active would keep it waiting for a change.
        if (!xdotool({QStringLiteral("windowactivate"), window}))
            return false;
        // Keys go wherever the input focus is when they arrive: wait until the window has it
        // (the window manager and the program hand it over, however long that takes).
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const auto focus = xdotool({QStringLiteral("getwindowfocus")});
            if (focus && *focus == window)
                break;
            if (waited.elapsed() > KelTest::kHangDeadlineMs)
                return false;
            QThread::msleep(50);
        }
        return xdotool(QStringList{text ? QStringLiteral("type") : QStringLiteral("key"), QStringLiteral("--delay"),
                                   QStringLiteral("20")} + keys)
            .has_value();
    }

    QString m_display;
};

TEST_F(CrashReporterXvfbTest, EveryEndingExitsCleanlyAndCleansTheCrashFolder)
{
    const QPoint exitButton = offsetFromBottomRight("exit");
    const QPoint saveButton = offsetFromBottomRight("save");
    ASSERT_FALSE(exitButton.isNull());
    const struct {
        const char *name;
        Ending ending;
    } cases[] = {
        {"the silent save", Ending::SilentSave},
        {"Exit", Ending::Exit},
        {"Save, then Exit", Ending::SaveThenExit},
        {"Save, then the window closed (Alt+F4)", Ending::SaveThenCloseWindow},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString work = root.filePath(QStringLiteral("work"));
        const QString home = root.filePath(QStringLiteral("home"));
        const QString temp = root.filePath(QStringLiteral("tmp"));
        const QString runtime = root.filePath(QStringLiteral("runtime"));
        for (const QString &folder : {work, home, temp, runtime})
            ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // The reporter's crash folder and shared block, found as it finds them: below its
        // runtime folder, and by the block's fixed key under its own temporary folder.
        const ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const ScopedVariable tempVariable("TMPDIR", QFile::encodeName(temp));
        const QString crashFolder = CrashFiles::crashFolder(QString::fromLatin1(CrashClient::kServiceKey));
        ASSERT_FALSE(crashFolder.isEmpty());
        // Taken over as the program takes it over: a killed run's block may meet the key.
        QSharedMemory block(QString::fromLatin1(SharedClientInfo::kKey));
        ASSERT_TRUE(SharedClientInfo::attachSegment(block, SharedClientInfo::kSize)) << block.errorString().toStdString();
        auto *bytes = static_cast<uint8_t *>(block.data());
        std::fill(bytes, bytes + SharedClientInfo::kSize, uint8_t(0));
        SharedClientInfo::writeStartup(bytes, QStringLiteral("SN-0042"), 2, Pylon::SoftwareVersion{6, 1, 3, 0},
                                       c.ending == Ending::SilentSave ? 0 : 30);

        const QString dump = crashFolder + QStringLiteral("/kel_app-42-1.dump");
        writeBytes(dump, QByteArray("KELDUMP\0", 8) + QByteArray(100, 'd'));
        const QString handoff = crashFolder + QStringLiteral("/handoff-xvfb");
        {
            QFile file(handoff);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            HandoffFile::write(&file, {dump, QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26)), {}});
        }

        QProcess reporter;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        reporter.setProcessEnvironment(environment);
        reporter.setWorkingDirectory(work);
        reporter.start(QStringLiteral(T6_REPORTER), {handoff});
        ASSERT_TRUE(reporter.waitForStarted());

        const QString saved = root.filePath(QStringLiteral("saved.cdp"));
        if (c.ending != Ending::SilentSave) {
            const QString dialog = window(reporter.processId(), QStringLiteral("T6 Error Reporter"));
            ASSERT_FALSE(dialog.isEmpty()) << "no crash dialog";
            // The comment box has the focus, and with it the style's focus colours.
            ASSERT_TRUE(keys(dialog, {QStringLiteral("froze on load")}, true));
            if (c.ending != Ending::Exit) {
                ASSERT_TRUE(click(dialog, saveButton));
                const QString fileDialog = window(reporter.processId(), QStringLiteral("Save crash dump file"));
                ASSERT_FALSE(fileDialog.isEmpty()) << "no file dialog";
                ASSERT_TRUE(keys(fileDialog, {saved}, true));
                ASSERT_TRUE(keys(fileDialog, {QStringLiteral("Return")}));
                const QString success = window(reporter.processId(), QStringLiteral("Success"));
                ASSERT_FALSE(success.isEmpty()) << "no \"Success\" box";
                ASSERT_TRUE(keys(success, {QStringLiteral("Return")}));
                ASSERT_TRUE(QFile::exists(saved));
            }
            if (c.ending == Ending::SaveThenCloseWindow)
                ASSERT_TRUE(keys(dialog, {QStringLiteral("alt+F4")}));
            else
                ASSERT_TRUE(click(dialog, exitButton));
        }

        if (!reporter.waitForFinished(KelTest::kHangDeadlineMs)) {
            reporter.kill();
            reporter.waitForFinished();
            FAIL() << "the reporter did not end";
        }
        const QString output = QString::fromUtf8(reporter.readAllStandardOutput() + reporter.readAllStandardError());
        EXPECT_EQ(reporter.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(reporter.exitCode(), 0) << output.toStdString();

        // The hand-off file is gone once read; the dump goes once a saved package holds it, and
        // one kept after the operator answered is marked so that no later start offers it.
        const bool dumpSaved = c.ending != Ending::Exit;
        EXPECT_EQ(QDir(crashFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  dumpSaved ? QStringList() : QStringList{QStringLiteral("kel_app-42-1-reported.dump")});
        if (c.ending == Ending::SilentSave)
            EXPECT_EQ(tarListing(work + QStringLiteral("/Crash Report 0.cdp")),
                      (QStringList{"kel_app-42-1.dump", "report.xml"}));
        else if (dumpSaved)
            EXPECT_EQ(tarListing(saved), (QStringList{"kel_app-42-1.dump", "report.xml"}));
    }
}

} // namespace
