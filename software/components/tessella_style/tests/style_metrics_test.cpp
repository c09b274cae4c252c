/*
 * Measures the sizes, hints and sub-control rectangles the installed style reports, and compares
 * them with values worked out from the DPI. The tests fetch the style through installedStyle,
 * which applies the Dark theme first, then call it directly with hand-filled style options or look
 * at the size hints of real widgets. Expected lengths are written for 96 DPI and multiplied by the
 * factor f or by scaled, so the same checks hold on a screen of another DPI. The rounding in each
 * expectation, lround, floor or ceil, is part of what is checked.
 */
#include "qt_printers.h"
#include "scaling/dpi.h"
#include "style/style.h"
#include "theme/apply_theme.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOption>
#include <QTableView>
#include <QVBoxLayout>
#include <QWizard>
#include <gtest/gtest.h>

#include <cmath>

using namespace Tessella;

namespace {

// The DPI the metrics are measured at: 96 on the offscreen platform, 144 under the
// Xvfb run of this test (Xvfb -dpi 144).
double screenDpi()
{
    return QGuiApplication::primaryScreen()->logicalDotsPerInchY();
}

// Turns a length at 96 DPI into whole pixels, with halves rounded away from zero: 29 stays 29 at
// 96 DPI, and at 144 DPI becomes 43.5 and so 44.
int scaled(double n)
{
    return int(std::lround(n * screenDpi() / 96.0));
}

// Applies the theme anew so that a test does not depend on what ran before it. The result is null
// if the application's style is not a Style.
Style *installedStyle()
{
    applyTheme(Theme::Dark);
    return qobject_cast<Style *>(QApplication::style());
}

} // namespace

TEST(StyleMetricsTest, PixelMetricsScaleWithTheScreen)
{
    Style *style = installedStyle();
    ASSERT_NE(style, nullptr);
    struct Case
    {
        QStyle::PixelMetric metric;
        double at96;
        // False for lengths that stay the same number of pixels at any DPI, such as the one-pixel
        // frames.
        bool scales;
    };
    const Case cases[] = {
        {QStyle::PM_ButtonMargin, 3, true},
        {QStyle::PM_IndicatorWidth, 12, true},
        {QStyle::PM_DefaultFrameWidth, 1, false},
        {QStyle::PM_ComboBoxFrameWidth, 1, false},
        {QStyle::PM_ButtonShiftHorizontal, 0, false},
        {QStyle::PM_ScrollBarExtent, 20, true},
        {QStyle::PM_ScrollBarSliderMin, 29, true},
        {QStyle::PM_SliderControlThickness, 14, true},
        {QStyle::PM_SliderLength, 114, true},
        {QStyle::PM_SmallIconSize, 16, true},
        {QStyle::PM_LargeIconSize, 32, true},
        {QStyle::PM_LayoutLeftMargin, 8, true},
        {QStyle::PM_TitleBarButtonSize, 24, true},
        {QStyle::PM_TitleBarHeight, 30, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.metric));
        EXPECT_EQ(style->pixelMetric(c.metric), c.scales ? scaled(c.at96) : int(c.at96));
    }
    // Checks plain numbers as well, so that a mistake shared by scaled and the style cannot pass:
    // 12 * 1.5 = 18 and 20 * 1.5 = 30. The DPI may come out slightly off 144, hence the tolerance.
    if (std::abs(screenDpi() - 144) < 1) {
        EXPECT_EQ(style->pixelMetric(QStyle::PM_IndicatorWidth), 18);
        EXPECT_EQ(style->pixelMetric(QStyle::PM_ScrollBarExtent), 30);
    }

    // Inside a framed item view scroll bars are thinner.
    QTableView view;
    EXPECT_EQ(style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view.verticalScrollBar()), scaled(16));
    // Taking the frame away brings back the full width at once, so the style must look at the
    // view's present frame shape on each call.
    view.setFrameShape(QFrame::NoFrame);
    EXPECT_EQ(style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view.verticalScrollBar()), scaled(20));
}

