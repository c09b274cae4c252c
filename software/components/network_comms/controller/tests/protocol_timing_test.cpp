// The device protocol under timing. A unit of a bridge and two panels stands behind the fake
// links, its device side written here from the protocol tables: what the controller sends
// reaches it only when a step lets it, in order (or is lost), and its statuses and answers
// reach the controller only when a step lets them. Each row is one interleaving; after it the
// wire runs freely until nothing is left to send, and the controller holds what the unit holds,
// with nothing pending.
#include "controller_fixture.h"

#include <QCoreApplication>

#include <algorithm>
#include <deque>
#include <map>

namespace ControllerTest {
// Named apart: the unity build shares unnamed namespaces between test files.
namespace ProtocolTimingTest {
namespace {

using ShowObjects::Node;

constexpr uint8_t kFeatureReadRequest = 16;
constexpr uint8_t kFeatureWrite = 18;
constexpr uint8_t kBrightness = 10;
constexpr uint8_t kPixels = 22; // the flexible pixel count: layer 0 is that many pixels by 1
constexpr uint16_t kFirstAcknowledged = 6;

uint32_t be(const uint8_t* p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

// The unit's side of the wire.
class WireUnit
{
public:
    struct Device
    {
        std::map<uint8_t, QByteArray> features;
        // Features it holds that its type does not declare: answered when read, never compared.
        std::map<uint8_t, QByteArray> lacks;
        uint64_t flags = 0; // features it asks to be read, ids 0..63
        MacAddress owner{}; // the controller that joined it
    };

    explicit WireUnit(uint16_t firstNumber = kFirstAcknowledged) : m_firstNumber(firstNumber) { restart(); }

    // Back to what it held when switched on, numbering its writes from 0 (at the start from the
    // number it was made with).
    void restart()
    {
        devices.clear();
        Device bridge;
        bridge.features[0] = QByteArray(2, '\0');
        devices[0] = bridge;
        for (uint8_t index : {1, 2}) {
            Device d;
            d.features = {{0, QByteArray("\0", 1) + char(index)}, {1, "S00" + QByteArray::number(index)},
                          {2, QByteArray(4, '\0')}, {kBrightness, "\x01"}, {20, "\x08"}, {21, QByteArray(1, '\0')},
                          {kPixels, "\x08"}};
            devices[index] = d;
        }
        lastSequence = started ? 0 : m_firstNumber;
        started = true;
    }

    // What the controller sent on any link reaches the unit's side of the wire.
    void collect(std::map<int, std::shared_ptr<FakeNodeLink>>& links)
    {
        for (auto& link : links)
            for (FakeNodeLink::Sent& sent : link.second->take())
                if (sent.destination == kUnit)
                    toUnit.push_back(std::move(sent.message));
    }
    // The last frame of `type` on its way to the unit is lost.
    void lose(uint8_t type)
    {
        for (auto it = toUnit.rbegin(); it != toUnit.rend(); ++it)
            if (it->size() > 5 && (*it)[5] == type) {
                toUnit.erase(std::next(it).base());
                return;
            }
        ADD_FAILURE() << "no frame of type " << int(type) << " to lose";
    }
    // The last frame of `type` on its way to the unit takes another, slower way; or a copy of it
    // does, the frame itself going on.
    void slow(uint8_t type, bool copy)
    {
        for (auto it = toUnit.rbegin(); it != toUnit.rend(); ++it)
            if (it->size() > 5 && (*it)[5] == type) {
                lateToUnit.push_back(*it);
                if (!copy)
                    toUnit.erase(std::next(it).base());
                return;
            }
        ADD_FAILURE() << "no frame of type " << int(type) << " to send another way";
    }
    // What took the slower way reaches the unit, which takes it as any frame.
    void takeLate()
    {
        toUnit.insert(toUnit.end(), lateToUnit.begin(), lateToUnit.end());
        lateToUnit.clear();
        take();
    }
    // The unit takes what reached it, in order.
    void take()
    {
        while (!toUnit.empty()) {
            const std::vector<uint8_t> m = std::move(toUnit.front());
            toUnit.pop_front();
            handle(m);
        }
    }
    // A status of the bridge and both panels, on its way to the controller.
    std::vector<uint8_t> status() const
    {
        std::vector<Entry> entries;
        for (const auto& [index, d] : devices) {
            Entry e;
            e.type = index == 0 ? kBridgeType : kPanelType;
            e.mask = d.flags;
            e.owner = d.owner;
            e.sequence = lastSequence;
            entries.push_back(e);
        }
        return statusMessage(0, entries);
    }
    void report()
    {
        toController.push_back(status());
        readsSinceReport = 0;
    }
    // A change made at the device: it asks to be read.
    void set(uint8_t device, uint8_t feature, const QByteArray& value)
    {
        devices[device].features[feature] = value;
        devices[device].flags |= uint64_t(1) << feature;
    }
    // A change made at the device that it does not ask to be read.
    void setQuietly(uint8_t device, uint8_t feature, const QByteArray& value) { devices[device].features[feature] = value; }
    // The same for a feature the device's type does not declare.
    void setUndeclared(uint8_t device, uint8_t feature, const QByteArray& value)
    {
        devices[device].lacks[feature] = value;
        devices[device].flags |= uint64_t(1) << feature;
    }
    // Another controller's write to the unit is taken, under that controller's number: the unit
    // reports it from now on.
    void takeOthersWrite(uint16_t number) { lastSequence = number; }

    std::map<uint8_t, Device> devices;
    uint16_t lastSequence = 0;
    bool flagsWrites = false; // a feature a write changes asks to be read, as one the device changes
    int readsSinceReport = 0; // read requests taken since its last status
    std::deque<std::vector<uint8_t>> toUnit;
    std::deque<std::vector<uint8_t>> lateToUnit; // frames to it taking another, slower way
    std::deque<std::vector<uint8_t>> toController;
    std::deque<std::vector<uint8_t>> late; // frames taking another, slower way

private:
    void handle(const std::vector<uint8_t>& m)
    {
        if (m.size() < 8 || be(m.data() + 6, 2) > m.size())
            return;
        const uint8_t first = m[1], last = m[2];
        const size_t length = be(m.data() + 6, 2);
        switch (m[5]) {
        case 3: // Poll
            report();
            break;
        case 5: // Join
        case 6: // Unjoin
            for (auto& [index, d] : devices)
                if (index >= first && index <= last)
                    d.owner = m[5] == 5 ? kOwnMac : MacAddress{};
            break;
        case 16: { // FeatureReadRequest: ids 0..63, little-endian from byte 8
            ++readsSinceReport;
            uint64_t mask = 0;
            for (int b = 0; b < 8; ++b)
                mask |= uint64_t(m[8 + size_t(b)]) << (8 * b);
            for (auto& [index, d] : devices) {
                if (index < first || index > last)
                    continue;
                std::map<uint8_t, QByteArray> held = d.features;
                held.insert(d.lacks.begin(), d.lacks.end());
                std::vector<std::pair<uint8_t, QByteArray>> records;
                for (const auto& [id, value] : held)
                    if (id < 64 && (mask >> id & 1))
                        records.emplace_back(id, value);
                d.flags &= ~mask;
                toController.push_back(featureResponse(index, records));
            }
            break;
        }
        case 18: { // FeatureWrite: sequence, then records
            for (auto& [index, d] : devices) {
                if (index < first || index > last)
                    continue;
                for (size_t at = 10; at < length;) {
                    const auto f = d.features.find(m[at]);
                    if (f == d.features.end() || at + 1 + size_t(f->second.size()) > length)
                        break;
                    f->second = QByteArray(reinterpret_cast<const char*>(m.data() + at + 1), f->second.size());
                    if (flagsWrites && f->first < 64)
                        d.flags |= uint64_t(1) << f->first;
                    at += 1 + size_t(f->second.size());
                }
            }
            lastSequence = uint16_t(be(m.data() + 8, 2));
            break;
        }
        default:
            break;
        }
    }

    uint16_t m_firstNumber;
    bool started = false;
};

enum class Op {
    DeviceSets, // the device changes feature f to value (and asks to be read)
    Reports,    // the unit sends its status
    ReportsLate, // a copy of its status goes another way (a second adapter) and comes late
    AnswerHeld, // its last answer on the way goes another way and comes late
    AnswerCopied, // a copy of its last answer on the way goes another way and comes late
    DeviceSetsUndeclared, // as DeviceSets, for a feature the device's type does not declare
    OthersWrite, // another controller's write is taken under number n
    TimePasses, // n ms pass on the controller's clock
    ResendsGo,  // the controller's resend timer runs (its delay passed)
    ReportsThroughSecond, // the unit's status reaches the controller through its second adapter
    Agrees,     // what the controller holds as the devices' own (no write pending, no read owed) is theirs
    Delivered,  // n frames from the unit reach the controller (0: all)
    LateDelivered, // the late copies reach the controller
    ReadsGo,    // the controller's send queue runs
    Arrives,    // what the controller sent reaches the unit and is taken
    Lost,       // the last frame of type n on its way to the unit is lost
    Copied,     // a copy of the last frame of type n on its way to the unit goes another way
    Overtaken,  // the last frame of type n on its way to the unit goes another way
    SlowArrive, // what went to the unit another way reaches it and is taken
    ShowWrites, // the show writes value to feature f of device d
    Restarts,   // the unit restarts: what it held and its numbering are gone
    StateSent,  // the show answers the controller's requests for a device's state
    ShowFollows, // from now on a change of feature f the controller reads from a device is the
                 // show's for every device, as a group's control takes it: written to all once
                 // the step's messages are handled, in the order the changes came
    ReadsAtMost, // the unit took at most n read requests since its last status
    Said,        // n log lines so far say a record could not be read
    GivenUpSaid, // device d is marked as not having taken a write (n 1) or not (n 0)
    Shows,       // device d's Node shows value as feature f's (the unit's), `pending` pending (empty: none)
    NotNamed,    // no log line so far names a device by number n
    FlagsWrites, // from now on the unit flags what a write changes, as what it changes itself
    DeviceSetsQuietly, // the device changes feature f to value and does not ask to be read
    WrittenOverSaid, // n times so far a device was said written over by another controller
    OtherPolls,      // another controller's poll is heard on the device network
};

struct Step
{
    Op op;
    uint8_t device = 0;
    uint8_t feature = 0;
    QByteArray value{};
    int n = 0;
    QByteArray pending{};
};

Step sets(uint8_t device, uint8_t feature, const char* value) { return {Op::DeviceSets, device, feature, value}; }
Step writes(uint8_t device, uint8_t feature, const char* value) { return {Op::ShowWrites, device, feature, value}; }
Step delivered(int n = 0) { return {Op::Delivered, 0, 0, {}, n}; }
Step lost(uint8_t type) { return {Op::Lost, 0, 0, {}, type}; }
Step copied(uint8_t type) { return {Op::Copied, 0, 0, {}, type}; }
Step overtaken(uint8_t type) { return {Op::Overtaken, 0, 0, {}, type}; }
Step setsUndeclared(uint8_t device, uint8_t feature, const char* value)
{
    return {Op::DeviceSetsUndeclared, device, feature, value};
}
Step othersWrite(uint16_t number) { return {Op::OthersWrite, 0, 0, {}, number}; }
Step timePasses(int ms) { return {Op::TimePasses, 0, 0, {}, ms}; }
Step showFollows(uint8_t feature) { return {Op::ShowFollows, 0, feature}; }
Step readsAtMost(int n) { return {Op::ReadsAtMost, 0, 0, {}, n}; }
Step saidUnreadable(int n) { return {Op::Said, 0, 0, {}, n}; }
Step givenUpSaid(uint8_t device, bool said) { return {Op::GivenUpSaid, device, 0, {}, said ? 1 : 0}; }
Step shows(uint8_t device, uint8_t feature, QByteArray value, QByteArray pending = {})
{
    return {Op::Shows, device, feature, std::move(value), 0, std::move(pending)};
}
Step notNamed(int number) { return {Op::NotNamed, 0, 0, {}, number}; }
Step setsQuietly(uint8_t device, uint8_t feature, const char* value) { return {Op::DeviceSetsQuietly, device, feature, value}; }
Step writtenOverSaid(int n) { return {Op::WrittenOverSaid, 0, 0, {}, n}; }
// The steps repeated n times, after those before.
std::vector<Step> repeated(int n, const std::vector<Step>& steps, std::vector<Step> before = {})
{
    for (int i = 0; i < n; ++i)
        before.insert(before.end(), steps.begin(), steps.end());
    return before;
}
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const Step reports{Op::Reports};
const Step reportsLate{Op::ReportsLate};
const Step answerHeld{Op::AnswerHeld};
const Step answerCopied{Op::AnswerCopied};
const Step resendsGo{Op::ResendsGo};
const Step reportsThroughSecond{Op::ReportsThroughSecond};
const Step agrees{Op::Agrees};
const Step lateDelivered{Op::LateDelivered};
const Step readsGo{Op::ReadsGo};
const Step arrives{Op::Arrives};
const Step restarts{Op::Restarts};
const Step stateSent{Op::StateSent};
const Step slowArrive{Op::SlowArrive};
const Step flagsWrites{Op::FlagsWrites};
const Step otherPolls{Op::OtherPolls};

struct Row
{
    const char* name;
    std::vector<Step> steps;
    // What the unit holds at the end, {device, feature, value}: what the show wrote last (what it
    // held, for a write given up; what it set itself, for a change made at the device).
    std::vector<std::tuple<uint8_t, uint8_t, QByteArray>> held;
    // The number of the last write the unit applied when it is found.
    uint16_t firstNumber = kFirstAcknowledged;
    // The devices whose write the controller gave up on, said to the operator; no others.
    std::vector<uint8_t> givenUp = {};
};

// A write to device 2 is lost, then one to device 1 taken, and the read back of device 2 finds
// the old value; `times` more times it is written again at the next status and lost, a write to
// device 1 being taken after it.
std::vector<Step> lostEachTime(int times)
{
    std::vector<Step> steps{writes(2, kBrightness, "\x4d"), lost(kFeatureWrite)};
    for (int i = 0; i <= times; ++i) {
        if (i > 0)
            steps = steps + std::vector<Step>{reports, delivered(), lost(kFeatureWrite)};
        steps.push_back({Op::ShowWrites, 1, kBrightness, QByteArray(1, char(0x20 + i))});
        steps = steps + std::vector<Step>{arrives, reports, delivered(), readsGo, arrives, delivered()};
    }
    return steps;
}

// Device 2's new number 77 is lost, then a write to device 1 taken; at each status after its read
// back it is written again and lost (`takenAt`: taken that time), until given up. From its first
// read back on, device 2 shows the number it holds with 77 pending, also while the write again is
// acknowledged only through a later number; given up, it shows the number it holds alone.
std::vector<Step> numberNeverTaken(int takenAt = -1)
{
    const QByteArray held("\x00\x02", 2);
    const QByteArray wanted("\x00\x4d", 2);
    // Long after the devices were taken: what was written since is no longer read back for that.
    std::vector<Step> steps{timePasses(int(NodeController::kTakeConfirmMs) + 1000), {Op::ShowWrites, 2, 0, wanted},
                            lost(kFeatureWrite)};
    for (int i = 0; i <= int(NodeController::kWritesAgain); ++i) {
        if (i > 0) {
            steps = steps + std::vector<Step>{reports, delivered(), shows(2, 0, held, wanted)};
            if (i != takenAt)
                steps.push_back(lost(kFeatureWrite));
        }
        steps.push_back({Op::ShowWrites, 1, kBrightness, QByteArray(1, char(0x20 + i))});
        steps = steps + std::vector<Step>{arrives, reports, delivered()};
        if (i == takenAt)
            return steps + std::vector<Step>{readsGo, arrives, delivered(), shows(2, 0, wanted), givenUpSaid(2, false)};
        if (i > 0)
            steps.push_back(shows(2, 0, held, wanted));
        steps = steps + std::vector<Step>{readsGo, arrives, delivered(), shows(2, 0, held, wanted)};
    }
    // The last read back gave it up: shown as the device holds it, nothing pending.
    steps.back() = shows(2, 0, held);
    return steps + std::vector<Step>{givenUpSaid(2, true), notNamed(77)};
}

class ProtocolTiming : public ControllerFixture
{
protected:
    // The unit found and read, as at the start of a show.
    void discoverUnit()
    {
        startOn({0, 1});
        unit.report();
        runFreely(10);
        for (uint8_t index : {1, 2}) {
            ASSERT_GE(controller->nodeObjectId(device(index)), 0) << "device " << int(index) << " not registered";
            // Held by this controller, as the devices of the show's fixtures are.
            ASSERT_TRUE(controller->joinNode(device(index)));
        }
        runFreely(10);
        // What the show does when a device was written over after its take is not modelled here:
        // counted, so that a row can say it never happens.
        m_writtenOver = 0;
        QObject::connect(controller, &NodeController::writtenOverAfterTake, controller, [this] { ++m_writtenOver; });
        // What the show wants a device to hold, sent again whenever the controller asks.
        QObject::connect(controller, &NodeController::deviceNeedsState, controller, [this](int nodeId) {
            const auto n = node(nodeId);
            if (!n)
                return;
            for (const auto& [key, value] : show)
                if (NodeAddress(n->address) == device(key.first))
                    controller->writeFeature(device(key.first), key.second, value, true, true, key.second != kPixels);
        });
    }

    void deliver(std::deque<std::vector<uint8_t>>& frames, int n, int adapter)
    {
        for (int i = 0; (n == 0 || i < n) && !frames.empty(); ++i) {
            const std::vector<uint8_t> m = std::move(frames.front());
            frames.pop_front();
            receive(m, adapter);
        }
    }

    void run(const Step& step)
    {
        switch (step.op) {
        case Op::DeviceSets:
            unit.set(step.device, step.feature, step.value);
            break;
        case Op::Reports:
            unit.report();
            break;
        case Op::ReportsLate:
            unit.late.push_back(unit.status());
            break;
        case Op::AnswerHeld:
            for (auto it = unit.toController.rbegin(); it != unit.toController.rend(); ++it)
                if ((*it)[5] == 17) {
                    unit.late.push_back(std::move(*it));
                    unit.toController.erase(std::next(it).base());
                    break;
                }
            break;
        case Op::AnswerCopied:
            for (auto it = unit.toController.rbegin(); it != unit.toController.rend(); ++it)
                if ((*it)[5] == 17) {
                    unit.late.push_back(*it);
                    break;
                }
            break;
        case Op::DeviceSetsUndeclared:
            unit.setUndeclared(step.device, step.feature, step.value);
            break;
        case Op::OthersWrite:
            unit.takeOthersWrite(uint16_t(step.n));
            break;
        case Op::TimePasses:
            ticks += uint64_t(step.n);
            break;
        case Op::ResendsGo:
            ticks += 200;
            controller->onScheduledSendTimer();
            break;
        case Op::ReportsThroughSecond:
            receive(unit.status(), 1);
            break;
        case Op::Agrees:
            for (uint8_t index : {1, 2}) {
                const auto record = controller->discoveredNode(device(index));
                const auto n = node(record ? record->nodeId : -1);
                if (!n) {
                    ADD_FAILURE() << "device " << int(index) << " is gone";
                    continue;
                }
                for (const auto& [feature, value] : unit.devices[index].features) {
                    const uint64_t bit = uint64_t(1) << (feature % 64);
                    if (n->pendingFeatureValues.count(feature) || ((record->featureMask | record->readOnItsWay) & bit))
                        continue; // still to be settled by its acknowledgement or a read
                    EXPECT_EQ(n->featureValue(feature, false).toHex(), value.toHex())
                        << "device " << int(index) << " feature " << int(feature)
                        << ": held as the device's own while it holds another";
                }
            }
            break;
        case Op::Delivered:
            deliver(unit.toController, step.n, 0);
            break;
        case Op::LateDelivered:
            // Through the second adapter: the unit is reached through both, and names the
            // first as its owner.
            deliver(unit.late, 0, 1);
            break;
        case Op::ReadsGo:
            controller->onSendQueueTimer();
            break;
        case Op::Arrives:
            unit.collect(m_links);
            unit.take();
            break;
        case Op::Lost:
            unit.collect(m_links);
            unit.lose(uint8_t(step.n));
            break;
        case Op::Copied:
        case Op::Overtaken:
            unit.collect(m_links);
            unit.slow(uint8_t(step.n), step.op == Op::Copied);
            break;
        case Op::SlowArrive:
            unit.takeLate();
            break;
        case Op::ShowWrites:
            m_showWriting = true;
            show[{step.device, step.feature}] = step.value;
            // The pixel count is not kept as pending: the layer takes it once the device has it.
            controller->writeFeature(device(step.device), step.feature, step.value, true, false, step.feature != kPixels);
            m_showWriting = false;
            break;
        case Op::Restarts:
            unit.restart();
            break;
        case Op::StateSent:
            QCoreApplication::processEvents();
            break;
        case Op::ReadsAtMost:
            EXPECT_LE(unit.readsSinceReport, step.n) << "reads of the unit within one status round";
            break;
        case Op::Said:
            EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                                    [](const auto& line) { return line.second.find("cannot be read") != std::string::npos; }),
                      step.n)
                << "log lines saying a record could not be read";
            break;
        case Op::GivenUpSaid: {
            const auto n = node(controller->nodeObjectId(device(step.device)));
            EXPECT_TRUE(n && bool(n->statusFlags & Node::Flag_WRITE_NOT_TAKEN) == bool(step.n))
                << "device " << int(step.device) << (step.n ? " is not" : " is") << " marked as not taking a write";
            break;
        }
        case Op::Shows: {
            const auto n = node(controller->nodeObjectId(device(step.device)));
            ASSERT_TRUE(n) << "device " << int(step.device);
            EXPECT_EQ(n->featureValue(step.feature, false).toHex(), step.value.toHex())
                << "device " << int(step.device) << " feature " << int(step.feature) << ": not what the unit holds";
            const auto pending = n->pendingFeatureValues.find(step.feature);
            EXPECT_EQ(pending == n->pendingFeatureValues.end() ? QByteArray() : pending->second.value.toHex(),
                      step.pending.toHex())
                << "device " << int(step.device) << " feature " << int(step.feature) << ": pending";
            break;
        }
        case Op::NotNamed: {
            const std::string name = "Device " + std::to_string(step.n) + " (";
            for (const auto& line : logLines)
                EXPECT_EQ(line.second.find(name), std::string::npos) << "named by a number it never held: " << line.second;
            break;
        }
        case Op::FlagsWrites:
            unit.flagsWrites = true;
            break;
        case Op::DeviceSetsQuietly:
            unit.setQuietly(step.device, step.feature, step.value);
            break;
        case Op::WrittenOverSaid:
            EXPECT_EQ(m_writtenOver, step.n) << "devices said written over by another controller";
            EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                                    [](const auto& line) { return line.second.find("wrote over it") != std::string::npos; }),
                      step.n)
                << "log lines saying another controller wrote over a device";
            break;
        case Op::OtherPolls:
            receive(makePoll(), 0, kOtherController);
            break;
        case Op::ShowFollows: {
            const uint8_t followed = step.feature;
            const int listener = controller->addFeatureListener(
                [this, followed](int, uint8_t f, const QByteArray& old, const QByteArray& now) {
                    // The show's own writes are announced too: only a value read from a device counts.
                    if (!m_showWriting && f == followed && old != now)
                        m_followed.emplace_back(f, now);
                });
            for (uint8_t index : {1, 2})
                controller->subscribeFeatures(listener, controller->nodeObjectId(device(index)), {followed});
            break;
        }
        }
        follow();
        unit.collect(m_links);
    }

