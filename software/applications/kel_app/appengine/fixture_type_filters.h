#pragma once

#include "kel_app/appengine/fixture_types_model.h"

#include <QSortFilterProxyModel>
#include <optional>
#include <set>
#include <utility>

// Base of the proxies stacked on FixtureTypesModel: keeps the lookup and edit interface
// working through the whole stack by asking the source and mapping its answer.
class FixtureTypeProxyModel : public QSortFilterProxyModel, public FixtureTypesModelInterface
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // The source must be a FixtureTypesModel or another FixtureTypeProxyModel.
    void setSourceModel(QAbstractItemModel *model) override;

    QModelIndex indexForSize(const FixtureTypeKey &key, const QSize &pixelSize) const override;
    QModelIndex indexForKey(const FixtureTypeKey &key) const override;
    QModelIndex typeIndexForKey(const FixtureTypeKey &key) const override;
    bool addEntry(const FixtureTypeKey &key, const QSize &pixelSize, bool store) override;
    void removeEntry(const FixtureTypeKey &key) override;

    // Template keys of the rows the proxy shows now.
    std::set<FixtureTypeKey> templateKeys() const;

private:
    FixtureTypesModelInterface *m_sourceInterface = nullptr;
};

// Category, layer shapes and pixel pitch of the type; rows too large for the show's
// canvas stay visible but cannot be chosen.
class FixtureTemplateFilterModel : public FixtureTypeProxyModel
{
    Q_OBJECT

public:
    explicit FixtureTemplateFilterModel(FixtureTypesModel *source, QObject *parent = nullptr);

    void setShapeEnabled(uint16_t shape, bool enabled);
    void setFlag(bool on);
    void setValueFilter(double pitch);

    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    const FixtureLibrary &m_library;
    std::set<uint8_t> m_categories;
    std::set<uint16_t> m_shapes;
    double m_filterPitch = 0.0;
    bool m_filterPitchSet = false;
    bool m_pitchFilterOn = false;
};

class EntryTypeFilterModel : public FixtureTypeProxyModel
{
    Q_OBJECT

public:
    explicit EntryTypeFilterModel(QObject *parent = nullptr);

    void setEntryTypes(const QVector<FixtureTypesModel::EntryType> &types);
    void setEntryTypeEnabled(FixtureTypesModel::EntryType type, bool enabled);
    int32_t mask() const { return m_mask; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool accepts(int32_t entryType) const;

    int32_t m_mask = FixtureTypesModel::Fixed | FixtureTypesModel::StandardSize | FixtureTypesModel::CustomOption
        | FixtureTypesModel::StoredCustomSize;
};

class FixtureSeriesFilterModel : public FixtureTypeProxyModel
{
    Q_OBJECT

public:
    using FixtureTypeProxyModel::FixtureTypeProxyModel;

    void setSeries(uint16_t manufacturerId, uint16_t seriesId);
    void clearSeries();
    std::optional<std::pair<uint16_t, uint16_t>> series() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    uint16_t m_manufacturerId = 0;
    uint16_t m_seriesId = 0;
    bool m_on = false;
};

class FixtureSizeFilterModel : public FixtureTypeProxyModel
{
    Q_OBJECT

public:
    using FixtureTypeProxyModel::FixtureTypeProxyModel;

    void setSize(const QSizeF &size);
    void clearSize();

    // Equal within one part in 10^12 of the smaller magnitude; 0 equals only 0.
    static bool fuzzyEqual(double a, double b);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QSizeF m_size;
    bool m_on = false;
};

class LibraryKeyFilterModel : public FixtureTypeProxyModel
{
    Q_OBJECT

public:
    using FixtureTypeProxyModel::FixtureTypeProxyModel;

    void setKeys(const std::set<FixtureTypeKey> &keys);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    std::set<FixtureTypeKey> m_keys;
    bool m_on = false;
};

// By template name, then entry type, then display text.
class FixtureTypeSortModel : public FixtureTypeProxyModel
{
    Q_OBJECT

public:
    using FixtureTypeProxyModel::FixtureTypeProxyModel;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
