/*
 * Keeps the per-fixture slots through which frames are sampled, and brings them up to date as show
 * objects change. start() fills them from the archive, the change handlers then rebuild or patch
 * the slots a change touches, and processFrame() runs the processor, which reads the same vector
 * through a pointer. m_slotLock guards the slots, m_frameLock marks a frame in progress,
 * m_pendingLock guards placements waiting for a frame, and m_publishedLock guards the copies the
 * GUI reads. Where several are held, the order is frame, slot, then pending or published. Before
 * start() and after stop() the vector is empty, so handlers find no slot to update.
 */
#include "panel_processing/panel_processor.h"

#include "api/video_event.h"
#include "highlight/highlight_state.h"
#include "overrides/dmx_overrides.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "pylon_core/log/debug_print.h"
#include "pylon_core/threads/frame_stages.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/colour_controls/control_targets.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>

using namespace ShowObjects;
using PanelProcessing::FixtureCacheEntry;
using PanelProcessing::LayerCacheEntry;

namespace {

// No layer of a valid show holds more pixels than the controller model drives.
constexpr int64_t kMaxLayerPixels = 520000;

// Used both for positions and for offsets; inside updateGeometry the unit is the frame pixel once
// a value has been divided by the pixel pitch.
struct Point
{
    double x;
    double y;
};

// Turns p about the origin from the x axis towards the y axis: (1, 0) at 90 degrees gives (0, 1),
// which points down in a frame whose rows run downwards.
Point rotate(Point p, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}

// Clamped into 32 bits before it is narrowed, as toFixed clamps: a double past them (or one
// that is not a number, which no show that opens holds) has no integer value.
int16_t toStep(double value)
{
    // std::trunc passes a NaN through, and converting one to an integer is undefined, so it has to
    // be caught first.
    if (std::isnan(value))
        return 0;
    return int16_t(int32_t(std::max(-2147483648.0, std::min(2147483647.0, std::trunc(value)))));
}

// Gives 1/256 pixel, cut towards zero: 1.5 becomes 384 and -0.3 becomes -76. A NaN comes out as
// 2147483647, because std::min keeps its first argument when the comparison fails.
int32_t toFixed(double value)
{
    const double v = std::trunc(value * 256.0);
    return int32_t(std::max(-2147483648.0, std::min(2147483647.0, v)));
}

// The layer-to-frame map of one layer: T(p) = R(G)·(R(L)·p + o − g) + g + m.
struct LayerMap
{
    // Angles are in degrees. Offset, pivot and motion are in frame pixels, so the caller divides
    // show units by the pixel pitch before filling them in.
    double groupAngle;
    double layerAngle;
    Point offset;
    Point pivot;
    Point motion;

    // The layer turns about its own origin first, is then moved by the offset, and the result
    // turns about the pivot. Motion is added last, so it shifts along the frame's axes whatever
    // the two angles are.
    Point operator()(Point p) const
    {
        const Point r = rotate(p, layerAngle);
        Point q{r.x + offset.x - pivot.x, r.y + offset.y - pivot.y};
        q = rotate(q, groupAngle);
        return {q.x + pivot.x + motion.x, q.y + pivot.y + motion.y};
    }
};

// qFuzzyCompare is relative and fails when one side is exactly zero. Adding 1 makes 0 and 1e-13
// compare equal, as they should for an anchor at the origin.
bool fuzzyEqual(const QPointF &a, const QPointF &b)
{
    return qFuzzyCompare(a.x() + 1.0, b.x() + 1.0) && qFuzzyCompare(a.y() + 1.0, b.y() + 1.0);
}

// The link keeps the position of the device's adapter among the output adapters.
int32_t outputIndexOf(const OnlineFixture &online)
{
    // A value that does not fit a signed 32-bit index becomes -1, the same value an unlinked slot
    // holds.
    return online.associationValue > 0x7FFFFFFF ? -1 : int32_t(online.associationValue);
}

// May come back empty when the archive holds no such fixture; the callers test it before use.
Archive::TypedObjectPtr<Fixture> fixtureObject(uint32_t id)
{
    return Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, id);
}

} // namespace

// The processor keeps a pointer to m_slots itself, so the slots may be reassigned or cleared but
// the vector object has to stay in place. The overrides are copied into the member before the
// parameter is moved on to the processor.
PanelProcessor::PanelProcessor(std::shared_ptr<HighlightState> highlightState,
                               std::shared_ptr<Video::DmxOverrides> overrides, int maxControlUniverses,
                               QObject *parent)
    : QObject(parent), m_maxControlUniverses(std::max(0, maxControlUniverses)), m_overrides(overrides)
{
    m_processor = std::make_unique<PanelProcessing::Processor>(&m_slots, std::move(highlightState),
                                                               std::move(overrides), m_maxControlUniverses);
    // Lets the processor ask for fresh geometry of a slot whose motion control moved; the slot it
    // passes must be an element of m_slots, since its id is worked out from its address.
    m_processor->setFixtureCheck(
        [this](FixtureCacheEntry &slot, const std::bitset<50> &changed) { return refreshMovedFixture(slot, changed); });
    m_processor->setTestPatternPeriod(4);
    m_processor->allocateLiveControlBuffer();
    if (m_overrides)
        connect(m_overrides.get(), &Video::DmxOverrides::remoteControlEnabledChanged, this,
                &PanelProcessor::onRemoteControlEnabledChanged);
}

