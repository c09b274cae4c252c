/*
 * Answers the panel's questions from the archive, the fixture library and the node controller.
 * Nothing is cached: each call looks its objects up again by fixture id, so a fixture that has
 * gone gives an empty answer.
 */
#include "edge_compensation_devices.h"

#include "network_comms/controller/node_controller.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "pylon_core/archive/archive.h"

namespace {

Archive::TypedObjectPtr<ShowObjects::Node> deviceOf(uint32_t fixtureId)
{
    // Two steps lead to the device: the fixture's online entry names a node id, and that id finds
    // the node. If either is absent the result is null, which the callers test.
    const auto link = Archive::getObject<ShowObjects::OnlineFixture>(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, fixtureId);
    if (!link)
        return {};
    return Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, link->nodeId);
}

} // namespace

EdgeCompensationDevices::~EdgeCompensationDevices() = default;

std::optional<FixtureTypeKey> ProgramEdgeCompensationDevices::fixtureType(uint32_t fixtureId) const
{
    const auto fixture = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixtureId);
    return fixture ? std::optional<FixtureTypeKey>(fixture->fixTypeKey) : std::nullopt;
}

const FixtureTemplate* ProgramEdgeCompensationDevices::fixtureTemplate(const FixtureTypeKey& key) const
{
    return FixtureLibrary::instance().findTemplate(key);
}

std::optional<QByteArray> ProgramEdgeCompensationDevices::featureValue(uint32_t fixtureId, uint8_t featureId) const
{
    const auto node = deviceOf(fixtureId);
    if (!node)
        return std::nullopt;
    const QByteArray value = node->featureValue(featureId, false);
    // An empty array means no value, so callers need not tell it from a missing device.
    return value.isEmpty() ? std::nullopt : std::optional<QByteArray>(value);
}

bool ProgramEdgeCompensationDevices::hasDevice(uint32_t fixtureId) const
{
    return bool(deviceOf(fixtureId));
}

void ProgramEdgeCompensationDevices::writeFeature(uint32_t fixtureId, uint8_t featureId, const QByteArray& value)
{
    const auto node = deviceOf(fixtureId);
    // Without a node or a controller the write is dropped and the caller is not told; hasDevice()
    // can be asked beforehand.
    if (NodeController* controller = NodeController::instance(); node && controller)
        controller->writeFeature(NodeAddress(node->address), featureId, value, true, false, false);
}
