#include "kel_app/main/window_requests_in_waits.h"

#include "pylon_core/progress/device_wait.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <qpa/qwindowsysteminterface_p.h>

#include <memory>
#include <vector>

namespace WindowRequestsInWaits {

namespace {

using Event = QWindowSystemInterfacePrivate::WindowSystemEvent;
using Private = QWindowSystemInterfacePrivate;

// A copy of an input event to hold, or null for a kind not held. The window system queue owns
// the event it hands out and deletes it once handled.
Event *copyOf(const Event *event)
{
    switch (event->type) {
    case Private::Mouse:
    case Private::FrameStrutMouse:
        return new Private::MouseEvent(*static_cast<const Private::MouseEvent *>(event));
    case Private::Wheel:
        return new Private::WheelEvent(*static_cast<const Private::WheelEvent *>(event));
    case Private::Key:
        return new Private::KeyEvent(*static_cast<const Private::KeyEvent *>(event));
    case Private::Enter:
        return new Private::EnterEvent(*static_cast<const Private::EnterEvent *>(event));
    case Private::Leave:
        return new Private::LeaveEvent(*static_cast<const Private::LeaveEvent *>(event));
    case Private::Touch:
        return new Private::TouchEvent(*static_cast<const Private::TouchEvent *>(event));
    case Private::Tablet:
        return new Private::TabletEvent(*static_cast<const Private::TabletEvent *>(event));
    case Private::TabletEnterProximity:
        return new Private::TabletEnterProximityEvent(*static_cast<const Private::TabletEnterProximityEvent *>(event));
    case Private::TabletLeaveProximity:
        return new Private::TabletLeaveProximityEvent(*static_cast<const Private::TabletLeaveProximityEvent *>(event));
#ifndef QT_NO_CONTEXTMENU
    case Private::ContextMenu:
        return new Private::ContextMenuEvent(*static_cast<const Private::ContextMenuEvent *>(event));
#endif
#ifndef QT_NO_GESTURES
    case Private::Gesture:
        return new Private::GestureEvent(*static_cast<const Private::GestureEvent *>(event));
#endif
    default:
        return nullptr;
    }
}

// Holds input while waits run; a close (and the box its answer opens) goes through.
class Holder : public QWindowSystemEventHandler
{
public:
    bool sendEvent(Event *event) override
    {
        if (m_answering > 0 || !(event->type & Private::UserInputEvent))
            return QWindowSystemEventHandler::sendEvent(event);
        if (event->type != Private::Close) {
            if (Event *held = copyOf(event)) {
                m_held.emplace_back(held);
                return true;
            }
        }
        // The window system's request (or an input kind never held), answered now.
        ++m_answering;
        const bool sent = QWindowSystemEventHandler::sendEvent(event);
        --m_answering;
        return sent;
    }

    // Queued again ahead of what came since, in their order.
    void release()
    {
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            Private::windowSystemEventQueue.prepend(it->release());
        m_held.clear();
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
    }

private:
    int m_answering = 0;
    std::vector<std::unique_ptr<Event>> m_held;
};

Holder g_holder;
int g_depth = 0;

} // namespace

void install()
{
    Pylon::DeviceWait::setLoopRunner(&run);
}

int run(QEventLoop &loop)
{
    // A wait inside another (a box answering a close runs one) shares the outer's holding.
    struct Depth
    {
        Depth()
        {
            if (g_depth++ == 0)
                Private::installWindowSystemEventHandler(&g_holder);
        }
        ~Depth()
        {
            if (--g_depth > 0)
                return;
            Private::removeWindowSystemEventhandler(&g_holder);
            g_holder.release();
        }
    } depth;
    return loop.exec(QEventLoop::AllEvents);
}

} // namespace WindowRequestsInWaits
