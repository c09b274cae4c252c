// Flash requests: one request at a time, answered while a local event loop runs. The loop takes
// no operator input, and what a console, a timer or a file starts is held until it ends.
#include "network_comms/controller/node_controller.h"

#include "pylon_core/progress/device_wait.h"
#include "pylon_core/progress/device_work.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstring>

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

// Whether a write answer echoes the request's data, over the length the request gave.
bool echoes(const NodeMessageView& message, const std::vector<uint8_t>& request)
{
    if (request.size() < kFlashDataOffset)
        return false;
    const size_t length = readU32(request.data() + 16);
    return message.length >= kFlashDataOffset + length && request.size() >= kFlashDataOffset + length
        && std::equal(request.begin() + long(kFlashDataOffset), request.begin() + long(kFlashDataOffset + length),
                      message.data + kFlashDataOffset);
}

// Whether the answer's sizes fit the request: a read answer names the count asked (or 0, the
// device's failure), a write answer carries as many bytes as were written. An erase answer
// carries no size. An answer that does not fit answers another request, never this one.
bool fitsSizes(const NodeMessageView& message, const std::vector<uint8_t>& request)
{
    if (request.size() < kFlashDataOffset || message.length < kFlashDataOffset)
        return false;
    const uint32_t asked = readU32(request.data() + 16);
    switch (NodeMessageType(message.type())) {
    case NodeMessageType::FlashReadResponse: {
        const uint32_t named = readU32(message.data + 16);
        return named == 0 || named == asked;
    }
    case NodeMessageType::FlashWriteResponse:
        return message.length - kFlashDataOffset == asked;
    default:
        return true;
    }
}

// A read by its address and count, never 0 (no read asks for 0xFFFFFFFF bytes).
uint64_t readIdentity(const std::vector<uint8_t>& request)
{
    return ~(uint64_t(readU32(request.data() + 12)) << 32 | readU32(request.data() + 16));
}

} // namespace

bool NodeController::flashWaitingFor(NodeAddress address) const
{
    std::lock_guard<std::mutex> lock(m_flashMutex);
    return m_flashLoop && m_flashAddress == address;
}

void NodeController::waitOutOwedFlashAnswer(NodeAddress address)
{
    {
        // Nothing owed, the usual case: no loop is made.
        std::lock_guard<std::mutex> lock(m_flashMutex);
        if (m_owedFlashAnswers.empty())
            return;
    }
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
    // The device answers one request at a time: one still owed is waited out first.
    waitOutOwedFlashAnswer(address);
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
    const uint8_t answerType = uint8_t(request[5] + 1);
    if (!sendToNode(address, adapter, request.data(), request.size()))
        return 1;

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait 5 % late
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    {
        std::lock_guard<std::mutex> lock(m_flashMutex);
        m_flashAnswers.asked(address, answerType);
        if (answerType != uint8_t(NodeMessageType::FlashReadResponse))
            m_flashAnswers.changed(address);
        m_flashRequest = request;
        m_flashLoop = &loop;
        m_flashResult = 2;
        m_flashAnswered = false;
        m_flashAsks = 1;
        m_flashAskAgain = false;
        m_flashSetAside.clear();
        m_flashResponse = response;
        m_flashAddress = address;
    }
    bool ended = false;
    for (;;) {
        timeout.start(timeoutMs);
        {
            const Pylon::DeviceWait wait;
            // -1: the program is ending and the loop did not run; the device had no time to answer.
            ended = Pylon::DeviceWait::exec(loop) == -1;
        }
        {
            std::lock_guard<std::mutex> lock(m_flashMutex);
            if (!m_flashAskAgain || m_flashAnswered || ended)
                break;
            m_flashAskAgain = false;
        }
        // The answer may have been a copy: the request goes once more and the wait goes on.
        if (Pylon::DeviceWork::ending() || !sendToNode(address, adapter, request.data(), request.size()))
            break;
        std::lock_guard<std::mutex> lock(m_flashMutex);
        m_flashAnswers.asked(address, answerType);
        if (answerType != uint8_t(NodeMessageType::FlashReadResponse))
            m_flashAnswers.changed(address);
        ++m_flashAsks;
    }
    std::lock_guard<std::mutex> lock(m_flashMutex);
    const int result = ended && m_flashResult == 2 ? 1 : m_flashResult;
    if (result == 2) {
        m_owedFlashAnswers[address] = {m_flashRequest, QDeadlineTimer(timeoutMs), m_flashAsks};
        m_flashAnswers.answeredLate(address);
    }
    m_flashLoop = nullptr;
    m_flashRequest.clear();
    m_flashResponse = nullptr;
    m_flashAddress = NodeAddress();
    return result;
}

