/*
 * Narrows the source table to one group by comparing the thermal key stored on column 0 of a row.
 */
#include "group_temperature_model.h"

#include "appengine/thermal/model/device_temperature_model.h"

namespace Thermal {

GroupTemperatureModel::GroupTemperatureModel(int groupId, QObject* parent)
    : QSortFilterProxyModel(parent), m_groupId(groupId)
{
}

bool GroupTemperatureModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QVariant key =
        sourceModel()->index(sourceRow, 0, sourceParent).data(DeviceTemperatureModel::ThermalKeyRole);
    if (!key.canConvert<ShowObjects::ThermalKey>())
        return false;
    // Group -1 converts to 0xFFFFFFFF, the group number in keys of the whole show.
    return key.value<ShowObjects::ThermalKey>().group == uint32_t(m_groupId);
}

} // namespace Thermal
