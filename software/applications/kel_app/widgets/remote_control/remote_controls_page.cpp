/*
 * Builds the page that lists a show's light and motion controls in spreadsheets and keeps it in
 * step with the show. The constructor creates the widgets first, then the data sets, the viewers
 * on them and the connections, and finally loads the current state. Edits go out through the
 * page's operations on the Archive, and changes come back through the on...Changed methods, which
 * refresh the data sets and then the filter and input boxes. One tab index drives the panes, the
 * option rows and the device tree together. During quick addressing a pressed table row is traced
 * through its control to a fixture number.
 */
#include "remote_control/remote_controls_page.h"
#include "input/clamping_spin_box.h"

#include "remote_control/colour_controls_data_set.h"
#include "remote_control/control_input_dialog.h"
#include "remote_control/live_data_sets.h"
#include "remote_control/motion_controls_data_sets.h"
#include "remote_control/remote_control_cells.h"
#include "remote_control/remote_control_column_configs.h"

#include "remote_control/control_action_manager.h"

#include "kel_app/main/icons/icon_registry.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/device_setup/quick_addressing_tool.h"
#include "kel_app/widgets/devices/configured_devices_widget.h"
#include "kel_app/widgets/dialogs/protocol_status_dialog.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/project/project_properties.h"

#include "containers/shrink_wrapped_stacked_widget.h"
#include "pylon_core/archive/archive.h"
#include "sections/small_widgets.h"
#include "sections/styled_line.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace RemoteControl {

using namespace ShowObjects;
namespace Modes = ShowObjects::Control::Colour;

namespace {

constexpr int kDeleteIcon = 14;
constexpr int kProtocolStatusIcon = 97;
constexpr int kRepatchIcon = 101;
// Used both for the first read in the constructor and for matching later change signals, so the
// two must stay on the same id.
constexpr int kPositionUnitsPreference = 7;

}  // namespace

