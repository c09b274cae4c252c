#pragma once
// The one object through which the program reaches the LED devices: discovery by polling,
// the Node objects of the run-time archive (array 8), joining, feature reads and writes
// with their acknowledgement by sequence number, curves, colour targets, pixel output and
// frame sync. Everything runs on the thread the controller belongs to (the GUI thread),
// except sendPackets, sendFrameSync and resetFrameBudget, which the video thread calls.
#include "network_comms/codec/device_messages.h"
#include "network_comms/codec/status_message.h"
#include "network_comms/controller/device_feature_validator.h"
#include "network_comms/controller/discovered_node.h"
#include "network_comms/controller/flash_answer_ledger.h"
#include "network_comms/controller/node_link.h"
#include "show_objects/fixture_library/fixture_type_key.h"
#include "show_objects/objects/colour/colour_targets.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/threads/recursive_mutex.h"

#include <QDeadlineTimer>
#include <QMetaType>
#include <QObject>
#include <QStringList>

#include <array>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class FirmwareLibrary;
class FixtureTemplate;
class QEventLoop;
class QTimer;
namespace ShowObjects {
class Node;
}

// The key of one colour target of one device layer: manufacturer, series and product of its
// type, the layer's colour-calibration value, and the layer.
ShowObjects::ColourTargetKey makeColourTargetKey(uint16_t manufacturerId, uint16_t seriesId, uint16_t productId,
                                                 uint16_t calibrationValue, uint8_t layer);

struct ColourTargetData
{
    int32_t luminance = -1;
    // white x, y, red x, y, green x, y, blue x, y; NaN when the device has none
    std::array<double, 8> chromaticity{NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN};
};

class NodeController : public QObject
{
    Q_OBJECT

public:
    using FeatureListener =
        std::function<void(int nodeId, uint8_t featureId, const QByteArray& oldValue, const QByteArray& newValue)>;
    using Ticks = std::function<uint64_t()>;
    // Claims an adapter for this program while it is open; null, with who holds it, when
    // another program holds it.
    using AdapterClaimer = std::function<std::shared_ptr<void>(int adapterIndex, std::string& holder)>;

    static constexpr size_t kMaxDiscoveredNodes = 8192;
    // How often an adapter that was not ready at the start is looked at again.
    static constexpr int kAdapterRetryMs = 1000;
    // The model's pixel capacity: 520000 pixels per output, one output.
    static constexpr uint64_t kDefaultFrameBudget = 520000;
    // How long a device is silent before it counts as gone: three rounds of polls.
    static constexpr uint64_t kOfflineMs = 15000;

    explicit NodeController(FirmwareLibrary* firmware, QObject* parent = nullptr);
    ~NodeController() override;

    static NodeController* createInstance(FirmwareLibrary* firmware);
    static NodeController* instance();
    static bool hasInstance() { return instance() != nullptr; }
    static void destroyInstance();

    // How adapters are opened and what time it is; tests replace both. Links of another opener
    // claim no adapter.
    void setLinkOpener(NodeLinkOpener opener)
    {
        m_linkOpener = std::move(opener);
        m_claimer = nullptr;
    }
    void setTicks(Ticks ticks) { m_ticks = std::move(ticks); }
    // Milliseconds on the controller's clock, which tests step.
    uint64_t now() const { return m_ticks(); }
    void setFeatureValidator(std::shared_ptr<DeviceFeatureValidator> validator);
    // Pixels per frame that budgeted pixel data may use (the model's pixel capacity).
    void setFrameBudgetLimit(uint64_t pixels) { m_frameBudgetLimit = pixels; }

    // Start, stop, interfaces. An adapter that cannot be opened yet (down, without
    // carrier or address) is opened once the system reports it up, while started. An open
    // adapter that goes away (unplugged, its driver reset) stops the output until an adapter
    // of the same name and MAC is back, which is then opened again.
    void createRawInterfaces(const std::vector<int>& adapterIndices);
    bool start();
    void stop();
    bool isStarted() const { return m_pollTimer != nullptr; }
    const std::vector<int>& openedAdapters() const { return m_openedAdapters; }
    int pollInterval() const;

