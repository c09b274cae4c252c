#pragma once
#include "show_objects/objects/stream_support/stream.h"

#include <QPointF>
#include <QVector>
#include <map>

namespace ShowObjects {

// Placement of one fixture layer in a preset, with its four edge-compensation
// levels (0 intensity, 1 red, 2 green, 3 blue).
struct LayerTransformation {
    QPointF offset;
    int16_t rotation = 0;
    uint8_t mirrored = 0;
    double scaleFactor = 1.0;
    uint16_t intensity = 0xFFFF;
    uint16_t red = 0xFFFF;
    uint16_t green = 0xFFFF;
    uint16_t blue = 0xFFFF;

    bool operator==(const LayerTransformation& o) const
    {
        return offset.x() == o.offset.x() && offset.y() == o.offset.y() && rotation == o.rotation
            && mirrored == o.mirrored && scaleFactor == o.scaleFactor && intensity == o.intensity && red == o.red
            && green == o.green && blue == o.blue;
    }
    bool operator!=(const LayerTransformation& o) const { return !(*this == o); }
};

// The per-layer placements of one fixture; without split every record holds
// the same values and setters change all of them.
struct LayerTransformations {
    QVector<LayerTransformation> layers;
    bool split = false;

    void setOffset(const QPointF& offset, int layer);
    void setRotation(int16_t rotation, int layer);
    void setMirrored(uint8_t mirrored, int layer);
    void setScaleFactor(double factor, int layer);
    void setEdgeCompensation(int kind, uint16_t value, int layer);
    uint16_t edgeCompensation(int kind, int layer) const;
    // Throws std::out_of_range for a layer past the end.
    void setSingleLayerMode(bool split, int layer);

    bool operator==(const LayerTransformations& o) const { return split == o.split && layers == o.layers; }
    bool operator!=(const LayerTransformations& o) const { return !(*this == o); }

private:
    template <typename F>
    void apply(int layer, F f);
};

LayerTransformations makeLayerTransformations(int count);

// Moves and rotates a whole group about an anchor.
struct GroupTransformation {
    QPointF offset;
    QPointF rotationAnchor;
    int16_t rotation = 0;
    bool operator==(const GroupTransformation& o) const
    {
        return offset == o.offset && rotationAnchor == o.rotationAnchor && rotation == o.rotation;
    }
    bool operator!=(const GroupTransformation& o) const { return !(*this == o); }
};

using GroupTransformationMap = std::map<uint32_t, GroupTransformation>;
using FixtureTransformationMap = std::map<uint32_t, LayerTransformations>;

GroupTransformation findGroupTransformation(const GroupTransformationMap& map, uint32_t groupId);

// The set-up part of a capture preset.
struct SetupCaptureProperties {
    GroupTransformationMap transformations;
    FixtureTransformationMap fixtureTransformations;

    bool hasFixture(uint32_t id) const { return fixtureTransformations.count(id) != 0; }
    bool hasGroup(uint32_t id) const { return transformations.count(id) != 0; }

    void read(InStream& in);  // content of the group 124
    void write(OutStream& out) const;
    // Old files (before 76) kept placements in fixtures and groups; preset 0 takes them over.
    void takeOverLegacy(uint16_t version);

    bool operator==(const SetupCaptureProperties& o) const
    {
        return transformations == o.transformations && fixtureTransformations == o.fixtureTransformations;
    }
    bool operator!=(const SetupCaptureProperties& o) const { return !(*this == o); }
};

// Placements collected from fixtures and groups while an old show file is read.
// Used only by the thread that reads a show; emptied before each show is read.
namespace LegacyTransformations {
void clear();
GroupTransformationMap& groups();
FixtureTransformationMap& fixtures();
}  // namespace LegacyTransformations

// Gives every layer of the fixture (layerCount layers) the four levels, unless
// the fixture already has an entry.
void legacyFixtureEdgeValues(uint32_t fixtureId, int layerCount, uint16_t intensity, uint16_t red, uint16_t green, uint16_t blue);
// Sets offset and rotation of one layer, or of every layer when not split.
void legacyFixtureTransformation(uint32_t fixtureId, int layerCount, int layer, double x, double y, int16_t rotation);
void legacyGroupTransformation(uint32_t groupId, const QPoint& anchor, int16_t rotation);

}  // namespace ShowObjects
