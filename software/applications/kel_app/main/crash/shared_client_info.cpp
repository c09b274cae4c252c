#include "kel_app/main/crash/shared_client_info.h"

#include <QFile>
#include <QSharedMemory>
#include <QtEndian>

#include <cstring>
#include <map>
#include <memory>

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

} // namespace

uint8_t *attach(int size, const QString &key)
{
    std::unique_ptr<QSharedMemory> &segment = segments()[key];
    if (!segment)
        segment = std::make_unique<QSharedMemory>(key);
    if (segment->isAttached())
        return static_cast<uint8_t *>(segment->data());
    if (segment->create(size, QSharedMemory::ReadWrite)) {
        std::memset(segment->data(), 0, size_t(segment->size()));
        return static_cast<uint8_t *>(segment->data());
    }
    if (segment->error() == QSharedMemory::AlreadyExists) {
        if (segment->attach(QSharedMemory::ReadWrite)) {
            // A block made by someone else with a smaller size would be written past its end.
            if (segment->size() >= size)
                return static_cast<uint8_t *>(segment->data());
            qDebug("Failed to attach SharedClientInfo shared memory: %d", int(QSharedMemory::InvalidSize));
            segment->detach();
            return nullptr;
        }
        qDebug("Failed to attach SharedClientInfo shared memory: %d", int(segment->error()));
        return nullptr;
    }
    qDebug("Failed to create SharedClientInfo shared memory: %d", int(segment->error()));
    return nullptr;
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
    // The file-system bytes of the name, so that the reporter can open the file again.
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() < kShowPathSize)
        std::memcpy(block + kShowPathOffset, bytes.constData(), size_t(bytes.size()));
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
    contents.showPath = QFile::decodeName(bytesField(block + kShowPathOffset, kShowPathSize));
    contents.crashWait = qFromLittleEndian<qint32>(block + kCrashWaitOffset);
    contents.initialised = block[kInitialisedOffset] != 0;
    return contents;
}

} // namespace SharedClientInfo
