/*
 * Turns cell values into painted text, editors and new values, one extractor class per value type.
 * Painting mostly runs through paintText, which fills the background, sets the pen and draws what
 * toString returns. Editing runs from createEditor to readEditor, which fills the first and last
 * values, and fanValue then computes the value of one row from those two. The number extractors
 * share the helpers for stripping suffixes, parsing, clamping and spreading a range. toString
 * requires a value of the extractor's own type, while fanValue tests the type and leaves out
 * unchanged when first does not fit.
 */
#include "spreadsheet/extractor.h"

#include "pylon_core/log/debug_print.h"
#include "spreadsheet/custom_combo_box.h"
#include "spreadsheet/spreadsheet_style.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>

#include <cmath>
#include <limits>

// ---- Extractor ----------------------------------------------------------------------

void Extractor::paint(QPainter &painter, int x, int y, int width, int height, const Variant &,
                      uint32_t, const SpreadsheetStyle *) const
{
    // A visible marker of a value type whose extractor does not paint.
    painter.fillRect(x, y, width, height, Qt::green);
}

// The base version ignores both ends of the range and resets out; types that can be fanned
// override it.
void Extractor::fanValue(uint32_t, uint32_t, Variant &out, const Variant &, const Variant &) const
{
    out.reset();
}

// Besides filling the cell, this leaves the painter's pen in the matching text colour. paintText
// and ButtonExtractor::paint draw their text afterwards and rely on that pen.
void Extractor::paintBackground(QPainter &painter, int x, int y, int width, int height,
                                const Variant &value, uint32_t paintFlags,
                                const SpreadsheetStyle *style) const
{
    // Stands in for a null style, so callers may pass none.
    static const SpreadsheetStyle defaults;
    if (!style)
        style = &defaults;
    QColor base;
    QColor text;
    // Disabled is tested before selected, so a cell with both flags takes colour index 1, not 2.
    if (paintFlags & PAINT_DISABLED) {
        base = style->baseColour(1);
        text = style->textColour(1);
    } else if (paintFlags & PAINT_SELECTED) {
        base = style->baseColour(2);
        text = style->textColour(2);
    } else {
        const VarData *v = value.get();
        const uint32_t bg = v ? v->backgroundColourIndex() : 0;
        // The alternate colour, index 3, replaces only background index 0. A value with its own
        // background index keeps it on alternate rows, and an empty value counts as index 0.
        base = (bg == 0 && (paintFlags & PAINT_ALTERNATE)) ? style->baseColour(3) : style->baseColour(bg);
        text = style->textColour(v ? v->textColourIndex() : 0);
    }
    painter.fillRect(x, y, width, height, base);
    painter.setPen(QPen(QBrush(text), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
}

bool Extractor::editOnKey(const Variant &, const QKeyEvent &event) const
{
    // The key's whole text must be ASCII letters or digits. A minus sign or a space therefore does
    // not start editing.
    static const QRegularExpression keys(QStringLiteral("^[0-9a-zA-Z]+$"));
    return !event.text().isEmpty() && keys.match(event.text()).hasMatch();
}

QString Extractor::text(const Variant &value, bool forEditing) const
{
    QString out;
    toString(value, out, forEditing);
    return out;
}

void Extractor::paintText(QPainter &painter, int x, int y, int width, int height, const Variant &value,
                          uint32_t paintFlags, const SpreadsheetStyle *style) const
{
    // The background must come first: it would cover the text, and it also sets the pen that
    // drawText uses.
    paintBackground(painter, x, y, width, height, value, paintFlags, style);
    QString t;
    toString(value, t, false);
    painter.drawText(QRect(x + 1, y, width - 2, height), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, t);
}

// ---- FanableLineEditExtractor ------------------------------------------------------

QWidget *FanableLineEditExtractor::createEditor(QWidget *parent, const Variant &value) const
{
    // The signal is connected by name, so parent must have a commitEditor() slot. QLineEdit emits
    // editingFinished on Return or on loss of focus, and holds it back while a validator finds the
    // text unacceptable.
    auto *edit = new QLineEdit(parent);
    QObject::connect(edit, SIGNAL(editingFinished()), parent, SLOT(commitEditor()));
    // Runs before the text is set, so a subclass can install its validator first. All the text is
    // selected afterwards, so the first typed character replaces the old value.
    initEditor(edit, value);
    QString t;
    toString(value, t, true);
    edit->setText(t);
    edit->selectAll();
    return edit;
}

void FanableLineEditExtractor::readEditor(QWidget *editor, Variant &first, Variant &last) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit)
        return;
    // "1>10" gives first 1 and last 10. Without a '>' last is not touched, which is how a single
    // value differs from a range. Parts after a second '>' are ignored.
    const QStringList parts = edit->text().split(QLatin1Char('>'));
    fromString(parts.value(0), first);
    if (parts.size() >= 2)
        fromString(parts.at(1), last);
}

