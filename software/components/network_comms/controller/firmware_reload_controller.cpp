/*
 * Rewrites a device's flash from a list of reload steps, each of which erases a range, programs an
 * image block by block, or does both. A reload by address first finds the device's type, which
 * selects the steps; all of them are loaded before the first request goes out. Requests go one at
 * a time through the node controller, and each answer decides whether to go on, send again, redo
 * the block or give up. The cancel flag is shared by all of this: it is cleared when a reload
 * starts and read between blocks and after failed requests. Restarting the device is a separate
 * call that a reload does not make.
 */
#include "network_comms/controller/firmware_reload_controller.h"

#include "network_comms/controller/node_controller.h"

#include "fixture_features/firmware/firmware_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include "pylon_core/progress/device_work.h"

#include <QDebug>

namespace {

// Sends of one erase or one chunk before it counts as failed.
constexpr int kAttempts = 5;
// Passes over one block when the device answers a write with 3; each pass has its own sends.
constexpr int kBlockAttempts = 3;

uint32_t paddedSize(const Pylon::SrecImage::Block& block)
{
    return Pylon::SrecImage::blockPaddedSize(block);
}

} // namespace

FirmwareReloadController::FirmwareReloadController(FirmwareLibrary* library, QObject* parent)
    : QObject(parent), m_library(library)
{
}

// The address must belong to a device in the node array, as its type key picks the steps. A
// negative id is not looked up and ends as DeviceUnknown.
int FirmwareReloadController::reloadNode(NodeAddress address)
{
    NodeController* controller = NodeController::instance();
    if (!controller)
        return DeviceUnknown;
    const int id = controller->nodeObjectId(address);
    const auto node = id < 0 ? Archive::TypedObjectPtr<ShowObjects::Node>()
                             : Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, id);
    if (!node)
        return DeviceUnknown;
    // The number serves only the log messages, so a device without one (-1) is reloaded all the
    // same.
    const uint32_t number = node->featureUInt16(true);
    return reload(node->typeKey, address, number == 0xFFFFFFFF ? -1 : int(number));
}

// Returns true at the first answer of 0. False covers both a stop and five failed sends, so the
// caller looks at the stop state to tell them apart.
bool FirmwareReloadController::eraseSector(uint32_t flashAddress, uint32_t size, NodeAddress address, int deviceNumber)
{
    NodeController* controller = NodeController::instance();
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const int result = controller ? controller->sendAndWait(address, makeFlashEraseRequest(flashAddress, size),
                                                                m_eraseTimeout)
                                      : 1;
        // Looked at before the cancel: an erase that succeeded while a cancel came in still counts
        // as done.
        if (result == 0)
            return true;
        // Stopped, an unanswered erase is not sent again; a program that ends sends nothing
        // more: its waits return at once, unanswered.
        if (m_cancelled || Pylon::DeviceWork::ending())
            return false;
        qDebug("Failed to firmware erase at 0x%08x[0x%x] for device %d - attempt %d, error %d", flashAddress, size,
               deviceNumber, attempt, result);
    }
    return false;
}

