/*
 * Turns the show's colour and motion controls into per-slot fields: which kind of control drives a
 * slot, where its channels start in the live-control buffer, and which motion control places it.
 * The input universes are first collected into a sorted set, because a universe's position in that
 * set is the number of its 512-byte block in the buffer; the colour controls are then bound
 * against those positions. Incoming data is written into the same blocks and read back from them
 * through m_universeRanks. The data and query methods take the slot lock themselves, while the
 * binding functions take none and rely on their caller to hold it.
 */
#include "panel_processing/panel_processor.h"

#include "api/video_event.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/colour_controls/control_targets.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/groups/group.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

// How the light and motion controls reach the slots: which slots each control drives, and where
// each input universe's channels sit in the live-control buffer.

using namespace ShowObjects;
using PanelProcessing::FixtureCacheEntry;

struct PanelProcessor::UniverseLayout
{
    // Upper limit on the number of distinct universes; left at zero it keeps the set empty.
    size_t capacity = 0;
    std::set<UniverseKey> universes;

    void add(const ColourControl &control, const FixtureLibrary &library)
    {
        const UniverseKey first{uint32_t(control.inputProtocol), control.inputUniverse};
        // Once the set is full, a universe not yet in it is left out, and bindColourControl then
        // binds nothing for a control that needs it.
        if (universes.size() < capacity)
            universes.insert(first);
        // For other protocols just the first universe is entered.
        if (control.inputProtocol == Control::ArtNet || control.inputProtocol == Control::sACN) {
            const uint32_t last = std::min<uint32_t>(control.lastUniverse(&library), 0xFFFF);
            // The counter is 32 bits wide so that a span ending at 65535 terminates; a 16-bit one
            // would wrap to 0 and stay within the limit.
            for (uint32_t u = uint32_t(control.inputUniverse) + 1; u <= last; ++u) {
                if (universes.size() >= capacity)
                    break;
                universes.insert({uint32_t(control.inputProtocol), uint16_t(u)});
            }
        }
    }
};

std::vector<uint32_t> PanelProcessor::affectedSlots(uint32_t array, uint32_t object) const
{
    std::vector<uint32_t> out;
    if (array == FIXTURE_ARRAY_ID) {
        if (object < m_slots.size())
            out.push_back(object);
    } else if (array == GROUP_ARRAY_ID) {
        // A group that is not found yields no slots. Member ids are compared before they are
        // narrowed, since a large 64-bit id cut to 32 bits could land on an unrelated slot.
        if (const auto group = Archive::getObject<Group>(GROUP_ARRAY_ID, object))
            for (uint64_t id : group->fixtureIds)
                if (id < m_slots.size())
                    out.push_back(uint32_t(id));
    }
    return out;
}

void PanelProcessor::bindColourControls()
{
    // The layout has to be adopted before any control is bound, because bindColourControl takes
    // its offsets from m_universeSet.
    adoptUniverseLayout(buildUniverseLayout());
    // Resetting first leaves a slot without a control when its former control was deleted or no
    // longer qualifies.
    for (FixtureCacheEntry &slot : m_slots) {
        slot.controlKind = PanelProcessing::NoControl;
        slot.controlOffset = 0;
        slot.controlChannels = 0;
        slot.keepRgbOnUniverse = m_keepRgbOnUniverse;
    }
    // Where two controls reach the same slot, the one iterated later overwrites the kind, offset
    // and channel count of the earlier one.
    for (Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID)); it.next();)
        bindColourControl(*it.current());
}

