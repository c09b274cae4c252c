#pragma once

#include "pylon_core/threads/recursive_mutex.h"

#include <set>

namespace Archive {

class TransponderHub;

// Observer endpoint. Change records derive from Transponder::Signal.
class Transponder
{
public:
    struct Signal
    {
        virtual ~Signal();
    };

    Transponder() = default;
    virtual ~Transponder();
    Transponder(const Transponder &) = delete;
    Transponder &operator=(const Transponder &) = delete;

    virtual void receive(const Signal &signal);

    // Detaches from the recorded hub, if any, and forgets it.
    void detach();
    void setHub(TransponderHub *hub) { m_hub = hub; }
    TransponderHub *hub() const { return m_hub; }

private:
    TransponderHub *m_hub = nullptr;
};

// A locked set of transponders, delivered to in address order.
class TransponderHub
{
public:
    TransponderHub() = default;
    TransponderHub(const TransponderHub &) = delete;
    TransponderHub &operator=(const TransponderHub &) = delete;

    void attach(Transponder *transponder);
    void detach(Transponder *transponder);
    // Calls every attached transponder's receive. The next one is looked up after each
    // call, so a handler may detach itself or any other transponder of this hub.
    void notify(const Transponder::Signal &signal);
    bool contains(Transponder *transponder);
    bool isEmpty();
    // Whether the calling thread is inside a notify of any hub: a handler run there holds the
    // hub's mutex, so it must not wait for a lock another thread may hold while it asks a hub.
    static bool delivering();

private:
    // Lock order: taken after the show database's locks are let go (a commit delivers with
    // none of them held), under the node controller's mutex where the GUI commits devices;
    // the handlers run under it and may take the GUI's own locks, the engines' leaf locks and
    // the panel processor's slot lock, never a lock a frame holds across a wait (the engine's
    // state lock). The video thread, whose frame holds such locks, commits nothing and so
    // never takes a hub's mutex.
    Pylon::RecursiveMutex m_mutex;
    std::set<Transponder *> m_transponders;
};

} // namespace Archive
