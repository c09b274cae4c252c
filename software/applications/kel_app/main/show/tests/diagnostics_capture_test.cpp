// The diagnostics capture on a log folder of our own: which files it takes, the names it
// gives them, and the dump it removes.

#include "kel_app/main/show/diagnostics_capture.h"

#include "pylon_core/log/debug_print.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The output handler is a free function that receives only the text, so the lines it collects have
// to live outside the test class.
QStringList g_lines;
void collect(const char *text)
{
    g_lines.append(QString::fromUtf8(text));
}

// A failed assertion ends only this helper, not the calling test. The file closes on return, so
// its content is written before a capture reads it.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Gives each test its own temporary folder and sends debug output to collect. TearDown puts the
// former handler back, so later tests do not write into g_lines.
class DiagnosticsCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QDir(m_root.path()).mkpath(QStringLiteral("logs"));
        QDir(m_root.path()).mkpath(QStringLiteral("out"));
        g_lines.clear();
        m_previous = Pylon::setDebugOutputHandler(&collect);
    }
    void TearDown() override { Pylon::setDebugOutputHandler(m_previous); }

    QString path(const QString &name) const { return m_root.filePath(name); }
    // Sorted by name, so a test can compare the whole list and also notices a file too many.
    QStringList written() const { return QDir(path(QStringLiteral("out"))).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir m_root;
    Pylon::DebugOutputHandler m_previous = nullptr;
};

} // namespace

TEST_F(DiagnosticsCaptureTest, TakesTheSystemLogsByTheirNamesAndSuffixes)
{
    writeFile(path(QStringLiteral("logs/messages")), "plain");
    writeFile(path(QStringLiteral("logs/messages.1.gz")), "rotated");
    writeFile(path(QStringLiteral("logs/syslog.2")), "debian");
    writeFile(path(QStringLiteral("logs/kern.log")), "not ours");
    // The link's name matches but it leads to another log; the count of 3 below shows that it is
    // not taken.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("logs/kern.log")), path(QStringLiteral("logs/syslog.link"))));
    DiagnosticsCapture::captureInto(path(QStringLiteral("out")), QStringLiteral("101112-121226"), path(QStringLiteral("none")),
                                    path(QStringLiteral("logs")), false, true);
    // The base name becomes "syslog" and the suffix moves behind the stamp, so messages.1.gz ends
    // in ".1.gz.txt".
    EXPECT_EQ(written(), (QStringList{QStringLiteral("syslog-101112-121226.1.gz.txt"),
                                      QStringLiteral("syslog-101112-121226.2.txt"),
                                      QStringLiteral("syslog-101112-121226.txt")}));
    EXPECT_EQ(g_lines.value(0), QStringLiteral("Copy 3 syslog files\n"));
    QFile copy(path(QStringLiteral("out/syslog-101112-121226.1.gz.txt")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The bytes arrive as they were; a ".gz" file is not unpacked.
    EXPECT_EQ(copy.readAll(), QByteArray("rotated"));
}

TEST_F(DiagnosticsCaptureTest, CopiesTheDumpAndRemovesIt)
{
    const QString dump = path(QStringLiteral("dump.DravikHD"));
    writeFile(dump, "frame");
    DiagnosticsCapture::captureInto(path(QStringLiteral("out")), QStringLiteral("000001-010126"), dump,
                                    path(QStringLiteral("no-logs")), true, true);
    EXPECT_EQ(written(), QStringList{QStringLiteral("capture-000001-010126.dump")});
    EXPECT_FALSE(QFile::exists(dump));
    EXPECT_EQ(g_lines, QStringList{QStringLiteral("Copy 0 syslog files\n")}) << "a machine without the log folder";

    // Into a folder that is not there: the dump still goes, the failure is only a line.
    writeFile(dump, "frame");
    // The comparison below covers the whole list, so the first capture's line has to go.
    g_lines.clear();
    // The last argument is false here, and no syslog line is expected although the logs folder
    // exists.
    DiagnosticsCapture::captureInto(path(QStringLiteral("missing")), QStringLiteral("000002-010126"), dump,
                                    path(QStringLiteral("logs")), true, false);
    EXPECT_EQ(g_lines, QStringList{QStringLiteral("failed to copy file\n")});
    EXPECT_FALSE(QFile::exists(dump));
}
