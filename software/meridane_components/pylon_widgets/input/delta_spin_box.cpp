/*
 * In delta mode both boxes hide their number and read typed text as an offset; in absolute mode
 * they act through their clamping bases. wholeEntry and fractionalEntry do the parsing for two
 * callers: validate takes the state at each keystroke, and confirmOffset takes the value when
 * Return, Enter or the loss of focus ends the entry. setMode has to change m_mode before it
 * touches suffix or text, because textFromValue reads it when the field is redrawn. The suffix is
 * put aside during delta mode and comes back with the absolute text.
 */
#include "input/delta_spin_box.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

namespace {

// What a box in delta mode makes of its text: nothing yet (empty, a lone sign or point), an
// offset, or no number at all.
struct DeltaEntry
{
    // A default entry is a refusal: returning {} makes validate reject the keystroke.
    QValidator::State state = QValidator::Invalid;
    double value = 0;
};

// The result is a view into `text`, which must outlive it. Only the prefix is cut off, since
// setMode empties the suffix for delta mode: with the prefix "X " the text "X +5" gives "+5".
QStringRef bareEntry(const QString &prefix, const QString &text)
{
    QStringRef number(&text);
    if (!prefix.isEmpty() && number.startsWith(prefix))
        number = number.mid(prefix.size());
    return number.trimmed();
}

// Takes a leading sign off; true for a minus.
bool takeSign(QStringRef &number, const QLocale &locale)
{
    // The plain ASCII sign counts beside the locale's own, which may be another character such as
    // U+2212.
    if (number.startsWith(locale.negativeSign()) || number.startsWith(QLatin1Char('-'))) {
        number = number.mid(1);
        return true;
    }
    if (number.startsWith(locale.positiveSign()) || number.startsWith(QLatin1Char('+')))
        number = number.mid(1);
    return false;
}

// Stricter than QChar::isDigit, which also takes the digits of other scripts. Empty text passes,
// so the callers test for it themselves.
bool asciiDigits(const QStringRef &digits)
{
    return std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// A whole offset: digits with an optional sign; past the integer range it is the range's end.
DeltaEntry wholeEntry(const QString &prefix, const QString &text, const QLocale &locale)
{
    QStringRef number = bareEntry(prefix, text);
    const bool negative = takeSign(number, locale);
    // A sign alone is the start of a number; calling it invalid would make it impossible to type
    // "-5".
    if (number.isEmpty())
        return {QValidator::Intermediate, 0};
    if (!asciiDigits(number))
        return {};
    bool ok = false;
    const qlonglong magnitude = number.toLongLong(&ok, 10);
    // Only digits are left here, so a failed conversion means overflow. The text -3000000000
    // converts and is clamped to -2147483648; twenty nines do not convert, become LLONG_MAX and
    // end as 2147483647.
    const qlonglong value = ok ? (negative ? -magnitude : magnitude) : (negative ? LLONG_MIN : LLONG_MAX);
    return {QValidator::Acceptable, double(std::clamp<qlonglong>(value, INT_MIN, INT_MAX))};
}

// A fractional offset: digits with an optional sign and at most `decimals` decimals after the
// locale's point; no group separators, no exponent.
DeltaEntry fractionalEntry(const QString &prefix, const QString &text, const QLocale &locale, int decimals)
{
    QStringRef number = bareEntry(prefix, text);
    const bool negative = takeSign(number, locale);
    const int point = number.indexOf(locale.decimalPoint());
    const QStringRef whole = point < 0 ? number : number.left(point);
    const QStringRef fraction = point < 0 ? QStringRef() : number.mid(point + 1);
    // A second point falls into the fraction and fails the digit test there. With no decimals the
    // point itself is refused, so "5." cannot be typed.
    if (!asciiDigits(whole) || !asciiDigits(fraction) || fraction.size() > decimals || (point >= 0 && decimals == 0))
        return {};
    if (whole.isEmpty() && fraction.isEmpty())
        return {QValidator::Intermediate, 0};
    bool ok = false;
    // Rebuilt with a plain point, and zeros for empty parts, to suit the C locale: where the
    // locale's point is a comma, "-,5" is read as 0.5 and the sign then makes it -0.5.
    double value = QLocale::c().toDouble((whole.isEmpty() ? QStringLiteral("0") : whole.toString()) + QLatin1Char('.')
                                             + (fraction.isEmpty() ? QStringLiteral("0") : fraction.toString()),
                                         &ok);
    if (!ok || !std::isfinite(value))
        value = DBL_MAX;
    return {QValidator::Acceptable, negative ? -value : value};
}

bool confirmsEntry(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Measures a size hint as if a number were shown, so the box keeps its width in delta mode.
class Measuring
{
public:
    // The flag ends as false, not as what it was before, so two of these must not be nested on one
    // flag.
    explicit Measuring(bool &flag) : m_flag(flag) { m_flag = true; }
    ~Measuring() { m_flag = false; }

private:
    bool &m_flag;
};

} // namespace

DeltaSpinBox::DeltaSpinBox(QWidget *parent)
    : ClampingSpinBox(parent)
{
    // In absolute mode valueChanged then waits for the end of the edit instead of following each
    // keystroke.
    setKeyboardTracking(false);
}

void DeltaSpinBox::setMode(int mode)
{
    // Without this a second switch to Delta would save the already emptied suffix over the real
    // one.
    if (mode == m_mode)
        return;
    m_mode = mode;
    const QSignalBlocker blocker(this);
    if (m_mode == Delta) {
        m_savedSuffix = suffix();
        setSuffix(QString());
        // Clamped to maximum(), so the absolute value from before is not kept: it has to be set
        // again after leaving delta mode.
        setValue(std::numeric_limits<int>::max());
        // A redraw puts the prefix before the empty number; clearing the editor removes that too.
        lineEdit()->clear();
    } else {
        setSuffix(m_savedSuffix);
        m_savedSuffix.clear();
        lineEdit()->setText(prefix() + textFromValue(value()) + suffix());
    }
}

void DeltaSpinBox::stepBy(int steps)
{
    if (m_mode == Delta) {
        emit valueStepped(steps);
        return;
    }
    QSpinBox::stepBy(steps);
}

QAbstractSpinBox::StepEnabled DeltaSpinBox::stepEnabled() const
{
    // setMode leaves the value at maximum(), where the stock box would switch stepping up off.
    if (m_mode == Delta)
        return StepUpEnabled | StepDownEnabled;
    return QSpinBox::stepEnabled();
}

QString DeltaSpinBox::textFromValue(int value) const
{
    if (m_mode == Delta && !m_measuring)
        return QString();
    return QSpinBox::textFromValue(value);
}

QSize DeltaSpinBox::sizeHint() const
{
    const Measuring measuring(m_measuring);
    return QSpinBox::sizeHint();
}

QValidator::State DeltaSpinBox::validate(QString &input, int &pos) const
{
    if (m_mode == Delta)
        return wholeEntry(prefix(), input, locale()).state;
    return ClampingSpinBox::validate(input, pos);
}

void DeltaSpinBox::fixup(QString &input) const
{
    // An offset is not the nearest absolute value: it is reported as typed.
    if (m_mode != Delta)
        ClampingSpinBox::fixup(input);
}

void DeltaSpinBox::keyPressEvent(QKeyEvent *event)
{
    if (confirmsEntry(event))
        confirmOffset();
    ClampingSpinBox::keyPressEvent(event);
}

void DeltaSpinBox::focusOutEvent(QFocusEvent *event)
{
    confirmOffset();
    ClampingSpinBox::focusOutEvent(event);
}

// The typed offset leaves the field before it is reported, so that the stock box finds no
// number to set and nothing is applied twice.
void DeltaSpinBox::confirmOffset()
{
    if (m_mode != Delta)
        return;
    const DeltaEntry entry = wholeEntry(prefix(), lineEdit()->text(), locale());
    // An empty field or a lone sign reports nothing, so leaving the box without typing has no
    // effect.
    if (entry.state != QValidator::Acceptable)
        return;
    // If a slot of offsetEntered moves the focus away, confirmOffset runs again and finds the
    // field already empty.
    lineEdit()->clear();
    emit offsetEntered(int(entry.value));
}

DeltaDoubleSpinBox::DeltaDoubleSpinBox(QWidget *parent)
    : ClampingDoubleSpinBox(parent)
{
    setKeyboardTracking(false);
}

void DeltaDoubleSpinBox::setMode(int mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    const QSignalBlocker blocker(this);
    // Unlike the whole-number box, this one leaves its value alone, and the switch back shows it
    // again.
    if (m_mode == Delta) {
        m_savedSuffix = suffix();
        setSuffix(QString());
        lineEdit()->clear();
    } else {
        setSuffix(m_savedSuffix);
        m_savedSuffix.clear();
        lineEdit()->setText(prefix() + textFromValue(value()) + suffix());
    }
}

void DeltaDoubleSpinBox::stepBy(int steps)
{
    if (m_mode == Delta) {
        // The count of steps, not multiplied by singleStep().
        emit valueStepped(double(steps));
        return;
    }
    QDoubleSpinBox::stepBy(steps);
}

QAbstractSpinBox::StepEnabled DeltaDoubleSpinBox::stepEnabled() const
{
    if (m_mode == Delta)
        return StepUpEnabled | StepDownEnabled;
    return QDoubleSpinBox::stepEnabled();
}

QString DeltaDoubleSpinBox::textFromValue(double value) const
{
    if (m_mode == Delta && !m_measuring)
        return QString();
    return QDoubleSpinBox::textFromValue(value);
}

QSize DeltaDoubleSpinBox::sizeHint() const
{
    const Measuring measuring(m_measuring);
    return QDoubleSpinBox::sizeHint();
}

QSize DeltaDoubleSpinBox::minimumSizeHint() const
{
    const Measuring measuring(m_measuring);
    return QDoubleSpinBox::minimumSizeHint();
}

QValidator::State DeltaDoubleSpinBox::validate(QString &input, int &pos) const
{
    // With decimals() at 2, a third decimal is refused as it is typed, not rounded away.
    if (m_mode == Delta)
        return fractionalEntry(prefix(), input, locale(), decimals()).state;
    return ClampingDoubleSpinBox::validate(input, pos);
}

void DeltaDoubleSpinBox::fixup(QString &input) const
{
    if (m_mode != Delta)
        ClampingDoubleSpinBox::fixup(input);
}

void DeltaDoubleSpinBox::keyPressEvent(QKeyEvent *event)
{
    if (confirmsEntry(event))
        confirmOffset();
    ClampingDoubleSpinBox::keyPressEvent(event);
}

void DeltaDoubleSpinBox::focusOutEvent(QFocusEvent *event)
{
    confirmOffset();
    ClampingDoubleSpinBox::focusOutEvent(event);
}

void DeltaDoubleSpinBox::confirmOffset()
{
    if (m_mode != Delta)
        return;
    // A number too large for a double arrives here as DBL_MAX with its sign, not as an infinity.
    const DeltaEntry entry = fractionalEntry(prefix(), lineEdit()->text(), locale(), decimals());
    if (entry.state != QValidator::Acceptable)
        return;
    lineEdit()->clear();
    emit offsetEntered(entry.value);
}
