#pragma once

// Paints the rows of the device tree: a group's icon tinted in the group's colour with an
// overlay icon, and a second icon beside the item icon when the tree shows colour or motion
// controls.

#include <QStyledItemDelegate>

class NodeTreeItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Roles of the device tree model this delegate reads.
    enum Role {
        ItemTypeRole = Qt::UserRole + 1,      // 257
        DisplayFlagsRole = Qt::UserRole + 2,  // 258
        SecondaryIconRole = Qt::UserRole + 3, // 259
        OverlayIconRole = Qt::UserRole + 4,   // 260
        TintColourRole = Qt::UserRole + 5,    // 261
    };
    static constexpr int GroupItemType = 5;
    static constexpr int ShowColourControls = 16;
    static constexpr int ShowMotionControls = 32;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
