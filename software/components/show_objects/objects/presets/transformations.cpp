/*
 * Holds the setters that move, turn and level fixture layers, the stream format of a preset's
 * set-up part, and the process-wide maps that collect placements from old show files. While an old
 * show is read, the legacy functions fill those maps; afterwards takeOverLegacy moves their
 * content into the preset and empties them. Reading branches on the file version, while writing
 * knows a single layout, so a change to the written fields needs a matching version branch in the
 * reader.
 */
#include "show_objects/objects/presets/transformations.h"

#include "show_objects/objects/catalogue/show_types.h"

#include <stdexcept>

namespace ShowObjects {

template <typename F>
void LayerTransformations::apply(int layer, F f)
{
    // With split on, the layer index picks one record and an index outside the list changes
    // nothing. With split off the index is ignored and every record gets the change, which keeps
    // the records equal: setting rotation 90 with layer 7 on an unsplit fixture of three layers
    // turns all three.
    if (split) {
        if (layer >= 0 && layer < layers.size())
            f(layers[layer]);
        return;
    }
    for (LayerTransformation& t : layers)
        f(t);
}

void LayerTransformations::setOffset(const QPointF& offset, int layer)
{
    apply(layer, [&](LayerTransformation& t) { t.offset = offset; });
}

void LayerTransformations::setRotation(int16_t rotation, int layer)
{
    apply(layer, [&](LayerTransformation& t) { t.rotation = rotation; });
}

void LayerTransformations::setMirrored(uint8_t mirrored, int layer)
{
    apply(layer, [&](LayerTransformation& t) { t.mirrored = mirrored; });
}

void LayerTransformations::setScaleFactor(double factor, int layer)
{
    apply(layer, [&](LayerTransformation& t) { t.scaleFactor = factor; });
}

void LayerTransformations::setEdgeCompensation(int kind, uint16_t value, int layer)
{
    // An index outside the list is ignored here, as is an unknown kind in the switch below. The
    // write touches this one record whatever split says.
    if (layer < 0 || layer >= layers.size())
        return;
    LayerTransformation& t = layers[layer];
    switch (kind) {
    case 0: t.intensity = value; break;
    case 1: t.red = value; break;
    case 2: t.green = value; break;
    case 3: t.blue = value; break;
    default: break;
    }
}

uint16_t LayerTransformations::edgeCompensation(int kind, int layer) const
{
    // The caller must pass a valid layer, since at() requires an index within the list; there is
    // no quiet fallback as in the setter.
    const LayerTransformation& t = layers.at(layer);
    switch (kind) {
    case 0: return t.intensity;
    case 1: return t.red;
    case 2: return t.green;
    case 3: return t.blue;
    // An unknown kind answers 0xFFFF, the same number a level has by default, so callers can't
    // tell the two apart.
    default: return 0xFFFF;
    }
}

void LayerTransformations::setSingleLayerMode(bool newSplit, int layer)
{
    // Checked before split changes, so a throw leaves the object as it was. The check also applies
    // when split is being turned on, although the index isn't used further in that case.
    if (layer < 0 || layer >= layers.size())
        throw std::out_of_range("layer index out of range");
    split = newSplit;
    if (split)
        return;
    // Leaving split mode has to make the records equal again, so the chosen layer's values go to
    // all of them. The scale factor is the exception and returns to 1.0 everywhere: with layer 1
    // at rotation 90 and scale 0.5, each layer ends at rotation 90 and scale 1.0.
    const LayerTransformation source = layers[layer];
    for (LayerTransformation& t : layers) {
        t = source;
        t.scaleFactor = 1.0;
    }
}

LayerTransformations makeLayerTransformations(int count)
{
    LayerTransformations list;
    // A negative count gives an empty list instead of a bad resize. New records carry the
    // defaults: no offset, scale 1.0 and all four levels at 0xFFFF.
    list.layers.resize(std::max(0, count));
    return list;
}

GroupTransformation findGroupTransformation(const GroupTransformationMap& map, uint32_t groupId)
{
    // Returns a copy, and an unknown group yields a default record with zero offset and rotation.
    // Use hasGroup on the properties to tell a missing entry from a stored default one.
    const auto it = map.find(groupId);
    return it == map.end() ? GroupTransformation() : it->second;
}

namespace {

void readGroupRecord(InStream& in, GroupTransformation& g, uint16_t v)
{
    in.beginTag(GroupTransformationType, QStringLiteral("value"));
    // Files up to version 72 store both points with whole-number coordinates, so they are read as
    // QPoint and then widened.
    if (v > 72) {
        in.read(g.offset, QStringLiteral("offset"));
        in.read(g.rotationAnchor, QStringLiteral("rotationAnchor"));
    } else {
        QPoint offset, anchor;
        in.read(offset, QStringLiteral("offset"));
        in.read(anchor, QStringLiteral("rotationAnchor"));
        g.offset = offset;
        g.rotationAnchor = anchor;
    }
    in.read(g.rotation, QStringLiteral("rotation"));
    in.endTag(GroupTransformationType);
    in.checkStatus();
}

void readLayerList(InStream& in, LayerTransformations& list, uint16_t v)
{
    in.beginTag(LayerTransformationsType, QStringLiteral("value"));
    list = LayerTransformations();
    // From version 145 on a fixture has a counted list of layers and a split flag; before that it
    // has a single record without a count. Inside the list, version 159 has neither mirrored nor
    // scaleFactor, version 160 adds mirrored, and 161 adds scaleFactor. Fields a file lacks keep
    // the defaults of the fresh record.
    if (v > 144) {
        uint16_t count = 0;
        in.read(count, QStringLiteral("size"));
        Archive::checkCount(in, count);
        for (uint16_t i = 0; i < count; ++i) {
            LayerTransformation t;
            in.read(t.offset, QStringLiteral("offset"));
            in.read(t.rotation, QStringLiteral("rotation"));
            if (v >= 160) {
                bool mirrored = false;
                in.read(mirrored, QStringLiteral("mirrored"));
                t.mirrored = mirrored ? 1 : 0;
            }
            if (v > 160)
                in.read(t.scaleFactor, QStringLiteral("scaleFactor"));
            in.read(t.intensity, QStringLiteral("intensity"));
            in.read(t.red, QStringLiteral("red"));
            in.read(t.green, QStringLiteral("green"));
            in.read(t.blue, QStringLiteral("blue"));
            list.layers.push_back(t);
        }
        in.read(list.split, QStringLiteral("split"));
    } else {
        LayerTransformation t;
        in.read(t.offset, QStringLiteral("offset"));
        in.read(t.rotation, QStringLiteral("rotation"));
        in.read(t.intensity, QStringLiteral("intensity"));
        in.read(t.red, QStringLiteral("red"));
        in.read(t.green, QStringLiteral("green"));
        in.read(t.blue, QStringLiteral("blue"));
        list.layers.push_back(t);
    }
    in.endTag(LayerTransformationsType);
    in.checkStatus();
}

}  // namespace

void SetupCaptureProperties::read(InStream& in)
{
    // Both maps are emptied first, so reading into a used object leaves none of its old entries.
    const uint16_t v = in.getVersion();
    transformations.clear();
    fixtureTransformations.clear();
    uint32_t n = beginReadContainer(in, TypeCode::Map, QStringLiteral("transformations"));
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t id = 0;
        in.read(id, QStringLiteral("key"));
        GroupTransformation g;
        readGroupRecord(in, g, v);
        transformations.emplace(id, g);  // a repeated key keeps the first value
    }
    endContainer(in, TypeCode::Map);
    // Before version 75 the file has no fixture map. It stays empty here until takeOverLegacy
    // fills it for preset 0.
    if (v < 75)
        return;
    n = beginReadContainer(in, TypeCode::Map, QStringLiteral("fixtureTransformations"));
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t id = 0;
        in.read(id, QStringLiteral("key"));
        LayerTransformations list;
        // Version 75 stored fixtures in the group layout. Offset and rotation go into a single
        // layer, the anchor is read but dropped, and the levels stay at 0xFFFF until
        // takeOverLegacy brings them in.
        if (v == 75) {
            GroupTransformation g;
            readGroupRecord(in, g, v);
            list = makeLayerTransformations(1);
            list.layers[0].offset = g.offset;
            list.layers[0].rotation = g.rotation;
        } else {
            readLayerList(in, list, v);
        }
        fixtureTransformations.emplace(id, list);
    }
    endContainer(in, TypeCode::Map);
}

