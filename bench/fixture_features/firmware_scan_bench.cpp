// Scanning a folder of 100 firmware bundles (gzip-compressed tar: one description and two
// S-record images of 32 kB each), and loading the reload steps of one of them.

#include "fixture_features/firmware/firmware_library.h"
#include "pylon_core/file/file_archive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Generates 100 firmware bundles in a temporary folder and times two operations of FirmwareLibrary
// on them: scanning the whole folder, and loading the reload steps of one bundle. description and
// srecFile make the contents, BundleFolder writes them to disk and packs them, and bundles()
// builds the folder on its first call and hands the same one to both benchmarks. The load
// benchmark scans once before its loop, so only the loads are timed.
constexpr int kBundles = 100;

// Encodes a generated byte pattern as S3 records of 32 data bytes, closed by one S7 record. 32768
// bytes give 1024 records of 79 characters, newline included; a size that is no multiple of 32 is
// rounded up to a whole record.
QByteArray srecFile(uint32_t address, int bytes, int seed)
{
    QByteArray out;
    for (int offset = 0; offset < bytes; offset += 32) {
        QByteArray record;
        // The count byte covers what follows it: 4 address bytes, 32 data bytes and 1 checksum
        // byte, so 37, or 25 in hex.
        record.append(char(32 + 5));
        const uint32_t at = address + uint32_t(offset);
        for (int shift = 24; shift >= 0; shift -= 8)
            record.append(char((at >> shift) & 0xFF));
        for (int i = 0; i < 32; ++i)
            record.append(char((offset * 7 + i * 13 + seed) & 0xFF));
        // The checksum is the complement of the low byte of the sum over count, address and data,
        // so it is taken before it is appended itself. In the closing record the sum is 05 and the
        // checksum FA.
        unsigned sum = 0;
        for (char c : record)
            sum += uint8_t(c);
        record.append(char(~sum & 0xFF));
        out += "S3" + record.toHex().toUpper() + "\n";
    }
    return out + "S70500000000FA\n";
}

// The two steps of 32768 bytes fill the 16 sectors of 4096 bytes exactly. The SrecFile texts have
// to match the entry names writeBundle gives the archive.
QByteArray description(int product)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FirmwareBundle xmlns=\"urn:kel:firmware-bundle:1\">\n"
           "  <FixtureType><ManufacturerId>4</ManufacturerId><SeriesId>2</SeriesId><ProductId>"
        + QByteArray::number(product) + "</ProductId></FixtureType>\n  <Version>1.2."
        + QByteArray::number(product % 7) + "</Version>\n"
          "  <FlashSectors><Count>16</Count><Size>4096</Size><Address>0</Address></FlashSectors>\n"
          "  <ReloadStep><Operation>erase+program</Operation><Address>0</Address><Size>32768</Size>"
          "<SrecFile>boot.srec</SrecFile><AddressOffset>0</AddressOffset></ReloadStep>\n"
          "  <ReloadStep><Operation>erase+program</Operation><Address>32768</Address><Size>32768</Size>"
          "<SrecFile>images/app.srec</SrecFile><AddressOffset>0</AddressOffset></ReloadStep>\n"
          "</FirmwareBundle>\n";
}

class BundleFolder
{
public:
    BundleFolder()
    {
        // The unpacked sources lie beside this folder, not in it, so a scan does not meet them.
        m_library = m_dir.filePath(QStringLiteral("bundles"));
        QDir().mkpath(m_library);
        for (int i = 0; i < kBundles; ++i)
            writeBundle(i);
    }
    QString path() const { return m_library; }

private:
    void writeBundle(int index)
    {
        const QString source = m_dir.filePath(QStringLiteral("source%1").arg(index));
        QDir().mkpath(source + QStringLiteral("/images"));
        write(source + QStringLiteral("/bundle.xml"), description(index + 1));
        write(source + QStringLiteral("/boot.srec"), srecFile(0, 32768, index));
        write(source + QStringLiteral("/images/app.srec"), srecFile(32768, 32768, index + 1));
        // Declared before the archive that writes into it, so it is destroyed after the archive.
        QFile out(QStringLiteral("%1/p%2.t6fw").arg(m_library).arg(index, 3, 10, QLatin1Char('0')));
        if (!out.open(QIODevice::WriteOnly))
            return;
        Pylon::FileArchive archive;
        if (!archive.open(Pylon::FileArchive::Write, &out, Pylon::FileArchive::TarGzip))
            return;
        archive.addFile(source + QStringLiteral("/bundle.xml"), QString(), QStringLiteral("bundle.xml"));
        archive.addFile(source + QStringLiteral("/boot.srec"), QString(), QStringLiteral("boot.srec"));
        archive.addDirectory(source + QStringLiteral("/images"), QString(), QStringLiteral("images"));
        archive.close();
        QDir(source).removeRecursively();
    }
    static void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }

    QTemporaryDir m_dir;
    QString m_library;
};

BundleFolder &bundles()
{
    static BundleFolder folder;
    return folder;
}

void BM_ScanBundleFolder(benchmark::State &state)
{
    size_t types = 0;
    size_t errors = 0;
    for (auto _ : state) {
        // A new library each round, so no scan finds the types of the round before already held in
        // it.
        FirmwareLibrary library;
        library.clearExtractionFolder();
        QStringList lines;
        benchmark::DoNotOptimize(library.scanFolder(bundles().path(), &lines, true, true));
        types = library.availableFirmware().size();
        errors = size_t(lines.size());
    }
    state.counters["types"] = double(types);
    state.counters["errors"] = double(errors);
    // Counts bundles as items, so the reported rate is bundles per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * kBundles);
}
BENCHMARK(BM_ScanBundleFolder)->Unit(benchmark::kMillisecond);

void BM_LoadReloadSteps(benchmark::State &state)
{
    FirmwareLibrary library;
    library.clearExtractionFolder();
    QStringList lines;
    library.scanFolder(bundles().path(), &lines, true, true);
    size_t steps = 0;
    for (auto _ : state) {
        std::vector<ReloadStepImage> images;
        // Product 50 is the bundle with index 49, p049.t6fw, because writeBundle passes index + 1
        // to description.
        benchmark::DoNotOptimize(library.loadReloadSteps({4, 2, 50, 0}, &images));
        steps = images.size();
    }
    state.counters["steps"] = double(steps);
}
BENCHMARK(BM_LoadReloadSteps)->Unit(benchmark::kMicrosecond);

} // namespace
