/*
 * Turns the universes named by the show's controls into Art-Net and sACN subscriptions and moves
 * received data on to the video engine. Universe data takes a direct path, from a receiver's
 * callback through the engine link, while sync status is posted as events and applied to the
 * universe list on the object's own thread. Change handlers update that list first and then work
 * out the subscriptions, which are read from the archive and not from the list. Both devices are
 * stopped, resubscribed and started again under the eDMX mutex, because the video thread polls
 * them while holding it.
 */
#include "kel_app/appengine/live_control/live_controller.h"

#include "kel_app/appengine/edmx_status/edmx_status_events.h"

#include "api/video.h"
#include "edmx/artnet/artnet_device.h"
#include "edmx/artnet/artnet_receive_strategy.h"
#include "edmx/edmx_common/edmx_data_output.h"
#include "edmx/edmx_common/network_helpers.h"
#include "edmx/sacn/sacn_builder.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/log/debug_print.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>

#include <set>

using namespace ShowObjects;

namespace {

const char kSourceFile[] = "live_controller";

// Stateless forwarder to the static Video functions, so several links would all act on the same
// engine.
class VideoEngineLink : public LiveController::EngineLink
{
public:
    void addDevice(EdmxDevice *device) override { Video::addEdmxDevice(device); }
    void removeDevice(EdmxDevice *device) override { Video::removeEdmxDevice(device); }
    void lockEdmx() override { Video::lockEdmx(); }
    void unlockEdmx() override { Video::unlockEdmx(); }
    void setUniverseData(uint32_t protocol, uint16_t universe, const uint8_t *data, size_t length) override
    {
        Video::setUniverseData(protocol, universe, data, length);
    }
    bool universeState(uint32_t protocol, uint16_t universe) override { return Video::universeState(protocol, universe); }
};

// Holds the recursive eDMX mutex for a scope.
class EdmxLock
{
public:
    explicit EdmxLock(LiveController::EngineLink &engine) : m_engine(engine) { m_engine.lockEdmx(); }
    ~EdmxLock() { m_engine.unlockEdmx(); }
    // A copy would unlock the mutex a second time in its destructor, so copying is ruled out.
    EdmxLock(const EdmxLock &) = delete;
    EdmxLock &operator=(const EdmxLock &) = delete;

private:
    LiveController::EngineLink &m_engine;
};

// Adds both ends of the range: 3 to 5 inserts 3, 4 and 5. The counter is 32 bits wide so that a
// range ending at 65535 terminates; a 16-bit counter would wrap to 0 and loop forever. Universes
// shared by several controls collapse in the set.
void addRange(std::set<uint16_t> &set, uint32_t first, uint32_t last)
{
    // A last universe below the first adds nothing.
    for (uint32_t n = first; n <= last && n <= 0xFFFF; ++n)
        set.insert(uint16_t(n));
}

// A universe whose protocol is neither Art-Net nor sACN is dropped, since no receiver here could
// deliver it.
void addToProtocolSet(std::set<uint16_t> &artNet, std::set<uint16_t> &sacn, const Control::Universe &u)
{
    if (u.protocol == Control::ArtNet)
        artNet.insert(u.universe);
    else if (u.protocol == Control::sACN)
        sacn.insert(u.universe);
}

} // namespace

ArtNetNodeInfo makeArtNetNodeInfo(const QString &modelName, uint8_t majorVersion, uint8_t minorVersion)
{
    ArtNetNodeInfo info;
    // The major version goes in the high byte: 2 and 7 give 0x0207.
    info.version = uint16_t(uint16_t(majorVersion) << 8 | minorVersion);
    info.oemCode = 0x00FF;
    info.estaCode = 0x7FF0;
    info.shortName = modelName.toStdString();
    info.longName = QCoreApplication::translate("LiveController", "%1 System Controller").arg(modelName).toStdString();
    return info;
}

QString artNetVersionName(uint8_t version)
{
    switch (version) {
    case 3: return QStringLiteral("Art-Net 1-3");
    case 4: return QStringLiteral("Art-Net 4");
    default: return QString();
    }
}

std::shared_ptr<LiveController::EngineLink> LiveController::videoEngineLink()
{
    return std::make_shared<VideoEngineLink>();
}

