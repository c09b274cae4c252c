#pragma once

#include "fixture_features/firmware/firmware_bundle_info.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <QAbstractItemModel>

#include <optional>
#include <set>
#include <vector>

class FirmwareLibrary;
class FixtureLibrary;

// The Device / Firmware Version table: every fixture type once, first the groups that share
// firmware with the version chosen for them, then the types without firmware.
class FixtureFirmwareModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    struct FixtureFirmwareRecord
    {
        FixtureTypeKey typeKey;
        // Further types on the same firmware; product 0xFFFF stands for a whole series.
        std::set<FixtureTypeKey> sharedKeys;
        std::optional<FixtureRecord> fixtureRecord;
    };

    // `fixtures` defaults to the process-wide catalogue.
    explicit FixtureFirmwareModel(FirmwareLibrary *firmware, QObject *parent = nullptr,
                                  const FixtureLibrary *fixtures = nullptr);

    void rebuild();

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString typeNames(const FixtureFirmwareRecord &record) const;

    FirmwareLibrary *m_firmware;
    const FixtureLibrary *m_fixtures;
    std::vector<FixtureFirmwareRecord> m_records;
    bool m_changingLibrary = false;
};
