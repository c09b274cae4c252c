#include "kel_app/main/window_requests_in_waits.h"

#include "pylon_core/progress/device_wait.h"

#include "window/window.h"
#include "window/window_control.h"
#include "window/window_title_bar.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QKeySequence>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <private/qguiapplication_p.h>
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

// The window of an input event, or null.
QWindow *windowOf(const Event *event)
{
    switch (event->type) {
    case Private::Enter:
        return static_cast<const Private::EnterEvent *>(event)->enter;
    case Private::Leave:
        return static_cast<const Private::LeaveEvent *>(event)->leave;
#ifndef QT_NO_CONTEXTMENU
    case Private::ContextMenu:
        return static_cast<const Private::ContextMenuEvent *>(event)->window;
#endif
    case Private::Mouse:
    case Private::FrameStrutMouse:
    case Private::Wheel:
    case Private::Key:
    case Private::Touch:
    case Private::Tablet:
    case Private::TabletEnterProximity:
    case Private::TabletLeaveProximity:
#ifndef QT_NO_GESTURES
    case Private::Gesture:
#endif
        return static_cast<const Private::UserEvent *>(event)->window;
    default:
        return nullptr;
    }
}

// The program's top-level widget shown in `window`.
QWidget *widgetOf(const QWindow *window)
{
    if (!window)
        return nullptr;
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        if (top->windowHandle() == window)
            return top;
    }
    return nullptr;
}

// The widget that would take the event now: the one under the pointer, or the focus.
QWidget *receiverOf(const Event *event, QWidget *top)
{
    if (!top)
        return nullptr;
    QPointF at;
    switch (event->type) {
    case Private::Mouse:
        at = static_cast<const Private::MouseEvent *>(event)->localPos;
        break;
    case Private::Wheel:
        at = static_cast<const Private::WheelEvent *>(event)->localPos;
        break;
    case Private::Key: {
        QWidget *focus = QApplication::focusWidget();
        return focus && focus->window() == top ? focus : top;
    }
    default:
        return top;
    }
    QWidget *under = top->childAt(at.toPoint());
    return under ? under : top;
}

// The close button of the program's own title bar, or its key (Alt+F4): the window system's
// request to close, as the window manager's is.
bool asksToClose(const Event *event, QWidget *top, QWidget *receiver)
{
    Tessella::Window *frame = top ? Tessella::Window::forWidget(top) : nullptr;
    if (!frame || !frame->titleBar())
        return false;
    if (event->type == Private::Key) {
        const auto *key = static_cast<const Private::KeyEvent *>(event);
        const QKeySequence shortcut = Tessella::controlShortcut(Tessella::Close);
        return !shortcut.isEmpty() && int(key->key | key->modifiers) == shortcut[0];
    }
    QWidget *close = frame->titleBar()->controlButton(Tessella::Close);
    return close && receiver && (receiver == close || close->isAncestorOf(receiver));
}

// Holds input while waits run, for what would have taken it when it came. A box takes its own
// input; a close (and the box its answer opens) goes through.
class Holder : public QWindowSystemEventHandler
{
public:
    bool sendEvent(Event *event) override
    {
        if (m_answering > 0 || !(event->type & Private::UserInputEvent))
            return QWindowSystemEventHandler::sendEvent(event);
        if (event->type == Private::Close)
            return answer(event);
        QWindow *window = windowOf(event);
        QWidget *top = widgetOf(window);
        QWidget *receiver = receiverOf(event, top);
        Fate fate = fateOf(event, window, top, receiver);
        // A press and what follows it until the last button is up share the press's fate.
        if (event->type == Private::Mouse) {
            const auto *mouse = static_cast<const Private::MouseEvent *>(event);
            if (m_press != Fate::None)
                fate = m_press;
            m_press = mouse->buttons == Qt::NoButton ? Fate::None : fate;
        }
        switch (fate) {
        case Fate::Drop:
            return true;
        case Fate::Pass:
            return answer(event);
        default:
            break;
        }
        if (Event *held = copyOf(event)) {
            m_held.push_back(Held{std::unique_ptr<Event>(held), receiver, receiver != nullptr});
            return true;
        }
        return answer(event); // a kind never held
    }

    // Queued again ahead of what came since, in their order; what would no longer reach the
    // widget it was given to (gone, or its window closed) is dropped.
    void release()
    {
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
            if (it->tracked && (!it->receiver || !it->receiver->isVisible()))
                continue;
            Private::windowSystemEventQueue.prepend(it->event.release());
        }
        m_held.clear();
        m_press = Fate::None;
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
    }

private:
    enum class Fate { None, Hold, Pass, Drop };

    struct Held
    {
        std::unique_ptr<Event> event;
        QPointer<QWidget> receiver;
        bool tracked;
    };

    bool answer(Event *event)
    {
        ++m_answering;
        const bool sent = QWindowSystemEventHandler::sendEvent(event);
        --m_answering;
        return sent;
    }

    Fate fateOf(const Event *event, QWindow *window, QWidget *top, QWidget *receiver) const
    {
        if (!window)
            return Fate::Hold;
        // A box takes its own input, also one opened inside the wait; a window a box blocks
        // drops it now, as it would without the wait.
        if (qobject_cast<QMessageBox *>(top) || QGuiApplicationPrivate::instance()->isWindowBlocked(window))
            return Fate::Pass;
        if (asksToClose(event, top, receiver))
            return Fate::Pass;
        // A disabled control would not have taken it.
        if (receiver && !receiver->isEnabled())
            return Fate::Drop;
        return Fate::Hold;
    }

    int m_answering = 0;
    Fate m_press = Fate::None;
    std::vector<Held> m_held;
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
