#pragma once

// The whole program as `main` starts it, for tests that act as an operator: the real
// application object and its start-up, the real main window and show session, on the offscreen
// platform with empty private folders (config, data, runtime, documents) and scripted answers to
// the start-up's boxes and adapter question. The process holds one program (the application
// object exists once per process); each test opens a fresh copy of a real show file written by
// tools/plan_tool, acts through the window's actions, keys and widgets, and checks the far end
// through the objects the program itself made. The cases do not depend on their order: the
// emulated devices of a case end with it, and a box a case did not script fails that case and
// is closed as Escape closes it, where a real box would wait for good.
//
// Devices come from tools/device_emulator on the namespace test network: when the process can
// build it (root, `ip`), the program runs inside the controller's namespace with the veth chosen
// as its device-network and eDMX adapter; otherwise tests that need devices skip with the set-up
// command that failed.

#include "kel_app/main/main_window.h"
#include "support/hang_deadline.h"

#include "emulator_peer.h"
#include "network/network_namespaces.h"
#include "support/scripted_prompts.h"

#include <QAction>
#include <QKeySequence>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

class KelApplication;
class NodeController;
class NodeTreeModel;

namespace Video {
class VideoEngine;
}

namespace Operator {

// The wall of the show a test opens (tools/plan_tool make-wall); the defaults give eight
// "Tile 500" panels of the shipped library, 4 x 2, fed by the screen.
struct WallShow
{
    QString type = QStringLiteral("1.10.1");
    QString grid = QStringLiteral("4x2");
    QString canvas = QStringLiteral("1024x768");
    QString origin = QStringLiteral("128,128");
    int globalArtNetUniverse = 0; // 0: the show's default global control
    QString library;              // the device-type library folder; empty: the shipped library
};

class ComposedProgram
{
public:
    // The process's program; null before main made it.
    static ComposedProgram *instance();

    KelApplication *application() const { return m_application; }
    MainWindow *mainWindow() const;
    NodeController *nodeController() const;
    NodeTreeModel *nodeTree() const;
    // The engine behind the `Video` functions (null when it did not start).
    Video::VideoEngine *videoEngine() const;

    // Why the start-up could not run (empty when it ran).
    const QString &startFailure() const { return m_startFailure; }
    // The boxes the start-up showed, answered with their default.
    const std::vector<Pylon::MessagePrompt> &startUpBoxes() const { return m_startUpBoxes; }
    // The start-up show's file (the command line names it relative to the folder the program
    // starts in), and the recent shows the settings held once it was open, as stored.
    const QString &startUpShow() const { return m_startUpShow; }
    const QStringList &startUpRecentShows() const { return m_startUpRecentShows; }
    // Each time the start-up choice came up (it is closed as Escape closes it, where it would
    // wait for an operator), whether it counted down to a recent show.
    const std::vector<bool> &startUpChoices() const { return m_startUpChoices; }
    // The start-up choice is left to count down to its recent show (set before runStartUp); a
    // choice that does not count down is still closed as Escape closes it.
    void letCountDownRun() { m_letCountDownRun = true; }

    // Writes a show with plan_tool into the private show folder; empty with `error` set when
    // the tool failed.
    QString writeShow(const WallShow &wall, QString *error);
    // Opens a show as the Showfiles "Open" operation does: pages closed, the open show
    // closed, the file loaded by the show session. True once the window shows it.
    bool openShow(const QString &path);
    // The start-up show written again and opened: every test begins on the same show.
    bool openFreshShow();
    void closeShow();
    const QString &showFolder() const { return m_showFolder; }

    // The namespace test network (null when it could not be built; see networkSkipReason).
    KelTest::NetworkNamespaces *network() const { return m_network; }
    const QString &networkSkipReason() const { return m_networkSkip; }

