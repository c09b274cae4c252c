// The geometry cache's path of all fixture pixels in capture-pixel units: each layer's pixels
// as rectangles, merged where that keeps the covered area, patched into the last path while
// only some layers changed.
#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/pixel_rect_union.h"
#include "kel_app/main/plan_services.h"
#include "kel_app/main/show_values.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/fixtures/fixture.h"
#include <algorithm>
#include <cmath>

namespace {

// Adds a rectangle carried by a transform: a rectangle again while the transform only
// moves and scales, else its four mapped corners.
void addMappedRect(QPainterPath &path, const QTransform &transform, const QRectF &rect)
{
    if (transform.type() <= QTransform::TxScale) {
        path.addRect(transform.mapRect(rect));
        return;
    }
    path.addPolygon(transform.map(QPolygonF(rect)));
    path.closeSubpath();
}

// One rectangle per pixel, grown by the layer's scale and mirrored with its flag.
QVector<QRectF> scaledPixelRects(const QVector<QPointF> &pixels, double s, const QSizeF &pitch, uint8_t mirrored)
{
    const double w = pitch.width();
    const double h = pitch.height();
    const double grow = (s - 1) / 2 + 1;
    const double mirror = mirrored ? -1.0 : 1.0;
    QVector<QRectF> rects;
    rects.reserve(pixels.size());
    for (const QPointF &pixel : pixels)
        rects.append(QRectF(mirror * pixel.x() * s - w * (grow - 1) / 2, pixel.y() * s - h * (grow - 1) / 2,
                            grow * w, grow * h));
    return rects;
}

// Exact comparisons: the Qt operators forgive small differences, and a kept result must
// be the one a new computation would give. Shared data compares at once.
bool samePoints(const QVector<QPointF> &a, const QVector<QPointF> &b)
{
    if (a.constData() == b.constData() && a.size() == b.size())
        return true;
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const QPointF &p, const QPointF &q) { return p.x() == q.x() && p.y() == q.y(); });
}

bool sameRects(const QVector<QRectF> &a, const QVector<QRectF> &b)
{
    if (a.constData() == b.constData() && a.size() == b.size())
        return true;
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const QRectF &r, const QRectF &q) {
        return r.x() == q.x() && r.y() == q.y() && r.width() == q.width() && r.height() == q.height();
    });
}

} // namespace

bool GeometryCache::PixelShape::madeFrom(const QVector<QPointF> &p, double s, const QSizeF &size, uint8_t m) const
{
    // A template's own pixel list shares its data with the kept copy: no cost to check.
    return valid && scale == s && pitch.width() == size.width() && pitch.height() == size.height() && mirrored == m
           && samePoints(pixels, p);
}

const QVector<QRectF> &GeometryCache::layerPixelRects(uint32_t fixtureId, int layer, const QVector<QPointF> &pixels,
                                                      const LayerRecord &record, const PixelShape *&previous)
{
    PixelShape &shape = m_pixelShapes[fixtureId][size_t(layer)];
    const uint8_t mirrored = record.flags ? 1 : 0;
    if (!shape.madeFrom(pixels, record.scale, record.pitch, mirrored)) {
        shape.pixels = pixels;
        shape.scale = record.scale;
        shape.pitch = record.pitch;
        shape.mirrored = mirrored;
        shape.valid = true;
        // Fixtures of one type usually follow each other: reuse the rectangles just made.
        if (previous && previous->madeFrom(pixels, record.scale, record.pitch, mirrored))
            shape.rects = previous->rects;
        else
            shape.rects = unitePixelRects(scaledPixelRects(pixels, record.scale, record.pitch, mirrored));
    }
    previous = &shape;
    return shape.rects;
}

bool GeometryCache::PathPiece::sameAs(const PathPiece &other) const
{
    return toCapture == other.toCapture && sameRects(rects, other.rects); // transforms compare exactly
}

void GeometryCache::PathPiece::addTo(QPainterPath &path) const
{
    for (const QRectF &rect : rects)
        addMappedRect(path, toCapture, rect);
}

