/*
 * Paints each kind of plan item in the colours of the scheme, as a normal panel or with live pixel
 * colours from the video source. Every entry point for an item kind first stores the painter's
 * level of detail; the shared helpers multiply sizes by it to decide what is large enough to draw,
 * so they must run after that step. Selection and highlight reach the picture through fillBrush,
 * and labelColour picks a text colour to match. Live drawing replaces the fill and leaves out
 * number and name, so selection then shows only in the outline.
 */
#include "fixture_render_settings.h"

#include "fixture_draw_context.h"
#include "flexi_plan_fixture_item.h"
#include "free_pixel_plan_fixture_item.h"
#include "magnified_fixture.h"
#include "modular_plan_fixture_item.h"
#include "rectangular_plan_fixture_item.h"

#include "kel_app/main/icons/icon_registry.h"
#include "plan_units.h"
#include "plan_video_source.h"
#include "shown_cells.h"
#include "show_objects/fixture_library/fixture_template.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <cmath>

namespace {

constexpr int kRenderLockIconId = 63;
constexpr int kMirrorIconId = 64;

QPen outlinePen(const QBrush &brush, Qt::PenJoinStyle join = Qt::BevelJoin)
{
    // Width 0 makes a cosmetic pen, which stays one device pixel wide at any zoom.
    return QPen(brush, 0, Qt::SolidLine, Qt::SquareCap, join);
}

} // namespace

// The scheme is copied, so a later change to the caller's object shows only after setScheme.
FixtureRenderSettings::FixtureRenderSettings(const PlanColourScheme &scheme)
    : m_lockIcon(Icons::icon(kRenderLockIconId)), m_mirrorIcon(Icons::icon(kMirrorIconId)), m_scheme(scheme)
{
}

void FixtureRenderSettings::takeLevelOfDetail(QPainter *painter)
{
    // Taken from the world transform, this is the number of device pixels per item unit: at a zoom
    // of 2, a length of 5 covers 10 pixels.
    m_levelOfDetail = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
}

bool FixtureRenderSettings::showsLive(const PlanFixtureItem &item) const
{
    // The id is tested before the cast, because -1 would turn into the largest unsigned id.
    return m_liveVideo && item.fixtureId() >= 0 && planVideoSource().isFixtureSlotActive(uint32_t(item.fixtureId()));
}

QBrush FixtureRenderSettings::fillBrush(const PlanFixtureItem &item) const
{
    // The first match wins, so the order is the priority: highlight, group selection, item
    // selection, partial selection. An item that is both selected and highlighted with 1 gets the
    // addressed brush.
    if (item.highlight() == 2)
        return m_scheme.brush(PlanColourScheme::HighlightCandidateRole);
    if (item.highlight() == 1)
        return m_scheme.brush(PlanColourScheme::HighlightAddressedRole);
    if (item.isGroupSelected())
        return m_scheme.brush(PlanColourScheme::GroupSelectedRole);
    if (item.isSelected())
        return m_scheme.brush(PlanColourScheme::SelectedRole);
    if (item.isPartlySelected())
        return m_scheme.brush(PlanColourScheme::PartlySelectedRole);
    return m_scheme.brush(PlanColourScheme::UnselectedRole);
}

QColor FixtureRenderSettings::labelColour(const PlanFixtureItem &item) const
{
    // Free pixels leave the plan background visible around them, so their label must contrast with
    // that and not with the fill. A magnified item can show a layer of any shape and has to be
    // asked for it; the cast relies on the type test just before it.
    const bool freePixel =
        item.type() == PlanFixtureItem::FreePixelType ||
        (item.type() == PlanFixtureItem::MagnifiedType &&
         static_cast<const MagnifiedFixtureItem &>(item).layerShape() == FixtureTemplate::Shape_FREE_PIXEL);
    if (freePixel)
        return m_scheme.textColourForRole(PlanColourScheme::PlanBackgroundRole);
    return m_scheme.textColourOn(fillBrush(item).color());
}

