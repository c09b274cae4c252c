// Calibration banks through the program's node controller: the requests it puts on the
// link, the device's answers read back through it, and the bank feature written to the
// device. The device side is written here from the protocol tables.
#include "appengine/calibration/fixture_tweaker.h"
#include "appengine/calibration/service/calibration_environment.h"
#include "controller_fixture.h"
#include "fake_calibration_device.h"

#include "show_objects/objects/fixtures/fixture.h"

#include <QTimer>

using namespace Calibration;
using namespace ControllerTest;
using Bank = FixtureTemplate::CalibrationBank;

namespace {

constexpr uint8_t kCalibrationFeature = 21; // layer 0 of the test panel type
// One image takes 88 + 18 * 1024 = 18520 bytes, which fits a region of 0x5000 (20480) bytes.
constexpr uint32_t kTransferEntries = 1024;
constexpr uint32_t kRegion = 0x5000;
// The two factory regions end at 0xA000 and the two field regions at 0x1A000, so the banks do not
// overlap and both fit the 0x20000 bytes of flash.
constexpr uint32_t kFieldBase = 0x10000;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Flash behind the link, answering each request after `delayMs` (`copies` times, back to back).
// As the protocol tables allow, an answer leaves the bytes the controller does not read at zero:
// a read answer's 12..15, an erase or write answer's 12..19.
class CalibrationFlashLink : public FakeNodeLink
{
public:
    // The link keeps a reference to the pointer rather than its value, so an answer goes to the
    // controller the pointer names at that moment.
    explicit CalibrationFlashLink(NodeController*& controller) : FakeNodeLink(kOwnMac), m_controller(controller) {}

    bool send(const uint8_t* destination, const uint8_t* message, size_t length) override
    {
        FakeNodeLink::send(destination, message, length);
        // The length test comes first so that the type byte and the address and size fields can be
        // read. Messages of other types are accepted without an answer from here.
        if (length < 20 || (message[5] != 8 && message[5] != 10 && message[5] != 12))
            return true;
        // The bytes are copied because the answer is built later from the event loop, when the
        // sender's buffer may be gone.
        const std::vector<uint8_t> request(message, message + length);
        requests.push_back({request[5], be32(request.data() + 12), be32(request.data() + 16)});
        if (++outstanding > 1)
            ++overlaps;
        // Even with a delay of 0 the timer fires only once control is back in the event loop, so
        // send returns before its answer arrives.
        QTimer::singleShot(delayMs, [this, request] {
            for (int copy = 0; copy < copies; ++copy)
                answer(request);
        });
        return true;
    }

    void answer(const std::vector<uint8_t>& request)
    {
        // With copies above 1 a later copy can find the count already at zero, and the test keeps
        // it from going negative.
        if (outstanding > 0)
            --outstanding;
        const uint32_t address = be32(request.data() + 12);
        const uint32_t size = be32(request.data() + 16);
        std::vector<uint8_t> reply(20, 0);
        reply[0] = 0x10;
        reply[1] = reply[2] = 1;
        reply[3] = 0xFF;
        // The answer type is the request type plus one: 8 gives 9, 10 gives 11 and 12 gives 13.
        reply[5] = uint8_t(request[5] + 1);
        const auto putCount = [&](uint32_t n) {
            for (int i = 0; i < 4; ++i)
                reply[16 + size_t(i)] = uint8_t(n >> (24 - 8 * i));
        };
        if (request[5] == 8) {
            // A reportedCount of 0 means the true size is reported; another value changes only the
            // count field, not the number of bytes carried.
            putCount(reportedCount ? reportedCount : size);
            for (uint32_t i = 0; i < size; ++i)
                reply.push_back(flash[address + i]);
            // Tampering comes before the length and CRC are set, so a changed answer still has a
            // matching header and the controller has to notice the fault in its body.
            if (answerTamper)
                answerTamper(address, reply);
        } else if (request[5] == 10) {
            reply.push_back(1);
            std::fill_n(flash.begin() + address, size, 0xFF);
        } else {
            // A write answer echoes the written bytes after its 20-byte header.
            for (uint32_t i = 0; i < size; ++i) {
                flash[address + i] = request[20 + i];
                reply.push_back(request[20 + i]);
            }
        }
        // The length covers the whole message: a full read answer of 20 + 1024 = 1044 bytes
        // (0x0414) puts 0x04 here and 0x14 in the next byte.
        reply[6] = uint8_t(reply.size() >> 8);
        reply[7] = uint8_t(reply.size());
        const uint32_t crc = CalibrationTest::referenceCrc(reply.data() + 12, reply.size() - 12);
        for (int i = 0; i < 4; ++i)
            reply[8 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
        m_controller->handlePacket(reply.data(), 0, int(reply.size()), kUnit.data());
    }

    std::vector<uint8_t> flash = std::vector<uint8_t>(0x20000, 0xFF);
    std::vector<CalibrationTest::FlashRequest> requests;
    int delayMs = 0;
    int copies = 1;
    int outstanding = 0;
    int overlaps = 0;
    uint32_t reportedCount = 0;
    std::function<void(uint32_t, std::vector<uint8_t>&)> answerTamper;

private:
    NodeController*& m_controller;
};

// Sets up a controller whose link leads to the simulated flash, one discovered device, and a
// tweaker for a panel of two modules. The factory bank starts with valid images and the field bank
// starts erased, so a valid field bank can only come from a store.
class CalibrationOverController : public ControllerFixture
{
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        // flashLink is empty until this opener runs, so the images below can be loaded only after
        // the controller has started.
        controller->setLinkOpener([this](int) -> std::shared_ptr<NodeLink> {
            flashLink = std::make_shared<CalibrationFlashLink>(controller);
            m_links[0] = flashLink;
            return flashLink;
        });
        startOn({0});
        // The device reports 0x10, the mode value that the table below gives to the factory bank.
        ASSERT_GE(discover(1, Entry(), {{kCalibrationFeature, QByteArray(1, char(0x10))}}), 0);

