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

// The bytes of an answer its request decides: a read's count and data, an erase's status, a
// write's data. Bytes 12..15 of a read answer and 12..19 of the others are not read: a unit may
// fill them at random.
uint64_t decidedContent(const NodeMessageView& message)
{
    const uint8_t type = message.type();
    if (type == uint8_t(NodeMessageType::FlashReadResponse))
        return FlashAnswerLedger::hash(message.data + 16, message.length - 16, type);
    if (type == uint8_t(NodeMessageType::FlashEraseResponse))
        return FlashAnswerLedger::hash(message.data + kFlashDataOffset, std::min<size_t>(1, message.length - kFlashDataOffset), type);
    return FlashAnswerLedger::hash(message.data + kFlashDataOffset, message.length - kFlashDataOffset, type);
}

// The request's verdict once its tied read answered: `tied` is that read's answer (its count
// checked), `candidates` the answers of the request's type that fit it. Fills `response` for a
// read.
int tiedVerdict(const std::vector<uint8_t>& request, const std::vector<uint8_t>& tied,
                const std::vector<std::vector<uint8_t>>& candidates, std::vector<uint8_t>* response)
{
    const uint32_t asked = readU32(request.data() + 16);
    const uint32_t counted = readU32(tied.data() + 16);
    if (tied.size() < kFlashDataOffset + counted)
        return 3; // fewer bytes than it names: no data to judge by
    const uint8_t* read = tied.data() + kFlashDataOffset;
    const auto agrees = [&](const std::vector<uint8_t>& answer, size_t from) {
        return answer.size() >= from + std::min(asked, counted)
            && std::equal(read, read + std::min(asked, counted), answer.begin() + long(from));
    };
    switch (NodeMessageType(request[5] + 1)) {
    case NodeMessageType::FlashReadResponse: {
        if (counted >= asked) {
            // The tied read carries all the request asked for: it is the answer.
            if (response) {
                response->assign(tied.begin(), tied.begin() + long(kFlashDataOffset + asked));
                (*response)[6] = uint8_t(response->size() >> 8);
                (*response)[7] = uint8_t(response->size());
                for (int i = 0; i < 4; ++i)
                    (*response)[16 + size_t(i)] = uint8_t(asked >> (24 - 8 * i));
            }
            return 0;
        }
        // Shorter: the answers it agrees with must agree on every byte.
        const std::vector<uint8_t>* found = nullptr;
        for (const auto& candidate : candidates) {
            if (candidate.size() != kFlashDataOffset + asked || readU32(candidate.data() + 16) != asked
                || !agrees(candidate, kFlashDataOffset))
                continue;
            if (found && *found != candidate
                && !std::equal(found->begin() + long(kFlashDataOffset), found->end(), candidate.begin() + long(kFlashDataOffset)))
                return 3;
            found = &candidate;
        }
        if (!found)
            return 3;
        if (response)
            response->assign(found->begin(), found->end());
        return 0;
    }
    case NodeMessageType::FlashEraseResponse: {
        const bool blank = std::all_of(read, read + counted, [](uint8_t b) { return b == 0xFF; });
        const bool allErased = std::all_of(candidates.begin(), candidates.end(), [](const std::vector<uint8_t>& c) {
            return c.size() > kFlashDataOffset && c[kFlashDataOffset] == 1;
        });
        return blank && allErased ? 0 : 3;
    }
    case NodeMessageType::FlashWriteResponse: {
        // The data read back is the data written; where the read was shorter, an answer echoing
        // all of it came too.
        const size_t compared = std::min(asked, counted);
        bool same = request.size() >= kFlashDataOffset + compared
            && std::equal(read, read + compared, request.begin() + long(kFlashDataOffset));
        if (same && counted < asked) {
            same = std::any_of(candidates.begin(), candidates.end(), [&](const std::vector<uint8_t>& c) {
                return c.size() == kFlashDataOffset + asked
                    && std::equal(c.begin() + long(kFlashDataOffset), c.end(), request.begin() + long(kFlashDataOffset));
            });
        }
        if (!same)
            qDebug("Flash write failure, data doesn't match");
        return same ? 0 : 3;
    }
    default:
        return 3;
    }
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
        // Past its time the answer is still owed: the next request's answers are doubted.
        const qint64 left = owed->second.until.remainingTime();
        if (left <= 0)
            return;
        // No stored request: the dispatcher only counts the owed answers and ends this wait.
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
    uint8_t version = kNodeProtocolVersion;
    {
        Pylon::RecursiveMutexLocker lock(&m_nodeMutex);
        const auto it = m_discoveredNodes.find(address);
        if (it == m_discoveredNodes.end() || !mayChange(address))
            return 1;
        if (it->second.protocolVersion < kNodeProtocolVersion) {
            version = it->second.protocolVersion;
            request[0] = version;
        }
        adapter = it->second.adapterIndex;
    }
    const bool reading = request[5] == uint8_t(NodeMessageType::FlashReadRequest);
    if (!sendToNode(address, adapter, request.data(), request.size()))
        return 1;

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait 5 % late
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    {
        std::lock_guard<std::mutex> lock(m_flashMutex);
        if (reading)
            m_flashAnswers.readSent(address, readU32(request.data() + 16));
        m_flashRequest = request;
        m_flashLoop = &loop;
        m_flashResult = 2;
        m_flashAnswered = false;
        m_flashDoubted = false;
        m_flashCandidates.clear();
        m_flashTied.clear();
        m_flashTiedAnswer.clear();
        m_flashResponse = response;
        m_flashAddress = address;
    }
    const auto wait = [&] {
        timeout.start(timeoutMs);
        const Pylon::DeviceWait deviceWait;
        // -1: the program is ending and the loop did not run; the device had no time to answer.
        return Pylon::DeviceWait::exec(loop) == -1;
    };
    bool ended = wait();
    int sends = 1;
    std::vector<uint8_t> tied;
    {
        std::lock_guard<std::mutex> lock(m_flashMutex);
        if (m_flashDoubted && !ended) {
            // A read of the same flash naming a count no recent read asked for: its answer is its
            // own, and it comes after the request's own answer.
            const uint32_t at = readU32(request.data() + 12);
            const uint32_t size = readU32(request.data() + 16);
            const uint32_t count = request[5] == uint8_t(NodeMessageType::FlashEraseRequest)
                ? m_flashAnswers.freshCount(address, std::min(size, kMaxFlashTransfer), std::min(size, kMaxFlashTransfer), 0)
                : m_flashAnswers.freshCount(address, size, kMaxFlashTransfer, reading ? size : 0);
            if (count == 0) {
                m_flashResult = 3;
            } else {
                tied = makeFlashReadRequest(at, count);
                tied[0] = version; // outside the CRC
                m_flashAnswers.readSent(address, count);
                m_flashTied = tied;
                m_flashAnswered = false;
            }
        }
    }
    if (!tied.empty() && !Pylon::DeviceWork::ending() && sendToNode(address, adapter, tied.data(), tied.size())) {
        ++sends;
        ended = wait();
    }
    std::lock_guard<std::mutex> lock(m_flashMutex);
    if (!m_flashTiedAnswer.empty()) {
        // Every answer the device owed came before this one.
        m_owedFlashAnswers.erase(address);
        m_flashResult = tiedVerdict(request, m_flashTiedAnswer, m_flashCandidates, response);
    }
    const int result = ended && m_flashResult == 2 ? 1 : m_flashResult;
    if (result == 2) {
        // Its answers may still come: the last request sent marks their end.
        const bool first = m_owedFlashAnswers.count(address) == 0;
        auto& owed = m_owedFlashAnswers[address];
        owed.outstanding = (first ? 0 : owed.outstanding) + sends;
        owed.request = tied.empty() ? request : tied;
        owed.until = QDeadlineTimer(timeoutMs);
    }
    m_flashLoop = nullptr;
    m_flashRequest.clear();
    m_flashTied.clear();
    m_flashTiedAnswer.clear();
    m_flashCandidates.clear();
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
    // Only an answer whose bytes can be trusted is counted.
    const bool sound = checkPacketCrc(message);
    const bool seen = sound && m_flashAnswers.received(address, type, decidedContent(message));
    const bool waiting = m_flashLoop && !m_flashRequest.empty() && m_flashAddress == address;
    const auto owed = m_owedFlashAnswers.find(address);
    if (!waiting) {
        // The device answers its requests in order: while it owes answers, one no copy explains
        // is one of them.
        if (owed != m_owedFlashAnswers.end() && sound && !seen && --owed->second.outstanding <= 0) {
            m_owedFlashAnswers.erase(owed);
            if (m_flashLoop && m_flashRequest.empty() && m_flashAddress == address)
                m_flashLoop->quit();
        }
        return;
    }
    if (m_flashAnswered)
        return;
    // The tied read's answer, known by its count alone.
    if (!m_flashTied.empty() && type == uint8_t(NodeMessageType::FlashReadResponse)
        && readU32(message.data + 16) == readU32(m_flashTied.data() + 16)) {
        m_flashAnswered = true;
        if (sound) {
            m_flashTiedAnswer.assign(message.data, message.data + std::min(message.length, kMaxFlashResponse));
        } else {
            m_flashResult = 4;
            qDebug("Flash read response invalid CRC");
        }
        m_flashLoop->quit();
        return;
    }
    if (!answersType(message, m_flashRequest))
        return;
    if (!sound) {
        if (!m_flashTied.empty())
            return;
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
    const bool owing = owed != m_owedFlashAnswers.end();
    // Sizes other than the request's: never its data. One that may be a copy of another
    // request's answer (a read's, naming a count a recent read asked for), or an owed answer, is
    // another request's and the wait goes on; else it is the device's answer to this request, a
    // failure.
    if (!fitsSizes(message, m_flashRequest)) {
        const bool another = type == uint8_t(NodeMessageType::FlashReadResponse)
            ? m_flashAnswers.readAsked(address, readU32(message.data + 16))
            : true;
        if (!m_flashTied.empty() || (seen && another) || owing)
            return;
        const uint32_t asked = readU32(m_flashRequest.data() + 16);
        if (type == uint8_t(NodeMessageType::FlashReadResponse))
            qDebug("Flash read response names %u bytes, %u were asked", readU32(message.data + 16), asked);
        else
            qDebug("Flash write response carries %u bytes, %u were written", unsigned(message.length - kFlashDataOffset), asked);
        m_flashAnswered = true;
        m_flashResult = 3;
        m_flashLoop->quit();
        return;
    }
    m_flashCandidates.emplace_back(message.data, message.data + std::min(message.length, kMaxFlashResponse));
    if (!m_flashTied.empty())
        return; // the tied read decides
    if (seen || owing) {
        m_flashDoubted = true;
        m_flashLoop->quit();
        return;
    }
    // Content no recent answer had, with nothing owed: this request's own answer.
    switch (NodeMessageType(type)) {
    case NodeMessageType::FlashReadResponse: {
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
        FlashEraseResponse erase;
        m_flashResult = readFlashEraseResponse(message, erase) && erase.erased ? 0 : 3;
        break;
    }
    case NodeMessageType::FlashWriteResponse: {
        // Judged by the data it echoes, over the length the request gave: the data the device
        // now holds.
        const bool same = echoes(message, m_flashRequest);
        m_flashResult = same ? 0 : 3;
        if (!same)
            qDebug("Flash write failure, data doesn't match");
        break;
    }
    default:
        return;
    }
    m_flashAnswered = true;
    m_flashLoop->quit();
}
