#include "kel_app/appengine/fixture_type_filters.h"

#include "kel_app/main/show_values.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/project/project_properties.h"

#include <cmath>

namespace {

using Model = FixtureTypesModel;

QVariant sourceData(const QAbstractItemModel *model, int row, const QModelIndex &parent, int role)
{
    return model->index(row, 0, parent).data(role);
}

FixtureTypeKey templateKeyAt(const QAbstractItemModel *model, int row, const QModelIndex &parent)
{
    return sourceData(model, row, parent, Model::TemplateKeyRole).value<FixtureTypeKey>();
}

} // namespace

// ------------------------------------------------------------------ FixtureTypeProxyModel

void FixtureTypeProxyModel::setSourceModel(QAbstractItemModel *model)
{
    m_sourceInterface = dynamic_cast<FixtureTypesModelInterface *>(model);
    QSortFilterProxyModel::setSourceModel(model);
}

QModelIndex FixtureTypeProxyModel::indexForSize(const FixtureTypeKey &key, const QSize &pixelSize) const
{
    return m_sourceInterface ? mapFromSource(m_sourceInterface->indexForSize(key, pixelSize)) : QModelIndex();
}

QModelIndex FixtureTypeProxyModel::indexForKey(const FixtureTypeKey &key) const
{
    return m_sourceInterface ? mapFromSource(m_sourceInterface->indexForKey(key)) : QModelIndex();
}

QModelIndex FixtureTypeProxyModel::typeIndexForKey(const FixtureTypeKey &key) const
{
    return m_sourceInterface ? mapFromSource(m_sourceInterface->typeIndexForKey(key)) : QModelIndex();
}

bool FixtureTypeProxyModel::addEntry(const FixtureTypeKey &key, const QSize &pixelSize, bool store)
{
    return m_sourceInterface && m_sourceInterface->addEntry(key, pixelSize, store);
}

void FixtureTypeProxyModel::removeEntry(const FixtureTypeKey &key)
{
    if (m_sourceInterface)
        m_sourceInterface->removeEntry(key);
}

std::set<FixtureTypeKey> FixtureTypeProxyModel::templateKeys() const
{
    std::set<FixtureTypeKey> keys;
    for (int row = 0; row < rowCount(); ++row)
        keys.insert(index(row, 0).data(Model::TemplateKeyRole).value<FixtureTypeKey>());
    return keys;
}

// ------------------------------------------------------------------ FixtureTemplateFilterModel

FixtureTemplateFilterModel::FixtureTemplateFilterModel(FixtureTypesModel *source, QObject *parent)
    : FixtureTypeProxyModel(parent),
      m_library(source->library()),
      m_categories{FixtureTemplate::Category_FIXTURE, FixtureTemplate::Category_SUB_FIXTURE},
      m_shapes{FixtureTemplate::Shape_RECTANGLE, FixtureTemplate::Shape_FLEXIBLE, FixtureTemplate::Shape_SINGLE_PIXEL,
               FixtureTemplate::Shape_FREE_PIXEL}
{
    setSourceModel(source);
}

void FixtureTemplateFilterModel::setShapeEnabled(uint16_t shape, bool enabled)
{
    const bool changed = enabled ? m_shapes.insert(shape).second : m_shapes.erase(shape) != 0;
    if (changed)
        invalidateFilter();
}

void FixtureTemplateFilterModel::setFlag(bool on)
{
    if (on == m_pitchFilterOn)
        return;
    m_pitchFilterOn = on;
    invalidateFilter();
}

void FixtureTemplateFilterModel::setValueFilter(double pitch)
{
    if (m_filterPitchSet && m_filterPitch == pitch)
        return;
    m_filterPitch = pitch;
    m_filterPitchSet = true;
    invalidateFilter();
}

Qt::ItemFlags FixtureTemplateFilterModel::flags(const QModelIndex &index) const
{
    const QSizeF size = index.data(Model::PhysicalSizeRole).toSizeF();
    if (index.isValid() && !ShowValues::fitsPlatformSize(size.width(), size.height()))
        return Qt::NoItemFlags;
    return QSortFilterProxyModel::flags(index);
}

