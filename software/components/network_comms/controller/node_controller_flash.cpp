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

// The content of a flash answer: its type and the fields the tables define (a read's count and
// data, an erase's result, a write's echoed data). A copy has the content of its original; two
// answers that differ in it are not copies of one another.
uint64_t answerContent(const NodeMessageView& message)
{
    const size_t from = message.type() == uint8_t(NodeMessageType::FlashReadResponse) ? 16 : kFlashDataOffset;
    // Eight bytes a step: an answer of 1044 bytes is hashed as it arrives, on the wait's path.
    uint64_t hash = 14695981039346656037ull ^ (uint64_t(message.type()) << 56) ^ message.length;
    const auto mix = [&hash](uint64_t word) {
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 29;
    };
    size_t i = from;
    for (; i + 8 <= message.length; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, message.data + i, 8);
        mix(word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, message.data + i, message.length - i);
    mix(tail);
    return hash;
}

// A request by its type, address and count (never 0).
uint64_t requestIdentity(const std::vector<uint8_t>& request)
{
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 5; i < std::min<size_t>(request.size(), kFlashDataOffset); ++i)
        hash = (hash ^ (i == 8 || i == 9 || i == 10 || i == 11 ? 0 : request[i])) * 1099511628211ull;
    return hash | 1;
}

// Contents remembered per device and answer type, and devices remembered: a copy later than this
// many answers of its type is no longer known as one.
constexpr size_t kFlashContentsKept = 256;
constexpr size_t kFlashDevicesKept = 16;
// A request whose answer may be a copy is sent again, up to this many times in all.
constexpr int kFlashAsks = 3;
// At most this many answers of one content are expected.
constexpr int kFlashMostExpected = 8;

} // namespace

NodeController::FlashAnswerBook& NodeController::flashBook(NodeAddress address, uint8_t answerType)
{
    const auto [entry, created] = m_flashBooks.try_emplace({address, answerType});
    FlashAnswerBook& book = entry->second;
    book.used = ++m_flashUses;
    while (created) {
        // The books of the device asked least of late go once too many devices have books (never
        // those of the device asked now).
        std::map<NodeAddress, uint64_t> lastUse;
        for (const auto& [key, other] : m_flashBooks)
            lastUse[key.first] = std::max(lastUse[key.first], other.used);
        if (lastUse.size() <= kFlashDevicesKept)
            break;
        lastUse.erase(address);
        const NodeAddress device = std::min_element(lastUse.begin(), lastUse.end(), [](const auto& a, const auto& b) {
                                       return a.second < b.second;
                                   })->first;
        m_flashChanges.erase(device);
        for (auto it = m_flashBooks.begin(); it != m_flashBooks.end();)
            it = it->first.first == device ? m_flashBooks.erase(it) : std::next(it);
    }
    return book;
}

void NodeController::expectFlashAnswers(NodeAddress address, uint8_t answerType, uint64_t content, int count,
                                        int asks, int timeoutMs)
{
    FlashAnswerBook& book = flashBook(address, answerType);
    auto& open = book.open;
    // An answer later than twice its request's time-out is not waited for, nor is its copy.
    const QDeadlineTimer until(2 * qint64(timeoutMs));
    const auto it = book.find(content);
    if (it != open.end()) {
        it->count = std::min(it->count + count, kFlashMostExpected);
        it->asks = std::min(it->asks + asks, kFlashMostExpected);
        it->until = until;
        return;
    }
    open.push_back({content, std::min(count, kFlashMostExpected), asks, 0, 0, until});
    if (open.size() > kFlashContentsKept)
        open.pop_front();
}

std::deque<NodeController::FlashAnswerBook::Open>::iterator NodeController::FlashAnswerBook::find(uint64_t content)
{
    const auto it = std::find_if(open.begin(), open.end(), [content](const Open& entry) { return entry.content == content; });
    if (it == open.end() || !it->until.hasExpired())
        return it;
    open.erase(it);
    return open.end();
}

