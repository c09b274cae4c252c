// The calibration service against emulated devices over the shared test network. Bank
// images come from an independent python writer; what the devices hold afterwards is
// judged by the python reader against its own model of the adjustment arithmetic. The
// emulator reports every flash request it sees and whether one arrived while another
// was still waiting for its answer.
#include "controller_fixture.h"
#include "device_type_file.h"
#include "emulated_device_network.h"
#include "support/hang_deadline.h"

#include "appengine/calibration/service/calibration_tweaker.h"

#include "network_comms/controller/node_controller.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

using namespace Calibration;
using KelTest::NetworkNamespaces;
using NetworkCommsTest::EmulatorPeer;
using NetworkCommsTest::waitFor;
using Bank = FixtureTemplate::CalibrationBank;

// The same address as kUnitMac, spelled as text for the emulator's JSON and commands. The
// controller side uses the byte form, so the two must change together.
const char kUnitText[] = "02:00:00:00:0d:01";
const MacAddress kUnitMac{0x02, 0, 0, 0, 0x0D, 0x01};
// Its first three numbers must match the ids at the top of kTypeFile and the typeKey in unitsJson.
// Otherwise the fixtures, the devices and the type description no longer refer to the same panel.
const FixtureTypeKey kCalibratedPanel{9, 4, 1, 0};
constexpr uint32_t kNetworkEntries = 1024; // 64 x 32 pixels over two modules
constexpr uint8_t kCalibrationFeature = 41;
// Calibration feature values of the banks; 0 is no bank, as a Node holds 0 before it has
// read the device's value.
constexpr uint8_t kFactoryValue = 1;
// These values must equal the CalibModeValue attributes in kTypeFile, since the devices report
// them as feature 41.
constexpr uint8_t kRamValue = 2;
constexpr uint8_t kFieldValue = 3;
// Flash regions of the banks' two modules.
constexpr uint32_t kFactoryBase = 0x100000;
constexpr uint32_t kFieldBase = 0x200000;
constexpr uint32_t kRamBase = 0x300000;
// Distance between the two modules of a bank: module 2 of the factory bank starts at 0x100000 +
// 0x5000 = 0x105000. The tests see 18 * 1024 + 88 = 18520 bytes read per module, which fits in the
// 20480 bytes of a region.
constexpr uint32_t kRegion = 0x5000;

// Describes the panel to both sides: the emulator gets its path through unitsJson and the program
// loads it through addDeviceTypeFile. Its addresses, mode values and module count are repeated in
// the constants above, which the flash request checks rely on.
const char kTypeFile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<T6Model xmlns="fixtures.kel-wall.local" ManufacturerId="9" SeriesId="4" ProductId="1">
  <Name>Calibrated Panel</Name>
  <SeriesName>Test</SeriesName>
  <Checksum>3137512e 0472f2bb c54e4a2e 2c883621 0dec34da</Checksum>
  <PhysicalProperties>
    <Modules>
      <HorizontalModulesPerPanel>2</HorizontalModulesPerPanel>
      <VerticalModulesPerPanel>1</VerticalModulesPerPanel>
    </Modules>
    <Layer>
      <Dimensions>
        <HorizontalPixels>64</HorizontalPixels>
        <VerticalPixels>32</VerticalPixels>
        <HorizontalPixelPitch>5</HorizontalPixelPitch>
        <VerticalPixelPitch>5</VerticalPixelPitch>
      </Dimensions>
      <ColourCalibration FeatureId="41">
        <CalibrationBank BankType="Factory" CalibModeValue="1">
          <Module Address="0x100000" Size="5000"/>
          <Module Address="0x105000" Size="5000"/>
        </CalibrationBank>
        <CalibrationBank BankType="FieldAdjusted" CalibModeValue="3">
          <Module Address="0x200000" Size="5000"/>
          <Module Address="0x205000" Size="5000"/>
        </CalibrationBank>
        <CalibrationBank BankType="RAM" CalibModeValue="2">
          <Module Address="0x300000" Size="5000"/>
          <Module Address="0x305000" Size="5000"/>
        </CalibrationBank>
      </ColourCalibration>
    </Layer>
  </PhysicalProperties>
  <ConfigurationOptions>
    <Feature FeatureName="Calibration" FeatureId="41" FeatureType="Discrete">
      <EncodeBytes>1</EncodeBytes>
      <EnumMap>
        <Enum EnumVal="4" EnumLabel="Uncalibrated"/>
      </EnumMap>
    </Feature>
  </ConfigurationOptions>
</T6Model>
)";

// The bank settings apply to device 1. Device 2 runs its factory bank and has no field adjusted
// one, whatever is set here.
struct DeviceSetup
{
    uint8_t runningValue = kFactoryValue;
    bool fieldBank = false; // the python writer's field adjusted bank images are in flash
    // Passed on when the emulator starts. A fault given here is armed before the controller can
    // send its first request.
    QStringList emulatorArgs;
};

