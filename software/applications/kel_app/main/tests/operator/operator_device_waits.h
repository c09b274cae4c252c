#pragma once

// What the cases of device waits share: the "Tile 500" firmware the library holds for a reload,
// and a console on the test network that keeps moving its preset channel.

#include <QString>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class QTemporaryDir;

namespace Operator {

class EmulatedDevices;

// Waits until `rounds` polls from the controller adapter `adapterMac` reached the devices after
// the emulator's line `from`. Once two have, the statuses of one whole round between them were
// answered and taken, and what the program does on a round has had its chance; a case that checks
// that nothing happens meanwhile waits for this in place of a guess at the poll interval. False
// at the deadline (the rounds' time and the hang deadline).
bool polledSince(EmulatedDevices &devices, const QString &adapterMac, int from, int rounds);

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

    // False with `error` set when the network or the socket is missing.
    bool start(QString *error);
    void stop();
    // How many times the channel moved so far.
    int changes() const { return m_changes.load(); }

private:
    QByteArray packet(char value) const;

    uint16_t m_portAddress;
    char m_mode;
    std::vector<char> m_values;
    int m_changeMs;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_changes{0};
    std::atomic<int> m_started{0}; // 1 sending, -1 failed
    std::thread m_sender;
};

} // namespace Operator
