/*
 * Reads each value live from the video API, treating a negative layer as no layer and answering
 * zero, because the cast to an unsigned slot would turn -1 into 4294967295.
 */
#include "kel_app/main/engine_module_mapping.h"

#include "api/video.h"

int16_t EngineModuleMapping::moduleRotation(uint32_t fixtureSlot, int layer) const
{
    return layer < 0 ? 0 : int16_t(Video::moduleRotation(fixtureSlot, uint32_t(layer)));
}

double EngineModuleMapping::moduleSourceX(uint32_t fixtureSlot, int layer) const
{
    return layer < 0 ? 0.0 : double(Video::moduleSourceX(fixtureSlot, uint32_t(layer)));
}

double EngineModuleMapping::moduleSourceY(uint32_t fixtureSlot, int layer) const
{
    return layer < 0 ? 0.0 : double(Video::moduleSourceY(fixtureSlot, uint32_t(layer)));
}
