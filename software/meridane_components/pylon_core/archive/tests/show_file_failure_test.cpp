#include "pylon_core/archive/binary_stream.h"
#include "file_bytes.h"
#include "test_objects.h"
#include "support/hang_deadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/mount.h>
#include <cstdio>
#include <unistd.h>

#include <thread>

using namespace Archive;
using namespace ArchiveTest;

namespace {

const char *const Header = "5c5cff335c5c3301ffffffff0118";
const char *const Guid = "00112233445566778899aabbccddeeff";

struct BadFile {
    const char *name;
    QByteArray bytes;
    const char *message;
    const char *fileName = "show.t6show";
    // Its header tells: the check an opening makes before reading refuses it as well.
    bool header = false;
};

const char *const TextStart = "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\" ?>\n\n"
                              "<StreamData version=\"\">\n";

QByteArray hex(std::initializer_list<const char *> parts)
{
    QByteArray all;
    for (const char *part : parts)
        all += part;
    return QByteArray::fromHex(all);
}

class BadShowFiles : public ArchiveFixture, public ::testing::WithParamInterface<BadFile>
{
protected:
    QTemporaryDir dir;
};

// Each damaged file is refused with its error text and is left exactly as it was.
TEST_P(BadShowFiles, AreRefusedWithTheirErrorAndLeftUntouched)
{
    const QString file = dir.filePath(GetParam().fileName);
    putBytes(file, GetParam().bytes);
    std::string probed = "passed";
    try {
        OpenRequest request;
        request.path = file;
        request.version = 280;
        db().probe(request);
    } catch (const std::exception &e) {
        probed = e.what();
    }
    EXPECT_EQ(probed, GetParam().header ? GetParam().message : "passed");
    std::string message = "opened";
    try {
        OpenRequest request;
        request.path = file;
        request.version = 280;
        db().open(request);
    } catch (const std::exception &e) {
        message = e.what();
    }
    EXPECT_EQ(message, GetParam().message);
    EXPECT_EQ(fileBytes(file), GetParam().bytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(ShowFile, BadShowFiles, ::testing::Values(
    // Past the end the stream yields zeros: its status says the file was cut short.
    BadFile{"Truncated", hex({Header, "0032", "00112233"}), "The file ends inside a record: it was cut short"},
    BadFile{"HugeSlotCount", hex({Header, "0032", Guid, "00000001", "0033", "7fffffff", "0034"}),
            "Error reading from file"},
    BadFile{"HugeSlotId", hex({Header, "0032", Guid, "00000001", "0033", "00000001", "0034", "7fffffff",
                               "00000001", "00000000", "0012", "ffffffff"}),
            "Archive error 13 (ObjId 2147483647, ArrayId 1, dbId 1): The showfile is damaged: array 1 holds an "
            "object numbered 2147483647, past its last slot 19."},
    BadFile{"UnknownArray", hex({Header, "0032", Guid, "00000063"}),
            "Archive error 6 (ObjId 4294967295, ArrayId 99, dbId 4294967295): The showfile is damaged: it holds an "
            "array numbered 99, which no show has."},
    BadFile{"WrongMagic", hex({"5c5cff335c5c3300ffffffff0118"}), "Error file not in valid format", "show.t6show",
            true},
    BadFile{"TooNew", hex({"5c5cff335c5c3301ffffffff0119"}), "File version too new", "show.t6show", true},
    BadFile{"CallerDataPastTheEnd", hex({"5c5cff335c5c3301000000ff"}), "Error reading from file", "show.t6show", true},
    BadFile{"TagMismatch", hex({Header, "0033"}), "Tag mismatch when trying to read opening tag ArchiveDatabase"},
    BadFile{"UnknownObjectType", hex({Header, "0032", Guid, "00000001", "0033", "00000001", "0034", "00000000",
                                      "00000001", "00000000", "7000"}),
            "Bad registry lookup, id 28672"},
    BadFile{"TextHugeSlotCount",
            QByteArray(TextStart) + "<ArchiveStream version=\"280\">\n<ArchiveDatabase name=\"Tessella\">\n"
                "<QUuid name=\"dbGuid\">{00112233-4455-6677-8899-aabbccddeeff}</QUuid>\n"
                "<uint32 name=\"arrayId\">1</uint32>\n<ArchiveArray>\n"
                "<uint32 name=\"ArchiveArraySize\">4000000000</uint32>\n",
            "Error reading from file at line 9: <uint32 name=\"ArchiveArraySize\">4000000000</uint32>: a count of "
            "4000000000 is more than the rest of the file holds", "show.ket"},
    // A count the rest of the file could hold, but more than its record holds: named by the count.
    BadFile{"TextSlotCountPastItsSlots",
            QByteArray(TextStart) + "<ArchiveStream version=\"280\">\n<ArchiveDatabase name=\"Tessella\">\n"
                "<QUuid name=\"dbGuid\">{00112233-4455-6677-8899-aabbccddeeff}</QUuid>\n"
                "<uint32 name=\"arrayId\">1</uint32>\n<ArchiveArray>\n"
                "<uint32 name=\"ArchiveArraySize\">65536</uint32>\n</ArchiveArray>\n" + QByteArray(1100000, ' '),
            "Error reading from file at line 9: <uint32 name=\"ArchiveArraySize\">65536</uint32>: a count of 65536 is "
            "more than its record holds, which ends at line 10 (</ArchiveArray>)", "show.ket"},
    BadFile{"TextTooNew", QByteArray(TextStart) + "<ArchiveStream version=\"281\">\n", "File version too new",
            "show.ket", true},
    BadFile{"TextNoDeclaration", QByteArray("<ArchiveStream version=\"280\">\n"), "Error file not in valid format",
            "show.ket", true},
    BadFile{"NoShowName", hex({Header}), "Archive error 5 (ObjId 4294967295, ArrayId 4294967295, dbId 1): \"show.txt\" "
            "is no show file: its name does not end in \".t6show\" or \".ket\"", "show.txt", true},
    BadFile{"TextTagMismatch", QByteArray(TextStart) + "<ArchiveStream version=\"280\">\n<ArchiveArray>\n",
            "Tag mismatch when trying to read opening tag ArchiveDatabase (line 5: <ArchiveArray>)", "show.ket"}),
    [](const ::testing::TestParamInfo<BadFile> &info) { return std::string(info.param.name); });

class AutoSave : public ArchiveFixture
{
protected:
    // Time moves only when the test says so.
    struct ManualTimer : AutoSaveTimer {
        explicit ManualTimer(AutoSave &owner) : owner(owner) {}
        void restart(int32_t intervalMs) override { owner.deadline = owner.now + intervalMs; }
        void stop() override { owner.deadline = -1; }
        uint64_t nowMs() const override { return uint64_t(owner.now); }
        AutoSave &owner;
    };

    void SetUp() override
    {
        ArchiveFixture::SetUp();
        resetDatabasesForTest();
        DatabaseConfig config = testConfig();
        config.autoSaveInterval = 1000;
        createDatabase(config, testArrayTable());
        db().setAutoSaveTimer(std::make_unique<ManualTimer>(*this));
        db().setSaveFaultHook([this](uint32_t, uint32_t) { ++slotsWritten; });
        OpenRequest request;
        request.path = dir.filePath("show.t6show");
        request.version = 280;
        request.openExisting = false;
        db().open(request); // a new show asks for an autosave as well
    }

    void advanceTo(int64_t time)
    {
        now = time;
        if (deadline >= 0 && now >= deadline)
            db().autoSaveTimeout();
    }

    QTemporaryDir dir;
    int64_t now = 0;
    int64_t deadline = -1;
    int slotsWritten = 0;
};

TEST_F(AutoSave, WritesOnceAfterTheLastOfABurst)
{
    EXPECT_EQ(deadline, 1000);
    advanceTo(100);
    commitNotes(1, {0});
    advanceTo(700);
    commitNotes(1, {1});
    advanceTo(1699);
    EXPECT_EQ(slotsWritten, 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("show.t6show")));
    advanceTo(1700);
    EXPECT_EQ(slotsWritten, 2); // one save of the two slots
    EXPECT_FALSE(db().isDirty());
    EXPECT_EQ(deadline, -1);
    advanceTo(5000);
    EXPECT_EQ(slotsWritten, 2);
}

// Live input (a console) commits every 100 ms for a minute; the operator's edits come between.
// Each change is on disk within five seconds of its making, and a burst still makes one save a
// second after its last commit.
TEST_F(AutoSave, ACommitEveryHundredMillisecondsPutsNoChangeOffPastTheBound)
{
    struct Case
    {
        const char *name;
        int64_t every; // ms between commits
        int64_t until; // the last commit
        int64_t bound; // each change is saved within this
    };
    const Case cases[] = {
        {"a console chasing for a minute", 100, 60000, 5000},
        {"edits 900 ms apart", 900, 9000, 5000},
        {"two commits 600 ms apart", 600, 700, 1600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        advanceTo(now + 5000); // the new show's own save
        ASSERT_EQ(deadline, -1);
        const int64_t start = now + 100;
        std::vector<int64_t> commits;
        std::vector<int64_t> saves;
        int written = slotsWritten;
        for (int64_t t = start; t <= c.until + start + c.bound; t += 10) {
            advanceTo(t);
            if (slotsWritten != written) {
                saves.push_back(t);
                written = slotsWritten;
            }
            if ((t - start) % c.every == 0 && t - start <= c.until) {
                ChangeContext context;
                if (const auto note = objectCast<Note>(modifyObject(1, 0)))
                    ++note->value;
                else
                    addObject(1, 0, makeNote(QStringLiteral("live")));
                context.commit();
                commits.push_back(t);
            }
        }
        ASSERT_FALSE(saves.empty());
        int64_t longest = 0;
        for (const int64_t made : commits) {
            const auto saved = std::lower_bound(saves.begin(), saves.end(), made + 1);
            ASSERT_NE(saved, saves.end()) << "the change made at " << made << " ms was never saved";
            longest = std::max(longest, *saved - made);
        }
        EXPECT_LE(longest, c.bound) << "a change stayed off disk for " << longest << " ms";
        if (c.until < 1000) {
            EXPECT_EQ(saves, std::vector<int64_t>{commits.back() + 1000}) << "one save a second after the last commit";
        }
        EXPECT_FALSE(db().isDirty());
    }
}

TEST_F(AutoSave, RuntimeChangesDoNotRestartTheTimer)
{
    advanceTo(1000);
    ASSERT_EQ(deadline, -1);
    commitNotes(3, {0});
    EXPECT_EQ(deadline, -1);
}

// Closing the show (clearing the database) ends the wait for its autosave: nothing falls due
// afterwards, neither on the closed show nor on the next one opened before its first change.
TEST_F(AutoSave, ClosingTheShowStopsItsPendingAutosave)
{
    advanceTo(100);
    commitNotes(1, {0});
    ASSERT_EQ(deadline, 1100);
    QSignalSpy finished(&db(), &Database::autoSaveFinished);
    db().clear();
    EXPECT_EQ(deadline, -1);
    advanceTo(5000);
    EXPECT_EQ(finished.count(), 0) << "an autosave ran for a show already closed";
    EXPECT_EQ(slotsWritten, 0);
}

// The default timer is a real Qt timer on the database's thread, here every 10 ms, over a new
// show in a folder of its own.
class AutoSaveQtTimer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetDatabasesForTest();
        ASSERT_TRUE(registerNote());
        DatabaseConfig config = testConfig();
        config.autoSaveInterval = 10;
        createDatabase(config, testArrayTable());
        OpenRequest request;
        request.path = dir.filePath("show.ket");
        request.version = 280;
        request.openExisting = false;
        getDatabase(0).open(request);
    }
    void TearDown() override { resetDatabasesForTest(); }

    QTemporaryDir dir;
};

TEST_F(AutoSaveQtTimer, SavesOnceTheIntervalHasPassed)
{
    commitNotes(1, {0});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !getDatabase(0).isDirty(); }, KelTest::kHangDeadlineMs));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("show.ket")));
}