bool FixtureTemplateFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const FixtureTemplate *t = m_library.findTemplate(templateKeyAt(sourceModel(), sourceRow, sourceParent));
    if (!t || !m_categories.count(t->getCategory()))
        return false;
    for (int layer = 0; layer < t->numLayers(); ++layer)
        if (!m_shapes.count(t->layerShape(layer)))
            return false;
    if (!m_pitchFilterOn)
        return true;
    return ShowObjects::suitsDotPitch(*t, m_filterPitchSet ? m_filterPitch : ShowValues::currentPixelPitch());
}

// ------------------------------------------------------------------ EntryTypeFilterModel

EntryTypeFilterModel::EntryTypeFilterModel(QObject *parent) : FixtureTypeProxyModel(parent) {}

bool EntryTypeFilterModel::accepts(int32_t entryType) const
{
    if (entryType == 0)
        return m_mask == 0;
    return (entryType & ~m_mask) == 0;
}

void EntryTypeFilterModel::setEntryTypes(const QVector<FixtureTypesModel::EntryType> &types)
{
    m_mask = FixtureTypesModel::entryTypeMask(types);
    invalidateFilter();
}

void EntryTypeFilterModel::setEntryTypeEnabled(FixtureTypesModel::EntryType type, bool enabled)
{
    if (accepts(type) == enabled)
        return;
    m_mask = enabled ? (m_mask | type) : (m_mask & ~int32_t(type));
    invalidateFilter();
}

bool EntryTypeFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    return accepts(sourceData(sourceModel(), sourceRow, sourceParent, Model::EntryTypeRole)
                       .value<FixtureTypesModel::EntryType>());
}

// ------------------------------------------------------------------ FixtureSeriesFilterModel

void FixtureSeriesFilterModel::setSeries(uint16_t manufacturerId, uint16_t seriesId)
{
    m_manufacturerId = manufacturerId;
    m_seriesId = seriesId;
    m_on = true;
    invalidateFilter();
}

void FixtureSeriesFilterModel::clearSeries()
{
    if (!m_on)
        return;
    m_on = false;
    invalidateFilter();
}

std::optional<std::pair<uint16_t, uint16_t>> FixtureSeriesFilterModel::series() const
{
    if (!m_on)
        return std::nullopt;
    return std::make_pair(m_manufacturerId, m_seriesId);
}

bool FixtureSeriesFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!m_on)
        return true;
    const FixtureTypeKey key = templateKeyAt(sourceModel(), sourceRow, sourceParent);
    return key.manufacturerId == m_manufacturerId && key.seriesId == m_seriesId;
}

// ------------------------------------------------------------------ FixtureSizeFilterModel

bool FixtureSizeFilterModel::fuzzyEqual(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

void FixtureSizeFilterModel::setSize(const QSizeF &size)
{
    if (m_on && fuzzyEqual(size.width(), m_size.width()) && fuzzyEqual(size.height(), m_size.height()))
        return;
    m_size = size;
    m_on = true;
    invalidateFilter();
}

void FixtureSizeFilterModel::clearSize()
{
    if (!m_on)
        return;
    m_on = false;
    m_size = QSizeF();
    invalidateFilter();
}

bool FixtureSizeFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!m_on)
        return true;
    const QSizeF size = sourceData(sourceModel(), sourceRow, sourceParent, Model::PhysicalSizeRole).toSizeF();
    return fuzzyEqual(size.width(), m_size.width()) && fuzzyEqual(size.height(), m_size.height());
}

// ------------------------------------------------------------------ LibraryKeyFilterModel

void LibraryKeyFilterModel::setKeys(const std::set<FixtureTypeKey> &keys)
{
    if (m_on && keys == m_keys)
        return;
    m_keys = keys;
    m_on = true;
    invalidateFilter();
}

bool LibraryKeyFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    return !m_on || m_keys.count(templateKeyAt(sourceModel(), sourceRow, sourceParent)) != 0;
}

// ------------------------------------------------------------------ FixtureTypeSortModel

bool FixtureTypeSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QString leftName = left.data(Model::TemplateNameRole).toString();
    const QString rightName = right.data(Model::TemplateNameRole).toString();
    if (leftName != rightName)
        return leftName < rightName;
    const int32_t leftType = left.data(Model::EntryTypeRole).value<FixtureTypesModel::EntryType>();
    const int32_t rightType = right.data(Model::EntryTypeRole).value<FixtureTypesModel::EntryType>();
    if (leftType != rightType)
        return leftType < rightType;
    return left.data(Qt::DisplayRole).toString() < right.data(Qt::DisplayRole).toString();
}
