/*
 * Translates mouse, wheel and percentages into slider values around a dead zone. Clicks and drags
 * go through setValueAt() and snapped(), which turns a value inside the zone into one of its ends;
 * the wheel handles the zone itself. nudge() and sliderChange() work as a pair: the first hides
 * the handle and stops tracking, the next value change undoes both.
 */
#include "widgets/scaling_slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QWheelEvent>

ScalingSlider::ScalingSlider(Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent)
{
}

int ScalingSlider::snapped(int v) const
{
    const int min = minimum();
    if (deadZone > 0 && v - min < deadZone)
        return 2 * (v - min) < (maximum() - min) / deadZone ? min : min + deadZone;
    return v;
}

int ScalingSlider::percentage() const
{
    const int min = minimum();
    const int v = value();
    // With a zone of 10 above a minimum of 0, value 5 gives Off and 6 gives 0.
    if (v - min < deadZone)
        return 2 * (v - min) > deadZone ? 0 : Off;
    const double span = double(maximum()) - deadZone - min;
    // From 0 to 110 with a zone of 10, value 60 gives 50. A zone that fills the range gives 0
    // instead of a division by zero.
    return span <= 0 ? 0 : int((v - deadZone - min) / span * 100.0);
}

void ScalingSlider::setPercentage(int percent)
{
    const double span = double(maximum()) - deadZone - minimum();
    // The inverse: in that range 50 becomes 60, and 0 becomes 10, the end of the zone, not off.
    setValue(int(deadZone + span * percent / 100.0) + minimum());
}

void ScalingSlider::nudge()
{
    if (m_nudged)
        return;
    m_nudged = true;
    setTracking(false);
    // With tracking off only the position moves and the value stays. As the two now differ,
    // setting even the same value again counts as a change and ends the nudge. At the maximum a
    // step up would be clamped to no move, hence the jump to the minimum.
    setSliderPosition(value() == maximum() ? minimum() : value() + singleStep());
    update();
}

void ScalingSlider::sliderChange(SliderChange change)
{
    if (change == SliderValueChange && m_nudged) {
        m_nudged = false;
        setTracking(true);
    }
    QSlider::sliderChange(change);
}

void ScalingSlider::setValueAt(int x)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const int space = style()->pixelMetric(QStyle::PM_SliderSpaceAvailable, &option, this);
    // The handle's centre travels over `space` only: a width of 110 with a space of 100 starts at
    // 5. Positions beyond either end are clamped.
    const int start = (width() - space) / 2;
    const int v = QStyle::sliderValueFromPosition(minimum(), maximum(), x - start, space, option.upsideDown);
    setValue(snapped(v));
}

void ScalingSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setSliderDown(true);
    setValueAt(event->pos().x());
    event->accept();
}

void ScalingSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        setValueAt(event->pos().x());
    event->accept();
}

void ScalingSlider::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setValueAt(event->pos().x());
    event->accept();
}

void ScalingSlider::wheelEvent(QWheelEvent *event)
{
    const int min = minimum();
    const int v = value();
    const bool up = event->angleDelta().y() > 0;
    // Inside the zone one step reaches an end: up to 0 %, down to off.
    if (v - min < deadZone) {
        setValue(up ? min + deadZone : min);
        event->accept();
    } else if (deadZone > 0 && v == min + deadZone && !up) {
        // From 0 % a step down crosses the whole zone.
        setValue(min);
        event->accept();
    } else
        QSlider::wheelEvent(event);
}

void ScalingSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const int space = style()->pixelMetric(QStyle::PM_SliderSpaceAvailable, &option, this);
    const int start = (width() - space) / 2;
    // Marks 0 % with a vertical line, using the same travel as setValueAt().
    const int zero = start
        + QStyle::sliderPositionFromValue(minimum(), maximum(), minimum() + deadZone, space, option.upsideDown);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawLine(zero, 0, zero, height() - 1);

    // A position inside the zone is drawn at the end it snaps to; the stored value is not touched.
    option.sliderValue = option.sliderPosition = snapped(sliderPosition());
    option.subControls = QStyle::SC_SliderGroove;
    if (tickPosition() != NoTicks)
        option.subControls |= QStyle::SC_SliderTickmarks;
    if (!m_nudged)
        option.subControls |= QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}
