/*
 * Keeps one bit vector per array id and merges, walks or hands over the whole collection. Batches
 * are folded in with apply(), and visit() reports the ids array by array. Moving from a set leaves
 * it empty, ready to be filled again.
 */
#include "id_change_set.h"

#include <utility>

IdChangeSet::Visitor::~Visitor() = default;

IdChangeSet::IdChangeSet(IdChangeSet &&other) noexcept : m_arrays(std::move(other.m_arrays))
{
    // The standard leaves a moved-from map unspecified, so it is emptied explicitly.
    other.m_arrays.clear();
}

IdChangeSet &IdChangeSet::operator=(IdChangeSet &&other) noexcept
{
    // Without this test, assigning a set to itself would clear it.
    if (this != &other) {
        m_arrays = std::move(other.m_arrays);
        other.m_arrays.clear();
    }
    return *this;
}

const Pylon::bitvector *IdChangeSet::find(uint32_t arrayId) const
{
    const auto it = m_arrays.find(arrayId);
    return it == m_arrays.end() ? nullptr : &it->second;
}

Pylon::bitvector *IdChangeSet::find(uint32_t arrayId)
{
    const auto it = m_arrays.find(arrayId);
    return it == m_arrays.end() ? nullptr : &it->second;
}

void IdChangeSet::apply(const IdChangeSet &changes, bool value)
{
    for (const auto &entry : changes.m_arrays) {
        const auto it = m_arrays.find(entry.first);
        if (it == m_arrays.end()) {
            m_arrays.emplace(entry.first, entry.second);
            continue;
        }
        Pylon::bitvector &ids = it->second;
        // Ids beyond the current length need room before they can be set.
        if (ids.size() < entry.second.size())
            ids.resize(entry.second.size());
        for (uint64_t id : entry.second) {
            if (value)
                ids.set(id);
            else
                ids.clear(id);
        }
    }
}

void IdChangeSet::visit(Visitor &visitor) const
{
    for (const auto &entry : m_arrays) {
        // Asked once per array, so an unwanted one costs no walk through its ids.
        if (!visitor.wantsArray(entry.first))
            continue;
        for (uint64_t id : entry.second)
            visitor.visit(entry.first, unsigned(id));
    }
}

IdChangeSet IdChangeSet::take()
{
    IdChangeSet taken(std::move(*this));
    m_arrays.clear();
    return taken;
}
