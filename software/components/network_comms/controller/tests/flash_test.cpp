#include "controller_fixture.h"

#include "network_comms/controller/firmware_reload_controller.h"

#include "fixture_features/firmware/firmware_bundle_reader.h"
#include "fixture_features/firmware/firmware_library.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>

#include <QElapsedTimer>

#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <random>

namespace ControllerTest {
namespace {

uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void putU32(std::vector<uint8_t>& m, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A device's flash behind the fake link: answers flash requests a moment later, with
// faults on request. As the protocol tables allow, its answers leave the bytes the controller
// does not read at zero (a read answer's 12..15, an erase or write answer's 12..19) unless
// `echo` asks them to repeat the request's, or `randomUnread` fills them at random.
class FlashDevice : public FakeNodeLink
{
public:
    FlashDevice(NodeController*& controller, uint8_t deviceIndex)
        : FakeNodeLink(kOwnMac), m_controller(controller), m_device(deviceIndex)
    {
    }

    bool send(const uint8_t* destination, const uint8_t* message, size_t length) override
    {
        FakeNodeLink::send(destination, message, length);
        if (length < 20 || message[5] < 8 || message[5] > 12 || message[5] % 2 != 0)
            return true;
        const std::vector<uint8_t> request(message, message + length);
        if (request[5] == 12)
            ++writes;
        if (request[5] == 10)
            ++erases;
        if (silent || (silentWrites && request[5] == 12))
            return true;
        const int hold = holds.empty() ? everyHold : holds.front();
        if (!holds.empty())
            holds.pop_front();
        const bool fail = !failing.empty() && failing.front();
        if (!failing.empty())
            failing.pop_front();
        bool again = twice > 0;
        if (again && twice != kEvery)
            --twice;
        int copyAfter = copyHold;
        if (!copyHolds.empty()) {
            again = copyHolds.front() >= 0;
            copyAfter = copyHolds.front();
            copyHolds.pop_front();
        }
        inFlight += again ? 2 : 1;
        const uint64_t serial = ++requests;
        // The copy is the answer's bytes sent again: the request is done once. Its timer starts
        // before the answer is handled: it is due before any timer the controller starts on
        // taking the answer. Answers not sent yet die with the device, at the end of its case.
        const auto send = [this, request, fail, again, copyAfter, serial] {
            const std::vector<uint8_t> reply = answer(request, fail);
            answers.emplace_back(serial, reply);
            if (again) {
                QTimer::singleShot(copyAfter, &m_alive, [this, reply] {
                    --inFlight;
                    deliver(reply);
                });
            }
            --inFlight;
            deliver(reply);
        };
        if (hold == kUntilReleased) {
            m_held.push_back(send);
        } else if (inOrder) {
            // One request at a time, as a unit's flash works: an answer goes no sooner than the
            // answer before it, and the flash changes in the order the requests came.
            if (!m_clock.isValid())
                m_clock.start();
            const qint64 due = std::max(m_clock.elapsed() + hold, m_queue.empty() ? 0 : m_queue.back().first);
            m_queue.emplace_back(due, send);
            if (m_queue.size() == 1)
                nextInOrder();
        } else {
            QTimer::singleShot(hold, &m_alive, send);
        }
        return true;
    }

    // The answers held until released go, once an event loop runs.
    void release()
    {
        for (const auto& send : m_held)
            QTimer::singleShot(0, &m_alive, send);
        m_held.clear();
    }

    // Does what the request asks and gives the answer.
    std::vector<uint8_t> answer(const std::vector<uint8_t>& request, bool fail = false)
    {
        const uint32_t address = u32(request.data() + 12);
        const uint32_t size = u32(request.data() + 16);
        std::vector<uint8_t> reply(20, 0);
        reply[0] = 0x10;
        reply[1] = reply[2] = request[1] == request[2] ? request[1] : m_device; // the device asked
        reply[3] = 0xFF;
        reply[5] = uint8_t(request[5] + 1);
        if (echo)
            putU32(reply, 12, address);
        if (request[5] == 8) {
            const uint32_t n = readCount ? readCount : size;
            putU32(reply, 16, n);
            for (uint32_t i = 0; i < size; ++i)
                reply.push_back(flash.count(address + i) ? flash[address + i] : 0xFF);
        } else if (request[5] == 10) {
            if (echo)
                putU32(reply, 16, size);
            reply.push_back(fail ? 0 : 1);
            for (uint32_t i = 0; i < size && !fail; ++i)
                flash.erase(address + i);
        } else {
            if (echo)
                putU32(reply, 16, size);
            for (uint32_t i = 0; i < size && 20 + i < request.size(); ++i) {
                flash[address + i] = request[20 + i];
                reply.push_back(request[20 + i]);
            }
            if (mismatches > 0) {
                --mismatches;
                reply.back() ^= 0xFF;
            }
        }
        if (randomUnread) {
            // Bytes the controller does not read, left to chance as a unit may.
            for (size_t i = 12; i < (request[5] == 8 ? 16u : 20u); ++i)
                reply[i] = uint8_t(m_unread());
        }
        reply.resize(reply.size() - std::min<size_t>(cut, reply.size() - 20));
        reply[6] = uint8_t(reply.size() >> 8);
        reply[7] = uint8_t(reply.size());
        setPacketCrc(reply);
        if (badCrc)
            reply[8] ^= 1;
        return reply;
    }

    void deliver(const std::vector<uint8_t>& reply)
    {
        m_controller->handlePacket(reply.data(), 0, int(reply.size()), kUnit.data());
    }

    std::map<uint32_t, uint8_t> flash;
    bool silent = false;
    bool silentWrites = false; // erases are answered, writes are not
    bool badCrc = false;
    int mismatches = 0;
    uint32_t readCount = 0; // reported n of a read; 0: the size asked for
    size_t cut = 0;         // bytes taken off the end of every reply
    int writes = 0;
    int erases = 0;
    static constexpr int kUntilReleased = -1;
    std::deque<int> holds; // ms each next request's answer is held back, or kUntilReleased
    std::deque<bool> failing; // whether each next erase fails
    bool echo = false;        // answers repeat the request's address and size
    int twice = 0;            // the next requests answered two times, the copy `copyHold` ms later
    static constexpr int kEvery = 1 << 30; // `twice`: every request
    int copyHold = 0;
    int everyHold = 0; // ms an answer is held back once `holds` is empty
    int inFlight = 0;  // answers and copies not sent yet
    std::deque<int> copyHolds; // ms after each next answer its copy goes, -1 none; before `twice`
    bool inOrder = false;      // requests done one after another, never passing one held longer
    bool randomUnread = false; // unread bytes of each answer at random
    uint64_t requests = 0;     // flash requests received
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> answers; // by request, in the order made

    void seedUnread(uint32_t seed) { m_unread.seed(seed); }

private:
    void nextInOrder()
    {
        if (m_queue.empty())
            return;
        QTimer::singleShot(int(std::max<qint64>(0, m_queue.front().first - m_clock.elapsed())), &m_alive, [this] {
            const auto send = m_queue.front().second;
            m_queue.pop_front();
            send();
            nextInOrder();
        });
    }

    NodeController*& m_controller;
    uint8_t m_device;
    std::vector<std::function<void()>> m_held;
    std::deque<std::pair<qint64, std::function<void()>>> m_queue;
    QElapsedTimer m_clock;
    std::mt19937 m_unread{1};
    QObject m_alive;
};

void writeFlashBundle(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& files)
{
    struct archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, QFile::encodeName(path).constData());
    for (const auto& file : files) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, file.first.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, file.second.size());
        archive_write_header(a, entry);
        archive_write_data(a, file.second.constData(), size_t(file.second.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

QByteArray srec(uint32_t address, const QByteArray& data)
{
    QByteArray out;
    for (int offset = 0; offset < data.size(); offset += 32) {
        const QByteArray chunk = data.mid(offset, 32);
        const uint32_t at = address + uint32_t(offset);
        QByteArray bytes(1, char(chunk.size() + 5));
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((at >> shift) & 0xFF));
        bytes.append(chunk);
        unsigned sum = 0;
        for (char c : bytes)
            sum += uint8_t(c);
        bytes.append(char(~sum & 0xFF));
        out += "S3" + bytes.toHex().toUpper() + "\n";
    }
    return out + "S70500000000FA\n";
}

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

class FlashTest : public ControllerFixture
{
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        controller->setLinkOpener([this](int) -> std::shared_ptr<NodeLink> {
            flashDevice = std::make_shared<FlashDevice>(controller, 1);
            m_links[0] = flashDevice;
            return flashDevice;
        });
        startOn({0});
        discover(1);
        ASSERT_TRUE(library.clearExtractionFolder());
    }

    // A bundle for the panel type: two 4096-byte sectors at 0x1000 programmed from one
    // S-record file, and an erase-only step of a 65536-byte range.
    void makeBundle(const QByteArray& image, uint32_t at = 0x1000) { makeBundleIn(library, folder.path(), image, at, true); }
    // The same in `into`, read from `in`; without the erase-only step unless `eraseStep`.
    static void makeBundleIn(FirmwareLibrary& into, const QString& in, const QByteArray& image, uint32_t at, bool eraseStep)
    {
        const QByteArray xml = QByteArray("<?xml version=\"1.0\"?><FirmwareBundle xmlns=\"") + kFirmwareBundleNamespace
            + "\"><FixtureType><ManufacturerId>7</ManufacturerId><SeriesId>2</SeriesId><ProductId>1</ProductId>"
              "</FixtureType><Version>2.0.0</Version>"
              "<FlashSectors><Count>2</Count><Size>4096</Size><Address>4096</Address></FlashSectors>"
              "<FlashSectors><Count>1</Count><Size>65536</Size><Address>12288</Address></FlashSectors>"
              "<ReloadStep><Operation>erase+program</Operation><Size>0</Size><SrecFile>app.srec</SrecFile></ReloadStep>"
            + QByteArray(eraseStep ? "<ReloadStep><Operation>erase</Operation><Address>12288</Address><Size>65536</Size></ReloadStep>"
                                   : "")
            + "</FirmwareBundle>";
        writeFlashBundle(QDir(in).filePath("app.t6fw"), {{"bundle.xml", xml}, {"app.srec", srec(at, image)}});
        QStringList errors;
        into.scanFolder(in, &errors, true, true);
        ASSERT_TRUE(errors.isEmpty()) << qPrintable(errors.join("\n"));
    }

    QByteArray flashAt(uint32_t address, int size) const
    {
        QByteArray bytes;
        for (int i = 0; i < size; ++i) {
            const auto it = flashDevice->flash.find(address + uint32_t(i));
            bytes.append(char(it == flashDevice->flash.end() ? 0xFF : it->second));
        }
        return bytes;
    }

    std::shared_ptr<FlashDevice> flashDevice;
    QTemporaryDir folder;
    FirmwareLibrary library;
};

TEST_F(FlashTest, RequestResults)
{
    const std::vector<uint8_t> erase = makeFlashEraseRequest(0x1000, 16);
    EXPECT_EQ(controller->sendAndWait(device(1), erase, 200), 0);
    EXPECT_EQ(controller->sendAndWait(device(7), erase, 200), 1) << "unknown device";
    flashDevice->badCrc = true;
    EXPECT_EQ(controller->sendAndWait(device(1), erase, 200), 4);
    flashDevice->badCrc = false;
    flashDevice->silent = true;
    EXPECT_EQ(controller->sendAndWait(device(1), erase, 20), 2);
    flashDevice->silent = false;

    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_EQ(controller->sendAndWait(device(1), makeFlashWriteRequest(0x1000, bytes, 4), 200), 0);
    std::vector<uint8_t> response;
    ASSERT_EQ(controller->sendAndWait(device(1), makeFlashReadRequest(0x1000, 4), 200, &response), 0);
    ASSERT_EQ(response.size(), 24u) << "only the bytes received";
    EXPECT_EQ(std::vector<uint8_t>(response.begin() + 20, response.end()), (std::vector<uint8_t>{1, 2, 3, 4}));

    // Answers naming another count than asked, or carrying fewer bytes than written, answer
    // some other request: never this one's, and the device's failure when nothing else came.
    flashDevice->readCount = 5;
    response.clear();
    EXPECT_EQ(controller->sendAndWait(device(1), makeFlashReadRequest(0x1000, 4), 200, &response), 3);
    EXPECT_TRUE(response.empty()) << "another read's answer was passed on";
    flashDevice->readCount = 2000;
    EXPECT_EQ(controller->sendAndWait(device(1), makeFlashReadRequest(0x1000, 4), 200, &response), 3);
    flashDevice->readCount = 0;
    flashDevice->cut = 3;
    EXPECT_EQ(controller->sendAndWait(device(1), makeFlashWriteRequest(0x1000, bytes, 4), 200), 3);
    flashDevice->cut = 0;
    flashDevice->mismatches = 1;
    EXPECT_EQ(controller->sendAndWait(device(1), makeFlashWriteRequest(0x1000, bytes, 4), 200), 3);

    // Another controller's device is not flashed.
    Entry foreign;
    foreign.owner = kOtherController;
    status(1, foreign);
    EXPECT_EQ(controller->sendAndWait(device(1), erase, 200), 1);
}

TEST_F(FlashTest, AnAnswerAfterItsTimeOutReachesNoLaterRequest)
{
    const std::vector<uint8_t> first{1, 2, 3, 4}, second{5, 6, 7, 8};
    for (uint32_t i = 0; i < 4; ++i) {
        flashDevice->flash[0x1000 + i] = first[i];
        flashDevice->flash[0x2000 + i] = second[i];
    }
    // The first read's answer comes after its time-out; the next read's answer, sent at once,
    // would come later still. Every moment here is a timer of this thread, so their order
    // holds however slow the machine.
    flashDevice->holds = {1500, 800};
    std::vector<uint8_t> response;
    EXPECT_EQ(controller->sendAndWait(device(1), makeFlashReadRequest(0x1000, 4), 1000, &response), 2);
    response.clear();
    ASSERT_EQ(controller->sendAndWait(device(1), makeFlashReadRequest(0x2000, 4), 5000, &response), 0);
    ASSERT_EQ(response.size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(response.begin() + 20, response.end()), second) << "the late answer was taken";
}

// A copy of an earlier, longer request's answer that comes while a shorter request waits is not
// that request's answer, whatever its data: the wait goes on to the request's own answer.
TEST_F(FlashTest, ALateCopyOfALongerRequestsAnswerIsNoShorterRequestsAnswer)
{
    const std::vector<uint8_t> longer(32, 0x5A);
    const std::vector<uint8_t> shorter{1, 2, 3, 4, 5, 6, 7, 8};
    // Each row on a device of its own, that has sent nothing before.
    NodeAddress flashed;
    for (uint32_t i = 0; i < 32; ++i)
        flashDevice->flash[0x1000 + i] = longer[i];
    for (uint32_t i = 0; i < 8; ++i)
        flashDevice->flash[0x2000 + i] = shorter[i];
    const struct
    {
        const char* name;
        std::function<int()> first;  // answered at once, its copy 50 ms later
        std::function<int()> second; // answered 150 ms after it is sent
        int expected;                // the second's result
        bool mismatched;             // the second write's answer does not hold its data
    } rows[] = {
        {"a read of 32 bytes, then of 8",
         [&] { return controller->sendAndWait(flashed, makeFlashReadRequest(0x1000, 32), 1000); },
         [&] {
             std::vector<uint8_t> response;
             const int result = controller->sendAndWait(flashed, makeFlashReadRequest(0x2000, 8), 1000, &response);
             EXPECT_EQ(response.size(), 28u);
             if (response.size() == 28u)
                 EXPECT_EQ(std::vector<uint8_t>(response.begin() + 20, response.end()), shorter) << "another read's data";
             return result;
         },
         0, false},
        {"a read of 8 bytes, then of 32",
         [&] { return controller->sendAndWait(flashed, makeFlashReadRequest(0x2000, 8), 1000); },
         [&] {
             std::vector<uint8_t> response;
             const int result = controller->sendAndWait(flashed, makeFlashReadRequest(0x1000, 32), 1000, &response);
             EXPECT_EQ(response.size(), 52u);
             if (response.size() == 52u)
                 EXPECT_EQ(std::vector<uint8_t>(response.begin() + 20, response.end()), longer) << "another read's data";
             return result;
         },
         0, false},
        {"a write of 32 bytes, then a write of 8 that does not land",
         [&] { return controller->sendAndWait(flashed, makeFlashWriteRequest(0x1000, longer.data(), 32), 1000); },
         [&] { return controller->sendAndWait(flashed, makeFlashWriteRequest(0x3000, longer.data(), 8), 1000); },
         3, true},
    };
    uint8_t unit = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        flashed = device(++unit);
        discover(unit);
        flashDevice->twice = 1;
        flashDevice->copyHold = 50;
        flashDevice->holds = {0, 150};
        ASSERT_EQ(row.first(), 0);
        flashDevice->mismatches = row.mismatched ? 1 : 0;
        EXPECT_EQ(row.second(), row.expected);
        flashDevice->mismatches = 0;
        EXPECT_TRUE(QTest::qWaitFor([&] { return flashDevice->inFlight == 0; }, 10000));
    }
}

// The same while the next request waits out the answer a timed-out read still owes: a late copy
// of a longer read's answer is not that answer, and the read sent after gets its own data.
TEST_F(FlashTest, ALateCopyOfALongerReadIsNotTheAnswerStillOwed)
{
    const std::vector<uint8_t> owed{1, 2, 3, 4, 5, 6, 7, 8}, own{9, 10, 11, 12, 13, 14, 15, 16};
    for (uint32_t i = 0; i < 32; ++i)
        flashDevice->flash[0x1000 + i] = 0x5A;
    for (uint32_t i = 0; i < 8; ++i) {
        flashDevice->flash[0x2000 + i] = owed[i];
        flashDevice->flash[0x3000 + i] = own[i];
    }
    // The longer read is answered at once and its copy comes 120 ms later; the read of 0x2000
    // times out after 100 ms and is answered once that wait has ended; the read of 0x3000 is
    // answered 200 ms after it went. The copy may come before or after either answer.
    flashDevice->twice = 1;
    flashDevice->copyHold = 120;
    flashDevice->holds = {0, FlashDevice::kUntilReleased, 200};
    ASSERT_EQ(controller->sendAndWait(device(1), makeFlashReadRequest(0x1000, 32), 1000), 0);
    EXPECT_EQ(controller->sendAndWait(device(1), makeFlashReadRequest(0x2000, 8), 100), 2);
    flashDevice->release();
    std::vector<uint8_t> response;
    ASSERT_EQ(controller->sendAndWait(device(1), makeFlashReadRequest(0x3000, 8), 1000, &response), 0);
    ASSERT_EQ(response.size(), 28u);
    EXPECT_EQ(std::vector<uint8_t>(response.begin() + 20, response.end()), own) << "the owed answer was taken";
    EXPECT_TRUE(QTest::qWaitFor([&] { return flashDevice->inFlight == 0; }, 10000));
}

// An answer is known by its device and type alone: the bytes the protocol leaves unread may be
// zero or repeat the request, and an answer sent twice is taken once, its copy by no later
// request, of its type or another, however late the copy comes.
TEST_F(FlashTest, AnswersAreKnownByDeviceAndType)
{
    constexpr int kEvery = FlashDevice::kEvery;
    const uint8_t data[4] = {1, 2, 3, 4};
    const uint8_t more[4] = {5, 6, 7, 8};
    const struct
    {
        const char* name;
        bool echo;
        int twice;
        int hold;     // ms each answer is held back
        int copyHold; // ms between an answer and its copy
    } devices[] = {
        {"unread bytes zero", false, 0, 0, 0},
        {"unread bytes repeating the request", true, 0, 0, 0},
        {"each answer sent twice", false, 5, 0, 0},
        // Each answer takes longer than the gap to its copy: the copy comes after the next request
        // went and before that request's own answer.
        {"each answer sent twice, 5 ms apart, held 30 ms", false, 5, 30, 5},
        // The copy comes after the next request went, before or after that request's own answer,
        // or while a later request waits.
        {"each answer sent twice, 40 ms apart, held 30 ms", false, kEvery, 30, 40},
        {"each answer sent twice, 100 ms apart, held 80 ms", false, kEvery, 80, 100},
        {"each answer sent twice, 25 ms apart, at once", false, kEvery, 0, 25},
        {"each answer sent twice, 40 ms apart, held 10 ms", false, kEvery, 10, 40},
        {"each answer sent twice, 40 ms apart, held 30 ms, unread bytes repeating the request", true, kEvery, 30, 40},
    };
    const auto expectRead = [&](NodeAddress at, uint32_t address, const std::vector<uint8_t>& expected) {
        std::vector<uint8_t> response;
        ASSERT_EQ(controller->sendAndWait(at, makeFlashReadRequest(address, uint32_t(expected.size())), 1000, &response), 0)
            << "read of " << address;
        ASSERT_EQ(response.size(), 20 + expected.size()) << "read of " << address;
        EXPECT_EQ(std::vector<uint8_t>(response.begin() + 20, response.end()), expected) << "read of " << address;
    };
    // Each row on a device of its own: what one device sent is no other's.
    uint8_t unit = 1;
    for (const auto& d : devices) {
        SCOPED_TRACE(d.name);
        const NodeAddress flashed = device(++unit);
        discover(unit);
        flashDevice->flash.clear();
        flashDevice->echo = d.echo;
        flashDevice->twice = d.twice;
        flashDevice->copyHold = d.copyHold;
        flashDevice->everyHold = d.hold;
        EXPECT_EQ(controller->sendAndWait(flashed, makeFlashEraseRequest(0x1000, 16), 1000), 0);
        EXPECT_EQ(controller->sendAndWait(flashed, makeFlashWriteRequest(0x1004, data, 4), 1000), 0);
        EXPECT_EQ(controller->sendAndWait(flashed, makeFlashWriteRequest(0x1008, more, 4), 1000), 0)
            << "judged by the first write's data";
        expectRead(flashed, 0x1000, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4});
        expectRead(flashed, 0x1008, {5, 6, 7, 8, 0xFF, 0xFF, 0xFF, 0xFF});
        // Four chunks filled 0x10..0x13, written and read back: each request with its own data.
        for (uint8_t fill = 0x10; fill <= 0x13; ++fill) {
            const std::vector<uint8_t> chunk(16, fill);
            EXPECT_EQ(controller->sendAndWait(flashed, makeFlashWriteRequest(0x2000 + 16 * fill, chunk.data(), 16), 1000), 0)
                << "write of " << int(fill);
        }
        for (uint8_t fill = 0x10; fill <= 0x13; ++fill)
            expectRead(flashed, 0x2000 + 16 * fill, std::vector<uint8_t>(16, fill));
        // Two erased chunks read: equal data, whatever answers it.
        expectRead(flashed, 0x4000, std::vector<uint8_t>(16, 0xFF));
        expectRead(flashed, 0x4010, std::vector<uint8_t>(16, 0xFF));
        EXPECT_EQ(flashAt(0x2100, 64), QByteArray(16, 0x10) + QByteArray(16, 0x11) + QByteArray(16, 0x12) + QByteArray(16, 0x13));
        if (d.twice != kEvery)
            EXPECT_EQ(flashDevice->twice, 0);
        // The copies still on their way have come before the next row.
        flashDevice->twice = 0;
        EXPECT_TRUE(QTest::qWaitFor([&] { return flashDevice->inFlight == 0; }, 10000));
    }
    flashDevice->everyHold = 0;
    flashDevice->echo = false;
}