    // Devices.
    bool joinNode(NodeAddress address);
    void unjoinNode(NodeAddress address);
    void finishUnjoin(NodeAddress address);
    int nodeObjectId(NodeAddress address) const;
    bool hasNodesJoinedElsewhere() const;
    // Whether this controller holds the device: joined here, or naming this controller as its
    // owner (taken over, or back from a dropout before it is joined again).
    bool holds(NodeAddress address) const;
    bool holdsNode(int nodeId) const;
    // The devices (Node object ids, ascending) that another controller holds, by its MAC.
    std::map<MacAddress, std::vector<int>> nodesHeldElsewhere() const;
    // Asks a device that `holder` holds to take this controller as its owner, as the operator
    // chose; it stays joined here once its status names this controller, and is driven when a
    // fixture takes it. False when the device is unknown or held by another than `holder` now.
    bool takeOverNode(NodeAddress address, const MacAddress& holder);
    // Whether another controller's polls were heard of late (it still drives its devices).
    bool controllerAnswers(const MacAddress& controller) const;
    // How long a controller's polls may stay away before it counts as no longer answering: more
    // than two of its poll rounds.
    static constexpr uint64_t kControllerQuietMs = 12000;
    // How long after a take (or after a value was last found written over) what this controller
    // wrote to the device is read back at its statuses: every controller still running has
    // polled its unit meanwhile, and its next status named the new holder, after which its gate
    // sends the device nothing more.
    static constexpr uint64_t kTakeConfirmMs = kControllerQuietMs;
    // The device tree: under the root (address 0) every device with no device upstream of it,
    // each with the devices cabled below it.
    void buildTopology(std::shared_ptr<TopologyNode>& out) const;
    // A copy of what the controller knows of a device, for views and tests.
    std::optional<DiscoveredNode> discoveredNode(NodeAddress address) const;
    size_t discoveredCount() const;
    // Devices were found that are not read yet (no Node of theirs exists yet). One whose number
    // it answers in a record that cannot be read waits alone: it holds no other device's fixture.
    bool findingDevices() const;
    // Whether another device of this device's unit, of type `type` and held by no other
    // controller, flagged its number as changed and is still to be read: it may yet come to
    // carry any number.
    bool numberChangingBeside(NodeAddress device, const FixtureTypeKey& type) const;
    // Whether the device's statuses flagged its number as changed since this controller last read
    // it. A device another controller holds is not read from here: so flagged, its number is not
    // known here.
    bool numberFlaggedChanged(NodeAddress address) const;
    // The device types were read again: each known device takes its type's data as it is now,
    // as at its discovery, and is asked at its next status for the features its type gained.
    void onFixtureTypesChanged();

    // Whether this controller may change a device is decided where the change leaves (writes,
    // patterns, curves, colour targets, renumbering, resets, flash requests, resends): never one
    // another controller holds; one nobody holds only when a fixture of the show claims it or
    // the operator's action names it. A message to a range leaves for the runs of devices in it
    // that may be changed. A refusal nobody asked for is logged once per device and holder; one
    // the operator's word names (the device, the address sent, or the device's bridge) is logged
    // each time and handed to that word.
    // `claims` tells whether the open show claims a device (a Node id); without one, every
    // device nobody holds counts as claimed (the controller on its own, as in its tests).
    using ClaimTest = std::function<bool(int nodeId)>;
    void setClaimTest(ClaimTest claims) { m_claimTest = std::move(claims); }
    // While it lives, the operator's action names these devices (Quick Addressing, Light All,
    // a firmware reload, Device Properties): a change to one nobody holds may leave. A word
    // naming a bridge covers the unit the bridge restarts.
    class OperatorWord
    {
    public:
        OperatorWord(NodeController* controller, NodeAddress address);
        OperatorWord(NodeController* controller, const std::vector<NodeAddress>& addresses);
        ~OperatorWord();
        OperatorWord(const OperatorWord&) = delete;
        OperatorWord& operator=(const OperatorWord&) = delete;
        // What the gate kept from the devices while the word lived, one sentence per device for
        // the operator; empty when everything asked for left.
        QString refusals() const { return m_refusals.join(QLatin1Char(' ')); }

    private:
        friend class NodeController;
        NodeController* m_controller;
        std::vector<NodeAddress> m_addresses;
        QStringList m_refusals;
    };

