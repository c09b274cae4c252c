// A show folder is read whole or not at all: a part that a sync has not brought yet, a part
// cut short by a stopped copy, or a part holding more than its array is refused, naming the
// part, and no file of the folder changes. A show saved before an array existed has no file for
// it and still opens.

#include "file_bytes.h"
#include "test_objects.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <vector>

using namespace Archive;
using namespace ArchiveTest;

namespace {

// Arrays 0 and 1 are in every show; array 2 came later, so older shows lack its file.
const ArrayTableRow *partsTable()
{
    static const ArrayTableRow table[] = {
        {0, 0x80000000u, "", 13, "singletons", true},
        {1, 0x80000000u, "", 20, "notes", true},
        {2, 0x80000000u, "", 20, "extras"},
        {3, RuntimeArrayFlags, "", 8, "live"},
        // Kept as chunks of two slots each.
        {4, 0x80000000u | 2, "", 20, "chunked"},
        {-1, 0, "", 0, ""},
    };
    return table;
}

std::map<QString, QByteArray> digests(const QString &folder)
{
    std::map<QString, QByteArray> all;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        all[name] = QCryptographicHash::hash(fileBytes(dir.filePath(name)), QCryptographicHash::Sha256);
    return all;
}

void cut(const QString &file, int bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() - bytes));
}

// The index as a save wrote it before it listed the parts: the caller data and the id alone.
void writeIndexWithoutParts(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral(".tessella"));
    QByteArray callerData;
    QUuid guid;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QDataStream in(&file);
        in >> callerData >> guid;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QDataStream out(&file);
    out << callerData << guid;
}

struct FolderForm
{
    const char *what;
    std::function<void(const QString &folder)> change;
    // Empty: the show opens; else the refusal names this part.
    const char *refusedPart;
    bool extrasRead = true;
};

class FolderParts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(registerNote());
        resetDatabasesForTest();
        createDatabase(testConfig(), partsTable());
    }
    void TearDown() override { resetDatabasesForTest(); }

    // A folder show with notes in each saved array, in the binary (1) or text (2) form.
    QString writeShow(const QString &folder, int format = 1)
    {
        OpenRequest request;
        request.path = dir.filePath(QStringLiteral("new.t6show"));
        request.version = 280;
        request.openExisting = false;
        getDatabase(0).open(request);
        commitNotes(0, {0});
        commitNotes(1, {0, 1, 2});
        commitNotes(2, {0});
        commitNotes(4, {0, 1, 2, 3, 4, 5});
        getDatabase(0).saveAs(folder, 280, format, 2);
        return folder;
    }

    // Each form changed from a freshly saved folder: it opens whole or is refused naming the
    // part, and no file of the folder changes either way.
    void checkForms(const std::vector<FolderForm> &forms, int format)
    {
        int number = 0;
        for (const FolderForm &form : forms) {
            SCOPED_TRACE(form.what);
            SetUp();
            const QString folder = writeShow(dir.filePath(QStringLiteral("show%1-%2.t6show").arg(format).arg(++number)),
                                             format);
            resetDatabasesForTest();
            const uint32_t id = createDatabase(testConfig(), partsTable());
            form.change(folder);
            const std::map<QString, QByteArray> before = digests(folder);

            OpenRequest request;
            request.path = folder;
            request.version = 280;
            std::string refusal;
            try {
                getDatabase(id).open(request);
            } catch (const archive_exception &e) {
                refusal = e.reason();
            }
            if (!form.refusedPart) {
                EXPECT_EQ(refusal, std::string());
                EXPECT_EQ(getDatabase(id).array(1).objectCount(), 3u);
                EXPECT_EQ(getDatabase(id).array(2).objectCount(), form.extrasRead ? 1u : 0u);
                EXPECT_EQ(getDatabase(id).array(4).objectCount(), 6u);
            } else {
                EXPECT_NE(refusal.find(form.refusedPart), std::string::npos) << refusal;
            }
            EXPECT_EQ(digests(folder), before) << "a file of the folder changed";
        }
    }

    QTemporaryDir dir;
};

