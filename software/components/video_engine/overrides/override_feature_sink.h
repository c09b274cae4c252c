#pragma once

#include <QObject>

#include <cstdint>

namespace Video {

// What the overrides need of the device network: a one-byte feature write to a device and
// word that a device is about to be unjoined. Kept narrow so that the overrides do not
// depend on how the node controller sends.
class OverrideFeatureSink : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Limited to features the device has reported and not recorded in the show; unless
    // `force`, a value the device already has is not sent again.
    virtual void writeOverride(uint64_t nodeAddress, uint8_t featureId, uint8_t value, bool force) = 0;

signals:
    void aboutToUnjoinNode(int nodeId);
};

} // namespace Video
