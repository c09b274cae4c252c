/*
 * Holds a child widget in a corner of a scroll area by filtering events of two objects: a layout
 * request of the strip or a resize of the viewport runs place(), which works out the geometry
 * afresh.
 */
#include "calibration_bank_overlay.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QStyle>
#include <QWidget>

CalibrationBankOverlay::CalibrationBankOverlay(QAbstractScrollArea *plan, QWidget *strip, QObject *parent)
    : QObject(parent), m_plan(plan), m_viewport(plan->viewport()), m_strip(strip)
{
    m_strip->installEventFilter(this);
    m_viewport->installEventFilter(this);
}

CalibrationBankOverlay::~CalibrationBankOverlay()
{
    release();
}

void CalibrationBankOverlay::release()
{
    if (m_strip)
        m_strip->removeEventFilter(this);
    if (m_viewport)
        m_viewport->removeEventFilter(this);
    m_plan = nullptr;
    m_viewport = nullptr;
    m_strip = nullptr;
}

void CalibrationBankOverlay::place()
{
    if (!m_plan || !m_viewport || !m_strip || !m_strip->isVisibleTo(m_plan))
        return;
    // The viewport's geometry is in the plan's coordinates, as the strip's is. With a 400x300
    // viewport at 0,0 and a 120x30 hint, the strip lands at x 276, y 4.
    const QRect area = m_viewport->geometry().adjusted(4, 4, -4, -4);
    m_strip->setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignRight | Qt::AlignTop, m_strip->sizeHint(), area));
    m_strip->raise();
}

bool CalibrationBankOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_strip && event->type() == QEvent::LayoutRequest)
        || (watched == m_viewport && event->type() == QEvent::Resize))
        place();
    // The events still go on to the watched widgets.
    return false;
}
