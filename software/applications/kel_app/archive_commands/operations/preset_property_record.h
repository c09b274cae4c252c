#pragma once
// The parts of a capture preset carried by a preset command, and their exchange with the edit
// preset (capture preset 0) and the recalled-preset indication. The exchange is its own
// inverse: running it again puts back what the first run replaced, a part the edit preset
// did not have included (it is removed again).

#include "archive_commands/operations/part_field_changes.h"

#include "show_objects/objects/presets/capture_preset.h"

#include <cstdint>
#include <optional>

// One optional part: not carried, carried with a value, or carried as "absent" (the exchange
// removes the part from the edit preset).
template <typename T>
struct PresetPart
{
    bool carried = false;
    std::optional<T> value;
    // The fields the record's first putting in changed (putIntoWorkingPreset).
    PartFieldChanges<T> changes;

    void carry(const T &v)
    {
        carried = true;
        value = v;
    }
};

class PresetPropertyRecord
{
public:
    PresetPart<ShowObjects::GlobalScreenProperties> global;
    PresetPart<ShowObjects::VideoCaptureProperties> video;
    PresetPart<ShowObjects::SetupCaptureProperties> setup;
    PresetPart<ShowObjects::FeatureCaptureProperties> feature;
    int64_t fadeTime = 0;
    uint32_t globalPresetId = 0xFFFFFFFFu;
    uint32_t videoPresetId = 0xFFFFFFFFu;
    uint32_t setupPresetId = 0xFFFFFFFFu;
    uint32_t featurePresetId = 0xFFFFFFFFu;

    bool hasParts() const { return global.carried || video.carried || setup.carried || feature.carried; }
    // Fills the record from stored preset presetId (as the calling thread sees it); a missing
    // preset changes nothing.
    void load(uint32_t presetId);
    // Exchanges the carried parts, the fade time and the matching recalled-preset ids with the
    // edit preset, in the calling thread's change context. The genlock choice and the internal
    // clock's rate are set outside the history: with `keepGenlock` the edit preset keeps its own.
    void swapWithWorkingPreset(bool keepGenlock = false);
    // For a step: the first call puts the record's parts, fade time and recalled-preset ids in
    // and notes which fields that changed; a later call sets those fields again (a redo) or
    // sets them back as the first found them (`undo`), whatever live input changed between:
    // a field the step did not change keeps what live input set. With `keepGenlock` the
    // working preset keeps its genlock choice and internal rate.
    void putIntoWorkingPreset(bool undo, bool keepGenlock);
    // Makes this record's step and the newer one's (over the same parts) one step: undone,
    // each field as it was before this one; redone, each as the later one left it.
    void mergeNewer(const PresetPropertyRecord &newer);
    // Whether an exchange would change any value of the committed edit preset.
    bool changesWorkingPreset() const;

    // The recalled source of the feature part, kept in memory only.
    static uint32_t &activeFeaturePresetId();
    // How many exchanges have put a feature part into the edit preset (a recall, an applied
    // edit, their undo and redo), in memory only. Each asks for the device settings to be
    // written again, even with the values the edit preset already held: a device changed by
    // hand since then takes the preset's values back.
    static uint64_t featurePartExchanges();

private:
    bool m_put = false;
    bool m_fadeTimeChanged = false;
    int64_t m_fadeTimeBefore = 0;
    uint32_t m_globalIdBefore = 0xFFFFFFFFu;
    uint32_t m_videoIdBefore = 0xFFFFFFFFu;
    uint32_t m_setupIdBefore = 0xFFFFFFFFu;
    uint32_t m_featureIdBefore = 0xFFFFFFFFu;
};