TEST(StyleMetricsTest, HintsOfTheFlatLook)
{
    Style *style = installedStyle();
    struct Case
    {
        QStyle::StyleHint hint;
        // Flags, alignments, enumerators and characters all come back from styleHint as a plain
        // int, so one table can hold them.
        int expected;
    };
    const Case cases[] = {
        {QStyle::SH_LineEdit_PasswordCharacter, 0x2022},
        {QStyle::SH_TabBar_ElideMode, Qt::ElideRight},
        {QStyle::SH_ScrollBar_LeftClickAbsolutePosition, 1},
        {QStyle::SH_UnderlineShortcut, 0},
        {QStyle::SH_Slider_AbsoluteSetButtons, 5},
        {QStyle::SH_MessageBox_TextInteractionFlags, 5},
        {QStyle::SH_ProgressDialog_TextLabelAlignment, 129},
        {QStyle::SH_WizardStyle, QWizard::ModernStyle},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.hint));
        EXPECT_EQ(style->styleHint(c.hint), c.expected);
    }
    // This hint depends on the option passed in, not on a widget: a fixed combo box answers 1 and
    // an editable one 0.
    QStyleOptionComboBox combo;
    combo.editable = false;
    EXPECT_EQ(style->styleHint(QStyle::SH_ComboBox_Popup, &combo), 1);
    combo.editable = true;
    EXPECT_EQ(style->styleHint(QStyle::SH_ComboBox_Popup, &combo), 0);
    // The colour travels inside the int as ARGB bits. The cast back to QRgb keeps the alpha, so a
    // see-through grid colour would fail too.
    EXPECT_EQ(QColor::fromRgba(QRgb(style->styleHint(QStyle::SH_Table_GridLineColor))), QColor("#181C21"));
}

TEST(StyleMetricsTest, ScrollBarHasOnlyGrooveAndSlider)
{
    Style *style = installedStyle();
    QStyleOptionSlider bar;
    bar.orientation = Qt::Horizontal;
    bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    bar.rect = QRect(0, 0, 200, 20);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.pageStep = 10;
    bar.sliderPosition = 0;

    // 10 / 110 of 200 is 18.2 pixels: below the minimum slider length.
    const QRect slider = style->subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarSlider);
    // The largest whole-pixel rectangle inside the fractional bounds.
    const double f = Tessella::dpi(&bar, nullptr) / 96.0;
    // At 96 DPI the height is floor(4 + 12) - 4 = 12, and at 144 DPI floor(4 + 18) - 4 = 18.
    // Rounding the bottom edge down keeps the slider from covering a pixel it fills only in part.
    EXPECT_EQ(slider, QRect(0, 4, style->pixelMetric(QStyle::PM_ScrollBarSliderMin, &bar),
                            int(std::floor(4 + 12 * f)) - 4));
    if (screenDpi() == 96)
        EXPECT_EQ(slider.size(), QSize(29, 12));
    // These parts must have no area, or clicks meant for the groove could land on them.
    for (auto sub : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubPage, QStyle::SC_ScrollBarFirst})
        EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &bar, sub).isEmpty());
    // Column 150 lies far to the right of the slider, which starts at 0, and the hit there is the
    // groove and not a page area.
    EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &bar, QPoint(150, 10)), QStyle::SC_ScrollBarGroove);

    // At its maximum the slider must touch the last column: a bar 200 wide ends at 199.
    bar.sliderPosition = 100;
    EXPECT_EQ(style->subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarSlider).right(), 199);

    // With nothing to scroll the page is the whole range, 10 / (0 + 10), so the slider fills all
    // 200 pixels.
    bar.maximum = 0;
    bar.sliderPosition = 0;
    EXPECT_EQ(style->subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarSlider).width(), 200);
}

TEST(StyleMetricsTest, SpinBoxAndComboBoxButtonsSitAtTheRight)
{
    Style *style = installedStyle();
    QStyleOptionSpinBox spin;
    spin.rect = QRect(0, 0, 100, 24);
    spin.frame = true;
    spin.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    const QRect up = style->subControlRect(QStyle::CC_SpinBox, &spin, QStyle::SC_SpinBoxUp);
    const QRect down = style->subControlRect(QStyle::CC_SpinBox, &spin, QStyle::SC_SpinBoxDown);
    const QRect edit = style->subControlRect(QStyle::CC_SpinBox, &spin, QStyle::SC_SpinBoxEditField);
    // The rectangle ends at column 99, which the one-pixel frame takes, so the buttons end at 98.
    EXPECT_EQ(up.right(), 98);
    const double f = Tessella::dpi(&spin, nullptr) / 96.0;
    // The margin is rounded before it is doubled: 2 * 3 + 12 = 18 at 96 DPI, and at 144 DPI 2 * 5
    // + 18 = 28, since 4.5 rounds to 5.
    EXPECT_EQ(up.width(), int(std::lround(2 * std::lround(3 * f) + 12 * f)));
    EXPECT_EQ(down.top(), up.bottom() + 1);
    // right() is the last column inside a QRect, so this leaves one free column between the field
    // and the buttons.
    EXPECT_EQ(edit.right(), up.left() - 2);

    spin.buttonSymbols = QAbstractSpinBox::NoButtons;
    EXPECT_TRUE(style->subControlRect(QStyle::CC_SpinBox, &spin, QStyle::SC_SpinBoxUp).isEmpty());
    // Without buttons the field gets everything inside the frame: 100 - 2 by 24 - 2.
    EXPECT_EQ(style->subControlRect(QStyle::CC_SpinBox, &spin, QStyle::SC_SpinBoxEditField), QRect(1, 1, 98, 22));

    QStyleOptionComboBox combo;
    combo.rect = QRect(0, 0, 120, 24);
    combo.frame = true;
    const QRect arrow = style->subControlRect(QStyle::CC_ComboBox, &combo, QStyle::SC_ComboBoxArrow);
    EXPECT_EQ(arrow.right(), 118);
    EXPECT_EQ(arrow.height(), int(std::lround(12 * f)));
}

