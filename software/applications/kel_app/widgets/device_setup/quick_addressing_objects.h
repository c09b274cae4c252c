#pragma once
// What the Quick Addressing tool's files look up in the show: devices, fixtures and numbers.

#include "quick_addressing_network.h"

#include "network_comms/codec/node_address.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/containers/bitvector.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/devices/node.h"

#include <QString>

#include <cstdint>
#include <set>
#include <vector>

namespace QuickAddressingObjects {

// Room for the object ids of the devices a run waits on.
constexpr uint32_t kNodeWaitBits = 8192;

Archive::TypedObjectPtr<ShowObjects::Node> nodeObject(int nodeId);

template <typename T>
std::vector<Archive::TypedObjectPtr<T>> objectsOf(uint32_t arrayId)
{
    std::vector<Archive::TypedObjectPtr<T>> out;
    if (!Archive::getArray(arrayId))
        return out;
    auto it = Archive::ArrayIterator<T>(Archive::iterate(arrayId));
    while (it.next())
        out.push_back(it.current());
    return out;
}

Archive::TypedObjectPtr<ShowObjects::FixtureDirectory> fixtureDirectory();
// 0 where no number up to 65535 is free.
uint16_t lowestFreeFixtureNumber(const ShowObjects::FixtureDirectory& directory, double start);
// The numbers devices another controller holds carry: they number for its show and cannot step
// aside, so no device here is given one. A device so held that flagged its number as changed is
// not read from here: the number last read of it may be gone, or another's now, and is unknown.
struct HeldNumbers
{
    std::set<uint32_t> known;
    std::set<uint32_t> unknown;
};
HeldNumbers numbersHeldElsewhere(const QuickAddressingNetwork& network);
// The lowest number at or above `start` that no fixture carries and that is not held elsewhere;
// an unknown one only where no number known to be free is left. 0 where none up to 65535 is.
uint16_t lowestFreeNumber(const ShowObjects::FixtureDirectory& directory, double start, const HeldNumbers& held);
inline bool contains(const Pylon::bitvector& set, uint64_t id) { return id < set.size() && set.test(id); }

// Where a device is: its unit's address and its place on the unit.
QString addressText(NodeAddress address);
// A device as the log and the status line name it: its serial number and where it is.
QString deviceText(const ShowObjects::Node& node);

} // namespace QuickAddressingObjects
