// Flash requests: one request at a time, answered while a local event loop runs. The loop takes
// no operator input, and what a console, a timer or a file starts is held until it ends.
#include "network_comms/controller/node_controller.h"

#include "pylon_core/progress/device_wait.h"
#include "pylon_core/progress/device_work.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

namespace {

constexpr size_t kFlashDataOffset = 20;
constexpr size_t kMaxFlashResponse = kFlashDataOffset + kMaxFlashTransfer; // 1044

uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Whether the message is of the answer type of the request. Nothing else in a flash answer
// names its request: a unit may leave the address and size fields of its answers zero.
bool answersType(const NodeMessageView& message, const std::vector<uint8_t>& request)
{
    return request.size() >= kFlashDataOffset && message.length >= kFlashDataOffset
        && request[5] + 1 == message.type();
}

} // namespace

bool NodeController::flashWaitingFor(NodeAddress address) const
{
    std::lock_guard<std::mutex> lock(m_flashMutex);
    return m_flashLoop && m_flashAddress == address;
}

void NodeController::waitOutOwedFlashAnswer(NodeAddress address)
{
    QEventLoop loop;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    {
        std::lock_guard<std::mutex> lock(m_flashMutex);
        const auto owed = m_owedFlashAnswers.find(address);
        if (owed == m_owedFlashAnswers.end())
            return;
        const qint64 left = owed->second.until.remainingTime();
        if (left <= 0) {
            m_owedFlashAnswers.erase(owed); // lost: the device will not answer it any more
            return;
        }
        // No stored request: the dispatcher only drops the owed answer and ends this wait.
        m_flashRequest.clear();
        m_flashLoop = &loop;
        m_flashAddress = address;
        giveUp.start(int(left));
    }
    {
        const Pylon::DeviceWait wait;
        Pylon::DeviceWait::exec(loop);
    }
    std::lock_guard<std::mutex> lock(m_flashMutex);
    m_flashLoop = nullptr;
    m_flashAddress = NodeAddress();
    m_owedFlashAnswers.erase(address);
}

void NodeController::waitOutFlashCopies(NodeAddress address, uint8_t answerType)
{
    QEventLoop loop;
    QTimer settled;
    settled.setSingleShot(true);
    settled.setTimerType(Qt::PreciseTimer);
    connect(&settled, &QTimer::timeout, &loop, &QEventLoop::quit);
    {
        std::lock_guard<std::mutex> lock(m_flashMutex);
        const auto taken = m_takenFlashAnswers.find({address, answerType});
        if (taken == m_takenFlashAnswers.end())
            return;
        // Also once the time has passed, what arrived meanwhile is handled (and dropped) before
        // the request goes: the loop runs at least once.
        m_flashRequest.clear();
        m_flashLoop = &loop;
        m_flashAddress = address;
        settled.start(int(std::max<qint64>(0, taken->second.remainingTime())));
    }
    {
        const Pylon::DeviceWait wait;
        Pylon::DeviceWait::exec(loop);
    }
    std::lock_guard<std::mutex> lock(m_flashMutex);
    m_flashLoop = nullptr;
    m_flashAddress = NodeAddress();
}

int NodeController::sendAndWait(NodeAddress address, std::vector<uint8_t> request, int timeoutMs,
                                std::vector<uint8_t>* response)
{
    checkThread(__LINE__);
    // Once the program ends, every wait returns at once: nothing is sent that could not be waited on.
    if (request.size() < kFlashDataOffset || Pylon::DeviceWork::ending())
        return 1;
    {
        std::lock_guard<std::mutex> lock(m_flashMutex);
        if (m_flashLoop)
            return 1; // one request waits at a time
    }
    // The device answers one request at a time: one still owed is waited out first, and a copy
    // of the last answer of this type.
    waitOutOwedFlashAnswer(address);
    const uint8_t answerType = uint8_t(request[5] + 1);
    waitOutFlashCopies(address, answerType);
    if (Pylon::DeviceWork::ending())
        return 1;
    int adapter = 0;
    {
        Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
        const auto it = m_discoveredNodes.find(address);
        if (it == m_discoveredNodes.end() || !mayChange(address))
            return 1;
        if (it->second.protocolVersion < kNodeProtocolVersion)
            request[0] = it->second.protocolVersion;
        adapter = it->second.adapterIndex;
    }
    if (!sendToNode(address, adapter, request.data(), request.size()))
        return 1;
    {
        // From now on an answer of this type may be this request's.
        std::lock_guard<std::mutex> lock(m_flashMutex);
        m_takenFlashAnswers.erase({address, answerType});
    }

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait 5 % late
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    {
        std::lock_guard<std::mutex> lock(m_flashMutex);
        m_flashRequest = std::move(request);
        m_flashLoop = &loop;
        m_flashResult = 2;
        m_flashAnswered = false;
        m_flashResponse = response;
        m_flashAddress = address;
    }
    timeout.start(timeoutMs);
    bool ended = false;
    {
        const Pylon::DeviceWait wait;
        // -1: the program is ending and the loop did not run; the device had no time to answer.
        ended = Pylon::DeviceWait::exec(loop) == -1;
    }
    std::lock_guard<std::mutex> lock(m_flashMutex);
    const int result = ended && m_flashResult == 2 ? 1 : m_flashResult;
    if (result == 2)
        m_owedFlashAnswers[address] = {m_flashRequest, QDeadlineTimer(timeoutMs)};
    m_flashLoop = nullptr;
    m_flashRequest.clear();
    m_flashResponse = nullptr;
    m_flashAddress = NodeAddress();
    return result;
}

