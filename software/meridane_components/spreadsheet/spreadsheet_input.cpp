/*
 * Turns Qt key, mouse, tooltip and context menu events into cursor moves, cell edits, column
 * layout changes and sorts. The selection is shared state: the cursor cell is one corner, and
 * cursor plus extent gives the opposite one. An edit runs from beginEdit() through commitEditor()
 * to adapter_.setData() as one batch, and accepted cells are marked for refetching. Header
 * gestures are set up on press, applied on move and dropped on release. Since layoutColumns() runs
 * in the middle of such gestures, the header cell is looked up again afterwards by its ColumnGroup
 * pointer.
 */
#include "spreadsheet/spreadsheet.h"

#include "pylon_core/log/debug_print.h"
#include "spreadsheet/extractor.h"
#include "spreadsheet/extractor_registry.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QToolTip>

#include <algorithm>

// ---- helpers ------------------------------------------------------------------------

bool Spreadsheet::sameGroup(int from, int to) const
{
    // The arguments may come in either order, and the columns between them must belong to the
    // group too, so a range never spans a foreign column.
    const int lo = std::min(from, to);
    const int hi = std::max(from, to);
    if (lo < 0 || hi >= columnCount())
        return false;
    // Group -1 means no group, so even sameGroup(c, c) is false for such a column. That is why
    // mousePressEvent() tests for the same column before it asks here.
    const int32_t group = getColumnData(lo).columnSpec.group;
    if (group == -1)
        return false;
    for (int c = lo + 1; c <= hi; ++c)
        if (getColumnData(c).columnSpec.group != group)
            return false;
    return true;
}

// Returns null for a position outside the sheet and for an empty cell, so callers must check the
// result. The extractor comes from the registry by reference and is not owned by the caller.
const Extractor *Spreadsheet::extractorAt(int column, int row)
{
    if (column < 0 || row < 0 || column >= columnCount() || row >= static_cast<int>(dataCache_.getNumRows()))
        return nullptr;
    const Variant &value = dataCache_.getCell(static_cast<uint32_t>(column), static_cast<uint32_t>(row), 0).value;
    if (value.isEmpty())
        return nullptr;
    return &ExtractorRegistry::find(value);
}

// A cell can be locked by its column's spec or by a flag on its own value, and an empty value is
// not editable either. The range check lets callers pass the cursor as it is, including -1 when
// there is no cursor.
bool Spreadsheet::cellEditable(int column, int row)
{
    if (column < 0 || row < 0 || column >= columnCount() || row >= static_cast<int>(dataCache_.getNumRows()))
        return false;
    if (getColumnData(column).columnSpec.is(FieldSpec::READ_ONLY))
        return false;
    const Variant &value = dataCache_.getCell(static_cast<uint32_t>(column), static_cast<uint32_t>(row), 0).value;
    return !value.isEmpty() && !value.testFlag(VarData::READ_ONLY);
}

void Spreadsheet::markSelection(uint32_t bits)
{
    if (cursorX_ < 0 || cursorY_ < 0)
        return;
    // The selection bounds are inclusive while markCells() is given end positions one past the
    // last cell: columns 2 to 4 in row 5 become 2, 5, 5, 6.
    dataCache_.markCells(static_cast<uint32_t>(selectionFirstColumn()), static_cast<uint32_t>(selectionLastColumn() + 1),
                         static_cast<uint32_t>(selectionFirstRow()), static_cast<uint32_t>(selectionLastRow() + 1), bits);
}

// ---- editing ------------------------------------------------------------------------

void Spreadsheet::beginEdit()
{
    // An open editor has to be committed or closed first; until then this call does nothing.
    // moveByTab() relies on that order when it opens the next cell.
    if (editor_ || !cellEditable(cursorX_, cursorY_))
        return;
    enterSwallowed_ = false;
    // Held as a copy, so it does not depend on the cache staying unchanged during the calls below.
    const Variant value = dataCache_.getCell(static_cast<uint32_t>(cursorX_), static_cast<uint32_t>(cursorY_), 0).value;
    editorExtractor_ = &ExtractorRegistry::find(value);
    // Must come before the geometry is worked out, because y is derived from yScroll_ and a scroll
    // made later would leave the editor beside its cell.
    ensureCursorVisible();
    editor_ = editorExtractor_->createEditor(this, value);
    if (editor_) {
        const int x = columnX(cursorX_) + 1;
        const int y = headerHeight() + cursorY_ * rowHeight_ - yScroll_ + 1;
        int c = columnWidth(cursorX_);
        // The cell may run past the widget's right border; the editor then gets just the visible
        // part.
        if (x + c > width())
            c = width() - x;
        const QSize hint = editor_->sizeHint();
        const int hw = hint.width();
        const int hh = hint.height();
        // A popup is a top-level window, so it is placed in screen coordinates. It is shifted left
        // and up to stay within the available area, reserving at least 200 pixels of width.
        // QRect::right() is the last pixel inside, hence the + 1: with right() at 1919 and a hint
        // of 150, x is at most 1720.
        if (editor_->windowType() == Qt::Popup) {
            QPoint global = mapToGlobal(QPoint(x, y));
            QScreen *screen = QGuiApplication::screenAt(global);
            if (screen) {
                const QRect avail = screen->availableGeometry();
                global.setX(std::min(global.x(), avail.right() + 1 - std::max(200, hw)));
                global.setY(std::min(global.y(), avail.bottom() + 1 - hh));
            }
            editor_->move(global);
        } else if (hw > c || hh > rowHeight_) {
            const int X = x - 1;
            int ex;
            int ey = y;
            // An editor larger than its cell opens to the right and down if it fits. If just the
            // height is too much, its bottom is aligned with the row instead: y 301, row height 24
            // and hint height 100 give 225, but never above the header's lower edge.
            if (x + hw < width() && y + hh < height()) {
                ex = x;
            } else if (x + hw < width()) {
                ex = x;
                ey = std::max(headerHeight(), y + rowHeight_ - hh);
            } else {
                // Too wide for the space on the right: the editor's right edge is aligned with the
                // cell's. With x 301, c 80 and hint width 150 it starts at 231 and ends at 381,
                // which is x + c. The left side stops at 0.
                ex = std::max(0, X + c - hw + 1);
                if (y + hh >= height())
                    ey = std::max(headerHeight(), y + rowHeight_ - hh);
            }
            editor_->setGeometry(ex, ey, std::max(hw, c - 1), std::max(hh, rowHeight_ - 1));
        } else {
            editor_->setGeometry(x, y, c - 1, rowHeight_ - 1);
        }
        // Lets eventFilter() see Tab before the editor does, so that it commits and moves on.
        editor_->installEventFilter(this);
        editor_->show();
        editor_->setFocus();
        if (auto *combo = qobject_cast<QComboBox *>(editor_))
            combo->showPopup();
        return;
    }
    // No editor: a click-style value (a boolean) toggles every selected cell.
    Variant clicked;
    if (!editorExtractor_->click(value, clicked))
        return;
    EditBatch batch;
    for (int r = selectionFirstRow(); r <= selectionLastRow(); ++r) {
        RowEdit edit;
        edit.row = static_cast<uint32_t>(r);
        // The new value is computed once from the cursor cell and written to the whole selection,
        // so cells with mixed values end up equal instead of being inverted one by one.
        for (int col = selectionFirstColumn(); col <= selectionLastColumn(); ++col)
            edit.cells.append(CellEdit{getColumnData(col).columnSpec.key, clicked});
        batch.append(edit);
    }
    // Cells are marked for refetching just when the adapter reports success; after a refusal the
    // cached values stay on display.
    if (adapter_.setData(batch)) {
        markSelection(DataCache::REPAINT | DataCache::REFETCH);
        update();
    }
}

