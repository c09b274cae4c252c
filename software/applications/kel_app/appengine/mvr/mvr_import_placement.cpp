// Where the fixtures an import adds, updates or swaps land on the plan: scaled to the workspace
// or placed in the frame that ties the file to the show, held at its edge, and taken into
// their groups' frames.
#include "kel_app/appengine/mvr/mvr_importer.h"

#include "kel_app/appengine/mvr/mvr_export_data.h"
#include "kel_app/appengine/mvr/mvr_fixture_place.h"
#include "kel_app/appengine/mvr/mvr_mapping.h"
#include "kel_app/appengine/mvr/mvr_show_frame.h"
#include "kel_app/main/fixture_geometry.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace MvrImport {

void Importer::applyScaling()
{
    const auto project = Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                           ShowObjects::ProjectPropertiesId);
    const double pitch = project ? project->dotPitch : 5.21;
    // Every fixture the file places, with the layers it places. The layout moves and scales
    // fixture by fixture: a fixture's layers keep their places relative to each other.
    std::vector<PlacedFixture> placed;
    for (int i = 0; i < m_changes.newFixtureData.size(); ++i) {
        PlacedFixture fixture{&m_newTypes[i], -1, {}, m_newLabels.value(i)};
        auto &layers = m_changes.newFixtureData[i].createInfo.layers;
        for (int l = 0; l < layers.size(); ++l)
            fixture.layers.push_back({&layers[l].offset, l, double(layers[l].rotation)});
        placed.push_back(fixture);
    }
    for (auto &[id, update] : m_changes.fixtureUpdates) {
        if (!update.updatePosition || !m_updateTypes.count(id))
            continue;
        PlacedFixture fixture{&m_updateTypes[id], int32_t(id), {}, m_updateLabels[id]};
        for (auto &layer : update.layerPositions)
            fixture.layers.push_back({&layer.second, int(layer.first), double(update.layerRotations[layer.first])});
        placed.push_back(fixture);
    }
    for (auto &[id, swap] : m_changes.swappedFixtures) {
        if (!m_swapTypes.count(id))
            continue;
        PlacedFixture fixture{&m_swapTypes[id], -1, {}, m_swapLabels[id]};
        auto &layers = swap.createInfo.layers;
        for (int l = 0; l < layers.size(); ++l)
            fixture.layers.push_back({&layers[l].offset, l, double(layers[l].rotation)});
        placed.push_back(fixture);
    }

    // R1: where the plan will draw the layers; R2: the fixtures' positions.
    QRectF r1, r2;
    std::vector<QPointF> positions;
    positions.reserve(placed.size());
    for (const PlacedFixture &fixture : placed) {
        std::optional<QPointF> position;
        for (const PlacedLayer &layer : fixture.layers) {
            const QRectF rect = MvrPlace::layerRect(*fixture.type, layer.index, *layer.offset, layer.rotation);
            if (rect.isNull())
                continue;
            r1 = r1.isNull() ? rect : r1.united(rect);
            if (!position)
                position = MvrPlace::positionOfLayer(*fixture.type, layer.index, rect.center(), layer.rotation);
        }
        positions.push_back(position.value_or(fixture.layers.empty() ? QPointF() : *fixture.layers.front().offset));
        const QRectF dot(positions.back(), QSizeF(1, 1));
        r2 = r2.isNull() ? dot : r2.united(dot);
    }
    if (r2.isNull())
        r2 = QRectF(0, 0, 1, 1);
    const QSizeF workspace = project ? QSizeF(std::round(project->canvasSize.width() * pitch),
                                              std::round(project->canvasSize.height() * pitch))
                                     : QSizeF();
    const QSizeF margin = r1.size() - r2.size() + QSizeF(1, 1);
    const QSizeF available = workspace - margin;
    double sx = 1.0, sy = 1.0;
    if (m_preferences.scalingMode == 1 || m_preferences.scalingMode == 2) {
        sx = available.width() / r2.width();
        sy = available.height() / r2.height();
        if (m_preferences.scalingMode == 2)
            sx = sy = std::min(sx, sy);
        // A workspace smaller than the layout cannot shrink it to nothing or mirror it.
        if (!(sx > 0) || !std::isfinite(sx) || !(sy > 0) || !std::isfinite(sy))
            sx = sy = 1.0;
    }
    // A layout that updates fixtures of the show is placed in the frame that ties the file to
    // the show: the fixtures the file moved move by as much, the others stay where the show has
    // them. Otherwise its drawn outline starts at the workspace origin.
    const std::optional<ShowFrame> frame = showFrame(placed, positions);
    const QPointF shift = r2.topLeft() - r1.topLeft();
    for (size_t f = 0; f < placed.size(); ++f) {
        const QPointF &p = positions[f];
        const auto shown = frame ? frame->placed.find(placed[f].showId) : std::map<int32_t, QPointF>::const_iterator();
        const bool inShow = frame && shown != frame->placed.end();
        QPointF moved;
        if (inShow) {
            // Where the frame cannot tell where the file puts a fixture of the show, it keeps
            // its place: nothing is guessed.
            const std::optional<double> x = frame->x.place(p.x()), y = frame->y.place(p.y());
            if (!frame->decided || !x || !y) {
                keepShowPlace(placed[f]);
                continue;
            }
            moved = QPointF(*x, *y);
        } else if (frame) {
            moved = QPointF(frame->x.placeAnyway(p.x()), frame->y.placeAnyway(p.y()));
        } else {
            moved = QPointF(sx * (p.x() - r2.x()) + shift.x(), sy * (p.y() - r2.y()) + shift.y());
        }
        bool unchanged = false;
        if (inShow && samePlanPlace(moved.x(), shown->second.x()) && samePlanPlace(moved.y(), shown->second.y())) {
            moved = shown->second;
            unchanged = true;
            // Left where the show has it, it moved by no difference.
            const int32_t showId = placed[f].showId;
            m_headMoved.erase(std::remove_if(m_headMoved.begin(), m_headMoved.end(),
                                             [showId](const auto &moved) { return moved.first == showId; }),
                              m_headMoved.end());
        }
        for (const PlacedLayer &layer : placed[f].layers)
            *layer.offset += moved - p;
        // A fixture the file puts outside the workspace is held at its edge, as a drag holds
        // it; one the file leaves where the show has it stays there. A show without a
        // workspace size has no edge to hold it at.
        QPointF landed = moved;
        if (project && !unchanged && workspace.width() > 0 && workspace.height() > 0) {
            const QPointF held = holdInWorkspace(placed[f], QRectF(QPointF(0, 0), workspace));
            if (!held.isNull()) {
                landed = moved + held;
                // Held back onto the place the show has it (moved up or left from the edge), it
                // lands exactly there; the file still moved it, and the operator is told so.
                if (inShow && samePlanPlace(landed.x(), shown->second.x())
                    && samePlanPlace(landed.y(), shown->second.y())) {
                    for (const PlacedLayer &layer : placed[f].layers)
                        *layer.offset += shown->second - landed;
                    landed = shown->second;
                }
                m_heldAtEdge << placed[f].label;
            }
        }
        // The file cannot say whether the rig moved or these fixtures did: the operator is
        // told, before the import runs, which it moves and how far.
        if (inShow && !unchanged && landed != shown->second)
            m_moving.append({placed[f].label, landed - shown->second});
    }
}

