#pragma once
// Texts the controller logs about devices.
#include "network_comms/codec/node_address.h"

#include <QByteArray>

namespace ShowObjects {
class Node;
}

// "aa:bb:cc:dd:ee:ff", the address's MAC.
QByteArray macText(const MacAddress& mac);
inline QByteArray addressText(NodeAddress address)
{
    return macText(address.mac());
}
// The number the device holds (not one still being written to it), -1 when it has none.
int deviceNumber(const ShowObjects::Node& node);
// Its serial number up to the first zero byte, "???" when empty.
QByteArray deviceSerial(const ShowObjects::Node& node);
// "Device 5 (S/N A123)".
QByteArray deviceText(const ShowObjects::Node& node);
