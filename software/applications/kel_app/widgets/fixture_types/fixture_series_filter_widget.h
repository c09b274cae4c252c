#pragma once

// Product series choice above a fixture type list: offers the series present in the list
// below the host's series filter (with "All Fixtures" when there are several) and sets
// that filter.

#include "show_objects/fixture_library/fixture_type_key.h"

#include "templates/translatable_widget.h"

#include <QWidget>

#include <memory>

class FixtureLibrary;
class FixtureSeriesFilterModel;
class ProductSeriesFilterModel;
class ProductSeriesModel;
class ProxyModelSourceListener;
class QComboBox;
class QSortFilterProxyModel;

class FixtureSeriesFilterWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT

public:
    FixtureSeriesFilterWidget(const FixtureLibrary *library, std::shared_ptr<FixtureSeriesFilterModel> filter,
                              QWidget *parent = nullptr);
    ~FixtureSeriesFilterWidget() override;

    void retranslate() override;

    // 1 keeps the chosen series when the list changes (while it is still listed); 0 goes
    // back to the default choice on every change.
    int keepSeriesOnSourceChange = 1;

    QComboBox *comboBox() const { return m_combo; }

signals:
    void seriesSelected(FixtureTypeKey productSeriesKey);

private:
    void rebuildList();
    void onSourceChanged();
    void selectDefault();
    void apply(int row);

    std::unique_ptr<ProductSeriesModel> m_seriesModel;
    std::unique_ptr<QSortFilterProxyModel> m_sortModel;
    std::unique_ptr<ProductSeriesFilterModel> m_presentSeries;
    ProxyModelSourceListener *m_listener = nullptr;
    std::shared_ptr<FixtureSeriesFilterModel> m_filter;
    QComboBox *m_combo = nullptr;
    bool m_listEmpty = true;
};
