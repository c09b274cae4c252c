/*
 * Looks up devices, fixtures and numbers in the show for the addressing run, and words a device
 * for the operator. Missing arrays and ids give null handles or empty lists instead of failures. A
 * free number is found in two steps: the directory gives the next one no fixture carries, then
 * those held by another controller's devices are stepped over.
 */
#include "quick_addressing_objects.h"

#include "kel_app/archive_commands/operations/fixture_directory_ops.h"

#include "show_objects/objects/catalogue/show_types.h"

namespace QuickAddressingObjects {

Archive::TypedObjectPtr<ShowObjects::Node> nodeObject(int nodeId)
{
    // -1 is how the network says that no Node has an address, so its answer can be passed in
    // unchecked.
    if (nodeId < 0)
        return {};
    return Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, nodeId);
}

Archive::TypedObjectPtr<ShowObjects::FixtureDirectory> fixtureDirectory()
{
    if (!Archive::getArray(ShowObjects::SINGLETON_ARRAY_ID))
        return {};
    return Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                             ShowObjects::FixtureDirectoryId);
}

uint16_t lowestFreeFixtureNumber(const ShowObjects::FixtureDirectory& directory, double start)
{
    const double number = FixtureDirectoryOps::nextFreeNumber(directory, start);
    // Tested as a double, since one beyond the range of uint16_t has no defined conversion.
    return number > 65535.0 ? 0 : uint16_t(number);
}

HeldNumbers numbersHeldElsewhere(const QuickAddressingNetwork& network)
{
    HeldNumbers held;
    for (const auto& node : objectsOf<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID)) {
        if (!(node->statusFlags & ShowObjects::Node::Flag_JOINED_ELSEWHERE))
            continue;
        if (network.numberUnknown(NodeAddress(node->address)))
            held.unknown.insert(node->featureUInt16(true));
        else
            held.known.insert(node->featureUInt16(true));
    }
    return held;
}

namespace {

uint16_t lowestFreeBeside(const ShowObjects::FixtureDirectory& directory, double start,
                          const std::set<uint32_t>& held, const std::set<uint32_t>& unknown)
{
    uint16_t number = lowestFreeFixtureNumber(directory, start);
    // With fixtures on 1 and 2, 3 held and 4 unknown, a start at 1 tries 3, then 4, and gives 5.
    // Past 65535 the number turns 0 and ends the loop.
    while (number != 0 && (held.count(number) || unknown.count(number)))
        number = lowestFreeFixtureNumber(directory, double(number) + 1);
    return number;
}

} // namespace

uint16_t lowestFreeNumber(const ShowObjects::FixtureDirectory& directory, double start, const HeldNumbers& held)
{
    // A number that may still be carried elsewhere could give two devices one number: it is given
    // only where none is known free.
    const uint16_t number = lowestFreeBeside(directory, start, held.known, held.unknown);
    return number != 0 ? number : lowestFreeBeside(directory, start, held.known, {});
}

QString addressText(NodeAddress address)
{
    const MacAddress mac = address.mac();
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x, %u", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5],
                             unsigned(address.firstIndex()));
}

QString deviceText(const ShowObjects::Node& node)
{
    const QString where = addressText(NodeAddress(node.address));
    const QString serial = node.serialNumberText();
    // Both texts go in by one arg() call, so a "%2" inside the serial number is not taken for a
    // placeholder.
    return serial.isEmpty() ? where : QStringLiteral("%1 (%2)").arg(serial, where);
}

} // namespace QuickAddressingObjects
