/*
 * Tests the number-entry controls and the colour button through the same calls, keys and clicks
 * that a panel and its user would make. The helpers tie a slider to a spin box in both directions
 * and announce a change once, the slider can hide its handle, and the spin boxes either clamp what
 * is typed or, in delta mode, report it as an offset. The colour button is checked by its tool
 * tip, its pixels and the swatch cache. Spies are mostly attached after the set-up, so that only
 * the action under test is counted.
 */
#include "buttons/colour_button.h"
#include "input/clamping_spin_box.h"
#include "input/delta_spin_box.h"
#include "input/pylon_slider.h"
#include "input/slider_spin_box_helper.h"
#include "paint/swatch_brush.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <iterator>
#include <memory>

namespace {

// A slider and spin box side by side on a shown panel, as the property panels hold them.
template <typename SpinBox, typename Helper>
struct Pair
{
    // The panel has to stay the first member, because the others take it as parent and members are
    // initialised in order; the helper comes last since it needs both controls. The panel deletes
    // all three.
    QWidget panel;
    PylonSlider *slider = new PylonSlider(&panel);
    SpinBox *spin = new SpinBox(&panel);
    Helper *helper = new Helper(slider, spin, &panel);
};

TEST(SliderSpinBoxHelperTest, IntegerMappingFollowsBothWays)
{
    Pair<QSpinBox, SliderSpinBoxHelper> pair;
    pair.helper->setRange({0, 100});
    QSignalSpy emitted(pair.helper, &AbstractSliderSpinBoxHelper::valueChanged);
    pair.slider->setValue(37);
    EXPECT_EQ(pair.spin->value(), 37);
    pair.helper->setRange({0, 200});
    EXPECT_EQ(pair.slider->value(), 37);
    EXPECT_EQ(pair.spin->value(), 37) << "both sides show the slider's value after a new range";
    pair.spin->setValue(150);
    EXPECT_EQ(pair.slider->value(), 150);
    // One signal for the slider's move to 37 and one for the 150 set in the spin box; the new
    // range in between adds none.
    ASSERT_EQ(emitted.count(), 2);
    EXPECT_EQ(emitted.at(1).at(0).toInt(), 150);
}

TEST(SliderSpinBoxHelperTest, EmptySliderRangeMapsToTheMinimums)
{
    Pair<QSpinBox, SliderSpinBoxHelper> pair;
    pair.helper->setRange({5, 5});
    // With a range of no width there is nothing to scale by, so any input gives the minimum of the
    // other side, here 5 for both 99 and -7.
    EXPECT_EQ(pair.helper->sliderToSpin(99), 5);
    EXPECT_EQ(pair.helper->spinToSlider(-7), 5);
}

TEST(SliderDoubleSpinBoxHelperTest, FractionsBothWays)
{
    Pair<QDoubleSpinBox, SliderDoubleSpinBoxHelper> pair;
    pair.spin->setDecimals(3);
    pair.helper->setRanges({0, 1000}, {0.0, 1.0});
    // Position 500 of 1000 is half of the range 0 to 1; in the other direction 0.25 of it is
    // position 250.
    pair.slider->setValue(500);
    EXPECT_DOUBLE_EQ(pair.spin->value(), 0.5);
    pair.spin->setValue(0.25);
    EXPECT_EQ(pair.slider->value(), 250);

    pair.slider->setValue(333);
    // Position 333 corresponds to 3.33 in the new range, but the box shows 3.0 until the slider
    // moves to 334.
    pair.helper->setRanges({0, 1000}, {0.0, 10.0});
    EXPECT_DOUBLE_EQ(pair.spin->value(), 3.0) << "a new range shows a whole number";
    pair.slider->setValue(334);
    EXPECT_DOUBLE_EQ(pair.spin->value(), 3.34) << "the next move shows the fraction again";
}

TEST(SliderDoubleSpinBoxHelperTest, SetValueWhileTheSpinBoxHasFocus)
{
    Pair<QDoubleSpinBox, SliderDoubleSpinBoxHelper> pair;
    pair.helper->setRanges({0, 100}, {0.0, 1.0});
    pair.panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pair.panel));
    // setFocus takes effect only in an active window.
    QApplication::setActiveWindow(&pair.panel);
    pair.spin->setFocus();
    QSignalSpy emitted(pair.helper, &AbstractSliderSpinBoxHelper::valueChanged);
    // Position 40 of 100 becomes 0.4 on the range 0 to 1, and the two controls updating each other
    // must still end in a single signal.
    pair.helper->setValue(40);
    EXPECT_EQ(pair.slider->value(), 40);
    EXPECT_DOUBLE_EQ(pair.spin->value(), 0.4) << "the slider's notification still updates the spin box";
    EXPECT_EQ(emitted.count(), 1);
}

