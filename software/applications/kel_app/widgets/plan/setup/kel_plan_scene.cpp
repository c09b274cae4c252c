/*
 * Keeps the plan's graphics items in step with the show and the program selection, and paints the
 * background under them. The constructor subscribes to changes; applyWorkspace then builds the
 * items from the committed show. Later changes arrive through the transponders, and the handlers
 * for fixtures and the capture preset update the geometry cache before the items that read from
 * it. Layer items and group items sit in fixed tables indexed by id, which the handlers, the
 * selection mirroring and the lookups share. Selection flows one way here, from the manager to the
 * items, apart from the clearing done when fixture adjusting ends.
 */
#include "kel_plan_scene.h"

#include "fixture_render_settings.h"
#include "flexi_plan_fixture_item.h"
#include "free_pixel_plan_fixture_item.h"
#include "kel_plan_group.h"
#include "kel_selection_manager.h"
#include "magnified_fixture.h"
#include "modular_plan_fixture_item.h"
#include "plan_units.h"
#include "plan_video_source.h"
#include "rectangular_plan_fixture_item.h"
#include "rubber_band_selector.h"
#include "selection_keys.h"
#include "video_grid.h"

#include "main/geometry_cache.h"
#include "main/services/preference_types.h"
#include "main/services/preferences_manager.h"
#include "main/show_access.h"
#include "main/show_values.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/log.h"

#include <QPainter>
#include <cmath>
#include <limits>

using namespace ShowObjects;

namespace {

// The stacking ranges: selected layer items count upwards from 1, groups sit at 2^30 and the tool
// tip at the largest int. The selection limit is one below the groups, and setFixtureItemsSelected
// renumbers once the counter has passed it, so that selected fixtures do not climb over the group
// items.
constexpr int kTopZ = 2147483647;
constexpr double kGroupZ = 1073741824.0;
constexpr int kSelectionZLimit = 1073741823;

Archive::TypedObjectPtr<Fixture> committedFixture(uint32_t id)
{
    return Archive::objectCast<Fixture>(showObject(FIXTURE_ARRAY_ID, id, false));
}

Archive::TypedObjectPtr<ProjectProperties> projectProperties()
{
    return Archive::objectCast<ProjectProperties>(showObject(0, ProjectPropertiesId, false));
}

QVariant preference(int id)
{
    return PreferencesManager::instance()->value(id);
}

bool validFixtureId(int64_t id)
{
    // The parameter is 64 bits wide, so an unsigned 32-bit id above the int range is compared at
    // its real value instead of turning negative.
    return id >= 0 && id < KELPlanScene::kFixtureSlots;
}

// Millimetres per image pixel of the background; not a number without an image size (no show
// that opens has one, see show_numbers.h).
double backgroundFactor(const BackgroundImageScale &scale)
{
    // For example, a showSize of 5000 over an imageSize of 1000 gives 5, and an image 800 pixels
    // wide then covers 4000 units. The test also keeps a zero size from dividing;
    // setBackgroundScale ignores the NaN returned instead.
    return scale.imageSize > 0 ? scale.showSize / scale.imageSize : std::nan("");
}

// A scaled image length in whole units, or -1 where no int holds it.
int scaledLength(int length, double factor)
{
    // Fractions are cut off, not rounded: 333 * 1.5 = 499.5 becomes 499. The range is tested on
    // the double because converting one that int cannot hold is undefined behaviour. NaN fails
    // both comparisons and so ends as -1 too.
    const double scaled = std::trunc(length * factor);
    return scaled >= 0.0 && scaled <= double(std::numeric_limits<int>::max()) ? int(scaled) : -1;
}

} // namespace

