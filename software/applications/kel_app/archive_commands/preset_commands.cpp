/*
 * Carries out the undoable steps on capture presets: editing, recalling and saving them, storing
 * colour targets, and setting fade, name, colour temperature, brightness and gamma. `validate`
 * turns down steps that cannot be made and, in most commands, those that would change nothing; it
 * also gathers colour targets that the step later writes. Some commands swap their members with
 * the show, so that a second run reverses the first, and others note on the first run what they
 * found and set that on undo. A merge keeps the older step's earlier values, so one undo goes back
 * to before both.
 */
#include "archive_commands/preset_commands.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/colour_target_services.h"
#include "archive_commands/fixture_command_support.h"
#include "archive_commands/show_settings_commands.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

#include <QObject>
#include <limits>
#include <utility>

using namespace ShowObjects;
using namespace FixtureCommandSupport;

namespace {

// Fade times travel as int64_t but are stored through a cast to int32_t, so the range is checked
// first: 2147483647 passes, 2147483648 does not.
bool fadeTimeFits(int64_t fadeTime) { return fadeTime >= 0 && fadeTime <= std::numeric_limits<int32_t>::max(); }

// Reads the committed state for the checks in `validate`; the steps themselves go through an
// object opened for change.
Archive::TypedObjectPtr<const CapturePreset> committedEditPreset()
{
    return Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
}

Archive::TypedObjectPtr<CapturePreset> presetForChange(uint32_t presetId)
{
    return Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, presetId));
}

// Which parts a record carries, by kind bit.
int carriedParts(const PresetPropertyRecord &record)
{
    // The bits run in the same order as the save mask: global and setup together give 1 + 4 = 5.
    return (record.global.carried ? 1 : 0) | (record.video.carried ? 2 : 0) | (record.setup.carried ? 4 : 0)
        | (record.feature.carried ? 8 : 0);
}

// The feature values of the devices: per device its number, type and the writable features it
// holds a value for.
FeatureCaptureProperties deviceFeatures(const Pylon::bitvector &devices)
{
    FeatureCaptureProperties result;
    for (const uint64_t id : devices) {
        const auto node = Archive::getObject<Node>(NODE_ARRAY_ID, int64_t(id));
        if (!node)
            continue;
        FixtureFeatureSet set;
        set.fixtureNumber = uint16_t(node->featureUInt16(false));
        set.type = node->typeKey;
        // A device whose type the library lacks still gets an entry, with no feature values in it.
        if (const FixtureTemplate *t = FixtureLibrary::instance().findTemplate(node->typeKey)) {
            for (const FixtureFeature &feature : t->features) {
                // Only features that can be both read and written are stored, since a recall has
                // to write them back.
                if (feature.access != FixtureFeature::Access_READ_WRITE)
                    continue;
                const QByteArray value = node->featureValue(feature.id, false);
                // A feature without a value is left out, so no empty value is stored for it.
                if (!value.isEmpty())
                    set.features.push_back({feature.id, value});
            }
        }
        result.fixtureFeatures.push_back(set);
    }
    return result;
}

} // namespace

// ------------------------------------------------------------ configure and recall

ConfigureEditPresetCommand::ConfigureEditPresetCommand(const std::optional<GlobalScreenProperties> &global,
                                                       const std::optional<VideoCaptureProperties> &video,
                                                       const std::optional<SetupCaptureProperties> &setup,
                                                       const std::optional<FeatureCaptureProperties> &feature,
                                                       int64_t fadeTime, MergeKey key)
    : ArchiveCommand(QObject::tr("Configure Properties")), m_key(key)
{
    // A part not given stays uncarried and is left alone by the step; it is not cleared. The
    // record's preset ids keep 0xFFFFFFFF, so an edit also ends the recalled-preset indication of
    // the parts it carries.
    if (global)
        m_record.global.carry(*global);
    if (video)
        m_record.video.carry(*video);
    if (setup)
        m_record.setup.carry(*setup);
    if (feature)
        m_record.feature.carry(*feature);
    m_record.fadeTime = fadeTime;
}

// An edit that leaves every value as the show holds it is no step.
bool ConfigureEditPresetCommand::validate()
{
    // A new fade time alone is not enough: without a carried part the step is refused.
    return m_record.hasParts() && fadeTimeFits(m_record.fadeTime) && m_record.changesWorkingPreset();
}

// The genlock choice and the internal rate are no part of an edit's step.
void ConfigureEditPresetCommand::redo() { m_record.putIntoWorkingPreset(false, true); }

void ConfigureEditPresetCommand::undo() { m_record.putIntoWorkingPreset(true, true); }

