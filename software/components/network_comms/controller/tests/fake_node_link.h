#pragma once
// A link that records what the controller sends; frames come in through handlePacket.
#include "network_comms/controller/node_link.h"

#include <mutex>

#include <vector>

class FakeNodeLink : public NodeLink
{
public:
    struct Sent
    {
        MacAddress destination;
        std::vector<uint8_t> message;
        uint8_t type() const { return message.size() > 5 ? message[5] : 0; }
    };

    explicit FakeNodeLink(const MacAddress& mac) : m_mac(mac) {}

    bool send(const uint8_t* destinationMac, const uint8_t* message, size_t length) override;
    MacAddress adapterMac() const override { return m_mac; }
    void setReceiveCallback(RawInterface::ReceiveCallback, void*) override {}

    std::vector<Sent> take();
    // Sent messages of one type, taken out of the record.
    std::vector<Sent> take(uint8_t type);
    size_t count() const;

private:
    MacAddress m_mac;
    mutable std::mutex m_mutex;
    std::vector<Sent> m_sent;
};
