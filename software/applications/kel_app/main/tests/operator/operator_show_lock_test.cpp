// A show another running copy of the program holds is written by no write of this copy, whatever
// name leads to it (a link, a folder's name with a trailing slash), and a refused opening leaves
// the show open here as it was; Save As onto the open show's own name saves it and keeps it held.

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "support/scripted_prompts.h"

#include "pylon_core/archive/archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Operator {
namespace {

using OperatorShowLockTest = OperatorTest;

// How this copy names the show the other copy holds.
enum class Naming { AsHeld, ThroughALink, WithATrailingSlash };

QString heldShowName(const QString &held, Naming naming)
{
    switch (naming) {
    case Naming::AsHeld:
        return held;
    case Naming::ThroughALink: {
        const QString link = QFileInfo(held).dir().filePath(QStringLiteral("link to ") + QFileInfo(held).fileName());
        QFile::remove(link);
        return QFile::link(held, link) ? link : QString();
    }
    case Naming::WithATrailingSlash:
        return held + QLatin1Char('/');
    }
    return {};
}

TEST_F(OperatorShowLockTest, NoWriteOrOpeningOfThisCopyReachesAShowAnotherCopyHolds)
{
    QString error;
    const QString file = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(file.isEmpty()) << qPrintable(error);
    const QString folder = QDir(program().showFolder()).filePath(QStringLiteral("held folder.t6show"));
    ASSERT_TRUE(convertToFolder(folder));
    AnotherCopy holdingFile;
    ASSERT_TRUE(holdingFile.open(file));
    AnotherCopy holdingFolder;
    ASSERT_TRUE(holdingFolder.open(folder));
    const QString open = program().application()->showPath();

    const struct
    {
        const char *what;
        FileOperationsDialog::ResultCode operation;
        bool heldFolder;
        Naming naming;
    } cases[] = {
        {"Save Backup onto it", FileOperationsDialog::SaveBackup, false, Naming::AsHeld},
        {"Save Backup onto a link to it", FileOperationsDialog::SaveBackup, false, Naming::ThroughALink},
        {"Save As onto a link to it", FileOperationsDialog::SaveAs, false, Naming::ThroughALink},
        {"Open through a link", FileOperationsDialog::Open, false, Naming::ThroughALink},
        {"Open the folder by its name with a trailing slash", FileOperationsDialog::Open, true,
         Naming::WithATrailingSlash},
        {"Open the folder through a link", FileOperationsDialog::Open, true, Naming::ThroughALink},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString held = c.heldFolder ? folder : file;
        const QByteArray before = contentsOf(held);
        const QString name = heldShowName(held, c.naming);
        ASSERT_FALSE(name.isEmpty());
        KelTest::ScriptedPrompts prompts;
        prompts.choose(name).press(QMessageBox::Ok);
        ASSERT_TRUE(showfilesOperation(c.operation));
        ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
        ASSERT_EQ(prompts.messages().size(), 1u);
        const QString said = prompts.messages()[0].text + QLatin1Char(' ') + prompts.messages()[0].informativeText;
        EXPECT_TRUE(said.contains(QStringLiteral("open in another copy of the program"))) << qPrintable(said);
        EXPECT_TRUE(contentsOf(held) == before);
        expectShowKept(open);
    }
}

// Opening a read-only show, the writable copy is not made over a show another copy holds: the
// place is refused with the reason and the operator chooses again.
TEST_F(OperatorShowLockTest, TheCopyOfAReadOnlyShowIsNotWrittenOverAShowAnotherCopyHolds)
{
    QString error;
    const QString held = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(held.isEmpty()) << qPrintable(error);
    AnotherCopy other;
    ASSERT_TRUE(other.open(held));
    const QByteArray before = contentsOf(held);
    const QString readOnly = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(readOnly.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QString copy = QDir(program().showFolder()).filePath(QStringLiteral("rescued.t6show"));

    KelTest::ScriptedPrompts prompts;
    prompts.choose(readOnly).pressCustom(0).choose(held).press(QMessageBox::Ok).choose(copy);
    ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Open));
    ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
    ASSERT_EQ(prompts.messages().size(), 2u);
    EXPECT_EQ(prompts.messages()[1].title, QStringLiteral("Save Copy"));
    EXPECT_TRUE(prompts.messages()[1].informativeText.contains(QStringLiteral("open in another copy of the program")))
        << qPrintable(prompts.messages()[1].informativeText);
    EXPECT_TRUE(contentsOf(held) == before);
    EXPECT_EQ(program().application()->showPath(), copy);
}

uint32_t groupsInShow()
{
    return Archive::objectCount(ShowObjects::GROUP_ARRAY_ID);
}

// Save As proposes the open show's name; taking it saves the show there, which stays open and
// held against other copies.
TEST_F(OperatorShowLockTest, SaveAsOntoTheOpenShowsOwnNameSavesIt)
{
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a show kept as a folder" : "a show file");
        QString error;
        QString path = program().writeShow(WallShow(), &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        if (folder) {
            path = QDir(program().showFolder()).filePath(QStringLiteral("own name.t6show"));
            ASSERT_TRUE(convertToFolder(path));
        }
        ASSERT_TRUE(program().openShow(path));
        const uint32_t groups = groupsInShow();
        sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+A")));
        sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+G")));
        ASSERT_TRUE(waitFor([groups] { return groupsInShow() == groups + 1; }));

        KelTest::ScriptedPrompts prompts;
        prompts.choose(path);
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::SaveAs));
        ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
        settle(100);
        EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().informativeText);
        EXPECT_EQ(program().application()->showPath(), path);
        uint32_t saved = 0;
        ASSERT_TRUE(readSavedShow([&saved](uint32_t database) {
            saved = Archive::objectCount(ShowObjects::GROUP_ARRAY_ID, database);
        }));
        EXPECT_EQ(saved, groups + 1);
        AnotherCopy other;
        EXPECT_FALSE(other.open(path)) << "the show is no longer held here";
        EXPECT_TRUE(other.refusal().contains(QStringLiteral("open in another copy of the program")))
            << qPrintable(other.refusal());
    }
}

} // namespace
} // namespace Operator
