/*
 * Compares two states of a preset part and copies only the fields that differ, so that a step can
 * be undone without disturbing the rest of the part. For each part type, differing() builds a
 * mask, copy() applies it in either direction, and unite() joins the masks of two steps where the
 * mask is a structure. Global and video parts use tables of fields with one bit per entry. Setup
 * parts keep masks per group and per fixture layer, and feature parts keep feature ids per device.
 */
#include "archive_commands/operations/part_field_changes.h"

#include "archive_commands/operations/layer_field_changes.h"

#include <cstring>


using namespace ShowObjects;

namespace {

// One entry of a field table: how to compare a field of T and how to copy it. Plain function
// pointers suffice, as the lambdas stored here capture nothing.
template <typename T>
struct Field
{
    bool (*same)(const T &, const T &);
    void (*copy)(T &, const T &);
};

// Builds the entry for a single member, compared with its own ==. Fields that must be handled
// together need an entry written by hand, like the video source.
template <typename T, auto Member>
constexpr Field<T> fieldOf()
{
    return {[](const T &a, const T &b) { return a.*Member == b.*Member; }, [](T &to, const T &from) { to.*Member = from.*Member; }};
}

// Bit n stands for table entry n, so a mask only makes sense with the table it was made from, and
// a table can have at most 32 entries.
template <typename T, size_t N>
uint32_t differingPartFields(const Field<T> (&fields)[N], const T &a, const T &b)
{
    uint32_t mask = 0;
    for (size_t n = 0; n < N; ++n) {
        if (!fields[n].same(a, b))
            mask |= 1u << n;
    }
    return mask;
}

template <typename T, size_t N>
void copyPartFields(const Field<T> (&fields)[N], T &to, const T &from, uint32_t mask)
{
    for (size_t n = 0; n < N; ++n) {
        if (mask & (1u << n))
            fields[n].copy(to, from);
    }
}

// The position gives the bit: a change of maxBrightness alone yields mask 2, and one of gammaCurve
// and colourTemp yields 1 | 4 = 5.
const Field<GlobalScreenProperties> kGlobalFields[] = {
    fieldOf<GlobalScreenProperties, &GlobalScreenProperties::gammaCurve>(),
    fieldOf<GlobalScreenProperties, &GlobalScreenProperties::maxBrightness>(),
    fieldOf<GlobalScreenProperties, &GlobalScreenProperties::colourTemp>(),
};

using Video = VideoCaptureProperties;

// The source is one field: its kind, input and settings hold only together.
const Field<Video> kVideoFields[] = {
    {[](const Video &a, const Video &b) {
         // A difference in any of the three marks the whole source, so an undo cannot pair the
         // input of one kind with the settings of another.
         return a.sourceType == b.sourceType && a.input == b.input && a.settings == b.settings;
     },
     [](Video &to, const Video &from) {
         to.sourceType = from.sourceType;
         to.input = from.input;
         to.settings = from.settings;
     }},
    fieldOf<Video, &Video::activeArea>(),
    fieldOf<Video, &Video::inputArea>(),
    fieldOf<Video, &Video::scalerAspect>(),
    fieldOf<Video, &Video::brightness>(),
    fieldOf<Video, &Video::contrast>(),
    fieldOf<Video, &Video::lowlight>(),
    fieldOf<Video, &Video::gain>(),
    fieldOf<Video, &Video::hue>(),
    fieldOf<Video, &Video::saturation>(),
    fieldOf<Video, &Video::sharpness>(),
    fieldOf<Video, &Video::tint>(),
    fieldOf<Video, &Video::genlock>(),
    fieldOf<Video, &Video::frameRate>(),
};

template <typename Map>
void differingKeys(const Map &a, const Map &b, std::set<uint32_t> &keys)
{
    for (const auto &entry : a) {
        const auto other = b.find(entry.first);
        if (other == b.end() || !(other->second == entry.second))
            keys.insert(entry.first);
    }
    for (const auto &entry : b) {
        if (a.count(entry.first) == 0)
            keys.insert(entry.first);
    }
}

template <typename Map>
void copyKeys(Map &to, const Map &from, const std::set<uint32_t> &keys)
{
    for (const uint32_t key : keys) {
        const auto entry = from.find(key);
        if (entry != from.end())
            to[key] = entry->second;
        else
            to.erase(key);
    }
}

} // namespace

