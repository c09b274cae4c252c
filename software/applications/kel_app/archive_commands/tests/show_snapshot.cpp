/*
 * Captures the saved arrays of a show as held objects plus a pixel count, and tells two captures
 * apart by the bytes their objects write. takeSnapshot collects the objects; snapshotDifference
 * pairs them by array and object id and sends both through comparedBytes, which can leave out the
 * two values the history does not restore. For the round trip, readSavedCopy writes the show to
 * disk and loads it into a second database, which takeSnapshot then reads by its id. The pixel
 * tally is shared between databases, so it is set aside during the load.
 */
#include "show_snapshot.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/binary_stream.h"
#include "pylon_core/archive/show_array_table.h"

#include <QBuffer>
#include <sstream>

using namespace ShowObjects;

namespace CommandTest {

namespace {
// The arrays a show file holds; run-time arrays are never saved.
const uint32_t kSavedArrays[] = {SINGLETON_ARRAY_ID,       FIXTURE_ARRAY_ID,        GROUP_ARRAY_ID, GAMMA_ARRAY_ID,
                                 CAPTURE_PRESET_ARRAY_ID, COLOUR_CONTROL_ARRAY_ID, MOTION_CONTROL_ARRAY_ID};
} // namespace

QByteArray recordBytes(const Archive::ObjectBase &object)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Archive::BinaryOutStream out(CURRENT_SHOW_VERSION);
    out.setDevice(&buffer);
    object.write(out);
    return buffer.data();
}

ShowSnapshot takeSnapshot(uint32_t databaseId)
{
    ShowSnapshot snapshot;
    for (uint32_t arrayId : kSavedArrays) {
        auto it = Archive::iterate(arrayId, databaseId);
        while (it.next())
            snapshot.objects[{arrayId, uint32_t(it.current()->objectId())}] = it.current();
    }
    // The tally takes no database id, so for a copy this is still the open show's count;
    // savedAndReadBack overwrites it.
    snapshot.pixelCount = totalPixelCount();
    return snapshot;
}

namespace {
// A record as compared: as the history restores it, the working preset without its genlock
// source and internal clock rate.
QByteArray comparedBytes(const std::pair<uint32_t, uint32_t> &key, const Archive::ObjectBase &object,
                         Comparison comparison)
{
    // Only object 0 of the capture preset array gets special treatment, and only if it has video
    // properties; other records are written whole under either comparison.
    const auto *preset = dynamic_cast<const CapturePreset *>(&object);
    if (comparison == Comparison::Exact || key != std::make_pair(uint32_t(CAPTURE_PRESET_ARRAY_ID), 0u) || !preset
        || !preset->getVideoProperties())
        return recordBytes(object);
    // The stored object is const and held by snapshots, so the two fields are blanked in a copy.
    // Both sides of a comparison pass through here, so a change of genlock alone gives equal
    // bytes, while other video fields still count.
    CapturePreset copy(*preset);
    VideoCaptureProperties video = *preset->getVideoProperties();
    video.genlock = {};
    video.frameRate = {};
    copy.setVideoProperties(video);
    return recordBytes(copy);
}
} // namespace

std::string snapshotDifference(const ShowSnapshot &expected, const ShowSnapshot &actual, Comparison comparison)
{
    std::ostringstream text;
    int reported = 0;
    const auto name = [](const std::pair<uint32_t, uint32_t> &key) {
        return std::to_string(key.first) + "/" + std::to_string(key.second);
    };
    for (const auto &entry : expected.objects) {
        // Tested before each entry, so this pass names at most 11 objects; the extra objects below
        // are not capped.
        if (reported > 10)
            break;
        // The same pointer on both sides is the same object, so the costly writing is skipped;
        // different pointers may still hold equal bytes.
        const auto other = actual.objects.find(entry.first);
        if (other == actual.objects.end()) {
            text << " missing " << name(entry.first);
            ++reported;
        } else if (other->second.get() != entry.second.get()
                   && comparedBytes(entry.first, *other->second, comparison)
                          != comparedBytes(entry.first, *entry.second, comparison)) {
            text << " differs " << name(entry.first);
            ++reported;
        }
    }
    for (const auto &entry : actual.objects) {
        if (!expected.objects.count(entry.first)) {
            text << " extra " << name(entry.first);
            ++reported;
        }
    }
    if (expected.pixelCount != actual.pixelCount)
        text << " pixel count " << expected.pixelCount << " != " << actual.pixelCount;
    return text.str();
}

namespace {
// Reads the saved show into a database of its own; returns its id and the pixels reading it
// counted. The open show's count stays its own.
std::pair<uint32_t, uint64_t> readSavedCopy(const QString &folder)
{
    const QString path = folder + QStringLiteral("/snapshot.t6show");
    // QFile::remove only returns false when the file does not exist, so first and repeated saves
    // into one folder run alike.
    QFile::remove(path);
    Archive::saveDatabaseCopy(path, CURRENT_SHOW_VERSION, 1, 1, false);
    // Zeroed before the load so that the tally afterwards is the copy's count alone; the open
    // show's value is put back before returning.
    const uint64_t counted = totalPixelCount();
    totalPixelCount() = 0;
    const uint32_t copyId =
        Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    Archive::OpenRequest request;
    request.path = path;
    request.version = CURRENT_SHOW_VERSION;
    Archive::getDatabase(copyId).open(request);
    const uint64_t read = totalPixelCount();
    totalPixelCount() = counted;
    return {copyId, read};
}
} // namespace

ShowSnapshot savedAndReadBack(const QString &folder, uint64_t pixelCount)
{
    ShowSnapshot copy = takeSnapshot(readSavedCopy(folder).first);
    copy.pixelCount = pixelCount;
    return copy;
}

uint64_t pixelsCountedOnReading(const QString &folder) { return readSavedCopy(folder).second; }

} // namespace CommandTest
