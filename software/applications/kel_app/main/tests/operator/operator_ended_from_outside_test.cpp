// The program ended from outside 0.4 s after the operator typed a brightness, before its
// one-second autosave: by SIGTERM (a logout, a shut-down), by SIGINT (Ctrl+C in a terminal), by
// SIGHUP (its terminal closed), by SIGQUIT, and by its X display going away; started under nohup,
// it keeps SIGHUP ignored and ends by the SIGTERM that follows. Each time the show file holds the change and the show's lock is gone.
// Ended after another program replaced the show file, the change is in a file saved beside it and
// theirs is untouched; ended after the folder that held the show was renamed or removed, the
// program ends all the same, without a question, saves the show in a folder of its own (where the
// log and standard error say) and says so again at the next start; no lock is left behind.
// The program is a copy of its own (this executable started again, as `main` starts it, with
// folders that outlive it) so that it can be ended for good.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "operator_private_display.h"
#include "operator_signalled_copy.h"
#include "support/hang_deadline.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/show/show_places.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "widgets/blankable_spinbox.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <ostream>

namespace Operator {
namespace EndedFromOutside {
namespace {

const char kEndFromOutsideVariable[] = "KEL_OPERATOR_END_FROM_OUTSIDE";

unsigned workingBrightness()
{
    const auto preset = Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
    return preset && preset->getGlobalProperties() ? preset->getGlobalProperties()->maxBrightness : 0;
}

// The working preset's brightness as the show file at `path` holds it; -1 when it cannot be read.
long savedBrightness(const QString &path)
{
    static const uint32_t database =
        Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    Archive::clearDatabase(database);
    long value = -1;
    try {
        Archive::OpenRequest request;
        request.path = path;
        request.version = Archive::ShowFileVersion;
        Archive::getDatabase(database).open(request);
        const auto preset =
            Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, database);
        if (preset && preset->getGlobalProperties())
            value = long(preset->getGlobalProperties()->maxBrightness);
    } catch (const std::exception &) {
    }
    Archive::clearDatabase(database);
    return value;
}

// Run in the copy: Brightness typed in the Video Input view, the change reported, then the
// program's own event loop until it is ended.
TEST(OperatorEndedFromOutside, TypeABrightnessAndRun)
{
    if (!qEnvironmentVariableIsSet(kEndFromOutsideVariable))
        GTEST_SKIP() << "run by the cases that end a copy only";
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ASSERT_TRUE(program().application() && program().application()->showLifeCycle()->hasShow());
    MainWindow *window = program().mainWindow();
    ASSERT_TRUE(trigger(window->viewAction(MainWindow::VideoInput)));
    auto *panel = window->findChild<PanelSettingsWidget *>();
    ASSERT_TRUE(panel && panel->content());
    const unsigned before = workingBrightness();
    DeviceCells::typeOver(panel->content()->brightnessSpinBox(), QStringLiteral("40"));
    ASSERT_TRUE(waitFor([&] { return workingBrightness() != before; }, 5000)) << "the brightness did not change";
    std::printf("report: changed %u %u %s\n", before, workingBrightness(),
                qPrintable(program().application()->showPath()));
    std::fflush(stdout);
    QCoreApplication::exec();
    std::printf("report: ended\n");
    std::fflush(stdout);
}

enum class Ending { Sigterm, Sigint, Sighup, Sigquit, SighupUnderNohup, DisplayGone };
// What another program did to the show file just before the end.
// FileSystemGone: the show's folder is a mount point (a stick at a fixed place) whose file system
// goes away, lazily unmounted as a pulled stick is; the bare folder stays.
enum class ShowFile { Kept, Replaced, FolderRemoved, FolderRenamed, FileSystemGone };

struct EndingCase
{
    const char *name;
    Ending ending;
    ShowFile file;
};

const QByteArray kTheirs("written by another program\n");

void PrintTo(const EndingCase &ending, std::ostream *out)
{
    *out << ending.name;
}

class OperatorEndedFromOutsideTest : public OperatorTest, public ::testing::WithParamInterface<EndingCase>
{
};

TEST_P(OperatorEndedFromOutsideTest, TheChangeIsInTheFileAndTheLockGone)
{
    const Ending ending = GetParam().ending;
    PrivateDisplay display;
    QString error;
    if (ending == Ending::DisplayGone && !display.start(&error))
        GTEST_SKIP() << qPrintable(error);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray stick = QFile::encodeName(home.filePath(QStringLiteral("shows")));
    struct Unmount {
        QByteArray folder;
        ~Unmount()
        {
            if (!folder.isEmpty())
                ::umount2(folder.constData(), MNT_DETACH);
        }
    } unmount;
    if (GetParam().file == ShowFile::FileSystemGone) {
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(stick)));
        if (::mount("tmpfs", stick.constData(), "tmpfs", 0, "size=64m") != 0)
            GTEST_SKIP() << "mount of a tmpfs failed (needs root)";
        unmount.folder = stick;
    }

