#pragma once

// The program as `main` starts it, for benchmarks that bring their own entry point (the
// application object exists once per process): its folders in a private home, every box of the
// start-up closed at once and the device-network adapter question of a new user cancelled.

#include "kel_app/main/kel_application.h"
#include "prompt/prompt.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

namespace BenchSupport {

// Boxes (no library beside a benchmark, the capacity and release warnings) are closed at once.
class CloseEveryBox : public Pylon::PromptHandler
{
public:
    Pylon::PromptAnswer message(QWidget *, const Pylon::MessagePrompt &prompt) override
    {
        Pylon::PromptAnswer answer;
        answer.button = prompt.buttons & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok;
        return answer;
    }
    Pylon::FileAnswer file(QWidget *, const Pylon::FilePrompt &) override { return {}; }
};

// HOME, the XDG folders and the temporary folder inside `home`; offscreen unless a platform is
// chosen. Called before the program starts.
inline void usePrivateHome(const QTemporaryDir &home)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());
}

// The started program; its services run once the constructor returns.
class StartedProgram
{
public:
    StartedProgram() : m_answering(&m_boxes), m_application(m_count, m_arguments)
    {
        // The adapter question is a dialog of its own, not a box.
        QObject::connect(&m_cancelQuestions, &QTimer::timeout, [] {
            if (auto *question = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                question->reject();
        });
        m_cancelQuestions.start(20);
        while (!m_application.started())
            QCoreApplication::processEvents();
    }

    KelApplication &application() { return m_application; }

private:
    char m_program[8] = "kel_app";
    char *m_arguments[2] = {m_program, nullptr};
    int m_count = 1;
    CloseEveryBox m_boxes;
    Pylon::Prompt::ScopedHandler m_answering;
    KelApplication m_application;
    QTimer m_cancelQuestions;
};

} // namespace BenchSupport