void SetupCaptureProperties::write(OutStream& out) const
{
    // The order and types of the writes below must match what read expects for the newest version.
    // Entries leave in ascending id order, as std::map iterates.
    beginWriteContainer(out, TypeCode::Map, QStringLiteral("transformations"), uint32_t(transformations.size()));
    for (const auto& entry : transformations) {
        out.write(entry.first, QStringLiteral("key"));
        out.beginTag(GroupTransformationType, QStringLiteral("value"), true);
        out.write(entry.second.offset, QStringLiteral("offset"));
        out.write(entry.second.rotationAnchor, QStringLiteral("rotationAnchor"));
        out.write(entry.second.rotation, QStringLiteral("rotation"));
        out.endTag(GroupTransformationType);
        out.checkStatus();
    }
    endContainer(out, TypeCode::Map);
    beginWriteContainer(out, TypeCode::Map, QStringLiteral("fixtureTransformations"), uint32_t(fixtureTransformations.size()));
    for (const auto& entry : fixtureTransformations) {
        out.write(entry.first, QStringLiteral("key"));
        out.beginTag(LayerTransformationsType, QStringLiteral("value"), true);
        out.write(uint16_t(entry.second.layers.size()), QStringLiteral("size"));
        for (const LayerTransformation& t : entry.second.layers) {
            out.write(t.offset, QStringLiteral("offset"));
            out.write(t.rotation, QStringLiteral("rotation"));
            // The stream holds a bool here, so any non-zero value comes back from read as 1.
            out.write(t.mirrored != 0, QStringLiteral("mirrored"));
            out.write(t.scaleFactor, QStringLiteral("scaleFactor"));
            out.write(t.intensity, QStringLiteral("intensity"));
            out.write(t.red, QStringLiteral("red"));
            out.write(t.green, QStringLiteral("green"));
            out.write(t.blue, QStringLiteral("blue"));
        }
        out.write(entry.second.split, QStringLiteral("split"));
        out.endTag(LayerTransformationsType);
        out.checkStatus();
    }
    endContainer(out, TypeCode::Map);
}

