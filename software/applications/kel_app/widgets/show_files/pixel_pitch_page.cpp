/*
 * Lets the operator set a show's pixel pitch, either directly or by naming a fixture, and lists
 * the types that fit it. The two combo boxes exclude each other's stale choices: picking a pitch
 * clears the fixture, and picking a fixture moves the pitch box to that fixture's pitch. Both ways
 * end in usePitch(), which writes the settings record and the list's filter together. The lists
 * are filled once from the library in the constructor, while initializePage() starts the choice
 * over.
 */
#include "pixel_pitch_page.h"

#include "fixture_series_filter_widget.h"
#include "fixture_types_view.h"
#include "kel_app/appengine/fixture_type_filters.h"
#include "kel_app/appengine/fixture_types_model.h"
#include "show_objects/fixture_library/fixture_library.h"

#include "text/tool_tips.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <set>

namespace NewShow {

// A null library means the program's own instance. Whichever is used is kept by reference, so a
// library handed in has to outlive the page.
PixelPitchPage::PixelPitchPage(ShowSettings *record, QWidget *wizard, const FixtureLibrary *library)
    : TranslatableWidget<QWizardPage>(wizard)
    , m_record(record)
    , m_library(library ? *library : FixtureLibrary::instance())
{
    // The list is a chain of models, each reading from the one before: all types, those fitting
    // the pitch, fixed and standard-size entries, sorted by name column, then narrowed by series.
    // The members are declared in this order too, so they are destroyed from the last reader back
    // to the source.
    m_typesModel = std::make_unique<FixtureTypesModel>(m_library);
    m_templateFilter = std::make_unique<FixtureTemplateFilterModel>(m_typesModel.get());
    m_templateFilter->setFlag(true);
    m_entryFilter = std::make_unique<EntryTypeFilterModel>();
    m_entryFilter->setEntryTypes({FixtureTypesModel::Fixed, FixtureTypesModel::StandardSize});
    m_entryFilter->setSourceModel(m_templateFilter.get());
    m_sortModel = std::make_unique<FixtureTypeSortModel>();
    m_sortModel->setSourceModel(m_entryFilter.get());
    m_sortModel->sort(0, Qt::AscendingOrder);
    m_seriesFilter = std::make_shared<FixtureSeriesFilterModel>();
    m_seriesFilter->setSourceModel(m_sortModel.get());

    m_pitchGroup = new QGroupBox(this);
    m_pitchLabel = new QLabel(m_pitchGroup);
    m_pitchCombo = new QComboBox(m_pitchGroup);
    m_fixtureLabel = new QLabel(m_pitchGroup);
    m_fixtureCombo = new QComboBox(m_pitchGroup);
    auto *grid = new QGridLayout(m_pitchGroup);
    grid->addWidget(m_pitchLabel, 0, 0);
    grid->addWidget(m_pitchCombo, 0, 1);
    grid->addWidget(m_fixtureLabel, 1, 0);
    grid->addWidget(m_fixtureCombo, 1, 1);
    grid->setColumnStretch(1, 1);

    m_availableGroup = new QGroupBox(this);
    m_seriesWidget = new FixtureSeriesFilterWidget(&m_library, m_seriesFilter, m_availableGroup);
    m_typesView = new FixtureTypesView(m_availableGroup);
    // The list only shows what fits; the choice itself is made in the two combo boxes.
    m_typesView->setSelectionMode(QAbstractItemView::NoSelection);
    m_typesView->setModel(m_seriesFilter);
    auto *availableLayout = new QVBoxLayout(m_availableGroup);
    availableLayout->addWidget(m_seriesWidget);
    availableLayout->addWidget(m_typesView, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pitchGroup);
    layout->addWidget(m_availableGroup, 1);

    // Filled before the signals are connected: the first item added to an empty combo box becomes
    // current, which would otherwise call the slots and overwrite the record's pitch while the
    // page is still being built.
    fillLists();
    connect(m_pitchCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &PixelPitchPage::onPitchSelected);
    connect(m_fixtureCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PixelPitchPage::onFixtureSelected);
}

PixelPitchPage::~PixelPitchPage()
{
    // The view and the filter widget show the models this page owns: they go first.
    delete m_availableGroup;
    m_availableGroup = nullptr;
}

void PixelPitchPage::fillLists()
{
    // The set drops equal pitches and keeps the rest ascending, so index 0 of the combo box is the
    // finest. Pitches 5.2, 2.6 and 5.2 give two entries, 2.6 and then 5.2.
    std::set<double> pitches;
    for (const auto &entry : m_library.templates()) {
        const FixtureTemplate &t = entry.second;
        if (t.fromShow || t.getCategory() == FixtureTemplate::Category_BRIDGE)
            continue;
        // Layer 0 alone decides the shape here.
        const uint16_t shape = t.layerShape(0);
        if (shape == FixtureTemplate::Shape_FLEXIBLE || shape == FixtureTemplate::Shape_SINGLE_PIXEL
            || shape == FixtureTemplate::Shape_FREE_PIXEL)
            continue;
        // A damaged type (no layers, a pitch of 0 or none) offers no pitch a show could use.
        const double pitch = t.minimumPixelPitch();
        if (!std::isfinite(pitch) || pitch <= 0.0 || !(pitch < std::numeric_limits<double>::max()))
            continue;
        pitches.insert(pitch);
        // The key travels as a 64-bit number in the item data; onFixtureSelected() turns it back
        // into a key to find the template.
        m_fixtureCombo->addItem(QStringLiteral("%1 (%2)").arg(t.name, m_library.manufacturerName(entry.first.manufacturerId)),
                                QVariant::fromValue(qulonglong(entry.first.toUInt64())));
    }
    for (double pitch : pitches) {
        // The text is rounded to two decimals, but the item data keeps the full value, which is
        // what the record receives and what findData() compares.
        m_pitchCombo->addItem(tr("%1mm").arg(pitch, 0, 'f', 2), pitch);
    }
    // Sorting moves whole rows, so each name keeps its key.
    m_fixtureCombo->model()->sort(0, Qt::AscendingOrder);
}

// QWizard calls this when the operator reaches the page with Next, so coming here again drops an
// earlier choice and returns to the finest pitch.
void PixelPitchPage::initializePage()
{
    {
        // The slots stay silent while both boxes are reset. The pitch is applied explicitly below,
        // because setting an index that is already current emits no signal at all.
        const QSignalBlocker pitchBlocker(m_pitchCombo);
        const QSignalBlocker fixtureBlocker(m_fixtureCombo);
        m_pitchCombo->setCurrentIndex(m_pitchCombo->count() > 0 ? 0 : -1);
        m_fixtureCombo->setCurrentIndex(-1);
    }
    // Without any rectangular type no pitch can be picked: the show mode's pitch stays.
    if (m_pitchCombo->currentIndex() >= 0)
        usePitch(m_pitchCombo->currentData().toDouble());
    else
        m_templateFilter->setValueFilter(m_record->pixelPitch);
}

void PixelPitchPage::onPitchSelected(int index)
{
    // The index is -1 when the selection was cleared, which is no choice of a pitch.
    if (index < 0)
        return;
    {
        // The named fixture may have another pitch than the one just picked, so it is cleared.
        const QSignalBlocker blocker(m_fixtureCombo);
        m_fixtureCombo->setCurrentIndex(-1);
    }
    usePitch(m_pitchCombo->itemData(index).toDouble());
}

void PixelPitchPage::onFixtureSelected(int index)
{
    if (index < 0)
        return;
    const FixtureTypeKey key = FixtureTypeKey::fromUInt64(m_fixtureCombo->itemData(index).toULongLong());
    const FixtureTemplate *fixtureTemplate = m_library.findTemplate(key);
    if (!fixtureTemplate)
        return;
    const double pitch = fixtureTemplate->minimumPixelPitch();
    {
        // Without the blocker, onPitchSelected() would clear the fixture that was just picked. The
        // search normally finds an entry, since fillLists() took its values from the same
        // minimumPixelPitch().
        const QSignalBlocker blocker(m_pitchCombo);
        m_pitchCombo->setCurrentIndex(m_pitchCombo->findData(pitch));
    }
    // A second fixture of the same pitch leaves the record and the filter as they are.
    if (pitch != m_record->pixelPitch)
        usePitch(pitch);
}

// The only place that changes the record's pitch; setting the filter with it keeps the list in
// step with what the show will get.
void PixelPitchPage::usePitch(double pitch)
{
    m_record->pixelPitch = pitch;
    m_templateFilter->setValueFilter(pitch);
}

void PixelPitchPage::retranslate()
{
    m_pitchGroup->setTitle(tr("Pixel Pitch"));
    m_pitchLabel->setText(tr("Pixel Pitch") + QLatin1Char(':'));
    m_pitchCombo->setToolTip(Tessella::toolTipWithTitle(
        tr("Pixel Pitch"),
        Tessella::toolTipText(tr("Select the minimum pixel pitch for the show. Only fixtures with pixel pitch between "
                                 "this value and 20x this value will be available for use in the show."))));
    m_fixtureLabel->setText(tr("Fixture") + QLatin1Char(':'));
    m_fixtureCombo->setToolTip(Tessella::toolTipWithTitle(
        tr("Fixture"), Tessella::toolTipText(tr("Choose the finest-pitch fixture that will be used in your show to "
                                                "set the pixel pitch appropriately."))));
    m_availableGroup->setTitle(tr("Available Fixtures"));
}

} // namespace NewShow
