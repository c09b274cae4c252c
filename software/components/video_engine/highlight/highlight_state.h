#pragma once

#include "highlight/highlight_snapshot.h"

#include <QObject>

#include <memory>
#include <mutex>

// What the operator has highlighted on the devices and in which colour. Edited on the GUI
// thread only; the video thread reads it through `snapshot()`, one immutable copy per frame.
class HighlightState : public QObject
{
    Q_OBJECT

public:
    explicit HighlightState(QObject *parent = nullptr);

    void highlightFixtures(const Pylon::bitvector &fixtures);
    void unhighlightFixtures(const Pylon::bitvector &fixtures);
    void highlightLayers(const Pylon::bitvector &layers);
    void unhighlightLayers(const Pylon::bitvector &layers);
    void highlightModules(const Pylon::bitvector &modules);
    void unhighlightModules(const Pylon::bitvector &modules);
    // Only the lowest pixel bit counts: one pixel is highlighted at a time.
    void highlightPixels(const Pylon::bitvector &pixels);
    void unhighlightPixels();
    // 0xRRGGBB.
    void setHighlightColour(int32_t rgb);
    void clear();

    bool hasFixtureHighlights() const { return m_state.hasFixtureHighlights(); }
    bool hasLayerHighlights() const { return m_state.hasLayerHighlights(); }
    bool hasModuleHighlights() const { return m_state.hasModuleHighlights(); }
    bool hasPixelHighlight() const { return m_state.hasPixelHighlight(); }
    bool isFixtureHighlighted(int32_t fixtureId) const { return m_state.isFixtureHighlighted(fixtureId); }
    bool isLayerHighlighted(int32_t layerBit) const { return m_state.isLayerHighlighted(layerBit); }
    bool isModuleHighlighted(int32_t moduleBit) const { return m_state.isModuleHighlighted(moduleBit); }
    bool isFixtureMarked(int32_t fixtureId) const { return m_state.isFixtureMarked(fixtureId); }

    HighlightMode highlightMode() const { return m_state.highlightMode; }
    int32_t highlightedPixel() const { return m_state.highlightedPixel; }
    std::array<uint8_t, 3> colour() const { return m_state.colour; }

    // The state as last published; safe to call from any thread.
    std::shared_ptr<const HighlightSnapshot> snapshot() const;

signals:
    void fixtureHighlightChanged(const Pylon::bitvector &cleared, const Pylon::bitvector &highlighted);
    void layerHighlightChanged(const Pylon::bitvector &cleared, const Pylon::bitvector &highlighted);
    void moduleHighlightChanged(const Pylon::bitvector &cleared, const Pylon::bitvector &highlighted);
    void pixelHighlightChanged(const Pylon::bitvector &cleared, const Pylon::bitvector &highlighted);

private:
    // The highlighted pixel's bit, or bitvector::none when the mode is not Pixel or no
    // fixture is marked.
    uint64_t previousPixel() const;
    void publish();

    HighlightSnapshot m_state;
    // A leaf: held for a pointer's copy by the GUI and a frame.
    mutable std::mutex m_publishedMutex;
    std::shared_ptr<const HighlightSnapshot> m_published;
};
