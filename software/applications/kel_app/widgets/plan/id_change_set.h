#pragma once

#include "pylon_core/containers/bitvector.h"

#include <cstdint>
#include <map>

// Ids per archive array, kept in ascending array order: a selection, or the ids that one
// batch of selection changes selected or deselected.
class IdChangeSet
{
public:
    class Visitor
    {
    public:
        virtual ~Visitor();
        virtual void visit(unsigned arrayId, unsigned id) = 0;
        virtual bool wantsArray(unsigned arrayId) = 0;
    };

    IdChangeSet() = default;
    IdChangeSet(const IdChangeSet &) = default;
    IdChangeSet &operator=(const IdChangeSet &) = default;
    IdChangeSet(IdChangeSet &&other) noexcept;
    IdChangeSet &operator=(IdChangeSet &&other) noexcept;

    // The array's entry, created empty when missing.
    Pylon::bitvector &operator[](uint32_t arrayId) { return m_arrays[arrayId]; }
    // The array's entry, or null.
    const Pylon::bitvector *find(uint32_t arrayId) const;
    Pylon::bitvector *find(uint32_t arrayId);
    bool contains(uint32_t arrayId) const { return m_arrays.count(arrayId) != 0; }
    void remove(uint32_t arrayId) { m_arrays.erase(arrayId); }
    bool isEmpty() const { return m_arrays.empty(); }

    // Sets (value true) or clears every id of `changes` here; an array this set lacks
    // takes a copy of the changed ids.
    void apply(const IdChangeSet &changes, bool value);
    void visit(Visitor &visitor) const;
    // Moves the contents out; this set is empty afterwards.
    IdChangeSet take();

    const std::map<uint32_t, Pylon::bitvector> &arrays() const { return m_arrays; }

private:
    std::map<uint32_t, Pylon::bitvector> m_arrays;
};
