/*
 * Offers the fixture library's series as a flat list and narrows that list to a chosen set. The
 * list is read from the library once, in the constructor, so later library changes do not appear
 * in an existing model. Rows and the key-to-row map are filled together and must stay in step. The
 * filter sees the source only through KeyRole.
 */
#include "kel_app/appengine/product_series_model.h"

#include "show_objects/fixture_library/fixture_library.h"

#include <QCoreApplication>

namespace {
// Context and source text together find the translation; if either changes without the translation
// files, the English text is shown.
QString allFixturesText() { return QCoreApplication::translate("QAbstractListModel", "All Fixtures"); }
} // namespace

ProductSeriesModel::ProductSeriesModel(const FixtureLibrary &library, QObject *parent)
    : QAbstractListModel(parent), m_library(library)
{
    fill();
}

// Sends no reset signals, which is fine only while it runs from the constructor, before a view can
// be attached.
void ProductSeriesModel::fill()
{
    m_rows.clear();
    m_rowOfKey.clear();
    insertRow({allFixturesKey(), allFixturesText()});
    for (const auto &manufacturer : m_library.series()) {
        for (const auto &series : manufacturer.second) {
            // Named after the series when one of its products is a placeable type.
            for (const uint64_t product : series.second.products) {
                // A key holds 16 bits of product id, so 0x10001 would wrap to 1 and find another
                // product. Leaving the loop instead of skipping relies on ascending products.
                if (product > 0xFFFF)
                    break;
                const FixtureTemplate *t = m_library.findTemplate(
                    FixtureTypeKey{manufacturer.first, series.first, uint16_t(product), 0});
                if (t && t->getCategory() != FixtureTemplate::Category_BRIDGE) {
                    insertRow({FixtureTypeKey{manufacturer.first, series.first, 0, 0}, series.second.name});
                    break;
                }
            }
        }
    }
}

// The size before the append is the new row's index. A key already present keeps its first row.
void ProductSeriesModel::insertRow(const Row &row)
{
    if (m_rowOfKey.emplace(row.key, m_rows.size()).second)
        m_rows.append(row);
}

int ProductSeriesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant ProductSeriesModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.text;
    case ManufacturerIdRole:
        return int(row.key.manufacturerId);
    case SeriesIdRole:
        return int(row.key.seriesId);
    case KeyRole:
        return QVariant::fromValue(row.key);
    default:
        return QVariant();
    }
}

QModelIndex ProductSeriesModel::indexForKey(const FixtureTypeKey &key) const
{
    const auto it = m_rowOfKey.find(key);
    return it == m_rowOfKey.end() ? QModelIndex() : index(it->second);
}

// Only the heading row is translated here; series names come from the library as they are.
void ProductSeriesModel::retranslate()
{
    const auto it = m_rowOfKey.find(allFixturesKey());
    if (it == m_rowOfKey.end())
        return;
    m_rows[it->second].text = allFixturesText();
    emit dataChanged(index(it->second), index(it->second), {Qt::DisplayRole});
}

void ProductSeriesFilterModel::addSeries(const std::set<FixtureTypeKey> &keys)
{
    bool added = false;
    // The insert stands left of the || on purpose: the other way round, short-circuiting would
    // skip every key after the first new one.
    for (const FixtureTypeKey &key : keys)
        added = m_chosen.insert(key).second || added;
    if (added)
        invalidateFilter();
}

void ProductSeriesFilterModel::clearSeries()
{
    if (m_chosen.empty())
        return;
    m_chosen.clear();
    invalidateFilter();
}

void ProductSeriesFilterModel::setShowAllRow(bool show)
{
    if (show == m_showAllRow)
        return;
    m_showAllRow = show;
    invalidateFilter();
}

bool ProductSeriesFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const FixtureTypeKey key =
        sourceModel()->index(sourceRow, 0, sourceParent).data(ProductSeriesModel::KeyRole).value<FixtureTypeKey>();
    if (ProductSeriesModel::isAllFixturesKey(key))
        return m_showAllRow;
    // An empty set means no narrowing, so clearSeries brings all series back.
    return m_chosen.empty() || m_chosen.count(key) != 0;
}
