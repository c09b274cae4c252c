#pragma once

#include "panel_processing/fixture_cache_entry.h"
#include "panel_processing/frame_parameters.h"
#include "panel_processing/processor.h"

#include "pylon_core/archive/archive_directory.h"
#include "pylon_core/archive/change_signals.h"
#include "pylon_core/threads/recursive_mutex.h"

#include <QByteArray>
#include <QObject>
#include <QSize>

#include <atomic>
#include <bitset>
#include <memory>
#include <array>
#include <functional>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class FixtureLibrary;
class HighlightState;

namespace Archive {
class ObjectTransponder;
}

namespace ShowObjects {
class ColourControl;
class Fixture;
class MotionControl;
} // namespace ShowObjects

namespace Video {
class DmxOverrides;
}

// Everything the video thread needs of the open show's fixtures, kept in 2000 slots (slot n
// is the fixture with object id n): layers with their buffers and sampling geometry, device
// addresses and the controls that drive them, plus the live-control universes. The show's
// changes arrive on the GUI thread; the frame build runs on the video thread. Both hold the
// slot lock, so a frame never sees a slot half rebuilt. A frame holds it while it sends, so
// what the GUI does for a console's recall never waits for it: a recall's placements that meet
// a frame are applied by the next one, and the GUI reads the layers' geometry from a copy kept
// under a lock of its own.
class PanelProcessor : public QObject
{
    Q_OBJECT

public:
    static constexpr uint32_t kSlotCount = 2000;
    // (protocol, universe): the universes of one control lie in adjacent blocks.
    using UniverseKey = std::pair<uint32_t, uint16_t>;

    PanelProcessor(std::shared_ptr<HighlightState> highlightState, std::shared_ptr<Video::DmxOverrides> overrides,
                   int maxControlUniverses, QObject *parent = nullptr);
    ~PanelProcessor() override;

    void setFixtureLibrary(const FixtureLibrary *library) { m_library = library; }
    void setPacketCallback(PanelProcessing::Processor::PacketCallback callback);
    // Where the live position (X, Y, rotation) of a motion control comes from: the remote
    // control input's snapshot. Without one, the committed control's own.
    using MotionPositions = std::function<bool(uint32_t controlId, std::array<double, 3> &position)>;
    void setMotionPositions(MotionPositions positions) { m_motionPositions = std::move(positions); }

    void start();
    void stop();
    int processFrame(PanelProcessing::FrameParameters &p);

    void onColourControlsChanged(const Archive::ArrayChangeSignal &change);
    void onFixturesChanged(const Archive::ArrayChangeSignal &change);
    void onGroupsChanged(const Archive::ArrayChangeSignal &change);
    void onFixtureDirectoryChanged(const Archive::DirectoryChangeSignal &change);
    void onMotionControlsChanged(const Archive::ArrayChangeSignal &change);
    void onOnlineFixturesChanged(const Archive::ArrayChangeSignal &change);
    void onCapturePresetChanged(const Archive::ObjectChangeSignal &change);
    void onProjectPropertiesChanged(const Archive::ObjectChangeSignal &change);
    void onRemoteControlEnabledChanged();
    // The device types were read again: every slot is built again from the show.
    void onFixtureTypesChanged();

    // Live-control data of one universe; a copy, empty when the universe is not in use. The
    // universe asked for becomes the watched one (changes post a refresh event).
    QByteArray liveControlValues(uint32_t protocol, uint16_t universe);
    void setUniverseData(uint32_t protocol, uint16_t universe, const uint8_t *data, size_t length);
    std::set<UniverseKey> universeSet() const;

    // Read by the GUI's pass-throughs: the image under the slot lock, the rest from the copy of
    // the geometry. A slot out of range or not in use, or a layer past the slot's layers,
    // answers an empty value.
    bool isSlotActive(uint32_t slot) const;
    std::vector<uint8_t> moduleImage(uint32_t slot, uint32_t layer) const;
    bool moduleLayer(uint32_t slot, uint32_t layer, PanelProcessing::LayerCacheEntry &out) const;
    void setSlotLevel(uint32_t slot, uint16_t level);
    // A copy of one slot, for tests and tools.
    PanelProcessing::FixtureCacheEntry slotCopy(uint32_t slot) const;
    std::shared_ptr<const std::vector<uint8_t>> testPatternImage() const { return m_processor->testPatternImage(); }
    QSize testPatternSize() const { return m_processor->testPatternSize(); }

