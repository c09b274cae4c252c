/*
 * Records a copy of each sent message under one mutex, so that a test can count or take messages
 * while another thread sends.
 */
#include "fake_node_link.h"

bool FakeNodeLink::send(const uint8_t* destinationMac, const uint8_t* message, size_t length)
{
    Sent sent;
    std::copy(destinationMac, destinationMac + 6, sent.destination.begin());
    sent.message.assign(message, message + length);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.push_back(std::move(sent));
    return true;
}

std::vector<FakeNodeLink::Sent> FakeNodeLink::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::move(m_sent);
}

std::vector<FakeNodeLink::Sent> FakeNodeLink::take(uint8_t type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Sent> matching, rest;
    // One pass keeps both lists in sending order; messages of other types stay recorded for a
    // later take.
    for (Sent& s : m_sent)
        (s.type() == type ? matching : rest).push_back(std::move(s));
    m_sent = std::move(rest);
    return matching;
}

size_t FakeNodeLink::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent.size();
}
