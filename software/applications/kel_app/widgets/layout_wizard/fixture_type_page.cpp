/*
 * Runs the wizard page on which the user picks the fixture type or types to lay out, from
 * discovered devices or from the library. A chain of proxy models narrows the library's types, and
 * its two ends, by series and by size, take turns feeding one view. refresh brings the controls
 * and the chain in line with the shared Properties object, then applyFixtureSetup gives the view
 * its model and renews the selection. Picks travel back through signals into Properties, and the
 * page is complete once that object holds a type key.
 */
#include "fixture_type_page.h"

#include "discovered_devices.h"
#include "layout_properties.h"

#include "fixture_series_filter_widget.h"
#include "fixture_size_filter_widget.h"
#include "fixture_types_view.h"
#include "output_selection_widget.h"

#include "appengine/fixture_type_filters.h"
#include "appengine/fixture_types_model.h"

#include "show_objects/fixture_library/fixture_library.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace Layout {

namespace {

// Puts the label at the left and the filter at the right. Adding both to the layout makes them
// children of the row, whatever parent they were created with.
QWidget *filterRow(QLabel *label, QWidget *filter, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addStretch();
    layout->addWidget(filter);
    return row;
}

} // namespace

FixtureTypePage::FixtureTypePage(Properties *properties, const DiscoveredDevices *devices, const FixtureLibrary *library,
                                 QWidget *parent)
    : TranslatableWidget<QWizardPage>(parent)
    , m_properties(properties)
    , m_devices(devices)
    , m_library(library)
{
    // The model chain: the library's types plus the sizes found on variable-size devices,
    // filtered for the open show, sorted, by entry type, by the devices' types, then by series
    // or physical size.
    m_typesModel = std::make_unique<FixtureTypesModel>(*library);
    // The sizes are read once, when the page is built. Nothing in this page adds the sizes of a
    // later scan to the model.
    for (const DeviceTypeEntry &entry : devices->variableSizeEntries())
        m_typesModel->addExtraSize(entry.typeKey, entry.pixelSize);
    m_templateFilter = FixtureTypesModel::createFilterChain(m_typesModel.get());
    m_sortModel = std::make_unique<FixtureTypeSortModel>();
    m_sortModel->setSourceModel(m_templateFilter.get());
    m_sortModel->sort(0, Qt::AscendingOrder);
    m_entryFilter = std::make_unique<EntryTypeFilterModel>();
    m_entryFilter->setSourceModel(m_sortModel.get());
    m_keyFilter = std::make_unique<LibraryKeyFilterModel>();
    m_keyFilter->setSourceModel(m_entryFilter.get());
    // Series and size models are siblings on the same source, not stages of one another. The view
    // shows one of them at a time, and refresh may move the series model to another source.
    m_seriesModel = std::make_shared<FixtureSeriesFilterModel>();
    m_seriesModel->setSourceModel(m_keyFilter.get());
    m_sizeModel = std::make_shared<FixtureSizeFilterModel>();
    m_sizeModel->setSourceModel(m_keyFilter.get());

    auto *library_ = const_cast<FixtureLibrary *>(library);
    m_sourceBox = new QGroupBox(this);
    auto *sourceLayout = new QHBoxLayout(m_sourceBox);
    m_sourceGroup = new QButtonGroup(this);
    // The source values double as button ids, so a click delivers the new source directly and
    // sourceButton can look a button up by it.
    for (const int id : {int(::DiscoveredDevices), int(::LibraryFixtures)}) {
        auto *button = new QRadioButton(m_sourceBox);
        m_sourceGroup->addButton(button, id);
        sourceLayout->addWidget(button);
    }
    m_outputs = new OutputSelectionWidget(1, m_sourceBox);
    m_outputs->hide();
    sourceLayout->addWidget(m_outputs);
    sourceLayout->addStretch();

    m_setupBox = new QGroupBox(this);
    auto *setupLayout = new QHBoxLayout(m_setupBox);
    m_setupGroup = new QButtonGroup(this);
    for (const int id : {int(SingleFixture), int(MatchingSize)}) {
        auto *button = new QRadioButton(m_setupBox);
        m_setupGroup->addButton(button, id);
        setupLayout->addWidget(button);
    }
    setupLayout->addStretch();

    auto *frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    auto *frameLayout = new QVBoxLayout(frame);
    m_filterStack = new QStackedWidget(frame);
    m_seriesLabel = new QLabel(frame);
    m_seriesWidget = new FixtureSeriesFilterWidget(library_, m_seriesModel, frame);
    m_sizeLabel = new QLabel(frame);
    m_sizeWidget = new FixtureSizeFilterWidget(library_, m_sizeModel, frame);
    // The order of these two pages matters, because applyFixtureSetup uses the setup mode as the
    // page index.
    m_filterStack->addWidget(filterRow(m_seriesLabel, m_seriesWidget, m_filterStack));
    m_filterStack->addWidget(filterRow(m_sizeLabel, m_sizeWidget, m_filterStack));
    m_view = new FixtureTypesView(frame);
    frameLayout->addWidget(m_filterStack);
    frameLayout->addWidget(m_view, 1);

    m_groupBox = new QGroupBox(this);
    auto *groupLayout = new QVBoxLayout(m_groupBox);
    m_createGroup = new QCheckBox(m_groupBox);
    groupLayout->addWidget(m_createGroup);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_sourceBox);
    layout->addWidget(m_setupBox);
    layout->addWidget(frame, 1);
    layout->addWidget(m_groupBox);
    layout->addStretch();

    // Stores the starting ports before the signals are connected, so no handler of this page runs
    // on a half-built state.
    m_properties->setOutputPorts(checkedOutputs());

    connect(m_sourceGroup, &QButtonGroup::idClicked, this, [this](int id) { onSourceClicked(id); });
    connect(m_setupGroup, &QButtonGroup::idClicked, this, [this](int id) { onFixtureSetupClicked(id); });
    connect(m_outputs, &OutputSelectionWidget::outputSelectionChanged, this, [this] { onOutputSelectionChanged(); });
    connect(m_seriesWidget, &FixtureSeriesFilterWidget::seriesSelected, this, [this] { onSeriesSelected(); });
    connect(m_sizeWidget, &FixtureSizeFilterWidget::sizeSelected, this, [this](QSizeF size) { onSizeSelected(size); });
    connect(m_view, &FixtureTypesView::fixtureSelected, this, [this](FixtureTypeKey key) { onFixtureSelected(key); });
    connect(m_createGroup, &QCheckBox::toggled, this, [this](bool on) { m_properties->createGroup = on; });
    // The flag has to be set before the rows arrive, hence the signal sent ahead of the insertion.
    // refresh clears it again.
    connect(m_typesModel.get(), &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this] { m_seriesWidget->keepSeriesOnSourceChange = 1; });
}