// A commit on another thread asks for the timer through the database's thread; a close that
// comes between leaves nothing to save, and the request that arrives late starts no timer.
TEST_F(AutoSaveQtTimer, ARequestArrivingAfterTheCloseStartsNoTimer)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return !getDatabase(0).isDirty(); }, KelTest::kHangDeadlineMs));

    std::thread worker([] { commitNotes(1, {0}); });
    worker.join();
    getDatabase(0).clear();
    QSignalSpy finished(&getDatabase(0), &Database::autoSaveFinished);
    QTest::qWait(200); // twenty intervals: the queued request is delivered and any timer it started fires
    EXPECT_EQ(finished.count(), 0) << "an autosave ran for a show already closed";
}

TEST(AutoSaveDisabled, NeverStartsATimer)
{
    resetDatabasesForTest();
    ASSERT_TRUE(registerNote());
    createDatabase(testConfig(), testArrayTable()); // interval 2147483647
    struct Counting : AutoSaveTimer {
        int *restarts;
        explicit Counting(int *r) : restarts(r) {}
        void restart(int32_t) override { ++*restarts; }
        void stop() override {}
    };
    int restarts = 0;
    getDatabase(0).setAutoSaveTimer(std::make_unique<Counting>(&restarts));
    commitNotes(1, {0});
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(getDatabase(0).isDirty());
    resetDatabasesForTest();
}

