// The calibration service over a small show of emulated devices: following the selection,
// the debounced preview, what happens while a device request waits, storing, removal and
// pasting adjustments.
#include "appengine/calibration/clipboard/adjustment_clipboard.h"
#include "appengine/calibration/service/calibration_tweaker.h"
#include "calibration_test_show.h"
#include "fake_calibration_device.h"
#include "support/hang_deadline.h"

#include "show_objects/objects/fixtures/fixture.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace Calibration;
using namespace CalibrationTest;
using Bank = FixtureTemplate::CalibrationBank;

namespace {

// Flattens the 3x3 matrices of a packet row by row, so two banks can be compared as vectors: k = 5
// is row 1, column 2, and element k of entry e lands at index 9 * e + k.
std::vector<uint16_t> tweakerCoefficientsOf(const CalibrationPacket& packet)
{
    std::vector<uint16_t> out;
    for (uint32_t e = 0; e < packet.entryCount(); ++e)
        for (int k = 0; k < 9; ++k)
            out.push_back(packet.matrixElement(e, k / 3, k % 3));
    return out;
}


// Gives each test a fresh show holding types 1 and 4 and an activated tweaker, but no fixtures.
// Tests add these first and select them afterwards; the log sink collects what the tweaker
// reports.
class CalibrationService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        show = std::make_shared<Show>();
        show->types[1] = makeType(1, true);
        show->types[4] = makeType(4, false);
        tweaker = std::make_unique<CalibrationTweaker>(std::make_unique<FakeEnvironment>(show));
        // A text that does not start a new line is joined to the last entry with a space, so a
        // whole result reads as one entry, such as "Fetching data for 3: Panel 3... no
        // field-adjusted bank".
        tweaker->setLogSink([this](const QString& text, bool newLine) {
            if (newLine || log.isEmpty())
                log.append(text);
            else
                log.last() += QStringLiteral(" ") + text;
        });
        tweaker->activate();
    }

    FakeCalibrationDevice& addFixture(uint32_t id, int type, uint16_t running = kFactory, bool fieldBank = false)
    {
        return CalibrationTest::addFixture(*show, id, type, running, fieldBank);
    }

    // Builds a selection within one array. In array 1 an id is a fixture, in array 9 a module key
    // of fixture * 20 + module, so 243 is module 3 of fixture 12.
    static CalibrationTweaker::Selection select(uint32_t array, std::initializer_list<uint32_t> ids)
    {
        Pylon::bitvector bits(64);
        for (const uint32_t id : ids)
            bits.set(id, true);
        return {{array, bits}};
    }

    // The selection change itself reads no banks; handling the pending events does, so the layers
    // are fetched when this returns.
    void selectAndFetch(uint32_t array, std::initializer_list<uint32_t> ids)
    {
        tweaker->onSelectionChanged({}, select(array, ids));
        QCoreApplication::processEvents();
    }

    std::shared_ptr<Show> show;
    std::unique_ptr<CalibrationTweaker> tweaker;
    QStringList log;
};

} // namespace

