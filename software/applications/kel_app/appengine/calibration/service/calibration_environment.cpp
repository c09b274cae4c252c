/*
 * Answers questions about fixtures, templates and devices straight from the open show's archive
 * and the fixture library, keeping no copy of its own. A fixture id is the index that ties the
 * lookups together: it finds the fixture, its online link and its entry in the number directory.
 * Missing objects turn into an empty optional, a null pointer or an empty string, so callers have
 * to test the result before using it.
 */
#include "appengine/calibration/service/calibration_environment.h"

#include "network_comms/controller/node_controller.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "pylon_core/archive/archive.h"

#include <limits>

namespace Calibration {

CalibrationEnvironment::~CalibrationEnvironment() = default;

std::optional<CalibrationFixture> ProgramCalibrationEnvironment::fixture(uint32_t fixtureId) const
{
    const auto fixture = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixtureId);
    if (!fixture)
        return std::nullopt;
    return CalibrationFixture{fixture->fixTypeKey, fixture->name, fixture->layerCount(), fixture->modulesPerPanel()};
}

// Walks the slots from 0 up to the array's capacity and keeps the occupied ones, which gives
// ascending order even when deleted fixtures left gaps.
std::vector<uint32_t> ProgramCalibrationEnvironment::fixtureIds() const
{
    std::vector<uint32_t> ids;
    const uint32_t capacity = Archive::arrayCapacity(ShowObjects::FIXTURE_ARRAY_ID);
    for (uint32_t id = 0; id < capacity; ++id) {
        if (Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, id))
            ids.push_back(id);
    }
    return ids;
}

const FixtureTemplate* ProgramCalibrationEnvironment::fixtureTemplate(const FixtureTypeKey& key) const
{
    return FixtureLibrary::instance().findTemplate(key);
}

// Goes from fixture to link to node, and treats a node address of 0 as no device. A successful
// call makes a new device object, so equal pointers are no test for the same device.
std::shared_ptr<CalibrationDevice> ProgramCalibrationEnvironment::linkedDevice(uint32_t fixtureId) const
{
    const auto link = Archive::getObject<ShowObjects::OnlineFixture>(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, fixtureId);
    if (!link)
        return nullptr;
    const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, link->nodeId);
    if (!node || node->address == 0)
        return nullptr;
    return std::make_shared<NodeCalibrationDevice>(NodeAddress(node->address));
}

QString ProgramCalibrationEnvironment::fixtureNumberText(uint32_t fixtureId) const
{
    const auto directory =
        Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId);
    if (!directory)
        return QString();
    // The directory is searched by signed id. A listed number such as 12.5 gives "12.5: ", while
    // an unlisted fixture gives "inf: ".
    const auto found = directory->reverseMap.find(int32_t(fixtureId));
    const double number =
        found == directory->reverseMap.end() ? std::numeric_limits<double>::infinity() : found->second;
    return QString::number(number, 'g', 6) + QStringLiteral(": ");
}

} // namespace Calibration
