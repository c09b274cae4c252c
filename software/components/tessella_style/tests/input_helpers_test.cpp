/*
 * Tests three input and drawing aids: the helper that recolours the focused field, the combo box
 * delegate's background, and the painting functions. The focus tests move focus by calling
 * setFocusWidget() directly, then compare palettes before and after, so no window needs to be
 * active. The painting tests draw through paint(), which also checks that the painter's state
 * comes back, and compare the resulting images or the bounds found by paintedArea().
 */
#include "input/combo_box_item_delegate.h"
#include "input/style_input_focus_helper.h"
#include "painting/painting.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Tessella::StyleInputFocusHelper;

// A palette whose active colours are easy to tell from any default.
Tessella::Palette focusPalette()
{
    Tessella::Palette palette;
    palette.user.setColor(QPalette::Active, Tessella::UserPalette::ActiveBase, QColor(10, 20, 30));
    palette.user.setColor(QPalette::Active, Tessella::UserPalette::ActiveText, QColor(250, 240, 230));
    return palette;
}

TEST(StyleInputFocusHelperTest, FocusColoursComeAndGo)
{
    StyleInputFocusHelper helper(focusPalette(), nullptr);
    QLineEdit edit;
    // A copy taken before focus arrives, the reference for what must be restored.
    const QPalette before = edit.palette();

    helper.setFocusWidget(&edit);
    // The two colours spread over four roles: ActiveBase goes to Base and Window, ActiveText to
    // Text and WindowText.
    EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Base), QColor(10, 20, 30));
    EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Window), QColor(10, 20, 30));
    EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Text), QColor(250, 240, 230));
    EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::WindowText), QColor(250, 240, 230));
    const QColor placeholder = edit.palette().color(QPalette::Active, QPalette::PlaceholderText);
    // For red this is 0.8 x 250 + 0.2 x 10 = 202; the tolerance of 1 allows for rounding.
    EXPECT_NEAR(placeholder.red(), 0.8 * 250 + 0.2 * 10, 1) << "80 % text, 20 % base";

    helper.setFocusWidget(nullptr);
    EXPECT_EQ(edit.palette(), before);
    // QPalette's comparison ignores the resolve mask, so it is checked separately. A bit left
    // behind would keep the field from inheriting that role from later palettes.
    EXPECT_EQ(edit.palette().resolve(), before.resolve());
}

TEST(StyleInputFocusHelperTest, ExplicitColoursAndChangesMadeMeanwhileSurvive)
{
    StyleInputFocusHelper helper(focusPalette(), nullptr);
    QLineEdit edit;
    QPalette own = edit.palette();
    // Base now counts as the field's own colour, so the helper must leave it alone yet still fill
    // in the other roles.
    own.setColor(QPalette::Active, QPalette::Base, Qt::yellow);
    edit.setPalette(own);

    helper.setFocusWidget(&edit);
    EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Base), QColor(Qt::yellow));
    EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Text), QColor(250, 240, 230));

    // A validation colour set while the field has focus.
    QPalette validation = edit.palette();
    // Text now differs from what the helper put there. When focus leaves, that role has to stay
    // red, while Window, still as the helper set it, goes back.
    validation.setColor(QPalette::Active, QPalette::Text, Qt::red);
    validation.setColor(QPalette::Disabled, QPalette::Text, Qt::darkRed);
    edit.setPalette(validation);

    QLineEdit other;
    // One call both restores the field losing focus and colours the one gaining it.
    helper.setFocusWidget(&other);
    EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(edit.palette().color(QPalette::Disabled, QPalette::Text), QColor(Qt::darkRed));
    EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Base), QColor(Qt::yellow));
    EXPECT_NE(edit.palette().color(QPalette::Active, QPalette::Window), QColor(10, 20, 30))
        << "untouched focus colours are reverted";
    EXPECT_EQ(other.palette().color(QPalette::Active, QPalette::Base), QColor(10, 20, 30));
}

