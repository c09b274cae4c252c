#pragma once

// Shows a pixmap scaled to the widget with its aspect ratio kept, rendered for the screen's
// device pixel ratio and cached until the size or the pixmap changes.

#include <QImage>
#include <QPixmap>
#include <QWidget>

class PixmapWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PixmapWidget(QWidget *parent = nullptr);
    void setPixmap(const QPixmap &pixmap);
    QPixmap pixmap() const { return m_pixmap; }
    // The scaled rendering last painted (empty before the first paint).
    QPixmap scaledPixmap() const { return m_scaled; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_pixmap;
    QImage m_image;
    QPixmap m_scaled;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    Qt::TransformationMode m_mode = Qt::SmoothTransformation;
};
