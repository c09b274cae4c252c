// Calibration banks moved between a layer's modules and a device's flash: chunking, the
// checks on what comes back, and what a failed store leaves running.
#include "appengine/calibration/fixture_tweaker.h"
#include "fake_calibration_device.h"

#include "pylon_core/progress/device_work.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace Calibration;
using namespace CalibrationTest;
using Bank = FixtureTemplate::CalibrationBank;

namespace {

// The bank values differ from each other, so one recorded feature write tells which bank was
// chosen. The bases leave at least 0x4000 bytes for each bank in the default flash of 0x10000,
// room for two module regions of 0x800.
constexpr uint8_t kBankFeatureId = 7;
constexpr uint16_t kFactoryValue = 0x10;
constexpr uint16_t kFieldValue = 0x20;
constexpr uint16_t kRamValue = 0x30;
constexpr uint16_t kUncalibratedValue = 0x40;
constexpr uint32_t kFactoryBase = 0x0000;
constexpr uint32_t kBankFieldBase = 0x8000;
constexpr uint32_t kRamBase = 0xC000;

// No two coefficients of a bank are alike, and the factory values stay below 30000 at the sizes
// used here (10215 is the last one of 1024 entries). A misplaced chunk or a mix-up of the two
// banks therefore shows in a comparison.
uint16_t factoryCoefficient(uint32_t e, int k) { return uint16_t(1000 + 9 * e + k); }
uint16_t fieldCoefficient(uint32_t e, int k) { return uint16_t(30000 + 9 * e + k); }

// A layer of `modules` modules with the three banks at fixed flash bases, one device.
struct Rig
{
    // Module m of a bank starts at the bank's base plus m * regionSize, so by default the second
    // field adjusted region begins at 0x8800. The banks are listed as factory, field adjusted,
    // RAM, and tests that change the description rely on that order.
    Rig(int modules = 2, uint32_t entries = 60, uint32_t regionSize = 0x800, size_t flashSize = 0x10000)
        : entries(entries), device(std::make_shared<FakeCalibrationDevice>(flashSize))
    {
        const std::pair<uint8_t, std::pair<uint16_t, uint32_t>> banks[] = {
            {Bank::Type_FACTORY_CALIBRATED, {kFactoryValue, kFactoryBase}},
            {Bank::Type_FIELD_ADJUSTED, {kFieldValue, kBankFieldBase}},
            {Bank::Type_RAM, {kRamValue, kRamBase}}};
        description.featureId = kBankFeatureId;
        for (const auto& [type, valueAndBase] : banks) {
            Bank bank;
            bank.type = type;
            bank.calibModeValue = valueAndBase.first;
            for (int m = 0; m < modules; ++m)
                bank.modules.push_back({valueAndBase.second + uint32_t(m) * regionSize, regionSize});
            description.banks.push_back(bank);
            values.insert({valueAndBase.first, type});
        }
        // The uncalibrated bank has a value to switch to but no entry in the description, so there
        // is no flash region to read or store for it.
        values.insert({kUncalibratedValue, uint8_t(Bank::Type_UNCALIBRATED)});
        feature.id = kBankFeatureId;
        feature.encodeByteCount = 1;
        device->layerValues = {kFactoryValue};
        this->modules = modules;
        this->regionSize = regionSize;
    }

    // The layer is built from the rig as it stands, so tests change the description, feature or
    // values before calling this. The device is shared, and what it answers can still be changed
    // afterwards.
    std::unique_ptr<FixtureTweaker> tweaker()
    {
        return std::make_unique<FixtureTweaker>(&description, feature, values, device, modules, entries,
                                                QStringLiteral("Fixture 1"));
    }
    void loadFactory()
    {
        // The last argument puts a different metadata byte into each module's image, 0x21 and 0x22
        // for two modules, which makes it possible to tell whose metadata a later store carried
        // along.
        for (int m = 0; m < modules; ++m)
            device->load(kFactoryBase + uint32_t(m) * regionSize, makeBankImage(entries, factoryCoefficient, uint8_t(0x21 + m)));
    }
    void loadField()
    {
        for (int m = 0; m < modules; ++m)
            device->load(kBankFieldBase + uint32_t(m) * regionSize, makeBankImage(entries, fieldCoefficient));
    }
    // The order is entry by entry and row by row, the same as in coefficientsOf, so the two lists
    // can be compared directly.
    std::vector<uint16_t> expected(uint16_t (*coefficient)(uint32_t, int)) const
    {
        std::vector<uint16_t> out;
        for (uint32_t e = 0; e < entries; ++e)
            for (int k = 0; k < 9; ++k)
                out.push_back(coefficient(e, k));
        return out;
    }

