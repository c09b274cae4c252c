#pragma once
// The remote-control tables: a spreadsheet that can report a press on a row instead of
// moving its cursor, and the frame that holds it with its two scroll bars.

#include "spreadsheet/spreadsheet.h"

#include <QWidget>

class QGridLayout;
class QScrollBar;

namespace RemoteControl {

class RemoteControlsSpreadsheet : public Spreadsheet {
    Q_OBJECT
public:
    using Spreadsheet::Spreadsheet;

    // While set, a left press emits onMousePress and leaves the cursor row and selection alone.
    bool pressSignalMode = false;

signals:
    // The display row under the press (not checked against the rows) and its column's field.
    void onMousePress(int rowIdx, FieldKey fieldKey);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class RemoteControlsSpreadsheetViewer : public QWidget {
    Q_OBJECT
public:
    RemoteControlsSpreadsheetViewer(int headerRowCount, bool resizable, bool reorderable, DataSet* dataSet,
                                    QWidget* parent = nullptr);

    RemoteControlsSpreadsheet* spreadsheet() const { return m_spreadsheet; }
    QScrollBar* verticalBar() const { return m_vertical; }
    QScrollBar* horizontalBar() const { return m_horizontal; }

    // Sized by the layout's stretch alone.
    QSize sizeHint() const override { return QSize(); }

signals:
    void onMousePressRelay(int rowIdx, FieldKey fieldKey);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateScrollBars();
    void followSheetScroll();

    RemoteControlsSpreadsheet* m_spreadsheet;
    QScrollBar* m_vertical;
    QScrollBar* m_horizontal;
    QGridLayout* m_layout;
};

}  // namespace RemoteControl
