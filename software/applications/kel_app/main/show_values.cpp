#include "kel_app/main/show_values.h"

namespace ShowValues {
namespace {
double g_pixelPitch = kDefaultPixelPitch;
QSize g_canvasSize;
uint8_t g_interpolationMode = 0;
} // namespace

double currentPixelPitch() { return g_pixelPitch; }
void setCurrentPixelPitch(double pitch) { g_pixelPitch = pitch; }
QSize currentCanvasSize() { return g_canvasSize; }
void setCurrentCanvasSize(const QSize &size) { g_canvasSize = size; }
uint8_t currentInterpolationMode() { return g_interpolationMode; }
void setCurrentInterpolationMode(uint8_t mode) { g_interpolationMode = mode; }

void reset()
{
    g_pixelPitch = kDefaultPixelPitch;
    g_canvasSize = QSize();
    g_interpolationMode = 0;
}

bool fitsPlatformSize(double widthMm, double heightMm)
{
    if (!g_canvasSize.isValid())
        return true;
    return widthMm <= g_canvasSize.width() * g_pixelPitch && heightMm <= g_canvasSize.height() * g_pixelPitch;
}

} // namespace ShowValues
