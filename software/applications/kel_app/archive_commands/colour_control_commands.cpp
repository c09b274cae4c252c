/*
 * Carries out undoable edits of colour controls held in the Archive. The create and delete
 * commands keep what they took out so it can go back in, and the import command runs a create
 * command and a global-control command as one step. The property edits hold the requested value
 * and exchange it with the stored one, so the same redo() also serves as undo. Their validate()
 * therefore has to run while the command still holds the requested value, before redo() swaps it
 * out.
 */
#include "archive_commands/colour_control_commands.h"

#include "archive_commands/global_control_commands.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/control_targets.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/fixture_library/fixture_library.h"

#include "pylon_core/archive/archive.h"


using ShowObjects::ColourControl;
using ShowObjects::COLOUR_CONTROL_ARRAY_ID;
using ShowObjects::Control::Colour::ExactMode;

namespace {

// Read access for the validate() methods, which test the result for null before using it.
Archive::TypedObjectPtr<ColourControl> committedControl(uint32_t id)
{
    return Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, id);
}

// Write access for the redo() methods. Each of them skips a null result, which leaves the value
// held by the command as it was.
Archive::TypedObjectPtr<ColourControl> writableControl(uint32_t id)
{
    return Archive::objectCast<ColourControl>(Archive::modifyObject(COLOUR_CONTROL_ARRAY_ID, id));
}

void setMode(ColourControl& control, const ExactMode& mode)
{
    control.modeKind = mode.kind;
    // A mode without a DMX mode value leaves the control's earlier dmxModeValue in place rather
    // than resetting it.
    if (mode.hasDmxModeValue)
        control.dmxModeValue = mode.dmxModeValue;
}

}  // namespace

CreateColourControlsCommand::CreateColourControlsCommand(QList<ColourControlCreateInfo> infos)
    : ArchiveCommand(QObject::tr("Create Colour Controls")), m_infos(std::move(infos))
{
}

bool CreateColourControlsCommand::validate()
{
    const ControlCheck check = checkColourControlCreation(m_infos, Pylon::bitvector(ShowObjects::MAX_N_COLOUR_CONTROLS));
    return check.ok || refuse(QObject::tr("Create Controls"), refusalText(check, m_infos));
}

// The first run creates the controls and records their ids. A run after undo() puts back the very
// objects that were taken out instead of creating new ones, so the ids in m_created go on naming
// them.
void CreateColourControlsCommand::redo()
{
    if (!m_removed.empty()) {
        reinsertColourControls(m_removed);
        // Emptied so that a further run cannot insert the same objects twice; the next undo()
        // fills it afresh.
        m_removed.clear();
    } else if (m_created.isEmpty()) {
        m_created = createColourControls(m_infos);
    }
}

void CreateColourControlsCommand::undo() { m_removed = removeColourControls(m_created); }

DeleteColourControlsCommand::DeleteColourControlsCommand(const Pylon::bitvector& controls, bool clearGlobalControl)
    : ArchiveCommand(QObject::tr("Delete Colour Controls")), m_removal(controls), m_clearGlobal(clearGlobalControl)
{
}

void DeleteColourControlsCommand::swapGlobalStartAddress()
{
    if (!m_clearGlobal)
        return;
    const auto global = Archive::objectCast<ShowObjects::GlobalControl>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::GlobalControlId));
    // A swap serves both directions. With a start address of 101, redo() stores the initial 0 and
    // keeps 101; undo() puts 101 back and holds 0 again for the next redo().
    if (global)
        std::swap(global->startAddress, m_savedGlobalStart);
}

void DeleteColourControlsCommand::redo()
{
    m_removal.remove();
    swapGlobalStartAddress();
}

void DeleteColourControlsCommand::undo()
{
    m_removal.restore();
    swapGlobalStartAddress();
}

ImportColourControlsCommand::ImportColourControlsCommand(std::unique_ptr<CreateColourControlsCommand> create,
                                                         std::unique_ptr<ConfigureGlobalControlCommand> global)
    : ArchiveCommand(QObject::tr("Import Colour Controls")), m_create(std::move(create)), m_global(std::move(global))
{
}

ImportColourControlsCommand::~ImportColourControlsCommand() = default;

// Both parts are checked before either runs, and an absent part counts as valid. When the global
// part is refused, the create part is not asked, so it raises no refusal of its own.
bool ImportColourControlsCommand::validate()
{
    return (!m_global || m_global->validate()) && (!m_create || m_create->validate());
}

void ImportColourControlsCommand::redo()
{
    if (m_global)
        m_global->redo();
    if (m_create)
        m_create->redo();
}

void ImportColourControlsCommand::undo()
{
    if (m_global)
        m_global->undo();
    if (m_create)
        m_create->undo();
}

