// Mouse events travel through the window system layer, as a real pointer's do.
#define QTEST_QPA_MOUSE_HANDLING

#include "spreadsheet/spreadsheet.h"

#include "test_data_set.h"

#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Field keys of the fixture sheet: a frozen name column, then two number columns that
// share a selection group, then a flag column.
constexpr FieldKey kWidgetName = 1;
constexpr FieldKey kLevel = 2;
constexpr FieldKey kOffset = 3;
constexpr FieldKey kOn = 4;

// MULTI_ROW lets a selection grow over several rows. The On column lacks it, so its selection
// stays one row high.
constexpr uint32_t kEditable = FieldSpec::MULTI_ROW | FieldSpec::SORTABLE;

// Shared sheet for the tests below. With the default fields the columns lie at x 0 to 60 (Name,
// frozen), 60 to 130 (Level), 130 to 200 (Offset) and 200 to 250 (On), and y 5 is in the header;
// tests that use raw points rely on these numbers. The sheet is declared after the data set and so
// is destroyed before the data it shows.
class SheetTest : public ::testing::Test {
protected:
    TableDataSet data{{field(kWidgetName, {"Name"}, kEditable | FieldSpec::FROZEN, 60),
                       field(kLevel, {"Level"}, kEditable, 70, 1), field(kOffset, {"Offset"}, kEditable, 70, 1),
                       field(kOn, {"On"}, FieldSpec::SORTABLE, 50)}};
    std::unique_ptr<Spreadsheet> sheet;

    // Tests that change the field list do so before this call, or announce it with a notify
    // afterwards. The sheet starts with the cursor in cell (0, 0).
    void build(int rows, QSize size = QSize(400, 200), int headerRows = 1)
    {
        // Row i holds "Item i", i * 10, 100 + i and a flag that is true on even rows, so a number
        // tells both its row and its column.
        for (int i = 0; i < rows; ++i)
            data.addRow({new StringVarData(QStringLiteral("Item %1").arg(i)), new IntVarData(i * 10),
                         new IntVarData(100 + i), new BoolVarData(i % 2 == 0)});
        sheet.reset(new Spreadsheet(headerRows, true, true, &data));
        sheet->resize(size);
        sheet->show();
        // Exposure must come before painting and input are tested. A failed ASSERT leaves this
        // helper only, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        QApplication::setActiveWindow(sheet.get());
        // Key events are sent to the sheet itself, and it should hold the focus as it would in
        // use.
        sheet->setFocus();
    }

    QPoint cellCentre(int column, int row) const
    {
        // The position is read from the sheet at the moment of the call, so it follows scrolling,
        // resizing and reordering.
        return QPoint(sheet->columnX(column) + sheet->columnWidth(column) / 2, sheet->rowY(row) + sheet->rowHeight() / 2);
    }
    // A point inside the cell but right of any short text.
    QPoint cellBackground(int column, int row) const
    {
        return QPoint(sheet->columnX(column) + sheet->columnWidth(column) - 4, sheet->rowY(row) + sheet->rowHeight() / 2);
    }
    void clickCell(int column, int row, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mouseClick(sheet.get(), Qt::LeftButton, mods, cellCentre(column, row));
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(sheet.get(), static_cast<Qt::Key>(k), mods); }
    QImage grab() { return sheet->grab().toImage(); }
    // Widget points serve directly as image pixels, which holds for a device pixel ratio of 1.
    QColor pixel(const QImage &image, QPoint p) { return image.pixelColor(p); }
    // Reads from the data set, not from the sheet's cache, so it shows what an edit really stored.
    // The cell must hold an integer.
    int intAt(uint32_t row, FieldKey key) { return data.cell(row, key).as<IntVarData>()->value; }
    // Null when no editor is open and also when the open one is not a line edit.
    QLineEdit *lineEditor() { return qobject_cast<QLineEdit *>(sheet->editor()); }
};

// ---- layout -------------------------------------------------------------------------

TEST_F(SheetTest, LaysOutFrozenColumnsFirstAndHidesHiddenFields)
{
    // Added before the sheet is built; the hidden fifth field must leave the count at four
    // columns.
    data.fields_.push_back(field(9, {"Secret"}, FieldSpec::HIDDEN));
    build(3);
    ASSERT_EQ(sheet->columnCount(), 4);
    EXPECT_EQ(sheet->frozenColumnCount(), 1);
    EXPECT_EQ(sheet->frozenWidth(), 60);
    // The content is what scrolls: 70 + 70 + 50 = 190, without the 60 of the frozen column.
    EXPECT_EQ(sheet->contentWidth(), 190);
    EXPECT_EQ(sheet->getColumnData(1).columnSpec.key, kLevel);
    EXPECT_EQ(sheet->columnX(1), 60);
    // A column owns its left edge but not its right one: x 59 is still Name and x 60 is already
    // Level.
    EXPECT_EQ(sheet->columnAt(59), 0);
    EXPECT_EQ(sheet->columnAt(60), 1);
    EXPECT_EQ(sheet->columnAt(1000), 4) << "right of the last column";
    EXPECT_EQ(sheet->cursorX(), 0);
    EXPECT_EQ(sheet->cursorY(), 0);
    // The width is 60 + 190 plus one closing pixel; the height likewise adds one pixel to the
    // header and three rows.
    EXPECT_EQ(sheet->sizeHint(), QSize(251, sheet->headerHeight() + 3 * sheet->rowHeight() + 1));
}

TEST_F(SheetTest, FieldsWithOneTopNameShareAHeaderCellSideBySide)
{
    // Fields 1 and 3 share a top name with field 2 between them, so the columns come out as 1, 3,
    // 2, 4.
    data.fields_ = {field(1, {"Colour", "Red"}), field(2, {"Other", "X"}), field(3, {"Colour", "Green"}),
                    field(4, {QStringLiteral("Colour\bB"), "Blue"})};
    build(2, QSize(500, 200), 2);
    ASSERT_EQ(sheet->contentHeaders().size(), 3u);
    const Spreadsheet::HeaderCell &colour = sheet->contentHeaders().begin()->second;
    EXPECT_EQ(colour.name, "Colour");
    // Two columns of 80 each, the width that these fields get without one of their own.
    EXPECT_EQ(colour.width, 160);
    EXPECT_EQ(colour.children.size(), 2u);
    EXPECT_EQ(sheet->getColumnData(0).columnSpec.key, 1u);
    EXPECT_EQ(sheet->getColumnData(1).columnSpec.key, 3u) << "the group's fields stand together";
    EXPECT_EQ(sheet->getColumnData(2).columnSpec.key, 2u);
    EXPECT_EQ(sheet->getColumnData(3).columnSpec.key, 4u) << "a name after a backspace is another group";
}

TEST_F(SheetTest, EmptyDataSetHasNoCursorAndNoHeaders)
{
    TableDataSet empty;
    // This local sheet hides the fixture's member, which stays null in this test.
    Spreadsheet sheet(1, false, false, &empty);
    EXPECT_EQ(sheet.columnCount(), 0);
    EXPECT_EQ(sheet.cursorX(), -1);
    EXPECT_EQ(sheet.cursorY(), -1);
    EXPECT_TRUE(sheet.contentHeaders().empty());
    // No columns leave just the closing pixel of the width.
    EXPECT_EQ(sheet.sizeHint().width(), 1);
}

