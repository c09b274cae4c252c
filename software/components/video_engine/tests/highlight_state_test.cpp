/*
 * Checks what HighlightState reports as fixtures, layers, modules and pixels are highlighted and
 * un-highlighted: the pairs it emits, the resulting mode, and which fixtures count as marked. The
 * helpers turn short index lists into bitvectors, and record() turns emitted bitvectors back into
 * index lists that can be compared. Layer, module and pixel indexes are flat, so an index also
 * decides its fixture, and the marking checks rest on that division. The last tests look at
 * snapshot(), which must stay as it was taken and must be whole while another thread edits.
 */
#include "highlight/highlight_state.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <thread>
#include <vector>

using Pylon::bitvector;
using namespace HighlightBits;

namespace {

bitvector bits(uint64_t size, std::initializer_list<uint64_t> set)
{
    bitvector v(size);
    for (uint64_t b : set)
        v.set(b);
    return v;
}

bitvector fixtures(std::initializer_list<uint64_t> set) { return bits(kFixtureCount, set); }
// The index is fixture * layers per fixture + layer. The tests count four layers to a fixture, so
// 4 * 6 + 3 = 27 is layer 3 of fixture 6.
bitvector layers(std::initializer_list<uint64_t> set) { return bits(kFixtureCount * kLayersPerFixture, set); }
// The expectations below put 39 in fixture 1 and 40 in fixture 2, which fits 20 modules to a
// fixture.
bitvector modules(std::initializer_list<uint64_t> set) { return bits(kFixtureCount * kModulesPerFixture, set); }
// Pixels are spaced 4096 to a fixture in these tests, so 4096 * 7 + 12 is pixel 12 of fixture 7.
bitvector pixels(std::initializer_list<uint64_t> set) { return bits(kPixelBitCount, set); }

// Iterating a bitvector yields the indexes of its set bits, not one value per bit, so {3, 5} comes
// back as a list of two numbers.
std::vector<uint64_t> setBits(const bitvector &v) { return std::vector<uint64_t>(v.begin(), v.end()); }

// The (cleared, highlighted) pair of every emission of one signal.
struct Emissions
{
    std::vector<std::pair<std::vector<uint64_t>, std::vector<uint64_t>>> calls;
};

// The signal type is a template parameter so that one recorder serves all four signals. The
// connection has no receiver object, so the lambda runs directly inside the emitting call and the
// list is complete when that call returns, without an event loop. It holds a reference, so `into`
// must outlive any further emission.
template <typename Signal>
void record(HighlightState &state, Signal signal, Emissions &into)
{
    QObject::connect(&state, signal, [&into](const bitvector &cleared, const bitvector &highlighted) {
        into.calls.push_back({setBits(cleared), setBits(highlighted)});
    });
}

using Bits = std::vector<uint64_t>;

} // namespace

TEST(HighlightState, FixturesSignalOnlyNewBitsAndNothingForRepeatsOrUnknowns)
{
    HighlightState state;
    Emissions e;
    record(state, &HighlightState::fixtureHighlightChanged, e);

    state.highlightFixtures(fixtures({3, 5}));
    state.highlightFixtures(fixtures({5}));
    state.unhighlightFixtures(fixtures({7}));
    // One emission for three calls: fixture 5 was already highlighted and 7 never was, so neither
    // of the later calls changed a bit.
    ASSERT_EQ(e.calls.size(), 1u);
    EXPECT_EQ(e.calls[0].first, Bits{});
    EXPECT_EQ(e.calls[0].second, (Bits{3, 5}));
    EXPECT_TRUE(state.isFixtureHighlighted(3));
    EXPECT_TRUE(state.isFixtureMarked(5));

    // Fixture 9 is not highlighted, so it must be missing from the cleared set. Modules behave
    // differently, see ModuleUnhighlightReportsTheWholeArgumentAsCleared.
    state.unhighlightFixtures(fixtures({3, 5, 9}));
    ASSERT_EQ(e.calls.size(), 2u);
    EXPECT_EQ(e.calls[1].first, (Bits{3, 5}));
    EXPECT_FALSE(state.isFixtureMarked(3));
    EXPECT_EQ(state.highlightMode(), HighlightMode::None);
}

TEST(HighlightState, ModeFollowsFixturesAndLayers)
{
    HighlightState state;
    state.highlightFixtures(fixtures({1}));
    EXPECT_EQ(state.highlightMode(), HighlightMode::Fixtures);
    state.highlightLayers(layers({8}));
    EXPECT_EQ(state.highlightMode(), HighlightMode::FixturesAndLayers);
    EXPECT_TRUE(state.hasFixtureHighlights());
    EXPECT_TRUE(state.hasLayerHighlights());

    state.unhighlightFixtures(fixtures({1}));
    EXPECT_EQ(state.highlightMode(), HighlightMode::Layers);
    EXPECT_FALSE(state.hasFixtureHighlights());
    state.unhighlightLayers(layers({8}));
    EXPECT_EQ(state.highlightMode(), HighlightMode::None);

    // An empty un-highlight still settles the mode when no fixture is left.
    state.highlightLayers(layers({4}));
    state.unhighlightFixtures(fixtures({}));
    EXPECT_EQ(state.highlightMode(), HighlightMode::Layers);

    // Modules replace the mode; the recorded layers stay but no longer count.
    state.highlightModules(modules({0}));
    EXPECT_EQ(state.highlightMode(), HighlightMode::Modules);
    EXPECT_FALSE(state.hasLayerHighlights());
    EXPECT_TRUE(state.isLayerHighlighted(4));
}