// Reads the editor and spreads its result over the whole selection in one batch, then closes the
// editor. The editor is closed whether or not the adapter accepted the data.
void Spreadsheet::commitEditor()
{
    if (!editor_ || committing_)
        return;
    // While this is set, a nested commitEditor() or closeEditor() returns at once, so the editor
    // stays alive even if setData() leads back into this class.
    committing_ = true;
    QWidget *editor = editor_;
    const Variant current = dataCache_.getCell(static_cast<uint32_t>(cursorX_), static_cast<uint32_t>(cursorY_), 0).value;
    // Starts out as the cursor cell's present value, so an extractor that leaves it untouched in
    // readEditor() passes that value on.
    Variant first = current;
    Variant last;
    editorExtractor_->readEditor(editor, first, last);
    const int rows = selectionLastRow() - selectionFirstRow() + 1;
    EditBatch batch;
    // The rows are created first because the loop below goes column by column and adds to them by
    // index. With rows 4 to 6 selected, batch[2] is row 6.
    for (int j = 0; j < rows; ++j) {
        RowEdit edit;
        edit.row = static_cast<uint32_t>(selectionFirstRow() + j);
        batch.append(edit);
    }
    for (int col = selectionFirstColumn(); col <= selectionLastColumn(); ++col) {
        const FieldKey key = getColumnData(col).columnSpec.key;
        for (int j = 0; j < rows; ++j) {
            // Starts from the target cell's own value, which fanValue() receives together with the
            // row's position in the selection. It can thus produce a different result for each row
            // from first and last.
            Variant out = dataCache_.getCell(static_cast<uint32_t>(col), static_cast<uint32_t>(selectionFirstRow() + j), 0).value;
            editorExtractor_->fanValue(static_cast<uint32_t>(j), static_cast<uint32_t>(rows), out, first, last);
            batch[j].cells.append(CellEdit{key, std::move(out)});
        }
    }
    if (adapter_.setData(batch)) {
        markSelection(DataCache::REPAINT | DataCache::REFETCH);
        update();
    }
    // Must be reset before closeEditor(), which would otherwise return without doing anything.
    committing_ = false;
    // Skips the closing if editor_ no longer refers to the editor this commit began with.
    if (editor_ == editor) {
        editor->disconnect(this);
        closeEditor();
    }
    setFocus();
}

// Discards the editor without writing its content; commitEditor() calls this after it has stored
// the data, Escape calls it directly.
void Spreadsheet::closeEditor()
{
    if (!editor_ || committing_)
        return;
    QWidget *editor = editor_;
    // Cleared before the widget is closed, so that a call coming back during close() finds no open
    // editor and returns.
    editor_ = nullptr;
    editorExtractor_ = nullptr;
    // A Return that ends a line edit can travel on to this widget. The flag makes keyPressEvent()
    // consume one Return, which would otherwise open the editor again.
    enterSwallowed_ = qobject_cast<QLineEdit *>(editor) != nullptr;
    // Has to be read before close(), which takes the focus away. Focus returns to the sheet only
    // if the editor or one of its children had it, so another widget the user went to keeps it.
    const bool hadFocus = editor->hasFocus() || editor->isAncestorOf(QApplication::focusWidget());
    editor->blockSignals(true);
    editor->removeEventFilter(this);
    editor->close();
    // The deletion is deferred because this can run while the editor is still handling an event,
    // as when eventFilter() commits on Tab.
    editor->deleteLater();
    if (hadFocus)
        setFocus();
    update();
}