FixtureTypePage::~FixtureTypePage()
{
    // The view and filter widgets hold the shared models; they go before the chain below them.
    delete m_view;
    // Child widgets are normally deleted by the QWidget base, which runs after this class's
    // members, and so the models, are gone. Deleting them here reverses that order, and each one
    // leaves its parent's child list, so it is not deleted twice.
    delete m_seriesWidget;
    delete m_sizeWidget;
}

QRadioButton *FixtureTypePage::sourceButton(int source) const
{
    return qobject_cast<QRadioButton *>(m_sourceGroup->button(source));
}

QRadioButton *FixtureTypePage::setupButton(int mode) const
{
    return qobject_cast<QRadioButton *>(m_setupGroup->button(mode));
}

// Returns zero-based port indexes, the form that DiscoveredDevices expects. If there are output
// boxes but none is selected, the result is empty.
std::vector<size_t> FixtureTypePage::checkedOutputs() const
{
    std::vector<size_t> ports;
    // Without a configured output the controller's own ports stand for it: the devices were
    // found on them.
    if (m_outputs->boxes().isEmpty()) {
        for (size_t port = 0; port < m_devices->portCount(); ++port)
            ports.push_back(port);
        return ports;
    }
    for (const uint64_t position : m_outputs->selectedOutputs())
        ports.push_back(size_t(position));
    return ports;
}

void FixtureTypePage::retranslate()
{
    m_sourceBox->setTitle(tr("Layout Mode"));
    for (const int id : {int(::DiscoveredDevices), int(::LibraryFixtures)})
        m_sourceGroup->button(id)->setText(fixtureSourceName(id));
    m_setupBox->setTitle(tr("Fixture Setup"));
    m_setupGroup->button(SingleFixture)->setText(tr("Single Fixture"));
    m_setupGroup->button(MatchingSize)->setText(tr("Matching Size"));
    m_seriesLabel->setText(tr("Product Series:"));
    m_sizeLabel->setText(tr("Fixture Size:"));
    m_groupBox->setTitle(tr("Group Layout"));
    m_createGroup->setText(tr("Add the new layout to a group?"));
    // Ports and boxes are matched by index and their numbers may differ, so the loop stops at the
    // shorter of the two. The text counts from one: port 0 is shown as 1.
    for (size_t port = 0; port < m_devices->portCount() && int(port) < m_outputs->boxes().size(); ++port)
        m_outputs->setOutputToolTip(int(port), m_devices->hasDevicesOnPort(port)
                                                   ? tr("Include fixtures from output port %1").arg(port + 1)
                                                   : tr("No valid fixtures detected on output port %1").arg(port + 1));
}