    bool refreshMovedFixture(PanelProcessing::FixtureCacheEntry &slot, const std::bitset<50> &changedMotion);

private:
    struct UniverseLayout;

    const FixtureLibrary &library() const;
    // Every slot worked out from the show and the types, keeping the levels handed over.
    void buildSlots();
    void buildSlot(uint32_t id, double number, const ShowObjects::Fixture &fixture);
    void buildLayers(PanelProcessing::FixtureCacheEntry &slot, const ShowObjects::Fixture &fixture);
    void allocateLayerBuffers(PanelProcessing::FixtureCacheEntry &slot, const ShowObjects::Fixture &fixture);
    void updateGeometry(PanelProcessing::FixtureCacheEntry &slot, const ShowObjects::Fixture &fixture);
    void updateColourScales(PanelProcessing::FixtureCacheEntry &slot, const ShowObjects::Fixture &fixture);
    // Works out every slot's control binding and the live-control universes from the show.
    void bindColourControls();
    void bindColourControl(const ShowObjects::ColourControl &control);
    // Works out every slot's motion control from the show.
    void bindMotionControls();
    std::vector<uint32_t> affectedSlots(uint32_t array, uint32_t object) const;
    // With the slot lock held: the working preset's placements of `ids` (and of those handed
    // on before) applied to their slots.
    void applyPlacements(std::set<uint32_t> ids);
    // With the slot lock held: the GUI's copy of a slot's geometry, or of every slot's, made
    // anew after it changed.
    void publish(uint32_t id);
    void publishAll();
    UniverseLayout buildUniverseLayout() const;
    void adoptUniverseLayout(const UniverseLayout &layout);
    void readProjectValues();
    void postEvent(int kind) const;

    // Lock order: the engine's state lock (a frame) or the remote control's universe and live
    // locks (data handed on) -> m_frameLock (a frame; the GUI only tries it) -> m_slotLock -> the node controller's mutex (a frame's sending
    // looks its links up), the published snapshots' mutexes, m_pendingLock and m_publishedLock
    // (leaves); the show's data lock for reads. The GUI takes it in handlers of show changes: the frame holding it waits for
    // nothing the GUI holds while delivering, since the node controller's commits (made under
    // its mutex) change devices only, whose handlers never reach the panel processor directly
    // (the online fixtures reach it through a queued connection).
    mutable Pylon::RecursiveMutex m_slotLock;
    // Held by a frame from before it takes the slot lock until it is over: a recall that finds
    // it held hands its placements on rather than wait. Taken before the slot lock.
    std::mutex m_frameLock;
    // Slots whose placements a recall changed while the slot lock was held elsewhere (a frame
    // sending): the next frame applies them before it samples. A leaf lock, held to hand over.
    std::mutex m_pendingLock;
    std::set<uint32_t> m_pendingPlacements;
    std::atomic<bool> m_placementsPending{false};
    // What the GUI reads of each slot: whether it is in use and its layers' geometry, without
    // buffers. A leaf lock, held for a copy.
    struct PublishedSlot
    {
        bool inUse = false;
        std::vector<PanelProcessing::LayerCacheEntry> layers;
    };
    mutable std::mutex m_publishedLock;
    std::vector<PublishedSlot> m_published;
    int m_maxControlUniverses;
    std::pair<int64_t, uint16_t> m_watchedUniverse{-1, 0};
    std::shared_ptr<Video::DmxOverrides> m_overrides;
    std::set<UniverseKey> m_universeSet;
    // The same keys in a vector, so that a universe's rank (its block in the live-control
    // buffer) is found by a binary search on every received datagram.
    std::vector<UniverseKey> m_universeRanks;
    PanelProcessing::FixtureSlots m_slots;
    std::unique_ptr<Archive::ObjectTransponder> m_presetWatcher;
    std::unique_ptr<Archive::ObjectTransponder> m_projectWatcher;
    std::unique_ptr<PanelProcessing::Processor> m_processor;
    const FixtureLibrary *m_library = nullptr;
    double m_pixelPitch = 5.21;
    bool m_keepRgbOnUniverse = false;
    QSize m_workspace;
    MotionPositions m_motionPositions;
};
