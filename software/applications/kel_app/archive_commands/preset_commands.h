#pragma once
// Undoable edits of the capture presets and the edit preset's colour settings.

#include "archive_commands/archive_command.h"
#include "archive_commands/merge_key.h"
#include "archive_commands/operations/preset_property_record.h"

#include "show_objects/objects/colour/colour_targets.h"

#include "pylon_core/containers/bitvector.h"

#include <QString>
#include <map>
#include <memory>
#include <optional>

class SetPresetLockedCommand;

// Applies edited parts to the edit preset; they then come from no stored preset. Undo sets the
// fields the edit changed as they were before it and redo as the edit set them, also where a
// console changed them between; fields the edit did not change keep what a console set.
class ConfigureEditPresetCommand : public ArchiveCommand
{
public:
    ConfigureEditPresetCommand(const std::optional<ShowObjects::GlobalScreenProperties> &global,
                               const std::optional<ShowObjects::VideoCaptureProperties> &video,
                               const std::optional<ShowObjects::SetupCaptureProperties> &setup,
                               const std::optional<ShowObjects::FeatureCaptureProperties> &feature,
                               int64_t fadeTime, MergeKey key);
    bool validate() override;
    void redo() override;
    void undo() override;
    int id() const override { return 3; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    PresetPropertyRecord m_record;
    MergeKey m_key;
};

// Undo puts back the parts from before the recall and redo the preset's, also where a console
// changed them between.
class RecallPresetCommand : public ArchiveCommand
{
public:
    explicit RecallPresetCommand(uint32_t presetId);
    bool validate() override;
    void redo() override;
    void undo() override;

private:
    PresetPropertyRecord m_record;
};

// Saves parts of the edit preset (mask 1 global, 2 video, 4 setup, 8 feature; the feature
// part is read from the given devices) into a stored preset.
class SavePresetCommand : public ArchiveCommand
{
public:
    SavePresetCommand(uint32_t presetId, const QString &name, int64_t fadeTime, int mask,
                      const Pylon::bitvector &devices);
    ~SavePresetCommand() override;

    bool validate() override;
    void redo() override;
    void undo() override;

private:
    // Exchanges name, fade time and parts of the stored preset; the first run builds them. The
    // recalled-preset ids the first run changed are set as it found them (`undo`) or left them,
    // whatever a console's recall set between.
    void exchange(bool undo);

    uint32_t m_presetId;
    QString m_name;
    int64_t m_fadeTime;
    int m_mask;
    Pylon::bitvector m_devices;
    std::optional<ShowObjects::GlobalScreenProperties> m_global;
    std::optional<ShowObjects::VideoCaptureProperties> m_video;
    std::optional<ShowObjects::SetupCaptureProperties> m_setup;
    std::optional<ShowObjects::FeatureCaptureProperties> m_feature;
    uint32_t m_savedIds[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t m_setIds[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::unique_ptr<SetPresetLockedCommand> m_lock;
};

// Stores the curve builder's colour targets in the show.
class SaveColourTargetsCommand : public ArchiveCommand
{
public:
    explicit SaveColourTargetsCommand(MergeKey key = {});
    bool validate() override;
    void redo() override;
    void undo() override { redo(); }
    int id() const override { return 10; }
    // The saves of one continuing edit are one step.
    bool mergeWith(const QUndoCommand *other) override;

private:
    std::map<ShowObjects::ColourTargetKey, ShowObjects::ColourGamut> m_targets;
    MergeKey m_key;
};

class SetCaptureFadeCommand : public ArchiveCommand
{
public:
    SetCaptureFadeCommand(uint32_t presetId, int64_t fadeTime);
    bool validate() override;
    void redo() override;
    void undo() override { redo(); }

private:
    uint32_t m_presetId;
    int64_t m_fadeTime;
};

class SetCaptureNameCommand : public ArchiveCommand
{
public:
    SetCaptureNameCommand(uint32_t presetId, const QString &name);
    bool validate() override;
    void redo() override;
    void undo() override { redo(); }

private:
    uint32_t m_presetId;
    QString m_name;
};

// Undo sets the temperature from before the step and redo the one it set, also where a
// console changed it between.
class SetGlobalColourTempCommand : public ArchiveCommand
{
public:
    SetGlobalColourTempCommand(uint16_t colourTemp, MergeKey key);
    bool validate() override;
    void redo() override { put(false); }
    void undo() override { put(true); }
    int id() const override { return 9; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    using Targets = std::map<ShowObjects::ColourTargetKey, ShowObjects::ColourGamut>;
    void put(bool undo);

    uint16_t m_colourTemp;
    std::optional<uint16_t> m_before; // empty: the working preset had no global part
    uint32_t m_savedPresetId = 0xFFFFFFFFu;
    MergeKey m_key;
    // Targets the devices were given with this temperature (a luminance the new white no
    // longer reaches) and the show does not hold yet: they are part of the same step.
    std::optional<Targets> m_targets;
    Targets m_targetsBefore;
};

// Undo sets the values from before the step and redo those it set, also where a console
// changed them between; of the two it sets only those the step changed (a brightness edit
// leaves the curve to whoever set it last).
class SetGlobalGammaAndBrightnessCommand : public ArchiveCommand
{
public:
    SetGlobalGammaAndBrightnessCommand(uint8_t maxBrightness, int32_t gammaCurve, MergeKey key);
    bool validate() override;
    void redo() override { put(false); }
    void undo() override { put(true); }
    int id() const override { return 5; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    void put(bool undo);

    uint8_t m_maxBrightness;
    int32_t m_gammaCurve;
    // From before the step; empty: the working preset had no global part.
    std::optional<std::pair<uint8_t, uint32_t>> m_before;
    bool m_brightnessChanged = false;
    bool m_curveChanged = false;
    uint32_t m_savedPresetId = 0xFFFFFFFFu;
    MergeKey m_key;
};