    SignalledCopy copy(ending == Ending::SighupUnderNohup ? std::vector<int>{SIGHUP} : std::vector<int>{});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kSecondStartVariable), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(kKeptHomeVariable), home.path());
    environment.insert(QString::fromLatin1(kEndFromOutsideVariable), QStringLiteral("1"));
    if (ending == Ending::DisplayGone) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display.name());
    }
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=OperatorEndedFromOutside.TypeABrightnessAndRun")});
    ASSERT_TRUE(copy.waitForStarted(KelTest::kHangDeadlineMs));
    const qint64 pid = copy.processId();
    QByteArray output;
    QStringList changed;
    const bool reported = waitFor([&] {
        output += copy.readAll();
        for (const QByteArray &line : output.split('\n'))
            if (line.startsWith("report: changed "))
                changed = QString::fromUtf8(line.mid(16)).split(QLatin1Char(' '));
        return changed.size() >= 3 || copy.state() == QProcess::NotRunning;
    }, 5 * KelTest::kHangDeadlineMs);
    ASSERT_TRUE(reported && changed.size() >= 3) << "the copy did not report its change:\n" << output.toStdString();
    const QString path = changed.mid(2).join(QLatin1Char(' '));
    ASSERT_NE(changed[0], changed[1]);
    const long before = changed[0].toLong();
    const long after = changed[1].toLong();
    ASSERT_EQ(savedBrightness(path), before) << "the file held the change before the end";
    const QString folder = QFileInfo(path).absolutePath();
    if (GetParam().file == ShowFile::Replaced)
        ASSERT_TRUE(replaceAsAnotherProgramDoes(path, kTheirs));
    if (GetParam().file == ShowFile::FolderRemoved)
        ASSERT_TRUE(QDir(folder).removeRecursively());
    const QString renamed = folder + QStringLiteral(" renamed");
    if (GetParam().file == ShowFile::FolderRenamed) {
        ASSERT_TRUE(QDir().rename(folder, renamed));
    }
    if (GetParam().file == ShowFile::FileSystemGone) {
        ASSERT_EQ(QFileInfo(folder).absoluteFilePath(), QFile::decodeName(stick));
        ASSERT_EQ(::umount2(stick.constData(), MNT_DETACH), 0);
        unmount.folder.clear();
    }

    QElapsedTimer since;
    since.start();
    waitFor([&] { return since.elapsed() >= 400; }, 1000);
    // Each signal is heard, whatever this case inherited; one ignored at the start stays so.
    const auto heard = [pid](int number) {
        return SignalledCopy::disposition(pid, number) == SignalledCopy::Disposition::Caught;
    };
    for (const int number : {SIGTERM, SIGINT, SIGQUIT})
        EXPECT_TRUE(heard(number)) << "signal " << number << " is not heard";
    if (ending == Ending::SighupUnderNohup) {
        EXPECT_EQ(SignalledCopy::disposition(pid, SIGHUP), SignalledCopy::Disposition::Ignored) << "SIGHUP is heard under nohup";
    } else {
        EXPECT_TRUE(heard(SIGHUP)) << "SIGHUP is not heard";
    }
    switch (ending) {
    case Ending::Sigterm:
        ::kill(pid_t(pid), SIGTERM);
        break;
    case Ending::Sigint:
        ::kill(pid_t(pid), SIGINT);
        break;
    case Ending::Sighup:
        ::kill(pid_t(pid), SIGHUP);
        break;
    case Ending::Sigquit:
        ::kill(pid_t(pid), SIGQUIT);
        break;
    case Ending::SighupUnderNohup:
        ::kill(pid_t(pid), SIGHUP);
        ::kill(pid_t(pid), SIGTERM);
        break;
    case Ending::DisplayGone:
        display.stop();
        break;
    }
    const bool ended = waitFor([&] {
        output += copy.readAll();
        return copy.state() == QProcess::NotRunning;
    }, 3 * KelTest::kHangDeadlineMs);
    if (!ended) {
        copy.kill();
        copy.waitForFinished(KelTest::kHangDeadlineMs);
    }
    output += copy.readAll();
    // A copy that did not end its own way leaves its test network behind.
    for (const char *side : {"c", "p"})
        KelTest::runCommand(QStringLiteral("ip"), {"netns", "del", QStringLiteral("kel%1%2").arg(side).arg(pid)}, 5000);
    ASSERT_TRUE(ended) << "the copy did not end:\n" << output.toStdString();
    // A box in the copy would wait for an operator who may be gone; the copy's cases fail on one.
    EXPECT_FALSE(output.contains("an unscripted box showed")) << output.toStdString();
    switch (GetParam().file) {
    case ShowFile::Kept:
        EXPECT_EQ(savedBrightness(path), after) << "the change is not in the file:\n" << output.toStdString();
        break;
    case ShowFile::Replaced: {
        EXPECT_EQ(contentsOf(path), kTheirs) << "the other program's file was written over";
        const QStringList beside = savedBeside(path);
        ASSERT_EQ(beside.size(), 1) << output.toStdString();
        const QString saved = QDir(folder).filePath(beside[0]);
        EXPECT_EQ(savedBrightness(saved), after) << "the change is not in the file beside it";
        EXPECT_TRUE(output.contains("the show was saved as " + QFile::encodeName(beside[0]))) << output.toStdString();
        EXPECT_FALSE(QFile::exists(ShowPlaces::lockPath(saved))) << "the lock of the show saved beside is left";
        break;
    }
    case ShowFile::FolderRemoved:
    case ShowFile::FolderRenamed:
    case ShowFile::FileSystemGone: {
        if (GetParam().file == ShowFile::FileSystemGone) {
            EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                << "the show was saved into the bare mount point, where the stick hides it";
        } else {
            EXPECT_FALSE(QFileInfo::exists(folder)) << "the folder was made again";
        }
        const QByteArray said = "is gone: the show was saved as ";
        const int at = output.indexOf(said);
        ASSERT_GE(at, 0) << output.toStdString();
        const int end = output.indexOf('\n', at);
        const QString saved = QString::fromUtf8(output.mid(at + said.size(), end < 0 ? -1 : end - at - said.size()));
        EXPECT_TRUE(saved.startsWith(home.path() + QStringLiteral("/Documents/"))) << qPrintable(saved);
        EXPECT_EQ(QFileInfo(saved).dir().dirName(), QStringLiteral("Rescued shows"));
        EXPECT_EQ(savedBrightness(saved), after) << "the change is not where the log says";
        EXPECT_FALSE(QFile::exists(ShowPlaces::lockPath(saved))) << "the lock of the show saved is left";
        if (GetParam().file == ShowFile::FolderRenamed) {
            EXPECT_EQ(savedBrightness(QDir(renamed).filePath(QFileInfo(path).fileName())), before);
            EXPECT_TRUE(QDir(renamed).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden).isEmpty())
                << "a lock is left in the renamed folder";
        }
        // It is among the recent shows the program kept, for a start to open.
        QSettings settings(home.filePath(QStringLiteral("config/Zephon Rorovedurori/R6-UD.conf")), QSettings::IniFormat);
        QStringList stored;
        for (const QString &key : settings.allKeys())
            stored << settings.value(key).toString();
        EXPECT_TRUE(stored.contains(saved)) << "no recent entry of the saved show: " << qPrintable(stored.join(" | "));
        // The next start says where the show went.
        SecondStart again;
        again.home = home.path();
        StartReport report;
        ASSERT_TRUE(startAgain(again, &report));
        const QStringList told = report.boxes.filter(QStringLiteral("Shows saved at the end"));
        ASSERT_EQ(told.size(), 1) << qPrintable(report.boxes.join(QLatin1Char('\n')));
        EXPECT_TRUE(told[0].contains(saved)) << qPrintable(told[0]);
        EXPECT_TRUE(report.output.contains(QStringLiteral("Saved as the program last ended, its folder or its disk being gone: ")
                                           + saved));
        break;
    }
    }
    EXPECT_FALSE(QFile::exists(ShowPlaces::lockPath(path))) << "the show's lock is left";
}

