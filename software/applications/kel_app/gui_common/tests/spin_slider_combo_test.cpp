/*
 * Tests the spin boxes, the slider with a dead zone and the sorted combo box through typed keys,
 * clicks, wheel events and direct calls. The spin box tests centre on when a typed value is
 * committed and on the blank state, which is stored as a value one step below the minimum. The
 * slider tests follow a value through snapping to its percentage. The last two cover the natural
 * sort order and the combo box that relies on it.
 */
#include "widgets/blankable_spinbox.h"
#include "widgets/scaling_slider.h"
#include "widgets/sorted_combo_box.h"
#include "support/hang_deadline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(ExtendedSpinBoxTest, TypedValueIsCommittedAfterThePause)
{
    ExtendedSpinBox box;
    box.setRange(0, 100);
    // Without keyboard tracking, valueChanged is held back while digits are typed, as suits a box
    // that commits after a pause.
    box.setKeyboardTracking(false);
    // A wide delay, so that even a machine stalled for seconds types both digits within it;
    // nothing below judges how fast the machine is.
    const int delayMs = 5000;
    // The second key comes a second after the first, so a wait that the second key did not
    // restart would end a second early. The commit timer is a coarse one (it may end up to
    // 5 % early) and the clock counts whole milliseconds, so the bound lies between the two.
    const int pauseMs = 1000;
    // This gives 4500 ms. A wait that was not restarted would end about 4000 ms after the second
    // key, while a restarted one that fires 5 % early still takes 4750.
    const int earliestMs = delayMs - pauseMs / 2;
    box.setCommitDelay(delayMs);
    QTimer *commitTimer = box.findChild<QTimer *>();
    ASSERT_NE(commitTimer, nullptr);
    box.show();
    box.setFocus();
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> commits;
    QObject::connect(&box, &QAbstractSpinBox::editingFinished, [&] { commits.push_back(clock.elapsed()); });
    // Selects the initial 0, so that the first digit replaces it and the result is 42.
    box.selectAll();
    QTest::keyClicks(&box, "4");
    QTest::qWait(pauseMs);
    // Read before the key is sent, so time spent handling the key can only lengthen the measured
    // wait, never fail the bound.
    const qint64 secondKey = clock.elapsed();
    QTest::keyClicks(&box, "2"); // restarts the wait
    EXPECT_TRUE(commits.empty()) << "committed before the key that restarts the wait";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commits.empty(); }, KelTest::kHangDeadlineMs));
    EXPECT_GE(commits[0], secondKey + earliestMs) << "the wait follows the last key";
    EXPECT_EQ(box.value(), 42);
    QCoreApplication::processEvents();
    EXPECT_EQ(commits.size(), 1u);
    EXPECT_FALSE(commitTimer->isActive()) << "a second commit is due";

    // A box that was given no commit delay must not start its timer, and a value set by the
    // program is no edit to finish.
    ExtendedSpinBox noDelay;
    noDelay.show();
    QSignalSpy never(&noDelay, &QAbstractSpinBox::editingFinished);
    noDelay.setValue(5);
    QCoreApplication::processEvents();
    EXPECT_EQ(never.count(), 0);
    EXPECT_FALSE(noDelay.findChild<QTimer *>()->isActive()) << "a commit is due without a delay";
}

TEST(BlankableSpinBoxTest, BlankStateShowsNoNumberUntilAValueIsSet)
{
    BlankableDoubleSpinBox box;
    box.setRange(0, 100);
    box.setSingleStep(0.5);
    box.setValue(20);
    // Going blank lowers the minimum by one single step, here 0 - 0.5 = -0.5, and that extra value
    // stands for blank.
    box.setBlank(true);
    EXPECT_TRUE(box.isBlank());
    EXPECT_DOUBLE_EQ(box.minimum(), -0.5);
    EXPECT_EQ(box.text().trimmed(), QString());

    box.setValue(-0.5); // the blank value itself keeps it blank
    EXPECT_TRUE(box.isBlank());
    // A real value ends the blank state and puts the minimum back to 0, so the blank value is out
    // of range again.
    box.setValue(5);
    EXPECT_FALSE(box.isBlank());
    EXPECT_DOUBLE_EQ(box.minimum(), 0);
    EXPECT_EQ(box.value(), 5);

    box.setBlank(true);
    // The blank value moves along with the minimum: 10 - 0.5 = 9.5.
    box.setMinimum(10); // stays blank below the new minimum
    EXPECT_TRUE(box.isBlank());
    EXPECT_DOUBLE_EQ(box.minimum(), 9.5);
    // Leaving the blank state without a new value raises the box from 9.5 to the true minimum, 10.
    box.setBlank(false);
    EXPECT_DOUBLE_EQ(box.minimum(), 10);
    EXPECT_DOUBLE_EQ(box.value(), 10);

    // The integer box follows the same rule with its default step of 1, so a minimum of 1 becomes
    // 0 while blank.
    BlankableSpinBox whole;
    whole.setRange(1, 9);
    whole.setBlank(true);
    EXPECT_EQ(whole.minimum(), 0);
    whole.setBlank(false);
    EXPECT_EQ(whole.value(), 1);
}