void PanelProcessor::bindColourControl(const ColourControl &control)
{
    int32_t kind = PanelProcessing::NoControl;
    switch (control.modeKind) {
    case Control::Colour::Intensity: kind = PanelProcessing::IntensityControl; break;
    case Control::Colour::Rgb: kind = PanelProcessing::RgbControl; break;
    case Control::Colour::Basic: kind = PanelProcessing::BasicControl; break;
    case Control::Colour::FixtureDmxMode: kind = PanelProcessing::DeviceDmxControl; break;
    case Control::Colour::Hybrid: kind = PanelProcessing::HybridControl; break;
    case Control::Colour::PixelMap: kind = PanelProcessing::PixelMapControl; break;
    default: return;
    }
    const bool segmented = kind == PanelProcessing::HybridControl || kind == PanelProcessing::PixelMapControl;
    const DmxFootprintCalculator footprints(m_keepRgbOnUniverse ? 1 : 0, library());
    // In fixture DMX mode the channel count depends on the fixture, so there is no common
    // footprint here; it is looked up for each slot at the end.
    const std::optional<uint32_t> footprint = control.modeKind == Control::Colour::FixtureDmxMode
        ? std::nullopt : footprints.forControl(control);
    // A segmented patch without a footprint would read channels that belong to nothing or to
    // another patch; a control whose channels run past its universe (kept from a show saved
    // before the rule tightened) drives nothing, as the Patch table says.
    if ((segmented && !footprint) || !controlFitsItsUniverse(control, footprints))
        return;
    const uint32_t protocol = uint32_t(control.inputProtocol);
    const uint32_t last = std::min<uint32_t>(control.lastUniverse(&library()), 0xFFFF);
    // A universe may be missing because the layout was full. The set is sorted by protocol and
    // then universe, so a span that is fully present occupies consecutive blocks and one offset
    // can describe it; with a gap the channels would run into another universe's block.
    for (uint32_t u = control.inputUniverse; u <= last; ++u)
        if (m_universeSet.count({protocol, uint16_t(u)}) == 0)
            return;
    const auto first = m_universeSet.find({protocol, control.inputUniverse});
    const int64_t rank = std::distance(m_universeSet.begin(), first);
    for (uint32_t s : affectedSlots(control.controlledArray, control.controlledObject)) {
        FixtureCacheEntry &slot = m_slots[s];
        slot.controlKind = kind;
        if (segmented) {
            // Three bytes make a pixel, and the first layer alone sets the pixel count; a slot
            // without layers counts zero pixels.
            const int64_t m = slot.layers.empty() ? 0 : int64_t(slot.layers.front().pixelBytes / 3);
            const uint32_t v = control.segmentValue;
            // Under rule 1 the value is a number of segments, otherwise it is the pixels per
            // segment. With 170 pixels, rule 1 and value 4 give ceil(42.5) = 43 pixels, and value
            // 0 gives one segment of 170; under the other rule a value of 200 is held to 170.
            if (control.segmentRule == 1)
                slot.segmentPixels = v ? int32_t(std::ceil(float(m) / float(v))) : int32_t(m);
            else
                slot.segmentPixels = int32_t(std::min<int64_t>(v, m));
            slot.reversePixels = control.pixelFlip;
        }
        // Start addresses count from 1, buffer offsets from 0: rank 2 with start address 10 gives
        // 512 * 2 + 10 - 1 = 1033.
        slot.controlOffset = int32_t(512 * rank + int64_t(control.startAddress) - 1);
        slot.controlChannels = int32_t(control.modeKind == Control::Colour::FixtureDmxMode
                                           ? footprints.forFixtureMode(control.dmxModeValue, s).value_or(0)
                                           : footprint.value_or(0));
    }
}

void PanelProcessor::bindMotionControls()
{
    // The old bindings are kept so that the loop at the end can tell a real change from a control
    // that was merely bound again.
    std::vector<std::pair<int32_t, bool>> before(m_slots.size());
    for (size_t s = 0; s < m_slots.size(); ++s) {
        before[s] = {m_slots[s].motionControl, m_slots[s].motionViaGroup};
        m_slots[s].motionControl = -1;
        m_slots[s].motionViaGroup = false;
    }
    for (Archive::ArrayIterator<MotionControl> it(Archive::iterate(MOTION_CONTROL_ARRAY_ID)); it.next();) {
        const MotionControl &control = *it.current();
        for (uint32_t s : affectedSlots(control.controlledArray, control.controlledObject)) {
            FixtureCacheEntry &slot = m_slots[s];
            if (!slot.inUse)
                continue;
            // A later control replaces an earlier one on the same slot, and the group flag is set
            // along with it so that the two describe the same control.
            slot.motionControl = int32_t(it.current()->objectId());
            slot.motionViaGroup = control.controlledArray == GROUP_ARRAY_ID;
        }
    }
    // A fixture that gained or lost its control is placed again on the next frame.
    for (size_t s = 0; s < m_slots.size(); ++s)
        if (m_slots[s].inUse && before[s] != std::make_pair(m_slots[s].motionControl, m_slots[s].motionViaGroup))
            m_slots[s].geometryDirty = true;
}

