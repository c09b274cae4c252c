#include "input/clamping_spin_box.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The text of a box without its prefix, suffix and surrounding blanks.
QStringRef bareNumber(const QString &prefix, const QString &suffix, const QString &text)
{
    QStringRef number(&text);
    if (!prefix.isEmpty() && number.startsWith(prefix))
        number = number.mid(prefix.size());
    if (!suffix.isEmpty() && number.endsWith(suffix))
        number.chop(suffix.size());
    return number.trimmed();
}

// A sign typed first, before the digits that make the number: kept, even where the range holds
// no negative number, so that the number typed can still become the nearest in range.
bool loneSign(const QString &prefix, const QString &suffix, const QString &text)
{
    return bareNumber(prefix, suffix, text) == QLatin1String("-");
}

bool plainDigits(const QStringRef &digits)
{
    return !digits.isEmpty()
        && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() <= 0x7F; });
}

// The whole number of a box's text held to the range; none when the text is no whole number.
// Digits past 64 bits count as past the range.
std::optional<int> nearestWhole(const QSpinBox &box, const QString &text)
{
    const QStringRef number = bareNumber(box.prefix(), box.suffix(), text);
    const bool negative = number.startsWith(QLatin1Char('-'));
    if (box.displayIntegerBase() != 10 || !plainDigits(negative ? number.mid(1) : number))
        return std::nullopt;
    bool ok = false;
    const qlonglong value = number.toLongLong(&ok, 10);
    if (!ok)
        return negative ? box.minimum() : box.maximum();
    return int(std::clamp<qlonglong>(value, box.minimum(), box.maximum()));
}

// The number of a box's text (digits with at most one decimal point of the box's locale, no
// group separators, no exponent) held to the range; none when the text is no such number or
// lies within the range, where the stock box's own judgement stands.
std::optional<double> nearestOutside(const QDoubleSpinBox &box, const QString &text)
{
    const QStringRef number = bareNumber(box.prefix(), box.suffix(), text);
    const QLocale locale = box.locale();
    const bool negative = number.startsWith(locale.negativeSign()) || number.startsWith(QLatin1Char('-'));
    const QStringRef unsignedPart = negative ? number.mid(1) : number;
    const int point = unsignedPart.indexOf(locale.decimalPoint());
    const QStringRef whole = point < 0 ? unsignedPart : unsignedPart.left(point);
    const QStringRef fraction = point < 0 ? QStringRef() : unsignedPart.mid(point + 1);
    if (!plainDigits(whole) || (!fraction.isEmpty() && !plainDigits(fraction)))
        return std::nullopt;
    bool ok = false;
    const QString plain = whole.toString() + QLatin1Char('.') + (fraction.isEmpty() ? QStringLiteral("0") : fraction.toString());
    double value = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(value))
        value = HUGE_VAL;
    if (negative)
        value = -value;
    if (value >= box.minimum() && value <= box.maximum())
        return std::nullopt;
    return std::clamp(value, box.minimum(), box.maximum());
}

} // namespace

QValidator::State ClampingSpinBox::validate(QString &input, int &pos) const
{
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state == QValidator::Invalid && (nearestWhole(*this, input) || loneSign(prefix(), suffix(), input)))
        return QValidator::Intermediate;
    return state;
}

void ClampingSpinBox::fixup(QString &input) const
{
    if (const std::optional<int> nearest = nearestWhole(*this, input))
        input = prefix() + textFromValue(*nearest) + suffix();
    else
        QSpinBox::fixup(input);
}

QValidator::State ClampingDoubleSpinBox::validate(QString &input, int &pos) const
{
    const QValidator::State state = QDoubleSpinBox::validate(input, pos);
    if (state == QValidator::Invalid && (nearestOutside(*this, input) || loneSign(prefix(), suffix(), input)))
        return QValidator::Intermediate;
    return state;
}

void ClampingDoubleSpinBox::fixup(QString &input) const
{
    if (const std::optional<double> nearest = nearestOutside(*this, input))
        input = prefix() + textFromValue(*nearest) + suffix();
    else
        QDoubleSpinBox::fixup(input);
}
