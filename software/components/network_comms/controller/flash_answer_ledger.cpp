#include "network_comms/controller/flash_answer_ledger.h"

#include <algorithm>
#include <cstring>

uint64_t FlashAnswerLedger::hash(const uint8_t* data, size_t length, uint64_t seed)
{
    // Four lanes of eight bytes, each step independent of the others: an answer of 1044 bytes
    // is hashed on the wait's path.
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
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
    if (m_lastDevice && m_lastAddress == address) {
        m_lastDevice->used = ++m_uses;
        return *m_lastDevice;
    }
    const auto [it, added] = m_devices.try_emplace(address);
    it->second.used = ++m_uses;
    m_lastAddress = address;
    m_lastDevice = &it->second;
    if (added && m_devices.size() > kDevicesKept) {
        // The device asked least of late goes, never the one asked now.
        auto oldest = m_devices.end();
        for (auto other = m_devices.begin(); other != m_devices.end(); ++other) {
            if (other != it && (oldest == m_devices.end() || other->second.used < oldest->second.used))
                oldest = other;
        }
        m_devices.erase(oldest);
        m_lastBook = nullptr;
        m_lastContent = nullptr;
    }
    return it->second;
}

FlashAnswerLedger::Content& FlashAnswerLedger::content(Book& book, uint64_t content)
{
    if (m_lastContent && m_lastBook == &book && m_lastHash == content)
        return *m_lastContent;
    const auto [it, added] = book.contents.try_emplace(content);
    if (added) {
        book.order.push_back(content);
        if (book.order.size() > kContentsKept) {
            book.contents.erase(book.order.front());
            book.order.pop_front();
        }
    }
    m_lastBook = &book;
    m_lastHash = content;
    m_lastContent = &it->second;
    return it->second;
}

void FlashAnswerLedger::asked(NodeAddress address, uint8_t answerType)
{
    ++device(address).book(answerType).asked;
}

FlashAnswerLedger::Arrival FlashAnswerLedger::received(NodeAddress address, uint8_t answerType, uint64_t hash)
{
    Device& d = device(address);
    Book& book = d.book(answerType);
    // More answers than requests: some answer came twice.
    if (++book.answered > book.asked)
        d.copies = true;
    Content& c = content(book, hash);
    Arrival arrival;
    arrival.seenBefore = c.seen > 0;
    arrival.leftover = c.seen < c.asks * (d.copies ? 2u : 1u);
    ++c.seen;
    return arrival;
}

void FlashAnswerLedger::taken(NodeAddress address, uint8_t answerType, uint64_t hash, int asks, uint64_t read)
{
    Device& d = device(address);
    Book& book = d.book(answerType);
    Content& c = content(book, hash);
    book.lastTaken = hash;
    c.asks += uint32_t(std::max(asks, 0));
    c.read = read;
    c.changes = d.changes;
}

bool FlashAnswerLedger::sameRead(NodeAddress address, uint8_t answerType, uint64_t hash, uint64_t read) const
{
    const auto d = m_devices.find(address);
    if (d == m_devices.end() || read == 0)
        return false;
    const Book& book = d->second.books[size_t(answerType / 2) % 3];
    if (m_lastContent && m_lastBook == &book && m_lastHash == hash)
        return m_lastContent->read == read && m_lastContent->changes == d->second.changes;
    const auto c = book.contents.find(hash);
    return c != book.contents.end() && c->second.read == read && c->second.changes == d->second.changes;
}

void FlashAnswerLedger::changed(NodeAddress address)
{
    ++device(address).changes;
}

void FlashAnswerLedger::wrote(NodeAddress address, uint64_t data)
{
    Device& d = device(address);
    if (!d.written.insert(data).second)
        return;
    d.writtenOrder.push_back(data);
    if (d.writtenOrder.size() > kContentsKept) {
        d.written.erase(d.writtenOrder.front());
        d.writtenOrder.pop_front();
    }
}

bool FlashAnswerLedger::wroteBefore(NodeAddress address, uint64_t data) const
{
    const auto it = m_devices.find(address);
    return it != m_devices.end() && it->second.written.count(data);
}

void FlashAnswerLedger::sendsCopies(NodeAddress address)
{
    device(address).copies = true;
}

bool FlashAnswerLedger::sendsCopies(NodeAddress address) const
{
    const auto it = m_devices.find(address);
    return it != m_devices.end() && it->second.copies;
}

void FlashAnswerLedger::answeredLate(NodeAddress address)
{
    device(address).late = true;
}

bool FlashAnswerLedger::mayBeCopy(NodeAddress address, uint8_t answerType, uint64_t hash, const Arrival& arrival) const
{
    if (arrival.leftover)
        return true;
    if (!arrival.seenBefore)
        return false;
    const auto d = m_devices.find(address);
    return d == m_devices.end() || d->second.copies || d->second.late
        || d->second.books[size_t(answerType / 2) % 3].lastTaken != hash;
}

void FlashAnswerLedger::forget(NodeAddress address)
{
    if (m_devices.erase(address) == 0)
        return;
    m_lastDevice = nullptr;
    m_lastBook = nullptr;
    m_lastContent = nullptr;
}

void FlashAnswerLedger::clear()
{
    m_devices.clear();
    m_lastDevice = nullptr;
    m_lastBook = nullptr;
    m_lastContent = nullptr;
}
