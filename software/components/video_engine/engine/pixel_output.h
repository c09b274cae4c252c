#pragma once

#include "network_comms/codec/device_messages.h"

#include <cstdint>

class NodeController;

namespace Video {

// Where the video thread's pixel data and frame syncs go: the device network, or a recorder
// in tests. Called on the video thread only.
class PixelOutput
{
public:
    virtual ~PixelOutput() = default;
    // Returns the number of packets sent; `budgeted` packets count against the frame budget.
    virtual int sendPackets(T6PixelDataPacket *packets, int count, uint64_t destination, bool budgeted) = 0;
    virtual void sendFrameSync(uint8_t frameCounter) = 0;
    virtual void resetFrameBudget() = 0;
};

// The node controller while it exists; nothing goes out before it is created or after it is
// gone.
class NodeControllerPixelOutput : public PixelOutput
{
public:
    int sendPackets(T6PixelDataPacket *packets, int count, uint64_t destination, bool budgeted) override;
    void sendFrameSync(uint8_t frameCounter) override;
    void resetFrameBudget() override;
};

} // namespace Video
