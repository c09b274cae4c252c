#pragma once
// Which discovered device drives which fixture of the open show: a device belongs to the
// fixture whose number equals its node number when it fits the fixture and no other device
// of that number fits as well. Associations join the device, count against the output's
// limits and are published as OnlineFixture objects (array 13), one commit per burst.
// Several walls may share one network, each numbering its fixtures from 1: a fixture whose own
// device (the one it drove in this session) is missing waits the offline time before it takes
// another of its unit; its unit is the show's, as a unit the operator named is, so what fits on
// another unit is offered, not taken, unless this controller holds it by the operator's word
// (Take Over). A controller from which another took devices the show ran on takes no other
// device unasked; its own, let go again, it takes back. A fixture that never had a device of
// its own takes the one its holder let go (a backup taking its main's wall).
// While devices are still being found (read after their first status), a fixture without a
// device of its own waits; where two free devices fit it, it takes neither until the operator
// names the unit to take (Take Over), whatever the order they were found in; so too while the
// program runs: one fitting device waits while another of its unit and type that said it changed
// its number is still to be read, and a waiting fixture is said anew when what fits it changes.
// The device Quick Addressing gives a fixture's number is named for it. A fixture whose
// own device is on a unit the operator named waits for that unit, whatever made it leave, and
// offers what fits elsewhere. A flexible fixture
// that no device fits, whose own device is not there, is offered the free devices of its number
// and type that run another pixel count: the count is written to one only when the operator
// names its unit, for such a device may be another wall's run.
#include "network_comms/codec/node_address.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include "pylon_core/archive/archive_directory.h"
#include "pylon_core/archive/change_signals.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

class QTimer;
namespace ShowObjects {
class Fixture;
class Node;
}

class AssociationController : public QObject
{
    Q_OBJECT

public:
    static AssociationController* createInstance(uint64_t outputCount, uint64_t maxPixelsPerOutput,
                                                 uint64_t maxDevicesPerOutput);
    static AssociationController* instance();
    static void destroyInstance();

    void associateAll();
    void clear();
    void onNodesChanged(const Archive::ArrayChangeSignal& change);
    void onFixturesChanged(const Archive::ArrayChangeSignal& change);
    void onFixtureDirectoryChanged(const Archive::DirectoryChangeSignal& change);

    int32_t fixtureForNode(int32_t nodeId) const;
    // Whether a fixture of the show claims the device: it drives it, or drove it in this run.
    bool claims(int32_t nodeId) const;
    // The count of the flexible fixture the device drives written to it again, whatever it
    // reports (part of what a device that lost its state is sent); whether it was written.
    bool sendPixelCount(int32_t nodeId) const;
    uint64_t outputCount() const { return m_outputCount; }
    uint64_t outputPixelCount(uint64_t output) const;
    void refreshNow();

    // Runs the flush that the timer would run.
    void publishOnlineFixtures();
    // A fixture whose own device has been gone for the offline time may take another.
    void onOwnDeviceWaitOver();

    // A fixture that two free devices fit alike, and the devices (hardware addresses); or a
    // flexible fixture that free devices would fit but for the pixel count they run.
    struct Waiting
    {
        int32_t fixtureId = -1;
        uint32_t number = 0;
        std::vector<uint64_t> devices;
        uint32_t pixels = 0;                   // the fixture's count, where the devices run another
        std::map<uint64_t, uint32_t> counts;   // the count each of those devices runs
    };
    // The fixtures waiting for the operator's word, by number.
    std::vector<Waiting> waitingForTheOperator() const;
    // The operator's word: each waiting fixture takes the device of the unit that fits it, or
    // has its count written to that unit's device that runs another. A unit holding several
    // devices that fit one fixture alike cannot choose among them: that is said, and nothing taken.
    void takeUnit(const MacAddress& unit);
    // The operator's word naming one device: the waiting fixture it fits takes it.
    void takeDevice(uint64_t address);
    // The operator's word naming the device being given `number` for that number's fixture
    // (Quick Addressing): the fixture tells it apart from others that come to fit it.
    void nameDevice(uint64_t address, uint16_t number);

signals:
    // Fixtures began or ceased to wait for the operator's word.
    void waitingChanged();

private:
    struct Entry
    {
        int32_t fixtureId = -1;
        int32_t nodeId = -1;
        std::set<int32_t> candidates;
    };
    struct PendingOnline
    {
        int32_t nodeId = -1;
        int32_t outputIndex = 0;
    };
    // The device a fixture drove in this session, by its hardware address, and since when
    // (controller ticks) it is missing from the fixture's number.
    struct OwnDevice
    {
        uint64_t address = 0;
        bool missing = false;
        uint64_t missingSince = 0;
    };
    using Table = std::map<uint32_t, Entry>;

    AssociationController(uint64_t outputCount, uint64_t maxPixelsPerOutput, uint64_t maxDevicesPerOutput);

