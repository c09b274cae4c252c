#pragma once

// Renders an SVG icon at any size and fades it towards the palette's Base colour for the
// Normal (20 %) and Disabled (70 %) modes. Renderings are kept in QPixmapCache; renderers
// are dropped on a theme change so the next rendering reads the new theme's file.

#include <QIconEngine>
#include <QImage>

#include <memory>

namespace Tessella {

struct StyleIconEngineData;

class StyleIconEngine : public QIconEngine
{
public:
    explicit StyleIconEngine(const QString &path);
    ~StyleIconEngine() override;

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;
    QIconEngine *clone() const override;
    void virtual_hook(int id, void *data) override;

    // The process-unique id of the icon's shared data (its cache keys carry it).
    quint64 dataId() const;

private:
    explicit StyleIconEngine(std::shared_ptr<StyleIconEngineData> data);
    std::shared_ptr<StyleIconEngineData> d;
};

// Fade class 0: Normal/Off (20 %), 1: Disabled (70 %), 2: none.
void fadeImage(QImage &image, int fadeClass, const QColor &towards);

// Deletes every live icon's renderer; each is made again from the current search paths.
void dropIconRenderers();

} // namespace Tessella
