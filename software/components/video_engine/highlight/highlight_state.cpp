/*
 * Keeps the editable highlight state and hands out immutable copies of it. Each edit changes the
 * working state, publishes a fresh copy and then emits a signal if there is a change to report, so
 * a listener that asks for the snapshot already gets the new state. Marked fixtures are derived
 * data: they follow from the highlighted fixtures, layers, modules or pixel and are updated along
 * with them.
 */
#include "highlight/highlight_state.h"

using namespace HighlightBits;
using Pylon::bitvector;

namespace {

bool hasAnyBit(const bitvector &bits)
{
    return bits.findFromWord(0) != bitvector::none;
}

// Adds `bits` to `set`; returns the bits that were not yet in it, sized like `bits`.
bitvector addBits(bitvector &set, const bitvector &bits)
{
    bitvector newly(bits.size());
    for (uint64_t bit : bits) {
        // Bits past the end of the set are dropped and not reported as new.
        if (bit < set.size() && !set.test(bit)) {
            set.set(bit);
            newly.set(bit);
        }
    }
    return newly;
}

// Removes `bits` from `set`; returns the bits that were in it, sized like `bits`.
bitvector removeBits(bitvector &set, const bitvector &bits)
{
    bitvector removed(bits.size());
    for (uint64_t bit : bits) {
        if (set.test(bit)) {
            set.clear(bit);
            removed.set(bit);
        }
    }
    return removed;
}

// Looks at the half-open range from `first` up to, but not including, `first + count`.
bool anyInRange(const bitvector &set, uint64_t first, uint64_t count)
{
    for (uint64_t bit = first; bit < first + count; ++bit)
        if (set.test(bit))
            return true;
    return false;
}

} // namespace

HighlightState::HighlightState(QObject *parent)
    : QObject(parent), m_published(std::make_shared<const HighlightSnapshot>())
{
}

std::shared_ptr<const HighlightSnapshot> HighlightState::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_publishedMutex);
    return m_published;
}

void HighlightState::publish()
{
    // The copy is made before the lock is taken, so a frame asking for the snapshot waits only for
    // a pointer swap and not for the copying of the bit sets.
    auto next = std::make_shared<const HighlightSnapshot>(m_state);
    std::lock_guard<std::mutex> lock(m_publishedMutex);
    // A frame that still holds the former snapshot keeps it alive through its own pointer.
    m_published = std::move(next);
}

void HighlightState::highlightFixtures(const bitvector &fixtures)
{
    if (!hasAnyBit(fixtures))
        return;
    // Layers count as shown only if the mode shows them too. With layer 5 highlighted in Layers
    // mode, adding fixture 7 gives FixturesAndLayers; if Modules mode had taken over in between,
    // the leftover layer bit is ignored and the mode becomes Fixtures.
    const bool layersShown = hasAnyBit(m_state.highlightedLayers)
        && (m_state.highlightMode == HighlightMode::Layers || m_state.highlightMode == HighlightMode::FixturesAndLayers);
    m_state.highlightMode = layersShown ? HighlightMode::FixturesAndLayers : HighlightMode::Fixtures;
    const bitvector newly = addBits(m_state.highlightedFixtures, fixtures);
    for (uint64_t fixture : newly)
        m_state.markedFixtures.set(fixture);
    publish();
    // Highlighting fixtures that are already in the set may still switch the mode, so the state is
    // published either way, but the signal goes out only for new bits.
    if (hasAnyBit(newly))
        emit fixtureHighlightChanged(bitvector(fixtures.size()), newly);
}

void HighlightState::unhighlightFixtures(const bitvector &fixtures)
{
    const bitvector removed = removeBits(m_state.highlightedFixtures, fixtures);
    for (uint64_t fixture : removed)
        m_state.markedFixtures.clear(fixture);
    // While any highlighted fixture is left the mode stays. After the last one, FixturesAndLayers
    // falls back to Layers if layer bits remain.
    if (!hasAnyBit(m_state.highlightedFixtures)) {
        const bool layersShown = hasAnyBit(m_state.highlightedLayers)
            && (m_state.highlightMode == HighlightMode::Layers
                || m_state.highlightMode == HighlightMode::FixturesAndLayers);
        m_state.highlightMode = layersShown ? HighlightMode::Layers : HighlightMode::None;
    }
    publish();
    if (hasAnyBit(removed))
        emit fixtureHighlightChanged(removed, bitvector(fixtures.size()));
}

