#pragma once

#include <QByteArray>
#include <cstdint>

namespace ShowObjects {
class Node;
}

// Tells the node controller whether a feature value a device reports agrees with what the
// controller asked of it; a refused value is treated as not yet applied and written back.
class DeviceFeatureValidator
{
public:
    virtual ~DeviceFeatureValidator();
    virtual bool validate(const ShowObjects::Node& node, uint8_t featureId, const QByteArray& value) = 0;
};
