/*
 * Lays out the grid's columns and rows, keeps its scroll position and cursor in range and
 * maintains the pixmaps behind the visible cells. New fields pass through fieldsChanged, which
 * groups them by header name, and then layoutColumns, which assigns x offsets and tells the cache
 * the column order. Scrolling, resizing and row changes meet in updateVisibleRange, which moves
 * the pixels it can keep and marks the other cells for repaint. Column indexes count the frozen
 * columns first and then the scrolling ones. Offsets of scrolling columns start at 0 after the
 * frozen part.
 */
#include "spreadsheet/spreadsheet.h"

#include "pylon_core/log/debug_print.h"
#include "spreadsheet/extractor.h"
#include "spreadsheet/extractor_registry.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

// A field's name at each header level, before the groups get their display order.
struct Spreadsheet::NameNode {
    // Holds the fields whose header names lead through this node, though the layout reads the keys
    // of the lowest level only.
    QList<FieldKey> keys;
    std::map<QString, NameNode> children;
    bool frozen = false;
    // The smallest order among the node's fields; it becomes the key that sorts the group for
    // display.
    uint32_t order = 0;
};

namespace {
// Lies just above the highest order a frozen group can get: position 10000 * 10000 plus index 9999
// is 100009999. In a map sorted by order, frozen groups therefore come before scrolling ones.
constexpr uint32_t kScrollingBase = 100010000u;

int rowHeightFor(const QFont &font)
{
    // A font 16 pixels high gives rows of 20; one of 12 would give 16 and is raised to 18.
    return std::max(18, QFontMetrics(font).height() + 4);
}
} // namespace

Spreadsheet::Spreadsheet(int headerRowCount, bool resizable, bool reorderable, DataSet *dataSet, QWidget *parent)
    : QWidget(parent), adapter_(&dataCache_), dataCache_(adapter_, *this)
{
    headerInteraction_ = resizable || reorderable;
    reorderable_ = reorderable;
    rowHeight_ = rowHeightFor(font());
    headerRowHeight_ = rowHeight_;
    headerRowCount_ = std::max(1, headerRowCount);
    style_ = style();
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to clear the background first, so painting has to cover every pixel of the
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, mouse moves arrive only while a button is held down.
    if (headerInteraction_)
        setMouseTracking(true);
    // Comes last, so that any callback into the grid finds the row heights and header count
    // already set.
    dataCache_.setDataSet(dataSet);
}

Spreadsheet::~Spreadsheet()
{
    // An open editor must not call back into a half-destroyed grid while Qt deletes
    // the children; the adapter unsubscribes in its own destructor.
    if (editor_) {
        editor_->blockSignals(true);
        editor_->removeEventFilter(this);
        delete editor_;
        editor_ = nullptr;
    }
}

void Spreadsheet::setDataSet(DataSet *dataSet)
{
    // The sort is cleared before the switch, so that keys chosen for the old data set are not
    // applied to the new one.
    adapter_.setSort({});
    sortLevels_ = 0;
    update();
    dataCache_.setDataSet(dataSet);
}

// ---- style --------------------------------------------------------------------------

const Spreadsheet::Style &Spreadsheet::style()
{
    return sharedSpreadsheetStyle();
}

void Spreadsheet::setStyle(const Style &style)
{
    replaceSharedSpreadsheetStyle(style);
    // The style is shared by all grids, so every Spreadsheet in the application refreshes,
    // including this one.
    for (QWidget *w : QApplication::allWidgets())
        if (auto *sheet = qobject_cast<Spreadsheet *>(w))
            sheet->applySharedStyle();
}

// Cells and headers are cached as pixmaps, so update() alone would show the old colours again. All
// cells are marked and the header images dropped first.
void Spreadsheet::applySharedStyle()
{
    style_ = style();
    dataCache_.markCells(0, DataCache::ALL, 0, DataCache::ALL, DataCache::REPAINT);
    dropHeaderPixmaps();
    update();
}

namespace {
// Header cells form a tree, so the nested levels are cleared by recursion.
void dropPixmaps(std::map<int, Spreadsheet::HeaderCell> &cells)
{
    for (auto &entry : cells) {
        entry.second.pixmap = QPixmap();
        dropPixmaps(entry.second.children);
    }
}
} // namespace