// ---- helpers of the number extractors ----------------------------------------------

namespace {

// For callers that require a T. A value of another type, or an empty one, fails the assertion, so
// code that may meet such values calls as<T>() and tests the result.
template <typename T> const T &checkedValue(const Variant &value)
{
    const T *t = value.as<T>();
    PYLON_ASSERT(t != nullptr);
    return *t;
}

// The text before the suffix, when the suffix is present.
QString stripSuffix(const QString &text, const QString &suffix)
{
    if (suffix.isEmpty())
        return text;
    // The cut is made at the first occurrence: "12 ms" with the suffix "ms" leaves "12 ", and the
    // number parsers trim the space. Text typed without the suffix passes through unchanged.
    const int at = text.indexOf(suffix);
    return at >= 0 ? text.left(at) : text;
}

// Text that is not a whole decimal number in the 64-bit range gives 0: "abc" and "12.5" both do.
int64_t readInteger(const QString &text)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    return ok ? v : 0;
}

// T's limits must fit in int64_t, as those of int32_t and uint32_t do. For uint32_t, -5 becomes 0
// and 5000000000 becomes 4294967295.
template <typename T> T clampTo(int64_t v)
{
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (v > static_cast<int64_t>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// f + i * (l - f) / (n - 1), truncated toward zero.
int64_t fanInteger(int64_t f, int64_t l, uint32_t i, uint32_t n)
{
    // Requires n > 1, which the callers check, or the division would be by zero. The product is
    // formed in 128 bits because a 32-bit index times a 33-bit difference can exceed 64 bits. From
    // 0 to 10 over 4 rows the results are 0, 3, 6 and 10; the last row always lands exactly on l.
    const __int128 step = static_cast<__int128>(i) * (l - f) / static_cast<__int128>(n - 1);
    return f + static_cast<int64_t>(step);
}

void installNumberValidator(QLineEdit *editor, const QString &suffix)
{
    // The editor is the validator's parent and so deletes it; setValidator itself takes no
    // ownership.
    auto *validator = new QRegExpValidator(QRegExp(numberEditorPattern(suffix), Qt::CaseSensitive, QRegExp::RegExp), editor);
    editor->setValidator(validator);
}

} // namespace

// Builds one pattern for a single value and for a range such as "1>10". With a suffix, a second
// alternative accepts it after the number, and the suffix is escaped so that characters like '.'
// or '%' stand for themselves.
QString numberEditorPattern(const QString &suffix)
{
    const QString base = QStringLiteral("-?[0-9]+(>[0-9]+)?");
    if (suffix.isEmpty())
        return base;
    return base + QLatin1Char('|') + base + QRegExp::escape(suffix) + QLatin1Char('?');
}

// ---- Bool ---------------------------------------------------------------------------

void BoolExtractor::paint(QPainter &p, int x, int y, int w, int h, const Variant &v, uint32_t f,
                          const SpreadsheetStyle *s) const
{
    paintText(p, x, y, w, h, v, f, s);
}

// Writes the opposite of current into newValue and leaves current alone; true tells the caller
// that there is a new value.
bool BoolExtractor::click(const Variant &current, Variant &newValue) const
{
    const bool old = checkedValue<BoolVarData>(current).value;
    newValue.ensure<BoolVarData>()->value = !old;
    return true;
}

void BoolExtractor::toString(const Variant &value, QString &text, bool) const
{
    text = checkedValue<BoolVarData>(value).value ? QObject::tr("Yes") : QObject::tr("No");
}

// ---- Int ----------------------------------------------------------------------------

void IntExtractor::paint(QPainter &p, int x, int y, int w, int h, const Variant &v, uint32_t f,
                         const SpreadsheetStyle *s) const
{
    paintText(p, x, y, w, h, v, f, s);
}

// Row i of n gets its share of the way from first to last. Without an integer last, or with a
// single row, each row gets first. Only the number in out is set here, not its suffix.
void IntExtractor::fanValue(uint32_t i, uint32_t n, Variant &out, const Variant &first, const Variant &last) const
{
    const auto *f = first.as<IntVarData>();
    if (!f)
        return;
    const auto *l = last.as<IntVarData>();
    int64_t v = f->value;
    if (l && n > 1)
        v = fanInteger(f->value, l->value, i, n);
    out.ensure<IntVarData>()->value = clampTo<int32_t>(v);
}

// The suffix is added for editing too, so the editor opens with it and fromString has to strip it
// again.
void IntExtractor::toString(const Variant &value, QString &text, bool) const
{
    const auto &d = checkedValue<IntVarData>(value);
    text = QString::number(d.value) + d.suffix;
}

void IntExtractor::fromString(const QString &text, Variant &value) const
{
    IntVarData *d = value.ensure<IntVarData>();
    // The suffix to strip is read from the target value itself, so that value must already carry
    // it for suffixed text to parse.
    d->value = clampTo<int32_t>(readInteger(stripSuffix(text, d->suffix)));
}

void IntExtractor::initEditor(QLineEdit *editor, const Variant &value) const
{
    const auto *d = value.as<IntVarData>();
    installNumberValidator(editor, d ? d->suffix : QString());
}

// ---- UInt ---------------------------------------------------------------------------

void UIntExtractor::paint(QPainter &p, int x, int y, int w, int h, const Variant &v, uint32_t f,
                          const SpreadsheetStyle *s) const
{
    paintText(p, x, y, w, h, v, f, s);
}

// The values are widened to int64_t before the subtraction, so a falling range works: from 10 to 4
// over 3 rows the middle row gets 10 + 1 * -6 / 2 = 7.
void UIntExtractor::fanValue(uint32_t i, uint32_t n, Variant &out, const Variant &first, const Variant &last) const
{
    const auto *f = first.as<UIntVarData>();
    if (!f)
        return;
    const auto *l = last.as<UIntVarData>();
    int64_t v = f->value;
    if (l && n > 1)
        v = fanInteger(f->value, l->value, i, n);
    out.ensure<UIntVarData>()->value = clampTo<uint32_t>(v);
}

void UIntExtractor::toString(const Variant &value, QString &text, bool) const
{
    const auto &d = checkedValue<UIntVarData>(value);
    text = QString::number(d.value) + d.suffix;
}

void UIntExtractor::fromString(const QString &text, Variant &value) const
{
    UIntVarData *d = value.ensure<UIntVarData>();
    // A typed minus sign must not wrap round to a huge unsigned value.
    d->value = clampTo<uint32_t>(readInteger(stripSuffix(text, d->suffix)));
}

void UIntExtractor::initEditor(QLineEdit *editor, const Variant &value) const
{
    const auto *d = value.as<UIntVarData>();
    installNumberValidator(editor, d ? d->suffix : QString());
}

// ---- Double -------------------------------------------------------------------------

void DoubleExtractor::paint(QPainter &p, int x, int y, int w, int h, const Variant &v, uint32_t f,
                            const SpreadsheetStyle *s) const
{
    paintText(p, x, y, w, h, v, f, s);
}

// Works like the integer version but without rounding: from 1 to 2 over 5 rows, row 1 gets 1.25.
void DoubleExtractor::fanValue(uint32_t i, uint32_t n, Variant &out, const Variant &first, const Variant &last) const
{
    const auto *f = first.as<DoubleVarData>();
    if (!f)
        return;
    const auto *l = last.as<DoubleVarData>();
    double v = f->value;
    if (l && n > 1)
        v = f->value + (l->value - f->value) * static_cast<double>(i) / static_cast<double>(n - 1);
    out.ensure<DoubleVarData>()->value = v;
}

void DoubleExtractor::toString(const Variant &value, QString &text, bool) const
{
    const auto &d = checkedValue<DoubleVarData>(value);
    // QString::number formats in the C locale whatever the user's locale.
    text = QString::number(d.value, 'f', std::max(0, std::min(d.precision, 17))) + d.suffix;
}

void DoubleExtractor::fromString(const QString &text, Variant &value) const
{
    DoubleVarData *d = value.ensure<DoubleVarData>();
    bool ok = false;
    const double v = stripSuffix(text, d->suffix).trimmed().toDouble(&ok);
    d->value = ok ? v : 0.0;
}

void DoubleExtractor::initEditor(QLineEdit *editor, const Variant &value) const
{
    const auto *d = value.as<DoubleVarData>();
    installNumberValidator(editor, d ? d->suffix : QString());
}

// ---- String -------------------------------------------------------------------------

void StringExtractor::paint(QPainter &p, int x, int y, int w, int h, const Variant &v, uint32_t f,
                            const SpreadsheetStyle *s) const
{
    paintText(p, x, y, w, h, v, f, s);
}

// Text has no steps between two ends, so each row gets first and last is ignored. An empty first
// leaves out as it was.
void StringExtractor::fanValue(uint32_t, uint32_t, Variant &out, const Variant &first, const Variant &) const
{
    if (!first.isEmpty())
        out = first;
}

void StringExtractor::toString(const Variant &value, QString &text, bool) const
{
    text = checkedValue<StringVarData>(value).text;
}

void StringExtractor::fromString(const QString &text, Variant &value) const
{
    value.ensure<StringVarData>()->text = text;
}

// ---- Button -------------------------------------------------------------------------

void ButtonExtractor::paint(QPainter &p, int x, int y, int w, int h, const Variant &v, uint32_t f,
                            const SpreadsheetStyle *s) const
{
    // Fills the cell and sets the pen that the button's text is drawn with further down.
    paintBackground(p, x, y, w, h, v, f, s);
    const auto &d = checkedValue<ButtonVarData>(v);
    QStyleOptionButton option;
    option.rect = QRect(x, y, w, h);
    // Despite its name, this is true when the button is drawn raised, that is when the paint flag
    // and the stored state agree. Pressing a released button shows it sunken, and pressing one
    // that is already down shows it raised.
    const bool pressedLook = ((f & PAINT_PRESSED) != 0) == d.pressed;
    option.state = pressedLook ? (QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_UpArrow)
                               : (QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_DownArrow);
    QApplication::style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &p);
    p.drawText(QRect(x + 2, y + 2, w - 4, h - 4), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, d.text);
}