    // The show takes the changes read from the devices since the last look, each for every device.
    void follow()
    {
        const std::vector<std::pair<uint8_t, QByteArray>> changes = std::move(m_followed);
        m_followed.clear();
        m_showWriting = true;
        for (const auto& [f, value] : changes)
            for (uint8_t index : {1, 2}) {
                show[{index, f}] = value;
                controller->writeFeature(device(index), f, value, true, false, true);
            }
        m_showWriting = false;
    }

    // Devices 1 and 2 with nothing pending: no write, no read on its way or wanted, no write to
    // be judged or written again.
    bool settled() const
    {
        if (!unit.toUnit.empty() || !unit.toController.empty())
            return false;
        for (uint8_t index : {0, 1, 2}) {
            const auto record = controller->discoveredNode(device(index));
            if (!record || record->nodeId < 0 || !record->writeQueue->pending.empty() || record->featureMask != 0
                || record->readAtNextStatus != 0 || record->readOnItsWay != 0 || record->readQueued
                || !record->unconfirmed.empty())
                return false;
        }
        return true;
    }

    // The wire runs on its own: the unit takes what reaches it and reports, the controller's
    // timers run as time passes.
    void runFreely(int rounds)
    {
        for (int round = 0; round < rounds; ++round) {
            unit.collect(m_links);
            unit.take();
            unit.report();
            deliver(unit.toController, 0, 0);
            ticks += 200;
            controller->onScheduledSendTimer();
            controller->onPollQueueTimer();
            controller->onStateRetryTimer();
            controller->onSendQueueTimer();
            QCoreApplication::processEvents();
            unit.collect(m_links);
            unit.take();
            deliver(unit.toController, 0, 0);
            follow();
            if (settled())
                return;
        }
    }

