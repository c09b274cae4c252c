// The busy popup sliding out of its window under a fractional screen scale (a 100-dpi X
// screen gives 100/96), read back from what the X server shows: a stale column there is
// missed by the offscreen platform, whose screen is the backing store itself, and by a
// fresh grab(), which paints everything again.

#include "widgets/popup_progress_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace {

const QColor kBackground(0x18, 0x1C, 0x21);

// Pixels of the window's backing store that are not its background colour.
int strayPixels(QWidget &window)
{
    const QImage shown = window.windowHandle()->screen()->grabWindow(window.winId()).toImage();
    int stray = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixelColor(x, y) != kBackground)
                ++stray;
        }
    }
    return stray;
}

} // namespace

TEST(PopupSlideScaledTest, SlidingOutOfTheWindowLeavesNothingBehind)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb): offscreen shows no stale pixels";
    ASSERT_GT(qApp->devicePixelRatio(), 1.0);
    ASSERT_NE(qApp->devicePixelRatio(), 2.0);

    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, kBackground);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.resize(600, 120);
    // Plain panels under the popup, as the status bar's are.
    auto *layout = new QHBoxLayout(&window);
    for (int i = 0; i < 3; ++i)
        layout->addWidget(new QWidget(&window));

    auto *popup = new PopupProgressWidget(&window);
    popup->setRoundedSide(1);
    const int resting = window.height();
    popup->move(301, resting);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    popup->show();
    QTest::qWait(50);
    ASSERT_EQ(strayPixels(window), 0);

    // In and out again in small steps, as the window's slide animation moves it.
    for (int y = resting; y >= resting - popup->height(); y -= 3) {
        popup->move(popup->x(), y);
        QTest::qWait(5);
    }
    ASSERT_GT(strayPixels(window), 0);
    for (int y = popup->y(); y <= resting; y += 3) {
        popup->move(popup->x(), y);
        QTest::qWait(5);
    }
    popup->move(popup->x(), resting);
    QTest::qWait(50);
    EXPECT_EQ(strayPixels(window), 0);
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", QByteArray::number(100.0 / 96.0, 'g', 17));
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