void Importer::keepShowPlace(const PlacedFixture &fixture)
{
    // Where the file and the show do not tell which fixtures the file moved, none is guessed:
    // the fixture keeps its place and turn in the show, and the operator is told.
    const auto update = m_changes.fixtureUpdates.find(uint32_t(fixture.showId));
    if (update == m_changes.fixtureUpdates.end())
        return;
    update->second.updatePosition = false;
    update->second.layerPositions.clear();
    update->second.layerRotations.clear();
    const int32_t showId = fixture.showId;
    m_headMoved.erase(std::remove_if(m_headMoved.begin(), m_headMoved.end(),
                                     [showId](const auto &moved) { return moved.first == showId; }),
                      m_headMoved.end());
    m_placesKept << fixture.label;
}

QPointF Importer::holdInWorkspace(const PlacedFixture &fixture, const QRectF &workspace)
{
    QRectF drawn;
    for (const PlacedLayer &layer : fixture.layers) {
        const QRectF rect = MvrPlace::layerRect(*fixture.type, layer.index, *layer.offset, layer.rotation);
        if (!rect.isNull())
            drawn = drawn.isNull() ? rect : drawn.united(rect);
    }
    if (drawn.isNull())
        return QPointF();
    const QPointF held = clampToWorkspace(workspace, drawn, QPointF());
    if (std::abs(held.x()) <= kSamePlace && std::abs(held.y()) <= kSamePlace)
        return QPointF();
    for (const PlacedLayer &layer : fixture.layers)
        *layer.offset += held;
    return held;
}

