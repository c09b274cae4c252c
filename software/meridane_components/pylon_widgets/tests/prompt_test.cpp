#include "prompt/prompt.h"
#include "support/scripted_prompts.h"

#include <QTimer>
#include <QApplication>
#include <QPushButton>
#include <gtest/gtest.h>

using Pylon::MessagePrompt;
namespace Prompt = Pylon::Prompt;

TEST(PromptTest, ScriptAnswersBoxesAndDialogsInOrder)
{
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::No).pressCustom(1).choose("/tmp/show.t6show").choose(QStringList());

    EXPECT_EQ(Prompt::question(nullptr, "Save", "Save changes?"), QMessageBox::No);

    MessagePrompt quit;
    quit.icon = QMessageBox::Warning;
    quit.text = "Saving failed";
    quit.buttons = QMessageBox::NoButton;
    quit.customButtons = QStringList{"Quit anyway", "Cancel"};
    EXPECT_EQ(Prompt::ask(nullptr, quit).customButton, 1);

    EXPECT_EQ(Prompt::saveFileName(nullptr, "Save Show"), "/tmp/show.t6show");
    EXPECT_TRUE(Prompt::openFileName(nullptr, "Open Show").isEmpty());

    ASSERT_EQ(prompts.messages().size(), 2u);
    EXPECT_EQ(prompts.messages()[0].icon, QMessageBox::Question);
    EXPECT_EQ(prompts.files()[0].kind, Pylon::FileDialogKind::Save);
    EXPECT_TRUE(prompts.allAnswered());
}

TEST(PromptTest, HandlerIsRestoredWhenScriptEnds)
{
    Pylon::PromptHandler *outer = &Prompt::handler();
    {
        KelTest::ScriptedPrompts prompts;
        EXPECT_EQ(&Prompt::handler(), &prompts);
    }
    EXPECT_EQ(&Prompt::handler(), outer);
}

// The real handler maps the pressed button back, standard or custom.
TEST(PromptTest, RealBoxReportsTheCustomButtonPressed)
{
    MessagePrompt prompt;
    prompt.text = "Hardware Error";
    prompt.buttons = QMessageBox::Cancel;
    prompt.customButtons = QStringList{"Continue", "Quit"};
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                for (QAbstractButton *b : box->buttons())
                    if (b->text() == "Quit")
                        b->click();
            }
        }
    });
    Pylon::QtPromptHandler real;
    const Pylon::PromptAnswer answer = real.message(nullptr, prompt);
    EXPECT_EQ(answer.customButton, 1);
}
