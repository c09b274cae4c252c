// A real box over a frameless window that the window manager has moved without Qt learning
// where to: the box must still open over the window where it is on the screen. Needs an X
// display with a reparenting window manager (openbox); skips elsewhere.

#include "prompt/prompt.h"
#include "window/dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QX11Info>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// Where the X server has the window's top-left corner.
QPoint onScreen(const QWidget &window)
{
    xcb_connection_t *c = QX11Info::connection();
    const XcbReply<xcb_translate_coordinates_reply_t> reply(
        xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, xcb_window_t(window.winId()), xcb_window_t(QX11Info::appRootWindow()), 0, 0),
            nullptr),
        &std::free);
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
}

// The window manager's frame around the window; none without a reparenting manager.
xcb_window_t frameOf(const QWidget &window)
{
    xcb_connection_t *c = QX11Info::connection();
    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(window.winId())), nullptr), &std::free);
    if (!tree || tree->parent == xcb_window_t(QX11Info::appRootWindow()))
        return XCB_NONE;
    return tree->parent;
}

} // namespace

TEST(PromptPlacementWmTest, BoxOpensOverTheFramelessWindowWhereItIsOnTheScreen)
{
    if (!QX11Info::isPlatformX11())
        GTEST_SKIP() << "needs the xcb platform";
    Tessella::Dialog window;
    window.setGeometry(200, 150, 600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);
    const xcb_window_t frame = frameOf(window);
    if (frame == XCB_NONE)
        GTEST_SKIP() << "needs a reparenting window manager";

    // The frame moves and the box opens before Qt has read the manager's notice of it (no
    // events are handled in between): Qt's idea of the window's place is not where it is, as
    // when the manager's first notices of a new window raced Qt's own.
    const QPoint before = onScreen(window);
    const uint32_t to[] = {uint32_t(before.x() + 500), uint32_t(before.y() + 300)};
    xcb_configure_window(QX11Info::connection(), frame, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
    xcb_flush(QX11Info::connection());
    QThread::msleep(300);
    const QPoint actual = onScreen(window);
    ASSERT_NE(actual, before) << "the frame did not move";
    ASSERT_NE(window.windowHandle()->geometry().topLeft(), actual) << "Qt already knows the new place";

    QRect placed;
    QTimer::singleShot(200, [&placed] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            placed = box->geometry();
            box->button(QMessageBox::Ok)->click();
        }
    });
    Pylon::MessagePrompt prompt;
    prompt.title = QStringLiteral("Error - Invalid Topology");
    prompt.text = QStringLiteral("The detected topology has chains that fork.");
    Pylon::QtPromptHandler().message(&window, prompt);
    ASSERT_TRUE(placed.isValid());
    const QPoint centre = QRect(actual, window.size()).center();
    // The box settles its size after it is placed, so its centre is near, not on, the window's.
    EXPECT_LE((placed.center() - centre).manhattanLength(), 100)
        << "box centred at " << placed.center().x() << "," << placed.center().y() << ", the window's centre is at "
        << centre.x() << "," << centre.y();
}
