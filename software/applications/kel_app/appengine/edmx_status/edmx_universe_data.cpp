#include "edmx_universe_data.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/change_signals.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"

#include <set>

using namespace ShowObjects;

namespace {

Control::Universe globalControlUniverse()
{
    const auto properties = Archive::objectCast<ProjectProperties>(
        Archive::getContextObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
    return properties ? properties->globalControl : Control::Universe();
}

bool globalControlEnabled()
{
    const auto control = Archive::objectCast<ShowObjects::GlobalControl>(Archive::getContextObject(SINGLETON_ARRAY_ID, GlobalControlId));
    return control && control->startAddress != 0;
}

const ColourControl *asColourControl(const Archive::ObjectPtr &p) { return dynamic_cast<const ColourControl *>(p.get()); }
const MotionControl *asMotionControl(const Archive::ObjectPtr &p) { return dynamic_cast<const MotionControl *>(p.get()); }
const Fixture *asFixture(const Archive::ObjectPtr &p) { return dynamic_cast<const Fixture *>(p.get()); }

} // namespace

EdmxUniverseData::EdmxUniverseData() : QObject(nullptr), m_receptionQuery([](const Universe &) { return false; }) {}

EdmxUniverseData::Entry *EdmxUniverseData::find(const Universe &u)
{
    const auto it = m_rows.find(keyOf(u));
    return it == m_rows.end() ? nullptr : &m_entries[size_t(it->second)];
}

int EdmxUniverseData::rowOf(const Universe &u) const
{
    const auto it = m_rows.find(keyOf(u));
    return it == m_rows.end() ? -1 : it->second;
}

void EdmxUniverseData::addUniverse(const Universe &u)
{
    if (Entry *e = find(u)) {
        ++e->count;
        return;
    }
    emit aboutToAddUniverse(u);
    Entry e;
    e.universe = u;
    e.receiving = m_receptionQuery(u);
    e.seen = e.receiving;
    e.count = 1;
    m_rows[keyOf(u)] = int(m_entries.size());
    m_entries.push_back(e);
    emit universeAdded(u);
}

void EdmxUniverseData::removeUniverse(const Universe &u)
{
    Entry *e = find(u);
    if (!e)
        return;
    if (e->count > 1) {
        --e->count;
        return;
    }
    eraseRow(m_rows[keyOf(u)]);
}

void EdmxUniverseData::eraseRow(int row)
{
    const Universe u = m_entries[size_t(row)].universe;
    emit aboutToRemoveUniverse(u);
    m_entries.erase(m_entries.begin() + row);
    m_rows.erase(keyOf(u));
    for (auto &r : m_rows)
        if (r.second > row)
            --r.second;
    emit universeRemoved(u);
}

std::vector<std::pair<EdmxUniverseData::Universe, int32_t>> EdmxUniverseData::usedUniverses()
{
    std::vector<std::pair<Universe, int32_t>> used;
    std::map<uint32_t, size_t> at;
    const auto use = [&](const Universe &u) {
        const auto placed = at.emplace(keyOf(u), used.size());
        if (placed.second)
            used.push_back({u, 1});
        else
            ++used[placed.first->second].second;
    };
    // A colour control reads from its first universe to the last its footprint reaches, which
    // follows its fixtures' pixel counts, its group's members and the boundary behaviour; a
    // last universe below the first reads none.
    for (auto it = Archive::iterateInContext(COLOUR_CONTROL_ARRAY_ID); it.next();)
        if (const ColourControl *c = asColourControl(it.current()))
            for (uint32_t n = c->inputUniverse; n <= c->lastUniverse() && n <= 0xFFFF; ++n)
                use(Universe{uint32_t(c->inputProtocol), uint16_t(n)});
    if (globalControlEnabled())
        use(globalControlUniverse());
    // A motion control reads the K2 input, or else the project's motion universe, which the
    // receivers subscribe while any motion control exists.
    const auto properties =
        Archive::objectCast<ProjectProperties>(Archive::getContextObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
    for (auto it = Archive::iterateInContext(MOTION_CONTROL_ARRAY_ID); it.next();) {
        const MotionControl *m = asMotionControl(it.current());
        if (!m)
            continue;
        if (m->isK2())
            use(Universe::k2());
        else if (properties)
            use(properties->motionControl.protocol == Control::DMX ? Universe::dmx() : properties->motionControl);
    }
    return used;
}

void EdmxUniverseData::refresh()
{
    const std::vector<std::pair<Universe, int32_t>> used = usedUniverses();
    std::set<uint32_t> keys;
    for (const auto &u : used)
        keys.insert(keyOf(u.first));
    // A universe in use before and after keeps its row and its status; new ones come last.
    for (int row = rowCount() - 1; row >= 0; --row)
        if (!keys.count(keyOf(m_entries[size_t(row)].universe)))
            eraseRow(row);
    for (const auto &u : used) {
        if (!find(u.first))
            addUniverse(u.first);
        find(u.first)->count = u.second;
    }
}

void EdmxUniverseData::onColourControlsChanged(const Archive::ArrayChangeSignal &change)
{
    if (change.changes)
        refresh();
}

void EdmxUniverseData::onMotionControlsChanged(const Archive::ArrayChangeSignal &change)
{
    if (change.changes)
        refresh();
}

void EdmxUniverseData::onFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    if (!change.changes)
        return;
    // Only a changed pixel count moves a control's universes.
    for (const auto &entry : *change.changes) {
        const Fixture *before = asFixture(entry.second.oldObject);
        const Fixture *now = asFixture(entry.second.newObject);
        if (!before || !now || now->layerCount() < 1)
            continue;
        for (int layer = 0; layer < now->layerCount(); ++layer)
            if (now->layerPixelCount(layer) != before->layerPixelCount(layer)) {
                refresh();
                return;
            }
    }
}

void EdmxUniverseData::clear()
{
    emit aboutToClear();
    m_entries.clear();
    m_rows.clear();
    emit cleared();
    // Nothing of the closed show is arriving any more.
    setFlags(InputStatus());
}

void EdmxUniverseData::setFlags(const InputStatus &flags)
{
    if (flags == m_received)
        return;
    m_received = flags;
    emit controlStatusChanged(m_received);
}

void EdmxUniverseData::setReceiving(const Universe &u, bool receiving)
{
    Entry *e = find(u);
    if (!e)
        return;
    if (e->receiving && !receiving) {
        e->receiving = false;
    } else if (!e->receiving && receiving) {
        e->receiving = true;
        e->seen = true;
    }
    InputStatus flags;
    for (const Entry &entry : m_entries) {
        if (!entry.receiving)
            continue;
        switch (entry.universe.protocol) {
        case Control::DMX: flags.dmx = true; break;
        case Control::ArtNet: flags.artNet = true; break;
        case Control::K2: flags.k2 = true; break;
        case Control::sACN: flags.sacn = true; break;
        default: break;
        }
    }
    setFlags(flags);
    emit statusChanged(rowOf(u));
}

void EdmxUniverseData::setSyncActive(const Universe &u, bool active)
{
    Entry *e = find(u);
    if (!e)
        return;
    e->syncing = active;
    emit statusChanged(rowOf(u));
}

void EdmxUniverseData::setSyncAddress(uint16_t sacnUniverse, uint32_t address)
{
    const Universe u = Universe::sacn(sacnUniverse);
    Entry *e = find(u);
    if (!e)
        return;
    e->syncAddress = address;
    if (address == 0)
        e->waitForSync = false;
    emit statusChanged(rowOf(u));
}

void EdmxUniverseData::setWaitForSync(uint16_t sacnUniverse, bool wait)
{
    const Universe u = Universe::sacn(sacnUniverse);
    Entry *e = find(u);
    if (!e)
        return;
    e->waitForSync = wait;
    emit statusChanged(rowOf(u));
}

uint16_t EdmxUniverseData::universeNumber(int row) const
{
    return row >= 0 && row < rowCount() ? m_entries[size_t(row)].universe.universe : 0;
}

int32_t EdmxUniverseData::protocol(int row) const
{
    return row >= 0 && row < rowCount() ? int32_t(m_entries[size_t(row)].universe.protocol) : -1;
}

int EdmxUniverseData::status(int row) const
{
    if (row < 0 || row >= rowCount())
        return Initialised;
    const Entry &e = m_entries[size_t(row)];
    if (!e.receiving)
        return e.seen ? Lost : Initialised;
    if (e.syncing)
        return Syncing;
    return e.waitForSync ? SyncLost : Active;
}

uint32_t EdmxUniverseData::syncAddress(int row) const
{
    if (row < 0 || row >= rowCount())
        return 0;
    const Entry &e = m_entries[size_t(row)];
    return e.receiving && e.syncing ? e.syncAddress : 0;
}

int EdmxUniverseData::userCount(int row) const
{
    return row >= 0 && row < rowCount() ? m_entries[size_t(row)].count : 0;
}
