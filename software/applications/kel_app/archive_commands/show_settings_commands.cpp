/*
 * Changes the show's project properties: preset locks, background image, plan display modes,
 * project options and the remote control switch. The validate methods read the committed object;
 * those for the image, the modes and the options refuse an edit that would change nothing. The
 * commands other than the preset lock swap their members with the project's fields, so after a run
 * they hold the previous values and the next run puts those back. The preset lock is told its
 * direction instead, keeps the earlier locks separately and also writes the working preset through
 * its record.
 */
#include "archive_commands/show_settings_commands.h"

#include "show_objects/objects/catalogue/show_types.h"

#include "pylon_core/archive/archive.h"

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <utility>

using namespace ShowObjects;

namespace {

// Read-only access, used by the validate methods so that checking an edit does not open the
// project for change.
Archive::TypedObjectPtr<const ProjectProperties> committedProject()
{
    return Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
}

Archive::TypedObjectPtr<ProjectProperties> projectForChange()
{
    return Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
}

// The plan modes that show the background image: the Setup plan's one, and the Live plan's
// from this one on.
constexpr uint8_t kBackgroundSetupMode = 1;
constexpr uint8_t kFirstBackgroundLiveMode = 5;

// The pointer leads into the given project and is good only as long as that object lives. Bits run
// from 0 to 3; any value other than 0, 1 or 2 gives the feature lock.
uint32_t *lockedField(ProjectProperties &project, int bit)
{
    switch (bit) {
    case 0: return &project.lockedGlobalPreset;
    case 1: return &project.lockedVideoPreset;
    case 2: return &project.lockedSetupPreset;
    default: return &project.lockedFeaturePreset;
    }
}

} // namespace

// ------------------------------------------------------------------------ preset lock

SetPresetLockedCommand::SetPresetLockedCommand(uint32_t presetId, uint8_t kinds, bool locked)
    : ArchiveCommand(QObject::tr("Set Preset Locked")), m_presetId(presetId), m_kinds(kinds), m_locked(locked)
{
    // Every kind this preset is already locked for changes with it.
    if (const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId)) {
        // lockedField needs a non-const project, so a copy is searched; nothing is written to it.
        ProjectProperties copy = *project;
        for (int bit = 0; bit < 4; ++bit) {
            // With kinds 1 asked for and the preset also held as the setup lock (bit 2), the mask
            // becomes 1 | 4 = 5, and unlocking then frees both.
            if (*lockedField(copy, bit) == presetId)
                m_kinds |= uint8_t(1u << bit);
        }
    }
    // Only locking carries a record of the preset's parts. For unlocking it stays null, and put()
    // touches nothing but the lock fields.
    if (locked) {
        m_record = std::make_unique<PresetPropertyRecord>();
        m_record->load(presetId);
    }
}

SetPresetLockedCommand::~SetPresetLockedCommand() = default;

bool SetPresetLockedCommand::validate()
{
    // Only the preset's existence is checked; locking one that is already locked still passes.
    return bool(Archive::getObject(CAPTURE_PRESET_ARRAY_ID, m_presetId));
}

void SetPresetLockedCommand::put(bool undo)
{
    // The first run applies the preset's genlock choice and internal rate, as a recall does;
    // undo and redo leave them as they are: they are set outside the history.
    const bool first = !m_ran;
    const auto project = projectForChange();
    for (int bit = 0; bit < 4; ++bit) {
        if (!(m_kinds & (1u << bit)))
            continue;
        // If the field holds 7 and preset 3 is locked, the first run keeps 7 and writes 3, undo
        // writes 7 and redo writes 3 again. Taking the held value on every run would make undo
        // store the 3 and lose the 7. Unlocking writes 0xFFFFFFFF, meaning no preset.
        uint32_t *field = lockedField(*project, bit);
        // The lock each kind had before, so that undo gives it back (another preset's, say).
        if (first)
            m_held[bit] = *field;
        *field = undo ? m_held[bit] : m_locked ? m_presetId : 0xFFFFFFFFu;
    }
    // `first` was read before this line, so the record below is still told correctly whether this
    // is the first run.
    m_ran = true;
    if (m_record)
        m_record->putIntoWorkingPreset(undo, !first);
}

// ------------------------------------------------------------------ background image

SetBackgroundImageSettingsCommand::SetBackgroundImageSettingsCommand(const QString &name, const QByteArray &image,
                                                                     double opacity,
                                                                     const BackgroundImageScale &scale)
    : ArchiveCommand(QCoreApplication::translate("SetBackgroundImageSettingsCommand", "Set Background Image Settings")),
      m_name(name), m_image(image), m_opacity(opacity), m_scale(scale)
{
}

bool SetBackgroundImageSettingsCommand::validate()
{
    const auto project = committedProject();
    if (!project)
        return false;
    if (project->backgroundImageName != m_name)
        return true;
    if (project->backgroundImageOpacity != m_opacity || !(project->backgroundImageScale == m_scale))
        return true;
    // The image bytes are compared last, so a difference in name, opacity or scale settles it
    // without going through them.
    return project->backgroundImage != m_image;
}

