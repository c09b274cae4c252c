/*
 * Simulates one thermal controller from the command line. start() builds a show in the archive,
 * opens the partner socket and starts the follower that drives the thermal manager. The session is
 * also the environment handed to that manager, so the manager's view of time, device temperatures,
 * partners and outgoing limits goes through the overrides here. Temperature commands are written
 * to the archive's nodes, and deviceTemperature() reads them back from there. Values from partners
 * arrive through the socket's sink and are merged into the manager, and its refresh signal leads
 * to the printed limits.
 */
#include "thermal_peer_session.h"

#include "edmx/edmx_common/platform/network_adapters.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "pylon_core/archive/startup/program_constants.h"

#include <QUuid>

#include <cstdio>

using namespace ShowObjects;

namespace {

// Shared by the library template and the nodes, so a panel and the device linked to it carry the
// same type key.
const FixtureTypeKey kPeerPanel{0x5A50, 1, 1, 0};

// Flushes after each line because stdout is block buffered when it goes to a pipe, and a driving
// script would otherwise wait for its answer.
void printLine(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Takes the highest byte as the first part: 0x0A000011 gives 10.0.0.17.
QString dotted(uint32_t a)
{
    return QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 255).arg((a >> 8) & 255).arg(a & 255);
}

FixtureTemplate peerPanel()
{
    FixtureTemplate t;
    t.typeKey = kPeerPanel;
    t.name = QStringLiteral("Peer Panel");
    t.shortName = QStringLiteral("Peer");
    FixtureTemplate::Layer layer;
    layer.horizontalPixels = 4;
    layer.verticalPixels = 4;
    layer.horizontalPixelPitch = 10;
    layer.verticalPixelPitch = 10;
    layer.shape = FixtureTemplate::Shape_RECTANGLE;
    t.layers.push_back(layer);
    t.maxAmbientTemperature = 60;
    t.defaultThermalThrottlingStartTemp = 45;
    return t;
}

} // namespace

ThermalPeerSession::ThermalPeerSession(const Options& options) : m_options(options), m_manager(*this)
{
    // elapsedMilliseconds() reads this clock, so it has to run before start() sets the follower
    // going.
    m_clock.start();
}

ThermalPeerSession::~ThermalPeerSession()
{
    // Both pointers are still null if start() gave up on the adapter. The follower stops first, so
    // its ticks end before the socket closes.
    if (m_follower)
        m_follower->stop();
    if (m_comms)
        m_comms->closeSocket();
}

// Scales real time since construction by the speed: at speed 10, 250 ms of real time give 1002500.
uint64_t ThermalPeerSession::elapsedMilliseconds() const
{
    // Starts well above zero, as a system clock does.
    return 1000000 + uint64_t(m_clock.elapsed()) * uint64_t(m_options.speed);
}