    // What the device should hold is to be sent to it again (built afresh from the show by the
    // receiver of deviceNeedsState): after its writes were dropped, after a restart, or for a
    // device that took another's place. Emitted once the current message is handled.
    void requestDeviceState(int nodeId);

    // Feature values.
    bool writeFeature(NodeAddress address, uint8_t featureId, const QByteArray& value, bool requireKnown, bool force,
                      bool store);
    int addFeatureListener(FeatureListener listener);
    void subscribeFeatures(int listenerIndex, int nodeId, const std::set<uint8_t>& featureIds);

    // Curves, colour targets, renumber, reset.
    void sendCurve(NodeAddress address, uint32_t selector, const std::vector<uint16_t>& points);
    void sendColourTarget(NodeAddress address, int32_t luminance, uint8_t layer, const std::array<uint16_t, 8>& values);
    bool colourData(const ShowObjects::ColourTargetKey& key, ColourTargetData& out) const;
    void renumberNode(NodeAddress address, uint16_t number);
    void resetNode(NodeAddress address);
    void sendPoll(NodeAddress address);

    // Flash: sends one complete flash request and waits, processing events, for the
    // device's answer. 0 ok, 1 not sent (unknown device, owned elsewhere, send failure or
    // another request still waiting), 2 time-out, 3 device failure, 4 bad CRC. A read
    // response's bytes (at most 1044, only those received) go to `response`. An answer is tied
    // to its request only by what the request decides: its type, its sizes (a read names the
    // count asked, a write answer carries as many bytes as were written) and a write's data;
    // bytes the protocol leaves unread decide nothing. A device may send an answer again after
    // it: an answer with the content of one of the device's recent answers, or one that came
    // while an earlier request's answer is still owed, is doubted, and a read of the same flash
    // naming a count no recent read asked for decides (a read's data, an erase's erased bytes,
    // a write's data read back). After a time-out the next request to that device is sent once
    // the late answer has come or one more time-out has passed. Nothing else delays a request.
    int sendAndWait(NodeAddress address, std::vector<uint8_t> request, int timeoutMs,
                    std::vector<uint8_t>* response = nullptr);

    // Video thread: pixel output and frame sync.
    void resetFrameBudget() { m_frameBudget = 0; }
    int sendPackets(T6PixelDataPacket* messages, int count, NodeAddress address, bool noBudget);
    void sendFrameSync(uint8_t frameCounter);

    // Receiving; the interfaces call this with every frame they drain.
    void handlePacket(const uint8_t* message, int adapterIndex, int length, const uint8_t* sourceMac);

    // Timer slots, public so that tests can step time.
    void onPollTimer();
    void onPollQueueTimer();
    void onSendQueueTimer();
    void onScheduledSendTimer();
    void onFirmwareVersionChanged();
    void onAdapterRetryTimer();
    void onStateRetryTimer();

    // How long a unit whose state was dropped again waits before it is sent it once more: the
    // first wait, doubled with each further drop up to the last.
    static constexpr int kStateRetryFirstMs = 2000;
    static constexpr int kStateRetryLastMs = 60000;
    // How long a read waits for its answer before it may go again.
    static constexpr int kReadAnswerMs = 1000;
    // How often a device joined here whose statuses name no owner is sent the Join again, at
    // most; after how many Joins it did not take it is said.
    static constexpr uint64_t kJoinAgainMs = 1000;
    static constexpr uint32_t kJoinsBeforeSaid = 3;
    // How often a write whose read back brought an earlier value is written again before it is
    // given up and said, as a write is resent.
    static constexpr uint32_t kWritesAgain = 6;

