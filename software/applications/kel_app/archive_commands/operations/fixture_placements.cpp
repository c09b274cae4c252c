#include "archive_commands/operations/fixture_placements.h"

#include "archive_commands/operations/fixture_operations.h"


#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"

using ShowObjects::CapturePreset;

FixturePlacements FixturePlacements::capture(const Pylon::bitvector& fixtures)
{
    FixturePlacements result;
    for (const uint32_t presetId : FixtureOperations::setupPresets()) {
        const auto preset = Archive::objectCast<CapturePreset>(
            Archive::getContextObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, presetId));
        if (!preset || !preset->getSetupProperties())
            continue;
        auto& entries = result.m_byPreset[presetId];
        const auto& stored = preset->getSetupProperties()->fixtureTransformations;
        for (const uint64_t id : fixtures) {
            const auto found = stored.find(uint32_t(id));
            if (found != stored.end())
                entries.emplace(uint32_t(id), found->second);
            else
                result.m_missing[presetId].push_back(uint32_t(id));
        }
    }
    return result;
}

void FixturePlacements::apply() const
{
    for (const auto& preset : m_byPreset) {
        const auto writable = Archive::objectCast<CapturePreset>(
            Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, preset.first));
        if (!writable)
            continue;
        for (const auto& entry : preset.second)
            writable->setFixtureTransformation(entry.first, entry.second);
    }
    for (const auto& preset : m_missing) {
        const auto writable = Archive::objectCast<CapturePreset>(
            Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, preset.first));
        if (!writable)
            continue;
        for (const uint32_t id : preset.second)
            writable->removeFixtureTransformation(id);
    }
}

GroupPlacements GroupPlacements::capture(uint32_t groupId)
{
    GroupPlacements result;
    result.m_groupId = groupId;
    for (const uint32_t presetId : FixtureOperations::setupPresets()) {
        const auto preset = Archive::objectCast<CapturePreset>(
            Archive::getContextObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, presetId));
        if (preset && preset->hasGroupTransformation(groupId))
            result.m_byPreset[presetId] = preset->groupTransformation(groupId);
    }
    return result;
}

void GroupPlacements::apply() const
{
    for (const auto& entry : m_byPreset) {
        const auto preset = Archive::objectCast<CapturePreset>(
            Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, entry.first));
        if (preset)
            preset->setGroupTransformation(m_groupId, entry.second);
    }
}
