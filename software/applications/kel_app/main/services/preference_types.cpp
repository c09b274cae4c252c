/*
 * Gives the enum preferences their display texts and teaches Qt to stream and compare them inside
 * a QVariant. The stream operators come in pairs of equal width, a qint32 for the colour and a
 * quint8 for the theme, so writer and reader have to change together. registerPreferenceTypes
 * hands both pairs to the meta-type system and has to run before such a QVariant is saved or
 * compared.
 */
#include "kel_app/main/services/preference_types.h"

#include <QCoreApplication>

QString highlightColourName(HighlightColour colour)
{
    switch (colour) {
    case HighlightColour::White: return QCoreApplication::translate("HighlightColour", "White");
    case HighlightColour::Red: return QCoreApplication::translate("HighlightColour", "Red");
    case HighlightColour::Green: return QCoreApplication::translate("HighlightColour", "Green");
    default: return QCoreApplication::translate("HighlightColour", "Blue");
    }
}

QString positionUnitsName(unsigned int units)
{
    switch (units) {
    case Millimeters: return QCoreApplication::translate("PositionUnits", "Millimeters");
    case Pixels: return QCoreApplication::translate("PositionUnits", "Pixels");
    case Inches: return QCoreApplication::translate("PositionUnits", "Inches");
    case Feet: return QCoreApplication::translate("PositionUnits", "Feet");
    case Meters: return QCoreApplication::translate("PositionUnits", "Meters");
    default: return QString();
    }
}

QString positionUnitsSuffix(unsigned int units)
{
    switch (units) {
    case Millimeters: return QStringLiteral("mm");
    case Pixels: return QStringLiteral("px");
    case Inches: return QStringLiteral("\"");
    case Feet: return QStringLiteral("'");
    case Meters: return QStringLiteral("m");
    default: return QString();
    }
}

#include "tessella_style/theme/theme.h"

#include <QDataStream>

// Found by argument-dependent lookup when the stream operators are registered.
QDataStream &operator<<(QDataStream &out, const HighlightColour &colour)
{
    return out << qint32(colour);
}

QDataStream &operator>>(QDataStream &in, HighlightColour &colour)
{
    qint32 value = 0;
    in >> value;
    // The number is not checked against the enum: a stored 7 becomes HighlightColour(7), which
    // highlightColourName calls "Blue".
    colour = HighlightColour(value);
    return in;
}

namespace Tessella {
QDataStream &operator<<(QDataStream &out, const Theme &theme)
{
    return out << quint8(theme);
}

QDataStream &operator>>(QDataStream &in, Theme &theme)
{
    quint8 value = 0;
    in >> value;
    theme = Theme(value);
    return in;
}
} // namespace Tessella

void registerPreferenceTypes()
{
    // The initialiser of a local static runs once, so repeated calls do not register the
    // comparators again, which Qt would warn about.
    static const bool registered = [] {
        qRegisterMetaTypeStreamOperators<HighlightColour>("HighlightColour");
        qRegisterMetaTypeStreamOperators<Tessella::Theme>("Tessella::Theme");
        // Without comparators two QVariants holding the same colour would count as different, and
        // PreferencesManager::setValue would announce a change that is none.
        QMetaType::registerComparators<HighlightColour>();
        QMetaType::registerComparators<Tessella::Theme>();
        return true;
    }();
    Q_UNUSED(registered)
}
