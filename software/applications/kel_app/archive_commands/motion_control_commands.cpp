/*
 * Creates and deletes motion controls and changes their input protocol, universe and start address
 * as undoable steps. The checks in validate only read the show; redo and undo then edit it through
 * Archive. The way back differs by command: creation keeps the removed objects and restores them,
 * the input changes run through an InputSwitch in both directions, and the start address is
 * exchanged with the one the command holds. Deletion is left wholly to the MotionControlRemoval it
 * is given.
 */
#include "archive_commands/motion_control_commands.h"
#include "archive_commands/operations/restorable_handle.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"


using ShowObjects::MotionControl;
using ShowObjects::MOTION_CONTROL_ARRAY_ID;

// Overwrites the project's input without keeping the old one. Both commands here therefore call it
// inside m_input.run, which their undo goes through as well.
void setProjectMotionInput(int32_t protocol, uint16_t universe)
{
    const auto project = Archive::objectCast<ShowObjects::ProjectProperties>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId));
    if (!project)
        return;
    project->setMotionControlInput(uint32_t(protocol));
    project->setMotionControlUniverse(universe);
}

CreateMotionControlsCommand::CreateMotionControlsCommand(int32_t inputProtocol, uint16_t universe,
                                                         QList<MotionControlSpecification> specifications,
                                                         bool setsProjectInput)
    : ArchiveCommand(QObject::tr("Create Motion Controls")), m_protocol(inputProtocol), m_universe(universe),
      m_setsProjectInput(setsProjectInput), m_specifications(std::move(specifications))
{
}

// Refuses when the controls would not fit in the array, when no protocol is chosen for them, or
// when a target is already driven, directly or through a group.
bool CreateMotionControlsCommand::validate()
{
    const QString title = QObject::tr("Create Controls");
    const uint32_t capacity = Archive::arrayCapacity(MOTION_CONTROL_ARRAY_ID);
    // Both counts are widened to 64 bits so that the sum cannot wrap. With a capacity of 100 and
    // 98 controls present, two more pass and three are refused.
    if (uint64_t(Archive::objectCount(MOTION_CONTROL_ARRAY_ID)) + uint64_t(m_specifications.size()) > capacity) {
        return refuse(title, QObject::tr("Cannot create remote controls.  Maximum number of motion controls in project reached: %1")
                                 .arg(capacity));
    }
    // Fails without a message of its own. An empty list gets past with -1, since no control would
    // take the protocol.
    if (!m_specifications.isEmpty() && m_protocol == -1)
        return false;

    struct Target {
        uint32_t array;
        uint32_t object;
    };
    // Copied out once, because the loop below searches these targets up to twice for each
    // specification.
    std::vector<Target> existing;
    auto it = Archive::ArrayIterator<MotionControl>(Archive::iterate(MOTION_CONTROL_ARRAY_ID));
    while (it.next())
        existing.push_back({it.current()->controlledArray, it.current()->controlledObject});
    const auto has = [&](uint32_t array, uint32_t object) {
        return std::any_of(existing.begin(), existing.end(),
                           [&](const Target& t) { return t.array == array && t.object == object; });
    };
    for (const MotionControlSpecification& spec : m_specifications) {
        bool conflict = has(spec.targetArray, spec.targetObject);
        // A fixture is also taken when its group has a control: for fixture 7 in group 3, a
        // control on group 3 is a conflict even though none names fixture 7.
        if (!conflict && spec.targetArray == ShowObjects::FIXTURE_ARRAY_ID) {
            const auto fixture = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, spec.targetObject);
            conflict = fixture && fixture->groupId != ShowObjects::NO_OBJECT_ID && has(ShowObjects::GROUP_ARRAY_ID, fixture->groupId);
        } else if (!conflict && spec.targetArray == ShowObjects::GROUP_ARRAY_ID) {
            // The same rule from the other side: a group is taken as soon as one controlled
            // fixture belongs to it.
            conflict = std::any_of(existing.begin(), existing.end(), [&](const Target& t) {
                if (t.array != ShowObjects::FIXTURE_ARRAY_ID)
                    return false;
                const auto fixture = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, t.object);
                return fixture && fixture->groupId == spec.targetObject;
            });
        }
        if (conflict) {
            return refuse(title, QObject::tr("Cannot create remote controls. One or more fixtures or groups already has an associated control"));
        }
    }
    return true;
}