void Spreadsheet::clearSelectedCells()
{
    if (cursorX_ < 0 || cursorY_ < 0)
        return;
    // Clearing is an ordinary edit: an empty Variant for each selected cell, sent as one batch.
    EditBatch batch;
    for (int r = selectionFirstRow(); r <= selectionLastRow(); ++r) {
        RowEdit edit;
        edit.row = static_cast<uint32_t>(r);
        for (int col = selectionFirstColumn(); col <= selectionLastColumn(); ++col)
            edit.cells.append(CellEdit{getColumnData(col).columnSpec.key, Variant()});
        batch.append(edit);
    }
    if (adapter_.setData(batch)) {
        markSelection(DataCache::REPAINT | DataCache::REFETCH);
        update();
    }
    // An open editor would still show the old content, so it is closed without being committed.
    if (editor_) {
        editor_->disconnect(this);
        closeEditor();
    }
    setFocus();
}

// Moves the cursor one cell and opens an editor there. Forwards along a row it wraps from the last
// column to column 0 of the next row; backwards it stops at column 0, and vertical moves stop at
// the first and last row.
void Spreadsheet::moveByTab(bool forwards, bool alongRow)
{
    const int lastColumn = columnCount() - 1;
    const int lastRow = static_cast<int>(dataCache_.getNumRows()) - 1;
    bool moved = false;
    if (alongRow) {
        if (!forwards) {
            if (cursorX_ > 0) {
                --cursorX_;
                moved = true;
            }
        } else if (cursorX_ < lastColumn) {
            ++cursorX_;
            moved = true;
        } else if (cursorY_ < lastRow) {
            // Steps over one aggregate row, so two in succession are not expected. From the last
            // column of row 1 with row 2 an aggregate, the cursor goes to column 0 of row 3, or
            // stays if there is no row 3.
            int next = cursorY_ + 1;
            if (isAggregateRow(next))
                ++next;
            if (next <= lastRow) {
                cursorX_ = 0;
                cursorY_ = next;
                moved = true;
            }
        }
    } else if (!forwards) {
        int next = cursorY_ - 1;
        if (next >= 0 && isAggregateRow(next))
            --next;
        if (next >= 0) {
            cursorY_ = next;
            moved = true;
        }
    } else {
        int next = cursorY_ + 1;
        if (next <= lastRow && isAggregateRow(next))
            ++next;
        if (next <= lastRow) {
            cursorY_ = next;
            moved = true;
        }
    }
    // At the end of the sheet no new editor opens; on the path from eventFilter() the previous one
    // has already been committed.
    if (!moved)
        return;
    ensureCursorVisible();
    emitCursorMoved();
    beginEdit();
}

// ---- events -------------------------------------------------------------------------