void Spreadsheet::dropHeaderPixmaps()
{
    dropPixmaps(frozenXOffsetToHeaderLookup_);
    dropPixmaps(contentXOffsetToHeaderLookup_);
}

// ---- column configurations ----------------------------------------------------------

void Spreadsheet::setDefaultColumnConfig(ColumnConfig *config)
{
    // Takes ownership of config and deletes the previous default.
    defaultColumnConfig_.reset(config);
}

void Spreadsheet::setColumnConfig(int fieldKey, std::shared_ptr<ColumnConfig> config)
{
    columnConfigs_[fieldKey] = std::move(config);
}

// A column's own configuration comes first, then the default. A null pointer stored for a key
// counts as none, and the result is null when no default is set either.
ColumnConfig *Spreadsheet::columnConfigFor(FieldKey key) const
{
    auto it = columnConfigs_.find(static_cast<int>(key));
    if (it != columnConfigs_.end() && it->second)
        return it->second.get();
    return defaultColumnConfig_.get();
}

// ---- sorting and row order ----------------------------------------------------------

void Spreadsheet::setSort(const QList<FieldKey> &keys)
{
    adapter_.setSort(keys);
    sortLevels_ = keys.size();
    update();
}

QList<FieldKey> Spreadsheet::sortOrder() const
{
    return adapter_.userSortFields();
}

// Keeps the leading sort keys when there are too many: with A, B, C and levels 2, A and B remain.
// A larger limit leaves the current sort alone, and a negative one clears it.
void Spreadsheet::setSortLevels(int levels)
{
    QList<FieldKey> keys = adapter_.userSortFields();
    if (keys.size() > levels) {
        keys = keys.mid(0, std::max(0, levels));
        adapter_.setSort(keys);
    }
    sortLevels_ = levels;
    update();
}

void Spreadsheet::sortDescendingByHeader()
{
    // The request for reverse order goes to the adapter first, so that it is in place when setSort
    // runs.
    adapter_.setReverseOnce(true);
    adapter_.setSort({static_cast<FieldKey>(sortHeaderKey_)});
}

void Spreadsheet::setCursorColumn(int column)
{
    // Without columns the clamp below would give 0, an index that does not exist.
    if (columnCount() == 0)
        return;
    cursorX_ = std::max(0, std::min(column, columnCount() - 1));
}

void Spreadsheet::setShowSortMarks(bool show)
{
    showSortMarks_ = show;
    update();
}

void Spreadsheet::setRowOrder(const QList<uint32_t> &rows)
{
    adapter_.setRowOrder(rows);
}

void Spreadsheet::findRows(const std::map<FieldKey, Variant> &criteria, QList<uint32_t> &rows) const
{
    adapter_.findRows(criteria, rows);
}

QList<QList<Variant>> Spreadsheet::selectedRowsData() const
{
    QList<QList<Variant>> out;
    // A negative cursor row means there is no cursor and hence no selection.
    if (cursorY_ < 0)
        return out;
    for (int r = selectionFirstRow(); r <= selectionLastRow(); ++r) {
        QList<Variant> row;
        // Covers every visible column, not just the selected ones, in display order. The result of
        // getData is not tested, so a cell without data still takes its place and later positions
        // do not shift.
        for (int c = 0; c < columnCount(); ++c) {
            Variant v;
            adapter_.getData(static_cast<uint32_t>(r), getColumnData(c).columnSpec.key, v);
            row.append(std::move(v));
        }
        out.append(std::move(row));
    }
    return out;
}

// ---- column model -------------------------------------------------------------------