// Four chunks filled 0x10..0x13 read from a unit that has sent nothing before, each answer held
// 30 ms and sent again 40 ms after: a copy comes while a later read waits, and each read still
// gets its own chunk.
TEST_F(FlashTest, ReadsOfAUnitThatSendsCopiesGetTheirOwnChunks)
{
    const NodeAddress flashed = device(2);
    discover(2);
    for (uint8_t fill = 0x10; fill <= 0x13; ++fill) {
        for (uint32_t i = 0; i < 16; ++i)
            flashDevice->flash[0x3000 + 16 * fill + i] = fill;
    }
    flashDevice->twice = FlashDevice::kEvery;
    flashDevice->everyHold = 30;
    flashDevice->copyHold = 40;
    for (uint8_t fill = 0x10; fill <= 0x13; ++fill) {
        std::vector<uint8_t> response;
        ASSERT_EQ(controller->sendAndWait(flashed, makeFlashReadRequest(0x3000 + 16 * fill, 16), 1000, &response), 0)
            << "read of " << int(fill);
        ASSERT_EQ(response.size(), 36u);
        EXPECT_EQ(std::vector<uint8_t>(response.begin() + 20, response.end()), std::vector<uint8_t>(16, fill))
            << "read of " << int(fill);
    }
    flashDevice->twice = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return flashDevice->inFlight == 0; }, 10000));
    flashDevice->everyHold = 0;
}