// An answer that no request waits for: a copy of one seen, or the answer of a request asked
// again. One that is not owed to a request asked again shows the device sends copies.
void NodeController::flashAnswerUnasked(NodeAddress address, uint8_t answerType, uint64_t content)
{
    FlashAnswerBook& book = flashBook(address, answerType);
    const auto it = book.find(content);
    if (it != book.open.end() && it->count > 0)
        --it->count;
    if (book.owedToAsksAgain > 0)
        --book.owedToAsksAgain;
    else
        flashDeviceCopies(address);
}

void NodeController::flashDeviceCopies(NodeAddress address)
{
    if (!m_flashCopiers.insert(address).second)
        return;
    // Each answer taken before was expected once; a copy of the answer of every time its
    // request was sent may come too.
    for (auto& [key, book] : m_flashBooks) {
        if (key.first != address)
            continue;
        for (FlashAnswerBook::Open& entry : book.open)
            entry.count = std::min(entry.count + entry.asks, kFlashMostExpected);
    }
}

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
    if (!sendToNode(address, adapter, request.data(), request.size()))
        return 1;
    const uint8_t answerType = uint8_t(request[5] + 1);
    {
        std::lock_guard<std::mutex> lock(m_flashMutex);
        ++flashBook(address, answerType).asked;
        if (answerType != uint8_t(NodeMessageType::FlashReadResponse))
            ++m_flashChanges[address];
    }

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait 5 % late
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    {
        std::lock_guard<std::mutex> lock(m_flashMutex);
        m_flashRequest = request;
        m_flashLoop = &loop;
        m_flashResult = 2;
        m_flashAnswered = false;
        m_flashAsks = 1;
        m_flashTimeoutMs = timeoutMs;
        m_flashAskAgain = false;
        m_flashDoubt.reset();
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
            ++m_flashAsks;
        }
        // The answer may have been a copy of an earlier one: the request goes once more, and
        // the wait goes on for an answer that is none.
        if (Pylon::DeviceWork::ending() || !sendToNode(address, adapter, request.data(), request.size()))
            break;
        std::lock_guard<std::mutex> lock(m_flashMutex);
        ++flashBook(address, answerType).asked;
        if (answerType != uint8_t(NodeMessageType::FlashReadResponse))
            ++m_flashChanges[address];
    }
    std::lock_guard<std::mutex> lock(m_flashMutex);
    const int result = ended && m_flashResult == 2 ? 1 : m_flashResult;
    if (result == 2)
        m_owedFlashAnswers[address] = {m_flashRequest, QDeadlineTimer(timeoutMs), timeoutMs};
    m_flashLoop = nullptr;
    m_flashRequest.clear();
    m_flashResponse = nullptr;
    m_flashAddress = NodeAddress();
    return result;
}