void Spreadsheet::insertHeaderPath(FieldKey key, std::map<QString, NameNode> &tree, unsigned level, int position,
                                   bool isFrozen)
{
    QString name;
    adapter_.getFieldName(key, name, level);
    const int indexShift = position;
    PYLON_ASSERT(indexShift <= static_cast<int>(MAX_NUMBER_COLUMNS));
    // An existing name keeps its node, so fields that share a name at this level end up under one
    // header.
    auto insertResult = tree.emplace(name, NameNode());
    const uint32_t base = isFrozen ? 0u : kScrollingBase;
    // Sorts by position first and then by the number of names seen so far. A new scrolling name at
    // position 2 that is the second in its tree gets 100010000 + 20000 + 1 = 100030001.
    const uint32_t order = base + static_cast<uint32_t>(position) * 10000u + static_cast<uint32_t>(tree.size()) - 1u;
    NameNode &node = insertResult.first->second;
    if (insertResult.second) {
        node.order = order;
        node.frozen = isFrozen;
    } else {
        // Fields that share a header must be all frozen or all scrolling, since one header cannot
        // span both parts.
        PYLON_ASSERT(insertResult.first->second.frozen == isFrozen);
        node.order = std::min(node.order, order);
    }
    node.keys.append(key);
    // One level is handled per call, down to the last header row, so the tree has exactly
    // headerRowCount_ levels.
    if (static_cast<int>(level) + 1 < headerRowCount_)
        insertHeaderPath(key, node.children, level + 1, position, isFrozen);
}

// Moves from maps sorted by name to maps sorted by order, at every level, so that walking the
// result gives the display order. Two siblings with the same order would fail the assertion.
void Spreadsheet::copyColumnGroups(std::map<QString, NameNode> &from, std::map<uint32_t, ColumnGroup> &to)
{
    for (auto &entry : from) {
        auto iFind = to.find(entry.second.order);
        PYLON_ASSERT(iFind == to.end());
        ColumnGroup &group = to[entry.second.order];
        group.name = entry.first;
        group.keys = entry.second.keys;
        group.frozen = entry.second.frozen;
        group.order = entry.second.order;
        copyColumnGroups(entry.second.children, group.children);
    }
}

void Spreadsheet::fieldsChanged(const QList<FieldSpec> &fields)
{
    PYLON_ASSERT(fields.size() <= static_cast<int>(MAX_NUMBER_COLUMNS));
    fields_ = fields;
    std::map<QString, NameNode> tree;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // Widths and positions outlive a change of fields: a key seen before keeps its own, and
        // only a new key starts from the default width.
        auto entry = widthMap_.find(it->key);
        if (entry == widthMap_.end()) {
            entry = widthMap_.emplace(it->key, WidthInfo()).first;
            entry->second.width = static_cast<int>(it->defaultColumnWidth);
        }
        PYLON_ASSERT((it->defaultColumnWidth >= FieldSpec::MIN_COLUMN_WIDTH) &&
                     (it->defaultColumnWidth <= FieldSpec::MAX_COLUMN_WIDTH));
        insertHeaderPath(it->key, tree, 0, entry->second.position, it->is(FieldSpec::FROZEN));
    }
    // Header cells keep pointers into columnMap_, so the layout that fieldSpecsUpdated triggers
    // must follow to replace them.
    columnMap_.clear();
    copyColumnGroups(tree, columnMap_);
    fieldSpecsUpdated(fields);
}

// Refreshes the specs without regrouping, so the set of keys must be the one columnMap_ was built
// from; a missing key fails an assertion in layoutColumnGroup. The editor closes first because its
// column may move or vanish.
void Spreadsheet::fieldSpecsUpdated(const QList<FieldSpec> &fields)
{
    fields_ = fields;
    closeEditor();
    layoutColumns();
}

