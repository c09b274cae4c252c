// Shows holding numbers that are finite and stored as any other, but that no plan can be built
// from: a layer scaled by 1e15 (its outline is stroked for minutes) and a copy of a device type
// with 50000 x 50000 modules per panel (billions of module labels). Opened as the operator opens
// a show (Showfiles, Open), each is refused with the number named and the show open before stays.

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "support/scripted_prompts.h"
#include "support/show_value_edit.h"

#include <QDir>

#include <utility>
#include <vector>

namespace Operator {
namespace {

using OperatorAbsurdNumbersTest = OperatorTest;
using StoredValues = std::vector<std::pair<const char *, const char *>>;

// Opens, through Showfiles, a single modular panel's show with the values stored, and expects
// the refusal to name them; the show open before is open still.
void expectRefusedWithTheNumber(const char *name, const StoredValues &stored, const QString &shown)
{
    QString error;
    // One panel of one layer, so that each key occurs once in the show.
    WallShow single;
    single.type = QStringLiteral("2.2.1");
    single.grid = QStringLiteral("1x1");
    QString from = program().writeShow(single, &error);
    ASSERT_FALSE(from.isEmpty()) << qPrintable(error);
    const QString path = QDir(program().showFolder()).filePath(QStringLiteral("absurd %1.t6show").arg(name));
    for (const auto &[key, value] : stored) {
        ASSERT_TRUE(KelTest::writeShowWithValue(QStringLiteral(KEL_SHOW_TOOL), from, QString::fromLatin1(key),
                                                QString::fromLatin1(value), path, &error))
            << qPrintable(error);
        from = path;
    }

    const QString open = program().application()->showPath();
    KelTest::ScriptedPrompts prompts;
    prompts.choose(path);
    prompts.press(QMessageBox::Ok);
    ASSERT_TRUE(openThroughShowfiles(program().mainWindow()));
    settle(200);

    ASSERT_EQ(prompts.messages().size(), 1u);
    const QString text = prompts.messages()[0].text;
    EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Critical error"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to load show ") + path)) << qPrintable(text);
    EXPECT_TRUE(text.contains(shown)) << qPrintable(text);
    expectShowKept(open);
    EXPECT_FALSE(FileOperationsDialog::recentShows(program().application()->settings()).contains(path));
}

TEST_F(OperatorAbsurdNumbersTest, AShowScalingALayerByAnAbsurdFactorIsRefusedWithTheFactor)
{
    expectRefusedWithTheNumber("scale", {{"scaleFactor", "1e15"}},
                               QStringLiteral("by 1e+15, which cannot be used: a scale factor lies above 0 and up "
                                              "to 1000000"));
}

TEST_F(OperatorAbsurdNumbersTest, AShowWhoseTypeCopyHasAnAbsurdModuleGridIsRefusedWithTheCounts)
{
    expectRefusedWithTheNumber("modules", {{"moduleInfoNHorizontal", "50000"}, {"moduleInfoNVertical", "50000"}},
                               QStringLiteral("The device type Cube Module has 50000 x 50000 modules per panel, which "
                                              "cannot be used: a panel holds at most 20 modules."));
}

} // namespace
} // namespace Operator
