/*
 * Switches a widget between the window manager's frame and none by rewriting its window flags, and
 * corrects the position Qt holds for a shown window by asking the X server. The flag changes work
 * on any platform; the position query returns early off X11.
 */
#include "platform/frameless_platform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace Tessella {

bool makeFrameless(QWidget *widget)
{
    if (!widget)
        return false;
    // windowFlags() already holds the hints Qt completed for the window type; the frameless
    // hint alone would make Qt drop them.
    const bool wasVisible = widget->isVisible();
    // Changing the flags hides a visible widget, which is why its visibility was noted first and
    // show() follows.
    widget->setWindowFlags(widget->windowFlags() | Qt::Window | Qt::FramelessWindowHint);
    // Set before WA_NativeWindow, so that forcing a native window here does not make the parents
    // native too.
    widget->setAttribute(Qt::WA_DontCreateNativeAncestors);
    widget->setAttribute(Qt::WA_NativeWindow);
    if (wasVisible)
        widget->show();
    return widget->windowHandle() != nullptr;
}

void restoreFrame(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    // The widget stays hidden after this; the caller shows it again when it wants it on screen.
    widget->setWindowFlags(widget->windowFlags() & ~Qt::FramelessWindowHint);
}

void setDontCreateNativeSiblings()
{
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
}

void syncPlaceWithWindowSystem(QWidget *window)
{
    if (!window || !window->isWindow() || !window->isVisible() || !window->windowHandle()
        || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || !QX11Info::isPlatformX11())
        return;
    xcb_connection_t *connection = QX11Info::connection();
    if (!connection || xcb_connection_has_error(connection))
        return;
    // The window's own corner (0, 0), translated to the root window, is its place on the X screen.
    const xcb_translate_coordinates_cookie_t cookie = xcb_translate_coordinates(
        connection, xcb_window_t(window->winId()), xcb_window_t(QX11Info::appRootWindow()), 0, 0);
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        return;
    const QPoint actual(reply->dst_x, reply->dst_y);
    const QPoint known = window->windowHandle()->geometry().topLeft();
    // Moving the window to where it is tells Qt without moving anything on the screen.
    if (actual != known)
        window->move(window->pos() + (actual - known));
}

} // namespace Tessella