void FixtureRenderSettings::drawRectangular(RectangularPlanFixtureItem &item, QPainter *painter)
{
    takeLevelOfDetail(painter);
    // The name is left out when the panel shows live video.
    if (!drawPanel(item, painter))
        drawNameLabel(item, painter);
}

bool FixtureRenderSettings::drawPanel(RectangularPlanFixtureItem &item, QPainter *painter)
{
    // True tells the caller that the live picture was drawn; number, lock icon and name are then
    // left out.
    if (showsLive(item)) {
        drawPanelBody(item, painter, true);
        return true;
    }
    drawPanelBody(item, painter, false);
    drawNumberLabel(item, item.markerSize(), painter);
    drawLockIcon(item, painter);
    return false;
}

void FixtureRenderSettings::drawPanelBody(RectangularPlanFixtureItem &item, QPainter *painter, bool live)
{
    const QRectF rect = item.boundingRect();
    QBrush outline = m_scheme.brush(PlanColourScheme::OutlineRole);
    if (live) {
        const PlanVideoSource::ModuleImage module =
            planVideoSource().moduleImage(uint32_t(item.fixtureId()), item.layer());
        // Three bytes per pixel are needed, so a layer of 10 by 4 needs 120. The product is
        // widened to qint64 before multiplying, so large sizes do not overflow int. With too few
        // bytes only the outline is drawn.
        const QSize size = item.pixelSize();
        // Only bytes that cover the whole layer are drawn.
        if (size.width() > 0 && size.height() > 0 &&
            module.bytes.size() >= qint64(size.width()) * size.height() * 3) {
            // QImage wraps these bytes without copying them, so `module` must stay alive until
            // drawImage returns. The stride is given because the rows are packed: a width of 5
            // takes 15 bytes, while QImage would otherwise assume rows aligned to 16.
            const QImage image(reinterpret_cast<const uchar *>(module.bytes.constData()), size.width(), size.height(),
                               size.width() * 3, QImage::Format_RGB888);
            painter->drawImage(rect, image);
        }
        // The picture covers the fill colour, so the outline has to show the selection.
        outline = m_scheme.brush(item.isSelected() || item.isGroupSelected() ? PlanColourScheme::LiveSelectedOutlineRole
                                                                              : PlanColourScheme::LiveOutlineRole);
    } else {
        drawPanelBody(item, rect, item.pixelSize(), item.markerSize(), painter);
    }
    painter->setPen(outlinePen(outline, Qt::MiterJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect);
}

void FixtureRenderSettings::drawPanelBody(PlanFixtureItem &item, const QRectF &rect, const QSize &pixels,
                                          double markerSize, QPainter *painter)
{
    const QBrush fill = fillBrush(item);
    painter->fillRect(rect, fill);
    // The corner marker is left out for a layer of a single pixel and when it would be under two
    // device pixels: size 4 is drawn at level of detail 0.5 but not at 0.4.
    if (pixels != QSize(1, 1) && markerSize * m_levelOfDetail >= 2)
        painter->fillRect(QRectF(rect.topLeft(), QSizeF(markerSize, markerSize)), m_scheme.labelColourOn(fill.color()));
    painter->setPen(outlinePen(m_scheme.brush(PlanColourScheme::OutlineRole), Qt::MiterJoin));
    // Without this, drawRect would fill the rectangle with the painter's current brush and cover
    // the panel.
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect);
}

void FixtureRenderSettings::drawNumberLabel(PlanFixtureItem &item, double markerSize, QPainter *painter)
{
    // Held by reference, because drawing prepares the text's layout in place and the item keeps it
    // for the next paint.
    PlanFixtureItem::NumberLabel &label = item.numberLabel();
    // The context's destructor restores pen and transform when this method returns.
    FixtureDrawContext context(painter, item, item.layerRect(), markerSize, m_levelOfDetail);
    context.textColour = labelColour(item);
    context.drawLabel(label.text, label.value, label.pixelSize, label.upright, label.visible);
}