void ThermalPeerSession::buildShow()
{
    // The types are registered and the database created before the first object is added.
    ShowObjects::registerShowTypes();
    Archive::createDatabase(Archive::showDatabaseConfig(Pylon::currentShowSuffix()), Archive::showArrayTable());
    const FixtureTemplate panel = peerPanel();
    FixtureLibrary::instance().addShowTemplate(panel, CURRENT_SHOW_VERSION);
    Archive::ChangeContext context;
    auto settings = std::make_unique<UserThermalSettings>();
    // Without groups there is nothing to throttle separately, so an empty list selects global mode
    // even when globalMode is false.
    settings->mode = m_options.groups.empty() || m_options.globalMode ? UserThermalSettings::GlobalThrottling
                                                                      : UserThermalSettings::GroupThrottling;
    settings->setGroupFlag(0xFFFFFFFF, true);
    for (uint32_t partner : m_options.partners)
        settings->addSyncAddress(partner);
    // Runs on across the groups instead of restarting: with two groups of two panels, the second
    // group begins at 3.
    uint8_t mac = 1;
    for (const auto& [name, count] : m_options.groups) {
        Pylon::bitvector members(MAX_N_FIXTURE_OBJECTS);
        std::vector<uint32_t> fixtures;
        for (int i = 0; i < count; ++i) {
            const uint32_t fixture = Archive::addObject(
                FIXTURE_ARRAY_ID, -1, Archive::ObjectPtr(std::make_unique<Fixture>(panel, QVector<QSize>(), QUuid::createUuid())));
            auto node = std::make_unique<Node>();
            // The first panel gets 0x0200000000010101: the 48-bit MAC 02:00:00:00:00:01 shifted up
            // by 16 bits, with 0x0101 below it. The leading 02 marks a locally administered MAC.
            node->address = (uint64_t(0x020000000000) | mac++) << 16 | 0x0101;
            node->typeKey = kPeerPanel;
            // Below the template's throttling start of 45, so the panels begin cool until a
            // command heats them.
            node->temperature = 25;
            const uint32_t nodeId = Archive::addObject(NODE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(node)));
            auto link = std::make_unique<OnlineFixture>();
            link->nodeId = nodeId;
            // The link is stored at the fixture's own index, which is what ties the fixture to its
            // device.
            Archive::addObject(ONLINE_FIXTURE_ARRAY_ID, fixture, Archive::ObjectPtr(std::move(link)));
            members.set(fixture);
            fixtures.push_back(fixture);
            m_groupNodes[name].push_back(nodeId);
        }
        auto group = std::make_unique<Group>(members);
        group->name = name;
        const uint32_t groupId = Archive::addObject(GROUP_ARRAY_ID, -1, Archive::ObjectPtr(std::move(group)));
        // The group needs its members first, and its id exists only once it is added, so the
        // fixtures get their groupId in this second pass.
        for (uint32_t fixture : fixtures)
            Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, fixture))->groupId = groupId;
        settings->setGroupFlag(groupId, true);
        m_groupIds[name] = int(groupId);
    }
    // Added last because the loop above still sets a flag for each new group, and the move gives
    // the settings away.
    Archive::addObject(SINGLETON_ARRAY_ID, UserThermalSettingsId, Archive::ObjectPtr(std::move(settings)));
    context.commit();
}

bool ThermalPeerSession::start()
{
    NetworkAdapters::enumerate();
    const int adapter = NetworkAdapters::indexOfName(m_options.adapter.toStdString());
    if (adapter < 0) {
        std::fprintf(stderr, "thermal_peer: no adapter named %s\n", qPrintable(m_options.adapter));
        return false;
    }
    buildShow();
    m_comms = std::make_unique<Thermal::ProcessorCommsManager>(adapter);
    // The sink is set before the socket opens, so the first partner packet already has a receiver.
    m_comms->setPartnerSink(
        [this](uint32_t sender, const Thermal::PartnerEntries& entries) { onPartnerEntries(sender, entries); });
    m_comms->openSocket();
    m_manager.setOwnAddress(NetworkAdapters::ipv4Address(adapter));
    connect(&m_manager, &Thermal::ThermalManager::refreshedThrottleCalculations, this, &ThermalPeerSession::printLimits);
    m_follower = std::make_unique<Thermal::ThermalShowFollower>(m_manager, FixtureLibrary::instance());
    // Ticks come speed times as often, so each still spans about kTickMs of session time. The
    // lower bound of 1 covers speeds above kTickMs, where the division gives 0.
    m_follower->setTickInterval(std::max(1, Thermal::ThermalShowFollower::kTickMs / m_options.speed));
    // Printed before the follower starts, so output from its ticks comes after this line. A closed
    // socket is reported here but does not make start() fail.
    printLine(QStringLiteral("ready %1 %2").arg(dotted(NetworkAdapters::ipv4Address(adapter)),
                                                 m_comms->isOpen() ? QStringLiteral("open") : QStringLiteral("closed")));
    m_follower->start();
    return true;
}

