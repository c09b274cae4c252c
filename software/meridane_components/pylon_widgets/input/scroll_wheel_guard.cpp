#include "input/scroll_wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QVarLengthArray>
#include <QWheelEvent>

namespace {

// A widget whose value the wheel steps; a scroll bar only scrolls.
bool stepsOnWheel(const QWidget *widget)
{
    if (qobject_cast<const QScrollBar *>(widget))
        return false;
    return qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QAbstractSlider *>(widget)
        || qobject_cast<const QComboBox *>(widget);
}

using Panels = QVarLengthArray<QAbstractScrollArea *, 4>;

// The scroll areas whose viewports hold the widget within its window, nearest first.
Panels panelsAround(QWidget *widget)
{
    Panels panels;
    for (QWidget *child = widget; !child->isWindow() && child->parentWidget(); child = child->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(child->parentWidget());
        if (area && area->viewport() == child)
            panels.append(area);
    }
    return panels;
}

// The wheel goes to the panels in turn until one of them scrolls.
void scrollPanels(QWidget *widget, const Panels &panels, const QWheelEvent &wheel)
{
    for (QAbstractScrollArea *area : panels) {
        QWidget *viewport = area->viewport();
        const QPointF at = wheel.position() + QPointF(widget->mapTo(viewport, QPoint(0, 0)));
        QWheelEvent copy(at, wheel.globalPosition(), wheel.pixelDelta(), wheel.angleDelta(), wheel.buttons(),
                         wheel.modifiers(), wheel.phase(), wheel.inverted(), wheel.source());
        QCoreApplication::sendEvent(viewport, &copy);
        if (copy.isAccepted())
            return;
    }
}

} // namespace

ScrollWheelGuard::ScrollWheelGuard(QObject *parent) : QObject(parent) {}

void ScrollWheelGuard::install(QApplication *application)
{
    application->installEventFilter(new ScrollWheelGuard(application));
}

bool ScrollWheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Show)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !stepsOnWheel(widget))
        return false;
    if (type == QEvent::Show) {
        // The wheel focuses a widget before any filter sees it; in a panel it must not. Shown,
        // the widget stands where it scrolls.
        if (widget->focusPolicy() == Qt::WheelFocus && !panelsAround(widget).isEmpty())
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (widget->hasFocus())
        return false;
    const Panels panels = panelsAround(widget);
    if (panels.isEmpty())
        return false;
    scrollPanels(widget, panels, *static_cast<QWheelEvent *>(event));
    // Taken here whether a panel scrolled or not: the widget keeps its value.
    event->accept();
    return true;
}