// One emulated unit with two devices, the real controller and the service under test. A test calls
// START first, and TearDown takes the parts down in reverse: the service while the devices still
// answer, then the network. One test repeats this cycle within its body.
class CalibrationOnDevices : public ::testing::Test
{
protected:
    // Builds the network, the devices and the service; a skip or failure ends the test
    // through START.
    void start(const DeviceSetup& setup)
    {
        // GTEST_SKIP and the ASSERT macros return from this method alone, so the calling test goes
        // on unless it checks for them, as START does.
        if (!net.setUp())
            GTEST_SKIP() << qPrintable(net.skipReason());
        QString why;
        python = KelTest::pythonWithCrcmod(why);
        if (python.isEmpty())
            GTEST_SKIP() << qPrintable(why);
        ASSERT_TRUE(dir.isValid());
        // Written before the emulator starts, because the unit description names this path, and
        // the program loads the same file further down.
        writeFile("panel.xml", kTypeFile);
        // Device 1 is fixture 5, device 2 fixture 6; each module's bank from its own seed.
        for (int seed : {1, 2, 3, 4, 11, 12})
            ASSERT_TRUE(runPython({"write", bankFile(seed), "--entries", QString::number(kNetworkEntries), "--seed",
                                   QString::number(seed)}));
        // The unit description refers to the bank images by path, so the loop above must have
        // written them by now.
        ASSERT_TRUE(emulator.start(net, unitsJson(setup), QString(), setup.emulatorArgs)) << qPrintable(emulator.error());
        if (!net.enterController())
            GTEST_SKIP() << qPrintable(net.skipReason());
        const int adapter = NetworkCommsTest::findControllerAdapter(net);
        ASSERT_GE(adapter, 0);
        NetworkCommsTest::createEmptyShowDatabase();
        ControllerTest::addTestFixtureTypes();
        ASSERT_TRUE(CalibrationTest::addDeviceTypeFile(dir.filePath("panel.xml")));
        controller = NetworkCommsTest::startNodeController(adapter);
        ASSERT_TRUE(controller) << "the raw interface did not open or the controller did not start";
        for (uint8_t device : {1, 2}) {
            const NodeAddress address(kUnitMac, device, device);
            // The expected value differs per device: device 1 reports what the setup asks for,
            // device 2 its factory bank.
            const uint32_t running = device == 1 ? setup.runningValue : kFactoryValue;
            // calibrationValue gives 0xFFFFFFFF until the node exists and its feature has arrived.
            // The wait therefore cannot end on a node that is known but not yet read.
            ASSERT_TRUE(waitFor([&] { return calibrationValue(address) == running; }, KelTest::kHangDeadlineMs))
                << "device " << int(device) << " is found and its calibration feature read";
            ASSERT_TRUE(controller->joinNode(address));
        }
        // The links from fixtures to nodes need the controller's node ids, so the show can be made
        // only after both devices have been found.
        makeShow();
        // A test that starts several times would otherwise find the previous run's messages, and
        // the checks on the first entry would read an old one.
        log.clear();
        service = std::make_unique<CalibrationTweaker>(std::make_unique<ProgramCalibrationEnvironment>());
        // A message that does not begin a new line is joined to the last entry. The start of a
        // task and its result thus form one string, such as "Fetching data for 5: Wing...OK".
        service->setLogSink([this](const QString& text, bool newLine) {
            if (newLine || log.isEmpty())
                log << text;
            else
                log.last() += text;
        });
        service->activate();
    }

    // Also called from inside a test, before START, so it has to cope with a fixture that was
    // never started and with one already torn down. The null check on the service covers both.
    void TearDown() override
    {
        // Leaving can still write to a device to restore its bank, so this comes before the
        // network is taken down.
        if (service)
            service->deactivate();
        service.reset();
        NetworkCommsTest::tearDownDeviceNetwork(net, emulator);
    }