void HighlightState::highlightLayers(const bitvector &layers)
{
    if (!hasAnyBit(layers))
        return;
    const bool fixturesShown = hasAnyBit(m_state.highlightedFixtures)
        && (m_state.highlightMode == HighlightMode::Fixtures || m_state.highlightMode == HighlightMode::FixturesAndLayers);
    m_state.highlightMode = fixturesShown ? HighlightMode::FixturesAndLayers : HighlightMode::Layers;
    const bitvector newly = addBits(m_state.highlightedLayers, layers);
    // Four layer bits belong to each fixture, so layer 9 marks fixture 9 / 4 = 2.
    for (uint64_t layer : newly)
        m_state.markedFixtures.set(layer / kLayersPerFixture);
    publish();
    if (hasAnyBit(newly))
        emit layerHighlightChanged(bitvector(layers.size()), newly);
}

void HighlightState::unhighlightLayers(const bitvector &layers)
{
    const bitvector removed = removeBits(m_state.highlightedLayers, layers);
    for (uint64_t layer : removed) {
        const uint64_t fixture = layer / kLayersPerFixture;
        // The fixture keeps its mark while another of its layers is highlighted. Removing layer 9
        // checks bits 8 to 11, the layers of fixture 2.
        if (!anyInRange(m_state.highlightedLayers, fixture * kLayersPerFixture, kLayersPerFixture))
            m_state.markedFixtures.clear(fixture);
    }
    if (!hasAnyBit(m_state.highlightedLayers)) {
        const bool fixturesShown = hasAnyBit(m_state.highlightedFixtures)
            && (m_state.highlightMode == HighlightMode::Fixtures
                || m_state.highlightMode == HighlightMode::FixturesAndLayers);
        m_state.highlightMode = fixturesShown ? HighlightMode::Fixtures : HighlightMode::None;
    }
    publish();
    if (hasAnyBit(removed))
        emit layerHighlightChanged(removed, bitvector(layers.size()));
}

void HighlightState::highlightModules(const bitvector &modules)
{
    if (!hasAnyBit(modules))
        return;
    // Modules have no combined mode, so they take over from whatever was shown. The fixture and
    // layer sets keep their bits, which is why other methods check the mode as well as the sets.
    m_state.highlightMode = HighlightMode::Modules;
    const bitvector newly = addBits(m_state.highlightedModules, modules);
    for (uint64_t module : newly)
        m_state.markedFixtures.set(module / kModulesPerFixture);
    publish();
    if (hasAnyBit(newly))
        emit moduleHighlightChanged(bitvector(modules.size()), newly);
}

void HighlightState::unhighlightModules(const bitvector &modules)
{
    const bitvector removed = removeBits(m_state.highlightedModules, modules);
    if (!hasAnyBit(m_state.highlightedModules))
        m_state.highlightMode = HighlightMode::None;
    // Remembers the fixture just checked, so a run of its modules costs one range check: modules
    // 40 to 59 all divide to fixture 2. Starting from `none` keeps fixture 0 from being skipped.
    uint64_t lastFixture = bitvector::none;
    for (uint64_t module : modules) {
        const uint64_t fixture = module / kModulesPerFixture;
        if (fixture == lastFixture)
            continue;
        lastFixture = fixture;
        if (!anyInRange(m_state.highlightedModules, fixture * kModulesPerFixture, kModulesPerFixture))
            m_state.markedFixtures.clear(fixture);
    }
    publish();
    // Listeners get the whole argument as the cleared set, as they always have.
    if (hasAnyBit(removed))
        emit moduleHighlightChanged(modules, bitvector(modules.size()));
}

