/*
 * Fills in a solid but fully transparent background brush for items whose model supplies none.
 */
#include "input/combo_box_item_delegate.h"

namespace Tessella {

namespace {

const QBrush &transparentBrush()
{
    static const QBrush brush(QColor(0, 0, 0, 0), Qt::SolidPattern);
    return brush;
}

} // namespace

void ComboBoxItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The base call has to come first: it loads the model's background brush, which this test
    // looks at.
    if (option->backgroundBrush.style() == Qt::NoBrush)
        option->backgroundBrush = transparentBrush();
}

} // namespace Tessella