// The order here matters: buildLayout supplies the panes and boxes that everything below fills,
// boxes get their entries before their signals are connected, and the state is loaded last, once
// every part it touches exists.
RemoteControlsPage::RemoteControlsPage(Services services, QWidget* parent)
    : TranslatableWidget(parent), m_services(std::move(services))
{
    // The library is dereferenced below without another check, and Q_ASSERT disappears in release
    // builds, so the caller must supply it.
    Q_ASSERT(m_services.library);
    registerRemoteControlExtractors();
    buildLayout();

    // The actions start with empty text and get it in retranslate, which uses them without a null
    // check, so they must exist before it runs.
    m_deleteAction = new QAction(Icons::icon(kDeleteIcon), QString(), this);
    connect(m_deleteAction, &QAction::triggered, this, [this] { deleteSelectedControls(); });
    m_lightActions << m_deleteAction;
    // Only the delete action is shared by both tabs; repatching is offered for light controls
    // alone.
    m_motionActions << m_deleteAction;
    m_repatchAction = new QAction(Icons::icon(kRepatchIcon), QString(), this);
    connect(m_repatchAction, &QAction::triggered, this, [this] { repatchSelectedControls(); });
    m_lightActions << m_repatchAction;

    // buildLayout has already selected the first tab by now, so that selection does not reach
    // onTabChanged; the explicit call at the end of the constructor does that work.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { onTabChanged(index); });

    // The data set belongs to the page through a unique_ptr, while its viewer is a child widget,
    // which is why the destructor has to take them down by hand in the right order.
    m_patchDataSet = std::make_unique<ColourControlsDataSet>(*m_services.library);
    m_patchDataSet->setDialogParent(this);
    m_patchViewer = makeViewer(m_patchDataSet.get());
    m_patchViewer->setObjectName(QStringLiteral("patchViewer"));
    Spreadsheet* patch = m_patchViewer->spreadsheet();
    patch->setDefaultColumnConfig(new RemoteControlColumnConfig(m_patchViewer, m_lightActions));
    patch->setColumnConfig(ColourControlsDataSet::Mode,
                           std::make_shared<ColourControlModeColumnConfig>(m_patchViewer, m_lightActions,
                                                                           m_patchDataSet.get(), *m_services.library));
    patch->setSortLevels(1);
    patch->setSortInteraction(1);
    patch->setTabDirection(0);
    // Row 0 of the light pane belongs to the Patch table and the fixed live views take rows 1 to
    // 4. The cast holds because buildLayout gives both panes a QGridLayout.
    static_cast<QGridLayout*>(m_lightPane->layout())->addWidget(m_patchViewer, 0, 0);

    // The filter's list is rebuilt from the show; it starts on the local DMX input.
    m_universeFilterData.texts = QStringList{Control::Universe::toString(Control::DMX, 0)};
    m_universeFilterData.itemData = QList<QVariant>{QVariant::fromValue(Control::Universe::dmx())};
    m_universeFilterData.currentIndex = 0;

    // The position in this list is also the index in m_fixedLiveViews. Global Control must stay
    // first, because the screen and preset mode columns below are set on view 0.
    const uint8_t fixedKinds[] = {Modes::GlobalControl, Modes::Intensity, Modes::Rgb, Modes::Basic};
    for (int i = 0; i < 4; ++i) {
        LiveView& view = m_fixedLiveViews[size_t(i)];
        // Each live data set starts on DMX universe 0, matching the single entry the filter starts
        // with. The pointer is raw, and the destructor deletes it after its viewer.
        view.dataSet = new ColourControlsLiveDataSet(fixedKinds[i], int32_t(Control::DMX), 0);
        view.viewer = makeViewer(view.dataSet);
        view.viewer->setObjectName(QStringLiteral("liveViewer%1").arg(i));
        view.viewer->spreadsheet()->setDefaultColumnConfig(new RemoteControlColumnConfig(view.viewer, m_lightActions));
        // The criteria tie each view to one mode and one universe. The filter data is cloned, so
        // each view starts with its own copy instead of sharing the page's member.
        view.criteria[ColourControlsDataSet::ModeRaw] = Variant(new UIntVarData(fixedKinds[i]));
        view.criteria[ColourControlsDataSet::Universe] = Variant(m_universeFilterData.clone());
        view.viewer->hide();
        static_cast<QGridLayout*>(m_lightPane->layout())->addWidget(view.viewer, i + 1, 0);
    }
    Spreadsheet* global = m_fixedLiveViews[0].viewer->spreadsheet();
    global->setColumnConfig(1, std::make_shared<ScreenModeColumnConfig>(m_fixedLiveViews[0].viewer, m_lightActions));
    global->setColumnConfig(2, std::make_shared<PresetModeColumnConfig>(m_fixedLiveViews[0].viewer, m_lightActions));
    // The view mode box is still empty here. Its missing data reads as 0, which is PatchView, so
    // this call shows the Patch table and disables the options that belong to live values.
    onLightViewModeChanged();

    m_motionPatch = std::make_unique<MotionControlsDataSet>();
    // Both motion data sets live as long as the page, but there is one viewer for them. It starts
    // on the Patch set, and onMotionViewModeChanged swaps in the Configure set.
    m_motionConfigure = std::make_unique<MotionControlsConfigureDataSet>();
    if (PreferencesManager* preferences = PreferencesManager::instance())
        m_motionConfigure->setPositionUnits(preferences->value(kPositionUnitsPreference).toUInt());
    m_motionViewer = makeViewer(m_motionPatch.get());
    m_motionViewer->setObjectName(QStringLiteral("motionViewer"));
    Spreadsheet* motion = m_motionViewer->spreadsheet();
    motion->setDefaultColumnConfig(new RemoteControlColumnConfig(m_motionViewer, m_motionActions));
    motion->setSortLevels(1);
    motion->setSortInteraction(1);
    motion->setTabDirection(0);
    // Both tables relay presses to the same handler, which does nothing until a quick addressing
    // tool has been set. The handler works out from the current tab which table the row belongs
    // to.
    connect(m_patchViewer, &RemoteControlsSpreadsheetViewer::onMousePressRelay, this,
            [this](int row, FieldKey key) { onSpreadsheetPress(row, key); });
    connect(m_motionViewer, &RemoteControlsSpreadsheetViewer::onMousePressRelay, this,
            [this](int row, FieldKey key) { onSpreadsheetPress(row, key); });
    static_cast<QGridLayout*>(m_motionPane->layout())->addWidget(m_motionViewer, 0, 0);

    if (PreferencesManager* preferences = PreferencesManager::instance())
        connect(preferences, &PreferencesManager::preferenceValueChanged, this,
                [this](PreferencesManager::Preference id, const QVariant&, const QVariant& value) {
                    onPreferenceValueChanged(int(id), value);
                });

    // Finds the tool row again as the first item in the left pane's layout. This relies on
    // buildLayout adding that row before anything else and on the Add Controls button being a
    // direct child of the left pane.
    auto* toolRow = static_cast<QHBoxLayout*>(m_addControls->parentWidget()->layout()->itemAt(0)->layout());
    const int iconExtent = style()->pixelMetric(QStyle::PM_ToolBarIconSize);
    m_protocolButton = new QToolButton(this);
    m_protocolButton->setAutoRaise(true);
    m_protocolButton->setIconSize(QSize(iconExtent, iconExtent));
    m_protocolButton->setIcon(Icons::icon(kProtocolStatusIcon));
    // Without the received universes service the dialog would have nothing to show, so the button
    // stays visible but disabled.
    m_protocolButton->setEnabled(bool(m_services.receivedUniverses));
    connect(m_protocolButton, &QToolButton::clicked, this, [this] { showProtocolStatus(); });
    toolRow->insertWidget(0, m_protocolButton);
    if (m_services.actionManager) {
        m_deleteAllButton = new QToolButton(this);
        m_deleteAllButton->setAutoRaise(true);
        m_deleteAllButton->setIconSize(QSize(iconExtent, iconExtent));
        m_deleteAllButton->setDefaultAction(m_services.actionManager->deleteAllControlsAction());
        // Also inserted at position 0, so it pushes the protocol button to the right. The finished
        // row reads delete all, protocol status, stretch, Add Controls.
        toolRow->insertWidget(0, m_deleteAllButton);
    }

    connect(m_addControls, &QPushButton::released, this, [this] { patchControlsToSelection(); });
    // A fixture clicked in the tree while quick addressing runs numbers the current device.
    if (m_deviceTree)
        connect(m_deviceTree, &ConfiguredDevicesWidget::fixtureNumberClicked, this, [this](int number) {
            // The tool is held in a QPointer, so the test also covers a tool that has been
            // destroyed. The range test comes before the cast, which would otherwise wrap 65536 to
            // 0.
            if (m_quickAddressingTool && number >= 0 && number <= 0xFFFF)
                m_quickAddressingTool->assignFixtureNumber(uint16_t(number));
        });

    for (Control::InputProtocol p : {Control::DMX, Control::ArtNet, Control::sACN, Control::K2})
        m_motionInput->addItem(inputProtocolName(p), QVariant::fromValue(p));
    // Connected after the entries are added. Adding the first entry to an empty box changes its
    // index from -1 to 0, which would otherwise run onMotionInputSelected and pass on an input the
    // user never chose.
    connect(m_motionInput, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { onMotionInputSelected(index); });
    {
        // Gives the universe box a valid range for the first entry even when there is no project,
        // since syncMotionInput returns early in that case.
        uint32_t protocol = 0;
        readProtocol(m_motionInput->currentData(), protocol);
        setMotionUniverseRange(protocol);
    }
    // Listens to editingFinished, not valueChanged, so half-typed numbers and changes made by
    // code, such as a clamp after a new range, do not count as edits.
    connect(m_motionUniverse, &QSpinBox::editingFinished, this, [this] { onMotionUniverseEdited(); });

    m_lightViewMode->addItem(QStringLiteral("Patch"), int(PatchView));
    m_lightViewMode->addItem(QStringLiteral("Live Values"), int(LiveValuesView));
    // The items carry enum values as data, because LiveValuesView is 2 while its index in the box
    // is 1. Code that reads the mode must use currentData, not the index.
    connect(m_lightViewMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { onLightViewModeChanged(); });
    connect(m_universeFilter, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { applyUniverseFilter(); });
    m_displayMode->addItem(QStringLiteral("Value"), 0);
    m_displayMode->addItem(QStringLiteral("Percent"), 1);
    connect(m_displayMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { onDisplayModeChanged(); });
    m_motionViewMode->addItem(QStringLiteral("Patch"), int(MotionPatchView));
    m_motionViewMode->addItem(QStringLiteral("Configure"), int(MotionConfigureView));
    connect(m_motionViewMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { onMotionViewModeChanged(); });

    // From here on the page takes over the show's current state: first the motion input, then the
    // universe filter, then the tab with its device tree, and last the live views.
    syncMotionInput();
    updateUniverseFilter();
    onTabChanged(m_tabs->currentIndex());
    updateLiveViews();
}

