/*
 * Runs two checkable actions, one that highlights the current selection and one that lights all
 * devices in changing colours. Turning the highlight on applies the whole selection; while it
 * stays on, the selection observer passes on only what left and what joined. Both routes end in
 * applyHighlightChange(), which sends device nodes to the test patterns and the other kinds to the
 * highlight state. Lighting all devices runs on a timer that calls relight(). The two modes
 * exclude each other: switching one on unchecks the other, whose own slot then undoes its effect.
 */
#include "device_actions.h"

#include "highlight/highlight_state.h"
#include "icon_registry.h"
#include "kel_app/appengine/device_setup/device_test_patterns.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_selection_manager.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/groups/group.h"

#include "prompt/prompt.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <cstring>
#include <set>

namespace {

// Archive array ids. The selection's id lists and change sets are keyed by the same numbers, so
// they can be passed straight to applyHighlightChange().
constexpr unsigned kFixtures = 1;
constexpr unsigned kPixels = 10;
constexpr unsigned kGroups = 6;
constexpr unsigned kNodes = 8;
constexpr unsigned kModules = 9;
constexpr unsigned kLayers = 14;

// Searches the icon table by file name, passing over ids without one. An unknown name gives an
// empty icon, not an error.
QIcon iconNamed(const char* file)
{
    for (int id = 0; id < Icons::kIconCount; ++id) {
        const char* name = Icons::fileName(id);
        if (name && std::strcmp(name, file) == 0)
            return Icons::icon(id);
    }
    return QIcon();
}

int32_t highlightColourRgb(int colour)
{
    switch (colour) {
    case 1:
        return 0xFF0000;
    case 2:
        return 0x00FF00;
    case 3:
        return 0x0000FF;
    default:
        return 0xFFFFFF;
    }
}

// The array is looked up first because it may not exist yet, which counts as no nodes.
uint32_t nodeCount()
{
    return Archive::getArray(kNodes) ? Archive::objectCount(kNodes) : 0;
}

// The fixtures of every listed group that still exists.
Pylon::bitvector groupFixtures(const Pylon::bitvector& groups)
{
    Pylon::bitvector fixtures(2000);
    for (uint64_t id : groups) {
        const auto group = Archive::getObject<ShowObjects::Group>(kGroups, int64_t(id));
        if (!group)
            continue;
        // Collects a union: a fixture that is in two of the groups appears once in the result.
        for (uint64_t fixture : group->fixtureIds)
            fixtures.set(fixture);
    }
    return fixtures;
}

} // namespace

DeviceActions::DeviceActions(std::shared_ptr<DeviceTestPatterns> testPatterns,
                             std::shared_ptr<HighlightState> highlightState, PreferencesManager* preferences,
                             QObject* parent)
    : QObject(parent), m_highlightState(std::move(highlightState)), m_testPatterns(std::move(testPatterns)),
      m_preferences(preferences)
{
    // The stored colour is applied here because the signal connected below reports only later
    // changes.
    if (m_preferences)
        applyHighlightColour(m_preferences->value(PreferencesManager::HighlightColour));

    m_relightTimer = new QTimer(this);
    connect(m_relightTimer, &QTimer::timeout, this, &DeviceActions::relight);

    if (m_preferences) {
        connect(m_preferences, &PreferencesManager::preferenceValueChanged, this,
                [this](PreferencesManager::Preference id, const QVariant& oldValue, const QVariant& newValue) {
                    if (id == PreferencesManager::HighlightColour && newValue != oldValue)
                        applyHighlightColour(newValue);
                });
    }

    m_highlightSelectedAction = new QAction(this);
    m_highlightSelectedAction->setCheckable(true);
    m_highlightSelectedAction->setIcon(iconNamed("highlight.svg"));
    m_highlightSelectedAction->setShortcut(QKeySequence(Qt::Key_H));
    // Only the starting state. From here on onNodesChanged() switches the action as nodes come and
    // go.
    m_highlightSelectedAction->setEnabled(nodeCount() != 0);
    connect(m_highlightSelectedAction, &QAction::toggled, this, &DeviceActions::onHighlightToggled);

    m_lightAllAction = new QAction(this);
    m_lightAllAction->setCheckable(true);
    m_lightAllAction->setIcon(iconNamed("highlight_all.svg"));
    connect(m_lightAllAction, &QAction::toggled, this, &DeviceActions::onLightAllToggled);
    // Has to follow the creation of both actions, since it sets the tooltip on each.
    retranslate();

    if (KELSelectionManager* selection = KELSelectionManager::instance()) {
        m_selectionObserver = selection->makeTransponder(
            [this](const IdChangeSet& left, const IdChangeSet& joined) { onSelectionChanged(left, joined); });
    }
}

