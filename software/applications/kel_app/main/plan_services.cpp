/*
 * Gives the plan and video engine base classes working fallbacks, so geometry code can ask either
 * one before a real implementation is installed. The two defaults() functions each hand out one
 * shared, constant object.
 */
#include "kel_app/main/plan_services.h"

#include "kel_app/main/show_values.h"

PlanServices::~PlanServices() = default;

Pylon::bitvector PlanServices::layerMask(uint32_t, bool) const
{
    Pylon::bitvector mask(4);
    for (uint64_t i = 0; i < 4; ++i)
        mask.set(i);
    return mask;
}

QSizeF PlanServices::workspaceSizeMm() const
{
    // Both sides are scaled by the one pitch: a 1920 x 1080 canvas at 2.5 mm gives 4800 x 2700 mm.
    const QSize canvas = ShowValues::currentCanvasSize();
    const double pitch = ShowValues::currentPixelPitch();
    return QSizeF(canvas.width() * pitch, canvas.height() * pitch);
}

const PlanServices &PlanServices::defaults()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const PlanServices instance;
    return instance;
}

VideoModuleMapping::~VideoModuleMapping() = default;

int16_t VideoModuleMapping::moduleRotation(uint32_t, int) const { return 0; }
double VideoModuleMapping::moduleSourceX(uint32_t, int) const { return 0.0; }
double VideoModuleMapping::moduleSourceY(uint32_t, int) const { return 0.0; }

const VideoModuleMapping &VideoModuleMapping::defaults()
{
    static const VideoModuleMapping instance;
    return instance;
}
