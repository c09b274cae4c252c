// The Live Values views of the Remote Controls page: the universe filter, which views show,
// their row order and the refresh of the received values.

#include "remote_control/remote_controls_page.h"

#include "remote_control/colour_controls_data_set.h"
#include "remote_control/live_data_sets.h"
#include "remote_control/motion_controls_data_sets.h"
#include "remote_control/patched_universes.h"
#include "remote_control/remote_control_column_configs.h"

#include "kel_app/main/services/controller_model.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"
#include "sections/small_widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QStackedWidget>

namespace RemoteControl {

using namespace ShowObjects;
namespace Modes = ShowObjects::Control::Colour;

namespace {

// Passed as the protocol to monitorUniverse to stop monitoring, and returned by selectedUniverse
// for a filter entry that carries no universe. Cast to int32_t it becomes -1, the value
// m_monitoredProtocol holds while nothing is monitored, so both routes make
// refreshColourLiveValues return early.
constexpr uint32_t kReleased = 0xFFFFFFFFu;

}  // namespace

// A start address of 0 means unpatched, and a missing GlobalControl object counts the same.
bool RemoteControlsPage::globalControlPatched() const
{
    const auto global = Archive::getObject<ShowObjects::GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId);
    return global && global->startAddress != 0;
}

QByteArray RemoteControlsPage::monitoredCopy(uint32_t protocol, uint16_t universe) const
{
    // A copy taken under the engine's lock: the engine swaps and frees its own buffers.
    return m_services.monitorUniverse ? m_services.monitorUniverse(protocol, universe) : QByteArray();
}

// The members are reset as well as the service, because refreshColourLiveValues tests
// m_monitoredProtocol < 0 before it asks for another copy. Without the reset, the next refresh
// would start monitoring the old universe again.
void RemoteControlsPage::releaseMonitoredUniverse()
{
    m_monitoredProtocol = -1;
    m_monitoredUniverse = 0;
    if (m_services.monitorUniverse)
        m_services.monitorUniverse(kReleased, 0);
}

// There are three outcomes: no value when the filter has no current entry, {kReleased, 0} when the
// entry's data is not a universe, and otherwise the universe stored in the entry. Callers treat
// the empty result as "no filter".
std::optional<Control::Universe> RemoteControlsPage::selectedUniverse() const
{
    if (m_universeFilter->currentIndex() < 0)
        return std::nullopt;
    const QVariant data = m_universeFilter->currentData();
    if (data.userType() != qMetaTypeId<Control::Universe>())
        return Control::Universe{kReleased, 0};
    return data.value<Control::Universe>();
}

// Refills the combo box first, then the filter data copied into the criteria of the live views,
// and applies the result last. applyUniverseFilter reads both the current entry and
// m_universeFilterData, so it has to come after them.
void RemoteControlsPage::updateUniverseFilter()
{
    const bool tooMany = patchedUniverseCount(*m_services.library) > unsigned(Platform::maxControlUniverses());
    m_warning->setVisible(tooMany && !isLiveValuesView());

    UniverseSet universes = patchedUniverses(*m_services.library);
    // The global control's input is listed even when no other control is patched to that universe.
    // As the container is a set, a universe already in it is not listed twice.
    if (globalControlPatched()) {
        if (const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId))
            universes.insert(project->globalControl);
    }
    {
        // The refill keeps the operator's universe while it is still listed: the project
        // properties also change when a K2 stream starts or stops, which must not move the
        // filter. Otherwise it ends on the first entry. The filter is applied once below.
        const std::optional<Control::Universe> kept = selectedUniverse();
        // Clearing, adding and selecting each change the current index. Blocking the signals keeps
        // listeners from acting on a half-filled list.
        const QSignalBlocker blocker(m_universeFilter);
        m_universeFilter->clear();
        int current = universes.empty() ? -1 : 0;
        for (const Control::Universe& u : universes) {
            // The count is read before the entry is added, so it is the index the entry is about
            // to get: with two entries already in the list, a match gives 2.
            if (kept && *kept == u)
                current = m_universeFilter->count();
            m_universeFilter->addItem(Control::Universe::toString(u.protocol, u.universe), QVariant::fromValue(u));
        }
        m_universeFilter->setCurrentIndex(current);
    }
    QStringList names;
    QList<QVariant> data;
    universeFilterItems(names, data, *m_services.library);
    m_universeFilterData.texts = names;
    m_universeFilterData.itemData = data;
    forEachLiveView([this](LiveView& v) { v.criteria[ColourControlsDataSet::Universe] = Variant(m_universeFilterData.clone()); });
    applyUniverseFilter();
}