TEST_F(SheetTest, WidthsSurviveAFieldThatGoesAndComesBack)
{
    build(2);
    // x 130 is the right edge of Level. Dragging it 20 to the right makes the column 70 + 20 = 90
    // wide.
    QTest::mousePress(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(60 + 70, 5));
    QTest::mouseMove(sheet.get(), QPoint(60 + 90, 5));
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(60 + 90, 5));
    ASSERT_EQ(sheet->fieldWidth(kLevel), 90);
    auto saved = data.fields_;
    // Takes Level out of the list. The sheet learns of it through the notify that follows, not
    // from the change itself.
    data.fields_.erase(data.fields_.begin() + 1);
    data.notifyDataChanged(DataSet::FIELDS_RESET);
    EXPECT_EQ(sheet->columnCount(), 3);
    data.fields_ = saved;
    data.notifyDataChanged(DataSet::FIELDS_RESET);
    // The width is remembered by field key and so outlives the column that showed it.
    EXPECT_EQ(sheet->columnWidth(1), 90);
}

// ---- keyboard -----------------------------------------------------------------------

struct KeyStep {
    int key;
    Qt::KeyboardModifiers mods;
};

// The expected x and y are the cursor; w and h are the signed distance from the cursor to the
// other end of the selection. A cursor at row 3 with h -2 thus selects rows 1 to 3, and 0, 0 is a
// single cell.
struct CursorCase {
    const char *name;
    QPoint start;
    std::vector<KeyStep> keys;
    int x, y, w, h;
};

class CursorKeysTest : public SheetTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(CursorKeysTest, MovesAndExtendsTheSelection)
{
    const CursorCase &c = GetParam();
    build(6);
    clickCell(c.start.x(), c.start.y());
    // Created after the click, so it counts the signals of the keys alone.
    QSignalSpy moved(sheet.get(), &Spreadsheet::cursorMoved);
    for (const KeyStep &k : c.keys)
        key(k.key, k.mods);
    EXPECT_EQ(sheet->cursorX(), c.x);
    EXPECT_EQ(sheet->cursorY(), c.y);
    EXPECT_EQ(sheet->extentX(), c.w);
    EXPECT_EQ(sheet->extentY(), c.h);
    EXPECT_EQ(moved.size(), static_cast<int>(c.keys.size())) << "every arrow reports the cursor, moved or not";
}

const Qt::KeyboardModifiers kNone = Qt::NoModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

// With 4 columns and 6 rows the last cell is (3, 5). Level and Offset share a group, so
// Shift+Right passes from 1 to 2 but not on to the flag column 3. In that column, which has no
// multi-row selection, Shift+Down acts as a plain move. In the last case the cursor goes from (1,
// 2) to (2, 2) and the extent returns to zero.
INSTANTIATE_TEST_SUITE_P(
    Table, CursorKeysTest,
    ::testing::Values(
        CursorCase{"RightDownLeft", {0, 0}, {{Qt::Key_Right, kNone}, {Qt::Key_Down, kNone}, {Qt::Key_Left, kNone}}, 0, 1, 0, 0},
        CursorCase{"StopsAtEdges", {0, 0}, {{Qt::Key_Up, kNone}, {Qt::Key_Left, kNone}}, 0, 0, 0, 0},
        CursorCase{"StopsAtLastCell", {3, 5}, {{Qt::Key_Right, kNone}, {Qt::Key_Down, kNone}}, 3, 5, 0, 0},
        CursorCase{"ShiftRightInsideGroup", {1, 1}, {{Qt::Key_Right, kShift}}, 2, 1, -1, 0},
        CursorCase{"ShiftRightOutOfGroupStays", {2, 1}, {{Qt::Key_Right, kShift}}, 2, 1, 0, 0},
        CursorCase{"ShiftDownExtendsMultiRow", {1, 1}, {{Qt::Key_Down, kShift}, {Qt::Key_Down, kShift}}, 1, 3, 0, -2},
        CursorCase{"ShiftDownWithoutMultiRowMoves", {3, 1}, {{Qt::Key_Down, kShift}}, 3, 2, 0, 0},
        CursorCase{"PlainMoveDropsSelection", {1, 1}, {{Qt::Key_Down, kShift}, {Qt::Key_Right, kNone}}, 2, 2, 0, 0}),
    [](const ::testing::TestParamInfo<CursorCase> &info) { return std::string(info.param.name); });

// ---- mouse selection ----------------------------------------------------------------

TEST_F(SheetTest, ShiftClickSelectsWithinAGroupOnly)
{
    build(6);
    clickCell(1, 1);
    clickCell(2, 4, Qt::ShiftModifier);
    EXPECT_EQ(QPoint(sheet->cursorX(), sheet->cursorY()), QPoint(1, 1));
    // A Shift+click leaves the cursor at (1, 1) and lets the extent reach the clicked cell: 1 + 1
    // = 2 and 1 + 3 = 4. The arrow keys move the cursor instead.
    EXPECT_EQ(QPoint(sheet->extentX(), sheet->extentY()), QPoint(1, 3));

    QSignalSpy moved(sheet.get(), &Spreadsheet::cursorMoved);
    // Column 3 is outside the group of the selection, so cursor and extent must both stay as they
    // are.
    clickCell(3, 5, Qt::ShiftModifier);
    EXPECT_EQ(moved.size(), 0) << "a Shift+click onto another group does nothing at all";
    EXPECT_EQ(QPoint(sheet->extentX(), sheet->extentY()), QPoint(1, 3));
}

TEST_F(SheetTest, DragSelectsRowsInAMultiRowColumn)
{
    build(6);
    QTest::mousePress(sheet.get(), Qt::LeftButton, Qt::NoModifier, cellCentre(1, 1));
    QTest::mouseMove(sheet.get(), cellCentre(2, 3));
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, Qt::NoModifier, cellCentre(2, 3));
    // In a drag the cursor follows the pointer, and the extent points back: 2 - 1 = 1 and 3 - 2 =
    // 1, the pressed cell.
    EXPECT_EQ(QPoint(sheet->cursorX(), sheet->cursorY()), QPoint(2, 3));
    EXPECT_EQ(QPoint(sheet->extentX(), sheet->extentY()), QPoint(-1, -2)) << "the anchor stays at the press";
    const auto rows = sheet->selectedRowsData();
    ASSERT_EQ(rows.size(), 3);
    // The inner index is the sheet column, so 1 is Level of row 1, which is 10. Counting selected
    // columns only would give Offset, which is 101.
    EXPECT_EQ(rows[0][1].as<IntVarData>()->value, 10);
}

// ---- editing ------------------------------------------------------------------------

TEST_F(SheetTest, ReturnOpensTheExtractorEditorAndCommitsTheTypedValue)
{
    build(3);
    clickCell(1, 2);
    key(Qt::Key_Return);
    QLineEdit *edit = lineEditor();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "20");
    // The editor starts one pixel inside the corner of the cell.
    EXPECT_EQ(edit->geometry().topLeft(), QPoint(sheet->columnX(1) + 1, sheet->rowY(2) + 1));
    // The result is 42 and not 2042 because the editor opens with its old text selected, and
    // typing replaces it.
    QTest::keyClicks(edit, "42");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(sheet->editor(), nullptr);
    EXPECT_EQ(intAt(2, kLevel), 42);

    // The Return that closed the line edit (passed on to the sheet) did not reopen it;
    // the next one does.
    key(Qt::Key_Return);
    EXPECT_NE(sheet->editor(), nullptr);
    key(Qt::Key_Escape);
}