PanelProcessor::~PanelProcessor() = default;

// A library set on this object takes precedence over the shared instance. Sizes, pitches and free
// pixels must come from the same one, so the methods here go through this accessor.
const FixtureLibrary &PanelProcessor::library() const
{
    return m_library ? *m_library : FixtureLibrary::instance();
}

void PanelProcessor::setPacketCallback(PanelProcessing::Processor::PacketCallback callback)
{
    // processFrame holds this lock while it builds packets, so the callback cannot be exchanged in
    // the middle of a frame.
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    m_processor->setPacketCallback(std::move(callback));
}

// Qt takes ownership of the posted event and delivers it later in the application object's thread,
// so this can be called from the video thread with locks held. Without an application object no
// event is created.
void PanelProcessor::postEvent(int kind) const
{
    if (QCoreApplication::instance())
        QCoreApplication::postEvent(QCoreApplication::instance(), new VideoEvent(kind));
}

// Called with the slot lock held, since the pitch and the universe setting feed the slots.
void PanelProcessor::readProjectValues()
{
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    // The pitch is a divisor throughout updateGeometry, so a missing, zero, negative or non-finite
    // value falls back to 5.21.
    m_pixelPitch = project && std::isfinite(project->dotPitch) && project->dotPitch > 0 ? project->dotPitch : 5.21;
    m_keepRgbOnUniverse = project && project->dmxUniverseBoundaryBehaviour == 1;
    m_workspace = project ? project->canvasSize : QSize();
}

void PanelProcessor::start()
{
    // The watchers are connected before the archive is read, so a change made during the build
    // still arrives. Queued delivery runs the handlers from this object's event loop, after
    // start() has returned.
    m_presetWatcher = std::make_unique<Archive::ObjectTransponder>(CAPTURE_PRESET_ARRAY_ID, 0);
    connect(m_presetWatcher.get(), &Archive::ObjectTransponder::objectChanged, this,
            &PanelProcessor::onCapturePresetChanged, Qt::QueuedConnection);
    m_projectWatcher = std::make_unique<Archive::ObjectTransponder>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    connect(m_projectWatcher.get(), &Archive::ObjectTransponder::objectChanged, this,
            &PanelProcessor::onProjectPropertiesChanged, Qt::QueuedConnection);

    // Held across reading and building so that a frame sees either no slots or the complete set.
    // The project values come first because buildSlots uses the pitch and the universe setting.
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    readProjectValues();
    buildSlots();
    m_processor->setTestPatternSize(m_workspace);
}

// Rebuilds the whole table; the caller holds the slot lock. Colour and motion bindings are wiped
// with the old slots, so they are bound again once the fixtures are in place.
void PanelProcessor::buildSlots()
{
    // The level is the thermal throttling's, handed over as it changes, not the show's.
    std::vector<uint16_t> levels(kSlotCount, 0xFFFF);
    // Saved before the table is wiped, and for slots in use alone; the others start again at full
    // level.
    for (size_t s = 0; s < std::min<size_t>(m_slots.size(), kSlotCount); ++s)
        if (m_slots[s].inUse)
            levels[s] = m_slots[s].level;
    m_slots.assign(kSlotCount, FixtureCacheEntry());
    if (const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId)) {
        for (const auto &entry : directory->map) {
            // The object id is the slot index, so an id outside the table has no slot to fill.
            if (entry.second < 0 || uint32_t(entry.second) >= kSlotCount)
                continue;
            const uint32_t id = uint32_t(entry.second);
            const auto fixture = fixtureObject(id);
            if (!fixture)
                continue;
            buildSlot(id, entry.first, *fixture);
            FixtureCacheEntry &slot = m_slots[id];
            // Has to follow buildSlot, which resets the level to 0xFFFF. The device link below
            // follows it for the same reason: the output index is reset to -1 there.
            slot.level = levels[id];
            if (const auto online = Archive::getObject<OnlineFixture>(ONLINE_FIXTURE_ARRAY_ID, id))
                if (const auto node = Archive::getObject<Node>(NODE_ARRAY_ID, online->nodeId)) {
                    slot.deviceAddress = node->address;
                    slot.outputIndex = outputIndexOf(*online);
                }
        }
    }
    bindColourControls();
    bindMotionControls();
    // Every placement is read afresh here: none handed on is still owed.
    {
        // m_pendingLock is taken while the slot lock is held, the same order as in
        // applyPlacements. The set and its flag change together under it.
        std::lock_guard<std::mutex> pending(m_pendingLock);
        m_pendingPlacements.clear();
        m_placementsPending.store(false, std::memory_order_relaxed);
    }
    publishAll();
}

