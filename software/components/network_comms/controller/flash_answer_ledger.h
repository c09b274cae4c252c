// The flash answers each device sent of late, and the read counts it was asked for. A device may
// send an answer again after it, so an answer is known as a request's own only where nothing it
// sent of late has the same content, or where it names a count no recent read asked for.
#pragma once

#include "network_comms/codec/node_address.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

class FlashAnswerLedger
{
public:
    // A content hash: the caller hashes only the bytes a request decides (sizes, data).
    static uint64_t hash(const uint8_t* data, size_t length, uint64_t seed);

    // Counts the answer (one with a sound CRC) and says whether the device sent one of this
    // content among its recent answers of the type: then it may be a copy.
    bool received(NodeAddress device, uint8_t answerType, uint64_t content);
    // A read of `count` bytes was sent to the device.
    void readSent(NodeAddress device, uint32_t count);
    // Whether a recent read to the device asked for `count` bytes.
    bool readAsked(NodeAddress device, uint32_t count) const;
    // A count no recent read to the device asked for and other than `avoid`: the nearest above
    // `wanted` up to `most`, else the nearest below it; 0 where none is left.
    uint32_t freshCount(NodeAddress device, uint32_t wanted, uint32_t most, uint32_t avoid) const;

    // A device that left, or every device: one that comes under its address is another.
    void forget(NodeAddress device);
    void clear();

    // Answers kept per device and type, read counts kept per device, and devices kept; beyond
    // them the oldest go. A copy is expected within that many answers of its original.
    static constexpr size_t kAnswersKept = 32;
    static constexpr size_t kCountsKept = 64;
    static constexpr size_t kDevicesKept = 64;

private:
    struct Device
    {
        std::array<std::deque<uint64_t>, 3> answers; // by answer type (9, 11, 13)
        std::deque<uint32_t> counts;
        uint64_t used = 0;
    };
    Device& device(NodeAddress address);

    std::map<NodeAddress, Device> m_devices;
    uint64_t m_uses = 0;
};