INSTANTIATE_TEST_SUITE_P(Endings, OperatorEndedFromOutsideTest,
                         ::testing::Values(EndingCase{"Sigterm", Ending::Sigterm, ShowFile::Kept},
                                           EndingCase{"Sigint", Ending::Sigint, ShowFile::Kept},
                                           EndingCase{"Sighup", Ending::Sighup, ShowFile::Kept},
                                           EndingCase{"Sigquit", Ending::Sigquit, ShowFile::Kept},
                                           EndingCase{"SighupUnderNohupThenSigterm", Ending::SighupUnderNohup,
                                                      ShowFile::Kept},
                                           EndingCase{"DisplayGone", Ending::DisplayGone, ShowFile::Kept},
                                           EndingCase{"SigtermAfterTheFileWasReplaced", Ending::Sigterm,
                                                      ShowFile::Replaced},
                                           EndingCase{"SigtermAfterTheFolderWasRemoved", Ending::Sigterm,
                                                      ShowFile::FolderRemoved},
                                           EndingCase{"DisplayGoneAfterTheFolderWasRemoved", Ending::DisplayGone,
                                                      ShowFile::FolderRemoved},
                                           EndingCase{"SigtermAfterTheFolderWasRenamed", Ending::Sigterm,
                                                      ShowFile::FolderRenamed},
                                           EndingCase{"SigtermAfterTheFileSystemWentAway", Ending::Sigterm,
                                                      ShowFile::FileSystemGone}),
                         [](const ::testing::TestParamInfo<EndingCase> &info) { return std::string(info.param.name); });