TEST(SliderHelperClearTest, ClearShowsNoValueUntilTheNextChange)
{
    Pair<QSpinBox, SliderSpinBoxHelper> pair;
    pair.helper->setRange({0, 100});
    pair.spin->setSuffix(" %");
    pair.helper->setValue(30);
    QSignalSpy emitted(pair.helper, &AbstractSliderSpinBoxHelper::valueChanged);
    // Clearing blanks the number but keeps the suffix, and leaves the slider nudged with tracking
    // off. The next value restores both and is emitted once.
    pair.helper->clear();
    EXPECT_EQ(emitted.count(), 0);
    EXPECT_EQ(pair.spin->findChild<QLineEdit *>()->text(), " %");
    EXPECT_TRUE(pair.slider->isNudged());
    EXPECT_FALSE(pair.slider->hasTracking());

    pair.slider->setValue(60);
    EXPECT_FALSE(pair.slider->isNudged());
    EXPECT_TRUE(pair.slider->hasTracking());
    ASSERT_EQ(emitted.count(), 1);
    EXPECT_EQ(emitted.at(0).at(0).toInt(), 60);
    EXPECT_EQ(pair.spin->value(), 60);
}

TEST(PylonSliderTest, NudgeHidesTheHandle)
{
    PylonSlider slider;
    slider.setRange(0, 10);
    slider.resize(200, 30);
    slider.setValue(10);
    // Taken while the handle is still drawn at 10, as the reference for the picture after the
    // nudge.
    const QImage before = slider.grab().toImage();
    slider.nudge();
    EXPECT_EQ(slider.sliderPosition(), 0) << "at the maximum the hidden position is the minimum";
    EXPECT_EQ(slider.value(), 10);
    EXPECT_NE(slider.grab().toImage(), before) << "no handle is drawn";
    // A second nudge must not move the position on; it stays at 0.
    slider.nudge();
    EXPECT_EQ(slider.sliderPosition(), 0);

    PylonSlider middle;
    middle.setRange(0, 10);
    middle.setValue(4);
    middle.nudge();
    // Away from the maximum the hidden position is one above the value, here 5 for 4.
    EXPECT_EQ(middle.sliderPosition(), 5);
}

TEST(PylonSliderTest, DragToANewValueEndsTheIndeterminateState)
{
    QWidget panel;
    auto *slider = new PylonSlider(&panel);
    slider->setRange(0, 100);
    slider->setGeometry(0, 0, 300, 30);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    slider->nudge();
    QSignalSpy changed(slider, &QSlider::valueChanged);
    // Clicking the groove moves the handle by pages towards the pointer; the release ends it.
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(250, 15));
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(250, 15));
    EXPECT_FALSE(slider->isNudged());
    // Only a lower bound, because the number of changes depends on how far each click pages the
    // handle.
    EXPECT_GE(changed.count(), 1);
}

TEST(DeltaSpinBoxTest, DeltaModeReportsStepsAndKeepsTheValue)
{
    QWidget panel;
    auto *spin = new DeltaSpinBox(&panel);
    spin->setRange(0, 500);
    spin->setValue(120);
    spin->setSuffix(" mm");
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Gives the width to compare with: the same range and no suffix.
    QSpinBox plain;
    plain.setRange(0, 500);
    QSignalSpy stepped(spin, &DeltaSpinBox::valueStepped);
    QSignalSpy changed(spin, qOverload<int>(&QSpinBox::valueChanged));

    spin->setMode(DeltaSpinBox::Delta);
    EXPECT_EQ(spin->findChild<QLineEdit *>()->text(), QString());
    EXPECT_EQ(spin->sizeHint().width(), plain.sizeHint().width()) << "as wide as with a number shown";
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_Up);
    QTest::keyClick(spin, Qt::Key_Up);
    QTest::keyClick(spin, Qt::Key_Down);
    // Two steps up and one down arrive as separate signals, so index 2 holds the -1.
    ASSERT_EQ(stepped.count(), 3);
    EXPECT_EQ(stepped.at(0).at(0).toInt(), 1);
    EXPECT_EQ(stepped.at(2).at(0).toInt(), -1);
    EXPECT_EQ(spin->value(), 500) << "delta mode parks the value at the maximum";
    // Parking moves the value from 120 to 500, yet listeners must hear nothing of it.
    EXPECT_EQ(changed.count(), 0);

    // During delta mode the suffix is blank, so saving it a second time would replace " mm" with
    // nothing.
    spin->setMode(DeltaSpinBox::Delta);
    spin->setMode(DeltaSpinBox::Absolute);
    EXPECT_EQ(spin->suffix(), " mm") << "setting the same mode twice does not save the suffix twice";
    // The earlier 120 does not come back: the box shows the parked maximum.
    EXPECT_EQ(spin->text(), "500 mm");
}