    int firmwareMismatchCount() const { return m_firmwareMismatchCount; }

signals:
    void colourDataReady(const ShowObjects::ColourTargetKey& key);
    // The output over an adapter stopped because the adapter went away, and runs again.
    void adapterLost(const QString& adapter, const QString& reason);
    void adapterRestored(const QString& adapter);
    // The adapter is held by another program (`holder` says which): it is not opened.
    void adapterHeld(const QString& adapter, const QString& holder);
    // The device (a Node object id) no longer holds what it was sent: send it all again.
    void deviceNeedsState(int nodeId);
    void aboutToUnjoinNode(int nodeId);
    // This controller took the device (joined it, not joined before) and has read what it holds
    // since: what it shows is the show's from now on, decided from what it holds.
    void nodeJoined(int nodeId);
    // A device passed from one holder to another: posted once the message at hand is handled.
    void heldElsewhereChanged();
    // A device this controller took of late was read holding another value of a feature than
    // this controller wrote to it after the take: a controller that had not yet seen the take
    // wrote over it. The value read is taken as the device's; whoever wrote the feature decides.
    void writtenOverAfterTake(int nodeId, int featureId);

private:
    using NodeMap = std::map<NodeAddress, DiscoveredNode>;
    using Context = std::optional<Archive::ChangeContext>;

    void checkThread(int line) const;
    std::shared_ptr<NodeLink> link(int adapterIndex) const;
    MacAddress adapterMac(int adapterIndex) const;
    bool sendToNode(NodeAddress address, int adapterIndex, std::vector<uint8_t> message);
    bool sendToNode(NodeAddress address, int adapterIndex, const uint8_t* message, size_t length);

    // Discovery.
    static void receiveThunk(const uint8_t* sourceMac, const uint8_t* destinationMac, int adapterIndex,
                             const uint8_t* message, int length, void* user);
    bool handleStatusEntry(uint8_t protocolVersion, const DeviceStatusEntry& entry, NodeAddress address,
                           int adapterIndex);
    void nodeSeen(NodeAddress address, uint16_t acknowledgedSequence);
    // The device is forgotten; `newHolder` when it stays online, passed to that controller.
    void markNodeOffline(NodeMap::iterator& entry, Context& context, const MacAddress* newHolder = nullptr);
    // The messages to a range kept under a device that goes are kept under the next device of
    // their range still in the table: the rest of the range is still owed them.
    void keepRangesOfGoneDevice(NodeWriteQueue& queue, NodeAddress address, int nodeId);
    bool isOwnedHere(const DiscoveredNode& entry) const;
    // Whether the MAC is that of an adapter this controller opened (never all zero).
    bool isOwnAdapterMac(const MacAddress& mac) const;
    // The gate above: whether a change to `address` (a device, or the devices of a range) may
    // leave whole. A resend of what left once is refused only for a device another controller holds.
    // `restart`: the bridge's restart of its unit, which a device gone offline does not keep from
    // it (one last seen passing to another controller does).
    bool mayChange(NodeAddress address, bool resend = false, bool restart = false);
    // Where a message to `address` may leave for: the address itself when every device it
    // reaches may be changed, else each run of devices in it that may (a range never reaches the
    // bridge, nor a device gone from the table until its status brings it back); none when no
    // device may.
    std::vector<NodeAddress> mayReach(NodeAddress address, bool resend = false, bool restart = false);
    bool mayChangeDevice(NodeAddress sent, NodeAddress device, const DiscoveredNode& record, bool resend);
    // The runs of devices within these that take curves, each device judged (a run whose devices
    // all do stays as it is).
    std::vector<NodeAddress> curveRuns(const std::vector<NodeAddress>& reach) const;
    Archive::TypedObjectPtr<ShowObjects::Node> nodeOf(NodeAddress address, const DiscoveredNode& entry) const;
    static Archive::TypedObjectPtr<ShowObjects::Node> archivedNode(int nodeId);
    static Archive::TypedObjectPtr<ShowObjects::Node> modifiedNode(int nodeId, Context& context);
    uint32_t firmwareFlags(const ShowObjects::Node& node) const;

    // Adapters.
    bool installLink(int adapter, int ordinal);
    // The system's interface of the adapter's name; false when there is none.
    static bool findSystemInterface(int adapter, SystemInterface& out);
    // Up under the adapter's name and with its MAC.
    static bool adapterReady(int adapter);
    static std::string adapterLabel(int adapter);
    void watchOpenedLinks();
    void loseLink(int adapter, const std::string& reason);

