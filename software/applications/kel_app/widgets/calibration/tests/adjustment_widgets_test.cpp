// The level and matrix widgets against the calibration service over emulated devices.
#include "engineering_adjustment_widget.h"
#include "manual_adjustment_widget.h"
#include "calibration_test_show.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace Calibration;
using namespace CalibrationTest;
using Field = RgbChannelAdjustmentWidget::Field;

namespace {

// Puts both widgets on one service with two fixtures of the same type, 3 and 5, so that a test can
// give them different values and then edit them together. The widgets hold a plain pointer to the
// service; they are declared after it and are therefore destroyed before it.
class Adjustments : public ::testing::Test
{
protected:
    void SetUp() override
    {
        show = std::make_shared<Show>();
        show->types[4] = makeType(4, false);
        tweaker = std::make_unique<CalibrationTweaker>(std::make_unique<FakeEnvironment>(show));
        tweaker->activate();
        addFixture(*show, 3, 4);
        addFixture(*show, 5, 4);
        manual = std::make_unique<ManualAdjustmentWidget>(nullptr, tweaker.get());
        engineering = std::make_unique<EngineeringAdjustmentWidget>(nullptr, tweaker.get());
    }

    // Makes exactly these ids of the array the edit set (fixtures: array 1, modules: 9).
    void edit(uint32_t array, std::initializer_list<uint32_t> ids)
    {
        // The size has to cover the highest id in use, which is module key 61 in the matrix test.
        Pylon::bitvector bits(256);
        for (const uint32_t id : ids)
            bits.set(id, true);
        // The service is given the old selection along with the new one, so current must be
        // updated after each call or the next one would start from a stale selection.
        tweaker->onSelectionChanged(current, {{array, bits}});
        current = {{array, bits}};
        QCoreApplication::processEvents();
    }

    // Types a value into a spin box as the operator would: select all, then the digits.
    static void type(QSpinBox* spin, int value)
    {
        // Going through key events makes the box validate after every digit, so a test also sees
        // which partial numbers are sent on the way.
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(spin, QString::number(value));
    }

    // The column picks the channel widget, the row and field pick the box in it. The service
    // stores the same coefficient under the key {row, column}.
    QSpinBox* matrix(int row, int column, Field field) const { return engineering->channel(column)->spinBox(row, field); }

    std::shared_ptr<Show> show;
    std::unique_ptr<CalibrationTweaker> tweaker;
    std::unique_ptr<ManualAdjustmentWidget> manual;
    std::unique_ptr<EngineeringAdjustmentWidget> engineering;
    CalibrationTweaker::Selection current;
};

} // namespace

TEST_F(Adjustments, NothingEditedShowsTheDefaultsAndFullRanges)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(manual->spinBox(i)->value(), 100) << "level " << i;
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(matrix(row, column, Field::Scale)->value(), 100);
            EXPECT_EQ(matrix(row, column, Field::Offset)->value(), 0);
            EXPECT_EQ(matrix(row, column, Field::Minimum)->value(), 0);
            EXPECT_EQ(matrix(row, column, Field::Maximum)->value(), 65535);
            EXPECT_EQ(matrix(row, column, Field::Minimum)->maximum(), 65535);
            EXPECT_EQ(matrix(row, column, Field::Maximum)->minimum(), 0);
        }
    }
    EXPECT_EQ(engineering->channel(1)->title(), "Green");
}

TEST_F(Adjustments, DifferingLevelsShowEmptyAndOneEditReachesEveryEditedLayer)
{
    // Each fixture is edited alone first, so that red ends up at 90 on one and 110 on the other
    // while green stays untouched on both.
    edit(1, {3});
    type(manual->spinBox(0), 90);
    edit(1, {5});
    type(manual->spinBox(0), 110);
    EXPECT_EQ(tweaker->findFixtureTweaker(3, 0)->levels().red, 90);
    EXPECT_EQ(tweaker->findFixtureTweaker(5, 0)->levels().red, 110);

    // The spy starts after the two preparing edits, so its count covers only the change of
    // selection and what follows it.
    QSignalSpy edits(tweaker.get(), &CalibrationTweaker::editsStateChange);
    edit(1, {3, 5});
    EXPECT_EQ(edits.count(), 0) << "showing the common values sends nothing";
    EXPECT_TRUE(manual->spinBox(0)->cleanText().isEmpty()) << "90 and 110 have no common red level";
    EXPECT_EQ(manual->spinBox(1)->value(), 100) << "green is neutral on both";

    // The 9 typed first is below the minimum level of 50 and is held back; only the complete 95
    // goes out, which gives the single record.
    type(manual->spinBox(0), 95);
    EXPECT_EQ(edits.count(), 1) << "one record for the one value typed";
    EXPECT_EQ(tweaker->findFixtureTweaker(3, 0)->levels().red, 95);
    EXPECT_EQ(tweaker->findFixtureTweaker(5, 0)->levels().red, 95);
    EXPECT_EQ(manual->spinBox(0)->value(), 95);

    // Leaving the view drops the edit set: the defaults come back.
    tweaker->deactivate();
    EXPECT_EQ(manual->spinBox(0)->value(), 100);
}

