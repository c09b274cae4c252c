#pragma once

#include <QPixmap>
#include <QRectF>
#include <QWidget>

class QSvgRenderer;

// An SVG picture scaled into the widget, rendered once into a cached pixmap and rendered
// again only when the pixel size or the device pixel ratio changes.
class StaticSvgWidget : public QWidget
{
    Q_OBJECT
public:
    explicit StaticSvgWidget(QWidget *parent = nullptr);

    // A file name or resource path.
    void load(const QString &fileName);
    // A null rectangle restores the document's own view box.
    void setViewBox(const QRectF &viewBox);

    QSize sizeHint() const override;

    // The cached rendering, null when it must be rendered again; for tests.
    const QPixmap &cachedPixmap() const { return m_pixmap; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    QRectF effectiveViewBox() const;
    QSizeF renderSize(double devicePixelRatio) const;

    QSvgRenderer *m_renderer;
    Qt::AspectRatioMode m_aspectRatioMode = Qt::KeepAspectRatio;
    QRectF m_viewBox;
    // The loaded document's own view box: the renderer cannot be given it back through a null box
    // (it would frame the drawn shapes only, losing margins and text).
    QRectF m_documentViewBox;
    QPixmap m_pixmap;
};
