/*
 * Paints the live plan in the scene's background layer: outside area and workspace first, then the
 * video frame or a background image, then the fixtures in their sampled colours. Display mode,
 * image, scale and opacity come from the project properties, read once at construction and
 * afterwards passed in through onCaptureSettingsChanged(); a change is stored and the area it
 * touches invalidated. The active area is read from the show at each paint. Dragging it changes
 * only an offset kept here, which is sent out by signal; this code does not write the new position
 * to the show.
 */
#include "live_plan_scene.h"

#include "bounded_image.h"
#include "plan_video_source.h"
#include "shown_cells.h"
#include "video_grid.h"

#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/show_access.h"
#include "kel_app/main/show_values.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/presets/video_capture_properties.h"
#include "show_objects/objects/project/project_properties.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Dims the frame beneath the fixtures; during a drag it is drawn in full.
constexpr double kFrameOpacity = 0.3;
// Test patterns from this mode on fill the whole workspace.
constexpr int kLastPositionedVideoMode = 12;

Archive::TypedObjectPtr<ShowObjects::ProjectProperties> projectProperties()
{
    return Archive::objectCast<ShowObjects::ProjectProperties>(
        showObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId, false));
}

// Callers hold the preset in a local variable while they read through the returned pointer.
const ShowObjects::VideoCaptureProperties *videoProperties(const Archive::TypedObjectPtr<ShowObjects::CapturePreset> &preset)
{
    return preset ? preset->getVideoProperties() : nullptr;
}

// Millimetres per image pixel: 10000 over 500 gives 20. With no image size the result is 0, which
// applyBackgroundScale() takes as unscaled.
double scaleOf(const ShowObjects::BackgroundImageScale &scale)
{
    return scale.imageSize != 0 ? scale.showSize / scale.imageSize : 0.0;
}

// A length rounded to whole units, or -1 where no int holds it (also not a number). Every
// scale of an opened show is in range, but a large image at a large scale over a small
// pitch still runs past the int.
int roundedLength(double value)
{
    // The -1 makes a QSize invalid, and that is what applyBackgroundScale() tests for.
    const double rounded = std::round(value);
    return rounded >= 0.0 && rounded <= double(std::numeric_limits<int>::max()) ? int(rounded) : -1;
}

QSize workspaceSize()
{
    // An invalid size would give rectangles of negative width, so it becomes 0 x 0.
    const QSize size = ShowValues::currentCanvasSize();
    return size.isValid() ? size : QSize(0, 0);
}

} // namespace

// The scene reaches one workspace beyond each edge, leaving room to drag the active area right
// out: 1920x1080 gives a rectangle from -1920, -1080 that is 5760 x 3240 large.
LivePlanScene::LivePlanScene(const PlanColourScheme &scheme, QObject *parent)
    : PlanViewSceneAdaptor(parent), m_scheme(scheme)
{
    const QSize w = workspaceSize();
    // In floating point: three widths of the largest canvas a show may hold run past an int.
    setSceneRect(-w.width(), -w.height(), 3.0 * w.width(), 3.0 * w.height());
    if (const auto properties = projectProperties()) {
        m_displayMode = properties->liveDisplayMode;
        if (m_displayMode != WholeFrame)
            invalidate(sceneRect(), BackgroundLayer);
        // The image comes before its scale, which is multiplied by the image's size in pixels.
        loadBackground(properties->backgroundImage);
        applyBackgroundScale(scaleOf(properties->backgroundImageScale));
        if (properties->backgroundImageOpacity != m_backgroundOpacity) {
            m_backgroundOpacity = properties->backgroundImageOpacity;
            invalidate(m_backgroundRect, BackgroundLayer);
        }
    }
}

LivePlanScene::~LivePlanScene() = default;

// One scene unit is one workspace pixel, with the origin at the workspace's top left corner.
QRectF LivePlanScene::workspaceRect() const
{
    const QSize w = workspaceSize();
    return QRectF(0, 0, w.width(), w.height());
}

// True for both background modes, the offline one included.
bool LivePlanScene::isLiveDisplayMode() const
{
    return m_displayMode == FixturesOnBackgroundLive || m_displayMode == FixturesOnBackgroundOffline;
}

void LivePlanScene::setColourScheme(const PlanColourScheme &scheme)
{
    if (!(scheme != m_scheme))
        return;
    m_scheme = scheme;
    invalidate(sceneRect(), AllLayers);
}

