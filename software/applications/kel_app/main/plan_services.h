#pragma once

#include "pylon_core/containers/bitvector.h"

#include <QSizeF>
#include <cstdint>

// What the geometry cache asks of the plan view: the selected layers of a fixture and the
// size of the workspace. The plan view installs its own; this default selects no layer
// (every layer follows a drag) and takes the workspace from the show's canvas size.
class PlanServices
{
public:
    virtual ~PlanServices();

    // Four bits, layer keys fixture id x 4 + layer; all four when none is selected.
    virtual Pylon::bitvector layerMask(uint32_t fixtureId, bool split) const;
    // Workspace in millimetres: canvas size in pixels x the show's pixel pitch.
    virtual QSizeF workspaceSizeMm() const;

    static const PlanServices &defaults();
};

inline uint32_t fixtureOfLayerKey(uint64_t layerKey) { return uint32_t(layerKey >> 2); }

// Where the video engine maps each layer of a fixture slot in the captured frame. The
// video engine installs its own; this default knows no slot (all zero).
class VideoModuleMapping
{
public:
    virtual ~VideoModuleMapping();

    virtual int16_t moduleRotation(uint32_t fixtureSlot, int layer) const;
    // Position of the layer in the captured frame, in pixels.
    virtual double moduleSourceX(uint32_t fixtureSlot, int layer) const;
    virtual double moduleSourceY(uint32_t fixtureSlot, int layer) const;

    static const VideoModuleMapping &defaults();
};
