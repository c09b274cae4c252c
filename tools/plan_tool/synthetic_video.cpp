/*
 * Makes up video from one colour ramp over the canvas. The constructor paints the ramp once into a
 * frame, in blocks of 8 by 8 pixels, and moduleImage later works out the same ramp at the place of
 * each pixel of a fixture layer. Both use rampColour, which scales by the frame's size, so the
 * layers match the frame behind them. Fixtures come from the open show and their templates from
 * the shared library, so both must be loaded before layers are asked for.
 */
#include "synthetic_video.h"

#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/show_access.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QPainter>
#include <QLinearGradient>

#include <algorithm>

namespace {

// Sizes come from the show: over 64 million pixels is no image, as for images from files.
constexpr qint64 kMaximumImagePixels = 64 * 1000 * 1000;

// The sides are 64-bit, so the product of two int sides cannot overflow. 8000x8000 is just
// allowed, 8001x8000 is not.
bool fitsAnImage(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width * height <= kMaximumImagePixels;
}

} // namespace

SyntheticVideo::SyntheticVideo(const QSize &frameSize, double pixelPitch) : m_pitch(pixelPitch)
{
    // The frame then stays null, and rampColour gives the same colour everywhere.
    if (!fitsAnImage(frameSize.width(), frameSize.height()))
        return;
    m_frame = QImage(frameSize, QImage::Format_RGB888);
    if (m_frame.isNull())
        return;
    QPainter painter(&m_frame);
    for (int y = 0; y < frameSize.height(); y += 8)
        for (int x = 0; x < frameSize.width(); x += 8)
            painter.fillRect(x, y, 8, 8, rampColour(x, y));
}

QColor SyntheticVideo::rampColour(double x, double y) const
{
    // Clamped because layers may lie outside the canvas. In a frame 1920 wide, x = 960 gives u =
    // 0.5 and hue 0.4; stopping at 0.8 keeps the right edge from returning to the red of the left.
    const double u = m_frame.width() > 0 ? std::clamp(x / m_frame.width(), 0.0, 1.0) : 0;
    const double v = m_frame.height() > 0 ? std::clamp(y / m_frame.height(), 0.0, 1.0) : 0;
    return QColor::fromHsvF(u * 0.8, 0.8, 0.4 + 0.6 * v);
}

bool SyntheticVideo::isFixtureSlotActive(uint32_t fixtureId) const
{
    return bool(showObject(ShowObjects::FIXTURE_ARRAY_ID, fixtureId, false));
}

PlanVideoSource::ModuleImage SyntheticVideo::moduleImage(uint32_t fixtureId, int layer) const
{
    ModuleImage image;
    if (!m_frameAvailable)
        return image;
    const auto fixture =
        Archive::objectCast<ShowObjects::Fixture>(showObject(ShowObjects::FIXTURE_ARRAY_ID, fixtureId, false));
    if (!fixture)
        return image;
    const FixtureTemplate *t = FixtureLibrary::instance().findTemplate(fixture->fixTypeKey);
    if (!t)
        return image;
    // Dividing by the pitch turns the offset into canvas pixels: 100 at a pitch of 5 is pixel 20.
    const QPointF position = fixture->presetLayerOffset(0, layer, true) / m_pitch;
    const QVector<QPointF> custom = fixture->layerPixels(layer, &FixtureLibrary::instance());
    // The fixture's own size for the layer goes before the one of its template.
    const QSize size = layer < fixture->pixelSize.size() ? fixture->pixelSize[layer] : t->layerPixelSize(layer, std::nullopt);
    if (custom.isEmpty() && !fitsAnImage(size.width(), size.height()))
        return image;
    const int count = custom.isEmpty() ? size.width() * size.height() : custom.size();
    // Pixels with positions of their own have no grid, so they are sent as a single row.
    image.width = custom.isEmpty() ? size.width() : count;
    image.height = custom.isEmpty() ? size.height() : 1;
    image.sourceX = position.x();
    image.sourceY = position.y();
    image.rotation = int16_t(GeometryCache::instance().layerRotation(fixtureId, layer));
    image.bytes.resize(count * 3);
    for (int i = 0; i < count; ++i) {
        // Grid pixels run row by row: at width 4, index 6 is column 2 of row 1.
        const QPointF at = custom.isEmpty()
                               ? position + QPointF(i % std::max(1, size.width()), i / std::max(1, size.width()))
                               : position + custom[i] / m_pitch;
        const QColor c = rampColour(at.x(), at.y());
        image.bytes[3 * i] = char(c.red());
        image.bytes[3 * i + 1] = char(c.green());
        image.bytes[3 * i + 2] = char(c.blue());
    }
    return image;
}
