/*
 * Draws SVG icons for QIcon at the pixel size needed and keeps the results in QPixmapCache.
 * paint() converts its rectangle to device pixels and calls pixmap(), which fits the SVG's shape
 * into that size, looks in the cache and renders and fades only on a miss. Clones share one
 * StyleIconEngineData and with it the renderer, the id and the cached pixmaps. Each such object is
 * listed in liveData() while it lives, so that dropIconRenderers() can reach them all.
 */
#include "icons/style_icon_engine.h"

#include "palette/palette.h"

#include <QGuiApplication>
#include <QMutex>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <atomic>
#include <cmath>
#include <set>

namespace Tessella {

struct StyleIconEngineData
{
    explicit StyleIconEngineData(QString p);
    ~StyleIconEngineData();
    QSvgRenderer *renderer();

    QString path;
    std::unique_ptr<QSvgRenderer> svg;
    // 64-bit so that ids are never reused while an icon lives: a reused id would hand one
    // icon another's cached pixmaps.
    quint64 id;
    QByteArray idText;
};

namespace {

std::atomic<quint64> nextId{0};

// Local to the function so that the set exists before the first icon registers, even during static
// initialisation.
std::set<StyleIconEngineData *> &liveData()
{
    static std::set<StyleIconEngineData *> all;
    return all;
}

int fadeClassFor(QIcon::Mode mode, QIcon::State state)
{
    if (mode == QIcon::Disabled)
        return 1;
    if (mode == QIcon::Normal && state == QIcon::Off)
        return 0;
    return 2;
}

QByteArray hexOf(const void *bytes, int size)
{
    return QByteArray(static_cast<const char *>(bytes), size).toHex();
}

} // namespace

StyleIconEngineData::StyleIconEngineData(QString p)
    : path(std::move(p))
    , id(nextId.fetch_add(1))
{
    idText = hexOf(&id, sizeof id);
    liveData().insert(this);
}

StyleIconEngineData::~StyleIconEngineData()
{
    liveData().erase(this);
}

// Loads the file at first use and again after dropIconRenderers(), so do not keep the returned
// pointer across that call.
QSvgRenderer *StyleIconEngineData::renderer()
{
    if (!svg) {
        svg = std::make_unique<QSvgRenderer>();
        svg->setFramesPerSecond(0);
        svg->setAspectRatioMode(Qt::KeepAspectRatio);
        svg->load(path);
    }
    return svg.get();
}

void fadeImage(QImage &image, int fadeClass, const QColor &towards)
{
    // The factor is the share of the icon's own colour that remains: class 1 covers it with the
    // given colour at an alpha of 0.7 and leaves 0.3. Class 2 is left as it is.
    const double factor = fadeClass == 0 ? 0.8 : fadeClass == 1 ? 0.3 : 1.0;
    if (factor == 1.0 || image.isNull())
        return;
    QColor colour = towards;
    colour.setAlphaF(1.0 - factor);
    QPainter painter(&image);
    // SourceAtop paints only where the icon has coverage and keeps its alpha, so the transparent
    // background stays transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(image.rect(), colour);
}

void dropIconRenderers()
{
    for (StyleIconEngineData *data : liveData())
        data->svg.reset();
}

StyleIconEngine::StyleIconEngine(const QString &path)
    : d(std::make_shared<StyleIconEngineData>(path))
{
}

StyleIconEngine::StyleIconEngine(std::shared_ptr<StyleIconEngineData> data)
    : d(std::move(data))
{
}

StyleIconEngine::~StyleIconEngine() = default;

quint64 StyleIconEngine::dataId() const
{
    return d->id;
}

QSize StyleIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    const QRectF box = d->renderer()->viewBoxF();
    const QSize whole(int(std::ceil(box.width())), int(std::ceil(box.height())));
    // A view box of 24 x 12 asked for at 32 x 32 gives 32 x 16.
    return whole.scaled(size, Qt::KeepAspectRatio);
}

QPixmap StyleIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    const QSize renderSize = actualSize(size, mode, state);
    if (renderSize.isEmpty())
        return QPixmap();
    const int fadeClass = fadeClassFor(mode, state);
    const quint8 fadeByte = quint8(fadeClass);
    const qint32 w = renderSize.width(), h = renderSize.height();
    // Each part after the prefix has a fixed number of hex digits, so different ids, fade classes
    // and sizes cannot run together into the same key.
    const QString key = QStringLiteral("ts_style_icon") + QString::fromLatin1(d->idText)
        + QString::fromLatin1(hexOf(&fadeByte, 1)) + QString::fromLatin1(hexOf(&w, 4))
        + QString::fromLatin1(hexOf(&h, 4));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    QImage image(renderSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the SVG does not paint every pixel.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        d->renderer()->render(&painter, QRectF(QPointF(0, 0), renderSize));
    }
    fadeImage(image, fadeClass, applicationColour(QPalette::Base));
    QPixmap result = QPixmap::fromImage(image);
    QPixmapCache::insert(key, result);
    return result;
}

void StyleIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    // A rectangle 16 wide at a ratio of 1.5 is rendered 24 pixels wide and drawn back into the 16,
    // which keeps it sharp.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : qApp->devicePixelRatio();
    const QSize size(int(std::lround(rect.width() * ratio)), int(std::lround(rect.height() * ratio)));
    painter->drawPixmap(rect, pixmap(size, mode, state));
}

QString StyleIconEngine::key() const
{
    return QStringLiteral("TessellaStyleIconEngine");
}

QIconEngine *StyleIconEngine::clone() const
{
    return new StyleIconEngine(d);
}

void StyleIconEngine::virtual_hook(int id, void *data)
{
    // The icon counts as null when its SVG did not load, so this query may trigger the load.
    if (id == QIconEngine::IsNullHook) {
        *static_cast<bool *>(data) = !d->renderer()->isValid();
        return;
    }
    QIconEngine::virtual_hook(id, data);
}

} // namespace Tessella
