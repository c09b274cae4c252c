#include "network_comms/controller/association_controller.h"

#include "network_comms/controller/node_controller.h"
#include "network_comms/controller/node_text.h"

#include "pylon_core/log/log.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>

using ShowObjects::Fixture;
using ShowObjects::Node;

namespace {

AssociationController* g_associationController = nullptr;
constexpr int kFlushDelay = 100;
// How soon fixtures waiting for devices still being found look again.
constexpr int kFindingRecheckMs = 250;
constexpr uint32_t kNoNumber = 0xFFFFFFFFu;

// A fixture number as the table's key; none for a number that is not finite or out of range.
std::optional<uint32_t> fixtureKey(double number)
{
    if (!std::isfinite(number) || number < 0 || number >= 4294967295.0)
        return std::nullopt;
    return uint32_t(number);
}

Archive::TypedObjectPtr<Node> nodeObject(int32_t nodeId)
{
    return nodeId < 0 ? Archive::TypedObjectPtr<Node>()
                      : Archive::getObject<Node>(ShowObjects::NODE_ARRAY_ID, nodeId);
}

Archive::TypedObjectPtr<ShowObjects::FixtureDirectory> fixtureDirectory()
{
    return Archive::getObject<ShowObjects::FixtureDirectory>(0, ShowObjects::FixtureDirectoryId);
}

// The controller's clock; still without a controller.
uint64_t controllerNow()
{
    const NodeController* controller = NodeController::instance();
    return controller ? controller->now() : 0;
}

// The serial number as text: up to its first zero byte.
QByteArray serialText(const Node& node)
{
    const QByteArray serial = node.featureValue(1, true);
    const int end = serial.indexOf('\0');
    return end < 0 ? serial : serial.left(end);
}

void logDevice(const char* text, uint32_t number, const QByteArray& serial = QByteArray())
{
    QString line = QCoreApplication::translate("AssociationController", text).arg(number);
    if (line.contains(QLatin1String("%2")))
        line = line.arg(serial.isEmpty() ? QStringLiteral("???") : QString::fromLatin1(serial));
    Pylon::logPrint(Pylon::LogNetworkInfo, "%s", line.toLatin1().constData());
}

} // namespace

AssociationController::AssociationController(uint64_t outputCount, uint64_t maxPixelsPerOutput,
                                             uint64_t maxDevicesPerOutput)
    : m_outputCount(outputCount), m_maxPixelsPerOutput(maxPixelsPerOutput), m_maxDevicesPerOutput(maxDevicesPerOutput),
      m_flushTimer(new QTimer(this)), m_ownDeviceTimer(new QTimer(this)), m_findingTimer(new QTimer(this))
{
    m_findingTimer->setSingleShot(true);
    connect(m_findingTimer, &QTimer::timeout, this, &AssociationController::onOwnDeviceWaitOver);
    resetOutputCounters();
    m_flushTimer->setSingleShot(true);
    connect(m_flushTimer, &QTimer::timeout, this, &AssociationController::publishOnlineFixtures);
    m_ownDeviceTimer->setSingleShot(true);
    connect(m_ownDeviceTimer, &QTimer::timeout, this, &AssociationController::onOwnDeviceWaitOver);
}

AssociationController* AssociationController::createInstance(uint64_t outputCount, uint64_t maxPixelsPerOutput,
                                                             uint64_t maxDevicesPerOutput)
{
    if (!g_associationController)
        g_associationController = new AssociationController(outputCount, maxPixelsPerOutput, maxDevicesPerOutput);
    return g_associationController;
}

AssociationController* AssociationController::instance()
{
    return g_associationController;
}

void AssociationController::destroyInstance()
{
    delete g_associationController;
    g_associationController = nullptr;
}

void AssociationController::resetOutputCounters()
{
    // The counts stay within what the outputs can take; more outputs than that are not counted.
    const size_t outputs = size_t(std::min<uint64_t>(m_outputCount, 4096));
    m_outputPixels.assign(outputs, 0);
    m_outputDevices.assign(outputs, 0);
}

uint64_t& AssociationController::pixelsOf(int32_t output)
{
    m_spare = 0;
    return output >= 0 && size_t(output) < m_outputPixels.size() ? m_outputPixels[size_t(output)] : m_spare;
}

uint64_t& AssociationController::devicesOf(int32_t output)
{
    m_spare = 0;
    return output >= 0 && size_t(output) < m_outputDevices.size() ? m_outputDevices[size_t(output)] : m_spare;
}

uint64_t AssociationController::outputPixelCount(uint64_t output) const
{
    return output < m_outputPixels.size() ? m_outputPixels[size_t(output)] : 0;
}

uint32_t AssociationController::numberKey(const Node& node, bool includePending)
{
    // A number written again to a device whose read back brought its old one keeps the device on
    // the fixture of that number until it is taken or given up: the fixture keeps its device
    // while the write goes again.
    const auto again = node.pendingFeatureValues.find(0);
    const bool writtenAgain = again != node.pendingFeatureValues.end() && again->second.writtenAgain;
    return node.featureUInt16(includePending || writtenAgain); // 0xFFFFFFFF without a 2-byte number
}

bool AssociationController::fits(const Node& node, int32_t fixtureId) const
{
    return fitsRun(node, fixtureId, std::nullopt);
}

