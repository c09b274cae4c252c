/*
 * Keeps the show's controls, the devices they drive and the remote-control switch in step. One
 * index maps each controlled fixture to its control, another maps each fixture type to the feature
 * ids its devices use; rebuildControlIndex() fills both, and later changes are compared against
 * them. Changes in the show travel outwards and end in sendControlToDevice(), while changes made
 * at a device come back through syncColourControlsFromDevices() and become archive commands. A
 * flag raised during sending stops the outward path from feeding the inward one.
 */
#include "remote_control/control_action_manager.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/colour_control_commands.h"
#include "archive_commands/global_control_commands.h"
#include "archive_commands/multi_command.h"
#include "archive_commands/show_settings_commands.h"

#include "icon_registry.h"

#include "network_comms/codec/node_address.h"
#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"

#include "show_objects/fixture_library/fixture_feature.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/colour_controls/show_lookup.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include "overrides/dmx_overrides.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/log.h"
#include "pylon_widgets/prompt/prompt.h"

#include <QAction>
#include <QPointer>
#include <QTimer>
#include <QWidget>

using namespace ShowObjects;
using Control::InputStatus;

namespace {

constexpr int kDeleteIcon = 8;
constexpr int kDisableIcon = 15;

// Returns a copy, with default properties when the archive holds none, so callers need no null
// test.
ProjectProperties projectProperties()
{
    const auto p = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    return p ? *p : ProjectProperties();
}

InputStatus statusOf(int protocols)
{
    InputStatus s;
    s.dmx = protocols & Control::DMX;
    s.artNet = protocols & Control::ArtNet;
    s.k2 = protocols & Control::K2;
    s.sacn = protocols & Control::sACN;
    return s;
}

// The controllers are looked up on each call and not when the functions are made. While there is
// no controller, a write does nothing and a lookup gives -1, which callers read as no fixture.
ControlActionManager::DeviceAccess programDevices()
{
    ControlActionManager::DeviceAccess access;
    access.writeFeature = [](uint64_t address, uint8_t featureId, const QByteArray& value, bool force) {
        if (NodeController* controller = NodeController::instance())
            controller->writeFeature(NodeAddress(address), featureId, value, true, force, true);
    };
    access.fixtureForNode = [](int32_t nodeId) -> int32_t {
        AssociationController* association = AssociationController::instance();
        return association ? association->fixtureForNode(nodeId) : -1;
    };
    return access;
}

// High byte first: 258 becomes the bytes 1 and 2. readBigEndian16() is the reverse.
QByteArray bigEndian16(uint16_t value)
{
    QByteArray bytes(2, 0);
    bytes[0] = char(value >> 8);
    bytes[1] = char(value & 0xFF);
    return bytes;
}

// The first two bytes, or nothing when the device sent fewer.
std::optional<uint16_t> readBigEndian16(const QByteArray& bytes)
{
    if (bytes.size() < 2)
        return std::nullopt;
    // The casts to uint8_t matter where char is signed: a low byte of 0xFF would otherwise extend
    // to -1 and overwrite the high byte.
    return uint16_t(uint8_t(bytes[0]) << 8 | uint8_t(bytes[1]));
}

}  // namespace

// Uses the program's own fixture library and live controllers; the constructor below takes them
// from the caller.
ControlActionManager::ControlActionManager(Video::DmxOverrides* overrides, QObject* parent)
    : ControlActionManager(overrides, FixtureLibrary::instance(), programDevices(), parent)
{
}

// The overrides may be null and the device functions may be empty: each use tests for that first.
ControlActionManager::ControlActionManager(Video::DmxOverrides* overrides, const FixtureLibrary& library,
                                           DeviceAccess devices, QObject* parent)
    : QObject(parent), m_overrides(overrides), m_library(library), m_devices(std::move(devices))
{
    m_deleteAction = new QAction(Icons::icon(kDeleteIcon), tr("Delete All Controls"), this);
    // The doubled ampersand is shown as a single one; one alone would mark a shortcut letter.
    m_disableAction = new QAction(Icons::icon(kDisableIcon), tr("Disable DMX && Motion Controls"), this);
    m_disableAction->setCheckable(true);
    connect(m_deleteAction, &QAction::triggered, this, &ControlActionManager::confirmDeleteAllControls);
    // Connected to triggered, which setChecked() does not emit. Code can therefore move the tick
    // to match the show without running a command; only an actual use of the action does that.
    connect(m_disableAction, &QAction::triggered, this, &ControlActionManager::setRemoteControlEnabled);
    if (m_overrides)
        connect(m_overrides, &Video::DmxOverrides::enabledChanged, this, &ControlActionManager::onOverridesEnabledChanged);
}

