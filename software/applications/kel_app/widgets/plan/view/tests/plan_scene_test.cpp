/*
 * Drives a scene subclass with synthetic mouse and key events and checks what the base class hands
 * to its hooks: click counts, bands, drag deltas and key steps. The flags of RecordingScene decide
 * how it answers a press or a copy request, and its lists keep the calls it receives. The free
 * functions build an event and send it straight to the scene, so these tests need no view, and
 * results can be read as soon as the call returns. Time is a counter that the tests advance
 * themselves. The background, grid and snapping tests call the scene directly.
 */
#include "plan_scene.h"
#include "plan_view.h"
#include "scene_events.h"

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Records what the base asks of its subclass.
class RecordingScene : public PlanScene
{
public:
    RecordingScene()
    {
        setSceneRect(0, 0, 1000, 1000);
        // The base reads the time through this function, so a test moves the clock by changing now
        // and never has to wait.
        setClock([this] { return now; });
    }

    // In milliseconds, since the click test adds QApplication::doubleClickInterval() to it.
    uint64_t now = 100000;
    bool acceptPress = false;
    bool startDragOnPress = false;
    // Lies well inside the 1000 x 1000 scene, so a moderate drag is not limited by the bounds. An
    // empty rectangle keeps a drag from starting.
    QRectF reportedDragRect{10, 10, 20, 20};
    bool copyAllowed = false;
    QList<int> pressClicks;
    QList<QRectF> bands;
    QList<bool> bandDirections;
    int releaseHooks = 0;
    int dragMoves = 0;
    int endDrags = 0;
    struct Applied
    {
        QPointF delta;
        int sequence;
        bool final;
    };
    QList<Applied> applied;
    QList<QPointF> keyMoves;
    QList<int> copyModes;

protected:
    void pressHook(QGraphicsSceneMouseEvent *event, int clickCount) override
    {
        // Recorded before the flags are looked at, so the count is kept whether or not the press
        // is accepted.
        pressClicks << clickCount;
        if (acceptPress)
            event->accept();
        // Accepting the press keeps the base from starting a band, and beginDrag() then puts the
        // scene into MoveDrag. The drag counts as started only after a later move goes far enough.
        if (startDragOnPress) {
            event->accept();
            beginDrag(event);
        }
    }
    void releaseHook(QGraphicsSceneMouseEvent *) override { ++releaseHooks; }
    void selectInRect(const QRectF &rect, bool rightToLeft, Qt::KeyboardModifiers) override
    {
        bands << rect;
        bandDirections << rightToLeft;
    }
    QRectF dragRect() override { return reportedDragRect; }
    // Leaves the delta as it came in, so the values that reach applyDrag() are the base's own.
    bool dragMove(QPointF &, Qt::KeyboardModifiers) override
    {
        ++dragMoves;
        return true;
    }
    bool applyDrag(const QPointF &delta, int sequence, bool final) override
    {
        applied << Applied{delta, sequence, final};
        // The mode has to be noted during the call, because the scene is back in Idle by the time
        // the test can look.
        copyModes << mode();
        return true;
    }
    void endDrag() override { ++endDrags; }
    bool keyMove(const QPointF &delta) override
    {
        keyMoves << delta;
        return true;
    }
    bool canCopyDrag(Qt::KeyboardModifiers) override { return copyAllowed; }
};

// A screenPos of (-1, -1) means "not given": the scene position, rounded, is then used, as if one
// scene unit were one screen pixel. downScreenPos is where the left button went down, from which
// the scene can tell how far the mouse has travelled.
void sendMouse(QGraphicsScene &scene, QEvent::Type type, const QPointF &scenePos, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               QPoint screenPos = QPoint(-1, -1), QPoint downScreenPos = QPoint(0, 0))
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(scenePos);
    event.setScreenPos(screenPos == QPoint(-1, -1) ? scenePos.toPoint() : screenPos);
    event.setButton(button);
    event.setButtons(buttons);
    event.setModifiers(modifiers);
    event.setButtonDownScreenPos(Qt::LeftButton, downScreenPos);
    // A new event counts as accepted. Clearing the flag makes an accept() in pressHook() visible
    // to the base, which starts a band only on a press nobody accepted.
    event.setAccepted(false);
    QApplication::sendEvent(&scene, &event);
}

