#pragma once
// What the node controller keeps per discovered device, and the unit's queue of feature
// writes waiting for the device to confirm them.
#include "network_comms/codec/node_address.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

struct PendingWrite
{
    int32_t nodeObjectId = -1;
    uint16_t sequence = 0;
    uint16_t featureId = 0xFFFF; // 0xFFFF for curves and colour targets
    std::shared_ptr<const std::vector<uint8_t>> message;
    QByteArray value;
    // A curve's message (the whole curve, or one run of it): the unit's number acknowledges only
    // its own message, as a curve is not read back. `sentOnceMore`: it was sent again for that.
    bool curveRun = false;
    bool sentOnceMore = false;
};

// A write the unit acknowledged: which device's feature it was for, what the controller held of
// that feature before it, and what it wrote.
struct TakenWrite
{
    uint16_t sequence = 0;
    int32_t nodeObjectId = -1;
    uint8_t featureId = 0;
    QByteArray before;
    QByteArray value;
};

// A write acknowledged only through a later number (or undone by an older write the unit applied
// late), until its read back judges it: what was written, and the values the feature held before
// it, which a unit that never took it still holds.
struct UnconfirmedWrite
{
    static constexpr size_t kBeforeKept = 8;
    QByteArray written;
    std::vector<QByteArray> before;
    uint32_t writtenAgain = 0; // times this value went again after a read back
    bool writeAgain = false;   // the read back brought an earlier value: it goes at the next status
};

// Shared by a unit's bridge and the devices behind it.
struct NodeWriteQueue
{
    // The writes acknowledged of late, oldest first. A status reporting a number below the last
    // acknowledged means the unit applied an older write after them (a late copy, or a write
    // overtaken through another adapter): what they were for is read back. Emptied when the
    // unit restarts.
    static constexpr size_t kTakenKept = 128;
    std::deque<TakenWrite> taken;
    bool takenDropped = false;     // older ones were dropped,
    uint16_t lastDroppedTaken = 0; // the last of them
    // The lower number last answered with a read back, and the number acknowledged then: its
    // later statuses read nothing back again.
    uint16_t olderReported = 0;
    uint16_t olderReportedAt = 0;
    // The number the unit last reported as applied; a status reporting an earlier one left the
    // unit before one already read (a unit reached through two adapters, or another controller's
    // lower numbers) and acknowledges nothing, though our writes it has not reported are still
    // resent and given up. After a restart, the number our writes go on from.
    uint16_t lastAcknowledged = 0;
    // The unit reports 0: it has applied nothing since it started numbering.
    bool reportsZero = false;
    std::list<PendingWrite> pending;
    uint32_t retryCount = 0;
    uint16_t sequence = 0;
    // Times the unit's state was sent again since it last acknowledged a write: the first send
    // after a drop goes at once, each later one after a back-off that grows to a bound, so that
    // a unit that takes nothing is asked again and again without being flooded.
    uint32_t unansweredStates = 0;
    // The unit's devices are marked as owed their state (only then are their marks looked at).
    bool owedMarked = false;

    // The next sequence number: never 0, 0xFFFF wraps to 1.
    uint16_t nextSequence()
    {
        sequence = sequence == 0xFFFF ? 1 : uint16_t(sequence + 1);
        return sequence;
    }
    // Whether number `a` is `b` or came after it, counting round the wrap (half the numbers
    // ahead, half behind).
    static bool atOrAfter(uint16_t a, uint16_t b) { return uint16_t(a - b) < 0x8000; }
    // Whether `number` is one this controller wrote, of the writes it still knows of.
    bool wrote(uint16_t number) const
    {
        return std::any_of(pending.begin(), pending.end(), [number](const PendingWrite& w) { return w.sequence == number; })
            || std::any_of(taken.begin(), taken.end(), [number](const TakenWrite& w) { return w.sequence == number; });
    }
    // Numbers only move forward: past one the unit reports, never back to it.
    void moveSequencePast(uint16_t reported)
    {
        if (reported != sequence && atOrAfter(reported, sequence))
            sequence = reported;
    }
};

struct StoredTopologyLink
{
    uint8_t flags = 0;
    uint64_t link = 0;
};