void FixtureRenderSettings::drawNameLabel(RectangularPlanFixtureItem &item, QPainter *painter)
{
    const RectangularPlanFixtureItem::NameLabel &label = item.nameLabel();
    // The limit differs slightly from the number label's: a name of exactly 7 device pixels is
    // still drawn.
    if (!label.fits || label.pixelSize * m_levelOfDetail < 7)
        return;
    QFont font = painter->font();
    font.setPixelSize(std::max(1, label.pixelSize));
    // save and restore also bring back the font, which FixtureDrawContext would leave changed.
    painter->save();
    painter->setFont(font);
    painter->setPen(labelColour(item));
    painter->drawText(item.boundingRect(), Qt::AlignHCenter | Qt::AlignBottom, label.name);
    painter->restore();
}

void FixtureRenderSettings::drawLockIcon(PlanFixtureItem &item, QPainter *painter)
{
    // An item in a group shows no lock icon of its own.
    if (!item.isLocked() || item.groupId() >= 0)
        return;
    const QRectF rect = item.layerRect();
    // The side is capped at 20 device pixels, so at level of detail 2 it is at most 10 item units,
    // and it never exceeds the item's shorter side.
    const double s = std::min({rect.width(), rect.height(), 20 / m_levelOfDetail});
    // Half the diagonal of the icon's square. With the centre this far from the edges, the icon
    // stays within them at any angle: side 10 gives about 7.07.
    const double b = s * std::sqrt(2.0) / 2;
    // A free pixel item has the icon in the middle of its width, others in the left corner.
    const double inset = item.type() == PlanFixtureItem::FreePixelType ? rect.width() / 2 : b;
    const QTransform saved = painter->transform();
    // The origin moves to the icon's centre first, so that undoing the item's rotation turns the
    // icon in place and leaves it upright.
    painter->translate(rect.left() + inset, rect.bottom() - b);
    painter->rotate(-item.itemRotation());
    // The pixmap is requested for the screen's pixel ratio and then tagged with it, which keeps it
    // sharp on dense screens. A painter without a device counts as ratio 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap pixmap = m_lockIcon.pixmap(scaledSize(QSize(16, 16), ratio));
    pixmap.setDevicePixelRatio(ratio);
    // A side below one unit would truncate to 0 and give an empty target.
    const int side = std::max(1, int(s));
    painter->drawPixmap(QRect(-side / 2, -side / 2, side, side), pixmap);
    painter->setTransform(saved);
}

void FixtureRenderSettings::drawModular(ModularPlanFixtureItem &item, QPainter *painter)
{
    takeLevelOfDetail(painter);
    // The single modules appear only in module mode and only while the item or one of its modules
    // is selected; otherwise the item looks like a rectangular one. The module view has no live
    // picture, number, name or lock icon.
    if (item.moduleMode() && (item.isSelected() || item.isGroupSelected() || item.anyModuleSelected())) {
        drawModules(item, painter);
        return;
    }
    if (!drawPanel(item, painter))
        drawNameLabel(item, painter);
}