// Edit keys read layer, module, fixture. A one-module fixture selected whole gives module 0, a
// four-module one gives -1 for the whole layer, and a module selection gives that module.
TEST_F(CalibrationService, SelectionBuildsTheEditSetAndReadsBanksAfterwards)
{
    FakeCalibrationDevice& single = addFixture(3, 1);
    FakeCalibrationDevice& quad = addFixture(12, 4, kRam);

    tweaker->onSelectionChanged({}, select(1, {3}));
    EXPECT_TRUE(single.requests.empty()) << "the selection change never reads banks itself";
    // Layer 1 lists only two banks: read but never edited.
    EXPECT_EQ(tweaker->editSet(), (std::set<EditKey>{{0, 0, 3}}));
    QCoreApplication::processEvents();
    ASSERT_NE(tweaker->findFixtureTweaker(3, 1), nullptr);
    EXPECT_TRUE(tweaker->findFixtureTweaker(3, 0)->isFetched());
    EXPECT_EQ(log.join(QLatin1Char('|')).toStdString(), "Fetching data for 3: Panel 3... no field-adjusted bank|Fetching data for 3: Panel 3... no field-adjusted bank")
        << "the factory banks are read; the device holds no field adjusted bank yet";

    tweaker->onSelectionChanged({}, select(9, {12 * 20 + 3}));
    QCoreApplication::processEvents();
    EXPECT_EQ(tweaker->editSet(), (std::set<EditKey>{{0, 0, 3}, {0, 3, 12}}));
    FixtureTweaker* quadLayer = tweaker->findFixtureTweaker(12, 0);
    ASSERT_NE(quadLayer, nullptr);
    EXPECT_TRUE(quadLayer->isFetched());
    EXPECT_EQ(quadLayer->activeBank(), Bank::Type_RAM);
    // The device previews: every module starts from the bank it runs.
    EXPECT_EQ(quadLayer->startingBanks(-1), (std::set<int32_t>{3}));
    EXPECT_EQ(quad.overlaps, 0);

    // The first argument holds what left the selection and the second what joined it, so this
    // drops module 3 of fixture 12 and keeps fixture 3.
    tweaker->onSelectionChanged(select(9, {12 * 20 + 3}), {});
    EXPECT_EQ(tweaker->editSet(), (std::set<EditKey>{{0, 0, 3}}));
    tweaker->onSelectionChanged(select(1, {3}), select(1, {12}));
    EXPECT_EQ(tweaker->editSet(), (std::set<EditKey>{{0, -1, 12}}));
}

TEST_F(CalibrationService, BurstOfEditsGivesOneRamWriteTwoSecondsAfterTheLast)
{
    FakeCalibrationDevice& device = addFixture(3, 1);
    selectAndFetch(1, {3});
    // Drops the reads of the fetch, so that front() below is the first request of the preview.
    device.requests.clear();
    const CalibrationAdjustment redDown{CalibrationAdjustment::RedLevel, 90, 0, 0};

    ASSERT_TRUE(tweaker->applyAdjustments({redDown}));
    // The second edit comes half a delay later, while the first one's timer runs: the time
    // between the two is what the checks below judge.
    QTest::qWait(CalibrationTweaker::kPreviewDelayMs / 2);
    // Judged by order and by the earliest time the delay allows, never by how fast the
    // machine is: the preview did not come before the second edit, and it came nearer a whole
    // delay after it than the second a timer that the edit did not restart leaves (the timer
    // is a coarse one: up to 5 % early, and the clock counts whole milliseconds).
    EXPECT_EQ(device.count(10), 0) << "previewed before the second edit";
    QElapsedTimer sinceSecondEdit;
    sinceSecondEdit.start();
    ASSERT_TRUE(tweaker->applyAdjustments({{CalibrationAdjustment::RedLevel, 80, 0, 0}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.count(10) > 0; }, KelTest::kHangDeadlineMs));
    // With a delay of two seconds the bound is 1500 ms. A timer left over from the first edit
    // would fire about 1000 ms after the second one, while a restarted coarse timer fires at 1900
    // ms at the earliest.
    EXPECT_GE(sinceSecondEdit.elapsed(), CalibrationTweaker::kPreviewDelayMs - 500)
        << "the second edit restarted the timer";
    EXPECT_EQ(device.count(10), 1);
    EXPECT_EQ(device.requests.front().address, 0x2000u) << "the RAM bank";
    // Levels replace each other instead of multiplying: 0x8000 is 32768, and 80 % of it is 26214
    // after the integer division. Applying 90 % and then 80 % would give 23592.
    EXPECT_EQ(readBankImage(device.flash, 0x2000, kEntries).coefficients[0], uint16_t(coefficient(0, 0) * 80u / 100));
    EXPECT_EQ(device.featureWrites.back(), std::make_pair(kFeatureId, uint8_t(kRam))) << "the device runs its RAM bank";
    EXPECT_FALSE(tweaker->isPreviewPending());
}

