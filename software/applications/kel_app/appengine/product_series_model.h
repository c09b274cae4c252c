#pragma once

#include "show_objects/fixture_library/fixture_type_key.h"

#include <QAbstractListModel>
#include <QSortFilterProxyModel>
#include <QVector>
#include <map>
#include <set>

class FixtureLibrary;

// The product series of the library that hold at least one placeable type, headed by an
// "All Fixtures" row. A series key has product id and variant 0.
class ProductSeriesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { ManufacturerIdRole = 256, SeriesIdRole = 257, KeyRole = 258 };

    explicit ProductSeriesModel(const FixtureLibrary &library, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    QModelIndex indexForKey(const FixtureTypeKey &key) const;
    static FixtureTypeKey allFixturesKey() { return FixtureTypeKey{0xFFFF, 0xFFFF, 0, 0}; }
    static bool isAllFixturesKey(const FixtureTypeKey &key)
    {
        return key.manufacturerId == 0xFFFF && key.seriesId == 0xFFFF;
    }
    void retranslate();

private:
    struct Row
    {
        FixtureTypeKey key;
        QString text;
    };

    void fill();
    void insertRow(const Row &row);

    const FixtureLibrary &m_library;
    QVector<Row> m_rows;
    std::map<FixtureTypeKey, int> m_rowOfKey;
};

// Narrows the series list to a chosen set; the "All Fixtures" row can be hidden.
class ProductSeriesFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void addSeries(const std::set<FixtureTypeKey> &keys);
    void clearSeries();
    void setShowAllRow(bool show);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool m_showAllRow = true;
    std::set<FixtureTypeKey> m_chosen;
};
