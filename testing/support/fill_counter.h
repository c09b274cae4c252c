#pragma once

// A paint device that fills nothing: it takes the rectangles a painter fills and how much of
// the device they cover, so that a test can say how much painting a drawing costs.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QRectF>
#include <QSize>
#include <QTransform>

namespace KelTest {

// Takes the rectangles a painter fills, and how much of the device they cover.
class FillCounter : public QPaintDevice
{
public:
    explicit FillCounter(const QSize &size)
        : m_size(size), m_engine(QRectF(QPointF(), size))
    {
    }
    QPaintEngine *paintEngine() const override { return &m_engine; }
    int rects() const { return m_engine.rects; }
    // In device areas: 1 is the device filled once.
    double coverage() const { return m_engine.area / (m_size.width() * m_size.height()); }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 96;
        }
    }

private:
    struct Engine : QPaintEngine
    {
        explicit Engine(const QRectF &device)
            : QPaintEngine(AllFeatures), device(device)
        {
        }
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyTransform)
                transform = state.transform();
            if (state.state() & DirtyBrush)
                brush = state.brush();
        }
        void drawRects(const QRectF *r, int count) override
        {
            if (brush.style() == Qt::NoBrush)
                return;
            for (int i = 0; i < count; ++i) {
                const QRectF shown = transform.mapRect(r[i]) & device;
                ++rects;
                area += shown.width() * shown.height();
            }
        }
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        Type type() const override { return User; }

        QRectF device;
        QTransform transform;
        QBrush brush;
        int rects = 0;
        double area = 0;
    };
    QSize m_size;
    mutable Engine m_engine;
};

} // namespace KelTest
