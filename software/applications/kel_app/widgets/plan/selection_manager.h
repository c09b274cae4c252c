#pragma once

#include "id_change_set.h"

#include "pylon_core/archive/transponder.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A selection of archive objects: per configured array the set of selected ids. Changes
// are collected and reported once, as net selected and deselected ids, when the outermost
// lock is released (or at the end of an unlocked selecting operation). GUI thread only.
class SelectionManager
{
public:
    // Flags of the selecting operations; Select and Deselect together toggle.
    enum Flag : int { Select = 1, Deselect = 2, ClearFirst = 4, ClearAndSelect = ClearFirst | Select };
    // The array id and id meaning "none" / "any".
    static constexpr unsigned allIds = ~0u;

    using Callback = std::function<void(const IdChangeSet &deselected, const IdChangeSet &selected)>;

    struct Signal : Archive::Transponder::Signal
    {
        IdChangeSet deselected;
        IdChangeSet selected;
    };

    class Transponder : public Archive::Transponder
    {
    public:
        Transponder(SelectionManager &manager, Callback callback);
        ~Transponder() override;
        void receive(const Archive::Transponder::Signal &signal) override;

    private:
        Callback m_callback;
    };

    // (array id, length in bits) of every array the selection holds.
    explicit SelectionManager(const std::vector<std::pair<uint32_t, uint64_t>> &arrays);
    virtual ~SelectionManager();
    SelectionManager(const SelectionManager &) = delete;
    SelectionManager &operator=(const SelectionManager &) = delete;

    void lock();
    void unlock();

    const Pylon::bitvector &ids(unsigned arrayId) const;
    // With id allIds: whether any id of the array is selected.
    bool isSelected(unsigned arrayId, unsigned id) const;
    void selectIds(unsigned arrayId, const Pylon::bitvector &ids, int flags);
    void selectId(unsigned arrayId, unsigned id, int flags);
    // One array, or every array with allIds.
    void clear(unsigned arrayId);

    std::unique_ptr<Transponder> makeTransponder(Callback callback);

    const IdChangeSet &selection() const { return m_selection; }

protected:
    // Called with each reported batch before the transponders hear of it.
    virtual void selectionChanged(const IdChangeSet &deselected, const IdChangeSet &selected);

private:
    void selectOne(unsigned arrayId, unsigned id);
    void deselectOne(unsigned arrayId, unsigned id);
    void clearArray(uint32_t arrayId);
    void reportPending();

    IdChangeSet m_selection;
    IdChangeSet m_pendingSelected;
    IdChangeSet m_pendingDeselected;
    int m_lockCount = 0;
    Archive::TransponderHub m_hub;
};
