/*
 * Copies the visibility of the default action to the button, both when an action event arrives and
 * when the button is polished before it is first shown.
 */
#include "buttons/pylon_tool_button.h"

#include <QAction>
#include <QActionEvent>

PylonToolButton::PylonToolButton(QWidget *parent)
    : QToolButton(parent)
{
}

void PylonToolButton::actionEvent(QActionEvent *event)
{
    // The base class goes first because it forgets a default action that is being removed; the
    // comparison below then fails for it.
    QToolButton::actionEvent(event);
    QAction *action = event->action();
    if (action && action == defaultAction())
        setVisible(action->isVisible());
}

bool PylonToolButton::event(QEvent *event)
{
    const bool result = QToolButton::event(event);
    if (event->type() == QEvent::Polish && defaultAction())
        setVisible(defaultAction()->isVisible());
    return result;
}
