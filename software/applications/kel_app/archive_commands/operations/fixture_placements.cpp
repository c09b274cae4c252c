/*
 * Records where fixtures and groups stand in each set-up preset and writes those records back
 * later. A capture reads through the calling context without opening a preset for change; the
 * write-back paths open presets through modifyObject. For fixtures, a preset's missing placements
 * are recorded beside its stored ones, so putting a capture back can remove a placement as well as
 * set one. FixturePlacements can go back whole or as the difference from a second capture, while
 * GroupPlacements goes back whole only.
 */
#include "archive_commands/operations/fixture_placements.h"

#include "archive_commands/operations/fixture_operations.h"
#include "archive_commands/operations/part_field_changes.h"


#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"

#include <set>

using ShowObjects::CapturePreset;

// Sorts each fixture, preset by preset, into either m_byPreset or m_missing, never both. The
// write-back methods rely on that split, since it lets them handle the two maps in either order.
FixturePlacements FixturePlacements::capture(const Pylon::bitvector& fixtures)
{
    FixturePlacements result;
    for (const uint32_t presetId : FixtureOperations::setupPresets()) {
        const auto preset = Archive::objectCast<CapturePreset>(
            Archive::getContextObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, presetId));
        // A preset skipped here gets no entry in either map, so a later write-back leaves it
        // alone.
        if (!preset || !preset->getSetupProperties())
            continue;
        // Indexing makes the preset's entry even when none of the fixtures has a placement in it,
        // so empty() turns false once one preset has been read.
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
    // These fixtures had no placement at capture time, so one found now was added since and has to
    // go for the preset to match the capture.
    for (const auto& preset : m_missing) {
        const auto writable = Archive::objectCast<CapturePreset>(
            Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, preset.first));
        if (!writable)
            continue;
        for (const uint32_t id : preset.second)
            writable->removeFixtureTransformation(id);
    }
}

void FixturePlacements::applyOver(const FixturePlacements& other) const
{
    using Fields = PartFields<ShowObjects::SetupCaptureProperties>;
    // Sets replace the vectors of m_missing because the lookup below runs once for each captured
    // fixture in each preset.
    std::map<uint32_t, std::set<uint32_t>> otherMissing;
    for (const auto& preset : other.m_missing)
        otherMissing[preset.first].insert(preset.second.begin(), preset.second.end());
    // What `other` holds of a fixture in a preset: its placement, none, or not captured.
    const auto otherEntry = [&other, &otherMissing](uint32_t presetId, uint32_t id, bool& captured) -> const ShowObjects::LayerTransformations* {
        const auto preset = other.m_byPreset.find(presetId);
        if (preset != other.m_byPreset.end()) {
            const auto found = preset->second.find(id);
            if (found != preset->second.end()) {
                captured = true;
                return &found->second;
            }
        }
        const auto missing = otherMissing.find(presetId);
        // A null result has two meanings, and `captured` tells them apart: true means the preset
        // was seen to hold no placement, false means `other` knows nothing of this fixture there.
        captured = missing != otherMissing.end() && missing->second.count(id) != 0;
        return nullptr;
    };
    // `mine` is null when this capture saw no placement. If `other` holds one, the two differ and
    // the placement is removed; if `other` also saw none, nothing is written.
    const auto put = [&](uint32_t presetId, uint32_t id, const ShowObjects::LayerTransformations* mine) {
        bool captured = false;
        const ShowObjects::LayerTransformations* theirs = otherEntry(presetId, id, captured);
        Fields::FixtureMask mask;
        if (captured)
            mask = Fields::differingFixture(theirs, mine);
        else
            mask.whole = true;
        // Leaving before modifyObject keeps a preset without differences from being opened for
        // change.
        if (Fields::none(mask))
            return;
        const auto writable = Archive::objectCast<CapturePreset>(
            Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, presetId));
        if (!writable)
            return;
        // A map of at most one entry, filled from the preset as it is now and not from `other`, so
        // fields outside the mask keep their present values. An id absent from it after the copy
        // means the fixture should have no placement.
        ShowObjects::FixtureTransformationMap placements;
        if (writable->hasFixtureTransformation(id))
            placements[id] = writable->fixtureTransformations(id);
        Fields::copyFixture(placements, id, mine, mask);
        const auto placed = placements.find(id);
        if (placed != placements.end())
            writable->setFixtureTransformation(id, placed->second);
        else
            writable->removeFixtureTransformation(id);
    };
    for (const auto& preset : m_byPreset)
        for (const auto& entry : preset.second)
            put(preset.first, entry.first, &entry.second);
    for (const auto& preset : m_missing)
        for (const uint32_t id : preset.second)
            put(preset.first, id, nullptr);
}

GroupPlacements GroupPlacements::capture(uint32_t groupId)
{
    GroupPlacements result;
    result.m_groupId = groupId;
    for (const uint32_t presetId : FixtureOperations::setupPresets()) {
        const auto preset = Archive::objectCast<CapturePreset>(
            Archive::getContextObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, presetId));
        // A preset without a placement for the group is left out, so apply() leaves that preset as
        // it finds it.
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