// Each click flips the stored state, so the button works as a toggle. The text is not written
// here.
bool ButtonExtractor::click(const Variant &current, Variant &newValue) const
{
    const bool old = checkedValue<ButtonVarData>(current).pressed;
    newValue.ensure<ButtonVarData>()->pressed = !old;
    return true;
}

void ButtonExtractor::toString(const Variant &value, QString &text, bool) const
{
    text = checkedValue<ButtonVarData>(value).text;
}

// ---- ComboBox -----------------------------------------------------------------------

void ComboBoxExtractor::paint(QPainter &p, int x, int y, int w, int h, const Variant &v, uint32_t f,
                              const SpreadsheetStyle *s) const
{
    paintText(p, x, y, w, h, v, f, s);
}

// A value of another type, or none, still gives an editor, but one without items.
QWidget *ComboBoxExtractor::createEditor(QWidget *parent, const Variant &value) const
{
    const auto *d = value.as<ComboBoxVarData>();
    auto *combo = new CustomComboBox(parent);
    combo->setAutoFillBackground(true);
    QPalette palette = combo->palette();
    palette.setBrush(QPalette::All, QPalette::AlternateBase, sharedSpreadsheetStyle().baseColour(2));
    combo->setPalette(palette);
    combo->setBackgroundRole(QPalette::AlternateBase);
    // QComboBox emits activated only for a choice made by the user, so filling the list and
    // setting the index below do not commit anything. Losing focus closes the editor through a
    // separate slot.
    QObject::connect(combo, SIGNAL(activated(int)), parent, SLOT(commitEditor()));
    QObject::connect(combo, SIGNAL(lostFocus()), parent, SLOT(closeEditor()));
    if (d) {
        for (int i = 0; i < d->texts.size(); ++i) {
            // itemData may be shorter than texts; items past its end are added without data.
            if (i < d->itemData.size())
                combo->addItem(d->texts.at(i), d->itemData.at(i));
            else
                combo->addItem(d->texts.at(i));
        }
        // The items must be in place first, because an index beyond the list would not select
        // anything.
        combo->setCurrentIndex(d->currentIndex);
    }
    return combo;
}