    QString bankFile(int seed) const { return dir.filePath(QStringLiteral("bank%1.bin").arg(seed)); }
    void writeFile(const QString& name, const QByteArray& text)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Builds the emulator's description of the unit. The arguments of each template are passed in
    // one arg call, which replaces all places in a single pass, so a percent sign in a path is not
    // taken for another place.
    QByteArray unitsJson(const DeviceSetup& setup) const
    {
        // The text starts with its own comma, so an empty string in the last place of the device
        // template still leaves a valid JSON list holding just the factory bank.
        const QString field = setup.fieldBank
            ? QStringLiteral(R"(, { "layer": 0, "bank": "FieldAdjusted", "modules": ["%1", "%2"] })")
                  .arg(bankFile(11), bankFile(12))
            : QString();
        const QString device = QStringLiteral(R"({ "typeKey": [9, 4, 1], "flags": 3, "typeFile": "%1",
            "features": { "0": "%2", "41": "%3" },
            "bankImages": [ { "layer": 0, "bank": "Factory", "modules": ["%4", "%5"] }%6 ] })");
        const QString panelPath = dir.filePath("panel.xml");
        // The feature value is written as two hex digits: the field adjusted value 3 becomes "03".
        const QString first = device.arg(panelPath, "0001", QStringLiteral("%1").arg(setup.runningValue, 2, 16, QChar('0')),
                                         bankFile(1), bankFile(2), field);
        // Device 2 takes seeds 3 and 4, so its factory data differs from device 1's and a mix-up
        // of the two would show.
        const QString second = device.arg(panelPath, "0002", "01", bankFile(3), bankFile(4), QString());
        return QStringLiteral(R"({ "units": [ { "mac": "%1", "statusVersion": "1.0",
            "bridge": { "typeKey": [7, 1, 1], "features": { "0": "0000" } },
            "devices": [ %2, %3 ] } ] })")
            .arg(kUnitText, first, second)
            .toUtf8();
    }

    // The value of layer 0 as the controller's Node holds it, or 0xFFFFFFFF while the node is
    // unknown or its feature unread. No bank uses that number, so a caller can compare directly.
    uint32_t calibrationValue(NodeAddress address) const
    {
        const int id = controller->nodeObjectId(address);
        if (id < 0)
            return 0xFFFFFFFF;
        // The raw feature is tested for emptiness first, since the layer value alone would read 0
        // before the device has answered.
        const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, uint32_t(id));
        return node && !node->featureValue(kCalibrationFeature, false).isEmpty() ? node->layerCalibrationValue(0)
                                                                                  : 0xFFFFFFFF;
    }

    // Adds fixtures 5 and 6, links them to the nodes of devices 1 and 2, and commits everything in
    // one change context. It relies on both nodes being known, as an unknown node has a negative
    // id that would be stored here as a huge unsigned one.
    void makeShow()
    {
        Archive::ChangeContext context;
        auto directory = std::make_unique<ShowObjects::FixtureDirectory>();
        for (uint32_t id : {5u, 6u}) {
            auto fixture = std::make_unique<ShowObjects::Fixture>();
            fixture->fixTypeKey = kCalibratedPanel;
            fixture->name = id == 5 ? QStringLiteral("Wing") : QStringLiteral("Centre");
            Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(fixture)));
            auto link = std::make_unique<ShowObjects::OnlineFixture>();
            // The device number is the fixture id less 4: fixture 5 gets device 1 and fixture 6
            // device 2. The link is stored under the fixture's own id.
            link->nodeId = uint32_t(controller->nodeObjectId(NodeAddress(kUnitMac, uint8_t(id - 4), uint8_t(id - 4))));
            Archive::addObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(link)));
            // Both directions must be filled alike. Here a fixture's number equals its id, so 5.0
            // maps to 5 and back.
            directory->map[double(id)] = int32_t(id);
            directory->reverseMap[int32_t(id)] = double(id);
        }
        Archive::addObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId,
                           Archive::ObjectPtr(std::move(directory)));
        context.commit();
    }

    // A failing script is reported as a test failure here and by the return value, so a caller
    // that ignores the result still fails the test.
    bool runPython(const QStringList& args, QJsonObject* json = nullptr)
    {
        const KelTest::CommandResult r =
            KelTest::runCommand(python, QStringList{QStringLiteral(KEL_CALIBRATION_BANKS_PY)} + args, 20000);
        if (r.code != 0) {
            ADD_FAILURE() << "python " << qPrintable(args.join(' ')) << ": " << qPrintable(r.output);
            return false;
        }
        // Output that is not a JSON object leaves an empty one. Its missing entries read as false,
        // so the checks on a verdict fail instead of passing unnoticed.
        if (json)
            *json = QJsonDocument::fromJson(r.output.toUtf8()).object();
        return true;
    }

    // The python reader's verdict on a module region of device 1, against the source bank
    // of that module and the adjustments given.
    QJsonObject storedBank(const QString& bank, int module, int sourceSeed, const QStringList& adjustments = {})
    {
        // The name depends on bank and module only, so a later call for the same pair replaces the
        // earlier copy.
        const QString file = dir.filePath(QStringLiteral("stored-%1-%2.bin").arg(bank).arg(module));
        QStringList out;
        // The "1 0" in the command stands for device 1, layer 0. The image is taken from the
        // emulator itself, not through the service, so the verdict does not depend on the
        // service's own reading code.
        if (!emulator.command(QStringLiteral("save-bank %1 1 0 %2 %3 %4").arg(kUnitText, bank).arg(module).arg(file), &out))
            ADD_FAILURE() << "save-bank: " << qPrintable(out.join('\n'));
        QJsonObject verdict;
        // The adjustments are handed to the reader as options, and it works out the expected
        // coefficients from the source bank. Without adjustments the stored bank has to match the
        // source as it is.
        runPython(QStringList{"check", file, "--source", bankFile(sourceSeed), "--entries", QString::number(kNetworkEntries)}
                      + adjustments,
                  &verdict);
        return verdict;
    }

    QString deviceState(int device)
    {
        QStringList out;
        emulator.command(QStringLiteral("state %1 %2").arg(kUnitText).arg(device), &out);
        return out.join('\n');
    }

    struct FlashStats
    {
        // Counts start at -1 so that an answer that is missing or cannot be parsed does not look
        // like zero overlaps: a check for 0 then fails.
        int reads = -1, erases = -1, writes = -1, overlaps = -1;
    };
    FlashStats flashStats(int device)
    {
        QStringList out;
        FlashStats s;
        emulator.command(QStringLiteral("flash-stats %1 %2").arg(kUnitText).arg(device), &out);
        const auto m = QRegularExpression("reads=(\\d+) erases=(\\d+) writes=(\\d+) overlaps=(\\d+)").match(out.join(' '));
        if (m.hasMatch())
            s = {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()};
        return s;
    }

    // Flash requests of one kind the emulator printed from line `from` on: (address, size).
    std::vector<std::pair<uint32_t, uint32_t>> flashRequests(const QString& kind, int from = 0)
    {
        // Lines may still be on their way from the emulator. Without this the list could miss
        // requests that were already sent.
        syncEmulator();
        std::vector<std::pair<uint32_t, uint32_t>> out;
        // The emulator prints addresses in decimal, so the captures convert without a base:
        // kRamBase appears as 3145728.
        const QRegularExpression line("^rx Flash" + kind + "Request .* address=(\\d+) size=(\\d+)");
        for (int i = from; i < emulator.lineCount(); ++i) {
            const auto m = line.match(emulator.lines()[i]);
            if (m.hasMatch())
                out.emplace_back(m.captured(1).toUInt(), m.captured(2).toUInt());
        }
        return out;
    }

    // Every line the emulator printed so far is read once it has answered a command.
    void syncEmulator() { emulator.command(QStringLiteral("counts")); }

    void selectFixture(uint32_t id)
    {
        CalibrationTweaker::Selection selected;
        // The vector is one longer than the index it marks: fixture 5 gives bitvector(6, 5). The
        // first argument of the call below carries what was deselected, which is nothing here.
        selected[CalibrationTweaker::kFixtureArray] = Pylon::bitvector(id + 1, id);
        service->onSelectionChanged({}, selected);
    }

    bool waitUntilIdle(int timeoutMs = KelTest::kHangDeadlineMs)
    {
        return waitFor([&] { return !service->isBusy(); }, timeoutMs);
    }

    NetworkNamespaces net;
    EmulatorPeer emulator;
    // Lives as long as the test object and is not emptied by TearDown, so a repeated start writes
    // its files over the old ones.
    QTemporaryDir dir;
    QString python;
    // Obtained from startNodeController and not deleted here. It is usable only between start and
    // TearDown.
    NodeController* controller = nullptr;
    std::unique_ptr<CalibrationTweaker> service;
    // Declared after the service and so destroyed before it. The service's log sink writes here,
    // which is why TearDown has to reset the service first.
    QStringList log;
};