// Brings the page up to date each time the wizard prepares it. Without devices the source is
// forced to the library first, as the steps below depend on it.
void FixtureTypePage::initializePage()
{
    sourceButton(::DiscoveredDevices)->setEnabled(m_devices->hasDevices());
    if (!m_devices->hasDevices())
        m_properties->setSource(::LibraryFixtures);
    // The keys go in before refresh, which reselects a type in the view and needs the filtered
    // rows in place.
    if (m_properties->isDiscoveredDevices())
        setDeviceTypeKeys(m_devices->typesOnPorts(checkedOutputs()));
    refresh();
    // The value comes from Properties, so the toggle handler need not write it back.
    const QSignalBlocker block(m_createGroup);
    m_createGroup->setChecked(m_properties->createGroup);
}

// The wizard asks this again when completeChanged is emitted, so code that changes the selected
// keys must see to that signal.
bool FixtureTypePage::isComplete() const
{
    return !m_properties->selectedTypeKeys.empty();
}

void FixtureTypePage::refresh()
{
    m_seriesWidget->keepSeriesOnSourceChange = 0;
    {
        // Setting the button from the stored source must not look like a choice by the user.
        const QSignalBlocker block(m_sourceGroup);
        sourceButton(m_properties->source)->setChecked(true);
    }
    const bool discovered = m_properties->isDiscoveredDevices();
    m_outputs->setEnabled(discovered);
    if (discovered) {
        for (size_t port = 0; port < m_devices->portCount() && int(port) < m_outputs->boxes().size(); ++port)
            m_outputs->setOutputEnabled(int(port), m_devices->hasDevicesOnPort(port));
        m_entryFilter->setEntryTypes({FixtureTypesModel::Fixed, FixtureTypesModel::ExtraSize});
    } else {
        m_entryFilter->setEntryTypes({FixtureTypesModel::Fixed, FixtureTypesModel::StandardSize,
                                      FixtureTypesModel::CustomOption, FixtureTypesModel::StoredCustomSize});
    }
    // Matching by size works on the devices' types, so the library source disables it and falls
    // back to a single fixture. This must happen before applyFixtureSetup reads the mode.
    setupButton(MatchingSize)->setEnabled(discovered);
    if (!discovered)
        m_setupMode = SingleFixture;
    {
        const QSignalBlocker block(m_setupGroup);
        setupButton(m_setupMode)->setChecked(true);
    }
    // With the library as source the key filter is bypassed, so types that no device has are
    // listed too. The size model stays on the key filter, since it is used only with discovered
    // devices.
    m_seriesModel->setSourceModel(discovered ? static_cast<QAbstractItemModel *>(m_keyFilter.get())
                                             : static_cast<QAbstractItemModel *>(m_entryFilter.get()));
    applyFixtureSetup();
}

// Switches the filter row, the selection mode and the model together. The last call in each branch
// then applies the selection to the new model, which the view has just been given.
void FixtureTypePage::applyFixtureSetup()
{
    // The setup mode serves as the page index, so its values must follow the order in which the
    // constructor added the pages.
    m_filterStack->setCurrentIndex(m_setupMode);
    if (m_setupMode == SingleFixture) {
        m_view->setSelectionMode(QAbstractItemView::SingleSelection);
        m_view->setModel(m_seriesModel);
        onSeriesSelected();
    } else {
        // Rows cannot be picked in this mode: the chosen size selects all the types that have it.
        m_view->setSelectionMode(QAbstractItemView::NoSelection);
        m_view->setModel(m_sizeModel);
        onSizeSelected(m_sizeWidget->selectedSize());
    }
}

void FixtureTypePage::onSourceClicked(int id)
{
    m_properties->setSource(id);
    if (m_properties->isDiscoveredDevices())
        m_properties->setOutputPorts(checkedOutputs());
    refresh();
}

void FixtureTypePage::onFixtureSetupClicked(int id)
{
    m_setupMode = id == MatchingSize ? MatchingSize : SingleFixture;
    applyFixtureSetup();
}

