#pragma once
// One session of the tool: the controller on one adapter, devices printed as they
// change, commands read line by line.
#include "network_comms/controller/firmware_reload_controller.h"
#include "network_comms/controller/node_controller.h"

#include "fixture_features/firmware/firmware_library.h"
#include "pylon_core/archive/archive_transponders.h"

#include <QObject>
#include <QTextStream>

#include <memory>

class DeviceNetworkSession : public QObject
{
    Q_OBJECT

public:
    DeviceNetworkSession(int adapter, const QString& firmwareFolder, QObject* parent = nullptr);
    ~DeviceNetworkSession() override;

    bool start();
    // One command; false for "quit".
    bool execute(const QString& line);

private:
    void printChanges(const Archive::ArrayChangeSignal& change);
    void printDevice(const char* what, const ShowObjects::Node& node);
    bool parseAddress(const QStringList& words, int at, NodeAddress* address);
    void reply(const QString& text);

    int m_adapter;
    FirmwareLibrary m_firmware;
    std::unique_ptr<Archive::ArrayTransponder> m_nodes;
    QTextStream m_out;
};
