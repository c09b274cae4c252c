#include "crash_monitor/handoff_file.h"

#include <QBuffer>
#include <QDataStream>

#include <gtest/gtest.h>

namespace {

const QDateTime kTime(QDate(2026, 3, 14), QTime(15, 9, 26, 535), Qt::LocalTime);

QByteArray written(const HandoffFile::Facts &facts)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(HandoffFile::write(&buffer, facts));
    return buffer.data();
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes;
    QDataStream(&bytes, QIODevice::WriteOnly) << value;
    return bytes;
}

TEST(HandoffFileTest, MonitorFileHasTheDocumentedSizeAndReadsBack)
{
    const QString path = QStringLiteral("/run/user/1000/ZephonKelCrashServices/crashes/kel_app-42.dump");
    const QByteArray bytes = written({path, kTime, {}});
    EXPECT_EQ(bytes.size(), 4 + 2 * path.size() + 13 + 4);
    // Path length in bytes, big-endian, then UTF-16 code units.
    EXPECT_EQ(bytes.left(4), bigEndian32(quint32(2 * path.size())));
    EXPECT_EQ(bytes.mid(4, 2), QByteArray("\0/", 2));

    const HandoffFile::Facts facts = HandoffFile::read(bytes);
    EXPECT_EQ(facts.dumpPath, path);
    EXPECT_EQ(facts.crashTime, kTime);
    EXPECT_TRUE(facts.logLines.isEmpty());
}

TEST(HandoffFileTest, LogLinesAndNonLatinPathsRoundTrip)
{
    const HandoffFile::Facts in{QStringLiteral("/tmp/Sch\u00f6n \u6f22/d.dump"), kTime,
                                {QStringLiteral("one"), QString(), QStringLiteral("\u00e9")}};
    const HandoffFile::Facts out = HandoffFile::read(written(in));
    EXPECT_EQ(out.dumpPath, in.dumpPath);
    EXPECT_EQ(out.logLines, in.logLines);
}

// Every cut of a file keeps what was read before the cut and never yields a partial list.
TEST(HandoffFileTest, TruncatedFileKeepsTheFieldsReadSoFar)
{
    const QString path = QStringLiteral("/x/d.dump");
    const QByteArray full = written({path, kTime, {QStringLiteral("alpha"), QStringLiteral("beta")}});
    const int pathEnd = 4 + 2 * path.size();
    const int timeEnd = pathEnd + 13;
    for (int cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const HandoffFile::Facts facts = HandoffFile::read(full.left(cut));
        EXPECT_EQ(facts.dumpPath, cut >= pathEnd ? path : QString());
        EXPECT_EQ(facts.crashTime.isValid(), cut >= timeEnd);
        EXPECT_TRUE(facts.logLines.isEmpty()) << "a list that ends early is dropped whole";
    }
    EXPECT_EQ(HandoffFile::read(full).logLines.size(), 2);
}

struct HostileCase {
    const char *name;
    QByteArray tail; // after a valid path and time
};

// Counts and lengths that promise more than the file holds are refused before anything is
// allocated for them (the address sanitizer build reports a huge allocation).
TEST(HandoffFileTest, HostileCountsAndLengthsAreNotBelieved)
{
    const QByteArray head = written({QStringLiteral("/d"), kTime, {}}).chopped(4);
    const HostileCase cases[] = {
        {"count 2^31-1", bigEndian32(0x7FFFFFFF)},
        {"count 2^31 (negative)", bigEndian32(0x80000000u)},
        {"count 3, one string", bigEndian32(3) + bigEndian32(2) + QByteArray("\0a", 2)},
        {"string of 4 GB", bigEndian32(1) + bigEndian32(0xFFFFFFFEu)},
        {"odd string length", bigEndian32(1) + bigEndian32(3) + QByteArray("abc")},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        const HandoffFile::Facts facts = HandoffFile::read(head + c.tail);
        EXPECT_EQ(facts.dumpPath, QStringLiteral("/d"));
        EXPECT_TRUE(facts.logLines.isEmpty());
    }
    // A path length past the end leaves everything empty.
    const HandoffFile::Facts facts = HandoffFile::read(bigEndian32(0x7FFFFFFE) + QByteArray(10, 'x'));
    EXPECT_TRUE(facts.dumpPath.isEmpty());
    EXPECT_FALSE(facts.crashTime.isValid());
}

} // namespace