TEST_F(SheetTest, TypingADigitOpensTheEditorWithThatDigit)
{
    build(3);
    clickCell(2, 0);
    key(Qt::Key_7);
    QLineEdit *edit = lineEditor();
    ASSERT_NE(edit, nullptr);
    // The digit takes the place of the old text 100 and is not added to it.
    EXPECT_EQ(edit->text(), "7");
    QTest::keyClick(edit, Qt::Key_Escape);
    // Read from the data set: the typed 7 was not stored.
    EXPECT_EQ(intAt(0, kOffset), 100) << "Escape leaves the cell as it was";
}

TEST_F(SheetTest, FanEditSpreadsARangeOverTheSelectedRows)
{
    build(6);
    clickCell(1, 1);
    // Selects rows 1 to 4 of Level, the four rows that the typed range is spread over.
    clickCell(1, 4, Qt::ShiftModifier);
    key(Qt::Key_Return);
    QLineEdit *edit = lineEditor();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, "5>9");
    QTest::keyClick(edit, Qt::Key_Enter);
    // The steps of 4/3 are cut to whole numbers: 5, 6.33, 7.67 and 9 are stored as 5, 6, 7 and 9.
    EXPECT_EQ((QList<int>{intAt(1, kLevel), intAt(2, kLevel), intAt(3, kLevel), intAt(4, kLevel)}),
              (QList<int>{5, 6, 7, 9}));
    ASSERT_EQ(data.edits.size(), 1u) << "one batch for the whole selection";
    // Rows 0 and 5 border the selection on either side and keep their start values.
    EXPECT_EQ(intAt(0, kLevel), 0);
    EXPECT_EQ(intAt(5, kLevel), 50);
}

TEST_F(SheetTest, TabCommitsAndMovesOnAlongTheRow)
{
    build(2);
    clickCell(2, 0);
    key(Qt::Key_Return);
    // The editor is asked for again before each use, since a commit closes it and a move may open
    // another one.
    QTest::keyClicks(lineEditor(), "1");
    QTest::keyClick(lineEditor(), Qt::Key_Tab);
    EXPECT_EQ(intAt(0, kOffset), 1);
    // Tab stores the value first and then goes one column to the right, here from Offset to the
    // flag column.
    EXPECT_EQ(QPoint(sheet->cursorX(), sheet->cursorY()), QPoint(3, 0));
    EXPECT_EQ(sheet->editor(), nullptr) << "a flag cell has no editor";

    clickCell(3, 1);
    clickCell(2, 1);
    key(Qt::Key_Return);
    ASSERT_NE(lineEditor(), nullptr);
    // With Shift the move goes to the left, from Offset to Level in the same row.
    QTest::keyClick(lineEditor(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QPoint(sheet->cursorX(), sheet->cursorY()), QPoint(1, 1));
    ASSERT_NE(lineEditor(), nullptr) << "the next cell opens its editor";
    QTest::keyClick(lineEditor(), Qt::Key_Escape);
}

TEST_F(SheetTest, TabOnTheLastCellCommitsAndStays)
{
    // Without the flag column Offset is the last one, so (2, 1) is the last cell of the two rows.
    data.fields_.pop_back();
    build(2);
    clickCell(2, 1);
    key(Qt::Key_Return);
    QTest::keyClicks(lineEditor(), "8");
    QTest::keyClick(lineEditor(), Qt::Key_Tab);
    EXPECT_EQ(intAt(1, kOffset), 8);
    // The value is stored although there is no next cell, and the cursor does not go round to the
    // start.
    EXPECT_EQ(QPoint(sheet->cursorX(), sheet->cursorY()), QPoint(2, 1));
    EXPECT_EQ(sheet->editor(), nullptr);
}

TEST_F(SheetTest, ShiftTabInTheFirstColumnCommitsAndStays)
{
    build(2);
    // Starts in row 1, so a step back to the end of the previous row would show in the cursor
    // check.
    clickCell(0, 1);
    key(Qt::Key_Return);
    ASSERT_NE(lineEditor(), nullptr);
    lineEditor()->selectAll();
    QTest::keyClicks(lineEditor(), "Lamp");
    QTest::keyClick(lineEditor(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(data.cell(1, kWidgetName).as<StringVarData>()->text, "Lamp");
    EXPECT_EQ(QPoint(sheet->cursorX(), sheet->cursorY()), QPoint(0, 1));
    EXPECT_EQ(sheet->editor(), nullptr);
}

TEST_F(SheetTest, InsertTogglesAFlagAndDeleteClearsTheSelection)
{
    build(3);
    clickCell(3, 0);
    // Insert acts as a click on a flag cell: row 0 starts as true and becomes false without an
    // editor.
    key(Qt::Key_Insert);
    EXPECT_FALSE(data.cell(0, kOn).as<BoolVarData>()->value);

    clickCell(1, 0);
    clickCell(2, 1, Qt::ShiftModifier);
    // The selection covers Level and Offset in rows 0 and 1. Two opposite corners are checked for
    // being empty, and row 2 below it for being untouched.
    key(Qt::Key_Delete);
    EXPECT_TRUE(data.cell(0, kLevel).isEmpty());
    EXPECT_TRUE(data.cell(1, kOffset).isEmpty());
    EXPECT_FALSE(data.cell(2, kLevel).isEmpty());
}

TEST_F(SheetTest, ReadOnlyCellsAndRejectedEditsChangeNothing)
{
    // Read-only can come from two places: here the field flag locks the whole Level column, and
    // further down a flag on one value locks a single Offset cell. Either one keeps the editor
    // shut.
    data.fields_[1].spec.flags |= FieldSpec::READ_ONLY;
    build(3);
    // The lambda runs on the spot, because the flag must be set on the value before it is handed
    // over.
    data.setCell(0, kOffset, [] {
        auto *v = new IntVarData(5);
        v->flags = VarData::READ_ONLY;
        return v;
    }());
    // The sheet shows cached values, so it has to be told about the new cell before the test uses
    // it.
    data.notifyFieldChanged(kOffset);
    clickCell(1, 0);
    key(Qt::Key_Return);
    EXPECT_EQ(sheet->editor(), nullptr);
    clickCell(2, 0);
    key(Qt::Key_5);
    EXPECT_EQ(sheet->editor(), nullptr);

    // From here on the data set refuses edits, while cell (2, 1) itself is still editable and
    // opens its editor.
    data.acceptEdits = false;
    clickCell(2, 1);
    key(Qt::Key_Return);
    QTest::keyClicks(lineEditor(), "77");
    QTest::keyClick(lineEditor(), Qt::Key_Return);
    EXPECT_EQ(sheet->editor(), nullptr) << "the editor closes even when the data set refuses";
    // Still the start value 100 + 1, so the refused 77 was not written.
    EXPECT_EQ(intAt(1, kOffset), 101);
}

TEST_F(SheetTest, AChangeInsideTheSelectionClosesTheEditorOneOutsideDoesNot)
{
    build(4);
    clickCell(1, 0);
    key(Qt::Key_Return);
    ASSERT_NE(sheet->editor(), nullptr);
    data.setCell(3, kOffset, new IntVarData(1));
    // Reports one cell straight to the cache, without a notify for the whole field. Row 3 of
    // Offset lies outside the selected cell (1, 0).
    sheet->dataCache().cellChanged(kOffset, 3);
    EXPECT_NE(sheet->editor(), nullptr);
    // A field notice stands for the whole column and so includes the selected cell, even though no
    // value in it has changed.
    data.notifyFieldChanged(kLevel);
    EXPECT_EQ(sheet->editor(), nullptr);
}

TEST_F(SheetTest, ComboCellsEditThroughTheComboEditor)
{
    // Takes Offset out of the selection group that it shares with Level.
    data.fields_[2].spec.group = -1;
    build(2);
    // The editor is chosen by the value in the cell and not by the column, so one cell of a number
    // column can hold a choice.
    data.setCell(0, kOffset, new ComboBoxVarData(0, {"RGB", "RGBW", "CMY"}));
    data.notifyFieldChanged(kOffset);
    clickCell(2, 0);
    // On a choice cell Insert opens the editor, whereas on a flag cell it toggles the value.
    key(Qt::Key_Insert);
    auto *combo = qobject_cast<QComboBox *>(sheet->editor());
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->view()->isVisible()) << "the popup opens at once";
    // The keys go to the list of the popup, which has them while it is open. Two steps down from
    // index 0 reach CMY at index 2, and Return both picks and commits it.
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    EXPECT_EQ(data.cell(0, kOffset).as<ComboBoxVarData>()->currentText(), "CMY");
    EXPECT_EQ(sheet->editor(), nullptr);
}

// ---- columns ------------------------------------------------------------------------

TEST_F(SheetTest, DraggingAHeaderEdgeResizesWithinLimits)
{
    build(2);
    QSignalSpy resized(sheet.get(), &Spreadsheet::columnResized);
    const int edge = 60 + 70; // right edge of Level
    QTest::mousePress(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(edge, 5));
    // The width follows the pointer during the drag: 70 + 25 = 95, and the next column starts at
    // 60 + 95 before the button is released.
    QTest::mouseMove(sheet.get(), QPoint(edge + 25, 5));
    EXPECT_EQ(sheet->columnWidth(1), 95);
    EXPECT_EQ(sheet->columnX(2), 60 + 95);
    // Measured from the press this would be 70 - 200 = -130, so the lower limit takes over.
    QTest::mouseMove(sheet.get(), QPoint(edge - 200, 5));
    EXPECT_EQ(sheet->columnWidth(1), 10) << "never narrower than 10";
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(edge - 200, 5));
    ASSERT_FALSE(resized.isEmpty());
    // The last signal has to carry the final state: the column index and its width in pixels.
    EXPECT_EQ(resized.back().at(0).toInt(), 1);
    EXPECT_EQ(resized.back().at(1).toInt(), 10);

    // Read from the sheet again, because the first drag moved the columns to its right.
    const int lastEdge = sheet->columnX(3) + sheet->columnWidth(3);
    QTest::mousePress(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(lastEdge, 5));
    QTest::mouseMove(sheet.get(), QPoint(lastEdge + 2000, 5));
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(lastEdge + 2000, 5));
    EXPECT_EQ(sheet->columnWidth(3), 1000) << "never wider than 1000";
}

