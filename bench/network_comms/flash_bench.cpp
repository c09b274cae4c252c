// Flash work against a unit that answers every request at once: a firmware reload of one panel
// and the reads of a calibration fetch, per 4096-byte block. Each is set against the bare round
// trips it makes (the same requests sent on the link, each answer taken from the same event
// loop), run in this executable: the ratio is what the controller adds to waiting for answers.
#include "network_comms/controller/firmware_reload_controller.h"
#include "network_comms/controller/node_controller.h"

#include "fixture_features/firmware/firmware_bundle_reader.h"
#include "fixture_features/firmware/firmware_library.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

const MacAddress kOwnMac{0x02, 0, 0, 0, 0, 0x01};
const MacAddress kUnitMac{0x00, 0x1B, 0xC5, 0x00, 0x00, 0x20};
const FixtureTypeKey kPanelType{7, 2, 1, 0};
constexpr uint32_t kImageAddress = 0x10000;
constexpr uint32_t kBlockSize = 4096;
constexpr uint32_t kBlocks = 16; // a 64 KiB image, and a 64 KiB calibration bank
// Panels taken in turn: each run works on a panel the controller has not worked on of late, as a
// wall's reload or fetch goes from panel to panel. An answer with the content of one of the
// panel's recent answers (it may be that answer's copy) is followed by a read that decides: every
// erase answer after a panel's first is alike, so a reload sends one read more per block.
constexpr uint8_t kPanels = 40;

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "flash_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    Q_UNUSED(app);
}

uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A unit built from the protocol tables: it answers each flash request once, as soon as the
// event loop runs, leaving the bytes the tables do not read at zero.
class InstantUnit : public NodeLink
{
public:
    using Sink = std::function<void(const std::vector<uint8_t>&)>;

    InstantUnit() : flash(1 << 20, 0xFF) {}
    bool send(const uint8_t*, const uint8_t* message, size_t length) override
    {
        if (length < 20 || message[5] < 8 || message[5] > 12 || message[5] % 2 != 0)
            return true;
        ++requests;
        std::vector<uint8_t> reply = answer(std::vector<uint8_t>(message, message + length));
        QTimer::singleShot(0, &m_alive, [this, reply] { sink(reply); });
        return true;
    }
    MacAddress adapterMac() const override { return kOwnMac; }
    void setReceiveCallback(RawInterface::ReceiveCallback, void*) override {}

    std::vector<uint8_t> answer(const std::vector<uint8_t>& request)
    {
        const uint32_t address = u32(request.data() + 12) % uint32_t(flash.size());
        const uint32_t size = std::min<uint32_t>(u32(request.data() + 16), uint32_t(flash.size()) - address);
        std::vector<uint8_t> reply(20, 0);
        reply[0] = 0x10;
        reply[1] = reply[2] = request[1];
        reply[3] = 0xFF;
        reply[5] = uint8_t(request[5] + 1);
        if (request[5] == 8) {
            for (int i = 0; i < 4; ++i)
                reply[16 + size_t(i)] = uint8_t(size >> (24 - 8 * i));
            reply.insert(reply.end(), flash.begin() + address, flash.begin() + address + size);
        } else if (request[5] == 10) {
            reply.push_back(1);
            std::fill_n(flash.begin() + address, size, 0xFF);
        } else {
            const size_t n = std::min<size_t>(size, request.size() - 20);
            std::copy_n(request.begin() + 20, n, flash.begin() + address);
            reply.insert(reply.end(), request.begin() + 20, request.begin() + 20 + long(n));
        }
        reply[6] = uint8_t(reply.size() >> 8);
        reply[7] = uint8_t(reply.size());
        setPacketCrc(reply);
        return reply;
    }

    std::vector<uint8_t> flash;
    Sink sink;
    uint64_t requests = 0;

private:
    QObject m_alive;
};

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

