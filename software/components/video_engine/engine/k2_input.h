#pragma once

#include <cstdint>

namespace Video {

// What the video thread reads of the K2 motion-control receiver.
class K2Input
{
public:
    virtual ~K2Input() = default;
    virtual void readSettings() = 0;
    virtual void close() = 0;
    // Read and clear: whether a datagram arrived since the last call.
    virtual bool takeDataReceived() = 0;
    virtual bool lastHeaderValue(int &out) const = 0;
    virtual bool value(int objectNumber, int entry, int32_t &out) const = 0;
};

} // namespace Video
