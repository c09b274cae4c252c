/*
 * Paints the grid widget from cached pixmaps plus overlays drawn anew in paintEvent.
 * paintColumnsToPixmap first brings marked cells up to date in the content and frozen pixmaps;
 * these are copied to the widget, and selection, click cell, cursor, aggregate rows, headers and
 * sort marks follow on top. Values and their repaint and merge marks live in dataCache_, which
 * paintCell reads and partly clears, so the pixmap pass has to come before the overlays that also
 * call paintCell. Header cells keep pixmaps of their own, filled by paintHeaderCell when needed.
 */
#include "spreadsheet/spreadsheet.h"

#include "pylon_core/log/debug_print.h"
#include "spreadsheet/extractor.h"
#include "spreadsheet/extractor_registry.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr uint32_t kCompareMask = VarData::READ_ONLY | VarData::HIDE_VALUE | VarData::AGGREGATE_ROW;

bool ratioDiffers(qreal a, qreal b)
{
    return std::abs(a - b) > 1e-12 * std::max(a, b);
}
} // namespace

QPen Spreadsheet::gridPen() const
{
    return QPen(QBrush(isEnabled() ? style_.grid : style_.gridDisabled), style_.gridWidth, Qt::SolidLine,
                Qt::SquareCap, Qt::BevelJoin);
}

void Spreadsheet::paintCell(QPainter &painter, int x, int y, int w, int h, int column, int row, uint32_t flags)
{
    // The read also clears REPAINT and REFETCH, which is what lets paintColumnsToPixmap skip the
    // cell next time.
    const DataCache::Cell &cell = dataCache_.getCell(static_cast<uint32_t>(column), static_cast<uint32_t>(row),
                                                     DataCache::REPAINT | DataCache::REFETCH);
    if (!cell.value.isEmpty()) {
        const Extractor &extractor = ExtractorRegistry::find(cell.value);
        painter.save();
        // A repeated value in a merged column and a hidden value still need their background,
        // otherwise old pixels would stay in the pixmap.
        if (cell.value.testFlag(VarData::HIDE_VALUE) || (flags & PAINT_REPEATED))
            extractor.paintBackground(painter, x, y, w, h, cell.value, flags, &style_);
        else
            extractor.paint(painter, x, y, w, h, cell.value, flags, &style_);
        painter.restore();
        return;
    }
    uint32_t base = 0;
    if (flags & PAINT_SELECTED)
        base = 2;
    else if (flags & PAINT_DISABLED)
        base = 1;
    else if (flags & PAINT_ALTERNATE)
        base = 3;
    painter.fillRect(x, y, w, h, style_.baseColour(base));
    painter.fillRect(x, y, w, h, QBrush(style_.emptyCell, static_cast<Qt::BrushStyle>(style_.emptyCellBrushStyle)));
}