TEST_F(SheetTest, DraggingAHeaderCellPastItsNeighbourSwapsTheColumns)
{
    build(2);
    QSignalSpy reordered(sheet.get(), &Spreadsheet::columnsResizedOrReordered);
    const QPoint grab(60 + 35, 5); // middle of Level
    QTest::mousePress(sheet.get(), Qt::LeftButton, Qt::NoModifier, grab);
    // 30 pixels are not enough for a swap, and 75 are; both are measured from the press point in
    // the middle of Level.
    QTest::mouseMove(sheet.get(), grab + QPoint(30, 0));
    EXPECT_EQ(sheet->getColumnData(1).columnSpec.key, kLevel) << "not yet past the neighbour";
    QTest::mouseMove(sheet.get(), grab + QPoint(75, 0));
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, Qt::NoModifier, grab + QPoint(75, 0));
    EXPECT_EQ(sheet->getColumnData(1).columnSpec.key, kOffset);
    EXPECT_EQ(sheet->getColumnData(2).columnSpec.key, kLevel);
    // Counts finished changes and not mouse moves: two moves with one swap give one signal.
    EXPECT_EQ(reordered.size(), 1);
    EXPECT_EQ(sheet->dataCache().columnOf(kLevel), 2u);
    // Cells follow their column.
    EXPECT_EQ(sheet->dataCache().getCell(2, 1, 0).value.as<IntVarData>()->value, 10);
}


TEST_F(SheetTest, SubHeadersReorderInsideTheirGroupAndALoneChildMovesItsParent)
{
    // The columns are 80 wide each: Red from 0, Green from 80 and X from 160. Red and Green share
    // the upper header Colour.
    data.fields_ = {field(1, {"Colour", "Red"}), field(2, {"Colour", "Green"}), field(3, {"Other", "X"})};
    build(2, QSize(400, 200), 2);
    const int lower = sheet->headerRowHeight() + 5;
    // Drag "Red" (lower header row) right past "Green".
    QTest::mousePress(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(40, lower));
    // Moves Red by 85 pixels, past the middle of Green at 120 but not out of the Colour group.
    QTest::mouseMove(sheet.get(), QPoint(125, lower));
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(125, lower));
    EXPECT_EQ(sheet->getColumnData(0).columnSpec.key, 2u);
    EXPECT_EQ(sheet->getColumnData(1).columnSpec.key, 1u);
    EXPECT_EQ(sheet->getColumnData(2).columnSpec.key, 3u) << "a sub-header stays inside its group";

    // "X" is the only column of "Other": dragging it left moves the whole group.
    QTest::mousePress(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, lower));
    // Moves X 165 pixels to the left, across both columns of Colour. The group Other becomes the
    // first header, and the swapped pair behind it keeps its order 2, 1.
    QTest::mouseMove(sheet.get(), QPoint(200 - 165, lower));
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200 - 165, lower));
    EXPECT_EQ(sheet->getColumnData(0).columnSpec.key, 3u);
    EXPECT_EQ(sheet->contentHeaders().begin()->second.name, "Other");
    EXPECT_EQ(sheet->getColumnData(1).columnSpec.key, 2u);
}

// ---- sorting from the header --------------------------------------------------------

// Picks an entry of the next popup menu by its text, or records the texts offered.
void answerMenu(const QString &pick, QStringList *offered)
{
    // Must be called before the menu opens, since the menu blocks its caller. The zero timer fires
    // inside the event loop of the menu and answers it there. The list behind offered has to
    // outlive the timer.
    QTimer::singleShot(0, [pick, offered] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // The timer can also fire when no menu was opened; then nothing is recorded.
        if (!menu)
            return;
        QAction *chosen = nullptr;
        for (QAction *a : menu->actions()) {
            if (offered)
                *offered << a->text();
            if (a->text() == pick)
                chosen = a;
        }
        if (chosen)
            chosen->trigger();
        // Closing ends the loop of the menu and lets the sender of the event go on, also when no
        // entry was chosen.
        menu->close();
    });
}

QList<int> shownLevels(Spreadsheet &sheet, TableDataSet &data)
{
    QList<int> out;
    // Walks the rows in the order shown, through the cache, so the result reflects the sort.
    // Column 1 has to be Level and hold integers in all rows.
    for (uint32_t r = 0; r < sheet.dataCache().getNumRows(); ++r)
        out << sheet.dataCache().getCell(1, r, 0).value.as<IntVarData>()->value;
    return out;
}

