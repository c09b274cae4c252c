// A show folder comes from anywhere: links and strange entries where the save's working
// folders and files belong are refused, and nothing outside the show folder is ever moved,
// renamed or removed, when the show is opened or saved.

#include "file_bytes.h"
#include "test_objects.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>

using namespace Archive;
using namespace ArchiveTest;

namespace {

const ArrayTableRow chunkedNotes[] = {{1, 0x80000000u | 100, "", 300, "notes"}, {-1, 0, "", 0, ""}};

// Every entry under a folder, one a line, links not followed: a link by its target, a file
// by its bytes.
std::string tree(const QString &folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // A pipe is never opened: reading it would wait for a writer.
        const QString what = info.isSymLink() ? QStringLiteral("-> ") + QFile::symLinkTarget(path)
            : info.isDir()                    ? QStringLiteral("folder")
            : info.isFile()                   ? QString::fromLatin1(fileBytes(path).toHex())
                                              : QStringLiteral("neither file nor folder");
        lines << QDir(folder).relativeFilePath(path) + QLatin1Char(' ') + what;
    }
    lines.sort();
    return lines.join(QLatin1Char('\n')).toStdString();
}

struct HostileFolder {
    const char *name;
    // Makes the entries in the saved show folder; `victim` is a folder beside it.
    std::function<void(const QString &show)> make;
    const char *refused; // the entry the refusal names
};

void PrintTo(const HostileFolder &c, std::ostream *out)
{
    *out << c.name;
}

void makeLink(const QString &show, const QString &name, const QString &target)
{
    ASSERT_TRUE(QFile::link(target, QDir(show).filePath(name))) << name.toStdString();
}

// A pipe in place of the show's own file `name`.
void makePipe(const QString &show, const QString &name)
{
    const QString path = QDir(show).filePath(name);
    ASSERT_TRUE(QFile::remove(path)) << name.toStdString();
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << name.toStdString();
}

// A save that passed its commit point, as the program leaves it: the index and a chunk.
void committedSave(const QString &show, bool withChunk = true)
{
    putBytes(show + "/.tessella-saved/.tessella", fileBytes(show + "/.tessella"));
    if (withChunk)
        putBytes(show + "/.tessella-saved/notes/0-99.t6show", fileBytes(show + "/notes/0-99.t6show"));
}

const HostileFolder hostileFolders[] = {
    {"LinkedCommitFolder", [](const QString &show) { makeLink(show, ".tessella-saved", "../victim"); },
     ".tessella-saved"},
    {"DanglingCommitLink", [](const QString &show) { makeLink(show, ".tessella-saved", "../nowhere"); },
     ".tessella-saved"},
    {"FileForTheCommitFolder", [](const QString &show) { putBytes(show + "/.tessella-saved", "x"); },
     ".tessella-saved"},
    {"LinkedStagingFolder", [](const QString &show) { makeLink(show, ".tessella-saving", "../victim"); },
     ".tessella-saving"},
    {"LinkedStagingBesideACommit",
     [](const QString &show) {
         committedSave(show);
         makeLink(show, ".tessella-saving", "../victim");
     },
     ".tessella-saving"},
    {"LinkedFileInTheStagingFolder",
     [](const QString &show) {
         QDir(show).mkdir(".tessella-saving");
         makeLink(show, ".tessella-saving/.tessella", "../../victim/keep.txt");
     },
     ".tessella-saving/.tessella"},
    {"LinkedPartFile",
     [](const QString &show) {
         committedSave(show);
         makeLink(show, ".tessella-saved/notes/100-199.t6show", "../../../victim/keep.txt");
     },
     ".tessella-saved/notes/100-199.t6show"},
    {"LinkedPartFolder",
     [](const QString &show) {
         committedSave(show, false);
         makeLink(show, ".tessella-saved/notes", "../../victim");
     },
     ".tessella-saved/notes"},
    {"FolderInAPartFolder",
     [](const QString &show) {
         committedSave(show);
         putBytes(show + "/.tessella-saved/notes/deeper/0-99.t6show", "x");
     },
     ".tessella-saved/notes/deeper"},
    {"LinkedPlaceOfAPartFolder",
     [](const QString &show) {
         committedSave(show);
         ASSERT_TRUE(QDir(show + "/notes").removeRecursively());
         makeLink(show, "notes", "../victim");
     },
     "notes"},
    {"FolderInThePlaceOfAPartFile",
     [](const QString &show) {
         committedSave(show);
         ASSERT_TRUE(QFile::remove(show + "/.tessella"));
         QDir(show).mkdir(".tessella");
     },
     ".tessella"},
};

// The show's own files, with no save left over: a link a save could not replace, a pipe a read
// would wait on.
const HostileFolder hostileParts[] = {
    {"LinkedChunkFile",
     [](const QString &show) {
         ASSERT_TRUE(QFile::remove(show + "/notes/100-199.t6show"));
         makeLink(show, "notes/100-199.t6show", "../../victim/keep.txt");
     },
     "notes/100-199.t6show"},
    {"PipeAsAChunkFile", [](const QString &show) { makePipe(show, "notes/100-199.t6show"); }, "notes/100-199.t6show"},
    {"PipeAsTheIndex", [](const QString &show) { makePipe(show, ".tessella"); }, ".tessella"},
};

