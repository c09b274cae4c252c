/*
 * Holds the one shared style in a function-local static; replacing assigns into it, so references
 * handed out earlier stay valid.
 */
#include "spreadsheet/spreadsheet_style.h"

namespace {
SpreadsheetStyle &sharedStyle()
{
    static SpreadsheetStyle style;
    return style;
}
} // namespace

const SpreadsheetStyle &sharedSpreadsheetStyle()
{
    return sharedStyle();
}

void replaceSharedSpreadsheetStyle(const SpreadsheetStyle &style)
{
    sharedStyle() = style;
}