// Without a scale the rectangle follows the image at once; with one it is kept until
// applyBackgroundScale() works out the new size. The union of old and new is repainted, so a
// smaller image leaves no remains of the larger.
void LivePlanScene::loadBackground(const QByteArray &bytes)
{
    const QRect old = m_backgroundRect;
    m_background = boundedPixmapFromData(bytes);
    if (!m_hasScaledBackground)
        m_backgroundRect = m_background.rect();
    invalidate(QRectF(old | m_backgroundRect), BackgroundLayer);
}

// Goes from image pixels to millimetres to workspace pixels, rounding at both steps: 500 x 300 at
// a scale of 20 is 10000 x 6000 mm, and at a pitch of 5 mm it covers 2000 x 1200 pixels. It needs
// the image loaded beforehand.
void LivePlanScene::applyBackgroundScale(double scale)
{
    const double pitch = ShowValues::currentPixelPitch();
    const QSize mm(roundedLength(m_background.width() * scale), roundedLength(m_background.height() * scale));
    // A size past the int is drawn unscaled, as one of nothing is.
    QSize pixels(0, 0);
    // A pitch of zero would divide by zero, and a length of -1 makes the size invalid; both leave
    // 0 x 0.
    if (pitch > 0 && mm.isValid()) {
        const QSize fitted(roundedLength(mm.width() / pitch), roundedLength(mm.height() / pitch));
        if (fitted.isValid())
            pixels = fitted;
    }
    const QRect candidate(QPoint(0, 0), pixels);
    if (candidate == m_backgroundRect)
        return;
    const QRect old = m_backgroundRect;
    // isNull() holds only when both sides are 0. The image is then shown at its own size, and
    // later images may set the rectangle themselves.
    m_hasScaledBackground = !candidate.isNull();
    m_backgroundRect = candidate.isNull() ? m_background.rect() : candidate;
    invalidate(QRectF(old | m_backgroundRect), BackgroundLayer);
}

// Compares the properties before and after an edit and updates only what differs. Without an old
// object the comparison is with default values.
void LivePlanScene::onCaptureSettingsChanged(const Archive::ObjectPtr &oldObject, const Archive::ObjectPtr &newObject)
{
    const auto now = Archive::objectCast<ShowObjects::ProjectProperties>(newObject);
    if (!now)
        return;
    const auto before = Archive::objectCast<ShowObjects::ProjectProperties>(oldObject);
    const ShowObjects::ProjectProperties empty;
    const ShowObjects::ProjectProperties &old = before ? *before : empty;
    if (now->liveDisplayMode != old.liveDisplayMode && now->liveDisplayMode != m_displayMode) {
        m_displayMode = now->liveDisplayMode;
        invalidate(sceneRect(), BackgroundLayer);
    }
    const bool imageChanged = now->backgroundImage != old.backgroundImage;
    if (imageChanged)
        loadBackground(now->backgroundImage);
    // A new image needs the scale applied again even if that is unchanged, because the drawn size
    // depends on the image's pixels.
    if (imageChanged || !(now->backgroundImageScale == old.backgroundImageScale))
        applyBackgroundScale(scaleOf(now->backgroundImageScale));
    if (now->backgroundImageOpacity != m_backgroundOpacity) {
        m_backgroundOpacity = now->backgroundImageOpacity;
        invalidate(m_backgroundRect, BackgroundLayer);
    }
}

// Where the frame lies in the workspace, from the capture preset with id 0. An empty rectangle if
// there is none.
QRect LivePlanScene::activeArea() const
{
    const auto preset = Archive::objectCast<ShowObjects::CapturePreset>(
        showObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, false));
    const ShowObjects::VideoCaptureProperties *video = videoProperties(preset);
    return video ? video->activeArea : QRect();
}

// Size of the captured input, which can differ from that of the active area. Invalid without a
// preset; the grid then uses the area's size.
QSize LivePlanScene::captureSize() const
{
    const auto preset = Archive::objectCast<ShowObjects::CapturePreset>(
        showObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, false));
    const ShowObjects::VideoCaptureProperties *video = videoProperties(preset);
    return video ? video->inputArea.size() : QSize();
}

