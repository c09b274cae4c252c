#include "remote/remote_control_input.h"

#include "api/remote_control_action.h"
#include "api/video_event.h"
#include "engine/k2_input.h"
#include "panel_processing/panel_processor.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_exception.h"
#include "pylon_core/log/log.h"
#include "pylon_core/threads/clocks.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QCoreApplication>

#include <algorithm>
#include <set>
#include <cmath>
#include <cstring>

using namespace ShowObjects;

namespace Video {

RemoteControlInput::RemoteControlInput(PanelProcessor *panelProcessor)
    : m_panelProcessor(panelProcessor), m_ticks(&Pylon::tickCountMs)
{
    qRegisterMetaType<Video::UniverseStatus>();
}

void RemoteControlInput::setGlobalControlSettings(uint32_t protocol, uint16_t universe, uint8_t lossBehaviour,
                                                  double dotPitch)
{
    {
        std::lock_guard<std::mutex> lock(m_inputMutex);
        if (protocol != m_settingsProtocol || universe != m_settingsUniverse) {
            m_settingsProtocol = protocol;
            m_settingsUniverse = universe;
            ++m_inputGeneration;
        }
        m_controlProtocol.store(protocol);
        m_controlUniverse.store(universe);
    }
    m_lossBehaviour.store(lossBehaviour);
    m_dotPitch.store(std::isfinite(dotPitch) && dotPitch > 0 ? dotPitch : 5.21);
}

// Every reader of the live levels asks here first, under the live lock: a packet of the old
// input taken before the move is forgotten by the next reader, and none is taken after it.
bool RemoteControlInput::takeUpInput(uint32_t protocol, uint16_t universe) const
{
    uint64_t generation = 0;
    bool isInput = false;
    {
        std::lock_guard<std::mutex> lock(m_inputMutex);
        generation = m_inputGeneration;
        isInput = protocol == m_settingsProtocol && universe == m_settingsUniverse;
    }
    if (generation != m_seenGeneration) {
        m_seenGeneration = generation;
        forgetInput();
    }
    return isInput;
}

void RemoteControlInput::postStatus(uint32_t protocol, uint16_t universe, bool active) const
{
    int kind = -1;
    if (protocol == Control::DMX)
        kind = 6;
    else if (protocol == Control::ArtNet)
        kind = 7;
    else if (protocol == Control::sACN)
        kind = 8;
    if (kind < 0 || !QCoreApplication::instance())
        return;
    UniverseStatus status{protocol, universe, active};
    QCoreApplication::postEvent(QCoreApplication::instance(), new VideoEvent(kind, QVariant::fromValue(status)));
}

void RemoteControlInput::setUniverseData(uint32_t protocol, uint16_t universe, const uint8_t *data, size_t length)
{
    if (!data || length > 512)
        return;
    bool wasInactive = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_universeMutex);
        UniverseState &state = m_universes[{universe, protocol}];
        wasInactive = !state.active;
        state.time = m_ticks();
        state.active = true;
    }
    const auto isControlInput = [&] {
        return protocol == m_controlProtocol.load() && universe == m_controlUniverse.load();
    };
    // Asked again under the lock: the input may have moved since.
    if (isControlInput()) {
        std::lock_guard<std::recursive_mutex> lock(m_liveMutex);
        if (takeUpInput(protocol, universe)) {
            // The first packet of a new short length is dropped: it may be a partial one.
            if (length == 512 || length == m_lastLength) {
                std::memcpy(m_spare.data(), data, length);
                std::fill(m_spare.begin() + ptrdiff_t(length), m_spare.end(), uint8_t(0));
                std::swap(m_spare, m_live);
                m_hasLive = true;
            }
            m_lastLength = length;
        }
    }
    if (m_panelProcessor)
        m_panelProcessor->setUniverseData(protocol, universe, data, length);
    if (wasInactive)
        postStatus(protocol, universe, true);
}

bool RemoteControlInput::universeState(uint32_t protocol, uint16_t universe) const
{
    std::lock_guard<std::recursive_mutex> lock(m_universeMutex);
    const auto it = m_universes.find({universe, protocol});
    return it != m_universes.end() && it->second.active;
}