TEST_F(Adjustments, MatrixShowsCommonValuesAndKeepsMinimumBelowEveryMaximum)
{
    // A module's key is its fixture id times 20 plus the module index, so these are 60 and 61, the
    // first two modules of fixture 3.
    const uint32_t module0 = 3 * 20 + 0;
    const uint32_t module1 = 3 * 20 + 1;
    edit(9, {module0});
    type(matrix(0, 0, Field::Minimum), 100);
    {
        // The spy lives in its own scope to count only the keystrokes of this one number.
        QSignalSpy typed(tweaker.get(), &CalibrationTweaker::editsStateChange);
        type(matrix(0, 0, Field::Maximum), 60000);
        EXPECT_EQ(typed.count(), 3) << "600, 6000 and 60000 each go out as typed; below the minimum level of 100 "
                                       "the box waits for more digits";
        EXPECT_EQ(matrix(0, 0, Field::Minimum)->value(), 100);
    }
    // Only module 0 gets this offset. Module 1 has no entry for the coefficient, and the check
    // further down expects that gap not to turn the shown value into a mixed one.
    type(matrix(1, 2, Field::Offset), -250);
    edit(9, {module1});
    // Module 1 keeps its maximum of 65535, so the two modules now differ in both limits: 100 to
    // 60000 and 300 to 65535.
    type(matrix(0, 0, Field::Minimum), 300);
    EXPECT_EQ(tweaker->findFixtureTweaker(3, 0)->moduleCalibration(0).matrixAdjustments.at({1, 2}).offset, -250);

    QSignalSpy edits(tweaker.get(), &CalibrationTweaker::editsStateChange);
    edit(9, {module0, module1});
    EXPECT_EQ(edits.count(), 0);
    EXPECT_TRUE(matrix(0, 0, Field::Minimum)->cleanText().isEmpty()) << "100 and 300";
    EXPECT_TRUE(matrix(0, 0, Field::Maximum)->cleanText().isEmpty()) << "60000 and 65535";
    // The bounds come from the whole edit set: the lower of 60000 and 65535 caps the minimum, and
    // the higher of 100 and 300 is the floor of the maximum. Any value the boxes accept therefore
    // keeps minimum and maximum in order on both modules.
    EXPECT_EQ(matrix(0, 0, Field::Minimum)->maximum(), 60000) << "no minimum above the lowest maximum";
    EXPECT_EQ(matrix(0, 0, Field::Maximum)->minimum(), 300) << "no maximum below the highest minimum";
    EXPECT_EQ(matrix(0, 0, Field::Scale)->value(), 100) << "both modules hold the coefficient at 100";
    EXPECT_EQ(matrix(1, 2, Field::Offset)->value(), -250) << "a coefficient only one module holds";

    // One record for three digits means that 1 and 12, passed on the way to 120, are not sent.
    type(matrix(2, 1, Field::Scale), 120);
    EXPECT_EQ(edits.count(), 1);
    for (int m : {0, 1}) {
        const MatrixAdjustment& a = tweaker->findFixtureTweaker(3, 0)->moduleCalibration(m).matrixAdjustments.at({2, 1});
        EXPECT_EQ(a.scale, 120) << "module " << m;
    }
    // The count is checked instead of the scale, because at() would throw for a coefficient that
    // was never adjusted.
    EXPECT_EQ(tweaker->findFixtureTweaker(3, 0)->moduleCalibration(2).matrixAdjustments.count({2, 1}), 0u)
        << "a module outside the edit set";
}

TEST_F(Adjustments, HexadecimalDisplayReformatsWithoutEditing)
{
    edit(1, {3});
    QSignalSpy edits(tweaker.get(), &CalibrationTweaker::editsStateChange);
    engineering->setControlsEnabled(false);
    EXPECT_TRUE(engineering->hexadecimalDisplay()->isEnabled()) << "stays usable while the matrix is off";
    engineering->hexadecimalDisplay()->click();
    // The same values in another base: 100 is 6 * 16 + 4, or 0x64, and 65535 is 0xffff. The spy
    // proves that the new text is not taken for a new value.
    EXPECT_EQ(matrix(0, 0, Field::Scale)->text(), "0x64");
    EXPECT_EQ(matrix(2, 2, Field::Maximum)->text(), "0xffff");
    engineering->hexadecimalDisplay()->click();
    EXPECT_EQ(matrix(0, 0, Field::Scale)->text(), "100");
    EXPECT_EQ(edits.count(), 0);
}
