// The fixture adjuster view's store question, close refusal and adjustment paste against
// the calibration service over emulated devices.
#include "calibration_view_actions.h"
#include "calibration_test_show.h"
#include "support/scripted_prompts.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace Calibration;
using namespace CalibrationTest;
namespace Actions = CalibrationViewActions;

namespace {

// Provides a service with two fixture types and no fixtures; each test adds its own, because some
// need the device that addFixture() returns to watch its requests.
class AdjusterView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        show = std::make_shared<Show>();
        show->types[4] = makeType(4, false);
        show->types[1] = makeType(1, false);
        tweaker = std::make_unique<CalibrationTweaker>(std::make_unique<FakeEnvironment>(show));
        tweaker->activate();
    }

    void edit(std::initializer_list<uint32_t> ids)
    {
        Pylon::bitvector bits(64);
        for (const uint32_t id : ids)
            bits.set(id, true);
        // The old selection goes along with the new one, so current has to follow every call.
        tweaker->onSelectionChanged(current, {{1, bits}});
        current = {{1, bits}};
        QCoreApplication::processEvents();
    }

    static Pylon::bitvector ids(std::initializer_list<uint32_t> list)
    {
        Pylon::bitvector bits(64);
        for (const uint32_t id : list)
            bits.set(id, true);
        return bits;
    }

    std::shared_ptr<Show> show;
    std::unique_ptr<CalibrationTweaker> tweaker;
    CalibrationTweaker::Selection current;
};

// QDataStream writes each int32_t as four bytes, high byte first, so a record is exactly eight
// bytes: record(1, 3) is 00 00 00 01 00 00 00 03. The cases with seven and nine bytes miss that
// length by one on either side.
QByteArray record(int32_t array, int32_t key)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << array << key;
    return bytes;
}

} // namespace

TEST_F(AdjusterView, PasteTakesOnlyAWellFormedRecordOfAFixtureOrModule)
{
    addFixture(*show, 3, 4);
    addFixture(*show, 5, 4);
    edit({3, 5});
    edit({3});
    // Only fixture 3 gets red 90 while fixture 5 stays at 100, so the level of fixture 5 tells
    // whether a paste took place.
    tweaker->applyAdjustments({{CalibrationAdjustment::RedLevel, 90, 0, 0}});
    edit({5});

    const QString format = QStringLiteral("application/fixture-adjustment-data");
    // The one case that pastes must stay last. It sets fixture 5 to 90, and a refused case after
    // it would no longer find the expected 100.
    const struct
    {
        const char* name;
        QByteArray bytes;
        int32_t targetArray;
        bool pastes;
    } cases[] = {
        {"seven bytes", record(1, 3).left(7), 1, false},
        {"nine bytes", record(1, 3) + char(0), 1, false},
        {"another array", record(6, 3), 1, false},
        {"fixture id past the fixtures", record(1, 2000), 1, false},
        {"module key past the modules", record(9, 40000), 1, false},
        {"negative key", record(1, -1), 1, false},
        {"targets of another array", record(1, 3), 6, false},
        {"fixture onto fixture", record(1, 3), 1, true},
    };
    for (const auto& c : cases) {
        QMimeData data;
        data.setData(format, c.bytes);
        EXPECT_EQ(Actions::pasteAdjustmentData(*tweaker, &data, c.targetArray, ids({5})), c.pastes) << c.name;
        EXPECT_EQ(tweaker->findFixtureTweaker(5, 0)->levels().red, c.pastes ? 90 : 100) << c.name;
    }
    QMimeData other;
    // The bytes are valid here and only the format name is wrong, so the refusal cannot come from
    // the content.
    other.setData(QStringLiteral("text/plain"), record(1, 3));
    EXPECT_FALSE(Actions::pasteAdjustmentData(*tweaker, &other, 1, ids({5})));
    EXPECT_FALSE(Actions::pasteAdjustmentData(*tweaker, nullptr, 1, ids({5})));
    QMimeData good;
    good.setData(format, record(1, 3));
    EXPECT_FALSE(Actions::pasteAdjustmentData(*tweaker, &good, 1, Pylon::bitvector(64))) << "no target";
}

TEST_F(AdjusterView, LeavingAsksToStoreOnlyWhatIsUnstored)
{
    FakeCalibrationDevice& device = addFixture(*show, 3, 1);
    edit({3});
    ASSERT_TRUE(tweaker->hasUnstoredAdjustments(false)) << "no field adjusted bank yet";
    {
        // Each block has its own prompts, so the message count starts at zero. The answer is
        // queued before the call because the question is asked and answered inside it.
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::No);
        Actions::askStoreAdjustments(nullptr, *tweaker);
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_EQ(prompts.messages()[0].title, "Unstored Adjustments");
        EXPECT_EQ(prompts.messages()[0].text, "Do you want to store all pending fixture adjustments?");
        // With No as the default button, confirming without reading stores nothing.
        EXPECT_EQ(prompts.messages()[0].defaultButton, QMessageBox::No);
        EXPECT_EQ(device.count(12), 0) << "No stores nothing";
    }
    {
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Yes);
        Actions::askStoreAdjustments(nullptr, *tweaker);
        // The same counter that stayed at 0 after No must rise after Yes, and the adjustments must
        // then no longer count as unstored.
        EXPECT_GT(device.count(12), 0);
        EXPECT_FALSE(tweaker->hasUnstoredAdjustments(false));
    }
    KelTest::ScriptedPrompts none; // nothing left to store: no question
    Actions::askStoreAdjustments(nullptr, *tweaker);
    EXPECT_TRUE(none.messages().empty());
}

TEST_F(AdjusterView, CloseIsRefusedOnlyWhileADeviceRequestWaits)
{
    FakeCalibrationDevice& device = addFixture(*show, 3, 1);
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    bool refused = false;
    // Runs while a device request is waiting, the only moment at which closing is refused. The
    // refused flag stops further calls after the first refusal, since just one Ok is queued and
    // one message expected.
    device.whileWaiting = [&](const FlashRequest&) {
        if (!refused)
            refused = Actions::refuseCloseWhileBusy(nullptr, *tweaker);
    };
    // Selecting the fixture is what makes the device wait here, so the callback must be in place
    // before it.
    edit({3});
    EXPECT_TRUE(refused);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0].title, "Calibration Operation Running");
    // Once edit() has returned no request is waiting: the close is allowed, and the message count
    // stays at 1 because no second message appears.
    EXPECT_FALSE(Actions::refuseCloseWhileBusy(nullptr, *tweaker)) << "idle again";
    EXPECT_EQ(prompts.messages().size(), 1u);
}