ControlActionManager::~ControlActionManager()
{
    clearControlIndex();
}

// Null when the parent is not a widget.
QWidget* ControlActionManager::parentWidget() const
{
    return qobject_cast<QWidget*>(parent());
}

// --- patch status ---------------------------------------------------------------------------

void ControlActionManager::updatePatchStatus()
{
    // Gathers the protocols of every light and motion control into one mask, so an indicator is
    // lit as soon as a single control uses its protocol.
    int protocols = 0;
    Archive::ArrayIterator<ColourControl> light(Archive::iterate(COLOUR_CONTROL_ARRAY_ID));
    while (light.next())
        protocols |= light.current()->inputProtocol;
    Archive::ArrayIterator<MotionControl> motion(Archive::iterate(MOTION_CONTROL_ARRAY_ID));
    while (motion.next())
        protocols |= motion.current()->inputProtocol;
    // The global control counts only once it has a start address. Its protocol is kept in the
    // project properties, which is why a change of those also has to come through here.
    const auto global = Archive::getObject<ShowObjects::GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId);
    if (global && global->startAddress != 0)
        protocols |= int(projectProperties().globalControl.protocol);
    // Unset protocols (-1) would light every indicator.
    m_patchedProtocols = protocols & (Control::DMX | Control::ArtNet | Control::K2 | Control::sACN);
    emit updateControlStatus(statusOf(m_patchedProtocols));
}

// Answers from the mask of the last updatePatchStatus(), without walking the archive again.
InputStatus ControlActionManager::patchedProtocolFlags() const
{
    return statusOf(m_patchedProtocols);
}

void ControlActionManager::refreshControlStatus()
{
    updatePatchStatus();
}

// --- remote-control switch -------------------------------------------------------------------

void ControlActionManager::applyRemoteControlEnabled()
{
    // The stored flag says enabled and the action says disable, so the tick is always the opposite
    // of the flag. The status goes out with the mask already known; it is not worked out again
    // here.
    const bool enabled = projectProperties().enableRemoteControl;
    if (m_overrides)
        m_overrides->setRemoteControlEnabled(enabled);
    const QSignalBlocker block(m_disableAction);
    m_disableAction->setChecked(!enabled);
    emit updateControlStatus(statusOf(m_patchedProtocols));
}

void ControlActionManager::applyUnpatchedOutput()
{
    if (m_overrides)
        m_overrides->setUnpatchedEnabled(projectProperties().unpatchedDmxOverride);
}

void ControlActionManager::onProjectPropertiesChanged()
{
    applyRemoteControlEnabled();
    applyUnpatchedOutput();
    updatePatchStatus();
}

// The argument is the tick of the disable action, so true stores remote control as off. Clearing
// the flag makes this count as the operator's own choice, which the end of the overrides then
// leaves alone.
void ControlActionManager::setRemoteControlEnabled(bool disableChecked)
{
    m_switchedOffByOverrides = false;
    ArchiveCommands::execute(new SetRemoteControlEnabledCommand(!disableChecked));
}

// Switching the overrides on turns remote control off, and switching them off turns it back on
// only if this method had turned it off. If the operator had already disabled it, the first branch
// is skipped, the flag stays false and remote control remains off afterwards.
void ControlActionManager::onOverridesEnabledChanged(bool enabled)
{
    if (enabled && !m_disableAction->isChecked()) {
        // setChecked() does not trigger the action, so the command has to be run by the explicit
        // call that follows.
        m_disableAction->setChecked(true);
        setRemoteControlEnabled(true);
        // Must come after setRemoteControlEnabled(), which clears this flag.
        m_switchedOffByOverrides = true;
    } else if (!enabled && m_switchedOffByOverrides) {
        m_disableAction->setChecked(false);
        setRemoteControlEnabled(false);
        m_switchedOffByOverrides = false;
    }
}

