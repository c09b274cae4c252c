#pragma once
// Which discovered device drives which fixture of the open show: a device belongs to the
// fixture whose number equals its node number when it fits the fixture and no other device
// of that number fits as well. Associations join the device, count against the output's
// limits and are published as OnlineFixture objects (array 13), one commit per burst.
#include "network_comms/codec/node_address.h"

#include "pylon_core/archive/archive_directory.h"
#include "pylon_core/archive/change_signals.h"

#include <QObject>

#include <cstdint>
#include <map>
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
    // The count of the flexible fixture answering to the device's number written to it again,
    // whatever it reports (part of what a device that lost its state is sent).
    void sendPixelCount(int32_t nodeId) const;
    uint64_t outputCount() const { return m_outputCount; }
    uint64_t outputPixelCount(uint64_t output) const;
    uint64_t outputDeviceCount(uint64_t output) const;
    void refreshNow();

    // Runs the flush that the timer would run.
    void publishOnlineFixtures();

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
    using Table = std::map<uint32_t, Entry>;

    AssociationController(uint64_t outputCount, uint64_t maxPixelsPerOutput, uint64_t maxDevicesPerOutput);

    static uint32_t numberKey(const ShowObjects::Node& node, bool includePending);
    bool fits(const ShowObjects::Node& node, int32_t fixtureId) const;
    void addCandidate(const ShowObjects::Node& node);
    void removeCandidate(const ShowObjects::Node& node);
    void tryAssociate(int32_t fixtureId, Entry& entry, int32_t excluded);
    // The flexible fixture's pixel count written to a device of its type that answers to its
    // number and no other controller holds, when it reports another (or always, `force`).
    bool writePixelCount(const ShowObjects::Node& node, int32_t fixtureId, bool force) const;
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
};
