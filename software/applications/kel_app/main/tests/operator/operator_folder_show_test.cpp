// A show kept as a folder and opened by a name relative to the program's working folder, as
// `kel_app folder.t6show` started beside it does: the operator's change is saved into the
// folder and is there when the show is opened again by either name.

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "widgets/card_button.h"

#include "network/network_namespaces.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "support/scripted_prompts.h"

#include "pylon_core/archive/archive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Operator {
namespace {

using OperatorFolderShowTest = OperatorTest;

uint32_t groups()
{
    return Archive::objectCount(ShowObjects::GROUP_ARRAY_ID);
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

    // Any "Failed to save show" box would find no answer and fail the case.
    KelTest::ScriptedPrompts prompts;
    ASSERT_TRUE(program().openShow(name));
    ASSERT_EQ(groups(), 0u);
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+A")));
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+G")));
    ASSERT_TRUE(waitFor([] { return groups() == 1; })) << "the panels are grouped";
    // Showfiles, Close: the show is saved and closed.
    ModalScript script;
    script.when<FileOperationsDialog>([](FileOperationsDialog *dialog) {
        dialog->operationButton(FileOperationsDialog::Close)->click();
    });
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Showfiles"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); }));
    ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
    EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().title);
    EXPECT_FALSE(QFileInfo::exists(absolute + QStringLiteral("/folder.t6show"))) << "no stray copy inside";
    EXPECT_FALSE(QFileInfo::exists(absolute + QStringLiteral("/.tessella-saved")));

    ASSERT_TRUE(program().openShow(name)) << "opened again by the relative name";
    EXPECT_EQ(groups(), 1u);
    ASSERT_TRUE(program().openShow(absolute)) << "opened again by the absolute path";
    EXPECT_EQ(groups(), 1u);
}

} // namespace
} // namespace Operator