// A request answered after its time-out, the answer's copy 50 ms later while the next request
// waits: the late answer is the one still owed, its copy no later request's.
TEST_F(FlashTest, ALateAnswersCopyReachesNoLaterRequest)
{
    const struct
    {
        const char* name;
        bool write;
    } cases[] = {{"reads", false}, {"writes", true}};
    uint8_t unit = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeAddress flashed = device(++unit);
        discover(unit);
        flashDevice->flash.clear();
        for (uint8_t fill = 0x10; fill <= 0x13 && !c.write; ++fill) {
            for (uint32_t i = 0; i < 16; ++i)
                flashDevice->flash[0x3000 + 16 * fill + i] = fill;
        }
        const auto request = [&](uint8_t fill) {
            const std::vector<uint8_t> chunk(16, fill);
            return c.write ? makeFlashWriteRequest(0x3000 + 16 * fill, chunk.data(), 16)
                           : makeFlashReadRequest(0x3000 + 16 * fill, 16);
        };
        flashDevice->holds = {FlashDevice::kUntilReleased};
        flashDevice->everyHold = 80;
        flashDevice->twice = 1;
        flashDevice->copyHold = 50;
        std::vector<uint8_t> response;
        EXPECT_EQ(controller->sendAndWait(flashed, request(0x10), 100, &response), 2);
        flashDevice->release();
        for (uint8_t fill = 0x11; fill <= 0x13; ++fill) {
            response.clear();
            ASSERT_EQ(controller->sendAndWait(flashed, request(fill), 1000, &response), 0) << "request of " << int(fill);
            if (!c.write) {
                ASSERT_EQ(response.size(), 36u);
                EXPECT_EQ(std::vector<uint8_t>(response.begin() + 20, response.end()), std::vector<uint8_t>(16, fill))
                    << "read of " << int(fill);
            }
        }
        EXPECT_EQ(flashAt(0x3100, 64), QByteArray(16, 0x10) + QByteArray(16, 0x11) + QByteArray(16, 0x12) + QByteArray(16, 0x13));
        EXPECT_TRUE(QTest::qWaitFor([&] { return flashDevice->inFlight == 0; }, 10000));
    }
    flashDevice->everyHold = 0;
}