    uint32_t entries;
    int modules = 0;
    uint32_t regionSize = 0;
    FixtureTemplate::ColourCalibration description;
    FixtureFeature feature;
    BankValues values;
    std::shared_ptr<FakeCalibrationDevice> device;
};

std::vector<uint16_t> coefficientsOf(const CalibrationPacket& packet)
{
    std::vector<uint16_t> out;
    for (uint32_t e = 0; e < packet.entryCount(); ++e)
        for (int k = 0; k < 9; ++k)
            out.push_back(packet.matrixElement(e, k / 3, k % 3));
    return out;
}

} // namespace

TEST(BankFetch, ReadsEachModuleInChunksOfAtMost1024Bytes)
{
    // A bank takes 88 bytes besides its 18 bytes per entry. 1024 entries make 18520 bytes, which
    // is 18 reads of 1024 and one of 88; 52 entries make exactly 1024; one entry makes 106.
    struct Case
    {
        const char* name;
        uint32_t entries;
        std::vector<uint32_t> chunkSizes;
    };
    const Case cases[] = {
        {"1024 entries take 19 reads, the last of 88 bytes", 1024, [] {
             std::vector<uint32_t> s(18, 1024);
             s.push_back(88);
             return s;
         }()},
        {"a bank of exactly 1024 bytes takes one read", 52, {1024}},
        {"one entry takes one short read", 1, {106}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The region has to be larger than the default here: 18520 bytes do not fit into 0x800.
        Rig rig(1, c.entries, 0x5000, 0x20000);
        rig.loadFactory();
        auto tweaker = rig.tweaker();
        ASSERT_EQ(tweaker->fetchBank(Bank::Type_FACTORY_CALIBRATED), Result_OK);
        std::vector<uint32_t> sizes;
        uint32_t next = kFactoryBase;
        // Requests of type 8 are reads. Each has to start where the one before it ended, so a gap,
        // an overlap or a repeated chunk fails here.
        for (const auto& r : rig.device->requests) {
            EXPECT_EQ(r.type, 8);
            EXPECT_EQ(r.address, next);
            next += r.size;
            sizes.push_back(r.size);
        }
        EXPECT_EQ(sizes, c.chunkSizes);
        EXPECT_TRUE(std::all_of(rig.device->timeouts.begin(), rig.device->timeouts.end(),
                                [](int t) { return t == 5000; }));
        EXPECT_EQ(coefficientsOf(tweaker->moduleCalibration(0).factory), rig.expected(factoryCoefficient));
    }
}

TEST(BankFetch, LearnsTheActiveBankAndSkipsModulesAlreadyRead)
{
    Rig rig;
    rig.loadFactory();
    rig.device->layerValues = {0x99, kFieldValue}; // layer 0 reports no bank value
    auto tweaker = rig.tweaker();
    QSignalSpy changed(tweaker.get(), &FixtureTweaker::changeActiveCalibrationBank);

    // The value 0x99 belongs to no bank, so the first layer is passed over and the second one
    // decides the active bank.
    ASSERT_EQ(tweaker->fetchBank(Bank::Type_FACTORY_CALIBRATED), Result_OK);
    EXPECT_EQ(tweaker->activeBank(), Bank::Type_FIELD_ADJUSTED);
    EXPECT_EQ(tweaker->initialBank(), Bank::Type_FIELD_ADJUSTED);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(tweaker->isFetched());
    // Each module takes one read of 1024 bytes and one of 144.
    EXPECT_EQ(rig.device->count(8), 4); // two modules of 1168 bytes

    // The active bank is asked for again even when no module needs reading. It follows the device,
    // while the initial bank stays as first seen.
    rig.device->layerValues = {kFactoryValue};
    ASSERT_EQ(tweaker->fetchBank(Bank::Type_FACTORY_CALIBRATED), Result_OK);
    EXPECT_EQ(rig.device->count(8), 4) << "modules holding data are not read again";
    EXPECT_EQ(tweaker->activeBank(), Bank::Type_FACTORY_CALIBRATED);
    EXPECT_EQ(tweaker->initialBank(), Bank::Type_FIELD_ADJUSTED) << "the first bank seen is kept to restore";
}

// Each case breaks one thing in an otherwise working rig, so the refusal can be put down to it.
// The empty request list shows that the checks come before the first flash access.
TEST(BankFetch, InvalidSetupsSendNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(Rig&)> spoil;
    };
    const Case cases[] = {
        {"bank not listed for the layer", [](Rig& r) { r.description.banks.removeAt(0); }},
        {"device without a Node object", [](Rig& r) { r.device->hasNode = false; }},
        {"feature value that is no bank value", [](Rig& r) { r.device->layerValues = {0x77}; }},
        {"device without layers", [](Rig& r) { r.device->layerValues.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.loadFactory();
        c.spoil(rig);
        EXPECT_EQ(rig.tweaker()->fetchBank(Bank::Type_FACTORY_CALIBRATED), Result_INVALID_SETUP);
        EXPECT_TRUE(rig.device->requests.empty());
    }
    // A layer without any description refuses both directions, reading and storing.
    Rig rig;
    FixtureTweaker none(nullptr, rig.feature, rig.values, rig.device, 2, 60, QString());
    EXPECT_EQ(none.fetchBank(Bank::Type_FACTORY_CALIBRATED), Result_INVALID_SETUP);
    EXPECT_EQ(none.storeBank(Bank::Type_FIELD_ADJUSTED), Result_INVALID_SETUP);
}

// The tampering is aimed at the first read of the second module, so the first module has to come
// through in each case. The second one gets its data only if the whole bank passes its check;
// otherwise it is left without a buffer.
TEST(BankFetch, BadAnswersNeverReplaceGoodData)
{
    struct Case
    {
        const char* name;
        std::function<void(const FlashRequest&, std::vector<uint8_t>&)> tamper;
        int result;
    };
    const uint32_t second = kFactoryBase + 0x800;
    const Case cases[] = {
        {"a flipped coefficient in the second module",
         [=](const FlashRequest& r, std::vector<uint8_t>& a) {
             // An answer has 20 header bytes before its data, so this flips one bit well inside
             // the chunk. It happens on each attempt, so reading the bank again does not help.
             if (r.address == second)
                 a[20 + 200] ^= 1;
         },
         Result_CORRUPT_DATA},
        {"a count above what was asked is cut to the ask",
         [=](const FlashRequest& r, std::vector<uint8_t>& a) {
             if (r.address == second) {
                 // The count is raised and 64 surplus bytes follow the data. Only as much as was
                 // asked for may be copied, or the surplus would run into the next chunk's place.
                 a[16] = 0x7F;
                 a.resize(a.size() + 64, 0xAB);
             }
         },
         Result_OK},
        {"a count above the bytes present copies only those",
         [=](const FlashRequest& r, std::vector<uint8_t>& a) {
             if (r.address == second) {
                 // Ten data bytes are left while the count claims more. Copying by the count would
                 // read past the end of the answer; copying what is there leaves the bank
                 // incomplete, and its check fails.
                 a[18] = 0x04;
                 a[19] = 0x00;
                 a.resize(20 + 10);
             }
         },
         Result_CORRUPT_DATA},
        {"an answer shorter than its header", [=](const FlashRequest& r, std::vector<uint8_t>& a) {
             // Twelve bytes do not even hold the header, so this counts as a failure of the device
             // and not as corrupt data.
             if (r.address == second)
                 a.resize(12);
         },
         Result_DEVICE_FAILURE},
        // Another read's chunk taken once for this one's: the bank's check fails and it is read again.
        {"another bank's chunk answering the second module's once",
         [=, once = std::make_shared<bool>(true)](const FlashRequest& r, std::vector<uint8_t>& a) {
             // The flag sits behind a shared pointer because the lambda cannot change its own
             // captures and is copied into the device; the copies have to share one state.
             if (r.address == second && *once) {
                 *once = false;
                 const QByteArray other = makeBankImage(60, fieldCoefficient);
                 // The chunk is the proper start of a valid bank, just not of this one. Nothing in
                 // the single answer gives that away; the check over the assembled bank does.
                 std::copy(other.begin(), other.begin() + 1024, a.begin() + 20);
             }
         },
         Result_OK},
        // Bytes 12..15 of a read answer are not read: whatever a unit puts there changes nothing.
        {"an answer whose unread address field names another address", [=](const FlashRequest& r, std::vector<uint8_t>& a) {
             if (r.address == second)
                 a[14] = 0x08;
         },
         Result_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.loadFactory();
        rig.device->tamper = c.tamper;
        auto tweaker = rig.tweaker();
        EXPECT_EQ(tweaker->fetchBank(Bank::Type_FACTORY_CALIBRATED), c.result);
        EXPECT_EQ(coefficientsOf(tweaker->moduleCalibration(0).factory), rig.expected(factoryCoefficient))
            << "the first module keeps its new data";
        if (c.result == Result_OK)
            EXPECT_EQ(coefficientsOf(tweaker->moduleCalibration(1).factory), rig.expected(factoryCoefficient));
        else
            EXPECT_FALSE(tweaker->moduleCalibration(1).factory.hasBuffer()) << "the second keeps what it had";
    }
}

TEST(BankFetch, EachRequestIsTriedThreeTimes)
{
    Rig rig(1);
    rig.loadFactory();
    int failures = 2;
    // The first two requests fail and the third succeeds, so the first chunk takes three requests
    // and the second takes one, four in all.
    rig.device->fault = [&](const FlashRequest&) { return failures-- > 0 ? 2 : 0; };
    auto tweaker = rig.tweaker();
    EXPECT_EQ(tweaker->fetchBank(Bank::Type_FACTORY_CALIBRATED), Result_OK);
    EXPECT_EQ(rig.device->count(8), 4);

    Rig dead(1);
    dead.loadFactory();
    dead.device->fault = [](const FlashRequest&) { return 4; };
    // After the third failure the fetch gives up with the result that belongs to the fault, and
    // the module's second chunk is never requested.
    EXPECT_EQ(dead.tweaker()->fetchBank(Bank::Type_FACTORY_CALIBRATED), Result_BAD_CRC);
    EXPECT_EQ(dead.device->count(8), 3);
}

namespace {

// A layer whose factory bank is read and whose device runs `running`.
std::unique_ptr<FixtureTweaker> fetchedTweaker(Rig& rig, uint16_t running)
{
    rig.loadFactory();
    rig.device->layerValues = {running};
    auto tweaker = rig.tweaker();
    EXPECT_EQ(tweaker->fetchBank(Bank::Type_FACTORY_CALIBRATED), Result_OK);
    // The fetch leaves its own reads in the record. Clearing them lets the tests count the store's
    // requests alone, and both lists have to go together because they are compared index by index.
    rig.device->requests.clear();
    rig.device->timeouts.clear();
    return tweaker;
}

// The edit is put straight into the working packet, bypassing the arithmetic. The factory bank
// must have been read, since the working copy starts from it; a single coefficient then differs.
// The two flags are set by hand because stores go by them.
void adjustModule(ModuleCalibration& module, uint16_t value)
{
    module.working = module.factory;
    module.working.setMatrixElement(0, 0, 0, value);
    module.unsaved = true;
    module.pendingPreview = true;
}

} // namespace

// One module is edited and one is not, and the device runs its RAM bank at the start. The store
// has to fill both field adjusted regions, since a switch to that bank affects the whole layer.
TEST(BankStore, FieldAdjustedStoreWritesDatedBanksReadsThemBackAndSwitches)
{
    Rig rig;
    auto tweaker = fetchedTweaker(rig, kRamValue);
    adjustModule(tweaker->moduleCalibration(1), 0x1234);

    ASSERT_EQ(tweaker->storeBank(Bank::Type_FIELD_ADJUSTED), Result_OK);

    // Module 0 had no edits and no field adjusted data: it gets the factory calibration.
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        const StoredBank stored = readBankImage(rig.device->flash, kBankFieldBase + uint32_t(m) * 0x800, rig.entries);
        EXPECT_TRUE(stored.valid);
        EXPECT_EQ(stored.date, QDate::currentDate());
        std::vector<uint16_t> expected = rig.expected(factoryCoefficient);
        if (m == 1)
            expected[0] = 0x1234;
        EXPECT_EQ(stored.coefficients, expected);
        // the factory metadata travels with the bank
        EXPECT_EQ(rig.device->flash[kBankFieldBase + uint32_t(m) * 0x800 + 70], 0x21 + m);
        EXPECT_FALSE(tweaker->moduleCalibration(m).unsaved);
        EXPECT_EQ(coefficientsOf(tweaker->moduleCalibration(m).fieldAdjusted), expected);
    }
    // Type 10 is an erase and type 12 a write: each module is erased once and written in two
    // chunks, 1024 and 144 bytes.
    EXPECT_EQ(rig.device->count(10), 2);
    EXPECT_EQ(rig.device->count(12), 4);
    EXPECT_EQ(rig.device->count(8), 4) << "every module is read back";
    for (size_t i = 0; i < rig.device->requests.size(); ++i)
        EXPECT_EQ(rig.device->timeouts[i], rig.device->requests[i].type == 12 ? 2000 : 5000);
    // One switch is expected in total, to the field adjusted bank.
    EXPECT_EQ(rig.device->featureWrites, (std::vector<std::pair<uint8_t, uint8_t>>{{kBankFeatureId, kFieldValue}}));
    EXPECT_EQ(tweaker->activeBank(), Bank::Type_FIELD_ADJUSTED);
    // The bank to return to moves along with the store. Were it still the RAM bank seen at the
    // fetch, leaving the adjuster would take the device off the calibration just stored.
    EXPECT_EQ(tweaker->initialBank(), Bank::Type_FIELD_ADJUSTED);
}

// Each case starts from an earlier field adjusted store and two edited modules, then makes one
// kind of request fail. What counts is where the device ends up: it may keep running the field
// adjusted bank only while nothing was written to it.
TEST(BankStore, FailedStoresNeverLeaveAHalfWrittenBankRunning)
{
    const uint32_t secondField = kBankFieldBase + 0x800;
    struct Case
    {
        const char* name;
        uint16_t running;
        std::function<int(const FlashRequest&)> fault;
        std::function<void(const FlashRequest&, std::vector<uint8_t>&)> tamper;
        int result;
        // Writes include the retries. A failing first module gives three and ends the writing; a
        // failing second one gives two good writes plus three tries. A failed read-back does not
        // cut the writing short, so all four are there.
        int writes;
        std::vector<std::pair<uint8_t, uint8_t>> switches;
        // A module counts as saved only once its new data was read back well. That is why a
        // read-back that times out leaves both unsaved although both were written.
        std::array<bool, 2> unsaved;
        // The bank the device is switched back to when the adjuster is left.
        int returnsTo;
        // The first module's write went through.
        bool firstWritten;
        // Switched to the RAM bank for a preview after its banks were read.
        bool previewing = false;
    };
    const int factory = Bank::Type_FACTORY_CALIBRATED;
    const int field = Bank::Type_FIELD_ADJUSTED;
    const Case cases[] = {
        {"erase timing out three times", kFieldValue,
         [](const FlashRequest& r) { return r.type == 10 ? 2 : 0; }, nullptr, Result_TIMEOUT, 0, {}, {true, true}, field, false},
        {"write failing on module 1 while the device runs the bank", kFieldValue,
         [=](const FlashRequest& r) { return r.type == 12 ? 3 : 0; }, nullptr,
         Result_DEVICE_FAILURE, 3, {{kBankFeatureId, kFactoryValue}}, {true, true}, factory, false},
        {"write failing on module 2 while the device runs the bank", kFieldValue,
         [=](const FlashRequest& r) { return r.type == 12 && r.address >= secondField ? 3 : 0; }, nullptr,
         Result_DEVICE_FAILURE, 2 + 3, {{kBankFeatureId, kFactoryValue}}, {false, true}, factory, true},
        {"write failing on module 2 while the device previews", kRamValue,
         [=](const FlashRequest& r) { return r.type == 12 && r.address >= secondField ? 3 : 0; }, nullptr,
         Result_DEVICE_FAILURE, 2 + 3, {}, {false, true}, Bank::Type_RAM, true},
        {"write failing on module 2 while the device previews a change of the bank it ran", kFieldValue,
         [=](const FlashRequest& r) { return r.type == 12 && r.address >= secondField ? 3 : 0; }, nullptr,
         Result_DEVICE_FAILURE, 2 + 3, {}, {false, true}, factory, true, true},
        {"corrupt read-back of module 2", kFieldValue, nullptr,
         [=](const FlashRequest& r, std::vector<uint8_t>& a) {
             if (r.address == secondField)
                 a[20 + 300] ^= 0x40;
         },
         Result_CORRUPT_DATA, 4, {{kBankFeatureId, kFactoryValue}}, {false, true}, factory, true},
        {"read-back timing out", kFieldValue, [](const FlashRequest& r) { return r.type == 8 ? 2 : 0; }, nullptr,
         Result_TIMEOUT, 4, {{kBankFeatureId, kFactoryValue}}, {true, true}, factory, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.loadField();
        auto tweaker = fetchedTweaker(rig, c.running);
        adjustModule(tweaker->moduleCalibration(0), 0x0101);
        adjustModule(tweaker->moduleCalibration(1), 0x0202);
        // The switch to the RAM bank is refused without an unsaved module, so it has to come after
        // the edits. Its feature write is then dropped from the record, which leaves the switches
        // made by the store itself.
        if (c.previewing) {
            ASSERT_TRUE(tweaker->selectActiveBank(Bank::Type_RAM));
            rig.device->featureWrites.clear();
        }
        // Faults are installed after the fetch; a case that fails each read would otherwise stop
        // the factory bank from being read in the first place.
        rig.device->fault = c.fault;
        rig.device->tamper = c.tamper;
        QSignalSpy leftOnFactory(tweaker.get(), &FixtureTweaker::fieldStoreLeftFactoryBank);

        EXPECT_EQ(tweaker->storeBank(Bank::Type_FIELD_ADJUSTED), c.result);
        // Said exactly when the device runs, or returns to, its factory bank over its field bank.
        EXPECT_EQ(leftOnFactory.count(), c.returnsTo == factory ? 1 : 0);
        EXPECT_EQ(rig.device->count(12), c.writes);
        EXPECT_EQ(rig.device->featureWrites, c.switches);
        // The bank running before the store matters only where no write was sent, because there it
        // has to be unchanged.
        const int running = c.running == kFieldValue && !c.previewing ? Bank::Type_FIELD_ADJUSTED : Bank::Type_RAM;
        if (c.writes > 0)
            EXPECT_NE(tweaker->activeBank(), Bank::Type_FIELD_ADJUSTED);
        else
            EXPECT_EQ(tweaker->activeBank(), running) << "an untouched bank keeps running";
        // In the previewing case the device stays on its RAM bank, yet the bank to return to
        // changes from field adjusted to factory. Returning to the old choice would start the
        // half-written bank.
        EXPECT_EQ(tweaker->initialBank(), c.returnsTo);
        EXPECT_EQ(tweaker->moduleCalibration(0).unsaved, c.unsaved[0]);
        EXPECT_EQ(tweaker->moduleCalibration(1).unsaved, c.unsaved[1]);
        // A failure further on does not undo the first module: its region holds a complete bank
        // with the edit. With the erase failing, the earlier store has to be intact instead.
        if (c.firstWritten) {
            std::vector<uint16_t> expected = rig.expected(factoryCoefficient);
            expected[0] = 0x0101;
            const StoredBank first = readBankImage(rig.device->flash, kBankFieldBase, rig.entries);
            EXPECT_TRUE(first.valid);
            EXPECT_EQ(first.coefficients, expected) << "the first module keeps its new data";
        } else if (c.writes == 0) {
            EXPECT_EQ(readBankImage(rig.device->flash, kBankFieldBase, rig.entries).coefficients,
                      rig.expected(fieldCoefficient));
        }
    }
}

// The read back of a store that brings the bank the region held before (a copy of an earlier
// answer) is read again: the store is failed only when it differs each time.
TEST(BankStore, AReadBackThatDiffersIsReadAgainBeforeTheStoreFails)
{
    // One read-back pass takes four reads, two for each of the two modules. A difference in the
    // second module repeats the pass for both, so one stale answer makes eight reads.
    const struct
    {
        const char* name;
        int staleReads; // read-back passes answered with the bank stored before
        int result;
        int reads;
    } cases[] = {
        {"the old bank once", 1, Result_OK, 2 * 4},
        {"the old bank every time", FixtureTweaker::kCheckedReads, Result_CORRUPT_DATA, FixtureTweaker::kCheckedReads * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.loadField();
        auto tweaker = fetchedTweaker(rig, kFieldValue);
        adjustModule(tweaker->moduleCalibration(1), 0x0202);
        const QByteArray old = makeBankImage(rig.entries, fieldCoefficient);
        const uint32_t second = kBankFieldBase + 0x800;
        int stale = c.staleReads;
        // The stale bank is valid in itself, so its own check passes. Only the comparison with
        // what was just written can tell that it is the wrong one.
        rig.device->tamper = [&](const FlashRequest& r, std::vector<uint8_t>& a) {
            if (r.type != 8 || r.address < second || r.address >= second + 0x800 || stale <= 0)
                return;
            std::copy_n(old.begin() + (r.address - second), r.size, a.begin() + 20);
            // The countdown moves only with the last chunk of the bank, at byte 1168, so a pass is
            // stale as a whole and not a mixture that the bank's check would catch.
            if (r.address + r.size >= second + uint32_t(old.size()))
                --stale;
        };
        QSignalSpy leftOnFactory(tweaker.get(), &FixtureTweaker::fieldStoreLeftFactoryBank);
        EXPECT_EQ(tweaker->storeBank(Bank::Type_FIELD_ADJUSTED), c.result);
        EXPECT_EQ(rig.device->count(8), c.reads);
        EXPECT_EQ(tweaker->moduleCalibration(1).unsaved, c.result != Result_OK);
        EXPECT_EQ(leftOnFactory.count(), c.result == Result_OK ? 0 : 1);
        EXPECT_EQ(tweaker->activeBank(), c.result == Result_OK ? Bank::Type_FIELD_ADJUSTED : Bank::Type_FACTORY_CALIBRATED);
        std::vector<uint16_t> expected = rig.expected(factoryCoefficient);
        expected[0] = 0x0202;
        // Even in the failing case the flash holds the new data; it was the answers that were
        // wrong. The device is still moved to its factory bank, since the store could not be
        // confirmed.
        EXPECT_EQ(readBankImage(rig.device->flash, second, rig.entries).coefficients, expected) << "the store is whole";
    }
}

TEST(BankStore, RegionTooSmallForTheBankIsRefusedBeforeAnyErase)
{
    // Only the second module's region is too small, and the factory bank keeps its size so that
    // the fetch works. The sizes of all modules have to be checked before the first erase, or the
    // first module would lose its bank to a store that cannot be completed.
    Rig rig;
    // A layer keeps the description it was built from: the small regions are the type's.
    for (int bank = 1; bank < 3; ++bank)
        rig.description.banks[bank].modules[1].moduleSize = 0x400; // 1024 bytes for a 1168-byte bank
    auto tweaker = fetchedTweaker(rig, kFactoryValue);
    adjustModule(tweaker->moduleCalibration(0), 1);
    EXPECT_EQ(tweaker->storeBank(Bank::Type_FIELD_ADJUSTED), Result_INVALID_SETUP);
    EXPECT_EQ(tweaker->storeBank(Bank::Type_RAM), Result_INVALID_SETUP);
    EXPECT_TRUE(rig.device->requests.empty());
    // A refused store leaves the edit marked as unsaved, so it can be stored later.
    EXPECT_TRUE(tweaker->moduleCalibration(0).unsaved);
}

// Both modules are written the first time, the edited one with its working data. The switch to the
// RAM bank follows because module 0 is unsaved.
TEST(BankStore, RamStoreWritesOnlyPendingPreviewsAndSwitchesWhenSomethingIsUnsaved)
{
    Rig rig;
    auto tweaker = fetchedTweaker(rig, kFactoryValue);
    // Module 1 has nothing of its own yet: the RAM bank gets its factory calibration.
    adjustModule(tweaker->moduleCalibration(0), 0x4242);
    ASSERT_EQ(tweaker->storeBank(Bank::Type_RAM), Result_OK);
    EXPECT_EQ(rig.device->count(10), 2);
    EXPECT_EQ(readBankImage(rig.device->flash, kRamBase, rig.entries).coefficients[0], 0x4242);
    EXPECT_EQ(readBankImage(rig.device->flash, kRamBase + 0x800, rig.entries).coefficients,
              rig.expected(factoryCoefficient));
    EXPECT_FALSE(tweaker->moduleCalibration(0).pendingPreview);
    EXPECT_EQ(tweaker->activeBank(), Bank::Type_RAM);

    // A module whose preview is in RAM is not written again.
    rig.device->requests.clear();
    ASSERT_EQ(tweaker->storeBank(Bank::Type_RAM), Result_OK);
    // The one erase is for module 1. Module 0 lost its pending flag with the first store, whereas
    // module 1, which has no working data, is sent again.
    ASSERT_EQ(rig.device->count(10), 1);
    EXPECT_EQ(rig.device->requests.front().address, kRamBase + 0x800);
}

// A switch is one feature write. It needs a value for the bank and a feature encoded in one byte,
// and for the RAM bank also an unsaved module; a refused switch sends nothing.
TEST(BankSwitch, WritesTheLowByteOfTheBankValueOnlyWhenItCan)
{
    Rig rig;
    auto tweaker = rig.tweaker();
    QSignalSpy changed(tweaker.get(), &FixtureTweaker::changeActiveCalibrationBank);

    EXPECT_FALSE(tweaker->selectActiveBank(Bank::Type_RAM)) << "no unsaved module: never run the RAM bank";
    EXPECT_TRUE(rig.device->featureWrites.empty());

    // No flash bank is listed for this type; a bank value is enough to switch to it.
    EXPECT_TRUE(tweaker->selectActiveBank(Bank::Type_UNCALIBRATED));
    EXPECT_EQ(rig.device->featureWrites.back(), std::make_pair(kBankFeatureId, uint8_t(kUncalibratedValue)));
    EXPECT_EQ(tweaker->activeBank(), Bank::Type_UNCALIBRATED);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<FixtureTemplate::CalibrationBank::Type>(), Bank::Type_UNCALIBRATED);

    // Removing the type drops the pair from both directions of the map. A new layer is built
    // afterwards so that it sees the change.
    rig.values.right.erase(uint8_t(Bank::Type_FIELD_ADJUSTED));
    EXPECT_FALSE(rig.tweaker()->selectActiveBank(Bank::Type_FIELD_ADJUSTED)) << "bank without a value";

    rig.feature.encodeByteCount = 2; // from a type file: refused, not fatal
    EXPECT_FALSE(rig.tweaker()->selectActiveBank(Bank::Type_FACTORY_CALIBRATED));
    // The one successful switch is still the only write, so neither refusal reached the device.
    EXPECT_EQ(rig.device->featureWrites.size(), 1u);
}

namespace {

// When the program is asked to end (a signal, its display gone) during a store.
enum class EndAsked { BeforeTheStore, DuringTheFirstModule, DuringTheSecondModule };

// In a process of its own (the ask holds for the rest of the process): a field adjusted store of
// two edited modules over an earlier store, the end asked at `when` within a run on the devices,
// as the program's ending asks it. Says on standard error what the store returned, the requests,
// the bank switches, what each module holds ("new", "old" or "invalid") and when the program's
// end ran: "during" the store, "after" it (once the run ended and the event loop ran), or "never".
[[noreturn]] void storeWithTheEndAsked(EndAsked when)
{
    Rig rig;
    rig.loadField();
    auto tweaker = fetchedTweaker(rig, kFieldValue);
    adjustModule(tweaker->moduleCalibration(0), 0x0101);
    adjustModule(tweaker->moduleCalibration(1), 0x0202);
    // The callback given to endAfterRuns is tied to this object, which has to live until the event
    // loop below is done.
    QObject context;
    QString ended = QStringLiteral("never");
    // The run is held by pointer so that it can be ended at a chosen point, and the callback reads
    // the same pointer to tell whether the run still lasts. The pointer is already null when reset
    // destroys the run, so a callback from there reports "after".
    auto run = std::make_unique<Pylon::DeviceWork>();
    const auto askEnd = [&] {
        Pylon::DeviceWork::endAfterRuns(&context, [&ended, &run] { ended = run ? QStringLiteral("during") : QStringLiteral("after"); },
                                        60000);
    };
    const uint32_t module = when == EndAsked::DuringTheSecondModule ? 1 : 0;
    bool asked = false;
    // The device calls this while a request waits, which places the ask in the middle of a write.
    // The address range picks the module, and the flag keeps the second chunk from asking again.
    rig.device->whileWaiting = [&](const FlashRequest& request) {
        if (!asked && request.type == 12 && request.address >= kBankFieldBase + module * 0x800
            && request.address < kBankFieldBase + (module + 1) * 0x800) {
            asked = true;
            askEnd();
        }
    };
    // The run has already begun here, so the end has to wait for it too, although the store is
    // then refused.
    if (when == EndAsked::BeforeTheStore)
        askEnd();
    const int result = tweaker->storeBank(Bank::Type_FIELD_ADJUSTED);
    // The end is held back until the run is over, so the run has to go before the event loop is
    // given its turn.
    run.reset();
    QElapsedTimer since;
    since.start();
    // The limit of ten seconds turns an end that does not come into the word "never" instead of a
    // hanging process.
    while (ended == QLatin1String("never") && since.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QString holds;
    for (int m = 0; m < 2; ++m) {
        const StoredBank stored = readBankImage(rig.device->flash, kBankFieldBase + uint32_t(m) * 0x800, rig.entries);
        std::vector<uint16_t> edited = rig.expected(factoryCoefficient);
        edited[0] = m == 0 ? 0x0101 : 0x0202;
        // Validity is looked at first, because the coefficients of an invalid bank say nothing.
        // "other" stands for a valid bank that is neither the edited nor the earlier one.
        holds += QStringLiteral(" module%1=%2").arg(m).arg(!stored.valid                           ? "invalid"
                                                           : stored.coefficients == edited         ? "new"
                                                           : stored.coefficients == rig.expected(fieldCoefficient) ? "old"
                                                                                                   : "other");
    }
    QString switched;
    // Two hexadecimal digits are printed, so a switch to the field adjusted bank reads
    // "switched=20".
    for (const auto& [feature, value] : rig.device->featureWrites)
        switched += QStringLiteral(" switched=%1").arg(value, 2, 16, QLatin1Char('0'));
    std::fprintf(stderr, "store: result=%d erases=%d writes=%d%s%s ended=%s\n", result, rig.device->count(10),
                 rig.device->count(12), qPrintable(switched), qPrintable(holds), qPrintable(ended));
    // The process leaves without running destructors or exit handlers, and _Exit need not flush
    // streams, so the report is flushed by hand.
    std::fflush(stderr);
    std::_Exit(0);
}

} // namespace

// The program asked to end during a field adjusted store, as its ending asks (SIGTERM, a logout,
// its display gone): a bank begun is finished (both modules hold the new store, read back, and
// the device switched to it) before the program ends; the end waits for the store, never runs
// inside it. Asked before the store, nothing is touched: the earlier store keeps running.
TEST(BankStore, AnEndAskedDuringAStoreFinishesTheBegunBankFirst)
{
    // In this style the child runs the test program anew instead of continuing from a fork, so it
    // starts without threads or state left by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The two asks during the store expect the same line: whichever module is being written, both
    // are completed and the bank is switched. The ask beforehand expects a refusal with no erase,
    // no write and no switch.
    const struct
    {
        const char* name;
        EndAsked when;
        const char* said;
    } cases[] = {
        {"asked while the first module is written", EndAsked::DuringTheFirstModule,
         "result=0 erases=2 writes=4 switched=20 module0=new module1=new ended=after"},
        {"asked while the second module is written", EndAsked::DuringTheSecondModule,
         "result=0 erases=2 writes=4 switched=20 module0=new module1=new ended=after"},
        {"asked before the store", EndAsked::BeforeTheStore,
         "result=8 erases=0 writes=0 module0=old module1=old ended=after"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is matched as a regular expression against the child's standard error, so it
        // has to agree with the format string of the report word for word.
        EXPECT_EXIT(storeWithTheEndAsked(c.when), ::testing::ExitedWithCode(0), std::string("store: ") + c.said + "\n");
    }
}
