/*
 * Each report narrows its stored integers to the types the universe data takes, passes them on and
 * accepts itself.
 */
#include "edmx_status_events.h"

#include "edmx_universe_data.h"

namespace EdmxStatusEvents {

QEvent::Type Event::eventType()
{
    // Threads racing on the first call still get one registration.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void SyncActiveChange::apply(EdmxUniverseData &data)
{
    data.setSyncActive({uint32_t(m_protocol), uint16_t(universe())}, m_active);
    accept();
}

void SyncAddressChange::apply(EdmxUniverseData &data)
{
    data.setSyncAddress(uint16_t(universe()), uint32_t(m_address));
    accept();
}

void ForceSyncChange::apply(EdmxUniverseData &data)
{
    // Any nonzero number counts as waiting.
    data.setWaitForSync(uint16_t(universe()), m_wait != 0);
    accept();
}

} // namespace EdmxStatusEvents