TEST_F(SheetTest, SortMenuOffersPrimaryAndSecondarySort)
{
    build(3);
    // Level becomes 5, 10, 5. The tie between rows 0 and 2 leaves the primary sort something for a
    // second key to decide.
    data.setCell(0, kLevel, new IntVarData(5));
    data.setCell(2, kLevel, new IntVarData(5));
    data.notifyDataChanged(DataSet::DATA_CHANGED);
    // Two levels are needed for the menu to offer a secondary sort.
    sheet->setSortLevels(2);
    QStringList offered;
    answerMenu("Set primary sort", &offered);
    // x 95 is in the middle of the Level header; x 165, used further down, is in Offset.
    QContextMenuEvent open(QContextMenuEvent::Mouse, QPoint(60 + 35, 5), sheet->mapToGlobal(QPoint(60 + 35, 5)));
    QApplication::sendEvent(sheet.get(), &open);
    EXPECT_EQ(offered, (QStringList{"Set primary sort", "Set secondary sort"}));
    EXPECT_EQ(sheet->sortOrder(), QList<FieldKey>{kLevel});
    EXPECT_EQ(shownLevels(*sheet, data), (QList<int>{5, 5, 10}));

    // A sort on Level is now in place, and the menu over Offset adds a second key behind it.
    offered.clear();
    answerMenu("Set secondary sort", &offered);
    QContextMenuEvent second(QContextMenuEvent::Mouse, QPoint(60 + 105, 5), sheet->mapToGlobal(QPoint(60 + 105, 5)));
    QApplication::sendEvent(sheet.get(), &second);
    EXPECT_EQ(sheet->sortOrder(), (QList<FieldKey>{kLevel, kOffset}));

    offered.clear();
    answerMenu("Clear primary sort", &offered);
    // Sends the same event again, now over a column that is already the primary key, so the menu
    // offers to clear it and nothing else.
    QApplication::sendEvent(sheet.get(), &open);
    EXPECT_EQ(offered, QStringList{"Clear primary sort"});
    EXPECT_EQ(sheet->sortOrder(), QList<FieldKey>{kOffset}) << "the secondary key moves up";
}

TEST_F(SheetTest, ClickingAHeaderAlternatesAscendingAndDescending)
{
    build(3);
    // Turns on sorting by a plain click on a header.
    sheet->setSortInteraction(1);
    const QPoint level(60 + 35, 5);
    QTest::mouseClick(sheet.get(), Qt::LeftButton, Qt::NoModifier, level);
    EXPECT_EQ(shownLevels(*sheet, data), (QList<int>{0, 10, 20}));
    EXPECT_FALSE(sheet->sortDescending());
    // A second click on the same header keeps the sort key and reverses the order.
    QTest::mouseClick(sheet.get(), Qt::LeftButton, Qt::NoModifier, level);
    EXPECT_EQ(shownLevels(*sheet, data), (QList<int>{20, 10, 0}));
    EXPECT_TRUE(sheet->sortDescending());
    // A view that swaps its data set restores the descending sort the header showed.
    const QList<FieldKey> keys = sheet->sortOrder();
    // The restore goes in this order: data set, then direction, then keys. Afterwards the rows
    // must stand as before.
    sheet->setDataSet(&data);
    sheet->sortDescendingByHeader();
    sheet->setSort(keys);
    EXPECT_EQ(shownLevels(*sheet, data), (QList<int>{20, 10, 0}));
    // Sorting by Offset in between ends the alternation on Level, so the next click there starts
    // it anew.
    QTest::mouseClick(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(60 + 105, 5));
    QTest::mouseClick(sheet.get(), Qt::LeftButton, Qt::NoModifier, level);
    EXPECT_EQ(shownLevels(*sheet, data), (QList<int>{0, 10, 20})) << "another header first sorts ascending again";
}

// A column resize released over the header is no click on it: nothing is sorted and the cursor
// stays on its row.
TEST_F(SheetTest, AResizeReleasedOverTheHeaderDoesNotSort)
{
    build(3);
    sheet->setSortInteraction(1);
    const QPoint level(60 + 35, 5);
    QTest::mouseClick(sheet.get(), Qt::LeftButton, Qt::NoModifier, level);
    // Two clicks make the order descending. A stray third sort would turn it round and thus be
    // visible in the rows.
    QTest::mouseClick(sheet.get(), Qt::LeftButton, Qt::NoModifier, level);
    ASSERT_EQ(shownLevels(*sheet, data), (QList<int>{20, 10, 0}));
    // Puts the cursor on a known row after sorting, so a later sort would also show in its
    // position.
    clickCell(1, 2);
    const int cursorRow = sheet->cursorY();
    const QList<FieldKey> order = sheet->sortOrder();

    const int edge = 60 + 70; // right edge of Level
    QTest::mousePress(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(edge, 5));
    QTest::mouseMove(sheet.get(), QPoint(edge + 20, 5));
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(edge + 20, 5));
    // The drag itself must have worked, 70 + 20 = 90, or the checks after it would prove nothing.
    EXPECT_EQ(sheet->columnWidth(1), 90);
    EXPECT_EQ(shownLevels(*sheet, data), (QList<int>{20, 10, 0})) << "the resize sorted the sheet";
    EXPECT_TRUE(sheet->sortDescending());
    EXPECT_EQ(sheet->sortOrder(), order);
    EXPECT_EQ(sheet->cursorY(), cursorRow);
}

TEST_F(SheetTest, ChangingAnUnsortedFieldDoesNotResort)
{
    build(20);
    sheet->setSort({kLevel});
    // Painting fetches the rows, so the count is taken when the first sort is done.
    sheet->repaint();
    const uint64_t sorts = sheet->adapter().sortCount();
    // Offset is not a sort key, so its new value cannot change the order of the rows.
    data.setCell(3, kOffset, new IntVarData(-1));
    data.notifyFieldChanged(kOffset);
    sheet->repaint();
    EXPECT_EQ(sheet->adapter().sortCount(), sorts);
    // A notice for the sort key does cause one more sort, although its values are the same as
    // before.
    data.notifyFieldChanged(kLevel);
    sheet->repaint();
    EXPECT_EQ(sheet->adapter().sortCount(), sorts + 1);
}

// ---- fetching and painting ----------------------------------------------------------

TEST_F(SheetTest, ADataChangeFetchesOnlyTheVisibleCellsAgain)
{
    build(1000, QSize(400, 200));
    sheet->repaint();
    // The first painting has filled the cache; counting starts from zero for the refetch alone.
    data.reads.clear();
    data.notifyDataChanged(DataSet::DATA_CHANGED);
    sheet->repaint();
    // The extra 1 allows for a row that is only partly visible at the bottom.
    const int visibleRows = (200 - sheet->headerHeight()) / sheet->rowHeight() + 1;
    int maxRow = -1;
    // An entry pairs the row and field of a cell with the number of times it was read.
    for (const auto &read : data.reads) {
        EXPECT_EQ(read.second, 1) << "each cell once";
        maxRow = std::max(maxRow, static_cast<int>(read.first.first));
    }
    EXPECT_LE(maxRow, visibleRows);
    // Rows 0 to maxRow in 4 columns account for the whole total, so no visible cell was left out.
    EXPECT_EQ(data.totalReads(), 4 * (maxRow + 1));

    data.reads.clear();
    // Moves by exactly one row, so one new row of 4 cells appears; the others must come from the
    // cache.
    sheet->setYScroll(sheet->rowHeight());
    sheet->repaint();
    EXPECT_EQ(data.totalReads(), 4) << "scrolling one row fetches only the row that came into view";
}

