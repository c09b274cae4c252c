#pragma once
// Sends raw Ethernet frames from the test network's peer namespace on a thread of its
// own, for tests that need frames faster or stranger than the emulator's commands.
#include "network/network_namespaces.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace NetworkCommsTest {

// Runs `produce` on a thread inside the peer namespace; each call fills one frame and
// returns false when there are no more. The calling thread runs `whileSending` until the
// sender is done (e.g. to drain the receiver). Returns the number of frames the socket
// took, or -1 when the thread could not reach the peer's link.
inline int sendFromPeer(const KelTest::NetworkNamespaces& net,
                        const std::function<bool(int index, std::vector<uint8_t>& frame)>& produce,
                        const std::function<void()>& whileSending = {})
{
    std::atomic<int> sent{-1};
    std::atomic<bool> done{false};
    const QString ns = net.peerNamespace();
    const QByteArray link = net.peerLink().toLocal8Bit();
    std::thread sender([&] {
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = true; }
        } markDone{done};
        if (!KelTest::NetworkNamespaces::enterNamespace(ns))
            return;
        const int ifIndex = int(if_nametoindex(link.constData()));
        const int fd = ::socket(AF_PACKET, SOCK_RAW, 0);
        if (fd < 0 || ifIndex == 0)
            return;
        int count = 0;
        std::vector<uint8_t> frame;
        for (int i = 0; produce(i, frame); ++i) {
            sockaddr_ll address{};
            address.sll_family = AF_PACKET;
            address.sll_ifindex = ifIndex;
            address.sll_halen = 6;
            if (frame.size() >= 6)
                std::copy(frame.begin(), frame.begin() + 6, address.sll_addr);
            if (::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address)
                == ssize_t(frame.size()))
                ++count;
        }
        ::close(fd);
        sent = count;
    });
    while (!done.load())
        if (whileSending)
            whileSending();
        else
            std::this_thread::yield();
    sender.join();
    return sent.load();
}

} // namespace NetworkCommsTest
