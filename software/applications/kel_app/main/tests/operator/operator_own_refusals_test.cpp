// What the operator asked for and the show refuses is said to the operator in a box, over the
// window the keys were pressed in, once the step is over; the status line says it as well.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/main/main_window.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>
#include <QUndoStack>

#include <vector>

namespace Operator {
namespace OwnRefusals {

struct RefusalRow
{
    const char *name;
    std::vector<const char *> keys; // pressed on the plan, the wall selected
};

void PrintTo(const RefusalRow &row, std::ostream *out)
{
    *out << row.name;
}

class OperatorOwnRefusalsTest : public OperatorTest, public ::testing::WithParamInterface<RefusalRow>
{
protected:
    void planKeys(const QKeySequence &keys)
    {
        QApplication::setActiveWindow(window());
        setupView(window())->setFocus();
        sendKeys(window(), keys);
        settle(100);
    }
};

// The wall grouped, and the show at its limit of groups: Ctrl+G, or a copy of the wall pasted,
// would make one more.
TEST_P(OperatorOwnRefusalsTest, ARefusedEditOfTheOperatorsIsSaidInABox)
{
    const RefusalRow &row = GetParam();
    window()->show();
    window()->activateWindow();
    QApplication::setActiveWindow(window());
    planKeys(QKeySequence(QKeySequence::SelectAll));
    planKeys(QKeySequence(QStringLiteral("Ctrl+G")));
    ASSERT_EQ(groupCount(), 1u) << "the wall was not grouped";
    QList<GroupCreateInfo> empty;
    for (uint32_t n = 1; n < ShowObjects::MAX_N_GROUPS; ++n)
        empty.append(GroupCreateInfo());
    ASSERT_EQ(ArchiveCommands::createGroups(empty).size(), empty.size());
    ASSERT_EQ(groupCount(), ShowObjects::MAX_N_GROUPS);
    const int steps = window()->undoStack()->count();
    const uint32_t fixtures = Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID);
    window()->statusBar()->clearMessage();

    // The boxes the operator sees, read and answered with a click on OK.
    Pylon::QtPromptHandler real;
    const Pylon::Prompt::ScopedHandler showing(&real);
    QStringList seen;
    bool overTheWindow = false;
    ModalScript script;
    script.when<QMessageBox>([&](QMessageBox *box) {
        seen << box->windowTitle() + QStringLiteral(" | ") + box->text();
        overTheWindow = box->parentWidget() && box->parentWidget()->window() == window();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    planKeys(QKeySequence(QKeySequence::SelectAll));
    for (const char *keys : row.keys)
        planKeys(QKeySequence(QString::fromLatin1(keys)));
    EXPECT_TRUE(waitFor([&script] { return script.done(); }, 5000)) << "no box said the refusal";
    EXPECT_EQ(seen, QStringList{QStringLiteral("Create Group Error | Group limit reached.")});
    EXPECT_TRUE(overTheWindow) << "the box is not over the window the keys were pressed in";
    EXPECT_TRUE(window()->statusBar()->currentMessage().contains(QStringLiteral("Group limit reached.")))
        << "the status line reads \"" << qPrintable(window()->statusBar()->currentMessage()) << "\"";
    EXPECT_EQ(groupCount(), ShowObjects::MAX_N_GROUPS);
    EXPECT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), fixtures);
    EXPECT_EQ(window()->undoStack()->count(), steps);
    settle(300);
    EXPECT_EQ(seen.size(), 1) << "more boxes: " << qPrintable(seen.join(QStringLiteral("; ")));
}

const RefusalRow kRefusalRows[] = {
    {"GroupPastTheLimit", {"Ctrl+G"}},
    {"PasteOfAGroupPastTheLimit", {"Ctrl+C", "Ctrl+V"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, OperatorOwnRefusalsTest, ::testing::ValuesIn(kRefusalRows),
                         [](const ::testing::TestParamInfo<RefusalRow> &info) { return std::string(info.param.name); });

} // namespace OwnRefusals
} // namespace Operator