// The monitored universe and its buffer are stored before updateLiveViews runs, since addLiveView
// hands them on to views created there. Calling this again with an unchanged filter is useful too:
// showEvent does so to resume monitoring after hideEvent released it.
void RemoteControlsPage::applyUniverseFilter()
{
    const std::optional<Control::Universe> universe = selectedUniverse();
    if (universe) {
        const QByteArray values = monitoredCopy(universe->protocol, universe->universe);
        m_monitoredProtocol = int32_t(universe->protocol);
        m_monitoredUniverse = universe->universe;
        // The criteria use the list built by universeFilterItems, not the combo box, so the
        // position is looked up in that list rather than taken from the combo box index.
        m_universeFilterData.currentIndex = universeFilterIndex(*universe, *m_services.library);
        forEachLiveView([&](LiveView& v) {
            v.dataSet->setUniverse(int32_t(universe->protocol), universe->universe);
            v.dataSet->setLiveBuffer(values);
            v.criteria[ColourControlsDataSet::Universe] = Variant(m_universeFilterData.clone());
        });
    } else {
        releaseMonitoredUniverse();
    }
    updateLiveViews();
}

// The patch table's sheet evaluates the view's criteria, and the ranks it returns become the live
// table's row order. A view whose data set has no rows is hidden.
void RemoteControlsPage::fitLiveViewRows(LiveView& view)
{
    QList<uint32_t> ranks;
    m_patchViewer->spreadsheet()->findRows(view.criteria, ranks);
    view.viewer->spreadsheet()->setRowOrder(ranks);
    view.viewer->setVisible(view.dataSet->getNumRows() > 0);
}

void RemoteControlsPage::updateLiveViews()
{
    if (!isLiveValuesView()) {
        for (LiveView& v : m_fixedLiveViews)
            v.viewer->hide();
        // Forgetting the modes matters as much as removing the views: if the old sets stayed, the
        // comparison further down would find them equal on return to Live Values and no dynamic
        // view would be built.
        m_modeSets = ModeSets();
        removeDynamicLiveViews();
        return;
    }
    bool showGlobal = false;
    if (globalControlPatched()) {
        const std::optional<Control::Universe> filter = selectedUniverse();
        const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
        // Without a filter the global control's table is shown. With one, the chosen universe must
        // equal the project's global control input, and a missing project hides the table.
        showGlobal = !filter || (project && *filter == project->globalControl);
    }
    m_fixedLiveViews[0].viewer->setVisible(showGlobal);

    uint32_t kindsInUse = 0;
    bool anyControl = false;
    ModeSets sets;
    Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID));
    while (it.next()) {
        const ColourControl& c = *it.current();
        anyControl = true;
        // Shifting a 32-bit value by 32 or more is undefined, so such a kind sets no bit. Kind 3,
        // for example, sets bit 3, which adds 8 to the mask.
        if (c.modeKind < 32)
            kindsInUse |= 1u << c.modeKind;
        // Flipped and unflipped controls are collected apart and get separate views. Within each
        // set duplicates collapse, so twenty unflipped Hybrid controls with 8 segments lead to one
        // view.
        const size_t flip = c.pixelFlip ? 1 : 0;
        if (c.modeKind == Modes::FixtureDmxMode) {
            const T6PlusModeRecord record = T6PlusModeRecord::forControl(c, *m_services.library);
            if (record.valid)
                sets.t6Plus[flip].insert(record);
        } else if (c.modeKind == Modes::Hybrid) {
            sets.hybrid[flip].insert(c.segmentCount());
        } else if (c.modeKind == Modes::PixelMap) {
            sets.pixelMap[flip].insert(c.segmentCount());
        }
    }
    // Entry 0 is the global control's table handled above. The other three are matched to the
    // modes in use through the ModeRaw value in their own criteria.
    for (int i = 1; i < 4; ++i) {
        LiveView& view = m_fixedLiveViews[size_t(i)];
        const auto* kind = view.criteria[ColourControlsDataSet::ModeRaw].as<UIntVarData>();
        if (kind && (kindsInUse & (1u << kind->value)))
            fitLiveViewRows(view);
        else
            view.viewer->hide();
    }
    // With no colour control at all, the first table is shown even if the filter had just hidden
    // it, so the pane is not left without a table.
    if (!anyControl)
        m_fixedLiveViews[0].viewer->show();
    // Views are rebuilt only when the modes in use changed; otherwise only their row order.
    if (!(sets == m_modeSets)) {
        m_modeSets = sets;
        removeDynamicLiveViews();
        for (size_t flip = 0; flip < 2; ++flip)
            for (const T6PlusModeRecord& record : m_modeSets.t6Plus[flip])
                addT6PlusLiveView(record, flip == 1);
        for (size_t flip = 0; flip < 2; ++flip)
            for (uint32_t count : m_modeSets.hybrid[flip])
                addSegmentLiveView(Modes::Hybrid, count, flip == 1);
        for (size_t flip = 0; flip < 2; ++flip)
            for (uint32_t count : m_modeSets.pixelMap[flip])
                addSegmentLiveView(Modes::PixelMap, count, flip == 1);
    }
    for (LiveView& view : m_dynamicLiveViews)
        fitLiveViewRows(view);
}

