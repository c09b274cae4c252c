// The System theme from the desktop's colour scheme, served by a fake settings portal on a
// private session bus started for each test.

#include "theme/theme.h"
#include "support/hang_deadline.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Answers Read calls over D-Bus as the desktop's settings portal would. The interface name comes
// from the class info and the method from the slot, so the slot's name and signature must stay as
// a caller expects them.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;
    int reads = 0;

public slots:
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        // Counted before the key is looked at, so a read of some other setting would also upset
        // the tests that count reads.
        ++reads;
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant());
        // The portal wraps the value in one more variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

// Holds the private bus, shared by the suite, and one portal per test, so each test starts with a
// scheme and a read count of 0.
class SystemThemeTest : public ::testing::Test
{
protected:
    // One private bus for the whole process: Qt keeps its session-bus connection once made.
    static void SetUpTestSuite()
    {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty()) {
            // A failure is only noted here; SetUp turns it into a skip of each test.
            skipReason = "dbus-daemon not found (package dbus)";
            return;
        }
        bus = new QProcess;
        // With --nofork the daemon stays the process that QProcess started, so terminate reaches
        // it. The address it prints is read below.
        bus->start(daemon, {"--session", "--nofork", "--print-address"});
        if (!bus->waitForReadyRead(KelTest::kHangDeadlineMs)) {
            skipReason = "dbus-daemon --session did not start: " + bus->readAllStandardError().toStdString();
            return;
        }
        // Must happen before the first use of sessionBus, which would otherwise connect to the
        // desktop's own bus and stay there. trimmed() takes off the line end.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->readLine().trimmed());
    }

    static void TearDownTestSuite()
    {
        // bus is still null when no daemon was found.
        if (bus) {
            bus->terminate();
            bus->waitForFinished(3000);
            delete bus;
            bus = nullptr;
        }
    }

    void SetUp() override
    {
        // A value inherited from the shell would win over the portal and decide the results.
        qunsetenv("TESSELLA_THEME");
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }

    // Withdraws the service so that the test without a portal finds none, whatever the order of
    // the tests.
    void TearDown() override
    {
        QDBusConnection session = QDBusConnection::sessionBus();
        session.unregisterService("org.freedesktop.portal.Desktop");
        session.unregisterObject("/org/freedesktop/portal/desktop");
        qunsetenv("TESSELLA_THEME");
    }

    void servePortal()
    {
        QDBusConnection session = QDBusConnection::sessionBus();
        // The object is registered before the service name, so a caller that finds the name also
        // finds the object.
        ASSERT_TRUE(session.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(session.registerService("org.freedesktop.portal.Desktop"));
    }

    static inline QProcess *bus = nullptr;
    static inline std::string skipReason;
    FakePortal portal;
};

} // namespace

TEST_F(SystemThemeTest, DesktopSchemeDecidesEachTimeItIsAsked)
{
    servePortal();
    struct Case
    {
        uint scheme;
        Tessella::Theme expected;
    };
    // Light comes back after Dark, which a remembered first answer would fail. Besides 2, the
    // values 0, 1 and the unknown 7 all mean Dark.
    const Case cases[] = {{2, Tessella::Theme::Light}, {1, Tessella::Theme::Dark}, {0, Tessella::Theme::Dark},
                          {2, Tessella::Theme::Light}, {7, Tessella::Theme::Dark}};
    int reads = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scheme);
        portal.scheme = c.scheme;
        EXPECT_EQ(Tessella::resolveTheme(Tessella::Theme::System), c.expected);
        // Exactly one more read for each resolve.
        EXPECT_EQ(portal.reads, ++reads);
    }
    EXPECT_EQ(Tessella::resolveTheme(Tessella::Theme::Dark), Tessella::Theme::Dark);
    EXPECT_EQ(portal.reads, reads); // an explicit theme asks nobody
}

TEST_F(SystemThemeTest, EnvironmentOverrideWinsOverThePortal)
{
    servePortal();
    // In both override checks the portal says the opposite of the variable, so the expected theme
    // can only come from the variable.
    portal.scheme = 2;
    qputenv("TESSELLA_THEME", "dark");
    EXPECT_EQ(Tessella::systemTheme(), Tessella::Theme::Dark);
    portal.scheme = 1;
    // The capital letter shows that the spelling's case does not matter.
    qputenv("TESSELLA_THEME", "Light");
    EXPECT_EQ(Tessella::systemTheme(), Tessella::Theme::Light);
    qputenv("TESSELLA_THEME", "purple"); // not a theme: the desktop decides
    EXPECT_EQ(Tessella::systemTheme(), Tessella::Theme::Dark);
}

// A stall would only show as a hang: how soon the answer comes is the machine's business.
TEST_F(SystemThemeTest, NoPortalMeansDarkWithoutStalling)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Tessella::systemTheme(), Tessella::Theme::Dark);
    EXPECT_LT(clock.elapsed(), KelTest::kHangDeadlineMs);
}

#include "system_theme_test.moc"