// Prepares the GUI's copy of one slot outside m_publishedLock, so that GUI readers wait for a move
// at most. The caller holds the slot lock.
void PanelProcessor::publish(uint32_t id)
{
    PublishedSlot copy;
    // An unused or out-of-range id leaves the copy at its defaults, and storing that is how a
    // removed fixture disappears from the GUI's view.
    if (id < m_slots.size() && m_slots[id].inUse) {
        copy.inUse = true;
        copy.layers = m_slots[id].layers;
        // The GUI gets the geometry, not the buffers the video thread writes.
        for (LayerCacheEntry &layer : copy.layers) {
            layer.workingBuffer.reset();
            layer.previewBuffer.reset();
        }
    }
    std::lock_guard<std::mutex> lock(m_publishedLock);
    // Follows the size of the slot table; with an empty table the list shrinks to nothing and the
    // store below is skipped.
    if (m_published.size() != m_slots.size())
        m_published.resize(m_slots.size());
    if (id < m_published.size())
        m_published[id] = std::move(copy);
}

void PanelProcessor::publishAll()
{
    {
        // Scoped so that the lock is released before publish() takes it again: std::mutex is not
        // recursive and the loop would block on itself.
        std::lock_guard<std::mutex> lock(m_publishedLock);
        m_published.assign(m_slots.size(), PublishedSlot());
    }
    for (uint32_t id = 0; id < m_slots.size(); ++id)
        if (m_slots[id].inUse)
            publish(id);
}

void PanelProcessor::onFixtureTypesChanged()
{
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    // An empty table means start() has not run or stop() has; building here would bring slots to
    // life without the watchers.
    if (m_slots.empty())
        return;
    // Layers, buffers, footprints and universes all come from the types: built again whole.
    buildSlots();
    postEvent(VideoEvent::GeometryOrMotionValuesChanged);
}

// Drops the watchers first so they raise no further changes, then empties the tables under the
// slot lock, which waits for a running frame to finish.
void PanelProcessor::stop()
{
    m_presetWatcher.reset();
    m_projectWatcher.reset();
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    m_universeSet.clear();
    m_universeRanks.clear();
    m_slots.clear();
    // With the slot table already empty this empties the published list too, so isSlotActive and
    // moduleLayer answer false from here on.
    publishAll();
    {
        std::lock_guard<std::mutex> pending(m_pendingLock);
        m_pendingPlacements.clear();
        m_placementsPending.store(false, std::memory_order_relaxed);
    }
    m_processor->releaseTestPatternImage();
}

int PanelProcessor::processFrame(PanelProcessing::FrameParameters &p)
{
    // The optionals let both locks be taken inside the timed wait stage yet held until the method
    // returns. They are released in reverse order, the slot lock first.
    std::optional<std::lock_guard<std::mutex>> frame;
    std::optional<Pylon::RecursiveMutexLocker> lock;
    {
        Pylon::FrameStageScope stage(Pylon::FrameStage::ThreadWait);
        // The frame lock comes before the slot lock, as in onCapturePresetChanged; swapping them
        // in one place could leave the two threads waiting for each other.
        frame.emplace(m_frameLock);
        lock.emplace(&m_slotLock);
    }
    // A recall that met the frame before is applied before this one samples.
    if (m_placementsPending.load(std::memory_order_acquire))
        applyPlacements({});
    return m_processor->buildPackets(p);
}

// Fills one slot from its fixture; id must be inside the table. Layers come first because geometry
// and colour scales are written into them. The caller sets the device address, output index and
// saved level afterwards.
void PanelProcessor::buildSlot(uint32_t id, double number, const Fixture &fixture)
{
    FixtureCacheEntry &slot = m_slots[id];
    slot.inUse = false;
    slot.keepRgbOnUniverse = m_keepRgbOnUniverse;
    // The number is clamped before the cast, since converting a double beyond the int32 range is
    // undefined: 12.7 gives 12, 1e12 gives 2000000000 and infinity gives 0.
    slot.fixtureNumber = std::isfinite(number) ? int32_t(std::max(-2e9, std::min(2e9, number))) : 0;
    buildLayers(slot, fixture);
    updateGeometry(slot, fixture);
    updateColourScales(slot, fixture);
    slot.inUse = true;
}

void PanelProcessor::buildLayers(FixtureCacheEntry &slot, const Fixture &fixture)
{
    // A fixture whose type the library lacks keeps no layers.
    const FixtureTemplate *t = library().findTemplate(fixture.fixTypeKey);
    if (!t) {
        slot.layers.clear();
        return;
    }
    // Returns before the reset below, so a bridge gets no new layers and the slot's level and
    // output index stay as they were.
    if (t->getCategory() == FixtureTemplate::Category_BRIDGE)
        return;
    // Callers that want to keep the old level or a device link have to put them back after this
    // call.
    slot.outputIndex = -1;
    slot.level = 0xFFFF;
    slot.layers.clear();
    for (int i = 0; i < t->numLayers(); ++i) {
        LayerCacheEntry layer;
        layer.horizontalPitch = t->layerHorizontalPixelPitch(i);
        layer.verticalPitch = t->layerVerticalPixelPitch(i);
        layer.modulesAcross = int32_t(t->modulesHorizontal);
        layer.modulesDown = int32_t(t->modulesVertical);
        layer.referencePixel = t->layerFreePixelInfo(i).referencePixel;
        slot.layers.push_back(std::move(layer));
    }
    allocateLayerBuffers(slot, fixture);
}

