/*
 * Moves the parts of a capture preset between a record and the edit preset, along with the fade
 * time and the ids naming each part's recalled preset. There are two ways in:
 * `swapWithWorkingPreset` trades values, so a second run reverses the first, while
 * `putIntoWorkingPreset` notes on its first run which fields changed and afterwards sets those
 * alone. `mergeNewer` joins the notes of two records that have both been put in. Three of the ids
 * lie in `ActivePresetInfo`, the feature part's in a static that all records share.
 */
#include "archive_commands/operations/preset_property_record.h"

#include "show_objects/objects/catalogue/show_types.h"

#include "pylon_core/archive/archive.h"

#include <atomic>
#include <functional>
#include <utility>

using namespace ShowObjects;

namespace {

template <typename T, typename Get, typename Set, typename Clear>
void exchangePart(PresetPart<T> &part, CapturePreset &preset, Get get, Set set, Clear clear, uint32_t &recordId,
                  uint32_t &activeId)
{
    if (!part.carried)
        return;
    const T *current = (preset.*get)();
    // Copied before the set or clear below, which may overwrite what `current` points to.
    std::optional<T> before = current ? std::optional<T>(*current) : std::nullopt;
    if (part.value)
        (preset.*set)(*part.value);
    else
        (preset.*clear)();
    part.value = std::move(before);
    std::swap(recordId, activeId);
}

// On the first run notes the difference between the present part and the carried one; every run
// then works out the wanted part from those notes and the present part. `adjust` fixes fields that
// must keep their live value.
template <typename T, typename Get, typename Set, typename Clear>
void putPart(PresetPart<T> &part, CapturePreset &preset, Get get, Set set, Clear clear, bool first, bool undo,
             uint32_t recordId, uint32_t &idBefore, uint32_t &activeId, const std::function<void(T &)> &adjust = {})
{
    if (!part.carried)
        return;
    const T *current = (preset.*get)();
    if (first) {
        std::optional<T> after = part.value;
        // Adjusted before the note, so a field that keeps its live value compares equal and is not
        // recorded as changed.
        if (after && adjust)
            adjust(*after);
        part.changes.note(current ? std::optional<T>(*current) : std::nullopt, after);
        idBefore = activeId;
    }
    std::optional<T> wanted = part.changes.applied(current, undo);
    // Needed again on later runs: a part set whole comes from the notes, with the values the
    // adjusted fields had then.
    if (wanted && adjust)
        adjust(*wanted);
    if (wanted)
        (preset.*set)(*wanted);
    else if (current)
        (preset.*clear)();
    // The recalled preset the step found named already is no field it changed.
    if (idBefore != recordId)
        activeId = undo ? idBefore : recordId;
}

} // namespace

// Hands out a reference that the exchanges here and the save command write through directly, as
// this id is not part of an object opened for change. 0xFFFFFFFF stands for no recalled preset.
uint32_t &PresetPropertyRecord::activeFeaturePresetId()
{
    static uint32_t id = 0xFFFFFFFFu;
    return id;
}

namespace {

std::atomic<uint64_t> g_featurePartExchanges{0};

} // namespace

uint64_t PresetPropertyRecord::featurePartExchanges() { return g_featurePartExchanges.load(); }

void PresetPropertyRecord::load(uint32_t presetId)
{
    // Inside a change context (a save that locks the preset it wrote) the context's view.
    const Archive::Database &database = Archive::getDatabase(0);
    const auto preset = Archive::objectCast<CapturePreset>(database.hasContext()
                                                               ? Archive::getContextObject(CAPTURE_PRESET_ARRAY_ID, presetId)
                                                               : Archive::getObject(CAPTURE_PRESET_ARRAY_ID, presetId));
    if (!preset)
        return;
    // Taken even if the preset holds no part; an id is taken only for a part that is there, so the
    // other ids stay at 0xFFFFFFFF.
    fadeTime = preset->fadeTime();
    if (const auto *part = preset->getGlobalProperties()) {
        global.carry(*part);
        globalPresetId = presetId;
    }
    if (const auto *part = preset->getVideoProperties()) {
        video.carry(*part);
        videoPresetId = presetId;
    }
    if (const auto *part = preset->getSetupProperties()) {
        setup.carry(*part);
        setupPresetId = presetId;
    }
    if (const auto *part = preset->getFeatureProperties()) {
        feature.carry(*part);
        featurePresetId = presetId;
    }
}