PartFields<GlobalScreenProperties>::Mask PartFields<GlobalScreenProperties>::differing(const GlobalScreenProperties &a,
                                                                                   const GlobalScreenProperties &b)
{
    return differingPartFields(kGlobalFields, a, b);
}

void PartFields<GlobalScreenProperties>::copy(GlobalScreenProperties &to, const GlobalScreenProperties &from, Mask mask)
{
    copyPartFields(kGlobalFields, to, from, mask);
}

PartFields<Video>::Mask PartFields<Video>::differing(const Video &a, const Video &b)
{
    return differingPartFields(kVideoFields, a, b);
}

void PartFields<Video>::copy(Video &to, const Video &from, Mask mask) { copyPartFields(kVideoFields, to, from, mask); }

using Setup = PartFields<SetupCaptureProperties>;

namespace {

// GroupPresence says that only one of the two states has an entry for the group. The other bits
// are about values.
enum GroupField : uint8_t { GroupOffset = 1, GroupAnchor = 2, GroupRotation = 4, GroupPresence = 8 };

// Bit for bit: a field put back must be the value it was (QPointF compares within a tolerance).
bool samePoint(const QPointF &a, const QPointF &b)
{
    const double x[2] = {a.x(), a.y()};
    const double y[2] = {b.x(), b.y()};
    return std::memcmp(x, y, sizeof x) == 0;
}

// Compares values only and never returns GroupPresence; Setup::differing() adds that bit itself.
uint8_t differingGroup(const GroupTransformation &a, const GroupTransformation &b)
{
    return uint8_t((samePoint(a.offset, b.offset) ? 0 : GroupOffset)
                   | (samePoint(a.rotationAnchor, b.rotationAnchor) ? 0 : GroupAnchor)
                   | (a.rotation != b.rotation ? GroupRotation : 0));
}

// Ignores GroupPresence, since adding or removing the entry is the caller's work.
void copyGroup(GroupTransformation &to, const GroupTransformation &from, uint8_t fields)
{
    if (fields & GroupOffset)
        to.offset = from.offset;
    if (fields & GroupAnchor)
        to.rotationAnchor = from.rotationAnchor;
    if (fields & GroupRotation)
        to.rotation = from.rotation;
}

} // namespace

// A null pointer means the fixture has no placement on that side. Two nulls give an empty mask,
// and one null marks the placement as a whole.
Setup::FixtureMask Setup::differingFixture(const LayerTransformations *a, const LayerTransformations *b)
{
    FixtureMask mask;
    if (!a || !b) {
        mask.whole = bool(a) != bool(b);
        return mask;
    }
    // Layers are matched by index, which no longer works when their number differs, so the
    // placement is then treated as one field.
    if (a->layers.size() != b->layers.size()) {
        mask.whole = true;
        return mask;
    }
    mask.split = a->split != b->split;
    for (int n = 0; n < a->layers.size(); ++n) {
        const uint8_t fields = LayerFieldChanges::differing(a->layers[n], b->layers[n]);
        // The list stays empty until a layer differs and then gets one mask per layer. With 3
        // layers of which only the middle one changed its scale, it is {0, 8, 0}.
        if (fields && mask.layers.empty())
            mask.layers.resize(size_t(a->layers.size()), 0);
        if (fields)
            mask.layers[size_t(n)] = fields;
    }
    return mask;
}

// Makes the masked parts of one fixture's placement in `to` match `from`, where a null `from`
// means that there was none.
void Setup::copyFixture(FixtureTransformationMap &to, uint32_t id, const LayerTransformations *from,
                        const FixtureMask &mask)
{
    const auto current = to.find(id);
    // The placement was added, removed or given another number of layers, so it is replaced or
    // erased as a whole, including changes made to it since.
    if (mask.whole) {
        if (from)
            to[id] = *from;
        else if (current != to.end())
            to.erase(current);
        return;
    }
    // Single fields need a placement on both sides. One that has gone from `to` is not created
    // again.
    if (!from || current == to.end())
        return;
    LayerTransformations &placement = current->second;
    if (mask.split)
        placement.split = from->split;
    for (size_t n = 0; n < mask.layers.size(); ++n) {
        // Either side may have fewer layers now than when the mask was made, so indexes beyond its
        // end are skipped.
        if (int(n) < placement.layers.size() && int(n) < from->layers.size())
            LayerFieldChanges::copy(placement.layers[int(n)], from->layers[int(n)], mask.layers[n]);
    }
}

