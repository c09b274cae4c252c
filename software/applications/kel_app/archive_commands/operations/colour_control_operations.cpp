/*
 * Checks, creates, replaces, removes and restores colour controls on behalf of undoable commands.
 * The check and the lookup maps read the committed controls, while removal works on the context's
 * view, which includes what the current change has already done. A caller checks its infos first,
 * as creation itself tests nothing. Removal hands back the objects taken out, and these must be
 * kept for as long as the step may be undone.
 */
#include "archive_commands/operations/colour_control_operations.h"
#include "archive_commands/operations/restorable_handle.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/colour_controls/control_targets.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"

#include <QCoreApplication>

#include <algorithm>

using ShowObjects::ColourControl;
using ShowObjects::COLOUR_CONTROL_ARRAY_ID;

namespace {

// Uses the "QObject" context, the one QObject::tr looks in, so free functions share its
// translations.
QString text(const char* source) { return QCoreApplication::translate("QObject", source); }

Archive::ArrayIterator<ColourControl> committedControls()
{
    return Archive::ArrayIterator<ColourControl>(Archive::iterate(COLOUR_CONTROL_ARRAY_ID));
}

// The casts narrow without checking. The creation check tests the range of the start address
// before it gets here, so 1 to 512 survive the cast unchanged.
ColourControl controlFromInfo(const ColourControlCreateInfo& info)
{
    return ColourControl(info.inputProtocol, info.universe, uint16_t(info.startAddress), uint32_t(info.targetArray),
                         uint32_t(info.targetObject), info.modeKind, info.dmxModeValue, uint8_t(info.pixelMapMode),
                         uint16_t(info.pixelMapValue), info.pixelFlip);
}

// Whether the patch fits at its start address; a segmented patch for a fixture the same
// command adds takes its footprint from that fixture's pixels.
bool patchFits(const ColourControlCreateInfo& info)
{
    const uint32_t start = uint32_t(info.startAddress);
    // Only these two modes have a footprint that depends on the target's pixel count.
    const bool segmented = info.modeKind == ShowObjects::Control::Colour::Hybrid
        || info.modeKind == ShowObjects::Control::Colour::PixelMap;
    // Other modes, and infos that bring no pixel count, are left to the control's own test. A
    // fixture not yet in the show cannot be looked up, hence the count carried in the info.
    if (!segmented || !info.addedTargetPixels)
        return controlFromInfo(info).patchFitsAt(start);
    const ShowObjects::DmxFootprintCalculator calculator(FixtureLibrary::instance());
    const uint8_t rule = uint8_t(info.pixelMapMode);
    const uint16_t value = uint16_t(info.pixelMapValue);
    const std::optional<uint32_t> channels = info.modeKind == ShowObjects::Control::Colour::Hybrid
        ? calculator.hybridForAddress(start, rule, value, *info.addedTargetPixels)
        : calculator.pixelMapForAddress(start, rule, value, *info.addedTargetPixels);
    // No channel count from the calculator means that the patch does not fit.
    return channels && ShowObjects::dmxPatchFits(start, info.modeKind, uint32_t(info.inputProtocol), *channels, true);
}

}  // namespace

