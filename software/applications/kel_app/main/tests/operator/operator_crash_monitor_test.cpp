// The program as it is installed (kel_app with t6_monitor and t6_reporter beside it) losing its
// monitor: the loss is said at once, a later crash leaves its dump in the private crash folder,
// and the next start offers that dump through the reporter.

#include "composed_program.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace Operator {
namespace CrashMonitor {
namespace {

const QString kProgram = QStringLiteral(KEL_APP_PROGRAM);

// One run of the program in the test's folders; its console is collected as it comes.
class ProgramRun
{
public:
    explicit ProgramRun(const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~ProgramRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool start()
    {
        m_process.start(kProgram, QStringList());
        return m_process.waitForStarted(KelTest::kHangDeadlineMs);
    }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }
    // The first match of `pattern` on the console within the time; empty when none came.
    QRegularExpressionMatch waitForLine(const QString &pattern, int timeoutMs = KelTest::kHangDeadlineMs)
    {
        const QRegularExpression expression(pattern, QRegularExpression::MultilineOption);
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            m_console += m_process.readAll();
            const QRegularExpressionMatch match = expression.match(QString::fromLocal8Bit(m_console));
            if (match.hasMatch() || waited.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return match;
            m_process.waitForReadyRead(100);
        }
    }
    QString console()
    {
        m_console += m_process.readAll();
        return QString::fromLocal8Bit(m_console);
    }

private:
    QProcess m_process;
    QByteArray m_console;
};

// The monitor the program started: its child of that name.
qint64 monitorOf(qint64 pid)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &child : children.readAll().split(' ')) {
        QFile name(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(child.trimmed())));
        if (!child.trimmed().isEmpty() && name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "t6_monitor")
            return child.trimmed().toLongLong();
    }
    return 0;
}

QStringList filesBelow(const QString &folder, const QString &pattern)
{
    QStringList found;
    QDirIterator it(folder, {pattern}, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

QString settingsFileIn(const QString &root)
{
    return root + QStringLiteral("/config/Zephon Rorovedurori/R6-UD.conf");
}

// The program's folders below `root`: a private runtime folder (where the crash folder goes), and
// a temporary folder of its own, where the shared block's key file lies. Unless `askForAdapter`,
// the operator chose to work without a device-network adapter and not to be asked at start, so
// that no adapter question holds the start where no one answers it.
QProcessEnvironment environmentIn(const QString &root, bool askForAdapter = false)
{
    if (!askForAdapter) {
        QSettings seed(settingsFileIn(root), QSettings::IniFormat);
        seed.setValue(versionGroup() + QStringLiteral("Preferences/T6NoOutputInterface"), true);
        seed.setValue(versionGroup() + QStringLiteral("Preferences/ShowNetworkInterfaceMenu"), false);
    }
    const QString runtime = root + QStringLiteral("/run");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    QDir().mkpath(root + QStringLiteral("/tmp"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), root);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    return environment;
}

QString crashFolderIn(const QString &root)
{
    return root + QStringLiteral("/run/ZephonKelCrashServices/crashes");
}

// The reporter working on a hand-off in `crashFolder` (its argument lies there); 0 when none.
pid_t reporterFor(const QString &crashFolder)
{
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &process : processes) {
        QFile name(QStringLiteral("/proc/%1/comm").arg(process));
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(process));
        if (process.toLongLong() > 0 && name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "t6_reporter"
            && commandLine.open(QIODevice::ReadOnly)
            && commandLine.readAll().contains(QFile::encodeName(crashFolder + QLatin1Char('/'))))
            return pid_t(process.toLongLong());
    }
    return 0;
}

// A run that loses its monitor (the loss is said, naming the crash folder), then crashes: it
// writes its own dump there. `crashedPid` is the run's process number.
void crashAfterLosingTheMonitor(const QProcessEnvironment &environment, const QString &crashFolder, qint64 *crashedPid)
{
    ProgramRun first(environment);
    ASSERT_TRUE(first.start());
    *crashedPid = first.pid();
    ASSERT_TRUE(first.waitForLine(QStringLiteral("^Registered with crash dump server$")).hasMatch()) << first.console().toStdString();
    const qint64 monitor = monitorOf(first.pid());
    ASSERT_GT(monitor, 0) << "no t6_monitor among the program's children";
    ASSERT_EQ(::kill(pid_t(monitor), SIGKILL), 0);
    const QRegularExpressionMatch lost =
        first.waitForLine(QStringLiteral("^Crash monitor ended by a signal: crash dumps are written to (.*)$"));
    ASSERT_TRUE(lost.hasMatch()) << "the loss was not said:\n" << first.console().toStdString();
    EXPECT_EQ(lost.captured(1), crashFolder);

    ASSERT_EQ(::kill(pid_t(first.pid()), SIGSEGV), 0);
    ASSERT_TRUE(first.process().waitForFinished(KelTest::kHangDeadlineMs));
    EXPECT_EQ(first.process().exitStatus(), QProcess::CrashExit);
}

