#pragma once

#include "kel_app/main/plan_services.h"

// The geometry cache's view of where the video engine samples each layer: the engine's
// fixture slots, read through the video API.
class EngineModuleMapping : public VideoModuleMapping
{
public:
    int16_t moduleRotation(uint32_t fixtureSlot, int layer) const override;
    double moduleSourceX(uint32_t fixtureSlot, int layer) const override;
    double moduleSourceY(uint32_t fixtureSlot, int layer) const override;
};
