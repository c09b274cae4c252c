/*
 * Replaces a top-level window's native frame with a title bar and a resize area laid inside the
 * window. attach makes the window frameless, installs this object as event filter and builds the
 * parts; detach undoes it. From then on the window's events drive the update methods, while
 * signals from the title bar and resize area come back through onControlTriggered and
 * performOperation. A shared registry maps each managed window to its Window, so no window is
 * managed twice.
 */
#include "window/window.h"

#include "platform/frameless_platform.h"
#include "window/non_owning_proxy_widget.h"
#include "window/window_resize_area.h"
#include "window/window_title_bar.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <QWizard>

namespace Tessella {

namespace {

// Keys are plain addresses, so an entry must go when its window does, or a later widget at the
// same address would seem managed. detach, forgetDyingWindow and the destroyed connection each
// remove it.
QHash<const QWidget *, Window *> &registry()
{
    static QHash<const QWidget *, Window *> windows;
    return windows;
}

constexpr int kUnboundedSize = 16777215; // QWIDGETSIZE_MAX

} // namespace

// The widgets are held by QPointer because others can delete them first, for example the host and
// resize area along with their parent window.
struct Window::Private
{
    QPointer<QWidget> window;
    QMetaObject::Connection destroyedConnection;
    QPointer<WindowResizeArea> resizeArea;
    QPointer<WindowTitleBar> titleBar;
    QPointer<NonOwningProxyWidget> host;
    QMargins resizeMargins{4, 4, 4, 4};
    // Set while a maximise waits to see whether the window manager carried it out.
    QRect normalGeometry;
    // True only after the fallback in maximise() set the geometry; Restore then has to put
    // normalGeometry back itself.
    bool maximisedByHand = false;
};

Window::Window(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    // No host exists yet, so the bar stays hidden and without a parent until attach places it.
    setTitleBar(new WindowTitleBar);
}

Window::~Window()
{
    // A Window the style made is a child of its dialog and dies in the dialog's destructor.
    if (d->window && parent() == d->window.data())
        forgetDyingWindow();
    // Returns at once if forgetDyingWindow has already cleared the window.
    detach();
    if (d->titleBar)
        d->titleBar->deleteLater();
}

// Returns null for a null or already managed window, and when the window cannot be made frameless.
// On success the new object belongs to the given parent.
Window *Window::create(QWidget *window, QObject *parent)
{
    if (!window || isManaged(window))
        return nullptr;
    auto *created = new Window(parent);
    if (!created->setWindow(window)) {
        delete created;
        return nullptr;
    }
    return created;
}

Window *Window::forWidget(const QWidget *widget)
{
    return registry().value(widget, nullptr);
}

bool Window::isManaged(const QWidget *widget)
{
    return registry().contains(widget);
}

// Only plain dialogs get a Window made on demand, with the dialog as its parent, which is the case
// the destructor checks for. Wizards and other windows are reported only if something else already
// manages them.
Window *Window::forPolishedWidget(QWidget *widget)
{
    if (!widget || !widget->isWindow())
        return nullptr;
    if (Window *existing = forWidget(widget))
        return existing;
    if (qobject_cast<QDialog *>(widget) && !qobject_cast<QWizard *>(widget))
        return create(widget, widget);
    return nullptr;
}

QWidget *Window::window() const
{
    return d->window;
}

WindowTitleBar *Window::titleBar() const
{
    return d->titleBar;
}

WindowResizeArea *Window::resizeArea() const
{
    return d->resizeArea;
}

NonOwningProxyWidget *Window::titleBarHost() const
{
    return d->host;
}

bool Window::setWindow(QWidget *window)
{
    if (!window || d->window || isManaged(window))
        return false;
    return attach(window);
}

bool Window::attach(QWidget *window)
{
    // Comes first, so a refusal leaves nothing to undo.
    if (!makeFrameless(window))
        return false;
    d->window = window;
    window->installEventFilter(this);
    registry().insert(window, this);
    // The lambda keeps the raw address because d->window is already null when destroyed is
    // emitted.
    d->destroyedConnection = connect(window, &QObject::destroyed, this, [window] { registry().remove(window); });

    d->host = new NonOwningProxyWidget(window);
    d->host->installEventFilter(this);
    if (d->titleBar)
        d->host->setWidget(d->titleBar);

    d->resizeArea = new WindowResizeArea(window);
    connect(d->resizeArea, &WindowResizeArea::operationRequested, this, &Window::performOperation);

    updateTitleBarIcon();
    updateTitleBarTitle();
    updateTitleBarGeometry();
    updateResizeAreaMargins();
    updateResizeAreaVisibility();
    // Later sizes come from Resize events, so the first has to be set here.
    if (d->resizeArea)
        d->resizeArea->resize(window->size());
    return true;
}

// Drops the bookkeeping without touching margins or frame, as the window is already being
// destroyed. The host gives up the title bar so that it does not die with the window's children;
// the destructor deletes it afterwards.
void Window::forgetDyingWindow()
{
    if (!d->window)
        return;
    d->window->removeEventFilter(this);
    registry().remove(d->window.data());
    disconnect(d->destroyedConnection);
    d->window.clear();
    if (d->host)
        d->host->setWidget(nullptr);
}

// Returns the window to its native frame with zero contents margins. The title bar outlives this,
// taken out of the host before the host is deleted, so another setWindow call can use it again.
void Window::detach()
{
    if (!d->window)
        return;
    QWidget *window = d->window;
    window->removeEventFilter(this);
    window->setContentsMargins(0, 0, 0, 0);
    restoreFrame(window);
    registry().remove(window);
    d->window.clear();
    disconnect(d->destroyedConnection);

    if (d->host) {
        d->host->removeEventFilter(this);
        d->host->setWidget(nullptr);
        d->host->hide();
        d->host->setParent(nullptr);
        d->host->deleteLater();
        d->host.clear();
    }
    if (d->resizeArea) {
        d->resizeArea->hide();
        d->resizeArea->setParent(nullptr);
        d->resizeArea->deleteLater();
        d->resizeArea.clear();
    }
    // With d->window cleared, these two empty the bar's icon and title.
    updateTitleBarIcon();
    updateTitleBarTitle();
}

// Takes over the bar: the previous one is scheduled for deletion, and the current one is deleted
// with this object. Null leaves the window without a title bar.
void Window::setTitleBar(WindowTitleBar *bar)
{
    if (bar == d->titleBar)
        return;
    if (d->titleBar) {
        if (d->host)
            d->host->setWidget(nullptr);
        // Deletion is deferred, so the old bar is cut off now and cannot trigger anything in the
        // meantime.
        d->titleBar->disconnect(this);
        d->titleBar->deleteLater();
    }
    d->titleBar = bar;
    if (!bar)
        return;
    bar->setWindowIcon(d->window ? d->window->windowIcon() : QIcon());
    bar->setWindowTitle(d->window ? d->window->windowTitle() : QString());
    if (d->host) {
        // Reparents the bar into the host and shows it.
        d->host->setWidget(bar);
    } else {
        bar->hide();
        bar->setParent(nullptr);
    }
    connect(bar, &WindowTitleBar::controlTriggered, this, &Window::onControlTriggered);
    connect(bar, &WindowTitleBar::operationRequested, this, &Window::performOperation);
    updateControls();
    updateTitleBarGeometry();
}

int Window::frameWidth() const
{
    if (d->window)
        return d->window->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, d->window);
    return QApplication::style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
}

