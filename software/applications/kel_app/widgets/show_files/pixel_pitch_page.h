#pragma once

// The new-show wizard's pixel pitch page (Real World shows only): the pitch is picked from
// the pitches of the library's rectangular types, or through the finest type the show will
// use; the types that fit the pitch are listed below.

#include "new_show_settings.h"

#include "templates/translatable_widget.h"

#include <QWizardPage>

#include <memory>

class EntryTypeFilterModel;
class FixtureLibrary;
class FixtureSeriesFilterModel;
class FixtureSeriesFilterWidget;
class FixtureTemplateFilterModel;
class FixtureTypeSortModel;
class FixtureTypesModel;
class FixtureTypesView;
class QComboBox;
class QGroupBox;
class QLabel;

namespace NewShow {

class PixelPitchPage : public TranslatableWidget<QWizardPage>
{
    Q_OBJECT

public:
    // The library is the program's; tests hand in one of their own.
    PixelPitchPage(ShowSettings *record, QWidget *wizard, const FixtureLibrary *library = nullptr);
    ~PixelPitchPage() override;

    void retranslate() override;
    void initializePage() override;

    QComboBox *pitchCombo() const { return m_pitchCombo; }
    QComboBox *fixtureCombo() const { return m_fixtureCombo; }
    FixtureTypesView *typesView() const { return m_typesView; }

private:
    void fillLists();
    void onPitchSelected(int index);
    void onFixtureSelected(int index);
    void usePitch(double pitch);

    ShowSettings *m_record;
    const FixtureLibrary &m_library;
    std::unique_ptr<FixtureTypesModel> m_typesModel;
    std::unique_ptr<FixtureTemplateFilterModel> m_templateFilter;
    std::unique_ptr<EntryTypeFilterModel> m_entryFilter;
    std::unique_ptr<FixtureTypeSortModel> m_sortModel;
    std::shared_ptr<FixtureSeriesFilterModel> m_seriesFilter;
    QLabel *m_pitchLabel = nullptr;
    QComboBox *m_pitchCombo = nullptr;
    QLabel *m_fixtureLabel = nullptr;
    QComboBox *m_fixtureCombo = nullptr;
    QGroupBox *m_pitchGroup = nullptr;
    QGroupBox *m_availableGroup = nullptr;
    FixtureSeriesFilterWidget *m_seriesWidget = nullptr;
    FixtureTypesView *m_typesView = nullptr;
};

} // namespace NewShow
