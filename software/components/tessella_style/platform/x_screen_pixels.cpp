/*
 * Answers the X screen's size from a cache filled by one round trip to the server. Qt's screen
 * signals run refresh, which asks again and replaces the stored size. The cache is guarded by a
 * mutex and tied to the application object it was filled under, so a size from an earlier
 * application is not reused by the next one.
 */
#include "platform/x_screen_pixels.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace Tessella {

namespace {

QSize askXServer()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || !QX11Info::isPlatformX11())
        return {};
    xcb_connection_t *connection = QX11Info::connection();
    if (!connection || xcb_connection_has_error(connection))
        return {};
    // The setup block the connection began with does not follow a resize: asked anew.
    const xcb_get_geometry_cookie_t cookie =
        xcb_get_geometry(connection, xcb_drawable_t(QX11Info::appRootWindow()));
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
        xcb_get_geometry_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        return {};
    return QSize(int(reply->width), int(reply->height));
}

// Read by the GUI, the video thread and the capture restart. A leaf: the server is asked
// outside it.
struct Cache
{
    std::mutex mutex;
    XScreenQuery query;
    // Filled even when the server gave no answer: the invalid size is then served until a screen
    // change, not asked for again on each call.
    std::optional<QSize> size;
    // Turns null when the application is destroyed, so it cannot match a later application that
    // happens to get the same address.
    QPointer<QCoreApplication> watched;
};

Cache &cache()
{
    static Cache c;
    return c;
}

QSize query()
{
    XScreenQuery ask;
    {
        std::lock_guard<std::mutex> lock(cache().mutex);
        // Copied under the lock and called after it, so a slow server does not hold up threads
        // that only want the stored size.
        ask = cache().query;
    }
    return ask ? ask() : askXServer();
}

void refresh()
{
    const QSize size = query();
    std::lock_guard<std::mutex> lock(cache().mutex);
    cache().size = size;
    cache().watched = QCoreApplication::instance();
}

void watchScreen(QScreen *screen)
{
    if (!screen)
        return;
    // With the application as context, the connection ends with either the screen or the
    // application.
    QObject::connect(screen, &QScreen::geometryChanged, qApp, &refresh);
    QObject::connect(screen, &QScreen::virtualGeometryChanged, qApp, &refresh);
}

} // namespace

QSize xScreenPixelSize()
{
    {
        std::lock_guard<std::mutex> lock(cache().mutex);
        if (cache().size && cache().watched == QCoreApplication::instance())
            return *cache().size;
    }
    // Not asked yet, or asked under an application since gone: from now on the screens'
    // changes keep it fresh. The watch is made on the application's own thread.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        if (QThread::currentThread() == application->thread())
            watchXScreenSize();
        else
            QMetaObject::invokeMethod(application, &watchXScreenSize, Qt::QueuedConnection);
    }
    const QSize size = query();
    std::lock_guard<std::mutex> lock(cache().mutex);
    // A refresh or another thread may have stored a size while this one was asking. That one is
    // kept, and all callers return the same value.
    if (!cache().size || cache().watched != QCoreApplication::instance()) {
        cache().size = size;
        cache().watched = QCoreApplication::instance();
    }
    return *cache().size;
}

void watchXScreenSize()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // The mark sits on the application object, so a second call connects nothing twice while a new
    // application gets its own connections.
    if (!application || application->property("tsl_x_screen_size_watched").toBool())
        return;
    application->setProperty("tsl_x_screen_size_watched", true);
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    QObject::connect(application, &QGuiApplication::screenAdded, application, [](QScreen *screen) {
        watchScreen(screen);
        refresh();
    });
    QObject::connect(application, &QGuiApplication::screenRemoved, application, [](QScreen *) { refresh(); });
    QObject::connect(application, &QGuiApplication::primaryScreenChanged, application, [](QScreen *) { refresh(); });
}

void setXScreenQuery(XScreenQuery query)
{
    std::lock_guard<std::mutex> lock(cache().mutex);
    cache().query = std::move(query);
    // Without this the next call would still return the size the previous query gave.
    cache().size.reset();
}

} // namespace Tessella
