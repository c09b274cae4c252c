/*
 * Forwards universe data to a plain function with its context pointer, dropping universes that are
 * not subscribed at that moment.
 */
#include "edmx/edmx_common/edmx_data_output.h"

#include "edmx/edmx_common/edmx_runtime.h"

UniverseCallbackOutput::UniverseCallbackOutput(Callback callback, void* context)
    : m_callback(callback), m_context(context)
{
    EDMX_ASSERT(callback);
}

void UniverseCallbackOutput::output(uint32_t universe, const uint8_t* data, uint32_t length)
{
    if (isSubscribed(universe))
        m_callback(universe, data, length, m_context);
}
