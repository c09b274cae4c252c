#pragma once
// Records shared by the sACN receiver and its packet handlers.
#include "edmx/edmx_common/edmx_data_bufferer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace Sacn {

using Cid = std::array<uint8_t, 16>;

constexpr uint16_t Port = 5568;
constexpr uint32_t MinUniverse = 1;
constexpr uint32_t MaxUniverse = 63999;
constexpr uint8_t MaxPriority = 200;
constexpr int64_t SourceTimeoutMs = 2500;
constexpr int64_t SyncTimeoutMs = 2500;

enum PacketType : uint8_t { DataType = 0, DiscoveryType = 1, SyncType = 2 };

struct SacnSource {
    Cid cid{};
    uint8_t priority = 0;
    int64_t time = 0;
};

// One universe's senders, unique by CID; the highest priority is asked for often but
// the table holds only a few sources.
struct SourceTable {
    std::map<Cid, SacnSource> byCid;

    int highestPriority() const
    {
        int best = -1;
        for (const auto& s : byCid)
            if (s.second.priority > best)
                best = s.second.priority;
        return best;
    }
};
using Sources = std::map<uint32_t, SourceTable>;

struct SyncUniverse {
    uint32_t universe = 0;
    uint32_t syncAddress = 0;
    bool waitForSync = false;
    bool isNew = false;
};
// Unique by universe; looked up by sync address by walking it (a few records).
using SyncData = std::map<uint32_t, SyncUniverse>;
using SyncPacketTimes = std::map<uint32_t, int64_t>;
using SubscribedSyncAddresses = std::set<uint32_t>;

struct SourceCountCallback {
    std::function<void(uint32_t universe, uint8_t previous, uint8_t count)> function;
};

using SyncCallback = std::function<void(uint32_t universe, bool active)>;
using SyncAddressCallback = std::function<void(uint32_t universe, uint32_t syncAddress)>;
using ForceSyncCallback = std::function<void(uint32_t universe, bool waitForSync)>;

// One source's latest data packet; the key is the CID, the priority is kept beside it.
struct InputBuffer {
    uint8_t data[DmxChannels];
    uint32_t length;
    Cid cid;
    uint8_t priority;
    int64_t time;
};

inline bool sameSource(const InputBuffer& a, const InputBuffer& b) { return a.cid == b.cid; }

using Bufferer = EdmxDataBufferer<InputBuffer>;

// 239.255.hi.lo for a universe or sync address.
inline uint32_t multicastGroup(uint32_t a) { return 0xEFFF0000u | ((a >> 8) & 0xFF) << 8 | (a & 0xFF); }

inline uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

} // namespace Sacn
