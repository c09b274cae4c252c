#pragma once

// What the new-show wizard collects before the new show's file exists; its pages write
// it, the caller reads it once the wizard was accepted.

#include "kel_app/main/services/controller_model.h"
#include "kel_app/main/services/preference_types.h"

#include <QSize>
#include <QString>

#include <cstdint>

namespace NewShow {

struct ShowSettings
{
    QString path;                    // absolute, ending in ".t6show"
    uint8_t interpolationMode = 0;   // 0 Real World, 1 1:1, 2 Free Scale
    double pixelPitch = 5.21;        // millimetres per pixel
    uint32_t positionUnits = Pixels; // the plan's units for the new show
    QSize workspaceSize = Platform::maxWorkspaceSize();
    bool unpatchedWithoutDmx = false;
};

} // namespace NewShow
