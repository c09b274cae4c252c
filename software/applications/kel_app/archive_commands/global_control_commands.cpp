/*
 * Makes undo steps for the global control's input, universe and start address, and for removing
 * the colour and motion controls. The start address is exchanged between command and show, so the
 * same call applies and reverts it. The combined step and the delete step keep no logic of their
 * own for the parts they are built from: they pass redo and undo on to them.
 */
#include "archive_commands/global_control_commands.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

using ShowObjects::Control::K2;

namespace {

Pylon::bitvector allIds(uint32_t arrayId, uint32_t capacity)
{
    // Sized by the capacity, so object ids must lie below it.
    Pylon::bitvector ids(capacity);
    auto it = Archive::iterate(arrayId);
    while (it.next())
        ids.set(uint32_t(it.current()->objectId()));
    return ids;
}

void swapStartAddress(uint16_t& address)
{
    const auto global = Archive::objectCast<ShowObjects::GlobalControl>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::GlobalControlId));
    // With 1 in the show and 100 passed in, the show gets 100 and the caller keeps 1. Without a
    // global control neither side changes.
    if (global)
        std::swap(global->startAddress, address);
}

}  // namespace

SetGlobalControlInputUniverseCommand::SetGlobalControlInputUniverseCommand(int32_t inputProtocol, uint16_t universe)
    : ArchiveCommand(QStringLiteral("Set Global Control Input and Universe")), m_protocol(inputProtocol), m_universe(universe)
{
}

void SetGlobalControlInputUniverseCommand::redo()
{
    // Later runs exchange the inputs and controls the first run replaced, the universe
    // included (a switch to DMX sets it to 0), so undo is exact.
    m_input.run([this] {
        const auto project = Archive::objectCast<ShowObjects::ProjectProperties>(
            Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId));
        if (!project)
            return;
        if (project->motionControl.protocol != uint32_t(m_protocol) && project->motionControl.protocol != K2) {
            // Ids are gathered first so that no control is changed while the iterator is walking
            // them.
            QList<uint32_t> ids;
            auto it = Archive::iterateInContext(ShowObjects::MOTION_CONTROL_ARRAY_ID);
            while (it.next())
                ids.append(uint32_t(it.current()->objectId()));
            for (const uint32_t id : ids)
                setMotionControlInput(id, uint32_t(m_protocol));
        }
        project->setGlobalControlInput(uint32_t(m_protocol));
        // Written last, so that nothing the input change does to the universe outlasts the
        // requested value.
        project->setGlobalControlUniverse(m_universe);
    });
}

SetGlobalControlStartAddressCommand::SetGlobalControlStartAddressCommand(uint16_t startAddress)
    : ArchiveCommand(QStringLiteral("Set Global Control Start Address")), m_address(startAddress)
{
}

// 509 is the highest address that passes (509 + 3 = 512). The test concerns the new address only
// before the first redo(), after which m_address holds the replaced one.
bool SetGlobalControlStartAddressCommand::validate() { return uint32_t(m_address) + 3 <= 512; }

void SetGlobalControlStartAddressCommand::redo() { swapStartAddress(m_address); }

ConfigureGlobalControlCommand::ConfigureGlobalControlCommand(int32_t inputProtocol, uint16_t universe, uint16_t startAddress)
    : ArchiveCommand(QObject::tr("Configure Global Control")), m_input(inputProtocol, universe), m_start(startAddress)
{
}

// Both halves must pass, so that one is not applied without the other.
bool ConfigureGlobalControlCommand::validate() { return m_input.validate() && m_start.validate(); }

void ConfigureGlobalControlCommand::redo()
{
    m_input.redo();
    m_start.redo();
}

void ConfigureGlobalControlCommand::undo()
{
    m_input.undo();
    m_start.undo();
}

// The ids are collected at construction, so a control added between then and the first redo() is
// not in the sets.
DeleteAllControlsCommand::DeleteAllControlsCommand()
    : ArchiveCommand(QObject::tr("Delete All Controls")),
      m_colour(allIds(ShowObjects::COLOUR_CONTROL_ARRAY_ID, ShowObjects::MAX_N_COLOUR_CONTROLS)),
      m_motion(allIds(ShowObjects::MOTION_CONTROL_ARRAY_ID, ShowObjects::MAX_N_MOTION_CONTROLS))
{
}

// Its own inverse: redo() and undo() both call it, and m_savedGlobalStart keeps the address that
// is not in the show.
void DeleteAllControlsCommand::swapGlobalStartAddress() { swapStartAddress(m_savedGlobalStart); }

void DeleteAllControlsCommand::redo()
{
    m_colour.remove();
    m_motion.remove();
    swapGlobalStartAddress();
}

void DeleteAllControlsCommand::undo()
{
    m_colour.restore();
    m_motion.restore();
    swapGlobalStartAddress();
}