// Paints from the bottom up, so the order of the steps decides what covers what. The display mode
// chooses the layers above the workspace.
void LivePlanScene::drawBackground(QPainter *painter, const QRectF &exposed)
{
    const PlanVideoSource &video = planVideoSource();
    const QRect area = activeArea();

    // 1. Outside: filled without the view's scale, so huge scene rectangles stay cheap.
    const QTransform world = painter->worldTransform();
    const double sx = world.m11();
    if (sx != 1.0 && sx > 0) {
        // The scale is taken off the painter and put on the rectangle, which covers the same
        // place: at a zoom of 0.5, 400 units are filled as 200. The horizontal scale serves both
        // directions, so this relies on an even zoom.
        painter->save();
        painter->scale(1 / sx, 1 / sx);
        painter->fillRect(QRectF(exposed.topLeft() * sx, exposed.size() * sx),
                          m_scheme.brush(PlanColourScheme::LiveOutsideRole));
        painter->restore();
    } else {
        painter->fillRect(exposed, m_scheme.brush(PlanColourScheme::LiveOutsideRole));
    }
    // 2. The workspace.
    painter->fillRect(workspaceRect().toRect(), m_scheme.brush(PlanColourScheme::WorkspaceRole));

    // 3. Where the frame lands.
    QRectF imageRect = QRectF(area).translated(m_dragging ? m_dragOffset : QPointF());
    // A pattern fills the workspace at rest, but during a drag it shrinks to the active area so
    // that the movement can be seen.
    const bool patternMode = video.videoMode() > kLastPositionedVideoMode;
    if (patternMode && !m_dragging)
        imageRect = workspaceRect();

    // 4. The frame, or the empty-video colour where there is none (filled, not drawn from an
    // image: without a signal this runs on every repaint).
    const QImage frame = video.capturedFrame();
    const bool captured = !frame.isNull() && !frame.size().isEmpty();
    bool hasFrame = captured;
    // At rest a pattern counts as a frame even when no image has arrived, so no grid is drawn.
    // During a drag it does not, and the grid marks the area being moved.
    if (patternMode)
        hasFrame = !m_dragging;
    // The image is stretched to the target rectangle, whatever its own size.
    const auto drawFrame = [&] {
        if (captured)
            painter->drawImage(imageRect, frame);
        else
            painter->fillRect(imageRect, m_scheme.colour(PlanColourScheme::EmptyVideoRole));
    };
    // Follows the drag offset, so the grid stays with the moving area.
    const auto drawNoFrameGrid = [&] {
        drawPixelGrid(painter, m_scheme, captureSize().isEmpty() ? area.size() : captureSize(), area.size(),
                      QPointF(area.topLeft()) + m_dragOffset, true);
    };

    switch (m_displayMode) {
    case WholeFrame:
        drawFrame();
        if (!hasFrame) {
            drawNoFrameGrid();
            drawNoSignal(painter, m_scheme, area.size(), QPointF(area.topLeft()) + m_dragOffset);
        }
        break;
    case FrameWithFixturesLive:
    case FrameWithFixturesOffline:
        if (!m_dragging)
            painter->setOpacity(kFrameOpacity);
        drawFrame();
        if (!hasFrame)
            drawNoFrameGrid();
        // Back to full opacity before the fixtures, so that only the frame is dimmed.
        painter->setOpacity(1.0);
        drawFixtures(painter);
        break;
    case FixturesOnlyLive:
    case FixturesOnlyOffline:
        drawFixtures(painter);
        break;
    case FixturesOnBackgroundLive:
    case FixturesOnBackgroundOffline:
        if (!m_background.isNull()) {
            // A scaled image can be far larger than the scene; the clip keeps it inside.
            painter->setClipRect(sceneRect().toRect());
            const double opacity = painter->opacity();
            painter->setOpacity(m_backgroundOpacity);
            painter->drawPixmap(m_backgroundRect, m_background);
            painter->setOpacity(opacity);
            painter->setClipping(false);
        }
        drawFixtures(painter);
        break;
    default:
        break;
    }
}