KELPlanScene::KELPlanScene(const PlanColourScheme &scheme, QObject *parent)
    : PlanScene(parent)
    , m_scheme(scheme)
{
    keyStepByGrid = true;
    keyStepModifierInverted = true;
    keyStepModifiers = Qt::AltModifier;
    liveBandSelect = true;
    rubberBandEnabled = true;
    m_selector = std::make_unique<RubberBand::Selector>(this);
    // Must exist before the magnifier and any layer item, since they are handed this raw pointer
    // and keep painting with it.
    m_renderSettings = std::make_unique<FixtureRenderSettings>(m_scheme);
    // Items move during drags: an index would only cost.
    setItemIndexMethod(QGraphicsScene::NoIndex);
    m_magnifier = std::make_unique<MagnifiedFixture>(this, m_renderSettings.get());
    m_toolTip = new KELPlanToolTip;
    m_toolTip->setCorner(0);
    m_toolTip->setZValue(kTopZ);
    m_toolTip->hide();
    // From here the scene owns the tool tip; the clear() in the destructor deletes it, so it needs
    // no delete of its own.
    addItem(m_toolTip);
    setPositionUnits(preference(PreferencesManager::PlanPositionUnits).toUInt());
    connect(PreferencesManager::instance(), &PreferencesManager::preferenceValueChanged, this,
            [this](PreferencesManager::Preference id, const QVariant &, const QVariant &value) {
                onPreferenceValueChanged(int(id), value);
            });

    m_projectTransponder = std::make_unique<Archive::ObjectTransponder>(0, ProjectPropertiesId);
    connect(m_projectTransponder.get(), &Archive::ObjectTransponder::objectChanged, this,
            &KELPlanScene::onProjectPropertiesChanged);
    // Watches object 0 of the preset array, the same one updateActiveArea reads.
    m_presetTransponder = std::make_unique<Archive::ObjectTransponder>(CAPTURE_PRESET_ARRAY_ID, 0);
    connect(m_presetTransponder.get(), &Archive::ObjectTransponder::objectChanged, this,
            &KELPlanScene::onCapturePresetChanged);
    m_fixturesTransponder = std::make_unique<Archive::ArrayTransponder>(FIXTURE_ARRAY_ID);
    connect(m_fixturesTransponder.get(), &Archive::ArrayTransponder::arrayChanged, this,
            &KELPlanScene::onFixturesChanged);
    m_groupsTransponder = std::make_unique<Archive::ArrayTransponder>(GROUP_ARRAY_ID);
    connect(m_groupsTransponder.get(), &Archive::ArrayTransponder::arrayChanged, this,
            &KELPlanScene::onGroupsChanged);
    m_directoryTransponder = std::make_unique<Archive::DirectoryTransponder<FixtureDirectory>>(FixtureDirectoryId);
    connect(m_directoryTransponder.get(), &Archive::DirectoryTransponderBase::directoryChanged, this,
            &KELPlanScene::onFixtureDirectoryChanged);
    // Without a manager the scene still works, but nothing mirrors a selection onto its items; the
    // other methods that ask for the instance check for null as well.
    if (KELSelectionManager *selection = KELSelectionManager::instance())
        m_selectionObserver = selection->makeTransponder(
            [this](const IdChangeSet &removed, const IdChangeSet &added) { onSelectionChanged(removed, added); });

    setGridColour(m_scheme.colour(PlanColourScheme::SetupForegroundRole));
    setRubberBandColour(m_scheme.colour(PlanColourScheme::SetupAccentRole));
}

KELPlanScene::~KELPlanScene()
{
    // No change may reach a half-destroyed scene.
    m_selectionObserver.reset();
    m_directoryTransponder.reset();
    m_groupsTransponder.reset();
    m_fixturesTransponder.reset();
    m_presetTransponder.reset();
    m_projectTransponder.reset();
    // The preview items of the magnifier and of placements belong to the scene's items; the
    // magnifier deletes its own before the render settings they paint with go.
    m_magnifier.reset();
    m_selector.reset();
    // Deletes the remaining items now, while m_renderSettings is still alive. Left to the base
    // class destructor, they would go only after this class's members had been destroyed.
    clear();
}

// A fixture owns four neighbouring slots, so fixture 7, layer 2 is slot 7 * 4 + 2 = 30. Null means
// either an id or layer out of range or a slot without an item, and callers have to expect both.
PlanFixtureItem *KELPlanScene::layerItem(uint32_t fixtureId, int layer) const
{
    if (fixtureId >= uint32_t(kFixtureSlots) || layer < 0 || layer > 3)
        return nullptr;
    return m_layerItems[fixtureId * 4 + uint32_t(layer)];
}

KELPlanGroup *KELPlanScene::groupItem(uint32_t groupId) const
{
    return groupId < uint32_t(kGroupSlots) ? m_groupItems[groupId] : nullptr;
}

void KELPlanScene::setFlexibleFixturePrompt(FlexibleFixturePrompt prompt)
{
    m_flexiblePrompt = std::move(prompt);
}

// Fills a scene that has no fixture items yet: addFixtureItems overwrites slots without deleting
// what they held. Workspace, grid and background come first, then fixtures, then groups.
void KELPlanScene::applyWorkspace()
{
    const double w = workspaceWidthMm();
    const double h = workspaceHeightMm();
    // Leaves a margin of one workspace on each side. A workspace of 10000 by 5000 gives a scene
    // from (-10000, -5000) with a size of 30000 by 15000, while the workspace itself keeps its
    // corner at the origin.
    setSceneRect(-w, -h, 3 * w, 3 * h);
    m_workspaceRect = QRectF(0, 0, w, h);
    setGridUnit(ShowValues::currentPixelPitch());

    if (const auto properties = projectProperties()) {
        setDisplayMode(properties->displayMode);
        // The image has to be set before the scale, because setBackgroundScale multiplies the size
        // of the current pixmap.
        setBackgroundImage(properties->backgroundImage);
        const BackgroundImageScale &scale = properties->backgroundImageScale;
        setBackgroundScale(backgroundFactor(scale));
        setBackgroundOpacity(properties->backgroundImageOpacity);
    }
    applyPreferences();
    updateActiveArea();
    updateMagnifierEnabled();

    if (const auto directory = Archive::objectCast<FixtureDirectory>(showObject(0, FixtureDirectoryId, false)))
        for (auto it = directory->begin(); !it.atEnd(); ++it)
            if (it.current())
                addFixtureItems(it.current()->objectId(), it.number());
    if (Archive::getArray(GROUP_ARRAY_ID)) {
        auto groups = Archive::iterate(GROUP_ARRAY_ID);
        while (groups.next())
            if (const auto group = Archive::objectCast<Group>(groups.current()))
                addGroupItem(group->objectId(), *group);
    }
}