// Day, month and year without leading zeros, in the form dateOf gives, so that the two can be
// compared as strings.
QString today()
{
    const QDate d = QDate::currentDate();
    return QStringLiteral("%1,%2,%3").arg(d.day()).arg(d.month()).arg(d.year());
}

QString dateOf(const QJsonObject& verdict)
{
    const QJsonArray date = verdict.value("date").toArray();
    // The first three of the six numbers are day, month and year. A list of another length gives
    // an empty string, which can never equal today().
    return date.size() == 6 ? QStringLiteral("%1,%2,%3").arg(date[0].toInt()).arg(date[1].toInt()).arg(date[2].toInt())
                            : QString();
}

// Null both when the service has no tweaker for the fixture and when its data is not complete, so
// it can serve directly as a wait condition.
FixtureTweaker* fetched(CalibrationTweaker& service, uint32_t fixture)
{
    FixtureTweaker* tweaker = service.findFixtureTweaker(fixture, 0);
    return tweaker && tweaker->isFetched() ? tweaker : nullptr;
}

// Returns from the test body when start failed or skipped, which start cannot do itself. Arguments
// need a second pair of parentheses, as the commas inside a braced DeviceSetup would otherwise
// split the macro's argument. It expands to several statements, so it must not follow an if
// without braces.
#define START(setup)                        \
    ASSERT_NO_FATAL_FAILURE(start(setup));  \
    if (IsSkipped())                        \
    return

} // namespace

