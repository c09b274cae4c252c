/*
 * Draws a tree row in two passes: the style paints the whole item first, then paint() adds a
 * group's tinted icon and the secondary icon on top. initStyleOption() widens the decoration area
 * for the second icon, and paint() asks the style for that same rectangle afterwards. Both ask
 * showsControls(), so that space is reserved under the same condition as the icon is drawn.
 */
#include "widgets/node_tree_item_delegate.h"

#include <QApplication>
#include <QPainter>

namespace {

bool showsControls(const QModelIndex &index)
{
    const int flags = index.data(NodeTreeItemDelegate::DisplayFlagsRole).toInt();
    return flags & (NodeTreeItemDelegate::ShowColourControls | NodeTreeItemDelegate::ShowMotionControls);
}

QIcon::Mode modeOf(const QStyleOptionViewItem &option)
{
    if (!(option.state & QStyle::State_Enabled))
        return QIcon::Disabled;
    return (option.state & QStyle::State_Selected) ? QIcon::Selected : QIcon::Normal;
}

QIcon::State stateOf(const QStyleOptionViewItem &option)
{
    return (option.state & QStyle::State_Open) ? QIcon::On : QIcon::Off;
}

} // namespace

void NodeTreeItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!showsControls(index))
        return;
    const QSize original = option->decorationSize;
    const QIcon secondary = qvariant_cast<QIcon>(index.data(SecondaryIconRole));
    // Without a secondary icon the item's own icon size is reserved a second time, so the width
    // does not depend on whether one is present.
    const QSize extra = secondary.isNull() ? original : secondary.actualSize(original, modeOf(*option), stateOf(*option));
    // Side by side, two 16 x 16 icons ask for 32 x 16.
    option->decorationSize = QSize(original.width() + extra.width(), qMax(original.height(), extra.height()));
    option->decorationAlignment = Qt::AlignLeft | Qt::AlignVCenter;
}

void NodeTreeItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    const bool group = index.data(ItemTypeRole).toInt() == GroupItemType;
    const QIcon icon = item.icon;
    // Withheld from the style, which would draw it untinted; the kept copy is painted below.
    if (group)
        item.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    const bool controls = showsControls(index);
    if (!group && !controls)
        return;
    item.icon = icon;
    const QRect decoration = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &item, item.widget);
    const QIcon::Mode mode = modeOf(item);
    const QIcon::State state = stateOf(item);
    if (group) {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : qApp->devicePixelRatio();
        // Sized in device pixels: at a ratio of 1.5 a 32 x 16 area gets a 48 x 24 canvas.
        QPixmap canvas(decoration.size() * ratio);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the canvas is drawn.
            QPainter p(&canvas);
            const QRect area(QPoint(0, 0), decoration.size());
            icon.paint(&p, area, Qt::AlignLeft | Qt::AlignVCenter, mode, state);
            const QColor tint = qvariant_cast<QColor>(index.data(TintColourRole));
            if (tint.isValid()) {
                // Colours only the pixels the icon covered. Painted straight onto the row, it
                // would tint the background as well, hence the separate canvas.
                p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
                p.fillRect(area, tint);
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
            // Painted after the tint, so the overlay keeps its own colours.
            qvariant_cast<QIcon>(index.data(OverlayIconRole)).paint(&p, area, Qt::AlignLeft | Qt::AlignVCenter, mode, state);
        }
        painter->drawPixmap(decoration, canvas);
    }
    if (controls) {
        const QIcon secondary = qvariant_cast<QIcon>(index.data(SecondaryIconRole));
        secondary.paint(painter, decoration, Qt::AlignRight | Qt::AlignVCenter, mode, state);
    }
}
