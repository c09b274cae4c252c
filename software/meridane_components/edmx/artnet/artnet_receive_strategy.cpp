/*
 * Keeps the subscribed universes and their input buffers in step and lets silent sources and sync
 * senders expire. Subscribing and unsubscribing go to both the output and the bufferer, and
 * beforePoll() does the ageing against the current time.
 */
#include "edmx/artnet/artnet_receive_strategy.h"

#include <cstring>

namespace ArtNet {

// The 8 byte id and the opcode make up the 10 bytes required. The low byte comes first: 0x00 then
// 0x50 gives 0x5000.
int opcodeOf(const uint8_t* data, int64_t size)
{
    static const char id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
    if (!data || size < 10 || std::memcmp(data, id, sizeof id) != 0)
        return -1;
    return data[8] | (data[9] << 8);
}

// Ends syncing for subscribed universes that no remaining sender names. They are gathered first
// and stopped together after the walk.
void endUnnamedSync(const SyncData& syncData, Bufferer& bufferer)
{
    Edmx::bitvector ended;
    Edmx::forEachBit(bufferer.output().subscribed(), [&](uint32_t u) {
        if (!bufferer.isSyncing(u))
            return;
        for (const auto& sender : syncData)
            if (sender.second.universes.test(u))
                return;
        ended.set(u, true);
    });
    bufferer.stopSync(ended);
}

ReceiveStrategy::ReceiveStrategy(std::shared_ptr<EdmxDataOutput> output, std::unique_ptr<Bufferer> bufferer)
    : m_output(std::move(output)), m_bufferer(std::move(bufferer))
{
    EDMX_ASSERT(m_output);
    EDMX_ASSERT(m_bufferer);
}

void ReceiveStrategy::setSyncData(std::unique_ptr<SyncData> syncData)
{
    EDMX_ASSERT(syncData);
    m_syncData = std::move(syncData);
}

void ReceiveStrategy::subscribe(uint32_t universe)
{
    if (universe > MaxUniverse)
        return;
    m_output->subscribe(universe);
    m_bufferer->addUniverse(universe);
}

void ReceiveStrategy::unsubscribeAll()
{
    // A copy, because unsubscribing changes the set being walked.
    const Edmx::bitvector subscribed = m_output->subscribed();
    Edmx::forEachBit(subscribed, [this](uint32_t u) {
        m_output->unsubscribe(u);
        m_bufferer->removeUniverse(u);
    });
}

void ReceiveStrategy::beforePoll()
{
    const int64_t now = Edmx::elapsedMilliseconds();
    Edmx::forEachBit(m_output->subscribed(), [this, now](uint32_t u) {
        if (auto* buffers = m_bufferer->inputsOf(u))
            for (InputBuffer& b : *buffers)
                if (isActive(b) && b.time < now - SourceTimeoutMs)
                    clearBuffer(b);
    });
    if (!m_syncData)
        return;
    bool expired = false;
    for (auto it = m_syncData->begin(); it != m_syncData->end();) {
        if (it->second.time < now - SyncTimeoutMs) {
            // erase() returns the next entry, so the iterator advances only in the other branch.
            it = m_syncData->erase(it);
            expired = true;
        } else {
            ++it;
        }
    }
    // Runs after the removals, so an expired sender can no longer hold its universes in sync.
    if (expired)
        endUnnamedSync(*m_syncData, *m_bufferer);
}

} // namespace ArtNet
