#pragma once

// What the cases of device waits share: the "Tile 500" firmware the library holds for a reload,
// and a console on the test network that keeps moving its preset channel.

#include "network_comms/codec/node_address.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class QTemporaryDir;

namespace Operator {

class EmulatedDevices;

// Waits until `rounds` polls from the controller adapter `adapterMac` reached the devices after
// the emulator's line `from`. False at the deadline (the rounds' time and the hang deadline).
bool polledSince(EmulatedDevices &devices, const QString &adapterMac, int from, int rounds);
// The address of device `device` (1..) of the unit whose MAC is `unit` ("02:00:00:00:0a:01").
NodeAddress deviceAddress(const char *unit, int device);
// Waits until a poll from `adapterMac` reached the devices after line `from` and this program
// took the answer of each device in `answering` to it: a whole round of their statuses since
// `from` was taken, and what the program does on one has had its chance. A case that checks
// that nothing happens meanwhile waits for this in place of a guess at the poll interval.
bool roundTakenSince(EmulatedDevices &devices, const QString &adapterMac, int from,
                     const std::vector<NodeAddress> &answering);

// The library given 1.2.0 for the "Tile 500" as the operator gives it: the bundle through the
// Device & Firmware Library, then the tile's only version chosen in its list (gtest assertions
// inside). Nothing to do when an earlier case of the process gave it.
void holdTileFirmware(const QTemporaryDir &folder);

// A lighting desk on the test network's peer sending ArtDmx to the controller at machine speed,
// a packet every 25 ms: channel 1 holds `mode`, channel 2 moves between two values (or through
// `values` in turn) every `changeMs` until the object stops or goes.
class ChasingConsole
{
public:
    ChasingConsole(uint16_t portAddress, char mode, char first, char second, int changeMs = 100);
    ChasingConsole(uint16_t portAddress, char mode, std::vector<char> values, int changeMs = 100);
    ~ChasingConsole();
    ChasingConsole(const ChasingConsole &) = delete;
    ChasingConsole &operator=(const ChasingConsole &) = delete;

    // Channel 3 (the colour temperature's high byte) moves through `values` as well, one step
    // with each move of channel 2; set before start().
    void moveColour(std::vector<char> values) { m_colours = std::move(values); }
    // False with `error` set when the network or the socket is missing.
    bool start(QString *error);
    void stop();
    // How many times the channel moved so far.
    int changes() const { return m_changes.load(); }

private:
    QByteArray packet(char value, char colour) const;

    uint16_t m_portAddress;
    char m_mode;
    std::vector<char> m_values;
    std::vector<char> m_colours{char(0)};
    int m_changeMs;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_changes{0};
    std::atomic<int> m_started{0}; // 1 sending, -1 failed
    std::thread m_sender;
};

} // namespace Operator
