#pragma once
// The stored state of a show, for comparing a show before and after undo and redo: every
// object of the saved arrays under its id, and the show's pixel count. Objects are held, not
// copied (a committed object never changes), and compared by their binary records, so commit
// bookkeeping (sequence numbers, time stamps, slots emptied by undone additions) never counts.

#include "pylon_core/archive/object_ptr.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace CommandTest {

struct ShowSnapshot
{
    std::map<std::pair<uint32_t, uint32_t>, Archive::ObjectPtr> objects;
    uint64_t pixelCount = 0;
};

ShowSnapshot takeSnapshot(uint32_t databaseId = 0);

// How two snapshots are compared: record for record, or as the history restores a show (the
// working preset's genlock source and internal clock rate are set outside the history, so no
// undo or redo takes them back).
enum class Comparison { Exact, AsTheHistoryRestores };

// Empty when equal; else names what differs.
std::string snapshotDifference(const ShowSnapshot &expected, const ShowSnapshot &actual,
                               Comparison comparison = Comparison::Exact);
QByteArray recordBytes(const Archive::ObjectBase &object);

// Saves the show in binary form, reads it back into a database of its own and returns that
// copy's snapshot (its pixel count is the one given); the copy stays until the registry is reset.
ShowSnapshot savedAndReadBack(const QString &folder, uint64_t pixelCount);
// The pixel tally that reading the saved show gives, as opening it would count it; the open
// show's own tally is left as it was.
uint64_t pixelsCountedOnReading(const QString &folder);

} // namespace CommandTest