// Sizes each layer and gives it a new pair of buffers, filled with zeros. Run it before
// updateGeometry when a pixel count changes, so that the width and the number of free positions
// agree.
void PanelProcessor::allocateLayerBuffers(FixtureCacheEntry &slot, const Fixture &fixture)
{
    const FixtureTemplate *t = library().findTemplate(fixture.fixTypeKey);
    if (!t)
        return;
    int64_t totalPixels = 0;
    for (size_t i = 0; i < slot.layers.size(); ++i) {
        LayerCacheEntry &layer = slot.layers[i];
        const QVector<QPointF> freePixels = fixture.layerPixels(int(i), &library());
        int64_t width = 0, height = 0;
        // Free pixels have no grid, so they are stored as one row: 150 of them make a layer of 150
        // by 1.
        if (!freePixels.isEmpty()) {
            width = freePixels.size();
            height = 1;
        } else {
            // A size stored on the fixture wins over the one its type gives.
            const QSize size = i < size_t(fixture.pixelSize.size()) ? fixture.pixelSize[int(i)]
                                                                    : t->layerPixelSize(int(i), std::nullopt);
            width = std::max(0, size.width());
            height = std::max(0, size.height());
        }
        // The layer is kept but emptied to 0 by 0, so layer indices still match the type. Both
        // checks matter: 40000 by 1 is below the pixel limit but would not fit the int16_t fields.
        if (width * height > kMaxLayerPixels || width > 0x7FFF || height > 0x7FFF)
            width = height = 0;
        layer.width = int16_t(width);
        layer.height = int16_t(height);
        layer.pixelBytes = uint32_t(3 * width * height);
        layer.bufferSize = layer.pixelBytes + 10;
        layer.workingBuffer = std::make_shared<std::vector<uint8_t>>(layer.pixelBytes);
        layer.previewBuffer = std::make_shared<std::vector<uint8_t>>(layer.pixelBytes);
        if (t->getCategory() == FixtureTemplate::Category_FIXTURE) {
            if (width > 0 && width <= 482) {
                // Whole rows that fit one packet. The division below then rounds height / rows up:
                // 64 by 32 gives 7 rows and (64 * 39 - 1) / 448 = 5 packets.
                const int64_t rows = 482 / width;
                layer.packetEstimate = uint16_t((width * (rows + height) - 1) / (width * rows));
            } else {
                // Rows wider than one packet: count pixels against the packet's room.
                layer.packetEstimate = uint16_t((width * height + 481) / 482);
            }
            totalPixels += width * height;
        }
    }
    if (t->getCategory() == FixtureTemplate::Category_FIXTURE) {
        if (slot.layers.size() == 1)
            slot.packetCount = slot.layers.front().packetEstimate;
        else
            slot.packetCount =
                uint16_t(std::ceil(float(totalPixels + 10 * int64_t(slot.layers.size())) / 1448.0f));
    }
}