void NodeController::handleFlashResponse(const NodeMessageView& message, NodeAddress address)
{
    std::lock_guard<std::mutex> lock(m_flashMutex);
    if (message.length < kFlashDataOffset)
        return;
    const uint8_t type = message.type();
    // Only an answer whose bytes can be trusted is counted: a copy is byte for byte its original.
    const bool sound = checkPacketCrc(message);
    // The data (a write's echo), and the content: the data with the bytes before it.
    const uint64_t data = FlashAnswerLedger::hash(message.data + kFlashDataOffset, message.length - kFlashDataOffset, 0);
    uint64_t content = 0;
    FlashAnswerLedger::Arrival arrival;
    if (sound) {
        uint64_t words[2] = {data, 0};
        std::memcpy(&words[1], message.data + 12, 8);
        content = FlashAnswerLedger::hash(reinterpret_cast<const uint8_t*>(words), sizeof(words), type);
        arrival = m_flashAnswers.received(address, type, content);
    }
    // The device answers its requests in order: while it owes the answer of one that timed out,
    // the first answer of that type from it is that one, and nothing else takes it.
    const auto owed = m_owedFlashAnswers.find(address);
    if (owed != m_owedFlashAnswers.end() && answersType(message, owed->second.request) && !arrival.leftover
        && fitsSizes(message, owed->second.request)) {
        if (sound) {
            m_flashAnswers.taken(address, type, content, owed->second.asks);
            if (type == uint8_t(NodeMessageType::FlashWriteResponse) && echoes(message, owed->second.request))
                m_flashAnswers.wrote(address, data);
        }
        m_owedFlashAnswers.erase(owed);
        if (m_flashLoop && m_flashRequest.empty() && m_flashAddress == address)
            m_flashLoop->quit();
        return;
    }
    // Otherwise it answers the request waiting for that device, once.
    if (!m_flashLoop || m_flashAnswered || m_flashAddress != address || !answersType(message, m_flashRequest))
        return;
    // An answer with the content of one seen before, which may be this request's: it is set
    // aside and the request asked once more; the content is taken once it came twice within the
    // wait, and not as a copy the answers before still explain (else an answer never seen ends
    // the wait). A copy the device was expected to send may never come, and a unit may answer two
    // requests alike: the wait does not end on the expectation alone.
    const auto doubted = [this, &arrival, content] {
        const bool twice = !arrival.leftover
            && std::any_of(m_flashSetAside.begin(), m_flashSetAside.end(), [content](const SetAside& a) { return a.content == content; });
        if (twice)
            return false;
        m_flashSetAside.push_back({content, arrival.leftover});
        if (m_flashAsks < 2) {
            m_flashAskAgain = true;
            m_flashLoop->quit();
        }
        return true;
    };
    if (!sound) {
        m_flashAnswered = true;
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
    // Taken: the answers of each time it was sent have this content. An answer set aside with
    // another content, explained by nothing seen before, was a copy.
    const auto taken = [this, address, type, content] {
        m_flashAnswered = true;
        m_flashAnswers.taken(address, type, content, m_flashAsks,
                             type == uint8_t(NodeMessageType::FlashReadResponse) ? readIdentity(m_flashRequest) : 0);
        if (std::any_of(m_flashSetAside.begin(), m_flashSetAside.end(),
                        [content](const SetAside& a) { return !a.leftover && a.content != content; }))
            m_flashAnswers.sendsCopies(address);
        m_flashLoop->quit();
    };
    // Sizes other than the request's: never its data. One an answer seen before explains (a late
    // copy of a longer read, say) is another request's, set aside as a copy is, and the wait goes
    // on; one nothing explains, or the one this same read got before, is the device's answer to
    // this request, a failure.
    const bool misfit = !fitsSizes(message, m_flashRequest);
    if (misfit) {
        const uint32_t asked = readU32(m_flashRequest.data() + 16);
        if (type == uint8_t(NodeMessageType::FlashReadResponse))
            qDebug("Flash read response names %u bytes, %u were asked", readU32(message.data + 16), asked);
        else
            qDebug("Flash write response carries %u bytes, %u were written", unsigned(message.length - kFlashDataOffset), asked);
        const bool again = type == uint8_t(NodeMessageType::FlashReadResponse)
            && m_flashAnswers.sameRead(address, type, content, readIdentity(m_flashRequest));
        if ((arrival.seenBefore || arrival.leftover) && !again) {
            m_flashSetAside.push_back({content, arrival.leftover});
            return;
        }
        m_flashResult = 3;
        taken();
        return;
    }
    switch (NodeMessageType(type)) {
    case NodeMessageType::FlashReadResponse: {
        // The same read again with nothing written since brings the same data, a copy or not.
        if (m_flashAnswers.mayBeCopy(address, type, content, arrival)
            && !m_flashAnswers.sameRead(address, type, content, readIdentity(m_flashRequest)) && doubted())
            return;
        // Count 0 is the device's failure; a count the message cannot hold, or one above what
        // one read carries, is no answer to read data from.
        FlashReadResponse read;
        const bool fits = readFlashReadResponse(message, read);
        m_flashResult = !fits || read.size == 0 || read.size > kMaxFlashTransfer ? 3 : 0;
        if (m_flashResponse)
            m_flashResponse->assign(message.data, message.data + std::min(message.length, kMaxFlashResponse));
        break;
    }
    case NodeMessageType::FlashEraseResponse: {
        // Erase answers all look alike: only one a copy may explain is doubted, else every erase
        // of a unit not seen sending copies would go twice.
        if (arrival.leftover && doubted())
            return;
        FlashEraseResponse erase;
        m_flashResult = readFlashEraseResponse(message, erase) && erase.erased ? 0 : 3;
        break;
    }
    case NodeMessageType::FlashWriteResponse: {
        // Judged by the data it echoes, over the length the request gave: the data the device
        // now holds. Data written before, not this request's, is not yet this request's answer.
        const bool same = echoes(message, m_flashRequest);
        if (same && arrival.leftover && doubted())
            return;
        if (!same && (arrival.leftover || m_flashAnswers.wroteBefore(address, data))) {
            m_flashSetAside.push_back({content, arrival.leftover});
            return;
        }
        if (same)
            m_flashAnswers.wrote(address, data);
        m_flashResult = same ? 0 : 3;
        if (!same)
            qDebug("Flash write failure, data doesn't match");
        break;
    }
    default:
        return;
    }
    taken();
}
