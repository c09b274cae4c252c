/*
 * Turns the states and numbers of the video input models into display text and converts image
 * control values between their shown range and the stored 16-bit form. Both conversions take their
 * limits from one table, so they stay matched when a row changes. Codes without a text of their
 * own give an empty string.
 */
#include "appengine/video_input/video_input_texts.h"

#include <QCoreApplication>

namespace VideoInput {

namespace {

// Indexed by ImageControl, so the rows must keep the enum's order; each holds minimum, maximum and
// default.
const ImageControlRange kRanges[kImageControlCount] = {
    {0, 100, 0}, {-25, 25, 0}, {0, 100, 50}, {0, 100, 50}, {-20, 20, 0}, {-50, 50, 0}, {-50, 50, 0}, {-50, 50, 0},
};

QString tr(const char *text)
{
    return QCoreApplication::translate("VideoInput", text);
}

} // namespace

QString sourceStatusText(int status)
{
    switch (status) {
    case SourceConnected: return tr("Connected");
    case SourceMissing: return tr("Missing");
    default: return QString();
    }
}

QString frameRateStatusText(int status)
{
    switch (status) {
    case FrameRateNoInput: return tr("No Input");
    case FrameRateSlow: return tr("Slow");
    case FrameRateOk: return tr("OK");
    default: return QString();
    }
}

QString captureAreaFitText(int fit, bool screen, const QSize &input, const QRect &viewport, const QSize &scaled)
{
    const auto size = [](int width, int height) { return QStringLiteral("%1 x %2").arg(width).arg(height); };
    switch (fit) {
    case ViewportOutsideInput:
        // Each arg call fills the lowest marker left, so the calls must follow the numbering:
        // size, x, y, input.
        return (screen ? tr("The viewport (%1 at %2, %3) does not fit the display (%4): nothing is captured. "
                            "Reset Viewport captures the whole display.")
                       : tr("The viewport (%1 at %2, %3) does not fit the input (%4): nothing is captured. "
                            "Reset Viewport captures the whole input."))
            .arg(size(viewport.width(), viewport.height()))
            .arg(viewport.x())
            .arg(viewport.y())
            .arg(size(input.width(), input.height()));
    case ScaledBeyondViewport:
        return tr("The scaled size (%1) is larger than the viewport (%2): nothing is captured. "
                  "Reset scaling fits it to the viewport.")
            .arg(size(scaled.width(), scaled.height()), size(viewport.width(), viewport.height()));
    default: return QString();
    }
}

QString imageControlName(int control)
{
    switch (control) {
    case Hue: return tr("Hue");
    case Tint: return tr("Tint");
    case Saturation: return tr("Saturation");
    case Sharpness: return tr("Sharpness");
    case Brightness: return tr("Brightness");
    case Contrast: return tr("Contrast");
    case Lowlight: return tr("Lowlight");
    case Gain: return tr("Gain");
    default: return QString();
    }
}

const ImageControlRange &imageControlRange(int control)
{
    return control >= 0 && control < kImageControlCount ? kRanges[control] : kRanges[0];
}

int imageControlFromRaw(int control, uint16_t raw)
{
    // Rounded to the nearest value: the middle of the stored range (0x7FFF, a new source's
    // saturation) reads as the middle of the shown one.
    const ImageControlRange &r = imageControlRange(control);
    // Adding 32767, half the divisor, rounds to nearest. Saturation 0x7FFF: (100 * 32767 + 32767)
    // / 65535 = 50.
    return r.minimum + ((r.maximum - r.minimum) * int32_t(raw) + 32767) / 65535;
}

int imageControlToRaw(int control, int value)
{
    const ImageControlRange &r = imageControlRange(control);
    const int32_t span = r.maximum - r.minimum;
    // Rounds up within the range, so that reading back gives the same value: hue 1 is stored as
    // 656 and reads as 1, and hue 100 gives exactly 65535.
    return ((value - r.minimum) * 65535 + span - 1) / span;
}

bool resolutionLess(const QSize &a, const QSize &b)
{
    // Width decides and height only breaks ties, so 1280 x 720 sorts before 1280 x 1024. Equal
    // sizes are not less either way, which lets ResolutionSet drop duplicates.
    return a.width() != b.width() ? a.width() < b.width() : a.height() < b.height();
}

QString resolutionText(const QSize &size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

ResolutionSet makeResolutionSet(const QList<QSize> &sizes)
{
    return ResolutionSet(sizes.cbegin(), sizes.cend());
}

} // namespace VideoInput