// Fills the fixtures' pixels with the sampled colours and then, in some modes, draws their
// outlines. During a drag only the outlines appear. The Live modes paint a fixture black if it has
// no online counterpart; the Offline modes show its colours regardless.
void LivePlanScene::drawFixtures(QPainter *painter)
{
    QPen pen(m_scheme.colour(PlanColourScheme::LiveOutlineRole), 1, Qt::SolidLine);
    // A cosmetic pen stays one device pixel wide at any zoom.
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const bool offline = m_displayMode == FrameWithFixturesOffline || m_displayMode == FixturesOnlyOffline ||
                         m_displayMode == FixturesOnBackgroundOffline;
    const QPaintDevice *device = painter->device();
    const QSizeF view = device ? QSizeF(device->width(), device->height()) : QSizeF();

    if (!m_dragging && Archive::defaultDatabaseId() >= 0 && Archive::getArray(ShowObjects::FIXTURE_ARRAY_ID)) {
        const PlanVideoSource &video = planVideoSource();
        const double p = ShowValues::currentPixelPitch();
        const FixtureLibrary &library = FixtureLibrary::instance();
        auto it = Archive::ArrayIterator<ShowObjects::Fixture>(Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID));
        while (it.next()) {
            const ShowObjects::Fixture &fixture = *it.current();
            const uint32_t fixtureId = uint32_t(fixture.objectId());
            const FixtureTemplate *t = library.findTemplate(fixture.fixTypeKey);
            // A fixture of a missing type has nothing the engine could have sampled.
            if (!t)
                continue;
            // An online fixture object under the same id means that the fixture is linked.
            const bool linked =
                bool(showObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, int64_t(fixtureId), false));
            const bool black = !offline && !linked;
            // Runs from the last layer down to 0, so layer 0 ends up on top.
            for (int layer = fixture.layerCount(&library) - 1; layer >= 0; --layer) {
                const double h = t->layerHorizontalPixelPitch(layer);
                const double v = t->layerVerticalPixelPitch(layer);
                const bool freePixel = t->layerShape(layer) == FixtureTemplate::Shape_FREE_PIXEL;
                // The fixture's own size for the layer goes first; the template's is used where it
                // has none.
                const QSize pixels = layer < fixture.pixelSize.size() ? fixture.pixelSize[layer]
                                                                       : t->layerPixelSize(layer, std::nullopt);
                // Physical size over the show's pitch gives workspace pixels: 64 pixels at 2.5 mm
                // in a show of 5 mm cover 32. For free pixels this is the size of a single cell.
                const QSizeF drawn = freePixel ? QSizeF(h / p, v / p)
                                               : QSizeF(pixels.width() * h / p, pixels.height() * v / p);
                const PlanVideoSource::ModuleImage module = video.moduleImage(fixtureId, layer);
                // Centres the first fixture pixel in its workspace pixel: at 2.5 mm in a show of 5
                // mm it is 0.5 wide and starts at 0.25.
                const double a = h != p ? (1 - h / p) / 2 : 0;
                const double b = v != p ? (1 - v / p) / 2 : 0;
                painter->save();
                painter->translate(module.sourceX + a, module.sourceY + b);
                // Half a fixture pixel, so the turn is about the first pixel's centre, 0.25 + 0.25
                // = 0.5 in the example above. Without the shift there and back it would turn about
                // the corner.
                const QPointF pivot(h / (2 * p), v / (2 * p));
                painter->translate(pivot);
                painter->rotate(module.rotation);
                painter->translate(-pivot);

                // Single pixel positions if the layer has them. An empty list means a regular
                // grid, drawn as one image.
                const QVector<QPointF> list = fixture.layerPixels(layer, &library);
                const bool customPixels = !list.isEmpty();
                if (!customPixels) {
                    // Three bytes per pixel, counted in 64 bits so that the product cannot
                    // overflow. With fewer bytes than that nothing is drawn.
                    const qint64 needed = qint64(module.width) * module.height * 3;
                    if (black) {
                        painter->fillRect(QRectF(QPointF(0, 0), drawn), Qt::black);
                    } else if (module.width > 0 && module.height > 0 && module.bytes.size() >= needed) {
                        // QImage uses the bytes in place without copying, so module has to live
                        // until the image is drawn. The row length is given because the rows are
                        // packed, while Qt would otherwise expect them aligned to four bytes.
                        const QImage image(reinterpret_cast<const uchar *>(module.bytes.constData()), module.width,
                                           module.height, module.width * 3, QImage::Format_RGB888);
                        painter->drawImage(QRectF(QPointF(0, 0), drawn), image);
                    }
                } else if (black || module.bytes.size() >= qint64(list.size()) * 3) {
                    painter->setPen(Qt::NoPen);
                    const double s = fixture.presetLayerScaleFactor(0, layer);
                    const bool mirrored = module.flags != 0;
                    const auto *bytes = reinterpret_cast<const uchar *>(module.bytes.constData());
                    // Positions stretch by s, but cells grow only half as much: s = 2 gives 1.5.
                    const double g = (s - 1) / 2 + 1;
                    const auto cellAt = [&](int i) {
                        QRectF cell(0, 0, drawn.width(), drawn.height());
                        if (s != -1) {
                            // From millimetres to workspace pixels: 30 mm at s = 2 and a pitch of
                            // 5 mm lies at 12. Half of the cell's growth is then taken off, so it
                            // grows about its centre; at 1.5 that is a quarter of its width.
                            const double x = list[i].x() * s / p;
                            cell = QRectF((mirrored ? -x : x) - drawn.width() * (g - 1) / 2,
                                          list[i].y() * s / p - drawn.height() * (g - 1) / 2, drawn.width() * g,
                                          drawn.height() * g);
                        }
                        return cell;
                    };
                    // Every fill is opaque; all cells are of one size.
                    const double grown = s == -1 ? 1 : std::abs(g);
                    // Later cells paint over earlier ones, so those before a cell that fills the
                    // view need no painting. The search is worth it only when zoomed in far enough
                    // for one cell to do that; without a device all are drawn.
                    const int first = device && cellCanCoverView(painter, drawn * grown, view)
                                          ? firstShownCell(list.size(), painter, cellAt, [](int) { return true; })
                                          : 0;
                    // The bytes are read only when not black, and the condition above has then
                    // made sure of three for each cell.
                    for (int i = first; i < list.size(); ++i)
                        painter->fillRect(cellAt(i), black ? QColor(Qt::black)
                                                           : QColor(bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]));
                    painter->setPen(pen);
                }
                painter->restore();
            }
        }
    }
    // The other modes go without outlines, except during a drag, when nothing else marks the
    // fixtures.
    if (m_displayMode == FrameWithFixturesLive || m_displayMode == FrameWithFixturesOffline || m_dragging) {
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(GeometryCache::instance().allFixturesPath());
    }
}

