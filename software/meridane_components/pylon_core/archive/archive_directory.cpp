/*
 * Works out which objects changed number between two states of a directory and sends the result as
 * a Qt signal. The comparison is a plain function over the two number-ordered maps. emitChanges
 * wraps its result, with the ids of the triggering object change, into the signal record.
 */
#include "pylon_core/archive/archive_directory.h"

#include <cmath>

namespace Archive {

// Merges both maps in one pass, and the two sides of a moved object meet under its id. Old {1:7,
// 2:8} against new {1:7, 3:8} skips number 1, notes old 2, then new 3, and gives 8 -> (3, 2).
DirectoryChanges directoryChanges(const DirectoryBase &oldDirectory, const DirectoryBase &newDirectory)
{
    constexpr double Missing = std::numeric_limits<double>::infinity();
    DirectoryChanges changes;
    auto setNew = [&](int32_t id, double number) {
        // emplace leaves an existing entry alone, so a side noted earlier survives.
        auto inserted = changes.emplace(id, std::make_pair(Missing, Missing));
        inserted.first->second.first = number;
    };
    auto setOld = [&](int32_t id, double number) {
        auto inserted = changes.emplace(id, std::make_pair(Missing, Missing));
        inserted.first->second.second = number;
    };
    auto n = newDirectory.map.begin();
    auto o = oldDirectory.map.begin();
    while (n != newDirectory.map.end() || o != oldDirectory.map.end()) {
        if (n != newDirectory.map.end() && o != oldDirectory.map.end() && n->first == o->first) {
            // A number that passed from object 7 to object 9 is a change for both of them.
            if (n->second != o->second) {
                setNew(n->second, n->first);
                setOld(o->second, o->first);
            }
            ++n;
            ++o;
        } else if (o == oldDirectory.map.end()
                   || (n != newDirectory.map.end() && !(o->first < n->first))) {
            // The new side is lower, or the numbers do not compare (NaN): a change.
            setNew(n->second, n->first);
            ++n;
        } else {
            setOld(o->second, o->first);
            ++o;
        }
    }
    return changes;
}

DirectoryTransponderBase::DirectoryTransponderBase(uint32_t arrayId, uint32_t objectId, uint32_t databaseId,
                                                   QObject *parent)
    : QObject(parent), ObjectTransponderBase(arrayId, objectId, databaseId)
{
    static const int registered = qRegisterMetaType<Archive::DirectoryChangeSignal>("DirectoryChangeSignal");
    (void)registered;
}

void DirectoryTransponderBase::emitChanges(const ObjectChangeSignal &change, const DirectoryBase &newDirectory,
                                           const DirectoryBase &oldDirectory)
{
    DirectoryChangeSignal signal;
    signal.databaseId = change.databaseId;
    signal.arrayId = change.arrayId;
    signal.objectId = change.objectId;
    // Copies of the signal share this one map. It may be empty when the commit touched no numbers.
    signal.changes = std::make_shared<const DirectoryChanges>(directoryChanges(oldDirectory, newDirectory));
    emit directoryChanged(signal);
}

} // namespace Archive