// A blank line counts as handled. Words are split at spaces, so a group whose name contains a
// space can only be reached through "*".
bool ThermalPeerSession::command(const QString& line)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return true;
    if (words[0] == QLatin1String("temp") && words.size() == 3) {
        bool ok = false;
        const int celsius = words[2].toInt(&ok);
        // The limits are those of int8_t, the type deviceTemperature() returns.
        if (!ok || celsius < -128 || celsius > 127)
            return false;
        Archive::ChangeContext context;
        for (const auto& [name, nodes] : m_groupNodes) {
            if (words[1] != QLatin1String("*") && words[1] != name)
                continue;
            // Negative values survive the unsigned field: -5 is stored as 251 and cast back to -5
            // when read. A name that matches no group changes nothing, yet the command still
            // succeeds.
            for (uint32_t node : nodes)
                Archive::objectCast<Node>(Archive::modifyObject(NODE_ARRAY_ID, node))->temperature = uint8_t(celsius);
        }
        // Committed before the recalculation, so the manager works from the new temperatures.
        context.commit();
        m_manager.onTimer(true);
        return true;
    }
    if (words[0] == QLatin1String("recalculate")) {
        m_manager.onTimer(true);
        return true;
    }
    return false;
}

// Searches the nodes one by one for the address. When none matches, celsius is left untouched.
bool ThermalPeerSession::deviceTemperature(uint64_t address, int8_t& celsius) const
{
    for (auto it = Archive::ArrayIterator<Node>(Archive::iterate(NODE_ARRAY_ID)); it.next();) {
        if (it.current()->address == address) {
            celsius = int8_t(it.current()->temperature);
            return true;
        }
    }
    return false;
}

void ThermalPeerSession::setFixtureSlotLevel(int fixture, uint16_t level)
{
    printLine(QStringLiteral("level %1 %2").arg(fixture).arg(level));
}

void ThermalPeerSession::sendThermalValues(const Thermal::GroupLimits& limits)
{
    // Null until start() has created the socket manager; limits sent before that are dropped.
    if (m_comms)
        m_comms->sendThermalValues(limits);
}

bool ThermalPeerSession::isPartner(uint32_t address) const
{
    // Looked up on each call, so the answer follows the settings in the show and not a copy of the
    // options.
    const auto settings = Archive::getObject<UserThermalSettings>(SINGLETON_ARRAY_ID, UserThermalSettingsId);
    return settings && settings->syncIpAddresses.count(address) != 0;
}

void ThermalPeerSession::printLimits()
{
    std::map<QString, int> printed = m_groupIds;
    // Global mode replaces the named groups with a single entry, printed as "*".
    if (m_options.globalMode)
        printed = {{QStringLiteral("*"), Thermal::kGlobalGroup}};
    for (const auto& [name, id] : printed) {
        const Thermal::ThermalGroupState* state = m_manager.groupState(id);
        if (!state)
            continue;
        const std::pair<uint16_t, int> now{state->effectiveLimit, state->status};
        // The first sight of a group is always printed. After that a line appears only when the
        // effective limit or the status differs from the last one; a change in the local limit
        // alone prints nothing.
        auto [it, added] = m_printed.try_emplace(id, now);
        if (!added && it->second == now)
            continue;
        it->second = now;
        printLine(QStringLiteral("limit %1 local %2 effective %3 status %4")
                      .arg(name)
                      .arg(state->localLimit)
                      .arg(state->effectiveLimit)
                      .arg(state->status));
    }
}

void ThermalPeerSession::onPartnerEntries(uint32_t sender, const Thermal::PartnerEntries& entries)
{
    QStringList parts;
    for (const auto& [key, value] : entries)
        parts << QStringLiteral("%1=%2").arg(key.named ? key.name : QStringLiteral("*global*")).arg(value);
    // Printed before the merge, so any limit line the merge causes follows its reason.
    printLine(QStringLiteral("merge %1 %2").arg(dotted(sender), parts.join(QLatin1Char(' '))));
    m_manager.mergePartnerValues(sender, entries);
}