void KELPlanScene::applyPreferences()
{
    setGridSpacing(preference(PreferencesManager::PlanGridSpacing).toUInt());
    setGridType(preference(PreferencesManager::PlanShowGrid).toBool() ? DotGrid : NoGrid);
    m_snapToFixture = preference(PreferencesManager::PlanSnapToFixture).toBool();
}

// Picks the item class by the shape of the layer; modular matters for rectangles only. The new
// item belongs to the caller until it is added to the scene. An unknown shape gives null, and
// addFixtureItems then leaves that layer without an item.
PlanFixtureItem *KELPlanScene::createLayerItem(const FixtureTemplate &fixtureTemplate, int layer, bool modular)
{
    switch (fixtureTemplate.layerShape(layer)) {
    case FixtureTemplate::Shape_RECTANGLE:
        if (modular)
            return new ModularPlanFixtureItem(m_renderSettings.get());
        return new RectangularPlanFixtureItem(m_renderSettings.get());
    case FixtureTemplate::Shape_FLEXIBLE:
        return new FlexiPlanFixtureItem(m_renderSettings.get());
    case FixtureTemplate::Shape_SINGLE_PIXEL:
        return new RectangularPlanFixtureItem(m_renderSettings.get());
    case FixtureTemplate::Shape_FREE_PIXEL:
        return new FreePixelPlanFixtureItem(m_renderSettings.get());
    default:
        return nullptr;
    }
}

// Creates the items of one fixture from its committed object and enters them in the slot table.
// The four slots must be empty beforehand, as a pointer still in them would be lost;
// onFixtureTypesChanged therefore calls removeFixtureItems first. A fixture that is missing from
// the show is skipped silently.
void KELPlanScene::addFixtureItems(uint32_t fixtureId, double number)
{
    if (!validFixtureId(fixtureId)) {
        static bool logged = false;
        // exchange returns the old value, so only the first such id is logged in the life of the
        // program, not one line for each.
        if (!std::exchange(logged, true))
            Pylon::logPrint(Pylon::LogSystemWarning, "Setup plan: fixture %u lies past the fixture table\n", fixtureId);
        return;
    }
    const auto fixture = committedFixture(fixtureId);
    if (!fixture)
        return;
    m_locked.addFixture(fixtureId, fixture->locked);
    const FixtureTemplate *fixtureTemplate = templateOf(*fixture);
    auto place = [&](PlanFixtureItem *item, int layer) {
        item->initFromFixture(fixtureId, *fixture, layer);
        item->setLabelValue(number); // the transform came with initFromFixture
        m_layerItems[fixtureId * 4 + uint32_t(layer)] = item;
        addItem(item);
    };
    if (!fixtureTemplate) {
        // A type the library lacks still gets an item, on the cache's placeholder square,
        // so that the operator can select and delete the fixture.
        place(new RectangularPlanFixtureItem(m_renderSettings.get()), 0);
        return;
    }
    // The cap matches the four slots a fixture has; a fifth layer would land in the first slot of
    // the next fixture.
    const int layers = std::min(fixture->layerCount(), 4);
    const bool modular = fixture->modulesPerPanel() >= 2;
    // Runs from the last layer down to layer 0. Qt stacks items of equal z in the order they were
    // added, so layer 0, added last, ends up in front.
    for (int n = layers - 1; n >= 0; --n)
        if (PlanFixtureItem *item = createLayerItem(*fixtureTemplate, n, modular))
            place(item, n);
}

// Lets go of each thing that still refers to an item before deleting it: the magnifier's copy, the
// flexible fixture being edited and the item being dragged. A new member that remembers a layer
// item needs the same treatment here, or it would dangle.
void KELPlanScene::removeFixtureItems(uint32_t fixtureId)
{
    if (!validFixtureId(fixtureId))
        return;
    if (m_magnifier->fixtureId() == int(fixtureId))
        hideMagnifier();
    for (int n = 0; n < 4; ++n) {
        // A reference to the table entry, so that the null written after the delete lands in
        // m_layerItems and layerItem cannot return a dead pointer.
        PlanFixtureItem *&slot = m_layerItems[fixtureId * 4 + uint32_t(n)];
        if (!slot)
            continue;
        if (slot == m_editedFlexible) {
            m_editedFlexible = nullptr;
            setMode(Idle);
        }
        if (slot == m_draggedItem) {
            endDrag();
            m_draggedItem = nullptr;
        }
        // Deleting a graphics item also takes it out of its scene, so no removeItem is needed
        // first.
        delete slot;
        slot = nullptr;
    }
}

