#pragma once

#include "show_objects/objects/controls/motion_control.h"

#include <QMetaType>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

class PanelProcessor;

namespace Video {

class K2Input;

// A universe that started or stopped arriving; the payload of the universe status events.
struct UniverseStatus
{
    uint32_t protocol = 0xFFFFFFFF;
    uint16_t universe = 0;
    bool active = false;
};

// DMX received for the show's remote controls, on the video thread: which universes are
// alive, the live data of the one remote-control universe, and from it (and K2) the global
// control (video mode, preset recall, colour temperature) and the motion controls.
class RemoteControlInput
{
public:
    using Ticks = std::function<uint64_t()>;

    explicit RemoteControlInput(PanelProcessor *panelProcessor);

    void setClock(Ticks ticks) { m_ticks = std::move(ticks); }
    // From the show's project properties: the remote-control universe, whether a lost
    // universe is fed zeros, and the pixel pitch that scales K2 positions. Called while a
    // change of the show is delivered, so it never waits for the live lock a frame holds: a
    // moved input is taken up by the next holder of the live lock.
    void setGlobalControlSettings(uint32_t protocol, uint16_t universe, uint8_t lossBehaviour, double dotPitch);

    // Data longer than one universe is refused.
    void setUniverseData(uint32_t protocol, uint16_t universe, const uint8_t *data, size_t length);
    bool universeState(uint32_t protocol, uint16_t universe) const;
    void expireUniverses();

    void resetGlobalControlState();
    // Returns whether anything changed; may set `requestedMode`.
    bool applyGlobalControl(std::atomic<int> &requestedMode);
    void applyMotionControls(const K2Input *k2, std::bitset<50> &changed);

    // The live buffer's byte, 0 past the buffer or before any data.
    uint8_t liveByte(int64_t index) const;

    // What the video thread last applied, published as one snapshot after each change: the
    // global control's components and, per motion control number, its inputs and position.
    struct LiveValues
    {
        struct Motion
        {
            bool k2 = false;
            std::array<uint16_t, 3> dmx{};
            std::array<float, 3> k2Values{};
            std::array<double, 3> position{};
        };
        std::array<uint16_t, 3> global{};
        std::map<uint32_t, Motion> motion;
    };
    // Any thread; null before the first change.
    std::shared_ptr<const LiveValues> liveValues() const;
    // Any thread: the position (X, Y, rotation) last applied to a motion control.
    bool motionPosition(uint32_t controlId, std::array<double, 3> &position) const;
    // GUI thread: the snapshot onto the show's global control and motion controls, where the
    // Remote Controls page reads them.
    void storeLiveValues() const;
    // GUI thread: the console's colour temperature onto the working preset, as live input (no
    // step of the history); the video thread only asks for it. False when nothing changed.
    static bool storeColourTemperature(uint16_t kelvin);

private:
    struct UniverseState
    {
        uint64_t time = 0;
        bool active = false;
    };
    // Ordered by universe, then protocol.
    using Key = std::pair<uint16_t, uint32_t>;

    // With the live lock: forgets the input when the settings moved it since the last call,
    // and answers whether (protocol, universe) is the control input now.
    bool takeUpInput(uint32_t protocol, uint16_t universe) const;
    void forgetInput() const;
    void clearLastValues() const;
    uint8_t liveByteLocked(int64_t index) const;
    void postStatus(uint32_t protocol, uint16_t universe, bool active) const;
    void recallPreset(int number);
    void setColourTemperature(uint16_t kelvin);
    void publish(bool motion);

    PanelProcessor *m_panelProcessor;
    Ticks m_ticks;

    // Lock order (the video thread, the eDMX receivers it polls and the GUI share these):
    //   the engine's state lock (a frame holds it shared) -> the eDMX list's mutex ->
    //   m_universeMutex -> m_liveMutex -> the show's data lock (reads) -> m_inputMutex;
    //   m_universeMutex, m_liveMutex -> the panel processor's slot lock (data handed on);
    //   m_liveMutex -> m_publishedMutex.
    // m_inputMutex and m_publishedMutex are leaves, held for a copy and never across a wait,
    // so the GUI takes them inside a delivery of a show change without waiting on a frame.
    // No show change is committed under any of these locks: what the console changes in the
    // show is posted to the GUI thread, which commits it.
    mutable std::recursive_mutex m_universeMutex;
    std::map<Key, UniverseState> m_universes;

    mutable std::recursive_mutex m_liveMutex;
    // The control input as the settings name it; each move adds one to the generation.
    mutable std::mutex m_inputMutex;
    uint32_t m_settingsProtocol = 0xFFFFFFFF;
    uint16_t m_settingsUniverse = 0;
    uint64_t m_inputGeneration = 0;
    // Read without a lock to pass over other universes' packets quickly.
    std::atomic<uint32_t> m_controlProtocol{0xFFFFFFFF};
    std::atomic<uint16_t> m_controlUniverse{0};
    std::atomic<uint8_t> m_lossBehaviour{0};
    std::atomic<double> m_dotPitch{5.21};
    // Under the live lock from here on (mutable: a reader takes up a moved input).
    mutable uint64_t m_seenGeneration = 0;
    mutable bool m_hasLive = false;
    std::array<uint8_t, 512> m_live{};
    std::array<uint8_t, 512> m_spare{};
    mutable size_t m_lastLength = 0;

    // What was last taken from the input. m_awaitingInput: the input moved and nothing has
    // been applied from the new one yet. m_freshInput: the input moved within a running show,
    // so its first levels are applied as they are.
    mutable bool m_awaitingInput = false;
    mutable bool m_freshInput = false;
    uint16_t m_valuesAddress = 0; // the start address they were taken at; 0: none
    mutable uint8_t m_lastMode = 0;
    mutable uint8_t m_lastPreset = 0;
    mutable uint64_t m_presetTime = 0;
    mutable bool m_presetChanged = false;
    mutable uint16_t m_lastColour = 0;
    mutable uint64_t m_colourTime = 0;
    mutable bool m_colourChanged = false;

    // Video thread only (under the live lock).
    std::array<uint16_t, 3> m_globalValues{};
    std::map<uint32_t, ShowObjects::MotionControl> m_motionControls;

    mutable std::mutex m_publishedMutex;
    std::shared_ptr<const LiveValues> m_published;
};

} // namespace Video

Q_DECLARE_METATYPE(Video::UniverseStatus)
