/*
 * Receives sACN: sorts packets by type, tracks the senders of each universe, and feeds the data of
 * the highest-priority ones to the merge buffer. The strategy manages the socket, the multicast
 * groups and the time-outs, while the two packet handlers work on the same source, sync and buffer
 * objects during a poll. Data packets name a sync address, the strategy joins its group after the
 * poll, and the first sync packet from there switches the universe to synchronised output.
 * Time-outs are applied before each poll, so handlers start from tables without expired entries.
 */
#include "edmx/sacn/sacn_receiver.h"

#include "edmx/edmx_common/network_wrapper.h"
#include "edmx/edmx_common/platform/socket.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace Sacn {
namespace {

constexpr int64_t DataHeaderSize = 126; // up to and including the START code
constexpr int64_t SyncPacketMinSize = 47; // up to and including the sync address

// The upper four bits must be 0x7 and the lower twelve give the length from this field to the end
// of the packet. With 638 bytes and offset 16 that is 622, so the field must read 0x726E; at
// offset 38 it is 600, or 0x7258.
bool flagsAndLengthMatch(const uint8_t* p, int64_t offset, int64_t size)
{
    const uint16_t v = be16(p + offset);
    return (v >> 12) == 0x7 && int64_t(v & 0x0FFF) + offset == size;
}

} // namespace