SetColourControlModeCommand::SetColourControlModeCommand(const Pylon::bitvector& controls, const ExactMode& mode)
    : ArchiveCommand(QObject::tr("Set Colour Control Mode"))
{
    // Each control gets its own entry although the mode is the same for all, because redo()
    // replaces the entry with that control's former mode, and those may differ.
    for (const uint64_t id : controls)
        m_modes[uint32_t(id)] = mode;
}

// One failing control refuses the whole selection, so a mode change is not applied to just some of
// the controls.
bool SetColourControlModeCommand::validate()
{
    // Besides refusing an empty selection, this keeps the begin() dereferences below valid.
    if (m_modes.empty())
        return false;
    const FixtureLibrary& library = FixtureLibrary::instance();
    const ShowObjects::DmxFootprintCalculator calculator(library);
    const ExactMode mode = m_modes.begin()->second;
    const auto first = committedControl(m_modes.begin()->first);
    if (!first)
        return false;
    const FixtureTypeKey firstType = first->fixtureTypeKey();
    for (const auto& entry : m_modes) {
        const auto control = committedControl(entry.first);
        if (!control)
            return false;
        const FixtureTemplate* type = control->fixtureTemplate(&library);
        // One dmxModeValue goes to the whole selection, so a DMX mode needs a value and the same
        // fixture type as the first control. The other kinds need a known fixture template that
        // has no DMX modes.
        if (mode.kind == ShowObjects::Control::Colour::FixtureDmxMode) {
            if (!(control->fixtureTypeKey() == firstType) || !mode.hasDmxModeValue)
                return false;
        } else if (!type || type->hasDmxModes()) {
            return false;
        }
        // The footprint is measured on a local copy carrying the new mode, so the committed
        // control stays untouched whatever the outcome.
        ColourControl probe = *control;
        setMode(probe, mode);
        // Virtual hook: it must run before the channel count, because a derived command's extra
        // settings can alter the footprint.
        prepareProbe(probe, entry.first);
        const std::optional<uint32_t> channels = calculator.forKind(mode.kind, probe);
        // A footprint that cannot be calculated is refused just like one that does not fit at the
        // control's present start address.
        if (!channels
            || !ShowObjects::dmxPatchFits(control->startAddress, mode.kind, uint32_t(control->inputProtocol), *channels, true))
            return false;
    }
    return true;
}

void SetColourControlModeCommand::redo()
{
    for (auto& entry : m_modes) {
        const auto control = writableControl(entry.first);
        if (!control)
            continue;
        // The old mode is read before it is overwritten and then takes the entry's place, so the
        // next call reverses this one.
        const ExactMode old = control->mode();
        setMode(*control, entry.second);
        entry.second = old;
    }
}

SetColourControlPixelMapModeCommand::SetColourControlPixelMapModeCommand(const Pylon::bitvector& controls, uint8_t modeKind,
                                                                         const ShowObjects::PixelMapMode& settings)
    : SetColourControlModeCommand(controls, ExactMode::of(modeKind))
{
    // Filled from the same ids as m_modes, so the lookup of the first settings id in validate()
    // finds its entry.
    for (const uint64_t id : controls)
        m_settings[uint32_t(id)] = settings;
}

// The patch check counts the segments the control will have, not the ones it has now.
void SetColourControlPixelMapModeCommand::prepareProbe(ColourControl& probe, uint32_t controlId) const
{
    const auto settings = m_settings.find(controlId);
    if (settings != m_settings.end())
        probe.setPixelMapMode(settings->second);
}

bool SetColourControlPixelMapModeCommand::validate()
{
    // The base check comes first: it covers the patch, with the new settings applied through
    // prepareProbe(), and guarantees that the controls exist.
    if (!SetColourControlModeCommand::validate() || m_settings.empty())
        return false;
    // Looking at one entry is enough, since the constructor gave every control the same kind.
    const uint8_t kind = m_modes.at(m_settings.begin()->first).kind;
    if (kind != ShowObjects::Control::Colour::Hybrid && kind != ShowObjects::Control::Colour::PixelMap)
        return false;
    for (const auto& entry : m_settings) {
        const auto control = committedControl(entry.first);
        const FixtureTemplate* type = control ? control->fixtureTemplate() : nullptr;
        if (!type || !type->supportsBuiltInPixelModes())
            return false;
    }
    return true;
}

// Replaces the base redo() rather than extending it, so mode and pixel settings change on the same
// opened object. The inherited undo() calls this version through virtual dispatch.
void SetColourControlPixelMapModeCommand::redo()
{
    for (auto& entry : m_settings) {
        const auto control = writableControl(entry.first);
        if (!control)
            continue;
        // Should a settings entry have no mode entry, one of kind None is added, so there is still
        // a place to keep the control's old mode for the way back.
        auto mode = m_modes.find(entry.first);
        if (mode == m_modes.end())
            mode = m_modes.emplace(entry.first, ExactMode::of(ShowObjects::Control::Colour::None)).first;
        const ExactMode oldMode = control->mode();
        setMode(*control, mode->second);
        mode->second = oldMode;
        const ShowObjects::PixelMapMode oldSettings = control->pixelMapMode();
        control->setPixelMapMode(entry.second);
        entry.second = oldSettings;
    }
}

