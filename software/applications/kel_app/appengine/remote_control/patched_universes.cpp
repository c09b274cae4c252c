/*
 * Works out which universes the light controls span and keeps the result until its sources change.
 * patchedUniverses() compares checksums of those sources with the ones stored beside the set and
 * rebuilds on a difference. The count, network and filter functions all go through it, so they
 * share one cache and one order.
 */
#include "remote_control/patched_universes.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_array.h"

namespace RemoteControl {

using ShowObjects::Control::Universe;

namespace {

// What the universes derive from: the light controls, the fixtures' pixel counts, the
// groups' members and the show's universe boundary behaviour.
struct Sources {
    // A missing array leaves its checksum at 0.
    uint32_t controls = 0;
    uint32_t fixtures = 0;
    uint32_t groups = 0;
    uint32_t boundaryRule = 0;
    bool operator==(const Sources& o) const
    {
        return controls == o.controls && fixtures == o.fixtures && groups == o.groups && boundaryRule == o.boundaryRule;
    }
};

Sources currentSources(Archive::ArchiveArray& controls)
{
    Sources s;
    s.controls = controls.checksum();
    if (Archive::ArchiveArray* fixtures = Archive::getArray(ShowObjects::FIXTURE_ARRAY_ID))
        s.fixtures = fixtures->checksum();
    if (Archive::ArchiveArray* groups = Archive::getArray(ShowObjects::GROUP_ARRAY_ID))
        s.groups = groups->checksum();
    const auto project = Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                             ShowObjects::ProjectPropertiesId);
    s.boundaryRule = project ? project->dmxUniverseBoundaryBehaviour : 0;
    return s;
}

// The built flag is needed because all-zero sources are a possible real state and would otherwise
// match a cache never filled.
struct Cache {
    bool built = false;
    Sources sources;
    UniverseSet set;
};

Cache& cache()
{
    static Cache c;
    return c;
}

}  // namespace

// Returns a reference into the cache, so a later call or a reset can change the set under the
// caller; copy it to keep it.
const UniverseSet& patchedUniverses(const FixtureLibrary& library)
{
    Cache& c = cache();
    Archive::ArchiveArray* array = Archive::getArray(ShowObjects::COLOUR_CONTROL_ARRAY_ID);
    // Without a control array the old set is dropped, so it cannot come back if an array with
    // equal checksums appears.
    if (!array) {
        c = Cache();
        return c.set;
    }
    const Sources sources = currentSources(*array);
    if (c.built && sources == c.sources)
        return c.set;
    c.set.clear();
    Archive::ArrayIterator<ShowObjects::ColourControl> it(Archive::iterate(ShowObjects::COLOUR_CONTROL_ARRAY_ID));
    while (it.next()) {
        const ShowObjects::ColourControl& control = *it.current();
        const uint32_t protocol = uint32_t(control.inputProtocol);
        // The maximum guarantees at least the control's own universe. Input 3 with last universe 5
        // adds 3, 4 and 5.
        const uint32_t last = std::max<uint32_t>(control.lastUniverse(&library), control.inputUniverse);
        // The counter is 32 bits wide: a 16-bit one would wrap after 0xFFFF and never end the
        // loop.
        for (uint32_t u = control.inputUniverse; u <= last && u <= 0xFFFF; ++u)
            c.set.insert(Universe{protocol, uint16_t(u)});
    }
    c.sources = sources;
    c.built = true;
    return c.set;
}

void resetPatchedUniverses()
{
    cache() = Cache();
}

// count() is 0 or 1 here, so local DMX plus two network universes gives 2.
unsigned patchedUniverseCount(const FixtureLibrary& library)
{
    const UniverseSet& set = patchedUniverses(library);
    return unsigned(set.size() - set.count(Universe::dmx()));
}

// Works on a copy, so erasing the DMX entry leaves the cache intact.
UniverseSet patchedNetworkUniverses(const FixtureLibrary& library)
{
    UniverseSet set = patchedUniverses(library);
    set.erase(Universe::dmx());
    return set;
}

void universeFilterItems(QStringList& names, QList<QVariant>& data, const FixtureLibrary& library)
{
    for (const Universe& u : patchedUniverses(library)) {
        names << Universe::toString(u.protocol, u.universe);
        data << QVariant::fromValue(u);
    }
    names << QStringLiteral("Other ...");
    data << QVariant::fromValue(Universe{0xFFFFFFFFu, 0});
}

// Relies on universeFilterItems() listing the set in the same order. With three patched universes,
// an unknown one gives 3, the place of the last item.
int universeFilterIndex(const Universe& universe, const FixtureLibrary& library)
{
    const UniverseSet& set = patchedUniverses(library);
    const auto found = set.find(universe);
    return found == set.end() ? int(set.size()) : int(std::distance(set.begin(), found));
}

}  // namespace RemoteControl
