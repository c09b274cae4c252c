#pragma once

#include <QStyledItemDelegate>

namespace Tessella {

// The item delegate of combo-box pop-ups: items without a background of their own draw none,
// so the pop-up's hover and selection colours show.
class ComboBoxItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    ComboBoxItemDelegate() = default;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace Tessella