// Replaces an item already in the slot, which makes a repeated call for the same group harmless.
// An id past the table is ignored, including its lock flag.
void KELPlanScene::addGroupItem(uint32_t groupId, const Group &group)
{
    if (groupId >= uint32_t(kGroupSlots))
        return;
    auto *item = new KELPlanGroup;
    item->setGroup(groupId, group);
    item->setZValue(kGroupZ);
    // Video display hides the groups, except in page mode, which is drawn as a plain display.
    item->setVisible(m_pageModeActive || m_displayMode != VideoDisplay);
    delete m_groupItems[groupId];
    m_groupItems[groupId] = item;
    addItem(item);
    m_locked.addGroup(group.fixtureIds, group.locked);
}

void KELPlanScene::updateGroupItem(uint32_t groupId, const Group &group)
{
    if (KELPlanGroup *item = groupItem(groupId))
        item->setGroup(groupId, group);
    // The lock flag is passed on even if the group has no item, because m_locked is kept by
    // fixture ids and not by items.
    m_locked.setGroupFlag(group.fixtureIds, group.locked);
}

// Reads the capture and active areas from the preset and converts the active one from pixels to
// workspace units. With a pitch of 2.5, an area at (100, 40) of 1920 by 1080 becomes (250, 100) of
// 4800 by 2700. Without a preset or its video properties both stay null, and the plain background
// then fills no active area.
void KELPlanScene::updateActiveArea()
{
    QRect capture, active;
    const auto preset = Archive::objectCast<CapturePreset>(showObject(CAPTURE_PRESET_ARRAY_ID, 0, false));
    if (preset && preset->getVideoProperties()) {
        capture = preset->getVideoProperties()->inputArea;
        active = preset->getVideoProperties()->activeArea;
    }
    if (capture == m_captureRect && active == m_activeArea)
        return;
    m_captureRect = capture;
    m_activeArea = active;
    const double pitch = ShowValues::currentPixelPitch();
    m_activeAreaMm = active.isNull() ? QRectF()
                                     : QRectF(active.x() * pitch, active.y() * pitch, active.width() * pitch,
                                              active.height() * pitch);
    invalidate(sceneRect(), BackgroundLayer);
}

void KELPlanScene::setDisplayMode(uint8_t mode)
{
    if (mode == m_displayMode)
        return;
    m_displayMode = mode;
    for (KELPlanGroup *group : m_groupItems)
        if (group)
            group->setVisible(mode != VideoDisplay);
    // Live video needs both video display and page mode off. setPageModeActive applies the same
    // condition from its side, so the two have to be changed together.
    m_renderSettings->setLiveVideo(!m_pageModeActive && mode == VideoDisplay);
    updateMagnifierEnabled();
    invalidate(sceneRect(), BackgroundLayer);
}

// Sizes the background rectangle from the current pixmap, so it has to run again after each change
// of image. With no image loaded both lengths are 0 and the rectangle becomes empty. A negative
// factor gives -1 for a real image and leaves the rectangle alone.
void KELPlanScene::setBackgroundScale(double factor)
{
    if (!std::isfinite(factor))
        return;
    const QPixmap &pixmap = backgroundPixmap();
    const int width = scaledLength(pixmap.width(), factor);
    const int height = scaledLength(pixmap.height(), factor);
    // A size no int holds keeps the rectangle it has, as a factor that is no number does.
    if (width < 0 || height < 0)
        return;
    setBackgroundRect(QRect(0, 0, width, height));
}

void KELPlanScene::setBackgroundOpacity(double opacity)
{
    if (opacity == m_backgroundOpacity)
        return;
    m_backgroundOpacity = opacity;
    // Opacity affects nothing but the image, so only the image's rectangle is repainted, and
    // nothing if there is no image.
    if (!backgroundPixmap().isNull())
        invalidate(QRectF(backgroundRect()), BackgroundLayer);
}

void KELPlanScene::setColourScheme(const PlanColourScheme &scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    m_renderSettings->setScheme(scheme);
    setGridColour(m_scheme.colour(PlanColourScheme::SetupForegroundRole));
    setRubberBandColour(m_scheme.colour(PlanColourScheme::SetupAccentRole));
    invalidate(sceneRect(), AllLayers);
}

// Switches the existing items between adjusting modules and editing pixels. The two are opposites:
// modular items get the mode as it is, flexible ones its negation.
void KELPlanScene::setFixtureAdjusterMode(bool on)
{
    if (on == m_fixtureAdjusterMode)
        return;
    m_fixtureAdjusterMode = on;
    for (QGraphicsItem *item : items()) {
        // type() is checked before each static_cast because items() returns everything in the
        // scene, including groups and the tool tip.
        if (item->type() == PlanFixtureItem::ModularType)
            static_cast<ModularPlanFixtureItem *>(item)->setModuleMode(on);
        else if (item->type() == PlanFixtureItem::FlexiType)
            static_cast<FlexiPlanFixtureItem *>(item)->setPixelEditing(!on);
    }
    m_selector->selectFixtureAdjuster(on);
    KELSelectionManager *selection = KELSelectionManager::instance();
    // Only a selection of modules is cleared on leaving the mode; one of fixtures, layers or
    // groups stays.
    if (!on && selection && selection->kind() == KELSelectionManager::ModuleKind)
        selection->clearSelection(SelectionManager::allIds);
}