Setup::Mask Setup::differing(const SetupCaptureProperties &a, const SetupCaptureProperties &b)
{
    Mask mask;
    std::set<uint32_t> groups;
    // Ids are gathered from both sides, because a group found in only one of them is a difference
    // too.
    for (const auto &entry : a.transformations)
        groups.insert(entry.first);
    for (const auto &entry : b.transformations)
        groups.insert(entry.first);
    for (const uint32_t id : groups) {
        uint8_t fields = differingGroup(findGroupTransformation(a.transformations, id),
                                        findGroupTransformation(b.transformations, id));
        // Presence is checked apart from the values: a group can have an entry on one side whose
        // values equal what the lookup gives for the other, and only this bit then records the
        // change.
        if (a.hasGroup(id) != b.hasGroup(id))
            fields |= GroupPresence;
        if (fields)
            mask.groups[id] = fields;
    }
    const auto find = [](const FixtureTransformationMap &map, uint32_t id) {
        const auto found = map.find(id);
        return found == map.end() ? nullptr : &found->second;
    };
    std::set<uint32_t> fixtures;
    for (const auto &entry : a.fixtureTransformations)
        fixtures.insert(entry.first);
    for (const auto &entry : b.fixtureTransformations)
        fixtures.insert(entry.first);
    for (const uint32_t id : fixtures) {
        FixtureMask fixture = differingFixture(find(a.fixtureTransformations, id), find(b.fixtureTransformations, id));
        if (!none(fixture))
            mask.fixtures[id] = std::move(fixture);
    }
    return mask;
}

// The direction is the caller's choice: `from` is the state before the step for undo and the one
// after it for redo.
void Setup::copy(SetupCaptureProperties &to, const SetupCaptureProperties &from, const Mask &mask)
{
    for (const auto &[id, fields] : mask.groups) {
        const auto source = from.transformations.find(id);
        if (source != from.transformations.end()) {
            // Starts from the placement `to` has now, so unmasked fields are kept. Storing it also
            // creates a missing entry, which is all that happens when GroupPresence is the only
            // bit.
            GroupTransformation placement = findGroupTransformation(to.transformations, id);
            copyGroup(placement, source->second, fields);
            to.transformations[id] = placement;
            continue;
        }
        // Back to no placement of its own: the fields over the default one; where nothing else
        // changed it since, it is the default again and goes.
        const auto current = to.transformations.find(id);
        // Neither side has an entry, so there is nothing to reset.
        if (current == to.transformations.end())
            continue;
        copyGroup(current->second, GroupTransformation(), fields);
        // With fields 9 (offset and presence) the offset returns to the default. If the rotation
        // was changed since, the group still differs from the default and its entry stays;
        // otherwise it is erased.
        if ((fields & GroupPresence) && differingGroup(current->second, GroupTransformation()) == 0)
            to.transformations.erase(current);
    }
    for (const auto &[id, fields] : mask.fixtures) {
        // The lookup is repeated for each id and a missing entry is passed on as null, which
        // copyFixture() reads as no placement.
        const auto source = from.fixtureTransformations.find(id);
        copyFixture(to.fixtureTransformations, id, source == from.fixtureTransformations.end() ? nullptr : &source->second,
                    fields);
    }
}

// Adds the changes of `other` to `into`, so that one copy covers both steps.
void Setup::unite(Mask &into, const Mask &other)
{
    for (const auto &[id, fields] : other.groups)
        into.groups[id] |= fields;
    for (const auto &[id, fields] : other.fixtures) {
        FixtureMask &kept = into.fixtures[id];
        // Once set, this stays set, and copyFixture() then replaces the placement without looking
        // at the split flag or the layer bits.
        kept.whole = kept.whole || fields.whole;
        kept.split = kept.split || fields.split;
        // The lists can differ in length, an empty one meaning no layer changed. Uniting {0, 8}
        // with {0, 1, 4} first grows the former to {0, 8, 0} and then gives {0, 9, 4}.
        if (kept.layers.size() < fields.layers.size())
            kept.layers.resize(fields.layers.size(), 0);
        for (size_t n = 0; n < fields.layers.size(); ++n)
            kept.layers[n] |= fields.layers[n];
    }
}

using Features = PartFields<FeatureCaptureProperties>;