bool Window::insertTitleBarWidget(QWidget *widget, int stretch, Qt::Alignment alignment)
{
    if (!d->titleBar)
        return false;
    d->titleBar->insertWidget(widget, stretch, alignment);
    return true;
}

QMargins Window::resizeMargins() const
{
    return d->resizeMargins;
}

void Window::setResizeMargins(const QMargins &margins)
{
    if (margins == d->resizeMargins)
        return;
    d->resizeMargins = margins;
    updateResizeAreaMargins();
}

// The largest of the three minimums, capped by the maximum: a hint of 30, a minimum hint of 24, a
// minimum height of 36 and a maximum of 32 give 32. Needs a title bar to be set.
int Window::titleBarHeight() const
{
    const WindowTitleBar *bar = d->titleBar;
    const int height = std::max({bar->sizeHint().height(), bar->minimumSizeHint().height(), bar->minimumHeight()});
    return std::min(height, bar->maximumHeight());
}

// Places the host along the top edge inside the frame. With a frame of 1, a window 800 wide gives
// a host from 1 to 798, 798 wide. The contents margins come afterwards because they read the
// host's height.
void Window::updateTitleBarGeometry()
{
    if (d->window && d->host && d->titleBar) {
        const int fw = frameWidth();
        const QRect r = d->window->rect();
        QRect geometry(QPoint(r.left() + fw, r.top() + fw), QPoint(r.right() - fw, r.bottom() - fw));
        geometry.setHeight(titleBarHeight());
        d->host->setGeometry(geometry);
    }
    updateContentsMargins();
}