// Equal data written to other addresses, as a calibration store writes equal blocks: each write
// goes once and is taken by its own answer, on a unit that sends copies and on one that does not.
TEST_F(FlashTest, EqualDataToOtherAddressesIsWrittenOnce)
{
    const struct
    {
        const char* name;
        int twice;
    } cases[] = {{"answered once", 0}, {"each answer sent twice at once", FlashDevice::kEvery}};
    uint8_t unit = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeAddress flashed = device(++unit);
        discover(unit);
        flashDevice->flash.clear();
        flashDevice->twice = c.twice;
        flashDevice->writes = 0;
        const std::vector<uint8_t> chunk(16, 0x5A);
        for (uint32_t at = 0x5000; at < 0x5040; at += 16)
            EXPECT_EQ(controller->sendAndWait(flashed, makeFlashWriteRequest(at, chunk.data(), 16), 1000), 0) << "write at " << at;
        EXPECT_EQ(flashDevice->writes, 4) << "a write went again";
        EXPECT_EQ(flashAt(0x5000, 64), QByteArray(64, 0x5A));
        flashDevice->twice = 0;
        EXPECT_TRUE(QTest::qWaitFor([&] { return flashDevice->inFlight == 0; }, 10000));
    }
}

// A request times out and its answer comes while the next request to the device waits to go:
// it is the answer still owed and is dropped, whatever kind of request, and the next request
// is judged by its own answer.
TEST_F(FlashTest, ALateAnswerIsTheOneStillOwed)
{
    const std::vector<uint8_t> first{1, 2, 3, 4}, second{5, 6, 7, 8};
    const struct
    {
        const char* name;
        std::function<std::vector<uint8_t>(uint32_t)> request;
        std::deque<bool> failing;
        int result; // of the request to 0x2000
    } cases[] = {
        {"read", [](uint32_t at) { return makeFlashReadRequest(at, 4); }, {}, 0},
        {"erase, the second failing", [](uint32_t at) { return makeFlashEraseRequest(at, 4); }, {false, true}, 3},
        {"write",
         [&](uint32_t at) {
             const std::vector<uint8_t>& data = at == 0x1000 ? first : second;
             return makeFlashWriteRequest(at, data.data(), 4);
         },
         {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < 4; ++i) {
            flashDevice->flash[0x1000 + i] = first[i];
            flashDevice->flash[0x2000 + i] = second[i];
        }
        // A time-out of 100 ms: the first answer comes once that wait has ended, while the second
        // request waits for it (up to 100 ms more); the second's 300 ms after it went.
        flashDevice->holds = {FlashDevice::kUntilReleased, 300};
        flashDevice->failing = c.failing;
        std::vector<uint8_t> response;
        EXPECT_EQ(controller->sendAndWait(device(1), c.request(0x1000), 100, &response), 2);
        flashDevice->release();
        response.clear();
        EXPECT_EQ(controller->sendAndWait(device(1), c.request(0x2000), 5000, &response), c.result)
            << "the late answer of 0x1000 was taken";
        if (response.size() >= 20)
            EXPECT_EQ(std::vector<uint8_t>(response.begin() + 20, response.end()), second);
        EXPECT_TRUE(flashDevice->holds.empty());
    }
}

// Whatever a unit sends twice, holds back or fills its unread bytes with, a request that returns 0
// returns what the flash held: a read the data the unit answered it with, a write or an erase the
// flash changed as asked. Random requests to a unit never flashed before, from fixed seeds (each a
// row), and one fresh seed each run; KEL_FLASH_SEED repeats one.
class FlashInvariantTest : public FlashTest, public ::testing::WithParamInterface<uint32_t>
{
protected:
    void run(uint32_t seed);
};

void FlashInvariantTest::run(uint32_t seed)
{
    std::cout << "flash request seed " << seed << " (KEL_FLASH_SEED repeats it)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&random](std::initializer_list<int> from) {
        return *(from.begin() + std::uniform_int_distribution<size_t>(0, from.size() - 1)(random));
    };
    const auto chance = [&random](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    FlashDevice& unit = *flashDevice;
    unit.seedUnread(seed);
    unit.randomUnread = true;
    unit.inOrder = true;
    // Six chunks of 16 bytes, some alike, one erased.
    constexpr uint32_t kBase = 0x6000;
    const uint8_t fills[6] = {0x21, 0x22, 0x21, 0xFF, 0x23, 0x22};
    for (uint32_t chunk = 0; chunk < 6; ++chunk) {
        for (uint32_t i = 0; i < 16 && fills[chunk] != 0xFF; ++i)
            unit.flash[kBase + 16 * chunk + i] = fills[chunk];
    }
    enum Copies { None, Every, Some };
    const Copies copies = Copies(pick({None, Every, Every, Some}));
    const int timeoutMs = 150;
    int succeeded = 0;
    for (int step = 0; step < 40; ++step) {
        const uint32_t at = kBase + 16 * uint32_t(pick({0, 1, 2, 3, 4, 5}));
        const int kind = pick({8, 8, 8, 8, 8, 10, 10, 12, 12, 12});
        const uint32_t size = kind == 8 && chance(15) ? 8 : 16;
        const std::vector<uint8_t> data(size, uint8_t(pick({0x31, 0x32, 0x21})));
        // Held back a moment, or past the time-out, or past twice the time-out.
        int hold = pick({0, 0, 5, 20, 30, 60});
        if (chance(8))
            hold = pick({timeoutMs + 40, 2 * timeoutMs + 60});
        // A copy sent before, at or after the next answer.
        const bool copied = copies == Every || (copies == Some && chance(50));
        unit.holds = {hold};
        unit.copyHolds = {copied ? pick({0, 2, 5, 25, 40, 80, 150}) : -1};
        unit.failing = {kind == 10 && chance(20)};
        const std::vector<uint8_t> request = kind == 8 ? makeFlashReadRequest(at, size)
            : kind == 10                               ? makeFlashEraseRequest(at, size)
                                                       : makeFlashWriteRequest(at, data.data(), size);
        const uint64_t before = unit.requests;
        std::vector<uint8_t> response;
        const int result = controller->sendAndWait(device(1), request, timeoutMs, &response);
        SCOPED_TRACE(testing::Message() << "step " << step << ", request type " << kind << " at " << at << ", held " << hold
                                        << " ms, copies " << copies);
        // Later sends of the same request take the settings of the last.
        unit.holds.clear();
        unit.copyHolds.clear();
        unit.failing.clear();
        if (result != 0)
            continue;
        ++succeeded;
        if (kind == 8) {
            ASSERT_EQ(response.size(), 20 + size);
            const std::vector<uint8_t> got(response.begin() + 20, response.end());
            bool answered = false;
            for (const auto& [serial, reply] : unit.answers) {
                if (serial > before && serial <= unit.requests && reply.size() == response.size())
                    answered = answered || std::equal(got.begin(), got.end(), reply.begin() + 20);
            }
            EXPECT_TRUE(answered) << "a read returned data the unit did not answer it with";
        } else if (kind == 10) {
            EXPECT_EQ(flashAt(at, int(size)), QByteArray(int(size), char(0xFF))) << "an erase returned 0 and the flash is not erased";
        } else {
            EXPECT_EQ(flashAt(at, int(size)), QByteArray(reinterpret_cast<const char*>(data.data()), int(size)))
                << "a write returned 0 and the flash does not hold its data";
        }
    }
    std::cout << succeeded << " of 40 requests succeeded" << std::endl;
    EXPECT_GT(succeeded, 0) << "no request was answered at all";
    EXPECT_TRUE(QTest::qWaitFor([&] { return unit.inFlight == 0; }, 20000));
}

TEST_F(FlashInvariantTest, ARequestThatSucceedsBringsWhatTheFlashHeld)
{
    const QByteArray given = qgetenv("KEL_FLASH_SEED");
    run(given.isEmpty() ? std::random_device()() : given.toUInt());
}

TEST_P(FlashInvariantTest, KnownSeed)
{
    run(GetParam());
}

// 23: the first answers of a unit never seen, the first copy taken as the next read's answer.
// 1: copies of reads and the unread bytes at random. 9: a unit that sends no copies, a read
// answered after its time-out. 20: an answer later than twice its time-out. 4: an erase taking
// a copy of the erase before. 40: a write of data written before taking a copy.
INSTANTIATE_TEST_SUITE_P(Seeds, FlashInvariantTest, ::testing::Values(23u, 1u, 9u, 20u, 4u, 40u));

TEST_F(FlashTest, WaitingRequestKeepsItsDeviceThroughATypeChange)
{
    flashDevice->silent = true;
    bool stillKnown = false;
    QTimer::singleShot(5, [&] {
        Entry other;
        other.type = kOtherPanelType;
        status(1, other);
        stillKnown = bool(controller->discoveredNode(device(1)));
        // A second request while one waits is refused at once.
        EXPECT_EQ(controller->sendAndWait(device(1), makeFlashEraseRequest(0, 4), 1000), 1);
    });
    EXPECT_EQ(controller->sendAndWait(device(1), makeFlashEraseRequest(0x1000, 16), 50), 2);
    EXPECT_TRUE(stillKnown);
}

TEST_F(FlashTest, ReloadProgramsTheBundleImage)
{
    const QByteArray image = pattern(2500, 3);
    makeBundle(image);
    FirmwareReloadController reload(&library);
    QSignalSpy maximum(&reload, &FirmwareReloadController::maxReloadProgress);
    QSignalSpy progress(&reload, &FirmwareReloadController::currentReloadProgress);
    EXPECT_EQ(reload.reloadNode(device(1)), FirmwareReloadController::Completed);
    ASSERT_EQ(maximum.count(), 1);
    EXPECT_EQ(maximum[0][0].toInt(), 2500 + 65536);
    EXPECT_EQ(progress.last()[0].toInt(), 2500 + 65536) << "progress reaches its maximum";
    const auto writes = link().take(12);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(u32(writes[0].message.data() + 16), 1024u);
    EXPECT_EQ(u32(writes[2].message.data() + 16), 452u);
    EXPECT_EQ(u32(writes[2].message.data() + 12), 0x1000u + 2048);
    EXPECT_EQ(flashAt(0x1000, 2500), image);
    EXPECT_EQ(flashDevice->erases, 2) << "the programmed sector and the erase-only range";

    EXPECT_EQ(reload.reloadNode(device(9)), FirmwareReloadController::DeviceUnknown);
    EXPECT_EQ(reload.reload({9, 9, 9, 0}, device(1), 1), FirmwareReloadController::StepsNotLoadable);
}

TEST_F(FlashTest, MismatchedWritesRestartTheBlockThreeTimesAtMost)
{
    makeBundle(pattern(1021, 5));
    FirmwareReloadController reload(&library);
    flashDevice->mismatches = 2;
    EXPECT_EQ(reload.reloadNode(device(1)), FirmwareReloadController::Completed);
    EXPECT_EQ(flashDevice->writes, 3) << "one padded chunk of 1024 bytes, written three times";
    EXPECT_EQ(flashDevice->erases, 3 + 1);
    EXPECT_EQ(flashAt(0x1000, 1021), pattern(1021, 5));

    flashDevice->mismatches = 3;
    EXPECT_EQ(reload.reloadNode(device(1)), FirmwareReloadController::WriteFailed);
}

// A block of two equal chunks: the first write's answer comes again while the second waits, and
// the unit never does the second. The copy echoes the second's data all the same: the block is
// read, found unwritten, and written again; the reload completes with the image in the flash.
TEST_F(FlashTest, AReloadFindsAChunkAnsweredByACopyUnwrittenAndWritesItAgain)
{
    const QByteArray image(2048, 'f');
    makeBundle(image);
    FirmwareReloadController reload(&library);
    // The erase answered, the first write answered with a copy 20 ms later, the second kept.
    flashDevice->holds = {0, 0, FlashDevice::kUntilReleased};
    flashDevice->copyHolds = {-1, 20, -1};
    EXPECT_EQ(reload.reloadNode(device(1)), FirmwareReloadController::Completed);
    EXPECT_EQ(flashAt(0x1000, 2048), image) << "a chunk the unit never wrote was taken as written";
    EXPECT_FALSE(link().take(8).empty()) << "the chunks of equal data were not read back";
    EXPECT_TRUE(QTest::qWaitFor([&] { return flashDevice->inFlight <= 1; }, 10000));
}

TEST_F(FlashTest, SilentDeviceFailsAfterFiveAttempts)
{
    makeBundle(pattern(100, 1));
    FirmwareReloadController reload(&library);
    reload.setTimeouts(5, 5);
    flashDevice->silent = true;
    EXPECT_EQ(reload.reloadNode(device(1)), FirmwareReloadController::EraseFailed);
    EXPECT_EQ(flashDevice->erases, 5);
}

// A cancel is honoured before each block and step. Before any flash request the device is
// untouched ("Cancelled"); after its first block it is left part-way and needs a reload; once its
// last block is written it is whole ("Completed"). A request left unanswered when the cancel
// comes is not sent again.
TEST_F(FlashTest, CancelEndsTheReloadBeforeTheNextBlock)
{
    enum Trigger { AtProgress, DuringFirstWait };
    const struct
    {
        const char *name;
        Trigger trigger;
        int cancelAtProgress; // AtProgress: the first progress report at or past this cancels
        bool eraseStep;       // an erase-only step follows the programmed blocks
        bool silent;          // erases and writes go unanswered
        bool silentWrites;    // writes go unanswered
        int result;
        int erases;
        int writes;
    } cases[] = {
        {"before the first block", AtProgress, 0, true, false, false, FirmwareReloadController::Cancelled, 0, 0},
        {"after the first block", AtProgress, 1, true, false, false, FirmwareReloadController::StoppedPartWay, 1, 4},
        {"during the last block, a step to follow", AtProgress, 4097, true, false, false,
         FirmwareReloadController::StoppedPartWay, 2, 5},
        {"during the last block, nothing to follow", AtProgress, 4097, false, false, false,
         FirmwareReloadController::Completed, 2, 5},
        {"while an erase goes unanswered", DuringFirstWait, 0, true, true, false,
         FirmwareReloadController::StoppedPartWay, 1, 0},
        {"while a write goes unanswered", DuringFirstWait, 0, true, false, true,
         FirmwareReloadController::StoppedPartWay, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        flashDevice->erases = 0;
        flashDevice->writes = 0;
        flashDevice->silent = c.silent;
        flashDevice->silentWrites = c.silentWrites;
        flashDevice->flash.clear();
        QByteArray image = pattern(4096 + 100, 9); // fills the first sector and starts the second
        QTemporaryDir rowFolder;
        FirmwareLibrary rowLibrary;
        ASSERT_TRUE(rowLibrary.clearExtractionFolder());
        makeBundleIn(rowLibrary, rowFolder.path(), image, 0x1000, c.eraseStep);
        FirmwareReloadController reload(&rowLibrary);
        reload.setTimeouts(50, 50);
        if (c.trigger == AtProgress) {
            QObject::connect(&reload, &FirmwareReloadController::currentReloadProgress, &reload, [&](int value) {
                if (value >= c.cancelAtProgress)
                    reload.cancel();
            });
        }
        // Inside the wait of the first request the device leaves unanswered.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &reload, [&] {
            if (flashDevice->erases + flashDevice->writes > (c.silent ? 0 : 1))
                reload.cancel();
        });
        if (c.trigger == DuringFirstWait)
            poll.start(1);
        EXPECT_EQ(reload.reloadNode(device(1)), c.result);
        EXPECT_EQ(flashDevice->erases, c.erases);
        EXPECT_EQ(flashDevice->writes, c.writes);
        if (c.erases && !c.silent && !c.silentWrites)
            EXPECT_EQ(flashAt(0x1000, 4096), image.left(4096)) << "the first block is finished";
        if (c.erases < 2)
            EXPECT_EQ(flashAt(0x2000, 100), QByteArray(100, char(0xFF))) << "the second is never started";
        else
            EXPECT_EQ(flashAt(0x2000, 100), image.mid(4096)) << "the last block is finished";
    }
    flashDevice->silent = flashDevice->silentWrites = false;
}

} // namespace
} // namespace ControllerTest
