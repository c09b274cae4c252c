/*
 * Gives each test a fresh session on empty databases and takes it all down again. SetUp resets
 * what is shared by the process (databases, fixture library, show values, log lines) before it
 * builds the session and the spies on its signals; TearDown undoes this in nearly the reverse
 * order. Log lines arrive through a sink into a global list under a mutex, and the helpers read
 * back what the session published, logged or saved.
 */
#include "session_test_support.h"

#include "kel_app/main/crash/shared_client_info.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_app/main/show_values.h"

#include "show_support/test_templates.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/transformations.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "pylon_core/log/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>

namespace ShowSessionTest {

namespace {

// Guards g_logLines wherever it is touched: in the sink, in the clearing by SetUp and in logLines.
QMutex g_logMutex;
QStringList g_logLines;

// Puts the priority before the text, so a test can match both at once, as in "134 Creating
// showfile new.t6show".
void collectLog(uint32_t priority, int64_t, const char *text, void *)
{
    QMutexLocker lock(&g_logMutex);
    g_logLines.append(QStringLiteral("%1 %2").arg(priority).arg(QString::fromUtf8(text)));
}

} // namespace

void SessionTest::SetUp()
{
    // A fatal failure here or at the block below skips the test body, but TearDown still runs; the
    // pointers it resets may then be empty.
    ASSERT_TRUE(m_folder.isValid());
    ShowObjects::registerShowTypes();
    Archive::resetDatabasesForTest();
    Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable(), 1);
    Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("kel")), Archive::showArrayTable(), 2);
    FixtureLibrary::instance().removeShowTemplates();
    FixtureLibrary::instance().setTemplatesFlag(false);
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    Platform::initDeviceType(Platform::R6_UD);
    ShowSession::resetShowValues();
    {
        QMutexLocker lock(&g_logMutex);
        g_logLines.clear();
    }
    Pylon::logAddSink(&collectLog, nullptr);
    // A block of this run only, so that parallel tests never meet.
    m_block = SharedClientInfo::attach(SharedClientInfo::kSize,
                                       QStringLiteral("KelShowSessionTest-%1").arg(QCoreApplication::applicationPid()));
    ASSERT_NE(m_block, nullptr);
    SharedClientInfo::writeShowPath(m_block, QString());
    // The lambda reads m_block when the session asks for it, so the session sees the member's
    // current value.
    m_session = std::make_unique<ShowSession>(&m_services, [this] { return m_block; });
    m_succeeded = std::make_unique<QSignalSpy>(m_session.get(), &ShowSession::loadProjectSucceeded);
    m_loadFailed = std::make_unique<QSignalSpy>(m_session.get(), &ShowSession::loadProjectFailed);
    m_createFailed = std::make_unique<QSignalSpy>(m_session.get(), &ShowSession::createProjectFailed);
}

void SessionTest::TearDown()
{
    // The sink goes first, so nothing logged during the teardown is collected. The spies go before
    // the session they watch, and the session before the databases it works on.
    Pylon::logRemoveSink(&collectLog, nullptr);
    m_succeeded.reset();
    m_loadFailed.reset();
    m_createFailed.reset();
    m_session.reset();
    Archive::resetDatabasesForTest();
    FixtureLibrary::instance().removeShowTemplates();
    FixtureLibrary::instance().setTemplatesFlag(false);
    ShowObjects::LegacyTransformations::clear();
    ShowObjects::Fixture::legacyTemplates().clear();
    ShowObjects::totalPixelCount() = 0;
    ShowValues::reset();
}

QString SessionTest::publishedPath() const
{
    return SharedClientInfo::read(m_block).showPath;
}

QStringList SessionTest::logLines() const
{
    QMutexLocker lock(&g_logMutex);
    return g_logLines;
}

// Runs the tool as a process of its own on the saved file. A failure is recorded without ending
// the test and gives an empty string, so a caller that compares two prints must also check that
// they are not empty.
QString SessionTest::printed(const QString &showPath)
{
    QProcess tool;
    tool.start(QStringLiteral(KEL_SHOW_TOOL), {showPath});
    // Waits up to 60 seconds; the exit code is looked at only once the process has finished in
    // time.
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
        ADD_FAILURE() << "show_tool failed on " << showPath.toStdString() << ": "
                      << tool.readAllStandardError().toStdString();
        return QString();
    }
    QString out = QString::fromUtf8(tool.readAllStandardOutput());
    // Each save draws a new database id and stamps what it commits.
    out.remove(QRegularExpression(QStringLiteral("[^\\n]*(dbGuid|[Gg]uid|TimeStamp|SequenceNum|path|Path)[^\\n]*\\n")));
    return out;
}

// A file that can't be opened gives the same empty array as an empty file.
QByteArray SessionTest::bytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Unlike writeLegacyShow, uses the objects' own write methods and leaves the database filled.
void writeShowAtVersion(const QString &path, uint16_t version)
{
    Archive::saveDatabaseCopy(path, version, 0, 0, false);
}

} // namespace ShowSessionTest
