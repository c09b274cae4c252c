/*
 * Passes title-bar and margin calls on to the owned Window, and computes the size for a first
 * show. The Window is attached during construction and told to forget the widget before it is
 * destroyed itself.
 */
#include "window/window_proxy.h"

#include "window/window_title_bar.h"

namespace Tessella {

WindowProxyBase::WindowProxyBase(QWidget *window)
    : m_window(std::make_unique<Window>())
{
    m_window->setWindow(window);
}

// Runs inside the window's own destruction, its most derived parts already gone.
WindowProxyBase::~WindowProxyBase()
{
    m_window->forgetDyingWindow();
}

bool WindowProxyBase::insertTitleBarWidget(QWidget *widget, int stretch, Qt::Alignment alignment)
{
    return m_window->insertTitleBarWidget(widget, stretch, alignment);
}

void WindowProxyBase::setResizeMargins(const QMargins &margins)
{
    m_window->setResizeMargins(margins);
}

QMargins WindowProxyBase::resizeMargins() const
{
    return m_window->resizeMargins();
}

QWidget *WindowProxyBase::titleBar() const
{
    return m_window->titleBar();
}

QSize initialTargetSize(const QSize &current, const QSize &initial, InitialSizeMode mode, const QSize &smartMinimum)
{
    // With current 640x480, initial 800x300 and smart minimum 200x350, Preferred gives 800x350,
    // AtLeast 800x480 and AtMost 640x350.
    switch (mode) {
    case Preferred: return initial.expandedTo(smartMinimum);
    case AtLeast: return current.expandedTo(initial);
    case AtMost: return current.boundedTo(initial).expandedTo(smartMinimum);
    }
    // An invalid size, which makes the caller skip the resize.
    return QSize();
}

} // namespace Tessella