void ControlActionManager::confirmDeleteAllControls()
{
    // No is the default: without one the box makes Yes the default, and Return would delete
    // every control.
    const auto answer = Pylon::Prompt::question(
        parentWidget(), tr("Delete All Controls"),
        tr("Are you sure you want to go ahead?\n\nThis will delete all Light Controls and Motion Controls in the patch."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        ArchiveCommands::execute(new DeleteAllControlsCommand());
}

// --- control index ---------------------------------------------------------------------------

std::map<uint32_t, int> ControlActionManager::workOutControlIndex()
{
    // Built from scratch and returned, leaving the stored index untouched so that
    // reindexControls() can compare the two. A fixture held by two controls ends up with the one
    // iterated last, since a later assignment overwrites the earlier.
    std::map<uint32_t, int> index;
    Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID));
    while (it.next())
        for (const uint64_t fixtureId : it.current()->controlledFixtures())
            index[uint32_t(fixtureId)] = int(it.current()->objectId());
    return index;
}

// Compares a fresh index with the stored one and sends settings only where something differs. A
// fixture that has lost its control is not in the fresh index, so nothing is sent to its device.
void ControlActionManager::reindexControls(const std::set<uint32_t>& changedControls)
{
    std::map<uint32_t, int> index = workOutControlIndex();
    // A device whose fixture is newly controlled, or whose control changed, gets its settings.
    for (const auto& entry : index) {
        // If fixture 7 moves from control 2 to control 3, its ids differ and it is renewed. If
        // fixture 8 stays with control 2, it is renewed only when 2 is among the changed controls.
        const auto before = m_controlIndex.find(entry.first);
        const bool renewed = before == m_controlIndex.end() || before->second != entry.second
                             || changedControls.count(uint32_t(entry.second));
        if (!renewed)
            continue;
        // A fixture that is not online is passed over here; onOnlineFixturesChanged() sends its
        // settings once it appears.
        if (const auto online = Archive::getObject<OnlineFixture>(ONLINE_FIXTURE_ARRAY_ID, int64_t(entry.first)))
            scheduleDeviceUpdate(*online, uint32_t(entry.second));
    }
    // Replaced only after the loop, which still needs the old entries.
    m_controlIndex = std::move(index);
}

void ControlActionManager::onColourControlsChanged(const Archive::ObjectChangeMap& changes)
{
    updatePatchStatus();
    // The id of a deleted control may be in this set too; it does no harm, as no entry of the
    // fresh index points to it.
    std::set<uint32_t> changed;
    for (const auto& entry : changes)
        changed.insert(entry.second.objectId);
    reindexControls(changed);
}

// No control itself has changed, so the set is empty and only fixtures that now map to a different
// control are sent settings.
void ControlActionManager::onGroupsChanged()
{
    reindexControls({});
}

void ControlActionManager::onOnlineFixturesChanged(const Archive::ObjectChangeMap& changes)
{
    for (const auto& entry : changes) {
        // A removed online fixture has no new object; the cast then gives null and the entry is
        // skipped.
        const auto* online = dynamic_cast<const OnlineFixture*>(entry.second.newObject.get());
        if (!online)
            continue;
        const auto found = m_controlIndex.find(entry.second.objectId);
        if (found == m_controlIndex.end())
            continue;
        // The index may still name a control that has since gone, so its existence is checked
        // before anything is scheduled.
        if (Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, found->second))
            scheduleDeviceUpdate(*online, uint32_t(found->second));
    }
}

// Clearing first makes every controlled fixture look new, so each one that is online gets its
// settings scheduled.
void ControlActionManager::rebuildControlIndex()
{
    m_controlIndex.clear();
    reindexControls({});
    m_featureIndex = workOutFeatureIndex(m_library);
    applyRemoteControlEnabled();
    applyUnpatchedOutput();
    updatePatchStatus();
}

// Notes for each fixture type which feature ids hold the DMX settings, so that a node's change can
// be matched to a setting by its type key alone.
std::map<FixtureTypeKey, ControlActionManager::FeatureIds> ControlActionManager::workOutFeatureIndex(
    const FixtureLibrary& library)
{
    std::map<FixtureTypeKey, FeatureIds> index;
    for (const auto& entry : library.templates()) {
        const FixtureTemplate& type = entry.second;
        FeatureIds& ids = index[entry.first];
        ids.dmxMode = type.dmxModes.modeFeatureId;
        ids.startAddress = type.dmxAddressFeatureId;
        ids.universe = type.dmxUniverseFeatureId;
        ids.hasPixelFlip = type.dmxModes.pixelFlipFeatureId.has_value();
        // An id of 255 stands for a feature the type lacks; sending and reading back both test for
        // it.
        ids.pixelFlip = type.dmxModes.pixelFlipFeatureId.value_or(255);
    }
    return index;
}

