// The show file as the operator meets it when something is wrong with it: a show folder whose
// parts are not plain files is refused on opening with the entry named.

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "widgets/card_button.h"

#include "support/scripted_prompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace Operator {
namespace {

using OperatorShowSavingTest = OperatorTest;

// Showfiles, Open on `path`; the one box it gives is answered with OK.
void openThroughShowfiles(const QString &path, KelTest::ScriptedPrompts &prompts)
{
    prompts.choose(path);
    prompts.press(QMessageBox::Ok);
    ModalScript script;
    script.when<FileOperationsDialog>([](FileOperationsDialog *dialog) {
        dialog->operationButton(FileOperationsDialog::Open)->click();
    });
    ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Showfiles"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); }));
    ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
}

struct BrokenEntry {
    const char *name;
    // Puts something other than a plain file at `entry` of the show folder `show`; `outside`
    // is a folder beside it.
    std::function<bool(const QString &entry, const QString &outside)> make;
    const char *entry;
    const char *said;
};

bool linkToACopyOutside(const QString &entry, const QString &outside)
{
    const QString real = QDir(outside).filePath(QFileInfo(entry).fileName());
    return QFile::copy(entry, real) && QFile::remove(entry) && QFile::link(real, entry);
}

bool fifoInPlace(const QString &entry, const QString &)
{
    return QFile::remove(entry) && ::mkfifo(QFile::encodeName(entry).constData(), 0600) == 0;
}

TEST_F(OperatorShowSavingTest, FolderShowWithAPartThatIsNoPlainFileIsRefusedNamingIt)
{
    const BrokenEntry cases[] = {
        {"linked part", linkToACopyOutside, "fixtures.t6show", "\"fixtures.t6show\" is a link"},
        {"pipe as part", fifoInPlace, "fixtures.t6show", "\"fixtures.t6show\" is neither a file nor a folder"},
        {"pipe as index", fifoInPlace, ".tessella", "\".tessella\" is neither a file nor a folder"},
        {"no index", [](const QString &entry, const QString &) { return QFile::remove(entry); }, ".tessella",
         "has no index file \".tessella\""},
    };
    int number = 0;
    for (const BrokenEntry &broken : cases) {
        SCOPED_TRACE(broken.name);
        const QString path = QDir(program().showFolder()).filePath(QStringLiteral("broken%1.t6show").arg(++number));
        const QString outside = QDir(program().showFolder()).filePath(QStringLiteral("outside%1").arg(number));
        ASSERT_TRUE(convertToFolder(path));
        ASSERT_TRUE(QDir().mkpath(outside));
        const QString entry = QDir(path).filePath(QString::fromLatin1(broken.entry));
        ASSERT_TRUE(QFileInfo(entry).isFile()) << "the folder form keeps this part";
        ASSERT_TRUE(broken.make(entry, outside));

        KelTest::ScriptedPrompts prompts;
        openThroughShowfiles(path, prompts);
        EXPECT_FALSE(program().application()->showLifeCycle()->hasShow());
        ASSERT_EQ(prompts.messages().size(), 1u);
        const QString text = prompts.messages()[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to load show ") + path)) << qPrintable(text);
        EXPECT_TRUE(text.contains(QString::fromLatin1(broken.said))) << qPrintable(text);
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("/.tessella-saving")));
    }
    // The program goes on and opens a sound show.
    EXPECT_TRUE(program().openFreshShow());
}

} // namespace
} // namespace Operator
