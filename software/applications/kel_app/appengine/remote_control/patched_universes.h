#pragma once
// The universes the show's light controls occupy, cached per content of what they derive from.

#include "show_objects/objects/controls/control_universe.h"

#include <QList>
#include <QStringList>
#include <QVariant>
#include <set>

class FixtureLibrary;

namespace RemoteControl {

// By universe number first, then protocol.
struct UniverseOrder {
    bool operator()(const ShowObjects::Control::Universe& a, const ShowObjects::Control::Universe& b) const
    {
        return uint64_t(a.universe) * 65536u + a.protocol < uint64_t(b.universe) * 65536u + b.protocol;
    }
};
using UniverseSet = std::set<ShowObjects::Control::Universe, UniverseOrder>;

// Rebuilt when the light controls, fixtures, groups or the boundary behaviour changed since
// the last call. GUI thread only.
const UniverseSet& patchedUniverses(const FixtureLibrary& library);
// Forgets the cached universes: the next show's array may carry the same stamps.
void resetPatchedUniverses();
// Leaves out the local DMX input, which has no universe of its own to count.
unsigned patchedUniverseCount(const FixtureLibrary& library);
UniverseSet patchedNetworkUniverses(const FixtureLibrary& library);

// One item per patched universe, then "Other ..." with the protocol -1.
void universeFilterItems(QStringList& names, QList<QVariant>& data, const FixtureLibrary& library);
// The universe's position, or that of "Other ..." when it is not patched.
int universeFilterIndex(const ShowObjects::Control::Universe& universe, const FixtureLibrary& library);

}  // namespace RemoteControl
