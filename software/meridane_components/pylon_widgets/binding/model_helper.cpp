/*
 * Turns a set of changed rows into dataChanged announcements, sent through the helper while the
 * model supplies the indexes.
 */
#include "binding/model_helper.h"

#include "pylon_core/containers/bitvector.h"

#include <QAbstractItemModel>

namespace Pylon {

void emitRowsChanged(ModelHelper *helper, const QAbstractItemModel *model, const bitvector &rows,
                     int firstColumn, int lastColumn)
{
    if (rows.findFromWord(0) == bitvector::none)
        return;
    if (firstColumn == -1)
        firstColumn = 0;
    if (lastColumn == -1)
        lastColumn = model->columnCount() - 1;
    // Both ends become corners of the block, which dataChanged takes as inclusive: rows 2, 3 and 7
    // give the blocks 2 to 3 and 7 to 7.
    rows.nextSetBitRange([&](uint64_t first, uint64_t last) {
        helper->emitDataChanged(model->index(static_cast<int>(first), firstColumn),
                                model->index(static_cast<int>(last), lastColumn));
    });
}

} // namespace Pylon