struct CrashWaitCase {
    const char *name;
    const char *crashWait; // stored preference; null: the default, which asks
};

void PrintTo(const CrashWaitCase &c, std::ostream *out)
{
    *out << c.name;
}

class OperatorCrashMonitorTest : public ::testing::TestWithParam<CrashWaitCase>
{
};

TEST_P(OperatorCrashMonitorTest, ACrashAfterTheMonitorIsLostIsOfferedAtTheNextStart)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QProcessEnvironment environment = environmentIn(root.path());
    if (GetParam().crashWait) {
        QSettings seed(settingsFileIn(root.path()), QSettings::IniFormat);
        seed.setValue(versionGroup() + QStringLiteral("Preferences/CrashWait"), QString::fromLatin1(GetParam().crashWait));
    }
    const QString crashFolder = crashFolderIn(root.path());

    // The first run loses its monitor, then crashes.
    qint64 crashedPid = 0;
    ASSERT_NO_FATAL_FAILURE(crashAfterLosingTheMonitor(environment, crashFolder, &crashedPid));
    const QString dump = crashFolder + QStringLiteral("/kel_app-%1.dump").arg(crashedPid);
    ASSERT_EQ(filesBelow(root.path(), QStringLiteral("*.dump")), QStringList{dump}) << "one dump, in the crash folder";
    struct stat folder {}, file {};
    ASSERT_EQ(::stat(QFile::encodeName(crashFolder).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(dump).constData(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    const QByteArray dumpBytes = contentsOf(dump);
    ASSERT_FALSE(dumpBytes.isEmpty());
    EXPECT_TRUE(filesBelow(root.path(), QStringLiteral("*.cdp")).isEmpty()) << "no reporter ran";

    // The next start hands it to the reporter.
    ProgramRun second(environment);
    ASSERT_TRUE(second.start());
    const QRegularExpressionMatch offered =
        second.waitForLine(QStringLiteral("^Crash dump of an earlier run offered to the reporter \\(process (\\d+)\\): (.*)$"));
    ASSERT_TRUE(offered.hasMatch()) << "the dump was not offered:\n" << second.console().toStdString();
    EXPECT_EQ(offered.captured(2), dump);
    const pid_t reporter = pid_t(offered.captured(1).toLongLong());
    EXPECT_FALSE(QFile::exists(dump)) << "taken: no later start offers it again";

    if (!GetParam().crashWait) {
        // The reporter read its hand-off and asks the operator, waiting with the dump.
        EXPECT_TRUE(waitFor([&] { return filesBelow(crashFolder, QStringLiteral("handoff-*")).isEmpty(); }))
            << "the reporter did not read its hand-off file";
        settle(500);
        EXPECT_EQ(::kill(reporter, 0), 0) << "the reporter ended without asking";
        const QStringList waiting = filesBelow(crashFolder, QStringLiteral("*.dump"));
        ASSERT_EQ(waiting.size(), 1);
        EXPECT_EQ(contentsOf(waiting[0]), dumpBytes);
        ::kill(reporter, SIGKILL);
    } else {
        // Told not to wait, the reporter saves the package where packages go and removes the dump.
        QStringList packages;
        EXPECT_TRUE(waitFor([&] {
            packages = filesBelow(root.path(), QStringLiteral("*.cdp"));
            return !packages.isEmpty() && filesBelow(crashFolder, QStringLiteral("*")).isEmpty();
        })) << "no package saved: " << packages.join(' ').toStdString();
        ASSERT_EQ(packages.size(), 1);
        QProcess tar;
        tar.setWorkingDirectory(root.path());
        tar.start(QStringLiteral("tar"), {QStringLiteral("xzf"), packages[0], QStringLiteral("--wildcards"), QStringLiteral("*.dump")});
        ASSERT_TRUE(tar.waitForFinished(KelTest::kHangDeadlineMs));
        const QStringList unpacked = QDir(root.path()).entryList({QStringLiteral("*.dump")}, QDir::Files);
        ASSERT_EQ(unpacked.size(), 1) << "the package holds one dump";
        EXPECT_EQ(contentsOf(root.path() + QLatin1Char('/') + unpacked[0]), dumpBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(CrashWait, OperatorCrashMonitorTest,
                         ::testing::Values(CrashWaitCase{"Asks", nullptr}, CrashWaitCase{"SavesWithoutAsking", "0"}),
                         [](const ::testing::TestParamInfo<CrashWaitCase> &info) { return std::string(info.param.name); });

// One run of the case below, the programs in `locale` (LC_ALL; null: the machine's own).
void offeredOnceAfterTheReporterEnded(const char *locale)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QProcessEnvironment environment = environmentIn(root.path());
    if (locale)
        environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
    const QString crashFolder = crashFolderIn(root.path());
    const QString offeredLine = QStringLiteral("^Crash dump of an earlier run offered to the reporter \\(process (\\d+)\\): (.*)$");

    // A crash the monitor takes; its reporter asks, and is killed before anyone answers.
    QString stored;
    {
        ProgramRun first(environment);
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(first.waitForLine(QStringLiteral("^Registered with crash dump server$")).hasMatch()) << first.console().toStdString();
        const qint64 crashed = first.pid();
        ASSERT_EQ(::kill(pid_t(crashed), SIGSEGV), 0);
        ASSERT_TRUE(first.process().waitForFinished(KelTest::kHangDeadlineMs));
        pid_t reporter = 0;
        ASSERT_TRUE(waitFor([&] {
            reporter = reporterFor(crashFolder);
            return reporter != 0 && filesBelow(crashFolder, QStringLiteral("handoff-*")).isEmpty();
        })) << "the monitor started no reporter: " << filesBelow(root.path(), QStringLiteral("*")).join(' ').toStdString()
             << "\n" << first.console().toStdString();
        const QStringList dumps = filesBelow(crashFolder, QStringLiteral("*.dump"));
        ASSERT_EQ(dumps.size(), 1);
        stored = dumps[0];
        EXPECT_TRUE(QFileInfo(stored).fileName().startsWith(QStringLiteral("kel_app-%1-").arg(crashed)))
            << stored.toStdString();
        ASSERT_EQ(::kill(reporter, SIGKILL), 0);
        EXPECT_TRUE(waitFor([&] { return reporterFor(crashFolder) == 0; }));
    }
    const QByteArray dumpBytes = contentsOf(stored);

    // The next start offers it to a reporter of its own; that one is ended unanswered too.
    {
        ProgramRun second(environment);
        ASSERT_TRUE(second.start());
        const QRegularExpressionMatch offered = second.waitForLine(offeredLine);
        ASSERT_TRUE(offered.hasMatch()) << "the dump was not offered:\n" << second.console().toStdString();
        EXPECT_EQ(offered.captured(2), stored);
        const pid_t reporter = pid_t(offered.captured(1).toLongLong());
        EXPECT_TRUE(waitFor([&] { return filesBelow(crashFolder, QStringLiteral("handoff-*")).isEmpty(); }))
            << "the reporter did not read its hand-off file";
        const QStringList waiting = filesBelow(crashFolder, QStringLiteral("*.dump"));
        ASSERT_EQ(waiting.size(), 1);
        EXPECT_EQ(contentsOf(waiting[0]), dumpBytes);
        ASSERT_EQ(::kill(reporter, SIGKILL), 0);
    }

    // Offered once: the start after that says nothing of it, and the dump is still there.
    ProgramRun third(environment);
    ASSERT_TRUE(third.start());
    ASSERT_TRUE(third.waitForLine(QStringLiteral("^Registered with crash dump server$")).hasMatch()) << third.console().toStdString();
    // The offer comes once the main window is up, queued after the start; a start that offers
    // nothing prints no line past registering, so the start is given a few seconds to offer.
    EXPECT_FALSE(third.waitForLine(offeredLine, 5000).hasMatch()) << third.console().toStdString();
    EXPECT_EQ(filesBelow(crashFolder, QStringLiteral("*.dump")).size(), 1);
}

// A reporter ended before the operator answered (a logout, a kill) leaves its dump unanswered:
// the next start offers it, and only that start; also for a user whose locale writes numbers in
// digits of its own (Persian), where the monitor's dump still carries a name the start knows.
TEST(OperatorCrashReporterTest, ADumpWhoseReporterWasEndedIsOfferedAtTheNextStartOnce)
{
    for (const char *locale : {static_cast<const char *>(nullptr), "fa_IR.UTF-8"}) {
        SCOPED_TRACE(locale ? locale : "the machine's locale");
        ASSERT_NO_FATAL_FAILURE(offeredOnceAfterTheReporterEnded(locale));
    }
}

// The program's windows on a real X display, as its window manager stacks them, read with xdotool
// and xprop.
class XDisplay
{
public:
    // Why the case cannot run here; empty when it can.
    static QString missing()
    {
        // The display is made, with openbox managing it, by testing/display/with_display.py: the
        // kel_app_operator_crash_offer_wm test runs the case on it.
        if (qEnvironmentVariableIsEmpty("KEL_X_SERVER_LOG"))
            return QStringLiteral("runs on a display of its own as the kel_app_operator_crash_offer_wm test");
        for (const char *tool : {"xdotool", "xprop"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
        }
        return QString();
    }

    // The tool's standard output; nothing when it failed.
    static std::optional<QString> run(const QString &tool, const QStringList &arguments)
    {
        QProcess process;
        process.start(tool, arguments);
        if (!process.waitForFinished(KelTest::kHangDeadlineMs) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // The visible window of process `pid` with exactly this title, asked for until the hang
    // deadline; 0 when none came.
    static quint64 window(qint64 pid, const QString &title)
    {
        quint64 found = 0;
        waitFor([&] {
            const auto ids = run(QStringLiteral("xdotool"),
                                 {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                                  QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
            found = ids ? ids->section(QLatin1Char('\n'), 0, 0).toULongLong() : 0;
            return found != 0;
        });
        return found;
    }

    // Keys to `window` once it has the keyboard focus, as a person's keyboard sends them.
    static bool keys(quint64 window, const QStringList &keys)
    {
        const QString id = QString::number(window);
        if (!run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), id}))
            return false;
        const bool focused = waitFor([&] { return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}) == id; });
        return focused
            && run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("120")} + keys);
    }

    // The managed windows from the bottom of the stack to its top, as the window manager says.
    static QList<quint64> stacking()
    {
        QList<quint64> order;
        const auto line = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        if (!line)
            return order;
        const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
        for (auto it = id.globalMatch(line->section(QLatin1Char('#'), 1)); it.hasNext();)
            order << it.next().captured(0).toULongLong(nullptr, 16);
        return order;
    }
};

// A dump of an earlier run is offered once the main window is up, also where the adapter question
// came first and was cancelled, and the reporter's window opens above the main window, where the
// operator sees it.
TEST(OperatorCrashReporterTest, TheOfferOfAnEarlierRunShowsAboveTheMainWindow)
{
    const QString missing = XDisplay::missing();
    if (!missing.isEmpty())
        GTEST_SKIP() << qPrintable(missing);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // No adapter chosen yet: the start asks for one.
    const QProcessEnvironment environment = environmentIn(root.path(), true);
    const QString crashFolder = crashFolderIn(root.path());
    qint64 crashedPid = 0;
    ASSERT_NO_FATAL_FAILURE(crashAfterLosingTheMonitor(environment, crashFolder, &crashedPid));
    const QString dump = crashFolder + QStringLiteral("/kel_app-%1.dump").arg(crashedPid);
    ASSERT_TRUE(QFile::exists(dump));

    // The next start on the display.
    QProcessEnvironment onDisplay = environment;
    onDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    ProgramRun second(onDisplay);
    ASSERT_TRUE(second.start());
    const quint64 question = XDisplay::window(second.pid(), QStringLiteral("Select Network Interface"));
    ASSERT_NE(question, 0u) << "the adapter question did not show:\n" << second.console().toStdString();
    ASSERT_TRUE(XDisplay::keys(question, {QStringLiteral("Escape")}));

    const QRegularExpressionMatch offered = second.waitForLine(
        QStringLiteral("^Crash dump of an earlier run offered to the reporter \\(process (\\d+)\\): (.*)$"));
    ASSERT_TRUE(offered.hasMatch()) << "the dump was not offered:\n" << second.console().toStdString();
    const pid_t reporterPid = pid_t(offered.captured(1).toLongLong());
    struct ReporterEnd {
        pid_t pid;
        ~ReporterEnd() { ::kill(pid, SIGKILL); }
    } reporterEnd{reporterPid};
    const quint64 reporter = XDisplay::window(reporterPid, QStringLiteral("T6 Error Reporter"));
    ASSERT_NE(reporter, 0u) << "the reporter's window did not show";
    const quint64 mainWindow = XDisplay::window(second.pid(), QStringLiteral("Zephon R6-UD"));
    ASSERT_NE(mainWindow, 0u) << "the main window did not show:\n" << second.console().toStdString();
    // The start is over once its start-up choice is up (no show was named): what the window
    // manager stacks after that is what the operator finds.
    const quint64 choice = XDisplay::window(second.pid(), QStringLiteral("Showfile Operations"));
    ASSERT_NE(choice, 0u) << second.console().toStdString();
    // A raise that comes late (the main window's activation, the choice's own) would put a
    // window over the reporter: the windows stand a moment before their stacking is read, as
    // the window manager orders them on events no line marks.
    settle(1500);

    const QList<quint64> stack = XDisplay::stacking();
    ASSERT_TRUE(stack.contains(mainWindow) && stack.contains(reporter) && stack.contains(choice)) << "not managed";
    EXPECT_GT(stack.indexOf(reporter), stack.indexOf(mainWindow)) << "the reporter lies under the main window";
    EXPECT_GT(stack.indexOf(reporter), stack.indexOf(choice)) << "the reporter lies under the start-up choice";
}

} // namespace
} // namespace CrashMonitor
} // namespace Operator
