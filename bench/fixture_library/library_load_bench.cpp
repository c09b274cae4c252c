// Load time of a generated device-type library of 1000 files: panels with two layers,
// calibration banks, a dozen features and DMX modes, spread over ten subfolders. The baseline,
// in the same loop: every file read once from disk and walked token by token by a plain
// QXmlStreamReader with namespace processing ("ratio_to_plain_read"; the library reads each
// file twice, once for manufacturers and once for types).

#include "fixture_library/fixture_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QXmlStreamReader>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// Generates a library of 1000 device-type files and compares the time FixtureLibrary needs to load
// it with the time of a plain XML walk over the same folder. modelFile builds the XML of one type,
// GeneratedLibrary writes all of them and the manufacturer they refer to into a temporary folder,
// and plainRead is the baseline. The benchmark runs both on that folder in each iteration and sums
// their times separately, so the ratio compares work done under the same conditions.
QByteArray modelFile(int index)
{
    FixtureTemplate t;
    // Each hundred files form one series, which keeps the keys unique: index 234 becomes series 3,
    // product 34. The series name and the subfolder count from 0, so the same file is in "Series
    // 2" and series2.
    t.typeKey = {1, uint16_t(1 + index / 100), uint16_t(index % 100), 0};
    t.name = QStringLiteral("Panel %1").arg(index);
    t.shortName = QStringLiteral("P%1").arg(index);
    t.seriesName = QStringLiteral("Series %1").arg(index / 100);
    const int features = 12;
    for (int layer = 0; layer < 2; ++layer) {
        FixtureTemplate::Layer l;
        // The second layer has half the pixels at twice the pitch, so both cover the same area: 64
        // pixels at 3.9 and 32 at 7.8 are both 249.6 wide.
        l.horizontalPixels = uint16_t(64 >> layer);
        l.verticalPixels = uint16_t(32 >> layer);
        l.horizontalPixelPitch = l.verticalPixelPitch = 3.9 * (layer + 1);
        t.layers.append(l);
    }
    // The template gets only the number of features; their details are written straight into the
    // XML further down. The template has to be complete up to here, because the checksum in the
    // file is computed from it.
    t.features.resize(features);

    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<T6Model xmlns=\"fixtures.kel-wall.local\" "
                     "ManufacturerId=\"1\" SeriesId=\""
        + QByteArray::number(t.typeKey.seriesId) + "\" ProductId=\"" + QByteArray::number(t.typeKey.productId) + "\">\n";
    xml += "  <Name>" + t.name.toUtf8() + "</Name>\n  <ShortName>" + t.shortName.toUtf8() + "</ShortName>\n";
    xml += "  <SeriesName>" + t.seriesName.toUtf8() + "</SeriesName>\n  <Category>Fixture</Category>\n";
    xml += "  <Checksum>" + t.checksum().toLatin1() + "</Checksum>\n  <PhysicalProperties>\n";
    xml += "    <Modules><HorizontalModulesPerPanel>2</HorizontalModulesPerPanel>"
           "<VerticalModulesPerPanel>2</VerticalModulesPerPanel></Modules>\n";
    for (int layer = 0; layer < 2; ++layer) {
        const FixtureTemplate::Layer &l = t.layers[layer];
        xml += "    <Layer Name=\"L" + QByteArray::number(layer) + "\" LayerId=\"" + QByteArray::number(layer) + "\">\n";
        xml += "      <Dimensions><HorizontalPixels>" + QByteArray::number(l.horizontalPixels)
            + "</HorizontalPixels><VerticalPixels>" + QByteArray::number(l.verticalPixels)
            + "</VerticalPixels><HorizontalPixelPitch>" + QByteArray::number(l.horizontalPixelPitch)
            + "</HorizontalPixelPitch><VerticalPixelPitch>" + QByteArray::number(l.verticalPixelPitch)
            + "</VerticalPixelPitch></Dimensions>\n";
        xml += "      <ColourCalibration FeatureId=\"40\">\n";
        for (const char *bank : {"Factory", "FieldAdjusted", "RAM"}) {
            xml += QByteArray("        <CalibrationBank BankType=\"") + bank + "\" CalibModeValue=\"1\">";
            // Four modules per bank, matching the 2 x 2 modules declared above, at hex addresses
            // 10000, 20000, 30000 and 40000. With three banks and two layers a file holds 24
            // Module elements.
            for (int module = 0; module < 4; ++module)
                xml += "<Module Address=\"0x" + QByteArray::number(0x10000 * (module + 1), 16) + "\" Size=\"4000\"/>";
            xml += "</CalibrationBank>\n";
        }
        xml += "      </ColourCalibration>\n    </Layer>\n";
    }
    xml += "  </PhysicalProperties>\n  <ConfigurationOptions>\n";
    xml += "    <TestPatternControl FeatureId=\"1\" NoneValue=\"0\" WhiteValue=\"1\" OutlineValue=\"2\" "
           "IntensityFeatureId=\"2\" RedValue=\"3\" GreenValue=\"4\" BlueValue=\"5\"/>\n";
    for (int f = 0; f < features; ++f) {
        // Even indexes are discrete and odd ones ranges, six of each. FeatureId is the index plus
        // one, so the ids 1, 2 and 3 named by the test pattern and the DMX modes belong to the
        // first three features.
        const bool discrete = f % 2 == 0;
        xml += "    <Feature FeatureName=\"Feature " + QByteArray::number(f) + "\" FeatureId=\"" + QByteArray::number(f + 1)
            + "\" FeatureType=\"" + (discrete ? "Discrete" : "Range") + "\"><EncodeBytes>2</EncodeBytes>"
            + "<Access>ReadWrite</Access>";
        if (discrete)
            xml += "<EnumMap><Enum EnumVal=\"0\" EnumLabel=\"Off\"/><Enum EnumVal=\"1\" EnumLabel=\"On\"/></EnumMap>";
        else
            xml += "<Range><RangeMin>0</RangeMin><RangeMax>100</RangeMax><EncodeMin>0</EncodeMin>"
                   "<EncodeMax>65535</EncodeMax></Range>";
        xml += "</Feature>\n";
    }
    xml += "  </ConfigurationOptions>\n  <DMXModes ModeFeatureId=\"3\">\n";
    xml += "    <DMXMode Value=\"1\" GDTFMode=\"Basic\"><Channel Name=\"Dimmer\"/></DMXMode>\n";
    xml += "    <DMXMode Value=\"2\" PixelsPerSegment=\"4\"><Channel Name=\"Dimmer\"/><Channel Name=\"R\" Repeat=\"Yes\"/>"
           "<Channel Name=\"G\" Repeat=\"Yes\"/><Channel Name=\"B\" Repeat=\"Yes\"/></DMXMode>\n";
    xml += "  </DMXModes>\n</T6Model>\n";
    return xml;
}