void RemoteControlInput::expireUniverses()
{
    std::lock_guard<std::recursive_mutex> lock(m_universeMutex);
    const uint64_t now = m_ticks();
    for (auto it = m_universes.begin(); it != m_universes.end();) {
        const uint16_t universe = it->first.first;
        const uint32_t protocol = it->first.second;
        const uint64_t age = now - it->second.time;
        if (age <= 10000) {
            const uint64_t limit = protocol == Control::ArtNet || protocol == Control::sACN ? 4000 : 1000;
            if (it->second.active && age > limit) {
                Pylon::logPrintLevel(0, "Universe %s %d inactive\n", qPrintable(inputProtocolName(protocol)),
                                     int(universe));
                postStatus(protocol, universe, false);
                it->second.active = false;
            }
            ++it;
            continue;
        }
        if (m_lossBehaviour.load() == 1) {
            static const uint8_t zeros[512] = {};
            setUniverseData(protocol, universe, zeros, 512);
        }
        postStatus(protocol, universe, false);
        Pylon::logPrintLevel(0, "Universe %s %d timed out, expiring\n", qPrintable(inputProtocolName(protocol)),
                             int(universe));
        it = m_universes.erase(it);
    }
}

// A moved input reads as one that has sent nothing: the levels held and the values last taken
// from them are the old input's. Nothing is applied until the new input sends; its first levels
// are then applied as they are, even where they equal what the old input gave.
void RemoteControlInput::forgetInput() const
{
    m_hasLive = false;
    m_lastLength = 0;
    clearLastValues();
    m_awaitingInput = true;
    m_freshInput = true;
}

// The video thread's start (a show opened): the last values start at 0 and a channel is applied
// when it changes. The input the show names is not a move of the input, so an idle console's
// levels change nothing.
void RemoteControlInput::resetGlobalControlState()
{
    std::lock_guard<std::recursive_mutex> lock(m_liveMutex);
    takeUpInput(0xFFFFFFFF, 0);
    m_globalValues = {};
    clearLastValues();
    m_freshInput = false;
}

void RemoteControlInput::clearLastValues() const
{
    m_lastMode = 0;
    m_lastPreset = 0;
    m_presetTime = 0;
    m_presetChanged = false;
    m_lastColour = 0;
    m_colourTime = 0;
    m_colourChanged = false;
}

uint8_t RemoteControlInput::liveByte(int64_t index) const
{
    std::lock_guard<std::recursive_mutex> lock(m_liveMutex);
    takeUpInput(0xFFFFFFFF, 0);
    return liveByteLocked(index);
}

uint8_t RemoteControlInput::liveByteLocked(int64_t index) const
{
    return m_hasLive && index >= 0 && index < 512 ? m_live[size_t(index)] : 0;
}

// The recall is the program's: its preset locks, the capture-size check and the log line live
// on the GUI thread, where it changes the working preset as live input, no step of the history.
void RemoteControlInput::recallPreset(int number)
{
    if (QCoreApplication::instance())
        QCoreApplication::postEvent(QCoreApplication::instance(),
                                    new RemoteControlAction(RemoteControlAction::RecallPreset, QVariant(number)));
}

// Asked of the GUI thread, as a recall is: the video thread never commits to the show, so it
// never waits on the show's locks, its observers or a save.
void RemoteControlInput::setColourTemperature(uint16_t kelvin)
{
    if (QCoreApplication::instance())
        QCoreApplication::postEvent(QCoreApplication::instance(),
                                    new RemoteControlAction(RemoteControlAction::ColourTemperature, QVariant(int(kelvin))));
}

bool RemoteControlInput::storeColourTemperature(uint16_t kelvin)
{
    const auto active = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    if (!active || !active->getGlobalProperties() || active->getGlobalProperties()->colourTemp == kelvin)
        return false;
    try {
        Archive::ChangeContext context;
        auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
        auto info = Archive::objectCast<ActivePresetInfo>(
            Archive::modifyObject(SINGLETON_ARRAY_ID, ActivePresetInfoId));
        if (!preset || !preset->getGlobalProperties())
            return false;
        GlobalScreenProperties global = *preset->getGlobalProperties();
        global.colourTemp = kelvin;
        preset->setGlobalProperties(global);
        if (info)
            info->globalPropsPresetId = 0xFFFFFFFF;
        context.commit();
        return true;
    } catch (const Archive::archive_exception &) {
        return false;
    }
}