// Another program's hand on the show between two saves of this database: its own file renamed
// over the show's (for a show folder, over its index or one of its parts), the show removed, or a
// copy of the show's own bytes renamed over it (a sync client, "cp -p" then "mv": a new inode,
// the same content).
enum class Hand { OtherBytes, Removes, SameBytes };
struct OtherProgram {
    const char *name;
    const char *fileName;
    int format; // 1 binary, 2 text
    int layout; // 1 one file, 2 a folder
    Hand hand;
    const char *part = ".tessella"; // the file of a folder that the other program replaces
};

class ChangedOnDisk : public ArchiveFixture, public ::testing::WithParamInterface<OtherProgram>
{
protected:
    QTemporaryDir dir;
};

// Neither a save nor an autosave writes over it; the caller's choice to save over it does.
TEST_P(ChangedOnDisk, IsNotWrittenOverUntilTheCallerSaysSo)
{
    const OtherProgram &c = GetParam();
    const QString show = dir.filePath(c.fileName);
    OpenRequest request;
    request.path = show;
    request.version = 280;
    request.openExisting = false;
    db().open(request);
    commitNotes(1, {0, 1});
    db().saveAs(show, 280, c.format, c.layout);
    ASSERT_FALSE(db().changedOnDisk());

    const QString theirs = c.layout == 2 ? QDir(show).filePath(c.part) : show;
    if (c.hand == Hand::SameBytes) {
        // Saved in place with no question: the file is the one this database wrote.
        putBytes(theirs + ".other", fileBytes(theirs));
        ASSERT_EQ(::rename(QFile::encodeName(theirs + ".other").constData(), QFile::encodeName(theirs).constData()), 0);
        EXPECT_FALSE(db().changedOnDisk());
        commitNotes(1, {2});
        QSignalSpy found(&db(), &Database::autoSaveFoundFileChanged);
        QSignalSpy finished(&db(), &Database::autoSaveFinished);
        db().autoSaveTimeout();
        EXPECT_EQ(found.count(), 0);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished[0][0].toString(), QString());
        EXPECT_FALSE(db().isDirty());
        EXPECT_FALSE(db().changedOnDisk());
        const uint32_t other = createDatabase(testConfig(), testArrayTable());
        OpenRequest reopen;
        reopen.path = show;
        reopen.version = 280;
        getDatabase(other).open(reopen);
        EXPECT_EQ(getDatabase(other).array(1).objectCount(), 3u);
        return;
    }
    const QByteArray bytes("written by another program\n");
    const bool removes = c.hand == Hand::Removes;
    if (removes) {
        ASSERT_TRUE(c.layout == 2 ? QDir(show).removeRecursively() : QFile::remove(show));
    } else {
        putBytes(theirs + ".other", bytes);
        ASSERT_EQ(::rename(QFile::encodeName(theirs + ".other").constData(), QFile::encodeName(theirs).constData()), 0);
    }
    const auto untouched = [&] {
        return removes ? !QFileInfo::exists(show) : fileBytes(theirs) == bytes;
    };
    EXPECT_TRUE(db().changedOnDisk());
    // With nothing unsaved there is nothing to refuse.
    EXPECT_EQ(archiveErrorOf([&] { db().save(false); }), -1);
    EXPECT_TRUE(untouched());

    commitNotes(1, {2});
    EXPECT_EQ(archiveErrorOf([&] { db().save(false); }), 7);
    EXPECT_TRUE(db().isDirty());
    EXPECT_TRUE(untouched());
    QSignalSpy found(&db(), &Database::autoSaveFoundFileChanged);
    QSignalSpy finished(&db(), &Database::autoSaveFinished);
    db().autoSaveTimeout();
    EXPECT_EQ(found.count(), 1);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(untouched());

    db().overwriteChangedFile();
    EXPECT_NO_THROW(db().save(false));
    EXPECT_FALSE(db().changedOnDisk());
    const uint32_t other = createDatabase(testConfig(), testArrayTable());
    OpenRequest reopen;
    reopen.path = show;
    reopen.version = 280;
    getDatabase(other).open(reopen);
    EXPECT_EQ(getDatabase(other).array(1).objectCount(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Forms, ChangedOnDisk, ::testing::Values(
    OtherProgram{"BinaryFileReplaced", "show.t6show", 1, 1, Hand::OtherBytes},
    OtherProgram{"TextFileReplaced", "show.ket", 2, 1, Hand::OtherBytes},
    OtherProgram{"FolderIndexReplaced", "show.t6show", 1, 2, Hand::OtherBytes},
    OtherProgram{"BinaryFileRemoved", "show.t6show", 1, 1, Hand::Removes},
    OtherProgram{"FolderRemoved", "show.t6show", 1, 2, Hand::Removes},
    OtherProgram{"BinaryFileCopiedOverWithItsOwnBytes", "show.t6show", 1, 1, Hand::SameBytes},
    OtherProgram{"TextFileCopiedOverWithItsOwnBytes", "show.ket", 2, 1, Hand::SameBytes},
    OtherProgram{"FolderIndexCopiedOverWithItsOwnBytes", "show.t6show", 1, 2, Hand::SameBytes},
    // The part the next save rewrites, and one it keeps (its digest from the first save holds).
    OtherProgram{"FolderPartReplaced", "show.t6show", 1, 2, Hand::OtherBytes, "notes.t6show"},
    OtherProgram{"FolderKeptPartCopiedOverWithItsOwnBytes", "show.t6show", 1, 2, Hand::SameBytes,
                 "singletons.t6show"},
    OtherProgram{"FolderPartCopiedOverWithItsOwnBytes", "show.t6show", 1, 2, Hand::SameBytes, "notes.t6show"}),
    [](const ::testing::TestParamInfo<OtherProgram> &info) { return std::string(info.param.name); });

using ReadAndNote = ArchiveFixture;

// Another program writes a new version of the show while it is read: the version noted as the
// one read is the one read, so that the next save finds the show changed on disk and writes
// nothing over the newer version.
TEST_F(ReadAndNote, AVersionWrittenWhileTheShowIsReadIsNotTakenForTheOneRead)
{
    struct Form
    {
        const char *fileName;
        int format;
        int layout;
        const char *part; // the file the other program replaces, in a folder
    };
    for (const Form &form : {Form{"show.t6show", 1, 1, ""}, Form{"show.ket", 2, 1, ""},
                             Form{"folder.t6show", 1, 2, "notes.t6show"}}) {
        SCOPED_TRACE(form.fileName);
        QTemporaryDir dir;
        const QString show = dir.filePath(form.fileName);
        const QString newer = dir.filePath(QStringLiteral("newer.") + QFileInfo(form.fileName).suffix());
        resetDatabasesForTest();
        createDatabase(testConfig(), testArrayTable());
        OpenRequest request;
        request.path = show;
        request.version = 280;
        request.openExisting = false;
        db().open(request);
        commitNotes(1, {0, 1});
        db().saveAs(show, 280, form.format, form.layout);
        commitNotes(1, {2});
        db().saveAs(newer, 280, form.format, form.layout);
        const QString theirs = form.layout == 2 ? QDir(show).filePath(form.part) : show;
        const QByteArray newerBytes = fileBytes(form.layout == 2 ? QDir(newer).filePath(form.part) : newer);

        resetDatabasesForTest();
        const uint32_t id = createDatabase(testConfig(), testArrayTable());
        getDatabase(id).setOpenReadHook([&] {
            putBytes(theirs + ".other", newerBytes);
            ASSERT_EQ(::rename(QFile::encodeName(theirs + ".other").constData(), QFile::encodeName(theirs).constData()),
                      0);
        });
        OpenRequest reopen;
        reopen.path = show;
        reopen.version = 280;
        getDatabase(id).open(reopen);
        getDatabase(id).setOpenReadHook({});
        EXPECT_EQ(getDatabase(id).array(1).objectCount(), 2u) << "the version read";
        EXPECT_TRUE(getDatabase(id).changedOnDisk());
        commitNotes(1, {5}, id);
        EXPECT_EQ(archiveErrorOf([&] { getDatabase(id).save(false); }), 7);
        EXPECT_EQ(fileBytes(theirs), newerBytes);
    }
}

using ReadWhole = ArchiveFixture;

// A show file is read whole: bytes after the show, or the show held twice, are refused naming
// the file, never opened as the first copy (the next save would drop the rest).
TEST_F(ReadWhole, AShowFileHoldingMoreThanItsShowIsRefused)
{
    QTemporaryDir dir;
    struct Form
    {
        const char *name;
        int format;
    };
    for (const Form form : {Form{"show.t6show", 1}, Form{"show.ket", 2}}) {
        const QString show = dir.filePath(form.name);
        resetDatabasesForTest();
        createDatabase(testConfig(), testArrayTable());
        OpenRequest request;
        request.path = show;
        request.version = 280;
        request.openExisting = false;
        db().open(request);
        commitNotes(1, {0, 1});
        db().saveAs(show, 280, form.format, 1);
        const QByteArray whole = fileBytes(show);
        // The binary header (magic, caller data, version) is 14 bytes; the text show starts
        // at its database element and ends with the stream's closing line.
        const int showStart = form.format == 1 ? 14 : whole.indexOf("    <ArchiveDatabase");
        const QByteArray closing = form.format == 1 ? QByteArray() : QByteArray("</ArchiveStream>\n");
        const QByteArray body = whole.left(whole.size() - closing.size());
        const struct {
            const char *what;
            QByteArray bytes;
        } cases[] = {
            {"bytes appended", whole + QByteArray(8, form.format == 1 ? '\0' : 'x')},
            // The header once, the show twice.
            {"the show twice", body + whole.mid(showStart)},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(form.name) + ": " + c.what);
            putBytes(show, c.bytes);
            resetDatabasesForTest();
            const uint32_t id = createDatabase(testConfig(), testArrayTable());
            OpenRequest reopen;
            reopen.path = show;
            reopen.version = 280;
            std::string refusal;
            try {
                getDatabase(id).open(reopen);
            } catch (const archive_exception &e) {
                refusal = e.reason();
            }
            EXPECT_NE(refusal.find(std::string("\"") + form.name + "\" holds"), std::string::npos) << refusal;
            EXPECT_EQ(fileBytes(show), c.bytes);
        }
        // The file as saved still opens.
        putBytes(show, whole);
        resetDatabasesForTest();
        const uint32_t id = createDatabase(testConfig(), testArrayTable());
        OpenRequest reopen;
        reopen.path = show;
        reopen.version = 280;
        EXPECT_NO_THROW(getDatabase(id).open(reopen));
    }
}

