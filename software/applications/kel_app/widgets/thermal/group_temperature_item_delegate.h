#pragma once
// Spin-box editors for the three editable limits of the temperature table, spin arrows
// drawn on the editable cells before any editor opens, and the warmest reading coloured by
// how it stands against the type's limits.
#include <QString>
#include <QStyledItemDelegate>

namespace Thermal {

class GroupTemperatureItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct EditorRange {
        int minimum = 0;
        int maximum = 127;
        QString suffix;
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    static EditorRange editorRange(const QModelIndex& index);
    // The cell without its outermost pixel on every side.
    static QRect editorRect(const QRect& cell) { return cell.adjusted(1, 1, -1, -1); }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    bool eventFilter(QObject* object, QEvent* event) override;
};

} // namespace Thermal
