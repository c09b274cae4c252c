#pragma once

// Other controllers on the device network, as venues meet them: each is another running copy of
// the program (this test executable started again, with a home of its own and the default wall
// show of "Tile 500" panels 1-8), driving its own adapter in a network namespace of their own, as
// another machine would: this program sees none of their adapters. The adapters and the emulated
// devices share one Ethernet segment: a bridge on the devices' side joins the program's link, one
// link per other controller, and the emulator answers on the bridge.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Operator {

class EmulatedDevices;

// One poll from another controller, broadcast on the device network as every controller polls;
// true once the program heard it.
bool pollFrom(EmulatedDevices &devices, const char *controller);

class OtherControllers
{
public:
    OtherControllers() = default;
    ~OtherControllers();
    OtherControllers(const OtherControllers &) = delete;
    OtherControllers &operator=(const OtherControllers &) = delete;

    // The bridge and `count` adapters for other controllers; false with `why` (a skip).
    bool build(int count, QString *why);
    // What the emulator is given after its own arguments: it answers on the bridge.
    QStringList emulatorArguments() const;
    // Starts another controller on adapter `n`; success once its show is open.
    ::testing::AssertionResult start(int n);
    // Ends it as a power cut or a crash does: nothing is let go.
    void kill(int n);
    // Adapter `n`'s MAC as the devices name their owner: 02:00:00:00:cc:0<n+1>, so that the
    // controllers' order by MAC is the order they are numbered in.
    QString mac(int n) const;
    // Controller `n`'s operator names `unit` in the question of the notice's Take Over;
    // success once it clicked that unit's button.
    ::testing::AssertionResult nameUnit(int n, const QString &unit);
    // Controller `n`'s operator answers the notice's Take Over Yes; success once it did.
    ::testing::AssertionResult takeOver(int n);
    // Controller `n`'s operator switches Light All (on, or off again); success once it did.
    ::testing::AssertionResult switchLightAll(int n);

private:
    struct Controller
    {
        QString link;     // its adapter, in the other controllers' namespace
        QString peerLink; // the other end, on the bridge
        QString mac;
        std::unique_ptr<QProcess> process;
        std::unique_ptr<QTemporaryDir> home;
        QByteArray output; // what it printed and no wait has read yet
    };
    // Waits for `line` in what controller `n` prints; false when it ended or the bound passed.
    bool waitForReport(Controller &c, const QByteArray &line);
    void tearDown();

    QString m_bridge;
    QString m_namespace;
    std::vector<Controller> m_controllers;
};

// Set in the environment of another controller's process.
extern const char kOtherControllerVariable[];

// The notice's Take Over clicked, the box it opens read and answered by a click on the button
// `label` (closed when it has none); the box's text, and its buttons' labels in `buttons`.
QString takeOverAnswering(const QString &label, QStringList *buttons = nullptr);

} // namespace Operator