int FirmwareReloadController::reload(const FixtureTypeKey& key, NodeAddress address, int deviceNumber)
{
    // The operator chose the device to reload.
    const NodeController::OperatorWord named(NodeController::instance(), address);
    // A cancel left from an earlier reload must not stop this one.
    m_cancelled = false;
    std::vector<ReloadStepImage> steps;
    if (!m_library || !m_library->loadReloadSteps(key, &steps))
        return StepsNotLoadable;

    uint64_t total = 0;
    for (const ReloadStepImage& step : steps) {
        if (step.step.programs())
            total += step.image.totalPaddedSize();
        else if (step.step.erases())
            total += step.step.size;
    }
    // The signals carry an int, so a 64-bit total of 3000000000 is reported as 2147483647.
    emit maxReloadProgress(int(std::min<uint64_t>(total, INT32_MAX)));
    emit currentReloadProgress(0);
    // Whoever is connected directly may cancel here, before any request has been sent.
    emit betweenBlocks();
    if (m_cancelled)
        return Cancelled;

    NodeController* controller = NodeController::instance();
    // Once a request has reached the device's flash, a cancel leaves it part-way. A cancel is
    // honoured before each block and step: once the last is written the device is whole.
    bool touched = false;
    const auto stopped = [&touched] { return touched ? StoppedPartWay : Cancelled; };
    const auto stopping = [this] { return m_cancelled || Pylon::DeviceWork::ending(); };
    uint64_t progress = 0;
    const auto report = [&](uint64_t value) { emit currentReloadProgress(int(std::min<uint64_t>(value, INT32_MAX))); };
    for (const ReloadStepImage& step : steps) {
        if (step.step.programs()) {
            for (const auto& entry : step.image.blocks()) {
                const Pylon::SrecImage::Block& block = entry.second;
                // A block without data is neither erased nor written.
                if (!block.data || block.usedEnd <= block.usedStart)
                    continue;
                if (m_cancelled)
                    return stopped();
                // Each pass starts again from this count: if 512 bytes were written past 8192
                // before a mismatch, progress returns to 8192 and they are not counted twice.
                const uint64_t before = progress;
                for (int blockAttempt = 0;;) {
                    progress = before;
                    report(progress);
                    if (step.step.erases()) {
                        // Set before sending, since a request that gets no answer may still have
                        // changed the flash.
                        touched = true;
                        if (!eraseSector(block.start, block.size, address, deviceNumber))
                            return stopping() ? stopped() : EraseFailed;
                        report(progress + step.step.size);
                    }
                    const uint32_t n = paddedSize(block);
                    bool mismatch = false;
                    for (uint32_t offset = 0; offset < n && !mismatch; offset += kMaxFlashTransfer) {
                        const uint32_t chunk = std::min<uint32_t>(kMaxFlashTransfer, n - offset);
                        const uint32_t flashAddress = block.usedStart + offset;
                        // The padding of the last chunk may reach past the sector: erased bytes.
                        std::vector<uint8_t> data(chunk, 0xFF);
                        // Block data is indexed from the block's start, but writing begins at
                        // usedStart. With start 0x1000, usedStart 0x1010 and offset 0x100, flash
                        // address 0x1110 takes its bytes from index 0x110.
                        const uint64_t from = uint64_t(block.usedStart - block.start) + offset;
                        if (from < block.size)
                            std::copy_n(block.data.get() + from, std::min<uint64_t>(chunk, block.size - from), data.begin());
                        touched = true;
                        int attempt = 1;
                        for (;; ++attempt) {
                            const int result = controller ? controller->sendAndWait(
                                                   address, makeFlashWriteRequest(flashAddress, data.data(), chunk), m_writeTimeout)
                                                          : 1;
                            if (result == 0) {
                                progress += chunk;
                                report(progress);
                                break;
                            }
                            // Answer 3 is not met by sending the chunk again: the whole block is
                            // redone, with its erase where the step has one.
                            if (result == 3) {
                                mismatch = true;
                                break;
                            }
                            // Stopped, an unanswered write is not sent again.
                            if (stopping())
                                return stopped();
                            qDebug("Failed to firmware write at 0x%08x[0x%x] for device %d - attempt %d, error %d",
                                   flashAddress, chunk, deviceNumber, attempt, result);
                            if (attempt == kAttempts)
                                return WriteFailed;
                        }
                    }
                    if (!mismatch)
                        break;
                    if (stopping())
                        return stopped();
                    // The third mismatched pass fails the reload.
                    if (++blockAttempt >= kBlockAttempts)
                        return WriteFailed;
                }
                emit betweenBlocks();
            }
        } else if (step.step.erases()) {
            if (m_cancelled)
                return stopped();
            touched = true;
            if (!eraseSector(step.step.address, step.step.size, address, deviceNumber))
                return stopping() ? stopped() : EraseFailed;
            progress += step.step.size;
        }
        report(progress);
        emit betweenBlocks();
    }
    return Completed;
}

QString FirmwareReloadController::restartDevice(NodeAddress address)
{
    NodeController* controller = NodeController::instance();
    if (!controller)
        return QString();
    // Must be in place before the reset is sent and still exist afterwards, as the refusals
    // returned are read from it.
    const NodeController::OperatorWord named(controller, address);
    controller->resetNode(address);
    return named.refusals();
}