void ComboBoxExtractor::readEditor(QWidget *editor, Variant &first, Variant &) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (!combo)
        return;
    const int index = combo->currentIndex();
    const QVariant data = combo->currentData(Qt::UserRole);
    const QString text = combo->currentText();
    ComboBoxVarData *d = first.ensure<ComboBoxVarData>();
    // A text the value does not list yet is added where the combo shows it: choosing "X" at index
    // 1 with A, B, C stored gives A, X, B, C. With nothing selected the index is -1 and the lists
    // stay as they are.
    if (index >= 0 && !d->texts.contains(text, Qt::CaseSensitive)) {
        const int at = std::min(index, static_cast<int>(d->texts.size()));
        d->texts.insert(at, text);
        // The data goes in at the same position as its text, and only if itemData reaches that
        // far, since inserting past the end of a list is not allowed.
        if (d->itemData.size() >= at)
            d->itemData.insert(at, data);
    }
    d->currentIndex = index;
}

// A choice cannot be interpolated, so each row takes the whole of first, list and index included.
void ComboBoxExtractor::fanValue(uint32_t, uint32_t, Variant &out, const Variant &first, const Variant &) const
{
    if (!first.isEmpty())
        out = first;
}

void ComboBoxExtractor::toString(const Variant &value, QString &text, bool) const
{
    text = checkedValue<ComboBoxVarData>(value).currentText();
}
