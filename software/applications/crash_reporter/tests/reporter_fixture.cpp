/*
 * Builds a throwaway crash scene for reporter tests: a crash folder with a dump, a show folder
 * with two files, and a shared block under a key of its own. SetUp must run first, since publish
 * writes through the block pointer it attaches and setup hands out the folder and key it chose.
 * The free functions read and write the files that tests compare.
 */
#include "reporter_fixture.h"
#include "support/hang_deadline.h"

#include "kel_app/main/crash/shared_client_info.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <atomic>

void ReporterFixture::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    m_crashFolder = m_root.path() + QStringLiteral("/crashes");
    ASSERT_TRUE(QDir().mkpath(m_crashFolder));
    QFile::setPermissions(m_crashFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_dumpPath = m_crashFolder + QStringLiteral("/kel_app-42-1.dump");
    writeDump();
    m_showFolder = m_root.path() + QStringLiteral("/Shows/Stage Left");
    writeBytes(m_showFolder + QStringLiteral("/stage.kel"), "show");
    writeBytes(m_showFolder + QStringLiteral("/media/a.png"), "png");

    // Process id and counter together keep the key distinct between tests in one process and
    // between test processes running at once.
    static std::atomic<int> counter{0};
    m_blockKey = QStringLiteral("CrashReporterTest-%1-%2").arg(QCoreApplication::applicationPid()).arg(counter++);
    m_block = SharedClientInfo::attach(SharedClientInfo::kSize, m_blockKey);
    ASSERT_NE(m_block, nullptr);
    m_facts = {m_dumpPath, QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26)), {}};
}

void ReporterFixture::publish(int32_t crashWait, bool initialised, const QString &showPath)
{
    SharedClientInfo::writeStartup(m_block, QStringLiteral("SN-0042"), 2, Pylon::SoftwareVersion{6, 1, 3, 0}, crashWait);
    m_block[SharedClientInfo::kInitialisedOffset] = initialised ? 1 : 0;
    SharedClientInfo::writeShowPath(m_block, showPath);
}

void ReporterFixture::writeDump() const
{
    // The explicit length 8 keeps the NUL after the seven letters; the dump is 108 bytes in all.
    writeBytes(m_dumpPath, QByteArray("KELDUMP\0", 8) + QByteArray(100, 'd'));
}

T6CrashReporter::Setup ReporterFixture::setup() const
{
    return {m_crashFolder, QStringLiteral("service@example.com"), QStringLiteral("http://example.com/crash"), m_blockKey};
}

QStringList tarListing(const QString &package)
{
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("tzf"), package});
    // A failure comes back as a one-entry list, so a comparison with the expected names shows it.
    if (!tar.waitForFinished(KelTest::kHangDeadlineMs) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        return {QStringLiteral("tar failed")};
    QStringList names = QString::fromUtf8(tar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return names;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // For "/media/a.png" this makes "/media", so the path needs a slash.
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