// Qt would delete the child viewers only in the base class destructor, after the unique_ptr
// members have already freed their data sets. Deleting them here by hand avoids that, and a
// deleted child removes itself from its parent, so nothing is deleted twice.
RemoteControlsPage::~RemoteControlsPage()
{
    // The viewers go before the data sets they subscribe to.
    releaseMonitoredUniverse();
    delete m_patchViewer;
    m_patchDataSet.reset();
    for (LiveView& view : m_fixedLiveViews) {
        delete view.viewer;
        delete view.dataSet;
    }
    for (LiveView& view : m_dynamicLiveViews) {
        delete view.viewer;
        delete view.dataSet;
    }
    m_dynamicLiveViews.clear();
    delete m_motionViewer;
    m_motionPatch.reset();
    m_motionConfigure.reset();
}

// The viewer is created as a child of the page. Adding it to a pane's layout later moves it under
// that pane, so hiding the pane hides the viewer too.
RemoteControlsSpreadsheetViewer* RemoteControlsPage::makeViewer(DataSet* dataSet)
{
    auto* viewer = new RemoteControlsSpreadsheetViewer(1, true, false, dataSet, this);
    viewer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return viewer;
}

void RemoteControlsPage::buildLayout()
{
    // The splitter holds the tool row and device tree on the left and the tabs, options and tables
    // on the right. The left pane must be added first, as splitterPaneWidth measures widget 0.
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    pageLayout->addWidget(m_splitter);

    auto* left = new QWidget(m_splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto* toolRow = new QHBoxLayout;
    toolRow->setContentsMargins(4, 2, 4, 2);
    toolRow->setSpacing(4);
    toolRow->addStretch();
    m_addControls = new QPushButton(left);
    toolRow->addWidget(m_addControls);
    leftLayout->addLayout(toolRow);
    auto* line = new StyledLine(Qt::Horizontal, left);
    line->setLineWidth(4);
    leftLayout->addWidget(line);
    // The tree is optional. Without the service m_deviceTree stays null, so every use of it on
    // this page is guarded, and a stretch keeps the tool row at the top.
    if (m_services.deviceTree) {
        m_deviceTree = m_services.deviceTree(left);
        leftLayout->addWidget(m_deviceTree);
    } else {
        leftLayout->addStretch();
    }
    m_splitter->addWidget(left);

    auto* right = new QWidget(m_splitter);
    auto* grid = new QGridLayout(right);
    grid->setContentsMargins(4, 4, 4, 4);
    m_tabs = new QTabBar(right);
    m_tabs->addTab(tr("Light Controls"));
    m_tabs->addTab(tr("Motion Controls"));
    grid->addWidget(m_tabs, 0, 0, Qt::AlignLeft);

    auto* optionsFrame = new QFrame(right);
    optionsFrame->setFrameShape(QFrame::Box);
    optionsFrame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* optionsLayout = new QHBoxLayout(optionsFrame);
    optionsLayout->setContentsMargins(8, 4, 8, 4);
    // Page 0 holds the light options and page 1 the motion options. m_panes below uses the same
    // order, and onTabChanged sets both from one index.
    m_options = new ShrinkWrappedStackedWidget(optionsFrame);
    optionsLayout->addWidget(m_options);

    auto* lightOptions = new QWidget(m_options);
    auto* lightRow = new QHBoxLayout(lightOptions);
    lightRow->setContentsMargins(0, 0, 0, 0);
    m_lightViewModeLabel = new QLabel(lightOptions);
    m_lightViewMode = new QComboBox(lightOptions);
    m_universeFilterLabel = new QLabel(lightOptions);
    m_universeFilter = new QComboBox(lightOptions);
    m_universeFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_displayModeLabel = new QLabel(lightOptions);
    m_displayMode = new QComboBox(lightOptions);
    for (QWidget* w : {static_cast<QWidget*>(m_lightViewModeLabel), static_cast<QWidget*>(m_lightViewMode),
                       static_cast<QWidget*>(m_universeFilterLabel), static_cast<QWidget*>(m_universeFilter),
                       static_cast<QWidget*>(m_displayModeLabel), static_cast<QWidget*>(m_displayMode)})
        lightRow->addWidget(w);
    m_options->addWidget(lightOptions);

    auto* motionOptions = new QWidget(m_options);
    auto* motionRow = new QHBoxLayout(motionOptions);
    motionRow->setContentsMargins(0, 0, 0, 0);
    m_motionViewModeLabel = new QLabel(motionOptions);
    m_motionViewMode = new QComboBox(motionOptions);
    m_inputLabel = new QLabel(motionOptions);
    m_motionInput = new QComboBox(motionOptions);
    m_universeLabel = new QLabel(motionOptions);
    m_motionUniverse = new ClampingSpinBox(motionOptions);
    for (QWidget* w : {static_cast<QWidget*>(m_motionViewModeLabel), static_cast<QWidget*>(m_motionViewMode),
                       static_cast<QWidget*>(m_inputLabel), static_cast<QWidget*>(m_motionInput),
                       static_cast<QWidget*>(m_universeLabel), static_cast<QWidget*>(m_motionUniverse)})
        motionRow->addWidget(w);
    m_options->addWidget(motionOptions);
    grid->addWidget(optionsFrame, 0, 1, Qt::AlignRight);

    // The warning has grid row 1 to itself across both columns. While hidden it takes no height,
    // so the tables move up under the tabs.
    m_warning = new NotifyLabel(NotifyLabel::Warning, right);
    m_warning->hide();
    grid->addWidget(m_warning, 1, 0, 1, 2);

    m_panes = new QStackedWidget(right);
    m_panes->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_lightPane = new QWidget(m_panes);
    (new QGridLayout(m_lightPane))->setContentsMargins(0, 0, 0, 0);
    m_motionPane = new QWidget(m_panes);
    (new QGridLayout(m_motionPane))->setContentsMargins(0, 0, 0, 0);
    m_panes->addWidget(m_lightPane);
    m_panes->addWidget(m_motionPane);
    // The tables take the full width, under the options frame too.
    grid->addWidget(m_panes, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);

    m_splitter->addWidget(right);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setCollapsible(1, false);
    m_tabs->setCurrentIndex(0);
}

// Sets the texts that depend on the language. The delete-all button is absent here because it
// takes its text from its default action.
void RemoteControlsPage::retranslate()
{
    m_deleteAction->setText(tr("Delete"));
    m_repatchAction->setText(tr("Repatch"));
    m_addControls->setText(tr("Add Controls"));
    m_lightViewModeLabel->setText(tr("View Mode"));
    m_universeFilterLabel->setText(tr("Universe Filter"));
    m_displayModeLabel->setText(tr("Display Live Values As"));
    m_motionViewModeLabel->setText(tr("View Mode"));
    m_inputLabel->setText(tr("Input"));
    m_universeLabel->setText(tr("Universe"));
    m_warning->setText(tr("Controls are patched to more universes than this processor supports, some controls "
                          "will not function."));
    m_protocolButton->setToolTip(tr("Show Received Protocols Status"));
    m_tabs->setTabText(0, tr("Light Controls"));
    m_tabs->setTabText(1, tr("Motion Controls"));
}

bool RemoteControlsPage::isLiveValuesView() const
{
    // An empty box yields an invalid value that converts to 0, so the answer is false until the
    // entries have been added.
    return m_lightViewMode->currentData().toInt() == LiveValuesView;
}

bool RemoteControlsPage::lightTabCurrent() const
{
    // Asks the pane stack and not the tab bar, so the answer is right only after onTabChanged has
    // switched the panes.
    return m_panes->currentWidget() == m_lightPane;
}

// Any index other than 1 counts as the light tab, including the -1 a tab bar reports when it has
// no current tab. Repeating the call with the same index is allowed.
void RemoteControlsPage::onTabChanged(int index)
{
    m_panes->setCurrentIndex(index == 1 ? 1 : 0);
    m_options->setCurrentIndex(index == 1 ? 1 : 0);
    if (index != 1) {
        if (m_deviceTree) {
            m_deviceTree->setDisplayFlags(NodeTree::DisplayFlags(NodeTree::HideDevices | NodeTree::ShowColourControls));
            m_deviceTree->setControllerRoot(false);
        }
        // Done after the panes have switched, so lightTabCurrent already gives the new answer
        // while the filter is applied again.
        if (isLiveValuesView())
            applyUniverseFilter();
    } else if (m_deviceTree) {
        m_deviceTree->setDisplayFlags(NodeTree::DisplayFlags(NodeTree::HideDevices | NodeTree::ShowMotionControls));
        m_deviceTree->setControllerRoot(true);
    }
}

void RemoteControlsPage::onLightViewModeChanged()
{
    // Live mode swaps the Patch table for the live views. The filter and display boxes are only
    // disabled outside it, not hidden, so the option row keeps its layout.
    const bool live = isLiveValuesView();
    m_patchViewer->setVisible(!live);
    for (QWidget* w : {static_cast<QWidget*>(m_universeFilterLabel), static_cast<QWidget*>(m_universeFilter),
                       static_cast<QWidget*>(m_displayModeLabel), static_cast<QWidget*>(m_displayMode)})
        w->setEnabled(live);
    // Runs in both directions, since the live views have to react to leaving the mode as well as
    // to entering it. The monitored universe is then taken up or released to match.
    updateLiveViews();
    if (live)
        applyUniverseFilter();
    else
        releaseMonitoredUniverse();
}

void RemoteControlsPage::onMotionViewModeChanged()
{
    // One spreadsheet serves both views by exchanging its data set. Sort settings belong to the
    // sheet, so they have to be carried across the exchange by hand.
    Spreadsheet* sheet = m_motionViewer->spreadsheet();
    if (m_motionViewMode->currentData().toInt() == MotionPatchView) {
        sheet->setDataSet(m_motionPatch.get());
        sheet->setSortInteraction(1);
        if (sheet->sortDescending())
            sheet->sortDescendingByHeader();
        // Restores the order saved when Configure was entered. It must follow setDataSet, because
        // the saved field keys refer to the Patch data set's columns.
        sheet->setSort(m_savedMotionSort);
        return;
    }
    // The box has two entries, so a change to Configure comes from Patch, and the order saved here
    // is the Patch table's.
    m_savedMotionSort = sheet->sortOrder();
    // The Patch rows in view order; each names the Configure view's block of four rows.
    QList<uint32_t> patchOrder;
    // Must be read before setDataSet, while the sheet still shows the Patch rows. If the Patch
    // table shows data rows 2, 0, 1, the Configure blocks are meant to follow in that same order.
    sheet->findRows({}, patchOrder);
    sheet->setDataSet(m_motionConfigure.get());
    sheet->setRowOrder(patchOrder);
    sheet->setSortInteraction(2);
}

void RemoteControlsPage::setMotionUniverseRange(uint32_t protocol)
{
    // The range is set for every protocol, but only Art-Net and sACN let the user edit the
    // universe. Qt clamps a value that falls outside the new range.
    const auto range = Control::universeRange(protocol);
    m_motionUniverse->setRange(int(range.first), int(range.second));
    m_motionUniverse->setEnabled(protocol == Control::ArtNet || protocol == Control::sACN);
}

// Copies the project's motion input into the boxes. Without a project they stay as they are.
void RemoteControlsPage::syncMotionInput()
{
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    if (!project)
        return;
    // Both boxes are blocked so that showing the stored input is not taken for a user's choice and
    // sent back through onMotionInputSelected.
    const QSignalBlocker universeBlocker(m_motionUniverse);
    const QSignalBlocker inputBlocker(m_motionInput);
    for (int i = 0; i < m_motionInput->count(); ++i) {
        uint32_t protocol = 0;
        // If no entry matches the stored protocol, the box keeps its selection, though the range
        // below still follows the project.
        if (readProtocol(m_motionInput->itemData(i), protocol) && protocol == project->motionControl.protocol)
            m_motionInput->setCurrentIndex(i);
    }
    // The range must come before the value, because setValue clamps to the range in force. With an
    // old upper limit of 3, a stored universe of 5 would be shown as 3.
    setMotionUniverseRange(project->motionControl.protocol);
    m_motionUniverse->setValue(project->motionControl.universe);
}

// Applies an input the user picked. The universe box is settled first, range and then value,
// because changeMotionControlInput is handed the protocol alone.
void RemoteControlsPage::onMotionInputSelected(int index)
{
    uint32_t protocol = 0;
    if (!readProtocol(m_motionInput->itemData(index), protocol))
        protocol = 0;
    setMotionUniverseRange(protocol);
    // Leaving K2 (which has no universe) for a network input offers the Global Control's own
    // universe: the motion input joins the console's universe instead of moving it.
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    const bool network = protocol == Control::ArtNet || protocol == Control::sACN;
    const uint32_t was = project ? project->motionControl.protocol : 0;
    const bool wasDmxFamily = was == Control::DMX || was == Control::ArtNet || was == Control::sACN;
    // Going from K2 to Art-Net with the Global Control on universe 4 puts 4 in the box. Going from
    // sACN to Art-Net keeps the number already there, subject to the new range.
    if (project && network && !wasDmxFamily) {
        const QSignalBlocker blocker(m_motionUniverse);
        m_motionUniverse->setValue(project->globalControl.universe);
    }
    changeMotionControlInput(protocol);
}

// Qt also sends editingFinished when the box merely loses focus, so this can run with an unchanged
// universe.
void RemoteControlsPage::onMotionUniverseEdited()
{
    uint32_t protocol = 0;
    readProtocol(m_motionInput->currentData(), protocol);
    changeMotionControlInput(protocol);
}

void RemoteControlsPage::onPreferenceValueChanged(int id, const QVariant& value)
{
    // The signal reports every preference, so others are filtered out here. It is connected only
    // after m_motionConfigure exists, so the pointer needs no check.
    if (id == kPositionUnitsPreference)
        m_motionConfigure->setPositionUnits(value.toUInt());
}

void RemoteControlsPage::showProtocolStatus()
{
    // The service may be absent or may return null, for instance when there is nothing to report;
    // both end here without a dialog.
    EdmxUniverseData* universes = m_services.receivedUniverses ? m_services.receivedUniverses() : nullptr;
    if (!universes)
        return;
    ProtocolStatusDialog dialog(universes, this);
    // Blocks in the dialog's own event loop until it is closed, so the universes must stay valid
    // for that whole time.
    dialog.exec();
}

std::optional<int> RemoteControlsPage::currentControlType() const
{
    if (m_panes->currentWidget() == m_lightPane)
        return 0;
    if (m_panes->currentWidget() == m_motionPane)
        return 1;
    return std::nullopt;
}

int RemoteControlsPage::splitterPaneWidth() const
{
    // Widget 0 is the left pane with the tool row and device tree.
    QWidget* pane = m_splitter->widget(0);
    if (!pane)
        return 0;
    // Qt's smart minimum: an explicit minimum wins, else the hint unless the policy ignores it.
    if (pane->minimumWidth() > 0)
        return pane->minimumWidth();
    const QSizePolicy::Policy policy = pane->sizePolicy().horizontalPolicy();
    // Has to be tested before the shrink flag, because Qt's Ignored policy includes that flag and
    // would otherwise be given the minimum size hint.
    if (policy == QSizePolicy::Ignored)
        return 0;
    // A pane that may shrink, such as one with the default Preferred policy, reports its minimum
    // size hint; Fixed and Minimum report the full size hint. Qt uses -1 for no hint, which the
    // next line turns into 0.
    const int hint = (policy & QSizePolicy::ShrinkFlag) ? pane->minimumSizeHint().width() : pane->sizeHint().width();
    return std::max(0, hint);
}

void RemoteControlsPage::setSplitterPaneWidth(int width)
{
    m_splitter->setSizes({width, width});
}

// ---- Show changes --------------------------------------------------------------------

void RemoteControlsPage::onColourControlsChanged()
{
    // A change here can add or remove controls, so the row list itself is rebuilt, not just the
    // cells. While the Patch view is chosen, updateLiveViews is left to onLightViewModeChanged,
    // which calls it on entering live mode.
    m_patchDataSet->rebuildRows();
    forEachLiveView([](LiveView& v) { v.dataSet->onColourControlsChanged(); });
    updateUniverseFilter();
    if (lightTabCurrent() && isLiveValuesView())
        updateLiveViews();
}

void RemoteControlsPage::onFixturesChanged()
{
    // Fixture changes alter what the cells show but not which controls exist, so a data
    // notification is enough and the rows are kept.
    m_patchDataSet->notifyDataChanged(DataSet::DATA_CHANGED);
    forEachLiveView([](LiveView& v) { v.dataSet->onFixturesChanged(); });
    m_motionPatch->notifyDataChanged(DataSet::DATA_CHANGED);
    m_motionConfigure->notifyDataChanged(DataSet::DATA_CHANGED);
    // Pixel counts and group members decide the light controls' segments and universes.
    updateUniverseFilter();
    if (lightTabCurrent() && isLiveValuesView())
        updateLiveViews();
}

void RemoteControlsPage::onFixtureDirectoryChanged()
{
    // Only cell contents are refreshed here. The universe filter and the set of live views depend
    // on pixel counts and group members, so they are left alone, unlike in onFixturesChanged and
    // onGroupsChanged.
    m_patchDataSet->notifyDataChanged(DataSet::DATA_CHANGED);
    forEachLiveView([](LiveView& v) { v.dataSet->onFixtureDirectoryChanged(); });
    m_motionPatch->notifyDataChanged(DataSet::DATA_CHANGED);
    m_motionConfigure->notifyDataChanged(DataSet::DATA_CHANGED);
}

void RemoteControlsPage::onGroupsChanged()
{
    m_patchDataSet->notifyDataChanged(DataSet::DATA_CHANGED);
    forEachLiveView([](LiveView& v) { v.dataSet->onGroupsChanged(); });
    m_motionPatch->notifyDataChanged(DataSet::DATA_CHANGED);
    m_motionConfigure->notifyDataChanged(DataSet::DATA_CHANGED);
    // Pixel counts and group members decide the light controls' segments and universes.
    updateUniverseFilter();
    if (lightTabCurrent() && isLiveValuesView())
        updateLiveViews();
}

void RemoteControlsPage::onGlobalControlChanged()
{
    // A hidden Patch table holds its notifications back; the new rows must reach it now.
    DataSetSubscriber& adapter = m_patchViewer->spreadsheet()->adapter();
    // The state is remembered so that only an adapter that was suspended is suspended again. A
    // visible table that was already receiving notifications is left that way.
    const bool suspended = adapter.isSuspended();
    if (suspended)
        adapter.setSuspended(false);
    m_patchDataSet->rebuildRows();
    if (suspended)
        adapter.setSuspended(true);
    forEachLiveView([](LiveView& v) { v.dataSet->onGlobalControlChanged(); });
    updateUniverseFilter();
}

void RemoteControlsPage::onMotionControlsChanged()
{
    // Both sets are rebuilt although the sheet shows only one, so the other is up to date when the
    // view mode exchanges them.
    m_motionPatch->rebuildRows();
    m_motionConfigure->rebuildRows();
}

void RemoteControlsPage::onProjectPropertiesChanged()
{
    m_patchDataSet->rebuildRows();
    forEachLiveView([](LiveView& v) { v.dataSet->onProjectPropertiesChanged(); });
    m_motionPatch->onProjectPropertiesChanged();
    m_motionConfigure->onProjectPropertiesChanged();
    // Signals are blocked inside this call, so a project change caused by changeMotionControlInput
    // does not lead back into it.
    syncMotionInput();
    if (lightTabCurrent() && isLiveValuesView())
        updateLiveViews();
    updateUniverseFilter();
}

// ---- Quick addressing ----------------------------------------------------------------

void RemoteControlsPage::setQuickAddressingTool(QuickAddressingTool* tool)
{
    // Setting the same tool again would otherwise drop and remake every connection for nothing.
    if (tool == m_quickAddressingTool)
        return;
    // Removes everything tied to the previous tool, including its links to the device tree, so an
    // old tool that is still alive can no longer start or stop quick addressing here.
    for (const QMetaObject::Connection& c : m_toolConnections)
        disconnect(c);
    m_toolConnections.clear();
    m_quickAddressingTool = tool;
    if (tool) {
        m_toolConnections << connect(tool, &QuickAddressingTool::quickAddressStarted, this,
                                     [this] { onQuickAddressStarted(); });
        m_toolConnections << connect(tool, &QuickAddressingTool::quickAddressStopped, this,
                                     [this] { onQuickAddressStopped(); });
    }
    if (m_deviceTree) {
        if (tool) {
            // Kept in the same list as the page's own connections, although the receiver is the
            // tree, so the next change of tool removes it as well.
            m_toolConnections << connect(tool, &QuickAddressingTool::quickAddressStarted, m_deviceTree,
                                         &ConfiguredDevicesWidget::startQuickAddressing);
            m_toolConnections << connect(tool, &QuickAddressingTool::quickAddressStopped, m_deviceTree,
                                         &ConfiguredDevicesWidget::stopQuickAddressing);
        }
    }
}

void RemoteControlsPage::onQuickAddressStarted()
{
    // Only the Patch and motion tables are switched, the two whose press relays the constructor
    // connects. onQuickAddressStopped must undo exactly the same pair.
    m_patchViewer->spreadsheet()->pressSignalMode = true;
    m_motionViewer->spreadsheet()->pressSignalMode = true;
}

void RemoteControlsPage::onQuickAddressStopped()
{
    m_patchViewer->spreadsheet()->pressSignalMode = false;
    m_motionViewer->spreadsheet()->pressSignalMode = false;
}

// Translates a row as displayed into a row of the data set through the row's key, since sorting
// separates the two. If the top display row carries key 3, display row 0 gives 3. The result is -1
// for a row out of range, an empty key or a key that is not an integer.
int32_t RemoteControlsPage::dataRowOf(RemoteControlsSpreadsheetViewer* viewer, int displayRow) const
{
    // The negative test comes first, because casting -1 to unsigned would give a huge number
    // instead of a recognisable error.
    if (displayRow < 0 || uint32_t(displayRow) >= viewer->spreadsheet()->dataCache().getNumRows())
        return -1;
    RowKey key;
    if (!viewer->spreadsheet()->adapter().getRowKey(uint32_t(displayRow), key) || key.isEmpty())
        return -1;
    const auto* index = key.first().as<IntVarData>();
    return index ? index->value : -1;
}

void RemoteControlsPage::onSpreadsheetPress(int row, FieldKey)
{
    // The QPointer is null both before a tool is set and after the tool has been destroyed.
    if (!m_quickAddressingTool)
        return;
    // The column is ignored, so a press on any cell of the row assigns the number. Rows without a
    // usable fixture number assign nothing.
    if (const std::optional<uint16_t> number = fixtureNumberAt(row))
        m_quickAddressingTool->assignFixtureNumber(*number);
}

std::optional<uint16_t> RemoteControlsPage::fixtureNumberAt(int displayRow) const
{
    // The press names a display row; a sorted table shows rows in another order.
    uint32_t targetArray = NO_OBJECT_ID;
    // Both branches fill the same pair, the controlled array and object, so the fixture lookup
    // after them is shared by light and motion controls.
    uint32_t targetId = NO_OBJECT_ID;
    if (lightTabCurrent()) {
        const int32_t dataRow = dataRowOf(m_patchViewer, displayRow);
        // A missing row becomes id -1 and then NO_OBJECT_ID, so one null check after the lookup
        // covers both a bad row and a control that no longer exists.
        const int32_t id = dataRow < 0 ? -1 : m_patchDataSet->controlIdAt(uint32_t(dataRow));
        const auto control = Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, id < 0 ? NO_OBJECT_ID : id);
        if (!control)
            return std::nullopt;
        targetArray = control->controlledArray;
        targetId = control->controlledObject;
    } else {
        // The Configure view has four rows for each control, so its row numbers do not fit
        // controlIdAt of the Patch set. Presses there yield no number.
        if (m_motionViewer->spreadsheet()->adapter().dataSet() != m_motionPatch.get())
            return std::nullopt;
        const int32_t dataRow = dataRowOf(m_motionViewer, displayRow);
        const int32_t id = dataRow < 0 ? -1 : m_motionPatch->controlIdAt(uint32_t(dataRow));
        const auto control = Archive::getObject<MotionControl>(MOTION_CONTROL_ARRAY_ID, id < 0 ? NO_OBJECT_ID : id);
        if (!control)
            return std::nullopt;
        targetArray = control->controlledArray;
        targetId = control->controlledObject;
    }
    // A control may target something other than a single fixture, such as a group, which has no
    // one number to assign.
    if (targetArray != FIXTURE_ARRAY_ID)
        return std::nullopt;
    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
    if (!directory)
        return std::nullopt;
    // The reverse map leads from a fixture's object id to its number. 12 is accepted and so is
    // 65535, while 12.5 and 65536 are refused. Writing the lower bound as a negated comparison
    // also refuses NaN, which would pass a plain test for less than zero.
    const auto found = directory->reverseMap.find(int32_t(targetId));
    // A device takes whole numbers only; a fractional fixture number names no device number.
    if (found == directory->reverseMap.end() || !(found->second >= 0) || found->second > 0xFFFF
        || found->second != std::floor(found->second))
        return std::nullopt;
    // The checks above leave a whole number from 0 to 65535, so this cast loses nothing.
    return uint16_t(found->second);
}

}  // namespace RemoteControl