bool AssociationController::fitsRun(const Node& node, int32_t fixtureId, std::optional<int64_t> runLength) const
{
    if (node.statusFlags & Node::Flag_JOINED_ELSEWHERE)
        return false;
    const auto fixture = Archive::getObject<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixtureId);
    if (!fixture || fixture->fixTypeKey != node.typeKey)
        return false;
    const int64_t run = runLength ? *runLength : int64_t(fixture->flexiFixInfo.pixels.size());
    const FixtureTemplate* type = FixtureLibrary::instance().findTemplate(fixture->fixTypeKey);
    const auto layerSize = [&](int layer) -> QSize {
        // A flexible run is as long as its pixel list, which its count feature (often its
        // width feature too) reports: the size it was created with is not kept up with it.
        if (layer == 0 && !fixture->flexiFixInfo.pixels.isEmpty() && type
            && type->layerShape(0) == FixtureTemplate::Shape_FLEXIBLE)
            return QSize(int(std::min<int64_t>(run, INT32_MAX)), 1);
        if (layer < fixture->pixelSize.size())
            return fixture->pixelSize[layer];
        if (type && layer < type->layers.size())
            return QSize(type->layers[layer].horizontalPixels, type->layers[layer].verticalPixels);
        return QSize();
    };
    for (int layer = 0; layer < int(node.layerCount); ++layer) {
        const uint32_t width = node.layerWidthValue(layer);
        const uint32_t height = node.layerHeightValue(layer);
        const QSize size = layerSize(layer);
        if (width != 0 && int64_t(width) != size.width())
            return false;
        if (height != 0 && int64_t(height) != size.height())
            return false;
    }
    const uint32_t pixels = node.featureInt(node.flexiblePixelQuantityFeatureId);
    return pixels == 0 || int64_t(pixels) == run;
}

bool AssociationController::mayTake(const Node& node, int32_t fixtureId) const
{
    if (!m_heldElsewhere.count(node.address))
        return true;
    // A fixture that never had a device of its own takes one its holder let go (a backup
    // taking the wall its main let go).
    const auto own = m_ownDevices.find(fixtureId);
    if (own == m_ownDevices.end() || own->second.address == node.address)
        return true;
    // Else only by the operator's word: a device taken over names this controller.
    const NodeController* controller = NodeController::instance();
    return controller && controller->holds(NodeAddress(node.address));
}

Archive::TypedObjectPtr<Node> AssociationController::ownDeviceOf(int32_t fixtureId, const Entry& entry,
                                                                 int32_t excluded) const
{
    const auto own = m_ownDevices.find(fixtureId);
    if (own == m_ownDevices.end())
        return {};
    for (int32_t candidate : entry.candidates) {
        if (candidate == excluded)
            continue;
        const Archive::TypedObjectPtr<Node> node = nodeObject(candidate);
        if (node && node->address == own->second.address)
            return node;
    }
    return {};
}

bool AssociationController::waitingForOwnDevice(int32_t fixtureId, const Entry& entry, int32_t excluded)
{
    const auto own = m_ownDevices.find(fixtureId);
    if (own == m_ownDevices.end())
        return false;
    if (ownDeviceOf(fixtureId, entry, excluded)) {
        own->second.missing = false;
        return false;
    }
    // A moment's dropout of the fixture's own device is waited out: another device of the
    // number (another wall's, numbered the same) is not taken in its place meanwhile.
    const uint64_t now = controllerNow();
    if (!own->second.missing) {
        own->second.missing = true;
        own->second.missingSince = now;
    }
    const uint64_t waited = now - own->second.missingSince;
    if (waited >= NodeController::kOfflineMs)
        return false;
    const int left = int(NodeController::kOfflineMs - waited);
    if (!m_ownDeviceTimer->isActive() || m_ownDeviceTimer->remainingTime() > left)
        m_ownDeviceTimer->start(left);
    return true;
}

bool AssociationController::ownUnitNamed(int32_t fixtureId) const
{
    const auto own = m_ownDevices.find(fixtureId);
    return own != m_ownDevices.end() && m_namedUnits.count(NodeAddress(own->second.address).mac());
}

void AssociationController::onOwnDeviceWaitOver()
{
    for (auto& item : m_table) {
        Entry& entry = item.second;
        if (entry.fixtureId != -1 && entry.nodeId == -1)
            tryAssociate(entry.fixtureId, entry, -1);
    }
}

void AssociationController::noteHeldElsewhere(const Node& node)
{
    if (!(node.statusFlags & Node::Flag_JOINED_ELSEWHERE))
        return;
    m_heldElsewhere.insert(node.address);
    if (m_ranOn.count(node.address))
        m_devicesTakenFromUs = true;
}

