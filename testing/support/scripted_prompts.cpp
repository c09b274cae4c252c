/*
 * Answers message boxes and file dialogs from queues that a test fills beforehand, and records
 * each prompt asked. The press and choose calls return the object for chaining, and answers are
 * used in the order they were queued. Messages and files have separate queues, so the order
 * between a box and a dialog is not checked. A prompt without an answer fails the test and gets a
 * substitute answer instead of waiting, and answers left over fail it at destruction.
 */
#include "support/scripted_prompts.h"

#include "prompt/dialog_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

namespace KelTest {

ScriptedPrompts::ScriptedPrompts() : install_(this) {}

ScriptedPrompts::~ScriptedPrompts()
{
    // EXPECT and not ASSERT: a fatal assertion cannot be used in a destructor, and this way both
    // queues are reported.
    EXPECT_TRUE(messageAnswers_.empty()) << messageAnswers_.size() << " scripted message answer(s) never asked for";
    EXPECT_TRUE(fileAnswers_.empty()) << fileAnswers_.size() << " scripted file answer(s) never asked for";
}

ScriptedPrompts &ScriptedPrompts::press(QMessageBox::StandardButton button)
{
    Pylon::PromptAnswer answer;
    answer.button = button;
    messageAnswers_.push_back(answer);
    return *this;
}

ScriptedPrompts &ScriptedPrompts::pressCustom(int index)
{
    Pylon::PromptAnswer answer;
    answer.customButton = index;
    messageAnswers_.push_back(answer);
    return *this;
}

ScriptedPrompts &ScriptedPrompts::choose(const QStringList &paths)
{
    Pylon::FileAnswer answer;
    answer.paths = paths;
    fileAnswers_.push_back(answer);
    // Each file answer has an entry in fileFolders_, empty here, because file() pops the two
    // queues together.
    fileFolders_.push_back(QString());
    return *this;
}

ScriptedPrompts &ScriptedPrompts::cancelIn(const QString &folder)
{
    // An answer without paths stands for a cancelled dialog; the folder is the one the user had
    // browsed to by then.
    fileAnswers_.push_back(Pylon::FileAnswer());
    fileFolders_.push_back(folder);
    return *this;
}

ScriptedPrompts &ScriptedPrompts::keepEachOpenFor(int milliseconds)
{
    openMs_ = milliseconds;
    return *this;
}

// Runs events as the nested loop of a real dialog does, so timers and queued calls can re-enter
// the tested code before the answer comes. Without an application object there is no event loop to
// run.
void ScriptedPrompts::runWhileOpen() const
{
    if (!QCoreApplication::instance())
        return;
    QEventLoop loop;
    // Must be set before exec(), which returns only once something quits the loop.
    QTimer::singleShot(openMs_, &loop, &QEventLoop::quit);
    loop.exec();
}

Pylon::PromptAnswer ScriptedPrompts::message(QWidget *parent, const Pylon::MessagePrompt &prompt)
{
    // Recorded before the loop runs, so code running meanwhile already sees this prompt; the queue
    // is looked at afterwards, so an answer queued meanwhile still counts.
    messages_.push_back(prompt);
    messageParents_.push_back(parent);
    runWhileOpen();
    if (messageAnswers_.empty()) {
        ADD_FAILURE() << "unanswered message box \"" << prompt.title.toStdString() << "\": "
                      << prompt.text.toStdString();
        Pylon::PromptAnswer cancel;
        cancel.button = (prompt.buttons & QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::NoButton;
        return cancel;
    }
    // An answer that does not fit is reported but still used up and returned. With two custom
    // buttons, index 1 is accepted and 2 is reported.
    Pylon::PromptAnswer answer = messageAnswers_.front();
    messageAnswers_.pop_front();
    if (answer.customButton >= prompt.customButtons.size())
        ADD_FAILURE() << "scripted custom button " << answer.customButton << " does not exist in \""
                      << prompt.text.toStdString() << "\"";
    else if (answer.customButton < 0 && !(prompt.buttons & answer.button))
        ADD_FAILURE() << "scripted button " << int(answer.button) << " is not offered by \""
                      << prompt.text.toStdString() << "\"";
    return answer;
}

Pylon::FileAnswer ScriptedPrompts::file(QWidget *, const Pylon::FilePrompt &prompt)
{
    files_.push_back(prompt);
    runWhileOpen();
    if (fileAnswers_.empty()) {
        ADD_FAILURE() << "unanswered file dialog \"" << prompt.caption.toStdString() << "\"";
        // Returns before the last dialog folder is touched.
        return {};
    }
    Pylon::FileAnswer answer = fileAnswers_.front();
    fileAnswers_.pop_front();
    const QString folder = fileFolders_.front();
    fileFolders_.pop_front();
    if (prompt.kind != Pylon::FileDialogKind::Folder) {
        // As a file dialog does: the chosen file's folder, else the start folder or that of the
        // proposed file.
        const QString chosen = answer.paths.isEmpty() ? QString() : answer.paths.first();
        // The folder given to cancelIn comes first. Otherwise a chosen /shows/a.show gives /shows,
        // and a cancelled dialog proposing /shows/new.show, which is no folder, gives /shows as
        // well.
        QString shown = folder;
        if (shown.isEmpty() && !chosen.isEmpty())
            shown = QFileInfo(chosen).absolutePath();
        else if (shown.isEmpty())
            shown = QFileInfo(prompt.directory).isDir() ? QDir(prompt.directory).absolutePath()
                                                        : QFileInfo(prompt.directory).absolutePath();
        Pylon::Prompt::setLastDialogFolder(shown);
    }
    return answer;
}

} // namespace KelTest
