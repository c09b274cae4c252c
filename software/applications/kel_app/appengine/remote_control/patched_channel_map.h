#pragma once
// Which channels (or K2 constructs) of each input universe the show's controls already
// take: a snapshot the control wizards propose addresses from and warn against.

#include "remote_control/patched_universes.h"

#include "show_objects/objects/controls/control_universe.h"

#include "pylon_core/containers/bitvector.h"

#include <cstdint>
#include <map>

class FixtureLibrary;

namespace RemoteControl {

class PatchedChannelMap {
public:
    static constexpr uint32_t kChannelsPerUniverse = 512;

    // A footprint past channel 512 goes on from channel 1 of the next universe.
    void markChannels(const ShowObjects::Control::Universe& key, uint16_t start, uint32_t count);
    void addLightControls(const FixtureLibrary& library);
    void addMotionControls();

    // One past the highest channel in use (513 when channel 512 is taken), else 1.
    uint16_t nextFreeAddress(const ShowObjects::Control::Universe& key) const;
    uint16_t firstUnusedUniverse(uint32_t protocol) const;
    // Looks at the one universe only: channels past 512 count as free.
    bool anyChannelUsed(const ShowObjects::Control::Universe& key, uint16_t start, uint32_t count) const;

    bool contains(const ShowObjects::Control::Universe& key) const { return m_universes.count(key) != 0; }

private:
    std::map<ShowObjects::Control::Universe, Pylon::bitvector, UniverseOrder> m_universes;
};

}  // namespace RemoteControl