// A blank box (mixed values) of 0 to 100 % in tenths: a number typed between the blank and
// the minimum is past the range and ends as the minimum, never shown or kept.
TEST(BlankableSpinBoxTest, ANumberTypedBelowTheMinimumOfABlankBoxBecomesTheMinimum)
{
    const struct
    {
        const char *typed;
        double value;
        const char *shown;
    } cases[] = {{"-0.5", 0, "0.0%"}, {"-0.1", 0, "0.0%"}, {"-1", 0, "0.0%"}, {"0.5", 0.5, "0.5%"}, {"150", 100, "100.0%"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *box = new BlankableDoubleSpinBox;
        auto *other = new QLineEdit;
        box->setSuffix(QStringLiteral("%"));
        box->setRange(0, 100);
        box->setDecimals(1);
        // A step of 1 puts the blank value at -1, so -0.5 and -0.1 lie between blank and minimum.
        // Typing -1 hits the blank value itself and must still end as 0.
        box->setSingleStep(1);
        box->setBlank(true);
        layout->addWidget(box);
        layout->addWidget(other);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QLatin1String(c.typed));
        QTest::keyClick(box, Qt::Key_Return);
        // Return commits once and losing the focus commits again, so the corrected value has to
        // survive both.
        other->setFocus();
        EXPECT_DOUBLE_EQ(box->value(), c.value);
        EXPECT_EQ(box->text(), QLatin1String(c.shown));
    }
}

TEST(BlankableSpinBoxTest, SmallestPositiveMinimumIsRefused)
{
    BlankableDoubleSpinBox box;
    // QDoubleSpinBox rounds its range to the number of decimals. A very high number keeps the tiny
    // value below from being rounded to 0.
    box.setDecimals(400);
    box.setMinimum(1);
    // For a double, min() is the smallest positive normal number, about 2.2e-308, not the most
    // negative one. The box ignores it and keeps 1.
    box.setMinimum(std::numeric_limits<double>::min());
    EXPECT_DOUBLE_EQ(box.minimum(), 1);
}

TEST(BlankableSpinBoxTest, LosingFocusToAnotherWidgetIsReported)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *box = new BlankableSpinBox;
    auto *other = new QLineEdit;
    layout->addWidget(box);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    // The spy is attached after the box has the focus, so it counts only what happens on leaving.
    QSignalSpy lost(box, &BlankableSpinBox::lostFocus);
    other->setFocus();
    EXPECT_EQ(lost.count(), 1);
}

TEST(ScalingSliderTest, DeadZoneSnapsAndMapsToPercent)
{
    ScalingSlider slider(Qt::Horizontal);
    slider.setRange(50, 150);
    slider.deadZone = 15;
    struct Case
    {
        int value;
        int snapped;
        int percent;
    };
    // (max - min) / z = 6: values less than 3 above min snap to min ("off").
    const Case cases[] = {{52, 50, ScalingSlider::Off}, {53, 65, 0}, {64, 65, 0}, {65, 65, 0},
                          {150, 150, 100}, {107, 107, 49}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(slider.snapped(c.value), c.snapped);
        slider.setValue(slider.snapped(c.value));
        EXPECT_EQ(slider.percentage(), c.percent);
    }
    // 50 % of the 85 usable steps is 42.5, which lands on 107. That value reads back as 49 %, so
    // setting a percentage and reading it does not always return the same number.
    slider.setPercentage(50);
    EXPECT_EQ(slider.value(), 107);
}

