#include "kel_app/main/crash/shared_client_info.h"
#include "support/hang_deadline.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSharedMemory>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/ipc.h>
#include <sys/shm.h>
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

// A key never used before in this process, for cases that plant a block under it.
QString freshKey(const char *name)
{
    static int serial = 0;
    return uniqueKey(name) + QString::number(serial++);
}

struct Fields {
    QByteArray serial;
    uint8_t model;
    QByteArray version;
    QByteArray showPath;
    QByteArray longShowPath;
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
    f.longShowPath = QByteArray(c + 336, 4096);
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

// Processes attached to a System V block; -1 once it is gone.
int holders(int id)
{
    shmid_ds status{};
    return ::shmctl(id, IPC_STAT, &status) == 0 ? int(status.shm_nattch) : -1;
}

// A block left behind by a killed run, under exactly the System V key Qt derives for key():
// Qt 5 keys the block with ftok() of an empty key file (its native key) and the project id
// 'Q'. Nobody holds it unless asked to. Removed at the end if it is still left over; a block
// that a case's segment has taken over goes when its last holder detaches.
class StaleBlock
{
public:
    StaleBlock(const char *name, int size, bool held)
    {
        // The planting itself can meet another left-over block; a new key file is then tried,
        // the one that met it kept meanwhile (a file made after removing it may get its inode).
        QStringList metOthers;
        const auto removeMet = qScopeGuard([&metOthers] {
            for (const QString &keyFile : metOthers)
                QFile::remove(keyFile);
        });
        for (int tryNumber = 0; tryNumber < 16 && m_id == -1; ++tryNumber) {
            m_name = freshKey(name);
            m_keyFile = QSharedMemory(m_name).nativeKey();
            QFile file(m_keyFile);
            if (!file.open(QIODevice::WriteOnly))
                return;
            file.close();
            m_key = ::ftok(QFile::encodeName(m_keyFile).constData(), 'Q');
            m_id = m_key == -1 ? -1 : ::shmget(m_key, size_t(size), IPC_CREAT | IPC_EXCL | 0600);
            if (m_id == -1 && errno != EEXIST)
                return;
            if (m_id == -1)
                metOthers.append(m_keyFile);
        }
        if (m_id == -1)
            return;
        void *memory = ::shmat(m_id, nullptr, 0);
        if (memory == reinterpret_cast<void *>(-1))
            return;
        // A killed run's fields: the block reads as filled, with a show path and a crash wait.
        std::memset(memory, 0xEE, size_t(size));
        m_held = held ? memory : nullptr;
        if (!held)
            ::shmdt(memory);
    }
    ~StaleBlock()
    {
        if (m_held)
            ::shmdt(m_held);
        shmid_ds status{};
        if (m_id != -1 && ::shmctl(m_id, IPC_STAT, &status) == 0 && status.shm_perm.__key == m_key &&
            status.shm_nattch == 0) {
            ::shmctl(m_id, IPC_RMID, nullptr);
            QFile::remove(m_keyFile);
        }
    }
    StaleBlock(const StaleBlock &) = delete;
    StaleBlock &operator=(const StaleBlock &) = delete;

    bool isValid() const { return m_id != -1 && holders(m_id) == (m_held ? 1 : 0); }
    int id() const { return m_id; }
    // The key to give QSharedMemory.
    const QString &key() const { return m_name; }

private:
    QString m_name;
    QString m_keyFile;
    key_t m_key = -1;
    int m_id = -1;
    void *m_held = nullptr;
};

} // namespace