namespace {

// A device is identified by fixture number and type together, so entries with the same number but
// another type are kept apart.
Features::Device deviceOf(const FixtureFeatureSet &set) { return {set.fixtureNumber, set.type.toUInt64()}; }

template <typename List>
auto findDevice(List &list, const Features::Device &device)
{
    return std::find_if(list.begin(), list.end(), [&](const FixtureFeatureSet &set) { return deviceOf(set) == device; });
}

template <typename List>
auto findFeature(List &list, int id)
{
    return std::find_if(list.begin(), list.end(), [&](const FeatureValue &value) { return value.featureId == id; });
}

// Puts `list` in the order of `model` where both hold the same keys: a field put back comes back
// where it was.
template <typename T, typename Key>
void orderAs(std::vector<T> &list, const std::vector<T> &model, Key key)
{
    // Lists of different length cannot hold the same keys, so the order is left alone.
    if (list.size() != model.size())
        return;
    std::vector<T> ordered;
    for (const T &item : model) {
        const auto found = std::find_if(list.begin(), list.end(), [&](const T &entry) { return key(entry) == key(item); });
        if (found == list.end())
            return;
        // Copies instead of moving, because a later key may still be missing and `list` must then
        // be left as it was. For keys {5, 9, 7} and a model {5, 7, 9} the result is in the order
        // 5, 7, 9.
        ordered.push_back(*found);
    }
    list = std::move(ordered);
}

} // namespace

// Maps each differing device to the ids of its differing features, with -1 standing for the whole
// entry when only one side has the device.
Features::Mask Features::differing(const FeatureCaptureProperties &a, const FeatureCaptureProperties &b)
{
    Mask mask;
    const auto compare = [&mask](const FeatureCaptureProperties &one, const FeatureCaptureProperties &other) {
        for (const FixtureFeatureSet &set : one.fixtureFeatures) {
            const auto match = findDevice(other.fixtureFeatures, deviceOf(set));
            if (match == other.fixtureFeatures.end()) {
                mask[deviceOf(set)].insert(-1);
                continue;
            }
            for (const FeatureValue &value : set.features) {
                const auto found = findFeature(match->features, value.featureId);
                // Catches a feature missing on the other side as well as one with another value.
                if (found == match->features.end() || !(found->value == value.value))
                    mask[deviceOf(set)].insert(value.featureId);
            }
        }
    };
    // Each pass sees only what its first argument holds, so the second finds the devices and
    // features that `b` alone has. A value that differs is found twice, but the set keeps its id
    // once.
    compare(a, b);
    compare(b, a);
    return mask;
}

void Features::copy(FeatureCaptureProperties &to, const FeatureCaptureProperties &from, const Mask &mask)
{
    for (const auto &[device, ids] : mask) {
        const auto source = findDevice(from.fixtureFeatures, device);
        // Looked up anew for each device, since adding or erasing entries below invalidates
        // iterators into the list.
        auto target = findDevice(to.fixtureFeatures, device);
        if (ids.count(-1)) {
            // The state to return to has no entry for the device, so the present one is removed
            // with all its features.
            if (source == from.fixtureFeatures.end()) {
                if (target != to.fixtureFeatures.end())
                    to.fixtureFeatures.erase(target);
                continue;
            }
            // The step added the device's entry: all of it is the step's.
            if (target == to.fixtureFeatures.end())
                to.fixtureFeatures.push_back(*source);
            else
                *target = *source;
            continue;
        }
        // A device the part holds no entry for now is left alone: writing would add one.
        if (source == from.fixtureFeatures.end() || target == to.fixtureFeatures.end())
            continue;
        for (const int id : ids) {
            if (id < 0)
                continue;
            const auto value = findFeature(source->features, id);
            const auto held = findFeature(target->features, id);
            // The feature did not exist in `from`, so it is taken out. In the other two cases it
            // is added again or just given its old value.
            if (value == source->features.end()) {
                if (held != target->features.end())
                    target->features.erase(held);
            } else if (held == target->features.end()) {
                target->features.push_back(*value);
            } else {
                held->value = value->value;
            }
        }
        // Features added again land at the end, so the order of `from` is restored here. If the
        // list has since gained or lost other features, it stays as it is.
        orderAs(target->features, source->features, [](const FeatureValue &v) { return v.featureId; });
    }
    // The same for the devices, once all of them are done, as entries put back were appended too.
    orderAs(to.fixtureFeatures, from.fixtureFeatures, deviceOf);
}

// A device can end up with both -1 and feature ids. copy() looks at -1 first, so the whole entry
// is then copied and the single ids have no effect.
void Features::unite(Mask &into, const Mask &other)
{
    for (const auto &[device, ids] : other)
        into[device].insert(ids.begin(), ids.end());
}
