/*
 * Keeps the selected ids of each configured array and tells listeners about changes. Selecting,
 * deselecting and clearing alter the live sets at once and mark the ids in two pending sets. While
 * a lock is held the marks pile up; otherwise the operation ends in reportPending(), which drops
 * ids marked in both sets, calls the selectionChanged() hook and then notifies the transponders on
 * the hub.
 */
#include "selection_manager.h"

#include "bit_sets.h"

#include <QtGlobal>

namespace {

void markInPending(IdChangeSet &pending, unsigned arrayId, unsigned id)
{
    Pylon::bitvector &ids = pending[arrayId];
    ids.set(id, true);
}

// Ids selected and deselected again within one batch cancel out.
void cancelCommon(IdChangeSet &selected, IdChangeSet &deselected, const IdChangeSet &configured)
{
    // Walks the configured arrays and not the two sets, because entries are removed from those
    // inside the loop.
    for (const auto &entry : configured.arrays()) {
        const uint32_t arrayId = entry.first;
        if (!selected.contains(arrayId) || !deselected.contains(arrayId))
            continue;
        Pylon::bitvector &s = selected[arrayId];
        Pylon::bitvector &d = deselected[arrayId];
        // Taken before either set is changed. With 1 and 2 selected, ClearAndSelect of {2, 3}
        // marks {1, 2} deselected and {2, 3} selected; 2 is common, so 1 is reported as deselected
        // and 3 as selected.
        const Pylon::bitvector common = BitSets::intersection(s, d);
        BitSets::subtract(s, common);
        BitSets::subtract(d, common);
        if (!BitSets::any(s))
            selected.remove(arrayId);
        if (!BitSets::any(d))
            deselected.remove(arrayId);
    }
}

} // namespace

SelectionManager::Transponder::Transponder(SelectionManager &manager, Callback callback)
    : m_callback(std::move(callback))
{
    setHub(&manager.m_hub);
    manager.m_hub.attach(this);
}

// The base destructor detaches from the manager's hub.
SelectionManager::Transponder::~Transponder() = default;

void SelectionManager::Transponder::receive(const Archive::Transponder::Signal &signal)
{
    // Signals of other types and an empty callback are ignored.
    const auto *change = dynamic_cast<const SelectionManager::Signal *>(&signal);
    if (change && m_callback)
        m_callback(change->deselected, change->selected);
}

// Only the arrays listed here get an entry; selecting or clearing in another array finds none and
// does nothing.
SelectionManager::SelectionManager(const std::vector<std::pair<uint32_t, uint64_t>> &arrays)
{
    for (const auto &array : arrays)
        m_selection[array.first] = Pylon::bitvector(array.second);
}

SelectionManager::~SelectionManager() = default;

void SelectionManager::lock() { ++m_lockCount; }

// Locks nest, and only the release that brings the count to 0 reports. An extra unlock warns and
// leaves the count at 0, so later locks still work.
void SelectionManager::unlock()
{
    if (m_lockCount == 0) {
        qWarning("Unbalanced locking of selection manager");
        return;
    }
    if (--m_lockCount == 0)
        reportPending();
}

// Returns the live set, so a caller that needs the state before a change has to copy it. An
// unknown array gives a shared empty set.
const Pylon::bitvector &SelectionManager::ids(unsigned arrayId) const
{
    static const Pylon::bitvector empty;
    const Pylon::bitvector *ids = m_selection.find(arrayId);
    return ids ? *ids : empty;
}

bool SelectionManager::isSelected(unsigned arrayId, unsigned id) const
{
    const Pylon::bitvector &set = ids(arrayId);
    if (set.empty())
        return false;
    if (id == allIds)
        return BitSets::any(set);
    return set.test(id);
}

void SelectionManager::selectIds(unsigned arrayId, const Pylon::bitvector &ids, int flags)
{
    if (arrayId == allIds || ids.empty())
        return;
    if (flags & ClearFirst)
        clearArray(arrayId);
    // The state is read anew for each id, after any clearing, so with Select and Deselect together
    // each id flips.
    for (uint64_t id : ids) {
        const bool selected = isSelected(arrayId, unsigned(id));
        if ((flags & Select) && !selected)
            selectOne(arrayId, unsigned(id));
        else if ((flags & Deselect) && selected)
            deselectOne(arrayId, unsigned(id));
    }
    reportPending();
}

void SelectionManager::selectId(unsigned arrayId, unsigned id, int flags)
{
    if (arrayId == allIds || id == allIds)
        return;
    // The id is already the whole selection of the array, so clearing and selecting it again would
    // only mark it in both pending sets.
    if (flags == ClearAndSelect && isSelected(arrayId, id) && ids(arrayId).count() == 1)
        return;
    if (flags & ClearFirst)
        clearArray(arrayId);
    const bool selected = isSelected(arrayId, id);
    if (flags & Select) {
        if (!selected)
            selectOne(arrayId, id);
    } else if ((flags & Deselect) && selected) {
        deselectOne(arrayId, id);
    }
    reportPending();
}

void SelectionManager::clear(unsigned arrayId)
{
    if (arrayId == allIds) {
        // clearArray() replaces the bits of an entry but neither adds nor removes entries, so the
        // loop stays valid.
        for (const auto &entry : m_selection.arrays())
            clearArray(entry.first);
    } else {
        clearArray(arrayId);
    }
    reportPending();
}

std::unique_ptr<SelectionManager::Transponder> SelectionManager::makeTransponder(Callback callback)
{
    return std::make_unique<Transponder>(*this, std::move(callback));
}

void SelectionManager::selectionChanged(const IdChangeSet &, const IdChangeSet &) {}

void SelectionManager::selectOne(unsigned arrayId, unsigned id)
{
    // An id is marked as pending only when the live set reports a change, so repeated calls mark
    // nothing new.
    Pylon::bitvector *ids = m_selection.find(arrayId);
    if (!ids || !ids->set(id))
        return;
    markInPending(m_pendingSelected, arrayId, id);
}

void SelectionManager::deselectOne(unsigned arrayId, unsigned id)
{
    Pylon::bitvector *ids = m_selection.find(arrayId);
    if (!ids || !ids->clear(id))
        return;
    markInPending(m_pendingDeselected, arrayId, id);
}

void SelectionManager::clearArray(uint32_t arrayId)
{
    Pylon::bitvector *ids = m_selection.find(arrayId);
    if (!ids || !BitSets::any(*ids))
        return;
    // The old bits have to reach the pending set before the next line replaces them with an empty
    // set of the same length.
    BitSets::unite(m_pendingDeselected[arrayId], *ids);
    *ids = Pylon::bitvector(ids->size());
}

void SelectionManager::reportPending()
{
    if (m_lockCount != 0 || (m_pendingSelected.isEmpty() && m_pendingDeselected.isEmpty()))
        return;
    // Both sets are taken out before anyone is told, so changes made by the hook or a listener
    // collect in fresh sets.
    IdChangeSet selected = m_pendingSelected.take();
    IdChangeSet deselected = m_pendingDeselected.take();
    cancelCommon(selected, deselected, m_selection);
    if (selected.isEmpty() && deselected.isEmpty())
        return;
    // Deselected comes first here and in the callback; both arguments have the same type, so the
    // compiler would not notice a swap.
    selectionChanged(deselected, selected);
    Signal signal;
    signal.deselected = deselected;
    signal.selected = selected;
    m_hub.notify(signal);
}