    WireUnit unit;
    std::map<std::pair<uint8_t, uint8_t>, QByteArray> show;
    bool m_showWriting = false;
    int m_writtenOver = 0;
    std::vector<std::pair<uint8_t, QByteArray>> m_followed; // changes read, not yet taken by the show
};

TEST_F(ProtocolTiming, EveryInterleavingEndsWithTheControllerHoldingWhatTheUnitHolds)
{
    const Row rows[] = {
        // A device flags a feature; two statuses come before the first read is answered. The
        // show refuses the value read and writes its own back; a second answer, sent before
        // that write arrived, must not make the write count as failed.
        {"two reads and a set-back",
         {sets(1, kBrightness, "\x05"), reports, reports, delivered(), readsGo, arrives, delivered(1),
          writes(1, kBrightness, "\x01"), delivered(), arrives},
         {{1, kBrightness, "\x01"}}},
        {"a write during a status-driven read",
         {sets(1, kBrightness, "\x05"), reports, delivered(), readsGo, writes(1, kBrightness, "\x03"), arrives,
          delivered()},
         {{1, kBrightness, "\x03"}}},
        {"a write to another device of the unit",
         {sets(1, kBrightness, "\x05"), reports, reports, delivered(), readsGo, arrives, delivered(1),
          writes(1, kBrightness, "\x01"), writes(2, kBrightness, "\x07"), delivered(), arrives},
         {{1, kBrightness, "\x01"}, {2, kBrightness, "\x07"}}},
        {"the pixel count beside a feature write",
         {sets(1, kBrightness, "\x05"), reports, reports, delivered(), readsGo, arrives, delivered(1),
          writes(1, kBrightness, "\x01"), writes(1, kPixels, "\x10"), delivered(), arrives},
         {{1, kBrightness, "\x01"}, {1, kPixels, "\x10"}}},
        // The read's answer, sent before the write arrived, comes after the write's
        // acknowledgement.
        {"a read answer overtaken by the acknowledgement",
         {sets(1, kBrightness, "\x05"), reports, delivered(), readsGo, writes(1, kBrightness, "\x03"), arrives,
          answerHeld, reports, delivered(), lateDelivered},
         {{1, kBrightness, "\x03"}}},
        // The one read of a device on its way is lost: it goes again once its time is up, and a
        // write made meanwhile is not taken back by what the read brings.
        {"a read lost on the way",
         {sets(1, kBrightness, "\x05"), reports, delivered(), readsGo, lost(kFeatureReadRequest),
          writes(1, kBrightness, "\x03"), reports, delivered(), readsGo},
         {{1, kBrightness, "\x03"}}},
        // A number used again while a write of that number is still on the wire: the old one's
        // acknowledgement would count for the new one, which was lost.
        {"a reused number after a lost frame",
         {sets(1, kBrightness, "\x05"), reports, reports, delivered(), readsGo, arrives, delivered(1),
          writes(1, kBrightness, "\x02"), delivered(), writes(1, kBrightness, "\x03"), lost(kFeatureWrite), arrives},
         {{1, kBrightness, "\x03"}}},
        // After a restart the unit is sent the show's state and then read again in full; a write
        // made while that read is on its way is answered by values from before it.
        {"a restart's re-read",
         {writes(1, kBrightness, "\x04"), arrives, reports, delivered(), restarts, reports, delivered(), stateSent,
          arrives, reports, delivered(), readsGo, writes(1, kBrightness, "\x06"), arrives, delivered()},
         {{1, kBrightness, "\x06"}}},
        // A status that took a slower way (a second adapter) reports a number already passed.
        {"a late status",
         {writes(1, kBrightness, "\x02"), arrives, reports, reportsLate, delivered(), writes(1, kBrightness, "\x03"),
          arrives, reports, delivered(), lateDelivered, writes(1, kBrightness, "\x04"), lost(kFeatureWrite)},
         {{1, kBrightness, "\x04"}}},
        // The same across a restart, with numbers more than half their range from 0: the status
        // from before the restart acknowledges none of the writes sent after it (here the
        // show's state, lost on the way), and what the restarted unit takes is acknowledged.
        {"a late status from before a restart",
         {writes(1, kBrightness, "\x04"), arrives, reports, reportsLate, delivered(), restarts, reports, delivered(),
          stateSent, lost(kFeatureWrite), lateDelivered, reports, delivered()},
         {{1, kBrightness, "\x04"}},
         40000},
        // A write lost on the way and a later one taken: the unit's status acknowledges the later
        // number only, and what the lost one was for is read back. Finding the value from before
        // the write, it is written again; lost each time, it is given up and said.
        {"a lost write, then one to another device taken",
         {writes(2, kBrightness, "\x4d"), lost(kFeatureWrite), writes(1, kBrightness, "\x0b"), arrives, reports,
          delivered()},
         {{1, kBrightness, "\x0b"}, {2, kBrightness, "\x4d"}}},
        {"a lost write of the device number, then one to the same device taken",
         {{Op::ShowWrites, 1, 0, QByteArray("\0\x4d", 2)}, lost(kFeatureWrite), writes(1, kBrightness, "\x0b"), arrives,
          reports, delivered()},
         {{1, kBrightness, "\x0b"}, {1, 0, QByteArray("\0\x4d", 2)}}},
        {"a lost pixel count, then a brightness taken",
         {writes(1, kPixels, "\x10"), lost(kFeatureWrite), writes(1, kBrightness, "\x0b"), arrives, reports,
          delivered()},
         {{1, kBrightness, "\x0b"}, {1, kPixels, "\x10"}}},
        {"a lost write, written again and lost each time",
         lostEachTime(int(NodeController::kWritesAgain)),
         {{1, kBrightness, QByteArray(1, char(0x20 + NodeController::kWritesAgain))}, {2, kBrightness, "\x01"}},
         kFirstAcknowledged,
         {2}},
        // Given up, the device's next write is lost too and acknowledged through another's number:
        // it is still said until its read back brings what was written (here once written again).
        {"a write given up, then the next lost and acknowledged through a later number",
         lostEachTime(int(NodeController::kWritesAgain))
             + std::vector<Step>{givenUpSaid(2, true), writes(2, kBrightness, "\x5e"), lost(kFeatureWrite),
                                 writes(1, kBrightness, "\x30"), arrives, reports, delivered(), givenUpSaid(2, true)},
         {{1, kBrightness, "\x30"}, {2, kBrightness, "\x5e"}}},
        // What the unit changed itself between a lost write and its read back is the unit's: a
        // value the feature never held before the write, or a change flagged after the read
        // back's answer left (the write goes again only at the next status, which flags it).
        {"a lost write, then a change made at the device before its read back",
         {writes(2, kBrightness, "\x4d"), lost(kFeatureWrite), writes(1, kBrightness, "\x0b"), arrives, reports,
          delivered(), sets(2, kBrightness, "\x33"), readsGo, arrives, delivered()},
         {{1, kBrightness, "\x0b"}, {2, kBrightness, "\x33"}}},
        {"a lost write, then a change made at the device after its read back was answered",
         {writes(2, kBrightness, "\x4d"), lost(kFeatureWrite), writes(1, kBrightness, "\x0b"), arrives, reports,
          delivered(), readsGo, arrives, sets(2, kBrightness, "\x33"), delivered(), reports, delivered()},
         {{1, kBrightness, "\x0b"}, {2, kBrightness, "\x33"}}},
        // A copy of an older write comes late and the unit applies it, reporting its number: what
        // was written after it is read back and, found as it was before, written again. The same
        // for an older write overtaken by a later one on another way.
        {"a late copy of an older write applied by the unit",
         {writes(1, kBrightness, "\xa1"), copied(kFeatureWrite), arrives, writes(1, kBrightness, "\xb2"), arrives,
          reports, delivered(), timePasses(7000), slowArrive, reports, delivered()},
         {{1, kBrightness, "\xb2"}}},
        // The same on a unit that flags what a write changes: the flag of a status reporting an
        // older number of ours says only that there is a value to read, and the later write is
        // judged by its read back as on a unit without the flag.
        {"a late copy of an older write applied by a unit that flags what writes change",
         {flagsWrites, writes(1, kBrightness, "\xa1"), copied(kFeatureWrite), arrives, writes(1, kBrightness, "\xb2"),
          arrives, reports, delivered(), timePasses(7000), slowArrive, reports, delivered(), writtenOverSaid(0)},
         {{1, kBrightness, "\xb2"}}},
        {"an older write overtaken by a later one and applied after it",
         {writes(1, kBrightness, "\xa1"), overtaken(kFeatureWrite), writes(1, kBrightness, "\xb2"), arrives, reports,
          delivered(), slowArrive, reports, delivered()},
         {{1, kBrightness, "\xb2"}}},
        // Inside the take's window the device changes what was written to it, flagged or not, with
        // no write number this controller did not write: the change is the device's own, taken,
        // said of no controller, and nothing is written over it. With another controller's number
        // it is said, as that controller may not yet have seen the take.
        {"a flagged change of the device's own after a write inside the take's window",
         {writes(1, kBrightness, "\x03"), arrives, reports, delivered(), sets(1, kBrightness, "\x09"), reports,
          delivered(), readsGo, arrives, delivered(), reports, delivered(), readsGo, arrives, delivered(),
          writtenOverSaid(0)},
         {{1, kBrightness, "\x09"}}},
        // Unflagged, the change is the device's own all the same while the unit reports no number
        // but this controller's and no other controller is heard: taken, said of no controller. A
        // change after another's number, flagged or not, is said.
        {"an unflagged change before the read back inside the take's window",
         {writes(1, kBrightness, "\x03"), arrives, setsQuietly(1, kBrightness, "\x09"), reports, delivered(), readsGo,
          arrives, delivered(), writtenOverSaid(0)},
         {{1, kBrightness, "\x09"}}},
        // With another controller heard, an unflagged change may be its write numbered alike ours.
        {"an unflagged change inside the take's window with another controller polling",
         {otherPolls, writes(1, kBrightness, "\x03"), arrives, setsQuietly(1, kBrightness, "\x09"), reports, delivered(),
          readsGo, arrives, delivered(), writtenOverSaid(1)},
         {}},
        {"a flagged change after another controller's number inside the take's window",
         {writes(1, kBrightness, "\x03"), arrives, reports, delivered(), sets(1, kBrightness, "\x09"), othersWrite(40),
          reports, delivered(), readsGo, arrives, delivered(), writtenOverSaid(1)},
         {}},
        {"a flagged change on a unit that flags what writes change, inside the take's window",
         {flagsWrites, writes(1, kBrightness, "\x03"), arrives, reports, delivered(), readsGo, arrives, delivered(),
          sets(1, kBrightness, "\x09"), reports, delivered(), readsGo, arrives, delivered(), writtenOverSaid(0)},
         {{1, kBrightness, "\x09"}}},
        {"another controller's number and value after a write inside the take's window",
         {writes(1, kBrightness, "\x03"), arrives, reports, delivered(), setsQuietly(1, kBrightness, "\x09"),
          othersWrite(40), reports, delivered(), readsGo, arrives, delivered(), writtenOverSaid(1)},
         {}},
        // The same where this controller wrote nothing since the take: another's number brings
        // the devices taken of late to be read, and what it changed is said.
        {"another controller's number and value inside the take's window, nothing written since",
         {setsQuietly(1, kBrightness, "\x09"), othersWrite(40), reports, delivered(), readsGo, arrives, delivered(),
          writtenOverSaid(1)},
         {}},
        // Another controller writes the same unit (a partial Take Over) with its own numbers.
        {"another controller's lower numbers",
         {writes(1, kBrightness, "\x07"), lost(kFeatureWrite), othersWrite(2), reports, delivered(), resendsGo,
          arrives, reports, delivered()},
         {{1, kBrightness, "\x07"}}},
        {"another controller's higher numbers",
         {writes(1, kBrightness, "\x07"), lost(kFeatureWrite), othersWrite(40), reports, delivered()},
         {}},
        // The device flags a feature its type does not declare before the pixel count.
        {"a flagged feature the type lacks beside the pixel count",
         {setsUndeclared(1, 15, "\x01"), sets(1, kPixels, "\x10"), reports, delivered(), readsGo, arrives,
          delivered()},
         {}},
        // A read is lost; the show's write arrives; the device changes the value itself; the read
        // sent again answers with that change.
        {"a device change behind a resent read",
         {sets(1, kBrightness, "\x05"), reports, delivered(), readsGo, lost(kFeatureReadRequest),
          writes(1, kBrightness, "\x03"), arrives, sets(1, kBrightness, "\x09"), timePasses(1100), reports,
          delivered(), readsGo, arrives, delivered()},
         {}},
        // A copy of a read answer comes after the next read went, before that read's own answer.
        {"a duplicate read answer",
         {sets(1, kBrightness, "\x05"), reports, delivered(), readsGo, arrives, answerCopied, delivered(),
          sets(1, kBrightness, "\x09"), reports, delivered(), readsGo, arrives, lateDelivered, delivered()},
         {}},
        // The first answer of a read comes after the read went again, was answered, and went once more.
        {"a very late read answer",
         {sets(1, kBrightness, "\x05"), reports, delivered(), readsGo, arrives, answerHeld, timePasses(1100),
          sets(1, kBrightness, "\x09"), reports, delivered(), readsGo, arrives, delivered(), readsGo, arrives,
          lateDelivered, delivered()},
         {}},
        // After a restart every feature is read again, also while the show keeps writing (a
        // write pending at each status): the value the restart changed without a flag is learnt.
        {"the re-read after a restart, while writes go on",
         std::vector<Step>{sets(2, 20, "\x09"), reports, delivered(), readsGo, arrives, delivered(), restarts, reports,
                           delivered(), stateSent, arrives}
             + std::vector<Step>{writes(1, kBrightness, "\x02"), reports, delivered(), readsGo, arrives, delivered(),
                                 writes(1, kBrightness, "\x03"), reports, delivered(), readsGo, arrives, delivered(),
                                 writes(1, kBrightness, "\x04"), reports, delivered(), readsGo, arrives, delivered(),
                                 agrees},
         {{1, kBrightness, "\x04"}}},
        // Writes to both devices taken together: the unit reports the last number only, and the
        // others are read back. Before that status device 1 changes the feature itself and asks to
        // be read; the show takes what a device changes for both. Device 2's read back bringing
        // what was written is no change of the device's, and device 1's own value reaches both.
        {"a device's own change beside writes read back",
         {writes(1, kBrightness, "\x03"), writes(2, kBrightness, "\x03"), writes(2, kPixels, "\x10"), arrives,
          showFollows(kBrightness), sets(1, kBrightness, "\x09"), reports, delivered(), readsGo, arrives, delivered()},
         {{1, kBrightness, "\x09"}, {2, kBrightness, "\x09"}}},
        // The device answers its serial number (four bytes in its type) with three: the record
        // runs past the answer. It is said once and asked again once a status round, as often as
        // it comes, until the device answers it whole.
        {"a feature one byte short",
         std::vector<Step>{sets(1, 1, "S00")}
             + repeated(3, {reports, delivered(), readsGo, arrives, delivered(), readsGo, arrives, delivered(),
                            readsGo, arrives, delivered(), readsAtMost(1)})
             + std::vector<Step>{saidUnreadable(1), sets(1, 1, "S009"), reports, delivered(), readsGo, arrives,
                                 delivered()},
         {{1, 1, "S009"}}},
        // A number the unit never takes: once read back, shown as the number held with the new one
        // pending while it is written again; the device is named by the number it holds. And one
        // taken when written the second time.
        {"a number never taken", numberNeverTaken(), {{1, kBrightness, "\x26"}, {2, 0, QByteArray("\x00\x02", 2)}},
         kFirstAcknowledged, {2}},
        {"a number taken when written the second time", numberNeverTaken(2),
         {{1, kBrightness, "\x22"}, {2, 0, QByteArray("\x00\x4d", 2)}}},
        {"a status through the second adapter",
         {reportsThroughSecond, writes(1, kBrightness, "\x03"), arrives, reports, delivered()},
         {{1, kBrightness, "\x03"}}},
        // Numbers only move forward. A write is resent six times and given up; the unit took the
        // last resend, and its status saying so comes late, after the next write went and was
        // lost: it acknowledges none of the writes numbered after the one given up.
        {"six resends given up, then a late acknowledgement",
         std::vector<Step>{writes(1, kBrightness, "\x04"), lost(kFeatureWrite)}
             + repeated(5, {reports, delivered(), resendsGo, lost(kFeatureWrite)})
             + std::vector<Step>{reports, delivered(), reports, resendsGo, arrives, reportsLate, delivered(), readsGo,
                                 arrives, delivered(), writes(1, kBrightness, "\x05"), lost(kFeatureWrite),
                                 lateDelivered, agrees},
         {{1, kBrightness, "\x05"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        unit = WireUnit(row.firstNumber);
        show.clear();
        discoverUnit();
        ASSERT_TRUE(settled()) << "the unit was not read";
        for (const Step& step : row.steps)
            run(step);
        runFreely(40);
        EXPECT_TRUE(settled()) << "still pending after the wire ran freely";
        for (const auto& [index, feature, value] : row.held)
            EXPECT_EQ(unit.devices[index].features[feature].toHex(), value.toHex())
                << "device " << int(index) << " feature " << int(feature) << ": the show's write did not reach it";
        for (uint8_t index : {1, 2}) {
            const int id = controller->nodeObjectId(device(index));
            const auto n = node(id);
            ASSERT_TRUE(n) << "device " << int(index);
            for (const auto& [feature, value] : unit.devices[index].features)
                EXPECT_EQ(n->featureValue(feature, false).toHex(), value.toHex())
                    << "device " << int(index) << " feature " << int(feature);
            EXPECT_TRUE(n->pendingFeatureValues.empty()) << "device " << int(index);
            const bool givenUp = std::count(row.givenUp.begin(), row.givenUp.end(), index) != 0;
            EXPECT_EQ(bool(n->statusFlags & Node::Flag_WRITE_NOT_TAKEN), givenUp)
                << "device " << int(index) << ": a write given up on is said, and only then";
            ASSERT_FALSE(n->moduleSizes.isEmpty());
            EXPECT_EQ(n->moduleSizes[0], QSize(uint8_t(unit.devices[index].features[kPixels][0]), 1))
                << "device " << int(index) << ": the layer is not the pixel count the device runs";
        }
    }
}

// A feature a device answers one byte short, by the place of its record in the answer, as the
// unit is found and while it runs. A value has no length field: the records after the short one
// are read from the wrong bytes, a device's number among them. Nothing of such an answer is
// taken; the device is read feature by feature, so that only the short record is left out, said
// once and asked again once a status round, and taken once the device answers it whole.
TEST_F(ProtocolTiming, AnAnswerThatDoesNotWalkAsAskedIsReadAgainFeatureByFeature)
{
    using Values = std::vector<std::pair<uint8_t, QByteArray>>;
    struct ShortRow
    {
        const char* name;
        bool atStart;
        uint8_t feature; // answered short by device 1
        QByteArray shortValue;
        QByteArray whole;
        Values beside; // what else device 1 holds from the start (at start) or changes beside it (running)
    };
    const QByteArray number("\x00\x01", 2); // device 1's number all along
    const ShortRow rows[] = {
        // At start every feature of the type is asked; the device holds only the short one.
        {"alone, at start", true, 0, "\x01", number, {}},
        {"first, at start", true, 0, "\x01", number,
         {{1, "S001"}, {2, QByteArray(4, '\0')}, {kBrightness, "\x01"}, {20, "\x08"}, {21, QByteArray(1, '\0')},
          {kPixels, "\x08"}}},
        // The serial's last byte missing: the firmware's id is read as its last byte, a byte of
        // the firmware's value as the number's id.
        {"between, at start", true, 1, "S00", "S001",
         {{0, number}, {2, QByteArray(4, '\0')}, {kBrightness, "\x01"}, {20, "\x08"}, {21, QByteArray(1, '\0')},
          {kPixels, "\x08"}}},
        {"last, at start", true, kPixels, QByteArray(), "\x08",
         {{0, number}, {1, "S001"}, {2, QByteArray(4, '\0')}, {kBrightness, "\x01"}, {20, "\x08"},
          {21, QByteArray(1, '\0')}}},
        {"alone, while running", false, 1, "S00", "S009", {}},
        // The number one byte short takes the next record's id as its second byte.
        {"first, while running", false, 0, "\x07", number, {{kBrightness, "\x0a"}, {kPixels, "\x10"}}},
        // The firmware one byte short takes the brightness's id; the brightness's value is read as
        // the number's id, the pixel width's record as the number.
        {"between, while running", false, 2, "\x01\x02\x03", QByteArray("\x01\x02\x03\x04"),
         {{0, number}, {kBrightness, QByteArray(1, '\0')}, {20, "\x09"}, {21, "\x05"}}},
        {"last, while running", false, kPixels, QByteArray(), "\x0c", {{0, number}, {kBrightness, "\x06"}}},
    };
    for (const ShortRow& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        unit = WireUnit();
        show.clear();
        // Numbers of device 1 the controller held, other than its own.
        std::vector<QByteArray> wrongNumbers;
        const auto heard = [&] {
            const auto n = node(controller->nodeObjectId(device(1)));
            if (n && n->featureValue(0, false) != number)
                wrongNumbers.push_back(n->featureValue(0, false));
        };
        // One status round: the unit reports, and reads go and are answered until none is left.
        const auto statusRound = [&] {
            unit.report();
            deliver(unit.toController, 0, 0);
            QCoreApplication::processEvents();
            for (int read = 0; read < 12; ++read) {
                ticks += 10;
                controller->onSendQueueTimer();
                unit.collect(m_links);
                unit.take();
                deliver(unit.toController, 0, 0);
                heard();
            }
            return unit.readsSinceReport;
        };
        if (row.atStart) {
            unit.devices[1].features = {{row.feature, row.shortValue}};
            for (const auto& [feature, value] : row.beside)
                unit.devices[1].features[feature] = value;
            startOn({0, 1});
        } else {
            discoverUnit();
            ASSERT_TRUE(settled());
            const int listener = controller->addFeatureListener(
                [&](int, uint8_t f, const QByteArray&, const QByteArray& now) {
                    if (f == 0 && now != number)
                        wrongNumbers.push_back(now);
                });
            controller->subscribeFeatures(listener, controller->nodeObjectId(device(1)), {0});
            unit.set(1, row.feature, row.shortValue);
            for (const auto& [feature, value] : row.beside)
                unit.set(1, feature, value);
        }
        statusRound();
        for (int round = 0; round < 3; ++round)
            EXPECT_LE(statusRound(), 1) << "reads of the unit in a later status round";
        EXPECT_TRUE(wrongNumbers.empty()) << "a number taken from a misread answer: "
                                          << (wrongNumbers.empty() ? "" : wrongNumbers.front().toHex().constData());
        EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                                [](const auto& line) { return line.second.find("cannot be read") != std::string::npos; }),
                  1)
            << "log lines saying a record could not be read";
        const int id = controller->nodeObjectId(device(1));
        // Only the short record is left out: what the device holds beside it is read. A device
        // whose number cannot be read is not added until it can.
        if (row.feature == 0 && row.atStart) {
            EXPECT_LT(id, 0) << "added under a number it did not answer whole";
        } else if (const auto n = node(id)) {
            for (const auto& [feature, value] : row.beside)
                EXPECT_EQ(n->featureValue(feature, false).toHex(), value.toHex()) << "feature " << int(feature);
        } else {
            ADD_FAILURE() << "device 1 was not added";
        }

        unit.set(1, row.feature, row.whole);
        for (int round = 0; round < 3 && !settled(); ++round)
            statusRound();
        EXPECT_TRUE(settled()) << "still reading once the device answers the feature whole";
        const auto n = node(controller->nodeObjectId(device(1)));
        ASSERT_TRUE(n) << "device 1 not added once it answers whole";
        for (const auto& [feature, value] : unit.devices[1].features)
            EXPECT_EQ(n->featureValue(feature, false).toHex(), value.toHex()) << "feature " << int(feature);
        EXPECT_TRUE(wrongNumbers.empty());
        EXPECT_TRUE(bool(node(controller->nodeObjectId(device(2))))) << "device 2 beside it";
    }
}

// One joined device sends 10,000 statuses a second for 20 s of the controller's clock, each
// asking for a feature whose value it changes every 10 ms to be read; the send queue's timer
// runs every 50 ms. One read of the device is on its way at a time, each answer brings what the
// device holds as the read arrives, and nothing is left to send once the statuses stop.
TEST_F(ControllerFixture, AFloodOfStatusesKeepsOneCurrentReadOnItsWay)
{
    startOn({0});
    const int id = discover(1, Entry(), {{kBrightness, QByteArray(1, '\0')}});
    ASSERT_GE(id, 0);
    ASSERT_TRUE(controller->joinNode(device(1)));
    Entry flagging;
    flagging.owner = kOwnMac;
    flagging.mask = uint64_t(1) << kBrightness;
    const std::vector<uint8_t> flood = statusMessage(1, {flagging});
    link().take();

    const uint64_t start = ticks;
    const auto held = [&] { return QByteArray(1, char((ticks - start) / 10 % 251)); };
    size_t mostReadsAtOnce = 0;
    int reads = 0;
    int behind = 0;
    for (int tick = 0; tick < 20 * 1000 / 50; ++tick) {
        for (int i = 0; i < 500; ++i) {
            if (i % 10 == 0)
                ++ticks;
            receive(flood);
        }
        controller->onSendQueueTimer();
        const auto sent = link().take(kFeatureReadRequest);
        mostReadsAtOnce = std::max(mostReadsAtOnce, sent.size());
        reads += int(sent.size());
        for (size_t i = 0; i < sent.size(); ++i)
            receive(featureResponse(1, {{kBrightness, held()}}));
        if (node(id)->featureValue(kBrightness, false) != held())
            ++behind;
    }
    EXPECT_EQ(mostReadsAtOnce, 1u) << "reads of one device queued behind each other";
    EXPECT_GE(reads, 390) << "the device was not read while it kept asking";
    EXPECT_EQ(behind, 0) << "ticks after which the controller held an older value than the device";
    for (int tick = 0; tick < 10; ++tick)
        controller->onSendQueueTimer();
    EXPECT_EQ(link().take(kFeatureReadRequest).size(), 0u) << "reads still queued after the statuses stopped";
}

} // namespace
} // namespace ProtocolTimingTest
} // namespace ControllerTest