// Recomputes where each layer lies in the frame from the capture preset, the fixture's group and
// its motion control. The slot has to be an element of m_slots, the caller holds the slot lock,
// and the layers must already be sized.
void PanelProcessor::updateGeometry(FixtureCacheEntry &slot, const Fixture &fixture)
{
    slot.split = fixture.split;
    Point motion{0, 0};
    double motionRotation = 0;
    // Without an overrides object remote control counts as enabled. When it is off, motion stays
    // at zero and the layer sits where the preset puts it.
    const bool remote = !m_overrides || m_overrides->remoteControlEnabled();
    if (remote && slot.motionControl >= 0) {
        std::array<double, 3> position{};
        bool known = false;
        // A position source set on this object replaces the archive; if it does not know the
        // control, the archive is not asked and the motion stays zero.
        if (m_motionPositions) {
            known = m_motionPositions(uint32_t(slot.motionControl), position);
        } else if (const auto control = Archive::getObject<MotionControl>(MOTION_CONTROL_ARRAY_ID, slot.motionControl)) {
            position = {control->position(MotionControl::PositionX), control->position(MotionControl::PositionY),
                        control->position(MotionControl::Rotation)};
            known = true;
        }
        if (known) {
            motion = {position[0], position[1]};
            motionRotation = position[2];
            // One bad component discards the whole motion, because a NaN would spread through the
            // rotations into each coordinate.
            if (!std::isfinite(motion.x) || !std::isfinite(motion.y) || !std::isfinite(motionRotation))
                motion = {0, 0}, motionRotation = 0;
        }
    }
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    // The id is the slot's place in the table, so passing a copy of a slot would give a
    // meaningless index.
    const uint32_t fixtureId = uint32_t(&slot - m_slots.data());
    const LayerTransformations transformations = preset ? preset->fixtureTransformations(fixtureId)
                                                        : LayerTransformations();
    const bool hasGroup = fixture.groupId != NO_OBJECT_ID;
    GroupTransformation group;
    if (hasGroup && preset)
        group = preset->groupTransformation(fixture.groupId);
    const double P = m_pixelPitch;
    // Motion turns by whole degrees, cut towards zero: 12.9 gives 12 and -12.9 gives -12. The
    // clamp keeps the cast inside the int32 range.
    const int32_t motionTurn = int32_t(std::trunc(std::max(-1e6, std::min(1e6, motionRotation))));

    for (size_t i = 0; i < slot.layers.size(); ++i) {
        LayerCacheEntry &layer = slot.layers[i];
        const LayerTransformation t =
            i < size_t(transformations.layers.size()) ? transformations.layers[int(i)] : LayerTransformation();
        Point offset{t.offset.x(), t.offset.y()};
        Point pivot{0, 0};
        int32_t G = 0, L = t.rotation;
        if (hasGroup) {
            // Dividing by the pitch turns show units into frame pixels: at a pitch of 5.21, an
            // anchor at 521 lies at pixel 100.
            pivot = {group.rotationAnchor.x() / P, group.rotationAnchor.y() / P};
            offset.x += group.offset.x();
            offset.y += group.offset.y();
            // The motion's turn goes into one angle and never both. In the group angle it swings
            // the layer about the group's anchor; in the layer angle it turns the layer on the
            // spot.
            G = group.rotation + (slot.motionViaGroup ? motionTurn : 0);
            L = t.rotation + (slot.motionViaGroup ? 0 : motionTurn);
        } else {
            L = t.rotation + (slot.motionViaGroup ? 0 : motionTurn);
        }
        offset = {offset.x / P, offset.y / P};
        // With no group turn the pivot would be subtracted and added straight back; dropping it
        // avoids the rounding that leaves behind.
        if (G == 0)
            pivot = {0, 0};
        const LayerMap map{double(G), double(L), offset, pivot, motion};
        const Point origin = map({0, 0});
        layer.originX = toFixed(origin.x);
        layer.originY = toFixed(origin.y);
        const QVector<QPointF> freePixels = fixture.layerPixels(int(i), &library());
        if (freePixels.isEmpty()) {
            // Mapping a point one pitch away and subtracting the mapped origin cancels offset and
            // motion and leaves the rotated step. With a layer pitch of 10.42, a project pitch of
            // 5.21, no turn and the origin at 0, the column step is (512, 0), two frame pixels.
            const Point column = map({layer.horizontalPitch / P, 0});
            const Point row = map({0, layer.verticalPitch / P});
            layer.columnStepX = toStep((column.x - origin.x) * 256);
            layer.columnStepY = toStep((column.y - origin.y) * 256);
            layer.rowStepX = toStep((row.x - origin.x) * 256);
            layer.rowStepY = toStep((row.y - origin.y) * 256);
            // Emptied so that a layer which had free pixels before does not keep their old
            // positions.
            layer.freeX.clear();
            layer.freeY.clear();
            layer.freeEnabled = Pylon::bitvector();
        } else {
            // Free pixels carry their own absolute positions, so the grid steps are zeroed rather
            // than left from an earlier grid.
            layer.columnStepX = layer.columnStepY = layer.rowStepX = layer.rowStepY = 0;
            const int n = freePixels.size();
            layer.freeX.assign(size_t(n), 0);
            layer.freeY.assign(size_t(n), 0);
            layer.freeEnabled = Pylon::bitvector(uint64_t(n));
            const QVector<PixelData> &flags = fixture.flexiFixInfo.pixels;
            for (int k = 0; k < n; ++k) {
                Point d{0, 0};
                // A scale factor of exactly -1 leaves d at zero, which puts each pixel of the
                // layer on its origin.
                if (t.scaleFactor != -1.0)
                    d = {t.scaleFactor * freePixels[k].x() / P, t.scaleFactor * freePixels[k].y() / P};
                // Mirrored before the map is applied, so the flip is across the layer's own
                // vertical axis and turns with it: (3, 1) becomes (-3, 1) and is rotated after
                // that.
                if (t.mirrored)
                    d.x = -d.x;
                const Point at = map(d);
                layer.freeX[size_t(k)] = toFixed(at.x);
                layer.freeY[size_t(k)] = toFixed(at.y);
                // A pixel beyond the end of the fixture's flag list counts as enabled, so an empty
                // list lights the whole layer.
                if (k >= flags.size() || flags[k].dotEnabled)
                    layer.freeEnabled.set(uint64_t(k));
            }
        }
        // The sum of both turns, including the motion's share; 30 and -120 give -90, stored as
        // 65446.
        layer.rotation = uint16_t(L + G);
        // For a grid layer the mirroring is not part of the steps above and is carried by this
        // flag alone.
        layer.mirrored = t.mirrored;
    }
}