TEST_F(SheetTest, PaintsCellsSelectionCursorAndHeader)
{
    build(4);
    // A null value makes the cell empty, which is painted differently from a cell with a value.
    data.setCell(3, kLevel, nullptr);
    auto *coloured = new IntVarData(1);
    coloured->setBackgroundColourIndex(5); // blue
    data.setCell(0, kOffset, coloured);
    data.notifyDataChanged(DataSet::DATA_CHANGED);
    clickCell(1, 1);
    // Selects rows 1 and 2 with the cursor in row 1, so row 2 shows the selection colour without a
    // cursor around it.
    clickCell(1, 2, Qt::ShiftModifier);
    const QImage image = grab();
    const Spreadsheet::Style &s = sheet->currentStyle();
    // In baseColour index 0 is a normal cell and 2 a selected one; the test of a disabled sheet
    // uses 1.
    EXPECT_EQ(pixel(image, cellBackground(1, 0)), s.baseColour(0));
    EXPECT_EQ(pixel(image, cellBackground(1, 2)), s.baseColour(2)) << "selected";
    EXPECT_EQ(pixel(image, cellBackground(2, 0)), QColor(Qt::blue)) << "background index of the value";
    // One pixel inside the left edge of the cursor cell lies on its frame.
    EXPECT_EQ(pixel(image, QPoint(sheet->columnX(1) + 1, sheet->rowY(1) + 5)), s.cursorEditable);
    EXPECT_EQ(pixel(image, QPoint(70, 3)), s.headerBase);
    EXPECT_EQ(pixel(image, QPoint(10, sheet->rowY(1))), s.grid) << "grid line above a row";

    // An empty cell: base colour crossed by the hatch.
    bool hatch = false;
    bool base = false;
    // Scans 20 pixels of one line and asks for both colours somewhere in it, so the test does not
    // depend on the exact place of the hatch lines.
    for (int dx = 10; dx < 30; ++dx) {
        const QColor c = pixel(image, QPoint(sheet->columnX(1) + dx, sheet->rowY(3) + 8));
        hatch |= c == s.emptyCell;
        base |= c == s.baseColour(0);
    }
    EXPECT_TRUE(hatch && base);

    // Right of the last column and below the last row: the background.
    const QColor outside = pixel(image, QPoint(395, 195));
    EXPECT_NE(outside, s.baseColour(0));
    EXPECT_EQ(outside, sheet->palette().window().color());
}

TEST_F(SheetTest, OneCellSelectionDrawsOnlyTheCursorAndSelectedEmptyCellsKeepTheHatch)
{
    build(4);
    // The style is shared by the sheets of the process. A copy is kept here and put back at the
    // end, or later tests would paint with magenta.
    const Spreadsheet::Style original = Spreadsheet::style();
    Spreadsheet::Style style = original;
    style.emptyCell = QColor(Qt::magenta); // told apart from the selected base colour
    Spreadsheet::setStyle(style);
    data.setCell(3, kLevel, nullptr);
    data.notifyDataChanged(DataSet::DATA_CHANGED);

    // Taken while the cursor is still in (0, 0), as the colour to compare with after the click.
    const QColor before = pixel(grab(), cellBackground(1, 1));
    clickCell(1, 1);
    QImage image = grab();
    const QColor selected = sheet->currentStyle().baseColour(2);
    EXPECT_EQ(pixel(image, cellBackground(1, 1)), before) << "a one-cell selection paints no selection colour";
    EXPECT_NE(pixel(image, cellBackground(1, 1)), selected);
    EXPECT_EQ(pixel(image, QPoint(sheet->columnX(1) + 1, sheet->rowY(1) + 5)), sheet->currentStyle().cursorEditable);

    clickCell(1, 2);
    // The empty cell in row 3 is the far end of the selection, not the cursor cell, so no cursor
    // frame gets in the way.
    clickCell(1, 3, Qt::ShiftModifier);
    image = grab();
    bool hatch = false;
    bool selectedBase = false;
    for (int dx = 10; dx < 30; ++dx) {
        const QColor c = pixel(image, QPoint(sheet->columnX(1) + dx, sheet->rowY(3) + 8));
        hatch |= c == QColor(Qt::magenta);
        selectedBase |= c == selected;
    }
    // Restored after the last painting and before the checks, which need only the two flags.
    Spreadsheet::setStyle(original);
    EXPECT_TRUE(hatch) << "the hatch of an empty cell stays when it is selected";
    EXPECT_TRUE(selectedBase) << "under the hatch lies the selected base colour";
}

TEST_F(SheetTest, SecondarySortKeyShowsTwoStackedMarksPointingDown)
{
    build(3);
    sheet->setSort({kLevel, kOffset});
    const QImage image = grab();
    const QColor text = sheet->currentStyle().headerText;
    // A quarter of the header row, rounded up; the marks are laid out in this unit. A height of 18
    // gives q = 21 / 4 = 5.
    const int q = (sheet->headerRowHeight() + 3) / 4;
    const int right = sheet->columnX(2) + sheet->columnWidth(2);
    // Each mark is widest at its top edge: both top corners are drawn, the narrow
    // part between the two marks is not.
    EXPECT_EQ(pixel(image, QPoint(right - 3 * q + 3, q + 1)), text) << "upper mark, wide top";
    EXPECT_EQ(pixel(image, QPoint(right - 3 * q + 3, 2 * q + 1)), text) << "lower mark, wide top";
    EXPECT_NE(pixel(image, QPoint(right - 3 * q + 3, 2 * q - 1)), text) << "upper mark narrows to its tip";
    EXPECT_EQ(pixel(image, QPoint(right - 2 * q, 3 * q - 2)), text) << "lower mark's tip";
}

TEST_F(SheetTest, AGridLineClosesTheLastRowOfAShortSheet)
{
    build(3, QSize(400, 200));
    const QImage image = grab();
    // Row 3 does not exist; its position is the line just below the last row.
    const int bottom = sheet->rowY(3);
    // Makes sure that the sheet ends above the bottom of the view, so both points lie in the
    // image.
    ASSERT_LT(bottom + 2, 200);
    EXPECT_EQ(pixel(image, QPoint(sheet->columnX(1) + 10, bottom)), sheet->currentStyle().grid);
    EXPECT_EQ(pixel(image, QPoint(sheet->columnX(1) + 10, bottom + 2)), sheet->palette().window().color());
}

// The flag is added to the Level field, sorted says whether the sheet is sorted by it, and merged
// is the expected look of the line between rows 0 and 1.
struct MergeCase {
    const char *name;
    uint32_t flag;
    bool sorted;
    bool merged;
};

class MergeRepeatsTest : public SheetTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeRepeatsTest, EqualNeighboursDropTheGridLineUntilTheValueDiffers)
{
    const MergeCase &c = GetParam();
    data.fields_[1].spec.flags |= c.flag;
    build(3);
    // Level becomes 4, 4, 20: rows 0 and 1 are equal and row 2 differs. Sorting by Level keeps
    // this order, so the same lines can be checked in the sorted cases.
    data.setCell(0, kLevel, new IntVarData(4));
    data.setCell(1, kLevel, new IntVarData(4));
    data.notifyDataChanged(DataSet::DATA_CHANGED);
    if (c.sorted)
        sheet->setSort({kLevel});
    const int x = sheet->columnX(1) + 20;
    const Spreadsheet::Style &s = sheet->currentStyle();
    QImage image = grab();
    // The line at the top of row 1 separates the equal pair and takes the cell colour when they
    // are merged. The line above row 2 stays in every case.
    EXPECT_EQ(pixel(image, QPoint(x, sheet->rowY(1))), c.merged ? s.baseColour(0) : s.grid);
    EXPECT_EQ(pixel(image, QPoint(x, sheet->rowY(2))), s.grid);