// The test patterns are shared and can outlive this object, so they are cleared here; otherwise
// devices could stay lit with no action left to turn them off.
DeviceActions::~DeviceActions()
{
    if (m_testPatterns)
        m_testPatterns->clearAllPatterns();
}

void DeviceActions::retranslate()
{
    m_highlightSelectedAction->setToolTip(QCoreApplication::translate("DeviceActions", "Highlight Selected Fixtures (H)"));
    m_lightAllAction->setToolTip(QCoreApplication::translate("DeviceActions", "Light All Discovered Devices"));
}

void DeviceActions::applyHighlightColour(const QVariant& preference)
{
    if (m_highlightState)
        m_highlightState->setHighlightColour(highlightColourRgb(highlightColourOf(preference)));
}

// setChecked() emits toggled only when the state changes, so the slot is also called directly. If
// the signal has already run it, m_lightAllOn makes the second call stop before it touches the
// timer or the patterns.
void DeviceActions::setLightAllDevices(bool on)
{
    m_lightAllAction->setChecked(on);
    onLightAllToggled(on);
}

void DeviceActions::setLightAllEnabled(bool enabled)
{
    if (!enabled) {
        m_lightAllAction->setChecked(false);
        // Unchecking normally runs onLightAllToggled(false), which has already reset the flag.
        // This covers an action that was unchecked while the flag was still set, so that the timer
        // cannot go on lighting devices.
        if (m_lightAllOn) {
            m_lightAllOn = false;
            m_relightTimer->stop();
            m_testPatterns->clearAllPatterns();
        }
    }
    m_lightAllAction->setEnabled(enabled);
}

void DeviceActions::onNodesChanged(const Archive::ArrayChangeSignal& change)
{
    if (!change.changes)
        return;
    if (m_testPatterns)
        m_testPatterns->onNodesChanged(change);
    for (const auto& entry : *change.changes) {
        const Archive::ObjectChange& objectChange = entry.second;
        // An entry with only a new object is an added node, one with only an old object a removed
        // node. Entries with both are edits and leave the action as it is.
        if (!objectChange.oldObject && objectChange.newObject) {
            m_highlightSelectedAction->setEnabled(true);
        } else if (objectChange.oldObject && !objectChange.newObject) {
            const bool any = nodeCount() != 0;
            // When the last node goes, the action is unchecked before it is disabled, so that its
            // slot takes the highlight back and it does not stay checked while disabled.
            if (!any)
                m_highlightSelectedAction->setChecked(false);
            m_highlightSelectedAction->setEnabled(any);
        }
    }
}

void DeviceActions::onHighlightToggled(bool on)
{
    // Comes before the highlight is applied: unchecking clears all patterns if the devices were
    // lit, and in the other order that would wipe the node highlights just set.
    if (on)
        m_lightAllAction->setChecked(false);
    setHighlightSelected(on);
}

void DeviceActions::onLightAllToggled(bool on)
{
    if (on) {
        m_highlightSelectedAction->setChecked(false);
        // Called even if the highlight action was not checked, in which case the line above
        // emitted no signal. It also turns forced writes off.
        setHighlightSelected(false);
    }
    if (on == m_lightAllOn)
        return;
    m_lightAllOn = on;
    if (on) {
        m_relightTimer->start(kRelightIntervalMs);
        // The timer first fires after a full interval, so the first colour is sent by hand.
        relight();
    } else {
        m_relightTimer->stop();
        m_testPatterns->clearAllPatterns();
    }
}

void DeviceActions::onSelectionChanged(const IdChangeSet& left, const IdChangeSet& joined)
{
    if (m_highlightSelectedAction->isChecked())
        applySelectionChange(left, joined);
}

// Treats switching as a change of selection: on means that all selected ids join, off that they
// all leave. With fixtures 3 and 5 selected, on passes an empty set and {3, 5}, off the same two
// the other way round. Only the array of the current selection kind is used, and a kind not listed
// changes no highlight.
void DeviceActions::setHighlightSelected(bool on)
{
    m_testPatterns->setForceWrites(on);
    KELSelectionManager* selection = KELSelectionManager::instance();
    if (!selection)
        return;
    unsigned arrayId = 0;
    switch (selection->kind()) {
    case KELSelectionManager::FixtureKind:
    case KELSelectionManager::FixtureAndLayerKind:
        arrayId = kFixtures;
        break;
    case KELSelectionManager::PixelKind:
        arrayId = kPixels;
        break;
    case KELSelectionManager::GroupKind:
        arrayId = kGroups;
        break;
    case KELSelectionManager::ModuleKind:
        arrayId = kModules;
        break;
    case KELSelectionManager::DeviceKind:
        arrayId = kNodes;
        break;
    case KELSelectionManager::LayerKind:
        arrayId = kLayers;
        break;
    default:
        return;
    }
    const Pylon::bitvector& selected = selection->ids(arrayId);
    if (on)
        applyHighlightChange(arrayId, Pylon::bitvector(), selected);
    else
        applyHighlightChange(arrayId, selected, Pylon::bitvector());
}

