/*
 * Stores a set of bits in 32-bit words and scans, counts and packs them a word or a byte at a
 * time. Counting and searching look at whole words without checking the size, so they rely on the
 * unused top bits of the last word being zero. Operations that could set those bits, resize and
 * fromBytes, end with clearTail to restore that.
 */
#include "pylon_core/containers/bitvector.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Pylon {

namespace {

constexpr std::array<uint8_t, 256> makeBitCounts()
{
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        int n = 0;
        for (int v = i; v != 0; v >>= 1)
            n += v & 1;
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(n);
    }
    return table;
}

constexpr std::array<uint8_t, 256> kBitCounts = makeBitCounts();

size_t wordCountFor(uint64_t bits)
{
    return static_cast<size_t>((bits + 31) / 32);
}

} // namespace

bitvector::bitvector(uint64_t size, uint64_t singleBit)
    : m_words(wordCountFor(size), 0u), m_size(size)
{
    if (singleBit != none)
        set(singleBit);
}

void bitvector::clearTail()
{
    // With a size that is a multiple of 32 the mask would come out as 0 and wipe a full last word;
    // at size 0 there is no last word at all.
    const uint32_t used = static_cast<uint32_t>(m_size % 32);
    if (used != 0)
        m_words.back() &= (1u << used) - 1u;
}

void bitvector::resize(uint64_t newSize, bool fill)
{
    const uint64_t oldSize = m_size;
    m_words.resize(wordCountFor(newSize), fill ? ~0u : 0u);
    // New words arrive already filled, but the old last word has to be filled by hand. Growing
    // from 5 to 40 sets bits 5-31 of word 0 here, then clearTail cuts word 1 down to its low 8
    // bits.
    if (fill && newSize > oldSize && oldSize % 32 != 0)
        m_words[static_cast<size_t>(oldSize / 32)] |= ~((1u << (oldSize % 32)) - 1u);
    m_size = newSize;
    clearTail();
}

bool bitvector::set(uint64_t index, bool grow)
{
    if (index >= m_size) {
        // Growing for none would wrap index + 1 to 0 and empty the vector.
        if (!grow || index == none)
            return false;
        resize(index + 1, false);
    }
    m_words[static_cast<size_t>(index / 32)] |= 1u << (index % 32);
    return true;
}

bool bitvector::clear(uint64_t index)
{
    if (index >= m_size)
        return false;
    m_words[static_cast<size_t>(index / 32)] &= ~(1u << (index % 32));
    return true;
}

bool bitvector::test(uint64_t index) const
{
    if (index >= m_size)
        return false;
    return (m_words[static_cast<size_t>(index / 32)] >> (index % 32)) & 1u;
}

uint64_t bitvector::count() const
{
    uint64_t total = 0;
    for (uint32_t word : m_words) {
        total += kBitCounts[word & 0xFFu] + kBitCounts[(word >> 8) & 0xFFu]
                 + kBitCounts[(word >> 16) & 0xFFu] + kBitCounts[word >> 24];
    }
    return total;
}

uint64_t bitvector::findFromWord(uint64_t wordIndex) const
{
    for (uint64_t w = wordIndex; w < m_words.size(); ++w) {
        const uint32_t word = m_words[static_cast<size_t>(w)];
        if (word != 0)
            return w * 32 + lowestSetBit(word);
    }
    return none;
}

uint64_t bitvector::findNext(uint64_t index) const
{
    if (index == none)
        return none;
    const uint64_t from = index + 1;
    if (m_size == 0 || from >= m_size)
        return none;
    // Shifting drops the bits below from, so the position found is relative to it: after index 33,
    // from is 34, and a lowest bit of 3 in the shifted word means bit 37.
    const uint32_t rest = m_words[static_cast<size_t>(from / 32)] >> (from % 32);
    if (rest != 0)
        return from + lowestSetBit(rest);
    return findFromWord(from / 32 + 1);
}

void bitvector::toBytes(uint8_t *buffer) const
{
    const size_t bytes = byteCount();
    std::memset(buffer, 0, bytes);
    // Shifting instead of copying memory keeps the packed form independent of the host's byte
    // order: byte 5 is word 1 shifted right by 8.
    for (size_t i = 0; i < bytes; ++i)
        buffer[i] = static_cast<uint8_t>(m_words[i / 4] >> (8 * (i % 4)));
}

void bitvector::fromBytes(const uint8_t *bytes, size_t length)
{
    std::fill(m_words.begin(), m_words.end(), 0u);
    const size_t n = std::min(byteCount(), bytes ? length : 0);
    for (size_t i = 0; i < n; ++i)
        m_words[i / 4] |= static_cast<uint32_t>(bytes[i]) << (8 * (i % 4));
    clearTail();
}

} // namespace Pylon
