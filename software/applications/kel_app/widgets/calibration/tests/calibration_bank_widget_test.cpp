// The calibration bank strip against the calibration service over emulated devices.
#include "calibration_bank_widget.h"
#include "calibration_test_show.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Calibration;
using namespace CalibrationTest;

namespace {

// Runs the strip on a service with an emulated show. The strip asks for the selected fixtures
// through a callback that returns the member selected, so the tests must change the selection
// through edit(), which keeps that list and the service's edit set the same.
class BankStrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        show = std::make_shared<Show>();
        show->types[1] = makeType(1, false);
        tweaker = std::make_unique<CalibrationTweaker>(std::make_unique<FakeEnvironment>(show));
        tweaker->activate();
        widget = std::make_unique<CalibrationBankWidget>(nullptr, tweaker.get(), [this] { return selected; });
    }

    void edit(std::initializer_list<uint32_t> ids)
    {
        Pylon::bitvector bits(64);
        for (const uint32_t id : ids)
            bits.set(id, true);
        // Set before the service is told, so that a strip asking for the selection during that
        // call already gets the new ids.
        selected.assign(ids.begin(), ids.end());
        tweaker->onSelectionChanged({}, {{1, bits}});
        QCoreApplication::processEvents();
    }

    // No current entry reads as an empty string, which is how the tests recognise that the edited
    // layers have no bank in common.
    QString shown() const { return widget->combo()->currentIndex() < 0 ? QString() : widget->combo()->currentText(); }
    bool unsavedEnabled() const
    {
        // Whether a single entry can be chosen is kept in the model, not in the combo box. This
        // relies on the combo using a QStandardItemModel; item 3 is the fourth entry, "Unsaved
        // Changes".
        auto* model = qobject_cast<QStandardItemModel*>(widget->combo()->model());
        return model->item(3)->isEnabled();
    }
    // Adds up the feature writes of all devices, so a zero proves that no fixture was switched.
    size_t switches() const
    {
        size_t n = 0;
        for (const auto& d : show->devices)
            n += d.second->featureWrites.size();
        return n;
    }

    std::shared_ptr<Show> show;
    std::unique_ptr<CalibrationTweaker> tweaker;
    std::unique_ptr<CalibrationBankWidget> widget;
    std::vector<uint32_t> selected;
};

} // namespace

TEST_F(BankStrip, ShowsTheCommonBankAndSwitchesTheSelection)
{
    QStringList items;
    for (int i = 0; i < widget->combo()->count(); ++i)
        items << widget->combo()->itemText(i);
    EXPECT_EQ(items, (QStringList{"Uncalibrated", "Factory Calibrated", "Field Adjusted", "Unsaved Changes"}));
    EXPECT_FALSE(widget->combo()->isEnabled()) << "nothing edited";
    EXPECT_TRUE(shown().isEmpty());

    addFixture(*show, 3, 1, kFactory);
    addFixture(*show, 7, 1, kField, true);
    edit({3});
    EXPECT_TRUE(widget->combo()->isEnabled());
    EXPECT_EQ(shown(), "Factory Calibrated");
    edit({3, 7});
    EXPECT_TRUE(shown().isEmpty()) << "the two layers run different banks";
    EXPECT_EQ(switches(), 0u) << "showing never switches";

    QTest::mouseClick(widget->combo(), Qt::LeftButton); // the user picks from the list
    widget->combo()->setCurrentIndex(1);
    // Entry 1 is the factory bank. Fixture 3 was already running it and still gets a write, so a
    // choice goes to the whole selection and not just to the layers that differ.
    for (const uint32_t id : {3u, 7u}) {
        ASSERT_FALSE(show->devices[id]->featureWrites.empty());
        EXPECT_EQ(show->devices[id]->featureWrites.back(), std::make_pair(kFeatureId, uint8_t(kFactory)));
    }
    EXPECT_EQ(shown(), "Factory Calibrated");
}

TEST_F(BankStrip, UnsavedChangesIsOfferedOnlyWithUnsavedEditsAndShownWhenRunning)
{
    // The layer runs the RAM bank without any edit, so the entry has to be current and disabled at
    // once; the red level of 90 then makes it selectable.
    addFixture(*show, 3, 1, kRam);
    edit({3});
    EXPECT_EQ(shown(), "Unsaved Changes") << "shown as current even while disabled";
    EXPECT_FALSE(unsavedEnabled());
    tweaker->applyAdjustments({{CalibrationAdjustment::RedLevel, 90, 0, 0}});
    EXPECT_TRUE(unsavedEnabled());
}

TEST_F(BankStrip, DisabledWhileADeviceRequestWaits)
{
    FakeCalibrationDevice& device = addFixture(*show, 3, 1);
    edit({3});
    // Starts as true, so a false can only come from the callback, which runs while pushToRam() is
    // waiting for the device. It is installed after edit() so that only the store is observed.
    bool enabledDuringStore = true;
    device.whileWaiting = [&](const FlashRequest&) { enabledDuringStore = widget->combo()->isEnabled(); };
    tweaker->applyAdjustments({{CalibrationAdjustment::RedLevel, 90, 0, 0}});
    tweaker->pushToRam();
    EXPECT_FALSE(enabledDuringStore);
    EXPECT_TRUE(widget->combo()->isEnabled());
}