    // Links and tree.
    void updatePortLinks(NodeAddress address, const DiscoveredNode& record, bool add);
    void updateLink(NodeAddress address, uint64_t link, bool parents, bool add);
    void pruneLinkMap();
    void removeFromLinks(NodeAddress address);
    void handleTopologyBlock(uint8_t protocolVersion, const uint8_t* block, NodeAddress address);
    NodeAddress findUpstreamBridge(NodeAddress address, const DiscoveredNode& record, uint64_t arrivalLink,
                                   std::set<uint64_t>& visited, bool skipSelf) const;
    bool hasUpstreamDevice(const DiscoveredNode& record) const;
    void addTopologyChildren(const std::set<NodeAddress>& children, TopologyNode* root, std::set<NodeAddress>& placed,
                             std::set<NodeAddress>& looped) const;
    void trackBridgeDevice(NodeAddress address, int nodeId);
    void untrackBridgeDevice(NodeAddress address, int nodeId);
    void sendUnjoin(NodeAddress address, int adapterIndex);
    void controllerHeard(const MacAddress& controller);
    void postHeldElsewhereChanged();

    // Writes and reads.
    void queuePacket(NodeWriteQueue& queue, int nodeId, NodeAddress address, int adapterIndex,
                     std::vector<uint8_t> message, uint16_t sequence, uint16_t featureId, const QByteArray& value);
    void notifyFeatureListeners(const DiscoveredNode& entry, uint8_t featureId, const QByteArray& oldValue,
                                const QByteArray& newValue);
    void processWriteQueue(NodeWriteQueue& queue, const MacAddress& mac, uint16_t reported);
    // Curve runs the unit acknowledged only through a later number go once more, numbered after
    // everything sent before, so that the unit's number tells for them.
    void sendCurveRunsOnceMore(NodeWriteQueue& queue, const MacAddress& mac, const std::vector<PendingWrite>& runs);
    // The writes the unit did not take are given up: each device they were for is said to the
    // operator (the log and the device's row) and read again, and the unit is sent its state.
    void giveUpWrites(NodeWriteQueue& queue, const MacAddress& mac, Context& context, const char* why);
    // A write the device acknowledged: its value is the device's now, with what follows from it.
    void applyTakenWrite(ShowObjects::Node& node, uint8_t featureId, const QByteArray& value);
    // The unit's writes were dropped (`restarted`: it numbers from the start again or forgot its
    // owner): its devices are sent what they should hold, at once the first time, after a
    // back-off when what it was sent again was dropped too. Logged with `why`.
    void unitLostState(NodeWriteQueue& queue, const MacAddress& mac, bool restarted, const char* why);
    // Every device of the unit that this controller holds is sent what it should hold.
    void requestUnitState(const MacAddress& mac);
    // The rows of the unit's devices held here show whether their state is owed: dropped, and
    // being sent again or waiting for its next send.
    void markStateOwed(NodeWriteQueue& queue, const MacAddress& mac, Context& context);
    void requestDeviceState(NodeAddress address);
    void sendRequestedStates();
    void schedulePoll(const MacAddress& mac);
    void cancelScheduledPolls(const MacAddress& mac);
    void dropPendingWrites(std::list<PendingWrite>& list, std::list<PendingWrite>::iterator first,
                           std::list<PendingWrite>::iterator last, Context& context);
    void handleFeatureReadResponse(const NodeMessageView& message, NodeAddress address);
    // Confirming writes by reading them back (node_controller_confirm.cpp). A write acknowledged
    // only through a later number is held as taken until its read back judges it; one that
    // evidently never landed is written again at the device's next status, up to kWritesAgain
    // times, then given up and said. Meanwhile the Node holds what the device holds, with what was
    // written pending (PendingFeatureWrite::writtenAgain). True when the write is such a one
    // written again: its acknowledgement through a later number changes nothing of the Node.
    bool rememberTakenWrite(NodeWriteQueue& queue, const PendingWrite& write, uint16_t acknowledged,
                            const QByteArray& before);
    void forgetTakenWrites(NodeWriteQueue& queue, const MacAddress& mac, Context& context);
    void readBackAfterOlderNumber(NodeWriteQueue& queue, const MacAddress& mac, uint16_t reported);
    // The device flags these features in a status reporting write number `reported`.
    void deviceFlagged(DiscoveredNode& record, uint64_t features, uint16_t reported, Context& context);
    // The values of these features shown pending while written again are gone: taken, given up,
    // or changed by the device itself.
    void dropWrittenAgain(int nodeId, uint64_t features, Context& context);
    // What a value read does to a write waiting for its read back: none waits, or it is taken as
    // the device's; it confirms the write; the write goes again instead (the value is not
    // taken); or the write was written again as often as it may be, and is given up.
    enum class ReadBack { Taken, Confirmed, WriteAgain, GivenUp };
    ReadBack confirmReadBack(DiscoveredNode& record, NodeAddress address, uint8_t featureId, const QByteArray& value);
    void writeAgainAfterReadBack(NodeAddress address, DiscoveredNode& record);
    // The device is marked as not having taken what was written to it, and the log names what.
    void sayGivenUpAfterReadBack(ShowObjects::Node& node, const std::vector<uint8_t>& features);
    // Reads: one read of a device on its way at a time, naming the features wanted when it goes,
    // none of a feature whose write is pending. A read unanswered for kReadAnswerMs may go again.
    void queueRead(NodeAddress address, DiscoveredNode& record);
    void queueReadsOfUnit(const MacAddress& mac);
    bool sendRead(NodeAddress address, DiscoveredNode& record);
    bool readOnItsWay(const DiscoveredNode& record) const;
    // The features of the device with a write still pending.
    static uint64_t pendingWriteMask(const DiscoveredNode& record);
    // The features a read of the device may name: those its Node holds (of its type).
    static uint64_t readableMask(const ShowObjects::Node& node);
    void applyFeatureToLayers(ShowObjects::Node& node, uint8_t featureId) const;
    // A flexible device's pixel quantity is the width of its one row of pixels.
    static void applyPixelQuantity(ShowObjects::Node& node, uint8_t featureId, uint32_t value);
    // The device's layers, their sizes and feature ids, its over-temperature threshold, and a
    // place for each feature of the type not known yet (marked to be read); the marks it made.
    static uint64_t takeTypeData(ShowObjects::Node& node, DiscoveredNode& record, const FixtureTemplate& type);
    void reevaluateFirmware(ShowObjects::Node& node, const QByteArray& oldValue, const QByteArray& newValue);

