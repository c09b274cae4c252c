// Shows whose pixel pitch or background scale the program cannot draw with, opened as the
// operator opens a show (Showfiles, Open): each is refused with the reason and the show open
// before stays open; the refused one is neither remembered among the recent shows nor left
// marked as being opened.

#include "composed_program.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "support/scripted_prompts.h"
#include "support/show_value_edit.h"

#include <QDir>

namespace Operator {
namespace {

using OperatorShowPitchTest = OperatorTest;

TEST_F(OperatorShowPitchTest, AShowWhosePitchCannotBeDrawnIsRefusedWithTheReason)
{
    QString error;
    const QString wall = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(wall.isEmpty()) << qPrintable(error);
    VersionedSettings *settings = program().application()->settings();
    // The pitch, and the background scale the plans divide by (every other number the show
    // tools check alike is in the shared table of the plan_tool and show_tool tests).
    const struct
    {
        const char *why;
        const char *key;
        const char *stored;
        const char *shown;
    } cases[] = {
        {"zero", "dotPitch", "0", "pixel pitch (0 mm)"},
        {"subnormal", "dotPitch", "5e-324", "pixel pitch (4.94066e-324 mm)"},
        {"not a number", "dotPitch", "nan", "pixel pitch (nan mm)"},
        {"negative", "dotPitch", "-5.21", "pixel pitch (-5.21 mm)"},
        {"huge", "dotPitch", "1e300", "pixel pitch (1e+300 mm)"},
        {"infinite", "dotPitch", "inf", "pixel pitch (inf mm)"},
        {"image size not a number", "imageSize", "nan", "background image scale (100 mm for nan image pixels)"},
        {"show size zero", "showSize", "0", "background image scale (0 mm for 100 image pixels)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const QString path = QDir(program().showFolder()).filePath(QStringLiteral("pitch %1.t6show").arg(c.why));
        ASSERT_TRUE(KelTest::writeShowWithValue(QStringLiteral(KEL_SHOW_TOOL), wall, QString::fromLatin1(c.key),
                                                QString::fromLatin1(c.stored), path, &error))
            << qPrintable(error);

        const QString open = program().application()->showPath();
        KelTest::ScriptedPrompts prompts;
        prompts.choose(path);
        prompts.press(QMessageBox::Ok);
        ASSERT_TRUE(openThroughShowfiles(window()));
        settle(200);

        ASSERT_EQ(prompts.messages().size(), 1u);
        const QString text = prompts.messages()[0].text;
        EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Critical error"));
        EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to load show ") + path)) << qPrintable(text);
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.shown))) << qPrintable(text);
        expectShowKept(open);
        EXPECT_FALSE(FileOperationsDialog::recentShows(settings).contains(path));
        EXPECT_EQ(FileOperationsDialog::openingShow(settings), QString());
    }
}

// A sound show opened through Showfiles stays marked as being opened, in the settings on disk,
// until the window has shown it for a while: had it ended the program, the next start would not
// count down to it.
TEST_F(OperatorShowPitchTest, AShowIsMarkedAsBeingOpenedUntilTheWindowHasShownIt)
{
    QString error;
    const QString path = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    VersionedSettings *settings = program().application()->settings();
    KelTest::ScriptedPrompts prompts;
    prompts.choose(path);
    ASSERT_TRUE(openThroughShowfiles(window()));
    ASSERT_TRUE(window()->page(MainWindow::SetupPage));
    EXPECT_EQ(FileOperationsDialog::openingShow(settings), path);
    EXPECT_TRUE(waitFor([settings] { return FileOperationsDialog::openingShow(settings).isEmpty(); }, KelTest::kHangDeadlineMs));
    EXPECT_EQ(FileOperationsDialog::recentShows(settings).value(0), path);
}

} // namespace
} // namespace Operator
