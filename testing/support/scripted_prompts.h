#pragma once

// Answers the program's message boxes and file dialogs from a script, in order. A prompt
// with no answer left fails the running test; so does an answer nobody asked for. As a real
// box does, each one runs an event loop while it is open: timers and queued signals run inside
// it as they do for the operator.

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
    // Each box and dialog stays open this long before its answer (the operator reading it);
    // without it, a box runs its event loop once through what is due.
    ScriptedPrompts &keepEachOpenFor(int milliseconds);

    const std::vector<Pylon::MessagePrompt> &messages() const { return messages_; }
    const std::vector<Pylon::FilePrompt> &files() const { return files_; }
    // The parent each message box was given, in the order of messages() (null once deleted).
    const std::vector<QPointer<QWidget>> &messageParents() const { return messageParents_; }
    bool allAnswered() const { return messageAnswers_.empty() && fileAnswers_.empty(); }

    Pylon::PromptAnswer message(QWidget *parent, const Pylon::MessagePrompt &prompt) override;
    Pylon::FileAnswer file(QWidget *parent, const Pylon::FilePrompt &prompt) override;

private:
    void runWhileOpen() const;

    Pylon::Prompt::ScopedHandler install_;
    int openMs_ = 0;
    std::deque<Pylon::PromptAnswer> messageAnswers_;
    std::deque<Pylon::FileAnswer> fileAnswers_;
    std::deque<QString> fileFolders_; // per file answer: the folder the dialog was left in
    std::vector<Pylon::MessagePrompt> messages_;
    std::vector<QPointer<QWidget>> messageParents_;
    std::vector<Pylon::FilePrompt> files_;
};

} // namespace KelTest
