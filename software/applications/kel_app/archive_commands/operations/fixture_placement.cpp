#include "archive_commands/operations/fixture_operations.h"

#include "kel_app/main/fixture_geometry.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"

#include <QCoreApplication>
#include <QTransform>

#include <algorithm>

using namespace ShowObjects;

namespace FixtureOperations {

namespace {

QString placementTr(const char *text) { return QCoreApplication::translate("QObject", text); }

Archive::TypedObjectPtr<CapturePreset> editPreset()
{
    return Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
}

Archive::TypedObjectPtr<Fixture> contextFixture(uint32_t fixtureId)
{
    return Archive::objectCast<Fixture>(Archive::getContextObject(FIXTURE_ARRAY_ID, fixtureId));
}

// Centre of the layer's outline as the edit preset places it, in the space its offset lives in.
QPointF layerCentre(uint32_t fixtureId, int layer, const FixtureTemplate &fixtureTemplate)
{
    const auto fixture = contextFixture(fixtureId);
    if (!fixture)
        return QPointF();
    return fixtureLayerPolygon(*fixture, layer, 0, fixtureTemplate, true, false, false).boundingRect().center();
}

// Centre of the outline of all the fixture's layers together, in the space their offsets live in.
QPointF outlineCentre(uint32_t fixtureId, const FixtureTemplate &fixtureTemplate)
{
    const auto fixture = contextFixture(fixtureId);
    if (!fixture)
        return QPointF();
    QRectF united;
    for (int layer = 0; layer < fixtureTemplate.numLayers(); ++layer) {
        const QRectF r = fixtureLayerPolygon(*fixture, layer, 0, fixtureTemplate, true, false, false).boundingRect();
        united = united.isNull() ? r : united.united(r);
    }
    return united.center();
}

// A fixture that is not split turns as one: every layer takes the new rotation and its place
// turns with the fixture, about the centre of its outline (keepCentre) or about the listed
// layer's place, so that layers lying apart keep covering one outline.
std::map<uint32_t, int16_t> turnWhole(uint32_t fixtureId, LayerTransformations &transformation,
                                      const std::map<uint32_t, int16_t> &turned, int reference,
                                      const FixtureTemplate *centred)
{
    std::map<uint32_t, int16_t> before;
    for (const auto &layer : turned) {
        const int n = int(layer.first);
        before[layer.first] = n < transformation.layers.size() ? transformation.layers[n].rotation : 0;
    }
    const int16_t rotation = turned.at(uint32_t(reference));
    const QTransform turn = QTransform().rotate(rotation - transformation.layers[reference].rotation);
    const QPointF pivot = centred ? outlineCentre(fixtureId, *centred) : transformation.layers[reference].offset;
    for (LayerTransformation &layer : transformation.layers) {
        layer.rotation = rotation;
        layer.offset = pivot + turn.map(layer.offset - pivot);
    }
    return before;
}

// How many layers the plan draws for the fixture: its type's count, or its own when the library
// lacks the type (the plan then draws it at its layer-0 place).
int drawnLayerCount(uint32_t fixtureId)
{
    const auto fixture = contextFixture(fixtureId);
    if (!fixture)
        return 0;
    const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(fixture->fixTypeKey);
    return type ? type->numLayers() : fixture->layerCount();
}

} // namespace

Check checkMoveFixtures(const MoveList &moves)
{
    for (const auto &entry : moves) {
        const auto fixture = contextFixture(entry.first);
        if (fixture && fixture->locked)
            return {false, placementTr("Cannot move locked fixtures.")};
    }
    return {};
}

MoveList moveFixtures(const MoveList &moves)
{
    const auto preset = editPreset();
    MoveList replaced;
    replaced.reserve(moves.size());
    for (const auto &entry : moves) {
        // A fixture the edit preset holds no placement for (a recalled preset without it) has
        // nothing to move; writing one would add an entry.
        if (!preset->hasFixtureTransformation(entry.first))
            continue;
        LayerTransformations transformation = preset->fixtureTransformations(entry.first);
        LayerOffsets before;
        if (transformation.split) {
            before.reserve(entry.second.size());
            for (const auto &layer : entry.second) {
                const int n = int(layer.first);
                before.push_back({layer.first, n < transformation.layers.size() ? transformation.layers[n].offset : QPointF()});
            }
            for (const auto &layer : entry.second)
                transformation.setOffset(layer.second, int(layer.first));
        } else {
            // A fixture that is not split moves as one: its layers keep their places beside each
            // other (layers of different pitches lie apart to cover one outline). Listed layers
            // take their offsets exactly, so that the replaced ones put every layer back.
            const auto first = std::find_if(entry.second.begin(), entry.second.end(), [&](const auto &layer) {
                return int(layer.first) < transformation.layers.size();
            });
            if (first == entry.second.end())
                continue;
            const QPointF d = first->second - transformation.layers[int(first->first)].offset;
            for (int n = 0; n < transformation.layers.size(); ++n) {
                QPointF &offset = transformation.layers[n].offset;
                before.push_back({uint32_t(n), offset});
                const auto listed = std::find_if(entry.second.rbegin(), entry.second.rend(),
                                                 [n](const auto &layer) { return int(layer.first) == n; });
                offset = listed != entry.second.rend() ? listed->second : offset + d;
            }
        }
        preset->setFixtureTransformation(entry.first, transformation);
        replaced.push_back({entry.first, before});
    }
    // Applied again, the list must undo the moves last first: a fixture listed twice otherwise
    // came back to its middle place.
    std::reverse(replaced.begin(), replaced.end());
    return replaced;
}

Check checkFixtureRotations(const RotationList &rotations)
{
    for (const auto &entry : rotations) {
        for (const auto &layer : entry.second) {
            if (layer.second < -180 || layer.second > 180)
                return {false, placementTr("Fixture rotation out of range")};
        }
    }
    return {};
}

RotationList rotateFixtures(const RotationList &rotations, bool keepCentre)
{
    const auto preset = editPreset();
    RotationList replaced;
    for (const auto &entry : rotations) {
        const uint32_t fixtureId = entry.first;
        if (!preset->hasFixtureTransformation(fixtureId))
            continue;
        LayerTransformations transformation = preset->fixtureTransformations(fixtureId);
        const FixtureTemplate *fixtureTemplate = nullptr;
        if (keepCentre) {
            const auto fixture = contextFixture(fixtureId);
            fixtureTemplate = fixture ? FixtureLibrary::instance().findTemplate(fixture->fixTypeKey) : nullptr;
        }
        const auto reference = std::find_if(entry.second.begin(), entry.second.end(), [&](const auto &layer) {
            return int(layer.first) < transformation.layers.size();
        });
        if (!transformation.split && transformation.layers.size() > 1 && reference != entry.second.end()) {
            replaced.push_back({fixtureId, turnWhole(fixtureId, transformation, entry.second, int(reference->first),
                                                     fixtureTemplate)});
            preset->setFixtureTransformation(fixtureId, transformation);
            continue;
        }
        std::map<uint32_t, int16_t> before;
        for (const auto &layer : entry.second) {
            const int n = int(layer.first);
            const bool known = n < transformation.layers.size();
            const bool turnAboutCentre = fixtureTemplate && n < fixtureTemplate->numLayers();
            const QPointF centreBefore = turnAboutCentre ? layerCentre(fixtureId, n, *fixtureTemplate) : QPointF();
            before[layer.first] = known ? transformation.layers[n].rotation : 0;
            transformation.setRotation(layer.second, n);
            preset->setFixtureTransformation(fixtureId, transformation);
            if (turnAboutCentre && fixtureTemplate->layers[n].shape != FixtureTemplate::Shape_FREE_PIXEL && known) {
                const QPointF shift = centreBefore - layerCentre(fixtureId, n, *fixtureTemplate);
                transformation.setOffset(transformation.layers[n].offset + shift, n);
                preset->setFixtureTransformation(fixtureId, transformation);
            }
        }
        replaced.push_back({fixtureId, before});
    }
    return replaced;
}

void convertGroupTransformations(const Pylon::bitvector &fixtures, uint32_t groupId, bool leaving)
{
    std::map<uint32_t, int> drawnLayers;
    for (const uint64_t id : fixtures)
        drawnLayers[uint32_t(id)] = drawnLayerCount(uint32_t(id));
    for (uint32_t presetId : setupPresets()) {
        const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, presetId));
        const GroupTransformation group = preset->groupTransformation(groupId);
        const QPointF anchor = group.rotationAnchor - group.offset;
        QTransform turn;
        turn.translate(anchor.x(), anchor.y());
        turn.rotate(group.rotation);
        turn.translate(-anchor.x(), -anchor.y());
        const QTransform back = turn.inverted();
        for (const uint64_t id : fixtures) {
            const uint32_t fixtureId = uint32_t(id);
            LayerTransformations transformation = preset->fixtureTransformations(fixtureId);
            // A layer the preset holds no record for (a recalled preset without the fixture) is
            // drawn from a default record in the space the fixture is in: written out, it is
            // converted with the others instead of jumping to the default place of the new space.
            if (transformation.layers.size() < drawnLayers[fixtureId])
                transformation.layers.resize(drawnLayers[fixtureId]);
            // Every record places its own layer on the plan, split or not (an unsplit list made by
            // the Layout Wizard holds a different offset per layer): converting only the first
            // would leave the others in the space they came from.
            for (LayerTransformation &layer : transformation.layers) {
                if (leaving) {
                    layer.offset = group.offset + turn.map(layer.offset);
                    layer.rotation = int16_t(layer.rotation + group.rotation);
                } else {
                    layer.offset = back.map(layer.offset - group.offset);
                    layer.rotation = int16_t(layer.rotation - group.rotation);
                }
            }
            preset->setFixtureTransformation(fixtureId, transformation);
        }
    }
}

} // namespace FixtureOperations
