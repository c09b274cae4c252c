/*
 * Completes fixture records, creates the fixtures through archive commands and gives the
 * discovered devices the matching numbers. commitLayout does this in one call and returns false
 * while the private stack is active. The stepwise path starts with activate; each successful
 * commitChain then adds one entry to three parallel vectors (records, fixture ids, command
 * counts), and undoLastChain removes the last entry of each. It ends either in revertPage, which
 * undoes the steps, or in commit, which hands them to one command on the show's stack.
 */
#include "layout_commit_manager.h"

#include "discovered_devices.h"
#include "layout_device_network.h"
#include "layout_properties.h"

#include "archive_commands/archive_command_functions.h"
#include "archive_commands/archive_commands.h"
#include "archive_commands/fixture_creation_commands.h"

#include "main/geometry_cache.h"
#include "main/show_values.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/debug_print.h"
#include "prompt/prompt.h"

#include <QApplication>

#include <QUndoGroup>
#include <QUndoStack>

#include <limits>

using ShowObjects::FixtureCreateInfo;

LayoutCommitManager::LayoutCommitManager(const Layout::Properties *properties, const Layout::DetectedChains *chains,
                                         LayoutDeviceNetwork *network, const FixtureLibrary *library,
                                         GeometryCache *geometry)
    : m_properties(properties)
    , m_chains(chains)
    , m_network(network)
    , m_library(library)
    , m_geometry(geometry)
    , m_showStack(ArchiveCommands::undoStack())
    , m_privateStack(std::make_unique<QUndoStack>())
    , m_group(std::make_unique<QUndoGroup>())
{
    // There may be no show stack; the group then starts with no active stack, which is why
    // commitChain tests its stack pointer before reading an index.
    if (m_showStack)
        m_group->addStack(m_showStack);
    m_group->addStack(m_privateStack.get());
    m_group->setActiveStack(m_showStack);
}

LayoutCommitManager::~LayoutCommitManager()
{
    ArchiveCommands::setUndoStack(m_showStack);
    // The private steps are dropped, never undone: after a commit their fixtures belong to the
    // show's "Layout Wizard" step.
    m_group.reset();
    m_privateStack.reset();
}

void LayoutCommitManager::activate()
{
    if (isActive())
        return;
    // Only the group switches here. The command layer is pointed at the private stack just for the
    // length of commitChain and undoLastChain, through their StackScope.
    m_group->setActiveStack(m_privateStack.get());
}

bool LayoutCommitManager::isActive() const
{
    return m_group->activeStack() == m_privateStack.get();
}

bool LayoutCommitManager::canUndo() const
{
    return !m_stepRecords.empty() && m_group->canUndo();
}

void LayoutCommitManager::makeShowStackCurrent()
{
    m_group->setActiveStack(m_showStack);
    ArchiveCommands::setUndoStack(m_showStack);
}

// Fills in type, sizes and offsets on a copy of the record. The placement shift is added to the
// offset already there, so a record that has been completed once must not be passed in again, or
// it would be shifted twice.
FixtureCreateInfo LayoutCommitManager::completeCreateInfo(FixtureCreateInfo record, std::optional<uint64_t> device) const
{
    std::optional<QSize> deviceSize;
    // The device's own type and size matter only when several types are selected; with a single
    // type each record gets that one.
    if (m_properties->selectedTypeKeys.size() > 1 && device && m_network) {
        // A negative id means the device has no node object; it is caught before the cast, which
        // would turn -1 into 4294967295.
        const int nodeId = m_network->nodeObjectId(*device);
        const auto node = nodeId < 0 ? Archive::TypedObjectPtr<ShowObjects::Node>()
                                     : Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, uint32_t(nodeId));
        const FixtureTemplate *nodeType = node && m_library ? m_library->findTemplate(node->typeKey) : nullptr;
        // A device without a usable module size is laid out as no device.
        if (nodeType)
            deviceSize = Layout::deviceModuleSize(*node, *nodeType);
        if (deviceSize)
            record.typeKey = node->typeKey;
    }
    // Also the fallback for a device without a usable size: the first key in the set's order. With
    // nothing selected the record keeps the type it came with.
    if (!deviceSize && !m_properties->selectedTypeKeys.empty())
        record.typeKey = *m_properties->selectedTypeKeys.begin();

    const FixtureTemplate *type = m_library ? m_library->findTemplate(record.typeKey) : nullptr;
    if (type) {
        const double showPitch = ShowValues::currentPixelPitch();
        // The smaller count wins, so a record with one layer for a type with two gets just that
        // layer filled.
        const int layers = std::min(record.layers.size(), type->numLayers());
        for (int n = 0; n < layers; ++n) {
            ShowObjects::LayerCreateRecord &layer = record.layers[n];
            // A device size or custom size is the same for all layers; only the type's own size
            // differs by layer.
            if (deviceSize)
                layer.size = *deviceSize;
            else if (m_properties->useCustomPixelSize)
                layer.size = m_properties->customPixelSize;
            else
                layer.size = type->layerPixelSize(n, std::nullopt);
            // The grid gives the fixture's corner; each layer lies from it so that all cover one
            // outline, by the rule every placement follows.
            layer.offset += type->layerPlacementShift(n, showPitch);
        }
        if (type->numLayers() > 0 && type->layerShape(0) == FixtureTemplate::Shape_FLEXIBLE) {
            record.flexible = ShowObjects::FlexibleLayoutParams();
            record.flexible.pixelCount = 1;
        }
    }
    record.split = false;
    return record;
}

