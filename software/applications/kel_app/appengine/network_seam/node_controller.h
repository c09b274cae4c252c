#pragma once

#include <QByteArray>
#include <cstdint>

// What the feature models use of the device network's controller. The device network
// provides the process-wide controller and registers it here; until then there is none.
class NodeController
{
public:
    virtual ~NodeController();

    // Null until a controller is registered.
    static NodeController *instance();
    static void setInstance(NodeController *controller);

    // Queues a write of one feature value to the node; true when the write was queued.
    virtual bool writeFeature(uint32_t nodeAddress, uint8_t featureId, const QByteArray &value, int count,
                              int flags, int delay) = 0;
};