    // Set by main: the program and where it lives.
    void attach(KelApplication *application, KelTest::NetworkNamespaces *network, const QString &networkSkip,
                const QString &showFolder);
    bool runStartUp(const QString &startUpShow);

private:
    KelApplication *m_application = nullptr;
    KelTest::NetworkNamespaces *m_network = nullptr;
    QString m_networkSkip;
    QString m_showFolder;
    QString m_startUpShow;
    QString m_startFailure;
    std::vector<Pylon::MessagePrompt> m_startUpBoxes;
    QStringList m_startUpRecentShows;
    std::vector<bool> m_startUpChoices;
    bool m_letCountDownRun = false;
    int m_showCount = 0;
};

inline ComposedProgram &program()
{
    return *ComposedProgram::instance();
}

// This version's group of the program's settings file ("major.minor.patch/").
QString versionGroup();

// Lets the program's event loop run until `done` holds or the time is up; `done`'s last answer.
bool waitFor(const std::function<bool()> &done, int timeoutMs = KelTest::kHangDeadlineMs);
// Lets the event loop run for a while.
void settle(int ms = 100);

// Widgets and actions as an operator finds them: by object name or by the text shown ("&"
// accelerators and "&&" escapes ignored). Null when there is none.
QAction *findAction(const QWidget *root, const QString &nameOrText);
QWidget *findWidget(const QWidget *root, const QString &nameOrText);
bool namedOrShows(const QObject *object, const QString &nameOrText);
template <class T>
T *findWidget(const QWidget *root, const QString &nameOrText)
{
    for (T *candidate : root->findChildren<T *>()) {
        if (namedOrShows(candidate, nameOrText))
            return candidate;
    }
    return nullptr;
}

// Triggers an action as a click on it does (nothing when it is disabled); false when it was.
bool trigger(QAction *action);
// Keys to the widget with focus in `window` (the window itself when none has it).
void sendKeys(QWidget *window, const QKeySequence &keys);
void click(QWidget *widget, const QPoint &position, Qt::MouseButton button = Qt::LeftButton);
void drag(QWidget *widget, const QPoint &from, const QPoint &to);

// One unit of four "Tile 500" panels whose status has no topology block (version 1.0), numbered
// from 101 so that no fixture of a show takes them: they stay unpatched.
QByteArray fourUnpatchedTiles(const char *unitMac);

// Emulated units on the test network, answering the program's device network.
class EmulatedDevices
{
public:
    // False with error() set; `skipReason()` when the network is missing.
    // `extraArgs` go after the emulator's own (e.g. another interface to answer on).
    bool start(const QByteArray &unitsJson, const QString &pixelDumpFile = {}, const QStringList &extraArgs = {});
    const QString &error() const { return m_error; }
    NetworkCommsTest::EmulatorPeer &peer() { return m_peer; }
    // A command to the emulator while the program's event loop runs.
    bool command(const QString &line, QStringList *output = nullptr, int timeoutMs = KelTest::kHangDeadlineMs);
    bool waitForLine(const QString &pattern, int fromLine, int timeoutMs, QString *found = nullptr);

private:
    NetworkCommsTest::EmulatorPeer m_peer;
    QString m_error;
};

// Units of "Tile 500" panels numbered 1.. as the default wall show's fixtures are; each panel
// also reports `features` ("id": "hex" entries, e.g. "\"2\": \"01000000\"") when given.
QByteArray tileUnits(int units = 2, int devicesPerUnit = 4, const QByteArray &features = {});

// Every test starts on a freshly opened copy of the default wall show, in the Setup view.
class OperatorTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    MainWindow *window() const { return program().mainWindow(); }
};

// Skips the running test when the namespace test network is missing.
#define OPERATOR_REQUIRE_NETWORK()                                                                              \
    do {                                                                                                        \
        if (!::Operator::program().network())                                                                  \
            GTEST_SKIP() << qPrintable(::Operator::program().networkSkipReason());                             \
    } while (0)

} // namespace Operator
