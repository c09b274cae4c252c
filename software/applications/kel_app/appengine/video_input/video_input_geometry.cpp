// The geometry rules of the video input model: how big the input is, which part of it is
// shown (the viewport), how large the picture is drawn (bounded by the largest active area
// the platform can drive) and where (the offset). Integer pixels; every division truncates.
#include "appengine/video_input/video_input_config_model.h"

#include "appengine/video_input/source_list_models.h"

#include "show_objects/objects/presets/video_capture_properties.h"

#include <climits>
#include <cmath>

using namespace ShowObjects;

namespace VideoInput {

// The size reported for the live signal wins for the sources in the first switch. Without one, the
// second switch falls back to the resolution set for the source or the size its list gives. Screen
// and RUDAR sources never use the live size. An unknown source yields an invalid QSize, which
// callers test with isValid().
QSize VideoInputConfigPropertyModel::inputSize() const
{
    const QSize fullHd(1920, 1080);
    switch (m_source) {
    case CaptureSource_DVI:
    case CaptureSource_HDSDI:
    case CaptureSource_HDSDI_B:
    case CaptureSource_NDI:
    case CaptureSource_HDMI:
        if (!m_currentResolution.isEmpty())
            return m_currentResolution;
        break;
    default:
        break;
    }
    switch (m_source) {
    case CaptureSource_DVI: return m_dviResolution;
    case CaptureSource_HDSDI:
    case CaptureSource_HDSDI_B: return m_hdsdiResolution;
    case CaptureSource_SCREEN: {
        const QSize size = listSize(m_screens, m_screenIndex, ScreenNativeSizeRole);
        return size.isValid() ? size : fullHd;
    }
    case CaptureSource_RUDAR: {
        const QSize size = listSize(m_rudar, m_rudarIndex, RudarSizeRole);
        return size.isValid() ? size : fullHd;
    }
    case CaptureSource_NDI: {
        const QSize size = listSize(m_ndi, m_ndiIndex, NdiResolutionRole);
        return size.isValid() ? size : fullHd;
    }
    case CaptureSource_HDMI: {
        // A valid capture maximum bounds each side of the chosen HDMI resolution separately, so
        // the ratio may change.
        const QSize max = m_env.maxCaptureSize();
        return max.isValid() ? m_hdmiResolution.boundedTo(max) : m_hdmiResolution;
    }
    default: return QSize();
    }
}

// A zero viewport or input side leaves the request as it is.
QSize VideoInputConfigPropertyModel::adjustToAspect(QSize request, bool widthChanged) const
{
    const int64_t vw = m_viewport.width();
    const int64_t vh = m_viewport.height();
    int64_t w = request.width();
    int64_t h = request.height();
    if (m_aspect == Unlocked || vw <= 0 || vh <= 0)
        return request;
    if (m_aspect == LockedToViewport) {
        // Half the divisor is added first, so the truncating division rounds to nearest: with a
        // 1920x1080 viewport, a width of 1000 gives (960 + 1080000) / 1920 = 563.
        if (widthChanged)
            h = (vw / 2 + w * vh) / vw;
        else
            w = (vh / 2 + h * vw) / vh;
        return QSize(int(w), int(h));
    }
    if (m_aspect != Content4x3 && m_aspect != Content16x9)
        return request;
    const QSize input = inputSize();
    const int64_t iw = input.width();
    const int64_t ih = input.height();
    if (iw <= 0 || ih <= 0)
        return request;
    const int64_t a = m_aspect == Content4x3 ? 4 : 16;
    const int64_t b = m_aspect == Content4x3 ? 3 : 9;
    // A content height is never above the viewport's, so it is bounded before it is scaled:
    // a show's huge areas cannot overflow the products.
    if (widthChanged) {
        // The height that gives the content ratio is scaled by viewport height over width, then by
        // input width over height. For 4:3 with input and viewport both 1920x1080, a width of 1280
        // gives 960, then t = 540, then a height of 960.
        const int64_t t = std::min<int64_t>((vw / 2 + vh * ((b * w + a / 2) / a)) / vw, INT32_MAX);
        h = std::min(vh, (iw * t + ih / 2) / ih);
    } else {
        const int64_t t = std::min<int64_t>((vh / 2 + vw * ((a * h + b / 2) / b)) / vh, INT32_MAX);
        w = std::min(vw, (ih * t + iw / 2) / iw);
    }
    return QSize(int(w), int(h));
}

QSize VideoInputConfigPropertyModel::computeScaledSize(const QSize &request) const
{
    // The side that differs from the current m_scaled leads, and width wins if both differ. So
    // m_scaled must still hold the old size here; passing m_scaled itself lets the height lead.
    const bool widthChanged = request.width() != m_scaled.width();
    QSize s = adjustToAspect(request, widthChanged);
    const int64_t max = m_env.maxActiveArea();
    // Without a known limit (no video engine) nothing is reduced.
    if (max <= 0 || int64_t(s.width()) * s.height() <= max)
        return s;
    // Unlocked, the edited side is kept and the other gives way: with a limit of 1000000, a new
    // width of 2000 leaves a height of 500.
    if (m_aspect == Unlocked) {
        if (widthChanged && s.width() > 0)
            s.setHeight(int(max / s.width()));
        else if (!widthChanged && s.height() > 0)
            s.setWidth(int(max / s.height()));
        return s;
    }
    if (s.height() <= 0)
        return s;
    // Locked, both sides shrink at about the same ratio. With a limit of 800000 and a ratio of 2,
    // the height is 632 and the width 800000 / 632 = 1265; truncation keeps the product within the
    // limit.
    const double ratio = double(s.width()) / double(s.height());
    const int height = int(std::sqrt(double(max) / ratio));
    if (height <= 0)
        return s;
    s.setHeight(height);
    s.setWidth(int(max / height));
    return s;
}

void VideoInputConfigPropertyModel::recomputeScaledSize()
{
    m_scaled = computeScaledSize(m_scaled);
}

// Changes m_viewport without announcing it or recomputing the scaled size; both are left to the
// caller.
void VideoInputConfigPropertyModel::clampViewport()
{
    const QSize input = inputSize();
    if (!input.isValid())
        return;
    // QRect's right() is the last column inside, hence the - 1. If the cut leaves fewer than 25
    // columns, the left edge moves back: with a 1920 wide input, a left edge at 1910 becomes 1894.
    if (m_viewport.right() > input.width() - 1) {
        m_viewport.setRight(input.width() - 1);
        if (m_viewport.width() < 25)
            m_viewport.setLeft(m_viewport.right() - 25);
    }
    if (m_viewport.bottom() > input.height() - 1) {
        m_viewport.setBottom(input.height() - 1);
        if (m_viewport.height() < 25)
            m_viewport.setTop(m_viewport.bottom() - 25);
    }
}

void VideoInputConfigPropertyModel::clampOffset()
{
    // The picture may go left or up by at most its own size: 800 wide, an offset of -1000 becomes
    // -800. The bound depends on m_scaled, so this runs after the scaled size changes.
    const QPoint offset(std::max(m_offset.x(), -m_scaled.width()), std::max(m_offset.y(), -m_scaled.height()));
    if (offset == m_offset)
        return;
    m_offset = offset;
    notifyValueChanged(Offset);
}

int VideoInputConfigPropertyModel::captureAreaFit() const
{
    const QSize input = inputSize();
    // Without a known input (no source, or a kind with none) nothing is claimed.
    if (!input.isValid())
        return AreaFits;
    const QRect &v = m_viewport;
    // Checked first, so a viewport outside the input is reported even when the scaled size is too
    // large as well.
    if (v.left() < 0 || v.top() < 0 || v.right() > input.width() - 1 || v.bottom() > input.height() - 1)
        return ViewportOutsideInput;
    if (m_scaled.width() > v.width() || m_scaled.height() > v.height())
        return ScaledBeyondViewport;
    return AreaFits;
}

bool VideoInputConfigPropertyModel::resetViewport()
{
    const QRect viewport(QPoint(0, 0), inputSize());
    const bool moved = viewport != m_viewport;
    if (moved) {
        m_viewport = viewport;
        notifyValues({Viewport, ViewportSize, ViewportLeft, ViewportTop, ViewportRight, ViewportBottom});
    }
    // Called even when the viewport did not move, since the scaled size may still exceed it.
    const bool scaled = fitScaledToViewport();
    return moved || scaled;
}

// The engine captures no picture larger than its viewport: a larger scaled size is bounded to
// the viewport in each direction, then to the aspect mode and the area limit.
bool VideoInputConfigPropertyModel::fitScaledToViewport()
{
    // A viewport of an invalid input has negative sides; they count as zero room.
    const QSize room = m_viewport.size().expandedTo(QSize(0, 0));
    if (m_scaled.width() <= room.width() && m_scaled.height() <= room.height())
        return false;
    // The second bound is needed because the area limit derives the width from a truncated height:
    // 1000x3 under a limit of 2999 becomes 1499x2, wider than its room.
    m_scaled = computeScaledSize(m_scaled.boundedTo(room)).boundedTo(room);
    notifyValues({ScaledWidth, ScaledHeight, ScaledSize, ActivePixels});
    clampOffset();
    return true;
}

bool VideoInputConfigPropertyModel::resetScaling()
{
    const QSize scaled = m_viewport.size();
    // A matching size is not enough to stop here, because an aspect lock must still be released.
    if (m_aspect == Unlocked && scaled == m_scaled)
        return false;
    m_aspect = Unlocked;
    m_scaled = scaled;
    notifyValues({ScalerAspectId, ScaledSize, ActivePixels});
    return true;
}

bool VideoInputConfigPropertyModel::resetOffset()
{
    if (m_offset == QPoint(0, 0))
        return false;
    m_offset = QPoint(0, 0);
    notifyValues({OffsetX, OffsetY, Offset});
    return true;
}

// Right and bottom values are margins from the input's far edges: with a 1920 wide input, a right
// value of 100 puts the last column at 1819.
bool VideoInputConfigPropertyModel::setViewportEdge(int propertyId, int value)
{
    const QSize input = inputSize();
    QRect viewport = m_viewport;
    switch (propertyId) {
    case ViewportLeft: viewport.setLeft(value); break;
    case ViewportTop: viewport.setTop(value); break;
    case ViewportRight: viewport.setRight(input.width() - value - 1); break;
    default: viewport.setBottom(input.height() - value - 1); break;
    }
    if (viewport == m_viewport)
        return false;
    // Stored before the scaled size is recomputed, because the aspect rules read m_viewport.
    m_viewport = viewport;
    recomputeScaledSize();
    notifyValues({propertyId, ViewportSize, Viewport, ScaledSize, ActivePixels});
    clampOffset();
    // Whichever edge moved, the whole rectangle is committed under the one Viewport key.
    commitGated(Viewport, m_viewport);
    return true;
}

bool VideoInputConfigPropertyModel::setScaled(const QSize &request)
{
    // The aspect and area rules may turn a request back into the current size; then nothing is
    // announced or committed.
    const QSize s = computeScaledSize(request);
    if (s == m_scaled)
        return false;
    m_scaled = s;
    notifyValues({ScaledWidth, ScaledHeight, ScaledSize, ActivePixels});
    clampOffset();
    commitGated(ScaledSize, m_scaled);
    return true;
}

} // namespace VideoInput