TEST_F(CalibrationService, NothingElseReachesTheDeviceWhileARequestWaits)
{
    FakeCalibrationDevice& first = addFixture(3, 1);
    FakeCalibrationDevice& second = addFixture(5, 1);
    selectAndFetch(1, {3});
    ASSERT_TRUE(tweaker->applyAdjustments({{CalibrationAdjustment::GreenLevel, 110, 0, 0}}));

    // While fixture 5's banks are read, the operator edits, the preview falls due and the
    // selection changes again.
    int refused = 0;
    // Runs inside a pending request and calls back into the tweaker as an operator or a timer
    // would. Edits and stores have to be refused with false; the other calls report nothing, so
    // the device counters checked after the fetch judge them.
    second.whileWaiting = [&](const FlashRequest&) {
        if (!tweaker->applyAdjustments({{CalibrationAdjustment::BlueLevel, 50, 0, 0}}))
            ++refused;
        EXPECT_FALSE(tweaker->storeAllAdjustments());
        tweaker->pushToRam();
        tweaker->onSelectionChanged({}, select(1, {3, 5}));
        tweaker->processFetchList();
    };
    tweaker->onSelectionChanged({}, select(1, {5}));
    QCoreApplication::processEvents();
    second.whileWaiting = nullptr;
    // Shows that the hook ran at all; without a request to fixture 5 the checks inside it would
    // not have been reached.
    EXPECT_GT(refused, 0);
    EXPECT_EQ(first.count(10), 0) << "no preview during the fetch";
    // Once idle the deferred preview runs, exactly once.
    (void)QTest::qWaitFor([&] { return (first.count(10)) == (1); }, KelTest::kHangDeadlineMs);
    EXPECT_EQ(first.count(10), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(first.count(10), 1);
    EXPECT_EQ(first.overlaps + second.overlaps, 0);
    EXPECT_EQ(tweaker->findFixtureTweaker(3, 0)->moduleCalibration(0).levels.blue, 100) << "refused edits change nothing";
}

TEST_F(CalibrationService, StoreToFixturesStoresEveryLayerAndLogsEachResult)
{
    FakeCalibrationDevice& a = addFixture(3, 1);
    FakeCalibrationDevice& b = addFixture(7, 4);
    // Answers the type 10 requests of fixture 7 with result 2, which the log shows as a timeout.
    // Its store ends there, so no type 12 request follows.
    b.fault = [](const FlashRequest& r) { return r.type == 10 ? 2 : 0; };
    selectAndFetch(1, {3, 7});
    log.clear();
    // Nothing was edited, so the two calls differ in one point: false counts a missing field
    // adjusted bank as unstored, true does not.
    EXPECT_TRUE(tweaker->hasUnstoredAdjustments(false)) << "no field adjusted bank yet";
    EXPECT_FALSE(tweaker->hasUnstoredAdjustments(true));

    // True does not mean that each panel succeeded: fixture 7 fails here and the call still
    // returns true. The 3 panels in the log are counted by layer, two of fixture 3 and one of
    // fixture 7.
    ASSERT_TRUE(tweaker->storeAllAdjustments());
    // Both layers of fixture 3 list a field adjusted bank; layer 1 is stored though it is never edited.
    EXPECT_EQ(log, (QStringList{QStringLiteral("Storing data to 3 panels"),
                                QStringLiteral("Storing Field Adjusted bank data for 3: Panel 3... OK"),
                                QStringLiteral("Storing Field Adjusted bank data for 3: Panel 3... OK"),
                                QStringLiteral("Storing Field Adjusted bank data for 7: Panel 7... timeout")}));
    const StoredBank stored = readBankImage(a.flash, 0x1000, kEntries);
    EXPECT_TRUE(stored.valid);
    EXPECT_EQ(stored.date, QDate::currentDate());
    EXPECT_EQ(tweaker->findFixtureTweaker(3, 0)->activeBank(), Bank::Type_FIELD_ADJUSTED);
    EXPECT_EQ(b.count(12), 0);
}

// A store cut short once its bank was erased leaves the panel on its factory bank: the panel is
// said by name at once, and again as stored once a later store on it completes. A store that
// failed before any erase leaves the field bank running and says nothing.
TEST_F(CalibrationService, AFieldStoreCutShortSaysItsPanelUntilAStoreCompletes)
{
    FakeCalibrationDevice& cut = addFixture(9, 4, kField, true);
    FakeCalibrationDevice& untouched = addFixture(5, 4, kField, true);
    // The two faults hit at different stages: type 12 fails after fixture 9's bank was erased,
    // type 10 fails before fixture 5's is. Just the first leaves a panel on its factory bank.
    cut.fault = [](const FlashRequest& r) { return r.type == 12 ? 3 : 0; };
    untouched.fault = [](const FlashRequest& r) { return r.type == 10 ? 2 : 0; };
    selectAndFetch(1, {5, 9});
    ASSERT_TRUE(tweaker->applyAdjustments({{CalibrationAdjustment::RedLevel, 80, 0, 0}}));
    QSignalSpy left(tweaker.get(), &CalibrationTweaker::panelLeftOnFactoryBank);
    QSignalSpy stored(tweaker.get(), &CalibrationTweaker::panelFieldBankStored);

    ASSERT_TRUE(tweaker->storeAllAdjustments());
    ASSERT_EQ(left.count(), 1) << qPrintable(log.join(QLatin1Char('\n')));
    EXPECT_EQ(left.at(0).at(0).toString(), QStringLiteral("9: Panel 9"));
    EXPECT_EQ(left.at(0).at(1).toString(), QStringLiteral("9: Panel 9"));
    EXPECT_EQ(stored.count(), 0);

    cut.fault = nullptr;
    untouched.fault = nullptr;
    // With the faults gone both stores complete. The stored signal comes for fixture 5 as well,
    // which was not reported as left on its factory bank, so a receiver has to cope with a name it
    // has not heard before.
    ASSERT_TRUE(tweaker->storeAllAdjustments());
    EXPECT_EQ(left.count(), 1);
    QStringList storedPanels;
    for (const QList<QVariant>& signal : stored)
        storedPanels << signal.at(0).toString();
    storedPanels.sort();
    EXPECT_EQ(storedPanels, (QStringList{QStringLiteral("5: Panel 5"), QStringLiteral("9: Panel 9")}));
}

TEST_F(CalibrationService, FixturesRemovedDuringAFetchGoOnceItEnds)
{
    addFixture(3, 1);
    FakeCalibrationDevice& removed = addFixture(5, 4);
    Archive::ObjectChangeMap changes;
    // A removal is an object change with an empty first object and the fixture as the second.
    changes[5] = Archive::ObjectChange(5, Archive::ObjectPtr(), Archive::ObjectPtr(std::make_unique<ShowObjects::Fixture>()));
    removed.whileWaiting = [&](const FlashRequest&) {
        // The hook can run for several requests of the fetch; this check lets the removal be
        // announced once. The show loses the fixture first, so a lookup no longer finds it. Its
        // device stays in the show, which keeps `removed` valid.
        if (!show->fixtures.count(5))
            return;
        show->fixtures.erase(5);
        tweaker->onFixturesChanged(changes);
        EXPECT_NE(tweaker->findFixtureTweaker(5, 0), nullptr) << "kept while the fetch runs";
    };
    selectAndFetch(1, {3, 5});
    EXPECT_EQ(tweaker->findFixtureTweaker(5, 0), nullptr);
    EXPECT_EQ(tweaker->editSet(), (std::set<EditKey>{{0, 0, 3}}));

    // Removing a fixture of the edit set outside a fetch refreshes the panels at once.
    QSignalSpy editSetChanges(tweaker.get(), &CalibrationTweaker::editSetChange);
    Archive::ObjectChangeMap removeThree;
    removeThree[3] = Archive::ObjectChange(3, Archive::ObjectPtr(), Archive::ObjectPtr(std::make_unique<ShowObjects::Fixture>()));
    show->fixtures.erase(3);
    tweaker->onFixturesChanged(removeThree);
    EXPECT_TRUE(tweaker->editSet().empty());
    EXPECT_EQ(editSetChanges.count(), 1);
}

TEST_F(CalibrationService, LeavingTheViewReturnsDevicesToTheirInitialBank)
{
    FakeCalibrationDevice& read = addFixture(3, 1, kField, true);
    FakeCalibrationDevice& unread = addFixture(5, 1);
    selectAndFetch(1, {3});
    // fixtureTweaker creates a missing layer object without reading the device, while
    // findFixtureTweaker just looks one up and gives null if there is none.
    tweaker->fixtureTweaker(5, 0); // created by a widget, never read
    ASSERT_TRUE(tweaker->applyAdjustments({{CalibrationAdjustment::RedLevel, 60, 0, 0}}));
    // Writes the preview at once instead of waiting for the delay, so the device runs its RAM bank
    // before the view is left.
    tweaker->pushToRam();
    ASSERT_FALSE(read.featureWrites.empty());
    ASSERT_EQ(read.featureWrites.back().second, kRam);

    // Leaving switches a device back to the bank it ran when it was read, here kField from
    // addFixture. Fixture 5 was not read and gets no feature write. The layers are dropped too, so
    // pointers to them must not be used after this call.
    tweaker->deactivate();
    EXPECT_EQ(read.featureWrites.back(), std::make_pair(kFeatureId, uint8_t(kField))) << "back to field adjusted";
    EXPECT_TRUE(unread.featureWrites.empty());
    EXPECT_EQ(tweaker->findFixtureTweaker(3, 0), nullptr);
    EXPECT_TRUE(tweaker->editSet().empty());
}

// A layer whose fixture is linked to another device, or whose type describes its banks anew,
// is the object the panels and a paste already hold: it keeps the operator's adjustments and
// reads its device again before anything is stored.
TEST_F(CalibrationService, ALayerBuiltForAnotherSetupStaysTheObjectCallersHold)
{
    struct Case
    {
        const char* name;
        uint32_t fixture;
        int type;
        std::function<void(Show&)> change;
        bool rebuilt;
    };
    const Case cases[] = {
        {"nothing changed", 3, 1, [](Show&) {}, false},
        {"another device linked", 5, 1,
         [](Show& show) {
             auto device = std::make_shared<FakeCalibrationDevice>(0x8000);
             device->layerValues = {kFactory};
             show.devices[5] = device;
         },
         true},
        {"the field bank moved in the type", 7, 4,
         [](Show& show) { show.types[4].layers[0].colourCalibration.banks[1].modules[0].moduleAddress += CalibrationTest::kRegion; }, true},
    };
    std::map<uint32_t, FixtureTweaker*> held;
    for (const Case& c : cases)
        addFixture(c.fixture, c.type);
    selectAndFetch(1, {3, 5, 7});
    for (const Case& c : cases) {
        held[c.fixture] = tweaker->findFixtureTweaker(c.fixture, 0);
        ASSERT_NE(held[c.fixture], nullptr) << c.name;
        ASSERT_TRUE(held[c.fixture]->isFetched()) << c.name;
    }
    ASSERT_TRUE(tweaker->applyAdjustments({{CalibrationAdjustment::RedLevel, 80, 0, 0}}));
    // A one-module panel takes the edit on its module, a four-module one on the layer.
    std::map<uint32_t, std::pair<RgbLevels, RgbLevels>> adjusted;
    for (const Case& c : cases) {
        adjusted[c.fixture] = {held[c.fixture]->levels(), held[c.fixture]->moduleCalibration(0).levels};
        // If the edit had reached neither the layer nor the module, the equality check below would
        // prove nothing.
        ASSERT_FALSE(adjusted[c.fixture].first.isNeutral() && adjusted[c.fixture].second.isNeutral()) << c.name;
    }
    for (const Case& c : cases)
        c.change(*show);

    for (const Case& c : cases) {
        FixtureTweaker* layer = held[c.fixture];
        // fixtureTweaker comes first because it is the call that adapts the layer to the changed
        // setup; findFixtureTweaker then has to give the same object. Until both agree, `layer` is
        // compared as an address and not dereferenced.
        if (tweaker->fixtureTweaker(c.fixture, 0) != layer || tweaker->findFixtureTweaker(c.fixture, 0) != layer) {
            ADD_FAILURE() << c.name << ": the layer a caller held was replaced";
            continue; // what it pointed to is gone
        }
        EXPECT_EQ(layer->device(), show->devices[c.fixture].get()) << c.name << ": the device linked now";
        EXPECT_EQ(layer->isFetched(), !c.rebuilt) << c.name << ": banks read for another setup are dropped";
        EXPECT_EQ(std::make_pair(layer->levels(), layer->moduleCalibration(0).levels), adjusted[c.fixture])
            << c.name << ": the operator's adjustment stays";
        EXPECT_TRUE(layer->moduleCalibration(0).unsaved) << c.name;
    }
}

// A record is two 32-bit numbers, array and key, 8 bytes together. Array 1 takes fixture ids below
// 2000 and array 9 module keys below 40000, which is 2000 fixtures of 20 keys: 39999 is key 19 of
// fixture 1999.
TEST(AdjustmentClipboard, OnlyWellFormedRecordsNamingAFixtureOrModuleAreRead)
{
    const auto record = [](int32_t array, int32_t key) { return encodeAdjustmentSource({array, key}); };
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"fixture", record(1, 1999), true},
        {"module", record(9, 39999), true},
        {"fixture id past its array", record(1, 2000), false},
        {"module key past its array", record(9, 40000), false},
        {"copy of an empty selection", record(1, -1), false},
        {"another array", record(6, 3), false},
        {"one byte short", record(1, 5).left(7), false},
        {"one byte more", record(1, 5) + QByteArray(1, '\0'), false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = decodeAdjustmentSource(c.bytes);
        EXPECT_EQ(source.has_value(), c.accepted);
    }
    EXPECT_EQ(record(9, 243).toHex().toStdString(), "00000009000000f3") << "big-endian, as QDataStream writes";

    std::unique_ptr<QMimeData> data(adjustmentMimeData({9, 243}));
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("application/fixture-adjustment-data")});
    const auto back = adjustmentSourceFrom(data.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->key, 243);
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(adjustmentSourceFrom(&text));
}

