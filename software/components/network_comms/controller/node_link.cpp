#include "network_comms/controller/node_link.h"

#include "network_comms/codec/node_packet_header.h"

NodeLink::~NodeLink() = default;

std::shared_ptr<NodeLink> openRawNodeLink(int adapterIndex)
{
    std::unique_ptr<RawInterface> interface = RawInterface::open(adapterIndex, kNodeEtherType, false);
    if (!interface)
        return nullptr;
    return std::make_shared<RawNodeLink>(std::move(interface));
}
