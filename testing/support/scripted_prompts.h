#pragma once

// Answers the program's message boxes and file dialogs from a script, in order. A prompt
// with no answer left fails the running test; so does an answer nobody asked for.

#include "prompt/prompt.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <vector>

namespace KelTest {

class ScriptedPrompts : public Pylon::PromptHandler
{
public:
    ScriptedPrompts();
    ~ScriptedPrompts() override;

    // Next message box: press this standard button, or the custom button at this index.
    ScriptedPrompts &press(QMessageBox::StandardButton button);
    ScriptedPrompts &pressCustom(int index);
    // Next file dialog: choose these paths (empty: cancel).
    ScriptedPrompts &choose(const QStringList &paths);
    ScriptedPrompts &choose(const QString &path) { return choose(QStringList{path}); }
    // Next file dialog: cancelled while it showed this folder.
    ScriptedPrompts &cancelIn(const QString &folder);

    const std::vector<Pylon::MessagePrompt> &messages() const { return messages_; }
    const std::vector<Pylon::FilePrompt> &files() const { return files_; }
    // The parent each message box was given, in the order of messages() (null once deleted).
    const std::vector<QPointer<QWidget>> &messageParents() const { return messageParents_; }
    bool allAnswered() const { return messageAnswers_.empty() && fileAnswers_.empty(); }

    Pylon::PromptAnswer message(QWidget *parent, const Pylon::MessagePrompt &prompt) override;
    Pylon::FileAnswer file(QWidget *parent, const Pylon::FilePrompt &prompt) override;

private:
    Pylon::Prompt::ScopedHandler install_;
    std::deque<Pylon::PromptAnswer> messageAnswers_;
    std::deque<Pylon::FileAnswer> fileAnswers_;
    std::deque<QString> fileFolders_; // per file answer: the folder the dialog was left in
    std::vector<Pylon::MessagePrompt> messages_;
    std::vector<QPointer<QWidget>> messageParents_;
    std::vector<Pylon::FilePrompt> files_;
};

} // namespace KelTest