bool RemoteControlInput::applyGlobalControl(std::atomic<int> &requestedMode)
{
    const auto control = Archive::getObject<GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId);
    std::lock_guard<std::recursive_mutex> lock(m_liveMutex);
    takeUpInput(0xFFFFFFFF, 0);
    // Values last taken at another start address, or before the control was switched off, are
    // not what this address holds: the next levels are compared with nothing, as at a start.
    const uint16_t address = control ? control->startAddress : 0;
    if (address != m_valuesAddress) {
        clearLastValues();
        m_valuesAddress = address;
    }
    if (address == 0)
        return false;
    if (m_awaitingInput && !m_hasLive)
        return false;
    const bool fresh = m_freshInput;
    m_awaitingInput = false;
    m_freshInput = false;
    const int64_t a = control->startAddress;
    const uint64_t now = m_ticks();
    bool changed = false;
    try {
        const uint8_t modeValue = liveByteLocked(a - 1);
        if (fresh || modeValue != m_lastMode) {
            m_globalValues[GlobalControl::ScreenMode] = modeValue;
            int mode = -1;
            if (modeValue <= 127)
                mode = 0;
            else if (modeValue <= 135)
                mode = 1;
            else if (modeValue <= 143)
                mode = 2;
            else if (modeValue <= 247)
                mode = 4 + (modeValue - 144) / 8;
            if (mode >= 0 && mode != requestedMode.load()) {
                requestedMode.store(mode);
                if (QCoreApplication::instance())
                    QCoreApplication::postEvent(QCoreApplication::instance(),
                                                new VideoEvent(VideoEvent::VideoMode, QVariant(mode)));
            }
            m_lastMode = modeValue;
            changed = true;
        }
        const uint8_t presetValue = liveByteLocked(a);
        if ((!m_presetChanged || now - m_presetTime > 100) && (fresh || presetValue != m_lastPreset)) {
            m_globalValues[GlobalControl::PresetRecall] = presetValue;
            const int number = std::min(std::max(int(presetValue) - 47, 0) / 4, 50);
            const int previous = fresh ? -1 : std::max(int(m_lastPreset) - 47, 0) / 4;
            if (number != previous && number != 0)
                recallPreset(number);
            m_lastPreset = presetValue;
            m_presetTime = now;
            m_presetChanged = true;
            changed = true;
        }
        const uint16_t colourValue = uint16_t(liveByteLocked(a + 1) << 8 | liveByteLocked(a + 2));
        if ((!m_colourChanged || now - m_colourTime > 100) && (fresh || colourValue != m_lastColour)) {
            m_globalValues[GlobalControl::ColourTemperature] = colourValue;
            setColourTemperature(uint16_t(2000 + uint32_t(colourValue) * 9000 / 65535));
            m_lastColour = colourValue;
            m_colourTime = now;
            m_colourChanged = true;
            changed = true;
        }
    } catch (...) {
        Pylon::logPrint(139, "Error changing capture properties");
    }
    if (changed)
        publish(false);
    if (changed && QCoreApplication::instance())
        QCoreApplication::postEvent(QCoreApplication::instance(), new VideoEvent(VideoEvent::LiveLightValuesChanged));
    return changed;
}

