/*
 * Keeps the process-wide video source and the neutral answers used while none is installed.
 */
#include "plan_video_source.h"

namespace {
// Not owned: whoever installs a source must reset this before destroying it, or later reads use a
// dangling pointer.
const PlanVideoSource *g_source = nullptr;
}

PlanVideoSource::~PlanVideoSource() = default;

int PlanVideoSource::videoMode() const
{
    return 0;
}

bool PlanVideoSource::isFixtureSlotActive(uint32_t) const
{
    return false;
}

QImage PlanVideoSource::capturedFrame() const
{
    return QImage();
}

PlanVideoSource::ModuleImage PlanVideoSource::moduleImage(uint32_t, int) const
{
    return ModuleImage();
}

const PlanVideoSource &PlanVideoSource::defaults()
{
    static const PlanVideoSource source;
    return source;
}

void setPlanVideoSource(const PlanVideoSource *source)
{
    g_source = source;
}

const PlanVideoSource &planVideoSource()
{
    return g_source ? *g_source : PlanVideoSource::defaults();
}
