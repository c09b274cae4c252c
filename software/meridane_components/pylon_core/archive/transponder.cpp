/*
 * Delivers signals from a hub to its attached transponders, on the notifying thread and with the
 * hub's mutex held throughout. The hub stores bare pointers, and attach does not record the hub in
 * the transponder: setHub has to be called as well for the destructor to take the pointer out of
 * the set.
 */
#include "pylon_core/archive/transponder.h"

namespace Archive {

Transponder::Signal::~Signal() = default;

Transponder::~Transponder()
{
    detach();
}

void Transponder::receive(const Signal &) {}

void Transponder::detach()
{
    if (m_hub) {
        m_hub->detach(this);
        m_hub = nullptr;
    }
}

void TransponderHub::attach(Transponder *transponder)
{
    Pylon::RecursiveMutexLocker lock(&m_mutex);
    m_transponders.insert(transponder);
}

void TransponderHub::detach(Transponder *transponder)
{
    Pylon::RecursiveMutexLocker lock(&m_mutex);
    m_transponders.erase(transponder);
}

bool TransponderHub::contains(Transponder *transponder)
{
    Pylon::RecursiveMutexLocker lock(&m_mutex);
    return m_transponders.count(transponder) != 0;
}

bool TransponderHub::isEmpty()
{
    Pylon::RecursiveMutexLocker lock(&m_mutex);
    return m_transponders.empty();
}

namespace {

// A count rather than a flag because a handler may notify again: when the inner call returns, 2
// drops to 1 and delivering() stays true.
thread_local int t_deliveries = 0;

struct DeliveryScope
{
    DeliveryScope() { ++t_deliveries; }
    ~DeliveryScope() { --t_deliveries; }
};

} // namespace

bool TransponderHub::delivering()
{
    return t_deliveries > 0;
}

void TransponderHub::notify(const Transponder::Signal &signal)
{
    Pylon::RecursiveMutexLocker lock(&m_mutex);
    const DeliveryScope scope;
    auto it = m_transponders.begin();
    while (it != m_transponders.end()) {
        Transponder *current = *it;
        current->receive(signal);
        // Looked up by value: the handler may have erased entries, itself included.
        it = m_transponders.upper_bound(current);
    }
}

} // namespace Archive
