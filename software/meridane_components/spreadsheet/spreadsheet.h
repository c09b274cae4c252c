/*
 * Declares a grid widget that paints itself from cached cells and handles its own cursor,
 * selection, cell editing, sorting and header dragging. Fields and their stored widths feed a tree
 * of named column groups, and layout flattens that tree into a column vector and a header-cell map
 * for each of two areas, frozen and scrolling. Geometry queries, painting and mouse handling share
 * that result, so a change of fields, order or width needs a new layout before they agree again.
 * Data changes come in through the DataCacheSubscriber overrides, while size, scroll and cursor
 * changes go out as signals. A cursor cell plus a signed extent holds the selection.
 */
#pragma once

#include "spreadsheet/aggregate_adapter.h"
#include "spreadsheet/column_config.h"
#include "spreadsheet/data_cache.h"
#include "spreadsheet/spreadsheet_style.h"

#include <QPixmap>
#include <QWidget>

#include <climits>
#include <map>
#include <memory>
#include <vector>

class Extractor;
class QMenu;

// A custom-painted grid over a data set, shown through a sorting adapter and a cell
// cache. Cells are painted and edited by the extractor of their value type. It has no
// scroll bars: a surrounding frame follows its size and scroll signals.
class Spreadsheet : public QWidget, public DataCacheSubscriber {
    Q_OBJECT
public:
    using Style = SpreadsheetStyle;

    // One laid-out column.
    struct ColumnData {
        int xOffset = 0;
        int width = 0;
        FieldSpec columnSpec{0xFFFFFFFFu, FieldSpec::MULTI_ROW, -1, 80};
    };

    // One node of the header tree.
    struct ColumnGroup {
        QString name;
        QList<FieldKey> keys;
        // A std::map iterates in key order, so the numeric key decides the order in which sibling
        // groups are visited, whatever their names.
        std::map<uint32_t, ColumnGroup> children;
        bool frozen = false;
        uint32_t order = 0;
    };

    // One painted header cell; children form the next header row, keyed by x offset.
    struct HeaderCell {
        QString name;
        // Stays at -1 until a real width is assigned, so an unfinished cell can be told from one
        // that is zero wide.
        int width = -1;
        QPixmap pixmap;
        // Points at the enclosing cell by address. Copying a HeaderCell copies its children too,
        // but their parent pointers still refer to the original, so work on cells by reference.
        HeaderCell *parent = nullptr;
        // Siblings need distinct x offsets: a cell of width zero would share its key with the one
        // that follows it.
        std::map<int, HeaderCell> children;
        int visibleColumns = 0;
        // Not owned. It must not be followed after the group tree it points into has been cleared
        // or rebuilt.
        ColumnGroup *group = nullptr;
        int x = 0; // x offset in its area (frozen area or scrolling sheet)
    };

    Spreadsheet(int headerRowCount, bool resizable, bool reorderable, DataSet *dataSet,
                QWidget *parent = nullptr);
    ~Spreadsheet() override;

    void setDataSet(DataSet *dataSet);

    static const Style &style();
    static void setStyle(const Style &style);
    void applySharedStyle();
    const Style &currentStyle() const { return style_; }

    void setDefaultColumnConfig(ColumnConfig *config);
    // Ownership is shared, so one config object can serve several fields and lives until the last
    // holder releases it.
    void setColumnConfig(int fieldKey, std::shared_ptr<ColumnConfig> config);

    void setSort(const QList<FieldKey> &keys);
    QList<FieldKey> sortOrder() const;
    void setSortLevels(int levels);
    int sortLevels() const { return sortLevels_; }
    void sortDescendingByHeader();
    // Whether the last sort chosen from a header runs descending.
    bool sortDescending() const { return sortDescending_; }
    // 0: sort menu on the last header row; 1: sort by clicking a header; 2: none.
    void setSortInteraction(int interaction) { sortInteraction_ = interaction; }
    void setShowSortMarks(bool show);
    // 1: Tab moves along the row, Ctrl+Tab down the column; 0: the reverse.
    void setTabDirection(int direction) { tabDirection_ = direction; }

    void setRowOrder(const QList<uint32_t> &rows);
    void findRows(const std::map<FieldKey, Variant> &criteria, QList<uint32_t> &rows) const;
    QList<QList<Variant>> selectedRowsData() const;

