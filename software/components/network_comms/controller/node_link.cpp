/*
 * Turns an adapter index into a link owning its opened raw interface, or into a claim made on the
 * adapter's name.
 */
#include "network_comms/controller/node_link.h"

#include "network_comms/codec/node_packet_header.h"
#include "network_comms/platform/adapter_claim.h"

NodeLink::~NodeLink() = default;

std::shared_ptr<NodeLink> openRawNodeLink(int adapterIndex)
{
    std::unique_ptr<RawInterface> interface = RawInterface::open(adapterIndex, kNodeEtherType, false);
    if (!interface)
        return nullptr;
    return std::make_shared<RawNodeLink>(std::move(interface));
}

std::shared_ptr<void> claimAdapter(int adapterIndex, std::string& holder)
{
    std::string name;
    // A failed lookup returns a non-null dummy and leaves holder untouched, so a null check passes
    // for a missing adapter.
    if (!NetworkAdapters::adapterName(adapterIndex, name))
        return std::make_shared<int>(0); // no adapter of that index: nothing to claim
    return AdapterClaim::claim(name, holder);
}