bool AssociationController::writePixelCount(const Node& node, int32_t fixtureId, bool force) const
{
    const uint8_t feature = node.flexiblePixelQuantityFeatureId;
    NodeController* controller = NodeController::instance();
    if (!controller || feature == 255 || (node.statusFlags & Node::Flag_JOINED_ELSEWHERE))
        return false;
    const auto fixture = Archive::getObject<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixtureId);
    if (!fixture || fixture->fixTypeKey != node.typeKey || fixture->flexiFixInfo.pixels.isEmpty())
        return false;
    const uint32_t count = uint32_t(fixture->flexiFixInfo.pixels.size());
    if (!force && node.featureInt(feature) == count)
        return false;
    // The count goes out in the width the device type declares for it; a device refuses a value
    // of another width, and a count the width cannot carry would arrive as its low bytes.
    const FixtureTemplate* type = FixtureLibrary::instance().findTemplate(node.typeKey);
    const int width = type ? type->feature(feature).encodeByteCount : 0;
    if ((width != 1 && width != 2 && width != 4) || (width < 4 && (count >> (8 * width)) != 0))
        return false;
    // Not kept as the device's pending value: the run counts as its new size once it reports it.
    return controller->writeFeature(NodeAddress(node.address), feature,
                                    FixtureFeature::encodeValue(width, int32_t(count)), true, force, false);
}

void AssociationController::writePixelCounts(int32_t fixtureId, const Entry& entry, int32_t excluded) const
{
    const Archive::TypedObjectPtr<Node> node =
        entry.nodeId != -1 ? nodeObject(entry.nodeId) : ownDeviceOf(fixtureId, entry, excluded);
    if (node)
        writePixelCount(*node, fixtureId, false);
}

bool AssociationController::sendPixelCount(int32_t nodeId) const
{
    const Archive::TypedObjectPtr<Node> node = nodeObject(nodeId);
    if (!node)
        return false;
    const auto it = m_table.find(numberKey(*node, false));
    if (it == m_table.end() || it->second.fixtureId == -1)
        return false;
    // Only to the fixture's device: another device of the number is some other show's.
    const Entry& entry = it->second;
    const Archive::TypedObjectPtr<Node> own = ownDeviceOf(entry.fixtureId, entry, -1);
    return (entry.nodeId == nodeId || (entry.nodeId == -1 && own && own->objectId() == nodeId))
        && writePixelCount(*node, entry.fixtureId, true);
}

void AssociationController::tryAssociate(int32_t fixtureId, Entry& entry, int32_t excluded)
{
    if (entry.candidates.empty() || fixtureId < 0
        || !Archive::getObject<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixtureId))
        return;
    if (entry.nodeId == -1 && waitingForOwnDevice(fixtureId, entry, excluded))
        return;
    // The fixture's own run that reports another count is told the fixture's: it fits once it
    // reports it.
    writePixelCounts(fixtureId, entry, excluded);
    if (entry.nodeId != -1)
        return;
    const std::vector<Archive::TypedObjectPtr<Node>> fitting = fittingDevices(fixtureId, entry, excluded);
    // The device the fixture can tell apart: its own (driven earlier in this run), else the one
    // the operator named.
    Archive::TypedObjectPtr<Node> taken;
    const auto own = m_ownDevices.find(fixtureId);
    for (const auto& node : fitting)
        if (own != m_ownDevices.end() && node->address == own->second.address)
            taken = node;
    if (!taken) {
        for (const auto& node : fitting) {
            if (!m_chosen.count(node->address))
                continue;
            if (taken) {
                taken = {}; // the operator named two: neither
                break;
            }
            taken = node;
        }
    }
    if (!taken && fitting.size() == 1) {
        // Another controller's device this controller holds now was taken over by the operator.
        const NodeController* controller = NodeController::instance();
        const uint64_t address = fitting.front()->address;
        if (m_heldElsewhere.count(address) && controller && controller->holds(NodeAddress(address)))
            taken = fitting.front();
    }
    if (!taken && own != m_ownDevices.end()) {
        // The unit the fixture ran on is the show's, named or taken as the only fit: a device of
        // another unit (a twin wall's) is offered while its own is gone, never taken unasked.
        const MacAddress ownUnit = NodeAddress(own->second.address).mac();
        if (std::any_of(fitting.begin(), fitting.end(),
                        [&](const auto& node) { return NodeAddress(node->address).mac() != ownUnit; })) {
            setWaiting(fixtureId, fitting);
            return;
        }
    }
    if (!taken && ownUnitNamed(fixtureId)) {
        // The operator named the unit of the fixture's own device: the fixture waits for that
        // unit, whatever made the device leave (a restart past the offline time, another
        // controller's take). A device elsewhere that fits is offered, never taken unasked.
        setWaiting(fixtureId, fitting);
        return;
    }
    if (!taken && fitting.size() == 1 && m_devicesTakenFromUs) {
        // Another controller took devices from this one: what fits now may be the wall that
        // controller's operator let go or is about to name. Offered, not taken unasked.
        setWaiting(fixtureId, fitting);
        return;
    }
    if (!taken && fitting.size() == 1) {
        // Once the operator named units for the show, a waiting fixture's one device left on a
        // unit not named may be the wall another controller's operator is naming: it is offered.
        if (m_waiting.count(fixtureId) && !m_namedUnits.empty()
            && !m_namedUnits.count(NodeAddress(fitting.front()->address).mac())) {
            setWaiting(fixtureId, fitting);
            return;
        }
        // Nor while another device of its unit, its number changed, may yet come to fit alike:
        // devices of one unit that fit alike are taken only when one is named, whichever number
        // is read first.
        if (stillFindingDevices(fitting.front().get()))
            return;
        taken = fitting.front();
    }
    if (taken) {
        setWaiting(fixtureId, {});
        setDeviceOnline(*taken, entry);
        return;
    }
    // No device fits and the fixture's own is not there: a free run of another count may be a
    // spare or another wall's, so it is given the fixture's count only by the operator's word.
    if (fitting.empty() && !ownDeviceOf(fixtureId, entry, excluded)) {
        const std::vector<OtherCount> others = otherCountDevices(fixtureId, entry, excluded);
        if (!others.empty()) {
            // The fixture waits where the operator sees it until the device reports the count and
            // fits: a count that could not leave, or was lost on its way, is named again.
            if (writeChosenCount(fixtureId, others) || !stillFindingDevices())
                setWaitingForCount(fixtureId, others);
            return;
        }
    }
    // Two devices with this number fit: neither is taken until the operator says which.
    setWaiting(fixtureId, fitting.size() >= 2 ? fitting : std::vector<Archive::TypedObjectPtr<Node>>());
}

