/*
 * Loads and saves two colour objects through tagged streams: the target values per profile, and
 * the status with its key sets. Both use the same key helpers, which decide by stream version
 * whether a key carries its layer. Each reader empties its containers first and takes the fields
 * in the order in which the writer puts them out, so a change on one side needs the same change on
 * the other.
 */
#include "show_objects/objects/colour/colour_targets.h"

#include "show_objects/objects/catalogue/show_types.h"

#include "pylon_core/archive/show_array_table.h"

namespace ShowObjects {

namespace {

// Earlier files wrote the 64-bit id alone, so a layer-1 profile came back as layer 0.
constexpr uint16_t kLayerInKeyVersion = 281;
// writeKey leaves the layer out below this version, so a lower version constant would lose layers
// on saving.
static_assert(kLayerInKeyVersion <= Archive::ShowFileVersion && kLayerInKeyVersion <= CURRENT_SHOW_VERSION,
              "the program must read and write the files that hold the layer");

void readKey(InStream& in, ColourTargetKey& key, const QString& name)
{
    in.beginTag(ColourTargetKeyType, name);
    in.read(key.id, QStringLiteral("key"));
    // Set before the version test, so that a key from an older stream gets layer 0 whatever the
    // caller passed in.
    key.index = 0;
    if (in.getVersion() >= kLayerInKeyVersion)
        in.read(key.index, QStringLiteral("layer"));
    in.endTag(ColourTargetKeyType);
    in.checkStatus();
}

void writeKey(OutStream& out, const ColourTargetKey& key, const QString& name)
{
    out.beginTag(ColourTargetKeyType, name, true);
    out.write(key.id, QStringLiteral("key"));
    // Same test as in readKey: a stream of version 280 holds the id alone, one of 281 the id and
    // the layer.
    if (out.getVersion() >= kLayerInKeyVersion)
        out.write(key.index, QStringLiteral("layer"));
    out.endTag(ColourTargetKeyType);
    out.checkStatus();
}

void readKeySet(InStream& in, std::set<ColourTargetKey>& keys, const QString& name)
{
    keys.clear();
    const uint32_t n = beginReadContainer(in, TypeCode::Set, name);
    // The set may end up smaller than n: equal keys fall together, as two layers of one id do in a
    // stream older than 281.
    for (uint32_t i = 0; i < n; ++i) {
        ColourTargetKey key;
        readKey(in, key, QStringLiteral("key"));
        keys.insert(key);
    }
    endContainer(in, TypeCode::Set);
}

void writeKeySet(OutStream& out, const std::set<ColourTargetKey>& keys, const QString& name)
{
    beginWriteContainer(out, TypeCode::Set, name, uint32_t(keys.size()));
    for (const ColourTargetKey& key : keys)
        writeKey(out, key, QStringLiteral("key"));
    endContainer(out, TypeCode::Set);
}

}  // namespace

int32_t ColourTargetLookup::typeId() const { return ColourTargetLookupType; }
int32_t ColourStatus::typeId() const { return ColourStatusType; }

void ColourTargetLookup::read(InStream& in)
{
    readBaseObject(in, *this);
    targets.clear();
    const uint32_t n = beginReadContainer(in, TypeCode::Map, QStringLiteral("targets"));
    for (uint32_t i = 0; i < n; ++i) {
        ColourTargetKey key;
        readKey(in, key, QStringLiteral("key"));
        ColourGamut g;
        in.beginTag(ColourGamutType, QStringLiteral("value"));
        in.read(g.luminance, QStringLiteral("luminance"));
        in.read(g.whiteX, QStringLiteral("whiteX"));
        in.read(g.whiteY, QStringLiteral("whiteY"));
        in.read(g.redX, QStringLiteral("redX"));
        in.read(g.redY, QStringLiteral("redY"));
        in.read(g.greenX, QStringLiteral("greenX"));
        in.read(g.greenY, QStringLiteral("greenY"));
        in.read(g.blueX, QStringLiteral("blueX"));
        in.read(g.blueY, QStringLiteral("blueY"));
        in.endTag(ColourGamutType);
        in.checkStatus();
        // emplace keeps the first record when a key comes twice; a later one is still read, to
        // keep the stream in step, and then dropped.
        targets.emplace(key, g);
    }
    endContainer(in, TypeCode::Map);
    // Streams of version 51 carry a 16-bit value after the map. It must be consumed so that the
    // next read starts in the right place; the value itself is discarded.
    if (in.getVersion() == 51) {
        uint16_t ignored = 0;
        in.read(ignored, QStringLiteral("showColourWindow"));
    }
}

void ColourTargetLookup::write(OutStream& out) const
{
    writeBaseObject(out, *this);
    beginWriteContainer(out, TypeCode::Map, QStringLiteral("targets"), uint32_t(targets.size()));
    // The map runs by id, then by index, so equal maps are written in the same order.
    for (const auto& entry : targets) {
        writeKey(out, entry.first, QStringLiteral("key"));
        const ColourGamut& g = entry.second;
        out.beginTag(ColourGamutType, QStringLiteral("value"), true);
        out.write(g.luminance, QStringLiteral("luminance"));
        out.write(g.whiteX, QStringLiteral("whiteX"));
        out.write(g.whiteY, QStringLiteral("whiteY"));
        out.write(g.redX, QStringLiteral("redX"));
        out.write(g.redY, QStringLiteral("redY"));
        out.write(g.greenX, QStringLiteral("greenX"));
        out.write(g.greenY, QStringLiteral("greenY"));
        out.write(g.blueX, QStringLiteral("blueX"));
        out.write(g.blueY, QStringLiteral("blueY"));
        out.endTag(ColourGamutType);
        out.checkStatus();
    }
    endContainer(out, TypeCode::Map);
}

void ColourStatus::read(InStream& in)
{
    readBaseObject(in, *this);
    readKeySet(in, detectedKeys, QStringLiteral("detectedKeys"));
    linkedKeys.clear();
    const uint32_t n = beginReadContainer(in, TypeCode::List, QStringLiteral("linkedKeys"));
    for (uint32_t i = 0; i < n; ++i) {
        // A new set for each entry, so no keys carry over. The list keeps the stream's order,
        // which matters when two ColourStatus objects are compared.
        std::set<ColourTargetKey> keys;
        readKeySet(in, keys, indexKey(i));
        linkedKeys.push_back(keys);
    }
    endContainer(in, TypeCode::List);
    in.read(showColourWindow, QStringLiteral("showColourWindow"));
}

void ColourStatus::write(OutStream& out) const
{
    writeBaseObject(out, *this);
    writeKeySet(out, detectedKeys, QStringLiteral("detectedKeys"));
    beginWriteContainer(out, TypeCode::List, QStringLiteral("linkedKeys"), uint32_t(linkedKeys.size()));
    // Entries are named by position, with the same names read() asks for.
    for (int i = 0; i < linkedKeys.size(); ++i)
        writeKeySet(out, linkedKeys[i], indexKey(uint32_t(i)));
    endContainer(out, TypeCode::List);
    out.write(showColourWindow, QStringLiteral("showColourWindow"));
}

}  // namespace ShowObjects