LiveController::LiveController(const Settings &settings, std::shared_ptr<EngineLink> engine, QObject *parent)
    : QObject(parent), m_settings(settings), m_engine(std::move(engine)),
      m_universeData(std::make_unique<EdmxUniverseData>())
{
    // Pages may follow the received protocols through queued connections.
    qRegisterMetaType<ShowObjects::Control::InputStatus>();
    // Fills in the default adapter lookup, so that refreshSubscriptions() can call it without a
    // check; calling an empty std::function would throw.
    if (!m_settings.edmxAdapter)
        m_settings.edmxAdapter = &edmxAdapterIndex;
    // The query holds the engine link weakly: it doesn't extend the link's life, and once the link
    // is gone it reports the universe as not received.
    std::weak_ptr<EngineLink> link = m_engine;
    m_universeData->setReceptionQuery([link](const Universe &u) {
        const auto engine = link.lock();
        return engine && engine->universeState(u.protocol, u.universe);
    });
    connect(m_universeData.get(), &EdmxUniverseData::controlStatusChanged, this, &LiveController::controlStatusChanged);
    createArtNetReceiver();
    createSacnReceiver();
}

// The engine was given raw device pointers, so both devices must be taken out of it before they
// are destroyed.
LiveController::~LiveController()
{
    // After this the video thread polls neither device, so no callback reaches us.
    m_engine->removeDevice(m_artNet.get());
    m_engine->removeDevice(m_sacn.get());
    m_universeData.reset();
    m_sacn.reset();
    m_artNet.reset();
}

// The event must be allocated with new, because the Qt event queue takes ownership and deletes it
// after delivery in event().
void LiveController::postStatusEvent(QEvent *event)
{
    // Posted, never sent: this runs on the video thread inside a device's poll.
    QCoreApplication::postEvent(this, event);
}

void LiveController::createArtNetReceiver()
{
    ArtNetBuilder builder;
    builder.nodeInfo = m_settings.nodeInfo;
    builder.syncEnabled = true;
    // Art-Net port addresses count from 0 and show universes from 1, so port address 0 is reported
    // as universe 1. The data callback applies the same shift and refreshSubscriptions() reverses
    // it.
    builder.syncCallback = [this](uint32_t portAddress, bool active) {
        postStatusEvent(new EdmxStatusEvents::SyncActiveChange(int32_t(uint16_t(portAddress + 1)), Control::ArtNet, active));
    };
    builder.output = std::make_shared<UniverseCallbackOutput>(&LiveController::onArtNetUniverse, this);
    m_artNet = builder.build();
    if (!m_artNet)
        Pylon::fatalError("Assert: 'artnetDevice' is FALSE", __LINE__, kSourceFile);
    // Checked once here because later code uses getReceiver() without testing it for null.
    if (!m_artNet->getReceiver())
        Pylon::fatalError("Assert: 'artnetDevice->getReceiver()' is FALSE", __LINE__, kSourceFile);
    // The device joins the engine's polling with nothing subscribed; refreshSubscriptions()
    // subscribes and starts it later.
    m_engine->addDevice(m_artNet.get());
}

void LiveController::createSacnReceiver()
{
    auto receiver = std::make_unique<SacnReceiverBuilder>(
        std::make_shared<UniverseCallbackOutput>(&LiveController::onSacnUniverse, this));
    // The sync options and callbacks are set before the builder moves into the device, as the
    // local pointer is null afterwards.
    receiver->enableSync();
    receiver->setSyncActiveCallback([this](uint32_t universe, bool active) {
        postStatusEvent(new EdmxStatusEvents::SyncActiveChange(int32_t(universe), Control::sACN, active));
    });
    receiver->setSyncAddressCallback([this](uint32_t universe, uint32_t address) {
        postStatusEvent(new EdmxStatusEvents::SyncAddressChange(int32_t(universe), int32_t(address)));
    });
    receiver->setForceSyncCallback([this](uint32_t universe, bool wait) {
        postStatusEvent(new EdmxStatusEvents::ForceSyncChange(int32_t(universe), wait));
    });
    SacnDeviceBuilder builder;
    m_sacn = builder.build(std::move(receiver));
    if (!m_sacn)
        Pylon::fatalError("Assert: 'sacnDevice' is FALSE", __LINE__, kSourceFile);
    if (!m_sacn->getReceiver())
        Pylon::fatalError("Assert: 'sacnDevice->getReceiver()' is FALSE", __LINE__, kSourceFile);
    m_engine->addDevice(m_sacn.get());
}

