#pragma once

// Small helpers of the operator tests beside the composed program: the tool bar's actions,
// scripted steps inside the program's modal dialogs, the program's log and debug lines as they
// are written, and Art-Net sent from the test network's peer as a lighting desk would send it.

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include <cstdint>

class MainWindow;
class QAction;
class QWidget;

namespace Operator {

QAction *toolBarAction(MainWindow *window, const QString &text);

// The program's log lines (or, with `debug`, its debug lines) while the object lives.
class RecordedLines
{
public:
    explicit RecordedLines(bool debug = false);
    ~RecordedLines();
    RecordedLines(const RecordedLines &) = delete;
    RecordedLines &operator=(const RecordedLines &) = delete;

    QStringList lines() const;
    bool contains(const QString &text) const;

private:
    static void noteLog(uint32_t priority, int64_t time, const char *text, void *context);
    static void noteDebug(const char *text);

    bool m_debug;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// Steps run in order, each once the modal dialog it is for is the active one: the dialogs
// run their own event loops, so the steps act from inside them.
class ModalScript
{
public:
    ModalScript();
    template <class T>
    ModalScript &when(const std::function<void(T *)> &act)
    {
        m_steps.push_back({[](QWidget *w) { return dynamic_cast<T *>(w) != nullptr; },
                           [act](QWidget *w) { act(dynamic_cast<T *>(w)); }});
        return *this;
    }
    bool done() const { return m_steps.empty(); }

private:
    struct Step
    {
        std::function<bool(QWidget *)> matches;
        std::function<void(QWidget *)> act;
    };
    QTimer m_timer;
    std::deque<Step> m_steps;
};

// ArtDmx packets to the controller's end of the test network from its peer, `repeat` times
// 25 ms apart (receivers drop a first short packet, the engine polls once per frame). False
// with `error` set when the network or the socket is missing.
bool sendArtDmx(uint16_t portAddress, const QByteArray &channels, int repeat, QString *error);

// Showfiles, then the operation's card (FileOperationsDialog::ResultCode) in its dialog; true
// once the dialog has taken the click.
bool showfilesOperation(int operation);

// The default wall show, converted by show_tool into a folder at `path`.
::testing::AssertionResult convertToFolder(const QString &path);

} // namespace Operator