void NodeController::handleFlashResponse(const NodeMessageView& message, NodeAddress address)
{
    std::lock_guard<std::mutex> lock(m_flashMutex);
    // A copy of an answer taken: no request of its type has gone since. Two answers with the same
    // data cannot be told apart, and the address of a read answer is not read.
    if (m_takenFlashAnswers.count({address, message.type()}))
        return;
    // The device answers its requests in order: while it owes the answer of one that timed out,
    // the first answer of that type from it is that one, and nothing else takes it.
    const auto owed = m_owedFlashAnswers.find(address);
    if (owed != m_owedFlashAnswers.end() && answersType(message, owed->second.request)) {
        m_owedFlashAnswers.erase(owed);
        m_takenFlashAnswers[{address, message.type()}] = QDeadlineTimer(kFlashSettleMs);
        if (m_flashLoop && m_flashRequest.empty() && m_flashAddress == address)
            m_flashLoop->quit();
        return;
    }
    // Otherwise it answers the request waiting for that device, once: a second copy that
    // arrives before the wait has ended changes nothing.
    if (!m_flashLoop || m_flashAnswered || m_flashAddress != address || !answersType(message, m_flashRequest))
        return;
    const uint8_t type = message.type();
    m_flashAnswered = true;
    m_takenFlashAnswers[{address, type}] = QDeadlineTimer(kFlashSettleMs);
    if (!checkPacketCrc(message)) {
        m_flashResult = 4;
        if (type == uint8_t(NodeMessageType::FlashReadResponse))
            qDebug("Flash read response invalid CRC");
        else if (type == uint8_t(NodeMessageType::FlashEraseResponse))
            qDebug("Flash erase response invalid CRC");
        else
            qDebug("Flash write response invalid CRC");
        m_flashLoop->quit();
        return;
    }
    switch (NodeMessageType(type)) {
    case NodeMessageType::FlashReadResponse: {
        // Count 0 is the device's failure; a count other than the one asked, one the message
        // cannot hold, or one above what one read carries is no answer to read data from.
        const uint32_t asked = readU32(m_flashRequest.data() + 16);
        FlashReadResponse read;
        const bool fits = readFlashReadResponse(message, read);
        if (fits && read.size != 0 && read.size != asked)
            qDebug("Flash read response names %u bytes, %u were asked", read.size, asked);
        m_flashResult = !fits || read.size == 0 || read.size != asked || read.size > kMaxFlashTransfer ? 3 : 0;
        if (m_flashResponse)
            m_flashResponse->assign(message.data, message.data + std::min(message.length, kMaxFlashResponse));
        break;
    }
    case NodeMessageType::FlashEraseResponse: {
        FlashEraseResponse erase;
        m_flashResult = readFlashEraseResponse(message, erase) && erase.erased ? 0 : 3;
        break;
    }
    case NodeMessageType::FlashWriteResponse: {
        // Judged by the data it echoes, over the length the request gave.
        const size_t length = readU32(m_flashRequest.data() + 16);
        const bool complete = message.length >= kFlashDataOffset + length
            && m_flashRequest.size() >= kFlashDataOffset + length;
        const bool same = complete
            && std::equal(m_flashRequest.begin() + long(kFlashDataOffset),
                          m_flashRequest.begin() + long(kFlashDataOffset + length), message.data + kFlashDataOffset);
        m_flashResult = same ? 0 : 3;
        if (complete && !same)
            qDebug("Flash write failure, data doesn't match");
        break;
    }
    default:
        break;
    }
    m_flashLoop->quit();
}
