#pragma once
// The universe list as a table: universe, protocol, status and sync address.

#include <QAbstractTableModel>

class EdmxUniverseData;

class EdmxStatusModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { UniverseColumn = 0, ProtocolColumn = 1, StatusColumn = 2, SyncAddressColumn = 3, ColumnCount = 4 };
    // Column 1 gives the protocol kind under this role.
    static constexpr int ProtocolRole = Qt::UserRole + 1;

    EdmxStatusModel(EdmxUniverseData *data, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString statusText(int status);

private:
    EdmxUniverseData *m_data;
};