// Follows one fixture through the whole cycle: fetch, a burst of edits, one preview into RAM, then
// a store into the field adjusted bank. Each stage is judged by the flash requests the emulator
// saw and by the bytes the device holds afterwards.
TEST_F(CalibrationOnDevices, BanksAreReadPreviewedOnceAfterABurstAndStoredAsTheArithmeticSays)
{
    START((DeviceSetup{kFactoryValue, true}));

    selectFixture(5);
    ASSERT_TRUE(waitFor([&] { return fetched(*service, 5) && !service->isBusy(); }, KelTest::kHangDeadlineMs))
        << qPrintable(log.join('\n'));
    EXPECT_EQ(log.value(0), QStringLiteral("Fetching data for 5: Wing...OK"));

    // Both banks of both modules, each module in 19 reads, the last of 88 bytes.
    const auto reads = flashRequests("Read");
    // Two banks of two modules make 4 * 19 = 76 reads. Any repeated read would raise the count.
    ASSERT_EQ(reads.size(), 4u * 19u);
    for (size_t i = 0; i < 19; ++i) {
        EXPECT_EQ(reads[i].first, kFactoryBase + 1024 * i);
        EXPECT_EQ(reads[i].second, i < 18 ? 1024u : 88u);
    }
    // Read 20 starts the second module at 0x105000, so a module is read to its end before the next
    // begins.
    EXPECT_EQ(reads[19].first, kFactoryBase + kRegion);
    FixtureTweaker* wing = fetched(*service, 5);
    for (int m = 0; m < 2; ++m) {
        QFile written(bankFile(1 + m));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(wing->moduleCalibration(m).factory.toBytes(), written.readAll()) << "module " << m;
        EXPECT_TRUE(wing->moduleCalibration(m).fieldAdjusted.hasBuffer());
        // A field adjusted bank exists in flash, yet the edits start from the factory bank,
        // because that is the one the device reports as running.
        EXPECT_EQ(wing->moduleCalibration(m).startingBank, Bank::Type_FACTORY_CALIBRATED) << "the device runs it";
    }

    // A slider drag: level edits 100 ms apart, then offset and maximum edits.
    const int beforeBurst = emulator.lineCount();
    // Judged by order: the preview still waits when the next edit restarts its delay.
    for (int level = 99; level >= 90; --level) {
        // Levels are absolute, not cumulative: after 99, 98 and so on down to 90 the expected red
        // level is 90, not the product of the ten steps.
        ASSERT_TRUE(service->applyAdjustments({{CalibrationAdjustment::RedLevel, level, 0, 0}}));
        QTest::qWait(100);
        ASSERT_TRUE(service->isPreviewPending()) << "previewed before the next edit of the burst";
    }
    ASSERT_TRUE(service->applyAdjustments({{CalibrationAdjustment::AbsoluteOffset, 1, 1, 300},
                                           {CalibrationAdjustment::MaximumLevel, 2, 2, 60000}}));
    QElapsedTimer sinceLastEdit;
    sinceLastEdit.start();
    const QRegularExpression ramErase(QStringLiteral("^rx FlashEraseRequest .* address=%1 ").arg(kRamBase));
    // The callback keeps Qt's event loop running during the wait. The preview is driven by a timer
    // in this thread and would never fire without it.
    ASSERT_TRUE(emulator.waitForLine(ramErase, beforeBurst, KelTest::kHangDeadlineMs, nullptr, [] { QCoreApplication::processEvents(); }));
    const qint64 after = sinceLastEdit.elapsed();
    // Only the lower bound, well inside the 2 s delay (its timer is a coarse one that may end
    // 5 % early): how soon the write follows the delay depends on the machine, and the erases
    // below show that the whole burst made one write.
    EXPECT_GE(after, 1500) << "the write waits for the preview delay";
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_FALSE(service->isPreviewPending()) << "another preview is due";
    const auto erases = flashRequests("Erase", beforeBurst);
    ASSERT_EQ(erases.size(), 2u) << "one RAM write per module for the whole burst";
    EXPECT_EQ(erases[0].first, kRamBase);
    EXPECT_EQ(erases[1].first, kRamBase + kRegion);
    EXPECT_EQ(flashRequests("Write", beforeBurst).size(), 2u * 19u);
    // The same edits as the reader's options: red at 90, an offset of 300 in matrix entry 1,1 and
    // a maximum of 60000 in entry 2,2. The other numbers are the values left unedited.
    const QStringList adjustments{"--levels", "90,100,100", "--matrix", "1,1,100,300,0,65535", "2,2,100,0,0,60000"};
    for (int m = 0; m < 2; ++m) {
        const QJsonObject ram = storedBank("RAM", m, 1 + m, adjustments);
        EXPECT_TRUE(ram.value("valid").toBool()) << "module " << m;
        EXPECT_TRUE(ram.value("coefficients").toBool()) << qPrintable(QJsonDocument(ram).toJson());
    }
    EXPECT_TRUE(deviceState(1).contains("banks=0:RAM")) << qPrintable(deviceState(1));

    ASSERT_TRUE(service->storeAllAdjustments());
    // Read straight after the call without waiting, which relies on storeAllAdjustments returning
    // once the store has ended.
    EXPECT_EQ(log.last(), QStringLiteral("Storing Field Adjusted bank data for 5: Wing...OK"));
    for (int m = 0; m < 2; ++m) {
        const QJsonObject field = storedBank("FieldAdjusted", m, 1 + m, adjustments);
        EXPECT_TRUE(field.value("valid").toBool()) << "module " << m;
        EXPECT_EQ(dateOf(field), today());
        EXPECT_TRUE(field.value("metadata").toBool()) << "the header but its date comes from the factory bank";
        EXPECT_TRUE(field.value("coefficients").toBool()) << qPrintable(QJsonDocument(field).toJson());
        EXPECT_FALSE(wing->moduleCalibration(m).unsaved);
    }
    // Searched from the first line, as the write may have been printed before this wait begins. No
    // earlier one can match, since the device ran its factory bank and then RAM.
    ASSERT_TRUE(emulator.waitForLine(QRegularExpression("^rx FeatureWrite .*\\(bank=0:FieldAdjusted\\)"), 0, KelTest::kHangDeadlineMs,
                                     nullptr, [] { QCoreApplication::processEvents(); }));
    EXPECT_TRUE(deviceState(1).contains("banks=0:FieldAdjusted")) << qPrintable(deviceState(1));
    // The fixture's recorded bank has moved from the factory bank it was first read with to the
    // one just stored.
    EXPECT_EQ(wing->initialBank(), Bank::Type_FIELD_ADJUSTED);
    EXPECT_EQ(flashStats(1).overlaps, 0);
}