void ControlActionManager::onFixtureTypesChanged()
{
    // Only while a show is open: the index is empty without one.
    if (m_featureIndex.empty() && m_controlIndex.empty())
        return;
    // Worked out beside the old index, which stays in place until the loop has compared the two.
    std::map<FixtureTypeKey, FeatureIds> index = workOutFeatureIndex(m_library);
    // A controlled device whose type's features moved gets its control's settings where they
    // now are.
    for (const auto& [fixtureId, controlId] : m_controlIndex) {
        Archive::ObjectPtr holder;
        const Fixture* fixture = ShowLookup::fixture(fixtureId, holder);
        if (!fixture)
            continue;
        const auto before = m_featureIndex.find(fixture->fixTypeKey);
        const auto after = index.find(fixture->fixTypeKey);
        // Moved means that the type has appeared in or vanished from the library, or that it is in
        // both indexes with different ids. A type found in neither counts as unmoved.
        const bool moved = (before == m_featureIndex.end()) != (after == index.end())
                           || (after != index.end() && !(before->second == after->second));
        if (!moved)
            continue;
        if (const auto online = Archive::getObject<OnlineFixture>(ONLINE_FIXTURE_ARRAY_ID, int64_t(fixtureId)))
            scheduleDeviceUpdate(*online, uint32_t(controlId));
    }
    m_featureIndex = std::move(index);
}

// With both indexes empty, onFixtureTypesChanged() returns at once and controlForFixture() gives
// -1 for every fixture.
void ControlActionManager::clearControlIndex()
{
    m_controlIndex.clear();
    m_featureIndex.clear();
}

int ControlActionManager::controlForFixture(uint32_t fixtureId) const
{
    const auto it = m_controlIndex.find(fixtureId);
    return it == m_controlIndex.end() ? -1 : it->second;
}

// An unknown type gives a default FeatureIds, so callers cannot tell it from a type whose ids
// equal the defaults.
ControlActionManager::FeatureIds ControlActionManager::featureIds(const FixtureTypeKey& key) const
{
    const auto it = m_featureIndex.find(key);
    return it == m_featureIndex.end() ? FeatureIds() : it->second;
}

// --- devices ---------------------------------------------------------------------------------

void ControlActionManager::scheduleDeviceUpdate(const OnlineFixture& online, uint32_t controlId)
{
    Archive::ObjectPtr holder;
    const Fixture* fixture = ShowLookup::fixture(online.objectId(), holder);
    if (!fixture)
        return;
    // Copied by value, because the timer fires after this method has returned, when the holder is
    // gone and the online fixture may be too.
    const FixtureTypeKey key = fixture->fixTypeKey;
    const uint32_t nodeId = online.nodeId;
    QPointer<ControlActionManager> self(this);
    // A delay of 0 puts the send off until control is back in the event loop, so it does not run
    // inside the handler that asked for it. The control is read only then: the device gets its
    // latest settings, or nothing if the control has been deleted meanwhile.
    QTimer::singleShot(0, this, [self, key, nodeId, controlId] {
        if (self)
            self->sendControlToDevice(key, nodeId, controlId, false);
    });
}

// Sends at once and with force, unlike the scheduled updates, which go through the timer without
// it.
void ControlActionManager::sendDeviceSettings(int nodeId)
{
    if (!m_devices.fixtureForNode || nodeId < 0)
        return;
    const int32_t fixtureId = m_devices.fixtureForNode(int32_t(nodeId));
    // The negative case is caught before the cast, which would turn -1 into the valid-looking id
    // 4294967295.
    const auto indexed = fixtureId < 0 ? m_controlIndex.end() : m_controlIndex.find(uint32_t(fixtureId));
    if (indexed == m_controlIndex.end())
        return;
    Archive::ObjectPtr holder;
    if (const Fixture* fixture = ShowLookup::fixture(uint32_t(fixtureId), holder))
        sendControlToDevice(fixture->fixTypeKey, uint32_t(nodeId), uint32_t(indexed->second), true);
}