TEST_F(CalibrationService, PasteReplaysTheSourceAdjustmentsOnMatchingTargets)
{
    // Source fixture 5 and targets 2 (four modules each), 8 (one module).
    for (const uint32_t id : {5u, 2u, 9u})
        addFixture(id, 4);
    addFixture(8, 1);
    selectAndFetch(1, {5, 2, 9, 8});
    FixtureTweaker* source = tweaker->findFixtureTweaker(5, 0);
    ASSERT_NE(source, nullptr);
    // Module -1 addresses the whole layer. Modules 1 and 2 get one adjustment apiece while 0 and 3
    // stay neutral, so the cases can tell which part of the source was pasted.
    source->applyAdjustment(-1, {CalibrationAdjustment::BlueLevel, 70, 0, 0});
    source->applyAdjustment(1, {CalibrationAdjustment::RedLevel, 90, 0, 0});
    source->applyAdjustment(2, {CalibrationAdjustment::AbsoluteOffset, 1, 2, -5});
    // Fixture 9's own green level shows whether a paste wipes what the target had: it has to stay
    // 120 in the cases below.
    tweaker->findFixtureTweaker(9, 0)->applyAdjustment(0, {CalibrationAdjustment::GreenLevel, 120, 0, 0});

    const auto bits = [](std::initializer_list<uint32_t> ids) {
        // Room for 64 fixtures of 20 module keys: 40 to 43 are the four modules of fixture 2, and
        // 180 and 181 are modules 0 and 1 of fixture 9.
        Pylon::bitvector v(64 * 20);
        for (const uint32_t id : ids)
            v.set(id, true);
        return v;
    };
    struct Case
    {
        const char* name;
        int32_t sourceArray, sourceKey, targetArray;
        Pylon::bitvector targets;
        uint32_t fixture;
        int32_t layerBlue, module1Red, module2Offset, module0Green;
    };
    // The first case pastes because the four module keys cover fixture 2 whole. Copying a single
    // module leaves the source's layer level behind, so blue stays 100 in the module cases. Key
    // 107 names module 7 of fixture 5, which has four modules, so nothing is pasted.
    const Case cases[] = {
        {"fixture onto all modules of a fixture", 1, 5, 9, bits({40, 41, 42, 43}), 2, 70, 90, -5, 100},
        {"fixture onto some modules pastes nothing", 1, 5, 9, bits({180, 181}), 9, 100, 100, 0, 120},
        {"fixture onto a fixture of another module count", 1, 5, 1, bits({8}), 8, 100, 100, 0, 100},
        {"neutral module onto a fixture keeps the target's own", 9, 5 * 20 + 0, 1, bits({9}), 9, 100, 100, 0, 120},
        {"module onto every module of a fixture", 9, 5 * 20 + 2, 1, bits({9}), 9, 100, 100, -5, 120},
        {"module key beyond the source's modules", 9, 5 * 20 + 7, 9, bits({40}), 2, 100, 100, 0, 100},
    };
    // Fixture 9 is not reset, to keep its green 120, so the order counts: the case that puts -5 on
    // its modules has to come after the ones that expect no offset there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start every case from clean targets.
        for (const uint32_t id : {2u, 8u}) {
            FixtureTweaker* t = tweaker->findFixtureTweaker(id, 0);
            t->setLevels(RgbLevels());
            for (int m = 0; m < t->moduleCount(); ++m)
                t->moduleCalibration(m).reset();
        }
        tweaker->pasteAdjustments(c.sourceArray, c.sourceKey, c.targetArray, c.targets);
        const FixtureTweaker* target = tweaker->findFixtureTweaker(c.fixture, 0);
        EXPECT_EQ(target->levels().blue, c.layerBlue);
        if (target->moduleCount() > 2) {
            EXPECT_EQ(target->moduleCalibration(1).levels.red, c.module1Red);
            // A fixture paste puts the offset on module 2, as in the source. A module paste
            // spreads it over the whole target, so module 3 is checked, which a copy from module 2
            // to module 2 would not have touched.
            const auto& adjustments = target->moduleCalibration(c.sourceArray == 9 ? 3 : 2).matrixAdjustments;
            const auto found = adjustments.find({uint8_t(1), uint8_t(2)});
            EXPECT_EQ(found == adjustments.end() ? 0 : found->second.offset, c.module2Offset);
        }
        EXPECT_EQ(target->moduleCalibration(0).levels.green, c.module0Green);
    }
    EXPECT_TRUE(tweaker->isPreviewPending());
}