// A text show ends with its closing line: a file without it was cut short and is refused
// as such, never opened as whole. A file short of its final line feed alone is whole.
TEST_F(ReadWhole, ATextShowCutShortIsRefusedNamingIt)
{
    QTemporaryDir dir;
    const QString show = dir.filePath("show.ket");
    OpenRequest request;
    request.path = show;
    request.version = 280;
    request.openExisting = false;
    db().open(request);
    commitNotes(1, {0, 1});
    db().saveAs(show, 280, 2, 1);
    const QByteArray whole = fileBytes(show);
    const struct {
        int cut;
        bool opens;
    } cases[] = {{0, true}, {1, true}, {16, false}, {17, false}, {18, false}, {24, false}, {40, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("cut by %1 bytes").arg(c.cut).toStdString());
        putBytes(show, whole.left(whole.size() - c.cut));
        resetDatabasesForTest();
        const uint32_t id = createDatabase(testConfig(), testArrayTable());
        OpenRequest reopen;
        reopen.path = show;
        reopen.version = 280;
        std::string refusal;
        try {
            getDatabase(id).open(reopen);
        } catch (const archive_exception &e) {
            refusal = e.reason();
        } catch (const std::runtime_error &e) {
            refusal = e.what();
        }
        if (c.opens) {
            EXPECT_EQ(refusal, std::string());
            EXPECT_EQ(getDatabase(id).array(1).objectCount(), 2u);
        } else {
            EXPECT_NE(refusal.find("it was cut short"), std::string::npos) << refusal;
            EXPECT_EQ(refusal.find("after the end"), std::string::npos) << refusal;
        }
    }
}