bool Spreadsheet::event(QEvent *event)
{
    // Qt sends ShortcutOverride before it tries shortcuts. Accepting it makes the key arrive as a
    // normal key press, so a window shortcut on Delete or an arrow does not take it from the
    // sheet. An editor with the focus is not affected.
    if (event->type() == QEvent::ShortcutOverride && hasFocus()) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Insert:
        case Qt::Key_Delete:
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down:
            event->accept();
            return true;
        default:
            break;
        }
    }
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QPoint pos = help->pos();
        const int column = columnAt(pos.x());
        const int row = rowAt(pos.y());
        // The position may lie in the header, right of the last column or below the last row; the
        // column data must not be read before these are ruled out.
        const bool hasCell = column < columnCount() && pos.y() >= headerHeight() && row >= 0 &&
                             row < static_cast<int>(dataCache_.getNumRows());
        QString text;
        if (hasCell) {
            const FieldKey key = getColumnData(column).columnSpec.key;
            if (ColumnConfig *config = columnConfigFor(key))
                text = config->toolTip(row, static_cast<int>(key));
        }
        if (!text.isEmpty()) {
            QToolTip::showText(help->globalPos(), text, this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

// Handles Tab for the open editor, which would otherwise use it to change the focus.
bool Spreadsheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Qt usually reports Shift+Tab as Key_Backtab, but Tab with the Shift modifier is
            // accepted as well.
            const bool backwards = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            const bool ctrl = (key->modifiers() & Qt::ControlModifier) != 0;
            // With tabDirection_ 1, Tab moves along the row and Ctrl+Tab along the column; with
            // other values the two are exchanged.
            const bool alongRow = (tabDirection_ == 1) ? !ctrl : ctrl;
            // The commit has to come first: it writes to the cells the cursor and extent select
            // now, and moveByTab() cannot open the next editor while this one exists.
            commitEditor();
            moveByTab(!backwards, alongRow);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Escape, Return, Insert, Delete and the arrows are handled here. Other keys may start an edit if
// the cell's extractor agrees, or are ignored so that a parent can use them.
void Spreadsheet::keyPressEvent(QKeyEvent *event)
{
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    switch (event->key()) {
    case Qt::Key_Escape:
        if (!editor_) {
            event->ignore();
            return;
        }
        closeEditor();
        // closeEditor() sets this flag for a line edit, but after Escape no Return is on its way,
        // so the next one must open the editor as usual.
        enterSwallowed_ = false;
        event->accept();
        update();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Consumes the one Return left over from a closed line edit. Other handled keys and a
        // press on a cell clear the flag, so that it does not swallow a later Return.
        if (enterSwallowed_) {
            enterSwallowed_ = false;
            event->accept();
            return;
        }
        Q_FALLTHROUGH();
    case Qt::Key_Insert:
        enterSwallowed_ = false;
        beginEdit();
        event->accept();
        update();
        return;
    case Qt::Key_Delete:
        enterSwallowed_ = false;
        clearSelectedCells();
        event->accept();
        update();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        enterSwallowed_ = false;
        event->accept();
        if (editor_ || cursorX_ < 0 || cursorY_ < 0)
            return;
        const int lastColumn = columnCount() - 1;
        const int lastRow = static_cast<int>(dataCache_.getNumRows()) - 1;
        // Without MULTI_ROW in the cursor's column, Shift+Up and Shift+Down act like the plain
        // keys and collapse the selection.
        const bool multiRow = getColumnData(cursorX_).columnSpec.is(FieldSpec::MULTI_ROW);
        switch (event->key()) {
        case Qt::Key_Left:
            if (!shift) {
                if (cursorX_ > 0)
                    --cursorX_;
                extentX_ = extentY_ = 0;
            } else if (cursorX_ > 0 && sameGroup(cursorX_ - 1, cursorX_)) {
                // With Shift the cursor moves and the extent changes by the opposite amount, so
                // the anchor, cursor plus extent, stays put. From cursor 5 and extent 0,
                // Shift+Left gives 4 and 1: columns 4 and 5 are selected, the anchor is still 5.
                --cursorX_;
                ++extentX_;
            }
            break;
        case Qt::Key_Right:
            if (!shift) {
                if (cursorX_ < lastColumn)
                    ++cursorX_;
                extentX_ = extentY_ = 0;
            } else if (cursorX_ < lastColumn && sameGroup(cursorX_, cursorX_ + 1)) {
                ++cursorX_;
                --extentX_;
            }
            break;
        case Qt::Key_Up:
            if (!shift || !multiRow) {
                if (cursorY_ > 0)
                    --cursorY_;
                extentX_ = extentY_ = 0;
                // The cursor may not rest on an aggregate row. It goes one further up, or to row 1
                // if the aggregate is row 0.
                if (isAggregateRow(cursorY_))
                    cursorY_ = cursorY_ > 0 ? cursorY_ - 1 : 1;
            } else if (cursorY_ > 0) {
                --cursorY_;
                ++extentY_;
                if (isAggregateRow(cursorY_)) {
                    if (cursorY_ > 0) {
                        --cursorY_;
                        ++extentY_;
                    } else {
                        // Row 0 is an aggregate and nothing lies above it, so the step is undone:
                        // the cursor returns to row 1 and the extent to its former value.
                        cursorY_ = 1;
                        --extentY_;
                    }
                }
            }
            break;
        case Qt::Key_Down:
            if (!shift || !multiRow) {
                if (cursorY_ < lastRow)
                    ++cursorY_;
                extentX_ = extentY_ = 0;
                // Skipping downwards needs a row below the aggregate; the assertion states that an
                // aggregate is not the last row.
                if (isAggregateRow(cursorY_)) {
                    ++cursorY_;
                    PYLON_ASSERT(cursorY_ < static_cast<int>(dataCache_.getNumRows()));
                }
            } else if (cursorY_ < lastRow) {
                ++cursorY_;
                --extentY_;
                if (isAggregateRow(cursorY_)) {
                    ++cursorY_;
                    --extentY_;
                    PYLON_ASSERT(cursorY_ < static_cast<int>(dataCache_.getNumRows()));
                }
            }
            break;
        }
        ensureCursorVisible();
        emitCursorMoved();
        update();
        return;
    }
    default:
        break;
    }
    if (!editor_ && cellEditable(cursorX_, cursorY_)) {
        const Variant &value = dataCache_.getCell(static_cast<uint32_t>(cursorX_), static_cast<uint32_t>(cursorY_), 0).value;
        const Extractor &extractor = ExtractorRegistry::find(value);
        // The extractor decides whether this key starts an edit for this kind of value.
        if (extractor.editOnKey(value, *event)) {
            beginEdit();
            // The key went to the sheet, not to the editor just created, so a copy is sent on;
            // otherwise the first typed character would be lost. For a click-style value there is
            // no editor and the key has already done its work.
            if (editor_) {
                QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                               static_cast<ushort>(event->count()));
                // The typed character replaces the selected text in the editor.
                QApplication::sendEvent(editor_, &copy);
            }
            event->accept();
            return;
        }
    }
    event->ignore();
}

// ---- header hit tests ---------------------------------------------------------------

Spreadsheet::HeaderCell *Spreadsheet::headerCellAt(const QPoint &pos, bool &frozen, int &sheetX)
{
    // The frozen area reaches 3 pixels further than it is drawn, so the right edge of its last
    // column can be grabbed from both sides. With frozenWidth_ 200, x 202 still counts as frozen
    // and 203 does not.
    frozen = pos.x() - 3 < frozenWidth_;
    sheetX = frozen ? pos.x() : pos.x() - frozenWidth_ + xScroll_;
    std::map<int, HeaderCell> *level = frozen ? &frozenXOffsetToHeaderLookup_ : &contentXOffsetToHeaderLookup_;
    HeaderCell *cell = nullptr;
    const int headerRow = std::min(headerRowCount_ - 1, std::max(0, pos.y() / headerRowHeight_));
    // Descends one map level per header row. A branch that ends early returns its deepest cell, so
    // a cell without children also answers for the rows below it.
    for (int depth = 0; depth <= headerRow && level && !level->empty(); ++depth) {
        // The maps are keyed by left edge, so the entry before upper_bound() is the last one
        // starting at or left of sheetX: with edges 0, 100 and 250, 120 finds 100. The right edge
        // is not checked, so a position past the last cell still yields that cell.
        auto it = level->upper_bound(sheetX);
        if (it == level->begin())
            break;
        --it;
        cell = &it->second;
        level = &cell->children;
    }
    return cell;
}

