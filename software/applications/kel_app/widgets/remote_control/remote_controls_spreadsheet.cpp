/*
 * Turns mouse presses on a sheet into row and column-key signals when press signal mode is on, and
 * wraps the sheet in a widget with its own scroll bars. Scroll positions travel both ways: a bar
 * moves the sheet, and the sheet's scroll signals move the bar. Whenever the sheet or the widget
 * changes size, the bars' ranges and visibility are worked out again. The bars' hidden state
 * doubles as the record of the current layout, so the layout is invalidated just when that state
 * changes.
 */
#include "remote_control/remote_controls_spreadsheet.h"

#include "remote_control/remote_control_cells.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace RemoteControl {

void RemoteControlsSpreadsheet::mousePressEvent(QMouseEvent* event)
{
    if (!pressSignalMode) {
        Spreadsheet::mousePressEvent(event);
        return;
    }
    event->accept();
    if (event->button() != Qt::LeftButton || columnCount() == 0)
        return;
    // A press to the right of the last column counts as a press in it.
    const int column = std::min(columnAt(event->pos().x()), columnCount() - 1);
    setCursorColumn(column);
    // Adding the scroll offset turns the widget position into a sheet position. With a 20 pixel
    // header, 20 pixel rows and a scroll of 40, a press at y 50 gives 70 / 20, which is row 3.
    const int row = (event->pos().y() + yScroll() - headerHeight()) / rowHeight();
    const QList<FieldKey>& keys = dataCache().columnKeys();
    const int clamped = std::max(0, cursorX());
    const FieldKey key = clamped < keys.size() ? keys.at(clamped) : FieldKey(0);
    emit onMousePress(row, key);
}

RemoteControlsSpreadsheetViewer::RemoteControlsSpreadsheetViewer(int headerRowCount, bool resizable, bool reorderable,
                                                                 DataSet* dataSet, QWidget* parent)
    : QWidget(parent)
{
    // Comes before the sheet is created, so the cell extractors are registered by the time it
    // handles the data set.
    registerRemoteControlExtractors();
    m_spreadsheet = new RemoteControlsSpreadsheet(headerRowCount, resizable, reorderable, dataSet, this);
    m_vertical = new QScrollBar(Qt::Vertical, this);
    m_horizontal = new QScrollBar(Qt::Horizontal, this);
    m_layout = new QGridLayout(this);
    m_layout->addWidget(m_spreadsheet, 0, 0);
    m_layout->addWidget(m_vertical, 0, 1);
    m_layout->addWidget(m_horizontal, 1, 0);
    m_layout->setColumnStretch(0, 1);
    m_layout->setRowStretch(0, 1);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    connect(m_vertical, &QScrollBar::valueChanged, m_spreadsheet, &Spreadsheet::setYScroll);
    connect(m_horizontal, &QScrollBar::valueChanged, m_spreadsheet, &Spreadsheet::setXScroll);
    connect(m_spreadsheet, &Spreadsheet::adjustYScroll, m_vertical, &QScrollBar::setValue);
    connect(m_spreadsheet, &Spreadsheet::adjustXScroll, m_horizontal, &QScrollBar::setValue);
    connect(m_spreadsheet, &Spreadsheet::sheetSizeChanged, this, &RemoteControlsSpreadsheetViewer::updateScrollBars);
    connect(m_spreadsheet, &Spreadsheet::sheetScrollChanged, this, &RemoteControlsSpreadsheetViewer::followSheetScroll);
    connect(m_spreadsheet, &RemoteControlsSpreadsheet::onMousePress, this,
            &RemoteControlsSpreadsheetViewer::onMousePressRelay);
    setFocusPolicy(Qt::WheelFocus);
    setFocusProxy(m_spreadsheet);
}

void RemoteControlsSpreadsheetViewer::followSheetScroll()
{
    m_horizontal->setValue(m_spreadsheet->xScroll());
    m_vertical->setValue(m_spreadsheet->yScroll());
}

// Each bar takes room from the other direction, so sizes are tested with and without the bars. In
// a 400 by 300 widget with 16 pixel bars, a 390 by 250 sheet needs none. A 390 by 500 sheet needs
// both, because the vertical bar leaves 384 pixels of width; the horizontal range is then 0 to 7.
void RemoteControlsSpreadsheetViewer::updateScrollBars()
{
    const QSize sheet(m_spreadsheet->frozenWidth() + m_spreadsheet->contentWidth(), m_spreadsheet->sheetHeight());
    const int w = width();
    const int h = height();
    const int adjustedW = w - m_vertical->sizeHint().width();
    const int adjustedH = h - m_horizontal->sizeHint().height();
    // isHidden reports the bar's own state even while the parent is not shown, which isVisible
    // would not.
    const bool vShown = !m_vertical->isHidden();
    const bool hShown = !m_horizontal->isHidden();

    if (sheet.width() < w && sheet.height() < h) {
        if (!vShown && !hShown)
            return;
        m_vertical->hide();
        m_horizontal->hide();
        m_layout->invalidate();
        return;
    }
    if (sheet.width() > adjustedW && sheet.height() > adjustedH) {
        m_horizontal->setRange(0, sheet.width() - adjustedW + 1);
        m_horizontal->setSingleStep(adjustedW / 10);
        m_horizontal->setPageStep(adjustedW);
        m_vertical->setRange(0, sheet.height() - adjustedH + 1);
        m_vertical->setSingleStep(adjustedH / 10);
        m_vertical->setPageStep(adjustedH);
        if (!vShown || !hShown) {
            m_vertical->show();
            m_horizontal->show();
            m_layout->invalidate();
        }
        return;
    }
    // The height fits beside a horizontal bar here, so no vertical bar takes width away and the
    // full width is the page.
    if (sheet.width() > adjustedW) {
        m_horizontal->setRange(0, sheet.width() - w + 1);
        m_horizontal->setSingleStep(w / 10);
        m_horizontal->setPageStep(w);
        if (!hShown || vShown) {
            m_horizontal->show();
            m_vertical->hide();
            m_layout->invalidate();
        }
        return;
    }
    // Only the height can be left over once both fit within the full size.
    m_vertical->setRange(0, sheet.height() - h + 1);
    m_vertical->setSingleStep(h / 10);
    m_vertical->setPageStep(h);
    if (hShown || !vShown) {
        m_horizontal->hide();
        m_vertical->show();
        m_layout->invalidate();
    }
}

void RemoteControlsSpreadsheetViewer::wheelEvent(QWheelEvent* event)
{
    if (!m_vertical->isHidden()) {
        // A standard wheel notch is 120 units and moves three rows: with 20 pixel rows, 120 gives
        // -60, which scrolls up. Multiplying before dividing keeps the small steps of fine wheels,
        // so 40 units still move 20 pixels.
        const int delta = event->angleDelta().y() * m_spreadsheet->rowHeight() * -3 / 120;
        m_vertical->setValue(m_vertical->value() + delta);
    }
    event->accept();
}

void RemoteControlsSpreadsheetViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateScrollBars();
}

}  // namespace RemoteControl