std::vector<AssociationController::OtherCount> AssociationController::otherCountDevices(int32_t fixtureId,
                                                                                       const Entry& entry,
                                                                                       int32_t excluded) const
{
    std::vector<OtherCount> others;
    const auto fixture = Archive::getObject<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixtureId);
    if (!fixture || fixture->flexiFixInfo.pixels.isEmpty())
        return others;
    const int64_t count = fixture->flexiFixInfo.pixels.size();
    for (int32_t candidate : entry.candidates) {
        const Archive::TypedObjectPtr<Node> node = nodeObject(candidate);
        if (candidate == excluded || !node || node->flexiblePixelQuantityFeatureId == 255)
            continue;
        const uint32_t pixels = node->featureInt(node->flexiblePixelQuantityFeatureId);
        if (pixels != 0 && int64_t(pixels) != count && mayTake(*node, fixtureId) && fitsRun(*node, fixtureId, pixels))
            others.push_back({node, pixels});
    }
    return others;
}

bool AssociationController::writeChosenCount(int32_t fixtureId, const std::vector<OtherCount>& devices) const
{
    const OtherCount* chosen = nullptr;
    for (const OtherCount& device : devices) {
        if (!m_chosen.count(device.node->address))
            continue;
        if (chosen)
            return false; // the operator named two: neither
        chosen = &device;
    }
    if (!chosen)
        return false;
    // The operator named this device: the write may leave for it though nobody holds it yet.
    const NodeController::OperatorWord word(NodeController::instance(), NodeAddress(chosen->node->address));
    return writePixelCount(*chosen->node, fixtureId, false);
}

std::vector<Archive::TypedObjectPtr<Node>> AssociationController::fittingDevices(int32_t fixtureId, const Entry& entry,
                                                                                 int32_t excluded) const
{
    std::vector<Archive::TypedObjectPtr<Node>> fitting;
    for (int32_t candidate : entry.candidates) {
        if (candidate == excluded)
            continue;
        const Archive::TypedObjectPtr<Node> node = nodeObject(candidate);
        if (node && mayTake(*node, fixtureId) && fits(*node, fixtureId))
            fitting.push_back(node);
    }
    return fitting;
}

bool AssociationController::stillWaiting(Wait& wait)
{
    const uint64_t now = controllerNow();
    // A wait nobody looked at for the offline time is over: devices found later are waited for
    // anew, not measured from an earlier wait that ended unseen.
    if (!wait.asked || now - wait.askedAt >= NodeController::kOfflineMs)
        wait.since = now;
    wait.asked = true;
    wait.askedAt = now;
    // A device that never answers its read holds nothing up for longer than the offline time.
    if (now - wait.since >= NodeController::kOfflineMs)
        return false;
    if (!m_findingTimer->isActive())
        m_findingTimer->start(kFindingRecheckMs);
    return true;
}

bool AssociationController::stillFindingDevices(const Node* beside)
{
    const NodeController* controller = NodeController::instance();
    if (!controller)
        return false;
    if (!controller->findingDevices())
        m_finding = Wait();
    else if (stillWaiting(m_finding))
        return true;
    if (!beside)
        return false;
    const auto key = std::make_pair(NodeAddress(beside->address).mac(), beside->typeKey);
    if (!controller->numberChangingBeside(NodeAddress(beside->address), beside->typeKey)) {
        m_numberChanging.erase(key);
        return false;
    }
    return stillWaiting(m_numberChanging[key]);
}