// A static function with a context pointer, which carries the controller given to
// UniverseCallbackOutput. It runs on the video thread, so it touches nothing but the engine link
// and leaves the universe list alone.
void LiveController::onArtNetUniverse(uint32_t portAddress, const uint8_t *data, uint32_t length, void *context)
{
    auto *self = static_cast<LiveController *>(context);
    self->m_engine->setUniverseData(Control::ArtNet, uint16_t(portAddress + 1), data, length);
}

// sACN universe numbers equal the show's, so they pass through without the shift Art-Net needs.
void LiveController::onSacnUniverse(uint32_t universe, const uint8_t *data, uint32_t length, void *context)
{
    auto *self = static_cast<LiveController *>(context);
    self->m_engine->setUniverseData(Control::sACN, uint16_t(universe), data, length);
}

void LiveController::rebuild()
{
    m_universeData->refresh();
    refreshSubscriptions();
}

// Restarts the receivers even when the set of universes stays the same, unlike the fixture and
// group handlers, which compare first.
void LiveController::onColourControlsChanged(const Archive::ArrayChangeSignal &change)
{
    m_universeData->onColourControlsChanged(change);
    refreshSubscriptions();
}

void LiveController::onMotionControlsChanged(const Archive::ArrayChangeSignal &change)
{
    m_universeData->onMotionControlsChanged(change);
    refreshSubscriptions();
}

void LiveController::onFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    m_universeData->onFixturesChanged(change);
    followControlUniverses();
}

// The change details are not used: the whole universe list is read again.
void LiveController::onGroupsChanged(const Archive::ArrayChangeSignal &)
{
    m_universeData->refresh();
    followControlUniverses();
}

void LiveController::onFixtureTypesChanged()
{
    m_universeData->refresh();
    followControlUniverses();
}

void LiveController::followControlUniverses()
{
    // Pixel counts and group members move the controls' last universes; the receivers are
    // restarted only when the universes they need changed.
    const Subscriptions wanted = wantedSubscriptions();
    if (wanted.artNet != m_subscribedArtNet || wanted.sacn != m_subscribedSacn)
        refreshSubscriptions();
}

void LiveController::refresh()
{
    m_universeData->refresh();
    refreshSubscriptions();
}

// Refreshes without comparing, because the wanted universes are unchanged when only the adapter
// moves and followControlUniverses() would do nothing.
void LiveController::onEdmxAdapterChanged()
{
    refreshSubscriptions();
}

void LiveController::stop()
{
    m_universeData->clear();
    stopReceivers();
}

// Takes the lock itself, though refreshSubscriptions() already holds it, which relies on the mutex
// being recursive. The recorded lists are cleared with the receivers' subscriptions, so that they
// keep matching and a later comparison sees the difference.
void LiveController::stopReceivers()
{
    EdmxLock outer(*m_engine);
    {
        EdmxLock inner(*m_engine);
        m_artNet->stop();
        m_sacn->stop();
    }
    m_artNet->getReceiver()->unsubscribeAll();
    m_sacn->getReceiver()->unsubscribeAll();
    m_subscribedArtNet.clear();
    m_subscribedSacn.clear();
}