void SetBackgroundImageSettingsCommand::redo()
{
    const auto project = projectForChange();
    std::swap(project->backgroundImageName, m_name);
    std::swap(project->backgroundImage, m_image);
    std::swap(project->backgroundImageOpacity, m_opacity);
    std::swap(project->backgroundImageScale, m_scale);
    // A plan mode that shows the image falls back, in the same step, when the image goes: the
    // Setup plan to Blank, the Live plan to the whole frame with the fixtures overlaid.
    if (!m_ran && project->backgroundImage.isEmpty()) {
        // This looks at the project after the swaps, so the image tested is the new one. In mode 1
        // the member becomes 0 and is swapped in below, leaving 1 in the member for the next run.
        // In another mode it stays empty and no run of this command touches the mode.
        if (project->displayMode == kBackgroundSetupMode)
            m_displayMode = uint8_t(0);
        if (project->liveDisplayMode >= kFirstBackgroundLiveMode)
            m_liveDisplayMode = uint8_t(1);
    }
    m_ran = true;
    // The fallback is chosen on the first run only, but the swap happens on each run, so the mode
    // returns together with the image.
    if (m_displayMode)
        std::swap(project->displayMode, *m_displayMode);
    if (m_liveDisplayMode)
        std::swap(project->liveDisplayMode, *m_liveDisplayMode);
}

// ---------------------------------------------------------------------- display modes

SetDisplayModeCommand::SetDisplayModeCommand(uint8_t mode) : ArchiveCommand(QObject::tr("Set Display Mode")), m_mode(mode) {}

bool SetDisplayModeCommand::validate()
{
    const auto project = committedProject();
    return project && project->displayMode != m_mode;
}

// Going from mode 0 to 1 leaves 0 in m_mode, so running it again returns the project to 0.
void SetDisplayModeCommand::redo() { std::swap(projectForChange()->displayMode, m_mode); }

SetLiveDisplayModeCommand::SetLiveDisplayModeCommand(uint8_t mode)
    : ArchiveCommand(QObject::tr("Set Live Display Mode")), m_mode(mode)
{
}

bool SetLiveDisplayModeCommand::validate()
{
    const auto project = committedProject();
    return project && project->liveDisplayMode != m_mode;
}

void SetLiveDisplayModeCommand::redo() { std::swap(projectForChange()->liveDisplayMode, m_mode); }

// -------------------------------------------------------------------- project options

SetProjectOptionsCommand::SetProjectOptionsCommand(uint32_t k2MulticastAddress, uint8_t dmxLossBehaviour,
                                                   const QVector<EdidResolution> &edidResolutions,
                                                   bool unpatchedDmxOverride, uint32_t universeBoundaryBehaviour)
    : ArchiveCommand(QObject::tr("Set Project Options")), m_k2MulticastAddress(k2MulticastAddress),
      m_dmxLossBehaviour(dmxLossBehaviour), m_edidResolutions(edidResolutions),
      m_unpatchedDmxOverride(unpatchedDmxOverride), m_universeBoundaryBehaviour(universeBoundaryBehaviour)
{
}

// Options confirmed as the show holds them are no step.
bool SetProjectOptionsCommand::validate()
{
    const auto project = committedProject();
    if (!project)
        return false;
    const auto &edid = project->edidResolutions;
    // The sizes must be compared first: this form of std::equal reads as many elements from the
    // second list as the first one has. Order counts, and so does the flag of each resolution.
    const bool sameEdid = edid.size() == m_edidResolutions.size()
        && std::equal(edid.cbegin(), edid.cend(), m_edidResolutions.cbegin(),
                      [](const EdidResolution &a, const EdidResolution &b) { return a.sameIncludingFlag(b); });
    return !sameEdid || project->k2MulticastAddress != m_k2MulticastAddress
        || project->dmxLossBehaviour != m_dmxLossBehaviour || project->unpatchedDmxOverride != m_unpatchedDmxOverride
        || project->dmxUniverseBoundaryBehaviour != m_universeBoundaryBehaviour;
}

void SetProjectOptionsCommand::redo()
{
    const auto project = projectForChange();
    // std::swap takes two objects of the same type, so a field that changes type in
    // ProjectProperties needs its member here changed too. An option added to this command needs a
    // swap here and a comparison in validate(), or an edit of it alone would be refused.
    std::swap(project->k2MulticastAddress, m_k2MulticastAddress);
    std::swap(project->dmxLossBehaviour, m_dmxLossBehaviour);
    std::swap(project->edidResolutions, m_edidResolutions);
    std::swap(project->unpatchedDmxOverride, m_unpatchedDmxOverride);
    std::swap(project->dmxUniverseBoundaryBehaviour, m_universeBoundaryBehaviour);
}

SetRemoteControlEnabledCommand::SetRemoteControlEnabledCommand(bool enabled)
    : ArchiveCommand(QObject::tr("Enable/Disable Remote Control")), m_enabled(enabled)
{
}

// Afterwards m_enabled holds the earlier state, not the requested one; if both were equal, the
// swap changes nothing.
void SetRemoteControlEnabledCommand::redo() { std::swap(projectForChange()->enableRemoteControl, m_enabled); }