class HostileFolderFixture : public ArchiveFixture
{
protected:
    void SetUp() override
    {
        ArchiveFixture::SetUp();
        resetDatabasesForTest();
        createDatabase(testConfig(), chunkedNotes);
        std::vector<int64_t> ids;
        for (int64_t i = 0; i < 150; ++i)
            ids.push_back(i);
        commitNotes(1, ids);
        db().saveAs(show, 280, 1, 2);
        putBytes(victim + "/keep.txt", "the user's file");
        putBytes(victim + "/.hidden", "a hidden one");
        putBytes(victim + "/sub/deep.t6show", "and one in a folder");
    }

    // Why opening the show folder in another database failed (or, with `probe`, the check
    // an opening makes before it reads or moves anything); empty when it opened.
    QString openRefusal(bool probe = false)
    {
        const uint32_t other = createDatabase(testConfig(), chunkedNotes);
        OpenRequest request;
        request.path = show;
        request.version = 280;
        try {
            if (probe)
                getDatabase(other).probe(request);
            else
                getDatabase(other).open(request);
        } catch (const archive_exception &e) {
            // Its cause alone: the head names the database, another one each time.
            return QString::fromStdString(e.reason());
        } catch (const std::runtime_error &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }

    QTemporaryDir dir;
    const QString show = dir.filePath("show");
    const QString victim = dir.filePath("victim");
};

class HostileShowFolder : public HostileFolderFixture, public ::testing::WithParamInterface<HostileFolder> {};

TEST_P(HostileShowFolder, IsRefusedOnOpenAndSaveAndNothingOutsideIsTouched)
{
    GetParam().make(show);
    const std::string victimBefore = tree(victim);
    const std::string showBefore = tree(show);

    // The check made before the open show is closed for it refuses the same, moving nothing.
    const QString probed = openRefusal(true);
    EXPECT_EQ(tree(show), showBefore);
    const QString message = openRefusal();
    EXPECT_EQ(probed, message);
    EXPECT_TRUE(message.contains(QStringLiteral("\"%1\" is").arg(QLatin1String(GetParam().refused))))
        << "refusal: " << message.toStdString();
    EXPECT_TRUE(message.contains(show)) << message.toStdString();
    EXPECT_EQ(tree(victim), victimBefore);
    EXPECT_EQ(tree(show), showBefore) << "nothing in the show folder was moved or removed";

    // The program's own save into the folder goes through the same recovery.
    EXPECT_EQ(archiveErrorOf([&] { db().save(true); }), 7);
    EXPECT_EQ(tree(victim), victimBefore);
    EXPECT_EQ(tree(show), showBefore);
}

INSTANTIATE_TEST_SUITE_P(Entries, HostileShowFolder, ::testing::ValuesIn(hostileFolders),
                         [](const ::testing::TestParamInfo<HostileFolder> &info) { return std::string(info.param.name); });

class HostileShowPart : public HostileFolderFixture, public ::testing::WithParamInterface<HostileFolder> {};

TEST_P(HostileShowPart, IsRefusedOnOpenNamingItAndLeftAsItWas)
{
    GetParam().make(show);
    const std::string showBefore = tree(show);
    EXPECT_EQ(openRefusal(true), openRefusal()) << "the check before opening refuses the same";
    const QString message = openRefusal();
    EXPECT_TRUE(message.contains(QStringLiteral("\"%1\" is").arg(QLatin1String(GetParam().refused))))
        << "refusal: " << message.toStdString();
    EXPECT_EQ(tree(show), showBefore);
}

INSTANTIATE_TEST_SUITE_P(Parts, HostileShowPart, ::testing::ValuesIn(hostileParts),
                         [](const ::testing::TestParamInfo<HostileFolder> &info) { return std::string(info.param.name); });

// A save that passed its commit point is finished by the opening, not by the check before it:
// the check passes and moves nothing, and the opening then finds the committed save's notes.
TEST_F(HostileFolderFixture, ACommittedSaveIsLeftToTheOpening)
{
    committedSave(show);
    const std::string before = tree(show);
    EXPECT_EQ(openRefusal(true), QString());
    EXPECT_EQ(tree(show), before);
    EXPECT_EQ(openRefusal(), QString());
    EXPECT_FALSE(QFileInfo::exists(show + "/.tessella-saved"));
}

// With nothing left over, a save still never puts a file through a link in the show folder:
// it is refused before its commit point, and the show keeps its old files.
TEST_F(HostileFolderFixture, ASaveIsNotCommittedThroughALinkedPartFolder)
{
    ASSERT_TRUE(QDir(show + "/notes").removeRecursively());
    makeLink(show, "notes", "../victim");
    const std::string victimBefore = tree(victim);
    {
        ChangeContext context;
        modifyObject(1, 5);
        context.commit();
    }
    EXPECT_EQ(archiveErrorOf([&] { db().save(false); }), 7);
    EXPECT_EQ(tree(victim), victimBefore);
    EXPECT_FALSE(QFileInfo::exists(show + "/.tessella-saved")) << "the save was committed";
    EXPECT_FALSE(QFileInfo::exists(show + "/.tessella-saving")) << "the refused save was left behind";
}

} // namespace
