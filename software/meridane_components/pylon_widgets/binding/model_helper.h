#pragma once

#include <QModelIndex>

class QAbstractItemModel;

namespace Pylon {
class bitvector;
}

// A second base of table models that lets outside code have them announce changed blocks.
class ModelHelper
{
public:
    virtual ~ModelHelper() = default;
    // Emits the model's dataChanged for the block.
    virtual void emitDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight) = 0;
};

namespace Pylon {

// One dataChanged per run of consecutive set rows. A column of -1 means the first or the
// last column of the model.
void emitRowsChanged(ModelHelper *helper, const QAbstractItemModel *model, const bitvector &rows,
                     int firstColumn = -1, int lastColumn = -1);

} // namespace Pylon
