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
// most MaxSourcesPerUniverse senders (the merge takes two). Beside them it keeps the number of
// senders at each priority, changed in the same step as the sender it counts, so the highest and
// the lowest priority and their counts are the ends of that small ordered map: a datagram needs
// no walk of the table, and no order of priority changes can leave an end that nobody holds.
// Only a newcomer to a full table walks its senders (to find the one it replaces).
class SourceTable {
public:
    using Records = std::map<Cid, SacnSource>;

    // What recording a datagram's sender did.
    struct Heard {
        // Null: a new sender beside a full table of others, not recorded.
        const SacnSource* source = nullptr;
        // The sender's priority before this datagram; -1 for a new sender.
        int previousPriority = -1;
        // The sender that made room for a new one.
        std::optional<Cid> evicted;
    };

    bool empty() const { return m_byCid.empty(); }
    size_t size() const { return m_byCid.size(); }
    Records::const_iterator begin() const { return m_byCid.begin(); }
    Records::const_iterator end() const { return m_byCid.end(); }

    // The sender with this CID, heard now at this priority. A new sender of a full table takes
    // the place of the longest-silent sender of the lowest priority when its own priority is
    // higher (it would take over the universe); otherwise it is not recorded.
    Heard record(const Cid& cid, uint8_t priority, int64_t now)
    {
        Heard heard;
        auto it = m_byCid.find(cid);
        if (it == m_byCid.end()) {
            if (m_byCid.size() >= MaxSourcesPerUniverse && !evictBelow(priority, heard.evicted))
                return heard;
            it = m_byCid.emplace(cid, SacnSource{cid, priority, now}).first;
            countIn(priority);
        } else {
            heard.previousPriority = it->second.priority;
            if (it->second.priority != priority) {
                countOut(it->second.priority);
                countIn(priority);
                it->second.priority = priority;
            }
        }
        it->second.time = now;
        heard.source = &it->second;
        return heard;
    }

    void erase(const Cid& cid)
    {
        auto it = m_byCid.find(cid);
        if (it != m_byCid.end())
            erase(it);
    }

    Records::const_iterator erase(Records::const_iterator it)
    {
        countOut(it->second.priority);
        return m_byCid.erase(it);
    }

    // -1 when the table is empty.
    int highestPriority() const { return m_perPriority.empty() ? -1 : m_perPriority.rbegin()->first; }
    // Senders at the highest priority.
    uint32_t countAtHighest() const { return m_perPriority.empty() ? 0 : m_perPriority.rbegin()->second; }
    // -1 when the table is empty.
    int lowestPriority() const { return m_perPriority.empty() ? -1 : m_perPriority.begin()->first; }
    uint32_t countAtLowest() const { return m_perPriority.empty() ? 0 : m_perPriority.begin()->second; }

private:
    void countIn(uint8_t priority) { ++m_perPriority[priority]; }

    void countOut(uint8_t priority)
    {
        auto it = m_perPriority.find(priority);
        if (it != m_perPriority.end() && --it->second == 0)
            m_perPriority.erase(it);
    }

    bool evictBelow(uint8_t priority, std::optional<Cid>& evicted)
    {
        const int lowest = lowestPriority();
        if (lowest < 0 || lowest >= priority)
            return false;
        auto oldest = m_byCid.end();
        for (auto it = m_byCid.begin(); it != m_byCid.end(); ++it)
            if (it->second.priority == lowest && (oldest == m_byCid.end() || it->second.time < oldest->second.time))
                oldest = it;
        if (oldest == m_byCid.end())
            return false; // cannot be: the lowest priority is one a sender holds
        evicted = oldest->first;
        erase(oldest);
        return true;
    }

    Records m_byCid;
    std::map<uint8_t, uint32_t> m_perPriority; // priority -> senders at it; no zero counts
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
