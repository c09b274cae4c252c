#pragma once

// The display texts of the video input states, the image controls' ranges and their
// conversion to and from the stored 16-bit form, and the ordering and text of input
// resolutions. Free functions without state.

#include <QList>
#include <QMetaType>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <set>

namespace VideoInput {

enum SourceStatus : int { SourceConnected = 0, SourceMissing = 1 };
enum FrameRateStatus : int { FrameRateNoInput = 0, FrameRateSlow = 1, FrameRateOk = 2 };
enum ImageControl : int { Hue = 0, Tint, Saturation, Sharpness, Brightness, Contrast, Lowlight, Gain };
constexpr int kImageControlCount = 8;
enum ScalerAspect : int { Unlocked = 0, LockedToViewport = 1, Content4x3 = 2, Content16x9 = 3 };
// Whether the engine can capture the stored areas: the viewport must lie inside the input and
// the scaled picture must be no larger than the viewport.
enum CaptureAreaFit : int { AreaFits = 0, ViewportOutsideInput = 1, ScaledBeyondViewport = 2 };

// A cable input's resolution; a plain size on the way through the property model.
using InputResolution = QSize;

struct ImageControlRange
{
    int minimum;
    int maximum;
    int defaultValue;
};

QString sourceStatusText(int status);
QString frameRateStatusText(int status);
// Why an area that does not fit gives no picture and what brings it back; empty when it fits.
// A screen source's input is called the display.
QString captureAreaFitText(int fit, bool screen, const QSize &input, const QRect &viewport, const QSize &scaled);
QString imageControlName(int control);
// A control outside 0 to 7 gets the hue row.
const ImageControlRange &imageControlRange(int control);
int imageControlFromRaw(int control, uint16_t raw);
// Not clamped: a value outside the range converts by the same formula.
int imageControlToRaw(int control, int value);

bool resolutionLess(const QSize &a, const QSize &b);
QString resolutionText(const QSize &size);

struct ResolutionOrder
{
    bool operator()(const QSize &a, const QSize &b) const { return resolutionLess(a, b); }
};
using ResolutionSet = std::set<QSize, ResolutionOrder>;
ResolutionSet makeResolutionSet(const QList<QSize> &sizes);

} // namespace VideoInput
Q_DECLARE_METATYPE(VideoInput::ScalerAspect)