namespace {

// Compares field by field. A field missing from this list would make an edit of it alone look like
// no change.
bool sameVideo(const VideoCaptureProperties &a, const VideoCaptureProperties &b)
{
    return a.sourceType == b.sourceType && a.input == b.input && a.settings == b.settings
        && a.activeArea == b.activeArea && a.inputArea == b.inputArea && a.scalerAspect == b.scalerAspect
        && a.brightness == b.brightness && a.contrast == b.contrast && a.lowlight == b.lowlight && a.gain == b.gain
        && a.hue == b.hue && a.saturation == b.saturation && a.sharpness == b.sharpness && a.tint == b.tint
        && a.genlock == b.genlock && a.frameRate == b.frameRate;
}

template <typename T, typename Same>
bool partChanges(const PresetPart<T> &part, const T *current, Same same)
{
    if (!part.carried)
        return false;
    // Where one side is absent, only presence counts: a part carried as absent is a change if the
    // preset has one, and none if it has not.
    if (!part.value || !current)
        return bool(part.value) != bool(current);
    return !same(*part.value, *current);
}

} // namespace

bool PresetPropertyRecord::changesWorkingPreset() const
{
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    // With no edit preset to compare with, the answer is yes, so the step is not dropped as an
    // empty one.
    if (!preset)
        return true;
    const auto equal = [](const auto &a, const auto &b) { return a == b; };
    return fadeTime != preset->fadeTime() || partChanges(global, preset->getGlobalProperties(), equal)
        || partChanges(video, preset->getVideoProperties(), sameVideo)
        || partChanges(setup, preset->getSetupProperties(), equal)
        || partChanges(feature, preset->getFeatureProperties(), equal);
}

void PresetPropertyRecord::swapWithWorkingPreset(bool keepGenlock)
{
    const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
    const auto info = Archive::objectCast<ActivePresetInfo>(Archive::modifyObject(SINGLETON_ARRAY_ID, ActivePresetInfoId));
    const VideoCaptureProperties *currentVideo = preset->getVideoProperties();
    // Must come before the video exchange, which writes `video.value` into the preset. It needs
    // both sides: without a current video part there are no live values to keep.
    if (keepGenlock && video.carried && video.value && currentVideo) {
        video.value->genlock = currentVideo->genlock;
        video.value->frameRate = currentVideo->frameRate;
    }
    exchangePart(global, *preset, &CapturePreset::getGlobalProperties, &CapturePreset::setGlobalProperties,
                 &CapturePreset::clearGlobalProperties, globalPresetId, info->globalPropsPresetId);
    exchangePart(video, *preset, &CapturePreset::getVideoProperties, &CapturePreset::setVideoProperties,
                 &CapturePreset::clearVideoProperties, videoPresetId, info->videoPropsPresetId);
    exchangePart(setup, *preset, &CapturePreset::getSetupProperties, &CapturePreset::setSetupProperties,
                 &CapturePreset::clearSetupProperties, setupPresetId, info->setupPropsPresetId);
    exchangePart(feature, *preset, &CapturePreset::getFeatureProperties, &CapturePreset::setFeatureProperties,
                 &CapturePreset::clearFeatureProperties, featurePresetId, activeFeaturePresetId());
    if (feature.carried)
        ++g_featurePartExchanges;
    // The fade time is exchanged whichever parts are carried, and the narrowing cast relies on the
    // caller having checked its range.
    const int64_t fade = preset->fadeTime();
    preset->setFadeTime(int32_t(fadeTime));
    fadeTime = fade;
}

