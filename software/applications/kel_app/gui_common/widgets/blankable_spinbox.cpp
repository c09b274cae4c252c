/*
 * Adds a commit delay and a blank state to the clamping spin boxes. Value changes, and key presses
 * when keyboard tracking is off, start a single-shot timer; when it runs out, or when the held
 * edit is committed by hand, the text is interpreted and editingFinished is emitted. The blank
 * state lowers the minimum by one step and shows a space as the special text there, so the real
 * minimum and special text are kept aside until the blank ends.
 */
#include "widgets/blankable_spinbox.h"

#include "pylon_core/log/log.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <limits>

namespace {

template <class Box>
void finishEdit(Box *box)
{
    // Without keyboard tracking the typed text has not reached value() yet. It must be interpreted
    // first, or receivers of editingFinished would read the old number.
    if (!box->keyboardTracking())
        box->interpretText();
    emit box->editingFinished();
}

template <class Box>
bool finishHeldEdit(Box *box, QTimer *timer)
{
    if (!timer->isActive())
        return false;
    timer->stop();
    finishEdit(box);
    return true;
}

// Shared commit-delay wiring of both extended boxes.
template <class Box>
QTimer *makeCommitTimer(Box *box, const int &delay)
{
    // The delay is held by reference to the box's own member, so a later setCommitDelay() applies
    // without new connections. The timer is a child of the box and goes with it.
    auto *timer = new QTimer(box);
    timer->setSingleShot(true);
    // The signal has an int or a double argument depending on the box, so the overload is picked
    // at compile time. It also fires for values set by code, which therefore start the delay too.
    QObject::connect(box, qOverload<typename std::conditional<std::is_base_of<QSpinBox, Box>::value, int, double>::type>(
                              &Box::valueChanged),
                     box, [timer, &delay] {
                         if (delay != 0)
                             timer->start(delay);
                     });
    QObject::connect(timer, &QTimer::timeout, box, [box] { finishEdit(box); });
    // interpretText() in finishEdit() can change the value and so start the timer again. Stopping
    // it here keeps one edit from being finished a second time after the delay.
    QObject::connect(box, &QAbstractSpinBox::editingFinished, timer, &QTimer::stop);
    return timer;
}

// The lowered minimum must not be the smallest positive double: it cannot be told apart.
bool checkLoweredMinimum(double minimum)
{
    if (minimum != std::numeric_limits<double>::min())
        return true;
    Pylon::logPrint(Pylon::LogSystemCritical,
                    "Assert: 'min != std::numeric_limits<double>::min()' is FALSE (applications/kel_app/gui_common/"
                    "widgets/blankable_spinbox)\n");
    return false;
}

bool focusMovedElsewhere(const QWidget *box)
{
    // No focus widget at all does not count as moved, and neither does focus on a child of the
    // box, such as its line edit.
    const QWidget *focus = QApplication::focusWidget();
    return focus && focus != box && !box->isAncestorOf(focus);
}

} // namespace

ExtendedSpinBox::ExtendedSpinBox(QWidget *parent)
    : ClampingSpinBox(parent)
    , m_timer(makeCommitTimer(this, m_delay))
{
}

void ExtendedSpinBox::setCommitDelay(int ms)
{
    // A running timer keeps its old interval and the new one applies from the next start. Setting
    // 0 drops the pending timeout without finishing the edit.
    m_delay = ms;
    if (ms == 0)
        m_timer->stop();
}

bool ExtendedSpinBox::commitHeldEdit() { return finishHeldEdit(this, m_timer); }

void ExtendedSpinBox::keyPressEvent(QKeyEvent *event)
{
    // A running timer means an edit is already held, so further keys within it do not announce a
    // new one.
    if (m_delay != 0 && !m_timer->isActive())
        emit heldEditStarting();
    QSpinBox::keyPressEvent(event);
    // Typing emits no valueChanged while tracking is off, so the key press itself has to start or
    // extend the pause.
    if (m_delay != 0 && !keyboardTracking())
        m_timer->start(m_delay);
}

ExtendedDoubleSpinBox::ExtendedDoubleSpinBox(QWidget *parent)
    : ClampingDoubleSpinBox(parent)
    , m_timer(makeCommitTimer(this, m_delay))
{
}

void ExtendedDoubleSpinBox::setCommitDelay(int ms)
{
    m_delay = ms;
    if (ms == 0)
        m_timer->stop();
}

bool ExtendedDoubleSpinBox::commitHeldEdit() { return finishHeldEdit(this, m_timer); }

void ExtendedDoubleSpinBox::keyPressEvent(QKeyEvent *event)
{
    QDoubleSpinBox::keyPressEvent(event);
    if (m_delay != 0 && !keyboardTracking())
        m_timer->start(m_delay);
}