// Combines compensation value 0, common to the three colours, with one value per colour, where
// 65535 means unscaled. Like updateGeometry it takes the fixture id from the slot's place in
// m_slots.
void PanelProcessor::updateColourScales(FixtureCacheEntry &slot, const Fixture &)
{
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    const uint32_t fixtureId = uint32_t(&slot - m_slots.data());
    const LayerTransformations t = preset ? preset->fixtureTransformations(fixtureId) : LayerTransformations();
    for (size_t i = 0; i < slot.layers.size(); ++i) {
        // Returns 32 bits so that the products below do not overflow: 65535 * 65535 still fits
        // uint32_t. A layer the preset has no entry for gets full scale.
        auto e = [&](int k) -> uint32_t {
            return i < size_t(t.layers.size()) ? t.edgeCompensation(k, int(i)) : 0xFFFF;
        };
        LayerCacheEntry &layer = slot.layers[i];
        // Dividing by 65535 keeps full scale exact: 65535 with 65535 gives 65535, and 32768 with
        // 65535 gives 32768.
        layer.redScale = uint16_t(e(0) * e(1) / 65535);
        layer.greenScale = uint16_t(e(0) * e(2) / 65535);
        layer.blueScale = uint16_t(e(0) * e(3) / 65535);
    }
}

void PanelProcessor::onColourControlsChanged(const Archive::ArrayChangeSignal &)
{
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    if (!m_slots.empty())
        bindColourControls();
}

void PanelProcessor::onGroupsChanged(const Archive::ArrayChangeSignal &)
{
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    if (m_slots.empty())
        return;
    // Group membership can decide which controls reach a fixture, so both kinds of binding are
    // redone.
    bindColourControls();
    bindMotionControls();
}

void PanelProcessor::onMotionControlsChanged(const Archive::ArrayChangeSignal &)
{
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    if (!m_slots.empty())
        bindMotionControls();
}

// Each change maps an object id to its fixture number now and before, with infinity standing for
// "not in the directory". That gives three cases: added, removed and renumbered. An id that is
// infinite on both sides is ignored.
void PanelProcessor::onFixtureDirectoryChanged(const Archive::DirectoryChangeSignal &change)
{
    if (!change.changes)
        return;
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    if (m_slots.empty())
        return;
    bool added = false;
    bool removed = false;
    for (const auto &entry : *change.changes) {
        if (entry.first < 0 || uint32_t(entry.first) >= m_slots.size())
            continue;
        const uint32_t id = uint32_t(entry.first);
        const double now = entry.second.first;
        const double before = entry.second.second;
        FixtureCacheEntry &slot = m_slots[id];
        if (!std::isinf(now) && std::isinf(before)) {
            const auto fixture = fixtureObject(id);
            if (!fixture)
                continue;
            buildSlot(id, now, *fixture);
            // buildSlot has just marked the slot in use; it is taken out again until its device
            // address and output index are filled in.
            slot.inUse = false;
            if (const auto online = Archive::getObject<OnlineFixture>(ONLINE_FIXTURE_ARRAY_ID, id))
                if (const auto node = Archive::getObject<Node>(NODE_ARRAY_ID, online->nodeId)) {
                    slot.deviceAddress = node->address;
                    slot.outputIndex = outputIndexOf(*online);
                }
            slot.inUse = true;
            publish(id);
            added = true;
        } else if (std::isinf(now) && !std::isinf(before)) {
            // The layers stay in the slot, but it no longer counts as in use and publish() stores
            // an empty copy. Clearing the bindings keeps the next fixture with this id from
            // starting out with them.
            slot.inUse = false;
            slot.motionControl = -1;
            slot.geometryDirty = false;
            slot.controlKind = PanelProcessing::NoControl;
            publish(id);
            removed = true;
        } else if (!std::isinf(now)) {
            // A new number changes neither geometry nor bindings, so the slot is not published
            // again.
            slot.fixtureNumber = int32_t(std::max(-2e9, std::min(2e9, now)));
        }
    }
    // A fixture added or removed may belong to a controlled group.
    if (added)
        bindColourControls();
    if (added || removed)
        bindMotionControls();
    if (added)
        postEvent(VideoEvent::GeometryOrMotionValuesChanged);
}

