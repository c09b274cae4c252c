#pragma once

#include <QMetaType>
#include <QString>

// Enums kept as preferences, and their display texts.

enum class HighlightColour : int { White = 0, Red = 1, Green = 2, Blue = 3 };
Q_DECLARE_METATYPE(HighlightColour)

// Units in which lengths on the workspace are shown; lengths are kept in millimetres.
enum PositionUnits : unsigned int {
    Millimeters = 0,
    Pixels = 1,
    Inches = 2,
    Feet = 3,
    Meters = 4,
};

// Any value past Blue is named "Blue".
QString highlightColourName(HighlightColour colour);
// Empty for values outside the enum.
QString positionUnitsName(unsigned int units);
QString positionUnitsSuffix(unsigned int units);

// Lets the settings store keep the enum preferences (highlight colour as an int, the theme
// as one byte) and lets QVariants holding them compare by value. Safe to call repeatedly.
void registerPreferenceTypes();

class QDataStream;
QDataStream &operator<<(QDataStream &out, const HighlightColour &colour);
QDataStream &operator>>(QDataStream &in, HighlightColour &colour);