void KELPlanScene::setEdgeCompensationMode(bool on)
{
    if (on == m_edgeCompensationMode)
        return;
    m_edgeCompensationMode = on;
    m_selector->selectEdgeCompensation(on);
}

void KELPlanScene::setPageModeActive(bool on)
{
    if (on == m_pageModeActive)
        return;
    m_pageModeActive = on;
    m_renderSettings->setLiveVideo(!on && m_displayMode == VideoDisplay);
}

void KELPlanScene::setPositionUnits(unsigned units)
{
    m_unitsSuffix = units == Pixels ? QString() : positionUnitsSuffix(units);
}

void KELPlanScene::onPreferenceValueChanged(int id, const QVariant &value)
{
    switch (id) {
    case PreferencesManager::PlanGridSpacing:
        setGridSpacing(value.toUInt());
        break;
    case PreferencesManager::PlanShowGrid:
        setGridType(value.toBool() ? DotGrid : NoGrid);
        break;
    case PreferencesManager::PlanSnapToFixture:
        m_snapToFixture = value.toBool();
        break;
    case PreferencesManager::PlanPositionUnits:
        setPositionUnits(preference(PreferencesManager::PlanPositionUnits).toUInt());
        break;
    case PreferencesManager::EnableMagnifiedFixtures:
        updateMagnifierEnabled();
        break;
    default:
        break;
    }
}

// --- Following the show ---------------------------------------------------------------

void KELPlanScene::onFixtureDirectoryChanged(const Archive::DirectoryChangeSignal &change)
{
    if (!change.changes)
        return;
    for (const auto &[id, numbers] : *change.changes) {
        // The pair holds the new number first and the old one second, and infinity stands for
        // having no number. Infinity to 12 adds the items, 12 to infinity removes them, and 12 to
        // 13 only changes the labels.
        const double now = numbers.first;
        const double before = numbers.second;
        // The cache learns of it first: the items read their geometry from it.
        GeometryCache::instance().onFixtureNumbered(uint32_t(id), before);
        if (!validFixtureId(id))
            continue;
        if (std::isinf(before)) {
            addFixtureItems(uint32_t(id), now);
        } else if (std::isinf(now)) {
            removeFixtureItems(uint32_t(id));
        } else {
            for (int n = 0; n < 4; ++n)
                if (PlanFixtureItem *item = m_layerItems[uint32_t(id) * 4 + uint32_t(n)])
                    item->setLabelValue(now);
        }
    }
}

// Rebuilds the items of each fixture in the directory, because the template's layer shapes decide
// which item class is used and an existing item cannot change its class.
void KELPlanScene::onFixtureTypesChanged()
{
    if (const auto directory = Archive::objectCast<FixtureDirectory>(showObject(0, FixtureDirectoryId, false)))
        for (auto it = directory->begin(); !it.atEnd(); ++it)
            if (it.current()) {
                removeFixtureItems(it.current()->objectId());
                addFixtureItems(it.current()->objectId(), it.number());
            }
    if (KELSelectionManager *selection = KELSelectionManager::instance()) {
        // The new items know nothing of the selection, so it is replayed from the manager.
        // Fixtures go before layers because setLayerItemsSelected reads isSelected() from the
        // items to work out which are partly selected.
        setFixtureItemsSelected(selection->ids(SelectionKeys::fixtureArray), true, false);
        setLayerItemsSelected(selection->ids(SelectionKeys::layerArray), true);
        if (!m_pageModeActive)
            setGroupItemsSelected(selection->ids(SelectionKeys::groupArray), true);
    }
    for (KELPlanGroup *group : m_groupItems)
        if (group)
            group->updateGeometry();
    updateActiveArea();
}

void KELPlanScene::onFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    if (!change.changes)
        return;
    // Has to come first: initFromFixture below takes the cached transform and would otherwise pick
    // up the old one.
    GeometryCache::instance().onFixturesChanged(*change.changes);
    Pylon::bitvector markedGroups(kGroupSlots);
    for (const auto &[id, entry] : *change.changes) {
        const auto fixture = Archive::objectCast<Fixture>(entry.newObject);
        // Handles only fixtures that existed before and still do. Items for new and deleted
        // fixtures are made and removed in onFixtureDirectoryChanged.
        if (!fixture || !entry.oldObject || !validFixtureId(id))
            continue;
        for (int n = 0; n < 4; ++n)
            if (PlanFixtureItem *item = m_layerItems[id * 4 + uint32_t(n)])
                item->initFromFixture(id, *fixture, n); // takes the cached transform too
        m_locked.setFixtureFlag(id, fixture->locked);
        if (m_magnifier->fixtureId() == int(id)) {
            // The copy is rebuilt from the changed fixture, then hidden until the next hover.
            hideMagnifier();
            hoverFixture(int(id));
            hideMagnifier();
        }
        // Groups with a changed flexible fixture are only marked here and updated after the loop,
        // when their members' items are current. The set also spares a group with several such
        // members repeated updates.
        if (!fixture->flexiFixInfo.pixels.isEmpty() && fixture->groupId < uint32_t(kGroupSlots))
            markedGroups.set(fixture->groupId);
    }
    for (const uint64_t g : markedGroups)
        if (KELPlanGroup *group = m_groupItems[g])
            group->updateGeometry();
}