TEST(HighlightState, FixtureStaysMarkedWhileAnyOfItsLayersOrModulesRemain)
{
    HighlightState state;
    // Indexes 24 and 27 both fall in fixture 6. Removing 24 must not drop the mark while 27 is
    // still there, so the mark cannot simply follow the last un-highlight.
    state.highlightLayers(layers({4 * 6 + 0, 4 * 6 + 3}));
    state.unhighlightLayers(layers({4 * 6 + 0}));
    EXPECT_TRUE(state.isFixtureMarked(6));
    state.unhighlightLayers(layers({4 * 6 + 3}));
    EXPECT_FALSE(state.isFixtureMarked(6));

    // Neighbouring indexes on either side of a fixture boundary: 39 = 20 * 1 + 19 and 40 = 20 * 2
    // + 0. An error of one in the division would mark the wrong fixture.
    state.highlightModules(modules({39, 40}));
    EXPECT_TRUE(state.isFixtureMarked(1));
    EXPECT_TRUE(state.isFixtureMarked(2));
    state.unhighlightModules(modules({39}));
    EXPECT_FALSE(state.isFixtureMarked(1));
    EXPECT_TRUE(state.isFixtureMarked(2));
    EXPECT_EQ(state.highlightMode(), HighlightMode::Modules);
    state.unhighlightModules(modules({40}));
    EXPECT_EQ(state.highlightMode(), HighlightMode::None);
}

TEST(HighlightState, ModuleUnhighlightReportsTheWholeArgumentAsCleared)
{
    HighlightState state;
    Emissions e;
    record(state, &HighlightState::moduleHighlightChanged, e);
    state.highlightModules(modules({20}));
    // Module 21 was never highlighted but is reported as cleared along with 20. The identical call
    // after it finds nothing highlighted and emits nothing, which leaves two emissions in all.
    state.unhighlightModules(modules({20, 21}));
    state.unhighlightModules(modules({20, 21}));
    ASSERT_EQ(e.calls.size(), 2u);
    EXPECT_EQ(e.calls[1].first, (Bits{20, 21}));
    EXPECT_EQ(e.calls[1].second, Bits{});
}

TEST(HighlightState, OnePixelAtATime)
{
    HighlightState state;
    Emissions e;
    record(state, &HighlightState::pixelHighlightChanged, e);

    // Two pixels are asked for and the one with the lower index wins. The result is given within
    // its fixture: 4096 * 7 + 12 reads back as 12, and fixture 9 stays unmarked.
    state.highlightPixels(pixels({4096 * 7 + 12, 4096 * 9 + 1}));
    EXPECT_EQ(state.highlightedPixel(), 12);
    EXPECT_TRUE(state.isFixtureMarked(7));
    EXPECT_FALSE(state.isFixtureMarked(9));
    EXPECT_TRUE(state.hasPixelHighlight());

    // Moving the pixel replaces the old one in a single emission that carries both the cleared and
    // the new index. Of the two un-highlights that follow, the second has nothing to clear and is
    // silent, hence three emissions.
    state.highlightPixels(pixels({4096 * 2 + 5}));
    EXPECT_FALSE(state.isFixtureMarked(7));
    state.unhighlightPixels();
    state.unhighlightPixels();

    ASSERT_EQ(e.calls.size(), 3u);
    EXPECT_EQ(e.calls[0], std::make_pair(Bits{}, Bits{4096 * 7 + 12}));
    EXPECT_EQ(e.calls[1], std::make_pair(Bits{4096 * 7 + 12}, Bits{4096 * 2 + 5}));
    EXPECT_EQ(e.calls[2], std::make_pair(Bits{4096 * 2 + 5}, Bits{}));
    EXPECT_EQ(state.highlightedPixel(), -1);
    EXPECT_EQ(state.highlightMode(), HighlightMode::None);
}

