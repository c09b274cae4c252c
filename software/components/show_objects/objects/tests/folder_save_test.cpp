// A show saved as a folder and killed part way through the save: the next open, in the
// program's reader and in show_tool, gets the old show or the new one whole, never a mix.

#include "show_objects/objects/catalogue/show_types.h"

#include "show_support/full_show.h"
#include "show_support/show_database.h"

#include "pylon_core/archive/archive_array.h"
#include "pylon_core/archive/database.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

using namespace ShowObjects;
using namespace ShowObjectsTest;

#ifdef SHOW_TOOL_PATH

namespace {

constexpr uint32_t kCommitted = 0xFFFFFFFFu;

const uint32_t kStoredArrays[] = {SINGLETON_ARRAY_ID,      FIXTURE_ARRAY_ID,        GROUP_ARRAY_ID, GAMMA_ARRAY_ID,
                                  CAPTURE_PRESET_ARRAY_ID, COLOUR_CONTROL_ARRAY_ID, MOTION_CONTROL_ARRAY_ID};

// Every stored slot of a database with its sequence number and time stamp: two saves of a
// show differ in each array, so a mix of them matches neither.
QStringList slotLines(uint32_t databaseId)
{
    QStringList lines;
    Archive::Database& database = Archive::getDatabase(databaseId);
    for (uint32_t arrayId : kStoredArrays) {
        Archive::ArchiveArray& array = database.array(arrayId);
        lines << QStringLiteral("array %1: %2 objects").arg(arrayId).arg(array.objectCount());
        for (uint32_t slot = 0; slot < array.slotCount(); ++slot) {
            const Archive::ObjectPtr entry = array.getEntry(slot);
            lines << QStringLiteral("%1 %2 %3 %4")
                         .arg(slot)
                         .arg(entry ? entry->typeId() : -1)
                         .arg(entry.sequenceNum())
                         .arg(entry.timeStamp());
        }
    }
    return lines;
}

struct ToolRun {
    int exitCode = -1;
    QStringList lines;
    QString err;
};

// show_tool's array and slot lines of the show at `path`.
ToolRun showToolSlots(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral(SHOW_TOOL_PATH), {path, QStringLiteral("--summary")});
    ToolRun run;
    if (!tool.waitForFinished(120000))
        return run;
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.lines = QString::fromUtf8(tool.readAllStandardOutput())
                    .split(QLatin1Char('\n'))
                    .filter(QRegularExpression(QStringLiteral("^(array |  \\d)")));
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

bool copyFolder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    if (!QDir().mkpath(to))
        return false;
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(source, target))
            return false;
    }
    return true;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

struct Cut {
    const char* name;
    uint32_t arrayId;  // kCommitted: after the commit point, with one file put in place
};

void PrintTo(const Cut& cut, std::ostream* out)
{
    *out << cut.name;
}

class FolderSaveCut : public ShowDatabaseTest, public ::testing::WithParamInterface<Cut> {};

TEST_P(FolderSaveCut, OpensAsTheOldOrTheNewShowWhole)
{
    populateFullShow({400, 20, 11, 400, 10, 4});
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("show"));
    Archive::getDatabase().saveAs(folder, CURRENT_SHOW_VERSION, 1, 2);
    const QStringList oldLines = slotLines(0);
    const QStringList oldFolderEntries = entries(folder);

    // One edit in every stored array, all in the save that is cut.
    {
        Archive::ChangeContext context;
        for (uint32_t arrayId : kStoredArrays) {
            const Archive::ObjectPtr first = Archive::getDatabase().array(arrayId).nextEntry(-1);
            ASSERT_TRUE(first) << "array " << arrayId;
            ASSERT_TRUE(Archive::modifyObject(arrayId, uint32_t(first->objectId())));
        }
        context.commit();
    }
    const QStringList newLines = slotLines(0);
    ASSERT_NE(oldLines, newLines);
    const QString reference = dir.filePath(QStringLiteral("new"));
    Archive::saveDatabaseCopy(reference, CURRENT_SHOW_VERSION, 1, 2, false);
    const ToolRun newTool = showToolSlots(reference);
    const ToolRun oldTool = [&] {
        const QString copy = dir.filePath(QStringLiteral("old"));
        EXPECT_TRUE(copyFolder(folder, copy));
        return showToolSlots(copy);
    }();
    ASSERT_EQ(newTool.exitCode, 0) << newTool.err.toStdString();
    ASSERT_EQ(oldTool.exitCode, 0) << oldTool.err.toStdString();
    ASSERT_NE(oldTool.lines, newTool.lines);

    const Cut cut = GetParam();
    EXPECT_EXIT(
        {
            Archive::getDatabase().setSaveFaultHook([cut](uint32_t arrayId, uint32_t) {
                if (arrayId == cut.arrayId)
                    _exit(3);
            });
            Archive::getDatabase().save(false);
        },
        ::testing::ExitedWithCode(3), "");
    const bool committed = cut.arrayId == kCommitted;

    // Two copies of the torn folder: one for the tool, one for the program's reader.
    const QString torn = dir.filePath(QStringLiteral("torn"));
    ASSERT_TRUE(copyFolder(folder, torn));
    const ToolRun tool = showToolSlots(folder);
    ASSERT_EQ(tool.exitCode, 0) << tool.err.toStdString();
    EXPECT_TRUE(tool.lines == (committed ? newTool.lines : oldTool.lines))
        << "show_tool read a mix of two saves";

    const uint32_t reopened = createShowDatabase();
    Archive::OpenRequest request;
    request.path = torn;
    request.version = CURRENT_SHOW_VERSION;
    ASSERT_NO_THROW(Archive::getDatabase(reopened).open(request));
    EXPECT_TRUE(slotLines(reopened) == (committed ? newLines : oldLines)) << "the program read a mix of two saves";
    // The working folders are gone once the folder was opened; the show's files stay.
    EXPECT_EQ(entries(torn), oldFolderEntries);
    EXPECT_EQ(entries(folder), oldFolderEntries);

    // The program saves the same show over the recovered folder and reads it back whole.
    Archive::getDatabase().setSaveFaultHook({});
    // The cut save ran in a child process: to this database, an index it committed is another
    // program's, which the operator chooses to save over.
    if (committed)
        Archive::getDatabase().overwriteChangedFile();
    ASSERT_NO_THROW(Archive::getDatabase().save(true));
    const uint32_t saved = createShowDatabase();
    request.path = folder;
    ASSERT_NO_THROW(Archive::getDatabase(saved).open(request));
    EXPECT_TRUE(slotLines(saved) == newLines);
}