PanelProcessor::UniverseLayout PanelProcessor::buildUniverseLayout() const
{
    UniverseLayout layout;
    layout.capacity = size_t(m_maxControlUniverses);
    for (Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID)); it.next();)
        layout.add(*it.current(), library());
    return layout;
}

void PanelProcessor::adoptUniverseLayout(const UniverseLayout &layout)
{
    // The old order has to be copied before m_universeSet is replaced, as the comparison below
    // goes block by block. Going from universes {1, 3} to {1, 2, 3} of one protocol keeps block 0
    // and clears blocks 1 and 2, although universe 3 was in use before.
    const std::vector<UniverseKey> before(m_universeSet.begin(), m_universeSet.end());
    const std::vector<UniverseKey> after(layout.universes.begin(), layout.universes.end());
    // A universe whose block moved or is new reads zero until its next data arrives.
    if (uint8_t *buffer = m_processor->liveControlBuffer())
        for (size_t i = 0; i < after.size(); ++i)
            if (i >= before.size() || before[i] != after[i])
                std::memset(buffer + 512 * i, 0, 512);
    m_universeSet = layout.universes;
    // The vector has the set's order, so an index found by binary search here equals the rank
    // bindColourControl counts in the set.
    m_universeRanks.assign(m_universeSet.begin(), m_universeSet.end());
}

QByteArray PanelProcessor::liveControlValues(uint32_t protocol, uint16_t universe)
{
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    const UniverseKey wanted{protocol, universe};
    const auto key = std::lower_bound(m_universeRanks.begin(), m_universeRanks.end(), wanted);
    if (key == m_universeRanks.end() || *key != wanted) {
        // Asking for a universe that is not in use also ends the watch; no protocol number equals
        // -1, so setUniverseData posts no event.
        m_watchedUniverse = {-1, 0};
        return QByteArray();
    }
    m_watchedUniverse = {int64_t(protocol), universe};
    const size_t rank = size_t(key - m_universeRanks.begin());
    // This constructor copies the 512 bytes, so the result stays valid after the lock is released
    // and the block is overwritten.
    return QByteArray(reinterpret_cast<const char *>(m_processor->liveControlBuffer() + 512 * rank), 512);
}

void PanelProcessor::setUniverseData(uint32_t protocol, uint16_t universe, const uint8_t *data, size_t length)
{
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    const UniverseKey wanted{protocol, universe};
    const auto key = std::lower_bound(m_universeRanks.begin(), m_universeRanks.end(), wanted);
    // Data for a universe that no control has brought into the layout is dropped here.
    if (key == m_universeRanks.end() || *key != wanted || !data)
        return;
    // A universe never holds more than 512 channels; longer input is cut.
    length = std::min<size_t>(length, 512);
    const size_t rank = size_t(key - m_universeRanks.begin());
    if (512 * (rank + 1) > m_processor->liveControlBufferSize())
        return;
    uint8_t *block = m_processor->liveControlBuffer() + 512 * rank;
    if (std::memcmp(block, data, length) == 0)
        return;
    std::memcpy(block, data, length);
    if (length < 512)
        std::memset(block + length, 0, 512 - length);
    // Reached after the block was rewritten, so data equal to what is already held posts no
    // refresh event.
    if (m_watchedUniverse.first == int64_t(protocol) && m_watchedUniverse.second == universe)
        postEvent(VideoEvent::LiveLightValuesChanged);
}

std::set<PanelProcessor::UniverseKey> PanelProcessor::universeSet() const
{
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    return m_universeSet;
}
