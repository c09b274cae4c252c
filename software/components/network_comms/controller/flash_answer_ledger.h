// The flash answers each device has sent: a device may send an answer again at any time after
// it, so an answer is known as a later request's only where nothing seen before explains it.
#pragma once

#include "network_comms/codec/node_address.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>

class FlashAnswerLedger
{
public:
    // A copy is byte for byte its original: the content hashes every byte after the CRC.
    static uint64_t hash(const uint8_t* data, size_t length, uint64_t seed);

    // What is known of an answer as it arrives.
    struct Arrival
    {
        // Answers of this content that the requests answered with it account for (their asks,
        // and a copy of each from a device that sends copies) have not all come: it is one of them.
        bool leftover = false;
        // An answer of this content came before.
        bool seenBefore = false;
    };

    void asked(NodeAddress device, uint8_t answerType);
    // Counts the answer; call once for each answer with a sound CRC.
    Arrival received(NodeAddress device, uint8_t answerType, uint64_t content);
    // A request sent `asks` times is answered with this content; `read` names a read (its address
    // and count, never 0), 0 for other requests.
    void taken(NodeAddress device, uint8_t answerType, uint64_t content, int asks, uint64_t read = 0);
    // Whether this content was last taken for the same read, with no write or erase sent to the
    // device since: the same data, whichever answer brings it.
    bool sameRead(NodeAddress device, uint8_t answerType, uint64_t content, uint64_t read) const;
    // A write or an erase was sent to the device.
    void changed(NodeAddress device);
    // The data of a write sent to the device, and whether data of that hash was sent before.
    void wrote(NodeAddress device, uint64_t data);
    bool wroteBefore(NodeAddress device, uint64_t data) const;
    // The device was seen sending an answer twice: from now on a copy of each is expected.
    void sendsCopies(NodeAddress device);
    bool sendsCopies(NodeAddress device) const;
    // A request to the device timed out: its answers may come while a later request waits.
    void answeredLate(NodeAddress device);
    // Whether an answer of this content from the device may be a copy of one taken before: it
    // came before, and not as the answer last taken of its type from a unit never seen sending
    // copies nor answering late (two reads of equal data in a row, as of erased flash).
    bool mayBeCopy(NodeAddress device, uint8_t answerType, uint64_t content, const Arrival& arrival) const;

    // A device that left, or every device: one that comes under its address is another.
    void forget(NodeAddress device);
    void clear();

    // Contents kept per device and answer type, and devices kept; beyond them the oldest go.
    static constexpr size_t kContentsKept = 4096;
    static constexpr size_t kDevicesKept = 64;

private:
    struct Content
    {
        uint32_t seen = 0; // answers of this content that came
        uint32_t asks = 0; // sends of the requests answered with it
        uint64_t read = 0;    // the read it last answered
        uint64_t changes = 0; // the device's writes and erases then
    };
    struct Book
    {
        std::unordered_map<uint64_t, Content> contents;
        std::deque<uint64_t> order;
        uint64_t asked = 0;
        uint64_t answered = 0;
        uint64_t lastTaken = 0; // the content of the answer taken last
    };
    struct Device
    {
        std::array<Book, 3> books; // by answer type (9, 11, 13)
        Book& book(uint8_t answerType) { return books[size_t(answerType / 2) % 3]; }
        std::unordered_set<uint64_t> written;
        std::deque<uint64_t> writtenOrder;
        uint64_t changes = 0; // writes and erases sent
        bool copies = false;
        bool late = false;
        uint64_t used = 0;
    };
    Device& device(NodeAddress address);
    Content& content(Book& book, uint64_t content);

    std::map<NodeAddress, Device> m_devices;
    uint64_t m_uses = 0;
    // The device and the content looked at last: an answer is looked up once, however often asked
    // about. Never a device or content that was dropped since.
    NodeAddress m_lastAddress;
    Device* m_lastDevice = nullptr;
    const Book* m_lastBook = nullptr;
    uint64_t m_lastHash = 0;
    Content* m_lastContent = nullptr;
};