struct DiscoveredNode
{
    int nodeId = -1;
    std::shared_ptr<NodeWriteQueue> writeQueue;
    unsigned missCount = 0;
    int adapterIndex = 0;
    uint8_t protocolVersion = 0;
    uint8_t portByte = 0;
    uint64_t linkA = 0;
    uint64_t linkB = 0;
    bool joined = false;
    bool unjoinPending = false;
    // Asked to take this controller as its owner, as the operator chose: its status naming this
    // controller before it is joined here is no reason to let it go.
    bool takenOver = false;
    // Joined here while its statuses name no owner: when the Join last went again, how many went
    // since its statuses last named this controller, and whether a device that does not take it
    // was said.
    uint64_t joinSentAt = 0;
    uint32_t joinsUntaken = 0;
    bool joinUntakenSaid = false;
    MacAddress ownerMac{};
    // Features still to be read, bit id % 64: those the device flags as changed, those of its
    // type never read, and those the controller reads again (after a write it gave up on).
    uint64_t featureMask = 0;
    // Features it holds no value of yet (a type's feature not read so far): not written until read.
    uint64_t unreadMask = 0;
    // Features an answer did not bring whole (a record cut short, or past one that could not be
    // read): asked again at the device's next status, not at once, so that a device that keeps
    // answering so is read once a status round. Those whose record could not be read were said,
    // once until the device answers them whole again.
    uint64_t readAtNextStatus = 0;
    uint64_t unreadableSaid = 0;
    // Features of an answer that did not walk as its read asked (a record of another width than
    // held, which shifts every record after it): none of it was taken, and each is read on its own
    // until it answers whole, so that only the record that cannot be read is left out.
    uint64_t readSingly = 0;
    // The one read of the device on its way: the features it named (each time it was sent while
    // no answer came), when it last went, and whether it went again. A feature written since it
    // first went is not taken from its answer, which may have left before the write arrived.
    uint64_t readOnItsWay = 0;
    uint64_t readSentAt = 0;
    bool readSentAgain = false;
    uint64_t writtenSinceRead = 0;
    // In the send queue: the read takes the features wanted when it goes.
    bool readQueued = false;
    // It restarted: every feature it has is read again once what it is sent again has been taken.
    bool readAgain = false;
    // Taken here of late (joined): until `confirmUntil` (the controller's clock, ms) what this
    // controller wrote to it since is read again at each of its statuses, as another controller
    // that had not yet seen the take may have written over it. A value found written over puts
    // the end off again.
    uint64_t confirmUntil = 0;
    uint64_t writtenSinceTake = 0;
    // Joined here: what it holds is read before the take is announced (nodeJoined), as another
    // controller may have changed it since it was last read. The read is owed, then on its way.
    enum class TakeRead : uint8_t { None, Owed, Sent };
    TakeRead takeRead = TakeRead::None;
    // Of those, the features the unit has since reported a write number this controller did not
    // write for: a change the device flags as its own with none since is its own, never another
    // controller's (write numbers are shared: an unflagged change may be another's write all the
    // same).
    uint64_t othersNumberSinceWrite = 0;
    // Taken of late, the unit then reported a number this controller did not write: every
    // feature is read, and one that changed was written over, whether this controller wrote it
    // since or not. Cleared as each is read.
    uint64_t othersNumberSinceTake = 0;
    // Writes acknowledged only through a later number, by feature, until their read back. One is
    // written again only where the read back brings a value the feature held before it (the write
    // evidently never landed) and nothing else changed the feature meanwhile.
    std::map<uint8_t, UnconfirmedWrite> unconfirmed;
    // Features the device flagged as changed since they were last read: what it holds of them is
    // its own change, never a write lost.
    uint64_t changedByDevice = 0;
    std::map<uint8_t, std::set<int>> subscriptions;
    std::vector<StoredTopologyLink> topologyLinks;
};

// One entry of the device tree; the root has address 0.
struct TopologyNode
{
    uint64_t address = 0;
    TopologyNode* parent = nullptr;
    std::vector<std::shared_ptr<TopologyNode>> children;
};