    // 4, 8, 20 is still in ascending order, so the rows keep their places. The change is reported
    // for one cell, and the line above it must be painted again with it.
    data.setCell(1, kLevel, new IntVarData(8));
    sheet->dataCache().cellChanged(kLevel, 1);
    image = grab();
    EXPECT_EQ(pixel(image, QPoint(x, sheet->rowY(1))), s.grid) << "the line comes back when the values differ";
}

// The flag for sorted columns has to have no effect while the sheet is unsorted, and sorting
// without a flag must not merge anything.
INSTANTIATE_TEST_SUITE_P(Table, MergeRepeatsTest,
                         ::testing::Values(MergeCase{"Always", FieldSpec::MERGE_REPEATS, false, true},
                                           MergeCase{"WhenSortedButUnsorted", FieldSpec::MERGE_REPEATS_WHEN_SORTED, false, false},
                                           MergeCase{"WhenSortedAndSorted", FieldSpec::MERGE_REPEATS_WHEN_SORTED, true, true},
                                           MergeCase{"Never", 0, true, false}),
                         [](const ::testing::TestParamInfo<MergeCase> &info) { return std::string(info.param.name); });

TEST_F(SheetTest, ADisabledSheetPaintsInItsDisabledColours)
{
    build(2);
    // Disabled after it was shown, so whatever was painted in the enabled colours has to be
    // replaced.
    sheet->setEnabled(false);
    const QImage image = grab();
    const Spreadsheet::Style &s = sheet->currentStyle();
    EXPECT_EQ(pixel(image, QPoint(70, 3)), s.headerBaseDisabled) << "header pixmaps are redrawn";
    EXPECT_EQ(pixel(image, cellBackground(2, 1)), s.baseColour(1));
    // The cursor is still in (0, 0) and keeps its frame, in a colour of its own.
    EXPECT_EQ(pixel(image, QPoint(sheet->columnX(0) + 1, sheet->rowY(0) + 5)), s.cursorDisabled);
}

TEST_F(SheetTest, SortMarksPointDownAscendingAndUpDescending)
{
    build(3);
    sheet->setSortInteraction(1);
    const int q = (sheet->headerRowHeight() + 3) / 4;
    const int right = sheet->columnX(1) + sheet->columnWidth(1);
    // For q = 5 the three points are (right - 10, 6), (right - 10, 9) and (right - 12, 6). The
    // first two lie on the middle axis of the mark; the third is filled only when the wide side is
    // on top.
    const QPoint nearBase(right - 2 * q, q + 1);
    const QPoint nearTip(right - 2 * q, 2 * q - 1);
    const QPoint baseCorner(right - 3 * q + 3, q + 1);
    // x 80 is inside the Level header and well away from its right edge, where a press would start
    // a resize.
    QTest::mouseClick(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(60 + 20, 5));
    QImage image = grab();
    EXPECT_EQ(pixel(image, nearBase), sheet->currentStyle().headerText);
    EXPECT_EQ(pixel(image, baseCorner), sheet->currentStyle().headerText) << "the wide side is on top";
    QTest::mouseClick(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(60 + 20, 5));
    image = grab();
    EXPECT_EQ(pixel(image, nearTip), sheet->currentStyle().headerText);
    EXPECT_NE(pixel(image, baseCorner), sheet->currentStyle().headerText) << "the tip is on top";
}

TEST_F(SheetTest, ScrolledPaintingMatchesTheCells)
{
    build(200, QSize(300, 150));
    for (uint32_t r = 0; r < 200; ++r) {
        auto *v = new IntVarData(static_cast<int>(r));
        // Index 4 to 7 by row number gives red, blue, green and yellow in turn, so a row painted
        // one to three places off shows the wrong colour.
        v->setBackgroundColourIndex(4 + r % 4);
        data.setCell(r, kOffset, v);
    }
    data.notifyDataChanged(DataSet::DATA_CHANGED);
    const QColor colours[4] = {Qt::red, Qt::blue, Qt::green, Qt::yellow};
    // Mixes small steps, far jumps and a move back by a single pixel, from 400 to 399, on the same
    // sheet. What an earlier position painted must not remain.
    for (int y : {0, 7, 18, 400, 399, 1000, 3}) {
        sheet->setYScroll(y);
        const QImage image = grab();
        // Goes from the first row below the header to the row at y 140 of the 150 pixel view.
        for (int r = sheet->rowAt(sheet->headerHeight() + 2); r <= sheet->rowAt(140); ++r) {
            const QPoint p = cellBackground(2, r);
            // Skips points that the header covers or that lie outside the image, as happens with
            // rows cut off at either end.
            if (p.y() < sheet->headerHeight() + 2 || p.y() >= 150)
                continue;
            ASSERT_EQ(pixel(image, p), colours[r % 4]) << "row " << r << " at scroll " << y;
        }
    }
    for (int x : {40, 0, 25}) {
        sheet->setXScroll(x);
        const QImage image = grab();
        const QPoint p = cellBackground(2, sheet->rowAt(80));
        // The point is read after the scroll and moves with the column; it counts only when it is
        // clear of the frozen column and inside the view.
        if (p.x() > sheet->frozenWidth() + 2 && p.x() < 300) {
            EXPECT_EQ(pixel(image, p), colours[sheet->rowAt(80) % 4]) << "at x scroll " << x;
        }
    }
}

TEST_F(SheetTest, FewerRowsScrollBackAndReportIt)
{
    build(50, QSize(300, 150));
    // Scrolls far beyond what three rows will need later.
    sheet->setYScroll(40 * sheet->rowHeight());
    QSignalSpy adjusted(sheet.get(), &Spreadsheet::adjustYScroll);
    data.clearRows();
    for (int i = 0; i < 3; ++i)
        data.addRow({new StringVarData("x"), new IntVarData(i), new IntVarData(i), new BoolVarData(true)});
    // One notice after the whole exchange, so the sheet goes from 50 rows to 3 in one step.
    data.notifyDataChanged(DataSet::ROWS_CHANGED);
    ASSERT_EQ(adjusted.size(), 1);
    // Three rows fit into the view, so 0 is the one valid scroll position. The signal carries it,
    // so that a scroll bar outside the sheet can follow.
    EXPECT_EQ(sheet->yScroll(), 0);
    EXPECT_EQ(adjusted.front().at(0).toInt(), 0);
    EXPECT_EQ(sheet->cursorY(), 0);
}

TEST_F(SheetTest, AHiddenSheetCatchesUpWhenShown)
{
    build(3);
    sheet->hide();
    data.setCell(1, kLevel, new IntVarData(555));
    // The new value is in the data set, but the notice waits while the sheet is hidden.
    data.notifyFieldChanged(kLevel);
    EXPECT_EQ(sheet->dataCache().getCell(1, 1, 0).value.as<IntVarData>()->value, 10) << "nothing delivered while hidden";
    sheet->show();
    // No new notify is needed: showing the sheet delivers the waiting one before the cell is read.
    EXPECT_EQ(sheet->dataCache().getCell(1, 1, 0).value.as<IntVarData>()->value, 555);
}


