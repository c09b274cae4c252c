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
    // Adapter `n`'s MAC as the devices name their owner.
    QString mac(int n) const;

private:
    struct Controller
    {
        QString link;     // its adapter, in the other controllers' namespace
        QString peerLink; // the other end, on the bridge
        QString mac;
        std::unique_ptr<QProcess> process;
        std::unique_ptr<QTemporaryDir> home;
    };
    void tearDown();

    QString m_bridge;
    QString m_namespace;
    std::vector<Controller> m_controllers;
};

// Set in the environment of another controller's process.
extern const char kOtherControllerVariable[];

} // namespace Operator