TEST(StyleInputFocusHelperTest, FullyPaletteSetWidgetIsLeftAloneAndDeadWidgetIsForgotten)
{
    StyleInputFocusHelper helper(focusPalette(), nullptr);
    QLineEdit edit;
    QPalette own = edit.palette();
    // These are the five roles the helper colours. With each one already set explicitly, it has
    // nothing left to change.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::Base, QPalette::Window, QPalette::PlaceholderText})
        own.setColor(QPalette::Active, role, Qt::green);
    edit.setPalette(own);
    helper.setFocusWidget(&edit);
    EXPECT_EQ(edit.palette(), own);

    {
        // The field dies while it is still the focus widget, so the helper must drop its pointer
        // by itself; the next setFocusWidget() would otherwise restore a palette on a destroyed
        // object.
        QLineEdit doomed;
        helper.setFocusWidget(&doomed);
    }
    EXPECT_EQ(helper.focusWidget(), nullptr);
    helper.setFocusWidget(nullptr); // nothing to restore, no crash
}

// The helper goes with its style, which goes while the application closes: it must not send
// a palette change to a field that outlives it (the field's style is half destroyed then).
TEST(StyleInputFocusHelperTest, DestroyingTheHelperLeavesTheFieldAsItIs)
{
    // As a plain local declared first, the helper would be destroyed after the field. Owning it
    // through a pointer lets reset() end it while the field is alive.
    auto helper = std::make_unique<StyleInputFocusHelper>(focusPalette(), nullptr);
    QLineEdit edit;
    helper->setFocusWidget(&edit);
    const QPalette focused = edit.palette();
    ASSERT_EQ(focused.color(QPalette::Active, QPalette::Base), QColor(10, 20, 30));
    helper.reset();
    // Unlike setFocusWidget(nullptr), destruction restores nothing: both the colours and the
    // resolve mask stay in their focused state.
    EXPECT_EQ(edit.palette(), focused);
    EXPECT_EQ(edit.palette().resolve(), focused.resolve());
}

TEST(ComboBoxItemDelegateTest, ItemsWithoutBackgroundDrawNone)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem("plain"));
    auto *coloured = new QStandardItem("coloured");
    coloured->setBackground(QBrush(Qt::cyan));
    model.appendRow(coloured);

    // initStyleOption() is protected, so a derived type is needed to call it and return the filled
    // option.
    struct Probe : Tessella::ComboBoxItemDelegate {
        QStyleOptionViewItem optionFor(const QModelIndex &index) const
        {
            QStyleOptionViewItem option;
            initStyleOption(&option, index);
            return option;
        }
    } delegate;
    const QStyleOptionViewItem plain = delegate.optionFor(model.index(0, 0));
    // An item without a background gets a solid brush of zero alpha, not an empty NoBrush. Testing
    // the style as well as the colour tells the two apart.
    EXPECT_EQ(plain.backgroundBrush.style(), Qt::SolidPattern);
    EXPECT_EQ(plain.backgroundBrush.color(), QColor(0, 0, 0, 0));
    EXPECT_EQ(delegate.optionFor(model.index(1, 0)).backgroundBrush.color(), QColor(Qt::cyan));
}

// Paints into a 30 x 30 image with a distinct pen and brush set beforehand, and checks that
// they come back.
template <typename Paint>
QImage paint(Paint &&function)
{
    QImage image(30, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Values unlike the painter's defaults, so a drawing function that resets the state instead of
    // restoring it is noticed too.
    painter.setPen(QPen(Qt::green, 5));
    painter.setBrush(Qt::yellow);
    function(&painter);
    EXPECT_EQ(painter.pen(), QPen(Qt::green, 5));
    EXPECT_EQ(painter.brush(), QBrush(Qt::yellow));
    EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
    return image;
}

// Grows a rectangle by one pixel at a time. Any alpha above zero counts, so even a faint
// antialiased edge outside the expected bounds fails a test; a blank image gives a null rectangle.
QRect paintedArea(const QImage &image)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 0)
                area |= QRect(x, y, 1, 1);
    return area;
}

