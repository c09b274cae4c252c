#include "platform/x_screen_pixels.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace Tessella {

QSize xScreenPixelSize()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || !QX11Info::isPlatformX11())
        return {};
    xcb_connection_t *connection = QX11Info::connection();
    if (!connection || xcb_connection_has_error(connection))
        return {};
    // Asked each time: the setup block the connection began with does not follow a resize.
    const xcb_get_geometry_cookie_t cookie =
        xcb_get_geometry(connection, xcb_drawable_t(QX11Info::appRootWindow()));
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
        xcb_get_geometry_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        return {};
    return QSize(int(reply->width), int(reply->height));
}

} // namespace Tessella