TEST(ScalingSliderTest, ClicksJumpAndTheWheelCrossesTheDeadZone)
{
    ScalingSlider slider(Qt::Horizontal);
    slider.setRange(50, 150);
    slider.deadZone = 15;
    slider.resize(214, 24);
    slider.show();
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = Qt::Horizontal;
    option.rect = slider.rect();
    const int space = slider.style()->pixelMetric(QStyle::PM_SliderSpaceAvailable, &option, &slider);
    const int start = (slider.width() - space) / 2;
    // Turns a value into the x position of the handle's centre: the style's travel excludes the
    // handle length, and half of that remainder lies before the start.
    const auto xOf = [&](int v) { return start + QStyle::sliderPositionFromValue(50, 150, v, space); };

    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(xOf(120), 12));
    // Pixels and values do not line up exactly, so the click may land one value off.
    EXPECT_NEAR(slider.value(), 120, 1);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(xOf(51), 12));
    EXPECT_EQ(slider.value(), 50);

    // 120 is one notch of a usual wheel. From 50 it has to reach 65 in one go, since a smaller
    // step would snap back to the minimum.
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &up);
    EXPECT_EQ(slider.value(), 65);
    QWheelEvent down(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &down);
    EXPECT_EQ(slider.value(), 50);
}

TEST(ScalingSliderTest, NudgeHidesTheHandleUntilTheNextValue)
{
    ScalingSlider slider(Qt::Horizontal);
    slider.setRange(0, 10);
    slider.setValue(4);
    // A nudge leaves the value alone and switches tracking off; the next setValue() ends it and
    // turns tracking on again.
    slider.nudge();
    EXPECT_TRUE(slider.isNudged());
    EXPECT_FALSE(slider.hasTracking());
    EXPECT_EQ(slider.value(), 4);
    slider.setValue(7);
    EXPECT_FALSE(slider.isNudged());
    EXPECT_TRUE(slider.hasTracking());
}

TEST(NaturalOrderTest, DigitRunsCompareByValueAndTiesAreDecided)
{
    struct Case
    {
        const char *a;
        const char *b;
        bool less;
    };
    // 2 sorts before 10 because digit runs count as numbers. "a01" and "a1" are equal by value, so
    // the text decides and the leading zero comes first. Equal strings give false, as a sort's
    // less-than requires.
    const Case cases[] = {
        {"Item 2", "Item 10", true}, {"Item 10", "Item 2", false}, {"abc", "abcd", true},
        {"abcd", "abc", false},      {"Curve", "curve", true},     {"curve", "Curve", false},
        {"same", "same", false},     {"a01", "a1", true},          {"a1", "a01", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(IndexedStringSortFilterProxyModel::naturalLess(c.a, c.b, Qt::CaseSensitive), c.less);
    }
}

TEST(SortedComboBoxTest, PlaceholderGoesAwayWhenARealEntryIsChosen)
{
    SortedComboBox combo;
    // Added out of order on purpose: by plain text "Gamma 10" would come before "Gamma 2".
    for (const char *name : {"Gamma 10", "Gamma 2", "Linear"})
        combo.itemModel()->appendRow(new QStandardItem(QString::fromLatin1(name)));
    combo.proxy()->sort(0);
    EXPECT_EQ(combo.itemText(0), "Gamma 2");
    EXPECT_EQ(combo.itemText(1), "Gamma 10");

    // Called twice to show that a second call adds no second placeholder: three names and one
    // blank entry make 4.
    combo.showPlaceholder();
    combo.showPlaceholder();
    EXPECT_EQ(combo.count(), 4);
    EXPECT_TRUE(combo.currentText().isEmpty());

    QSignalSpy selected(&combo, &SortedComboBox::entrySelected);
    // QComboBox emits activated only for a choice by the user, so the test emits it itself to
    // stand in for one.
    emit combo.activated(combo.currentIndex()); // the placeholder itself: nothing
    EXPECT_EQ(selected.count(), 0);
    const int linear = combo.findText("Linear");
    emit combo.activated(linear);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentText(), "Linear");
    // Choosing a real entry removes the placeholder, which can shift the rows. The index reported
    // must be the one valid afterwards, so it is looked up again instead of being compared with
    // the earlier one.
    EXPECT_EQ(selected.first().first().toInt(), combo.findText("Linear"));
}