// The installed program (kel_app itself) with a show open, ended by SIGTERM and then sent ending
// signals every 3 ms until it is gone, as a shut-down that repeats its request does: it ends as
// the first signal asked (exit status 0, not killed by a later one), and neither the show's lock
// nor the instance lock is left behind for the next start to take over as stale.
TEST(OperatorEndedFromOutside, EndingSignalsRepeatedUntilTheEndLeaveExitZeroAndNoLock)
{
    const struct
    {
        const char *name;
        int later; // sent after the first SIGTERM, again and again
    } cases[] = {{"SIGTERM again", SIGTERM}, {"then SIGHUP", SIGHUP}, {"then SIGQUIT", SIGQUIT}, {"then SIGINT", SIGINT}};
    QString error;
    const QString written = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        // No adapter question, no device network: nothing holds the start where no one answers.
        {
            QSettings seed(root.filePath(QStringLiteral("config/Zephon Rorovedurori/R6-UD.conf")), QSettings::IniFormat);
            seed.setValue(versionGroup() + QStringLiteral("Preferences/T6NoOutputInterface"), true);
            seed.setValue(versionGroup() + QStringLiteral("Preferences/ShowNetworkInterfaceMenu"), false);
        }
        const QString runtime = root.filePath(QStringLiteral("run"));
        for (const char *folder : {"run", "tmp", "shows"})
            ASSERT_TRUE(QDir(root.path()).mkpath(QLatin1String(folder)));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        const QString show = root.filePath(QStringLiteral("shows/wall.t6show"));
        ASSERT_TRUE(QFile::copy(written, show));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), root.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));

        SignalledCopy copy;
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(QStringLiteral(KEL_APP_PROGRAM), {show});
        ASSERT_TRUE(copy.waitForStarted(KelTest::kHangDeadlineMs));
        const pid_t pid = pid_t(copy.processId());
        const auto instanceLocks = [&runtime] {
            return QDir(runtime).entryList({QStringLiteral("* Mutex")}, QDir::Files | QDir::Hidden | QDir::System);
        };
        QByteArray output;
        const bool open = waitFor([&] {
            output += copy.readAll();
            return (QFile::exists(ShowPlaces::lockPath(show)) && !instanceLocks().isEmpty()
                    && SignalledCopy::disposition(pid, SIGTERM) == SignalledCopy::Disposition::Caught)
                || copy.state() == QProcess::NotRunning;
        }, 5 * KelTest::kHangDeadlineMs);
        ASSERT_TRUE(open && copy.state() == QProcess::Running) << "the program did not open its show:\n"
                                                               << output.toStdString();
        // It runs its window with the show a moment before the shut-down comes.
        settle(300);
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        QElapsedTimer since;
        since.start();
        int sent = 0;
        while (!copy.waitForFinished(3) && since.elapsed() < 3 * KelTest::kHangDeadlineMs)
            if (copy.state() == QProcess::Running && ::kill(pid, c.later) == 0)
                ++sent;
        output += copy.readAll();
        if (copy.state() != QProcess::NotRunning) {
            copy.kill();
            copy.waitForFinished(KelTest::kHangDeadlineMs);
            FAIL() << "the program did not end:\n" << output.toStdString();
        }
        EXPECT_GT(sent, 0) << "no later signal reached the program before its end";
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit) << "killed by a later signal:\n" << output.toStdString();
        EXPECT_EQ(copy.exitCode(), 0) << output.toStdString();
        EXPECT_FALSE(QFile::exists(ShowPlaces::lockPath(show))) << "the show's lock is left";
        EXPECT_TRUE(instanceLocks().isEmpty()) << "the instance lock is left: " << qPrintable(instanceLocks().join(' '));
    }
}

} // namespace
} // namespace EndedFromOutside
} // namespace Operator