TEST(DeltaSpinBoxTest, DoubleBoxGetsItsSuffixBack)
{
    DeltaDoubleSpinBox spin;
    spin.setSuffix("%");
    spin.setValue(42.5);
    QSignalSpy stepped(&spin, &DeltaDoubleSpinBox::valueStepped);
    spin.setMode(DeltaDoubleSpinBox::Delta);
    spin.stepBy(3);
    EXPECT_EQ(stepped.at(0).at(0).toDouble(), 3.0);
    // Unlike the whole-number box above, this one still holds 42.5 in delta mode, and a later step
    // outside it counts from there to 43.5.
    EXPECT_DOUBLE_EQ(spin.value(), 42.5);
    spin.setMode(DeltaDoubleSpinBox::Absolute);
    EXPECT_EQ(spin.text(), "42.50%");
    spin.stepBy(1);
    EXPECT_DOUBLE_EQ(spin.value(), 43.5);
}

// Types `text` over what the box holds and presses Return, as an operator finishes an entry.
void typeOver(QAbstractSpinBox &box, const QString &text)
{
    box.setFocus();
    // Selects the whole content, so that the keys replace it instead of being inserted into it.
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&box, text);
    QTest::keyClick(&box, Qt::Key_Return);
}

// In delta mode every number typed and confirmed (Return or leaving the box) is reported as an
// offset, as typed: the same one twice, a negative one below the range and one far past it; the
// field is blank again after each and the hidden value never changes.
TEST(DeltaSpinBoxTest, EveryConfirmedEntryInDeltaModeIsReportedAsTyped)
{
    QWidget panel;
    auto *whole = new DeltaSpinBox(&panel);
    auto *fractional = new DeltaDoubleSpinBox(&panel);
    // Somewhere for the focus to go when an entry is confirmed by leaving the box.
    auto *elsewhere = new QSpinBox(&panel);
    whole->setRange(-179, 180);
    fractional->setRange(0, 100);
    fractional->setDecimals(2);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    whole->setMode(DeltaSpinBox::Delta);
    fractional->setMode(DeltaDoubleSpinBox::Delta);
    QSignalSpy wholeOffsets(whole, &DeltaSpinBox::offsetEntered);
    QSignalSpy fractionalOffsets(fractional, &DeltaDoubleSpinBox::offsetEntered);
    QSignalSpy wholeChanged(whole, qOverload<int>(&QSpinBox::valueChanged));
    QSignalSpy fractionalChanged(fractional, qOverload<double>(&QDoubleSpinBox::valueChanged));

    const struct
    {
        const char *typed;
        bool byFocus; // confirmed by leaving the box instead of Return
        // 180 is also the maximum at which the whole-number box is parked, so it must be reported
        // even though it equals the hidden value.
        double offset;
    } entries[] = {{"5", false, 5}, {"5", false, 5}, {"-3", false, -3}, {"9000", false, 9000}, {"180", false, 180},
                   {"-200", true, -200}, {"12", true, 12}};
    for (const auto &entry : entries) {
        SCOPED_TRACE(entry.typed);
        for (QAbstractSpinBox *box : {static_cast<QAbstractSpinBox *>(whole), static_cast<QAbstractSpinBox *>(fractional)}) {
            // Pairs each box with its own spy, so one loop can serve both types.
            QSignalSpy &offsets = box == whole ? wholeOffsets : fractionalOffsets;
            const int before = offsets.count();
            // Needed on each round, because the round before left the focus in another box. No
            // selection is needed before typing, as the field is blank.
            box->setFocus();
            QTest::keyClicks(box, QString::fromLatin1(entry.typed));
            if (entry.byFocus)
                elsewhere->setFocus();
            else
                QTest::keyClick(box, Qt::Key_Return);
            // Lets queued work run before the count and the text are read.
            QCoreApplication::processEvents();
            ASSERT_EQ(offsets.count(), before + 1) << "the entry was not reported";
            EXPECT_DOUBLE_EQ(offsets.last().at(0).toDouble(), entry.offset);
            EXPECT_EQ(box->findChild<QLineEdit *>()->text(), QString()) << "the field is not blank again";
        }
    }
    EXPECT_EQ(wholeChanged.count(), 0);
    EXPECT_EQ(fractionalChanged.count(), 0);
    EXPECT_EQ(whole->value(), 180) << "the hidden value changed";

    // Outside delta mode the boxes are plain spin boxes again.
    fractional->setMode(DeltaDoubleSpinBox::Absolute);
    typeOver(*fractional, QStringLiteral("9000"));
    EXPECT_DOUBLE_EQ(fractional->value(), 100);
    // Typing 9000 in absolute mode must add no offset. The total also shows that a number
    // confirmed with Return is not reported again when the focus leaves the box later.
    EXPECT_EQ(fractionalOffsets.count(), int(std::size(entries)));
}


