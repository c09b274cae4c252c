#include "edmx_type_filter_model.h"

#include "edmx_status_model.h"

#include "show_objects/objects/controls/control_universe.h"

void EdmxTypeFilterModel::setProtocolMask(int mask)
{
    if (mask == m_mask)
        return;
    m_mask = mask;
    invalidateFilter();
}

bool EdmxTypeFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // Mask 0 is the tab of every protocol.
    if (m_mask == 0)
        return true;
    const QModelIndex protocolIndex = sourceModel()->index(sourceRow, EdmxStatusModel::ProtocolColumn, sourceParent);
    bool ok = false;
    int kind = sourceModel()->data(protocolIndex, EdmxStatusModel::ProtocolRole).toInt(&ok);
    if (!ok)
        kind = 0;
    return kind != 0 && (kind & ~m_mask) == 0;
}

bool EdmxTypeFilterModel::filterAcceptsColumn(int sourceColumn, const QModelIndex &) const
{
    if (sourceColumn == EdmxStatusModel::ProtocolColumn)
        return m_mask == 0;
    if (sourceColumn == EdmxStatusModel::SyncAddressColumn)
        return m_mask == 0 || (m_mask & ShowObjects::Control::sACN) != 0;
    return true;
}
