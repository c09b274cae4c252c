#pragma once
// One adapter's link to the devices: sends device-protocol frames and receives them on
// a thread of its own into a fixed ring of slots, handed to the owner thread by a posted
// event so that all protocol handling runs there.
#include "edmx/edmx_common/platform/network_adapters.h"

#include <QObject>
#include <QSemaphore>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace PacketCapture {
class Capture;
}
namespace Pylon {
class Thread;
}

class RawInterface : public QObject
{
public:
    // Source MAC, destination MAC, adapter index, the message after the 14-byte Ethernet
    // header, its length, the owner's pointer.
    using ReceiveCallback = void (*)(const uint8_t* sourceMac, const uint8_t* destinationMac, int adapterIndex,
                                     const uint8_t* message, int length, void* user);

    struct BufferSizes {
        unsigned kernelBufferSize = 0;
        unsigned minimumCopySize = 0; // frames are delivered at once here; kept for callers
    };

    static constexpr int kSlotCount = 128;
    // Large enough for a whole version-1.1 status on a jumbo-frame link.
    static constexpr int kSlotSize = 9018;
    static constexpr int kDrainEvent = 1000;

    ~RawInterface() override;

    // Checks once at start-up that the packet-capture library works.
    static bool initialisePacketCapture();
    // An interface on the adapter, or null (with one debug line saying why).
    static std::unique_ptr<RawInterface> open(int adapterIndex, uint16_t etherType, bool acceptAll,
                                              const BufferSizes* bufferSizes = nullptr);

    // Sends one frame to `destinationMac`; the message is cut to 1504 bytes.
    bool send(const uint8_t* destinationMac, const uint8_t* message, size_t length);
    bool send(const MacAddress& destinationMac, const std::vector<uint8_t>& message)
    {
        return send(destinationMac.data(), message.data(), message.size());
    }
    // Sends `count` messages to one MAC in few system calls; each is cut to 1504 bytes.
    // Returns how many went out, in order.
    int sendMany(const uint8_t* destinationMac, const uint8_t* const* messages, const size_t* lengths, int count);

    const MacAddress& adapterMac() const { return m_adapterMac; }
    int adapterIndex() const { return m_adapterIndex; }

    // Set by the owner; frames drained before a callback is set are discarded.
    void setReceiveCallback(ReceiveCallback callback, void* user)
    {
        m_callback = callback;
        m_callbackUser = user;
    }

    // Frames stored in the ring, frames lost to a full ring, and messages the owner
    // thread dropped because they broke the length rule.
    int receivedCount() const { return m_received.load(); }
    int droppedCount() const { return m_dropped.load(); }
    int malformedCount() const { return m_malformed.load(); }
    // Failed reads of the capture (an adapter that went away keeps failing).
    int captureErrorCount() const { return m_captureErrors.load(); }
    // Whether the last read of the capture failed, and the library's reason for it.
    bool captureFailing() const { return m_captureFailing.load(); }
    std::string captureFailure() const;

    bool event(QEvent* event) override;

private:
    struct Slot {
        std::vector<uint8_t> bytes;
        int length = 0;
    };

    RawInterface(std::unique_ptr<PacketCapture::Capture> capture, int adapterIndex, uint16_t etherType, bool acceptAll);
    static void receiveEntry(void* self);
    void receiveLoop();
    void storeFrame(const uint8_t* data, size_t length);
    // Sleeps before the next read after `failures` failed ones in a row; a stop ends it early.
    void backOff(int failures);
    void postDrainEvent();
    void drain();

    std::unique_ptr<PacketCapture::Capture> m_capture;
    const int m_adapterIndex;
    const MacAddress m_adapterMac;
    const bool m_acceptAll;
    const uint16_t m_etherType;
    std::atomic<bool> m_running{true};

    QSemaphore m_freeSlots{kSlotCount};
    QSemaphore m_filledSlots{0};
    std::atomic<int> m_pending{0};
    int m_writeIndex = 0; // receive thread only
    int m_readIndex = 0;  // owner thread only
    std::array<Slot, kSlotCount> m_ring;
    std::atomic<int> m_received{0};
    std::atomic<int> m_dropped{0};
    std::atomic<int> m_malformed{0};
    std::atomic<int> m_captureErrors{0};
    std::atomic<bool> m_captureFailing{false};
    mutable std::mutex m_failureMutex;
    std::string m_failure; // under m_failureMutex

    ReceiveCallback m_callback = nullptr;
    void* m_callbackUser = nullptr;
    std::unique_ptr<Pylon::Thread> m_thread; // last: stopped before the ring goes
};
