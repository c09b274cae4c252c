/*
 * Checks how a fixture's pixels may be cut into segments, from the arithmetic up to the dialog.
 * validSegmentCounts gives the counts that suit all pixel counts in a set, the validator limits
 * typed text to an allowed list, and the widget fills its combo from those counts and caps its
 * spin box at the largest pixel count. The widget is in one of two modes, and setting pixels per
 * segment from code also selects that mode. The dialog wraps the widget and adds the flip option
 * to the settings it reports.
 */
#include "remote_control/segment_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace RemoteControl;

namespace {

QList<uint> entries(const QComboBox* box)
{
    QList<uint> list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemData(i).toUInt();
    return list;
}

}  // namespace

// A count n fits p pixels when segments of p / n pixels, rounded up, again number exactly n; the
// last one may be shorter. For 10 pixels, 4 gives segments of 3 and needs four of them, while 6
// gives segments of 2 and needs only five. With 8 and 10 together, 5 drops out because 8 pixels
// make four segments of 2. A zero pixel count or an empty set leaves no valid count.
TEST(SegmentCounts, OnlyCountsThatCutEveryFixtureExactly)
{
    struct Case {
        std::set<uint64_t> pixels;
        std::vector<uint64_t> valid;
    } const cases[] = {
        {{10}, {1, 2, 3, 4, 5, 10}},  // 6 to 9 would give 2-pixel segments, only five of them
        {{8, 10}, {1, 2, 3, 4}},
        {{1}, {1}},
        {{7}, {1, 2, 3, 4, 7}},
        {{0, 10}, {}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validSegmentCounts(c.pixels), c.valid) << c.pixels.size();
}

TEST(SegmentCounts, ValidatorAcceptsOnlyAllowedDecimalCounts)
{
    SegmentValidator validator;
    validator.setAllowed({1, 2, 5, 10});
    struct Case {
        QString text;
        QValidator::State state;
    } const cases[] = {
        {"", QValidator::Intermediate}, {"5", QValidator::Acceptable}, {"10", QValidator::Acceptable},
        {"7", QValidator::Invalid},     {"-1", QValidator::Invalid},   {"1.0", QValidator::Invalid},
        {"x", QValidator::Invalid},     {QString::fromUtf8("\u0665"), QValidator::Invalid},  // an Arabic-Indic five
        {"99999999999999999999999", QValidator::Invalid},
    };
    for (const Case& c : cases) {
        QString text = c.text;
        int position = 0;
        EXPECT_EQ(validator.validate(text, position), c.state) << c.text.toStdString();
    }
    QString empty;
    // Fixup replaces only empty text, with 1; other refused text stays as it was.
    validator.fixup(empty);
    EXPECT_EQ(empty, QStringLiteral("1"));
    QString other = QStringLiteral("7");
    validator.fixup(other);
    EXPECT_EQ(other, QStringLiteral("7"));
}

TEST(SegmentPixelMode, CountsOptionsAndSignals)
{
    SegmentPixelModeWidget w;
    w.show();
    EXPECT_FALSE(w.isSegmentsPerFixtureMode());
    EXPECT_TRUE(w.pixelsBox()->isEnabled());
    EXPECT_FALSE(w.segmentsBox()->isEnabled());

    // Watches from before the counts are set, because filling the list already has to announce a
    // segment count.
    QSignalSpy segments(&w, &SegmentPixelModeWidget::segmentsPerFixtureChanged);
    w.setPixelCounts({10});
    EXPECT_EQ(entries(w.segmentsBox()), (QList<uint>{1, 2, 3, 4, 5, 10}));
    EXPECT_EQ(w.segmentsPerFixture(), 1u);
    EXPECT_EQ(w.pixelsBox()->maximum(), 10);
    EXPECT_FALSE(segments.isEmpty());

    // The user picks the other option and types counts into the combo.
    QSignalSpy modes(&w, &SegmentPixelModeWidget::pixelMapModeChanged);
    QTest::mouseClick(w.segmentsOption(), Qt::LeftButton);
    EXPECT_TRUE(w.isSegmentsPerFixtureMode());
    EXPECT_FALSE(w.pixelsBox()->isEnabled());
    EXPECT_TRUE(w.segmentsBox()->isEnabled());
    EXPECT_FALSE(modes.isEmpty());
    QLineEdit* edit = w.segmentsBox()->lineEdit();
    // Selecting all makes the next key replace the whole text, so 7 is judged alone and not as
    // part of a longer number.
    edit->selectAll();
    QTest::keyClicks(edit, "7");
    EXPECT_NE(edit->text(), QStringLiteral("7"));  // refused while typing
    edit->selectAll();
    QTest::keyClicks(edit, "5");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(w.segmentsPerFixture(), 5u);
    EXPECT_EQ(w.segmentsBox()->count(), 6);  // typed text never adds an entry

    // 8 is not among 1, 2, 3, 4, 5 and 10, so the getter reports 0 for no valid choice.
    w.setSegmentsPerFixture(8);
    EXPECT_EQ(w.segmentsPerFixture(), 0u);
    w.setPixelsPerSegment(50);
    EXPECT_FALSE(w.isSegmentsPerFixtureMode());
    EXPECT_EQ(w.pixelsPerSegment(), 10u);  // held within the largest pixel count

    // An empty set empties the list and keeps the spin box's range.
    w.setPixelCounts({});
    EXPECT_EQ(w.segmentsBox()->count(), 0);
    EXPECT_EQ(w.pixelsBox()->maximum(), 10);
}

TEST(SegmentPixelMode, HidingPixelsPerSegmentLeavesOnlyTheSegmentCount)
{
    SegmentPixelModeWidget w;
    w.show();
    // Hiding the option while it is selected has to move the choice, or the widget would stay in a
    // mode whose controls are gone.
    w.setPixelsPerSegmentAvailable(false);
    EXPECT_FALSE(w.pixelsOption()->isVisible());
    EXPECT_FALSE(w.pixelsBox()->isVisible());
    EXPECT_TRUE(w.isSegmentsPerFixtureMode());
    EXPECT_TRUE(w.segmentsBox()->isEnabled());
    EXPECT_FALSE(w.pixelsBox()->isEnabled());
    w.setPixelsPerSegmentAvailable(true);
    EXPECT_TRUE(w.isSegmentsPerFixtureMode());  // showing it again keeps the choice
}

TEST(SegmentPixelMode, DialogReportsTheSettings)
{
    SegmentEditDialog dialog;
    dialog.setPixelCounts({8, 10});
    dialog.setPixelsPerSegmentAvailable(false);
    dialog.segmentWidget()->setSegmentsPerFixture(4);
    // The dialog is never shown, so plain isVisible would be false in any case; isVisibleTo asks
    // whether the box would show along with the dialog.
    EXPECT_FALSE(dialog.flipBox()->isVisibleTo(&dialog));
    dialog.setFlipVisible(true);
    dialog.setPixelOrderFlipped(true);
    // The first flag tells what the number means: 4 segments per fixture here, 3 pixels per
    // segment below.
    EXPECT_EQ(dialog.segmentSettings(), (PixelMapSettings{true, 4, true}));
    dialog.setPixelsPerSegmentAvailable(true);
    dialog.segmentWidget()->setPixelsPerSegment(3);
    EXPECT_EQ(dialog.segmentSettings(), (PixelMapSettings{false, 3, true}));
}