// The data set passes to the view and is deleted in removeDynamicLiveViews. It gets its display
// mode, universe and values before the viewer is made, so the table starts with the same state as
// the existing ones.
void RemoteControlsPage::addLiveView(LiveDataSet* dataSet, std::map<FieldKey, Variant> criteria)
{
    LiveView view;
    view.dataSet = dataSet;
    // New views show values as the display choice asks.
    dataSet->setDisplayMode(m_displayMode->currentData().toInt());
    if (const std::optional<Control::Universe> universe = selectedUniverse()) {
        dataSet->setUniverse(int32_t(universe->protocol), universe->universe);
        // Reuses the buffer applyUniverseFilter gave the fixed views instead of asking the engine
        // for another copy.
        dataSet->setLiveBuffer(m_monitoredProtocol >= 0 ? m_fixedLiveViews[0].dataSet->liveBuffer() : QByteArray());
    } else {
        dataSet->rebuildRows();
    }
    view.viewer = makeViewer(dataSet);
    view.viewer->spreadsheet()->setDefaultColumnConfig(new RemoteControlColumnConfig(view.viewer, m_lightActions));
    criteria[ColourControlsDataSet::Universe] = Variant(m_universeFilterData.clone());
    view.criteria = std::move(criteria);
    auto* grid = static_cast<QGridLayout*>(m_lightPane->layout());
    // The view is appended after this line, so the list size is its index: the first dynamic view
    // goes to grid row 5 and the third to row 7.
    grid->addWidget(view.viewer, 5 + m_dynamicLiveViews.size(), 0);
    m_dynamicLiveViews.append(view);
}

void RemoteControlsPage::addSegmentLiveView(uint8_t kind, uint32_t segments, bool pixelFlip)
{
    std::map<FieldKey, Variant> criteria;
    criteria[ColourControlsDataSet::ModeRaw] = Variant(new UIntVarData(kind));
    criteria[ColourControlsDataSet::Segments] = Variant(new UIntVarData(segments));
    // DMX and universe 0 are starting values, which addLiveView replaces when the filter has a
    // universe.
    addLiveView(new SegmentControlLiveDataSet(kind, segments, pixelFlip, int32_t(Control::DMX), 0, *m_services.library),
                std::move(criteria));
}

void RemoteControlsPage::addT6PlusLiveView(const T6PlusModeRecord& record, bool pixelFlip)
{
    std::map<FieldKey, Variant> criteria;
    criteria[ColourControlsDataSet::ModeRaw] = Variant(new UIntVarData(Modes::FixtureDmxMode));
    // The criterion holds 32 bits, so just the low half of the type's 64-bit value is compared:
    // 0x0000000100000005 becomes 5.
    criteria[ColourControlsDataSet::FixtureType] = Variant(new UIntVarData(uint32_t(record.fixtureType.toUInt64() & 0xFFFFFFFFu)));
    criteria[ColourControlsDataSet::T6PlusMode] = Variant(new UIntVarData(record.dmxModeIndex));
    addLiveView(new T6PlusLiveDataSet(record, pixelFlip, int32_t(Control::DMX), 0, *m_services.library),
                std::move(criteria));
}

void RemoteControlsPage::removeDynamicLiveViews()
{
    for (LiveView& view : m_dynamicLiveViews) {
        view.viewer->hide();
        // The viewer lives on until the event loop handles deleteLater, while the data set is
        // deleted at once. Detaching it first keeps the sheet from reaching a deleted data set in
        // between.
        view.viewer->spreadsheet()->setDataSet(nullptr);
        view.viewer->deleteLater();
        delete view.dataSet;
    }
    m_dynamicLiveViews.clear();
}

void RemoteControlsPage::onDisplayModeChanged()
{
    const int mode = m_displayMode->currentData().toInt();
    forEachLiveView([mode](LiveView& v) { v.dataSet->setDisplayMode(mode); });
}

void RemoteControlsPage::refreshColourLiveValues()
{
    // A copy is taken from the engine just while the tables can be seen and a universe is
    // monitored. All views then share that single copy.
    if (!isVisible() || !lightTabCurrent() || !isLiveValuesView() || m_monitoredProtocol < 0)
        return;
    const QByteArray values = monitoredCopy(uint32_t(m_monitoredProtocol), m_monitoredUniverse);
    forEachLiveView([&](LiveView& v) {
        v.dataSet->setLiveBuffer(values);
        v.dataSet->refreshValues();
    });
}

void RemoteControlsPage::refreshMotionLiveValues()
{
    if (!isVisible() || lightTabCurrent() || m_motionViewMode->currentData().toInt() != MotionConfigureView)
        return;
    m_motionConfigure->refreshValues();
}

void RemoteControlsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (lightTabCurrent() && isLiveValuesView())
        applyUniverseFilter();
    else if (!lightTabCurrent() && m_motionViewMode->currentData().toInt() == MotionConfigureView)
        m_motionConfigure->refreshValues();
}

void RemoteControlsPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden page needs no values, so the engine is told to stop. showEvent starts monitoring
    // again through applyUniverseFilter.
    releaseMonitoredUniverse();
}

}  // namespace RemoteControl
