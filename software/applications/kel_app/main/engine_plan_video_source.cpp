/*
 * Copies the engine's state out through the video API, so that nothing handed to the plans points
 * into engine memory. The captured frame is read between a lock and a release, and its pixels are
 * duplicated before the release. A module image is put together from separate reads for one
 * fixture and layer.
 */
#include "kel_app/main/engine_plan_video_source.h"

#include "api/video.h"
#include "engine/video_engine.h"
#include "panel_processing/pixel_buffer_writers.h"

int EnginePlanVideoSource::videoMode() const
{
    return Video::videoMode();
}

bool EnginePlanVideoSource::isFixtureSlotActive(uint32_t fixtureId) const
{
    return Video::isFixtureSlotActive(fixtureId);
}

QImage EnginePlanVideoSource::capturedFrame() const
{
    QSize size;
    const uint8_t *bytes = Video::lockCapturedFrame(size);
    QImage copy;
    if (bytes && size.width() > 0 && size.height() > 0) {
        // Captured frames keep their rows padded to four bytes; the generated test patterns
        // (modes 13 and up) are packed.
        const int64_t stride = Video::videoMode() >= Video::ModeFirstGenerated
                                   ? int64_t(size.width()) * 3
                                   : PanelProcessing::PixelBufferWriters::frameStride(size.width());
        // QImage takes its bytes per line as an int, so a larger stride leaves the result null.
        // The constructor only wraps the engine's bytes; copy() is what detaches them.
        if (stride <= INT32_MAX)
            copy = QImage(bytes, size.width(), size.height(), int(stride), QImage::Format_RGB888).copy();
    }
    // The copy is ours: the engine may publish the next frame once this is released.
    Video::releaseCapturedFrame();
    return copy;
}

PlanVideoSource::ModuleImage EnginePlanVideoSource::moduleImage(uint32_t fixtureId, int layer) const
{
    ModuleImage module;
    if (layer < 0)
        return module;
    const auto slot = uint32_t(layer);
    const std::vector<uint8_t> bytes = Video::moduleImage(fixtureId, slot);
    // QByteArray copies here, as it must: the vector is gone once the method returns.
    module.bytes = QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
    module.width = Video::modulePixelWidth(fixtureId, slot);
    module.height = Video::modulePixelHeight(fixtureId, slot);
    module.sourceX = Video::moduleSourceX(fixtureId, slot);
    module.sourceY = Video::moduleSourceY(fixtureId, slot);
    module.rotation = int16_t(Video::moduleRotation(fixtureId, slot));
    module.flags = Video::moduleFlags(fixtureId, slot);
    return module;
}
