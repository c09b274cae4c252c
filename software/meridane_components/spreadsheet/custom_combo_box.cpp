/*
 * Opening the popup starts a single-shot timer of one double-click interval and filters the events
 * of the list, its parent and its viewport; until it expires, mouse releases there are swallowed.
 */
#include "spreadsheet/custom_combo_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>

CustomComboBox::CustomComboBox(QWidget *parent) : QComboBox(parent)
{
    popupGuard_.setSingleShot(true);
}

void CustomComboBox::showPopup()
{
    popupGuard_.start(QApplication::doubleClickInterval());
    QComboBox::showPopup();
    QAbstractItemView *list = view();
    // Qt does not stack a filter that is installed again, so repeated openings are harmless.
    list->installEventFilter(this);
    if (list->parentWidget())
        list->parentWidget()->installEventFilter(this);
    list->viewport()->installEventFilter(this);
}

bool CustomComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (popupGuard_.isActive() && event->type() == QEvent::MouseButtonRelease)
        return true;
    return QComboBox::eventFilter(watched, event);
}

void CustomComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    QWidget *now = QApplication::focusWidget();
    // Focus on the popup's list still counts as editing; no focus widget at all counts as leaving.
    if (now != this && now != view())
        emit lostFocus();
}
