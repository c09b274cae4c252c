/*
 * Declares a wizard page that keeps the current setup mode, the chain of item models behind its
 * fixture list, and pointers to the controls it shows. Clicks on the two button groups enter
 * through the public handlers that take a button id, while the private handlers take outputs,
 * series, sizes and fixture types. The inline accessors hand out the page's own widgets, so
 * callers share them with the page rather than getting copies.
 */
#pragma once
// The layout wizard's first page: library fixtures or discovered devices, which outputs, and
// the fixture type (one picked type, or every discovered type of one physical size), and
// whether the new fixtures form a group.

#include "templates/translatable_widget.h"

#include "show_objects/fixture_library/fixture_type_key.h"

#include <QSizeF>
#include <QWizardPage>

#include <memory>
#include <set>

class EntryTypeFilterModel;
class FixtureLibrary;
class FixtureSeriesFilterModel;
class FixtureSeriesFilterWidget;
class FixtureSizeFilterModel;
class FixtureSizeFilterWidget;
class FixtureTemplateFilterModel;
class FixtureTypeSortModel;
class FixtureTypesModel;
class FixtureTypesView;
class LibraryKeyFilterModel;
class OutputSelectionWidget;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QStackedWidget;

namespace Layout {

class DiscoveredDevices;
class Properties;

// An unscoped enum over int, so a mode passes straight into the handlers that take an int id,
// while the way back needs a cast.
enum FixtureSetupMode : int { SingleFixture = 0, MatchingSize = 1 };

class FixtureTypePage : public TranslatableWidget<QWizardPage>
{
public:
    FixtureTypePage(Properties *properties, const DiscoveredDevices *devices, const FixtureLibrary *library,
                    QWidget *parent = nullptr);
    // Several unique_ptr members point to types that are only forward-declared here, and deleting
    // them needs the full types, so the destructor cannot be defaulted in this header.
    ~FixtureTypePage() override;

    void initializePage() override;
    // QWizard reads this for its Next and Finish buttons and asks again only when the page emits
    // completeChanged().
    bool isComplete() const override;
    void retranslate() override;

    FixtureSetupMode setupMode() const { return m_setupMode; }
    QRadioButton *sourceButton(int source) const;
    QRadioButton *setupButton(int mode) const;
    QCheckBox *groupBox() const { return m_createGroup; }
    FixtureTypesView *typesView() const { return m_view; }
    FixtureSeriesFilterWidget *seriesWidget() const { return m_seriesWidget; }
    FixtureSizeFilterWidget *sizeWidget() const { return m_sizeWidget; }
    OutputSelectionWidget *outputWidget() const { return m_outputs; }

    void onSourceClicked(int id);
    void onFixtureSetupClicked(int id);

private:
    void refresh();
    void applyFixtureSetup();
    void onOutputSelectionChanged();
    void setDeviceTypeKeys(const std::set<FixtureTypeKey> &keys);
    void onSeriesSelected();
    void onFixtureSelected(const FixtureTypeKey &key);
    void onSizeSelected(const QSizeF &size);
    std::vector<size_t> checkedOutputs() const;
    void completenessMayHaveChanged(bool before);

    // Only the properties can be changed through these pointers; the devices and the library are
    // read-only to the page.
    Properties *m_properties;
    const DiscoveredDevices *m_devices;
    const FixtureLibrary *m_library;
    FixtureSetupMode m_setupMode = SingleFixture;
    std::unique_ptr<FixtureTypesModel> m_typesModel;
    std::unique_ptr<FixtureTemplateFilterModel> m_templateFilter;
    std::unique_ptr<FixtureTypeSortModel> m_sortModel;
    std::unique_ptr<EntryTypeFilterModel> m_entryFilter;
    std::unique_ptr<LibraryKeyFilterModel> m_keyFilter;
    // Shared, unlike the models above, so another holder can keep these two alive after the page
    // is gone.
    std::shared_ptr<FixtureSeriesFilterModel> m_seriesModel;
    std::shared_ptr<FixtureSizeFilterModel> m_sizeModel;
    QGroupBox *m_sourceBox = nullptr;
    QButtonGroup *m_sourceGroup = nullptr;
    OutputSelectionWidget *m_outputs = nullptr;
    QGroupBox *m_setupBox = nullptr;
    QButtonGroup *m_setupGroup = nullptr;
    QStackedWidget *m_filterStack = nullptr;
    QLabel *m_seriesLabel = nullptr;
    FixtureSeriesFilterWidget *m_seriesWidget = nullptr;
    QLabel *m_sizeLabel = nullptr;
    FixtureSizeFilterWidget *m_sizeWidget = nullptr;
    FixtureTypesView *m_view = nullptr;
    QGroupBox *m_groupBox = nullptr;
    QCheckBox *m_createGroup = nullptr;
};

} // namespace Layout