void KELPlanScene::onGroupsChanged(const Archive::ArrayChangeSignal &change)
{
    if (!change.changes)
        return;
    // Old and new object tell the cases apart: only a new one means added, no new one means
    // removed, and both mean changed.
    for (const auto &[id, entry] : *change.changes) {
        if (id >= uint32_t(kGroupSlots))
            continue;
        const auto now = Archive::objectCast<Group>(entry.newObject);
        if (!entry.oldObject && now) {
            addGroupItem(id, *now);
        } else if (!now) {
            // Both drag checks come before the delete below, since endDrag must not run while the
            // drag still refers to a deleted item.
            if (m_draggedAnchor && m_draggedAnchor->groupId == int(id)) {
                m_draggedAnchor = nullptr;
                endDrag();
                setMode(Idle);
            }
            // Removing what a drag holds ends the drag, as removing a fixture's item does.
            if (m_draggedGroupItem && m_draggedGroupItem == m_groupItems[id]) {
                endDrag();
                m_draggedGroupItem = nullptr;
            }
            delete m_groupItems[id];
            m_groupItems[id] = nullptr;
        } else {
            updateGroupItem(id, *now);
        }
    }
}

// The cache fills the two sets with the fixtures and groups the new preset affects, and only these
// are refreshed. The sets are sized to the tables beforehand.
void KELPlanScene::onCapturePresetChanged(const Archive::ObjectChangeSignal &change)
{
    Pylon::bitvector fixtures(kFixtureSlots), groups(kGroupSlots);
    GeometryCache::instance().onPresetChanged(change.oldObject, change.newObject, fixtures, groups);
    Pylon::bitvector layerKeys(kLayerSlots);
    for (const uint64_t f : fixtures) {
        // Leaving the loop here, as in the similar loops below, relies on the set yielding its ids
        // in ascending order.
        if (f >= uint64_t(kFixtureSlots))
            break;
        // Widens a fixture to its four layer keys; fixture 7 becomes keys 28 to 31.
        for (int n = 0; n < 4; ++n)
            layerKeys.set(f * 4 + uint64_t(n));
    }
    refreshItems(layerKeys, groups);
    updateActiveArea();
}

void KELPlanScene::onProjectPropertiesChanged(const Archive::ObjectChangeSignal &change)
{
    const auto now = Archive::objectCast<ProjectProperties>(change.newObject);
    if (!now)
        return;
    const auto before = Archive::objectCast<ProjectProperties>(change.oldObject);
    if (!before || before->displayMode != now->displayMode)
        setDisplayMode(now->displayMode);
    // Sizes are compared first so that images of different length are told apart without comparing
    // their bytes.
    const bool imageChanged = !before || before->backgroundImage.size() != now->backgroundImage.size()
        || before->backgroundImage != now->backgroundImage;
    if (imageChanged)
        setBackgroundImage(now->backgroundImage);
    const double factor = backgroundFactor(now->backgroundImageScale);
    // A new image needs the scale applied again even if the factor is the same. A NaN factor
    // always differs from itself, so it gets through this test, but setBackgroundScale returns at
    // once for it.
    if (imageChanged || !before || backgroundFactor(before->backgroundImageScale) != factor)
        setBackgroundScale(factor);
    setBackgroundOpacity(now->backgroundImageOpacity);
}

// Reapplies cached transforms to the given layers and to the members of the given groups. The keys
// are taken by value because the group members are added to them; they are widened to the full
// table first so that each of those bits fits.
void KELPlanScene::refreshItems(Pylon::bitvector layerKeys, const Pylon::bitvector &groupIds)
{
    if (layerKeys.size() < uint64_t(kLayerSlots))
        layerKeys.resize(kLayerSlots);
    // Remembers which groups have been dealt with, so that a group with ten moved members has its
    // geometry updated once and not ten times.
    Pylon::bitvector refreshed(kGroupSlots);
    GeometryCache &cache = GeometryCache::instance();
    for (const uint64_t g : groupIds) {
        if (g >= uint64_t(kGroupSlots))
            break;
        if (KELPlanGroup *group = m_groupItems[g])
            group->updateGeometry();
        refreshed.set(g);
        if (const auto object = Archive::objectCast<Group>(showObject(GROUP_ARRAY_ID, g, false)))
            for (const uint64_t f : object->fixtureIds) {
                if (f >= uint64_t(kFixtureSlots))
                    break;
                for (int n = 0; n < 4; ++n)
                    layerKeys.set(f * 4 + uint64_t(n));
            }
    }
    for (const uint64_t key : layerKeys) {
        if (key >= uint64_t(kLayerSlots))
            break;
        PlanFixtureItem *item = m_layerItems[key];
        if (!item)
            continue;
        item->applyCachedTransform(cache);
        const int g = item->groupId();
        // groupId() can lie outside the table for an item without a usable group, so the range is
        // checked before the value is used as an index.
        if (g >= 0 && g < kGroupSlots && !refreshed.test(uint64_t(g))) {
            refreshed.set(uint64_t(g));
            if (KELPlanGroup *group = m_groupItems[g])
                group->updateGeometry();
        }
    }
}