void AssociationController::setWaiting(int32_t fixtureId, const std::vector<Archive::TypedObjectPtr<Node>>& fitting)
{
    if (fitting.empty()) {
        m_saidWaiting.erase(fixtureId);
        if (m_waiting.erase(fixtureId))
            emit waitingChanged();
        return;
    }
    // Each unit once; where several of its devices fit, their addresses with it.
    QStringList units;
    std::map<QString, QStringList> addressesOnUnit;
    for (const auto& node : fitting) {
        const QString unit = QString::fromLatin1(macText(NodeAddress(node->address).mac()));
        if (!addressesOnUnit.count(unit))
            units << unit;
        addressesOnUnit[unit] << QString::number(NodeAddress(node->address).firstIndex());
    }
    for (QString& unit : units) {
        const QStringList& addresses = addressesOnUnit[unit];
        if (addresses.size() > 1)
            unit = QCoreApplication::translate("AssociationController", "%1 (addresses %2)")
                       .arg(unit, addresses.join(QStringLiteral(", ")));
    }
    const char* text = fitting.size() == 1
        ? QT_TRANSLATE_NOOP("AssociationController", "Fixture %1 waits: the device on unit %2 fits it, a unit not "
                                                     "named for the show; Take Over names the unit to take")
        : units.size() == 1
        ? QT_TRANSLATE_NOOP("AssociationController", "Fixture %1 waits: devices on unit %2 fit it alike; Take Over "
                                                     "names the device to take")
        : QT_TRANSLATE_NOOP("AssociationController", "Fixture %1 waits: devices on units %2 fit it alike; Take Over "
                                                     "names the unit to take");
    const QString line = QCoreApplication::translate("AssociationController", text)
                             .arg(numberKey(*fitting.front(), false))
                             .arg(units.join(QStringLiteral(", ")));
    // Said again when the devices it waits for change (a second device of one unit comes): the
    // operator then names a device, not a unit.
    const bool newlyWaiting = m_waiting.insert(fixtureId).second;
    QString& said = m_saidWaiting[fixtureId];
    if (!newlyWaiting && said == line)
        return;
    said = line;
    Pylon::logPrint(Pylon::LogNetworkWarning, "%s", line.toLatin1().constData());
    emit waitingChanged();
}

void AssociationController::setWaitingForCount(int32_t fixtureId, const std::vector<OtherCount>& devices)
{
    const auto fixture = Archive::getObject<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixtureId);
    QStringList units, counts;
    for (const OtherCount& device : devices) {
        units << QString::fromLatin1(macText(NodeAddress(device.node->address).mac()));
        counts << QString::number(device.pixels);
    }
    const char* text = devices.size() == 1
        ? QT_TRANSLATE_NOOP("AssociationController", "Fixture %1 waits: the device on unit %2 runs %3 pixels, the "
                                                     "fixture %4; Take Over names the unit to take")
        : QT_TRANSLATE_NOOP("AssociationController", "Fixture %1 waits: the devices on units %2 run %3 pixels, the "
                                                     "fixture %4; Take Over names the unit to take");
    const QString line = QCoreApplication::translate("AssociationController", text)
                             .arg(numberKey(*devices.front().node, false))
                             .arg(units.join(QStringLiteral(", ")), counts.join(QStringLiteral(", ")))
                             .arg(fixture ? fixture->flexiFixInfo.pixels.size() : 0);
    // Said again when what it waits for changes (another run comes, the fixture's count is
    // changed): the operator may name any of the runs.
    const bool newlyWaiting = m_waiting.insert(fixtureId).second;
    QString& said = m_saidWaiting[fixtureId];
    if (!newlyWaiting && said == line)
        return;
    said = line;
    Pylon::logPrint(Pylon::LogNetworkWarning, "%s", line.toLatin1().constData());
    emit waitingChanged();
}

std::vector<AssociationController::Waiting> AssociationController::waitingForTheOperator() const
{
    std::vector<Waiting> waiting;
    for (const auto& [number, entry] : m_table) {
        if (entry.fixtureId == -1 || entry.nodeId != -1 || !m_waiting.count(entry.fixtureId))
            continue;
        Waiting fixture{entry.fixtureId, number, {}, 0, {}};
        for (const auto& node : fittingDevices(entry.fixtureId, entry, -1))
            fixture.devices.push_back(node->address);
        if (fixture.devices.empty()) {
            const auto run = Archive::getObject<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, entry.fixtureId);
            for (const OtherCount& other : otherCountDevices(entry.fixtureId, entry, -1)) {
                fixture.devices.push_back(other.node->address);
                fixture.counts[other.node->address] = other.pixels;
            }
            fixture.pixels = run ? uint32_t(run->flexiFixInfo.pixels.size()) : 0;
        }
        std::sort(fixture.devices.begin(), fixture.devices.end());
        // One device is offered where the operator named units and it is on none of them, where
        // it is not on the unit the fixture ran on, and after another controller took devices
        // from this one.
        const bool unnamed = fixture.devices.size() == 1
            && (!m_namedUnits.empty() || m_ownDevices.count(entry.fixtureId) || m_devicesTakenFromUs);
        if (fixture.devices.size() >= 2 || !fixture.counts.empty() || unnamed)
            waiting.push_back(std::move(fixture));
    }
    return waiting;
}

void AssociationController::takeUnit(const MacAddress& unit)
{
    m_namedUnits.insert(unit);
    for (auto& [number, entry] : m_table) {
        if (entry.fixtureId == -1 || entry.nodeId != -1 || !m_waiting.count(entry.fixtureId))
            continue;
        std::vector<uint64_t> onUnit;
        for (const auto& node : fittingDevices(entry.fixtureId, entry, -1))
            if (NodeAddress(node->address).mac() == unit)
                onUnit.push_back(node->address);
        for (const OtherCount& other : otherCountDevices(entry.fixtureId, entry, -1))
            if (NodeAddress(other.node->address).mac() == unit)
                onUnit.push_back(other.node->address);
        if (onUnit.size() > 1) {
            // Naming the unit names none of them: the operator names the device.
            QStringList addresses;
            for (const uint64_t address : onUnit)
                addresses << QString::number(NodeAddress(address).firstIndex());
            const QString line =
                QCoreApplication::translate("AssociationController",
                                            "Fixture %1 waits: unit %2 holds devices at addresses %3 that fit it "
                                            "alike; Take Over names the device to take")
                    .arg(number)
                    .arg(QString::fromLatin1(macText(unit)), addresses.join(QStringLiteral(", ")));
            Pylon::logPrint(Pylon::LogNetworkWarning, "%s", line.toLatin1().constData());
            continue;
        }
        m_chosen.insert(onUnit.begin(), onUnit.end());
        tryAssociate(entry.fixtureId, entry, -1);
    }
}