TEST(StyleMetricsTest, ContentsSizes)
{
    Style *style = installedStyle();

    QStyleOptionProgressBar bar;
    bar.orientation = Qt::Horizontal;
    bar.rect = QRect(0, 0, 200, 30);
    EXPECT_TRUE(style->subElementRect(QStyle::SE_ProgressBarLabel, &bar).isEmpty());

    QLineEdit edit;
    // Polishing first makes the baseline width the one under the style, so that the later
    // comparison with plain is fair.
    edit.ensurePolished();
    const int plain = edit.sizeHint().width();
    setDisplayCharCount(&edit, 40);
    const int advance = edit.fontMetrics().horizontalAdvance('x');
    EXPECT_GE(edit.sizeHint().width(), 40 * advance);
    // A count of -1 takes the setting back, and the hint must return to exactly the earlier width.
    setDisplayCharCount(&edit, -1);
    EXPECT_EQ(edit.sizeHint().width(), plain);

    // Dialog and wizard navigation buttons are at least 66 pixels wide; others are not.
    QDialogButtonBox buttons(QDialogButtonBox::Ok);
    QPushButton *ok = buttons.button(QDialogButtonBox::Ok);
    // One letter needs far less than 66 pixels, so the width can only come from the minimum.
    ok->setText("O");
    EXPECT_GE(ok->sizeHint().width(), scaled(66));
    QWizard wizard;
    EXPECT_GE(wizard.button(QWizard::NextButton)->sizeHint().width(), scaled(66));
    // Declared after the wizard, the page is destroyed before it and leaves its list of children;
    // in the other order the wizard would delete an object on the stack.
    QWizardPage page;
    auto *inPage = new QPushButton("O", &page);
    new QVBoxLayout(&page);
    wizard.addPage(&page);
    // The button is inside the wizard but is not one of its navigation buttons, so it must stay
    // narrow.
    EXPECT_LT(inPage->sizeHint().width(), scaled(66));
}

TEST(StyleMetricsTest, MenuItemSizes)
{
    Style *style = installedStyle();
    QStyleOptionMenuItem item;
    item.menuItemType = QStyleOptionMenuItem::Normal;
    item.text = QStringLiteral("Open");
    // The later widths are compared with this one, so the text and font cancel out and just the
    // extra part is measured.
    const QSize normal = style->sizeFromContents(QStyle::CT_MenuItem, &item, QSize());
    const double f = Tessella::dpi(&item, nullptr) / 96.0;

    item.menuItemType = QStyleOptionMenuItem::SubMenu;
    const QSize sub = style->sizeFromContents(QStyle::CT_MenuItem, &item, QSize());
    // Room for the submenu arrow: 3 + 12 = 15 pixels at 96 DPI.
    EXPECT_EQ(sub.width() - normal.width(), style->pixelMetric(QStyle::PM_ButtonMargin, &item) + int(std::ceil(12 * f)));

    // Back to a normal item, so that the check mark alone makes the difference: 12 + 8 = 20 pixels
    // at 96 DPI.
    item.menuItemType = QStyleOptionMenuItem::Normal;
    item.checkType = QStyleOptionMenuItem::NonExclusive;
    const QSize checkable = style->sizeFromContents(QStyle::CT_MenuItem, &item, QSize());
    EXPECT_EQ(checkable.width() - normal.width(),
              style->pixelMetric(QStyle::PM_IndicatorWidth, &item) + int(std::ceil(8 * f)));

    item.menuItemType = QStyleOptionMenuItem::Separator;
    item.text.clear();
    // A separator's height does not come from text: 6 + 1 = 7 pixels at 96 DPI and 9 + 1 = 10 at
    // 144.
    EXPECT_EQ(style->sizeFromContents(QStyle::CT_MenuItem, &item, QSize()).height(), int(std::ceil(6 * f + 1)));
    item.menuItemType = QStyleOptionMenuItem::EmptyArea;
    EXPECT_EQ(style->sizeFromContents(QStyle::CT_MenuItem, &item, QSize()), QSize(0, 0));
}
