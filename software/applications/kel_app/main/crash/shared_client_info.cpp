#include "kel_app/main/crash/shared_client_info.h"

#include <QFile>
#include <QSharedMemory>
#include <QtEndian>

#include <cstring>
#include <map>
#include <memory>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace SharedClientInfo {
namespace {

// One segment per key for the life of the process; detached (and removed when no other
// program holds it) at exit.
std::map<QString, std::unique_ptr<QSharedMemory>> &segments()
{
    static std::map<QString, std::unique_ptr<QSharedMemory>> all;
    return all;
}

QByteArray bytesField(const uint8_t *field, int size)
{
    const auto *chars = reinterpret_cast<const char *>(field);
    return QByteArray(chars, int(qstrnlen(chars, size_t(size))));
}

// True when no process but this one holds the attached segment. Qt 5 keeps the block in
// System V shared memory under ftok() of its key file (the native key) with the project id
// 'Q'; where that cannot be read the block counts as held, and is left as it is.
bool heldOnlyHere(const QSharedMemory &segment)
{
    const key_t key = ::ftok(QFile::encodeName(segment.nativeKey()).constData(), 'Q');
    const int id = key == -1 ? -1 : ::shmget(key, 0, 0);
    shmid_ds status{};
    if (id == -1 || ::shmctl(id, IPC_STAT, &status) == -1)
        return false;
    return status.shm_nattch == 1 && status.shm_segsz == size_t(segment.size());
}

} // namespace

bool attachSegment(QSharedMemory &segment, int size)
{
    // System V blocks outlive a killed process, and a new key file can meet the key of such a
    // block. Each try that meets one too small removes it, so a few tries suffice.
    constexpr int kTries = 4;
    for (int tryNumber = 0; tryNumber < kTries; ++tryNumber) {
        if (!segment.create(size, QSharedMemory::ReadWrite)) {
            if (segment.error() != QSharedMemory::AlreadyExists) {
                qDebug("Failed to create SharedClientInfo shared memory: %d", int(segment.error()));
                return false;
            }
            if (!segment.attach(QSharedMemory::ReadWrite)) {
                qDebug("Failed to attach SharedClientInfo shared memory: %d", int(segment.error()));
                return false;
            }
        }
        // Not raced in practice: the three programs attach one after another, each waiting for
        // the line the one it starts prints once attached. (Qt's lock would not help: its
        // create() resets the lock's semaphore.)
        const bool stale = heldOnlyHere(segment);
        const bool fits = segment.size() >= size;
        if (stale && fits)
            std::memset(segment.data(), 0, size_t(segment.size()));
        if (fits)
            return true;
        // A smaller block would be written past its end. Detaching the last holder removes it.
        segment.detach();
        if (!stale)
            break;
    }
    qDebug("Failed to attach SharedClientInfo shared memory: %d", int(QSharedMemory::InvalidSize));
    return false;
}

uint8_t *attach(int size, const QString &key)
{
    std::unique_ptr<QSharedMemory> &segment = segments()[key];
    if (!segment)
        segment = std::make_unique<QSharedMemory>(key);
    if (!segment->isAttached() && !attachSegment(*segment, size))
        return nullptr;
    return static_cast<uint8_t *>(segment->data());
}

void writeStartup(uint8_t *block, const QString &serialNumber, uint8_t modelCode,
                  const Pylon::SoftwareVersion &version, int32_t crashWait)
{
    if (!block)
        return;
    const QByteArray serial = serialNumber.toLatin1().left(kSerialSize - 1);
    std::memset(block + kSerialOffset, 0, kSerialSize);
    std::memcpy(block + kSerialOffset, serial.constData(), size_t(serial.size()));
    block[kModelOffset] = modelCode;
    block[kVersionOffset + 0] = version.major;
    block[kVersionOffset + 1] = version.minor;
    block[kVersionOffset + 2] = version.patch;
    block[kVersionOffset + 3] = version.tag;
    writeCrashWait(block, crashWait);
    block[kInitialisedOffset] = 1;
}

void writeCrashWait(uint8_t *block, int32_t crashWait)
{
    if (!block)
        return;
    qToLittleEndian<qint32>(crashWait, block + kCrashWaitOffset);
}

void writeShowPath(uint8_t *block, const QString &path)
{
    if (!block)
        return;
    std::memset(block + kShowPathOffset, 0, kShowPathSize);
    std::memset(block + kLongShowPathOffset, 0, kLongShowPathSize);
    // The file-system bytes of the name, so that the reporter can open the file again.
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() < kShowPathSize)
        std::memcpy(block + kShowPathOffset, bytes.constData(), size_t(bytes.size()));
    if (bytes.size() < kLongShowPathSize)
        std::memcpy(block + kLongShowPathOffset, bytes.constData(), size_t(bytes.size()));
}

Contents read(const uint8_t *block)
{
    Contents contents;
    if (!block)
        return contents;
    contents.serialNumber = QString::fromLatin1(bytesField(block + kSerialOffset, kSerialSize));
    contents.modelCode = block[kModelOffset];
    contents.version = Pylon::SoftwareVersion{block[kVersionOffset], block[kVersionOffset + 1],
                                              block[kVersionOffset + 2], block[kVersionOffset + 3]};
    const QByteArray longPath = bytesField(block + kLongShowPathOffset, kLongShowPathSize);
    contents.showPath = QFile::decodeName(longPath.isEmpty() ? bytesField(block + kShowPathOffset, kShowPathSize) : longPath);
    contents.crashWait = qFromLittleEndian<qint32>(block + kCrashWaitOffset);
    contents.initialised = block[kInitialisedOffset] != 0;
    return contents;
}

} // namespace SharedClientInfo