// Places one header group at x and returns its width; columns and keys are filled in step. A leaf
// at x 100 with widths 80 and 60 and a hidden field between them gives columns at 100 and 180 and
// returns 140.
int Spreadsheet::layoutColumnGroup(std::map<int, HeaderCell> &lookup, HeaderCell *parent, int x, ColumnGroup &group,
                                   std::vector<ColumnData> &columns, QList<FieldKey> &keys)
{
    // References into a std::map survive later insertions, so the parent pointers set further down
    // stay valid while siblings are added.
    HeaderCell &cell = lookup[x];
    cell.children.clear();
    cell.visibleColumns = 0;
    int width = 0;
    if (!group.children.empty()) {
        for (auto &child : group.children)
            width += layoutColumnGroup(cell.children, &cell, x + width, child.second, columns, keys);
    } else {
        for (FieldKey key : group.keys) {
            auto iCheckVisible = std::find_if(fields_.begin(), fields_.end(),
                                              [key](const FieldSpec &f) { return f.key == key; });
            PYLON_ASSERT(iCheckVisible != fields_.end());
            auto iWidthInfo = widthMap_.find(key);
            PYLON_ASSERT(iWidthInfo != widthMap_.end());
            if (iCheckVisible->is(FieldSpec::HIDDEN))
                continue;
            ColumnData data;
            data.xOffset = x + width;
            data.width = iWidthInfo->second.width;
            data.columnSpec = *iCheckVisible;
            columns.push_back(data);
            keys.append(key);
            ++cell.visibleColumns;
            width += data.width;
        }
    }
    // A group with only hidden fields gets no header. Removing its entry also frees this x for the
    // next sibling, which starts at the same place.
    if (width < 1) {
        lookup.erase(x);
        return 0;
    }
    cell.name = group.name;
    cell.width = width;
    cell.parent = parent;
    cell.group = &group;
    cell.x = x;
    cell.pixmap = QPixmap();
    return width;
}

void Spreadsheet::layoutColumns()
{
    // Must run before the counts below are reset, because it marks the cells by the old column
    // layout.
    markVisibleCells();
    const int visibleColumnCount = static_cast<int>(adapter_.getNumColumns());
    QList<FieldKey> keys;
    frozenXOffsetToHeaderLookup_.clear();
    contentXOffsetToHeaderLookup_.clear();
    frozenColIdxToXOffset_.clear();
    contentColIdxToXOffset_.clear();
    frozenWidth_ = 0;
    frozenCount_ = 0;
    contentWidth_ = 0;
    QList<FieldKey> frozenKeys;
    QList<FieldKey> contentKeys;
    int contentIdx = 0;
    for (auto &entry : columnMap_) {
        ColumnGroup &group = entry.second;
        if (group.frozen) {
            // contentIdx must still be 0 here: a frozen group after a scrolling one would break
            // the rule that frozen columns have the lowest indexes.
            PYLON_TRAP(contentIdx);
            frozenWidth_ += layoutColumnGroup(frozenXOffsetToHeaderLookup_, nullptr, frozenWidth_, group,
                                              frozenColIdxToXOffset_, frozenKeys);
            frozenCount_ = static_cast<int>(frozenColIdxToXOffset_.size());
        } else {
            contentWidth_ += layoutColumnGroup(contentXOffsetToHeaderLookup_, nullptr, contentWidth_, group,
                                               contentColIdxToXOffset_, contentKeys);
            contentIdx = static_cast<int>(contentColIdxToXOffset_.size());
        }
    }
    // The adapter's column count must agree with the number of fields not flagged HIDDEN.
    PYLON_ASSERT(visibleColumnCount == (frozenCount_ + contentIdx));
    keys = frozenKeys + contentKeys;
    // The cache gets its columns in the grid's index order, and only when that order really
    // changed.
    if (keys != dataCache_.columnKeys())
        dataCache_.setColumns(keys);

    // Pixels drawn for the old offsets must not be reused, so the pixmaps are rebuilt from
    // nothing.
    pixmapsValid_ = false;
    updateVisibleRange(true);
    // If the columns have shrunk, the view is pulled back: 500 content plus 100 frozen in a width
    // of 400 allows 200, so a scroll of 300 becomes 200. One extra pixel is tolerated.
    const int maxX = contentWidth_ + frozenWidth_ - width();
    if (maxX + 1 < xScroll_) {
        setXScroll(std::max(0, maxX));
        emit adjustXScroll(xScroll_);
    }
    if (clampCursor())
        emitCursorMoved();
    emit sheetSizeChanged();
    update();
}

// Returns -1 for a key that has never been laid out; a hidden field still reports its width.
int Spreadsheet::fieldWidth(FieldKey key) const
{
    auto it = widthMap_.find(key);
    return it == widthMap_.end() ? -1 : it->second.width;
}

// ---- geometry -----------------------------------------------------------------------