void Window::updateContentsMargins()
{
    if (!d->window)
        return;
    const int fw = frameWidth();
    QMargins margins(fw, fw, fw, fw);
    // isVisibleTo also holds before the window is shown, so room is kept from the start; an
    // explicitly hidden bar takes none. A frame of 1 and a host 32 high give a top margin of 33.
    if (d->titleBar && d->titleBar->isVisibleTo(d->window))
        margins.setTop(margins.top() + (d->host ? d->host->height() : 0));
    d->window->setContentsMargins(margins);
}

void Window::updateResizeAreaMargins()
{
    if (!d->resizeArea)
        return;
    const int fw = frameWidth();
    const QMargins &m = d->resizeMargins;
    // The grab zone is counted from the window's outer edge: a frame of 1 and the default margin
    // of 4 make 5.
    d->resizeArea->setMargins(QMargins(fw + m.left(), fw + m.top(), fw + m.right(), fw + m.bottom()));
}

void Window::updateResizeAreaVisibility()
{
    if (!d->resizeArea)
        return;
    const bool resizable = d->window
        && !(d->window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        && !(d->window->windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
    if (resizable) {
        d->resizeArea->show();
        // Has to lie above the window's other children to receive the pointer at the edges.
        d->resizeArea->raise();
    } else {
        d->resizeArea->hide();
    }
}

void Window::updateTitleBarIcon()
{
    if (d->titleBar)
        d->titleBar->setWindowIcon(d->window ? d->window->windowIcon() : QIcon());
}

void Window::updateTitleBarTitle()
{
    if (d->titleBar)
        d->titleBar->setWindowTitle(d->window ? d->window->windowTitle() : QString());
}

// Decides both whether a button is enabled and whether triggerControl acts. Maximise and Restore
// share their conditions and differ only in the current state, so at most one of them is
// available. A limited maximum size rules out both, unless CustomizeWindowHint is set.
bool Window::isControlAvailable(WindowControl control) const
{
    if (!d->window)
        return false;
    const Qt::WindowFlags flags = d->window->windowFlags();
    switch (control) {
    case Close:
        return flags & Qt::WindowCloseButtonHint;
    case Minimise:
        return flags & Qt::WindowMinimizeButtonHint;
    case Maximise:
    case Restore: {
        const QSize maximum = d->window->maximumSize();
        const bool unbounded = maximum.width() == kUnboundedSize && maximum.height() == kUnboundedSize;
        const bool sizable = !(flags & Qt::MSWindowsFixedSizeDialogHint) && (flags & Qt::WindowMaximizeButtonHint)
            && (unbounded || (flags & Qt::CustomizeWindowHint));
        const bool maximised = d->window->isMaximized();
        return sizable && (control == Maximise ? !maximised : maximised);
    }
    }
    return false;
}

void Window::updateControls()
{
    if (!d->titleBar)
        return;
    for (int i = 0; i < kWindowControlCount; ++i) {
        // Relies on the control values running from 0 without gaps.
        const auto control = static_cast<WindowControl>(i);
        d->titleBar->setControlEnabled(control, isControlAvailable(control));
    }
}

void Window::maximise()
{
    QWidget *window = d->window;
    // Saved before the state changes, since both the growth test below and Restore need the old
    // geometry.
    d->normalGeometry = window->geometry();
    window->showMaximized();
    // A window manager that does not maximise frameless windows (or none at all) leaves the
    // geometry alone: the screen's work area is used instead.
    QTimer::singleShot(250, this, [this] {
        // The window may have been detached, closed or restored during the 250 ms, so everything
        // is checked again.
        QWidget *w = d->window;
        if (!w || !w->isMaximized() || !w->screen())
            return;
        const QRect available = w->screen()->availableGeometry();
        // A window that did not grow was not maximised by anyone, however large it was.
        const QSize size = w->geometry().size();
        const bool grown = size.width() > d->normalGeometry.width() || size.height() > d->normalGeometry.height();
        // With a work area of 1920 x 1040, a window still at 800 x 600 has not grown, and one that
        // went to 900 x 600 is below half the width of 960; both are given the whole work area.
        if (!grown || size.width() < available.width() / 2 || size.height() < available.height() / 2) {
            d->maximisedByHand = true;
            w->setGeometry(available);
        }
    });
}

bool Window::triggerControl(WindowControl control)
{
    // Requests also arrive from performOperation, not just from enabled buttons, so availability
    // is tested here as well.
    if (!isControlAvailable(control))
        return false;
    QWidget *window = d->window;
    switch (control) {
    case Close:
        window->close();
        break;
    case Maximise:
        maximise();
        break;
    case Minimise:
        window->showMinimized();
        break;
    case Restore:
        window->showNormal();
        // The window manager knows nothing of a geometry set by hand, so showNormal alone cannot
        // be relied on to bring the old one back.
        if (d->maximisedByHand && d->normalGeometry.isValid())
            window->setGeometry(d->normalGeometry);
        d->maximisedByHand = false;
        break;
    }
    return true;
}

void Window::onControlTriggered(WindowControl control)
{
    // After Close nothing more is done, so the title bar is not looked at once the window has been
    // told to close.
    if (!triggerControl(control) || control == Close || !d->titleBar)
        return;
    // The window state changed under the pointer: the button it was over loses its highlight.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(d->titleBar->controlButton(control), &leave);
}

// Expects Move to be the lowest value and ToggleMaximised the highest, with the resize directions
// between them. Moves and resizes are handed to the window system and need a native window handle;
// false means that nothing was started.
bool Window::performOperation(WindowOperation operation)
{
    if (operation < Move || operation > ToggleMaximised)
        return false;
    QWidget *window = d->window;
    if (operation == Move)
        return window && window->windowHandle() && window->windowHandle()->startSystemMove();
    if (operation == ToggleMaximised) {
        if (!window)
            return false;
        return triggerControl(window->isMaximized() ? Restore : Maximise);
    }
    if (!window || (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        || (window->windowFlags() & Qt::MSWindowsFixedSizeDialogHint) || !window->windowHandle())
        return false;
    return window->windowHandle()->startSystemResize(resizeEdges(operation));
}

// Keeps the parts in step with the window and returns false, so the window still handles each
// event itself.
bool Window::windowEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
        if (d->host) {
            // Matches updateTitleBarGeometry: 800 wide with a frame of 1 leaves 798. The height
            // does not depend on the window's size and stays.
            const int width = d->window->width() - 2 * frameWidth();
            if (d->host->width() != width)
                d->host->resize(width, d->host->height());
        }
        if (d->resizeArea)
            d->resizeArea->resize(d->window->size());
        break;
    case QEvent::Show:
    case QEvent::WindowStateChange:
        updateControls();
        updateResizeAreaVisibility();
        break;
    case QEvent::WindowTitleChange:
        updateTitleBarTitle();
        break;
    case QEvent::WindowIconChange:
        updateTitleBarIcon();
        break;
    case QEvent::StyleChange:
        // The frame width comes from the style, and both sets of margins are built on it.
        updateContentsMargins();
        updateResizeAreaMargins();
        break;
    case QEvent::NonClientAreaMouseButtonRelease:
        if (d->resizeArea && d->resizeArea->isVisible()) {
            d->resizeArea->hide();
            d->resizeArea->show();
        }
        break;
    default:
        break;
    }
    return false;
}

bool Window::eventFilter(QObject *watched, QEvent *event)
{
    if (d->window && watched == d->window.data())
        return windowEvent(event);
    // The host gets a LayoutRequest when the title bar's size hints change, so the bar's height is
    // measured again.
    if (d->host && watched == d->host.data() && event->type() == QEvent::LayoutRequest)
        updateTitleBarGeometry();
    return false;
}

} // namespace Tessella
