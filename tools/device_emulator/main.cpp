// Emulated LED units on one Ethernet interface, for tests of the controller's device
// network. Usage and the unit file: README.md.
#include "device_side.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: device_emulator --interface <name> --units <file.json> [--pixel-dump <file>] "
                         "[--frame-summary]\n"
                         "       [--flash-fault \"<unit> <device> <read|erase|write|any> <n> <count> "
                         "<delay:MS|drop|twice[:GAP[:HOLD]]|fail|corrupt>\"]...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // for the JSON reader's text codecs only
    std::string interfaceName, unitsPath, pixelDumpPath;
    std::vector<std::string> flashFaults;
    bool frameSummary = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frame-summary") {
            frameSummary = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        if (a == "--interface")
            interfaceName = argv[++i];
        else if (a == "--units")
            unitsPath = argv[++i];
        else if (a == "--pixel-dump")
            pixelDumpPath = argv[++i];
        else if (a == "--flash-fault")
            flashFaults.push_back(argv[++i]);
        else
            return usage();
    }
    if (interfaceName.empty() || unitsPath.empty())
        return usage();

    std::vector<Emu::EmulatedUnit> units;
    std::string error;
    if (!Emu::loadUnits(unitsPath, units, error)) {
        std::fprintf(stderr, "device_emulator: %s: %s\n", unitsPath.c_str(), error.c_str());
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);

    FILE* pixelDump = nullptr;
    if (!pixelDumpPath.empty() && !(pixelDump = std::fopen(pixelDumpPath.c_str(), "w"))) {
        std::fprintf(stderr, "device_emulator: cannot write %s\n", pixelDumpPath.c_str());
        return 1;
    }
    // The socket is opened below; nothing is sent before it is.
    Emu::DeviceSide::Send send;
    Emu::DeviceSide deviceSide(
        std::move(units),
        [&send](const Emu::Mac& to, const Emu::Mac& from, uint16_t etherType, const Emu::Bytes& message) {
            return send && send(to, from, etherType, message);
        },
        stdout, pixelDump);
    deviceSide.setFrameSummary(frameSummary);
    // Faults asked for on the command line are armed before the first request, the same
    // way as the stdin command; a bad one ends the emulator before it touches the network.
    for (const std::string& fault : flashFaults) {
        if (!deviceSide.armFlashFault(fault, error)) {
            std::fprintf(stderr, "device_emulator: --flash-fault %s: %s\n", fault.c_str(), error.c_str());
            return 2;
        }
    }

    const int ifIndex = int(if_nametoindex(interfaceName.c_str()));
    if (ifIndex == 0) {
        std::fprintf(stderr, "device_emulator: no interface %s\n", interfaceName.c_str());
        return 1;
    }
    const int fd = ::socket(AF_PACKET, SOCK_RAW, htons(Emu::kEtherType));
    if (fd < 0) {
        std::fprintf(stderr, "device_emulator: packet socket: %s\n", std::strerror(errno));
        return 1;
    }
    sockaddr_ll bindAddress{};
    bindAddress.sll_family = AF_PACKET;
    bindAddress.sll_protocol = htons(Emu::kEtherType);
    bindAddress.sll_ifindex = ifIndex;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&bindAddress), sizeof bindAddress) != 0) {
        std::fprintf(stderr, "device_emulator: bind to %s: %s\n", interfaceName.c_str(), std::strerror(errno));
        return 1;
    }
    // A full-scale frame is about 1100 Ethernet frames; on a busy test machine the emulator can
    // fall behind by several frames. Root may pass the system's limit (net.core.rmem_max).
    int bufferSize = 64 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferSize, sizeof bufferSize) != 0) {
        bufferSize = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    }
    // The kernel's count resets on every read.
    deviceSide.setDropCounter([fd] {
        tpacket_stats stats{};
        socklen_t length = sizeof stats;
        return ::getsockopt(fd, SOL_PACKET, PACKET_STATISTICS, &stats, &length) == 0 ? stats.tp_drops : 0u;
    });


    send = [fd, ifIndex](const Emu::Mac& to, const Emu::Mac& from, uint16_t etherType, const Emu::Bytes& message) {
        std::vector<uint8_t> frame(14 + message.size());
        std::copy(to.begin(), to.end(), frame.begin());
        std::copy(from.begin(), from.end(), frame.begin() + 6);
        frame[12] = uint8_t(etherType >> 8);
        frame[13] = uint8_t(etherType);
        std::copy(message.begin(), message.end(), frame.begin() + 14);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_ifindex = ifIndex;
        address.sll_halen = 6;
        std::copy(to.begin(), to.end(), address.sll_addr);
        return ::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address)
            == ssize_t(frame.size());
    };
    std::printf("ready %s\n", interfaceName.c_str());
    std::fflush(stdout);

    std::vector<uint8_t> buffer(65536);
    std::string pendingInput;
    pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    bool running = true;
    while (running) {
        if (::poll(fds, 2, deviceSide.msUntilNextAnswer()) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        deviceSide.sendDueAnswers();
        if (fds[0].revents & POLLIN) {
            sockaddr_ll from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            // Frames this host sent come back on a packet socket; they are not for us.
            if (n > 0 && from.sll_pkttype != PACKET_OUTGOING)
                deviceSide.handleFrame(buffer.data(), std::min(size_t(n), buffer.size()));
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            // Every frame that reached us before the command is taken first: a command sees, and
            // prints after, what came before it.
            for (;;) {
                sockaddr_ll from{};
                socklen_t fromLength = sizeof from;
                const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (n < 0)
                    break;
                if (n > 0 && from.sll_pkttype != PACKET_OUTGOING)
                    deviceSide.handleFrame(buffer.data(), std::min(size_t(n), buffer.size()));
            }
            char chunk[4096];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0)
                break; // stdin closed: the test is done with us
            pendingInput.append(chunk, size_t(n));
            for (size_t end; running && (end = pendingInput.find('\n')) != std::string::npos;) {
                running = deviceSide.handleCommand(pendingInput.substr(0, end));
                pendingInput.erase(0, end + 1);
            }
        }
    }
    if (pixelDump)
        std::fclose(pixelDump);
    ::close(fd);
    return 0;
}
