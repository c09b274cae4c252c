#pragma once

// Two walls on one device network, as venues run them: this program's show drives wall A, eight
// "Strip 100" runs (or "Tile 500" panels) numbered 1-8 on two units; wall B's two units number
// their devices 1-8 as well, for another show whose runs are 50 pixels long. Another controller on the network is met
// through what the emulated devices say of it: the owner its devices name (set in the unit file
// when it held them before the program saw them, by the emulator's "owner" command when it
// takes or lets them go). The cases check the far end: what each wall's units received, whom
// their devices name, and which devices the show's runs are online on.

#include "composed_program.h"
#include "operator_other_controllers.h"
#include "network_comms/codec/node_address.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace Operator {
namespace TwoWalls {

extern const char *const kWallA[2];           // the units of this show's wall
extern const char *const kWallB[2];           // the units of the other wall
extern const char kOtherController[];         // the controller of wall B (or this one's main)
extern const char kNoOwner[];                 // what a device held by no controller names

// Who holds each wall's devices when the emulator starts ("" for no one), the number of the
// last write wall B's units applied (writes its controller made before), and whether the walls
// are of "Tile 500" panels (brightness 0x8000) in place of runs.
struct Walls
{
    QString aOwner;
    QString bOwner = QString::fromLatin1(kOtherController);
    int bSequence = 0;
    bool tiles = false;
    // Other controllers, each another running program, that the case may start (OtherControllers).
    int otherControllers = 0;
};

// The units of both walls as the emulator's unit file lists them.
QByteArray twoWallUnits(const Walls &walls);
// How many lines, and the first few, for a failure message.
std::string firstLines(const QStringList &lines);

class TwoWallsTest;

struct TwoWallsRow
{
    const char *name;
    Walls walls;
    // Acts and checks, once the walls answer and the show is open.
    std::function<void(TwoWallsTest &)> run;
};

inline void PrintTo(const TwoWallsRow &row, std::ostream *out)
{
    *out << row.name;
}

class TwoWallsTest : public OperatorTest, public ::testing::WithParamInterface<TwoWallsRow>
{
public:
    // The show of eight runs opened, and both walls answering as the row's `walls` say.
    void SetUp() override;

    // The show this program opened, and the other controllers' adapters (the row's count).
    const QString &showPath() const { return m_showPath; }
    OtherControllers &others() { return m_others; }
    EmulatedDevices &devices() { return m_devices; }
    // The emulator's line count once it has printed every frame it took until now.
    int linesNow();
    // This program's device adapter, as the devices name their owner.
    const QString &ours() const { return m_ours; }
    // The owner device `device` of `unit` names, as the emulator holds it.
    QString ownerOf(const char *unit, int device);
    // Every device of both units of the wall names `owner`.
    bool wallNames(const char *const wall[2], const QString &owner);
    // Each device's owner, for failure messages.
    QString owners(const char *const wall[2]);
    // This program has taken a status of every device of the wall naming `owner`.
    bool programSeesOwner(const char *const wall[2], const QString &owner);
    // The addresses of the wall's devices.
    static std::vector<NodeAddress> devicesOf(const char *const wall[2]);
    // This program counts every device of the wall gone (silent for its rounds of polls).
    bool programLost(const char *const wall[2]);
    // Every device of both units of the wall told it is held by `owner` (the emulator's "owner").
    bool setOwner(const char *const wall[2], const QString &owner);
    // What reached the wall's units since line `from` that can change a device: every message
    // addressed to them but the polls, frame syncs and reads every controller sends everyone.
    QStringList changesTo(const char *const wall[2], int from);
    // The show's runs online, on devices of wall A only: one device each.
    ::testing::AssertionResult showOnlineOnWallA();

private:
    OtherControllers m_others; // ends after the emulator, whose network it reshaped
    EmulatedDevices m_devices;
    QString m_ours;
    QString m_showPath;
};

} // namespace TwoWalls
} // namespace Operator