        description.featureId = kCalibrationFeature;
        for (const auto& [type, value, base] : {std::tuple<uint8_t, uint16_t, uint32_t>{Bank::Type_FACTORY_CALIBRATED, 0x10, 0},
                                                 {Bank::Type_FIELD_ADJUSTED, 0x20, kFieldBase}}) {
            Bank bank;
            bank.type = type;
            bank.calibModeValue = value;
            // Each bank has one region per module: the factory bank at 0 and 0x5000, the field
            // bank at 0x10000 and 0x15000.
            bank.modules = {{base, kRegion}, {base + kRegion, kRegion}};
            description.banks.push_back(bank);
            values.insert({value, type});
        }
        feature.id = kCalibrationFeature;
        feature.encodeByteCount = 1;
        // The module number is part of each value, so data that lands in the wrong module shows
        // up. The last coefficient of module 1 is 7 + 1023 * 9 + 8 = 9222.
        for (uint32_t m = 0; m < 2; ++m) {
            const QByteArray image = CalibrationTest::makeBankImage(kTransferEntries, [m](uint32_t e, int k) {
                return uint16_t(m * 7 + e * 9 + uint32_t(k));
            });
            std::copy(image.begin(), image.end(), flashLink->flash.begin() + m * kRegion);
        }
        tweaker = std::make_unique<FixtureTweaker>(&description, feature, values,
                                                   std::make_shared<NodeCalibrationDevice>(device(1)), 2, kTransferEntries,
                                                   QStringLiteral("Panel"));
    }

    std::shared_ptr<CalibrationFlashLink> flashLink;
    FixtureTemplate::ColourCalibration description;
    FixtureFeature feature;
    BankValues values;
    // Declared after description, which it points to, so it is destroyed first.
    std::unique_ptr<FixtureTweaker> tweaker;
};

} // namespace

TEST_F(CalibrationOverController, FetchReadsEachModuleIn19RequestsAndLearnsTheRunningBank)
{
    ASSERT_EQ(tweaker->fetchBank(Bank::Type_FACTORY_CALIBRATED), Result_OK);
    EXPECT_EQ(tweaker->activeBank(), Bank::Type_FACTORY_CALIBRATED) << "from the device's Node object";
    // An image of 18520 bytes needs 18 requests of 1024 bytes and one of 88, so two modules take 2
    // * 19 = 38.
    ASSERT_EQ(flashLink->requests.size(), 38u);
    EXPECT_EQ(flashLink->requests[18].size, 88u);
    EXPECT_EQ(flashLink->requests[19].address, kRegion);
    // Row 2, column 2 is coefficient 8, the last one of the last entry, so this also shows that
    // the short final request landed in place.
    EXPECT_EQ(tweaker->moduleCalibration(1).factory.matrixElement(1023, 2, 2), uint16_t(7 + 1023 * 9 + 8));
    EXPECT_EQ(flashLink->overlaps, 0);
}

