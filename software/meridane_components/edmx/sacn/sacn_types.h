#pragma once
// Records shared by the sACN receiver and its packet handlers.
#include "edmx/edmx_common/edmx_data_bufferer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace Sacn {

using Cid = std::array<uint8_t, 16>;

constexpr uint16_t Port = 5568;
constexpr uint32_t MinUniverse = 1;
constexpr uint32_t MaxUniverse = 63999;
constexpr uint8_t MaxPriority = 200;
constexpr int64_t SourceTimeoutMs = 2500;
constexpr int64_t SyncTimeoutMs = 2500;
// Senders remembered per universe: generous beside the two the merge takes, and at most what
// the 8-bit source count reports.
constexpr size_t MaxSourcesPerUniverse = 64;
static_assert(MaxSourcesPerUniverse <= 255, "source counts are kept and reported in 8 bits");

enum PacketType : uint8_t { DataType = 0, DiscoveryType = 1, SyncType = 2 };

struct SacnSource {
    Cid cid{};
    uint8_t priority = 0;
    int64_t time = 0;
};

// One universe's senders, unique by CID. Any host on the lighting network can send with a new
// CID in every datagram, and each datagram is handled on the video thread: the table keeps at
// most MaxSourcesPerUniverse senders (the merge takes two), and it keeps the highest and the
// lowest priority with the number of senders at each, so that a datagram needs no walk of the
// table; only the loss of the last sender at either end, or a newcomer to a full table, walks
// those few senders.
class SourceTable {
public:
    using Records = std::map<Cid, SacnSource>;

    bool empty() const { return m_byCid.empty(); }
    size_t size() const { return m_byCid.size(); }
    Records::const_iterator begin() const { return m_byCid.begin(); }
    Records::const_iterator end() const { return m_byCid.end(); }

    // The sender with this CID, heard now at this priority. A new sender of a full table takes
    // the place of the longest-silent sender of the lowest priority when its own priority is
    // higher (it would take over the universe), and `evicted` names that sender; otherwise it
    // is not recorded: null.
    SacnSource* record(const Cid& cid, uint8_t priority, int64_t now, std::optional<Cid>& evicted)
    {
        auto it = m_byCid.find(cid);
        if (it == m_byCid.end()) {
            if (m_byCid.size() >= MaxSourcesPerUniverse && !evictBelow(priority, evicted))
                return nullptr;
            it = m_byCid.emplace(cid, SacnSource{cid, priority, now}).first;
            countIn(priority);
        } else if (it->second.priority != priority) {
            const uint8_t before = it->second.priority;
            it->second.priority = priority;
            countOut(before);
            countIn(priority);
        }
        it->second.time = now;
        return &it->second;
    }

    void erase(const Cid& cid)
    {
        auto it = m_byCid.find(cid);
        if (it != m_byCid.end())
            erase(it);
    }

    Records::const_iterator erase(Records::const_iterator it)
    {
        const uint8_t priority = it->second.priority;
        auto next = m_byCid.erase(it);
        countOut(priority);
        return next;
    }

    // -1 when the table is empty.
    int highestPriority() const { return m_highest.priority; }
    // Senders at the highest priority.
    uint32_t countAtHighest() const { return m_highest.count; }

private:
    struct End {
        int priority = -1;
        uint32_t count = 0;
    };

    void countIn(uint8_t priority)
    {
        for (End* end : {&m_highest, &m_lowest}) {
            const bool beyond = end == &m_highest ? priority > end->priority : priority < end->priority;
            if (end->count == 0 || beyond)
                *end = End{priority, 1};
            else if (priority == end->priority)
                ++end->count;
        }
    }

    // After the record left the table (or changed its priority).
    void countOut(uint8_t priority)
    {
        for (End* end : {&m_highest, &m_lowest})
            if (priority == end->priority && --end->count == 0)
                recount(*end, end == &m_highest);
    }

    void recount(End& end, bool highest)
    {
        end = End{};
        for (const auto& entry : m_byCid) {
            const int p = entry.second.priority;
            if (end.count == 0 || (highest ? p > end.priority : p < end.priority))
                end = End{p, 1};
            else if (p == end.priority)
                ++end.count;
        }
    }

    bool evictBelow(uint8_t priority, std::optional<Cid>& evicted)
    {
        if (m_lowest.count == 0 || m_lowest.priority >= priority)
            return false;
        auto oldest = m_byCid.end();
        for (auto it = m_byCid.begin(); it != m_byCid.end(); ++it)
            if (it->second.priority == m_lowest.priority
                && (oldest == m_byCid.end() || it->second.time < oldest->second.time))
                oldest = it;
        evicted = oldest->first;
        erase(oldest);
        return true;
    }

    Records m_byCid;
    End m_highest;
    End m_lowest;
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