// Stops at the first info refused and reports its index in `infos`. It changes nothing, so it has
// to run before the controls in `removing` are taken out.
ControlCheck checkColourControlCreation(const QList<ColourControlCreateInfo>& infos, const Pylon::bitvector& removing,
                                       int replacedInPlace)
{
    // A control set anew in place keeps its id: it takes no place of the array's.
    const uint32_t capacity = Archive::arrayCapacity(COLOUR_CONTROL_ARRAY_ID);
    // The clamp keeps the subtraction from wrapping below zero. Five infos with two replaced in
    // place need three free places.
    const uint64_t made = uint64_t(infos.size()) - uint64_t(std::clamp(replacedInPlace, 0, int(infos.size())));
    // No single row is at fault here, so `refused` stays -1 and refusalText adds no row.
    if (uint64_t(capacity) < uint64_t(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID)) + made)
        return {false, text("Maximum number of colour controls in project reached: %1").arg(capacity)};

    const std::map<uint32_t, FixtureControlEntry> fixtures = fixtureColourControls();
    const std::map<uint32_t, int32_t> groups = groupColourControls();
    // Tests the sign first, because a negative id cast to 64 bits would become a huge index.
    const auto goes = [&](int32_t controlId) { return controlId >= 0 && removing.test(uint64_t(controlId)); };

    for (int index = 0; index < infos.size(); ++index) {
        const ColourControlCreateInfo& info = infos.at(index);
        const auto refuse = [index](const QString& message) { return ControlCheck{false, message, index}; };
        if (info.targetArray == int32_t(ShowObjects::FIXTURE_ARRAY_ID)) {
            // The map also holds fixtures driven through their group. If control 9 drives group 2
            // and fixture 4 is in it, a new control for fixture 4 is refused unless 9 is being
            // removed.
            const auto found = fixtures.find(uint32_t(info.targetObject));
            if (found != fixtures.end() && !goes(found->second.controlId))
                return refuse(text("Cannot create controls for fixture that is already controlled"));
        } else if (info.targetArray == int32_t(ShowObjects::GROUP_ARRAY_ID)) {
            const auto found = groups.find(uint32_t(info.targetObject));
            if (found != groups.end() && !goes(found->second))
                return refuse(text("Cannot create controls for group that is already controlled"));
            // A group from outside (a clipboard, an import) may be gone: nothing to test.
            const auto group = Archive::getObject<ShowObjects::Group>(ShowObjects::GROUP_ARRAY_ID, info.targetObject);
            if (group) {
                for (const uint64_t member : group->fixtureIds) {
                    if (fixtures.count(uint32_t(member)))
                        return refuse(text("Cannot create controls for a group containing a fixture that is already controlled"));
                }
            }
        } else {
            return refuse(text("Cannot create controls for a an invalid object type"));
        }
        // The range test must come first: patchFits casts the address to unsigned types, where a
        // negative one would turn into some other number.
        if (info.startAddress < 1 || info.startAddress > 512 || !patchFits(info))
            return refuse(text("New control has an invalid start address"));
    }
    return {};
}

// Takes the fixture's number from the caller if given, otherwise from the fixture directory. A
// fixture found in neither reads as "A new fixture", and a target that is neither a fixture nor an
// existing group is named by its bare id.
QString colourControlRowText(const ColourControlCreateInfo& info, std::optional<double> addedFixtureNumber)
{
    QString target;
    if (info.targetArray == int32_t(ShowObjects::FIXTURE_ARRAY_ID)) {
        std::optional<double> number = addedFixtureNumber;
        const auto directory =
            Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId);
        if (!number && directory) {
            const auto found = directory->reverseMap.find(info.targetObject);
            if (found != directory->reverseMap.end())
                number = found->second;
        }
        target = number ? text("Fixture %1").arg(*number) : text("A new fixture");
    } else if (const auto group = Archive::getObject<ShowObjects::Group>(ShowObjects::GROUP_ARRAY_ID, info.targetObject)) {
        target = text("Group \"%1\"").arg(group->name);
    } else {
        target = text("Object %1").arg(info.targetObject);
    }
    return text("%1, %2, address %3")
        .arg(target, ShowObjects::Control::Universe::toString(uint32_t(info.inputProtocol), info.universe))
        .arg(info.startAddress);
}

// `infos` must be the list that was checked, in the same order, as the index is all that links the
// two.
QString refusalText(const ControlCheck& check, const QList<ColourControlCreateInfo>& infos)
{
    if (check.refused < 0 || check.refused >= infos.size())
        return check.message;
    return text("%1: %2").arg(check.message, colourControlRowText(infos.at(check.refused)));
}

// The result runs parallel to `infos`: ids.at(2) is the control made from infos.at(2).
QList<uint32_t> createColourControls(const QList<ColourControlCreateInfo>& infos)
{
    QList<uint32_t> ids;
    for (const ColourControlCreateInfo& info : infos) {
        auto control = std::make_unique<ColourControl>(controlFromInfo(info));
        ids.append(Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1, Archive::ObjectPtr(std::move(control))));
    }
    return ids;
}

ColourControl colourControlOf(const ColourControlCreateInfo& info) { return controlFromInfo(info); }