// Finds the cell whose right edge lies within 3 pixels of pos. For an edge at 100, positions 100
// to 102 hit the cell on the right and 98 to 99 the one on the left, and both report the left one.
// The output arguments are written only when true is returned.
bool Spreadsheet::resizeEdgeAt(const QPoint &pos, HeaderCell **resized, bool *frozen)
{
    bool isFrozen = false;
    int sheetX = 0;
    HeaderCell *cell = headerCellAt(pos, isFrozen, sheetX);
    if (!cell)
        return false;
    std::map<int, HeaderCell> &siblings = cell->parent ? cell->parent->children
                                          : (isFrozen ? frozenXOffsetToHeaderLookup_ : contentXOffsetToHeaderLookup_);
    auto it = siblings.find(cell->x);
    if (it == siblings.end())
        return false;
    // Near the left edge of a cell that has a left sibling: the sibling is resized.
    if (it != siblings.begin() && std::abs(sheetX - cell->x) < 3) {
        --it;
        *resized = &it->second;
        *frozen = isFrozen;
        return true;
    }
    // Near (or right of) the right edge of the last sibling: the cell itself.
    auto next = std::next(it);
    if (next == siblings.end() && sheetX > cell->x + cell->width - 3) {
        *resized = cell;
        *frozen = isFrozen;
        return true;
    }
    // Near the right edge of a cell before its right sibling.
    if (next != siblings.end() && std::abs(sheetX - next->second.x) < 3) {
        *resized = cell;
        *frozen = isFrozen;
        return true;
    }
    return false;
}

// Searches depth first, the frozen area before the scrolling one, and returns null if the group
// has no header cell. Callers use it to get a current HeaderCell after layoutColumns().
Spreadsheet::HeaderCell *Spreadsheet::findHeaderCell(const ColumnGroup *group)
{
    std::function<HeaderCell *(std::map<int, HeaderCell> &)> search = [&](std::map<int, HeaderCell> &cells) -> HeaderCell * {
        for (auto &entry : cells) {
            if (entry.second.group == group)
                return &entry.second;
            if (HeaderCell *found = search(entry.second.children))
                return found;
        }
        return nullptr;
    };
    if (HeaderCell *c = search(frozenXOffsetToHeaderLookup_))
        return c;
    return search(contentXOffsetToHeaderLookup_);
}

// ---- column resize and reorder ------------------------------------------------------

void Spreadsheet::resizeColumnBy(HeaderCell *cell, int difference)
{
    // The last column under the cell takes the change.
    const bool frozen = resizeFrozen_;
    std::vector<ColumnData> &columns = columnsOfArea(frozen);
    // A header cell may span several columns; the one sharing its right edge is the last of them.
    // The width is changed in widthMap_, limited to the permitted range, and layoutColumns() then
    // applies it.
    const int rightEdge = cell->x + cell->width;
    for (ColumnData &column : columns) {
        if (column.xOffset + column.width == rightEdge) {
            auto it = widthMap_.find(column.columnSpec.key);
            if (it != widthMap_.end())
                it->second.width = std::max(static_cast<int>(FieldSpec::MIN_COLUMN_WIDTH),
                                            std::min(static_cast<int>(FieldSpec::MAX_COLUMN_WIDTH), it->second.width + difference));
            break;
        }
    }
    layoutColumns();
}

// Records the dragged cell and the limits at which it changes places. It is called at the start of
// a drag and again after each swap, since the neighbours are then different.
void Spreadsheet::startColumnDrag(HeaderCell *cell, bool frozen, int mouseX)
{
    // An only child has no sibling to change places with, so the drag is passed up to the nearest
    // ancestor that has one, or to the top level.
    while (cell->parent && cell->parent->children.size() == 1)
        cell = cell->parent;
    dragCell_ = cell;
    dragGroup_ = cell->group;
    dragFrozen_ = frozen;
    dragCurrentX_ = mouseX;
    dragCellX_ = areaToWidgetX(cell->x, frozen);
    dragGrabOffset_ = dragCellX_ - mouseX;
    dragDepth_ = 0;
    for (HeaderCell *p = cell->parent; p; p = p->parent)
        ++dragDepth_;
    std::map<int, HeaderCell> &siblings = cell->parent ? cell->parent->children
                                          : (frozen ? frozenXOffsetToHeaderLookup_ : contentXOffsetToHeaderLookup_);
    auto it = siblings.find(cell->x);
    dragHasLeft_ = it != siblings.begin();
    dragHasRight_ = std::next(it) != siblings.end();
    dragLeftBound_ = INT_MIN;
    if (dragHasLeft_) {
        const int left = areaToWidgetX(std::prev(it)->second.x, frozen);
        // A left neighbour whose start is hidden behind the frozen area sets no limit, so there is
        // no swap with it.
        if (frozen || left >= frozenWidth_)
            dragLeftBound_ = left;
    }
    dragRightBound_ = INT_MAX;
    if (dragHasRight_) {
        const HeaderCell &right = std::next(it)->second;
        // The limit is the neighbour's far edge, so cells swap once the dragged one has passed it
        // entirely. Dragging a cell at 180, 60 wide, past a neighbour 90 wide gives the limit 330
        // and a swap beyond 270. The cell's new place is then 270, so it does not flip back at
        // once.
        dragRightBound_ = areaToWidgetX(right.x + right.width, frozen);
    }
}

