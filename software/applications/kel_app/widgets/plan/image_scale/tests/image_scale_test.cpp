/*
 * Drives the measuring view, its framing widget, the scale editor and the dimension label through
 * real Qt events and checks what they show and emit. The fixture puts a picture into a shown
 * widget and sends mouse and wheel events to the viewport, key events to the view. Most expected
 * lengths rest on the untouched zoom, where one viewport pixel is one image pixel. The tests of
 * the view alone, the editor and the label build their own objects.
 */
#include "dimension_label.h"
#include "image_scale_edit.h"
#include "image_scale_view.h"
#include "image_scale_widget.h"

#include "icon_registry.h"
#include "theme/theme.h"

#include <QBuffer>
#include <QDir>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The program's icons in the dark theme, as the application sets them up.
class IconEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Icons::registerResources();
        QDir::setSearchPaths(QStringLiteral("tessella"), Tessella::themeSearchPaths(Tessella::Theme::Dark));
    }
};
// Registered during static initialisation, before the tests run; googletest takes ownership of the
// object and calls its SetUp ahead of the first test.
const auto *const iconEnvironment = ::testing::AddGlobalTestEnvironment(new IconEnvironment);

// An opaque picture of one colour, encoded in memory so that the tests need no image file. PNG
// keeps the exact size, which the scene rectangle is compared with.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ShowObjects::BackgroundImageScale scaleOf(double showSize, double imageSize)
{
    ShowObjects::BackgroundImageScale scale;
    scale.showSize = showSize;
    scale.imageSize = imageSize;
    return scale;
}

// Reads the scale carried by the emission at this index. The type is registered with Qt
// beforehand, so that the spy can store the argument.
ShowObjects::BackgroundImageScale spied(const QSignalSpy &spy, int index)
{
    return spy.at(index).at(0).value<ShowObjects::BackgroundImageScale>();
}

// A shown widget with a 600 x 400 picture in a view smaller than it.
class ImageScaleWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qRegisterMetaType<ShowObjects::BackgroundImageScale>();
        widget.resize(420, 320);
        widget.setImageData(pngBytes(600, 400));
        widget.show();
        // Mouse positions and viewport sizes need a window that is laid out and on screen, so a
        // failure here stops the test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        view = widget.view();
    }

    QWidget *port() const { return view->viewport(); }

    ImageScaleWidget widget;
    ImageScaleView *view = nullptr;
};