int Spreadsheet::columnAt(int x) const
{
    // Frozen columns do not scroll, so x is compared directly; the count of right edges at or
    // before x is the index.
    if (x < frozenWidth_) {
        int n = 0;
        for (const ColumnData &c : frozenColIdxToXOffset_)
            if (c.xOffset + c.width <= x)
                ++n;
        return n;
    }
    // With no frozen part, widths 80 and 60 and a scroll of 50, x 40 becomes 90 and falls in
    // column 1. To the right of the last column the result equals the number of columns, so
    // callers must check it before using it as an index.
    const int sheetX = x + xScroll_ - frozenWidth_;
    // Columns are laid out left to right: binary search on the right edges.
    auto it = std::upper_bound(contentColIdxToXOffset_.begin(), contentColIdxToXOffset_.end(), sheetX,
                               [](int value, const ColumnData &c) { return value < c.xOffset + c.width; });
    return frozenCount_ + static_cast<int>(it - contentColIdxToXOffset_.begin());
}

int Spreadsheet::contentColumnXOffset(int colIdx) const
{
    PYLON_TRAP(colIdx > static_cast<int>(contentColIdxToXOffset_.size()));
    // One past the last column is allowed and gives the right edge of the content, which
    // updateVisibleRange uses to compute pixmap widths.
    if (colIdx == static_cast<int>(contentColIdxToXOffset_.size())) {
        if (contentColIdxToXOffset_.empty())
            return 0;
        const ColumnData &last = contentColIdxToXOffset_.back();
        return last.xOffset + last.width;
    }
    return contentColIdxToXOffset_[colIdx].xOffset;
}

int Spreadsheet::frozenColumnXOffset(int colIdx) const
{
    PYLON_TRAP(colIdx > static_cast<int>(frozenColIdxToXOffset_.size()));
    if (colIdx == static_cast<int>(frozenColIdxToXOffset_.size()))
        return frozenWidth_;
    return frozenColIdxToXOffset_[colIdx].xOffset;
}

// Takes an index over both parts; at() throws when it is out of range.
const Spreadsheet::ColumnData &Spreadsheet::getColumnData(int index) const
{
    if (index < frozenCount_)
        return frozenColIdxToXOffset_.at(index);
    return contentColIdxToXOffset_.at(index - frozenCount_);
}

// Gives widget coordinates, so the scroll offset applies to scrolling columns only.
int Spreadsheet::columnX(int index) const
{
    if (index < frozenCount_)
        return frozenColIdxToXOffset_.at(index).xOffset;
    return frozenWidth_ + contentColumnXOffset(index - frozenCount_) - xScroll_;
}

int Spreadsheet::columnWidth(int index) const
{
    return getColumnData(index).width;
}

// With a header of 20, rows of 20 and a scroll of 30, y 45 gives 55 / 20 = row 2. In a scrolled
// grid a y inside the header can also yield a row, and the result may lie past the last row, so
// callers must check both.
int Spreadsheet::rowAt(int y) const
{
    const int sheetY = y + yScroll_ - headerHeight();
    return sheetY < 0 ? -1 : sheetY / rowHeight_;
}

int Spreadsheet::rowY(int row) const
{
    return headerHeight() + row * rowHeight_ - yScroll_;
}

int Spreadsheet::visibleViewHeight() const
{
    return std::max(0, height() - headerHeight());
}

QSize Spreadsheet::sizeHint() const
{
    return QSize(contentWidth_ + frozenWidth_ + 1,
                 headerHeight() + static_cast<int>(dataCache_.getNumRows()) * rowHeight_ + 1);
}

QSize Spreadsheet::minimumSizeHint() const
{
    // Leaves room for the frozen columns, at most 80 pixels of content and a single row.
    return QSize(frozenWidth_ + std::min(contentWidth_, 80) + 1, headerHeight() + rowHeight_ + 1);
}

// ---- visible range and pixmaps ------------------------------------------------------