// Starts a drag if the active area may be moved. FixturesOnlyLive shows no frame, so it changes to
// a mode that does until the button is released; the mode is saved first for that.
void LivePlanScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (!m_activeAreaDraggable)
        return;
    m_savedDisplayMode = m_displayMode;
    if (m_displayMode == FixturesOnlyLive) {
        m_displayMode = FrameWithFixturesLive;
        invalidate(sceneRect(), BackgroundLayer);
    }
    m_dragging = true;
    m_lastScenePos = event->scenePos();
    event->accept();
}

// Adds up the mouse steps in scene units. The offset is measured from the stored area, which stays
// unchanged meanwhile.
void LivePlanScene::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QPointF proposed = m_dragOffset + (event->scenePos() - m_lastScenePos);
    m_lastScenePos = event->scenePos();
    const QRect area = activeArea();
    const QSize w = workspaceSize();
    // The area may leave the workspace entirely but no further than touching its edge: 640 wide on
    // a workspace of 1920, its left side stays between -640 and 1920.
    const double left = std::clamp(area.x() + proposed.x(), double(-area.width()), double(w.width()));
    const double top = std::clamp(area.y() + proposed.y(), double(-area.height()), double(w.height()));
    m_dragOffset = QPointF(left - area.x(), top - area.y());
    invalidate(sceneRect(), BackgroundLayer);
    // False marks a step on the way; mouseReleaseEvent() sends true with the final offset. Both
    // are rounded to whole pixels.
    emit activeAreaDragged(m_dragOffset.toPoint(), false);
}

void LivePlanScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *)
{
    if (!m_dragging)
        return;
    // The final offset goes out before it is cleared below; afterwards the frame is drawn at the
    // area the show then holds.
    emit activeAreaDragged(m_dragOffset.toPoint(), true);
    m_dragging = false;
    if (m_displayMode != m_savedDisplayMode) {
        m_displayMode = m_savedDisplayMode;
        invalidate(sceneRect(), BackgroundLayer);
    }
    m_dragOffset = QPointF();
    invalidate(sceneRect(), BackgroundLayer);
}