namespace {

// A creation the show refused, said by the wizard once the step has returned.
void sayRefusal()
{
    // A creation that failed without a stated refusal shows no message.
    const CommandRefusal refusal = ArchiveCommands::lastRefusal();
    if (!refusal.isEmpty())
        Pylon::Prompt::warning(QApplication::activeWindow(), refusal.title, refusal.text);
}

} // namespace

bool LayoutCommitManager::commitLayout(const QVector<FixtureCreateInfo> &records)
{
    if (isActive())
        return false;
    std::vector<uint64_t> devices;
    if (m_properties->isDiscoveredDevices() && m_chains && m_chains->chainCount() > 0) {
        // Only the first chain is used. With 12 devices and a fixture count of 8 the first 8
        // remain; a negative count is raised to 0 before the cast, which would otherwise make it
        // huge.
        devices = m_chains->chain(0);
        devices.resize(std::min(devices.size(), size_t(std::max(0, m_properties->fixtureCount()))));
    }
    QVector<FixtureCreateInfo> completed;
    completed.reserve(records.size());
    // Records and devices pair by position; a record past the last device is completed without
    // one.
    for (int i = 0; i < records.size(); ++i)
        completed.append(completeCreateInfo(records[i], size_t(i) < devices.size() ? std::optional<uint64_t>(devices[size_t(i)])
                                                                                  : std::nullopt));
    const QList<uint32_t> created = ArchiveCommands::createFixtures(completed, m_properties->createGroup);
    if (created.isEmpty())
        sayRefusal();
    // Numbers of fixtures that were refused would tie the devices to nothing, or to fixtures
    // the show already has.
    if (m_properties->isDiscoveredDevices() && !created.isEmpty())
        renumberDevices(completed, devices);
    return !created.isEmpty();
}

bool LayoutCommitManager::commitChain(const QVector<FixtureCreateInfo> &records, std::optional<int> chainIndex)
{
    QUndoStack *active = m_group->activeStack();
    const ArchiveCommands::StackScope own(active);
    // The stack position before the step, compared with the one after it to learn how many
    // commands the chain took.
    const int before = active ? active->index() : 0;
    const std::vector<uint64_t> devices = chainIndex && m_chains ? m_chains->chain(*chainIndex) : std::vector<uint64_t>();
    QVector<FixtureCreateInfo> completed;
    completed.reserve(records.size());
    for (int j = 0; j < records.size(); ++j)
        completed.append(completeCreateInfo(records[j], size_t(j) < devices.size() ? std::optional<uint64_t>(devices[size_t(j)])
                                                                                  : std::nullopt));
    bool recorded = false;
    QList<uint32_t> created;
    // The first chain creates the group and later ones join it. If no group id could be read back,
    // m_groupId stays -1 and the next chain tries again.
    if (m_properties->createGroup && m_groupId < 0) {
        created = ArchiveCommands::createFixtures(completed, true);
        if (!created.isEmpty()) {
            if (const auto fixture = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, created.first()))
                m_groupId = fixture->groupId == 0xFFFFFFFF ? -1 : int(fixture->groupId);
            recorded = true;
        }
    } else {
        created = ArchiveCommands::createFixtures(completed, false);
        if (!created.isEmpty()) {
            recorded = true;
            if (m_properties->createGroup && m_groupId >= 0) {
                Pylon::bitvector members(ShowObjects::MAX_N_FIXTURE_OBJECTS);
                for (const uint32_t id : created)
                    if (id < ShowObjects::MAX_N_FIXTURE_OBJECTS)
                        members.set(id);
                ArchiveCommands::addFixturesToGroup(m_groupId, members);
                // Has to follow the joining, because it measures the members the group has by
                // then.
                centreGroupRotationPoint();
            }
        }
    }
    if (created.isEmpty())
        sayRefusal();
    // All three step vectors grow only for a chain that made fixtures. They must keep the same
    // length, since undoLastChain and commit read them side by side.
    if (recorded) {
        m_stepRecords.push_back(completed);
        m_stepFixtureIds.push_back(created);
    }
    if (recorded)
        renumberDevices(completed, devices);
    // Taken after the grouping and renumbering, so that any commands they push are counted too. An
    // index of 3 before and 6 now means three undo calls for this chain.
    if (recorded)
        m_stepCommandCounts.push_back(int64_t((active ? active->index() : 0) - before));
    return !created.isEmpty();
}

