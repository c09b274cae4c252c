#include "settings/versioned_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/config_folder.h"
#include "support/fifo_watchdog.h"
#include "support/hang_deadline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using Pylon::SoftwareVersion;

namespace {

const char *const kOrg = "Zephon Rorovedurori";
const char *const kApp = "R6-UD";

// Each test gets its own config folder holding a hand-written INI file, read back after the
// store is destroyed, as a later start of the program would.
class VersionedSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_config.use(m_dir.path());
    }

    QString filePath() const { return m_dir.path() + "/" + kOrg + "/" + kApp + ".conf"; }

    void writeIni(const QByteArray &text)
    {
        QDir().mkpath(m_dir.path() + "/" + kOrg);
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Every key of the file as it stands on disk.
    QMap<QString, QString> fileContents() const
    {
        QSettings raw(filePath(), QSettings::IniFormat);
        QMap<QString, QString> all;
        for (const QString &key : raw.allKeys())
            all.insert(key, raw.value(key).toString());
        return all;
    }

    QTemporaryDir m_dir;
    KelTest::ConfigFolder m_config{m_dir.path()};
};

const SoftwareVersion kRelease610{6, 1, 0, 0};

TEST_F(VersionedSettingsTest, KeyFromNewestOlderGroupIsCopiedForward)
{
    writeIni("[6.0.9]\nPreferences\\PlanShowGrid=false\n"
             "[6.0.5]\nPreferences\\PlanShowGrid=true\nGeometry=old\n");
    {
        VersionedSettings settings(kOrg, kApp, kRelease610);
        EXPECT_EQ(settings.value("Preferences/PlanShowGrid", true).toBool(), false);
        EXPECT_EQ(settings.value("Geometry").toString(), "old");
        EXPECT_EQ(settings.value("Missing", 42).toInt(), 42);
        settings.setValue("Own", 7);
    }
    const auto stored = fileContents();
    EXPECT_EQ(stored.value("6.1.0/Preferences/PlanShowGrid"), "false");
    EXPECT_EQ(stored.value("6.1.0/Geometry"), "old");
    EXPECT_EQ(stored.value("6.1.0/Own"), "7");
    EXPECT_FALSE(stored.contains("6.1.0/Missing")) << "a default is never written";

    // A later start finds the copied value in its own group, even with the older one gone.
    writeIni("[6.1.0]\nGeometry=mine\n[6.0.9]\nGeometry=older\n");
    VersionedSettings again(kOrg, kApp, kRelease610);
    EXPECT_EQ(again.value("Geometry").toString(), "mine");
}

TEST_F(VersionedSettingsTest, NonInheritingGroupEndsTheWalkButIsItselfRead)
{
    writeIni("[6.1.0]\nInheritsOlderVersions=false\n"
             "[6.0.9]\nInheritsOlderVersions=false\nA=from609\n"
             "[6.0.5]\nA=from605\nB=from605\n");
    VersionedSettings settings(kOrg, kApp, kRelease610);
    // The running version's own "false" is ignored; 6.0.9's "false" stops at 6.0.9.
    EXPECT_EQ(settings.value("A").toString(), "from609");
    EXPECT_EQ(settings.value("B", "default").toString(), "default");
    EXPECT_EQ(settings.value("B", "default", false).toString(), "default");
}

TEST_F(VersionedSettingsTest, GroupsThatAreNotOlderVersionsAreIgnored)
{
    writeIni("[Preferences]\nK=toplevel\n"
             "[7.0.0]\nK=newer\n"
             "[6.1.0]\n"
             "[6.1]\nK=sameVersionShortName\n"
             "[garbage]\nK=garbage\n"
             "[0.0.0]\nK=zero\n");
    VersionedSettings settings(kOrg, kApp, kRelease610);
    EXPECT_EQ(settings.value("K", "default").toString(), "default");
}

TEST_F(VersionedSettingsTest, ShortGroupNameIsAddressedByItsCanonicalName)
{
    // A stored "6.0" group is listed as 6.0.0, so its keys are looked up under "6.0.0".
    writeIni("[6.0]\nK=short\n[6.0.0]\nK=canonical\n");
    VersionedSettings settings(kOrg, kApp, kRelease610);
    EXPECT_EQ(settings.value("K").toString(), "canonical");
}

struct OrderCase {
    const char *name;
    SoftwareVersion older;
    SoftwareVersion newer;
};

class VersionOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrderTest, OlderComesFirst)
{
    const OrderCase &c = GetParam();
    EXPECT_TRUE(VersionedSettings::isOlder(c.older, c.newer));
    EXPECT_FALSE(VersionedSettings::isOlder(c.newer, c.older));
    EXPECT_FALSE(VersionedSettings::isOlder(c.newer, c.newer));
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionOrderTest, ::testing::Values(
    OrderCase{"CandidateBeforeRelease", {6, 1, 0, 0x41}, {6, 1, 0, 0x00}},
    OrderCase{"BetaBeforeCandidate", {6, 1, 0, 0x85}, {6, 1, 0, 0x41}},
    OrderCase{"DebugBeforeBeta", {6, 1, 0, 0xC9}, {6, 1, 0, 0x81}},
    OrderCase{"LowerTagNumberFirst", {6, 1, 0, 0x82}, {6, 1, 0, 0x85}},
    OrderCase{"PatchBeforeAnyTag", {6, 0, 9, 0x00}, {6, 1, 0, 0xC1}},
    OrderCase{"BytesCompareUnsigned", {127, 0, 0, 0}, {200, 0, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VersionedSettingsTest, PreReleaseGroupsAreWalkedNewestFirst)
{
    writeIni("[6.0.9]\nK=release609\nL=release609\nM=release609\n"
             "[6.1.0.BETA5]\nK=beta5\nL=beta5\n"
             "[6.1.0.RC1]\nK=rc1\n");
    VersionedSettings settings(kOrg, kApp, kRelease610);
    EXPECT_EQ(settings.value("K").toString(), "rc1");
    EXPECT_EQ(settings.value("L").toString(), "beta5");
    EXPECT_EQ(settings.value("M").toString(), "release609");

    // A beta does not see its own release candidate or release.
    VersionedSettings beta(kOrg, kApp, SoftwareVersion{6, 1, 0, 0x85});
    EXPECT_EQ(beta.value("K").toString(), "beta5");
}

TEST_F(VersionedSettingsTest, ClearRequestEmptiesTheWholeStore)
{
    writeIni("[6.1.0]\nClearSettingsOnStartup=true\nK=mine\n"
             "[6.0.9]\nK=older\n"
             "[Other]\nX=1\n");
    {
        VersionedSettings settings(kOrg, kApp, kRelease610);
        EXPECT_EQ(settings.value("K", "default").toString(), "default");
    }
    const auto stored = fileContents();
    const QMap<QString, QString> expected{{"6.1.0/ClearSettingsOnStartup", "false"},
                                          {"6.1.0/InheritsOlderVersions", "false"}};
    EXPECT_EQ(stored, expected);
}

TEST_F(VersionedSettingsTest, ClearRequestThatIsFalseChangesNothing)
{
    writeIni("[6.1.0]\nClearSettingsOnStartup=false\n[6.0.9]\nK=older\n");
    VersionedSettings settings(kOrg, kApp, kRelease610);
    EXPECT_EQ(settings.value("K").toString(), "older");
}

TEST_F(VersionedSettingsTest, RemoveAlsoOlderReachesBehindNonInheritingGroups)
{
    writeIni("[6.1.0]\nK=mine\n"
             "[6.0.9]\nInheritsOlderVersions=false\nK=a\n"
             "[6.0.5]\nK=b\nKeep=1\n"
             "[7.0.0]\nK=newer\n");
    {
        VersionedSettings settings(kOrg, kApp, kRelease610);
        settings.remove("K");
    }
    const auto stored = fileContents();
    EXPECT_FALSE(stored.contains("6.1.0/K"));
    EXPECT_FALSE(stored.contains("6.0.9/K"));
    EXPECT_FALSE(stored.contains("6.0.5/K"));
    EXPECT_EQ(stored.value("6.0.5/Keep"), "1");
    EXPECT_EQ(stored.value("7.0.0/K"), "newer") << "newer versions are never touched";
}

TEST_F(VersionedSettingsTest, RemoveOwnOnlyKeepsOlderValues)
{
    writeIni("[6.1.0]\nK=mine\n[6.0.9]\nK=older\n");
    VersionedSettings settings(kOrg, kApp, kRelease610);
    settings.remove("K", false);
    EXPECT_EQ(settings.value("K").toString(), "older");
}

TEST_F(VersionedSettingsTest, VersionZeroKeepsKeysAtTopLevel)
{
    writeIni("[6.0.9]\nK=older\n");
    {
        VersionedSettings settings(kOrg, kApp, SoftwareVersion{0, 0, 0, 0x81});
        EXPECT_EQ(settings.value("6.0.9/K").toString(), "older") << "a bare key is read as written";
        EXPECT_EQ(settings.value("K", "default").toString(), "default");
        settings.setValue("Preferences/X", 3);
    }
    EXPECT_EQ(fileContents().value("Preferences/X"), "3");
}

TEST_F(VersionedSettingsTest, DamagedFileGivesDefaultsAndOlderValues)
{
    writeIni(QByteArray("\x00\xff[[[6.1.0\n=\n[6.0.9]\nK=older\n\xfe\xfe=\x01\n[", 40)
             + QByteArray(5000, '['));
    VersionedSettings settings(kOrg, kApp, kRelease610);
    EXPECT_EQ(settings.value("K").toString(), "older");
    EXPECT_EQ(settings.value("Missing", 5).toInt(), 5);
}

// Gives up a folder standing where a file is waited for once the hang deadline has passed, so
// that a store waiting on it for good fails the case instead of holding the run.
class FolderWatchdog
{
public:
    explicit FolderWatchdog(const QString &path)
        : m_thread([this, path] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_done.wait_for(lock, std::chrono::milliseconds(KelTest::kHangDeadlineMs), [this] { return m_stop; }))
                  return;
              m_fired = QDir().rmdir(path);
          })
    {
    }
    ~FolderWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    bool fired() const { return m_fired; }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

// The user's settings file, or a file the store opens beside it, as a FIFO, a link to one or a
// folder: QSettings would wait on it for good (on a read of the file or of the organisation-wide
// file, or on the lock it writes through). The store is made without opening it; where it is
// the store's own, it says why nothing set will be kept, naming the file, and keeps what is set
// for this run; what stood there is left as it is.
TEST_F(VersionedSettingsTest, AFileTheStoreOpensThatIsNoFileIsNamedAndNeverOpened)
{
    ASSERT_TRUE(QDir().mkpath(m_dir.path() + "/" + kOrg));
    const QString fifo = m_dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString lock = filePath() + ".lock";
    const QString organisationWide = m_dir.path() + "/" + kOrg + ".conf";
    enum Kind { Link, Fifo, Folder };
    const struct {
        const char *what;
        QString path;
        Kind kind;
        const char *refusal; // empty where the store never opens the path and keeps its file
    } cases[] = {
        {"the settings file, a link to a FIFO", filePath(), Link, "It is a FIFO, not a file"},
        {"the settings file, a FIFO", filePath(), Fifo, "It is a FIFO, not a file"},
        {"the organisation-wide file, a FIFO", organisationWide, Fifo, ""},
        {"the lock file, a FIFO", lock, Fifo, "It is a FIFO, not a file"},
        {"the lock file, a link to a FIFO", lock, Link, "It is a FIFO, not a file"},
        {"the lock file, a folder", lock, Folder, "It is a folder, not a file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &old : {filePath(), lock, organisationWide}) {
            QFile::remove(old);
            QDir().rmdir(old);
        }
        if (c.kind == Link)
            ASSERT_TRUE(QFile::link(fifo, c.path));
        else if (c.kind == Fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(c.path).constData(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkdir(c.path));
        const QString expected =
            *c.refusal ? QStringLiteral("the file %1 cannot be used: %2").arg(c.path, QLatin1String(c.refusal)) : QString();
        {
            KelTest::FifoWatchdog watchdog(QFile::encodeName(fifo));
            KelTest::FifoWatchdog own(QFile::encodeName(c.path));
            FolderWatchdog folder(c.path);
            {
                VersionedSettings settings(kOrg, kApp, kRelease610);
                settings.setValue("Own", 7);
                EXPECT_EQ(settings.value("Own").toInt(), 7);
                EXPECT_EQ(settings.keepProblem().toStdString(), expected.toStdString());
            }
            EXPECT_FALSE(watchdog.fired() || own.fired() || folder.fired()) << "the store waited on it";
        }
        if (expected.isEmpty()) {
            EXPECT_EQ(fileContents().value("6.1.0/Own"), "7") << "a store that can keep its file keeps it";
        }
        EXPECT_EQ(QFileInfo(c.path).isSymLink(), c.kind == Link);
        struct stat standing {};
        ASSERT_EQ(::stat(QFile::encodeName(c.path).constData(), &standing), 0);
        EXPECT_TRUE(c.kind == Folder ? S_ISDIR(standing.st_mode) : S_ISFIFO(standing.st_mode));
    }
}

} // namespace