INSTANTIATE_TEST_SUITE_P(EachArray, FolderSaveCut,
                         ::testing::Values(Cut{"Singletons", SINGLETON_ARRAY_ID}, Cut{"Fixtures", FIXTURE_ARRAY_ID},
                                           Cut{"Groups", GROUP_ARRAY_ID}, Cut{"Gammas", GAMMA_ARRAY_ID},
                                           Cut{"Presets", CAPTURE_PRESET_ARRAY_ID},
                                           Cut{"ColourControls", COLOUR_CONTROL_ARRAY_ID},
                                           Cut{"MotionControls", MOTION_CONTROL_ARRAY_ID},
                                           Cut{"AfterTheCommit", kCommitted}),
                         [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

// A show folder from elsewhere whose commit folder is a link to another folder: show_tool
// refuses it, naming the link, and the other folder keeps every one of its files.
using FolderFromElsewhere = ShowDatabaseTest;

TEST_F(FolderFromElsewhere, ShowToolRefusesALinkedCommitFolderAndMovesNothing)
{
    FullShowCounts small;
    small.fixtures = 40;
    small.groups = 2;
    populateFullShow(small);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("show.t6show"));
    Archive::getDatabase().saveAs(folder, CURRENT_SHOW_VERSION, 1, 2);
    // The other folder holds files a recovery would take for a save's: an index and a part.
    const QString victim = dir.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(copyFolder(folder, victim));
    ASSERT_TRUE(QDir(victim).mkdir(QStringLiteral(".config")));
    QFile hidden(victim + QStringLiteral("/.config/own"));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.write("the user's own file");
    hidden.close();
    ASSERT_TRUE(QFile::link(QStringLiteral("../victim"), folder + QStringLiteral("/.tessella-saved")));
    // Both as one line each, to read in a failure.
    const auto victimNow = [&] {
        return (entries(victim) + entries(victim + QStringLiteral("/.config"))).join(QLatin1Char(' ')).toStdString();
    };
    const auto folderNow = [&] { return entries(folder).join(QLatin1Char(' ')).toStdString(); };
    const std::string victimBefore = victimNow();
    const std::string folderBefore = folderNow();

    const ToolRun tool = showToolSlots(folder);
    EXPECT_EQ(tool.exitCode, 1);
    EXPECT_TRUE(tool.err.contains(QStringLiteral("\".tessella-saved\" is a link"))) << tool.err.toStdString();
    EXPECT_TRUE(tool.lines.isEmpty());
    EXPECT_EQ(victimNow(), victimBefore);
    EXPECT_EQ(folderNow(), folderBefore);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/.tessella-saved")).isSymLink());
}

// A show folder from elsewhere with a pipe in place of its fixtures file: show_tool does not
// wait on the pipe or print an empty show, it refuses the folder naming the entry.
TEST_F(FolderFromElsewhere, ShowToolRefusesAPipeInPlaceOfAPartFile)
{
    FullShowCounts small;
    small.fixtures = 4;
    populateFullShow(small);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("show.t6show"));
    Archive::getDatabase().saveAs(folder, CURRENT_SHOW_VERSION, 1, 2);
    const QString part = folder + QStringLiteral("/fixtures.t6show");
    ASSERT_TRUE(QFile::remove(part));
    ASSERT_EQ(::mkfifo(QFile::encodeName(part).constData(), 0600), 0);

    const ToolRun tool = showToolSlots(folder);
    EXPECT_EQ(tool.exitCode, 1);
    EXPECT_TRUE(tool.err.contains(QStringLiteral("\"fixtures.t6show\" is neither a file nor a folder")))
        << tool.err.toStdString();
    EXPECT_TRUE(tool.lines.isEmpty());
}

}  // namespace

#endif