// A number typed past the range becomes the nearest value in range, never the digits that fit;
// what the stock box refuses for another reason it still refuses.
TEST(ClampingSpinBoxTest, ANumberTypedPastTheRangeTakesTheNearestValue)
{
    // Taking digits only while they fit would turn 999 into 99 for a maximum of 100, and 5000 into
    // 50 for 359; the expected results are 100 and 359.
    const struct
    {
        const char *typed;
        int minimum, maximum;
        const char *suffix;
        int value;
    } whole[] = {
        {"999", 0, 100, "%", 100},
        {"99999999999999999999999", 0, 100, "", 100}, // past 64 bits
        {"-40", 1, 9999, "", 1},
        {"-99999999999999999999999", -50, 50, " mm", -50},
        {"5000", -359, 359, "°", 359},
        {"42", 0, 100, "%", 42},
        {"4x", 0, 100, "", 4}, // no number: the letter is refused as before
    };
    for (const auto &c : whole) {
        SCOPED_TRACE(c.typed);
        // The delta boxes go through the same cases without setMode being called, so outside delta
        // mode they have to clamp like the clamping ones.
        for (bool delta : {false, true}) {
            std::unique_ptr<QSpinBox> box(delta ? new DeltaSpinBox : new ClampingSpinBox);
            box->setRange(c.minimum, c.maximum);
            // The degree sign takes more than one byte in UTF-8, so the suffix is decoded
            // explicitly.
            box->setSuffix(QString::fromUtf8(c.suffix));
            box->setValue(c.minimum);
            box->show();
            typeOver(*box, QString::fromUtf8(c.typed));
            EXPECT_EQ(box->value(), c.value) << "the box shows " << qPrintable(box->text());
        }
    }

    const struct
    {
        const char *typed;
        double minimum, maximum;
        int decimals;
        double value;
    } fractional[] = {
        {"99999", 1, 999, 0, 999},
        {"5000", 0.01, 500, 2, 500},
        {"123456.789", -10, 10, 2, 10},
        {"-123.45", -10, 10, 2, -10},
        {"-3", 0, 100, 0, 0},
        {"1.234", 0, 10, 2, 1.23}, // a third decimal is refused as before
        {"7.5", 0, 10, 2, 7.5},
    };
    for (const auto &c : fractional) {
        SCOPED_TRACE(c.typed);
        for (bool delta : {false, true}) {
            std::unique_ptr<QDoubleSpinBox> box(delta ? new DeltaDoubleSpinBox : new ClampingDoubleSpinBox);
            // The box rounds its limits to the number of decimals, so the decimals are set before
            // the range.
            box->setDecimals(c.decimals);
            box->setRange(c.minimum, c.maximum);
            box->setValue(c.minimum);
            box->show();
            typeOver(*box, QString::fromUtf8(c.typed));
            EXPECT_DOUBLE_EQ(box->value(), c.value) << "the box shows " << qPrintable(box->text());
        }
    }
}

// The nearest value is emitted once the edit ends, so what listens to the box gets it.
TEST(ClampingSpinBoxTest, TheNearestValueReachesWhatListens)
{
    ClampingSpinBox box;
    box.setRange(0, 100);
    box.setValue(10);
    box.show();
    QSignalSpy changed(&box, qOverload<int>(&QSpinBox::valueChanged));
    QSignalSpy finished(&box, &QAbstractSpinBox::editingFinished);
    typeOver(box, QStringLiteral("999"));
    // Guards the call to last() below, which needs at least one entry. Values on the way may be
    // emitted while typing, so only the last one is compared.
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last().at(0).toInt(), 100);
    // Replacing the typed number must not end the edit a second time.
    EXPECT_EQ(finished.count(), 1);
}

