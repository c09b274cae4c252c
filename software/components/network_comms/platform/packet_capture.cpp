/*
 * Wraps libpcap so that callers see plain structs, enums and strings instead of its types. A
 * device found by the listing is opened by name, and the resulting object owns one activated
 * handle that filtering, reading and sending all share until it is destroyed. Failures come back
 * as return values, with the reason in an error string or in the text kept by the handle.
 */
#include "network_comms/platform/packet_capture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

namespace PacketCapture {

namespace {
pcap_t* handleOf(void* h) { return static_cast<pcap_t*>(h); }
}

bool listDevices(std::vector<CaptureDevice>& out, std::string& error)
{
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* list = nullptr;
    if (pcap_findalldevs(&list, errbuf) != 0) {
        error = errbuf;
        return false;
    }
    // Cleared only once the lookup has succeeded, so a failed call leaves the caller's list as it
    // was.
    out.clear();
    for (pcap_if_t* d = list; d; d = d->next) {
        CaptureDevice device;
        device.name = d->name ? d->name : "";
        device.description = d->description ? d->description : "";
        device.loopback = (d->flags & PCAP_IF_LOOPBACK) != 0;
        for (pcap_addr_t* a = d->addresses; a; a = a->next) {
            // Entries without an address or of another family are passed over; a device with no
            // IPv4 address is still listed, with hasIpv4 false.
            if (!a->addr || a->addr->sa_family != AF_INET)
                continue;
            device.hasIpv4 = true;
            device.ipv4Address = ntohl(reinterpret_cast<const sockaddr_in*>(a->addr)->sin_addr.s_addr);
            if (a->netmask && a->netmask->sa_family == AF_INET)
                device.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(a->netmask)->sin_addr.s_addr);
            break;
        }
        out.push_back(device);
    }
    pcap_freealldevs(list);
    return true;
}

std::unique_ptr<Capture> Capture::open(const std::string& device, const OpenOptions& options, std::string& error)
{
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create(device.c_str(), errbuf);
    if (!p) {
        error = errbuf;
        return nullptr;
    }
    // These settings must come before pcap_activate; libpcap refuses them on an active handle.
    pcap_set_snaplen(p, options.snapshotLength);
    pcap_set_promisc(p, options.promiscuous ? 1 : 0);
    pcap_set_timeout(p, options.readTimeoutMs);
    pcap_set_immediate_mode(p, 1);
    if (options.kernelBufferSize)
        pcap_set_buffer_size(p, int(options.kernelBufferSize));
    const int status = pcap_activate(p);
    // Only negative values are failures; positive ones are warnings, and the capture is usable.
    if (status < 0) {
        error = status == PCAP_ERROR_PERM_DENIED ? std::string("permission denied (CAP_NET_RAW is needed)")
                                                 : std::string(pcap_geterr(p));
        pcap_close(p);
        return nullptr;
    }
    if (pcap_setdirection(p, PCAP_D_IN) != 0) {
        // The text lives in the handle, so it is copied before the handle is closed.
        error = std::string("cannot leave out own frames: ") + pcap_geterr(p);
        pcap_close(p);
        return nullptr;
    }
    return std::unique_ptr<Capture>(new Capture(p));
}

Capture::~Capture() { pcap_close(handleOf(m_handle)); }

bool Capture::isEthernet() const { return pcap_datalink(handleOf(m_handle)) == DLT_EN10MB; }

Capture::FilterResult Capture::setFilter(const std::string& expression, uint32_t netmask)
{
    bpf_program program{};
    // The mask is taken in host order, as CaptureDevice holds it, while libpcap expects network
    // order.
    if (pcap_compile(handleOf(m_handle), &program, expression.c_str(), 1, htonl(netmask)) < 0)
        return FilterResult::CompileFailed;
    const int installed = pcap_setfilter(handleOf(m_handle), &program);
    // The handle keeps its own copy of the filter, so the program is freed whether or not it was
    // installed.
    pcap_freecode(&program);
    return installed < 0 ? FilterResult::InstallFailed : FilterResult::Installed;
}

Capture::ReadResult Capture::next(const uint8_t*& data, size_t& capturedLength)
{
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    const int r = pcap_next_ex(handleOf(m_handle), &header, &bytes);
    if (r == 1) {
        // Points into libpcap's buffer; nothing is copied.
        data = bytes;
        capturedLength = header->caplen;
        return ReadResult::Frame;
    }
    // A read ended by breakLoop() gives a negative result too, and so is reported as Error.
    return r == 0 ? ReadResult::Timeout : ReadResult::Error;
}

bool Capture::send(const uint8_t* frame, size_t length)
{
    return pcap_sendpacket(handleOf(m_handle), frame, int(length)) == 0;
}

int Capture::sendMany(const uint8_t* frames, size_t stride, const size_t* lengths, int count)
{
    // libpcap sends on its packet socket, bound to the device; a batch goes through the same
    // socket in one sendmmsg call per 64 frames (one call per frame costs more than the rest).
    constexpr int kBatch = 64;
    const int fd = pcap_get_selectable_fd(handleOf(m_handle));
    int sent = 0;
    while (fd >= 0 && sent < count) {
        iovec parts[kBatch];
        mmsghdr messages[kBatch] = {};
        const int n = std::min(kBatch, count - sent);
        // Frame k starts at stride * k. With 150 frames and full sends the batches are 64, 64 and
        // 22.
        for (int i = 0; i < n; ++i) {
            parts[i].iov_base = const_cast<uint8_t*>(frames + stride * size_t(sent + i));
            parts[i].iov_len = lengths[sent + i];
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int done = ::sendmmsg(fd, messages, unsigned(n), 0);
        if (done <= 0) {
            if (done < 0 && errno == EINTR)
                continue;
            break;
        }
        // The kernel may take part of a batch: after 40 of 64, the next batch starts at frame 40,
        // so none is skipped or repeated.
        sent += done;
    }
    // Where the batch call is refused, frame by frame as before.
    for (; sent < count; ++sent)
        if (!send(frames + stride * size_t(sent), lengths[sent]))
            break;
    // Both loops stop at the first frame that fails, so frames 0 to sent - 1 are the ones that
    // went out.
    return sent;
}

void Capture::breakLoop() { pcap_breakloop(handleOf(m_handle)); }

std::string Capture::lastError() const
{
    const char* text = pcap_geterr(handleOf(m_handle));
    return text ? text : "";
}

} // namespace PacketCapture
