/*
 * Draws a slider whose handle is left out while m_nudged is set. nudge moves the position away
 * from the value without changing the value, and sliderChange ends the state at the next value
 * change.
 */
#include "input/pylon_slider.h"

#include <QEvent>
#include <QStyleOptionSlider>
#include <QStylePainter>

PylonSlider::PylonSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
}

void PylonSlider::nudge()
{
    if (m_nudged)
        return;
    m_nudged = true;
    // With tracking on, moving the position would change the value too and end the state at once.
    // At value 5 the position becomes 6; at the maximum it wraps to the minimum.
    setTracking(false);
    // The position differs from the value, so a release anywhere else or any value change
    // ends the state.
    setSliderPosition(value() == maximum() ? minimum() : value() + 1);
    update();
}

void PylonSlider::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderGroove;
    if (tickPosition() != NoTicks)
        option.subControls |= QStyle::SC_SliderTickmarks;
    if (!m_nudged)
        option.subControls |= QStyle::SC_SliderHandle;
    painter.drawComplexControl(QStyle::CC_Slider, option);
}

void PylonSlider::sliderChange(SliderChange change)
{
    if (change == SliderValueChange && m_nudged) {
        m_nudged = false;
        setTracking(true);
    }
    QSlider::sliderChange(change);
}

void PylonSlider::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        setStatusTip(QString());
    QSlider::changeEvent(event);
}