void AssociationController::nameDevice(uint64_t address, uint16_t number)
{
    // It replaces any device the operator named before for that number.
    const auto entry = m_table.find(number);
    if (entry != m_table.end())
        for (const int32_t candidate : entry->second.candidates)
            if (const Archive::TypedObjectPtr<Node> node = nodeObject(candidate))
                m_chosen.erase(node->address);
    m_chosen.insert(address);
}

void AssociationController::takeDevice(uint64_t address)
{
    m_namedUnits.insert(NodeAddress(address).mac());
    for (auto& [number, entry] : m_table) {
        if (entry.fixtureId == -1 || entry.nodeId != -1 || !m_waiting.count(entry.fixtureId))
            continue;
        std::vector<uint64_t> candidates;
        for (const auto& node : fittingDevices(entry.fixtureId, entry, -1))
            candidates.push_back(node->address);
        for (const OtherCount& other : otherCountDevices(entry.fixtureId, entry, -1))
            candidates.push_back(other.node->address);
        if (std::find(candidates.begin(), candidates.end(), address) == candidates.end())
            continue;
        // The device named replaces any other of this fixture's the operator named before.
        for (const uint64_t candidate : candidates)
            m_chosen.erase(candidate);
        m_chosen.insert(address);
        tryAssociate(entry.fixtureId, entry, -1);
        return;
    }
}

void AssociationController::setDeviceOnline(const Node& node, Entry& entry)
{
    if (entry.nodeId != -1)
        return;
    const int32_t output = node.adapterOrdinal;
    const uint64_t total = node.totalPixels();
    uint64_t& pixels = pixelsOf(output);
    uint64_t& devices = devicesOf(output);
    if (devices + 1 > m_maxDevicesPerOutput || total > m_maxPixelsPerOutput || pixels > m_maxPixelsPerOutput - total)
        return;
    pixels += total;
    devices += 1;
    // Named by the number it holds.
    logDevice(QT_TRANSLATE_NOOP("AssociationController", "Device %1 (S/N %2) online"), node.featureUInt16(false),
              serialText(node));
    entry.nodeId = node.objectId();
    m_ownDevices[entry.fixtureId] = {node.address, false, 0};
    m_ranOn.insert(node.address);
    NodeController* controller = NodeController::instance();
    if (controller && controller->joinNode(NodeAddress(node.address)))
        recordPending(entry.fixtureId, node.objectId(), output);
}

void AssociationController::setDeviceOffline(const Node& node, Entry& entry)
{
    if (entry.nodeId == -1)
        return;
    const int32_t output = node.adapterOrdinal;
    uint64_t& pixels = pixelsOf(output);
    pixels -= std::min(pixels, node.totalPixels());
    uint64_t& devices = devicesOf(output);
    devices -= std::min<uint64_t>(devices, 1);
    logDevice(QT_TRANSLATE_NOOP("AssociationController", "Device %1 offline"), node.featureUInt16(false));
    if (NodeController* controller = NodeController::instance())
        controller->unjoinNode(NodeAddress(node.address));
    recordPending(entry.fixtureId, -1, 0);
    entry.nodeId = -1;
}

void AssociationController::recordPending(int32_t fixtureId, int32_t nodeId, int32_t outputIndex)
{
    if (fixtureId < 0)
        return;
    m_pending[fixtureId] = {nodeId, outputIndex};
    if (!m_flushTimer->isActive())
        m_flushTimer->start(kFlushDelay);
}

void AssociationController::addCandidate(const Node& node)
{
    Entry& entry = m_table[numberKey(node, false)];
    entry.candidates.insert(node.objectId());
    if (entry.fixtureId != -1 && entry.nodeId == -1)
        tryAssociate(entry.fixtureId, entry, -1);
}

void AssociationController::removeCandidate(const Node& node)
{
    const auto it = m_table.find(numberKey(node, false));
    if (it == m_table.end())
        return;
    Entry& entry = it->second;
    if (entry.nodeId == node.objectId())
        setDeviceOffline(node, entry);
    entry.candidates.erase(node.objectId());
    if (entry.candidates.empty() && entry.fixtureId == -1)
        m_table.erase(it);
    else if (entry.fixtureId != -1)
        tryAssociate(entry.fixtureId, entry, -1);
}

