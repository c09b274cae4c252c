/*
 * Turns the stored partner list and the manager's live figures into a table. reload takes a
 * snapshot of the addresses and column groups inside a model reset; data then asks the manager for
 * online state and limits at each call, so a repaint shows new values without a reload, while an
 * added partner or group needs one. Columns 0 and 1 are address and status, and column n from 2 on
 * belongs to m_groupIds[n - 2].
 */
#include "thermal_partners_model.h"

#include "thermal_icons.h"

#include "appengine/thermal/state/thermal_manager.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "edmx/edmx_common/platform/socket.h"
#include "icon_registry.h"

#include "pylon_core/archive/archive.h"

#include <QStringList>

#include <algorithm>

using namespace ShowObjects;

namespace Thermal {

ThermalPartnersModel::ThermalPartnersModel(ThermalManager* manager, QObject* parent)
    : QAbstractTableModel(parent), m_manager(manager)
{
}

uint32_t ThermalPartnersModel::ownAddress() const
{
    return m_manager->ownAddress();
}

int ThermalPartnersModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_addresses.size());
}

int ThermalPartnersModel::columnCount(const QModelIndex& parent) const
{
    // Before the first reload there are no addresses, so the table has neither rows nor columns;
    // afterwards there is at least row 0.
    if (parent.isValid() || m_addresses.empty())
        return 0;
    return int(m_groupIds.size()) + 2;
}

QVariant ThermalPartnersModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const int row = index.row();
    const uint32_t address = m_addresses[size_t(row)];
    // This controller's own row counts as online without asking for partner data.
    const bool online = row == 0 || m_manager->hasPartnerData(address);
    if (index.column() == 0) {
        if (role == Qt::DisplayRole)
            return QString::fromStdString(SocketAddress(address, 0).toString(false));
        return QVariant();
    }
    if (index.column() == 1) {
        if (role == Qt::DisplayRole)
            return row == 0 ? tr("Ourself") : online ? tr("Online") : tr("Offline");
        if (role == Qt::DecorationRole)
            return Icons::icon(online ? ThermalIcons::kNodeAssociated : ThermalIcons::kNodeUnpatched);
        return QVariant();
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    uint16_t limit = 0;
    // An address and group without a known value leave the cell empty, so it is not mistaken for
    // 0%.
    if (!m_manager->partnerGroupValue(address, m_groupIds[size_t(index.column() - 2)], limit))
        return QString();
    // The limit runs from 0 to 65535 and the cell shows what is taken away: 65535 gives 0%, 0
    // gives 100%, and 32768 gives 3276700 / 65535, cut to 49%. The largest product, 6553500, fits
    // an int.
    return QString::number((6553500 - 100 * int(limit)) / 65535) + QLatin1Char('%');
}

QVariant ThermalPartnersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && orientation == Qt::Vertical)
        return QString();
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal) {
        if (section == 0)
            return tr("IP Address");
        if (section == 1)
            return tr("Status");
    }
    if (orientation == Qt::Horizontal && section >= 2 && size_t(section - 2) < m_groupIds.size()) {
        const QVariant header = groupHeader(m_groupIds[size_t(section - 2)], role);
        if (header.isValid())
            return header;
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Partners find a group by its name as the datagram carries it: cut to its field, in Latin-1,
// which a partner may read as UTF-8. A name that does not come through whole and plain, or that
// reads as another group's, is marked: partners skip that group's limits.
QVariant ThermalPartnersModel::groupHeader(int group, int role) const
{
    if (group == kGlobalGroup)
        return role == Qt::DisplayRole ? QVariant(tr("Global")) : QVariant();
    const auto found = Archive::getObject<Group>(GROUP_ARRAY_ID, uint32_t(group));
    if (role == Qt::DisplayRole)
        return found ? found->name : tr("Unknown Group");
    // A group that partners can find by name gets no mark, and neither does one that the archive
    // no longer holds.
    if (!found || m_manager->isGroupNameShared(group) || (role != Qt::DecorationRole && role != Qt::ToolTipRole))
        return QVariant();
    if (role == Qt::DecorationRole)
        return Icons::icon(ThermalIcons::kNameNotShared);
    const QString& name = found->name;
    QStringList reasons;
    // A name of exactly kNameField characters already loses its last one, as kNameField - 1 come
    // through. The three checks are independent, so the tool tip can list several reasons.
    if (name.size() >= ThermalSyncPacket::kNameField)
        reasons << tr("Partners receive this name cut to its first %1 characters.").arg(ThermalSyncPacket::kNameField - 1);
    if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() == 0 || c.unicode() > 0x7F; }))
        reasons << tr("Partners may not read this name: it holds characters beyond plain ASCII.");
    if (m_manager->groupOfPartnerName(ThermalSyncPacket::wireName(name)) != group)
        reasons << tr("Partners cannot tell this group from another whose name reads the same when sent.");
    return tr("The thermal limits of this group are not shared with partners.") + QLatin1Char('\n')
        + reasons.join(QLatin1Char('\n'));
}

void ThermalPartnersModel::reload()
{
    beginResetModel();
    // Own address first: the row 0 checks in data and in the dialog's Remove rely on it.
    m_addresses = {ownAddress()};
    m_groupIds.clear();
    const auto settings = Archive::getObject<UserThermalSettings>(SINGLETON_ARRAY_ID, UserThermalSettingsId);
    if (settings)
        m_addresses.insert(m_addresses.end(), settings->syncIpAddresses.begin(), settings->syncIpAddresses.end());
    // Group mode gives one column per group, so a show without groups keeps just address and
    // status. With no settings object the global column is used.
    if (settings && settings->mode != 0) {
        for (auto groups = Archive::ArrayIterator<Group>(Archive::iterate(GROUP_ARRAY_ID)); groups.next();)
            m_groupIds.push_back(int(groups.current()->objectId()));
    } else {
        m_groupIds.push_back(kGlobalGroup);
    }
    endResetModel();
}

} // namespace Thermal