    // Geometry queries.
    int columnCount() const { return frozenCount_ + static_cast<int>(contentColIdxToXOffset_.size()); }
    int frozenColumnCount() const { return frozenCount_; }
    int columnAt(int x) const;
    int columnX(int index) const;
    int columnWidth(int index) const;
    int contentColumnXOffset(int index) const;
    int frozenColumnXOffset(int index) const;
    // The reference points at a stored column record, so copy what you need before anything that
    // can trigger a new layout.
    const ColumnData &getColumnData(int index) const;
    // Row under widget y (may be outside the rows).
    int rowAt(int y) const;
    int rowY(int row) const;
    // Depends on the configured number of header rows, not on how deep the groups nest: 2 rows of
    // 18 pixels give 36.
    int headerHeight() const { return headerRowCount_ * headerRowHeight_; }
    int rowHeight() const { return rowHeight_; }
    int headerRowHeight() const { return headerRowHeight_; }
    int frozenWidth() const { return frozenWidth_; }
    int contentWidth() const { return contentWidth_; }
    int sheetHeight() const { return sheetHeight_; }
    int xScroll() const { return xScroll_; }
    int yScroll() const { return yScroll_; }
    int cursorX() const { return cursorX_; }
    int cursorY() const { return cursorY_; }
    int extentX() const { return extentX_; }
    int extentY() const { return extentY_; }
    QWidget *editor() const { return editor_; }
    const std::map<int, HeaderCell> &frozenHeaders() const { return frozenXOffsetToHeaderLookup_; }
    const std::map<int, HeaderCell> &contentHeaders() const { return contentXOffsetToHeaderLookup_; }
    int fieldWidth(FieldKey key) const;