bool ConfigureEditPresetCommand::mergeWith(const QUndoCommand *other)
{
    // Only over the same parts: the older record holds old values for those alone.
    const auto *newer = dynamic_cast<const ConfigureEditPresetCommand *>(other);
    if (!newer || !m_key.merges(newer->m_key) || carriedParts(newer->m_record) != carriedParts(m_record))
        return false;
    // Joins the changes each record noted as it ran, so this step's undo covers both and its redo
    // ends at the newer values.
    m_record.mergeNewer(newer->m_record);
    return true;
}

RecallPresetCommand::RecallPresetCommand(uint32_t presetId) : ArchiveCommand(QObject::tr("Recall preset"))
{
    // The stored preset is copied here, at construction, so a later save into it does not alter
    // what a redo recalls. A missing preset leaves the record without parts, which `validate`
    // refuses.
    m_record.load(presetId);
}

bool RecallPresetCommand::validate() { return m_record.hasParts() && fadeTimeFits(m_record.fadeTime); }

// A recall takes the stored genlock choice and internal rate; its undo and redo leave the
// operator's later choice of them alone.
void RecallPresetCommand::redo() { m_record.putIntoWorkingPreset(false, !ArchiveCommands::isFirstExecution()); }

void RecallPresetCommand::undo() { m_record.putIntoWorkingPreset(true, true); }

// ------------------------------------------------------------------------------ save

SavePresetCommand::SavePresetCommand(uint32_t presetId, const QString &name, int64_t fadeTime, int mask,
                                     const Pylon::bitvector &devices)
    : ArchiveCommand(QObject::tr("Record Preset")), m_presetId(presetId), m_name(name), m_fadeTime(fadeTime),
      m_mask(mask), m_devices(devices)
{
}

SavePresetCommand::~SavePresetCommand() = default;

bool SavePresetCommand::validate()
{
    // Preset 0 is the working state, not a stored preset: saving into it would clear the parts
    // not saved and put back the whole working state on Undo.
    return m_presetId != 0 && fadeTimeFits(m_fadeTime) && bool(Archive::getObject(CAPTURE_PRESET_ARRAY_ID, m_presetId));
}

// The first run creates the lock command inside `exchange`, so it can only be looked for
// afterwards. On a redo the same lock command runs again.
void SavePresetCommand::redo()
{
    exchange(false);
    if (m_lock)
        m_lock->redo();
}

void SavePresetCommand::undo()
{
    // The lock went last, so it comes back first: both change recalled-preset ids.
    if (m_lock)
        m_lock->undo();
    exchange(true);
}