// Draws columns firstColumn up to, not including, endColumn, with the first of them at x = 0 and
// firstVisibleRow_ at y = 0 of the pixmap. Aggregate rows get just their grid lines here, because
// paintAggregateRows later covers them on the widget.
void Spreadsheet::paintColumnsToPixmap(QPixmap &pixmap, int firstColumn, int endColumn)
{
    QPainter painter(&pixmap);
    painter.setFont(font());
    const QPen pen = gridPen();
    const uint32_t disabled = isEnabled() ? 0u : PAINT_DISABLED;
    const QList<FieldKey> sortKeys = adapter_.sortFields();
    int x = 0;
    for (int c = firstColumn; c < endColumn; ++c) {
        const ColumnData &col = getColumnData(c);
        const int w = col.width;
        // The second flag merges only while the column takes part in the sort, since sorting is
        // what brings equal values next to each other.
        const bool merge = col.columnSpec.is(FieldSpec::MERGE_REPEATS) ||
                           (col.columnSpec.is(FieldSpec::MERGE_REPEATS_WHEN_SORTED) && sortKeys.contains(col.columnSpec.key));
        const uint32_t column = static_cast<uint32_t>(c);
        int y = 0;
        for (int r = firstVisibleRow_; r < endVisibleRow_; ++r, y += rowHeight_) {
            const uint32_t row = static_cast<uint32_t>(r);
            if (isAggregateRow(r)) {
                painter.setPen(pen);
                painter.drawLine(x + w - 1, y, x + w - 1, y + rowHeight_);
                painter.drawLine(x, y, x + w, y);
                continue;
            }
            // An unmarked cell keeps the pixels of an earlier pass; y advances in the loop header,
            // so skipping it does not shift the rows below.
            if (!dataCache_.testState(column, row, DataCache::REPAINT | DataCache::REFETCH))
                continue;
            painter.setPen(pen);
            painter.drawLine(x + w - 1, y, x + w - 1, y + rowHeight_);
            if (r > 0 && merge) {
                // Either mark asks for the same pair to be compared. This branch clears the
                // DIFFERS marks and does not set them: with values 5, 5, 7 the second row loses
                // its mark and is drawn as a repeat, while the third keeps the mark it already
                // had.
                if (dataCache_.testState(column, row, DataCache::CHECK_ABOVE) ||
                    dataCache_.testState(column, row - 1, DataCache::CHECK_BELOW)) {
                    const Variant &above = dataCache_.getCell(column, row - 1, 0).value;
                    const Variant &here = dataCache_.getCell(column, row, 0).value;
                    if (here.equals(above, kCompareMask)) {
                        dataCache_.clearState(column, row, DataCache::DIFFERS_ABOVE);
                        dataCache_.clearState(column, row - 1, DataCache::DIFFERS_BELOW);
                    }
                    dataCache_.clearState(column, row, DataCache::CHECK_ABOVE);
                    dataCache_.clearState(column, row - 1, DataCache::CHECK_BELOW);
                }
                if (!dataCache_.testState(column, row, DataCache::DIFFERS_ABOVE)) {
                    paintCell(painter, x, y, w - 1, rowHeight_, c, r, PAINT_REPEATED | disabled);
                    continue;
                }
            }
            painter.setPen(pen);
            painter.drawLine(x, y, x + w, y);
            // The cell leaves out its top and right pixels, where the grid lines run: an 80 by 20
            // cell paints 79 by 19.
            paintCell(painter, x, y + 1, w - 1, rowHeight_ - 1, c, r, disabled);
        }
        x += w;
    }
}

