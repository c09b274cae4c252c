#include "kel_app/main/crash/shared_client_info.h"
#include "support/hang_deadline.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSharedMemory>

#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

// The block is read here from the published table of offsets, not through the writer's
// constants, so that a slip in the writer's layout shows.
namespace {

quint32 runNumber()
{
    static const quint32 number = QRandomGenerator::global()->generate();
    return number;
}

// The process id alone can meet a block left by an earlier run whose process had the same id.
QString uniqueKey(const char *name)
{
    return QStringLiteral("KelTest-%1-%2-%3")
        .arg(QLatin1String(name))
        .arg(qint64(::getpid()))
        .arg(runNumber());
}

struct Fields {
    QByteArray serial;
    uint8_t model;
    QByteArray version;
    QByteArray showPath;
    QByteArray padding;
    int32_t crashWait;
    uint8_t initialised;
};

Fields fieldsOf(const uint8_t *block)
{
    const auto *c = reinterpret_cast<const char *>(block);
    Fields f;
    f.serial = QByteArray(c, 64);
    f.model = block[64];
    f.version = QByteArray(c + 65, 4);
    f.showPath = QByteArray(c + 69, 256);
    f.padding = QByteArray(c + 325, 3) + QByteArray(c + 333, 3);
    f.crashWait = int32_t(uint32_t(block[328]) | uint32_t(block[329]) << 8 | uint32_t(block[330]) << 16 |
                          uint32_t(block[331]) << 24);
    f.initialised = block[332];
    return f;
}

QByteArray nulTerminated(const QByteArray &field)
{
    return field.left(field.indexOf('\0'));
}

} // namespace

TEST(SharedClientInfoTest, StartupFieldsFollowTheTable)
{
    uint8_t *block = SharedClientInfo::attach(336, uniqueKey("startup"));
    ASSERT_TRUE(block);
    EXPECT_EQ(SharedClientInfo::attach(336, uniqueKey("startup")), block) << "attached once per process";
    EXPECT_EQ(fieldsOf(block).initialised, 0) << "a new block is zero-filled";

    SharedClientInfo::writeStartup(block, QStringLiteral("N/A"), 2, Pylon::SoftwareVersion{6, 1, 0, 0x85}, 120);
    const Fields f = fieldsOf(block);
    EXPECT_EQ(nulTerminated(f.serial), QByteArray("N/A"));
    EXPECT_EQ(f.model, 2);
    EXPECT_EQ(f.version, QByteArray("\x06\x01\x00\x85", 4));
    EXPECT_EQ(f.crashWait, 120) << "the stored crash wait, not -1";
    EXPECT_EQ(f.initialised, 1);
    EXPECT_EQ(f.padding, QByteArray(6, '\0'));

    SharedClientInfo::writeCrashWait(block, -1);
    EXPECT_EQ(fieldsOf(block).crashWait, -1);

    // A serial number longer than the field keeps its end mark.
    SharedClientInfo::writeStartup(block, QString(100, QLatin1Char('S')), 2, Pylon::SoftwareVersion::program(), 0);
    EXPECT_EQ(nulTerminated(fieldsOf(block).serial), QByteArray(63, 'S'));
}

TEST(SharedClientInfoTest, ShowPathIsPublishedInItsFileSystemBytesWhenItFits)
{
    uint8_t *block = SharedClientInfo::attach(336, uniqueKey("path"));
    ASSERT_TRUE(block);
    const QString folder = QStringLiteral("/home/op/");
    const struct {
        const char *name;
        QString path;
        QByteArray expected;
    } cases[] = {
        {"plain", QStringLiteral("/home/op/show.t6show"), "/home/op/show.t6show"},
        {"names beyond Latin-1 keep their bytes", QStringLiteral("/home/op/B\u00fchne \u5317.t6show"),
         "/home/op/B\xc3\xbchne \xe5\x8c\x97.t6show"},
        {"255 bytes fit", folder + QString(255 - folder.size(), QLatin1Char('a')),
         (folder + QString(255 - folder.size(), QLatin1Char('a'))).toUtf8()},
        {"256 bytes do not", folder + QString(256 - folder.size(), QLatin1Char('a')), QByteArray()},
        // 127 two-byte characters are 254 bytes with the folder's 9: too long as bytes.
        {"counted in bytes, not characters", folder + QString(127, QChar(0xfc)), QByteArray()},
        {"no show", QString(), QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SharedClientInfo::writeShowPath(block, QStringLiteral("/previous/show.t6show"));
        SharedClientInfo::writeShowPath(block, c.path);
        const QByteArray field = fieldsOf(block).showPath;
        EXPECT_EQ(nulTerminated(field), c.expected);
        EXPECT_EQ(field.mid(c.expected.size()), QByteArray(256 - c.expected.size(), '\0'))
            << "the rest of the field is cleared";
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(SharedClientInfo::read(block).showPath, c.path);
        }
    }
}

// Another process attaches to a block that already exists (as a second copy of the program
// does once the monitor holds it), fills it and crashes; the block and its fields outlive it.
TEST(SharedClientInfoTest, AnotherProcessReadsTheBlockAlsoAfterTheWriterCrashed)
{
    const QString key = uniqueKey("crossprocess");
    QSharedMemory holder(key);
    ASSERT_TRUE(holder.create(336)) << holder.errorString().toStdString();
    std::memset(holder.data(), 0xEE, 336);

    const QString path = QStringLiteral("/shows/B\u00fchne.t6show");
    QProcess writer;
    writer.start(QStringLiteral(CRASH_CLIENT_CHILD),
                 {QStringLiteral("shm"), key, QStringLiteral("N/A"), path, QStringLiteral("45")});
    ASSERT_TRUE(writer.waitForReadyRead(KelTest::kHangDeadlineMs));
    ASSERT_EQ(writer.readLine().trimmed(), QByteArray("written"));

    const auto check = [&](const uint8_t *block) {
        const Fields f = fieldsOf(block);
        EXPECT_EQ(nulTerminated(f.serial), QByteArray("N/A"));
        EXPECT_EQ(f.serial.mid(3), QByteArray(61, '\0')) << "the serial field is cleared behind the text";
        EXPECT_EQ(f.model, 2);
        EXPECT_EQ(f.version, QByteArray("\x06\x01\x00\x00", 4));
        EXPECT_EQ(nulTerminated(f.showPath), path.toUtf8());
        EXPECT_EQ(f.crashWait, 45);
        EXPECT_EQ(f.initialised, 1);
    };
    check(static_cast<const uint8_t *>(holder.constData()));

    writer.write("go\n");
    writer.waitForBytesWritten(5000);
    ASSERT_TRUE(writer.waitForFinished(KelTest::kHangDeadlineMs));
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

    check(static_cast<const uint8_t *>(holder.constData()));
    QSharedMemory reader(key);
    ASSERT_TRUE(reader.attach(QSharedMemory::ReadOnly)) << reader.errorString().toStdString();
    EXPECT_EQ(reader.size(), 336);
    check(static_cast<const uint8_t *>(reader.constData()));
}
