#pragma once
// One group's rows of the device temperature table (group -1: the whole show).
#include <QSortFilterProxyModel>

namespace Thermal {

class GroupTemperatureModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit GroupTemperatureModel(int groupId, QObject* parent = nullptr);
    int groupId() const { return m_groupId; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int m_groupId;
};

} // namespace Thermal