// Exchanges the dragged group with its neighbour in the column tree, lays the columns out again
// and continues the drag from the new position.
void Spreadsheet::swapDraggedCell(bool withRight)
{
    HeaderCell *cell = dragCell_;
    std::map<int, HeaderCell> &siblings = cell->parent ? cell->parent->children
                                          : (dragFrozen_ ? frozenXOffsetToHeaderLookup_ : contentXOffsetToHeaderLookup_);
    auto it = siblings.find(cell->x);
    if (withRight) {
        ++it;
        PYLON_ASSERT(it != siblings.end());
    } else {
        PYLON_ASSERT(it != siblings.begin());
        --it;
    }
    const ColumnGroup *other = it->second.group;
    std::map<uint32_t, ColumnGroup> &groups = cell->parent ? cell->parent->group->children : columnMap_;
    const uint32_t a = dragGroup_->order;
    const uint32_t b = other->order;
    // A group's order must equal its key in the map; the swap below depends on it and keeps it so.
    PYLON_TRAP(groups.count(a) == 0 || groups.count(b) == 0);
    // Extracting the nodes changes the keys without copying the groups, so dragGroup_ remains
    // valid for the lookup below. Both must be taken out before either is put back, as each gets
    // the other's key.
    auto nodeA = groups.extract(a);
    auto nodeB = groups.extract(b);
    nodeA.key() = b;
    nodeA.mapped().order = b;
    nodeB.key() = a;
    nodeB.mapped().order = a;
    groups.insert(std::move(nodeA));
    groups.insert(std::move(nodeB));
    const int mouseX = dragCurrentX_;
    layoutColumns();
    HeaderCell *moved = findHeaderCell(dragGroup_);
    PYLON_ASSERT(moved != nullptr);
    const int grab = dragGrabOffset_;
    startColumnDrag(moved, dragFrozen_, mouseX);
    // startColumnDrag() computes the offset from the cell's new resting place. The original one is
    // restored so that the cell keeps its position under the pointer and does not jump.
    dragGrabOffset_ = grab;
    emit columnsResizedOrReordered();
    update();
}

// ---- mouse --------------------------------------------------------------------------

void Spreadsheet::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || editor_)
        return;
    const QPoint pos = event->pos();
    const int header = headerHeight();
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    if (pos.y() >= header && pos.x() < frozenWidth_ + contentWidth_ && pos.y() < sheetHeight_ - yScroll_ && columnCount() > 0) {
        const int row = rowAt(pos.y());
        if (row < 0 || row >= static_cast<int>(dataCache_.getNumRows()) || isAggregateRow(row))
            return;
        const int column = std::min(columnAt(pos.x()), columnCount() - 1);
        if (!shift || cursorX_ < 0) {
            cursorX_ = column;
            cursorY_ = row;
            extentX_ = extentY_ = 0;
        } else {
            // Extending with Shift works only within a column group; a press outside it leaves the
            // selection as it was.
            if (column != cursorX_ && !sameGroup(cursorX_, column))
                return;
            // Here the cursor column stays and the extent reaches to the pressed one: cursor 2 and
            // a Shift press on 5 give extent 3.
            extentX_ = column - cursorX_;
            if (getColumnData(cursorX_).columnSpec.is(FieldSpec::MULTI_ROW)) {
                extentY_ = row - cursorY_;
            } else {
                // Without MULTI_ROW the selection is limited to one row, so it moves to the
                // pressed row as a whole.
                cursorY_ = row;
                extentY_ = 0;
            }
        }
        selectionDragActive_ = getColumnData(cursorX_).columnSpec.is(FieldSpec::MULTI_ROW);
        const Variant &value = dataCache_.getCell(static_cast<uint32_t>(cursorX_), static_cast<uint32_t>(cursorY_), 0).value;
        // Only arms the click; mouseReleaseEvent() carries it out if the button is released over
        // the same cell.
        if (value.testFlag(VarData::CLICKABLE)) {
            clickX_ = cursorX_;
            clickY_ = cursorY_;
        }
        enterSwallowed_ = false;
        update();
        emitCursorMoved();
        return;
    }
    if (pos.y() < header && pos.x() < frozenWidth_ + contentWidth_ + 3 && headerInteraction_) {
        HeaderCell *resized = nullptr;
        bool frozen = false;
        // Resizing is tried before dragging, since near an edge both would apply.
        if (resizeEdgeAt(pos, &resized, &frozen)) {
            resizeCell_ = resized;
            resizeGroup_ = resized->group;
            resizeFrozen_ = frozen;
            resizeLastX_ = pos.x();
            return;
        }
        if (reorderable_) {
            int sheetX = 0;
            HeaderCell *cell = headerCellAt(pos, frozen, sheetX);
            if (cell) {
                startColumnDrag(cell, pos.x() < frozenWidth_, pos.x());
                update();
            }
        }
    }
}