void RemoteControlInput::applyMotionControls(const K2Input *k2, std::bitset<50> &changed)
{
    std::lock_guard<std::recursive_mutex> lock(m_liveMutex);
    takeUpInput(0xFFFFFFFF, 0);
    // A moved input that has not sent yet moves nothing: the controls keep their places.
    const bool dmxSilent = m_awaitingInput && !m_hasLive;
    bool membersChanged = false;
    std::set<uint32_t> present;
    for (Archive::ArrayIterator<MotionControl> it(Archive::iterate(MOTION_CONTROL_ARRAY_ID)); it.next();) {
        const MotionControl &committed = *it.current();
        const uint32_t number = uint32_t(committed.objectId());
        present.insert(number);
        // The live positions are this thread's own copy: the committed control is shared with
        // the GUI, which takes the values from the published snapshot.
        auto found = m_motionControls.find(number);
        if (found == m_motionControls.end() || found->second != committed) {
            MotionControl own(committed.inputProtocol, committed.address, committed.controlledArray,
                              committed.controlledObject);
            own.dmxAxes = committed.dmxAxes;
            own.k2Axes = committed.k2Axes;
            // Moving the input moves the DMX controls with it (their protocol changes): until
            // the new input sends, each keeps the levels it last read and so its place.
            if (dmxSilent && found != m_motionControls.end() && !found->second.isK2() && !own.isK2()) {
                for (int c = 0; c < 3; ++c)
                    own.setDmxValue(c, found->second.rawDmxValue(c));
            }
            found = m_motionControls.insert_or_assign(number, own).first;
            membersChanged = true;
        }
        MotionControl &control = found->second;
        bool moved = false;
        if (control.isK2()) {
            if (!k2)
                continue;
            int header = 0;
            const bool perHundred = k2->lastHeaderValue(header) && header == 1;
            const int32_t axes[3] = {control.k2Axes[0].axis, control.k2Axes[1].axis, control.k2Axes[2].axis};
            for (int c = 0; c < 3; ++c) {
                const int32_t axis = axes[c];
                int entry = axis <= 1 ? 0 : axis <= 3 ? 1 : axis <= 5 ? 2 : 0;
                if (c == 2)
                    entry += 3;
                const double sign = axis == 1 || axis == 3 || axis == 5 ? -1.0 : 1.0;
                int32_t raw = 0;
                if (!k2->value(int(control.address), entry, raw))
                    continue;
                double value = sign * double(raw);
                if (c < 2)
                    value /= m_dotPitch.load();
                else if (perHundred)
                    value /= 100.0;
                moved = control.setK2Value(c, float(value)) || moved;
            }
        } else if (!dmxSilent) {
            const int64_t a = control.address;
            for (int c = 0; c < 3; ++c) {
                const uint16_t value = uint16_t(liveByteLocked(a - 1 + 2 * c) << 8 | liveByteLocked(a + 2 * c));
                moved = control.setDmxValue(c, value) || moved;
            }
        }
        if (moved && number < 50)
            changed.set(number);
        membersChanged = membersChanged || moved;
    }
    for (auto it = m_motionControls.begin(); it != m_motionControls.end();) {
        if (present.count(it->first)) {
            ++it;
        } else {
            it = m_motionControls.erase(it);
            membersChanged = true;
        }
    }
    if (membersChanged)
        publish(true);
}

void RemoteControlInput::publish(bool motion)
{
    auto values = std::make_shared<LiveValues>();
    std::lock_guard<std::mutex> lock(m_publishedMutex);
    if (m_published)
        *values = *m_published;
    values->global = m_globalValues;
    if (motion) {
        values->motion.clear();
        for (const auto &[number, control] : m_motionControls) {
            LiveValues::Motion &entry = values->motion[number];
            entry.k2 = control.isK2();
            for (int c = 0; c < 3; ++c) {
                entry.dmx[size_t(c)] = control.rawDmxValue(c);
                entry.k2Values[size_t(c)] = control.rawK2Value(c);
                entry.position[size_t(c)] = control.position(c);
            }
        }
    }
    m_published = std::move(values);
}

std::shared_ptr<const RemoteControlInput::LiveValues> RemoteControlInput::liveValues() const
{
    std::lock_guard<std::mutex> lock(m_publishedMutex);
    return m_published;
}

bool RemoteControlInput::motionPosition(uint32_t controlId, std::array<double, 3> &position) const
{
    const std::shared_ptr<const LiveValues> values = liveValues();
    if (!values)
        return false;
    const auto found = values->motion.find(controlId);
    if (found == values->motion.end())
        return false;
    position = found->second.position;
    return true;
}

// The show's controls are the GUI's: only this thread writes their live values, from the
// snapshot, so that the Remote Controls page reads what the video thread last applied.
void RemoteControlInput::storeLiveValues() const
{
    const std::shared_ptr<const LiveValues> values = liveValues();
    if (!values)
        return;
    if (const auto control = Archive::getObject<GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId)) {
        auto &global = const_cast<GlobalControl &>(*control);
        for (int c = 0; c < 3; ++c)
            global.setComponent(c, values->global[size_t(c)]);
    }
    for (Archive::ArrayIterator<MotionControl> it(Archive::iterate(MOTION_CONTROL_ARRAY_ID)); it.next();) {
        const auto found = values->motion.find(uint32_t(it.current()->objectId()));
        if (found == values->motion.end())
            continue;
        auto &control = const_cast<MotionControl &>(*it.current());
        for (int c = 0; c < 3; ++c) {
            if (found->second.k2)
                control.setK2Value(c, found->second.k2Values[size_t(c)]);
            else
                control.setDmxValue(c, found->second.dmx[size_t(c)]);
        }
    }
}

} // namespace Video