void AssociationController::onNodesChanged(const Archive::ArrayChangeSignal& change)
{
    if (!change.changes)
        return;
    for (const auto& item : *change.changes) {
        const auto now = Archive::objectCast<Node>(item.second.newObject);
        const auto before = Archive::objectCast<Node>(item.second.oldObject);
        if (now)
            noteHeldElsewhere(*now);
        if (now && !before) {
            addCandidate(*now);
        } else if (!now && before) {
            removeCandidate(*before);
        } else if (now && before) {
            if (numberKey(*now, false) != numberKey(*before, false)) {
                removeCandidate(*before);
                addCandidate(*now);
                continue;
            }
            const auto found = m_table.find(numberKey(*now, true));
            if (now->totalPixels() != before->totalPixels()) {
                if (found == m_table.end())
                    continue;
                if (found->second.nodeId == now->objectId())
                    setDeviceOffline(*before, found->second);
                if (found->second.fixtureId != -1)
                    tryAssociate(found->second.fixtureId, found->second, -1);
            } else if (now->adapterOrdinal != before->adapterOrdinal) {
                if (found == m_table.end() || found->second.nodeId != now->objectId())
                    continue;
                Entry& entry = found->second;
                const uint64_t total = now->totalPixels();
                uint64_t& oldPixels = pixelsOf(before->adapterOrdinal);
                oldPixels -= std::min(oldPixels, total);
                uint64_t& oldDevices = devicesOf(before->adapterOrdinal);
                oldDevices -= std::min<uint64_t>(oldDevices, 1);
                uint64_t& pixels = pixelsOf(now->adapterOrdinal);
                uint64_t& devices = devicesOf(now->adapterOrdinal);
                if (devices + 1 <= m_maxDevicesPerOutput && total <= m_maxPixelsPerOutput
                    && pixels <= m_maxPixelsPerOutput - total) {
                    pixels += total;
                    devices += 1;
                    recordPending(entry.fixtureId, now->objectId(), now->adapterOrdinal);
                } else {
                    if (NodeController* controller = NodeController::instance())
                        controller->unjoinNode(NodeAddress(now->address));
                    recordPending(entry.fixtureId, -1, 0);
                    entry.nodeId = -1;
                }
            } else if ((before->statusFlags & Node::Flag_JOINED_ELSEWHERE)
                       && !(now->statusFlags & Node::Flag_JOINED_ELSEWHERE)) {
                addCandidate(*now);
            } else if (!(before->statusFlags & Node::Flag_JOINED_ELSEWHERE)
                       && (now->statusFlags & Node::Flag_JOINED_ELSEWHERE) && found != m_table.end()
                       && found->second.fixtureId != -1 && found->second.nodeId == -1) {
                // Another controller took one of two devices that fit: the other may be taken.
                tryAssociate(found->second.fixtureId, found->second, -1);
            }
        }
    }
}

void AssociationController::onFixtureDirectoryChanged(const Archive::DirectoryChangeSignal& change)
{
    if (!change.changes)
        return;
    struct Slot
    {
        int32_t oldFixture = -1;
        int32_t newFixture = -1;
    };
    std::map<uint32_t, Slot> slots_;
    std::map<int32_t, std::optional<uint32_t>> newNumberOf;
    for (const auto& record : *change.changes) {
        const std::optional<uint32_t> newNumber = fixtureKey(record.second.first);
        const std::optional<uint32_t> oldNumber = fixtureKey(record.second.second);
        if (oldNumber)
            slots_[*oldNumber].oldFixture = record.first;
        if (newNumber)
            slots_[*newNumber].newFixture = record.first;
        newNumberOf[record.first] = newNumber;
    }
    NodeController* controller = NodeController::instance();
    for (const auto& slot : slots_) {
        Entry& entry = m_table[slot.first];
        const int32_t oldFixture = slot.second.oldFixture;
        const int32_t newFixture = slot.second.newFixture;
        if (oldFixture == -1) {
            entry.fixtureId = newFixture;
            tryAssociate(newFixture, entry, -1);
            continue;
        }
        int32_t takenOffline = -1;
        if (entry.nodeId != -1) {
            takenOffline = entry.nodeId;
            if (const Archive::TypedObjectPtr<Node> node = nodeObject(entry.nodeId)) {
                setDeviceOffline(*node, entry);
                const auto renumber = newNumberOf.find(oldFixture);
                if (controller && renumber != newNumberOf.end() && renumber->second && *renumber->second <= 0xFFFF)
                    controller->renumberNode(NodeAddress(node->address), uint16_t(*renumber->second));
            } else {
                entry.nodeId = -1;
            }
        }
        if (newFixture == -1) {
            entry.fixtureId = -1;
            if (entry.candidates.empty())
                m_table.erase(slot.first);
        } else {
            entry.fixtureId = newFixture;
            tryAssociate(newFixture, entry, takenOffline);
        }
    }
}

