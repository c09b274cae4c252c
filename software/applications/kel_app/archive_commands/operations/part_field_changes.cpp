#include "archive_commands/operations/part_field_changes.h"


using namespace ShowObjects;

namespace {

template <typename T>
struct Field
{
    bool (*same)(const T &, const T &);
    void (*copy)(T &, const T &);
};

template <typename T, auto Member>
constexpr Field<T> fieldOf()
{
    return {[](const T &a, const T &b) { return a.*Member == b.*Member; }, [](T &to, const T &from) { to.*Member = from.*Member; }};
}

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

const Field<GlobalScreenProperties> kGlobalFields[] = {
    fieldOf<GlobalScreenProperties, &GlobalScreenProperties::gammaCurve>(),
    fieldOf<GlobalScreenProperties, &GlobalScreenProperties::maxBrightness>(),
    fieldOf<GlobalScreenProperties, &GlobalScreenProperties::colourTemp>(),
};

using Video = VideoCaptureProperties;

// The source is one field: its kind, input and settings hold only together.
const Field<Video> kVideoFields[] = {
    {[](const Video &a, const Video &b) {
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

PartFields<SetupCaptureProperties>::Mask PartFields<SetupCaptureProperties>::differing(const SetupCaptureProperties &a,
                                                                                   const SetupCaptureProperties &b)
{
    Mask mask;
    differingKeys(a.transformations, b.transformations, mask.groups);
    differingKeys(a.fixtureTransformations, b.fixtureTransformations, mask.fixtures);
    return mask;
}

void PartFields<SetupCaptureProperties>::copy(SetupCaptureProperties &to, const SetupCaptureProperties &from,
                                              const Mask &mask)
{
    copyKeys(to.transformations, from.transformations, mask.groups);
    copyKeys(to.fixtureTransformations, from.fixtureTransformations, mask.fixtures);
}

void PartFields<SetupCaptureProperties>::unite(Mask &into, const Mask &other)
{
    into.groups.insert(other.groups.begin(), other.groups.end());
    into.fixtures.insert(other.fixtures.begin(), other.fixtures.end());
}
