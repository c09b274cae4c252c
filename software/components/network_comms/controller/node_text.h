#pragma once
// Texts the controller logs about devices.
#include "network_comms/codec/node_address.h"

#include <QByteArray>

// "aa:bb:cc:dd:ee:ff", the address's MAC.
QByteArray macText(const MacAddress& mac);
inline QByteArray addressText(NodeAddress address)
{
    return macText(address.mac());
}
