#pragma once

#include "plan_video_source.h"

#include <QImage>

// A frame and module colours made up from the plan itself: a colour ramp over the
// workspace, and every fixture layer in the ramp's colour at its position. Stands in for
// the video engine so that the live plan shows something meaningful.
class SyntheticVideo : public PlanVideoSource
{
public:
    SyntheticVideo(const QSize &frameSize, double pixelPitch);

    bool isFixtureSlotActive(uint32_t fixtureId) const override;
    QImage capturedFrame() const override { return m_frameAvailable ? m_frame : QImage(); }
    ModuleImage moduleImage(uint32_t fixtureId, int layer) const override;

    void setFrameAvailable(bool on) { m_frameAvailable = on; }

private:
    QColor rampColour(double x, double y) const;

    QImage m_frame;
    double m_pitch;
    bool m_frameAvailable = true;
};