// Works as an exchange: giving it the returned values undoes the call, and doing so again redoes
// it. If the control is gone, `values` comes back unchanged, so a caller that stores the result
// loses nothing.
ColourControl replaceColourControl(uint32_t id, const ColourControl& values)
{
    const auto control = Archive::objectCast<ColourControl>(Archive::modifyObject(COLOUR_CONTROL_ARRAY_ID, id));
    if (!control)
        return values;
    ColourControl was;
    // Copies field by field so that the control's identity is left alone. A new field that
    // describes input, target or mode must be added here, or it will be neither replaced nor
    // undone.
    const auto copy = [](const ColourControl& from, ColourControl& to) {
        to.inputProtocol = from.inputProtocol;
        to.inputUniverse = from.inputUniverse;
        to.startAddress = from.startAddress;
        to.controlledArray = from.controlledArray;
        to.controlledObject = from.controlledObject;
        to.modeKind = from.modeKind;
        to.dmxModeValue = from.dmxModeValue;
        to.segmentRule = from.segmentRule;
        to.segmentValue = from.segmentValue;
        to.pixelFlip = from.pixelFlip;
        to.unreadModeKind = from.unreadModeKind;
    };
    // The old values have to be saved before the next line overwrites them.
    copy(*control, was);
    copy(values, *control);
    return was;
}

// Ids without a control in the context get no entry, so the result can be smaller than the list.
std::map<uint32_t, Archive::ObjectPtr> removeColourControls(const QList<uint32_t>& ids)
{
    std::map<uint32_t, Archive::ObjectPtr> removed;
    for (const uint32_t id : ids) {
        const Archive::ObjectPtr control = Archive::getContextObject(COLOUR_CONTROL_ARRAY_ID, id);
        if (!control)
            continue;
        Archive::removeObject(COLOUR_CONTROL_ARRAY_ID, control);
        removed[id] = control;
    }
    return removed;
}

// Leaves the map as it is; a caller that will remove again must clear or replace it.
void reinsertColourControls(const std::map<uint32_t, Archive::ObjectPtr>& removed)
{
    for (const auto& entry : removed)
        Archive::restoreObject(COLOUR_CONTROL_ARRAY_ID, restorableHandle(COLOUR_CONTROL_ARRAY_ID, entry.second));
}

std::map<uint32_t, FixtureControlEntry> fixtureColourControls()
{
    std::map<uint32_t, FixtureControlEntry> result;
    auto it = committedControls();
    while (it.next()) {
        const ColourControl& control = *it.current();
        const bool direct = control.controlledArray == ShowObjects::FIXTURE_ARRAY_ID;
        // One control can fill several entries: a control on a group of fixtures 4 and 5 gives
        // both its id with direct false. Should two controls reach the same fixture, the later one
        // in the iteration is kept.
        for (const uint64_t fixture : control.controlledFixtures())
            result[uint32_t(fixture)] = {control.objectId(), direct};
    }
    return result;
}

// Goes by the control's target, not by the fixtures it reaches, so a group needs no members to be
// listed.
std::map<uint32_t, int32_t> groupColourControls()
{
    std::map<uint32_t, int32_t> result;
    auto it = committedControls();
    while (it.next()) {
        if (it.current()->controlledArray == ShowObjects::GROUP_ARRAY_ID)
            result[it.current()->controlledObject] = it.current()->objectId();
    }
    return result;
}

// The two bit sets count different things: `targets` is indexed by target id, the result by
// control id. With fixture 4 in `targets` and control 9 on it, bit 9 is set; a control on that
// fixture's group is not matched.
Pylon::bitvector colourControlsTargeting(uint32_t targetArray, const Pylon::bitvector& targets)
{
    Pylon::bitvector result(ShowObjects::MAX_N_COLOUR_CONTROLS);
    auto it = committedControls();
    while (it.next()) {
        const ColourControl& c = *it.current();
        if (c.controlledArray == targetArray && targets.test(c.controlledObject))
            result.set(uint32_t(c.objectId()));
    }
    return result;
}

ColourControlRemoval::ColourControlRemoval(const Pylon::bitvector& controlIds) : m_ids(controlIds) {}

// Records only the controls it took out itself, so restore cannot bring back one that another step
// removed.
void ColourControlRemoval::remove()
{
    for (const uint64_t id : m_ids) {
        // The context's view: a control another step of this change already took stays taken.
        const Archive::ObjectPtr control = Archive::getContextObject(COLOUR_CONTROL_ARRAY_ID, int64_t(id));
        if (!control)
            continue;
        Archive::removeObject(COLOUR_CONTROL_ARRAY_ID, control);
        m_removed[uint32_t(id)] = control;
    }
}

// Clearing the map lets remove and restore alternate for any number of undos, and lets go of the
// objects now back in the show.
void ColourControlRemoval::restore()
{
    reinsertColourControls(m_removed);
    m_removed.clear();
}
