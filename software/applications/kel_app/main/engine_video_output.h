#pragma once

// The output mode controls' way into the video engine: the tool bar's modes, the alignment
// bar's settings and the layout wizard's patterns reach the engine through `Video`.

#include "kel_app/main/video_mode_control.h"

class EngineVideoOutput : public VideoOutput
{
public:
    int videoMode() const override;
    void setVideoMode(int mode) override;
    void setAlignmentBar(const AlignmentBar &parameters) override;
};