// Handles edits to existing fixtures; additions and removals are skipped here and arrive through
// onFixtureDirectoryChanged.
void PanelProcessor::onFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    if (!change.changes)
        return;
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    bool resized = false;
    for (const auto &item : *change.changes) {
        if (item.first >= m_slots.size())
            continue;
        const auto before = Archive::objectCast<Fixture>(item.second.oldObject);
        const auto after = Archive::objectCast<Fixture>(item.second.newObject);
        if (!before || !after || before.isDeleted() || after.isDeleted())
            continue;
        FixtureCacheEntry &slot = m_slots[item.first];
        const QVector<PixelData> &a = before->flexiFixInfo.pixels;
        const QVector<PixelData> &b = after->flexiFixInfo.pixels;
        // Split Layers changes the fixture alone: its layers then light on their own.
        if (a == b && before->pixelSize == after->pixelSize && before->split == after->split)
            continue;
        // New buffers are needed only when a pixel count or size changed. Switching single pixels
        // on or off, or Split Layers, needs just the geometry below.
        if (a.size() != b.size() || before->pixelSize != after->pixelSize) {
            allocateLayerBuffers(slot, *after);
            resized = true;
        }
        updateGeometry(slot, *after);
        updateColourScales(slot, *after);
        publish(uint32_t(item.first));
    }
    // Segment sizes, footprints and universes follow the pixel counts.
    if (resized && !m_slots.empty())
        bindColourControls();
}

void PanelProcessor::onOnlineFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    if (!change.changes)
        return;
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    for (const auto &item : *change.changes) {
        if (item.first >= m_slots.size())
            continue;
        FixtureCacheEntry &slot = m_slots[item.first];
        const auto before = Archive::objectCast<OnlineFixture>(item.second.oldObject);
        const auto after = Archive::objectCast<OnlineFixture>(item.second.newObject);
        const bool hadLink = before && !before.isDeleted();
        const bool hasLink = after && !after.isDeleted();
        if (hadLink && !hasLink) {
            // The device address is left as it was; the output index of -1 alone marks the lost
            // link.
            slot.outputIndex = -1;
            continue;
        }
        if (!hasLink)
            continue;
        // If the node is not in the archive, the slot keeps its previous address and output index.
        if (const auto node = Archive::getObject<Node>(NODE_ARRAY_ID, after->nodeId)) {
            slot.deviceAddress = node->address;
            slot.outputIndex = outputIndexOf(*after);
        }
    }
}

// Compares the preset before and after to find the fixtures whose placement differs, then applies
// them at once or leaves them for the next frame, so that a recall never makes the GUI wait for a
// frame being sent.
void PanelProcessor::onCapturePresetChanged(const Archive::ObjectChangeSignal &change)
{
    const auto before = Archive::objectCast<CapturePreset>(change.oldObject);
    const auto after = Archive::objectCast<CapturePreset>(change.newObject);
    if (!before || !after || before.isDeleted() || after.isDeleted() || !before->getSetupProperties()
        || !after->getSetupProperties())
        return;
    // Which slots in use is the GUI thread's own to change (only its handlers build or drop
    // slots): it reads that without the slot lock.
    std::set<uint32_t> changed;
    for (uint32_t id = 0; id < m_slots.size(); ++id) {
        if (!m_slots[id].inUse)
            continue;
        if (after->hasFixtureTransformation(id)
            && (!before->hasFixtureTransformation(id)
                || !(before->fixtureTransformations(id).layers == after->fixtureTransformations(id).layers)))
            changed.insert(id);
        const auto fixture = fixtureObject(id);
        // A group's placement moves each of its members, so a fixture is marked even when its own
        // transformation is unchanged.
        if (fixture && fixture->groupId != NO_OBJECT_ID && after->hasGroupTransformation(fixture->groupId)) {
            const GroupTransformation a = before->groupTransformation(fixture->groupId);
            const GroupTransformation b = after->groupTransformation(fixture->groupId);
            if (!before->hasGroupTransformation(fixture->groupId) || a.offset != b.offset
                || !fuzzyEqual(a.rotationAnchor, b.rotationAnchor)
                || a.rotation != b.rotation)
                changed.insert(id);
        }
    }
    if (changed.empty())
        return;
    // A frame holds the slot lock while it sends: the recall does not wait for it, the next
    // frame applies it. With no frame running, none starts until the placements are applied.
    std::unique_lock<std::mutex> frame(m_frameLock, std::try_to_lock);
    // The ids are added before the flag is raised. The release store pairs with the acquire load
    // in processFrame, which skips m_pendingLock while nothing is waiting.
    if (!frame.owns_lock()) {
        std::lock_guard<std::mutex> pending(m_pendingLock);
        m_pendingPlacements.insert(changed.begin(), changed.end());
        m_placementsPending.store(true, std::memory_order_release);
        return;
    }
    // The frame lock is still held here, so no frame can slip in between, and the slot lock
    // follows it in the same order as in processFrame.
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    applyPlacements(std::move(changed));
}