void LayoutCommitManager::undoLastChain()
{
    if (m_stepRecords.empty() || !m_group->canUndo())
        return;
    const ArchiveCommands::StackScope own(m_group->activeStack());
    for (int64_t i = 0; i < m_stepCommandCounts.back(); ++i)
        ArchiveCommands::undo();
    m_stepRecords.pop_back();
    m_stepFixtureIds.pop_back();
    m_stepCommandCounts.pop_back();
    // With the last step the group is undone as well, so the next chain has to create a new one.
    if (m_stepRecords.empty())
        m_groupId = -1;
}

void LayoutCommitManager::revertPage()
{
    if (!isActive())
        return;
    while (!m_stepRecords.empty()) {
        const size_t before = m_stepRecords.size();
        undoLastChain();
        // undoLastChain returns without removing a step when the stack cannot undo; this check
        // keeps the loop from running forever.
        if (m_stepRecords.size() == before)
            break;
    }
    m_stepRecords.clear();
    m_stepFixtureIds.clear();
    m_stepCommandCounts.clear();
    m_groupId = -1;
    // Comes last, because the undo calls above work on whichever stack is active in the group.
    makeShowStackCurrent();
}

void LayoutCommitManager::commit()
{
    if (!isActive())
        return;
    // Must precede execute, so that the combined command lands on the show's stack. It also makes
    // a second commit return at the top.
    makeShowStackCurrent();
    QVector<FixtureCreateInfo> records;
    QList<uint32_t> ids;
    for (size_t step = 0; step < m_stepRecords.size(); ++step) {
        records += m_stepRecords[step];
        ids += m_stepFixtureIds[step];
    }
    if (records.isEmpty())
        return;
    ArchiveCommands::execute(new LayoutWizardCommand(m_groupId, records, ids));
}

// Gives each device the number of the record at its position, first moving away other devices that
// carry it. If record 0 has number 5 and another device holds 5, that device gets the lowest free
// number before the chain's first device becomes 5.
void LayoutCommitManager::renumberDevices(const QVector<FixtureCreateInfo> &records, const std::vector<uint64_t> &devices)
{
    if (devices.empty() || !m_network)
        return;
    const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                            ShowObjects::FixtureDirectoryId);
    if (!directory)
        Pylon::fatalError("Assert: 'oFixDir' is FALSE", __LINE__, __FILE__);
    // A displaced device reports its new number only later, so the numbers given out here count as
    // carried: two displaced devices never share one, nor take a number this layout gives a fixture.
    for (const FixtureCreateInfo &record : records)
        if (record.fixtureNumber >= 0 && record.fixtureNumber <= 0xFFFF)
            m_numbersGiven.insert(uint16_t(record.fixtureNumber));
    // Finds the lowest number that no fixture, device or earlier hand-out uses, going no further
    // than 65535. With 1, 2 and 4 taken it returns 3, and the next call gives 5 because 3 is now
    // remembered.
    const auto lowestFree = [this, &directory] {
        std::set<uint32_t> carried;
        auto nodes = Archive::ArrayIterator<ShowObjects::Node>(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
        while (nodes.next())
            carried.insert(nodes.current()->featureUInt16(true));
        uint32_t v = 1;
        while (v < 0xFFFF && (directory->map.count(double(v)) || carried.count(v) || m_numbersGiven.count(uint16_t(v))))
            ++v;
        m_numbersGiven.insert(uint16_t(v));
        return uint16_t(v);
    };
    for (int j = 0; j < records.size(); ++j) {
        const bool hasDevice = size_t(j) < devices.size();
        const double number = records[j].fixtureNumber;
        bool alreadyRight = false;
        std::vector<uint64_t> moved;
        auto nodes = Archive::ArrayIterator<ShowObjects::Node>(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
        while (nodes.next()) {
            const uint32_t carried = nodes.current()->featureUInt16(true);
            // 0xFFFFFFFF marks a device without a number. The comparison is made in double, so a
            // fixture number such as 1.5 matches no device.
            if (carried == 0xFFFFFFFF || double(carried) != number)
                continue;
            if (hasDevice && nodes.current()->address == devices[size_t(j)])
                alreadyRight = true;
            else
                moved.push_back(nodes.current()->address);
        }
        // Another device carrying the number would take the new fixture: it moves out of the way.
        for (const uint64_t address : moved)
            m_network->renumberNode(address, lowestFree());
        if (hasDevice && !alreadyRight && number >= 0 && number <= 0xFFFF)
            m_network->renumberNode(devices[size_t(j)], uint16_t(number));
    }
}

void LayoutCommitManager::centreGroupRotationPoint()
{
    // Without a group or geometry cache the rotation point is left alone, and the chain still
    // counts as committed.
    if (m_groupId < 0 || !m_geometry)
        return;
    const auto group = Archive::getObject<ShowObjects::Group>(ShowObjects::GROUP_ARRAY_ID, uint32_t(m_groupId));
    if (!group)
        return;
    const QRectF bounds = m_geometry->fixturesBoundingRect(group->fixtureIds, false);
    const QPointF centre = m_geometry->groupTransform(uint32_t(m_groupId)).map(bounds.center());
    ArchiveCommands::setGroupRotationPoint({{uint32_t(m_groupId), centre}}, -1, 1);
}