void writeBundle(const QString& path, const QByteArray& xml, const QByteArray& image)
{
    struct archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, QFile::encodeName(path).constData());
    for (const auto& file : {std::make_pair(QByteArray("bundle.xml"), xml), std::make_pair(QByteArray("app.srec"), image)}) {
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

// Firmware or calibration data as it looks: no two 1024-byte chunks alike.
QByteArray imageBytes(int size)
{
    QByteArray bytes(size, '\0');
    uint32_t state = 0x12345678;
    for (int i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

// One panel of a unit, discovered by the controller and named by the operator's action.
struct Bench
{
    Bench()
    {
        ensureApplication();
        Archive::resetDatabasesForTest();
        Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
        config.autoSaveInterval = Archive::AutoSaveDisabled;
        Archive::createDatabase(config, Archive::showArrayTable());
        controller = NodeController::createInstance(nullptr);
        unit = std::make_shared<InstantUnit>();
        unit->sink = [this](const std::vector<uint8_t>& reply) {
            controller->handlePacket(reply.data(), 0, int(reply.size()), kUnitMac.data());
        };
        controller->setLinkOpener([this](int) { return unit; });
        controller->createRawInterfaces({0});
        controller->start();
        receive(status(0, 1));
        std::vector<NodeAddress> panels;
        for (uint8_t device = 1; device <= kPanels; ++device) {
            receive(status(device, 2));
            panels.emplace_back(kUnitMac, device, device);
        }
        named = std::make_unique<NodeController::OperatorWord>(controller, panels);

        const QByteArray xml = QByteArray("<?xml version=\"1.0\"?><FirmwareBundle xmlns=\"") + kFirmwareBundleNamespace
            + "\"><FixtureType><ManufacturerId>7</ManufacturerId><SeriesId>2</SeriesId><ProductId>1</ProductId>"
              "</FixtureType><Version>2.0.0</Version>"
              "<FlashSectors><Count>"
            + QByteArray::number(kBlocks) + "</Count><Size>" + QByteArray::number(kBlockSize) + "</Size><Address>"
            + QByteArray::number(kImageAddress)
            + "</Address></FlashSectors>"
              "<ReloadStep><Operation>erase+program</Operation><Size>0</Size><SrecFile>app.srec</SrecFile></ReloadStep>"
              "</FirmwareBundle>";
        writeBundle(QDir(folder.path()).filePath("app.t6fw"), xml, srec(kImageAddress, imageBytes(int(kBlocks * kBlockSize))));
        QStringList errors;
        ready = library.clearExtractionFolder() && library.scanFolder(folder.path(), &errors, true, true) && errors.isEmpty();
        const QByteArray bank = imageBytes(int(kBlocks * kBlockSize) + 17).mid(17);
        std::copy(bank.begin(), bank.end(), unit->flash.begin() + 0x80000);
    }
    ~Bench()
    {
        named.reset();
        controller->stop();
        NodeController::destroyInstance();
        Archive::resetDatabasesForTest();
    }

    void receive(const std::vector<uint8_t>& m) { controller->handlePacket(m.data(), 0, int(m.size()), kUnitMac.data()); }

    static std::vector<uint8_t> status(uint8_t device, uint16_t series)
    {
        std::vector<uint8_t> m{0x10, device, device, 0xFF, 0, 4, 0, 8 + 44};
        std::vector<uint8_t> entry(44, 0);
        entry[1] = 7;
        entry[3] = uint8_t(series);
        entry[5] = 1;
        entry[14] = 20;
        entry[42] = 3;
        m.insert(m.end(), entry.begin(), entry.end());
        return m;
    }

    // The requests sent bare: each on the link, its answer taken by the event loop.
    double bareRoundTrips(const std::vector<std::vector<uint8_t>>& requests)
    {
        QEventLoop loop;
        unit->sink = [&loop](const std::vector<uint8_t>&) { loop.quit(); };
        const auto start = std::chrono::steady_clock::now();
        for (const auto& request : requests) {
            unit->send(kUnitMac.data(), request.data(), request.size());
            loop.exec();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        unit->sink = [this](const std::vector<uint8_t>& reply) {
            controller->handlePacket(reply.data(), 0, int(reply.size()), kUnitMac.data());
        };
        return seconds;
    }

    QTemporaryDir folder;
    FirmwareLibrary library;
    NodeController* controller = nullptr;
    std::shared_ptr<InstantUnit> unit;
    // The next panel in turn.
    NodeAddress panel()
    {
        m_next = uint8_t(m_next % kPanels + 1);
        return NodeAddress(kUnitMac, m_next, m_next);
    }
    uint8_t m_next = 0;
    std::unique_ptr<NodeController::OperatorWord> named;
    bool ready = false;
};

// A reload of the panel: per block one erase and four writes of 1024 bytes.
void BM_ReloadOfOnePanelPerBlock(benchmark::State& state)
{
    Bench bench;
    if (!bench.ready || !bench.controller->discoveredNode(NodeAddress(kUnitMac, kPanels, kPanels)))
        state.SkipWithError("the panel or its bundle is not there");
    std::vector<std::vector<uint8_t>> bare;
    const QByteArray image = imageBytes(int(kBlocks * kBlockSize));
    for (uint32_t block = 0; block < kBlocks; ++block) {
        const uint32_t at = kImageAddress + block * kBlockSize;
        bare.push_back(makeFlashEraseRequest(at, kBlockSize));
        for (uint32_t offset = 0; offset < kBlockSize; offset += kMaxFlashTransfer)
            bare.push_back(makeFlashWriteRequest(at + offset, reinterpret_cast<const uint8_t*>(image.constData()) + block * kBlockSize + offset,
                                                 kMaxFlashTransfer));
    }
    double reload = 0, baseline = 0;
    uint64_t requests = 0;
    for (auto _ : state) {
        const uint64_t before = bench.unit->requests;
        FirmwareReloadController controller(&bench.library);
        const auto start = std::chrono::steady_clock::now();
        const int result = controller.reload(kPanelType, bench.panel(), 1);
        reload += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        requests += bench.unit->requests - before;
        if (result != FirmwareReloadController::Completed)
            state.SkipWithError("the reload did not complete");
        baseline += bench.bareRoundTrips(bare);
    }
    const double blocks = double(state.iterations()) * kBlocks;
    state.counters["us_per_block"] = 1e6 * reload / blocks;
    state.counters["bare_us_per_block"] = 1e6 * baseline / blocks;
    state.counters["ratio_to_bare_round_trips"] = reload / baseline;
    // Per request: a read that decides an answer alike is a round trip of its own.
    state.counters["ratio_per_request"] = (reload / double(requests)) / (baseline / (double(bare.size()) * double(state.iterations())));
    state.counters["requests_per_block"] = double(requests) / blocks; // 5, and a read per erase alike
}
BENCHMARK(BM_ReloadOfOnePanelPerBlock)->Unit(benchmark::kMillisecond);

// The reads of a calibration fetch: a bank read in chunks of 1024 bytes, four a block.
void BM_CalibrationFetchPerBlock(benchmark::State& state)
{
    Bench bench;
    if (!bench.controller->discoveredNode(NodeAddress(kUnitMac, kPanels, kPanels)))
        state.SkipWithError("the panel is not there");
    std::vector<std::vector<uint8_t>> reads;
    for (uint32_t offset = 0; offset < kBlocks * kBlockSize; offset += kMaxFlashTransfer)
        reads.push_back(makeFlashReadRequest(0x80000 + offset, kMaxFlashTransfer));
    double fetch = 0, baseline = 0;
    uint64_t requests = 0;
    std::vector<uint8_t> answer;
    for (auto _ : state) {
        const uint64_t before = bench.unit->requests;
        const NodeAddress panel = bench.panel();
        const auto start = std::chrono::steady_clock::now();
        for (const auto& read : reads) {
            answer.clear();
            if (bench.controller->sendAndWait(panel, read, 5000, &answer) != 0)
                state.SkipWithError("a read failed");
        }
        fetch += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        requests += bench.unit->requests - before;
        baseline += bench.bareRoundTrips(reads);
    }
    const double blocks = double(state.iterations()) * kBlocks;
    state.counters["us_per_block"] = 1e6 * fetch / blocks;
    state.counters["bare_us_per_block"] = 1e6 * baseline / blocks;
    state.counters["ratio_to_bare_round_trips"] = fetch / baseline;
    state.counters["ratio_per_request"] = (fetch / double(requests)) / (baseline / (double(reads.size()) * double(state.iterations())));
    state.counters["requests_per_block"] = double(requests) / blocks; // 4 when no answer is alike
}
BENCHMARK(BM_CalibrationFetchPerBlock)->Unit(benchmark::kMillisecond);

} // namespace