void FixtureRenderSettings::drawModules(ModularPlanFixtureItem &item, QPainter *painter)
{
    const QRectF rect = item.boundingRect();
    // The frame takes a twentieth of the width on all four sides and the cells share the rest. An
    // item of 100 by 50 with 4 columns and 2 rows has a frame of 5 and cells of 22.5 by 20.
    const double bw = rect.width() / 20;
    const int columns = int(item.columns());
    const int rows = int(item.rows());
    const QSizeF cell((rect.width() - 2 * bw) / columns, (rect.height() - 2 * bw) / rows);
    QVector<QRectF> cells;
    cells.reserve(columns * rows);
    for (int i = 0; i < columns * rows; ++i) {
        // Modules are numbered row by row. In that example module 5 is in column 1 and row 1, so
        // its cell starts at 27.5, 25 from the top left corner.
        const QRectF r(rect.left() + bw + cell.width() * (i % columns), rect.top() + bw + cell.height() * (i / columns),
                       cell.width(), cell.height());
        cells.append(r);
        if (item.isSelected() || item.isModuleSelected(i))
            painter->fillRect(r, m_scheme.brush(PlanColourScheme::SelectedRole));
    }
    painter->setPen(QPen(m_scheme.brush(PlanColourScheme::OutlineRole), bw, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter->setBrush(Qt::NoBrush);
    // A pen draws half its width on each side of the path, so the path moves in by half the frame
    // to keep the stroke inside the item.
    painter->drawRect(rect.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2));
    {
        // The enclosing block ends the context, and so restores pen and transform, before the grid
        // lines are drawn. Marker size 0, as modules have no corner marker.
        FixtureDrawContext context(painter, item, rect, 0, m_levelOfDetail);
        // Unselected modules are not filled, so their numbers must be readable on the plan
        // background.
        context.textColour = m_scheme.textColourForRole(PlanColourScheme::PlanBackgroundRole);
        context.selectedTextColour = m_scheme.textColourForRole(PlanColourScheme::SelectedRole);
        // A local list, because drawLabels prepares the texts in place.
        auto texts = item.moduleTexts();
        context.drawLabels(cells, texts, item.moduleLabelPixelSize(), item.selectedModuleFlags(), item.isSelected());
    }
    painter->setPen(outlinePen(m_scheme.brush(PlanColourScheme::OutlineRole)));
    // Counting from 1 gives only the lines between cells; the frame already closes the outer
    // edges.
    for (int k = 1; k < columns; ++k) {
        const double x = rect.left() + bw + k * cell.width();
        painter->drawLine(QPointF(x, rect.top()), QPointF(x, rect.bottom()));
    }
    for (int k = 1; k < rows; ++k) {
        const double y = rect.top() + bw + k * cell.height();
        painter->drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
    }
}

bool FixtureRenderSettings::drawLivePixels(int fixtureId, int layer, const QVector<QRectF> &cells,
                                           const QSizeF &bounds, QPainter *painter)
{
    if (fixtureId < 0)
        return false;
    const PlanVideoSource::ModuleImage module = planVideoSource().moduleImage(uint32_t(fixtureId), layer);
    // Each cell takes three bytes, so 5 cells need 15. Nothing is painted when there are fewer.
    if (module.bytes.size() < qint64(cells.size()) * 3)
        return false;
    const auto *bytes = reinterpret_cast<const uchar *>(module.bytes.constData());
    // Cell 4 reads bytes 12 to 14 as red, green and blue. The predicate can say true for each
    // cell, since a colour made from three components is opaque.
    for (int i = firstShownCell(cells, painter, [](int) { return true; }, bounds); i < cells.size(); ++i)
        painter->fillRect(cells[i], QColor(bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]));
    return true;
}

void FixtureRenderSettings::drawFlexible(FlexiPlanFixtureItem &item, QPainter *painter)
{
    takeLevelOfDetail(painter);
    const bool live = showsLive(item);
    const QBrush pen = live ? m_scheme.brush(item.isSelected() || item.isGroupSelected()
                                                 ? PlanColourScheme::LiveSelectedOutlineRole
                                                 : PlanColourScheme::LiveOutlineRole)
                            : m_scheme.brush(PlanColourScheme::OutlineRole);
    painter->setPen(outlinePen(pen));
    const QVector<QRectF> cells = item.pixelCells();
    if (live) {
        drawLivePixels(item.fixtureId(), item.layer(), cells, item.boundingRect().size(), painter);
    } else {
        const QBrush fill = fillBrush(item);
        // Disabled comes before current, so a current pixel that is disabled still looks disabled.
        const auto brushOf = [&](int i) {
            if (!item.isPixelEnabled(i))
                return m_scheme.brush(PlanColourScheme::DisabledPixelRole);
            if (i == item.currentPixel())
                return m_scheme.brush(PlanColourScheme::CurrentPixelRole);
            return fill;
        };
        // The cells lie within the item.
        const int first = firstShownCell(
            cells, painter, [&](int i) { return brushOf(i).isOpaque(); }, item.boundingRect().size());
        for (int i = first; i < cells.size(); ++i) {
            // The line to the next pixel is drawn before this cell, which then covers the line's
            // start; the next cell covers its end. Drawing the cells first would leave lines
            // across them.
            if (i + 1 < cells.size())
                painter->drawLine(cells[i].center(), cells[i + 1].center());
            painter->setBrush(brushOf(i));
            painter->drawRect(cells[i]);
        }
        painter->setBrush(Qt::NoBrush);
    }
    drawLockIcon(item, painter);
}