// --- Selection mirroring --------------------------------------------------------------

void KELPlanScene::onSelectionChanged(const IdChangeSet &removed, const IdChangeSet &added)
{
    using namespace SelectionKeys;
    // Selecting pixels belongs to the pixel editing under way, so the items keep their state. Any
    // other change of selection ends that mode below.
    if (const auto *pixels = added.find(pixelArray); pixels && pixels->count() != 0)
        return;
    if (mode() == PixelEditMode)
        endPixelEdit();
    Pylon::bitvector moduleFixtures(kFixtureSlots);
    // Removals go first, so an id that appears in both sets ends up selected.
    for (const bool selected : {false, true}) {
        const IdChangeSet &set = selected ? added : removed;
        if (const auto *fixtures = set.find(fixtureArray))
            setFixtureItemsSelected(*fixtures, selected, false);
        if (const auto *modules = set.find(moduleArray))
            for (const uint64_t key : *modules)
                if (key / 20 < uint64_t(kFixtureSlots))
                    moduleFixtures.set(key / 20);
        if (const auto *groups = set.find(groupArray); groups && !m_pageModeActive)
            setGroupItemsSelected(*groups, selected);
        if (const auto *layers = set.find(layerArray))
            setLayerItemsSelected(*layers, selected);
    }
    KELSelectionManager *selection = KELSelectionManager::instance();
    if (!selection)
        return;
    // Modular items are given the manager's complete module set, not the difference, so once per
    // fixture after both passes is enough.
    for (const uint64_t f : moduleFixtures)
        for (int n = 0; n < 4; ++n)
            if (PlanFixtureItem *item = m_layerItems[f * 4 + uint64_t(n)]; item && item->type() == PlanFixtureItem::ModularType)
                static_cast<ModularPlanFixtureItem *>(item)->setSelectedModules(selection->ids(SelectionKeys::moduleArray));
}

// Marks the layer items of whole fixtures, either as selected themselves or, with viaGroup,
// through their group; the item keeps the two apart. The magnifier is kept in step here only while
// its layer is -1; setLayerItemsSelected deals with one that shows a single layer.
void KELPlanScene::setFixtureItemsSelected(const Pylon::bitvector &fixtures, bool selected, bool viaGroup)
{
    for (const uint64_t f : fixtures) {
        if (f >= uint64_t(kFixtureSlots))
            break;
        for (int n = 3; n >= 0; --n) {
            PlanFixtureItem *item = m_layerItems[f * 4 + uint64_t(n)];
            if (!item)
                continue;
            if (viaGroup)
                item->setGroupSelected(selected);
            else
                item->setSelected(selected);
            // Each newly selected item goes above those selected earlier, and a deselected one
            // drops back to 0. The loop runs down to layer 0 to leave that layer in front: with
            // the counter at 10, layers 3 to 0 get 11 to 14.
            item->setZValue(selected ? ++m_selectionZ : 0);
        }
        if (m_magnifier->isEnabled() && m_magnifier->itemCount() > 0 && m_magnifier->fixtureId() == int(f)
            && m_magnifier->layer() == -1)
            m_magnifier->setSelected(selected, viaGroup);
    }
    if (m_selectionZ > kSelectionZLimit)
        renumberSelectionOrder();
}

// Packs the z values of the selected layers together again in slot order, which gives up the order
// in which they were selected. Selected slots 5, 9 and 30 get 1, 2 and 3, and the counter stands
// at 4.
void KELPlanScene::renumberSelectionOrder()
{
    m_selectionZ = 1;
    KELSelectionManager *selection = KELSelectionManager::instance();
    const Pylon::bitvector layers = selection ? selection->selectedLayersIncludingFixtures() : Pylon::bitvector();
    for (int slot = 0; slot < kLayerSlots; ++slot)
        if (PlanFixtureItem *item = m_layerItems[slot])
            item->setZValue(layers.size() > uint64_t(slot) && layers.test(uint64_t(slot)) ? m_selectionZ++ : 0);
}

void KELPlanScene::setGroupItemsSelected(const Pylon::bitvector &groups, bool selected)
{
    // Collects the members of the given groups before selecting, so that a fixture found in more
    // than one of them is raised only once.
    Pylon::bitvector members(kFixtureSlots);
    for (const uint64_t g : groups) {
        if (g >= uint64_t(kGroupSlots))
            break;
        if (KELPlanGroup *item = m_groupItems[g])
            item->setSelected(selected);
        if (const auto group = Archive::objectCast<Group>(showObject(GROUP_ARRAY_ID, g, false)))
            for (const uint64_t f : group->fixtureIds)
                if (f < uint64_t(kFixtureSlots))
                    members.set(f);
    }
    setFixtureItemsSelected(members, selected, true);
}

