#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace Pylon {

// Index 0-31 of the lowest set bit of a non-zero word.
inline uint32_t lowestSetBit(uint32_t word)
{
    return static_cast<uint32_t>(__builtin_ctz(word));
}

// Growable set of bits; bit i lives in word i / 32 at position i % 32. Bits of the last
// word at or above the size are always clear, so word scans never run past the end.
// A plain value: copies are deep.
class bitvector
{
public:
    // "No bit": the end of a scan.
    static constexpr uint64_t none = ~uint64_t(0);

    class SetBitIterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = uint64_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const uint64_t *;
        using reference = uint64_t;

        SetBitIterator(const bitvector *vector, uint64_t index) : m_vector(vector), m_index(index) {}
        uint64_t operator*() const { return m_index; }
        SetBitIterator &operator++()
        {
            m_index = m_vector->findNext(m_index);
            return *this;
        }
        SetBitIterator operator++(int)
        {
            SetBitIterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const SetBitIterator &other) const { return m_index == other.m_index; }
        bool operator!=(const SetBitIterator &other) const { return m_index != other.m_index; }

    private:
        const bitvector *m_vector;
        uint64_t m_index;
    };

    // `size` clear bits; `singleBit`, when below the size, is set.
    explicit bitvector(uint64_t size = 0, uint64_t singleBit = none);

    uint64_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const std::vector<uint32_t> &words() const { return m_words; }

    void resize(uint64_t newSize, bool fill = false);

    // Beyond the end: false and no change, unless `grow` extends the vector to index + 1.
    bool set(uint64_t index, bool grow = false);
    bool clear(uint64_t index);
    bool test(uint64_t index) const;

    uint64_t count() const;

    uint64_t findFromWord(uint64_t wordIndex) const;
    uint64_t findNext(uint64_t index) const;

    // Calls callback(first, last) for every maximal run of set bits, in ascending order.
    template <typename Callback>
    void nextSetBitRange(Callback &&callback) const
    {
        uint64_t runStart = findFromWord(0);
        if (runStart == none)
            return;
        uint64_t previous = runStart;
        for (uint64_t next = findNext(previous); next != none; next = findNext(next)) {
            if (next != previous + 1) {
                callback(runStart, previous);
                runStart = next;
            }
            previous = next;
        }
        callback(runStart, previous);
    }

    // Number of bytes of the packed form: (size + 7) / 8.
    size_t byteCount() const { return static_cast<size_t>((m_size + 7) / 8); }
    // Writes byteCount() bytes, bit i into bit i % 8 of byte i / 8.
    void toBytes(uint8_t *buffer) const;
    // Reads the packed form for the current size from at most `length` bytes; bits the
    // bytes do not cover are cleared, bits beyond the size are never read.
    void fromBytes(const uint8_t *bytes, size_t length);

    SetBitIterator begin() const { return SetBitIterator(this, findFromWord(0)); }
    SetBitIterator end() const { return SetBitIterator(this, none); }

private:
    void clearTail();

    std::vector<uint32_t> m_words;
    uint64_t m_size = 0;
};

} // namespace Pylon
