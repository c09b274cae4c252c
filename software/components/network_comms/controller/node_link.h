#pragma once
// What the node controller needs of one adapter's link: sending frames, the adapter's own
// MAC and a receive callback. The product uses the raw interface; tests put frames in by
// hand and read what was sent.
#include "network_comms/transport/raw_interface.h"

#include <functional>
#include <memory>
#include <string>

class NodeLink
{
public:
    virtual ~NodeLink();

    virtual bool send(const uint8_t* destinationMac, const uint8_t* message, size_t length) = 0;
    // Several messages to one MAC, in order; returns how many went out.
    virtual int sendMany(const uint8_t* destinationMac, const uint8_t* const* messages, const size_t* lengths,
                         int count)
    {
        int sent = 0;
        while (sent < count && send(destinationMac, messages[sent], lengths[sent]))
            ++sent;
        return sent;
    }
    virtual MacAddress adapterMac() const = 0;
    virtual void setReceiveCallback(RawInterface::ReceiveCallback callback, void* user) = 0;
    // Whether the link's receiving fails now (its adapter went down or away), and why.
    virtual bool failing() const { return false; }
    virtual std::string failure() const { return {}; }
};

// The link over a raw interface.
class RawNodeLink : public NodeLink
{
public:
    explicit RawNodeLink(std::unique_ptr<RawInterface> interface) : m_interface(std::move(interface)) {}

    bool send(const uint8_t* destinationMac, const uint8_t* message, size_t length) override
    {
        return m_interface->send(destinationMac, message, length);
    }
    int sendMany(const uint8_t* destinationMac, const uint8_t* const* messages, const size_t* lengths,
                 int count) override
    {
        return m_interface->sendMany(destinationMac, messages, lengths, count);
    }
    MacAddress adapterMac() const override { return m_interface->adapterMac(); }
    void setReceiveCallback(RawInterface::ReceiveCallback callback, void* user) override
    {
        m_interface->setReceiveCallback(callback, user);
    }
    bool failing() const override { return m_interface->captureFailing(); }
    std::string failure() const override { return m_interface->captureFailure(); }

private:
    std::unique_ptr<RawInterface> m_interface;
};

// Opens the link of one adapter; null when it cannot be opened.
using NodeLinkOpener = std::function<std::shared_ptr<NodeLink>(int adapterIndex)>;
// The product's opener: a raw interface for the device protocol, own frames not captured.
std::shared_ptr<NodeLink> openRawNodeLink(int adapterIndex);
// The product's claim of an adapter: one program at a time on it (see AdapterClaim).
std::shared_ptr<void> claimAdapter(int adapterIndex, std::string& holder);