void NodeController::handleFlashResponse(const NodeMessageView& message, NodeAddress address)
{
    std::lock_guard<std::mutex> lock(m_flashMutex);
    const uint8_t type = message.type();
    if (message.length < kFlashDataOffset)
        return;
    const uint64_t content = answerContent(message);
    if (checkPacketCrc(message)) {
        FlashAnswerBook& counted = flashBook(address, type);
        if (++counted.answered > counted.asked) {
            counted.answered = counted.asked;
            flashDeviceCopies(address);
        }
    }
    // The device answers its requests in order: while it owes the answer of one that timed out,
    // the first answer of that type from it is that one, and nothing else takes it. A copy of it
    // may still come.
    const auto owed = m_owedFlashAnswers.find(address);
    if (owed != m_owedFlashAnswers.end() && answersType(message, owed->second.request)) {
        const int timeoutMs = owed->second.timeoutMs;
        m_owedFlashAnswers.erase(owed);
        expectFlashAnswers(address, type, content, 1, 1, timeoutMs);
        if (m_flashLoop && m_flashRequest.empty() && m_flashAddress == address)
            m_flashLoop->quit();
        return;
    }
    // Otherwise it answers the request waiting for that device, once: a second answer that
    // arrives before the wait has ended changes nothing, as one no request waits for.
    if (!m_flashLoop || m_flashAnswered || m_flashAddress != address || !answersType(message, m_flashRequest)) {
        if (checkPacketCrc(message))
            flashAnswerUnasked(address, type, content);
        return;
    }
    if (!checkPacketCrc(message)) {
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
    // Whether the answer has the content of one seen before whose copy may still come. Erase
    // answers all look alike: only from a device seen sending copies is one doubted, else every
    // erase would go twice.
    FlashAnswerBook& book = flashBook(address, type);
    const auto seen = book.find(content);
    // A read asked again with nothing written since, whose answer had this content: the data is
    // the same whichever answer this is.
    const bool sameRead = seen != book.open.end() && type == uint8_t(NodeMessageType::FlashReadResponse)
        && seen->read == requestIdentity(m_flashRequest) && seen->changes == m_flashChanges[address];
    const bool known = seen != book.open.end() && seen->count > 0 && !sameRead
        && (type != uint8_t(NodeMessageType::FlashEraseResponse) || m_flashCopiers.count(address));
    // This answer is taken as that copy (or as the answer of a request asked twice).
    const auto setAside = [&] {
        --seen->count;
        m_flashSetAside.push_back(content);
        if (book.owedToAsksAgain > 0)
            --book.owedToAsksAgain;
        else if (!m_flashDoubt)
            m_flashDoubt = content;
    };
    // A possible copy: the request is asked again (its answer may have had the content of the
    // copy), and the wait goes on for an answer that is no copy, or until the time-out.
    const auto askAgain = [&] {
        setAside();
        if (m_flashAsks < kFlashAsks) {
            m_flashAskAgain = true;
            m_flashLoop->quit();
        }
    };
    switch (NodeMessageType(type)) {
    case NodeMessageType::FlashReadResponse: {
        if (known) {
            askAgain();
            return;
        }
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
        if (known) {
            askAgain();
            return;
        }
        FlashEraseResponse erase;
        m_flashResult = readFlashEraseResponse(message, erase) && erase.erased ? 0 : 3;
        break;
    }
    case NodeMessageType::FlashWriteResponse: {
        // Judged by the data it echoes, over the length the request gave: the data the device
        // holds now. Another request's data seen before is not yet this request's answer.
        const size_t length = readU32(m_flashRequest.data() + 16);
        const bool complete = message.length >= kFlashDataOffset + length
            && m_flashRequest.size() >= kFlashDataOffset + length;
        const bool same = complete
            && std::equal(m_flashRequest.begin() + long(kFlashDataOffset),
                          m_flashRequest.begin() + long(kFlashDataOffset + length), message.data + kFlashDataOffset);
        if (known) {
            askAgain();
            return;
        }
        m_flashResult = same ? 0 : 3;
        if (complete && !same)
            qDebug("Flash write failure, data doesn't match");
        break;
    }
    default:
        return;
    }
    // Taken. An answer set aside with other content than this one's was a copy. What may still
    // come with this content: the answers of the asks not answered yet and, from a device seen
    // sending copies, a copy of every answer; else one copy (a device not yet seen sending copies
    // may send its first).
    m_flashAnswered = true;
    if (m_flashDoubt && *m_flashDoubt != content)
        flashDeviceCopies(address);
    // The answers of this content seen for this request, the one taken among them: of the
    // request's asks, those not answered so may still be answered.
    const int seenAlike = 1 + int(std::count(m_flashSetAside.begin(), m_flashSetAside.end(), content));
    const int unanswered = std::max(0, m_flashAsks - seenAlike);
    book.owedToAsksAgain += unanswered;
    const int copies = m_flashCopiers.count(address) ? std::max(0, 2 * m_flashAsks - seenAlike) : 1 + unanswered;
    expectFlashAnswers(address, type, content, copies, m_flashAsks, m_flashTimeoutMs);
    if (type == uint8_t(NodeMessageType::FlashReadResponse)) {
        const auto entry = book.find(content);
        if (entry != book.open.end()) {
            entry->read = requestIdentity(m_flashRequest);
            entry->changes = m_flashChanges[address];
        }
    }
    m_flashLoop->quit();
}