LiveController::Subscriptions LiveController::wantedSubscriptions() const
{
    // Sets remove duplicates between controls and give the ascending order that the limit and the
    // comparison in followControlUniverses() depend on.
    std::set<uint16_t> artNet, sacn;
    for (auto it = Archive::iterateInContext(COLOUR_CONTROL_ARRAY_ID); it.next();) {
        const auto *control = dynamic_cast<const ColourControl *>(it.current().get());
        if (!control)
            continue;
        if (control->inputProtocol == int32_t(Control::ArtNet))
            addRange(artNet, control->inputUniverse, control->lastUniverse());
        else if (control->inputProtocol == int32_t(Control::sACN))
            addRange(sacn, control->inputUniverse, control->lastUniverse());
    }
    const auto properties = Archive::objectCast<ProjectProperties>(
        Archive::getContextObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
    const auto global = Archive::objectCast<GlobalControl>(Archive::getContextObject(SINGLETON_ARRAY_ID, GlobalControlId));
    if (properties) {
        // The global control needs its universe only while it has a start address; 0 means it
        // takes no part.
        if (global && global->startAddress != 0)
            addToProtocolSet(artNet, sacn, properties->globalControl);
        // The motion-control universe is kept whatever the motion controls' own inputs.
        auto motion = Archive::iterateInContext(MOTION_CONTROL_ARRAY_ID);
        // One motion control is enough to need the shared universe, so the iterator is advanced
        // just once.
        if (motion.next())
            addToProtocolSet(artNet, sacn, properties->motionControl);
    }

    Subscriptions wanted;
    // Taken from the full sets, before universe 0 is skipped and the limit is applied, so it can
    // be true while both lists stay empty.
    wanted.any = !artNet.empty() || !sacn.empty();
    // A negative setting counts as 0; converted directly to size_t it would become a huge limit.
    const size_t limit = size_t(std::max(0, m_settings.maxControlUniverses));
    // Universe 0 is skipped because the later n - 1 would turn it into an invalid port address.
    for (uint16_t n : artNet)
        if (n != 0 && wanted.artNet.size() < limit)
            wanted.artNet.push_back(n);
    // sACN gets what Art-Net left over: with a limit of 256 and 250 Art-Net universes, the six
    // lowest sACN universes are taken.
    for (uint16_t n : sacn)
        if (n != 0 && wanted.artNet.size() + wanted.sacn.size() < limit)
            wanted.sacn.push_back(n);
    return wanted;
}

void LiveController::refreshSubscriptions()
{
    // Worked out before locking, so the video thread is not held up while the archive is read.
    const Subscriptions wanted = wantedSubscriptions();
    // Held until the end of the function, so the video thread cannot poll between the stop and the
    // new start with half the subscriptions in place.
    EdmxLock lock(*m_engine);
    stopReceivers();
    for (uint16_t n : wanted.artNet) {
        // Back from show numbering to port addresses: universe 1 subscribes port address 0.
        m_artNet->getReceiver()->subscribe(uint32_t(n - 1));
        m_subscribedArtNet.push_back(n);
    }
    for (uint16_t n : wanted.sacn) {
        m_sacn->getReceiver()->subscribe(n);
        m_subscribedSacn.push_back(n);
    }
    if (wanted.any) {
        EdmxLock again(*m_engine);
        // A missing adapter leaves the devices stopped; the next change tries again.
        const int adapter = m_settings.edmxAdapter();
        m_artNet->start(adapter);
        m_sacn->start(adapter);
    }
}

void LiveController::setArtNetVersion(uint8_t version)
{
    if (version == m_artNetVersion)
        return;
    m_artNetVersion = version;
    // Read before stopping, since it decides whether to start again. A stopped device just takes
    // the new poll reply mode and stays stopped.
    const bool started = m_artNet->isStarted();
    if (started)
        stopReceivers();
    {
        EdmxLock lock(*m_engine);
        if (version == 3)
            m_artNet->useArtPollV3(m_settings.extraAddresses);
        else
            m_artNet->useArtPollV4();
    }
    // stopReceivers() dropped the subscriptions of both protocols, so a plain start would receive
    // nothing; they are built again from the show.
    if (started)
        refreshSubscriptions();
}

void LiveController::setUniverseReceiving(const Universe &universe, bool receiving)
{
    m_universeData->setReceiving(universe, receiving);
}

void LiveController::setK2Value(uint32_t value)
{
    // Reported again while unchanged: no commit, which would tell every observer of the
    // project properties (the Remote Controls page refills its Universe Filter) of a change.
    const auto stored = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    if (stored && stored->k2ProtocolVersion == value)
        return;
    try {
        Archive::ChangeContext context;
        const auto properties =
            Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
        // Leaves without a commit when the show has no project properties to change.
        if (!properties)
            return;
        properties->k2ProtocolVersion = value;
        context.commit();
    } catch (const Archive::archive_exception &) {
        // The status value is advisory: a show that cannot take it keeps the old one.
    }
}

// The matching event type is what makes the static_cast valid. Everything else must reach
// QObject::event(), which also handles queued slot calls and deferred deletion.
bool LiveController::event(QEvent *event)
{
    if (event->type() == EdmxStatusEvents::Event::eventType()) {
        static_cast<EdmxStatusEvents::Event *>(event)->apply(*m_universeData);
        return event->isAccepted();
    }
    return QObject::event(event);
}

std::vector<uint16_t> LiveController::subscribedArtNet() const
{
    return m_subscribedArtNet;
}

std::vector<uint16_t> LiveController::subscribedSacn() const
{
    return m_subscribedSacn;
}

// True only with both devices running, so one that failed to start makes it false.
bool LiveController::receiversStarted() const
{
    return m_artNet->isStarted() && m_sacn->isStarted();
}