// The ports are stored first, because the type keys are then worked out from the stored list.
void FixtureTypePage::onOutputSelectionChanged()
{
    m_properties->setOutputPorts(checkedOutputs());
    setDeviceTypeKeys(m_devices->typesOnPorts(m_properties->outputPorts));
}

// Changing the keys alters the rows under both filter widgets. Blocking their signals keeps
// onSeriesSelected and onSizeSelected from running in the middle of that change.
void FixtureTypePage::setDeviceTypeKeys(const std::set<FixtureTypeKey> &keys)
{
    const QSignalBlocker blockSeries(m_seriesWidget);
    const QSignalBlocker blockSize(m_sizeWidget);
    m_keyFilter->setKeys(keys);
}

// Chooses what the view selects after its rows have changed. A single remaining row is picked at
// once, otherwise the selection stored in Properties is restored.
void FixtureTypePage::onSeriesSelected()
{
    FixtureTypeProxyModel *model = m_view->model();
    if (model && model->rowCount() == 1) {
        // The size goes along with the key because a variable type can have several rows that
        // share one key.
        const QModelIndex row = model->index(0, 0);
        m_view->selectFixtureTypeOfSize(row.data(FixtureTypesModel::TemplateKeyRole).value<FixtureTypeKey>(),
                                        row.data(FixtureTypesModel::PixelSizeRole).toSize());
    } else if (m_properties->selectedTypeKeys.empty()) {
        m_view->clearSelection();
    } else if (m_properties->useCustomPixelSize) {
        // The key alone would not tell apart the sizes of a variable type, so the stored pixel
        // size is passed too.
        m_view->selectFixtureTypeOfSize(*m_properties->selectedTypeKeys.begin(), m_properties->pixelSize());
    } else {
        m_view->selectFixtureType(*m_properties->selectedTypeKeys.begin());
    }
    // Sent without comparing the state before and after, unlike the handlers that use
    // completenessMayHaveChanged.
    emit completeChanged();
}

// The caller must read isComplete before it touches the selected keys and pass that value in.
// Replacing one type by another leaves the page complete and sends no signal.
void FixtureTypePage::completenessMayHaveChanged(bool before)
{
    if (isComplete() != before)
        emit completeChanged();
}

void FixtureTypePage::onFixtureSelected(const FixtureTypeKey &key)
{
    const bool before = isComplete();
    // A default-constructed key stands for no selection.
    if (key == FixtureTypeKey()) {
        m_properties->clearSelectedTypes();
        completenessMayHaveChanged(before);
        return;
    }
    m_properties->selectedTypeKeys = {key};
    const FixtureTemplate *type = m_library->findTemplate(key);
    if (!type || type->numLayers() == 0) {
        completenessMayHaveChanged(before);
        return;
    }
    // Several layers or free pixels have no single pixel grid to size, so the type's overall
    // physical size is used and the custom size is switched off.
    if (type->numLayers() != 1 || type->layerShape(0) == FixtureTemplate::Shape_FREE_PIXEL) {
        m_properties->useCustomPixelSize = false;
        m_properties->fixtureSize = type->maximumPhysicalSize(std::nullopt);
    } else {
        QSize pixels = m_view->selectedSize();
        // The view may have no size for the row, in which case the type's own layer 0 size is
        // used.
        if (!pixels.isValid())
            pixels = type->layerPixelSize(0, std::nullopt);
        const std::optional<VariableSizeInfo> variable = type->layerVariableSize(0);
        if (variable && variable->isVariable()) {
            // The pixel size is stored only for a variable type. For a fixed one the flag is
            // cleared, and the old custom size stays behind unused.
            m_properties->customPixelSize = pixels;
            m_properties->useCustomPixelSize = true;
        } else {
            m_properties->useCustomPixelSize = false;
        }
        // The physical size follows from the pixels chosen above, so two sizes of one variable
        // type can give different results here.
        m_properties->fixtureSize = type->physicalSizeForPixels(0, pixels);
    }
    completenessMayHaveChanged(before);
}

// Unlike a pick in the view, this can select several types at once, or none, which makes the page
// incomplete.
void FixtureTypePage::onSizeSelected(const QSizeF &size)
{
    const bool before = isComplete();
    m_properties->fixtureSize = size;
    // The keys are read from the size model's current content, so its filter must already be set
    // to the new size when this runs.
    m_properties->selectedTypeKeys = m_sizeModel->templateKeys();
    completenessMayHaveChanged(before);
}

} // namespace Layout
