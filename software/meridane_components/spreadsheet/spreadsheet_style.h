#pragma once

#include <QColor>

#include <array>

// Colours and line settings of every grid; one shared instance, a copy in each widget.
struct SpreadsheetStyle {
    QColor headerBase{160, 160, 164};
    QColor headerBaseDisabled{192, 192, 192};
    QColor headerText{Qt::black};
    QColor headerTextDisabled{128, 128, 128};
    int gridWidth = 1;
    QColor grid{Qt::black};
    QColor gridDisabled{128, 128, 128};
    QColor background; // invalid: the widget's palette window brush
    int backgroundBrushStyle = Qt::SolidPattern;
    QColor emptyCell{192, 192, 192};
    int emptyCellBrushStyle = Qt::BDiagPattern;
    int cursorWidth = 1;
    QColor cursorEditable{Qt::red};
    QColor cursorReadOnly{160, 160, 164};
    QColor cursorUnfocused{Qt::blue};
    QColor cursorDisabled{Qt::green};
    QColor highlight{160, 160, 164};
    // 0 normal, 1 disabled, 2 selected, 3..7 picked by a cell's text colour index.
    std::array<QColor, 8> textColours{{Qt::black, Qt::black, Qt::black, Qt::red, Qt::green,
                                       Qt::blue, Qt::yellow, QColor()}};
    // 0 normal, 1 disabled, 2 selected, 3 alternate row, 4..7 picked by a cell's index.
    std::array<QColor, 8> baseColours{{Qt::white, QColor(240, 240, 240), QColor(192, 192, 192),
                                       QColor(240, 240, 240), Qt::red, Qt::blue, Qt::green,
                                       Qt::yellow}};
    QColor dark{Qt::black};
    QColor aggregateRowBase{Qt::black};
    QColor aggregateRowText{Qt::white};

    QColor textColour(uint32_t index) const { return textColours[index < 8 ? index : 0]; }
    QColor baseColour(uint32_t index) const { return baseColours[index < 8 ? index : 0]; }
};

// The style all grids share; built with the defaults on first use.
const SpreadsheetStyle &sharedSpreadsheetStyle();
// Replaces the shared style (grids copy it through Spreadsheet::setStyle).
void replaceSharedSpreadsheetStyle(const SpreadsheetStyle &style);
