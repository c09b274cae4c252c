/*
 * Shows a label and a busy bar in a widget sized to its contents: the height is fixed once at
 * construction, the width again with each new text. The background is painted as two overlapping
 * shapes, and a move asks the parent to repaint the place left behind.
 */
#include "widgets/popup_progress_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMoveEvent>
#include <QPainter>
#include <QProgressBar>

PopupProgressWidget::PopupProgressWidget(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(tr("Please wait"), this))
    , m_bar(new QProgressBar(this))
{
    m_bar->setOrientation(Qt::Horizontal);
    // An empty range from 0 to 0 puts QProgressBar in its busy state.
    m_bar->setRange(0, 0);
    m_bar->setFormat(QStringLiteral("%p%"));
    m_bar->setTextVisible(false);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    setFixedHeight(layout->sizeHint().height());
    fixWidth();
}

void PopupProgressWidget::fixWidth()
{
    const int width = sizeHint().width();
    // Equal minimum and maximum stop a layout from stretching or squeezing the popup.
    setMinimumWidth(width);
    setMaximumWidth(width);
}

void PopupProgressWidget::setText(const QString &text)
{
    m_label->setText(text);
    fixWidth();
}

QString PopupProgressWidget::text() const
{
    return m_label->text();
}

void PopupProgressWidget::setRoundedSide(int side)
{
    if (side == m_side)
        return;
    m_side = side;
    update();
}

void PopupProgressWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::lightGray);
    // With h = 42 the radius is 10: the rounded part covers 0 to 20 and the plain one 10 to 42,
    // which squares off the lower corners.
    const int w = width(), h = height(), a = h / 4;
    if (m_side == 1) {
        painter.drawRoundedRect(QRect(0, 0, w, 2 * a), a, a);
        painter.drawRect(QRect(0, a, w, h - a));
    } else {
        // Mirrored: rounded from 22 to 42, plain from 0 to 32.
        painter.drawRoundedRect(QRect(0, h - 2 * a, w, 2 * a), a, a);
        painter.drawRect(QRect(0, 0, w, h - a));
    }
}

// Under a fractional screen scale the parent's repaint of the place the popup left can end a
// device pixel short of what the popup painted there; a margin leaves no stale column behind.
void PopupProgressWidget::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (QWidget *parent = parentWidget())
        parent->update(QRect(event->oldPos(), size()).adjusted(-1, -1, 1, 1));
}