void Spreadsheet::markVisibleCells()
{
    // The stored range describes the current pixmaps; without valid ones it means nothing, and the
    // rebuild marks its cells anyway.
    if (!pixmapsValid_)
        return;
    dataCache_.markCells(0, static_cast<uint32_t>(frozenCount_), static_cast<uint32_t>(firstVisibleRow_),
                         static_cast<uint32_t>(endVisibleRow_), DataCache::REPAINT);
    dataCache_.markCells(static_cast<uint32_t>(frozenCount_ + firstVisibleColumn_),
                         static_cast<uint32_t>(frozenCount_ + endVisibleColumn_),
                         static_cast<uint32_t>(firstVisibleRow_), static_cast<uint32_t>(endVisibleRow_),
                         DataCache::REPAINT);
}

namespace {
QPixmap transparentPixmap(int w, int h, qreal ratio)
{
    if (w <= 0 || h <= 0)
        return QPixmap();
    // Sizes are in device pixels and rounded up: 101 x 20 at a ratio of 1.5 becomes 152 x 30. With
    // the ratio set on the pixmap, painting goes on in logical coordinates.
    QPixmap pixmap(static_cast<int>(std::ceil(w * ratio)), static_cast<int>(std::ceil(h * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}
} // namespace

// Finds the cells in view and makes the pixmaps cover exactly those. Pass true when column offsets
// or widths have changed, because then no old pixel is in the right place.
void Spreadsheet::updateVisibleRange(bool layoutChanged)
{
    const int contentCount = static_cast<int>(contentColIdxToXOffset_.size());
    const int rowCount = static_cast<int>(dataCache_.getNumRows());
    const int viewWidth = std::max(0, width() - frozenWidth_);
    const int viewHeight = visibleViewHeight();

    int first = 0;
    while (first < contentCount && contentColIdxToXOffset_[first].xOffset + contentColIdxToXOffset_[first].width <= xScroll_)
        ++first;
    int end = first;
    while (end < contentCount && contentColIdxToXOffset_[end].xOffset < xScroll_ + viewWidth)
        ++end;
    const int firstRow = std::min(rowCount, yScroll_ / rowHeight_);
    // The extra row covers one cut off at the bottom. With rows of 20, a scroll of 50 and a view
    // of 100, rows 2 to 7 are covered. The end is exclusive, here 8.
    const int endRow = std::min(rowCount, (yScroll_ + viewHeight) / rowHeight_ + 1);

    // Scrolling within the same cells needs no new pixmap; only the shifts at the end change.
    const bool sameRange = pixmapsValid_ && !layoutChanged && first == firstVisibleColumn_ &&
                           end == endVisibleColumn_ && firstRow == firstVisibleRow_ && endRow == endVisibleRow_;
    const int newOriginX = contentColumnXOffset(first);
    const int newOriginY = firstRow * rowHeight_;
    if (!sameRange) {
        const qreal ratio = devicePixelRatioF();
        const int pixWidth = contentColumnXOffset(end) - newOriginX;
        const int pixHeight = (endRow - firstRow) * rowHeight_;
        QPixmap content = transparentPixmap(pixWidth, pixHeight, ratio);
        QPixmap frozen = transparentPixmap(frozenWidth_, pixHeight, ratio);
        const bool reuse = pixmapsValid_ && !layoutChanged;
        if (reuse) {
            // Keep what is still visible: only cells that come into view are painted.
            const int oldOriginX = contentColumnXOffset(firstVisibleColumn_);
            const int oldOriginY = firstVisibleRow_ * rowHeight_;
            if (!content.isNull() && !contentPixmap_.isNull()) {
                QPainter p(&content);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                // Old pixels move by the difference of the origins: going from first row 2 to 5
                // with rows of 20 draws the old pixmap at 40 - 100 = -60, so row 5 lands at the
                // top.
                p.drawPixmap(oldOriginX - newOriginX, oldOriginY - newOriginY, contentPixmap_);
            }
            if (!frozen.isNull() && !frozenPixmap_.isNull()) {
                QPainter p(&frozen);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawPixmap(0, oldOriginY - newOriginY, frozenPixmap_);
            }
        }
        // A cell keeps its pixels only if both its column and its row were in the old range; the
        // others are marked for repaint.
        for (int c = first; c < end; ++c) {
            const bool columnWasIn = reuse && c >= firstVisibleColumn_ && c < endVisibleColumn_;
            for (int r = firstRow; r < endRow; ++r) {
                const bool rowWasIn = reuse && r >= firstVisibleRow_ && r < endVisibleRow_;
                if (!columnWasIn || !rowWasIn)
                    dataCache_.markRow(static_cast<uint32_t>(r), static_cast<uint32_t>(frozenCount_ + c),
                                       static_cast<uint32_t>(frozenCount_ + c + 1), DataCache::REPAINT);
            }
        }
        // Frozen columns are always in view, so only the row decides here.
        for (int r = firstRow; r < endRow; ++r) {
            const bool rowWasIn = reuse && r >= firstVisibleRow_ && r < endVisibleRow_;
            if (!rowWasIn && frozenCount_ > 0)
                dataCache_.markRow(static_cast<uint32_t>(r), 0, static_cast<uint32_t>(frozenCount_), DataCache::REPAINT);
        }
        // The members change only now, because the loops above still compare with the old range.
        contentPixmap_ = content;
        frozenPixmap_ = frozen;
        firstVisibleColumn_ = first;
        endVisibleColumn_ = end;
        firstVisibleRow_ = firstRow;
        endVisibleRow_ = endRow;
        pixmapsValid_ = true;
    }
    // The distance from the pixmap's corner to the view's corner: a scroll of 130 with the first
    // column starting at 80 gives 50.
    xPixShift_ = xScroll_ - newOriginX;
    yPixShift_ = yScroll_ - newOriginY;
}

// Takes x as it is, without clamping, and emits no signal; callers see to both.
void Spreadsheet::setXScroll(int x)
{
    if (x == xScroll_)
        return;
    xScroll_ = x;
    updateVisibleRange(false);
    update();
}

void Spreadsheet::setYScroll(int y)
{
    if (y == yScroll_)
        return;
    yScroll_ = y;
    updateVisibleRange(false);
    update();
}

void Spreadsheet::ensureCursorVisible()
{
    if (cursorX_ < 0 || cursorY_ < 0)
        return;
    const int oldX = xScroll_;
    const int oldY = yScroll_;
    // A frozen column is in view at any scroll position, so only the row needs checking for it.
    if (cursorX_ >= frozenCount_) {
        const ColumnData &col = getColumnData(cursorX_);
        const int c = col.xOffset;
        const int w = col.width;
        // For a column at 300 of width 80, with 100 frozen in a widget of 400, the scroll becomes
        // 80 and the column ends at the right edge. A column wider than the view is aligned left
        // instead, so that its start shows.
        const int view = width() - frozenWidth_;
        if (c - xScroll_ < 0)
            setXScroll(c);
        else if (view < c + w - xScroll_)
            setXScroll(w > view ? c : c + w + frozenWidth_ - width());
    }
    // A row above the view moves to just below the header, and one below it moves to the bottom
    // edge.
    const int e = cursorY_ * rowHeight_;
    if (e < yScroll_)
        setYScroll(e);
    else if (e + headerHeight() + rowHeight_ > height() + yScroll_)
        setYScroll(e + headerHeight() + rowHeight_ - height());
    // Emitted once after both directions are settled, and only if something moved.
    if (oldX != xScroll_ || oldY != yScroll_)
        emit sheetScrollChanged();
}

// ---- rows and cells -----------------------------------------------------------------

void Spreadsheet::rowCountChanged(uint32_t rowCount)
{
    closeEditor();
    // The same row numbers may now show other data, so visible cells are marked even if the range
    // stays the same.
    markVisibleCells();
    sheetHeight_ = headerHeight() + static_cast<int>(rowCount) * rowHeight_;
    updateVisibleRange(false);
    // After rows are removed the scroll may point past the end; it is pulled back and the new
    // value announced.
    if (sheetHeight_ - height() < yScroll_) {
        setYScroll(std::max(0, sheetHeight_ - height()));
        emit adjustYScroll(yScroll_);
    }
    if (clampCursor())
        emitCursorMoved();
    emit sheetSizeChanged();
    update();
}

void Spreadsheet::cellsChanged(uint32_t column, uint32_t row)
{
    // Changes caused by the grid's own commit are left out through committing_. The cursor test is
    // needed because getColumnData has no column for -1.
    if (editor_ && !committing_ && cursorX_ >= 0) {
        const bool keep = getColumnData(cursorX_).columnSpec.is(FieldSpec::KEEP_EDITOR);
        const bool allColumns = column == ALL;
        const bool allRows = row == ALL;
        const int c = static_cast<int>(column);
        const int r = static_cast<int>(row);
        const bool columnInside = !allColumns && c >= selectionFirstColumn() && c <= selectionLastColumn();
        const bool rowInside = !allRows && r >= selectionFirstRow() && r <= selectionLastRow();
        bool touches;
        // A change of everything always touches the editor, a change of a whole column does if
        // that column is in the selection, and a change of a whole row likewise.
        if (allColumns && allRows)
            touches = true;
        else if (allRows)
            touches = columnInside;
        else if (allColumns)
            touches = rowInside;
        else
            touches = columnInside || rowInside;
        if (touches && !keep)
            closeEditor();
    }
    update();
}

// Brings the cursor back into the table and drops the selection extent. Returns true if either
// changed, and the caller then emits cursorMoved. With 10 rows, a cursor on row 12 moves to 9;
// without rows or columns it becomes -1, -1.
bool Spreadsheet::clampCursor()
{
    const int oldX = cursorX_;
    const int oldY = cursorY_;
    const bool hadExtent = extentX_ != 0 || extentY_ != 0;
    const int columns = columnCount();
    const int rows = static_cast<int>(dataCache_.getNumRows());
    if (columns == 0 || rows == 0) {
        cursorX_ = -1;
        cursorY_ = -1;
    } else {
        cursorX_ = std::max(0, std::min(cursorX_, columns - 1));
        cursorY_ = std::max(0, std::min(cursorY_, rows - 1));
        // The cursor does not rest on an aggregate row but moves to the row after it, so such a
        // row must never be the last.
        if (isAggregateRow(cursorY_)) {
            ++cursorY_;
            PYLON_TRAP(cursorY_ >= rows);
        }
    }
    extentX_ = 0;
    extentY_ = 0;
    return oldX != cursorX_ || oldY != cursorY_ || hadExtent;
}

bool Spreadsheet::isAggregateRow(int row) const
{
    // Checked before the cast, which would turn a negative row into a huge unsigned one.
    if (row < 0 || row >= static_cast<int>(adapter_.getNumRows()))
        return false;
    return adapter_.isAggregateRow(static_cast<uint32_t>(row));
}

void Spreadsheet::emitCursorMoved()
{
    emit cursorMoved(cursorX_, cursorY_, extentX_, extentY_);
}

// ---- events of the widget's life ---------------------------------------------------

void Spreadsheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new size can bring more columns and rows into view, so the range and the pixmaps are
    // worked out again.
    updateVisibleRange(false);
}

void Spreadsheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Undoes the suspension set in hideEvent, so the adapter is active only while the grid is
    // shown.
    adapter_.setSuspended(false);
}

void Spreadsheet::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    adapter_.setSuspended(true);
}

void Spreadsheet::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        const int h = rowHeightFor(font());
        if (h != rowHeight_) {
            rowHeight_ = h;
            headerRowHeight_ = h;
            // The old pixmaps hold rows of the old height, so they are invalidated before
            // rowCountChanged, which would otherwise reuse them. It is called with the same count
            // to recompute the sheet height and the scroll limit.
            pixmapsValid_ = false;
            dropHeaderPixmaps();
            rowCountChanged(dataCache_.getNumRows());
            // The size hints depend on the row height, so surrounding layouts have to ask for them
            // again.
            updateGeometry();
        }
    } else if (event->type() == QEvent::EnabledChange) {
        // Header images are redrawn only if the enabled and disabled colours differ. Cells are
        // always marked, because their values may be painted differently when disabled.
        if (style_.headerBase != style_.headerBaseDisabled || style_.headerText != style_.headerTextDisabled ||
            style_.grid != style_.gridDisabled)
            dropHeaderPixmaps();
        dataCache_.markCells(0, DataCache::ALL, 0, DataCache::ALL, DataCache::REPAINT);
        update();
    }
}