// Writes the start address, universe, DMX mode and pixel flip, each only if the fixture type has a
// feature for it. Does nothing when the control, the node, the type or the write function is
// missing.
void ControlActionManager::sendControlToDevice(const FixtureTypeKey& typeKey, uint32_t nodeId, uint32_t controlId,
                                               bool force)
{
    const auto control = Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, controlId);
    const auto node = Archive::getObject<Node>(NODE_ARRAY_ID, nodeId);
    if (!control || !node || !m_devices.writeFeature)
        return;
    const FixtureTemplate* type = m_library.findTemplate(typeKey);
    if (!type)
        return;
    // While this is set, syncColourControlsFromDevices() ignores node changes, so a write that
    // alters the node at once is not taken for an edit made at the device. Keep each write between
    // the two assignments.
    m_sending = true;
    if (type->dmxAddressFeatureId != 255)
        m_devices.writeFeature(node->address, type->dmxAddressFeatureId, bigEndian16(control->startAddress), force);
    // A control whose universe is 0 is sent as universe 1.
    if (type->dmxUniverseFeatureId != 255)
        m_devices.writeFeature(node->address, type->dmxUniverseFeatureId,
                               bigEndian16(control->inputUniverse == 0 ? 1 : control->inputUniverse), force);
    // Only a control in a fixture DMX mode has a mode value to send; for the other kinds the
    // device's own mode is left as it is.
    if (control->modeKind == Control::Colour::FixtureDmxMode && type->dmxModes.modeFeatureId != 255)
        m_devices.writeFeature(node->address, type->dmxModes.modeFeatureId, QByteArray(1, char(control->dmxModeValue)),
                               force);
    if (type->dmxModes.pixelFlipFeatureId)
        m_devices.writeFeature(node->address, *type->dmxModes.pixelFlipFeatureId,
                               QByteArray(1, char(control->pixelFlip ? 1 : 0)), force);
    m_sending = false;
}

