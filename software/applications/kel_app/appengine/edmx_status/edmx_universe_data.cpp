#include "edmx_universe_data.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/change_signals.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"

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
    emit aboutToRemoveUniverse(u);
    const int row = m_rows[keyOf(u)];
    m_entries.erase(m_entries.begin() + row);
    m_rows.erase(keyOf(u));
    for (auto &r : m_rows)
        if (r.second > row)
            --r.second;
    emit universeRemoved(u);
}

void EdmxUniverseData::addRange(uint32_t protocol, uint32_t first, uint32_t last, bool add)
{
    // A last universe below the first adds nothing.
    for (uint32_t n = first; n <= last && n <= 0xFFFF; ++n) {
        const Universe u{protocol, uint16_t(n)};
        add ? addUniverse(u) : removeUniverse(u);
    }
}

void EdmxUniverseData::applyControl(const ColourControl &control, bool add)
{
    const int32_t id = int32_t(control.objectId());
    if (add && !m_controlRecords.count(id))
        m_controlRecords[id] = uint16_t(control.lastUniverse());
    const auto record = m_controlRecords.find(id);
    if (record == m_controlRecords.end())
        return;
    addRange(uint32_t(control.inputProtocol), control.inputUniverse, record->second, add);
    if (!add)
        m_controlRecords.erase(record);
}

void EdmxUniverseData::removeRecorded(uint32_t objectId, uint32_t protocol, uint32_t first)
{
    const auto record = m_controlRecords.find(int32_t(objectId));
    if (record == m_controlRecords.end())
        return;
    addRange(protocol, first, record->second, false);
    m_controlRecords.erase(record);
}

void EdmxUniverseData::rebuild()
{
    for (auto it = Archive::iterateInContext(COLOUR_CONTROL_ARRAY_ID); it.next();)
        if (const ColourControl *c = asColourControl(it.current()))
            applyControl(*c, true);
    m_heldGlobal = globalControlUniverse();
    refresh();
    for (auto it = Archive::iterateInContext(MOTION_CONTROL_ARRAY_ID); it.next();)
        if (const MotionControl *m = asMotionControl(it.current()); m && m->isK2())
            addUniverse(Universe::k2());
}

void EdmxUniverseData::refresh()
{
    followControlFootprints();
    const Universe g = globalControlUniverse();
    bool hold = globalControlEnabled();
    if (!hold)
        for (auto it = Archive::iterateInContext(MOTION_CONTROL_ARRAY_ID); !hold && it.next();)
            if (const MotionControl *m = asMotionControl(it.current()))
                hold = uint32_t(m->inputProtocol) == m_heldGlobal.protocol;
    if (hold != m_globalHeld || g != m_heldGlobal) {
        if (m_globalHeld)
            removeUniverse(m_heldGlobal);
        if (hold)
            addUniverse(g);
    }
    m_heldGlobal = g;
    m_globalHeld = hold;
}

void EdmxUniverseData::onColourControlsChanged(const Archive::ArrayChangeSignal &change)
{
    if (!change.changes)
        return;
    for (const auto &entry : *change.changes) {
        const ColourControl *before = asColourControl(entry.second.oldObject);
        const ColourControl *now = asColourControl(entry.second.newObject);
        if (before && !now) {
            removeRecorded(entry.first, uint32_t(before->inputProtocol), before->inputUniverse);
        } else if (before && now) {
            if (before->inputProtocol == now->inputProtocol && before->inputUniverse == now->inputUniverse
                && before->lastUniverse() == now->lastUniverse())
                continue;
            removeRecorded(entry.first, uint32_t(before->inputProtocol), before->inputUniverse);
            applyControl(*now, true);
        } else if (now) {
            applyControl(*now, true);
        }
    }
}

void EdmxUniverseData::onMotionControlsChanged(const Archive::ArrayChangeSignal &change)
{
    if (!change.changes)
        return;
    for (const auto &entry : *change.changes) {
        const MotionControl *before = asMotionControl(entry.second.oldObject);
        const MotionControl *now = asMotionControl(entry.second.newObject);
        const bool wasK2 = before && before->isK2();
        const bool isK2 = now && now->isK2();
        if (wasK2 && !isK2)
            removeUniverse(Universe::k2());
        else if (!wasK2 && isK2)
            addUniverse(Universe::k2());
    }
}

void EdmxUniverseData::onFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    if (!change.changes)
        return;
    for (const auto &entry : *change.changes) {
        const Fixture *before = asFixture(entry.second.oldObject);
        const Fixture *now = asFixture(entry.second.newObject);
        if (!before || !now || now->layerCount() < 1)
            continue;
        for (int layer = 0; layer < now->layerCount(); ++layer)
            if (now->layerPixelCount(layer) != before->layerPixelCount(layer)) {
                followControlFootprints();
                return;
            }
    }
}

void EdmxUniverseData::followControlFootprints()
{
    // A control's last universe follows its fixtures' pixel counts, its group's members and
    // the show's boundary behaviour.
    for (auto it = Archive::iterateInContext(COLOUR_CONTROL_ARRAY_ID); it.next();) {
        const ColourControl *c = asColourControl(it.current());
        if (!c)
            continue;
        const auto record = m_controlRecords.find(int32_t(c->objectId()));
        if (record == m_controlRecords.end() || record->second == uint16_t(c->lastUniverse()))
            continue;
        // The new range first: a universe in both keeps its row and its status.
        const uint16_t oldLast = record->second;
        m_controlRecords.erase(record);
        applyControl(*c, true);
        addRange(uint32_t(c->inputProtocol), c->inputUniverse, oldLast, false);
    }
}

void EdmxUniverseData::clear()
{
    emit aboutToClear();
    m_entries.clear();
    m_rows.clear();
    m_heldGlobal = Universe();
    m_globalHeld = false;
    m_controlRecords.clear();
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