TEST_F(FolderParts, AFolderMissingOrCutIsRefusedNamingThePartAndLeftAsItWas)
{
    const FolderForm forms[] = {
        {"whole", [](const QString &) {}, nullptr},
        {"notes part missing", [](const QString &f) { QFile::remove(QDir(f).filePath("notes.t6show")); },
         "notes.t6show"},
        {"singletons part missing", [](const QString &f) { QFile::remove(QDir(f).filePath("singletons.t6show")); },
         "singletons.t6show"},
        {"a later array's part missing, listed by the index",
         [](const QString &f) { QFile::remove(QDir(f).filePath("extras.t6show")); }, "extras.t6show"},
        {"notes part cut by 1 byte", [](const QString &f) { cut(QDir(f).filePath("notes.t6show"), 1); },
         "notes.t6show"},
        {"notes part cut by 16 bytes", [](const QString &f) { cut(QDir(f).filePath("notes.t6show"), 16); },
         "notes.t6show"},
        {"notes part cut by 24 bytes", [](const QString &f) { cut(QDir(f).filePath("notes.t6show"), 24); },
         "notes.t6show"},
        {"notes part with bytes after its array",
         [](const QString &f) {
             QFile part(QDir(f).filePath("notes.t6show"));
             ASSERT_TRUE(part.open(QIODevice::Append));
             part.write(QByteArray(8, '\0'));
         },
         "notes.t6show"},
        {"notes part holding its array twice",
         [](const QString &f) {
             const QString path = QDir(f).filePath("notes.t6show");
             const QByteArray bytes = fileBytes(path);
             // The header (magic, null caller data, version) once, the array twice.
             putBytes(path, bytes + bytes.mid(14));
         },
         "notes.t6show"},
        {"older index, a later array's part missing",
         [](const QString &f) {
             writeIndexWithoutParts(f);
             QFile::remove(QDir(f).filePath("extras.t6show"));
         },
         nullptr, false},
        {"a chunk of a part missing", [](const QString &f) { QFile::remove(QDir(f).filePath("chunked/2-3.t6show")); },
         "\"chunked/2-3.t6show\""},
        {"the first chunk of a part missing",
         [](const QString &f) { QFile::remove(QDir(f).filePath("chunked/0-1.t6show")); }, "\"chunked/0-1.t6show\""},
        {"index cut short", [](const QString &f) { cut(QDir(f).filePath(".tessella"), 12); }, "\".tessella\""},
        {"older index, a part every show holds missing",
         [](const QString &f) {
             writeIndexWithoutParts(f);
             QFile::remove(QDir(f).filePath("notes.t6show"));
         },
         "notes.t6show"},
    };
    checkForms(std::vector<FolderForm>(std::begin(forms), std::end(forms)), 1);
}

// The text form's parts end with a closing line: a part without it was cut short. A cut of the
// final line feed alone leaves the part whole.
TEST_F(FolderParts, ATextFolderMissingOrCutIsRefusedNamingThePartAndLeftAsItWas)
{
    const auto cutNotes = [](int bytes) {
        return [bytes](const QString &f) { cut(QDir(f).filePath("notes.ket"), bytes); };
    };
    const std::vector<FolderForm> forms = {
        {"whole", [](const QString &) {}, nullptr},
        {"notes part missing", [](const QString &f) { QFile::remove(QDir(f).filePath("notes.ket")); }, "\"notes.ket\""},
        {"singletons part missing", [](const QString &f) { QFile::remove(QDir(f).filePath("singletons.ket")); },
         "\"singletons.ket\""},
        {"a later array's part missing, listed by the index",
         [](const QString &f) { QFile::remove(QDir(f).filePath("extras.ket")); }, "\"extras.ket\""},
        {"notes part cut by 1 byte, its last line feed", cutNotes(1), nullptr},
        {"notes part cut by 16 bytes, into its closing line", cutNotes(16), "notes.ket"},
        {"notes part cut by 17 bytes, through its closing line", cutNotes(17), "notes.ket"},
        {"notes part cut by 24 bytes, into its array's end", cutNotes(24), "notes.ket"},
        {"a chunk of a part missing", [](const QString &f) { QFile::remove(QDir(f).filePath("chunked/2-3.ket")); },
         "\"chunked/2-3.ket\""},
        {"notes part with characters after its closing line",
         [](const QString &f) {
             QFile part(QDir(f).filePath("notes.ket"));
             ASSERT_TRUE(part.open(QIODevice::Append));
             part.write("xx\n");
         },
         "notes.ket"},
    };
    checkForms(forms, 2);
}

// A save lists the parts it leaves in the folder, those it did not rewrite too: a show read
// from an older folder without a later array's part saves no claim that it has one.
TEST_F(FolderParts, TheIndexListsThePartsTheFolderHoldsAfterASave)
{
    const QString folder = writeShow(dir.filePath(QStringLiteral("show.t6show")));
    writeIndexWithoutParts(folder);
    QFile::remove(QDir(folder).filePath("extras.t6show"));
    resetDatabasesForTest();
    uint32_t id = createDatabase(testConfig(), partsTable());
    OpenRequest request;
    request.path = folder;
    request.version = 280;
    getDatabase(id).open(request);
    commitNotes(1, {3}, id);
    getDatabase(id).save(false);
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath("extras.t6show")));

    // Read again, and once more without the notes the index now lists.
    resetDatabasesForTest();
    id = createDatabase(testConfig(), partsTable());
    EXPECT_NO_THROW(getDatabase(id).open(request));
    EXPECT_EQ(getDatabase(id).array(1).objectCount(), 4u);
    resetDatabasesForTest();
    id = createDatabase(testConfig(), partsTable());
    QFile::remove(QDir(folder).filePath("notes.t6show"));
    EXPECT_EQ(archiveErrorOf([&] { getDatabase(id).open(request); }), 5);
}

} // namespace