TEST(SharedClientInfoTest, StartupFieldsFollowTheTable)
{
    uint8_t *block = SharedClientInfo::attach(SharedClientInfo::kSize, uniqueKey("startup"));
    ASSERT_TRUE(block);
    EXPECT_EQ(SharedClientInfo::attach(SharedClientInfo::kSize, uniqueKey("startup")), block) << "attached once per process";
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

// The 256-byte field holds the path when it fits; the long field holds it whatever its length up
// to the system's path limit, so that a long or non-ASCII folder still travels with the dump.
TEST(SharedClientInfoTest, ShowPathIsPublishedInItsFileSystemBytes)
{
    uint8_t *block = SharedClientInfo::attach(SharedClientInfo::kSize, uniqueKey("path"));
    ASSERT_TRUE(block);
    const QString folder = QStringLiteral("/home/op/");
    const QString bytes255 = folder + QString(255 - folder.size(), QLatin1Char('a'));
    const QString bytes256 = folder + QString(256 - folder.size(), QLatin1Char('a'));
    // 127 two-byte characters are 254 bytes with the folder's 9: too long as bytes.
    const QString twoByte = folder + QString(127, QChar(0xfc));
    const QString bytes4095 = folder + QString(4095 - folder.size(), QLatin1Char('a'));
    const struct {
        const char *name;
        QString path;
        QByteArray shortField;
        QByteArray longField;
    } cases[] = {
        {"plain", QStringLiteral("/home/op/show.t6show"), "/home/op/show.t6show", "/home/op/show.t6show"},
        {"names beyond Latin-1 keep their bytes", QStringLiteral("/home/op/B\u00fchne \u5317.t6show"),
         "/home/op/B\xc3\xbchne \xe5\x8c\x97.t6show", "/home/op/B\xc3\xbchne \xe5\x8c\x97.t6show"},
        {"255 bytes fit both", bytes255, bytes255.toUtf8(), bytes255.toUtf8()},
        {"256 bytes only the long field", bytes256, QByteArray(), bytes256.toUtf8()},
        {"counted in bytes, not characters", twoByte, QByteArray(), twoByte.toUtf8()},
        {"4095 bytes fit the long field", bytes4095, QByteArray(), bytes4095.toUtf8()},
        {"past the system's path limit", bytes4095 + QLatin1Char('a'), QByteArray(), QByteArray()},
        {"no show", QString(), QByteArray(), QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SharedClientInfo::writeShowPath(block, bytes4095);
        SharedClientInfo::writeShowPath(block, c.path);
        const Fields f = fieldsOf(block);
        EXPECT_EQ(nulTerminated(f.showPath), c.shortField);
        EXPECT_EQ(f.showPath.mid(c.shortField.size()), QByteArray(256 - c.shortField.size(), '\0'))
            << "the rest of the field is cleared";
        EXPECT_EQ(nulTerminated(f.longShowPath), c.longField);
        EXPECT_EQ(f.longShowPath.mid(c.longField.size()), QByteArray(4096 - c.longField.size(), '\0'));
        EXPECT_EQ(SharedClientInfo::read(block).showPath, c.longField.isEmpty() ? QString() : c.path);
    }
}

// A killed run leaves its block behind (System V blocks outlive their processes), and a new key
// file may meet its key: nothing in a block that nobody holds is live, so the program takes it
// over zero-filled, or makes a new one where it is too small.
TEST(SharedClientInfoTest, BlockThatNobodyHoldsIsTakenOverZeroFilled)
{
    const struct {
        const char *name;
        int size;
        bool held;
        bool takenOver;
    } cases[] = {
        {"the crash-client size", SharedClientInfo::kSize, false, true},
        {"larger", 2 * SharedClientInfo::kSize, false, true},
        {"too small: made anew", 16, false, false},
        {"held by a live process: its fields are kept", SharedClientInfo::kSize, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const StaleBlock stale("stale", c.size, c.held);
        const QString &key = stale.key();
        ASSERT_TRUE(stale.isValid()) << "planted: " << std::strerror(errno);
        {
            QSharedMemory probe(key);
            ASSERT_FALSE(probe.create(336)) << "the planted block sits under Qt's key";
            ASSERT_EQ(probe.error(), QSharedMemory::AlreadyExists);
        }

        uint8_t *block = SharedClientInfo::attach(SharedClientInfo::kSize, key);
        ASSERT_TRUE(block);
        const QByteArray bytes(reinterpret_cast<const char *>(block), 336);
        if (c.held) {
            EXPECT_TRUE(bytes == QByteArray(336, '\xEE')) << "a live block is kept as it is";
            EXPECT_EQ(holders(stale.id()), 2);
            continue;
        }
        EXPECT_TRUE(bytes == QByteArray(336, '\0')) << "zero-filled";
        EXPECT_FALSE(SharedClientInfo::read(block).initialised);
        EXPECT_EQ(holders(stale.id()), c.takenOver ? 1 : -1);

        SharedClientInfo::writeStartup(block, QStringLiteral("N/A"), 2, Pylon::SoftwareVersion{6, 1, 0, 0}, 30);
        SharedClientInfo::writeShowPath(block, QStringLiteral("/shows/now.t6show"));
        QSharedMemory reader(key);
        ASSERT_TRUE(reader.attach(QSharedMemory::ReadOnly)) << reader.errorString().toStdString();
        const SharedClientInfo::Contents contents = SharedClientInfo::read(static_cast<const uint8_t *>(reader.constData()));
        EXPECT_TRUE(contents.initialised);
        EXPECT_EQ(contents.crashWait, 30);
        EXPECT_EQ(contents.showPath, QStringLiteral("/shows/now.t6show"));
    }
}

// A case's own block (as the reporter's display cases hold one) is taken over the same way, and
// nothing of the stale block is left once the case lets go of it.
TEST(SharedClientInfoTest, OwnSegmentTakesOverAStaleBlockAndLeavesNothingBehind)
{
    for (const int staleSize : {SharedClientInfo::kSize, 16}) {
        SCOPED_TRACE(staleSize);
        const StaleBlock stale("own", staleSize, false);
        const QString &key = stale.key();
        ASSERT_TRUE(stale.isValid()) << "planted: " << std::strerror(errno);
        QString keyFile;
        {
            QSharedMemory segment(key);
            keyFile = segment.nativeKey();
            ASSERT_TRUE(SharedClientInfo::attachSegment(segment, SharedClientInfo::kSize)) << segment.errorString().toStdString();
            ASSERT_GE(segment.size(), SharedClientInfo::kSize);
            EXPECT_TRUE(QByteArray(static_cast<const char *>(segment.constData()), segment.size()) ==
                        QByteArray(segment.size(), '\0'))
                << "zero-filled";
            SharedClientInfo::writeStartup(static_cast<uint8_t *>(segment.data()), QStringLiteral("N/A"), 2,
                                           Pylon::SoftwareVersion{6, 1, 0, 0}, 30);
        }
        EXPECT_EQ(holders(stale.id()), -1) << "the stale block is removed";
        EXPECT_FALSE(QFile::exists(keyFile));
        QSharedMemory after(key);
        EXPECT_FALSE(after.attach(QSharedMemory::ReadOnly));
        EXPECT_EQ(after.error(), QSharedMemory::NotFound);
    }
}

// Another process attaches to a block that already exists (as a second copy of the program
// does once the monitor holds it), fills it and crashes; the block and its fields outlive it.
TEST(SharedClientInfoTest, AnotherProcessReadsTheBlockAlsoAfterTheWriterCrashed)
{
    const QString key = uniqueKey("crossprocess");
    QSharedMemory holder(key);
    ASSERT_TRUE(SharedClientInfo::attachSegment(holder, SharedClientInfo::kSize)) << holder.errorString().toStdString();
    std::memset(holder.data(), 0xEE, size_t(SharedClientInfo::kSize));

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
    EXPECT_EQ(reader.size(), SharedClientInfo::kSize);
    check(static_cast<const uint8_t *>(reader.constData()));
}