// Draws the cell from its cached pixmap and then its children one header row lower, side by side
// from the same left edge. The caller sets the clip region.
void Spreadsheet::paintHeaderCell(QPainter &painter, HeaderCell &cell, int x, int y, bool enabled)
{
    const qreal ratio = painter.device()->devicePixelRatioF();
    // Only a missing pixmap or a new device pixel ratio causes a redraw; a changed name, width,
    // font, style or enabled state shows once cell.pixmap has been reset.
    if (cell.pixmap.isNull() || ratioDiffers(cell.pixmap.devicePixelRatioF(), ratio)) {
        cell.pixmap = transparentHeaderPixmap(cell.width, headerRowHeight_, ratio);
        if (!cell.pixmap.isNull()) {
            QPainter p(&cell.pixmap);
            p.setFont(font());
            const int w = cell.width;
            const int h = headerRowHeight_;
            p.fillRect(0, 0, w, h, enabled ? style_.headerBase : style_.headerBaseDisabled);
            p.setPen(gridPen());
            p.drawLine(w - 1, 0, w - 1, h);
            p.drawLine(0, 0, w, 0);
            p.setPen(enabled ? style_.headerText : style_.headerTextDisabled);
            const QString shown = cell.name.section(QChar(0x0008), 0, 0);
            p.drawText(QRect(2, 2, w - 4, h - 4), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        }
    }
    if (!cell.pixmap.isNull())
        painter.drawPixmap(x, y, cell.pixmap);
    int childX = x;
    for (auto &child : cell.children) {
        paintHeaderCell(painter, child.second, childX, y + headerRowHeight_, enabled);
        childX += child.second.width;
    }
}

// Returns a null pixmap for an empty size, which paintHeaderCell tests before drawing. The device
// size is rounded up so that a fractional ratio cuts nothing off: 101 logical pixels at 1.5 give
// 151.5, hence 152.
QPixmap Spreadsheet::transparentHeaderPixmap(int w, int h, qreal ratio)
{
    if (w <= 0 || h <= 0)
        return QPixmap();
    QPixmap pixmap(static_cast<int>(std::ceil(w * ratio)), static_cast<int>(std::ceil(h * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Paints each visible aggregate row straight on the widget as one band across its width, over
// selection and cursor, which paintEvent has drawn before.
void Spreadsheet::paintAggregateRows(QPainter &painter)
{
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    for (int r = firstVisibleRow_; r < endVisibleRow_; ++r) {
        if (!isAggregateRow(r))
            continue;
        const int y = r * rowHeight_ + headerHeight() - yScroll_ + 1;
        painter.fillRect(0, y, width(), rowHeight_, style_.aggregateRowBase);
        if (columnCount() == 0)
            continue;
        const Variant &value = dataCache_.getCell(0, static_cast<uint32_t>(r), 0).value;
        if (value.isEmpty())
            continue;
        const QString text = ExtractorRegistry::find(value).text(value, false);
        if (text.isEmpty())
            continue;
        painter.setFont(bold);
        painter.setPen(style_.aggregateRowText);
        painter.drawText(QRect(1, y, width() - 2, rowHeight_), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter.setFont(font());
    }
}

void Spreadsheet::paintSortMarks(QPainter &painter)
{
    const QList<FieldKey> keys = adapter_.userSortFields();
    if (!showSortMarks_ || keys.isEmpty())
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? style_.headerText : style_.headerTextDisabled);
    // A quarter of the header row, rounded up: 18 pixels give q = 5, so a triangle spans x + w -
    // 15 to x + w - 5.
    const int q = (headerRowHeight_ + 3) / 4;
    const int t = headerRowHeight_ * (headerRowCount_ - 1);
    for (int level = 0; level < std::min(2, static_cast<int>(keys.size())); ++level) {
        const int column = static_cast<int>(dataCache_.columnOf(keys.at(level)));
        if (column < 0 || column >= columnCount())
            continue;
        const int x = columnX(column);
        const int w = columnWidth(column);
        if (column < frozenCount_)
            painter.setClipRect(1, 0, frozenWidth_, headerHeight());
        else
            painter.setClipRect(frozenWidth_ + 1, 0, width() - frozenWidth_, headerHeight());
        auto triangle = [&](int base, int tip) {
            const QPoint points[3] = {QPoint(x + w - 3 * q, base), QPoint(x + w - q, base), QPoint(x + w - 2 * q, tip)};
            painter.drawPolygon(points, 3);
        };
        // The first level shows its direction, tip up for descending and tip down for ascending;
        // the second is told apart by two stacked triangles.
        if (level == 0) {
            if (sortDescending_)
                triangle(t + 2 * q, t + q);
            else
                triangle(t + q, t + 2 * q);
        } else {
            triangle(t + q, t + 2 * q);
            triangle(t + 2 * q, t + 3 * q);
        }
    }
    painter.setClipping(false);
}

// Repaints the whole widget whatever region the event names. The steps must stay in this order, as
// later ones cover earlier ones, and a step that sets a clip has to remove it before the next.
void Spreadsheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int header = headerHeight();
    const int viewHeight = visibleViewHeight();
    const qreal ratio = devicePixelRatioF();
    const bool enabled = isEnabled();

    // 1, 2: cells from the pixmap caches, repainting only what is marked.
    if (!contentPixmap_.isNull()) {
        // The cached pixels were made for another screen scale, so the pixmaps are declared
        // invalid before the visible range is worked out again. contentPixmap_ is tested once more
        // afterwards because it may have changed.
        if (ratioDiffers(contentPixmap_.devicePixelRatioF(), ratio)) {
            pixmapsValid_ = false;
            updateVisibleRange(true);
        }
    }
    if (!contentPixmap_.isNull()) {
        paintColumnsToPixmap(contentPixmap_, frozenCount_ + firstVisibleColumn_, frozenCount_ + endVisibleColumn_);
        // The source rectangle is in device pixels while the shifts are logical: a shift of 10 at
        // ratio 2 starts at 20. The target is moved right by one for the left border.
        const QRect source(QPoint(static_cast<int>(xPixShift_ * ratio), static_cast<int>(yPixShift_ * ratio)),
                           QSize(static_cast<int>((width() - frozenWidth_) * ratio), static_cast<int>(viewHeight * ratio)));
        painter.drawPixmap(QPoint(frozenWidth_ + 1, header), contentPixmap_, source);
    }
    if (frozenCount_ > 0 && !frozenPixmap_.isNull()) {
        paintColumnsToPixmap(frozenPixmap_, 0, frozenCount_);
        const QRect source(QPoint(0, static_cast<int>(yPixShift_ * ratio)),
                           QSize(static_cast<int>(frozenWidth_ * ratio), static_cast<int>(viewHeight * ratio)));
        painter.drawPixmap(QPoint(1, header), frozenPixmap_, source);
    }

    // 3: left border.
    painter.setPen(gridPen());
    painter.drawLine(0, 0, 0, sheetHeight_ + 1);

    // 4: selection beyond the cursor cell.
    if (cursorX_ >= 0 && cursorY_ >= 0 && (extentX_ != 0 || extentY_ != 0)) {
        int firstCol = selectionFirstColumn();
        int lastCol = selectionLastColumn();
        // A selection that starts in the frozen part is cut at the last frozen column: with 2
        // frozen columns, columns 1 to 4 become just column 1.
        const bool frozenStart = firstCol < frozenCount_;
        if (frozenStart)
            lastCol = std::min(lastCol, frozenCount_ - 1);
        else
            painter.setClipRect(frozenWidth_ + 1, header, width() - frozenWidth_, viewHeight);
        const uint32_t base = enabled ? PAINT_SELECTED : (PAINT_SELECTED | PAINT_DISABLED);
        for (int c = firstCol; c <= lastCol; ++c) {
            const int x = columnX(c);
            const int w = columnWidth(c);
            if (!frozenStart && x + w < frozenWidth_)
                continue;
            if (!frozenStart && x > width())
                break;
            for (int r = selectionFirstRow(); r <= selectionLastRow(); ++r) {
                const int y = rowY(r);
                if (isAggregateRow(r) || y + rowHeight_ <= header || y >= height())
                    continue;
                // The mark settled by paintColumnsToPixmap decides whether the value is shown.
                // That method does not clear it for columns that do not merge, so their selected
                // cells show values.
                if (dataCache_.testState(static_cast<uint32_t>(c), static_cast<uint32_t>(r), DataCache::DIFFERS_ABOVE))
                    paintCell(painter, x + 1, y + 1, w - 1, rowHeight_ - 1, c, r, enabled ? PAINT_SELECTED : PAINT_DISABLED);
                else
                    paintCell(painter, x + 1, y, w - 1, rowHeight_, c, r, base | PAINT_REPEATED);
            }
        }
        painter.setClipping(false);
    }

    // 5: the pending click cell.
    if (clickX_ >= 0 && clickY_ >= 0 && clickX_ < columnCount() && clickY_ < static_cast<int>(dataCache_.getNumRows())) {
        if (clickX_ >= frozenCount_)
            painter.setClipRect(frozenWidth_ + 1, header, width() - frozenWidth_, viewHeight);
        paintCell(painter, columnX(clickX_) + 1, rowY(clickY_) + 1, columnWidth(clickX_) - 1, rowHeight_ - 1, clickX_,
                  clickY_, enabled ? PAINT_PRESSED : PAINT_DISABLED);
        painter.setClipping(false);
    }

    // 6: the cursor.
    if (cursorX_ >= 0 && cursorY_ >= 0) {
        if (cursorX_ >= frozenCount_)
            painter.setClipRect(frozenWidth_ + 1, header, width() - frozenWidth_, viewHeight);
        QColor colour;
        if (!enabled)
            colour = style_.cursorDisabled;
        else if (hasFocus())
            colour = cellEditable(cursorX_, cursorY_) ? style_.cursorEditable : style_.cursorReadOnly;
        else
            colour = style_.cursorUnfocused;
        painter.setPen(QPen(QBrush(colour), style_.cursorWidth));
        painter.setBrush(Qt::NoBrush);
        // With a pen one pixel wide drawRect covers one pixel more than the given size, so an 80
        // pixel column gets a 79 pixel frame and its right grid line stays visible.
        painter.drawRect(columnX(cursorX_) + 1, rowY(cursorY_) + 1, columnWidth(cursorX_) - 2, rowHeight_ - 2);
        painter.setClipping(false);
    }

    // 7: aggregate rows.
    paintAggregateRows(painter);

    // 8: headers.
    painter.setFont(font());
    painter.setClipRect(1, 0, frozenWidth_, header);
    for (auto &entry : frozenXOffsetToHeaderLookup_)
        paintHeaderCell(painter, entry.second, entry.first + 1, 0, enabled);
    if (!contentXOffsetToHeaderLookup_.empty() && firstVisibleColumn_ < static_cast<int>(contentColIdxToXOffset_.size())) {
        painter.setClipRect(frozenWidth_ + 1, 0, width() - frozenWidth_, header);
        const int xOffset = contentColIdxToXOffset_[firstVisibleColumn_].xOffset;
        // Finds the last header starting at or before the first visible column: with headers at 0,
        // 100 and 250 and xOffset 150, upper_bound gives 250 and the step back gives 100. A header
        // group can begin left of the first visible column, so looking for an exact match would
        // not do.
        auto iHeader = contentXOffsetToHeaderLookup_.upper_bound(xOffset);
        PYLON_ASSERT(iHeader != contentXOffsetToHeaderLookup_.begin());
        --iHeader;
        PYLON_ASSERT(iHeader != contentXOffsetToHeaderLookup_.end() && iHeader->first <= xOffset);
        for (; iHeader != contentXOffsetToHeaderLookup_.end(); ++iHeader) {
            // Offsets are unscrolled: with width 500, scroll 100 and 50 frozen pixels, a header at
            // 550 would land at x = 501 and ends the loop.
            if (iHeader->first >= width() + xScroll_ - frozenWidth_)
                break;
            paintHeaderCell(painter, iHeader->second, frozenWidth_ + iHeader->first - xScroll_ + 1, 0, enabled);
        }
    }
    painter.setClipping(false);

    // 9: sort marks.
    paintSortMarks(painter);

    // 10: the area outside the sheet.
    const QBrush background = style_.background.isValid()
                                  ? QBrush(style_.background, static_cast<Qt::BrushStyle>(style_.backgroundBrushStyle))
                                  : palette().window();
    const int pixWidth = contentPixmap_.isNull() ? 0 : static_cast<int>(std::lround(contentPixmap_.width() / contentPixmap_.devicePixelRatioF()));
    const int pixHeight = contentPixmap_.isNull() && frozenPixmap_.isNull()
                              ? 0
                              : static_cast<int>(std::lround((contentPixmap_.isNull() ? frozenPixmap_ : contentPixmap_).height() /
                                                             (contentPixmap_.isNull() ? frozenPixmap_ : contentPixmap_).devicePixelRatioF()));
    // Right end of the cells on the widget: 100 frozen, 300 of pixmap and a shift of 20 give 381.
    const int cellsRight = frozenWidth_ + pixWidth - xPixShift_ + 1;
    if (cellsRight < width()) {
        // Without rows there is no cell pixmap, yet the headers stand: only the header row right
        // of the last header is outside the sheet.
        const int headersRight = std::max(cellsRight, frozenWidth_ + contentWidth_ - xScroll_ + 1);
        painter.fillRect(cellsRight, header, width() - cellsRight, height() - header, background);
        if (headersRight < width())
            painter.fillRect(headersRight, 0, width() - headersRight, header, background);
    }
    const int bottom = pixHeight + header - yPixShift_;
    if (bottom < height()) {
        painter.setPen(gridPen());
        painter.drawLine(0, bottom, frozenWidth_ + contentWidth_ + 1, bottom);
        painter.fillRect(0, bottom + 1, width(), height() - bottom - 1, background);
    }

    // 11: the column drag indicator.
    if (dragCell_) {
        const int e = dragCurrentX_ + dragGrabOffset_;
        int x = e;
        if (!dragHasLeft_ && e < dragCellX_)
            x = dragCellX_;
        if (!dragHasRight_)
            x = std::min(dragCellX_, e);
        // The bar starts dragDepth_ header rows down, so depth 1 with 20 pixel rows begins at y =
        // 20, and its alpha of 200 lets the sheet below show through.
        const int top = dragDepth_ * headerRowHeight_;
        painter.fillRect(x, top, dragCell_->width + 1, sheetHeight_ - top, QColor(255, 128, 128, 200));
    }
}
