/*
 * Lays out items row by row with one routine, place(), which either measures or moves them.
 * heightForWidth runs it as a trial and setGeometry runs it for real, so the height promised and
 * the rows produced follow the same rules. The layout owns its items until takeAt hands them to
 * the caller.
 */
#include "flow/flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int margin, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , m_horizontalSpacing(horizontalSpacing)
    , m_verticalSpacing(verticalSpacing)
{
    // A negative margin leaves the sides to the style's default.
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return m_items.size();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    // Makes the parent layout ask heightForWidth, without which wrapped rows would get no extra
    // height.
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // The height of 0 does not matter, since wrapping looks only at the width.
    return place(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // The widest and the tallest item set the minimum, since every item can have a row to itself;
    // the margins come on top.
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

int FlowLayout::gap(QLayoutItem *item, QStyle::PixelMetric metric, Qt::Orientation orientation) const
{
    int spacing = orientation == Qt::Horizontal ? m_horizontalSpacing : m_verticalSpacing;
    // Zero is a real spacing; only a negative one asks for a default, first from the parent
    // widget's style or the parent layout.
    if (spacing >= 0)
        return spacing;
    QObject *owner = parent();
    if (!owner)
        spacing = -1;
    else if (owner->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(owner);
        spacing = widget->style()->pixelMetric(metric, nullptr, widget);
    } else
        spacing = static_cast<QLayout *>(owner)->spacing();
    // Some styles answer -1 to say that the spacing depends on the controls; the item's own style
    // is then asked for the gap between two push buttons.
    if (spacing == -1 && item->widget())
        spacing = item->widget()->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, orientation);
    return spacing;
}

int FlowLayout::place(const QRect &rect, bool testOnly) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        const QSize hint = item->sizeHint();
        const int across = gap(item, QStyle::PM_LayoutHorizontalSpacing, Qt::Horizontal);
        const int down = gap(item, QStyle::PM_LayoutVerticalSpacing, Qt::Vertical);
        int nextX = x + hint.width() + across;
        // lineHeight is 0 at the start of a row, so an item wider than the area stays there
        // instead of leaving an empty row above it. In an area 200 wide with gaps of 10, items of
        // 90 x 30 go to x = 0 and 100; the third would end at 290, so it wraps to x = 0, y = 40.
        if (x + hint.width() > area.right() && lineHeight > 0) {
            x = area.x();
            y += lineHeight + down;
            nextX = x + hint.width() + across;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    // y started below the top margin, so subtracting rect.y() leaves that margin in the height and
    // just the bottom one is added. The three items above give 40 + 30 = 70 without margins.
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}