// The first run builds the controls; a run after undo puts the same objects back, so ids handed
// out by createdControlIds still hold for later steps.
void CreateMotionControlsCommand::redo()
{
    // Both lists are empty only before anything was created. After an undo m_removed is filled,
    // which selects the restoring branch.
    if (m_removed.empty() && m_created.isEmpty()) {
        for (const MotionControlSpecification& spec : m_specifications) {
            auto control = std::make_unique<MotionControl>(m_protocol, spec.startAddress, spec.targetArray, spec.targetObject);
            // DMX settings win if a specification carries both kinds; with neither, the control
            // stays as its constructor made it.
            if (spec.dmx)
                applyMotionControlSettings(*control, *spec.dmx);
            else if (spec.k2)
                applyMotionControlSettings(*control, *spec.k2);
            m_created.append(Archive::addObject(MOTION_CONTROL_ARRAY_ID, -1, Archive::ObjectPtr(std::move(control))));
        }
    } else {
        for (const auto& entry : m_removed)
            Archive::restoreObject(MOTION_CONTROL_ARRAY_ID, restorableHandle(MOTION_CONTROL_ARRAY_ID, entry.second));
        // Emptied so that the next undo collects the controls afresh.
        m_removed.clear();
    }
    swapMotionInput();
}

// Takes the created controls out but keeps them in m_removed for redo. m_created is left as it is,
// since the next undo needs the same ids.
void CreateMotionControlsCommand::undo()
{
    for (const uint32_t id : m_created) {
        const Archive::ObjectPtr control = Archive::getContextObject(MOTION_CONTROL_ARRAY_ID, id);
        // A control that is already gone is passed over and gets no entry, so redo does not bring
        // it back.
        if (!control)
            continue;
        Archive::removeObject(MOTION_CONTROL_ARRAY_ID, control);
        m_removed[id] = control;
    }
    swapMotionInput();
}

// Called by redo and undo alike. The lambda knows only the new input, so returning to the old one
// rests on m_input, which must live as long as the command.
void CreateMotionControlsCommand::swapMotionInput()
{
    // Only the project's inputs change here; the controls are created and removed above.
    if (m_setsProjectInput)
        m_input.run([this] { setProjectMotionInput(m_protocol, m_universe); });
}

DeleteMotionControlsCommand::DeleteMotionControlsCommand(std::unique_ptr<MotionControlRemoval> removal)
    : ArchiveCommand(QObject::tr("Delete Motion Controls")), m_removal(std::move(removal))
{
}

// Without a removal object both directions do nothing.
void DeleteMotionControlsCommand::redo()
{
    if (m_removal)
        m_removal->remove();
}

void DeleteMotionControlsCommand::undo()
{
    if (m_removal)
        m_removal->restore();
}

EditMotionControlInputCommand::EditMotionControlInputCommand(int32_t inputProtocol, uint16_t universe)
    : ArchiveCommand(QObject::tr("Set Global Motion Control Input")), m_protocol(inputProtocol), m_universe(universe)
{
}

bool EditMotionControlInputCommand::validate()
{
    // The input the project and every control already have makes no step.
    const auto project = Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                           ShowObjects::ProjectPropertiesId);
    if (!project)
        return false;
    // The setters run on a local copy, so whatever they change along with the input is compared
    // too, while the show stays untouched.
    ShowObjects::ProjectProperties changed(*project);
    changed.setMotionControlInput(uint32_t(m_protocol));
    changed.setMotionControlUniverse(m_universe);
    if (changed.motionControl != project->motionControl || changed.globalControl != project->globalControl)
        return true;
    // A control can differ from the project's input, for example when it was created with
    // setsProjectInput false. One such control is enough to make this a real step.
    auto it = Archive::ArrayIterator<MotionControl>(Archive::iterate(MOTION_CONTROL_ARRAY_ID));
    while (it.next()) {
        if (it.current()->inputProtocol != m_protocol)
            return true;
    }
    return false;
}

// Also serves as undo, so the body must stay inside m_input.run: on its own it can only set the
// new input.
void EditMotionControlInputCommand::redo()
{
    m_input.run([this] {
        setProjectMotionInput(m_protocol, m_universe);
        // The ids are gathered first, so that no control is modified while the array is still
        // being iterated.
        QList<uint32_t> ids;
        auto it = Archive::iterateInContext(MOTION_CONTROL_ARRAY_ID);
        while (it.next())
            ids.append(uint32_t(it.current()->objectId()));
        for (const uint32_t id : ids)
            setMotionControlInput(id, uint32_t(m_protocol));
    });
}

SetMotionControlStartAddressCommand::SetMotionControlStartAddressCommand(uint32_t controlId, uint16_t startAddress)
    : ArchiveCommand(QObject::tr("Set Motion Control Start Address")), m_controlId(controlId), m_address(startAddress)
{
}

// Widened before adding, so a large address cannot wrap. Address 507 passes, as its last channel
// is 512; 508 is refused.
bool SetMotionControlStartAddressCommand::validate() { return uint32_t(m_address) + 5 <= 512; }

// Exchanges the two addresses, which is why undo can simply call it again. With the control at 1
// and the command at 101, redo leaves 101 in the control and 1 here, and the next call reverses
// that.
void SetMotionControlStartAddressCommand::redo()
{
    const auto control = Archive::objectCast<MotionControl>(Archive::modifyObject(MOTION_CONTROL_ARRAY_ID, m_controlId));
    if (control)
        std::swap(control->address, m_address);
}
