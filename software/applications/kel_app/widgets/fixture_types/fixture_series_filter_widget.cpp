/*
 * Offers the product series found in a fixture list and narrows that list to the chosen one. The
 * combo box shows the library's series through a sorting proxy and then a proxy that keeps the
 * series present below the shared filter. A change of the filter's source rebuilds that set and
 * then settles on a row. User choices and programmatic ones both end in apply(), which sets the
 * filter and emits seriesSelected.
 */
#include "fixture_series_filter_widget.h"

#include "kel_app/appengine/fixture_type_filters.h"
#include "kel_app/appengine/fixture_types_model.h"
#include "kel_app/appengine/product_series_model.h"

#include "models/proxy_model_source_listener.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <set>

FixtureSeriesFilterWidget::FixtureSeriesFilterWidget(const FixtureLibrary *library,
                                                     std::shared_ptr<FixtureSeriesFilterModel> filter, QWidget *parent)
    : TranslatableWidget<QWidget>(parent)
    , m_seriesModel(std::make_unique<ProductSeriesModel>(*library))
    , m_sortModel(std::make_unique<QSortFilterProxyModel>())
    , m_presentSeries(std::make_unique<ProductSeriesFilterModel>())
    , m_filter(std::move(filter))
{
    m_sortModel->setSourceModel(m_seriesModel.get());
    m_sortModel->sort(0, Qt::AscendingOrder);
    m_presentSeries->setSourceModel(m_sortModel.get());
    m_listener = new ProxyModelSourceListener(m_filter, this);
    connect(m_listener, &ProxyModelSourceListener::sourceModelChanged, this, &FixtureSeriesFilterWidget::onSourceChanged);
    m_combo = new QComboBox(this);
    m_combo->setModel(m_presentSeries.get());
    // Connected after setModel(), so the index change from installing the model does not reach
    // apply().
    connect(m_combo, qOverload<int>(&QComboBox::currentIndexChanged), this, &FixtureSeriesFilterWidget::apply);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_combo);
    onSourceChanged();
    // Ends on the default row even if onSourceChanged() has just found the filter's earlier series
    // in the list.
    selectDefault();
}

FixtureSeriesFilterWidget::~FixtureSeriesFilterWidget()
{
    // The combo box shows a model this widget owns: it goes first.
    delete m_combo;
    // onSourceChanged() tests for this null and returns.
    m_combo = nullptr;
}

void FixtureSeriesFilterWidget::retranslate()
{
    m_seriesModel->retranslate();
    // New texts can change the alphabetical order, so the rows are sorted again.
    m_sortModel->sort(0, Qt::AscendingOrder);
}

void FixtureSeriesFilterWidget::rebuildList()
{
    // Clearing and refilling moves the combo's index; with signals blocked, apply() does not run
    // on a half-built list. The caller must pick a row afterwards.
    const QSignalBlocker blocker(m_combo);
    m_presentSeries->clearSeries();
    std::set<FixtureTypeKey> present;
    for (int row = 0; row < m_listener->rowCount(); ++row) {
        FixtureTypeKey key = m_listener->data(row, 0, FixtureTypesModel::TemplateKeyRole).value<FixtureTypeKey>();
        // Dropping product and variant merges types of one series: {3, 1, 1, 0} and {3, 1, 2, 0}
        // both become {3, 1, 0, 0}.
        key.productId = 0;
        key.variant = 0;
        present.insert(key);
    }
    // Taken before the placeholder key goes in below, which would make the set look filled.
    m_listEmpty = present.empty();
    m_presentSeries->setShowAllRow(present.size() > 1);
    // The filter lists every series for an empty set; a key no series has lists none.
    if (m_listEmpty)
        present.insert(FixtureTypeKey());
    m_presentSeries->addSeries(present);
}

void FixtureSeriesFilterWidget::onSourceChanged()
{
    if (!m_combo)
        return;
    rebuildList();
    if (keepSeriesOnSourceChange == 0) {
        selectDefault();
        return;
    }
    if (keepSeriesOnSourceChange != 1)
        return;
    if (const auto series = m_filter->series(); series && !m_listEmpty) {
        const FixtureTypeKey key{series->first, series->second, 0, 0};
        for (int row = 0; row < m_combo->count(); ++row) {
            if (m_presentSeries->index(row, 0).data(ProductSeriesModel::KeyRole).value<FixtureTypeKey>() == key) {
                {
                    const QSignalBlocker blocker(m_combo);
                    m_combo->setCurrentIndex(row);
                }
                // The index was set with signals blocked, so the filter is updated by a direct
                // call.
                apply(row);
                return;
            }
        }
    }
    selectDefault();
}

void FixtureSeriesFilterWidget::selectDefault()
{
    {
        const QSignalBlocker blocker(m_combo);
        int row = -1;
        if (!m_listEmpty) {
            const QModelIndex all = m_presentSeries->mapFromSource(
                m_sortModel->mapFromSource(m_seriesModel->indexForKey(ProductSeriesModel::allFixturesKey())));
            // Without the "All Fixtures" row the mapping is invalid and the first series is taken.
            row = all.isValid() ? all.row() : 0;
        }
        m_combo->setCurrentIndex(row);
    }
    apply(m_combo->currentIndex());
}

void FixtureSeriesFilterWidget::apply(int row)
{
    // An empty list offers no series: the filter lets everything (nothing) through.
    if (row < 0 || m_listEmpty) {
        m_filter->clearSeries();
        return;
    }
    const QModelIndex index = m_presentSeries->index(row, 0);
    const uint16_t manufacturer = uint16_t(index.data(ProductSeriesModel::ManufacturerIdRole).toUInt());
    const uint16_t series = uint16_t(index.data(ProductSeriesModel::SeriesIdRole).toUInt());
    // 0xFFFF marks the "All Fixtures" row: the filter is lifted, but the signal still goes out
    // with that key.
    if (manufacturer == 0xFFFF || series == 0xFFFF)
        m_filter->clearSeries();
    else
        m_filter->setSeries(manufacturer, series);
    emit seriesSelected(FixtureTypeKey{manufacturer, series, 0, 0});
}
