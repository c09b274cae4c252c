#pragma once
// Growable set of universe numbers stored as 32-bit words (subscribed, received,
// syncing and released universes).
#include <cstdint>
#include <vector>

namespace Edmx {

class bitvector {
public:
    bitvector() = default;

    uint32_t size() const { return m_count; }

    // Sets the bit; beyond the end the set grows only when asked to.
    void set(uint32_t bit, bool grow = true)
    {
        if (bit >= m_count) {
            if (!grow)
                return;
            m_count = bit + 1;
            m_words.resize((m_count + 31) / 32, 0u);
        }
        m_words[bit / 32] |= (1u << (bit % 32));
    }

    // Clears the bit; false when it lies beyond the end.
    bool clear(uint32_t bit)
    {
        if (bit >= m_count)
            return false;
        m_words[bit / 32] &= ~(1u << (bit % 32));
        return true;
    }

    bool test(uint32_t bit) const
    {
        return bit < m_count && (m_words[bit / 32] >> (bit % 32)) & 1u;
    }

    // First set bit at or after `from`; -1 when none.
    int64_t next(uint32_t from) const
    {
        for (uint32_t word = from / 32; word < m_words.size(); ++word) {
            uint32_t bits = m_words[word];
            if (word == from / 32)
                bits &= ~0u << (from % 32);
            if (bits)
                return int64_t(word) * 32 + __builtin_ctz(bits);
        }
        return -1;
    }

    int64_t first() const { return next(0); }

    bool any() const { return first() >= 0; }

    bool operator==(const bitvector& other) const
    {
        return m_count == other.m_count && m_words == other.m_words;
    }

    // Calls f(bit) for every set bit in ascending order.
    template <typename F>
    void forEach(F&& f) const
    {
        for (int64_t b = first(); b >= 0; b = b + 1 < int64_t(m_count) ? next(uint32_t(b + 1)) : -1)
            f(uint32_t(b));
    }

private:
    std::vector<uint32_t> m_words;
    uint32_t m_count = 0;
};

} // namespace Edmx