// Each case breaks the store at another point. If nothing was written the device may stay on its
// old bank; if module 1 is already new and module 2 is not, the device has to be on the factory
// bank, since the field adjusted one is mixed.
TEST_F(CalibrationOnDevices, AFailedStoreNeverLeavesTheDeviceRunningAHalfWrittenBank)
{
    struct Case
    {
        const char* name;
        const char* fault; // armed just before the store
        bool onCommandLine; // armed when the emulator starts: no erase comes before the store
        // The text the log shows after the three dots of the store message.
        const char* result;
        bool firstModuleStored;
        const char* runningAfter; // the bank device 1 runs once the store has ended
    };
    // The device runs its field adjusted bank, which the edits start from. A module takes
    // 19 reads and 19 writes: the 20th write is module 2's first. The second erase's answer is
    // alike the first's, and a read decides it: module 2's first read back is the 21st read.
    const Case cases[] = {
        {"erase times out three times", "erase 1 3 drop", true, "timeout", false, "FieldAdjusted"},
        // A read back that fails its check is read again: the same data again is decided by a read
        // of another count, which disagrees where the device corrupts each answer's last byte.
        {"second module corrupt each time it is read back", "read 21 1000 corrupt", false, "panel fail", true, "Factory"},
        {"write fails on module 2", "write 20 3 fail", false, "panel fail", true, "Factory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the previous case, or does nothing much before the first. The last case is left to
        // the framework's own TearDown.
        TearDown();
        const QString fault = QStringLiteral("%1 1 %2").arg(kUnitText, c.fault);
        START((DeviceSetup{kFieldValue, true, c.onCommandLine ? QStringList{"--flash-fault", fault} : QStringList()}));
        selectFixture(5);
        ASSERT_TRUE(waitFor([&] { return fetched(*service, 5) && !service->isBusy(); }, KelTest::kHangDeadlineMs))
            << qPrintable(log.join('\n'));
        FixtureTweaker* wing = fetched(*service, 5);
        ASSERT_EQ(wing->moduleCalibration(0).startingBank, Bank::Type_FIELD_ADJUSTED);
        ASSERT_TRUE(service->applyAdjustments({{CalibrationAdjustment::GreenLevel, 95, 0, 0}}));
        // Faults armed here count from this moment, so the 76 reads of the fetch do not matter. In
        // the store, module 1's 19 reads back and the one read that decides the second erase make
        // 20, which leaves read 21 as module 2's first.
        if (!c.onCommandLine)
            ASSERT_TRUE(emulator.command("flash-fault " + fault));

        const int beforeStore = emulator.lineCount();
        // Returns true in the failing cases as well: it tells that the store was carried out,
        // while the outcome is found in the log and the unsaved flags.
        ASSERT_TRUE(service->storeAllAdjustments());
        // Read what the device saw before the preview of the edit can run.
        const FlashStats stats = flashStats(1);
        syncEmulator();
        const QStringList seen = emulator.lines().mid(beforeStore);
        EXPECT_EQ(log.last(), QStringLiteral("Storing Field Adjusted bank data for 5: Wing...%1").arg(c.result)) << qPrintable(log.last());
        EXPECT_EQ(stats.overlaps, 0);
        const auto fieldWrites = flashRequests("Write", beforeStore);
        if (!c.firstModuleStored) {
            EXPECT_TRUE(fieldWrites.empty()) << "nothing is written after a failed erase";
            EXPECT_TRUE(wing->moduleCalibration(0).unsaved);
        } else {
            // The source is seed 11, module 1's field adjusted image, because the edit started
            // from that bank and not from the factory one.
            const QJsonObject first = storedBank("FieldAdjusted", 0, 11, {"--levels", "100,95,100"});
            EXPECT_TRUE(first.value("valid").toBool());
            EXPECT_EQ(dateOf(first), today());
            EXPECT_TRUE(first.value("coefficients").toBool()) << qPrintable(QJsonDocument(first).toJson());
            EXPECT_FALSE(wing->moduleCalibration(0).unsaved) << "the first module keeps its new data";
        }
        EXPECT_TRUE(wing->moduleCalibration(1).unsaved) << "module 2 is still to be stored";
        // Looks for any bank switch of layer 0 since the store began. There must be one exactly
        // when the bank expected afterwards is not the one the device ran before.
        const bool switched = !seen.filter(QRegularExpression("^rx FeatureWrite .*\\(bank=0:")).isEmpty();
        EXPECT_EQ(switched, QString(c.runningAfter) != "FieldAdjusted") << qPrintable(seen.join('\n'));
        EXPECT_TRUE(deviceState(1).contains(QStringLiteral("banks=0:%1").arg(c.runningAfter)))
            << qPrintable(deviceState(1));
    }
}

// Delays one answer past its time-out and then compares the fetched data byte for byte with the
// written images. An answer credited to the wrong read would leave a block at the wrong place.
TEST_F(CalibrationOnDevices, AnAnswerThatCameAfterItsTimeOutIsNeverTakenForALaterRead)
{
    START((DeviceSetup{kFactoryValue, true}));
    // The first read is answered just after its time-out, its retry a little late, the rest
    // soon: an answer handed to the wrong read shifts every later one by one.
    for (const char* fault : {"read 1 1 delay:5200", "read 2 1 delay:400", "read 3 200 delay:20"})
        ASSERT_TRUE(emulator.command(QStringLiteral("flash-fault %1 1 %2").arg(kUnitText, fault)));

    selectFixture(5);
    const QString fetching = QStringLiteral("Fetching data for 5: Wing...");
    // Waits for any result after the prefix rather than for fetched data, so a failed fetch ends
    // the wait at once and its text appears in the comparison below.
    ASSERT_TRUE(waitFor([&] { return log.value(0).size() > fetching.size() && !service->isBusy(); },
                        KelTest::kHangDeadlineMs))
        << qPrintable(log.join('\n'));
    EXPECT_EQ(log.value(0).toStdString(), (fetching + "OK").toStdString()) << qPrintable(log.join('\n'));
    FixtureTweaker* wing = fetched(*service, 5);
    ASSERT_TRUE(wing);
    for (int m = 0; m < 2; ++m) {
        QFile written(bankFile(1 + m));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(wing->moduleCalibration(m).factory.toBytes(), written.readAll()) << "module " << m;
    }
    EXPECT_EQ(flashStats(1).overlaps, 0) << "the retry waits for the late answer";
}

// Makes the fetch of fixture 6 slow while a preview for fixture 5 falls due and a timer plays the
// operator. The service must refuse the actions that reach devices and hold the preview back until
// the fetch is over.
TEST_F(CalibrationOnDevices, NothingPutsASecondFlashRequestOnTheWireWhileAnAnswerIsLate)
{
    START((DeviceSetup{kFactoryValue, true}));
    selectFixture(5);
    ASSERT_TRUE(waitFor([&] { return fetched(*service, 5) && !service->isBusy(); }, KelTest::kHangDeadlineMs));
    // An edit whose preview falls due while the next fixture's banks are read.
    ASSERT_TRUE(service->applyAdjustments({{CalibrationAdjustment::BlueLevel, 97, 0, 0}}));
    // The first five requests to device 2 are each answered a second late. About 5 s of fetching
    // outlasts the 2 s preview delay, so the preview falls due in the middle of it.
    ASSERT_TRUE(emulator.command(QStringLiteral("flash-fault %1 2 any 1 5 delay:1000").arg(kUnitText)));

    CalibrationTweaker::Selection cleared, selected;
    cleared[CalibrationTweaker::kFixtureArray] = Pylon::bitvector(6, 5);
    selected[CalibrationTweaker::kFixtureArray] = Pylon::bitvector(7, 6);
    service->onSelectionChanged(cleared, selected);

    // The operator keeps working while the answers are late: selections, slider drags and
    // the buttons that reach the devices.
    int step = 0, refused = 0, whileBusy = 0;
    QTimer operatorInput;
    QObject::connect(&operatorInput, &QTimer::timeout, [&] {
        // Input is given only while the service is busy. An edit made when idle would be accepted
        // and change the bank that is checked at the end.
        if (!service->isBusy())
            return;
        ++whileBusy;
        CalibrationTweaker::Selection modules, none;
        // The module index is the fixture number times 20 plus one, here 101, again in a vector
        // one longer than the index.
        modules[CalibrationTweaker::kModuleArray] = Pylon::bitvector(5 * 20 + 2, 5 * 20 + 1);
        if (step++ % 2)
            service->onSelectionChanged(none, modules);
        else
            service->onSelectionChanged(modules, none);
        // Each tick makes four calls that have to return false, so the total must be exactly four
        // times the number of busy ticks. One accepted call breaks the equality.
        refused += !service->applyAdjustments({{CalibrationAdjustment::RedLevel, 90 + step % 10, 0, 0}});
        refused += !service->storeAllAdjustments();
        refused += !service->setStartingBank(Bank::Type_FIELD_ADJUSTED);
        refused += !service->selectActiveBankForSelection(Bank::Type_FIELD_ADJUSTED, {5, 6});
    });
    operatorInput.start(150);

    // The range limits the match to device 1, whose edit is waiting, and the address to its RAM
    // bank.
    const QRegularExpression ramErase(QStringLiteral("^rx FlashEraseRequest .*range=1-1 .* address=%1 ").arg(kRamBase));
    ASSERT_TRUE(emulator.waitForLine(ramErase, 0, KelTest::kHangDeadlineMs, nullptr, [] { QCoreApplication::processEvents(); }))
        << "the deferred preview runs once the fetch is done\n" << qPrintable(log.join('\n'));
    ASSERT_TRUE(waitUntilIdle());
    operatorInput.stop();
    EXPECT_TRUE(fetched(*service, 6)) << qPrintable(log.join('\n'));
    EXPECT_GT(whileBusy, 10) << "the answers were late enough for the operator to act meanwhile";
    EXPECT_EQ(refused, 4 * whileBusy) << "every action reaching the devices waits for an idle service";
    EXPECT_EQ(flashStats(1).overlaps, 0) << qPrintable(emulator.lines().join('\n'));
    // The preview came after the last read of the late fetch.
    syncEmulator();
    // Compares positions in the emulator's output: the last read of device 2 against the first RAM
    // erase of device 1. An erase that is never found stays at -1 and fails the comparison.
    int lastRead = -1, firstRamErase = -1;
    for (int i = 0; i < emulator.lineCount(); ++i) {
        const QString& line = emulator.lines()[i];
        if (line.startsWith("rx FlashReadRequest") && line.contains("range=2-2"))
            lastRead = i;
        if (firstRamErase < 0 && ramErase.match(line).hasMatch())
            firstRamErase = i;
    }
    EXPECT_LT(lastRead, firstRamErase);
    // Only the blue edit made before the slow fetch may show. A red level other than 100 would
    // mean that a refused edit had taken effect after all.
    const QJsonObject ram = storedBank("RAM", 0, 1, {"--levels", "100,100,97"});
    EXPECT_TRUE(ram.value("coefficients").toBool()) << qPrintable(QJsonDocument(ram).toJson());
}

// Starts a reset on a fixture that was not read before, and selects another fixture while that
// reading is under way. Both must complete, and leaving must undo the preview on the device.
TEST_F(CalibrationOnDevices, ResetToFactoryReadsASelectionMadeMeanwhileAndLeavingRestoresTheRunningBank)
{
    START((DeviceSetup{kFactoryValue, true}));
    // Fixture 5 has not been read: "Reset to Factory" reads it first, slowly.
    ASSERT_TRUE(emulator.command(QStringLiteral("flash-fault %1 1 read 1 3 delay:700").arg(kUnitText)));
    // Fires while copyFactoryCalibration below is still waiting for its first answer, 700 ms late.
    // This works because the event loop keeps running inside that call.
    QTimer::singleShot(300, [&] { selectFixture(6); });
    ASSERT_TRUE(service->copyFactoryCalibration(CalibrationTweaker::CopyMode_SELECTED, {5}));

    ASSERT_TRUE(waitFor([&] { return fetched(*service, 6) && !service->isBusy(); }, KelTest::kHangDeadlineMs))
        << qPrintable(log.join('\n'));
    // Device 2 has no field adjusted bank in flash: its factory bank is what counts here.
    EXPECT_TRUE(log.contains(QStringLiteral("Fetching data for 6: Centre...no field-adjusted bank")))
        << qPrintable(log.join('\n'));
    EXPECT_EQ(flashStats(1).overlaps, 0);
    FixtureTweaker* wing = fetched(*service, 5);
    ASSERT_TRUE(wing);
    for (int m = 0; m < 2; ++m) {
        EXPECT_TRUE(wing->moduleCalibration(m).unsaved) << "the factory copy is still to be stored";
        // No adjustments are passed, so the RAM bank has to equal the factory image of the module,
        // seed 1 or 2.
        const QJsonObject ram = storedBank("RAM", m, 1 + m);
        EXPECT_TRUE(ram.value("valid").toBool() && ram.value("coefficients").toBool())
            << "the device previews its factory calibration";
    }
    EXPECT_TRUE(deviceState(1).contains("banks=0:RAM")) << qPrintable(deviceState(1));

    // Leaving the view returns the device to the bank it ran when first read.
    const int beforeLeaving = emulator.lineCount();
    // TearDown calls this a second time on the same service, so deactivating twice has to be
    // harmless.
    service->deactivate();
    EXPECT_TRUE(emulator.waitForLine(QRegularExpression("^rx FeatureWrite .*range=1-1 .*\\(bank=0:Factory\\)"),
                                     beforeLeaving, KelTest::kHangDeadlineMs, nullptr, [] { QCoreApplication::processEvents(); }));
    EXPECT_TRUE(deviceState(1).contains("banks=0:Factory")) << qPrintable(deviceState(1));
}