void Importer::placeInGroups()
{
    // The places so far are where the plan draws each layer. A fixture in a group keeps its
    // own place and turn, which the plan moves and turns with the group's: the group's are
    // taken out, as the plan does when it moves a grouped fixture.
    const auto placement = Archive::objectCast<ShowObjects::CapturePreset>(
        Archive::getContextObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0));
    if (!placement)
        return;
    for (auto &[id, update] : m_changes.fixtureUpdates) {
        if (!update.updatePosition)
            continue;
        const auto fixture = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, id);
        if (!fixture || fixture->groupId == ShowObjects::NO_OBJECT_ID)
            continue;
        const ShowObjects::GroupTransformation group = placement->groupTransformation(fixture->groupId);
        for (auto &layer : update.layerPositions)
            layer.second = offsetInGroup(layer.second, group);
        for (auto &layer : update.layerRotations)
            layer.second = int16_t(wrapRotation(layer.second - group.rotation));
    }
    // A swap that keeps the old place has it in the group's frame already.
    for (auto &[id, swap] : m_changes.swappedFixtures) {
        if (swap.groupId == ShowObjects::NO_OBJECT_ID || !m_swapTypes.count(id))
            continue;
        const ShowObjects::GroupTransformation group = placement->groupTransformation(swap.groupId);
        for (auto &layer : swap.createInfo.layers) {
            layer.offset = offsetInGroup(layer.offset, group);
            layer.rotation = wrapRotation(layer.rotation - group.rotation);
        }
    }
}

std::optional<QPointF> Importer::ownExportShift() const
{
    const uint8_t mode = m_preferences.mappingMode;
    // Where the export would write each show fixture the file holds, before its lift: the
    // lowest of them sets the lift, unless a fixture the show lacks stood lower still.
    std::optional<float> lowestShown, lowestOther;
    std::vector<float> lifts;
    const MvrExport::ExportedPlaces exported(m_preparation.library());
    for (const FixtureData &row : m_preparation.rows) {
        if (!row.mvrFixture || !row.mvrFixture->hasTransform)
            continue;
        const float fileZ = row.mvrFixture->position.z();
        if (!row.fixtureInT6Showfile) {
            lowestOther = std::min(lowestOther.value_or(fileZ), fileZ);
            continue;
        }
        const int32_t id = row.fixtureInT6Showfile->objectId;
        const ExactFixtureType &type = row.fixtureInT6Showfile->type;
        const auto shown = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, id);
        if (!shown || !type.fixtureTemplate)
            continue;
        const MvrExport::ExportedPlace place = exported.of(*shown, type);
        // The export turns the head offset of its own type's file in (yokes only).
        const uint8_t rotationType = type.fixtureTemplate->mvrRotationType;
        const TypeEntry *entry = rotationType == MvrMapping::YokeFixture ? m_preparation.typeOf(row) : nullptr;
        const bool sameType = entry && entry->hasType && entry->type.templateKey() == type.templateKey();
        const QVector3D *head = sameType && entry->headOffset ? &*entry->headOffset : nullptr;
        const QVector3D euler = MvrExport::mvrRotation(rotationType, place.rotation, mode);
        const float z = MvrExport::scenePosition(place.position, euler, head, mode).z();
        lowestShown = std::min(lowestShown.value_or(z), z);
        lifts.push_back(fileZ - z);
    }
    if (!lowestShown)
        return std::nullopt;
    const float lowestLift = std::max(0.0f, -*lowestShown);
    float lift = lowestLift;
    if (lowestOther && *lowestOther <= float(kSamePlace)) {
        // A fixture the show lacks stands on the floor: it may have set a larger lift, which
        // the show cannot tell. The lift most of the show's fixtures in the file agree on
        // stands; a fixture the file moved up or down agrees with none.
        std::sort(lifts.begin(), lifts.end());
        size_t bestCount = 0;
        for (size_t first = 0; first < lifts.size();) {
            size_t last = first + 1;
            while (last < lifts.size() && lifts[last] - lifts[last - 1] <= float(kSamePlace))
                ++last;
            if (lifts[first] >= lowestLift - float(kSamePlace) && last - first > bestCount) {
                lift = lifts[first];
                bestCount = last - first;
            }
            first = last;
        }
    }
    return -mapPosition(QVector3D(0.0f, 0.0f, lift), Mvr::RotationAngles(), 0, mode, nullptr).centre;
}