void AssociationController::onFixturesChanged(const Archive::ArrayChangeSignal& change)
{
    if (!change.changes)
        return;
    const auto directory = fixtureDirectory();
    if (!directory)
        return;
    for (const auto& item : *change.changes) {
        const auto now = Archive::objectCast<Fixture>(item.second.newObject);
        const auto before = Archive::objectCast<Fixture>(item.second.oldObject);
        if (!now || !before || before->flexiFixInfo.pixels.isEmpty()
            || now->flexiFixInfo.pixels.size() == before->flexiFixInfo.pixels.size())
            continue;
        const auto number = directory->reverseMap.find(int32_t(item.first));
        if (number == directory->reverseMap.end())
            continue;
        const std::optional<uint32_t> key = fixtureKey(number->second);
        if (!key)
            continue;
        const auto found = m_table.find(*key);
        if (found == m_table.end())
            continue;
        // The device leaves the fixture until it reports the new count, which is written to it
        // (and to any other run of that number and type), also while an earlier count is still
        // on its way.
        Entry& entry = found->second;
        if (entry.nodeId != -1) {
            if (const Archive::TypedObjectPtr<Node> node = nodeObject(entry.nodeId))
                setDeviceOffline(*node, entry);
        }
        tryAssociate(int32_t(item.first), entry, -1);
    }
}

void AssociationController::associateAll()
{
    Archive::ArrayIterator<Node> nodes(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
    while (nodes.next()) {
        noteHeldElsewhere(*nodes.current());
        m_table[numberKey(*nodes.current(), true)].candidates.insert(nodes.current()->objectId());
    }
    const auto directory = fixtureDirectory();
    if (!directory)
        return;
    for (const auto& number : directory->map) {
        const std::optional<uint32_t> key = fixtureKey(number.first);
        if (!key)
            continue;
        Entry& entry = m_table[*key];
        entry.fixtureId = number.second;
        tryAssociate(number.second, entry, -1);
    }
}

void AssociationController::clear()
{
    for (auto& item : m_table) {
        if (item.second.nodeId == -1)
            continue;
        if (const Archive::TypedObjectPtr<Node> node = nodeObject(item.second.nodeId))
            setDeviceOffline(*node, item.second);
        else
            recordPending(item.second.fixtureId, -1, 0);
        item.second.nodeId = -1;
    }
    m_flushTimer->stop();
    publishOnlineFixtures();
    m_table.clear();
    m_ownDevices.clear();
    m_heldElsewhere.clear();
    m_ownDeviceTimer->stop();
    m_findingTimer->stop();
    m_finding = Wait();
    m_numberChanging.clear();
    m_chosen.clear();
    m_namedUnits.clear();
    m_ranOn.clear();
    m_devicesTakenFromUs = false;
    m_saidWaiting.clear();
    if (!m_waiting.empty()) {
        m_waiting.clear();
        emit waitingChanged();
    }
    resetOutputCounters();
}

int32_t AssociationController::fixtureForNode(int32_t nodeId) const
{
    const Archive::TypedObjectPtr<Node> node = nodeObject(nodeId);
    if (!node)
        return -1;
    const auto it = m_table.find(numberKey(*node, false));
    return it != m_table.end() && it->second.nodeId == nodeId ? it->second.fixtureId : -1;
}

bool AssociationController::claims(int32_t nodeId) const
{
    if (fixtureForNode(nodeId) != -1)
        return true;
    const Archive::TypedObjectPtr<Node> node = nodeObject(nodeId);
    return node
        && std::any_of(m_ownDevices.begin(), m_ownDevices.end(),
                       [&](const auto& own) { return own.second.address == node->address; });
}

void AssociationController::refreshNow()
{
    m_flushTimer->stop();
    publishOnlineFixtures();
}

void AssociationController::publishOnlineFixtures()
{
    if (m_pending.empty())
        return;
    const uint32_t array = ShowObjects::ONLINE_FIXTURE_ARRAY_ID;
    try {
        // A fixture whose device is replaced by another (a spare under the same number) is
        // unlinked in a commit of its own before it is linked again: whatever follows devices
        // sees the old device leave and the new one come, never a link that changed under it.
        Archive::ChangeContext replaced;
        bool anyReplaced = false;
        for (const auto& item : m_pending) {
            if (item.second.nodeId == -1)
                continue;
            const auto existing = Archive::objectCast<ShowObjects::OnlineFixture>(
                Archive::getContextObject(array, item.first));
            if (existing && existing->nodeId != uint32_t(item.second.nodeId)) {
                Archive::removeObject(array, Archive::getContextObject(array, item.first));
                anyReplaced = true;
            }
        }
        if (anyReplaced)
            replaced.commit();
    } catch (const Archive::archive_exception&) {
        return; // nothing is committed; the pending changes are written next time
    }
    try {
        Archive::ChangeContext context;
        for (const auto& item : m_pending) {
            const Archive::ObjectPtr existing = Archive::getContextObject(array, item.first);
            if (item.second.nodeId == -1) {
                if (existing)
                    Archive::removeObject(array, existing);
                continue;
            }
            if (existing) {
                const auto online = Archive::objectCast<ShowObjects::OnlineFixture>(
                    Archive::modifyObject(array, uint32_t(item.first)));
                if (online) {
                    online->nodeId = uint32_t(item.second.nodeId);
                    online->associationValue = uint32_t(item.second.outputIndex);
                }
                continue;
            }
            auto online = std::make_unique<ShowObjects::OnlineFixture>();
            online->nodeId = uint32_t(item.second.nodeId);
            online->associationValue = uint32_t(item.second.outputIndex);
            Archive::addObject(array, item.first, Archive::ObjectPtr(std::move(online)));
        }
        m_pending.clear();
        context.commit();
    } catch (const Archive::archive_exception&) {
        // Nothing of this flush is committed; the pending changes are written next time.
    }
}
