/*
 * Delivers change notices from a data set to its subscribers. Each public DataSet call takes the
 * recursive mutex and then tests notifying_, which stays set while handlers run. A suspended
 * subscriber stores the notices in its own queue and gets them back from setSuspended(false).
 */
#include "spreadsheet/data_set.h"

#include "pylon_core/log/debug_print.h"


namespace {
// Clears the notifying flag however the delivery loop is left.
struct NotifyingScope {
    explicit NotifyingScope(bool &flag) : flag_(flag) { flag_ = true; }
    ~NotifyingScope() { flag_ = false; }
    bool &flag_;
};
} // namespace

void DataSetSubscriber::setSuspended(bool suspend)
{
    suspended_ = suspend;
    if (suspend)
        return;
    // The flags are cleared before the call, so flags that arrive while dataChanged runs are kept
    // for the next resume.
    if (pendingFlags_ != 0) {
        const uint32_t flags = pendingFlags_;
        pendingFlags_ = 0;
        dataChanged(flags);
    }
    // Take the queue first: a handler may suspend again and queue new changes.
    const auto pending = std::move(pendingChanges_);
    pendingChanges_.clear();
    for (const auto &entry : pending) {
        if (entry.first == ALL)
            rowChanged(entry.second);
        else if (entry.second == ALL)
            fieldChanged(entry.first);
        else
            cellChanged(entry.first, entry.second);
    }
}

void DataSetSubscriber::queueFieldChange(uint32_t field)
{
    // A pending DATA_CHANGED already covers any single field, so nothing more is queued.
    if (pendingFlags_ & DataSet::DATA_CHANGED)
        return;
    pendingChanges_.insert({field, ALL});
    // The set drops duplicates, so the 21st distinct entry is the one that swaps the queue for
    // DATA_CHANGED.
    if (pendingChanges_.size() > MAX_PENDING) {
        pendingChanges_.clear();
        pendingFlags_ |= DataSet::DATA_CHANGED;
    }
}

// The mutex is recursive and lets a handler on the same thread back in; this test is what keeps it
// from changing subscribers_ during the loop.
bool DataSet::refuseRecursion() const
{
    if (!notifying_)
        return false;
    Pylon::debugPrint("DataSet attempting to recurse");
    return true;
}

void DataSet::subscribe(DataSetSubscriber *subscriber)
{
    Pylon::RecursiveMutexLocker guard(&mutex_);
    if (refuseRecursion())
        return;
    subscribers_.push_back(subscriber);
}

void DataSet::unsubscribe(DataSetSubscriber *subscriber)
{
    Pylon::RecursiveMutexLocker guard(&mutex_);
    if (refuseRecursion())
        return;
    subscribers_.remove(subscriber);
}

void DataSet::notifyFieldChanged(uint32_t field)
{
    Pylon::RecursiveMutexLocker guard(&mutex_);
    if (refuseRecursion())
        return;
    NotifyingScope scope(notifying_);
    for (DataSetSubscriber *s : subscribers_) {
        if (!s->suspended_)
            s->fieldChanged(field);
        else
            s->queueFieldChange(field);
    }
}

void DataSet::notifyDataChanged(uint32_t flags)
{
    Pylon::RecursiveMutexLocker guard(&mutex_);
    if (refuseRecursion())
        return;
    NotifyingScope scope(notifying_);
    for (DataSetSubscriber *s : subscribers_) {
        if (s->suspended_)
            s->pendingFlags_ |= flags;
        else
            s->dataChanged(flags);
    }
}