// Sets the given layers and then works out for each fixture touched which of its layers count as
// partly selected. Unlike setFixtureItemsSelected it leaves the stacking order alone.
void KELPlanScene::setLayerItemsSelected(const Pylon::bitvector &layerKeys, bool selected)
{
    Pylon::bitvector touched(kFixtureSlots);
    for (const uint64_t key : layerKeys) {
        if (key >= uint64_t(kLayerSlots))
            break;
        if (PlanFixtureItem *item = m_layerItems[key])
            item->setSelected(selected);
        touched.set(key / 4);
    }
    KELSelectionManager *selection = KELSelectionManager::instance();
    for (const uint64_t f : touched) {
        const Pylon::bitvector fixtureLayers = selection ? selection->selectedLayersOf(Pylon::bitvector(kFixtureSlots, f))
                                                         : Pylon::bitvector();
        // Asks the manager instead of layerKeys, since other layers of the fixture may be selected
        // already. With only layer 2 of a fixture selected, its item is selected and the items of
        // the other layers are partly selected; once no layer is left, the mark goes from each of
        // them.
        const bool partly = fixtureLayers.count() != 0;
        for (int n = 0; n < 4; ++n)
            if (PlanFixtureItem *item = m_layerItems[f * 4 + uint64_t(n)])
                item->setPartlySelected(partly && !item->isSelected());
    }
    if (m_magnifier->itemCount() > 0 && m_magnifier->layer() >= 0) {
        if (PlanFixtureItem *shown = layerItem(uint32_t(m_magnifier->fixtureId()), m_magnifier->layer())) {
            m_magnifier->setSelected(shown->isSelected(), shown->isGroupSelected());
            m_magnifier->setPartlySelected(shown->isPartlySelected());
        }
    }
}

// --- Background -----------------------------------------------------------------------

void KELPlanScene::drawBackground(QPainter *painter, const QRectF &rect)
{
    // Only the exposed part is painted. For an exposed rectangle at (-100, -50) of 400 by 300 over
    // a workspace of 1000 by 800, the inside is 300 by 250; the top band is 400 by 50, the left
    // one 100 by 250, and the other two have no extent.
    const QRectF inside = rect & m_workspaceRect;
    const QBrush &outsideBrush = m_scheme.brush(PlanColourScheme::LiveOutsideRole);
    if (inside.isEmpty()) {
        painter->fillRect(rect, outsideBrush);
    } else {
        // The frame around the workspace as four bands: cheaper than a path difference.
        painter->fillRect(QRectF(rect.left(), rect.top(), rect.width(), inside.top() - rect.top()), outsideBrush);
        painter->fillRect(QRectF(rect.left(), inside.bottom(), rect.width(), rect.bottom() - inside.bottom()),
                          outsideBrush);
        painter->fillRect(QRectF(rect.left(), inside.top(), inside.left() - rect.left(), inside.height()), outsideBrush);
        painter->fillRect(QRectF(inside.right(), inside.top(), rect.right() - inside.right(), inside.height()),
                          outsideBrush);
        painter->fillRect(inside, m_scheme.brush(PlanColourScheme::WorkspaceRole));
    }

    // Page mode overrides the display mode for painting only; m_displayMode keeps its value for
    // when page mode ends.
    const uint8_t mode = m_pageModeActive ? PlainDisplay : m_displayMode;
    if (mode == VideoDisplay) {
        drawVideoBackground(painter);
    } else {
        if (!m_activeAreaMm.isNull())
            painter->fillRect(m_activeAreaMm, m_scheme.brush(PlanColourScheme::PlanBackgroundRole));
        if (mode == ImageDisplay) {
            // A negative opacity is treated as 0. It is put back to 1 afterwards because the grid
            // is drawn with the same painter.
            painter->setOpacity(std::max(0.0, m_backgroundOpacity));
            drawBackgroundImage(painter);
            painter->setOpacity(1.0);
        }
    }
    // The grid comes last so that it lies over the fills and the image or video, and it is
    // confined to the workspace.
    if (!inside.isEmpty())
        drawGrid(painter, inside);
}

void KELPlanScene::drawVideoBackground(QPainter *painter)
{
    const PlanVideoSource &video = planVideoSource();
    const int videoMode = video.videoMode();
    // Test patterns fill the whole workspace.
    const QRectF target = videoMode > 3 ? m_workspaceRect : m_activeAreaMm;
    // A copy of the last frame: the engine's own buffer is never touched here.
    const QImage frame = video.capturedFrame();
    // Without a usable frame the active area is filled with the colour for empty video, and
    // nothing is drawn if there is no such area. Modes 0 and 1 also get a pixel grid, sized by the
    // capture area in pixels and stretched over the active area.
    if (frame.isNull() || frame.width() == 0 || frame.height() == 0) {
        if (m_activeAreaMm.isNull())
            return;
        painter->fillRect(m_activeAreaMm, m_scheme.brush(PlanColourScheme::EmptyVideoRole));
        if (videoMode == 0 || videoMode == 1)
            drawPixelGrid(painter, m_scheme, m_captureRect.size(), m_activeAreaMm.size(), m_activeAreaMm.topLeft(), true);
        return;
    }
    // Drawn faintly so that the workspace colour shows through; full opacity is restored for the
    // grid that follows.
    painter->setOpacity(0.3);
    painter->drawImage(target, frame);
    painter->setOpacity(1.0);
}