void Spreadsheet::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    const QPoint pos = event->pos();
    if ((event->buttons() & Qt::LeftButton) && !editor_) {
        if (selectionDragActive_ && !(event->modifiers() & Qt::ShiftModifier) && pos.y() >= headerHeight() &&
            pos.y() < height() && cursorX_ >= 0) {
            bool changed = false;
            // The anchor is the fixed end of the selection while the cursor follows the pointer.
            // Pressing on column 3 and dragging to 5 gives cursor 5 and extent -2, so the anchor
            // is still 3.
            const int anchorX = cursorX_ + extentX_;
            const int column = std::max(0, std::min(columnAt(pos.x()), columnCount() - 1));
            if (column != cursorX_ && sameGroup(column, anchorX)) {
                extentX_ = anchorX - column;
                cursorX_ = column;
                changed = true;
            }
            int row = std::min(rowAt(pos.y()), static_cast<int>(dataCache_.getNumRows()) - 1);
            if (row >= 0 && row != cursorY_) {
                bool take = true;
                // Coming from below, an aggregate row is skipped upwards: from cursor 5 with an
                // aggregate at 4, the cursor goes to 3 and the extent grows by 2. In other cases
                // the selection waits until the pointer has left that row.
                if (isAggregateRow(row)) {
                    if (row < cursorY_ && row > 0)
                        --row;
                    else
                        take = false;
                }
                if (take && row != cursorY_) {
                    extentY_ += cursorY_ - row;
                    cursorY_ = row;
                    changed = true;
                }
            }
            // Once the cursor has left the pressed cell this is a selection drag, and returning to
            // the cell does not bring the click back.
            if (clickX_ >= 0 && (clickX_ != cursorX_ || clickY_ != cursorY_)) {
                clickX_ = clickY_ = -1;
                changed = true;
            }
            if (changed) {
                update();
                emitCursorMoved();
            }
            return;
        }
        if (resizeCell_) {
            HeaderCell *cell = resizeCell_;
            std::vector<ColumnData> &columns = columnsOfArea(resizeFrozen_);
            int lastWidth = 0;
            for (const ColumnData &c : columns)
                if (c.xOffset + c.width == cell->x + cell->width)
                    lastWidth = c.width;
            // Only the last column under the cell shrinks, so the others' widths are added to the
            // minimum. For a cell of 300 whose last column is 100, it is MIN_COLUMN_WIDTH + 200.
            const int minimum = static_cast<int>(FieldSpec::MIN_COLUMN_WIDTH) + cell->width - lastWidth;
            const int newWidth = std::min(std::max(pos.x() + cell->width - resizeLastX_, minimum),
                                          static_cast<int>(FieldSpec::MAX_COLUMN_WIDTH));
            const int difference = newWidth - cell->width;
            if (difference != 0) {
                const int oldScroll = xScroll_;
                resizeColumnBy(cell, difference);
                // The layout has changed, so the cell is fetched again by its group; the old
                // pointer must not be used from here on.
                resizeCell_ = findHeaderCell(resizeGroup_);
                // When the sheet got narrower than the scrolled view it scrolls back and
                // the edge moves with it: the pointer follows so it stays on the edge.
                const int scrolledBack = oldScroll - xScroll_;
                if (scrolledBack != 0)
                    QCursor::setPos(mapToGlobal(pos + QPoint(scrolledBack, 0)));
                // Advances by the change applied, not by the pointer's movement. If the pointer
                // moves 30 but the limit allows 10, it must come back 20 before the edge follows
                // again.
                resizeLastX_ += difference + scrolledBack;
                update();
                emit columnsResizedOrReordered();
                // The signal uses a column number over both areas, so scrolling columns are offset
                // by frozenCount_; -1 means that no column ends at the cell's right edge.
                int index = -1;
                if (resizeCell_) {
                    const std::vector<ColumnData> &cols = columnsOfArea(resizeFrozen_);
                    for (size_t i = 0; i < cols.size(); ++i)
                        if (cols[i].xOffset + cols[i].width == resizeCell_->x + resizeCell_->width)
                            index = static_cast<int>(i) + (resizeFrozen_ ? 0 : frozenCount_);
                }
                emit columnResized(index, resizeCell_ ? resizeCell_->width : newWidth);
                emit sheetSizeChanged();
            }
            return;
        }
        if (dragCell_) {
            dragCurrentX_ = pos.x();
            // Adding the grab offset turns the pointer position into the dragged cell's left edge,
            // which is what the limits are compared with.
            const int left = pos.x() + dragGrabOffset_;
            if (left < dragLeftBound_ && dragHasLeft_ && dragLeftBound_ != INT_MIN)
                swapDraggedCell(false);
            else if (dragRightBound_ != INT_MAX && left > dragRightBound_ - dragCell_->width && dragHasRight_)
                swapDraggedCell(true);
            update();
            return;
        }
        return;
    }
    if (event->buttons() == Qt::NoButton) {
        if (pos.y() < headerHeight() && pos.x() < frozenWidth_ + contentWidth_ + 3 && headerInteraction_) {
            HeaderCell *cell = nullptr;
            bool frozen = false;
            if (resizeEdgeAt(pos, &cell, &frozen))
                setCursor(Qt::SplitHCursor);
            else if (reorderable_)
                setCursor(Qt::PointingHandCursor);
            else
                unsetCursor();
        } else {
            unsetCursor();
        }
    }
}

// The reversal is requested before setSort() so that it is in place for that sort. The direction
// is remembered for the next click on the same header.
void Spreadsheet::sortByHeader(FieldKey key, bool descending)
{
    if (descending)
        adapter_.setReverseOnce(true);
    adapter_.setSort({key});
    sortDescending_ = descending;
    update();
}

