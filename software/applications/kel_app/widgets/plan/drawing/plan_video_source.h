#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>

// What the plans read of the video engine. The engine installs its own; the defaults are
// the answers of a program without an engine: mode 0, no active slot, no frame, no module
// bytes. Everything is handed over as a copy, so the plans never keep a pointer into
// memory the video thread writes and never write into its buffers.
class PlanVideoSource
{
public:
    // One layer of a fixture slot as the engine samples it: its pixel bytes (3 per pixel,
    // row order or custom-pixel order), its size, where it lies in the captured frame (video
    // pixels), its rotation in degrees and its flag byte (non-zero: mirrored).
    struct ModuleImage
    {
        QByteArray bytes;
        int width = 0;
        int height = 0;
        double sourceX = 0;
        double sourceY = 0;
        int16_t rotation = 0;
        uint8_t flags = 0;
    };

    virtual ~PlanVideoSource();

    virtual int videoMode() const;
    virtual bool isFixtureSlotActive(uint32_t fixtureId) const;
    // A snapshot of the captured frame as RGB888; null when there is none.
    virtual QImage capturedFrame() const;
    virtual ModuleImage moduleImage(uint32_t fixtureId, int layer) const;

    static const PlanVideoSource &defaults();
};

// The installed source (not owned); null restores the defaults.
void setPlanVideoSource(const PlanVideoSource *source);
const PlanVideoSource &planVideoSource();