// Expects the slot lock to be held. Anything still pending is merged into ids, so a direct call
// also settles earlier recalls; processFrame passes an empty set and takes just those.
void PanelProcessor::applyPlacements(std::set<uint32_t> ids)
{
    {
        std::lock_guard<std::mutex> pending(m_pendingLock);
        ids.insert(m_pendingPlacements.begin(), m_pendingPlacements.end());
        m_pendingPlacements.clear();
        m_placementsPending.store(false, std::memory_order_relaxed);
    }
    // Each slot takes the working preset as it is now, which holds every recall made so far.
    bool applied = false;
    // An id may have waited while its fixture was removed or the table was cleared, so it is
    // checked again here.
    for (uint32_t id : ids) {
        if (id >= m_slots.size() || !m_slots[id].inUse)
            continue;
        if (const auto fixture = fixtureObject(id)) {
            updateGeometry(m_slots[id], *fixture);
            updateColourScales(m_slots[id], *fixture);
            publish(id);
            applied = true;
        }
    }
    // One event covers the whole batch, however many slots changed.
    if (applied)
        postEvent(VideoEvent::GeometryOrMotionValuesChanged);
}

void PanelProcessor::onProjectPropertiesChanged(const Archive::ObjectChangeSignal &change)
{
    const auto before = Archive::objectCast<ProjectProperties>(change.oldObject);
    const auto after = Archive::objectCast<ProjectProperties>(change.newObject);
    if (!before || !after || before.isDeleted() || after.isDeleted())
        return;
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    // A new pixel pitch is used from the next updateGeometry of a slot; no geometry is recomputed
    // here. The universe setting affects the colour bindings, hence the rebinding below.
    readProjectValues();
    if (before->dmxUniverseBoundaryBehaviour != after->dmxUniverseBoundaryBehaviour && !m_slots.empty())
        bindColourControls();
}

// updateGeometry ignores motion controls while remote control is off, so switching it either way
// moves the bound fixtures and the slots in use are recomputed.
void PanelProcessor::onRemoteControlEnabledChanged()
{
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    for (uint32_t id = 0; id < m_slots.size(); ++id)
        if (m_slots[id].inUse)
            if (const auto fixture = fixtureObject(id)) {
                updateGeometry(m_slots[id], *fixture);
                updateColourScales(m_slots[id], *fixture);
                publish(id);
            }
}

// Returns true when the slot's geometry was recomputed. The lock is recursive, so a thread that
// already holds it in processFrame can come through here.
bool PanelProcessor::refreshMovedFixture(FixtureCacheEntry &slot, const std::bitset<50> &changedMotion)
{
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    // The range is checked first because bitset::test throws for an index of 50 or more, and -1
    // means that no control is bound.
    const bool moved = slot.motionControl >= 0 && slot.motionControl < 50 && changedMotion.test(size_t(slot.motionControl));
    if (!moved && !slot.geometryDirty)
        return false;
    // When the fixture cannot be read, geometryDirty stays set, so a dirty slot is tried again at
    // the next check.
    const auto fixture = fixtureObject(uint32_t(&slot - m_slots.data()));
    if (!fixture)
        return false;
    slot.geometryDirty = false;
    // Motion does not enter the colour scales, so they are left alone here.
    updateGeometry(slot, *fixture);
    publish(uint32_t(&slot - m_slots.data()));
    return true;
}

// Reads the published copy and not the slot, so the GUI does not wait for the slot lock a frame
// holds.
bool PanelProcessor::isSlotActive(uint32_t slot) const
{
    std::lock_guard<std::mutex> lock(m_publishedLock);
    return slot < m_published.size() && m_published[slot].inUse;
}

// Pixels are not part of the published copy, so this takes the slot lock and may wait for a
// running frame. An unknown slot or layer gives an empty vector, as does a layer of no pixels.
std::vector<uint8_t> PanelProcessor::moduleImage(uint32_t slot, uint32_t layer) const
{
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    if (slot >= m_slots.size() || !m_slots[slot].inUse || layer >= m_slots[slot].layers.size()
        || !m_slots[slot].layers[layer].previewBuffer)
        return {};
    // A copy: the pair of buffers is exchanged by the video thread, which then writes this one.
    return *m_slots[slot].layers[layer].previewBuffer;
}

// Gives geometry without pixels: both buffer pointers in out are null because publish() dropped
// them. When it returns false, out is left untouched.
bool PanelProcessor::moduleLayer(uint32_t slot, uint32_t layer, LayerCacheEntry &out) const
{
    std::lock_guard<std::mutex> lock(m_publishedLock);
    if (slot >= m_published.size() || !m_published[slot].inUse || layer >= m_published[slot].layers.size())
        return false;
    out = m_published[slot].layers[layer];
    return true;
}

// The level outlasts buildSlots while the slot is in use, but building a fixture into the slot
// through a directory change sets it back to 0xFFFF.
void PanelProcessor::setSlotLevel(uint32_t slot, uint16_t level)
{
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    if (slot < m_slots.size())
        m_slots[slot].level = level;
}

// The layers are copied but their buffers are shared pointers, so the copy refers to the same
// pixels the video thread goes on writing. An index past the table gives a default slot, not in
// use.
FixtureCacheEntry PanelProcessor::slotCopy(uint32_t slot) const
{
    Pylon::RecursiveMutexLocker lock(&m_slotLock);
    return slot < m_slots.size() ? m_slots[slot] : FixtureCacheEntry();
}
