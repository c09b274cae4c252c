#pragma once
// The receivers' synchronisation reports, carried from the video thread to the GUI
// thread as posted events. The payloads are plain values: nothing is shared.

#include <QEvent>

#include <cstdint>

class EdmxUniverseData;

namespace EdmxStatusEvents {

class Event : public QEvent
{
public:
    // One event type for every kind, registered with Qt on first use.
    static QEvent::Type eventType();

    int32_t universe() const { return m_universe; }
    // Hands the report to the universe list and accepts the event. GUI thread only.
    virtual void apply(EdmxUniverseData &data) = 0;

protected:
    explicit Event(int32_t universe) : QEvent(eventType()), m_universe(universe) {}

private:
    int32_t m_universe;
};

// Synchronisation of a universe began or ended (Art-Net: port-address + 1).
class SyncActiveChange : public Event
{
public:
    SyncActiveChange(int32_t universe, int32_t protocol, bool active)
        : Event(universe), m_protocol(protocol), m_active(active)
    {
    }
    void apply(EdmxUniverseData &data) override;

private:
    int32_t m_protocol;
    bool m_active;
};

// The sACN synchronisation address a universe's source names (0: none).
class SyncAddressChange : public Event
{
public:
    SyncAddressChange(int32_t universe, int32_t address) : Event(universe), m_address(address) {}
    void apply(EdmxUniverseData &data) override;

private:
    int32_t m_address;
};

// Whether the sACN source asks to hold the output while synchronisation is lost.
class ForceSyncChange : public Event
{
public:
    ForceSyncChange(int32_t universe, int32_t waitForSync) : Event(universe), m_wait(waitForSync) {}
    void apply(EdmxUniverseData &data) override;

private:
    int32_t m_wait;
};

} // namespace EdmxStatusEvents
