#pragma once
// The make-and-execute function of each command type: the editing views call only these.
// Each builds its command from copies of the arguments and hands it to
// ArchiveCommands::execute; true when the command was validated, run and recorded (or
// merged). The functions that create objects return the new ids instead (empty: nothing
// was created). "sequence" is the edit sequence number of one continuous edit, -1 for a
// single edit.

#include "archive_commands/fixture_placement_commands.h"
#include "archive_commands/merge_key.h"
#include "archive_commands/operations/fixture_operations.h"
#include "archive_commands/operations/group_operations.h"

#include "show_objects/objects/creation/fixture_create_info.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"
#include "show_objects/objects/layout/flexible_fixture_info.h"

#include "pylon_core/archive/stream_types.h"
#include "pylon_core/containers/bitvector.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QVector>
#include <map>
#include <optional>
#include <set>

namespace ArchiveCommands {

// Fixtures.
QList<uint32_t> createFixtures(const QVector<ShowObjects::FixtureCreateInfo>& records, bool createGroup);
bool deleteFixtures(const Pylon::bitvector& fixtures);
// origin: 1 from the plan view, 0 from panels and dialogs.
bool moveFixture(const FixtureOperations::MoveList& moves, int sequence, int origin);
// Absolute rotations; the layer's reference point stays.
bool setFixtureRotation(const FixtureOperations::RotationList& rotations, int sequence);
// Absolute rotations; each layer turns about the centre of its outline.
bool rotateFixtures(const FixtureOperations::RotationList& rotations);
bool scaleFixtures(const LayerValues<double>& scales, int sequence);
bool mirrorFixtures(const LayerValues<uint8_t>& mirrored, int sequence);
// parameter: 0 intensity, 1 red, 2 green, 3 blue.
bool setFixtureParameter(const QList<FixtureParameterSelection>& selections, int parameter, uint16_t value, int sequence);
// exchangeWith: the holder of the number the operator agreed to exchange with, -1 for none
// (SetFixtureNumberCommand::check gives the question to ask first).
bool setFixtureNumber(uint32_t fixtureId, double number, int sequence, int64_t exchangeWith = -1);
bool setFixtureLock(const Pylon::bitvector& fixtures, bool lock);
bool toggleFixtureLock(const Pylon::bitvector& fixtures);
bool splitLayers(const Pylon::bitvector& fixtures, bool split);
bool flipFlexiFixPixels(const Pylon::bitvector& fixtures, bool vertical);
bool setFlexiFixCustomPixels(uint32_t fixtureId, const QVector<ShowObjects::PixelData>& pixels, int sequence);
bool setFlexiFixPixelCount(uint32_t fixtureId, uint32_t count, int sequence);
bool setFlexiFixPixelSpacing(uint32_t fixtureId, uint32_t spacing, int sequence);
bool toggleDotEnabled(uint32_t fixtureId, int pixelIndex);

// Groups.
QList<int> createGroups(const QList<GroupCreateInfo>& groups);
QList<int> createGroupsAndFixtures(const QList<PlanClipboardGroup>& groups);
bool addFixturesToGroup(int groupId, const Pylon::bitvector& fixtures);
bool ungroupFixtures(const Pylon::bitvector& fixtures);
bool deleteGroups(const Pylon::bitvector& groups);
bool moveGroup(const std::map<uint32_t, QPointF>& offsets, int sequence);
bool rotateGroups(const std::map<uint32_t, uint16_t>& rotations, int sequence);
bool setGroupRotationPoint(const std::map<uint32_t, QPointF>& anchors, int sequence, int keepPosition);
bool setGroupColour(const Pylon::bitvector& groups, const Archive::RGBColour& colour);
bool setGroupName(const Pylon::bitvector& groups, const QString& name);
bool setGroupLock(const Pylon::bitvector& groups, bool lock);
bool toggleGroupLock(const Pylon::bitvector& groups);

// Presets, gamma curves and show settings.
bool configureEditPreset(const std::optional<ShowObjects::GlobalScreenProperties>& global,
                         const std::optional<ShowObjects::VideoCaptureProperties>& video,
                         const std::optional<ShowObjects::SetupCaptureProperties>& setup,
                         const std::optional<ShowObjects::FeatureCaptureProperties>& feature, int64_t fadeTime, MergeKey key);
// An edit still held back is committed first.
bool recallPreset(uint32_t presetId);
// mask: the parts to store (capture preset kinds); devices: the fixtures whose features to store.
bool savePreset(uint32_t presetId, const QString& name, int64_t fadeTime, int mask, const Pylon::bitvector& devices);
// The curve builder's colour targets into the show; saves under one key merge into one undo step.
bool saveColourTargets(MergeKey key = {});
bool setCaptureFade(uint32_t presetId, int64_t fadeTime);
bool setCaptureName(uint32_t presetId, const QString& name);
bool setGlobalColourTemp(uint16_t colourTemp, MergeKey key);
bool setGlobalGammaAndBrightness(uint8_t brightness, int32_t gammaSettingId, MergeKey key);
// The gamma curve of the edit preset stays (-1 when it has none).
bool setGlobalGammaAndBrightnessFromPreset(uint8_t brightness, MergeKey key);
// Edits of the Global Screen Settings panel under the panel's own edit number.
bool setGlobalColourTemp(uint16_t colourTemp, int panelSequence);
bool setGlobalGammaAndBrightness(uint8_t brightness, int32_t gammaSettingId, int panelSequence);
bool setGlobalGammaAndBrightnessFromPreset(uint8_t brightness, int panelSequence);
bool createGammaSetting();
bool deleteGammaSetting(uint32_t settingId);
bool setGammaSetting(uint32_t settingId, bool linked, double red, double green, double blue, int sequence = -1);
bool setGammaSettingName(uint32_t settingId, const QString& name);
bool setBackgroundImageSettings(const QString& name, const QByteArray& image, double opacity,
                                const ShowObjects::BackgroundImageScale& scale);

// Thermal settings.
bool setThermalGroupEnabled(const std::set<uint32_t>& groupIds, bool enabled);
bool setThermalGroupSettingsToDefaults(uint32_t groupId);
bool setThermalMode(int mode);
// property: 0 to 3.
bool setThermalProperty(const ShowObjects::ThermalKey& key, int property, int value);
bool addThermalSyncIpAddress(uint32_t address);
bool removeThermalSyncIpAddress(uint32_t address);

// Not undoable and never recorded: stores the thermal page's passcode, hashed, in its own
// change context; nothing changes when the show has no thermal settings. False then.
bool setThermalPasscode(const QString& passcode);

}  // namespace ArchiveCommands
