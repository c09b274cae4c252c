// A show kept as a folder and opened by a name relative to the program's working folder, as
// `kel_app folder.t6show` started beside it does: the operator's change is saved into the
// folder and is there when the show is opened again by either name.

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"

#include "network/network_namespaces.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "support/scripted_prompts.h"

#include "pylon_core/archive/archive.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace Operator {
namespace {

using OperatorFolderShowTest = OperatorTest;

uint32_t groups()
{
    return Archive::objectCount(ShowObjects::GROUP_ARRAY_ID);
}

// Every entry under a folder with its size, one a line, links not followed.
std::string tree(const QString &folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        lines << QDir(folder).relativeFilePath(path) + QLatin1Char(' ')
                + (it.fileInfo().isSymLink() ? QStringLiteral("link") : QString::number(it.fileInfo().size()));
    }
    lines.sort();
    return lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(OperatorFolderShowTest, FolderShowOpenedByARelativeNameSavesAndReopensBothWays)
{
    QString error;
    const QString single = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(single.isEmpty()) << qPrintable(error);
    const QString name = QStringLiteral("folder.t6show");
    const KelTest::CommandResult converted = KelTest::runCommand(
        QStringLiteral(KEL_SHOW_TOOL),
        {single, QStringLiteral("--summary"), QStringLiteral("--layout"), QStringLiteral("folder"),
         QStringLiteral("--convert"), QDir(program().showFolder()).filePath(name)},
        30000, [] { QCoreApplication::processEvents(); });
    ASSERT_EQ(converted.code, 0) << qPrintable(converted.output);
    const QString absolute = QDir(program().showFolder()).filePath(name);
    ASSERT_TRUE(QFileInfo(absolute).isDir());

    struct WorkingFolder {
        QString previous = QDir::currentPath();
        ~WorkingFolder() { QDir::setCurrent(previous); }
    } restore;
    ASSERT_TRUE(QDir::setCurrent(program().showFolder()));

    // A "Failed to save show" box at closing would find no answer and fail the case; a failed
    // autosave says so in the status bar.
    KelTest::ScriptedPrompts prompts;
    const StatusLines status;
    ASSERT_TRUE(program().openShow(name));
    ASSERT_EQ(groups(), 0u);
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+A")));
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+G")));
    ASSERT_TRUE(waitFor([] { return groups() == 1; })) << "the panels are grouped";
    // Showfiles, Close: the show is saved and closed.
    ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close));
    ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
    EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().title);
    EXPECT_EQ(status.count(QStringLiteral("Failed to save show: ")), 0) << qPrintable(status.lines().join(QLatin1Char('\n')));
    EXPECT_FALSE(QFileInfo::exists(absolute + QStringLiteral("/folder.t6show"))) << "no stray copy inside";
    EXPECT_FALSE(QFileInfo::exists(absolute + QStringLiteral("/.tessella-saved")));

    ASSERT_TRUE(program().openShow(name)) << "opened again by the relative name";
    EXPECT_EQ(groups(), 1u);
    ASSERT_TRUE(program().openShow(absolute)) << "opened again by the absolute path";
    EXPECT_EQ(groups(), 1u);
}

// A show folder from elsewhere whose unfinished-save folder is a link to another folder full
// of files: Showfiles, Open refuses it with the reason, the other folder keeps its files and the
// show open before stays open.
TEST_F(OperatorFolderShowTest, FolderShowWithALinkedCommitFolderIsRefusedAndMovesNothing)
{
    const QString path = QDir(program().showFolder()).filePath(QStringLiteral("linked.t6show"));
    const QString victim = QDir(program().showFolder()).filePath(QStringLiteral("victim"));
    ASSERT_TRUE(convertToFolder(path));
    ASSERT_TRUE(convertToFolder(victim)) << "files a recovery would take for a save's";
    {
        QFile hidden(victim + QStringLiteral("/.own"));
        ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
        hidden.write("the user's own file");
    }
    ASSERT_TRUE(QFile::link(victim, path + QStringLiteral("/.tessella-saved")));
    const std::string victimBefore = tree(victim);
    const std::string showBefore = tree(path);

    const QString open = program().application()->showPath();
    KelTest::ScriptedPrompts prompts;
    prompts.choose(path);
    prompts.press(QMessageBox::Ok);
    ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Open));
    settle(200);

    EXPECT_EQ(tree(victim), victimBefore);
    EXPECT_EQ(tree(path), showBefore);
    expectShowKept(open);
    ASSERT_EQ(prompts.messages().size(), 1u);
    const QString text = prompts.messages()[0].text;
    EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Critical error"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to load show ") + path)) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\".tessella-saved\" is a link"))) << qPrintable(text);
}

} // namespace
} // namespace Operator
