#pragma once
// Reprograms a device from the firmware bundle its type should run: erase and program
// step by step over flash requests, with progress for the reload dialog.
#include "network_comms/codec/node_address.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <QObject>

class FirmwareLibrary;

class FirmwareReloadController : public QObject
{
    Q_OBJECT

public:
    // StoppedPartWay: cancelled after the device's flash was erased or written; it needs a reload.
    enum Result {
        Completed = 0,
        StepsNotLoadable = 1,
        Cancelled = 2,
        EraseFailed = 3,
        WriteFailed = 4,
        DeviceUnknown = 5,
        StoppedPartWay = 6
    };

    explicit FirmwareReloadController(FirmwareLibrary* library, QObject* parent = nullptr);

    int reloadNode(NodeAddress address);
    int reload(const FixtureTypeKey& key, NodeAddress address, int deviceNumber);
    bool eraseSector(uint32_t flashAddress, uint32_t size, NodeAddress address, int deviceNumber);
    // Honoured before the next block or step; a request left unanswered is not sent again.
    void cancel() { m_cancelled = true; }
    // What the device network kept from the devices the restart reaches, for the operator;
    // empty when it left.
    QString restartDevice(NodeAddress address);

    // Waits of the flash requests; tests shorten them.
    void setTimeouts(int eraseMs, int writeMs)
    {
        m_eraseTimeout = eraseMs;
        m_writeTimeout = writeMs;
    }

signals:
    void maxReloadProgress(int maximum);
    void currentReloadProgress(int progress);
    // Between blocks and steps, where a cancel is honoured: no flash request is outstanding, so
    // the caller may take the operator's input (and with it a cancel) here.
    void betweenBlocks();

private:
    FirmwareLibrary* m_library;
    bool m_cancelled = false;
    int m_eraseTimeout = 4500;
    int m_writeTimeout = 1500;
};