// Turns settings changed at a device into edits of the control that drives it. The path runs from
// node to fixture to control, and a node that drops out at any step is skipped.
void ControlActionManager::syncColourControlsFromDevices(const Archive::ObjectChangeMap& changes)
{
    if (m_sending)
        return;
    for (const auto& entry : changes) {
        // A node that was just added or removed has only one of the two objects, and so no change
        // of value to read.
        const auto* before = dynamic_cast<const Node*>(entry.second.oldObject.get());
        const auto* after = dynamic_cast<const Node*>(entry.second.newObject.get());
        if (!before || !after)
            continue;
        const auto ids = m_featureIndex.find(after->typeKey);
        if (ids == m_featureIndex.end())
            continue;
        // A changed feature: both values known and different.
        auto changed = [&](uint8_t id) -> std::optional<QByteArray> {
            if (id == 255)
                return std::nullopt;
            // An empty value means not known yet. Going from empty to a first reading is therefore
            // no edit, while going from one known reading to another returns the new one.
            const QByteArray old = before->featureValue(id, false);
            const QByteArray now = after->featureValue(id, false);
            if (old.isEmpty() || now.isEmpty() || old == now)
                return std::nullopt;
            return now;
        };
        const auto mode = changed(ids->second.dmxMode);
        const auto start = changed(ids->second.startAddress);
        const auto universe = changed(ids->second.universe);
        const auto flip = ids->second.hasPixelFlip ? changed(ids->second.pixelFlip) : std::nullopt;
        if (!mode && !start && !universe && !flip)
            continue;
        if (!m_devices.fixtureForNode)
            continue;
        // A node without a fixture gives a negative id, and a fixture without a control is not in
        // the index; both end here.
        const int32_t fixtureId = m_devices.fixtureForNode(int32_t(entry.second.objectId));
        const auto indexed = fixtureId < 0 ? m_controlIndex.end() : m_controlIndex.find(uint32_t(fixtureId));
        if (indexed == m_controlIndex.end())
            continue;
        const uint32_t controlId = uint32_t(indexed->second);
        const auto control = Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, controlId);
        if (!control)
            continue;

        // The echo of our own write, a short or out-of-range value and a value the control
        // already holds are no edit. Each edit goes with what the operator reads if it is refused.
        QList<std::pair<ArchiveCommand*, QString>> edits;
        // The device's mode is followed only while the control itself is in a fixture DMX mode.
        // Reading the first byte is valid because changed() never returns an empty value.
        if (mode && control->modeKind == Control::Colour::FixtureDmxMode && uint8_t(mode->at(0)) != control->dmxModeValue) {
            // The command takes a set of controls, so the single one is passed as a set with one
            // bit.
            Pylon::bitvector set(MAX_N_COLOUR_CONTROLS);
            set.set(controlId);
            const Control::Colour::ExactMode taken{Control::Colour::FixtureDmxMode, uint8_t(mode->at(0)), true};
            edits.append({new SetColourControlModeCommand(set, taken), tr("DMX mode")});
        }
        const auto newStart = start ? readBigEndian16(*start) : std::nullopt;
        if (newStart && *newStart != control->startAddress)
            edits.append({new SetColourControlStartAddressCommand(controlId, *newStart), tr("DMX address")});
        const auto newUniverse = universe ? readBigEndian16(*universe) : std::nullopt;
        if (newUniverse && *newUniverse != control->inputUniverse) {
            // The permitted range depends on the control's protocol and includes both ends. A
            // universe outside it is dropped here without an edit or a log line.
            const auto range = Control::universeRange(uint32_t(control->inputProtocol));
            if (*newUniverse >= range.first && *newUniverse <= range.second)
                edits.append({new SetColourControlUniverseCommand(tr("Set Colour Control Universe"), controlId,
                                                                  *newUniverse),
                              tr("DMX universe")});
        }
        if (flip) {
            // Only a value that decodes to exactly 1 counts as flipped; any other value, or one
            // that cannot be decoded, counts as not flipped.
            const bool flipped = FixtureFeature::decodeValue(*flip) == std::optional<uint64_t>(1);
            if (flipped != control->pixelFlip)
                edits.append({new SetPixelFlipCommand(controlId, flipped), tr("pixel flip")});
        }
        // Each edit stands on its own, so one the control cannot take (a mode a mixed group
        // cannot be driven in) does not sink the others read in the same reply; the device
        // that made it is set back to what the control drives, not left out of step with its
        // neighbours, and the operator reads why in the log. An empty step would wipe the redo
        // stack for nothing.
        bool refused = false;
        // Runs the edits in the order gathered: mode, address, universe, flip. A refusal is noted
        // and the loop goes on.
        for (const auto& [edit, what] : edits) {
            if (!ArchiveCommands::execute(new MultiCommand(QStringLiteral("Edit Colour Control"), {edit}))) {
                const QString line = tr("Device %1: its light control cannot take the %2 set at the device, so the "
                                        "device is set back to the control's settings.")
                                         .arg(after->featureUInt16(false))
                                         .arg(what);
                // The text goes in as an argument and not as the format, so a percent sign in a
                // translation is printed as it stands.
                Pylon::logPrint(Pylon::LogNetworkWarning, "%s", line.toUtf8().constData());
                refused = true;
            }
        }
        // One send is enough however many edits were refused, as it writes all the settings. It
        // reads the control when the timer fires, so edits accepted in the loop above are already
        // included and stay in force.
        if (refused) {
            Archive::ObjectPtr holder;
            if (const Fixture* fixture = ShowLookup::fixture(uint32_t(fixtureId), holder)) {
                const FixtureTypeKey key = fixture->fixTypeKey;
                const uint32_t nodeId = entry.second.objectId;
                QPointer<ControlActionManager> self(this);
                QTimer::singleShot(0, this, [self, key, nodeId, controlId] {
                    if (self)
                        self->sendControlToDevice(key, nodeId, controlId, false);
                });
            }
        }
    }
}

// --- files -----------------------------------------------------------------------------------

void ControlActionManager::exportControlConfiguration(RemoteControl::ControlTab tab, const QString& showFilePath,
                                                      const QString& documentsFolder)
{
    // The work is done in RemoteControl; this class adds only the fixture library and the parent
    // window, which may be null.
    RemoteControl::exportControlConfigurationAs(tab, showFilePath, documentsFolder, m_library, parentWidget());
}

void ControlActionManager::importControlConfiguration(RemoteControl::ControlTab tab, const QString& documentsFolder)
{
    // The control index is not touched here: it changes only in reindexControls(),
    // rebuildControlIndex() and clearControlIndex().
    RemoteControl::importControlConfigurationFrom(tab, documentsFolder, m_library, parentWidget());
}