class GeneratedLibrary
{
public:
    GeneratedLibrary()
    {
        // Declares the manufacturer with id 1, the one every generated model names.
        write(QStringLiteral("manufacturers.xml"),
              "<Manufacturers xmlns=\"fixtures.kel-wall.local\"><Manufacturer ManufacturerId=\"1\">"
              "<ManufacturerShortName>Gen</ManufacturerShortName></Manufacturer></Manufacturers>");
        // The number is padded to four digits: index 234 is written to series2/panel_0234.xml.
        for (int i = 0; i < 1000; ++i)
            write(QStringLiteral("series%1/panel_%2.xml").arg(i / 100).arg(i, 4, 10, QLatin1Char('0')), modelFile(i));
    }
    QString path() const { return m_dir.path(); }

private:
    void write(const QString &relative, const QByteArray &content)
    {
        const QString target = m_dir.filePath(relative);
        // The series folders do not exist at first, and QFile does not create missing folders when
        // it opens a file for writing.
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }
    QTemporaryDir m_dir;
};

// Every file of the folder read and walked once; the tokens seen.
uint64_t plainRead(const QString &folder)
{
    uint64_t tokens = 0;
    // The search goes through the subfolders and also matches manufacturers.xml, so 1001 files are
    // walked.
    QDirIterator files(folder, {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader reader(file.readAll());
        // atEnd also turns true after a parse error, so a malformed file ends its walk instead of
        // looping forever.
        while (!reader.atEnd()) {
            reader.readNext();
            ++tokens;
        }
    }
    return tokens;
}

void BM_LoadGeneratedLibrary(benchmark::State &state)
{
    // Static, because the benchmark library may call this function several times with growing
    // iteration counts; the files are written once, before the timed loop.
    static GeneratedLibrary generated;
    size_t templates = 0;
    size_t errorCount = 0;
    double loaded = 0, read = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            // The inner block ends the life of the library and its error list before the clock is
            // read, so tearing them down counts as part of the load.
            FixtureLibrary library;
            QStringList errors;
            benchmark::DoNotOptimize(library.load(generated.path(), errors));
            templates = library.templates().size();
            errorCount = size_t(errors.size());
        }
        loaded += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plainRead(generated.path()));
        read += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["templates"] = double(templates);
    state.counters["errors"] = double(errorCount);
    // Ratio of the two sums over all iterations: 3 s of loading against 1.5 s of plain reading
    // gives 2. The benchmark's own time per iteration contains both halves, so it is not the load
    // time alone.
    state.counters["ratio_to_plain_read"] = loaded / read;
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_LoadGeneratedLibrary)->Unit(benchmark::kMillisecond);

} // namespace