// A unit that answers every request twice: each answer is taken once, and a store reads back
// what it wrote.
TEST_F(CalibrationOverController, AnswersSentTwiceAreTakenOnce)
{
    flashLink->copies = 2;
    ASSERT_EQ(tweaker->fetchBank(Bank::Type_FACTORY_CALIBRATED), Result_OK);
    EXPECT_EQ(flashLink->requests.size(), 38u) << "no request went again";
    // If a repeated answer were taken for the next request's, later blocks would hold earlier
    // data; the very last coefficient would reveal that.
    EXPECT_EQ(tweaker->moduleCalibration(1).factory.matrixElement(1023, 2, 2), uint16_t(7 + 1023 * 9 + 8));
    tweaker->moduleCalibration(0).working = tweaker->moduleCalibration(0).factory;
    tweaker->moduleCalibration(0).working.setMatrixElement(0, 0, 0, 0x1234);
    // The edit is made in the working copy, and the flag marks the module as having changes to
    // store.
    tweaker->moduleCalibration(0).unsaved = true;
    ASSERT_EQ(tweaker->storeBank(Bank::Type_FIELD_ADJUSTED), Result_OK);
    const CalibrationTest::StoredBank stored = CalibrationTest::readBankImage(flashLink->flash, kFieldBase, kTransferEntries);
    EXPECT_TRUE(stored.valid);
    EXPECT_EQ(stored.coefficients[0], 0x1234);
}

