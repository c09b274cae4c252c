// The status bar as the operator reads it: its side-panel toggle says what a click on it does.

#include "composed_program.h"

#include <QToolButton>

namespace Operator {
namespace {

class OperatorStatusBarTest : public OperatorTest
{
protected:
    void TearDown() override
    {
        if (QToolButton *toggle = window()->sidePanelToggle())
            toggle->setChecked(false);
        OperatorTest::TearDown();
    }
};

// The toggle has only an icon: its tip names what a click does, and follows each click.
TEST_F(OperatorStatusBarTest, SidePanelToggleTipSaysWhatAClickDoes)
{
    QToolButton *toggle = window()->sidePanelToggle();
    ASSERT_TRUE(toggle && toggle->isVisible());
    ASSERT_FALSE(toggle->isChecked());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Hide Side Panel"));
    click(toggle, toggle->rect().center());
    ASSERT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show Side Panel"));
    click(toggle, toggle->rect().center());
    ASSERT_FALSE(toggle->isChecked());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Hide Side Panel"));
}

} // namespace
} // namespace Operator