    AggregateAdapter &adapter() { return adapter_; }
    DataCache &dataCache() { return dataCache_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setXScroll(int x);
    void setYScroll(int y);
    void commitEditor();
    void closeEditor();

signals:
    void adjustXScroll(int x);
    void adjustYScroll(int y);
    void sheetSizeChanged();
    void sheetScrollChanged();
    void cursorMoved(int x, int y, int w, int h);
    void columnsResizedOrReordered();
    void columnResized(int index, int width);

protected:
    // Moves the cursor to a column, clamped to the last one; the row and selection stay.
    void setCursorColumn(int column);

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

    // DataCacheSubscriber
    void fieldsChanged(const QList<FieldSpec> &fields) override;
    void fieldSpecsUpdated(const QList<FieldSpec> &fields) override;
    void rowCountChanged(uint32_t rowCount) override;
    // Column and row are unsigned here while the cursor fields are signed and may be -1. In a
    // mixed comparison -1 turns into 4294967295, so convert first.
    void cellsChanged(uint32_t column, uint32_t row) override;

private:
    struct WidthInfo {
        // Looking up an unknown field with operator[] creates an entry with these defaults: 80
        // pixels wide, and a position of MAX_NUMBER_COLUMNS instead of 0, so it does not claim the
        // first place.
        int width = 80;
        int position = static_cast<int>(MAX_NUMBER_COLUMNS);
    };
    struct NameNode;

    // Column model and layout.
    void insertHeaderPath(FieldKey key, std::map<QString, NameNode> &tree, unsigned level, int position, bool frozen);
    // The source tree is keyed by name and so iterates alphabetically; the target is keyed by
    // number, which lets columns follow an order unrelated to their names.
    void copyColumnGroups(std::map<QString, NameNode> &from, std::map<uint32_t, ColumnGroup> &to);
    void layoutColumns();
    int layoutColumnGroup(std::map<int, HeaderCell> &lookup, HeaderCell *parent, int x, ColumnGroup &group,
                          std::vector<ColumnData> &columns, QList<FieldKey> &keys);
    bool clampCursor();
    void ensureCursorVisible();
    // Takes a change in width, not a target width, so a drag must pass only the movement since its
    // previous step or earlier movement would be counted twice.
    void resizeColumnBy(HeaderCell *cell, int difference);
    std::vector<ColumnData> &columnsOfArea(bool frozen) { return frozen ? frozenColIdxToXOffset_ : contentColIdxToXOffset_; }
    // Frozen columns ignore scrolling. With frozenWidth_ 100 and xScroll_ 80, content x 250 lands
    // at 270, but content x 30 lands at 50, inside the frozen area, so content must be clipped
    // there or covered by the frozen columns.
    int areaToWidgetX(int x, bool frozen) const { return frozen ? x : frozenWidth_ + x - xScroll_; }
    HeaderCell *findHeaderCell(const ColumnGroup *group);
    void dropHeaderPixmaps();

    // Visible range and pixmap caches.
    void updateVisibleRange(bool layoutChanged);
    void markVisibleCells();
    int visibleViewHeight() const;

    // Painting.
    void paintColumnsToPixmap(QPixmap &pixmap, int firstColumn, int endColumn);
    void paintCell(QPainter &painter, int x, int y, int w, int h, int column, int row, uint32_t flags);
    void paintHeaderCell(QPainter &painter, HeaderCell &cell, int x, int y, bool enabled);
    void paintAggregateRows(QPainter &painter);
    void paintSortMarks(QPainter &painter);
    QPen gridPen() const;
    static QPixmap transparentHeaderPixmap(int w, int h, qreal ratio);

    // Interaction.
    bool isAggregateRow(int row) const;
    bool cellEditable(int column, int row);
    const Extractor *extractorAt(int column, int row);
    void beginEdit();
    void clearSelectedCells();
    void moveByTab(bool forwards, bool alongRow);
    bool sameGroup(int from, int to) const;
    // Each area counts x from its own zero, so the same offset can name a cell in both header
    // maps; use the returned frozen flag together with sheetX.
    HeaderCell *headerCellAt(const QPoint &pos, bool &frozen, int &sheetX);
    bool resizeEdgeAt(const QPoint &pos, HeaderCell **cell, bool *frozen);
    void startColumnDrag(HeaderCell *cell, bool frozen, int mouseX);
    void swapDraggedCell(bool withRight);
    void sortByHeader(FieldKey key, bool descending);
    void showSortMenu(int column, const QPoint &globalPos);
    void emitCursorMoved();
    // The extent is negative when the selection reaches left of the cursor: cursor 5 with extent
    // -2 covers columns 3 to 5. Both ends are inclusive, so loops need <=, and extent 0 means a
    // single column. With no cursor set the result is -1, which is not a valid index.
    int selectionFirstColumn() const { return std::min(cursorX_, cursorX_ + extentX_); }
    int selectionLastColumn() const { return std::max(cursorX_, cursorX_ + extentX_); }
    // Same rule for rows: cursor 4 with extent 3 covers rows 4 to 7.
    int selectionFirstRow() const { return std::min(cursorY_, cursorY_ + extentY_); }
    int selectionLastRow() const { return std::max(cursorY_, cursorY_ + extentY_); }
    void markSelection(uint32_t bits);
    // The raw pointer refers to a config owned by the sheet's smart pointers, so it should not be
    // kept across a call that replaces configs.
    ColumnConfig *columnConfigFor(FieldKey key) const;

    // Declared before dataCache_, so it is constructed first and destroyed last; keep this order,
    // since the cache sits on top of the adapter.
    AggregateAdapter adapter_;
    DataCache dataCache_;
    QList<FieldSpec> fields_;
    // Keyed by field rather than by column index, so a width stays with its field when columns
    // move.
    std::map<FieldKey, WidthInfo> widthMap_;
    std::map<uint32_t, ColumnGroup> columnMap_;
    std::vector<ColumnData> frozenColIdxToXOffset_;
    std::vector<ColumnData> contentColIdxToXOffset_;
    std::map<int, HeaderCell> frozenXOffsetToHeaderLookup_;
    std::map<int, HeaderCell> contentXOffsetToHeaderLookup_;
    // Two pixmaps are kept because only the content columns shift with xScroll_.
    QPixmap contentPixmap_;
    QPixmap frozenPixmap_;
    // Solely owned and deleted with the sheet, so whatever is stored here must be a heap object
    // with no other owner.
    std::unique_ptr<ColumnConfig> defaultColumnConfig_;
    std::map<int, std::shared_ptr<ColumnConfig>> columnConfigs_;
    int contentWidth_ = 0;
    int sheetHeight_ = 0;
    int frozenWidth_ = 0;
    int frozenCount_ = 0;
    int xScroll_ = 0;
    int yScroll_ = 0;
    int firstVisibleColumn_ = 0;
    int endVisibleColumn_ = 0;
    int firstVisibleRow_ = 0;
    int endVisibleRow_ = 0;
    int xPixShift_ = 0;
    int yPixShift_ = 0;
    bool pixmapsValid_ = false;
    // Both cursor coordinates start at -1, outside the grid, so check them before using them as
    // indexes.
    int cursorX_ = -1;
    int cursorY_ = -1;
    int extentX_ = 0;
    int extentY_ = 0;
    bool selectionDragActive_ = false;
    int clickX_ = -1;
    int clickY_ = -1;
    QWidget *editor_ = nullptr;
    const Extractor *editorExtractor_ = nullptr;
    bool enterSwallowed_ = false;
    bool committing_ = false;
    bool headerInteraction_ = false;
    bool reorderable_ = false;
    // Column resize by dragging a header edge.
    HeaderCell *resizeCell_ = nullptr;
    bool resizeFrozen_ = false;
    int resizeLastX_ = 0;
    // Column reorder by dragging a header cell.
    HeaderCell *dragCell_ = nullptr;
    // Clearing a header map destroys its cells and leaves dragCell_ or resizeCell_ dangling. The
    // groups live in a separate map, so the group pointer can serve to find the new cell through
    // findHeaderCell.
    const ColumnGroup *dragGroup_ = nullptr;
    const ColumnGroup *resizeGroup_ = nullptr;
    bool dragFrozen_ = false;
    int dragCurrentX_ = 0;
    int dragGrabOffset_ = 0;
    // The widest possible int range, so neither bound limits a drag until a real one is set.
    int dragLeftBound_ = INT_MIN;
    int dragRightBound_ = INT_MAX;
    int dragCellX_ = 0;
    bool dragHasLeft_ = false;
    bool dragHasRight_ = false;
    int dragDepth_ = 0;
    // A copy held by value, so changing the shared style does not by itself alter a sheet that
    // already exists.
    Style style_;
    bool showSortMarks_ = true;
    bool sortDescending_ = false;
    int sortLevels_ = 0;
    int sortInteraction_ = 0;
    int sortHeaderKey_ = -1;
    int tabDirection_ = 1;
    int rowHeight_ = 18;
    int headerRowHeight_ = 18;
    int headerRowCount_ = 1;
};
