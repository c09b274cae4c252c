/*
 * Remembers field by field how a step changed the layer placements of fixtures in the edit preset,
 * so that undo and redo write those fields and no others. held() takes a snapshot before the
 * change, note() compares it with the preset afterwards and keeps both values with a bit mask, and
 * put() writes the masked fields back. merge() folds a later step into an earlier one. All of this
 * rests on differing() and copy() agreeing on the Field bits, which already fill the uint8_t mask.
 */
#include "archive_commands/operations/layer_field_changes.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"

#include <algorithm>
#include <cstring>
#include <set>

using namespace ShowObjects;

// With no edit preset the map comes back empty, and a later note() then has nothing to compare. An
// id listed twice still gives one entry.
LayerFieldChanges::Placements LayerFieldChanges::held(const std::vector<uint32_t> &fixtures)
{
    const auto preset = Archive::objectCast<CapturePreset>(Archive::getContextObject(CAPTURE_PRESET_ARRAY_ID, 0));
    Placements result;
    for (const uint32_t id : fixtures) {
        if (preset && preset->hasFixtureTransformation(id))
            result.emplace(id, preset->fixtureTransformations(id));
    }
    return result;
}

namespace {

// Bit for bit: a field put back must be the value it was, -0.0 not 0.0.
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

// Returns one bit per differing field, 0 for equal layers. A layer with a new offset and a new red
// level gives 1 | 32 = 33.
uint8_t LayerFieldChanges::differing(const LayerTransformation &a, const LayerTransformation &b)
{
    uint8_t fields = 0;
    if (!same(a.offset.x(), b.offset.x()) || !same(a.offset.y(), b.offset.y()))
        fields |= Offset;
    if (a.rotation != b.rotation)
        fields |= Rotation;
    if (a.mirrored != b.mirrored)
        fields |= Mirrored;
    if (!same(a.scaleFactor, b.scaleFactor))
        fields |= Scale;
    if (a.intensity != b.intensity)
        fields |= Intensity;
    if (a.red != b.red)
        fields |= Red;
    if (a.green != b.green)
        fields |= Green;
    if (a.blue != b.blue)
        fields |= Blue;
    return fields;
}

// Fields whose bit is clear keep the value `to` has, which is how changes made by others survive
// an undo.
void LayerFieldChanges::copy(LayerTransformation &to, const LayerTransformation &from, uint8_t fields)
{
    if (fields & Offset)
        to.offset = from.offset;
    if (fields & Rotation)
        to.rotation = from.rotation;
    if (fields & Mirrored)
        to.mirrored = from.mirrored;
    if (fields & Scale)
        to.scaleFactor = from.scaleFactor;
    if (fields & Intensity)
        to.intensity = from.intensity;
    if (fields & Red)
        to.red = from.red;
    if (fields & Green)
        to.green = from.green;
    if (fields & Blue)
        to.blue = from.blue;
}

void LayerFieldChanges::note(const Placements &before)
{
    const auto preset = Archive::objectCast<CapturePreset>(Archive::getContextObject(CAPTURE_PRESET_ARRAY_ID, 0));
    if (!preset)
        return;
    for (const auto &fixture : before) {
        // Without a placement now there is no value after the step to keep, so the fixture is not
        // noted.
        if (!preset->hasFixtureTransformation(fixture.first))
            continue;
        const LayerTransformations after = preset->fixtureTransformations(fixture.first);
        if (after.split != fixture.second.split)
            m_split[fixture.first] = SplitFlag{fixture.second.split, after.split};
        // Compares only the layers both sides hold: with 3 before and 2 now, layers 0 and 1 are
        // checked and layer 2 is not noted.
        const int count = std::min(after.layers.size(), fixture.second.layers.size());
        for (int n = 0; n < count; ++n) {
            const LayerTransformation &was = fixture.second.layers[n];
            const LayerTransformation &now = after.layers[n];
            if (const uint8_t fields = differing(was, now))
                m_layers[fixture.first][n] = Layer{was, now, fields};
        }
    }
}

void LayerFieldChanges::put(bool undo) const
{
    const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
    std::set<uint32_t> fixtures;
    // A fixture may appear in one map only, for example when just its split flag changed, so the
    // ids of both are united and each fixture is written once.
    for (const auto &fixture : m_layers)
        fixtures.insert(fixture.first);
    for (const auto &fixture : m_split)
        fixtures.insert(fixture.first);
    for (const uint32_t id : fixtures) {
        if (!preset->hasFixtureTransformation(id))
            continue;
        // Starts from the placement as it is now, not from the noted one, so that unmasked fields
        // go back unchanged.
        LayerTransformations placement = preset->fixtureTransformations(id);
        const auto layers = m_layers.find(id);
        if (layers != m_layers.end()) {
            for (const auto &layer : layers->second) {
                if (layer.first < placement.layers.size())
                    copy(placement.layers[layer.first], undo ? layer.second.before : layer.second.after,
                         layer.second.fields);
            }
        }
        const auto split = m_split.find(id);
        if (split != m_split.end())
            placement.split = undo ? split->second.before : split->second.after;
        preset->setFixtureTransformation(id, placement);
    }
}

void LayerFieldChanges::merge(const LayerFieldChanges &newer)
{
    for (const auto &fixture : newer.m_split) {
        const auto older = m_split.find(fixture.first);
        // The newer step is the only one that touched this flag, so both its values are taken.
        // Otherwise the older `before` stays and only `after` moves on.
        if (older == m_split.end())
            m_split.emplace(fixture);
        else
            older->second.after = fixture.second.after;
    }
    for (const auto &fixture : newer.m_layers) {
        for (const auto &layer : fixture.second) {
            auto &kept = m_layers[fixture.first];
            const auto older = kept.find(layer.first);
            if (older == kept.end()) {
                kept.emplace(layer.first, layer.second);
                continue;
            }
            Layer &merged = older->second;
            // Only fields the older step did not change take the newer `before`. With older fields
            // 1 (offset) and newer fields 33 (offset and red), the mask is 32: red comes from the
            // newer step, while offset keeps the value found first. This must run before
            // merged.fields is widened, or the mask would be 0.
            copy(merged.before, layer.second.before, uint8_t(layer.second.fields & ~merged.fields));
            copy(merged.after, layer.second.after, layer.second.fields);
            merged.fields |= layer.second.fields;
        }
    }
}
