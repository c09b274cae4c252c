/*
 * Keeps the subscription set that packet handlers consult before storing data, and defines the
 * call through which merged data leaves.
 */
#pragma once
// The consumer of merged universes and the set of universes it subscribed.
#include "edmx/edmx_common/bitvector.h"

#include <cstdint>

class EdmxDataOutput {
public:
    virtual ~EdmxDataOutput() = default;

    void subscribe(uint32_t universe) { m_subscribed.set(universe, true); }
    void unsubscribe(uint32_t universe) { m_subscribed.clear(universe); }
    bool isSubscribed(uint32_t universe) const { return m_subscribed.test(universe); }
    // Refers to the live set, so take a copy if subscriptions may change during a walk over it.
    const Edmx::bitvector& subscribed() const { return m_subscribed; }

    // The bufferer passes its own reused buffer, so an implementation must copy whatever it needs
    // after returning.
    virtual void output(uint32_t universe, const uint8_t* data, uint32_t length) = 0;

private:
    Edmx::bitvector m_subscribed;
};

// Delivers subscribed universes to a plain function.
class UniverseCallbackOutput : public EdmxDataOutput {
public:
    using Callback = void (*)(uint32_t universe, const uint8_t* data, uint32_t length, void* context);

    explicit UniverseCallbackOutput(Callback callback, void* context = nullptr);

    void output(uint32_t universe, const uint8_t* data, uint32_t length) override;

private:
    Callback m_callback;
    void* m_context;
};