TEST_F(SheetTest, ArrowsScrollTheCursorIntoView)
{
    build(50, QSize(300, 150));
    QSignalSpy scrolled(sheet.get(), &Spreadsheet::sheetScrollChanged);
    // Starts in row 0, so 20 steps down end in row 20, beyond the first view of 150 pixels.
    clickCell(1, 0);
    for (int i = 0; i < 20; ++i)
        key(Qt::Key_Down);
    EXPECT_EQ(sheet->cursorY(), 20);
    EXPECT_GT(scrolled.size(), 0);
    // The sheet scrolls just far enough: the lower edge of the cursor row meets the lower edge of
    // the view.
    EXPECT_EQ(sheet->rowY(20) + sheet->rowHeight(), 150) << "the cursor row ends at the bottom of the view";
    for (int i = 0; i < 20; ++i)
        key(Qt::Key_Up);
    EXPECT_EQ(sheet->yScroll(), 0);
}

TEST_F(SheetTest, NarrowingColumnsWhileScrolledRightScrollsBack)
{
    build(3, QSize(220, 150));
    // The columns take 250 pixels and the view 220, so 30 is the farthest scroll.
    sheet->setXScroll(30);
    EXPECT_EQ(sheet->columnX(0), 0) << "frozen columns do not scroll";
    EXPECT_EQ(sheet->columnX(1), 60 - 30);
    QSignalSpy adjusted(sheet.get(), &Spreadsheet::adjustXScroll);
    // Scrolled by 30, the right edge of On is at 250 - 30 = 220; a press at 218 is near enough to
    // take hold of it.
    QTest::mousePress(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(218, 5));
    QTest::mouseMove(sheet.get(), QPoint(198, 5));
    EXPECT_EQ(sheet->columnWidth(3), 30);
    ASSERT_FALSE(adjusted.isEmpty());
    // With On at 30 the columns are 230 wide, and 230 - 220 leaves a scroll of at most 10.
    EXPECT_EQ(adjusted.back().at(0).toInt(), 10);
    EXPECT_EQ(sheet->xScroll(), 10);
    // The edge stayed at the view's right end; the next step is measured from there.
    QTest::mouseMove(sheet.get(), QPoint(208, 5));
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, Qt::NoModifier, QPoint(208, 5));
    EXPECT_EQ(sheet->columnWidth(3), 20);
}

TEST_F(SheetTest, PressAndReleaseOnAClickableCellRunsItsClick)
{
    build(2);
    auto *button = new ButtonVarData("Go", false);
    // The flag makes a full press and release on the cell run the click of its value.
    button->flags = VarData::CLICKABLE;
    data.setCell(1, kOffset, button);
    data.notifyFieldChanged(kOffset);
    const QPoint at = cellCentre(2, 1);
    QTest::mousePress(sheet.get(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(data.cell(1, kOffset).as<ButtonVarData>()->pressed);

    // Released over another cell: nothing happens.
    QTest::mousePress(sheet.get(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(sheet.get(), Qt::LeftButton, Qt::NoModifier, cellCentre(2, 0));
    // The state is still the one that the first click left.
    EXPECT_TRUE(data.cell(1, kOffset).as<ButtonVarData>()->pressed);
}

TEST_F(SheetTest, ANewSharedStyleRepaintsEverySheet)
{
    build(2);
    // A copy and not a reference, since the shared style is about to change.
    const Spreadsheet::Style original = Spreadsheet::style();
    Spreadsheet::Style style = original;
    style.baseColours[0] = QColor(10, 20, 30);
    Spreadsheet::setStyle(style);
    // Read before the old style returns; the sheet was built with the old colours and must have
    // taken up the new one.
    const QColor painted = pixel(grab(), cellBackground(1, 1));
    Spreadsheet::setStyle(original);
    EXPECT_EQ(painted, QColor(10, 20, 30));
}


TEST_F(SheetTest, AggregateRowsAreSkippedByTheCursorAndPaintedAsBars)
{
    build(4);
    // Flags alternate, so the 4 rows form two groups of two, each with a bar above it: bars at 0
    // and 3, cells at 1, 2, 4 and 5.
    sheet->adapter().setAggregateField(kOn);
    ASSERT_EQ(sheet->dataCache().getNumRows(), 6u);
    ASSERT_EQ(sheet->columnCount(), 3) << "the grouping field has no column";
    EXPECT_EQ(sheet->cursorY(), 1) << "the cursor never rests on an aggregate row";
    clickCell(1, 2);
    key(Qt::Key_Down);
    // From row 2 the next cell row is 4, because row 3 is the bar of the second group.
    EXPECT_EQ(sheet->cursorY(), 4);
    key(Qt::Key_Up);
    EXPECT_EQ(sheet->cursorY(), 2);
    clickCell(1, 3);
    EXPECT_EQ(sheet->cursorY(), 2) << "a press on an aggregate row does nothing";
    const QImage image = grab();
    // The point lies in the Offset column: the bar is painted where a normal row would show cells.
    EXPECT_EQ(pixel(image, QPoint(150, sheet->rowY(3) + 5)), sheet->currentStyle().aggregateRowBase);
    EXPECT_EQ(pixel(image, cellBackground(1, 4)), sheet->currentStyle().baseColour(0));
}

// ---- tool tips and cell menus -------------------------------------------------------

class NamingConfig : public ColumnConfig {
public:
    void addContextActions(int row, int fieldKey, QWidget *menu) override
    {
        // The menu arrives as a plain widget and has to be a QMenu, as its actions are added to it
        // directly.
        auto *m = qobject_cast<QMenu *>(menu);
        m->addAction(QStringLiteral("Patch row %1 field %2").arg(row).arg(fieldKey));
    }
    QString toolTip(int row, int fieldKey) override { return QStringLiteral("tip %1 %2").arg(row).arg(fieldKey); }
};

TEST_F(SheetTest, ColumnConfigsFillCellMenusAndToolTips)
{
    build(3);
    // Set for Offset alone, so a cell of Level serves as the one without a configuration.
    sheet->setColumnConfig(kOffset, std::make_shared<NamingConfig>());
    QStringList offered;
    answerMenu("", &offered);
    const QPoint cell = cellCentre(2, 1);
    QContextMenuEvent open(QContextMenuEvent::Mouse, cell, sheet->mapToGlobal(cell));
    QApplication::sendEvent(sheet.get(), &open);
    // The text carries the field key 3 and not the column index 2.
    EXPECT_EQ(offered, QStringList{"Patch row 1 field 3"});

    offered.clear();
    answerMenu("", &offered);
    const QPoint other = cellCentre(1, 1);
    QContextMenuEvent none(QContextMenuEvent::Mouse, other, sheet->mapToGlobal(other));
    // An open menu would hold this call until it was answered, and the list would be filled by
    // then.
    QApplication::sendEvent(sheet.get(), &none);
    EXPECT_TRUE(offered.isEmpty()) << "no default configuration: no menu";

    // From the keyboard the menu belongs to the cursor cell.
    clickCell(2, 2);
    offered.clear();
    answerMenu("", &offered);
    // The position (0, 0) is in the header; for a keyboard event it is ignored in favour of the
    // cursor cell (2, 2).
    QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(0, 0));
    QApplication::sendEvent(sheet.get(), &keyboard);
    EXPECT_EQ(offered, QStringList{"Patch row 2 field 3"});

    // Sent directly, so no pointer has to rest over the cell for the tip to appear.
    QHelpEvent tip(QEvent::ToolTip, cell, sheet->mapToGlobal(cell));
    QApplication::sendEvent(sheet.get(), &tip);
    EXPECT_EQ(QToolTip::text(), "tip 1 3");
    QHelpEvent noTip(QEvent::ToolTip, other, sheet->mapToGlobal(other));
    QApplication::sendEvent(sheet.get(), &noTip);
    // Without a tip the sheet leaves the event unaccepted.
    EXPECT_FALSE(noTip.isAccepted());
}

} // namespace