void SetupCaptureProperties::takeOverLegacy(uint16_t v)
{
    // From version 76 on the preset's own data is complete and the legacy maps are not consulted.
    if (v >= 76)
        return;
    // Versions 70 to 74 keep the groups that read took from the preset and replace just the
    // fixtures; older ones replace both. The assignments copy, so they must come before the maps
    // are cleared.
    if (v < 70)
        transformations = LegacyTransformations::groups();
    if (v < 75) {
        fixtureTransformations = LegacyTransformations::fixtures();
        // Preset 0 has taken over what this file's fixtures and groups handed on;
        // nothing of it may reach the next old show that is opened.
        LegacyTransformations::clear();
        return;
    }
    // Version 75: keep the preset's placements, take the levels from the fixtures.
    for (auto& entry : fixtureTransformations) {
        const auto legacy = LegacyTransformations::fixtures().find(entry.first);
        // A fixture without a legacy entry keeps the levels it has.
        if (legacy == LegacyTransformations::fixtures().end())
            continue;
        // The two lists can differ in length: read creates one layer for version 75, so with a
        // legacy list of three layers n is 1 and just the first one's levels are taken.
        const int n = std::min(entry.second.layers.size(), legacy->second.layers.size());
        for (int i = 0; i < n; ++i) {
            LayerTransformation& t = entry.second.layers[i];
            const LayerTransformation& l = legacy->second.layers[i];
            t.intensity = l.intensity;
            t.red = l.red;
            t.green = l.green;
            t.blue = l.blue;
        }
    }
    LegacyTransformations::clear();
}

namespace LegacyTransformations {

namespace {
// The static inside the function is created on first use, so it exists whenever another function
// asks for it. The accessors hand out a reference to this one shared map without any locking.
GroupTransformationMap& groupMap()
{
    static GroupTransformationMap map;
    return map;
}
FixtureTransformationMap& fixtureMap()
{
    static FixtureTransformationMap map;
    return map;
}
}  // namespace

void clear()
{
    groupMap().clear();
    fixtureMap().clear();
}

GroupTransformationMap& groups() { return groupMap(); }
FixtureTransformationMap& fixtures() { return fixtureMap(); }

}  // namespace LegacyTransformations

void legacyFixtureEdgeValues(uint32_t fixtureId, int layerCount, uint16_t intensity, uint16_t red, uint16_t green, uint16_t blue)
{
    auto& map = LegacyTransformations::fixtures();
    // The first entry wins, so this has to run before legacyFixtureTransformation for the same
    // fixture. Called after it, the levels given here are dropped and the entry stays at 0xFFFF.
    if (map.count(fixtureId))
        return;
    LayerTransformations list = makeLayerTransformations(layerCount);
    for (LayerTransformation& t : list.layers) {
        t.intensity = intensity;
        t.red = red;
        t.green = green;
        t.blue = blue;
    }
    map.emplace(fixtureId, list);
}

void legacyFixtureTransformation(uint32_t fixtureId, int layerCount, int layer, double x, double y, int16_t rotation)
{
    auto& map = LegacyTransformations::fixtures();
    auto it = map.find(fixtureId);
    // layerCount matters just when the entry is created here. A new entry isn't split, so the two
    // setters below change all its layers whatever layer is passed.
    if (it == map.end())
        it = map.emplace(fixtureId, makeLayerTransformations(layerCount)).first;
    it->second.setOffset(QPointF(x, y), layer);
    it->second.setRotation(rotation, layer);
}

void legacyGroupTransformation(uint32_t groupId, const QPoint& anchor, int16_t rotation)
{
    // Unlike the fixture levels, a later call for the same group replaces the earlier record.
    LegacyTransformations::groups()[groupId] = GroupTransformation{QPointF(0, 0), QPointF(anchor), rotation};
}

}  // namespace ShowObjects
