/*
 * Passes the selection requests of commands on to KELSelectionManager with their flags translated,
 * and answers which layers of a fixture count as chosen. An object makes itself the current
 * SelectionServices on construction and takes itself out on destruction. It holds the manager by
 * reference, so the manager has to outlive it.
 */
#include "selection_seams.h"

#include "bit_sets.h"
#include "kel_selection_manager.h"

namespace {

// The commands' flags name the same steps with other bit values.
int managerFlags(int serviceFlags)
{
    // Starts from zero, so a bit other than ClearFirst and Select is dropped instead of reaching
    // the manager with another meaning.
    int flags = 0;
    if (serviceFlags & SelectionServices::ClearFirst)
        flags |= SelectionManager::ClearFirst;
    if (serviceFlags & SelectionServices::Select)
        flags |= SelectionManager::Select;
    return flags;
}

} // namespace

SelectionSeams::SelectionSeams(KELSelectionManager &manager) : m_manager(manager) { SelectionServices::install(this); }

SelectionSeams::~SelectionSeams()
{
    // If another object has been installed since, it stays in place; only our own registration is
    // withdrawn.
    if (&SelectionServices::current() == this)
        SelectionServices::install(nullptr);
}

void SelectionSeams::selectFixtures(const Pylon::bitvector &fixtures, int flags)
{
    m_manager.selectFixtures(fixtures, managerFlags(flags));
}

void SelectionSeams::selectLayers(const Pylon::bitvector &layers, int flags)
{
    m_manager.selectLayers(layers, managerFlags(flags));
}

void SelectionSeams::deselectFixtures(const Pylon::bitvector &fixtures)
{
    // Removed fixtures leave the selection whether selected whole or by layer.
    m_manager.lock();
    m_manager.selectFixtures(fixtures, SelectionManager::Deselect);
    m_manager.selectLayers(m_manager.selectedLayersOf(fixtures), SelectionManager::Deselect);
    m_manager.unlock();
}

void SelectionSeams::deselectGroup(uint32_t groupId) { m_manager.selectGroup(groupId, SelectionManager::Deselect); }

void SelectionSeams::deselectGroups(const Pylon::bitvector &groups)
{
    m_manager.selectGroups(groups, SelectionManager::Deselect);
}

Pylon::bitvector SelectionSeams::layerMask(uint32_t fixtureId, bool split) const
{
    Pylon::bitvector mask = m_manager.layerMask(fixtureId, split);
    mask.resize(4);
    if (split && !BitSets::any(mask))
        for (uint64_t layer = 0; layer < 4; ++layer)
            mask.set(layer);
    return mask;
}
