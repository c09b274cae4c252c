#pragma once

#include "show_objects/objects/colour/colour_targets.h"

#include <QStyledItemDelegate>

// Puts a ColourProfileWidget on every row of the profile list as a persistent editor; a
// press or a Link/Unlink click commits the row back to the model at once.
class ColourProfileDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The row widget shows the name; the view itself draws only the row's background and
    // selection, so no second text shows through the widget.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The row's name: type name, its layer when it has several, the calibration mode.
    static QString profileName(const ShowObjects::ColourTargetKey &key);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