BlankableSpinBox::BlankableSpinBox(QWidget *parent)
    : ExtendedSpinBox(parent)
{
}

void BlankableSpinBox::setBlank(bool blank)
{
    if (blank == m_blank)
        return;
    // With a real minimum of 0 the range now starts at -1, the value becomes -1 and the box shows
    // the space. Raising the minimum back to 0 on leaving pulls the value up to 0.
    if (blank) {
        m_savedMinimum = minimum();
        m_savedSpecialText = specialValueText();
        QSpinBox::setMinimum(m_savedMinimum - 1);
        setSpecialValueText(QStringLiteral(" "));
        QSpinBox::setValue(minimum());
        m_blank = true;
    } else {
        QSpinBox::setMinimum(m_savedMinimum);
        setSpecialValueText(m_savedSpecialText);
        m_blank = false;
    }
}

void BlankableSpinBox::setValue(int value)
{
    // While blank, minimum() is the lowered one: setting exactly that value keeps the blank, any
    // other ends it before the value is stored.
    if (m_blank && value != minimum())
        setBlank(false);
    QSpinBox::setValue(value);
}

void BlankableSpinBox::focusOutEvent(QFocusEvent *event)
{
    ExtendedSpinBox::focusOutEvent(event);
    if (focusMovedElsewhere(this))
        emit lostFocus();
}

BlankableDoubleSpinBox::BlankableDoubleSpinBox(QWidget *parent)
    : ExtendedDoubleSpinBox(parent)
{
}

void BlankableDoubleSpinBox::setBlank(bool blank)
{
    if (blank == m_blank)
        return;
    if (blank) {
        const double lowered = minimum() - singleStep();
        // Tested before anything is saved, so a refusal leaves the box unchanged and not blank.
        if (!checkLoweredMinimum(lowered))
            return;
        m_savedMinimum = minimum();
        m_savedSpecialText = specialValueText();
        QDoubleSpinBox::setMinimum(lowered);
        setSpecialValueText(QStringLiteral(" "));
        QDoubleSpinBox::setValue(QDoubleSpinBox::minimum());
        m_blank = true;
    } else {
        QDoubleSpinBox::setMinimum(m_savedMinimum);
        setSpecialValueText(m_savedSpecialText);
        m_blank = false;
    }
}

void BlankableDoubleSpinBox::setMinimum(double value)
{
    if (!checkLoweredMinimum(value))
        return;
    if (!m_blank) {
        QDoubleSpinBox::setMinimum(value);
        return;
    }
    m_savedMinimum = value;
    const double lowered = value - singleStep();
    QDoubleSpinBox::setMinimum(lowered);
    // Lowering the minimum alone would leave the old value above it, and the box would show a
    // number instead of the blank.
    QDoubleSpinBox::setValue(lowered);
    // The box rounds to its decimals; a minimum it cannot hold exactly ends the blank state.
    if (QDoubleSpinBox::minimum() != lowered)
        setBlank(false);
}

void BlankableDoubleSpinBox::setValue(double value)
{
    if (m_blank && value != minimum())
        setBlank(false);
    QDoubleSpinBox::setValue(value);
}

bool BlankableDoubleSpinBox::belowRealMinimum(const QString &input) const
{
    // The blank's own text stands for the lowered minimum and must stay acceptable.
    if (!m_blank || input == specialValueText())
        return false;
    QString text = input;
    int pos = 0;
    // Calls the base version on a copy: validate() of this class calls back into this method, and
    // the base may edit its arguments.
    if (ExtendedDoubleSpinBox::validate(text, pos) != QValidator::Acceptable)
        return false;
    return valueFromText(text) < m_savedMinimum;
}

QValidator::State BlankableDoubleSpinBox::validate(QString &input, int &pos) const
{
    const QValidator::State state = ExtendedDoubleSpinBox::validate(input, pos);
    // With a real minimum of 5 and a step of 1, "4" lies in the lowered range but is only
    // Intermediate. It can still grow to "42"; if the edit ends there, fixup() puts 5 in its
    // place.
    return state == QValidator::Acceptable && belowRealMinimum(input) ? QValidator::Intermediate : state;
}

void BlankableDoubleSpinBox::fixup(QString &input) const
{
    if (belowRealMinimum(input))
        input = prefix() + textFromValue(m_savedMinimum) + suffix();
    else
        ExtendedDoubleSpinBox::fixup(input);
}

void BlankableDoubleSpinBox::focusOutEvent(QFocusEvent *event)
{
    // The base handler goes first, so that lostFocus follows whatever it emits for the end of the
    // edit.
    ExtendedDoubleSpinBox::focusOutEvent(event);
    if (focusMovedElsewhere(this))
        emit lostFocus();
}
