#include "layout/screen_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// `frame` moved, and where it is larger made smaller, so that it lies wholly within `area`.
QRect keptWithin(const QRect &frame, const QRect &area)
{
    if (area.isEmpty())
        return frame;
    QRect kept(frame.topLeft(), frame.size().boundedTo(area.size()));
    kept.moveLeft(std::clamp(kept.left(), area.left(), area.right() - kept.width() + 1));
    kept.moveTop(std::clamp(kept.top(), area.top(), area.bottom() - kept.height() + 1));
    return kept;
}

} // namespace

namespace Pylon {

void placeWhollyOnScreen(QWidget *window)
{
    if (!window || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect frame = window->frameGeometry();
    QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect kept = keptWithin(frame, screen->availableGeometry());
    if (kept == frame)
        return;
    // The frame's margins stay as they are: the window's own rectangle moves and shrinks with it.
    const QRect inner = window->geometry();
    window->setGeometry(QRect(inner.topLeft() + (kept.topLeft() - frame.topLeft()),
                              inner.size() - (frame.size() - kept.size())));
}

} // namespace Pylon