// No scale is set here, so the 100.00mm in the hint comes from the default show length.
TEST_F(ImageScaleWidgetTest, CtrlEntersMeasuringWithCrossAndTheReferenceLengthInTheHint)
{
    EXPECT_EQ(view->hintText(), "Ctrl + click to set scale");
    EXPECT_EQ(port()->cursor().shape(), Qt::OpenHandCursor);

    QTest::keyPress(view, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(view->isMeasuring());
    EXPECT_EQ(port()->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(view->hintText(), "Press, drag and release the mouse to define a length equal to 100.00mm");

    QTest::keyRelease(view, Qt::Key_Control, Qt::NoModifier);
    EXPECT_FALSE(view->isMeasuring());
    EXPECT_EQ(port()->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(view->hintText(), "Ctrl + click to set scale");
}

// The press at x 20 and the release at x 270 span 250 image pixels. With the default show length
// of 100, each image pixel then stands for 0.4 mm, the factor used for both labels.
TEST_F(ImageScaleWidgetTest, MeasuredLineBecomesTheImageLengthAndRescalesTheVisibleSize)
{
    QSignalSpy changes(&widget, &ImageScaleWidget::scaleChanged);
    QTest::mousePress(port(), Qt::LeftButton, Qt::ControlModifier, QPoint(20, 30));
    EXPECT_TRUE(view->isDragging());
    QTest::mouseMove(port(), QPoint(150, 30));
    QTest::mouseRelease(port(), Qt::LeftButton, Qt::ControlModifier, QPoint(270, 30));

    ASSERT_EQ(changes.count(), 1);
    EXPECT_DOUBLE_EQ(spied(changes, 0).showSize, 100.0);
    EXPECT_DOUBLE_EQ(spied(changes, 0).imageSize, 250.0);
    const QRectF visible = view->mapToScene(port()->rect()).boundingRect();
    EXPECT_NEAR(widget.widthLabel()->value(), 0.4 * visible.width(), 1e-9);
    EXPECT_NEAR(widget.heightLabel()->value(), 0.4 * visible.height(), 1e-9);
    EXPECT_FALSE(view->isDragging());

    // The same length again is no change.
    QTest::mousePress(port(), Qt::LeftButton, Qt::ControlModifier, QPoint(20, 60));
    QTest::mouseRelease(port(), Qt::LeftButton, Qt::ControlModifier, QPoint(270, 60));
    EXPECT_EQ(changes.count(), 1);
}

// Covers three ways for a line to come to nothing: zero length, Ctrl released during the drag, and
// the view being disabled. The spy sits on the view's own signal, so the widget's check for equal
// values cannot hide an emission.
TEST_F(ImageScaleWidgetTest, LinesThatMeasureNothingEmitNothing)
{
    QSignalSpy measured(view, &ImageScaleView::scaleSpecified);

    // A press and release at one point.
    QTest::mousePress(port(), Qt::LeftButton, Qt::ControlModifier, QPoint(40, 40));
    QTest::mouseRelease(port(), Qt::LeftButton, Qt::ControlModifier, QPoint(40, 40));
    EXPECT_EQ(measured.count(), 0);

    // Releasing Ctrl in the middle of a drag cancels the line.
    QTest::mousePress(port(), Qt::LeftButton, Qt::ControlModifier, QPoint(40, 40));
    QTest::mouseMove(port(), QPoint(120, 90));
    QTest::keyRelease(view, Qt::Key_Control, Qt::NoModifier);
    EXPECT_FALSE(view->isDragging());
    // This release comes after the line was dropped, so it takes the path without a drag and
    // reports no length.
    QTest::mouseRelease(port(), Qt::LeftButton, Qt::NoModifier, QPoint(120, 90));
    EXPECT_EQ(measured.count(), 0);

    // Disabling the view leaves measuring and hides the hint.
    QTest::keyPress(view, Qt::Key_Control, Qt::ControlModifier);
    QTest::mousePress(port(), Qt::LeftButton, Qt::ControlModifier, QPoint(40, 40));
    view->setEnabled(false);
    EXPECT_FALSE(view->isMeasuring());
    EXPECT_FALSE(view->isDragging());
    EXPECT_FALSE(view->findChild<QLabel *>()->isVisible());
    view->setEnabled(true);
    EXPECT_TRUE(view->findChild<QLabel *>()->isVisible());
    EXPECT_EQ(measured.count(), 0);
}

// The zoom starts at step 7 of 14 and each step is a factor of 2. One step in gives 2, one out
// gives 1, and the zero delta gives 0.5. Ten more steps out run into the lower end, 7 steps below
// the start, which is 1/128.
TEST_F(ImageScaleWidgetTest, WheelZoomsAboutTheCursorWithinSevenStepsEachWayAndNeverScrolls)
{
    const QPoint cursor(100, 80);
    const QPointF before = view->mapToScene(cursor);
    const int scrollY = view->verticalScrollBar()->value();
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(cursor), QPointF(port()->mapToGlobal(cursor)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(port(), &event);
    };
    wheel(120);
    EXPECT_DOUBLE_EQ(view->transform().m11(), 2.0);
    // A tolerance of one scene unit is needed because viewport positions and scroll bar values are
    // whole numbers.
    EXPECT_NEAR(view->mapToScene(cursor).x(), before.x(), 1.0);
    EXPECT_NEAR(view->mapToScene(cursor).y(), before.y(), 1.0);
    wheel(-120);
    wheel(0); // a zero delta zooms out
    EXPECT_DOUBLE_EQ(view->transform().m11(), 0.5);
    for (int i = 0; i < 10; ++i)
        wheel(-120);
    EXPECT_DOUBLE_EQ(view->transform().m11(), 1.0 / 128.0);
    // Holds if the bar is where it began, or if the tiny picture leaves it no range to scroll.
    EXPECT_EQ(view->verticalScrollBar()->value() == scrollY || view->verticalScrollBar()->maximum() == 0, true);
}

// The show length of 800 is divided by 8 mm per pixel, which gives the 100.00px in the hint.
TEST_F(ImageScaleWidgetTest, OneToOneShowsTheLengthInPixels)
{
    widget.setScale(scaleOf(800.0, 100.0));
    widget.setOneToOne(true);
    EXPECT_EQ(widget.widthLabel()->text().right(2), "px");
    QTest::keyPress(view, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(view->hintText(), "Press, drag and release the mouse to define a length equal to 100.00px");
}

TEST(ImageScaleViewTest, BytesThatAreNoImageLeaveAnEmptyScene)
{
    ImageScaleView view;
    view.setImageData(pngBytes(30, 20));
    EXPECT_EQ(view.sceneRect(), QRectF(0, 0, 30, 20));

    // A valid PNG header claiming 10000 x 10000 pixels (over 64 million) and nothing else.
    QByteArray forged = pngBytes(1, 1).left(33);
    // Width and height are big-endian 32-bit numbers at offsets 16 and 20 of a PNG. The loop
    // writes 10000 as the bytes 00 00 27 10 into both.
    const quint32 side = 10000;
    for (int i = 0; i < 4; ++i) {
        forged[16 + i] = char((side >> (24 - 8 * i)) & 0xff);
        forged[20 + i] = char((side >> (24 - 8 * i)) & 0xff);
    }
    for (const QByteArray &bytes : {QByteArray("not an image"), QByteArray(), forged}) {
        // A good picture is loaded before each bad input, so the empty scene proves that the old
        // picture was removed.
        view.setImageData(pngBytes(30, 20));
        view.setImageData(bytes);
        EXPECT_EQ(view.sceneRect(), QRectF(0, 0, 0, 0));
        EXPECT_TRUE(view.scene()->items().isEmpty());
    }
}

// The first setScale is silent because 100 by 100 equals the default. One-to-one turns 800 mm into
// 100 px on display without touching the scale, so it emits nothing either.
TEST(ImageScaleEditTest, SpinBoxesFollowTheScaleAndEmitOnlyOnChange)
{
    qRegisterMetaType<ShowObjects::BackgroundImageScale>();
    ImageScaleEdit edit;
    edit.show();
    auto boxes = edit.findChildren<QDoubleSpinBox *>();
    ASSERT_EQ(boxes.size(), 2);
    // findChildren returns the boxes in child order, and the test relies on the show length coming
    // first.
    QDoubleSpinBox *realWorld = boxes[0];
    QDoubleSpinBox *image = boxes[1];
    QSignalSpy changes(&edit, &ImageScaleEdit::scaleChanged);

    EXPECT_EQ(realWorld->suffix(), "mm");
    EXPECT_EQ(image->suffix(), "px");
    edit.setScale(scaleOf(100.0, 100.0));
    EXPECT_EQ(changes.count(), 0);

    edit.setScale(scaleOf(800.0, 42.5));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_DOUBLE_EQ(realWorld->value(), 800.0);
    EXPECT_DOUBLE_EQ(image->value(), 42.5);

    edit.setOneToOne(true);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(realWorld->suffix(), "px");
    EXPECT_DOUBLE_EQ(realWorld->value(), 100.0);

    realWorld->selectAll();
    // Each key changes the value: 5 px is stored as 40 mm, then 50 px as 400 mm. The image length
    // stays at 42.5.
    QTest::keyClicks(realWorld, "50");
    ASSERT_EQ(changes.count(), 3); // "5", then "50"
    EXPECT_DOUBLE_EQ(spied(changes, 2).showSize, 400.0);
    EXPECT_DOUBLE_EQ(edit.scale().showSize, 400.0);
    EXPECT_DOUBLE_EQ(edit.scale().imageSize, 42.5);
}

TEST(ImageScaleEditTest, LockGuardsTheImageLength)
{
    ImageScaleEdit edit;
    edit.show();
    auto *lock = edit.findChild<QToolButton *>();
    auto *image = edit.findChildren<QDoubleSpinBox *>().at(1);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(edit.isLocked());
    EXPECT_FALSE(image->isEnabled());
    // Equal cache keys mean that both icons share the same data, which is stricter than looking
    // alike.
    EXPECT_EQ(lock->icon().cacheKey(), Icons::icon(63).cacheKey());
    EXPECT_EQ(lock->toolTip(), "Unlock manual image size control");

    QTest::mouseClick(lock, Qt::LeftButton);
    EXPECT_FALSE(edit.isLocked());
    EXPECT_TRUE(image->isEnabled());
    EXPECT_EQ(lock->icon().cacheKey(), Icons::icon(134).cacheKey());
    EXPECT_EQ(lock->toolTip(), "Lock manual image size control");
    EXPECT_FALSE(lock->isCheckable());
}

// Turning the label must swap its size hint exactly and move the stretching from the horizontal to
// the vertical direction.
TEST(DimensionLabelTest, TextAndSizeFollowTheOrientation)
{
    DimensionLabel label;
    label.setText("Visible width: ");
    label.setUnit("mm");
    label.setValue(250.0);
    EXPECT_EQ(label.text(), "Visible width: 250.00mm");
    const QSize flat = label.sizeHint();
    EXPECT_GT(flat.width(), flat.height());

    label.setOrientation(Qt::Vertical);
    EXPECT_EQ(label.sizeHint(), flat.transposed());
    EXPECT_EQ(label.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(label.sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);

    // Drawn upright: the text's ink lies in a column, not a row.
    label.resize(label.sizeHint());
    QImage shot(label.size(), QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so each pixel that is not transparent
    // belongs to the text.
    label.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    // Counts the rows holding at least one drawn pixel, each row once. Upright text spreads over
    // more than half of the height, while a flat line of text would touch few rows.
    int inkRows = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (qAlpha(shot.pixel(x, y)) != 0) {
                ++inkRows;
                break;
            }
    EXPECT_GT(inkRows, shot.height() / 2);
}

} // namespace