    // Colour targets and budget.
    void requestColourTargetRead(const ShowObjects::Node& node, int adapterIndex, int layer);
    void handleColourTargetReadResponse(const NodeMessageView& message, NodeAddress address);
    int limitFrameBudget(NodeAddress address, T6PixelDataPacket* messages, int count);

    // Flash.
    void handleFlashResponse(const NodeMessageView& message, NodeAddress address);
    bool flashWaitingFor(NodeAddress address) const;
    void waitOutOwedFlashAnswer(NodeAddress address);

    FirmwareLibrary* m_firmware;
    NodeLinkOpener m_linkOpener;
    AdapterClaimer m_claimer;
    std::map<int, std::shared_ptr<void>> m_claims; // by adapter index, kept until the stop
    Ticks m_ticks;
    // Shared with the video thread, which takes a reference under the mutex and sends
    // outside it; replacement swaps under the mutex.
    std::vector<std::shared_ptr<NodeLink>> m_interfaces;
    std::map<int, int> m_adapterOrdinals;
    std::vector<int> m_openedAdapters;
    struct WaitingAdapter
    {
        int ordinal = 0;
        bool wasReady = false; // opened at the moment the system reports it ready
    };
    std::map<int, WaitingAdapter> m_waitingAdapters; // by adapter index
    struct LinkWatch
    {
        int systemIndex = -1; // the system's interface at the opening
        int failingTicks = 0; // retry ticks in a row that found the link failing while up
    };
    std::map<int, LinkWatch> m_linkWatch;  // by adapter index, of the links opened
    std::set<int> m_lostAdapters;           // went away while open, waiting to come back
    QTimer* m_adapterRetryTimer = nullptr;
    // Lock order: the GUI holds it across commits of devices (-> the show's contexts, file and
    // data locks -> the device arrays' hubs and their handlers); the video thread takes it last,
    // under the engine's state lock and the panel processor's slot lock, to look a link up. So
    // no handler of a device change may wait for the slot lock or the engine's state lock.
    mutable Pylon::RecursiveMutex m_nodeMutex;
    NodeMap m_discoveredNodes;
    std::map<NodeAddress, Archive::TypedObjectPtr<ShowObjects::Node>> m_pendingNodes;
    std::map<int, std::set<int>> m_bridgeDevices;
    QTimer* m_pollTimer = nullptr;
    unsigned m_pollIndex = 0;
    QTimer* m_pollQueueTimer = nullptr;
    QTimer* m_sendQueueTimer = nullptr;
    QTimer* m_scheduledSendTimer = nullptr;
    std::vector<std::pair<MacAddress, uint64_t>> m_pollQueue;     // ordered by due time
    std::vector<std::pair<MacAddress, uint32_t>> m_resendSchedule; // ordered by due time
    // Devices with a read to send, each once (DiscoveredNode::readQueued).
    std::deque<NodeAddress> m_sendQueue;
    int m_firmwareMismatchCount = 0;
    std::map<ShowObjects::ColourTargetKey, ColourTargetData> m_colourData;
    std::map<ShowObjects::ColourTargetKey, std::pair<NodeAddress, uint64_t>> m_pendingColourReads;
    std::vector<FeatureListener> m_featureListeners;
    std::map<uint64_t, std::pair<std::set<NodeAddress>, std::set<NodeAddress>>> m_linkMap;
    // Devices whose looped links the last walk of the tree found (each logged once).
    mutable std::set<NodeAddress> m_reportedLoops;
    std::shared_ptr<DeviceFeatureValidator> m_validator;
    // Devices to be sent their state after the message at hand, by address: a device joined while
    // its Node is being added has no object id yet.
    std::set<NodeAddress> m_stateRequests;
    // Devices gone from the table by unit, each with whether it passed to another controller (else
    // it went offline), until a status brings it back: no range sent to the unit reaches them.
    std::map<MacAddress, std::map<uint8_t, bool>> m_devicesOut;
    // Units that went offline with writes still pending, until when (ticks) their devices joined
    // again are sent their state.
    std::map<MacAddress, uint64_t> m_unitsLostWrites;
    // Other controllers heard polling on the device network, when last (ticks); bounded.
    std::map<MacAddress, uint64_t> m_controllersHeard;
    static constexpr size_t kMaxControllersHeard = 64;
    bool m_heldChangePosted = false;
    ClaimTest m_claimTest;
    // Devices the operator's action names now, each with the number of words naming it, and
    // the words alive (innermost last).
    std::map<NodeAddress, int> m_named;
    std::vector<OperatorWord*> m_words;
    // Devices whose refusal was logged, with the holder named then.
    std::map<NodeAddress, MacAddress> m_refusalsLogged;
    // Units owed their state again after a back-off, until when (ticks).
    std::map<MacAddress, uint64_t> m_stateRetries;
    QTimer* m_stateRetryTimer = nullptr;
    // The one flash request waiting for its answer. A leaf.
    mutable std::mutex m_flashMutex;
    std::vector<uint8_t> m_flashRequest;
    QEventLoop* m_flashLoop = nullptr;
    int m_flashResult = 0;
    bool m_flashAnswered = false; // a second copy of the answer changes nothing
    // Its answer may be a copy: the wait ends and a read tied to it by its count decides.
    bool m_flashDoubted = false;
    // The answers of its type whose sizes fit it, with a sound CRC, that came while it and its
    // tied read waited; the tied read, and that read's answer.
    std::vector<std::vector<uint8_t>> m_flashCandidates;
    std::vector<uint8_t> m_flashTied;
    std::vector<uint8_t> m_flashTiedAnswer;
    std::vector<uint8_t>* m_flashResponse = nullptr;
    NodeAddress m_flashAddress;
    // Answers a device still owes for requests that timed out (the last such request, how many
    // answers are not yet accounted for), and until when the next request to that device waits
    // for them. Past that time they are still owed: the next request's answers are doubted
    // until a tied read's answer shows every earlier answer came.
    struct OwedFlashAnswer
    {
        std::vector<uint8_t> request;
        QDeadlineTimer until;
        int outstanding = 1;
    };
    std::map<NodeAddress, OwedFlashAnswer> m_owedFlashAnswers;
    FlashAnswerLedger m_flashAnswers;
    std::atomic<uint64_t> m_frameBudgetLimit{kDefaultFrameBudget};
    uint64_t m_frameBudget = 0; // video thread only
};

Q_DECLARE_METATYPE(ShowObjects::ColourTargetKey)