void DeviceActions::applySelectionChange(const IdChangeSet& left, const IdChangeSet& joined)
{
    // An array can occur in just one of the two sets, so the ids of both are merged first. Moving
    // from fixture 4 to node 7 gives arrays 1 and 8: the first call has 4 leaving and nothing
    // joining, the second nothing leaving and 7 joining.
    std::set<unsigned> arrays;
    for (const auto& entry : left.arrays())
        arrays.insert(entry.first);
    for (const auto& entry : joined.arrays())
        arrays.insert(entry.first);
    for (unsigned arrayId : arrays) {
        const Pylon::bitvector* leftIds = left.find(arrayId);
        const Pylon::bitvector* joinedIds = joined.find(arrayId);
        applyHighlightChange(arrayId, leftIds ? *leftIds : Pylon::bitvector(),
                             joinedIds ? *joinedIds : Pylon::bitvector());
    }
}

// In each case the leaving ids are handled before the joining ones. Without a highlight state the
// calls for it are skipped, but nodes still work because they go through the test patterns.
void DeviceActions::applyHighlightChange(unsigned arrayId, const Pylon::bitvector& left,
                                         const Pylon::bitvector& joined)
{
    HighlightState* state = m_highlightState.get();
    switch (arrayId) {
    case kFixtures:
        if (state) {
            state->unhighlightFixtures(left);
            state->highlightFixtures(joined);
        }
        break;
    case kGroups:
        if (state) {
            state->unhighlightFixtures(groupFixtures(left));
            state->highlightFixtures(groupFixtures(joined));
        }
        break;
    case kNodes: {
        for (uint64_t id : left)
            m_testPatterns->clearNodePattern(int(id));
        // Only the highlighting runs inside refusalsOf(), so the text names devices that refused
        // to light up; an empty text means there is nothing to tell the operator.
        const QString refused = m_testPatterns->refusalsOf([&] {
            for (uint64_t id : joined)
                m_testPatterns->highlightNode(int(id));
        });
        if (!refused.isEmpty())
            sayHighlightRefused(refused);
        break;
    }
    case kModules:
        if (state) {
            state->unhighlightModules(left);
            state->highlightModules(joined);
        }
        break;
    case kPixels:
        if (state) {
            // Only one pixel is ever highlighted: any pixel leaving clears it.
            if (left.count() != 0)
                state->unhighlightPixels();
            state->highlightPixels(joined);
        }
        break;
    case kLayers:
        if (state) {
            state->unhighlightLayers(left);
            state->highlightLayers(joined);
        }
        break;
    default:
        break;
    }
}

void DeviceActions::sayHighlightRefused(const QString& refused)
{
    // Where the operator asked: over the button that was clicked, else the active window. Not
    // waited for: the highlight goes on for the devices it reached.
    QWidget* parent = nullptr;
    // The action can sit in several widgets, and the first visible one is taken. If there is none
    // and no window is active either, the parent stays null.
    for (QWidget* widget : m_highlightSelectedAction->associatedWidgets()) {
        if (widget->isVisible()) {
            parent = widget;
            break;
        }
    }
    if (!parent)
        parent = QApplication::activeWindow();
    Pylon::MessagePrompt prompt;
    prompt.icon = QMessageBox::Warning;
    prompt.title = QCoreApplication::translate("DeviceActions", "Highlight Selected Fixtures");
    prompt.text = QCoreApplication::translate("DeviceActions", "Not highlighted: %1").arg(refused);
    Pylon::Prompt::open(parent, prompt);
}

// Steps the colour before sending it, in the cycle 2, 1, 3 and back to 2. Starting from 2, the
// first colour sent is therefore 1. A value outside the cycle is left as it is and sent again each
// time.
void DeviceActions::relight()
{
    switch (m_colourCycle) {
    case 2:
        m_colourCycle = 1;
        break;
    case 1:
        m_colourCycle = 3;
        break;
    case 3:
        m_colourCycle = 2;
        break;
    default:
        break;
    }
    m_testPatterns->lightAll(m_colourCycle);
}