TEST(HighlightState, ClearSignalsTheActiveKindOnly)
{
    struct Case
    {
        const char *name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*setUp)(HighlightState &);
        // The number is also the index into `e` below. With -1 no kind matches, so all four lists
        // must stay empty.
        int expectedSignal; // 0 fixtures, 1 layers, 2 modules, 3 pixels, -1 none
        Bits cleared;
    };
    const Case cases[] = {
        {"fixtures", [](HighlightState &s) { s.highlightFixtures(fixtures({4})); }, 0, {4}},
        {"layers", [](HighlightState &s) { s.highlightLayers(layers({9})); }, 1, {9}},
        {"modules", [](HighlightState &s) { s.highlightModules(modules({41})); }, 2, {41}},
        {"pixel", [](HighlightState &s) { s.highlightPixels(pixels({4096 * 3 + 2})); }, 3, {4096 * 3 + 2}},
        {"fixtures and layers",
         [](HighlightState &s) {
             // With fixtures and layers both active, clear() resets the state without emitting any
             // of the four signals.
             s.highlightFixtures(fixtures({4}));
             s.highlightLayers(layers({9}));
         },
         -1,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HighlightState state;
        // The set-up runs before the recorders are connected, so the lists hold what clear() emits
        // and nothing from the highlighting itself.
        c.setUp(state);
        Emissions e[4];
        record(state, &HighlightState::fixtureHighlightChanged, e[0]);
        record(state, &HighlightState::layerHighlightChanged, e[1]);
        record(state, &HighlightState::moduleHighlightChanged, e[2]);
        record(state, &HighlightState::pixelHighlightChanged, e[3]);
        state.clear();
        for (int kind = 0; kind < 4; ++kind) {
            if (kind != c.expectedSignal) {
                EXPECT_TRUE(e[kind].calls.empty()) << kind;
                continue;
            }
            ASSERT_EQ(e[kind].calls.size(), 1u);
            EXPECT_EQ(e[kind].calls[0], std::make_pair(c.cleared, Bits{}));
        }
        // Checked for the silent row too: no signal must not mean that nothing was cleared.
        EXPECT_EQ(state.highlightMode(), HighlightMode::None);
        EXPECT_EQ(state.highlightedPixel(), -1);
        EXPECT_FALSE(state.snapshot()->hasFixtureHighlights());
    }
}

TEST(HighlightState, ColourAndInvalidIds)
{
    HighlightState state;
    EXPECT_EQ(state.colour(), (std::array<uint8_t, 3>{{255, 255, 255}}));
    // Red is the top byte of the number: 0xFF0000 splits into 255, 0, 0.
    state.setHighlightColour(0xFF0000);
    EXPECT_EQ(state.colour(), (std::array<uint8_t, 3>{{255, 0, 0}}));
    EXPECT_EQ(state.snapshot()->colour, (std::array<uint8_t, 3>{{255, 0, 0}}));
    // Ids past the sets answer false rather than read past them.
    EXPECT_FALSE(state.isFixtureMarked(5000));
    EXPECT_FALSE(state.isModuleHighlighted(40000));
    // A negative id is a caller's error and ends the process with an assertion, unlike an id that
    // is too large. The death test runs the call in a child process, so the test program itself
    // goes on.
    EXPECT_DEATH(state.isFixtureMarked(-1), "Assert: 'id != Archive::INVALID_OBJECT' is FALSE");
}

TEST(HighlightState, SnapshotTakenBeforeAChangeStaysAsItWas)
{
    HighlightState state;
    state.highlightFixtures(fixtures({2}));
    const auto before = state.snapshot();
    state.unhighlightFixtures(fixtures({2}));
    state.highlightModules(modules({60}));
    EXPECT_TRUE(before->isFixtureHighlighted(2));
    EXPECT_EQ(before->highlightMode, HighlightMode::Fixtures);
    const auto after = state.snapshot();
    EXPECT_FALSE(after->isFixtureHighlighted(2));
    EXPECT_TRUE(after->hasModuleHighlights());
    // Module 60 = 20 * 3 belongs to fixture 3.
    EXPECT_TRUE(after->isFixtureMarked(3));
}

// Run under ThreadSanitizer: a reader taking one snapshot per frame while the GUI side edits
// sees only whole states (a fixture highlighted in Fixtures mode is also marked).
TEST(HighlightState, FrameReaderSeesWholeStatesWhileTheGuiEdits)
{
    HighlightState state;
    std::atomic<bool> done{false};
    std::atomic<int> inconsistent{0};
    std::atomic<int> frames{0};
    std::thread videoThread([&] {
        while (!done.load()) {
            const auto frame = state.snapshot();
            // Ids 0 to 15 cover every fixture the editing loop touches. Only fixtures are
            // highlighted here, so highlighted and marked must agree in any one snapshot, and a
            // difference means a half-made change was seen.
            for (int32_t f = 0; f < 16; ++f)
                if (frame->isFixtureHighlighted(f) != frame->isFixtureMarked(f))
                    ++inconsistent;
            ++frames;
        }
    });
    for (int round = 0; round < 300; ++round) {
        // The offsets keep bits being both set and cleared: round 14 sets fixture 3 through (14 +
        // 5) % 16, and round 16 clears it again through (16 + 3) % 16.
        state.highlightFixtures(fixtures({uint64_t(round % 16), uint64_t((round + 5) % 16)}));
        state.unhighlightFixtures(fixtures({uint64_t((round + 3) % 16)}));
        state.setHighlightColour(round);
    }
    // The edits may be over before the reader has properly started. Without a minimum of frames,
    // zero inconsistencies could mean that nothing was looked at.
    while (frames.load() < 10)
        std::this_thread::yield();
    done = true;
    videoThread.join();
    EXPECT_EQ(inconsistent.load(), 0);
}
