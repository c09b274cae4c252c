#include "kel_app/main/notice_status_bar.h"

#include <QPainter>
#include <QPaintEvent>
#include <QStyleOption>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLeftMargin = 6;
constexpr int kRightMargin = 12;
constexpr int kWidgetGap = 2;
constexpr int kTextMargin = 2; // above and below the text

} // namespace

NoticeStatusBar::NoticeStatusBar(QWidget *parent) : QStatusBar(parent)
{
    connect(this, &QStatusBar::messageChanged, this, &NoticeStatusBar::fitHeight);
}

QRect NoticeStatusBar::messageRect() const
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int left = kLeftMargin;
    int right = width() - kRightMargin;
    // While a line is shown only the permanent widgets are visible.
    for (const QObject *child : children()) {
        const auto *widget = qobject_cast<const QWidget *>(child);
        if (!widget || widget->isWindow() || !widget->isVisible())
            continue;
        if (rtl)
            left = std::max(left, widget->geometry().right() + 1 + kWidgetGap);
        else
            right = std::min(right, widget->x() - kWidgetGap);
    }
    return QRect(left, 0, std::max(right - left, 1), height());
}

int NoticeStatusBar::layOut(QTextLayout &layout, int width) const
{
    QTextOption option(Qt::AlignLeading);
    // A long path breaks where it must.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setFont(font());
    layout.setTextOption(option);
    layout.setText(currentMessage());
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}

void NoticeStatusBar::fitHeight()
{
    int needed = 0;
    if (!currentMessage().isEmpty()) {
        QTextLayout layout;
        needed = layOut(layout, messageRect().width()) + 2 * kTextMargin;
    }
    // A line that fits the bar's own height leaves the window's layout as it is: only a longer
    // one, wrapped, makes the bar taller.
    if (needed <= QStatusBar::sizeHint().height())
        needed = 0;
    if (needed != minimumHeight())
        setMinimumHeight(needed);
}

void NoticeStatusBar::resizeEvent(QResizeEvent *event)
{
    QStatusBar::resizeEvent(event);
    fitHeight();
}

void NoticeStatusBar::paintEvent(QPaintEvent *event)
{
    const QString message = currentMessage();
    if (message.isEmpty()) {
        QStatusBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOption panel;
    panel.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &panel, &painter, this);
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->isWindow() || !widget->isVisible())
            continue;
        QStyleOption frame(0);
        frame.rect = widget->geometry().adjusted(-2, -1, 2, 1);
        frame.palette = palette();
        frame.state = QStyle::State_None;
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &frame, &painter, widget);
    }
    const QRect area = messageRect();
    QTextLayout layout;
    const int height = layOut(layout, area.width());
    painter.setPen(palette().windowText().color());
    layout.draw(&painter, QPointF(area.left(), area.top() + std::max(0, (area.height() - height) / 2)));
    // The permanent widgets moved since the height was fitted (a wider count beside the line).
    if (height + 2 * kTextMargin > minimumHeight())
        QTimer::singleShot(0, this, &NoticeStatusBar::fitHeight);
}
