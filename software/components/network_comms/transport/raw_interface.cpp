/*
 * Moves raw Ethernet frames between one adapter and the thread its object belongs to. open pairs
 * the adapter with a capture device, and the constructor starts a receive thread. There
 * receiveLoop reads the capture and storeFrame copies a frame into the ring and posts an event,
 * which event answers by calling drain; drain checks the frames and runs the callback. Two
 * semaphores count free and filled slots, and m_pending holds the filled slots not yet claimed by
 * a drain. Sending does not touch the ring: send and sendMany build whole frames on the caller's
 * thread.
 */
#include "network_comms/transport/raw_interface.h"

#include "network_comms/codec/node_packet_header.h"
#include "network_comms/platform/packet_capture.h"
#include "pylon_core/log/debug_print.h"
#include "pylon_core/threads/sanitizer_handover.h"
#include "pylon_core/threads/thread.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

const MacAddress kBroadcastMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

std::string dottedQuad(uint32_t a)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return text;
}

} // namespace

bool RawInterface::initialisePacketCapture()
{
    std::vector<PacketCapture::CaptureDevice> devices;
    std::string error;
    if (!PacketCapture::listDevices(devices, error)) {
        Pylon::debugPrint("calling pcap function failed: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Maps the adapter index to a name and looks for the capture device of that name. A device that
// does not open or is not Ethernet is passed over, and null is returned when none is left.
std::unique_ptr<RawInterface> RawInterface::open(int adapterIndex, uint16_t etherType, bool acceptAll,
                                                 const BufferSizes* bufferSizes)
{
    std::string adapterName;
    if (!NetworkAdapters::adapterName(adapterIndex, adapterName)) {
        Pylon::debugPrint("Unable to get adapter name\n");
        return nullptr;
    }
    std::vector<PacketCapture::CaptureDevice> devices;
    std::string error;
    if (!PacketCapture::listDevices(devices, error)) {
        Pylon::debugPrint("Failed to retrieve interfaces list: %s\n", error.c_str());
        return nullptr;
    }
    for (const PacketCapture::CaptureDevice& d : devices) {
        // Raw frames need no IPv4 address: a link set up for the devices alone has none.
        if (d.name != adapterName || d.loopback)
            continue;
        const std::string address = d.hasIpv4 ? dottedQuad(d.ipv4Address) : std::string("(no IPv4)");
        PacketCapture::OpenOptions options;
        options.snapshotLength = kSlotSize;
        options.promiscuous = acceptAll;
        options.readTimeoutMs = 50;
        if (bufferSizes)
            options.kernelBufferSize = bufferSizes->kernelBufferSize;
        std::unique_ptr<PacketCapture::Capture> capture = PacketCapture::Capture::open(d.name, options, error);
        if (!capture) {
            Pylon::debugPrint("Failed to open interface %s[%s] %s: %s\n", d.name.c_str(), d.description.c_str(),
                              address.c_str(), error.c_str());
            continue;
        }
        if (!capture->isEthernet()) {
            Pylon::debugPrint("Interface is not Ethernet\n");
            continue;
        }
        Pylon::debugPrint("Opening interface %s[%s] %s\n", d.name.c_str(), d.description.c_str(), address.c_str());
        // The type goes into the filter in decimal: 0x88B5 becomes ether proto 34997.
        const std::string filter = "ether proto " + std::to_string(etherType);
        switch (capture->setFilter(filter, d.netmask)) {
        case PacketCapture::Capture::FilterResult::CompileFailed:
            Pylon::debugPrint("Unable to compile the packet filter. Check the syntax\n");
            break;
        case PacketCapture::Capture::FilterResult::InstallFailed:
            Pylon::debugPrint("Error setting the filter\n");
            break;
        case PacketCapture::Capture::FilterResult::Installed:
            break;
        }
        return std::unique_ptr<RawInterface>(new RawInterface(std::move(capture), adapterIndex, etherType, acceptAll));
    }
    return nullptr;
}

RawInterface::RawInterface(std::unique_ptr<PacketCapture::Capture> capture, int adapterIndex, uint16_t etherType,
                           bool acceptAll)
    : m_capture(std::move(capture))
    , m_adapterIndex(adapterIndex)
    , m_adapterMac(NetworkAdapters::macAddress(adapterIndex))
    , m_acceptAll(acceptAll)
    , m_etherType(etherType)
{
    // All slots get their full size before the thread starts, so storeFrame copies without
    // allocating and drain can read any slot.
    for (Slot& slot : m_ring)
        slot.bytes.assign(kSlotSize, 0);
    m_thread = std::make_unique<Pylon::Thread>(&RawInterface::receiveEntry, this, "Thread");
}

RawInterface::~RawInterface()
{
    // The flag goes down before the read is broken off, so that receiveLoop, once woken, finds it
    // false and leaves. The thread goes last, ahead of the capture and the ring it uses.
    m_running = false;
    m_capture->breakLoop();
    m_thread.reset();
}

void RawInterface::receiveEntry(void* self) { static_cast<RawInterface*>(self)->receiveLoop(); }

// A capture that keeps failing (the adapter went away) is retried ever more slowly and
// reported once, until frames arrive again.
void RawInterface::receiveLoop()
{
    int failures = 0;
    bool reported = false;
    while (m_running.load() && !QCoreApplication::closingDown()) {
        const uint8_t* data = nullptr;
        size_t length = 0;
        const auto result = m_capture->next(data, length);
        // A stop may come while next waits, so the flag is tested again before the result is used.
        if (!m_running.load() || QCoreApplication::closingDown())
            break;
        if (result == PacketCapture::Capture::ReadResult::Error) {
            ++m_captureErrors;
            {
                std::lock_guard<std::mutex> lock(m_failureMutex);
                m_failure = m_capture->lastError();
            }
            m_captureFailing = true;
            if (!reported) {
                Pylon::debugPrint("[%d]Packet capture failed, retrying: %s\n", m_adapterIndex,
                                  m_capture->lastError().c_str());
                reported = true;
            }
            backOff(failures++);
            continue;
        }
        // An idle read without a frame also ends the run of failures, but the recovery message
        // waits for a real frame.
        failures = 0;
        m_captureFailing = false;
        if (result != PacketCapture::Capture::ReadResult::Frame)
            continue;
        if (reported) {
            Pylon::debugPrint("[%d]Packet capture receiving again\n", m_adapterIndex);
            reported = false;
        }
        // Bytes 6 to 11 hold the source MAC. A frame bearing this adapter's own address is one it
        // sent, and is left out unless everything is accepted.
        if (!m_acceptAll && length >= 12 && std::equal(m_adapterMac.begin(), m_adapterMac.end(), data + 6))
            continue;
        storeFrame(data, length);
    }
}

std::string RawInterface::captureFailure() const
{
    // The text of the last failure stays after recovery; captureFailing tells whether it still
    // applies.
    std::lock_guard<std::mutex> lock(m_failureMutex);
    return m_failure;
}

void RawInterface::backOff(int failures)
{
    constexpr int kStepMs = 10;
    constexpr int kLongestMs = 1000;
    // Waits 10, 20, 40 ms and so on up to 640; the seventh doubling would be 1280 and is cut to
    // 1000. Capping the shift at 7 keeps it from overflowing in a long outage.
    const int waitMs = std::min(kLongestMs, kStepMs << std::min(failures, 7));
    for (int waited = 0; waited < waitMs && m_running.load(); waited += kStepMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
}

void RawInterface::postDrainEvent()
{
    auto* event = new QEvent(QEvent::Type(kDrainEvent));
    // Marked before posting, because the owner thread may take the event as soon as it is queued.
    // Qt deletes a posted event, so it is not freed here.
    KEL_HANDED_OVER(event);
    QCoreApplication::postEvent(this, event);
}

void RawInterface::storeFrame(const uint8_t* data, size_t length)
{
    // A full ring holds the receive thread up for at most 100 ms; after that the frame is lost and
    // the owner is prompted once more to drain.
    if (!m_freeSlots.tryAcquire(1, 100)) {
        postDrainEvent();
        const int dropped = ++m_dropped;
        Pylon::debugPrint("[%d]Dropped packet count %d of %d [%d/%d]\n", m_adapterIndex, dropped, m_received.load(),
                          m_freeSlots.available(), m_filledSlots.available());
        return;
    }
    KEL_TAKEN_OVER(&m_freeSlots);
    Slot& slot = m_ring[size_t(m_writeIndex)];
    m_writeIndex = (m_writeIndex + 1) % kSlotCount;
    slot.length = int(std::min(length, slot.bytes.size()));
    std::memcpy(slot.bytes.data(), data, size_t(slot.length));
    KEL_HANDED_OVER(&m_filledSlots);
    // Released before m_pending rises: drain acquires as many slots as m_pending told it, so each
    // of them must already be available.
    m_filledSlots.release(1);
    // Only the step from 0 to 1 posts an event here. Three frames stored before the owner wakes
    // cause one event, and its drain takes all three.
    if (m_pending.fetch_add(1) == 0)
        postDrainEvent();
    ++m_received;
}

bool RawInterface::event(QEvent* e)
{
    KEL_TAKEN_OVER(e);
    if (e->type() != QEvent::Type(kDrainEvent))
        return QObject::event(e);
    drain();
    return true;
}

void RawInterface::drain()
{
    // Taking the count and zeroing it in one step means that a frame stored from now on posts an
    // event of its own.
    const int n = m_pending.exchange(0);
    if (n == 0)
        return;
    m_filledSlots.acquire(n);
    KEL_TAKEN_OVER(&m_filledSlots);
    for (int i = 0; i < n; ++i) {
        const Slot& slot = m_ring[size_t(m_readIndex)];
        m_readIndex = (m_readIndex + 1) % kSlotCount;
        const uint8_t* frame = slot.bytes.data();
        if (slot.length < int(kEthernetHeaderSize)) {
            ++m_malformed;
        } else {
            const uint8_t* destination = frame;
            const bool forUs = m_acceptAll || std::equal(m_adapterMac.begin(), m_adapterMac.end(), destination)
                || std::equal(kBroadcastMac.begin(), kBroadcastMac.end(), destination);
            const int messageLength = slot.length - int(kEthernetHeaderSize);
            NodeMessageView view;
            // Frames for other stations are passed by without being checked or counted as
            // malformed.
            if (forUs && !acceptNodeMessage(frame + kEthernetHeaderSize, size_t(messageLength), view))
                ++m_malformed;
            else if (forUs && m_callback)
                m_callback(frame + 6, destination, m_adapterIndex, frame + kEthernetHeaderSize, messageLength,
                           m_callbackUser);
        }
        // Each slot goes back right after its callback, so the receive thread can refill it while
        // the rest are drained. The pointers given to the callback are valid only during the call.
        KEL_HANDED_OVER(&m_freeSlots);
        m_freeSlots.release(1);
    }
}

int RawInterface::sendMany(const uint8_t* destinationMac, const uint8_t* const* messages, const size_t* lengths,
                           int count)
{
    constexpr size_t kFrame = kEthernetHeaderSize + kMaxSentMessageSize;
    // Per thread: the video thread and the GUI thread both send.
    thread_local std::vector<uint8_t> frames;
    thread_local std::vector<size_t> frameLengths;
    if (count <= 0)
        return 0;
    frames.resize(kFrame * size_t(count));
    frameLengths.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        uint8_t* frame = frames.data() + kFrame * size_t(i);
        const size_t length = std::min(lengths[i], kMaxSentMessageSize);
        std::memcpy(frame, destinationMac, 6);
        std::memcpy(frame + 6, m_adapterMac.data(), 6);
        frame[12] = uint8_t(m_etherType >> 8);
        frame[13] = uint8_t(m_etherType);
        // An empty message may come with a null pointer, which memcpy must not be given.
        if (length)
            std::memcpy(frame + kEthernetHeaderSize, messages[i], length);
        frameLengths[size_t(i)] = kEthernetHeaderSize + length;
    }
    return m_capture->sendMany(frames.data(), kFrame, frameLengths.data(), count);
}

bool RawInterface::send(const uint8_t* destinationMac, const uint8_t* message, size_t length)
{
    uint8_t frame[kEthernetHeaderSize + kMaxSentMessageSize];
    length = std::min(length, kMaxSentMessageSize);
    std::memcpy(frame, destinationMac, 6);
    std::memcpy(frame + 6, m_adapterMac.data(), 6);
    frame[12] = uint8_t(m_etherType >> 8);
    frame[13] = uint8_t(m_etherType);
    if (length)
        std::memcpy(frame + kEthernetHeaderSize, message, length);
    return m_capture->send(frame, kEthernetHeaderSize + length);
}
