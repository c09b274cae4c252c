#pragma once

#include <QSize>
#include <cstdint>

// The process-wide values of the open show that geometry and the fixture type lists
// read: the application copies them from the show's project properties when a show is
// activated or its properties change, and resets them when the show is closed. They are
// the one store behind ShowObjects::currentProject(), seen from the application.
namespace ShowValues {

constexpr double kDefaultPixelPitch = 5.21;

double currentPixelPitch();
void setCurrentPixelPitch(double pitch);

// Canvas size in pixels; an invalid size means no limit is known.
QSize currentCanvasSize();
void setCurrentCanvasSize(const QSize &size);

uint8_t currentInterpolationMode();
void setCurrentInterpolationMode(uint8_t mode);

// Back to the values of "no show open".
void reset();

// A physical size (mm) fits the show when the canvas size is invalid or the size lies
// within canvas x pixel pitch.
bool fitsPlatformSize(double widthMm, double heightMm);

} // namespace ShowValues
