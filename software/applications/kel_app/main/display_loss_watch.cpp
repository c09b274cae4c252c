#include "kel_app/main/display_loss_watch.h"

#include "pylon_core/log/log.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <qpa/qplatformnativeinterface.h>

#include <dlfcn.h>
#include <glib.h>
#include <xcb/xcb.h>

#include <cstring>

// Last: its macros would reach the headers above.
#include <X11/Xlibint.h>

namespace {

// The window system's event source of the GUI thread's loop, with its own functions beside the
// ones that look at the connection first.
struct WatchedDisplaySource
{
    GSource *source = nullptr;
    const GSourceFuncs *own = nullptr;
    GSourceFuncs watched = {};
    xcb_connection_t *connection = nullptr;
    QPointer<DisplayLossWatch> watch;
    bool lost = false;
    // The platform's Xlib display (cursors are loaded through it) and the handler it had.
    Display *xlib = nullptr;
    XIOErrorHandler ownIoErrorHandler = nullptr;
};

WatchedDisplaySource g_display;

bool displayBroken()
{
    return g_display.connection && xcb_connection_has_error(g_display.connection) != 0;
}

gboolean watchedPrepare(GSource *source, gint *timeout)
{
    if (displayBroken()) {
        *timeout = 0;
        return TRUE;
    }
    return g_display.own->prepare ? g_display.own->prepare(source, timeout) : FALSE;
}

gboolean watchedCheck(GSource *source)
{
    return displayBroken() || (g_display.own->check && g_display.own->check(source));
}

// Said once, from whichever look at the connection finds it broken first; the ending itself
// runs later from the event loop.
void noteDisplayLost()
{
    if (g_display.lost)
        return;
    g_display.lost = true;
    Pylon::logPrint(Pylon::LogSystemCritical, "The connection to the display is broken: the program ends");
    if (DisplayLossWatch *watch = g_display.watch.data())
        QMetaObject::invokeMethod(watch, &DisplayLossWatch::displayLost, Qt::QueuedConnection);
}

gboolean watchedDispatch(GSource *source, GSourceFunc callback, gpointer data)
{
    if (!displayBroken())
        return g_display.own->dispatch(source, callback, data);
    // Never handed on: its first look at the broken connection ends the process. The source
    // leaves the loop; the rest of the program runs on without a display.
    noteDisplayLost();
    return G_SOURCE_REMOVE;
}

// Xlib finds the broken connection first where the program calls it before the loop looks again
// (a cursor loaded as controls are enabled once a device wait ends, with a box open): its own
// handlers end the process there, in the middle of the ending. Said instead; Xlib marks the
// display broken, so that its later calls return at once.
int onXlibIoError(Display *display)
{
    // The request that met the broken connection is still to be put in the buffer, which Xlib
    // left closed while the platform owned the connection: room for it, or Xlib hands its caller
    // no request to fill. 2048 bytes is the least buffer Xlib allocates; later flushes drop what
    // it holds.
    display->bufptr = display->buffer;
    if (display->bufmax < display->buffer + 2048)
        display->bufmax = display->buffer + 2048;
    noteDisplayLost();
    return 0;
}

void onXlibIoErrorExit(Display *, void *)
{
}

// Whether `source` is the X11 platform's own: its functions are that plugin's code.
bool isDisplaySource(GSource *source)
{
    if (!source || !source->source_funcs || !source->source_funcs->dispatch)
        return false;
    Dl_info info = {};
    if (::dladdr(reinterpret_cast<void *>(source->source_funcs->dispatch), &info) == 0 || !info.dli_fname)
        return false;
    return std::strstr(info.dli_fname, "XcbQpa") != nullptr;
}

// The first X11 event handled on the GUI thread is handled inside the dispatch of the source to
// watch: it is found there, once.
class DisplaySourceFinder : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *, long *) override
    {
        if (m_done || eventType != "xcb_generic_event_t" || QThread::currentThread() != qApp->thread())
            return false;
        m_done = true;
        GSource *source = g_main_current_source();
        if (!g_display.source && isDisplaySource(source)) {
            g_display.source = g_source_ref(source);
            g_display.own = source->source_funcs;
            g_display.watched = *source->source_funcs;
            g_display.watched.prepare = &watchedPrepare;
            g_display.watched.check = &watchedCheck;
            g_display.watched.dispatch = &watchedDispatch;
            // The loop takes the functions at each round: the dispatch running now ends as it began.
            source->source_funcs = &g_display.watched;
        } else {
            Pylon::logPrint(Pylon::LogSystemWarning,
                            "The display's event processing cannot be watched: a lost display ends the program at once");
        }
        return false;
    }
    bool done() const { return m_done; }

private:
    bool m_done = false;
};

DisplaySourceFinder g_finder;

} // namespace

DisplayLossWatch::DisplayLossWatch(QObject *parent) : QObject(parent)
{
    if (g_display.watch || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    g_display.connection =
        native ? static_cast<xcb_connection_t *>(native->nativeResourceForIntegration(QByteArrayLiteral("connection")))
               : nullptr;
    if (!g_display.connection)
        return;
    g_display.watch = this;
    g_display.xlib = static_cast<Display *>(native->nativeResourceForIntegration(QByteArrayLiteral("display")));
    if (g_display.xlib) {
        g_display.ownIoErrorHandler = XSetIOErrorHandler(&onXlibIoError);
        XSetIOErrorExitHandler(g_display.xlib, &onXlibIoErrorExit, nullptr);
    }
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->installNativeEventFilter(&g_finder);
}

DisplayLossWatch::~DisplayLossWatch()
{
    if (g_display.watch != this)
        return;
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->removeNativeEventFilter(&g_finder);
    // The platform's own functions again, for the loop's last rounds and the source's end.
    if (g_display.source) {
        if (!g_source_is_destroyed(g_display.source))
            g_display.source->source_funcs = g_display.own;
        g_source_unref(g_display.source);
        g_display.source = nullptr;
    }
    // Once the display is lost, Xlib's handlers would end the teardown at its next call: ours stay.
    if (g_display.xlib && !g_display.lost) {
        XSetIOErrorHandler(g_display.ownIoErrorHandler);
        XSetIOErrorExitHandler(g_display.xlib, nullptr, nullptr);
    }
    g_display.xlib = nullptr;
    g_display.watch = nullptr;
}

bool DisplayLossWatch::watching() const
{
    return g_display.watch == this && g_display.source;
}