void FixtureRenderSettings::drawFreePixel(FreePixelPlanFixtureItem &item, QPainter *painter)
{
    takeLevelOfDetail(painter);
    const QVector<QRectF> cells =
        freePixelCells(item.positions(), item.pixelSize(), item.isMirrored(), item.scaleFactor());
    drawPixels(item, cells, item.outlinePath(), item.scaleFactor(), item.isMirrored(), item.markedPixel(),
               showsLive(item), painter);
}

void FixtureRenderSettings::drawPixels(PlanFixtureItem &item, const QVector<QRectF> &cells, const QPainterPath &outline,
                                       double scaleFactor, bool mirrored, int markedPixel, bool live, QPainter *painter)
{
    const QBrush pen = live ? m_scheme.brush(item.isSelected() || item.isGroupSelected()
                                                 ? PlanColourScheme::LiveSelectedOutlineRole
                                                 : PlanColourScheme::LiveOutlineRole)
                            : m_scheme.brush(PlanColourScheme::OutlineRole);
    painter->setPen(outlinePen(pen));
    if (live) {
        // Live pixels get no outline path, number, mirror icon or lock icon, as the method returns
        // right after them.
        drawLivePixels(item.fixtureId(), item.layer(), cells, item.boundingRect().size(), painter);
        return;
    }
    // A scale factor of exactly -1 leaves out both the outline and, further down, the mirror icon.
    if (scaleFactor != -1) {
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(outline);
    }
    const QBrush fill = fillBrush(item);
    const QBrush marked(m_scheme.labelColourForRole(PlanColourScheme::PlanBackgroundRole));
    // Returning a reference saves a brush copy per cell; both brushes outlive the lambda.
    const auto brushOf = [&](int i) -> const QBrush & { return i == markedPixel ? marked : fill; };
    const int first = firstShownCell(
        cells, painter, [&](int i) { return brushOf(i).isOpaque(); }, item.boundingRect().size());
    for (int i = first; i < cells.size(); ++i)
        painter->fillRect(cells[i], brushOf(i));
    // Comes after the pixels so that they do not cover the number.
    drawNumberLabel(item, 0, painter);
    const QRectF rect = item.layerRect();
    if (mirrored && scaleFactor != -1) {
        // The mirror icon is a fifth of the shorter side and sits a quarter of the height above
        // the centre, away from the number. In a 100 by 100 rectangle around the origin it is 20
        // wide and starts at (-10, -35).
        const double s = std::min(rect.width(), rect.height()) / 5;
        if (s * m_levelOfDetail >= 7) {
            const QRect target(int(rect.center().x() - s / 2), int(rect.center().y() - s / 2 - rect.height() / 4),
                               std::max(1, int(s)), std::max(1, int(s)));
            m_mirrorIcon.paint(painter, target);
        }
    }
    drawLockIcon(item, painter);
}

void FixtureRenderSettings::drawMagnified(MagnifiedFixtureItem &item, QPainter *painter)
{
    takeLevelOfDetail(painter);
    if (item.layerShape() == FixtureTemplate::Shape_FREE_PIXEL) {
        const FreePixelGeometry &g = item.freePixels();
        // Live is passed as false, so a magnified item keeps its normal colours even while video
        // is running.
        drawPixels(item, freePixelCells(g.positions, g.pixelSize, item.isMirrored(), item.scaleFactor()),
                   g.outlinePath, item.scaleFactor(), item.isMirrored(), g.markedPixel, false, painter);
        return;
    }
    // Layers of other shapes draw nothing.
    if (item.layerShape() != FixtureTemplate::Shape_RECTANGLE && item.layerShape() != FixtureTemplate::Shape_SINGLE_PIXEL)
        return;
    drawPanelBody(item, item.boundingRect(), item.pixelSize(), item.markerSize(), painter);
    drawNumberLabel(item, item.markerSize(), painter);
    drawLockIcon(item, painter);
}
