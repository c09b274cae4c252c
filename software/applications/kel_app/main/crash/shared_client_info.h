#pragma once

#include "pylon_core/version/software_version.h"

#include <QString>

#include <cstdint>

class QSharedMemory;

// A small shared-memory block through which the controller program tells the crash monitor
// and reporter who it is and which show it has open. The same routine attaches it in all
// three programs. Layout (packed, little-endian):
//
//   offset size field
//     0    64  serial number, Latin-1, NUL-terminated (at most 63 characters)
//    64     1  model code
//    65     4  software version: major, minor, patch, tag
//    69   256  current show path in its file-system bytes (UTF-8), NUL-terminated, when it
//              fits; all zero when none is published or it does not fit
//   325     3  padding, zero
//   328     4  crash wait, signed 32-bit (seconds the reporter waits; 0: save without asking)
//   332     1  initialised: 1 once the program has filled the block
//   333     3  padding, zero
//   336  4096  current show path in its file-system bytes, NUL-terminated, whatever its
//              length up to the system's path limit; all zero when none is published
//
// The long field was added after the others: a show whose path is 256 bytes or more still
// travels with the dump, and the table above keeps its place.
namespace SharedClientInfo {

constexpr int kSize = 4432;
constexpr const char *kKey = "ZephonKelSMKey";

constexpr int kSerialOffset = 0;
constexpr int kSerialSize = 64;
constexpr int kModelOffset = 64;
constexpr int kVersionOffset = 65;
constexpr int kShowPathOffset = 69;
constexpr int kShowPathSize = 256;
constexpr int kCrashWaitOffset = 328;
constexpr int kInitialisedOffset = 332;
constexpr int kLongShowPathOffset = 336;
constexpr int kLongShowPathSize = 4096;

// The block's memory (see attachSegment), zero-filled when no other program holds it; null (with a debug
// line) when it cannot be had. The segment stays attached until the process ends.
uint8_t *attach(int size = kSize, const QString &key = QString::fromLatin1(kKey));

// Attaches `segment` (its key set) to a block of at least `size` bytes: a new one, or the one
// another process holds, as it is. A block that no process holds is left over from a killed
// run, or merely meets the key, and is taken over zero-filled (made anew where too small).
// False, with a debug line and the segment detached, when none can be had.
bool attachSegment(QSharedMemory &segment, int size);

// Writers of the controller program; each does nothing for a null block.
void writeStartup(uint8_t *block, const QString &serialNumber, uint8_t modelCode,
                  const Pylon::SoftwareVersion &version, int32_t crashWait);
void writeCrashWait(uint8_t *block, int32_t crashWait);
// Published whole in the long field when its file-system bytes fit it with their end mark, and
// in the 256-byte field too when they fit that; a field they do not fit is emptied.
void writeShowPath(uint8_t *block, const QString &path);

// What the monitor and the reporter read.
struct Contents {
    QString serialNumber;
    uint8_t modelCode = 0;
    Pylon::SoftwareVersion version;
    QString showPath;
    int32_t crashWait = 0;
    bool initialised = false;
};
Contents read(const uint8_t *block);

} // namespace SharedClientInfo
