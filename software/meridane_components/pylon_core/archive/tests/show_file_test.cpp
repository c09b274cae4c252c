/*
 * Saves show databases to a temporary folder, opens them again and compares the two, as one binary
 * file, one text file or a folder of files. Edits go to db(), the default database, while openCopy
 * reads the saved result into another database, so the comparison rests on what was stored and not
 * on objects still in memory. Other tests open hand-made bytes, expect refusals by error code, or
 * stop a save halfway. In saveTo and saveAs the argument after the version picks binary (1) or
 * text (2), and the next one a single file (1) or a folder (2).
 */
#include "pylon_core/archive/binary_stream.h"
#include "pylon_core/archive/file_object_ptr.h"
#include "pylon_core/archive/show_array_table.h"
#include "pylon_core/archive/text_stream.h"
#include "test_objects.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Archive;
using namespace ArchiveTest;

namespace {

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray showFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. The ASSERT leaves only this helper, so the calling test goes on
// after a failed open.
void putShowFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class ShowFileTest : public ArchiveFixture
{
protected:
    // Made anew for each test and deleted with its contents when the fixture goes.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    // Opens into a second, empty database and returns it.
    Database &openCopy(const QString &file, OpenRequest *requestOut = nullptr)
    {
        // The copy gets the same array table as the fixture's database, so array ids mean the same
        // in both.
        const uint32_t id = createDatabase(testConfig(), testArrayTable());
        OpenRequest request;
        request.path = file;
        request.version = 280;
        getDatabase(id).open(request);
        // Copied only after open, which fills in fileVersion and callerData for the tests to
        // check.
        if (requestOut)
            *requestOut = request;
        return getDatabase(id);
    }

    // Leaves a show with unsaved changes: array 1 holds note 0, an emptied slot 1 and note 2 with
    // value -42, and array 0 holds note 5. The tests that call it depend on these ids and values.
    void makeShow()
    {
        OpenRequest request;
        request.path = path("show.t6show");
        request.version = 280;
        // The file does not exist yet, so the open must not ask for an existing one.
        request.openExisting = false;
        db().open(request);
        db().setCallerData("caller bytes");
        commitNotes(1, {0, 1, 2});
        commitNotes(0, {5});
        ChangeContext context;
        removeObject(1, getObject(1, 1));
        objectCast<Note>(modifyObject(1, 2))->value = -42;
        context.commit();
    }
};

TEST_F(ShowFileTest, HandAssembledMinimalFileOpens)
{
    // Numbers are big-endian: 0118 is 256 + 24 = 280, and 23f0 is 9200, the type code of Note. A
    // string is its length in bytes followed by UTF-16, so "hi" is 00000004 and then 0068 0069.
    // Fields carry no names in this form, so their order alone tells them apart.
    const QByteArray bytes = QByteArray::fromHex(
        "5c5cff335c5c3301" "ffffffff" "0118"           // header: magic, no caller data, 280
        "0032"                                          // group 50
        "00112233445566778899aabbccddeeff"              // dbGuid
        "00000001" "0033" "00000001"                    // arrayId 1, group 51, one record
        "0034" "00000003" "00000001" "5f000000"         // group 52: Id 3, SequenceNum 1, TimeStamp
        "23f0" "00000004" "00680069" "00000007"         // a TestNote "hi", 7
        "ffffffff");                                    // end of arrays
    putShowFileBytes(path("tiny.t6show"), bytes);
    OpenRequest request;
    Database &opened = openCopy(path("tiny.t6show"), &request);
    EXPECT_EQ(request.fileVersion, 280);
    EXPECT_TRUE(request.callerData.isEmpty());
    EXPECT_EQ(opened.dbGuid(), QUuid::fromRfc4122(QByteArray::fromHex("00112233445566778899aabbccddeeff")));
    const ObjectPtr note = opened.getObject(1, 3);
    EXPECT_EQ(noteText(note), "hi");
    EXPECT_EQ(note->objectId(), 3);
    EXPECT_EQ(note.sequenceNum(), 1u);
    EXPECT_EQ(note.timeStamp(), 0x5f000000u);
    EXPECT_EQ(opened.array(1).objectCount(), 1u);
}

TEST_F(ShowFileTest, EmptyShowLayout)
{
    // The fixture's database has the small test table. Dropping it first makes the one created
    // next the default that db() returns.
    resetDatabasesForTest();
    createDatabase(showDatabaseConfig("t6show"), showArrayTable());
    db().saveTo(path("empty.ket"), 280, 2, 1, true);
    const QString text = QString::fromUtf8(showFileBytes(path("empty.ket")));
    // The 13 ids are 12 arrays plus the closing 4294967295. Ten of the arrays have an ArchiveArray
    // group, which leaves two that are listed by number only.
    EXPECT_EQ(text.count("<uint32 name=\"arrayId\">"), 13);
    EXPECT_EQ(text.count("<ArchiveArray>"), 10);
    EXPECT_EQ(text.count("<uint32 name=\"ArchiveArraySize\">0</uint32>"), 10);
    EXPECT_TRUE(text.endsWith("        <uint32 name=\"arrayId\">4294967295</uint32>\n"
                              "    </ArchiveDatabase>\n</ArchiveStream>\n"));
    EXPECT_TRUE(text.contains("\n    <ArchiveDatabase name=\"Tessella\">\n        <QUuid name=\"dbGuid\">"));
    // The run-time arrays are listed without a group.
    EXPECT_TRUE(text.contains("<uint32 name=\"arrayId\">8</uint32>\n        <uint32 name=\"arrayId\">13</uint32>"));
}

TEST_F(ShowFileTest, EmptiedSlotKeepsItsNumbersAndItsIdIsFree)
{
    makeShow();
    db().save(false);
    EXPECT_FALSE(db().isDirty());
    OpenRequest request;
    Database &opened = openCopy(path("show.t6show"), &request);
    EXPECT_EQ(request.callerData, QByteArray("caller bytes"));
    EXPECT_EQ(opened.dbGuid(), db().dbGuid());
    // Id 1 is part of the loop on purpose: its object is gone, but the slot must still bring back
    // its sequence number and time stamp.
    for (uint32_t id = 0; id < 3; ++id) {
        EXPECT_EQ(opened.getObject(1, id).sequenceNum(), db().getObject(1, id).sequenceNum()) << id;
        EXPECT_EQ(opened.getObject(1, id).timeStamp(), db().getObject(1, id).timeStamp()) << id;
    }
    EXPECT_FALSE(opened.getObject(1, 1));
    EXPECT_EQ(objectCast<Note>(opened.getObject(1, 2))->value, -42);
    // The emptied slot 1 is the first id to be handed out again, ahead of the unused ones above 2.
    EXPECT_EQ(opened.array(1).allocator().freeIds.front(), 1u);
    EXPECT_EQ(opened.array(1).objectCount(), 2u);
}

// Goes from binary to text and back through two further databases. Equal bytes at the end mean
// that the text form loses nothing the binary file holds, including the dbGuid, the caller data
// and the numbers of the emptied slot.
TEST_F(ShowFileTest, BinaryTextBinaryIsByteIdentical)
{
    makeShow();
    db().save(false);
    Database &fromBinary = openCopy(path("show.t6show"));
    fromBinary.saveTo(path("show.ket"), 280, 2, 1, true);
    Database &fromText = openCopy(path("show.ket"));
    fromText.saveTo(path("again.t6show"), 280, 1, 1, true);
    EXPECT_EQ(showFileBytes(path("again.t6show")), showFileBytes(path("show.t6show")));
}

TEST_F(ShowFileTest, OpenRefusals)
{
    // Both files exist, so the refusals below come from the suffix, which must match in case as
    // well. Their content is no show either, but bad content is expected to give 6, not 5.
    putShowFileBytes(path("show.T6SHOW"), "x");
    putShowFileBytes(path("show.txt"), "x");
    // Tries each path on the same database, so a refused open must leave it able to take the next
    // one. A call that did not throw would give -1.
    auto openError = [&](const QString &file, bool existing) {
        return archiveErrorOf([&] {
            OpenRequest request;
            request.path = file;
            request.version = 280;
            request.openExisting = existing;
            db().open(request);
        });
    };
    EXPECT_EQ(openError(path("show.T6SHOW"), true), 5);
    EXPECT_EQ(openError(path("show.txt"), true), 5);
    EXPECT_EQ(openError(path("missing.t6show"), true), 5);
    // The suffix is checked even when the file need not exist.
    EXPECT_EQ(openError(path("show.txt"), false), 5);
    EXPECT_EQ(openError(dir.path(), true), 5); // a folder without an index file

    // The header and dbGuid are well formed, but then comes array 9, which testArrayTable does not
    // have, and the bytes end there.
    putShowFileBytes(path("bad.t6show"), QByteArray::fromHex("5c5cff335c5c3301ffffffff0118" "0032"
                                                     "00112233445566778899aabbccddeeff" "00000009"));
    EXPECT_EQ(openError(path("bad.t6show"), true), 6);
}

TEST_F(ShowFileTest, SaveCopyRefusals)
{
    makeShow();
    // The path has the text suffix while the format argument asks for binary.
    EXPECT_EQ(archiveErrorOf([&] { db().saveTo(path("copy.ket"), 280, 1, 1, true); }), 7);
    QDir(dir.path()).mkdir("empty");
    // A folder that already exists is accepted as long as it is empty. One file in it, as in
    // "full" below, is enough for a refusal.
    EXPECT_NO_THROW(db().saveTo(path("empty"), 280, 1, 2, true));
    QDir(dir.path()).mkdir("full");
    putShowFileBytes(path("full/one"), "x");
    EXPECT_EQ(archiveErrorOf([&] { db().saveTo(path("full"), 280, 1, 2, true); }), 7);
    EXPECT_TRUE(db().isDirty()); // a copy leaves the show as it was
}

TEST_F(ShowFileTest, SaveAsAdoptsPathFormatAndNewGuid)
{
    makeShow();
    // Kept beforehand because saveAs gives the database a new dbGuid. saveTo, by contrast, writes
    // a copy with the old one and leaves path, format and dirty state alone.
    const QUuid before = db().dbGuid();
    db().saveAs(path("renamed.ket"), 280, 2, 0);
    EXPECT_EQ(db().path(), path("renamed.ket"));
    EXPECT_FALSE(db().isBinary());
    EXPECT_NE(db().dbGuid(), before);
    EXPECT_FALSE(db().isDirty());
    // The new dbGuid must be in the file too, not just in memory.
    EXPECT_EQ(openCopy(path("renamed.ket")).dbGuid(), db().dbGuid());
}

TEST_F(ShowFileTest, FolderFormRewritesOnlyChangedChunks)
{
    resetDatabasesForTest();
    // The low part of the flags is the chunk size: 100 ids to a file. With a capacity of 300 the
    // array spans three files at most, and the row with id -1 ends the table.
    static const ArrayTableRow chunked[] = {
        {1, 0x80000000u | 100, "", 300, "notes"}, {-1, 0, "", 0, ""}};
    createDatabase(testConfig(), chunked);
    std::vector<int64_t> ids;
    // Ids 0 to 249 fill two chunks and half of the third, whose file is still named for its whole
    // range, 200-299.
    for (int64_t i = 0; i < 250; ++i)
        ids.push_back(i);
    commitNotes(1, ids);
    const QString folder = path("show");
    db().saveAs(folder, 280, 1, 2);
    db().save(true); // a save of its own path settles the changed slots
    const QStringList chunks{"0-99.t6show", "100-199.t6show", "200-299.t6show"};
    EXPECT_EQ(QDir(folder + "/notes").entryList(QDir::Files), chunks);
    EXPECT_TRUE(QFileInfo::exists(folder + "/.tessella"));

    for (const QString &chunk : chunks)
        putShowFileBytes(folder + "/notes/" + chunk, "marker");
    // The markers are the case's own, not another version of the show: saved over.
    db().overwriteChangedFile();
    {
        ChangeContext context;
        // Asking for the object to modify is enough to mark it changed, even though no field is
        // set. Id 100 is the first of the second chunk, so a range that is off by one would touch
        // 0-99 instead.
        modifyObject(1, 100);
        context.commit();
    }
    db().save(false);
    EXPECT_EQ(showFileBytes(folder + "/notes/0-99.t6show"), QByteArray("marker"));
    EXPECT_NE(showFileBytes(folder + "/notes/100-199.t6show"), QByteArray("marker"));
    EXPECT_EQ(showFileBytes(folder + "/notes/200-299.t6show"), QByteArray("marker"));

    // Read back: the chunk size comes from the file names.
    db().saveTo(path("copy"), 280, 2, 2, true);
    // openCopy would use testArrayTable, so this database is created by hand with the chunked
    // table.
    const uint32_t other = createDatabase(testConfig(), chunked);
    OpenRequest request;
    request.path = path("copy");
    request.version = 280;
    getDatabase(other).open(request);
    EXPECT_EQ(getDatabase(other).array(1).objectCount(), 250u);
    // The copy was saved as text, so the array comes back with the text flag beside its chunk size
    // of 100.
    EXPECT_EQ(getDatabase(other).array(1).flags(), TextFilesFlag | 100u);
    EXPECT_TRUE(QFileInfo::exists(path("copy/notes/200-299.ket")));
}

TEST_F(ShowFileTest, FolderFormRoundTrips)
{
    makeShow();
    db().saveTo(path("folder"), 280, 2, 2, true);
    // An array without a chunk size becomes one file, named after its table row. The "live" array
    // exists only at run time and gets no file.
    EXPECT_TRUE(QFileInfo::exists(path("folder/notes.ket")));
    EXPECT_FALSE(QFileInfo::exists(path("folder/live.ket")));
    OpenRequest request;
    Database &opened = openCopy(path("folder"), &request);
    EXPECT_EQ(request.callerData, QByteArray("caller bytes"));
    EXPECT_EQ(request.fileVersion, 280);
    EXPECT_EQ(opened.dbGuid(), db().dbGuid());
    EXPECT_FALSE(opened.isSingleFile());
    EXPECT_EQ(objectCast<Note>(opened.getObject(1, 2))->value, -42);
    EXPECT_EQ(noteText(opened.getObject(0, 5)), "note 5");
}

// A show folder named relative to the working folder (a tool or the program started beside
// it) saves, and a save cut short after its commit point is finished when the show is opened
// again through the same relative name.
TEST_F(ShowFileTest, FolderFormSavesAndRecoversThroughARelativePath)
{
    // The working folder belongs to the whole process, so it is put back even when an ASSERT
    // leaves the test early. The old path is taken when the object is made, which must therefore
    // come before setCurrent. The destructor also runs before the fixture deletes the temporary
    // folder, so that folder is no longer the current one by then.
    struct WorkingFolder {
        QString previous = QDir::currentPath();
        ~WorkingFolder() { QDir::setCurrent(previous); }
    } restore;
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // One bare name and one inside a subfolder that does not exist yet.
    for (const QString &name : {QStringLiteral("show"), QStringLiteral("sub/show2")}) {
        SCOPED_TRACE(name.toStdString());
        resetDatabasesForTest();
        createDatabase(testConfig(), testArrayTable());
        commitNotes(1, {0, 1, 2});
        ASSERT_EQ(archiveErrorOf([&] { db().saveAs(name, 280, 1, 2); }), -1);
        {
            ChangeContext context;
            objectCast<Note>(modifyObject(1, 2))->value = 8;
            context.commit();
        }
        ASSERT_EQ(archiveErrorOf([&] { db().save(false); }), -1);
        const QString absolute = QDir(dir.path()).absoluteFilePath(name);
        // For sub/show2 this looks for sub/show2/show2, which would appear if the relative name
        // were applied a second time from inside the show folder.
        EXPECT_FALSE(QFileInfo::exists(absolute + "/" + QFileInfo(name).fileName())) << "no stray copy inside";
        EXPECT_EQ(objectCast<Note>(openCopy(name).getObject(1, 2))->value, 8);

        // The next save dies after its first file was put in place.
        {
            ChangeContext context;
            objectCast<Note>(modifyObject(1, 2))->value = 9;
            addObject(1, 3, makeNote(QStringLiteral("note 3")));
            context.commit();
        }
        db().setSaveFaultHook([](uint32_t arrayId, uint32_t file) {
            if (arrayId == 0xFFFFFFFFu && file == 0) // the moves after the commit point
                throw std::runtime_error("killed");
        });
        // The hook throws a plain runtime_error, which archiveErrorOf does not catch. Getting 7
        // therefore shows that save turned it into an archive error.
        EXPECT_EQ(archiveErrorOf([&] { db().save(false); }), 7);
        db().setSaveFaultHook({});
        ASSERT_TRUE(QFileInfo(absolute + "/.tessella-saved").isDir()) << "the save passed its commit point";
        // Opening finishes the interrupted save: both the changed value 9 and the added note 3
        // must be there, and the .tessella-saved folder must be gone afterwards.
        Database &reopened = openCopy(name);
        EXPECT_EQ(objectCast<Note>(reopened.getObject(1, 2))->value, 9);
        EXPECT_EQ(noteText(reopened.getObject(1, 3)), "note 3");
        EXPECT_FALSE(QFileInfo::exists(absolute + "/.tessella-saved"));
        EXPECT_EQ(objectCast<Note>(openCopy(absolute).getObject(1, 2))->value, 9);
    }
}

// Readers of old versions learn their own id from the stream while they read.
struct IdProbe : Note {
    // Shared by all probes and never emptied by them, so a test clears it just before the read it
    // wants to watch.
    static inline std::vector<QVariant> seen;
    int32_t typeId() const override { return 9201; }
    void read(InStream &in) override
    {
        // Entry 0 is taken before the fields are read, so the id has to be in the stream by the
        // time read is called.
        seen.push_back(in.getUserData(0));
        Note::read(in);
    }
};
// Runs before main, so the type is known to the registry by the time a test reads a probe back.
const bool probeRegistered = ArchiveRegistry::addClass<IdProbe>(9201, "TestIdProbe");

TEST_F(ShowFileTest, ObjectsLearnTheirIdWhileTheyRead)
{
    ASSERT_TRUE(probeRegistered);
    {
        ChangeContext context;
        // The ids 6 and 9 leave gaps, so a position in the array cannot pass for the id.
        addObject(1, 6, ObjectPtr(std::make_unique<IdProbe>()));
        addObject(1, 9, ObjectPtr(std::make_unique<IdProbe>()));
        context.commit();
    }
    db().saveTo(path("probe.t6show"), 280, 1, 1, true);
    IdProbe::seen.clear();
    Database &opened = openCopy(path("probe.t6show"));
    EXPECT_EQ(IdProbe::seen, (std::vector<QVariant>{6u, 9u}));
    EXPECT_EQ(opened.getObject(1, 9)->objectId(), 9);
}

TEST_F(ShowFileTest, SingleObjectFiles)
{
    // One path without a suffix serves both forms, so the binary flag alone decides how the file
    // is written and read.
    const QString file = path("controller_settings");
    for (bool binary : {true, false}) {
        ASSERT_TRUE(FileObjectPtr::save(makeNote("settings", 3), file, binary, 280));
        const ObjectPtr back = FileObjectPtr::load(file, binary, 280);
        EXPECT_EQ(noteText(back), "settings");
        EXPECT_EQ(back.sequenceNum(), 0u);
        // Saving an empty handle succeeds and loads as an empty handle. A missing file and
        // unreadable content give the same result below, so a caller of load cannot tell the three
        // apart.
        ASSERT_TRUE(FileObjectPtr::save(ObjectPtr(), file, binary, 280));
        EXPECT_FALSE(FileObjectPtr::load(file, binary, 280));
    }
    EXPECT_FALSE(FileObjectPtr::load(path("absent"), true, 280));
    putShowFileBytes(file, "garbage");
    EXPECT_FALSE(FileObjectPtr::load(file, true, 280));
}

} // namespace