// Serves redo and undo alike: name, fade time and parts trade places with the members, so each run
// leaves there what the next one needs. The first run takes the new parts from the edit preset and
// the devices, later runs take them from the members. `undo` matters only for the recalled-preset
// ids.
void SavePresetCommand::exchange(bool undo)
{
    const auto target = presetForChange(m_presetId);
    QString name = target->name();
    target->setName(m_name);
    m_name = name;
    const int64_t fade = target->fadeTime();
    target->setFadeTime(int32_t(m_fadeTime));
    m_fadeTime = fade;

    // The target's old parts are copied before anything overwrites them, and held in locals
    // because the later runs still read the members below.
    const auto copy = [](const auto *part) { return part ? std::make_optional(*part) : std::nullopt; };
    auto global = copy(target->getGlobalProperties());
    auto video = copy(target->getVideoProperties());
    auto setup = copy(target->getSetupProperties());
    auto feature = copy(target->getFeatureProperties());

    const auto info = Archive::objectCast<ActivePresetInfo>(Archive::modifyObject(SINGLETON_ARRAY_ID, ActivePresetInfoId));
    // The order must match the mask bits, as the index into this array is also the bit number.
    uint32_t *ids[4] = {&info->globalPropsPresetId, &info->videoPropsPresetId, &info->setupPropsPresetId,
                        &PresetPropertyRecord::activeFeaturePresetId()};
    if (ArchiveCommands::isFirstExecution()) {
        // Read before `place` changes them, both for undo and for the comparison with the target's
        // id below.
        for (int bit = 0; bit < 4; ++bit)
            m_savedIds[bit] = *ids[bit];
        // The edit preset as this step's context sees it; null is handled by the `edit &&` tests.
        const auto edit = Archive::objectCast<CapturePreset>(Archive::getContextObject(CAPTURE_PRESET_ARRAY_ID, 0));
        // A part in the mask names the target as its recalled preset. A part outside the mask is
        // cleared from the target, and if the target was its recalled preset the indication goes
        // too. Saving with mask 5 into preset 7 clears the video part; a video id of 7 becomes
        // 0xFFFFFFFF, while a video id of 3 stays.
        const auto place = [&](int bit, bool present, auto set, auto clear) {
            if (m_mask & (1 << bit)) {
                if (present)
                    set();
                *ids[bit] = m_presetId;
            } else {
                clear();
                if (m_savedIds[bit] == m_presetId)
                    *ids[bit] = 0xFFFFFFFFu;
            }
        };
        place(0, edit && edit->getGlobalProperties(), [&] { target->setGlobalProperties(*edit->getGlobalProperties()); },
              [&] { target->clearGlobalProperties(); });
        place(1, edit && edit->getVideoProperties(), [&] { target->setVideoProperties(*edit->getVideoProperties()); },
              [&] { target->clearVideoProperties(); });
        place(2, edit && edit->getSetupProperties(), [&] { target->setSetupProperties(*edit->getSetupProperties()); },
              [&] { target->clearSetupProperties(); });
        // Feature values come from the chosen devices, not from the edit preset, so this part
        // always counts as present.
        place(3, true, [&] { target->setFeatureProperties(deviceFeatures(m_devices)); },
              [&] { target->clearFeatureProperties(); });
        // Saving a locked preset locks it again for the saved parts, with what was just written.
        if (const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId)) {
            const uint32_t locked[] = {project->lockedGlobalPreset, project->lockedVideoPreset,
                                       project->lockedSetupPreset, project->lockedFeaturePreset};
            // One match among the four locked ids is enough. The command is only made here; `redo`
            // runs it after the exchange, when the target already holds the new parts.
            if (std::find(std::begin(locked), std::end(locked), m_presetId) != std::end(locked))
                m_lock = std::make_unique<SetPresetLockedCommand>(m_presetId, uint8_t(m_mask), true);
        }
        // Recorded before the lock runs, so these are the ids set by the save alone; those the
        // lock changes are its own to undo.
        for (int bit = 0; bit < 4; ++bit)
            m_setIds[bit] = *ids[bit];
    } else {
        // An empty member means the target had no such part, so it is removed again.
        const auto restore = [&](const auto &part, auto set, auto clear) {
            if (part)
                set(*part);
            else
                clear();
        };
        restore(m_global, [&](const auto &p) { target->setGlobalProperties(p); }, [&] { target->clearGlobalProperties(); });
        restore(m_video, [&](const auto &p) { target->setVideoProperties(p); }, [&] { target->clearVideoProperties(); });
        restore(m_setup, [&](const auto &p) { target->setSetupProperties(p); }, [&] { target->clearSetupProperties(); });
        restore(m_feature, [&](const auto &p) { target->setFeatureProperties(p); }, [&] { target->clearFeatureProperties(); });
        for (int bit = 0; bit < 4; ++bit) {
            // An id the save did not change keeps whatever was named since. With 3 saved and 7
            // set, undo names 3 and redo 7.
            if (m_savedIds[bit] != m_setIds[bit])
                *ids[bit] = undo ? m_savedIds[bit] : m_setIds[bit];
        }
    }
    // Only now may the members be replaced: they hold what this run took out, ready for the
    // opposite run.
    m_global = std::move(global);
    m_video = std::move(video);
    m_setup = std::move(setup);
    m_feature = std::move(feature);
}

// ---------------------------------------------------------------------- colour targets

SaveColourTargetsCommand::SaveColourTargetsCommand(MergeKey key)
    : ArchiveCommand(QObject::tr("Set Colour Targets")), m_key(key)
{
}

namespace {

// The targets the devices have, as the show stores them: the white comes from the temperature.
std::map<ColourTargetKey, ColourGamut> currentTargetsToStore()
{
    std::map<ColourTargetKey, ColourGamut> out;
    for (const auto &entry : ColourTargetServices::current().currentTargets()) {
        ColourGamut target = entry.second;
        // With the white zeroed, two readings that differ in white alone give the same map and so
        // compare as equal.
        target.whiteX = 0;
        target.whiteY = 0;
        out[entry.first] = target;
    }
    return out;
}

} // namespace

bool SaveColourTargetsCommand::validate()
{
    const auto lookup = Archive::getObject<ColourTargetLookup>(SINGLETON_ARRAY_ID, ColourTargetLookupId);
    // Without the lookup object there is nowhere to store the targets.
    if (!lookup)
        return false;
    // `redo` writes what is gathered here, so `validate` has to run before it.
    m_targets = currentTargetsToStore();
    // Targets the show holds already make no step.
    return lookup->targets != m_targets;
}

