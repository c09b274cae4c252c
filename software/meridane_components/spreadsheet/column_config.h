#pragma once

#include <QString>

class QWidget;

// Per-field provider of a cell's tool tip and context-menu entries; the base offers
// neither. Other components derive their own.
class ColumnConfig {
public:
    virtual ~ColumnConfig() = default;
    // Adds this column's entries to a context menu (a QMenu) for one cell.
    virtual void addContextActions(int row, int fieldKey, QWidget *menu) {}
    virtual QString toolTip(int row, int fieldKey) { return QString(); }
};
