#pragma once

#include "templates/translatable_widget.h"
#include "widgets/zoom_scroll_controller.h"

#include <QGraphicsView>

class QLabel;

// A zoomable view of an image on which the operator measures a length: with Ctrl held, a
// press, drag and release draws a line whose length in image pixels is reported. Without
// Ctrl the image is dragged by hand.
class ImageScaleView : public TranslatableWidget<QGraphicsView>, public ZoomScrollObject
{
    Q_OBJECT

public:
    explicit ImageScaleView(QWidget *parent = nullptr);

    // Bytes of an image file, any format Qt reads; anything else leaves an empty scene.
    void setImageData(const QByteArray &bytes);
    // Names the reference length in the hint, e.g. "100.00mm".
    void setLengthText(const QString &text);

    bool isMeasuring() const { return m_measuring; }
    bool isDragging() const { return m_dragging; }
    QString hintText() const;

    void retranslate() override;

    void resetZoom() override;
    void zoomBy(double factor, const QPointF &anchor) override;
    void scrollPosition(int &horizontal, int &vertical) const override;
    void setScrollPosition(int horizontal, int vertical) override;

signals:
    void scaleSpecified(double pixelDistance);
    void visibleRectChanged();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setMeasuring(bool measuring);
    void updateHint();
    void placeHint();

    QPointF m_start;
    QPoint m_current;
    QLabel *m_hint;
    QString m_lengthText;
    QString m_idleHint;
    QString m_lengthHint;
    QString m_plainHint;
    bool m_measuring = false;
    bool m_dragging = false;
};