void PresetPropertyRecord::putIntoWorkingPreset(bool undo, bool keepGenlock)
{
    const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
    const auto info = Archive::objectCast<ActivePresetInfo>(Archive::modifyObject(SINGLETON_ARRAY_ID, ActivePresetInfoId));
    // The record itself remembers whether it was put in, so its notes are made once; noting again
    // on a redo would take later live input for the state before the step.
    const bool first = !m_put;
    m_put = true;
    std::function<void(VideoCaptureProperties &)> keep;
    if (const VideoCaptureProperties *currentVideo = preset->getVideoProperties(); keepGenlock && currentVideo) {
        // Captures the two values, not the pointer, because the video part is replaced while this
        // function runs.
        keep = [genlock = currentVideo->genlock, rate = currentVideo->frameRate](VideoCaptureProperties &video) {
            video.genlock = genlock;
            video.frameRate = rate;
        };
    }
    putPart(global, *preset, &CapturePreset::getGlobalProperties, &CapturePreset::setGlobalProperties,
            &CapturePreset::clearGlobalProperties, first, undo, globalPresetId, m_globalIdBefore, info->globalPropsPresetId);
    putPart(video, *preset, &CapturePreset::getVideoProperties, &CapturePreset::setVideoProperties,
            &CapturePreset::clearVideoProperties, first, undo, videoPresetId, m_videoIdBefore, info->videoPropsPresetId,
            keep);
    putPart(setup, *preset, &CapturePreset::getSetupProperties, &CapturePreset::setSetupProperties,
            &CapturePreset::clearSetupProperties, first, undo, setupPresetId, m_setupIdBefore, info->setupPropsPresetId);
    putPart(feature, *preset, &CapturePreset::getFeatureProperties, &CapturePreset::setFeatureProperties,
            &CapturePreset::clearFeatureProperties, first, undo, featurePresetId, m_featureIdBefore,
            activeFeaturePresetId());
    if (feature.carried)
        ++g_featurePartExchanges;
    // Noted once, like the parts. If the first run finds 1000 and the record holds 2000, undo sets
    // 1000 and redo 2000.
    if (first) {
        m_fadeTimeBefore = preset->fadeTime();
        m_fadeTimeChanged = m_fadeTimeBefore != fadeTime;
    }
    // A fade time the step did not change keeps what a recall set since.
    if (m_fadeTimeChanged)
        preset->setFadeTime(int32_t(undo ? m_fadeTimeBefore : fadeTime));
}

// Needs both records to have been put in, since it works on their notes, and to carry the same
// parts.
void PresetPropertyRecord::mergeNewer(const PresetPropertyRecord &newer)
{
    // A recalled-preset indication the older part found as it set it is taken as the newer found it.
    const auto mergeId = [](uint32_t &before, uint32_t set, uint32_t newerBefore) {
        // If the older step found its own id already named, it changed nothing there, so the newer
        // step's finding counts. With two edits that set 0xFFFFFFFF and a recall of preset 7
        // between them, the older found 0xFFFFFFFF and the newer 7, so undo names 7.
        if (before == set)
            before = newerBefore;
    };
    mergeId(m_globalIdBefore, globalPresetId, newer.m_globalIdBefore);
    mergeId(m_videoIdBefore, videoPresetId, newer.m_videoIdBefore);
    mergeId(m_setupIdBefore, setupPresetId, newer.m_setupIdBefore);
    mergeId(m_featureIdBefore, featurePresetId, newer.m_featureIdBefore);
    // For each changed field the oldest value before and the newest after remain: 10 to 20
    // followed by 20 to 30 becomes 10 to 30.
    global.changes.merge(newer.global.changes);
    video.changes.merge(newer.video.changes);
    setup.changes.merge(newer.setup.changes);
    feature.changes.merge(newer.feature.changes);
    if (newer.m_fadeTimeChanged) {
        // The older value before stays if the older step changed the fade time; otherwise the
        // first change is the newer one's.
        if (!m_fadeTimeChanged)
            m_fadeTimeBefore = newer.m_fadeTimeBefore;
        m_fadeTimeChanged = true;
        fadeTime = newer.fadeTime;
    }
}