// A damaged text show is refused saying the line it stopped at and what that line holds,
// named element or not: whoever mends the text must find the place.
TEST_F(ReadWhole, ADamagedTextShowIsRefusedNamingTheLineItStoppedAt)
{
    QTemporaryDir dir;
    const QString show = dir.filePath("show.ket");
    OpenRequest request;
    request.path = show;
    request.version = 280;
    request.openExisting = false;
    db().open(request);
    commitNotes(1, {0, 1, 2});
    db().saveAs(show, 280, 2, 1);
    const QString whole = QString::fromUtf8(fileBytes(show));
    // The edited text and the line (from 1) the refusal must name.
    const auto emptied = [&](const QString &element) {
        const int at = whole.indexOf(element);
        const int valueStart = whole.indexOf(QLatin1Char('>'), at) + 1;
        const int valueEnd = whole.indexOf(QLatin1Char('<'), valueStart);
        QString text = whole;
        text.remove(valueStart, valueEnd - valueStart);
        return std::make_pair(text, whole.leftRef(at).count(QLatin1Char('\n')) + 1);
    };
    const int half = whole.indexOf(QLatin1Char('\n'), whole.size() / 2) - 3;
    const struct {
        const char *what;
        std::pair<QString, int> damaged;
        const char *said;
    } cases[] = {
        {"a note's number emptied", emptied("<int32 name=\"value\">"), "Error reading from file at line "},
        {"an array size emptied", emptied("<uint32 name=\"ArchiveArraySize\">"), "Error reading from file at line "},
        {"cut inside a line", {whole.left(half), whole.leftRef(half).count(QLatin1Char('\n')) + 1},
         "The file ends inside a record: it was cut short (line "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        putBytes(show, c.damaged.first.toUtf8());
        const QString line = c.damaged.first.section(QLatin1Char('\n'), c.damaged.second - 1, c.damaged.second - 1);
        resetDatabasesForTest();
        const uint32_t id = createDatabase(testConfig(), testArrayTable());
        OpenRequest reopen;
        reopen.path = show;
        reopen.version = 280;
        std::string refusal;
        try {
            getDatabase(id).open(reopen);
        } catch (const std::exception &e) {
            refusal = e.what();
        }
        const std::string place = QStringLiteral("%1: %2").arg(c.damaged.second).arg(line.trimmed()).toStdString();
        EXPECT_EQ(refusal.rfind(c.said, 0), 0u) << refusal;
        EXPECT_NE(refusal.find(place), std::string::npos) << refusal << "\nwanted: " << place;
    }
}

using SaveFault = ArchiveFixture;

// A disk that fills up during a save: the save fails and the file keeps its old content.
TEST_F(SaveFault, FullDiskLeavesTheOldFile)
{
    QTemporaryDir dir;
    if (::mount("tmpfs", dir.path().toLocal8Bit().constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "mount of a small tmpfs failed (needs root)";
    struct Unmount {
        QString folder;
        ~Unmount() { ::umount2(folder.toLocal8Bit().constData(), MNT_DETACH); }
    } unmount{dir.path()};
    const QString file = dir.filePath("show.t6show");
    OpenRequest request;
    request.path = file;
    request.version = 280;
    request.openExisting = false;
    db().open(request);
    commitNotes(1, {0, 1, 2});
    db().save(false);
    const QByteArray good = fileBytes(file);
    ASSERT_FALSE(good.isEmpty());
    {
        QFile filler(dir.filePath("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(16 * 1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    commitNotes(1, {3, 4});
    EXPECT_NE(archiveErrorOf([&] { db().save(false); }), -1) << "the save reports the full disk";
    EXPECT_TRUE(db().isDirty());
    EXPECT_EQ(fileBytes(file), good);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file is left";
}

// A save the disk cuts short part-way, in one piece larger than the room left: in either form
// the save fails with the system's reason (the file's own error holds none), and the file keeps
// its old content.
TEST_F(SaveFault, ASaveCutShortPartWaySaysTheSystemsReason)
{
    const struct {
        const char *form;
        const char *name;
        int format; // 1 binary, 2 text
        int layout; // 1 one file, 2 a folder
    } forms[] = {{"binary", "show.t6show", 1, 1}, {"text", "show.ket", 2, 1}, {"folder", "show.t6show", 1, 2}};
    for (const auto &form : forms) {
        SCOPED_TRACE(form.form);
        resetDatabasesForTest();
        createDatabase(testConfig(), testArrayTable());
        QTemporaryDir dir;
        if (::mount("tmpfs", dir.path().toLocal8Bit().constData(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "mount of a small tmpfs failed (needs root)";
        struct Unmount {
            QString folder;
            ~Unmount() { ::umount2(folder.toLocal8Bit().constData(), MNT_DETACH); }
        } unmount{dir.path()};
        const QString show = dir.filePath(QLatin1String(form.name));
        OpenRequest request;
        request.path = show;
        request.version = 280;
        request.openExisting = false;
        db().open(request);
        commitNotes(1, {0});
        db().saveAs(show, 280, form.format, form.layout);
        // The notes' file of a folder show is the one the note below goes to.
        const QString file = form.layout == 2 ? QDir(show).filePath("notes.t6show") : show;
        const QByteArray good = fileBytes(file);
        ASSERT_FALSE(good.isEmpty());
        {
            // Full, then 8 KB given back: less room than the note below takes.
            QFile filler(dir.filePath("filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
            ASSERT_TRUE(filler.resize(filler.size() / 4096 * 4096 - 8192));
        }
        {
            ChangeContext context;
            Archive::addObject(1, 5, makeNote(QString(40000, QLatin1Char('n'))));
            context.commit();
        }
        std::string reason = "saved";
        try {
            db().save(false);
        } catch (const archive_exception &e) {
            reason = e.reason();
        }
        EXPECT_NE(reason.find("No space left on device"), std::string::npos) << reason;
        EXPECT_EQ(fileBytes(file), good);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2)
            << "a temporary file is left";
    }
}

// The process dies half way through a save; the previous file still opens.
TEST_F(SaveFault, KilledSaveLeavesTheOldFileOpenable)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("show.t6show");
    OpenRequest request;
    request.path = file;
    request.version = 280;
    request.openExisting = false;
    db().open(request);
    commitNotes(1, {0, 1, 2});
    db().save(false);
    const QByteArray good = fileBytes(file);
    commitNotes(1, {3, 4});

    db().setSaveFaultHook([](uint32_t arrayId, uint32_t slot) {
        if (arrayId == 1 && slot == 3)
            _exit(3);
    });
    EXPECT_EXIT(db().save(false), ::testing::ExitedWithCode(3), "");
    db().setSaveFaultHook({});
    EXPECT_EQ(fileBytes(file), good);

    // The same fault as an error inside this process: error 7, old file kept, still dirty.
    db().setSaveFaultHook([](uint32_t, uint32_t slot) {
        if (slot == 3)
            throw std::runtime_error("Error writing to file");
    });
    EXPECT_EQ(archiveErrorOf([&] { db().save(false); }), 7);
    EXPECT_TRUE(db().isDirty());
    EXPECT_EQ(fileBytes(file), good);

    const uint32_t other = createDatabase(testConfig(), testArrayTable());
    OpenRequest reopen;
    reopen.path = file;
    reopen.version = 280;
    getDatabase(other).open(reopen);
    EXPECT_EQ(getDatabase(other).array(1).objectCount(), 3u);
}

} // namespace
