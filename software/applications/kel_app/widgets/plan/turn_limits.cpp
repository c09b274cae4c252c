#include "turn_limits.h"

#include "kel_app/main/geometry_cache.h"

#include "prompt/prompt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <vector>

namespace TurnLimits {

namespace {

QString turnTr(const char *text)
{
    return QCoreApplication::translate("TurnLimits", text);
}

QTransform turnAbout(const QPointF &pivot, int degrees)
{
    return QTransform::fromTranslate(-pivot.x(), -pivot.y()) * QTransform().rotate(degrees)
        * QTransform::fromTranslate(pivot.x(), pivot.y());
}

} // namespace

QRectF turnedFixtureBounds(uint32_t fixtureId, const std::map<uint32_t, int16_t> &rotations, bool keepCentre)
{
    const GeometryCache::FixtureEntry &entry = GeometryCache::instance().fixtureEntry(fixtureId);
    if (!entry.exists)
        return QRectF();
    const int count = entry.layers.size();
    // Per layer: the turn (degrees, none when 0) and the point it turns about, in the frame
    // the layer transforms map into (the group's).
    std::vector<int> turns(static_cast<size_t>(count), 0);
    std::vector<QPointF> pivots(static_cast<size_t>(count));
    const auto groupFrameRect = [&entry](int layer) {
        const GeometryCache::LayerRecord &record = entry.layers[layer];
        return record.layerTransform.mapRect(record.rect);
    };
    const auto reference = std::find_if(rotations.begin(), rotations.end(),
                                        [count](const auto &layer) { return int(layer.first) < count; });
    if (!entry.split && count > 1 && reference != rotations.end()) {
        const int layer = int(reference->first);
        QRectF outline;
        for (int n = 0; n < count; ++n)
            outline |= groupFrameRect(n);
        const QPointF pivot = keepCentre ? outline.center() : entry.layers[layer].layerTransform.map(QPointF(0, 0));
        for (int n = 0; n < count; ++n) {
            turns[size_t(n)] = reference->second - entry.layers[layer].rotation;
            pivots[size_t(n)] = pivot;
        }
    } else {
        for (const auto &[layer, rotation] : rotations) {
            const int n = int(layer);
            if (n >= count)
                continue;
            turns[size_t(n)] = rotation - entry.layers[n].rotation;
            pivots[size_t(n)] =
                keepCentre ? groupFrameRect(n).center() : entry.layers[n].layerTransform.map(QPointF(0, 0));
        }
    }
    QRectF bounds;
    for (int n = 0; n < count; ++n) {
        const GeometryCache::LayerRecord &record = entry.layers[n];
        QTransform world = record.worldTransform;
        if (turns[size_t(n)] != 0) {
            // The layer's frame turned within the group's frame, then the group's move and turn.
            const QTransform group = record.layerTransform.inverted() * record.worldTransform;
            world = record.layerTransform * turnAbout(pivots[size_t(n)], turns[size_t(n)]) * group;
        }
        bounds |= world.map(QPolygonF(record.rect)).boundingRect();
    }
    return bounds;
}

std::optional<int> refusedFixtureTurn(const FixtureOperations::RotationList &rotations, bool keepCentre)
{
    GeometryCache &cache = GeometryCache::instance();
    for (const auto &entry : rotations) {
        if (entry.second.empty())
            continue;
        const QRectF turned = turnedFixtureBounds(entry.first, entry.second, keepCentre);
        // Nothing drawn reaches past an edge.
        if (!turned.isNull() && !cache.insideWorkspace(turned))
            return entry.second.begin()->second;
    }
    return std::nullopt;
}

std::optional<int> refusedGroupTurn(const std::map<uint32_t, uint16_t> &rotations)
{
    GeometryCache &cache = GeometryCache::instance();
    for (const auto &[group, rotation] : rotations) {
        // A group with nothing drawn reaches past no edge.
        if (!cache.groupBoundingRect(group).isNull() && !cache.groupFitsWithRotation(group, int16_t(rotation)))
            return int(int16_t(rotation));
    }
    return std::nullopt;
}

void warnTurnRefused(bool groups, int angle)
{
    Pylon::Prompt::warning(QApplication::activeWindow(),
                           groups ? turnTr("Rotate Group Error") : turnTr("Rotate Fixture Error"),
                           turnTr("Turned to %1\u00B0 the selection would reach past the edge of the workspace.")
                               .arg(angle));
}

} // namespace TurnLimits