// Sets every field of the struct, with the fifth channel fixed at 0; the mask goes in as given.
RGBData colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint8_t mask)
{
    RGBData c;
    c.red = r;
    c.green = g;
    c.blue = b;
    c.alpha = a;
    c.fifth = 0;
    c.mask = mask;
    return c;
}

TEST(ColourButtonTest, SwatchToolTipAndCheckerboard)
{
    struct Case {
        const char *name;
        RGBData colour;
        const char *toolTip;
        bool swatch;
        bool checkerboard;
    };
    // 0x1F has all five low bits set. Clearing 0x10 (mask 0x0F) drops the swatch but keeps the
    // numbers in the tool tip, while clearing 0x08 (mask 0x17) also turns them into zeros.
    const Case cases[] = {
        {"Opaque", colour(200, 10, 20, 255, 0x1F), "rgb(200,10,20)", true, false},
        {"Translucent", colour(0, 0, 255, 128, 0x1F), "rgb(0,0,255)", true, true},
        {"FifthUnset", colour(200, 10, 20, 255, 0x0F), "rgb(200,10,20)", false, false},
        {"AlphaUnset", colour(200, 10, 20, 255, 0x17), "rgb(0,0,0)", false, false},
    };
    for (const Case &c : cases) {
        ColourButton button;
        button.resize(60, 40);
        button.setColour(c.colour);
        EXPECT_EQ(button.toolTip(), c.toolTip) << c.name;
        const QImage image = button.grab().toImage();
        const QColor centre = image.pixelColor(30, 20);
        if (!c.swatch) {
            // Both cases without a swatch use this colour, so it is enough that the centre differs
            // from it.
            EXPECT_NE(centre, QColor(200, 10, 20)) << c.name;
            continue;
        }
        if (!c.checkerboard) {
            EXPECT_EQ(centre, QColor(200, 10, 20)) << c.name;
            continue;
        }
        // Half-transparent blue over the grey cells: two different greys show through.
        const QColor cellA = image.pixelColor(15, 15);
        // The two points lie 10 pixels apart in one row and must fall on cells of different grey.
        // With cells 5 pixels wide the pattern would repeat after 10 and both would match, so
        // these positions depend on the cell size.
        const QColor cellB = image.pixelColor(25, 15);
        EXPECT_NE(cellA, cellB) << c.name;
        // Grey has equal red and blue, so more blue than red shows that the colour was painted
        // over the cell.
        EXPECT_GT(cellA.blue(), cellA.red()) << c.name;
    }
}

TEST(ColourButtonTest, InitialColourAndEqualColourDoNothing)
{
    ColourButton button;
    const RGBData initial = button.colour();
    EXPECT_EQ(initial.alpha, 255);
    EXPECT_EQ(initial.fifth, 128);
    EXPECT_EQ(initial.mask, 0x1F);
    EXPECT_EQ(button.toolTip(), "rgb(0,0,0)");

    // setColour rewrites the tool tip when the colour changes, so the marker survives only if an
    // equal colour is turned away early.
    button.setToolTip("marker");
    button.setColour(initial);
    EXPECT_EQ(button.toolTip(), "marker") << "an equal colour neither retranslates nor repaints";

    // The overload has to be named, because QAbstractButton has a clicked signal of its own with a
    // bool.
    QSignalSpy clicked(&button, qOverload<const RGBData &>(&ColourButton::clicked));
    const RGBData red = colour(255, 0, 0, 255, 0x1F);
    button.setColour(red);
    button.click();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).value<RGBData>(), red);
    // Looking the type up by its plain name must give the same id as the compile-time one, so that
    // signals naming it as text find it.
    EXPECT_EQ(QMetaType::type("RGBData"), qMetaTypeId<RGBData>());
}

TEST(ColourButtonTest, PaintingLeavesNoSwatchInTheCache)
{
    // Measured first and compared at the end, because the count is not tied to these buttons and
    // may already include other entries.
    const int before = Pylon::swatchCacheSize();
    ColourButton first;
    ColourButton second;
    first.setColour(colour(0, 0, 255, 100, 0x1F));
    second.setColour(colour(0, 255, 0, 100, 0x1F));
    first.resize(40, 30);
    second.resize(40, 30);
    // grab() paints at once, so each button has built its brush and released it by the time the
    // size is read. The two colours differ, so neither button could reuse the other's swatch.
    first.grab();
    second.grab();
    EXPECT_EQ(Pylon::swatchCacheSize(), before) << "a brush is built and released within one paint";
}

} // namespace