TEST(PaintingTest, EllipseStrokeStaysInside)
{
    // A stroke is centred on its path, so a 2 wide pen needs the ellipse inset by 1 on each side,
    // from 20 x 20 to 18 x 18, to stay within pixels 5 to 24.
    const QImage image = paint([](QPainter *p) {
        Tessella::drawEllipse(p, QRectF(5, 5, 20, 20), QPen(Qt::red, 2), Qt::NoBrush);
    });
    EXPECT_EQ(paintedArea(image), QRect(5, 5, 20, 20));
    EXPECT_GT(image.pixelColor(15, 5).alpha(), 128) << "the 18 x 18 ellipse's stroke reaches the edge";
}

TEST(PaintingTest, NothingForDirectionZeroInvalidRectOrNoPenAndBrush)
{
    // The reference comes from paint() as well, so it has the same size and format as the images
    // compared with it.
    const QImage blank = paint([](QPainter *) {});
    EXPECT_EQ(paint([](QPainter *p) { Tessella::drawArrow(p, 0, QRectF(5, 5, 10, 10), QPen(Qt::red), Qt::red); }), blank);
    EXPECT_EQ(paint([](QPainter *p) { Tessella::drawArrow(p, 1, QRectF(5, 5, -1, 10), QPen(Qt::red), Qt::red); }), blank);
    EXPECT_EQ(paint([](QPainter *p) { Tessella::drawArrow(p, 1, QRectF(5, 5, 10, 10), Qt::NoPen, Qt::NoBrush); }), blank);
    EXPECT_EQ(paint([](QPainter *p) { Tessella::drawCheckMark(p, QRectF(5, 5, 10, 10), Qt::NoPen); }), blank);
    EXPECT_EQ(paint([](QPainter *p) { Tessella::drawLine(p, Qt::Horizontal, Qt::AlignCenter, QRectF(), QPen(Qt::red)); }), blank);
    // The counterpart that must draw: a brush without a pen is enough. It shows that the blank
    // results above come from their arguments.
    EXPECT_NE(paint([](QPainter *p) { Tessella::drawArrow(p, 2, QRectF(5, 5, 10, 10), Qt::NoPen, Qt::red); }), blank);
}

TEST(PaintingTest, ArrowPolygonsPointTheRightWay)
{
    const QRectF r(0, 0, 10, 20);
    struct Case {
        int direction;
        QPointF tip;
    };
    // In the 10 x 20 rectangle the tips are the middles of the top, bottom, left and right edges,
    // for 1 to 4 in that order. Number 9 gives the same tip as 4.
    for (const Case &c : {Case{1, QPointF(5, 0)}, Case{2, QPointF(5, 20)}, Case{3, QPointF(0, 10)},
                          Case{4, QPointF(10, 10)}, Case{9, QPointF(10, 10)}}) {
        const QPolygonF polygon = Tessella::arrowPolygon(c.direction, r);
        ASSERT_EQ(polygon.size(), 3);
        // The tip is the middle one of the three points, so code relying on polygon[1] depends on
        // this order.
        EXPECT_EQ(polygon[1], c.tip) << c.direction;
    }
}

TEST(PaintingTest, LinesLieInTheirAlignedStrip)
{
    const QImage top = paint([](QPainter *p) {
        Tessella::drawLine(p, Qt::Horizontal, Qt::AlignTop, QRectF(0, 10, 30, 10), QPen(Qt::red, 2));
    });
    // A 2 wide line aligned to the top of a strip starting at y = 10 covers rows 10 and 11
    // exactly, with no half-covered row beside them.
    EXPECT_EQ(paintedArea(top), QRect(0, 10, 30, 2));
    const QImage centred = paint([](QPainter *p) {
        Tessella::drawCentredLine(p, Qt::Vertical, QRectF(10, 0, 10, 30), QPen(Qt::red, 2));
    });
    // The strip spans x = 10 to 20 with its centre at 15, so the line covers columns 14 and 15.
    EXPECT_EQ(paintedArea(centred), QRect(14, 0, 2, 30));
}

} // namespace