bool SaveColourTargetsCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = dynamic_cast<const SaveColourTargetsCommand *>(other);
    // Nothing is copied from the newer step: once run, this command's `m_targets` holds the
    // targets from before it, which is what the joined step must give back, and the show already
    // holds the newer ones.
    return newer && m_key.merges(newer->m_key);
}

void SaveColourTargetsCommand::redo()
{
    const auto lookup =
        Archive::objectCast<ColourTargetLookup>(Archive::modifyObject(SINGLETON_ARRAY_ID, ColourTargetLookupId));
    // The swap leaves the replaced targets in `m_targets`, so running it again restores them.
    std::swap(lookup->targets, m_targets);
}

// ------------------------------------------------------------------------ fade, name

SetCaptureFadeCommand::SetCaptureFadeCommand(uint32_t presetId, int64_t fadeTime)
    : ArchiveCommand(QObject::tr("Set Preset Fade Time")), m_presetId(presetId), m_fadeTime(fadeTime)
{
}

bool SetCaptureFadeCommand::validate()
{
    // The fade the preset already has makes no step.
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, m_presetId);
    return fadeTimeFits(m_fadeTime) && !(preset && preset->fadeTime() == m_fadeTime);
}

void SetCaptureFadeCommand::redo()
{
    const auto preset = presetForChange(m_presetId);
    // The replaced fade is kept for the next run: 500 replaced by 2000 leaves 500 in `m_fadeTime`,
    // and a second run trades them back.
    const int64_t fade = preset->fadeTime();
    preset->setFadeTime(int32_t(m_fadeTime));
    m_fadeTime = fade;
}

SetCaptureNameCommand::SetCaptureNameCommand(uint32_t presetId, const QString &name)
    : ArchiveCommand(QObject::tr("Rename Preset")), m_presetId(presetId), m_name(name)
{
}

bool SetCaptureNameCommand::validate()
{
    // The name the preset already has makes no step.
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, m_presetId);
    return !(preset && preset->name() == m_name);
}

void SetCaptureNameCommand::redo()
{
    const auto preset = presetForChange(m_presetId);
    // The old name goes into `m_name`, so the next run puts it back.
    const QString name = preset->name();
    preset->setName(m_name);
    m_name = name;
}

// -------------------------------------------------------------------- global colour

SetGlobalColourTempCommand::SetGlobalColourTempCommand(uint16_t colourTemp, MergeKey key)
    : ArchiveCommand(QObject::tr("Set Colour Temperature")), m_colourTemp(colourTemp), m_key(key)
{
}

bool SetGlobalColourTempCommand::validate()
{
    const auto preset = committedEditPreset();
    // A missing preset or global part counts as temperature 0. An equal temperature ends the check
    // here, so differing colour targets alone make no step.
    const uint16_t current = preset && preset->getGlobalProperties() ? preset->getGlobalProperties()->colourTemp : 0;
    if (current == m_colourTemp)
        return false;
    const auto lookup = Archive::getObject<ColourTargetLookup>(SINGLETON_ARRAY_ID, ColourTargetLookupId);
    if (lookup) {
        auto targets = currentTargetsToStore();
        // Left empty if the stored targets already match, and `put` then does not open the lookup
        // at all.
        if (lookup->targets != targets)
            m_targets = std::move(targets);
    }
    return true;
}

// Serves redo and undo. It changes a copy of the present global part, so the other fields keep
// what live input has set since.
void SetGlobalColourTempCommand::put(bool undo)
{
    const bool first = ArchiveCommands::isFirstExecution();
    const auto preset = editPresetForChange();
    const GlobalScreenProperties *global = preset->getGlobalProperties();
    // Noted on the first run only; on a redo the value found may come from later live input.
    if (first && global)
        m_before = global->colourTemp;
    // A working preset without a global part had nothing for the step to set.
    if (global && m_before) {
        GlobalScreenProperties changed = *global;
        changed.colourTemp = undo ? *m_before : m_colourTemp;
        preset->setGlobalProperties(changed);
    }
    if (m_targets) {
        const auto lookup =
            Archive::objectCast<ColourTargetLookup>(Archive::modifyObject(SINGLETON_ARRAY_ID, ColourTargetLookupId));
        if (lookup) {
            if (first)
                m_targetsBefore = lookup->targets;
            // The target map is replaced whole in either direction, unlike the single field above.
            lookup->targets = undo ? m_targetsBefore : *m_targets;
        }
    }
    // Also reached when there was no global part to set.
    setRecalledPresetForStep(RecalledPreset::Global, m_savedPresetId, undo);
}