QPainterPath GeometryCache::computeAllFixturesPath()
{
    const double g = m_pixelPitch;
    const double current = ShowValues::currentPixelPitch();
    const VideoModuleMapping &mapping = videoMapping();

    // Merged pixel rectangles count once in the winding fill where overlapping pixels
    // counted twice; that only shows where a rectangle drawn the other way round overlaps
    // them in a turned module. A rectangle is drawn the other way round when one of its
    // sides is negative (a pitch below zero in one direction); a show holding one gets one
    // rectangle per pixel everywhere.
    const auto turnedOver = [](double w, double h) { return (w < 0) != (h < 0); };
    bool merge = true;
    for (uint32_t id = 0; id < m_fixtures.size() && merge; ++id) {
        if (!m_fixtures[id].exists)
            continue;
        const FixtureEntry &entry = fixtureEntry(id);
        for (const LayerRecord &layer : entry.layers) {
            const double grow = layer.scale == kCacheUnscaled ? 1.0 : (layer.scale - 1) / 2 + 1;
            if (turnedOver(layer.rect.width(), layer.rect.height())
                || turnedOver(grow * layer.pitch.width(), grow * layer.pitch.height()))
                merge = false;
        }
    }
    if (m_pixelShapes.size() < m_fixtures.size())
        m_pixelShapes.resize(m_fixtures.size());

    // What each layer adds, in the order the path holds it.
    std::vector<PathPiece> pieces;
    pieces.reserve(m_builtPieces.size());
    int rectangles = 0;
    const PixelShape *previous = nullptr;
    for (uint32_t id = 0; id < m_fixtures.size(); ++id) {
        if (!m_fixtures[id].exists)
            continue;
        const FixtureEntry &entry = fixtureEntry(id);
        if (!entry.fixture)
            continue;
        const FixtureTemplate *fixtureTemplate = library().findTemplate(entry.fixture->fixTypeKey);
        const QVector<QPointF> flexible = flexiblePixelPositions(*entry.fixture);
        if (m_pixelShapes[id].size() < size_t(entry.layers.size()))
            m_pixelShapes[id].resize(size_t(entry.layers.size()));
        for (int j = 0; j < entry.layers.size(); ++j) {
            const LayerRecord &layer = entry.layers[j];
            const double w = layer.pitch.width();
            const double h = layer.pitch.height();
            const double kx = w != current ? (1 - w / g) / 2 : 0.0;
            const double ky = h != current ? (1 - h / g) / 2 : 0.0;
            const double tx = (mapping.moduleSourceX(id, j) + kx) * g;
            const double ty = (mapping.moduleSourceY(id, j) + ky) * g;
            const QTransform m = QTransform().rotate(mapping.moduleRotation(id, j)) * QTransform::fromTranslate(tx, ty);
            const QTransform pivot = QTransform::fromTranslate(-w / 2, -h / 2);
            PathPiece piece;
            piece.toCapture = pivot * m * pivot.inverted() * QTransform::fromScale(1 / g, 1 / g);

            const bool freePixel = fixtureTemplate && fixtureTemplate->layerShape(j) == FixtureTemplate::Shape_FREE_PIXEL;
            const QVector<QPointF> &pixels = freePixel ? fixtureTemplate->layerPixels(j) : flexible;
            if (pixels.isEmpty())
                piece.rects = {QRectF(QPointF(0, 0), layer.rect.size())};
            else if (layer.scale == kCacheUnscaled)
                piece.rects = {QRectF(0, 0, w, h)};
            else if (merge)
                piece.rects = layerPixelRects(id, j, pixels, layer, previous);
            else
                piece.rects = scaledPixelRects(pixels, layer.scale, layer.pitch, layer.flags);
            rectangles += piece.rects.size();
            pieces.push_back(std::move(piece));
        }
    }

    if (QPainterPath patched; patchBuiltPath(pieces, patched))
        return patched;

    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // Sized once: a path that has to grow copies itself again and again.
    path.reserve(rectangles * 5);
    for (PathPiece &piece : pieces) {
        piece.firstElement = path.isEmpty() ? 0 : path.elementCount();
        piece.addTo(path);
        piece.elementCount = (path.isEmpty() ? 0 : path.elementCount()) - piece.firstElement;
    }
    m_builtPath = path;
    m_builtPieces = std::move(pieces);
    return path;
}

// Building a path of many rectangles is slow however it is done, and so is copying one, so
// when only some layers changed, the points of those layers are moved in the last path
// itself (it is copied only while someone else still holds it). A layer whose number of
// points changed, or a different list of layers, needs the whole path built again.
bool GeometryCache::patchBuiltPath(std::vector<PathPiece> &pieces, QPainterPath &result)
{
    if (pieces.size() != m_builtPieces.size() || pieces.size() < 2)
        return false;
    QVector<QPair<int, QPainterPath>> parts;
    for (size_t i = 0; i < pieces.size(); ++i) {
        PathPiece &piece = pieces[i];
        const PathPiece &built = m_builtPieces[i];
        piece.firstElement = built.firstElement;
        piece.elementCount = built.elementCount;
        if (piece.sameAs(built))
            continue;
        QPainterPath part;
        piece.addTo(part);
        if ((part.isEmpty() ? 0 : part.elementCount()) != built.elementCount)
            return false;
        parts.append({built.firstElement, part});
    }
    // Every rectangle is a move and four lines, so equal counts mean equal kinds of points.
    for (const auto &part : parts)
        for (int k = 0; k < part.second.elementCount(); ++k) {
            const QPainterPath::Element e = part.second.elementAt(k);
            m_builtPath.setElementPositionAt(part.first + k, e.x, e.y);
        }
    m_builtPieces = std::move(pieces);
    result = m_builtPath;
    return true;
}

void GeometryCache::storeFixturesPath(const QPainterPath &path)
{
    if (path == m_allFixturesPath)
        return;
    m_allFixturesPath = path;
    emit fixturesRegionChanged();
}

void GeometryCache::resetFixturesPath() { storeFixturesPath(QPainterPath()); }