SetColourControlInputUniverseCommand::SetColourControlInputUniverseCommand(uint32_t controlId, int32_t inputProtocol,
                                                                           uint16_t universe)
    : ArchiveCommand(QStringLiteral("Set Colour Control Input and Universe")), m_controlId(controlId),
      m_protocol(inputProtocol), m_universe(universe)
{
}

bool SetColourControlInputUniverseCommand::validate()
{
    const auto control = committedControl(m_controlId);
    if (!control)
        return false;
    const uint32_t first = control->inputUniverse;
    const uint32_t last = control->lastUniverse();
    const bool network = m_protocol == int32_t(ShowObjects::Control::ArtNet) || m_protocol == int32_t(ShowObjects::Control::sACN);
    // Only Art-Net and sACN may carry a patch that spans several universes; with another protocol
    // the control must lie within one.
    if (!network && first != last)
        return false;
    // Wide integers and both ends of the range: 16-bit arithmetic would wrap a patch
    // that runs past the last universe back to a small number.
    const auto range = ShowObjects::Control::universeRange(uint32_t(m_protocol));
    const int64_t newFirst = m_universe;
    // The span is kept when the first universe moves: a control on universes 3 to 5 moved to 10
    // ends at 5 + 10 - 3 = 12. Moved to 65535 it would end at 65537, which 16 bits would turn into
    // 1.
    const int64_t newLast = int64_t(last) + newFirst - int64_t(first);
    return newFirst >= int64_t(range.first) && newLast <= int64_t(range.second);
}

void SetColourControlInputUniverseCommand::redo()
{
    const auto control = writableControl(m_controlId);
    if (!control)
        return;
    // Protocol and universe change together, as validate() judged them as a pair; the members then
    // hold the former pair for the next run.
    std::swap(control->inputProtocol, m_protocol);
    std::swap(control->inputUniverse, m_universe);
}

template <typename T>
void EditColourControlCommand<T>::redo()
{
    const auto control = writableControl(m_controlId);
    if (!control)
        return;
    // The old value must be fetched before the setter runs, or there would be nothing left to
    // restore.
    const T old = m_getter(*control);
    m_setter(*control, m_value);
    m_value = old;
}

// redo() is defined in this source file and not in the header, so each value type in use needs an
// instantiation here; a command over another type would otherwise fail to link.
template class EditColourControlCommand<unsigned short>;
template class EditColourControlCommand<bool>;

namespace ColourControlFields {
// Free functions with exactly the Getter and Setter signatures, so that their addresses can be
// handed to EditColourControlCommand.
unsigned short startAddress(const ColourControl& c) { return c.startAddress; }
void setStartAddress(ColourControl& c, unsigned short value) { c.startAddress = value; }
unsigned short universe(const ColourControl& c) { return c.inputUniverse; }
void setUniverse(ColourControl& c, unsigned short value) { c.inputUniverse = value; }
bool pixelFlip(const ColourControl& c) { return c.pixelFlip; }
void setPixelFlip(ColourControl& c, bool value) { c.pixelFlip = value; }
}  // namespace ColourControlFields

SetColourControlStartAddressCommand::SetColourControlStartAddressCommand(uint32_t controlId, unsigned short startAddress)
    : EditColourControlCommand(QObject::tr("Set Colour Control Start Address"), controlId,
                               ColourControlFields::startAddress, ColourControlFields::setStartAddress, startAddress)
{
}

bool SetColourControlStartAddressCommand::validate()
{
    const auto control = committedControl(m_controlId);
    // m_value is still the requested address here; after redo() it would be the former one.
    return control && control->patchFitsAt(m_value);
}

SetColourControlUniverseCommand::SetColourControlUniverseCommand(const QString& text, uint32_t controlId, unsigned short universe)
    : EditColourControlCommand(text, controlId, ColourControlFields::universe, ColourControlFields::setUniverse, universe)
{
}

SetPixelFlipCommand::SetPixelFlipCommand(uint32_t controlId, bool pixelFlip)
    : EditColourControlCommand(QObject::tr("Set colour control pixel flip"), controlId, ColourControlFields::pixelFlip,
                               ColourControlFields::setPixelFlip, pixelFlip)
{
}

bool SetPixelFlipCommand::validate()
{
    const auto control = committedControl(m_controlId);
    // The answer depends on both the control's current mode and its fixture template, so it is
    // worked out from the committed control and not stored in the command.
    return control && ShowObjects::modeSupportsPixelFlip(control->modeKind, control->fixtureTemplate());
}