uint64_t HighlightState::previousPixel() const
{
    if (m_state.highlightMode != HighlightMode::Pixel)
        return bitvector::none;
    const uint64_t fixture = m_state.markedFixtures.findFromWord(0);
    if (fixture == bitvector::none || m_state.highlightedPixel < 0)
        return bitvector::none;
    // The inverse of the split in `highlightPixels`: fixture 2 with pixel 100 gives 2 * 4096 + 100
    // = 8292.
    return fixture * kPixelsPerFixture + uint64_t(m_state.highlightedPixel);
}

void HighlightState::highlightPixels(const bitvector &pixels)
{
    const uint64_t pixel = pixels.findFromWord(0);
    if (pixel == bitvector::none)
        return;
    // Must be read before the lines below, because it is worked out from the mode, the marks and
    // the pixel number they overwrite.
    const uint64_t previous = previousPixel();
    m_state.highlightMode = HighlightMode::Pixel;
    // A fresh set drops all earlier marks, so the one marked fixture is the pixel's own and
    // `previousPixel` can find it as the first set bit.
    m_state.markedFixtures = bitvector(kFixtureCount);
    // A pixel past the fixture range marks nothing, so no pixel shows.
    m_state.markedFixtures.set(pixel / kPixelsPerFixture);
    // Only the position within the fixture is stored: bit 8292 marks fixture 2 and leaves 8292 %
    // 4096 = 100.
    m_state.highlightedPixel = int32_t(pixel % kPixelsPerFixture);
    publish();
    emit pixelHighlightChanged(bitvector(kPixelBitCount, previous), bitvector(kPixelBitCount, pixel));
}

void HighlightState::unhighlightPixels()
{
    // Taken before the reset, which wipes what it is computed from.
    const uint64_t previous = previousPixel();
    m_state.highlightMode = HighlightMode::None;
    m_state.highlightedPixel = -1;
    m_state.markedFixtures = bitvector(kFixtureCount);
    publish();
    if (previous != bitvector::none)
        emit pixelHighlightChanged(bitvector(kPixelBitCount, previous), bitvector(kPixelBitCount));
}

void HighlightState::setHighlightColour(int32_t rgb)
{
    // Working on the unsigned value keeps the shifts free of the sign. 0xFF8000 becomes 255, 128,
    // 0, and the top byte is ignored. No signal is emitted; readers get the colour with the next
    // snapshot.
    const uint32_t value = uint32_t(rgb);
    m_state.colour = {{uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)}};
    publish();
}

void HighlightState::clear()
{
    // The mode and the affected set are saved first, since the signal is emitted after the reset
    // and has to say what was cleared.
    const HighlightMode mode = m_state.highlightMode;
    bitvector cleared;
    switch (mode) {
    case HighlightMode::Fixtures:
        cleared = m_state.highlightedFixtures;
        break;
    case HighlightMode::Modules:
        cleared = m_state.highlightedModules;
        break;
    case HighlightMode::Layers:
        cleared = m_state.highlightedLayers;
        break;
    case HighlightMode::Pixel:
        // No pixel set is stored, so one is built with the single highlighted bit.
        cleared = bitvector(kPixelBitCount, previousPixel());
        break;
    default:
        break;
    }
    // Supplies empty sets of full size; a default bitvector in their place would lose the sizes
    // that the range checks rely on.
    const HighlightSnapshot fresh;
    m_state.highlightedFixtures = fresh.highlightedFixtures;
    m_state.highlightedLayers = fresh.highlightedLayers;
    m_state.highlightedModules = fresh.highlightedModules;
    m_state.highlightedPixel = -1;
    m_state.highlightMode = HighlightMode::None;
    publish();
    const bitvector empty(cleared.size());
    switch (mode) {
    case HighlightMode::Fixtures:
        emit fixtureHighlightChanged(cleared, empty);
        break;
    case HighlightMode::Modules:
        emit moduleHighlightChanged(cleared, empty);
        break;
    case HighlightMode::Layers:
        emit layerHighlightChanged(cleared, empty);
        break;
    case HighlightMode::Pixel:
        emit pixelHighlightChanged(cleared, empty);
        break;
    default:
        break;
    }
}
