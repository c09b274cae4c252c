#pragma once
// This controller and its thermal partners: address, online state and, per group, how far
// each of them currently reduces the intensity. Row 0 is this controller. A group whose name
// partners cannot find it by is marked in its header, with the reason as its tool tip.
#include <QAbstractTableModel>

#include <cstdint>
#include <vector>

namespace Thermal {

class ThermalManager;

class ThermalPartnersModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ThermalPartnersModel(ThermalManager* manager, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Reads the partner list and the groups of the show again (a model reset).
    void reload();

    uint32_t addressOfRow(int row) const { return row >= 0 && size_t(row) < m_addresses.size() ? m_addresses[size_t(row)] : 0; }
    uint32_t ownAddress() const;

private:
    QVariant groupHeader(int group, int role) const;

    ThermalManager* m_manager;
    std::vector<uint32_t> m_addresses;
    std::vector<int> m_groupIds;
};

} // namespace Thermal
