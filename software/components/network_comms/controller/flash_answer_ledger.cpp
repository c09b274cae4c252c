/*
 * Keeps a short history per device address of answer hashes and read byte counts, so a repeated
 * flash answer can be told from a new one. Recording goes through device(), which creates the
 * entry, stamps it as used and evicts another when the table is full; the queries only look up. No
 * lock is taken here: callers must serialise access.
 */
#include "network_comms/controller/flash_answer_ledger.h"

#include <algorithm>
#include <cstring>

uint64_t FlashAnswerLedger::hash(const uint8_t* data, size_t length, uint64_t seed)
{
    // Four lanes of eight bytes, each step independent of the others: an answer of 1044 bytes
    // is hashed on the wait's path.
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    // The length goes into the seed because the tail is zero-padded: without it, inputs differing
    // only in trailing zero bytes could hash alike.
    uint64_t lane[4] = {seed ^ length, 0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull};
    const auto mix = [](uint64_t h, uint64_t word) {
        h = (h ^ word) * kMul;
        return h ^ (h >> 29);
    };
    size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        uint64_t words[4];
        std::memcpy(words, data + i, 32);
        for (int l = 0; l < 4; ++l)
            lane[l] = mix(lane[l], words[l]);
    }
    // At most 31 bytes remain: of 1044, the lanes take 1024, this loop 16 and the tail 4.
    for (; i + 8 <= length; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, data + i, 8);
        lane[0] = mix(lane[0], word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, data + i, length - i);
    uint64_t h = mix(lane[0], tail);
    for (int l = 1; l < 4; ++l)
        h = mix(h, lane[l]);
    return h;
}

FlashAnswerLedger::Device& FlashAnswerLedger::device(NodeAddress address)
{
    const auto [it, added] = m_devices.try_emplace(address);
    it->second.used = ++m_uses;
    if (added && m_devices.size() > kDevicesKept) {
        // The device asked least of late goes, never the one asked now.
        auto oldest = m_devices.end();
        for (auto other = m_devices.begin(); other != m_devices.end(); ++other) {
            if (other != it && (oldest == m_devices.end() || other->second.used < oldest->second.used))
                oldest = other;
        }
        // Erasing another map entry leaves `it` valid, so the reference returned below still
        // holds.
        m_devices.erase(oldest);
    }
    return it->second;
}

bool FlashAnswerLedger::received(NodeAddress address, uint8_t answerType, uint64_t content)
{
    // Types 9, 11 and 13 fall into slots 1, 2 and 0.
    std::deque<uint64_t>& answers = device(address).answers[size_t(answerType / 2) % 3];
    // Searched before the push, or each answer would match itself.
    const bool seen = std::find(answers.begin(), answers.end(), content) != answers.end();
    answers.push_back(content);
    if (answers.size() > kAnswersKept)
        answers.pop_front();
    return seen;
}

void FlashAnswerLedger::readSent(NodeAddress address, uint32_t count)
{
    std::deque<uint32_t>& counts = device(address).counts;
    counts.push_back(count);
    if (counts.size() > kCountsKept)
        counts.pop_front();
}

bool FlashAnswerLedger::readAsked(NodeAddress address, uint32_t count) const
{
    // Looked up without device(), so asking neither adds an entry nor delays its eviction.
    const auto it = m_devices.find(address);
    return it != m_devices.end() && std::find(it->second.counts.begin(), it->second.counts.end(), count) != it->second.counts.end();
}

uint32_t FlashAnswerLedger::freshCount(NodeAddress address, uint32_t wanted, uint32_t most, uint32_t avoid) const
{
    if (wanted == 0 || most == 0)
        return 0;
    const auto it = m_devices.find(address);
    const auto fresh = [&](uint32_t count) {
        return count != avoid
            && (it == m_devices.end() || std::find(it->second.counts.begin(), it->second.counts.end(), count) == it->second.counts.end());
    };
    for (uint32_t count = wanted; count <= most && count > 0; ++count) {
        if (fresh(count))
            return count;
    }
    // With 10 to 12 used, wanted 10 and most 12, this tries 9 first; with wanted 20 it starts at
    // 12.
    for (uint32_t count = std::min(wanted, most + 1) - 1; count > 0; --count) {
        if (fresh(count))
            return count;
    }
    return 0;
}

void FlashAnswerLedger::forget(NodeAddress address)
{
    m_devices.erase(address);
}

void FlashAnswerLedger::clear()
{
    m_devices.clear();
}
