/*
 * Checks bitvector, a resizable bit set kept in 32-bit words, mostly at word boundaries and at its
 * end. The tests compare results as plain lists, which setBits() collects through the iterators
 * and runs() through the range callback. Small cases with hand-worked values come first, and a
 * large random set is then compared with a std::set.
 */
#include "pylon_core/containers/bitvector.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Pylon::bitvector;

std::vector<uint64_t> setBits(const bitvector &v)
{
    return std::vector<uint64_t>(v.begin(), v.end());
}

std::vector<std::pair<uint64_t, uint64_t>> runs(const bitvector &v)
{
    std::vector<std::pair<uint64_t, uint64_t>> result;
    v.nextSetBitRange([&](uint64_t first, uint64_t last) { result.emplace_back(first, last); });
    return result;
}

bitvector withBits(uint64_t size, std::initializer_list<uint64_t> bits)
{
    bitvector v(size);
    for (uint64_t b : bits)
        v.set(b);
    return v;
}

TEST(BitvectorTest, SetClearTestRespectTheEndUnlessGrowing)
{
    bitvector v(33);
    // 33 bits need two words, the second holding a single bit.
    EXPECT_EQ(v.words().size(), 2u);
    EXPECT_TRUE(v.set(32, false));
    // Index 33 is one past the end; with false as second argument the call is refused and the size
    // stays.
    EXPECT_FALSE(v.set(33, false));
    EXPECT_EQ(v.size(), 33u);
    EXPECT_FALSE(v.test(33));
    EXPECT_FALSE(v.clear(33));

    // Growing makes the size index + 1, so setting bit 40 gives 41 bits.
    EXPECT_TRUE(v.set(40, true));
    EXPECT_EQ(v.size(), 41u);
    EXPECT_EQ(setBits(v), (std::vector<uint64_t>{32, 40}));
    EXPECT_TRUE(v.clear(32));
    EXPECT_FALSE(v.test(32));
    EXPECT_EQ(setBits(v), (std::vector<uint64_t>{40}));
    // The none marker is refused as an index even when growing is allowed.
    EXPECT_FALSE(v.set(bitvector::none, true));
}

TEST(BitvectorTest, ConstructorSetsSingleBitOnlyWhenInside)
{
    EXPECT_EQ(setBits(bitvector(2000, 1999)), (std::vector<uint64_t>{1999}));
    // An initial bit equal to the size is outside and leaves the vector clear.
    EXPECT_EQ(setBits(bitvector(2000, 2000)), std::vector<uint64_t>{});
    EXPECT_EQ(bitvector(2000).count(), 0u);
}

TEST(BitvectorTest, ResizeFillsAndKeepsTailClear)
{
    bitvector v;
    v.resize(70, true);
    EXPECT_EQ(v.words().size(), 3u);
    EXPECT_EQ(v.words()[2], 0x3Fu); // bits 64-69 only
    EXPECT_EQ(v.count(), 70u);

    // Growing with fill from a size inside a word fills the rest of that word too.
    bitvector w(5, 1);
    w.resize(40, true);
    // Bit 1 from the constructor plus the 35 new bits 5 to 39; the old clear bits, such as bit 0,
    // are not filled.
    EXPECT_EQ(w.count(), 1u + 35u);
    EXPECT_FALSE(w.test(0));
    EXPECT_TRUE(w.test(5));
    EXPECT_TRUE(w.test(39));

    // Shrinking drops bits; growing again brings them back clear.
    w.resize(10);
    // Of the 36 bits, bit 1 and bits 5 to 9 lie below the new size of 10.
    EXPECT_EQ(w.count(), 1u + 5u);
    w.resize(40);
    EXPECT_EQ(w.count(), 1u + 5u);
    EXPECT_FALSE(w.test(20));
    // Word 1 starts at bit 32. Stale bits left there by the shrink would be found here.
    EXPECT_EQ(w.findFromWord(1), bitvector::none);
}

TEST(BitvectorTest, ScansFindTheNextSetBit)
{
    // The bits sit on both sides of a word boundary, at the first index and at the last one of a
    // partly used word.
    const bitvector v = withBits(100, {0, 31, 32, 63, 99});
    EXPECT_EQ(setBits(v), (std::vector<uint64_t>{0, 31, 32, 63, 99}));
    // Bit 99 is set, so this also shows that the search starts after the given index.
    EXPECT_EQ(v.findNext(99), bitvector::none);     // the last index
    EXPECT_EQ(v.findNext(5000), bitvector::none);
    // Bit 0 is set, so a search that wrapped round to the start would be noticed.
    EXPECT_EQ(v.findNext(bitvector::none), bitvector::none);
    // The argument counts words, the result is a bit index.
    EXPECT_EQ(v.findFromWord(1), 32u);
    EXPECT_EQ(v.findFromWord(4), bitvector::none);  // past the words
    EXPECT_EQ(bitvector(300).findFromWord(0), bitvector::none);
    EXPECT_EQ(bitvector().findNext(0), bitvector::none);
    EXPECT_EQ(Pylon::lowestSetBit(0x80000000u), 31u);
    EXPECT_EQ(Pylon::lowestSetBit(0x6u), 1u);
}

struct RangeCase {
    const char *name;
    uint64_t size;
    std::vector<uint64_t> bits;
    // First and last index of each run, both inclusive: a lone bit 7 is {7, 7}.
    std::vector<std::pair<uint64_t, uint64_t>> expected;
};

class BitvectorRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(BitvectorRangeTest, ReportsMaximalRuns)
{
    const RangeCase &c = GetParam();
    bitvector v(c.size);
    for (uint64_t b : c.bits)
        v.set(b);
    EXPECT_EQ(runs(v), c.expected);
}

// Bits 30 to 33 must come out as one run although they span two words, and bit 95 ends its run at
// the very end of the vector. The names become the test name suffixes.
INSTANTIATE_TEST_SUITE_P(Runs, BitvectorRangeTest, ::testing::Values(
    RangeCase{"Mixed", 16, {1, 2, 3, 7, 9, 10}, {{1, 3}, {7, 7}, {9, 10}}},
    RangeCase{"AllClear", 64, {}, {}},
    RangeCase{"AcrossWordBoundary", 96, {30, 31, 32, 33, 95}, {{30, 33}, {95, 95}}},
    RangeCase{"Single", 1, {0}, {{0, 0}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BitvectorTest, PackedBytesRoundTrip)
{
    const bitvector nine = withBits(9, {8});
    ASSERT_EQ(nine.byteCount(), 2u);
    // Filled with a pattern beforehand, so the zero expected in byte 0 proves that toBytes()
    // writes bytes without set bits too.
    uint8_t bytes[2] = {0xAA, 0xAA};
    nine.toBytes(bytes);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x01);

    const bitvector source = withBits(45, {0, 7, 8, 31, 32, 44});
    std::vector<uint8_t> packed(source.byteCount());
    source.toBytes(packed.data());
    // The lowest bit comes first in each byte: bits 0 and 7 make 0x81, bit 31 is the top bit of
    // byte 3 (0x80), and bit 44 is bit 4 of byte 5 (0x10).
    EXPECT_EQ(packed, (std::vector<uint8_t>{0x81, 0x01, 0x00, 0x80, 0x01, 0x10}));
    bitvector back(45);
    back.fromBytes(packed.data(), packed.size());
    EXPECT_EQ(setBits(back), setBits(source));
}

TEST(BitvectorTest, FromBytesNeverReadsPastSizeOrInput)
{
    // Bits beyond the size in the last byte are ignored.
    bitvector v(3);
    const uint8_t full = 0xFF;
    v.fromBytes(&full, 1);
    EXPECT_EQ(v.count(), 3u);
    EXPECT_EQ(v.words()[0], 0x7u);

    // Fewer bytes than the size needs: the rest reads clear.
    bitvector w(40, 39);
    const uint8_t one[1] = {0x02};
    w.fromBytes(one, 1);
    // Bit 39 was set at construction and must be gone: the read replaces the old contents, and
    // 0x02 leaves bit 1 alone.
    EXPECT_EQ(setBits(w), (std::vector<uint64_t>{1}));
}

TEST(BitvectorTest, CopiesAreDeep)
{
    bitvector a(10, 3);
    bitvector b = a;
    // Changes the copy; the original must not see it, while bit 3 must have come along.
    b.set(4);
    EXPECT_FALSE(a.test(4));
    EXPECT_TRUE(b.test(3));
}

// Selection-sized sets: every scan agrees with a plain reference set.
TEST(BitvectorTest, EightMillionBitScansAgreeWithReference)
{
    constexpr uint64_t kSize = 8192000;
    bitvector v(kSize);
    std::set<uint64_t> reference;
    // The fixed seed gives the same bits on every run, so a failure can be repeated.
    std::mt19937_64 rng(42);
    for (int i = 0; i < 20000; ++i) {
        // The same bit may be drawn twice; the set drops repeats, so counts are compared with its
        // size and not with 20000.
        const uint64_t bit = rng() % kSize;
        v.set(bit);
        reference.insert(bit);
    }
    // A dense block and both ends.
    for (uint64_t bit = 4000000; bit < 4000100; ++bit) {
        v.set(bit);
        reference.insert(bit);
    }
    v.set(0);
    v.set(kSize - 1);
    reference.insert(0);
    reference.insert(kSize - 1);

    EXPECT_EQ(v.count(), reference.size());
    EXPECT_EQ(setBits(v), std::vector<uint64_t>(reference.begin(), reference.end()));

    uint64_t covered = 0;
    uint64_t previousLast = 0;
    bool first = true;
    v.nextSetBitRange([&](uint64_t from, uint64_t to) {
        // A failed ASSERT leaves just this callback, not the whole test.
        ASSERT_LE(from, to);
        if (!first) {
            EXPECT_GT(from, previousLast + 1); // runs are maximal
        }
        for (uint64_t b = from; b <= to; ++b)
            EXPECT_TRUE(reference.count(b)) << b;
        covered += to - from + 1;
        previousLast = to;
        first = false;
    });
    // Every reported bit was found in the reference and the runs do not overlap, so an equal total
    // means that none was missed.
    EXPECT_EQ(covered, reference.size());
    EXPECT_EQ(v.findNext(kSize - 1), bitvector::none);

    bitvector all(kSize);
    all.resize(kSize, false);
    // Emptied first, so that the filling resize has to set all the bits itself.
    all.resize(0);
    all.resize(kSize, true);
    EXPECT_EQ(all.count(), kSize);
}

} // namespace
