/*
 * Keeps one bit set per input universe, with a bit for each address taken. The add methods read
 * the controls from the archive and write through markChannels(); the queries only read the map.
 * Nothing is refreshed or removed later, so fill the map before asking, and expect answers only
 * about the kinds of control that were added.
 */
#include "remote_control/patched_channel_map.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/colour_controls/control_targets.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_array.h"

#include <algorithm>

namespace RemoteControl {

using namespace ShowObjects;
using Control::Universe;

namespace {

// With 513 bits, channel 512 is a valid index and channel numbers need no offset.
constexpr uint32_t kBits = PatchedChannelMap::kChannelsPerUniverse + 1;  // channel 0 is never an address

ProjectProperties patchProjectProperties()
{
    const auto p = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    return p ? *p : ProjectProperties();
}

}  // namespace

// Start 510 with count 6 marks 510 to 512, leaves 510 + 6 - 513 = 3, and goes on with channels 1
// to 3 of the next universe.
void PatchedChannelMap::markChannels(const Universe& key, uint16_t start, uint32_t count)
{
    Universe current = key;
    uint32_t from = start;
    uint64_t remaining = count;
    // Iterative so that a huge count cannot recurse deeply; it stops at the last universe number.
    for (;;) {
        auto it = m_universes.find(current);
        // The entry is made before any bit is set, so even a count of 0 makes contains() true for
        // the universe.
        if (it == m_universes.end())
            it = m_universes.emplace(current, Pylon::bitvector(kBits)).first;
        const uint64_t end = std::min<uint64_t>(uint64_t(from) + remaining, kBits);
        for (uint64_t channel = from; channel < end; ++channel)
            it->second.set(channel);
        // Stopping at 0xFFFF also keeps the 16-bit universe number from wrapping to 0.
        if (uint64_t(from) + remaining <= kBits || current.universe == 0xFFFF)
            return;
        remaining = uint64_t(from) + remaining - kBits;
        from = 1;
        current.universe = uint16_t(current.universe + 1);
    }
}

void PatchedChannelMap::addLightControls(const FixtureLibrary& library)
{
    const ProjectProperties project = patchProjectProperties();
    const DmxFootprintCalculator footprints(project.dmxUniverseBoundaryBehaviour, library);
    Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID));
    while (it.next()) {
        const ColourControl& control = *it.current();
        // A control without a known footprint takes no channels, yet firstUnusedUniverse() still
        // passes over its universe.
        markChannels(Universe{uint32_t(control.inputProtocol), control.inputUniverse}, control.startAddress,
                     footprints.forControl(control).value_or(0));
    }
    const auto global = Archive::getObject<ShowObjects::GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId);
    // Start address 0 means the global control is not patched; otherwise it takes four channels.
    if (global && global->startAddress != 0)
        markChannels(project.globalControl, global->startAddress, 4);
}

// Motion controls store only an address, so all of them are marked on the project's one motion
// input.
void PatchedChannelMap::addMotionControls()
{
    const Universe input = patchProjectProperties().motionControl;
    const uint32_t count = input.protocol == Control::K2 ? 1 : 6;
    Archive::ArrayIterator<MotionControl> it(Archive::iterate(MOTION_CONTROL_ARRAY_ID));
    while (it.next())
        markChannels(input, it.current()->address, count);
}

// Keeps the last set bit, so gaps are not offered: with 1 to 6 and 20 to 25 taken, the answer is
// 26.
uint16_t PatchedChannelMap::nextFreeAddress(const Universe& key) const
{
    const auto it = m_universes.find(key);
    if (it == m_universes.end())
        return 1;
    uint64_t highest = Pylon::bitvector::none;
    for (const uint64_t channel : it->second)
        highest = channel;
    return highest == Pylon::bitvector::none ? 1 : uint16_t(highest + 1);
}

// Tries the protocol's range from the bottom and falls back to its last universe, whether or not
// that one is taken.
uint16_t PatchedChannelMap::firstUnusedUniverse(uint32_t protocol) const
{
    const auto range = Control::universeRange(protocol);
    const uint32_t lo = range.first;
    const uint32_t hi = range.second;
    if (lo >= hi)
        return uint16_t(lo);
    for (uint32_t u = lo; u < hi; ++u) {
        if (!m_universes.count(Universe{protocol, uint16_t(u)}))
            return uint16_t(u);
    }
    return uint16_t(hi);
}

bool PatchedChannelMap::anyChannelUsed(const Universe& key, uint16_t start, uint32_t count) const
{
    const auto it = m_universes.find(key);
    if (it == m_universes.end() || count == 0)
        return false;
    const uint64_t end = std::min<uint64_t>(uint64_t(start) + count, kBits);
    for (uint64_t channel = start; channel < end; ++channel) {
        if (it->second.test(channel))
            return true;
    }
    return false;
}

}  // namespace RemoteControl