    static uint32_t numberKey(const ShowObjects::Node& node, bool includePending);
    bool fits(const ShowObjects::Node& node, int32_t fixtureId) const;
    // Whether the device fits the fixture were its flexible run `runLength` pixels long.
    bool fitsRun(const ShowObjects::Node& node, int32_t fixtureId, std::optional<int64_t> runLength) const;
    // A device that differs from the flexible fixture only by the pixel count it runs.
    struct OtherCount
    {
        Archive::TypedObjectPtr<ShowObjects::Node> node;
        uint32_t pixels = 0;
    };
    // The entry's devices that may be taken and run another count than the flexible fixture.
    std::vector<OtherCount> otherCountDevices(int32_t fixtureId, const Entry& entry, int32_t excluded) const;
    // The fixture's count written, by the operator's word, to the one of these the operator
    // named; whether it was written.
    bool writeChosenCount(int32_t fixtureId, const std::vector<OtherCount>& devices) const;
    // Whether the device may be taken for the fixture without the operator naming it: not one
    // another controller was seen holding, when the fixture had a device of its own.
    bool mayTake(const ShowObjects::Node& node, int32_t fixtureId) const;
    // The fixture's own device among the entry's candidates; null when it is not there.
    Archive::TypedObjectPtr<ShowObjects::Node> ownDeviceOf(int32_t fixtureId, const Entry& entry, int32_t excluded) const;
    // True while the fixture's own device is missing for less than the offline time.
    bool waitingForOwnDevice(int32_t fixtureId, const Entry& entry, int32_t excluded);
    // The fixture's own device is on a unit the operator named for the show.
    bool ownUnitNamed(int32_t fixtureId) const;
    void noteHeldElsewhere(const ShowObjects::Node& node);
    void addCandidate(const ShowObjects::Node& node);
    void removeCandidate(const ShowObjects::Node& node);
    void tryAssociate(int32_t fixtureId, Entry& entry, int32_t excluded);
    // The entry's devices that fit the fixture and may be taken without the operator's word.
    std::vector<Archive::TypedObjectPtr<ShowObjects::Node>> fittingDevices(int32_t fixtureId, const Entry& entry,
                                                                           int32_t excluded) const;
    // A wait on devices, bounded by the offline time from its start.
    struct Wait
    {
        bool asked = false;
        uint64_t since = 0;   // controller ticks
        uint64_t askedAt = 0; // when it was last looked at
    };
    // Whether the wait still runs; it is looked at again shortly.
    bool stillWaiting(Wait& wait);
    // Devices are still being found (bounded by the offline time): a fixture that one device
    // fits may yet find a second. Where `beside` is given, also while another device of its unit
    // and type is still to be read after it said it changed its number.
    bool stillFindingDevices(const ShowObjects::Node* beside = nullptr);
    void setWaiting(int32_t fixtureId, const std::vector<Archive::TypedObjectPtr<ShowObjects::Node>>& fitting);
    void setWaitingForCount(int32_t fixtureId, const std::vector<OtherCount>& devices);
    // The flexible fixture's pixel count written to a device of its type that no other
    // controller holds, when it reports another (or always, `force`).
    bool writePixelCount(const ShowObjects::Node& node, int32_t fixtureId, bool force) const;
    // The count written to the device the fixture is associated with, or to its own device
    // that left it to take a new count.
    void writePixelCounts(int32_t fixtureId, const Entry& entry, int32_t excluded) const;
    void setDeviceOnline(const ShowObjects::Node& node, Entry& entry);
    void setDeviceOffline(const ShowObjects::Node& node, Entry& entry);
    void recordPending(int32_t fixtureId, int32_t nodeId, int32_t outputIndex);
    void resetOutputCounters();
    uint64_t& pixelsOf(int32_t output);
    uint64_t& devicesOf(int32_t output);

    const uint64_t m_outputCount;
    const uint64_t m_maxPixelsPerOutput;
    const uint64_t m_maxDevicesPerOutput;
    std::vector<uint64_t> m_outputPixels;
    std::vector<uint64_t> m_outputDevices;
    uint64_t m_spare = 0; // counters of an output index beyond the outputs
    Table m_table;
    std::map<int32_t, PendingOnline> m_pending;
    QTimer* m_flushTimer;
    std::map<int32_t, OwnDevice> m_ownDevices; // by fixture id
    // Hardware addresses of the devices seen held by another controller in this session.
    std::set<uint64_t> m_heldElsewhere;
    QTimer* m_ownDeviceTimer;
    // Fixtures waiting for devices still being found, and for devices of a unit and type whose
    // new numbers are still to be read.
    Wait m_finding;
    std::map<std::pair<MacAddress, FixtureTypeKey>, Wait> m_numberChanging;
    QTimer* m_findingTimer;
    // Fixtures waiting for the operator's word, and the devices the operator named for them.
    std::set<int32_t> m_waiting;
    std::set<uint64_t> m_chosen;
    // The units the operator named for the show: a waiting fixture takes no device elsewhere
    // unasked.
    std::set<MacAddress> m_namedUnits;
    // The devices the show has run on in this session.
    std::set<uint64_t> m_ranOn;
    // Another controller took a device the show ran on: this controller takes no other device
    // unasked (its own, let go again, it takes back).
    bool m_devicesTakenFromUs = false;
    // What each waiting fixture was last said to wait for.
    std::map<int32_t, QString> m_saidWaiting;
};
