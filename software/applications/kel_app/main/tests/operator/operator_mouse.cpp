/*
 * Turns widget positions into mouse input at two levels of Qt. The wheel is sent straight to
 * widgets and has been handled when the call returns, while clicks and closes are addressed to the
 * top-level's QWindow and have no effect until events are processed. The handle's centre is in the
 * slider's own coordinates, so it can be passed to queueClick together with that slider.
 */
#include "operator_mouse.h"

#include <QApplication>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

// Qt's entry for input from the window system, from Qt's own private headers, so that the
// declaration is the one of the library linked.
#include <qpa/qwindowsysteminterface.h>

namespace Operator {

void wheelAt(QWidget *window, const QPoint &at, int delta)
{
    QWidget *target = window->childAt(at);
    if (!target)
        target = window;
    // WheelFocus contains the bits of StrongFocus, so the whole mask is compared: a StrongFocus
    // widget shares bits with it but must not match. A focus proxy has to take the wheel too,
    // since it receives the focus instead.
    const auto takesWheelFocus = [](const QWidget *w) {
        return (w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus
            && (!w->focusProxy() || (w->focusProxy()->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus);
    };
    for (QWidget *w = target; w; w = w->parentWidget()) {
        if (w->isEnabled() && takesWheelFocus(w)) {
            w->setFocus(Qt::MouseFocusReason);
            break;
        }
        // Stops at a widget that already has the focus, so that no parent takes it away.
        if (w->isWindow() || w->hasFocus() || (w->focusProxy() && w->focusProxy()->hasFocus()))
            break;
    }
    for (QWidget *w = target; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        // Each widget gets a new event, because the local position differs from one to the next.
        const QPointF local = w->mapFrom(window, at);
        QWheelEvent wheel(local, window->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
        if (wheel.isAccepted())
            break;
    }
    QCoreApplication::processEvents();
}

void queueClick(QWidget *widget, const QPoint &at)
{
    QWidget *top = widget->window();
    // Null until the native window is created; then nothing is queued.
    QWindow *window = top->windowHandle();
    if (!window)
        return;
    const QPointF local = widget->mapTo(top, at);
    const QPointF global = widget->mapToGlobal(at);
    using Queued = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                                     QEvent::MouseButtonPress, Qt::NoModifier,
                                                     Qt::MouseEventNotSynthesized);
    // The button state is the one after the event: LeftButton for the press, NoButton here.
    QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::NoButton, Qt::LeftButton,
                                                     QEvent::MouseButtonRelease, Qt::NoModifier,
                                                     Qt::MouseEventNotSynthesized);
}

void queueClose(QWidget *window)
{
    if (QWindow *handle = window->window()->windowHandle())
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(handle);
}

QPoint sliderHandleCentre(QSlider *slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    // Left to right without inversion gives false; either one alone flips the handle's side, and
    // both together cancel out.
    option.upsideDown = slider->invertedAppearance() != (option.direction == Qt::RightToLeft);
    option.state |= QStyle::State_Horizontal;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

} // namespace Operator