TEST_F(CalibrationOverController, BadReadAnswersNeverBecomeBankData)
{
    // reportedCount replaces the count in the answer, with 0 leaving it true, and cut is the
    // number of bytes dropped from the answer's end.
    struct Case
    {
        const char* name;
        uint32_t reportedCount;
        size_t cut;
        int result;
    };
    const Case cases[] = {
        {"a count above one request's capacity", 1025, 0, Result_DEVICE_FAILURE},
        // The controller holds an answer to its own length: one that disagrees is a failure.
        {"a count below the bytes carried", 1000, 0, Result_DEVICE_FAILURE},
        {"fewer bytes than the count", 0, 100, Result_DEVICE_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flashLink->reportedCount = c.reportedCount;
        const size_t cut = c.cut;
        // A cut of 100 leaves 944 of 1044 bytes while the count still says 1024. The header's
        // length and CRC are computed afterwards and match the shortened answer.
        flashLink->answerTamper = [cut](uint32_t, std::vector<uint8_t>& reply) { reply.resize(reply.size() - cut); };
        EXPECT_EQ(tweaker->fetchBank(Bank::Type_FACTORY_CALIBRATED), c.result);
        // A failed first read must leave the module without any buffer, not with a partly filled
        // one.
        EXPECT_FALSE(tweaker->moduleCalibration(0).factory.hasBuffer());
        // A fresh controller and device for the next case.
        TearDown();
        SetUp();
    }
}

TEST_F(CalibrationOverController, StoreWritesVerifiesAndSwitchesTheDevice)
{
    ASSERT_EQ(tweaker->fetchBank(Bank::Type_FACTORY_CALIBRATED), Result_OK);
    flashLink->take();
    tweaker->moduleCalibration(0).working = tweaker->moduleCalibration(0).factory;
    tweaker->moduleCalibration(0).working.setMatrixElement(0, 0, 0, 0x4321);
    tweaker->moduleCalibration(0).unsaved = true;
    ASSERT_EQ(tweaker->storeBank(Bank::Type_FIELD_ADJUSTED), Result_OK);
    const CalibrationTest::StoredBank stored = CalibrationTest::readBankImage(flashLink->flash, kFieldBase, kTransferEntries);
    EXPECT_TRUE(stored.valid);
    // The factory images carry the 0x11 fill, which gives no valid date, so today's date must have
    // been written by the store.
    EXPECT_EQ(stored.date, QDate::currentDate());
    EXPECT_EQ(stored.coefficients[0], 0x4321);
    // Only module 0 was edited, yet module 1 must also get a valid field image, as its region was
    // blank before.
    EXPECT_TRUE(CalibrationTest::readBankImage(flashLink->flash, kFieldBase + kRegion, kTransferEntries).valid);
    // The store also has to move the device to mode value 0x20, which belongs to the field bank.
    EXPECT_EQ(tweaker->activeBank(), Bank::Type_FIELD_ADJUSTED);
    EXPECT_EQ(flashLink->overlaps, 0);
}

TEST_F(CalibrationOverController, TheBankSwitchGoesOnlyToAFeatureTheDeviceReported)
{
    NodeCalibrationDevice device1(device(1));
    // Empties the record of sent messages, so that what is found below comes from the feature
    // writes alone.
    flashLink->take();
    constexpr uint8_t kNotOfThisType = 99;
    EXPECT_FALSE(device1.writeCalibrationFeature(kNotOfThisType, 0x20));
    EXPECT_TRUE(flashLink->take().empty()) << "nothing may reach the device";
    // The same value again is still sent: the switch is forced.
    EXPECT_TRUE(device1.writeCalibrationFeature(kCalibrationFeature, 0x10));
    EXPECT_EQ(flashLink->take(18).size(), 1u) << "one feature write";
}

TEST_F(CalibrationOverController, SlowAnswersNeverPutASecondRequestOnTheWire)
{
    // Answers take 20 ms and the operator timer fires every 5 ms, so its calls land while the
    // outer fetch is waiting.
    flashLink->delayMs = 20;
    int refused = 0;
    QTimer operatorInput;
    QObject::connect(&operatorInput, &QTimer::timeout, [&] {
        // These calls run nested inside the outer fetch, and each must be turned away with
        // Result_NOT_SENT.
        if (tweaker->fetchBank(Bank::Type_FIELD_ADJUSTED) == Result_NOT_SENT)
            ++refused;
        if (tweaker->storeBank(Bank::Type_FIELD_ADJUSTED) == Result_NOT_SENT)
            ++refused;
    });
    operatorInput.start(5);
    ASSERT_EQ(tweaker->fetchBank(Bank::Type_FACTORY_CALIBRATED), Result_OK);
    operatorInput.stop();
    // Shows that the timer really fired during the fetch; without that the checks below would
    // prove nothing.
    EXPECT_GT(refused, 0);
    EXPECT_EQ(flashLink->overlaps, 0);
    // Exactly the outer fetch's own 38 requests: the refused calls added none.
    EXPECT_EQ(flashLink->requests.size(), 38u);
}

TEST_F(CalibrationOverController, TheProgramFindsAFixturesDeviceThroughItsOnlineLink)
{
    const int nodeId = controller->discoveredNode(device(1))->nodeId;
    {
        Archive::ChangeContext context;
        auto fixture = std::make_unique<ShowObjects::Fixture>();
        fixture->fixTypeKey = kPanelType;
        fixture->name = QStringLiteral("Left wing");
        Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, 4, Archive::ObjectPtr(std::move(fixture)));
        // Fixture 6 gets no online link, which gives the environment a fixture without a device.
        Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, 6, Archive::ObjectPtr(std::make_unique<ShowObjects::Fixture>()));
        auto link = std::make_unique<ShowObjects::OnlineFixture>();
        // The link object shares index 4 with the fixture, and its node id leads on to the
        // discovered device.
        link->nodeId = uint32_t(nodeId);
        Archive::addObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, 4, Archive::ObjectPtr(std::move(link)));
        context.commit();
    }
    ProgramCalibrationEnvironment environment;
    EXPECT_EQ(environment.fixtureIds(), (std::vector<uint32_t>{4, 6}));
    const auto fixture = environment.fixture(4);
    ASSERT_TRUE(fixture);
    EXPECT_EQ(fixture->name, QStringLiteral("Left wing"));
    EXPECT_FALSE(environment.fixture(5));
    EXPECT_EQ(environment.linkedDevice(6), nullptr) << "not linked to a device";
    // The cast gives access to the address, so the test can tell that it is the discovered device
    // and not just any device.
    const auto linked = std::dynamic_pointer_cast<NodeCalibrationDevice>(environment.linkedDevice(4));
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->address(), device(1));
    EXPECT_EQ(linked->layerCalibrationValues(), (std::vector<uint32_t>{0x10, CalibrationDevice::kNoValue}))
        << "the second layer has no calibration feature";
    EXPECT_TRUE(environment.fixtureNumberText(4).isEmpty()) << "no fixture directory";
}