void Spreadsheet::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // During a release buttons() holds those still pressed, so letting go of another button while
    // the left one is down does not end the gesture.
    if ((event->buttons() & Qt::LeftButton) || editor_)
        return;
    const QPoint pos = event->pos();
    if (clickX_ >= 0 && clickY_ >= 0) {
        const int column = std::min(columnAt(pos.x()), columnCount() - 1);
        const int row = rowAt(pos.y());
        // The click counts only if it ends in the cell where it began and that cell may be edited.
        if (column == clickX_ && row == clickY_ && cellEditable(clickX_, clickY_)) {
            const Variant value = dataCache_.getCell(static_cast<uint32_t>(clickX_), static_cast<uint32_t>(clickY_), 0).value;
            Variant clicked;
            if (ExtractorRegistry::find(value).click(value, clicked)) {
                RowEdit edit;
                edit.row = static_cast<uint32_t>(cursorY_);
                edit.cells.append(CellEdit{getColumnData(cursorX_).columnSpec.key, clicked});
                if (adapter_.setData({edit}))
                    dataCache_.markCells(static_cast<uint32_t>(cursorX_), static_cast<uint32_t>(cursorX_ + 1),
                                         static_cast<uint32_t>(cursorY_), static_cast<uint32_t>(cursorY_ + 1),
                                         DataCache::REPAINT | DataCache::REFETCH);
            }
        }
        clickX_ = clickY_ = -1;
        update();
    }
    selectionDragActive_ = false;
    // A release that ends a column resize is no click on the header: it does not sort.
    const bool endedResize = resizeCell_ || resizeGroup_;
    resizeCell_ = nullptr;
    resizeGroup_ = nullptr;
    if (dragCell_) {
        dragCell_ = nullptr;
        dragGroup_ = nullptr;
        update();
    }
    if (!endedResize && sortInteraction_ == 1 && event->button() == Qt::LeftButton && pos.y() >= 0 &&
        pos.y() < headerHeight() && columnCount() > 0) {
        const int column = columnAt(pos.x());
        if (column < columnCount()) {
            const int key = static_cast<int>(getColumnData(column).columnSpec.key);
            // A second click on the same header reverses an ascending sort, a third makes it
            // ascending again, and another header starts ascending. sortHeaderKey_ is updated
            // afterwards because the comparison needs the previous key.
            sortByHeader(static_cast<FieldKey>(key), key == sortHeaderKey_ && !sortDescending_);
            sortHeaderKey_ = key;
        }
    }
}

// Starts an edit in the cursor cell, which the first press of the double click has set; the row
// under the pointer only serves to rule out empty space and aggregate rows.
void Spreadsheet::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || event->pos().y() < headerHeight())
        return;
    const int row = rowAt(event->pos().y());
    if (row < 0 || row >= static_cast<int>(dataCache_.getNumRows()) || isAggregateRow(row) || cursorX_ < 0)
        return;
    const Variant &value = dataCache_.getCell(static_cast<uint32_t>(cursorX_), static_cast<uint32_t>(cursorY_), 0).value;
    // Qt delivers a double click in place of the second press, so the click is armed here as
    // mousePressEvent() would do it.
    if (value.testFlag(VarData::CLICKABLE) && !editor_) {
        clickX_ = cursorX_;
        clickY_ = cursorY_;
    }
    beginEdit();
}

// ---- context menu and sort menu -----------------------------------------------------

void Spreadsheet::showSortMenu(int column, const QPoint &globalPos)
{
    const FieldSpec &spec = getColumnData(column).columnSpec;
    if (sortInteraction_ != 0 || sortLevels_ == 0 || !spec.is(FieldSpec::SORTABLE))
        return;
    const FieldKey key = spec.key;
    sortHeaderKey_ = static_cast<int>(key);
    const QList<FieldKey> sort = adapter_.userSortFields();
    QMenu menu(this);
    if (!sort.isEmpty() && key == sort.at(0)) {
        menu.addAction(tr("Clear primary sort"), this, [this] {
            // The secondary key, if any, becomes the only one.
            QList<FieldKey> s = adapter_.userSortFields();
            if (!s.isEmpty())
                s.removeFirst();
            adapter_.setSort(s.mid(0, 1));
            update();
        });
    } else {
        menu.addAction(tr("Set primary sort"), this, [this, key] {
            adapter_.setSort({key});
            sortDescending_ = false;
            update();
        });
        // A key that is the current secondary sort can still be cleared when fewer than two levels
        // are allowed; setting a new one needs two.
        if (sortLevels_ >= 2 || (sort.size() >= 2 && key == sort.at(1))) {
            if (sort.size() >= 2 && key == sort.at(1)) {
                menu.addAction(tr("Clear secondary sort"), this, [this] {
                    adapter_.setSort(adapter_.userSortFields().mid(0, 1));
                    update();
                });
            } else {
                menu.addAction(tr("Set secondary sort"), this, [this, key] {
                    QList<FieldKey> s = adapter_.userSortFields().mid(0, 2);
                    // The secondary key has to be at index 1, so a missing primary is filled with
                    // 0: with no sort set, key 7 gives 0, 7.
                    while (s.size() < 2)
                        s.append(0);
                    s[1] = key;
                    adapter_.setSort(s);
                    update();
                });
            }
        }
    }
    if (!menu.isEmpty())
        menu.exec(globalPos);
}

void Spreadsheet::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    int column = -1;
    int row = -1;
    QPoint globalPos = event->globalPos();
    // A menu opened from the keyboard belongs to the cursor cell, not to the pointer, so its
    // position is derived from that cell.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (cursorX_ < 0 || cursorY_ < 0)
            return;
        column = cursorX_;
        row = cursorY_;
        globalPos = mapToGlobal(QPoint(columnX(column) + 4, rowY(row) + 7));
    } else {
        if (columnCount() == 0)
            return;
        const QPoint pos = event->pos();
        column = std::min(columnAt(pos.x()), columnCount() - 1);
        const int lastHeaderTop = (headerRowCount_ - 1) * headerRowHeight_;
        // Only the lowest header row offers the sort menu: with two header rows of 20 pixels, y
        // below 20 is ignored.
        if (pos.y() < lastHeaderTop)
            return;
        if (pos.y() < headerHeight()) {
            showSortMenu(column, globalPos);
            return;
        }
        row = rowAt(pos.y());
        if (row < 0 || row >= static_cast<int>(dataCache_.getNumRows()))
            return;
    }
    const FieldKey key = getColumnData(column).columnSpec.key;
    ColumnConfig *config = columnConfigFor(key);
    if (!config)
        return;
    QMenu menu(this);
    config->addContextActions(row, static_cast<int>(key), &menu);
    // The column's config may add no actions, in which case no empty menu appears.
    if (!menu.isEmpty())
        menu.exec(globalPos);
}