bool SetGlobalColourTempCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = dynamic_cast<const SetGlobalColourTempCommand *>(other);
    if (!newer || !m_key.merges(newer->m_key))
        return false;
    // The merged step sets what the newer part set; undone, it gives back what was there
    // before its first part (the targets included).
    m_colourTemp = newer->m_colourTemp;
    // Only if the older step found no global part does the newer step's earlier value stand in.
    if (!m_before)
        m_before = newer->m_before;
    mergeRecalledPreset(m_savedPresetId, newer->m_savedPresetId);
    if (newer->m_targets) {
        // If the older step left the targets alone, the state before the joined step is what the
        // newer one found; otherwise the older one's finding stays.
        if (!m_targets)
            m_targetsBefore = newer->m_targetsBefore;
        m_targets = newer->m_targets;
    }
    return true;
}

SetGlobalGammaAndBrightnessCommand::SetGlobalGammaAndBrightnessCommand(uint8_t maxBrightness, int32_t gammaCurve,
                                                                       MergeKey key)
    : ArchiveCommand(QObject::tr("Set Brightness and Gamma")), m_maxBrightness(maxBrightness),
      m_gammaCurve(gammaCurve), m_key(key)
{
}

bool SetGlobalGammaAndBrightnessCommand::validate()
{
    const auto preset = committedEditPreset();
    const GlobalScreenProperties *global = preset ? preset->getGlobalProperties() : nullptr;
    // Without a global part the curve counts as -1, so choosing curve 0 is still seen as a change.
    // A curve that stays the same is not looked up below, so brightness can be changed on its own.
    const int32_t curve = global ? int32_t(global->gammaCurve) : -1;
    const uint8_t brightness = global ? global->maxBrightness : 0;
    // A curve the show does not have is no curve to choose: the panels would read it as curve 0.
    if (global && curve != m_gammaCurve
        && (m_gammaCurve < 0 || !Archive::getObject(GAMMA_ARRAY_ID, uint32_t(m_gammaCurve))))
        return false;
    return curve != m_gammaCurve || brightness != m_maxBrightness;
}

// Sets only the values that differed on the first run, on a copy of the present part. If just the
// brightness differed, a curve chosen by live input since then survives undo and redo.
void SetGlobalGammaAndBrightnessCommand::put(bool undo)
{
    const auto preset = editPresetForChange();
    const GlobalScreenProperties *global = preset->getGlobalProperties();
    if (ArchiveCommands::isFirstExecution() && global) {
        m_before = std::make_pair(global->maxBrightness, global->gammaCurve);
        m_brightnessChanged = global->maxBrightness != m_maxBrightness;
        // The flags are kept per value, because one step may change either or both.
        m_curveChanged = global->gammaCurve != uint32_t(m_gammaCurve);
    }
    // A working preset without a global part had nothing for the step to set.
    if (global && m_before) {
        GlobalScreenProperties changed = *global;
        if (m_brightnessChanged)
            changed.maxBrightness = undo ? m_before->first : m_maxBrightness;
        if (m_curveChanged)
            changed.gammaCurve = undo ? m_before->second : uint32_t(m_gammaCurve);
        preset->setGlobalProperties(changed);
    }
    setRecalledPresetForStep(RecalledPreset::Global, m_savedPresetId, undo);
}

bool SetGlobalGammaAndBrightnessCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = dynamic_cast<const SetGlobalGammaAndBrightnessCommand *>(other);
    if (!newer || !m_key.merges(newer->m_key))
        return false;
    // The merged step sets what the newer part set; undone, each value as it was before the
    // first part that changed it.
    m_maxBrightness = newer->m_maxBrightness;
    m_gammaCurve = newer->m_gammaCurve;
    if (!m_before)
        m_before = newer->m_before;
    else if (newer->m_before) {
        // Where the older step did not change a value, the newer step's finding is the right one
        // to go back to. If the older step took brightness from 80 to 90, live input then moved
        // the curve from 2 to 3 and the newer step set curve 5, undo gives brightness 80 and curve
        // 3.
        if (!m_brightnessChanged)
            m_before->first = newer->m_before->first;
        if (!m_curveChanged)
            m_before->second = newer->m_before->second;
    }
    // Joined only after the tests above, which need the older step's own flags.
    m_brightnessChanged = m_brightnessChanged || newer->m_brightnessChanged;
    mergeRecalledPreset(m_savedPresetId, newer->m_savedPresetId);
    m_curveChanged = m_curveChanged || newer->m_curveChanged;
    return true;
}
