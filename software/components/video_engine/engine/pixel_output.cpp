/*
 * Forwards the video thread's packets, frame syncs and budget resets to the node controller,
 * looked up at each call.
 */
#include "engine/pixel_output.h"

#include "network_comms/controller/node_controller.h"

namespace Video {

int NodeControllerPixelOutput::sendPackets(T6PixelDataPacket *packets, int count, uint64_t destination, bool budgeted)
{
    NodeController *controller = NodeController::instance();
    // The controller's last argument has the opposite sense to `budgeted`; without a controller
    // the count sent is 0.
    return controller ? controller->sendPackets(packets, count, NodeAddress(destination), !budgeted) : 0;
}

void NodeControllerPixelOutput::sendFrameSync(uint8_t frameCounter)
{
    if (NodeController *controller = NodeController::instance())
        controller->sendFrameSync(frameCounter);
}

void NodeControllerPixelOutput::resetFrameBudget()
{
    if (NodeController *controller = NodeController::instance())
        controller->resetFrameBudget();
}

} // namespace Video
