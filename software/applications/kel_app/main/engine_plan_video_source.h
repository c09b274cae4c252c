#pragma once

#include "kel_app/widgets/plan/drawing/plan_video_source.h"

// The plans' view of the running video engine: its mode, its fixture slots and the captured
// frame, each handed over as a copy read through the video API.
class EnginePlanVideoSource : public PlanVideoSource
{
public:
    int videoMode() const override;
    bool isFixtureSlotActive(uint32_t fixtureId) const override;
    QImage capturedFrame() const override;
    ModuleImage moduleImage(uint32_t fixtureId, int layer) const override;
};
