#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>

// The version chooser of one row of the firmware table: a choice is committed at once.
class FixtureFirmwareEditor : public QComboBox
{
    Q_OBJECT

public:
    explicit FixtureFirmwareEditor(QWidget *parent = nullptr);

signals:
    void itemChanged(QWidget *editor);
};

// Version choosers for the Firmware Version column of the firmware table.
class FixtureFirmwareDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