void press(QGraphicsScene &scene, const QPointF &pos, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(scene, QEvent::GraphicsSceneMousePress, pos, button, button);
}

// The changed button is NoButton, as for a real move, and buttons holds what is still down. Drag
// tests pass the press position as downScreen, since the default (0, 0) would make the distance
// too large.
void moveTo(QGraphicsScene &scene, const QPointF &pos, Qt::MouseButtons buttons = Qt::LeftButton,
            QPoint downScreen = QPoint(0, 0))
{
    sendMouse(scene, QEvent::GraphicsSceneMouseMove, pos, Qt::NoButton, buttons, Qt::NoModifier, pos.toPoint(),
              downScreen);
}

void release(QGraphicsScene &scene, const QPointF &pos, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(scene, QEvent::GraphicsSceneMouseRelease, pos, button, Qt::NoButton);
}

// Returns whether the scene took the key. False means it was passed on, so that a parent widget
// could still use it.
bool sendKey(QGraphicsScene &scene, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&scene, &event);
    return event.isAccepted();
}

// Qt sends a double click in place of the second press, so the scene has to count it as a click in
// some cases and drop it in others. The test walks one series through both cases and then breaks
// it once by distance and once by time.
TEST(PlanSceneClicks, CountsClicksOfOneSeriesAndIgnoresTheDoubleClickEcho)
{
    RecordingScene scene;
    scene.acceptPress = true; // no bands in the way
    const uint64_t interval = QApplication::doubleClickInterval();

    press(scene, {100, 100});
    release(scene, {100, 100});
    // 60 ms is past the 50 ms echo window, so the double click that follows counts as the second
    // click of the series.
    scene.now += 60;
    sendMouse(scene, QEvent::GraphicsSceneMouseDoubleClick, {101, 101}, Qt::LeftButton, Qt::LeftButton);
    scene.now += 60;
    press(scene, {102, 100}); // Manhattan distance 2 from the first press: same series
    EXPECT_EQ(scene.pressClicks, (QList<int>{1, 2, 3}));

    // Only 30 ms after the third press, so this double click must not add a fourth entry.
    scene.now += 30;
    sendMouse(scene, QEvent::GraphicsSceneMouseDoubleClick, {102, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(scene.pressClicks.size(), 3) << "a double click 50 ms or less after the press is Qt's echo";

    // Distance is taken from the first press of the series, not from the latest: x = 103 is only 1
    // away from the press at 102, but 3 away from the one at 100.
    press(scene, {103, 100}); // 3 pixels from the first press: a new series
    EXPECT_EQ(scene.pressClicks.last(), 1);

    // The position stays the same for the next press, so only the elapsed time can end the series
    // here.
    scene.now += interval + 1;
    press(scene, {103, 100});
    EXPECT_EQ(scene.pressClicks.last(), 1) << "beyond the double-click interval the series starts again";
}

// Covers the life of a band: the press starts it, the move and the release report it, and the
// release takes the rubber band item out of the scene again.
TEST(PlanSceneBand, BandStartsOnlyOnAnUnacceptedPlainLeftPressAndReportsItsDirection)
{
    RecordingScene scene;
    scene.liveBandSelect = true;
    press(scene, {500, 500});
    ASSERT_EQ(scene.mode(), PlanScene::BandSelect);
    EXPECT_EQ(scene.rubberBandItem()->scene(), &scene);
    // From (500, 500) to (400, 600) the mouse goes left and down. The band is reported normalized,
    // with its top left at (400, 500), so the direction has to come as a separate flag.
    moveTo(scene, {400, 600});
    ASSERT_EQ(scene.bands.size(), 1);
    EXPECT_EQ(scene.bands.last(), QRectF(400, 500, 100, 100));
    EXPECT_TRUE(scene.bandDirections.last());
    release(scene, {400, 600});
    EXPECT_EQ(scene.mode(), PlanScene::Idle);
    EXPECT_EQ(scene.rubberBandItem()->scene(), nullptr);
    // With live selection the move reported the band once and the release reports it again, which
    // makes two.
    EXPECT_EQ(scene.bands.size(), 2);

    scene.acceptPress = true;
    press(scene, {10, 10});
    EXPECT_EQ(scene.mode(), PlanScene::Idle) << "a press the subclass accepted starts no band";
    release(scene, {10, 10});

    scene.acceptPress = false;
    // button is the one that went down and buttons is all that are held, so this is a left press
    // made while the right button is already down.
    sendMouse(scene, QEvent::GraphicsSceneMousePress, {10, 10}, Qt::LeftButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(scene.mode(), PlanScene::Idle) << "no band while another button is held";
}

// Escape must undo what a live band has selected so far, so the subclass gets one more
// selectInRect() call, with an empty rectangle.
TEST(PlanSceneBand, EscapeEndsALiveBandWithTheEmptyRectangleAndPassesTheKeyOn)
{
    RecordingScene scene;
    scene.liveBandSelect = true;
    press(scene, {100, 100});
    moveTo(scene, {200, 200});
    EXPECT_FALSE(sendKey(scene, Qt::Key_Escape));
    // The size of -1 x -1 is checked exactly. A default QRectF() is 0 x 0 and would not compare
    // equal.
    EXPECT_EQ(scene.bands.last(), QRectF(0, 0, -1, -1));
    EXPECT_EQ(scene.mode(), PlanScene::Idle);
    EXPECT_EQ(scene.rubberBandItem()->scene(), nullptr);
}

// setMode() must not break into a band or a drag that the base is running, since its mouse
// handling relies on the mode. The two calls in the middle are therefore expected to have no
// effect.
TEST(PlanSceneBand, SubclassModesCannotEnterOrLeaveBuiltInModes)
{
    RecordingScene scene;
    press(scene, {100, 100});
    ASSERT_EQ(scene.mode(), PlanScene::BandSelect);
    scene.setMode(PlanScene::MoveDrag);
    scene.setMode(PlanScene::Idle);
    EXPECT_EQ(scene.mode(), PlanScene::BandSelect);
    release(scene, {100, 100});
    // From Idle a mode of the subclass's own can be set, and setMode() can also leave it again.
    scene.setMode(130);
    EXPECT_EQ(scene.mode(), 130);
    scene.setMode(PlanScene::Idle);
    EXPECT_EQ(scene.mode(), PlanScene::Idle);
}

// A press that begins a drag but hardly moves is a click. It must reach releaseHook() and must not
// call dragMove() or applyDrag().
TEST(PlanSceneDrag, DragBelowTheStartDistanceEndsInTheReleaseHook)
{
    RecordingScene scene;
    scene.startDragOnPress = true;
    press(scene, {100, 100});
    ASSERT_EQ(scene.mode(), PlanScene::MoveDrag);
    // One pixel from the button-down position, too little to start the drag although the mode is
    // already MoveDrag.
    moveTo(scene, {101, 100}, Qt::LeftButton, QPoint(100, 100));
    release(scene, {101, 100});
    EXPECT_EQ(scene.dragMoves, 0);
    EXPECT_TRUE(scene.applied.isEmpty());
    EXPECT_EQ(scene.releaseHooks, 1);
    EXPECT_EQ(scene.mode(), PlanScene::Idle);
}

// An empty dragRect() means there is nothing to drag. Both moves are far beyond the start
// distance, so the rectangle alone holds the drag back, and the second move shows that it stays
// so.
TEST(PlanSceneDrag, EmptyDragRectKeepsTheDragFromStarting)
{
    RecordingScene scene;
    scene.startDragOnPress = true;
    scene.reportedDragRect = QRectF();
    press(scene, {100, 100});
    moveTo(scene, {150, 150}, Qt::LeftButton, QPoint(100, 100));
    moveTo(scene, {180, 150}, Qt::LeftButton, QPoint(100, 100));
    EXPECT_EQ(scene.dragMoves, 0);
    EXPECT_FALSE(scene.isDragStarted());
}

// Checks that a drag is applied once, on release, that the sequence number goes up afterwards, and
// how the scene bounds limit the delta.
TEST(PlanSceneDrag, OneDragIsOneSequenceAndAnOversizedRectangleEndsOnTheFarBounds)
{
    RecordingScene scene;
    scene.startDragOnPress = true;
    press(scene, {100, 100});
    moveTo(scene, {150, 130}, Qt::LeftButton, QPoint(100, 100));
    ASSERT_TRUE(scene.isDragStarted());
    release(scene, {150, 130});
    ASSERT_EQ(scene.applied.size(), 1);
    // The rectangle from (10, 10) to (30, 30) moved by (50, 30) stays inside the scene, so the
    // delta is the plain mouse distance.
    EXPECT_EQ(scene.applied[0].delta, QPointF(50, 30));
    EXPECT_EQ(scene.applied[0].sequence, 0);
    EXPECT_TRUE(scene.applied[0].final);
    EXPECT_EQ(scene.endDrags, 1);
    // Drag 0 is over, so the next one gets number 1. Calls that share a number belong to the same
    // drag.
    EXPECT_EQ(scene.dragSequence(), 1);

    // 1200 wide in a 1000 wide scene: left edge pulled in first, then the right edge wins.
    scene.reportedDragRect = QRectF(0, 0, 1200, 1200);
    press(scene, {100, 100});
    moveTo(scene, {160, 160}, Qt::LeftButton, QPoint(100, 100));
    release(scene, {160, 160});
    ASSERT_EQ(scene.applied.size(), 2);
    // Moved by 60, the rectangle would span 60 to 1260. Its far edge has to end at 1000, so the
    // delta is 1000 - 1200 = -200, and the near edge is left at -200, outside the scene.
    EXPECT_EQ(scene.applied[1].delta, QPointF(-200, -200));
    EXPECT_EQ(scene.applied[1].sequence, 1);
}

// When the release never arrives, the first move without the button has to finish the drag as a
// release would: one final applyDrag() and one endDrag().
TEST(PlanSceneDrag, ReleaseLostOutsideTheViewEndsTheDragWithItsButton)
{
    RecordingScene scene;
    scene.startDragOnPress = true;
    press(scene, {100, 100});
    moveTo(scene, {150, 150}, Qt::LeftButton, QPoint(100, 100));
    moveTo(scene, {170, 150}, Qt::NoButton, QPoint(100, 100));
    EXPECT_EQ(scene.mode(), PlanScene::Idle);
    ASSERT_EQ(scene.applied.size(), 1);
    EXPECT_TRUE(scene.applied[0].final);
    EXPECT_EQ(scene.endDrags, 1);
}

// A step is either one grid unit or one grid spacing, and a modifier switches between the two.
// With unit 2 and spacing 10 these are 2 and 10 x 2 = 20 scene units.
TEST(PlanSceneKeys, ArrowStepsFollowGridAndModifierSettings)
{
    struct Case
    {
        const char *name;
        int gridType;
        bool byGrid;
        bool inverted;
        Qt::KeyboardModifiers held;
        int key;
        QPointF expected;
    };
    // Grid unit 2, spacing 10; the setup plan's settings are byGrid, inverted, Alt.
    const Case cases[] = {
        {"no grid steps one unit", PlanScene::NoGrid, false, false, Qt::NoModifier, Qt::Key_Right, {2, 0}},
        {"grid steps a spacing", PlanScene::LineGrid, false, false, Qt::NoModifier, Qt::Key_Down, {0, 20}},
        {"grid with Shift steps one unit", PlanScene::LineGrid, false, false, Qt::ShiftModifier, Qt::Key_Left, {-2, 0}},
        {"setup plan: arrow is one unit", PlanScene::NoGrid, true, true, Qt::NoModifier, Qt::Key_Up, {0, -2}},
        {"setup plan: Alt is a spacing", PlanScene::NoGrid, true, true, Qt::AltModifier, Qt::Key_Up, {0, -20}},
    };
    for (const Case &c : cases) {
        // A new scene for each row, so settings and recorded moves do not carry over.
        RecordingScene scene;
        scene.setGridUnit(2);
        scene.setGridType(c.gridType);
        scene.keyStepByGrid = c.byGrid;
        scene.keyStepModifierInverted = c.inverted;
        if (c.inverted)
            scene.keyStepModifiers = Qt::AltModifier;
        EXPECT_TRUE(sendKey(scene, c.key, c.held)) << c.name;
        ASSERT_EQ(scene.keyMoves.size(), 1) << c.name;
        EXPECT_EQ(scene.keyMoves[0], c.expected) << c.name;
    }
}

// While a band is open the arrows must not move items. Ctrl+D is offered to canCopyDrag() first
// and, if refused, is left unaccepted.
TEST(PlanSceneKeys, ArrowsOutsideIdleAndRefusedCopyPassTheKeyOn)
{
    RecordingScene scene;
    press(scene, {100, 100});
    ASSERT_EQ(scene.mode(), PlanScene::BandSelect);
    EXPECT_FALSE(sendKey(scene, Qt::Key_Right));
    EXPECT_TRUE(scene.keyMoves.isEmpty());
    release(scene, {100, 100});

    EXPECT_FALSE(sendKey(scene, Qt::Key_D, Qt::ControlModifier));
    EXPECT_TRUE(scene.applied.isEmpty());
    scene.copyAllowed = true;
    EXPECT_TRUE(sendKey(scene, Qt::Key_D, Qt::ControlModifier));
    ASSERT_EQ(scene.applied.size(), 1);
    // The copy is placed at an offset of (5, 5), and applyDrag() sees CopyDrag as the mode only
    // for the length of the call.
    EXPECT_EQ(scene.applied[0].delta, QPointF(5, 5));
    EXPECT_EQ(scene.copyModes[0], PlanScene::CopyDrag);
    EXPECT_EQ(scene.mode(), PlanScene::Idle);
}

QByteArray pngBytes(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before it is encoded.
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A BMP header claiming width x height pixels of 24 bits, with no pixel data behind it.
QByteArray bmpHeader(qint32 width, qint32 height)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // BMP numbers are little-endian, while QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    // writeRawData() adds no length prefix, which the stream operator for a char pointer would.
    out.writeRawData("BM", 2);
    // The file header takes 14 bytes and the info header 40. Their sum, 54, is both the file size
    // and the offset at which pixel data would begin.
    out << quint32(54) << quint16(0) << quint16(0) << quint32(54);
    out << quint32(40) << width << height << quint16(1) << quint16(24) << quint32(0) << quint32(0) << qint32(2835)
        << qint32(2835) << quint32(0) << quint32(0);
    return bytes;
}

// A rectangle set by hand wins over the image size until it is cleared. After that the size of the
// current image counts, 20 x 10, not that of the first one.
TEST(PlanSceneBackground, ExplicitRectangleOutlivesANewImageAndNullReturnsToTheImage)
{
    RecordingScene scene;
    scene.setBackgroundImage(pngBytes({40, 30}));
    EXPECT_EQ(scene.backgroundRect(), QRect(0, 0, 40, 30));
    scene.setBackgroundRect(QRect(5, 5, 400, 300));
    scene.setBackgroundImage(pngBytes({20, 10}));
    EXPECT_EQ(scene.backgroundRect(), QRect(5, 5, 400, 300));
    scene.setBackgroundRect(QRect());
    EXPECT_EQ(scene.backgroundRect(), QRect(0, 0, 20, 10));
}

TEST(PlanSceneBackground, ImagesClaimingTooManyPixelsOrUndecodableAreNoImage)
{
    RecordingScene scene;
    // 10000 x 10000 is 100 million pixels, about 400 MB at four bytes each, claimed by only 54
    // bytes of data.
    scene.setBackgroundImage(bmpHeader(10000, 10000));
    EXPECT_TRUE(scene.backgroundPixmap().isNull());
    scene.setBackgroundImage(QByteArray("not an image at all"));
    EXPECT_TRUE(scene.backgroundPixmap().isNull());
    EXPECT_EQ(scene.backgroundRect(), QRect());
}

// Tells whether something was drawn on a white image. One pixel with a grey value under 128 is
// enough.
bool anyDarkPixel(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return true;
    return false;
}

// A spacing of 10 at scale 0.39 gives 3.9 device pixels per cell, which is too dense to draw. At
// 0.4 it is exactly 4, and the grid appears, so the limit itself counts as wide enough.
TEST(PlanSceneGrid, DotGridIsSuppressedBelowFourDevicePixelsPerCell)
{
    RecordingScene scene;
    scene.setGridType(PlanScene::DotGrid);
    scene.setGridSpacing(10);
    PlanView view;
    view.setPlanScene(&scene);
    for (const auto &[scale, drawn] : {std::pair{0.39, false}, std::pair{0.4, true}}) {
        // The painter on the image is not scaled. Only the transform of the view changes between
        // the rounds, so the cell size has to be worked out from the view.
        view.setTransform(QTransform::fromScale(scale, scale));
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.drawGrid(&painter, QRectF(0, 0, 100, 100));
        // Painting has to be finished before the pixels are read.
        painter.end();
        EXPECT_EQ(anyDarkPixel(image), drawn) << "scale " << scale;
    }
}

TEST(PlanSceneSnapping, GridAndEdgeSnapping)
{
    RecordingScene scene;
    scene.setGridUnit(5);
    QPointF delta(7.4, -12.6);
    scene.snapToGrid(QPointF(0, 0), delta, 0);
    // Snapping goes toward zero and not to the nearest step: 7.4 becomes 5, and -12.6 becomes -10
    // although -15 is closer.
    EXPECT_EQ(delta, QPointF(5, -10));

    // Without a pen the bounding rectangle is exactly 100 to 150. A pen would widen it by half its
    // width and shift the edges.
    auto *other = scene.addRect(QRectF(100, 100, 50, 50), QPen(Qt::NoPen));
    bool snappedX = false, snappedY = false;
    QPointF move(20, 0);
    // Moving rect after the move: its left edge 2 units off the other's right edge.
    scene.snapToItems(QRectF(152, 110, 20, 20), move, snappedX, snappedY, {});
    EXPECT_TRUE(snappedX);
    EXPECT_FALSE(snappedY);
    // The left edge at 152 is pulled back to 150, so the move shrinks from 20 to 18. Vertically
    // the edges are 10 and 20 units apart, too far to snap.
    EXPECT_EQ(move, QPointF(18, 0));

    // The earlier call changed both the flag and the move through references, so they are set back
    // first.
    snappedX = false;
    move = QPointF(20, 0);
    scene.snapToItems(QRectF(152, 110, 20, 20), move, snappedX, snappedY,
                      [other](QGraphicsItem *item) { return item != other; });
    EXPECT_FALSE(snappedX) << "the predicate leaves the item out";
}

} // namespace
