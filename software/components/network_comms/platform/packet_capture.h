#pragma once
// The packet-capture library (libpcap) behind one small interface: the device list,
// and one open capture that receives and sends whole Ethernet frames.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PacketCapture {

struct CaptureDevice {
    std::string name;
    std::string description;
    bool loopback = false;
    bool hasIpv4 = false;
    uint32_t ipv4Address = 0; // host order; the first IPv4 address of the device
    uint32_t netmask = 0;     // host order
};

// Lists the capture devices; false with the library's reason when it cannot.
bool listDevices(std::vector<CaptureDevice>& out, std::string& error);

struct OpenOptions {
    int snapshotLength = 0;
    bool promiscuous = false;
    int readTimeoutMs = 50;
    // Kernel buffer size in bytes; 0 keeps the library's default.
    unsigned kernelBufferSize = 0;
};

class Capture
{
public:
    enum class FilterResult { Installed, CompileFailed, InstallFailed };
    enum class ReadResult { Frame, Timeout, Error };

    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Opens the device in immediate mode, receiving only frames that come in (not the
    // ones this host sends). Null with the reason on failure.
    static std::unique_ptr<Capture> open(const std::string& device, const OpenOptions& options, std::string& error);

    bool isEthernet() const;
    FilterResult setFilter(const std::string& expression, uint32_t netmask);
    // Waits up to the read time-out for one frame; `data` stays valid until the next call.
    ReadResult next(const uint8_t*& data, size_t& capturedLength);
    // The library's text for the last failed call.
    std::string lastError() const;
    bool send(const uint8_t* frame, size_t length);
    // Sends `count` frames `stride` bytes apart, each `lengths[i]` long, with as few system
    // calls as the platform allows. Returns how many went out, in order.
    int sendMany(const uint8_t* frames, size_t stride, const size_t* lengths, int count);
    // Makes a waiting next() return; callable from any thread.
    void breakLoop();

private:
    explicit Capture(void* handle) : m_handle(handle) {}
    void* m_handle;
};

} // namespace PacketCapture