namespace {

// Writes a header word low byte first: 6500 is 0x1964 and is stored as 64 19.
void setHeaderWord(CalibrationPacket& packet, int offset, uint16_t value)
{
    packet.header()[offset] = uint8_t(value);
    packet.header()[offset + 1] = uint8_t(value >> 8);
}

// Puts test metadata into a packet header: six date words from offset 50 in the order day, month,
// year, hour, minute, second, then twelve target words from 62 and the white temperature at 86.
void stamp(CalibrationPacket& packet, std::array<uint16_t, 6> date, uint16_t cy)
{
    for (int i = 0; i < 6; ++i)
        setHeaderWord(packet, 50 + 2 * i, date[size_t(i)]);
    for (int i = 0; i < 12; ++i)
        setHeaderWord(packet, 62 + 2 * i, uint16_t(1000 + i));
    // Has to follow the loop, whose last pass, i = 11, writes 1011 to the same offset, 62 + 22 =
    // 84. This value comes back as targets[11].
    setHeaderWord(packet, 84, cy);
    setHeaderWord(packet, 86, 6500);
}

} // namespace

TEST_F(CalibrationService, BankMetadataIsSharedOnlyWhenEveryCoveredModuleAgrees)
{
    addFixture(3, 1);
    addFixture(7, 1);
    BankMetadata metadata;
    EXPECT_FALSE(tweaker->bankMetadata(Bank::Type_FACTORY_CALIBRATED, metadata)) << "empty edit set";
    selectAndFetch(1, {3, 7});
    EXPECT_FALSE(tweaker->bankMetadata(Bank::Type_FIELD_ADJUSTED, metadata)) << "no field adjusted bank read";

    struct Case
    {
        const char* name;
        std::array<uint16_t, 6> second;
        uint16_t secondCy;
        bool agrees;
    };
    const std::array<uint16_t, 6> first{12, 12, 2026, 20, 0, 0};
    // Dates are compared as points in time with a tolerance: 59 seconds pass and 61 do not, and
    // the pair across midnight agrees although day, hour and minute differ. A differing target, or
    // a date that is none, such as day 0 of month 13, breaks the agreement.
    const Case cases[] = {
        {"59 seconds apart", {12, 12, 2026, 20, 0, 59}, 77, true},
        {"61 seconds apart", {12, 12, 2026, 20, 1, 1}, 77, false},
        {"across midnight, 30 seconds", {11, 12, 2026, 23, 59, 30}, 77, true},
        {"one target differs", {12, 12, 2026, 20, 0, 0}, 78, false},
        {"no date against a date", {0, 13, 2026, 20, 0, 0}, 77, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& a = tweaker->findFixtureTweaker(3, 0)->moduleCalibration(0).factory;
        auto& b = tweaker->findFixtureTweaker(7, 0)->moduleCalibration(0).factory;
        stamp(a, c.name == std::string("across midnight, 30 seconds") ? std::array<uint16_t, 6>{12, 12, 2026, 0, 0, 0} : first, 77);
        stamp(b, c.second, c.secondCy);
        EXPECT_EQ(tweaker->bankMetadata(Bank::Type_FACTORY_CALIBRATED, metadata), c.agrees);
        if (c.agrees) {
            EXPECT_EQ(metadata.whiteTemperature, 6500);
            EXPECT_EQ(metadata.targets[11], 77);
            EXPECT_TRUE(metadata.storedAt().isValid());
        }
    }
    BankMetadata notADate;
    notADate.date = {31, 2, 2026, 25, 0, 0};
    EXPECT_TRUE(notADate.storedAt().isNull());
}

TEST_F(CalibrationService, ResetToFactoryReadsEveryPanelBeforeChoosingThoseWithoutAFieldBank)
{
    FakeCalibrationDevice& withField = addFixture(3, 1, kField, true);
    FakeCalibrationDevice& without = addFixture(5, 4);
    // No selection is made, so the call has to read both fixtures itself before it can tell which
    // one lacks a field adjusted bank. The checks follow without handling events: the work is done
    // when it returns.
    ASSERT_TRUE(tweaker->copyFactoryCalibration(CalibrationTweaker::CopyMode_EMPTY_FIELD_BANK, {}));
    EXPECT_GT(withField.count(8), 0) << "read to learn it has a field adjusted bank";
    // It has one: nothing is reset; reading it only refreshed its RAM bank from the bank it runs.
    for (const auto& request : withField.requests)
        EXPECT_TRUE(request.type == 8 || request.address >= 0x2000) << "never its factory or field bank";
    EXPECT_TRUE(withField.featureWrites.empty()) << "it keeps running its field adjusted bank";
    EXPECT_EQ(tweaker->findFixtureTweaker(3, 0)->moduleCalibration(0).unsaved, false);
    const FixtureTweaker* reset = tweaker->findFixtureTweaker(5, 0);
    ASSERT_NE(reset, nullptr);
    for (int m = 0; m < 4; ++m) {
        EXPECT_TRUE(reset->moduleCalibration(m).unsaved);
        EXPECT_EQ(tweakerCoefficientsOf(reset->moduleCalibration(m).working), tweakerCoefficientsOf(reset->moduleCalibration(m).factory));
    }
    EXPECT_EQ(without.count(10), 4) << "previewed through the RAM bank at once";
    EXPECT_FALSE(tweaker->isBusy());
}
