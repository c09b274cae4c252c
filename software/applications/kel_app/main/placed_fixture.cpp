/*
 * Answers plan geometry's questions about a fixture: its layer count and sizes, and where a
 * capture preset puts each layer. Fixture data comes through one shared reader function, so
 * nothing is read until one is installed. Preset data comes through showObject in the context
 * view; each layer query looks the preset up afresh and falls back to a neutral value.
 */
#include "kel_app/main/placed_fixture.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

namespace {

PlacedFixtureReader g_reader = nullptr;

std::optional<ShowObjects::LayerTransformation> layerPlacement(const PlacedFixture &fixture, uint32_t presetId,
                                                               int layer)
{
    const auto preset = Archive::objectCast<ShowObjects::CapturePreset>(
        showObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, presetId, true));
    // The id is signed and -1 by default; without this check the cast below would turn it into a
    // huge unsigned id.
    if (!preset || fixture.id < 0)
        return std::nullopt;
    const ShowObjects::LayerTransformations list = preset->fixtureTransformations(uint32_t(fixture.id));
    if (layer < 0 || layer >= list.layers.size())
        return std::nullopt;
    return list.layers[layer];
}

} // namespace

int PlacedFixture::layerCount(const FixtureTemplate *fixtureTemplate) const
{
    // Own sizes replace the template's count as a whole: two own sizes give 2, whatever the
    // template has.
    if (!pixelSize.isEmpty())
        return pixelSize.size();
    return fixtureTemplate ? fixtureTemplate->numLayers() : 0;
}

QSize PlacedFixture::layerPixelSize(int layer, const FixtureTemplate *fixtureTemplate) const
{
    if (layer >= 0 && layer < pixelSize.size())
        return pixelSize[layer];
    if (!fixtureTemplate)
        return QSize(0, 0);
    return QSize(fixtureTemplate->layerHorizontalPixels(layer), fixtureTemplate->layerVerticalPixels(layer));
}

PlacedFixtureReader setPlacedFixtureReader(PlacedFixtureReader reader)
{
    // Handing back the previous reader lets a caller install one for a while and then restore it.
    PlacedFixtureReader previous = g_reader;
    g_reader = reader;
    return previous;
}

std::optional<PlacedFixture> readPlacedFixture(const Archive::ObjectBase *object)
{
    if (!object || !g_reader)
        return std::nullopt;
    std::optional<PlacedFixture> fixture = g_reader(*object);
    // The archive object's id replaces any id the reader set, so later preset lookups use the
    // object that was read.
    if (fixture)
        fixture->id = object->objectId();
    return fixture;
}

QPointF presetLayerOffset(const PlacedFixture &fixture, uint32_t presetId, int layer, bool addGroupOffset)
{
    QPointF offset;
    if (const auto placement = layerPlacement(fixture, presetId, layer))
        offset = placement->offset;
    // The group's offset counts even when the layer has no placement: (0, 0) plus a group's (100,
    // 50) gives (100, 50).
    if (addGroupOffset && fixture.isGrouped()) {
        const auto preset = Archive::objectCast<ShowObjects::CapturePreset>(
            showObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, presetId, true));
        if (preset)
            offset += preset->groupTransformation(fixture.groupId).offset;
    }
    return offset;
}

uint16_t presetLayerRotation(const PlacedFixture &fixture, uint32_t presetId, int layer)
{
    const auto placement = layerPlacement(fixture, presetId, layer);
    // A negative angle wraps in the unsigned result: -90 comes back as 65446, and a cast to
    // int16_t restores it.
    return placement ? uint16_t(placement->rotation) : 0;
}

double presetLayerScaleFactor(const PlacedFixture &fixture, uint32_t presetId, int layer)
{
    const auto placement = layerPlacement(fixture, presetId, layer);
    return placement ? placement->scaleFactor : 1.0;
}

uint8_t presetLayerMirrored(const PlacedFixture &fixture, uint32_t presetId, int layer)
{
    const auto placement = layerPlacement(fixture, presetId, layer);
    return placement ? placement->mirrored : 0;
}

Archive::ObjectPtr showObject(uint32_t arrayId, int64_t objectId, bool contextView)
{
    if (Archive::defaultDatabaseId() < 0 || !Archive::getArray(arrayId))
        return Archive::ObjectPtr();
    return contextView ? Archive::getContextObject(arrayId, objectId) : Archive::getObject(arrayId, objectId);
}