PacketKey classify(const uint8_t* d, int64_t size)
{
    static const uint8_t acnId[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
    // 44 bytes cover every field read below, up to the vector at offset 40.
    if (!d || size < 44)
        return {};
    if (be16(d) != 0x0010 || be16(d + 2) != 0 || std::memcmp(d + 4, acnId, sizeof acnId) != 0)
        return {};
    if (!flagsAndLengthMatch(d, 16, size))
        return {};
    const uint32_t rootVector = be32(d + 18);
    if (rootVector != 4 && rootVector != 8)
        return {};
    if (!flagsAndLengthMatch(d, 38, size))
        return {};
    // The framing vector of a data packet is left to DataPacketHandler, which checks it itself.
    if (rootVector == 4)
        return {PacketKey::SacnKind, DataType};
    switch (be32(d + 40)) {
    case 1: return {PacketKey::SacnKind, SyncType};
    case 2: return {PacketKey::SacnKind, DiscoveryType};
    default: return {};
    }
}

// ---------------------------------------------------------------------------------
// Receive strategy

ReceiveStrategy::ReceiveStrategy(std::unique_ptr<Sources> sources,
                                 std::unique_ptr<SourceCountCallback> sourceCountCallback,
                                 std::shared_ptr<EdmxDataOutput> output, std::unique_ptr<Bufferer> bufferer)
    : m_sources(std::move(sources)),
      m_sourceCountCallback(std::move(sourceCountCallback)),
      m_output(std::move(output)),
      m_bufferer(std::move(bufferer))
{
    EDMX_ASSERT(m_sources);
    EDMX_ASSERT(m_sourceCountCallback);
    EDMX_ASSERT(m_output);
    EDMX_ASSERT(m_bufferer);
}

void ReceiveStrategy::enableSync(std::unique_ptr<SyncData> syncData,
                                 std::unique_ptr<SyncPacketTimes> syncPacketTimes,
                                 std::unique_ptr<SubscribedSyncAddresses> subscribedSyncAddresses)
{
    EDMX_ASSERT(syncData);
    EDMX_ASSERT(syncPacketTimes);
    EDMX_ASSERT(subscribedSyncAddresses);
    m_syncData = std::move(syncData);
    m_syncPacketTimes = std::move(syncPacketTimes);
    m_subscribedSyncAddresses = std::move(subscribedSyncAddresses);
}

int ReceiveStrategy::membershipsPerSocket()
{
    std::ifstream in("/proc/sys/net/ipv4/igmp_max_memberships");
    int limit = 0;
    if (in >> limit && limit > 0)
        return limit;
    return 20;
}

// Joins the group on one socket and counts it in `joined`. When the kernel reports the socket
// full, the count is raised to the limit so that later calls skip this socket until a leave lowers
// it again.
bool ReceiveStrategy::joinOn(Socket& socket, int& joined, uint32_t address)
{
    if (joined >= m_membershipLimit)
        return false;
    if (socket.setMulticastMembership(SocketAddress(multicastGroup(address), Port), true, m_adapter)) {
        ++joined;
        return true;
    }
    // The kernel's count is what matters (the limit may have been lowered meanwhile).
    if (Socket::lastError() == ENOBUFS)
        joined = m_membershipLimit;
    return false;
}

// Joins or leaves the group of one address, which may be a universe or a sync address. A join
// tries the bound socket, then the existing holders, then a new holder: with a limit of 20, 45
// groups end up as 20, 20 and 5. Without a bound adapter it does nothing; openSocket() joins the
// subscribed universes later.
void ReceiveStrategy::setMembership(uint32_t address, bool join)
{
    if (!m_socket || m_adapter < 0)
        return;
    auto joinedOn = m_joinedOn.find(address);
    if (!join) {
        m_failedMemberships.clear(address);
        if (joinedOn == m_joinedOn.end())
            return;
        const int holder = joinedOn->second;
        // Holders are not removed one by one, so a stored index stays valid until
        // dropMemberships() clears both containers.
        Socket& socket = holder < 0 ? *m_socket : m_holders[size_t(holder)].socket;
        socket.setMulticastMembership(SocketAddress(multicastGroup(address), Port), false, m_adapter);
        --(holder < 0 ? m_socketJoined : m_holders[size_t(holder)].joined);
        m_joinedOn.erase(joinedOn);
        return;
    }
    // Already joined, perhaps as both universe and sync address; a second join would be counted
    // twice.
    if (joinedOn != m_joinedOn.end())
        return;
    // -2 means not placed yet, -1 the bound socket, and 0 or more a holder's index.
    int placed = -2;
    if (joinOn(*m_socket, m_socketJoined, address))
        placed = -1;
    for (size_t i = 0; placed == -2 && i < m_holders.size(); ++i)
        if (joinOn(m_holders[i].socket, m_holders[i].joined, address))
            placed = int(i);
    if (placed == -2) {
        MembershipHolder holder;
        if (holder.socket.open(false, 0) && joinOn(holder.socket, holder.joined, address)) {
            placed = int(m_holders.size());
            // The copy shares the native socket, so the local holder going out of scope does not
            // close it.
            m_holders.push_back(holder);
        } else {
            // Needed because destroying a Socket does not close it.
            holder.socket.close();
        }
    }
    if (placed == -2) {
        Pylon::debugPrint("sACN: joining the group of universe %u failed: %s\n", address,
                          std::strerror(Socket::lastError()));
        m_failedMemberships.set(address, true);
        return;
    }
    m_failedMemberships.clear(address);
    m_joinedOn[address] = placed;
}

void ReceiveStrategy::dropMemberships()
{
    for (MembershipHolder& holder : m_holders)
        holder.socket.close();
    m_holders.clear();
    // Must be emptied, or setMembership() would take the old groups as joined and skip them after
    // the next bind.
    m_joinedOn.clear();
    m_socketJoined = 0;
    m_failedMemberships = Edmx::bitvector();
}

void ReceiveStrategy::subscribe(uint32_t universe)
{
    if (universe < MinUniverse || universe > MaxUniverse)
        return;
    // While no adapter is bound this joins nothing, but the subscription recorded below lets
    // openSocket() catch up.
    setMembership(universe, true);
    m_output->subscribe(universe);
    m_bufferer->addUniverse(universe);
}

void ReceiveStrategy::unsubscribeAll()
{
    // A copy, since the loop unsubscribes the very universes it walks over.
    const Edmx::bitvector subscribed = m_output->subscribed();
    Edmx::forEachBit(subscribed, [this](uint32_t u) {
        setMembership(u, false);
        m_output->unsubscribe(u);
        m_bufferer->removeUniverse(u);
    });
}

bool ReceiveStrategy::openSocket(Socket& socket, NetworkWrapper& network, int adapter)
{
    m_socket = &socket;
    // Already bound to this adapter. onStopped() resets m_adapter to -1, so a restart on the same
    // adapter binds again.
    if (adapter == m_adapter)
        return true;
    // Set before the joins below, which read it.
    m_adapter = adapter;
    (void)network;
    dropMemberships();
    // Linux delivers multicast only to a socket bound to the group or to the any
    // address; the memberships below are joined on the adapter's interface.
    socket.setOptions(Socket::MulticastAll, 1);
    if (!socket.bind(SocketAddress(0, Port), adapter)) {
        // Back to unbound, so that the next attempt is not taken for a finished one by the check
        // above.
        m_adapter = -1;
        return false;
    }
    Edmx::forEachBit(m_output->subscribed(), [this](uint32_t u) { setMembership(u, true); });
    return true;
}

void ReceiveStrategy::onStopped()
{
    m_adapter = -1;
    dropMemberships();
    // Closing the socket dropped every membership: the sync groups are joined again
    // after the first poll of the next start.
    if (m_subscribedSyncAddresses)
        m_subscribedSyncAddresses->clear();
    if (m_syncData)
        for (auto& record : *m_syncData)
            record.second.isNew = true;
}

// Handles a sync address whose packets have stopped. Universes told to wait keep their record and
// stay synchronised, with the callback reporting false; the others leave synchronised mode and
// lose their record. Needs m_syncData, which beforePoll() has checked.
void ReceiveStrategy::lostSyncAddress(uint32_t address)
{
    for (auto it = m_syncData->begin(); it != m_syncData->end();) {
        if (it->second.syncAddress != address) {
            ++it;
            continue;
        }
        if (it->second.waitForSync) {
            if (m_syncCallback)
                m_syncCallback(it->first, false);
            ++it;
        } else {
            m_bufferer->stopSync(it->first);
            it = m_syncData->erase(it);
        }
    }
    // A waiting universe still names the address, so its group stays joined and a returning sync
    // source is heard.
    for (const auto& record : *m_syncData)
        if (record.second.syncAddress == address)
            return;
    // Universes and sync addresses share one number space, so a group that also carries a
    // subscribed universe must stay joined.
    if (m_subscribedSyncAddresses->erase(address) && !m_output->isSubscribed(address))
        setMembership(address, false);
}

// Forgets senders that have gone silent and sync addresses without recent packets. A sender silent
// for exactly SourceTimeoutMs is still kept.
void ReceiveStrategy::beforePoll()
{
    const int64_t now = Edmx::elapsedMilliseconds();
    for (auto& entry : *m_sources) {
        const uint32_t u = entry.first;
        SourceTable& table = entry.second;
        if (table.empty())
            continue;
        // Taken before anything is erased, so that all senders expiring in this pass are compared
        // with the same top priority.
        const int highest = table.highestPriority();
        for (auto it = table.begin(); it != table.end();) {
            const SacnSource& source = it->second;
            if (now - source.time <= SourceTimeoutMs) {
                ++it;
                continue;
            }
            // Senders below the top priority are turned away before their data is stored, so only
            // a top sender can have a buffer to clear.
            if (source.priority == highest && m_output->isSubscribed(u)) {
                if (auto* buffers = m_bufferer->inputsOf(u)) {
                    for (InputBuffer& b : *buffers)
                        if (isActive(b) && b.cid == source.cid) {
                            clearBuffer(b);
                            break;
                        }
                }
                // The last top source is gone: synchronised mode of this universe ends as
                // it does at a stream-terminated packet.
                if (m_syncData && m_bufferer->activeCount(u) == 0) {
                    m_bufferer->stopSync(u);
                    m_syncData->erase(u);
                }
            }
            it = table.erase(it);
        }
    }
    if (!m_syncData)
        return;
    for (auto it = m_syncPacketTimes->begin(); it != m_syncPacketTimes->end();) {
        if (now - it->second > SyncTimeoutMs) {
            const uint32_t address = it->first;
            // Erased first, so the loss is handled once and not at each poll until the next sync
            // packet.
            it = m_syncPacketTimes->erase(it);
            lostSyncAddress(address);
        } else {
            ++it;
        }
    }
}

// Brings the joined sync groups in line with the records the handlers changed during the poll.
// Groups no longer named are left first, which frees places for the new ones.
void ReceiveStrategy::afterPoll()
{
    if (!m_syncData)
        return;
    for (auto it = m_subscribedSyncAddresses->begin(); it != m_subscribedSyncAddresses->end();) {
        bool named = false;
        for (const auto& record : *m_syncData)
            named = named || record.second.syncAddress == *it;
        if (named) {
            ++it;
            continue;
        }
        if (!m_output->isSubscribed(*it))
            setMembership(*it, false);
        it = m_subscribedSyncAddresses->erase(it);
    }
    for (auto& record : *m_syncData) {
        if (!record.second.isNew)
            continue;
        record.second.isNew = false;
        const uint32_t address = record.second.syncAddress;
        // Several universes may name the same address; its group is joined once.
        if (!m_subscribedSyncAddresses->count(address)) {
            setMembership(address, true);
            m_subscribedSyncAddresses->insert(address);
        }
    }
}

// ---------------------------------------------------------------------------------
// Data packets

DataPacketHandler::DataPacketHandler(Sources* sources, Bufferer* bufferer, SourceCountCallback* sourceCountCallback)
    : m_sources(sources), m_bufferer(bufferer), m_sourceCountCallback(sourceCountCallback)
{
    EDMX_ASSERT(sources);
    EDMX_ASSERT(bufferer);
    EDMX_ASSERT(sourceCountCallback);
}

// Works on m_universe, so handlePacket() must have set it. The default of -1 clears the input
// whatever its priority, while a sender going from 150 to 100 passes 100 and loses only data
// stored above that.
void DataPacketHandler::clearInputOf(const Cid& cid, int above)
{
    if (auto* buffers = m_bufferer->inputsOf(m_universe))
        for (InputBuffer& b : *buffers)
            if (isActive(b) && b.cid == cid) {
                if (int(b.priority) > above)
                    clearBuffer(b);
                break;
            }
}

// Callers must have checked m_syncData.
void DataPacketHandler::endSync()
{
    m_bufferer->stopSync(m_universe);
    m_syncData->erase(m_universe);
}

// Applies the sync address of a data packet to its universe. Address 0 ends synchronisation;
// otherwise the record is created or updated, but the universe is not yet synchronised: only
// SyncPacketHandler starts that. Until then the address callback runs for each data packet that
// gets here, afterwards only on a change.
void DataPacketHandler::handleSyncAddress(uint32_t address, bool wait)
{
    auto record = m_syncData->find(m_universe);
    const bool synchronised = m_bufferer->isSyncing(m_universe);
    if (address == 0) {
        if (synchronised || record != m_syncData->end()) {
            // A record that never saw a sync packet goes too, so that a stale address can
            // not synchronise the universe later.
            endSync();
            if (m_syncAddressCallback)
                m_syncAddressCallback(m_universe, 0);
        }
        return;
    }
    if (!synchronised) {
        if (record == m_syncData->end()) {
            (*m_syncData)[m_universe] = SyncUniverse{m_universe, address, wait, true};
        } else if (record->second.syncAddress != address) {
            // The source moved to another address before its first sync packet.
            record->second.syncAddress = address;
            record->second.isNew = true;
        }
        if (m_syncAddressCallback)
            m_syncAddressCallback(m_universe, address);
        if (wait && m_forceSyncCallback)
            m_forceSyncCallback(m_universe, true);
        return;
    }
    if (record == m_syncData->end())
        return;
    if (record->second.waitForSync != wait) {
        record->second.waitForSync = wait;
        if (m_forceSyncCallback)
            m_forceSyncCallback(m_universe, wait);
    }
    record->second.isNew = address != record->second.syncAddress;
    if (record->second.isNew) {
        record->second.syncAddress = address;
        if (m_syncAddressCallback)
            m_syncAddressCallback(m_universe, address);
    }
}

// Checks a data packet, records its sender, then lets only the highest priority reach the merge.
// The order matters: a sender of lower priority is remembered although its data is dropped, so it
// can take over once the higher ones are gone.
bool DataPacketHandler::handlePacket(const ReceivedPacket& packet)
{
    const uint8_t* d = packet.data;
    const int64_t size = packet.size;
    if (!d || size < DataHeaderSize || be32(d + 18) != 4 || be32(d + 40) != 2)
        return false;
    const uint8_t options = d[112];
    const uint8_t priority = d[108];
    const uint32_t universe = be16(d + 113);
    // Drops preview data (0x80), priorities out of range and universes nobody subscribed to,
    // before a source table is created for them.
    if ((options & 0x80) || priority > MaxPriority || !m_bufferer->output().isSubscribed(universe))
        return false;
    // clearInputOf(), endSync() and handleSyncAddress() read the universe from here.
    m_universe = universe;
    Cid cid;
    std::memcpy(cid.data(), d + 22, cid.size());
    SourceTable& table = (*m_sources)[universe];

    if (options & 0x40) { // stream terminated
        table.erase(cid);
        clearInputOf(cid);
        // Other senders still active keep the universe synchronised.
        if (m_syncData && m_bufferer->activeCount(universe) == 0)
            endSync();
        return true;
    }

    // DMP layer; a property count that is 0, claims more values than arrived or more
    // than a universe holds is dropped before anything is recorded.
    const uint16_t propertyCount = be16(d + 123);
    // The property count includes the START code, so a full universe has 513 and needs 125 + 513 =
    // 638 bytes. START codes other than 0 are dropped.
    if (!flagsAndLengthMatch(d, 115, size) || d[117] != 0x02 || d[118] != 0xA1 || be16(d + 119) != 0
        || be16(d + 121) != 1 || d[125] != 0 || propertyCount == 0 || propertyCount > DmxChannels + 1
        || 125 + int64_t(propertyCount) > size)
        return false;

    const int64_t now = Edmx::elapsedMilliseconds();
    const SourceTable::Heard heard = table.record(cid, priority, now);
    if (!heard.source)
        return false; // a new sender beside a full table of others
    if (heard.evicted)
        clearInputOf(*heard.evicted); // no time-out clears the input of a sender no longer remembered
    // A sender that lowers its priority (a backup handing back) takes its data at the higher one
    // out of the merge: left there, it would outweigh the senders that now have the universe.
    if (heard.previousPriority > priority)
        clearInputOf(cid, priority);

    if (priority < table.highestPriority())
        return false;

    // The packet's priority is the highest now; the table's bound keeps the count within the 8
    // bits it is reported in.
    const uint8_t count = uint8_t(table.countAtHighest());
    // A new universe starts at 0, so its first accepted packet reports a change from 0 to 1.
    uint8_t& reported = m_reportedCounts[universe];
    if (count != reported) {
        if (m_sourceCountCallback->function)
            m_sourceCountCallback->function(universe, reported, count);
        reported = count;
    }

    if (auto* buffers = m_bufferer->inputsOf(universe)) {
        const InputBuffer* first = nullptr;
        for (const InputBuffer& b : *buffers)
            if (isActive(b)) {
                first = &b;
                break;
            }
        // Data of a lower priority must not be merged with this packet: one at 120 clears all
        // inputs left at 100.
        if (first && first->priority < priority)
            for (InputBuffer& b : *buffers)
                if (isActive(b))
                    clearBuffer(b);
    }

    // Placed after the priority check, so only top-priority senders steer synchronisation, and
    // before storing, so that address 0 has ended it by then. A clear 0x20 bit means the universe
    // waits when sync is lost.
    if (m_syncData)
        handleSyncAddress(be16(d + 109), !(options & 0x20));

    // The START code is not a channel: a count of 25 gives 24 channels, and the remaining 488 are
    // zeroed.
    const uint32_t channels = std::min<uint32_t>(propertyCount - 1u, DmxChannels);
    InputBuffer in;
    std::memcpy(in.data, d + 126, channels);
    std::memset(in.data + channels, 0, DmxChannels - channels);
    in.length = channels;
    in.cid = cid;
    in.priority = priority;
    in.time = now;
    return m_bufferer->storePacket(universe, in);
}

// ---------------------------------------------------------------------------------
// Synchronisation packets

SyncPacketHandler::SyncPacketHandler(SyncData* syncData, SyncPacketTimes* syncPacketTimes, Bufferer* bufferer)
    : m_syncData(syncData), m_syncPacketTimes(syncPacketTimes), m_bufferer(bufferer)
{
    EDMX_ASSERT(syncData);
    EDMX_ASSERT(syncPacketTimes);
    EDMX_ASSERT(bufferer);
}

// Switches every universe that names this address to synchronised mode and releases their buffered
// data together.
bool SyncPacketHandler::handlePacket(const ReceivedPacket& packet)
{
    const uint8_t* d = packet.data;
    if (!d || packet.size < SyncPacketMinSize || be32(d + 18) != 8 || be32(d + 40) != 1)
        return false;
    const uint32_t address = be16(d + 45);
    bool named = false;
    for (const auto& record : *m_syncData)
        named = named || record.second.syncAddress == address;
    // Addresses no universe names are dropped before their time is recorded, so they never reach
    // the time-out handling.
    if (!named)
        return false;
    (*m_syncPacketTimes)[address] = Edmx::elapsedMilliseconds();
    Edmx::bitvector release;
    for (const auto& record : *m_syncData) {
        if (record.second.syncAddress != address)
            continue;
        const uint32_t u = record.first;
        // unsubscribeAll() leaves the sync records in place, so a record may belong to a universe
        // no longer subscribed.
        if (m_bufferer->output().isSubscribed(u))
            m_bufferer->startSync(u);
        release.set(u, true);
    }
    // One call after the loop, so all universes of the address are released as a set.
    m_bufferer->release(release);
    return true;
}

} // namespace Sacn