std::optional<Importer::ShowFrame> Importer::showFrame(const std::vector<PlacedFixture> &placed,
                                                       const std::vector<QPointF> &positions) const
{
    ShowFrame frame;
    // The show's fixtures the file places, each where the show has it and where the file has it.
    const MvrExport::ExportedPlaces exported(m_preparation.library());
    std::vector<std::pair<double, double>> xs, ys;
    for (size_t f = 0; f < placed.size(); ++f) {
        const int32_t id = placed[f].showId;
        if (id < 0)
            continue;
        const auto shown = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, uint32_t(id));
        if (!shown || !placed[f].type->fixtureTemplate)
            continue;
        const QPointF place = exported.of(*shown, *placed[f].type).position;
        frame.placed[id] = place;
        xs.emplace_back(positions[f].x(), place.x());
        ys.emplace_back(positions[f].y(), place.y());
    }
    if (xs.empty())
        return std::nullopt;
    // Another tool's file has its own origin, and an import that scaled it to the workspace a
    // scale as well: the frame a clear majority of the fixtures both hold agree on stands, at
    // the scale they agree on. The program's own export frame, worked out from the show,
    // stands where it places any of them where the show has them. What the file says decides,
    // never what it names its layers.
    std::optional<QPointF> own = ownExportShift();
    // The own export frame is a place, not two coordinates: it stands where it puts a fixture
    // where the show has it along both axes. A file of another tool whose rig stands on the
    // floor meets it along one axis alone.
    if (own) {
        bool placesOne = false;
        for (size_t i = 0; i < xs.size() && !placesOne; ++i)
            placesOne = samePlanPlace(xs[i].first + own->x(), xs[i].second)
                && samePlanPlace(ys[i].first + own->y(), ys[i].second);
        if (!placesOne)
            own.reset();
    }
    const std::optional<double> ownX = own ? std::optional<double>(own->x()) : std::nullopt;
    const std::optional<double> ownY = own ? std::optional<double>(own->y()) : std::nullopt;
    const uint8_t mode = m_preferences.scalingMode;
    if (mode == 1) {
        frame.x = fitFrameAxis(xs, std::nullopt, ownX);
        frame.y = fitFrameAxis(ys, std::nullopt, ownY);
    } else if (mode == 2) {
        std::tie(frame.x, frame.y) = fitFrameUniform(xs, ys, ownX, ownY);
    } else {
        frame.x = fitFrameAxis(xs, 1.0, ownX);
        frame.y = fitFrameAxis(ys, 1.0, ownY);
    }
    frame.decided = frame.x.decided && frame.y.decided;
    return frame;
}

} // namespace MvrImport
