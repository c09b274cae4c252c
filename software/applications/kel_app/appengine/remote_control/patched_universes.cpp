#include "remote_control/patched_universes.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_array.h"

namespace RemoteControl {

using ShowObjects::Control::Universe;

namespace {

struct Cache {
    bool built = false;
    uint32_t checksum = 0;
    UniverseSet set;
};

Cache& cache()
{
    static Cache c;
    return c;
}

}  // namespace

const UniverseSet& patchedUniverses(const FixtureLibrary& library)
{
    Cache& c = cache();
    Archive::ArchiveArray* array = Archive::getArray(ShowObjects::COLOUR_CONTROL_ARRAY_ID);
    if (!array) {
        c = Cache();
        return c.set;
    }
    const uint32_t sum = array->checksum();
    if (c.built && sum == c.checksum)
        return c.set;
    c.set.clear();
    Archive::ArrayIterator<ShowObjects::ColourControl> it(Archive::iterate(ShowObjects::COLOUR_CONTROL_ARRAY_ID));
    while (it.next()) {
        const ShowObjects::ColourControl& control = *it.current();
        const uint32_t protocol = uint32_t(control.inputProtocol);
        const uint32_t last = std::max<uint32_t>(control.lastUniverse(&library), control.inputUniverse);
        for (uint32_t u = control.inputUniverse; u <= last && u <= 0xFFFF; ++u)
            c.set.insert(Universe{protocol, uint16_t(u)});
    }
    c.checksum = sum;
    c.built = true;
    return c.set;
}

void resetPatchedUniverses()
{
    cache() = Cache();
}

unsigned patchedUniverseCount(const FixtureLibrary& library)
{
    const UniverseSet& set = patchedUniverses(library);
    return unsigned(set.size() - set.count(Universe::dmx()));
}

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

int universeFilterIndex(const Universe& universe, const FixtureLibrary& library)
{
    const UniverseSet& set = patchedUniverses(library);
    const auto found = set.find(universe);
    return found == set.end() ? int(set.size()) : int(std::distance(set.begin(), found));
}

}  // namespace RemoteControl
