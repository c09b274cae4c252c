/*
 * Passes mode reads and changes straight to the video engine, and repacks the alignment bar's
 * parameters into the engine's own settings structure, which is handed over in a single call.
 */
#include "kel_app/main/engine_video_output.h"

#include "api/video.h"

int EngineVideoOutput::videoMode() const
{
    return Video::videoMode();
}

void EngineVideoOutput::setVideoMode(int mode)
{
    Video::setVideoMode(mode);
}

void EngineVideoOutput::setAlignmentBar(const AlignmentBar &parameters)
{
    PanelProcessing::AlignmentBarSettings settings;
    settings.colour = parameters.colour;
    settings.penWidth = parameters.width;
    settings.angle = parameters.angle;
    settings.moving = parameters.moving;
    settings.positionOrSpeed = parameters.speedOrPosition;
    Video::setAlignmentBarSettings(settings);
}
