/*
 * Lookup functions that turn a control into its text, shortcut and icon, and a resize operation
 * into window edges and a cursor. They keep no state between calls, and a value that matches no
 * case yields an empty result or the arrow cursor. Separately, both enums are registered with Qt's
 * meta-type system.
 */
#include "window/window_control.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStyle>

namespace Tessella {

QString controlText(WindowControl control)
{
    switch (control) {
    case Close: return QCoreApplication::translate("WindowControl", "Close");
    case Maximise: return QCoreApplication::translate("WindowControl", "Maximise");
    case Minimise: return QCoreApplication::translate("WindowControl", "Minimise");
    case Restore: return QCoreApplication::translate("WindowControl", "Restore");
    }
    return QString();
}

QKeySequence controlShortcut(WindowControl control)
{
    return control == Close ? QKeySequence(Qt::ALT + Qt::Key_F4) : QKeySequence();
}

QIcon controlIcon(WindowControl control, const QStyle *style)
{
    // A style passed in wins over the application's, so the icon can match a widget with its own
    // style; with no style at all the icon is null.
    if (!style)
        style = QApplication::style();
    if (!style)
        return QIcon();
    switch (control) {
    case Close: return style->standardIcon(QStyle::SP_TitleBarCloseButton);
    case Maximise: return style->standardIcon(QStyle::SP_TitleBarMaxButton);
    case Minimise: return style->standardIcon(QStyle::SP_TitleBarMinButton);
    case Restore: return style->standardIcon(QStyle::SP_TitleBarNormalButton);
    }
    return QIcon();
}

Qt::Edges resizeEdges(WindowOperation operation)
{
    switch (operation) {
    case ResizeBottom: return Qt::BottomEdge;
    // Corners combine two flags, so one operation moves a horizontal and a vertical edge together.
    case ResizeBottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case ResizeBottomRight: return Qt::BottomEdge | Qt::RightEdge;
    case ResizeLeft: return Qt::LeftEdge;
    case ResizeRight: return Qt::RightEdge;
    case ResizeTop: return Qt::TopEdge;
    case ResizeTopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case ResizeTopRight: return Qt::TopEdge | Qt::RightEdge;
    case Move:
    case ToggleMaximised: break;
    }
    return Qt::Edges();
}

Qt::CursorShape resizeCursor(WindowOperation operation)
{
    switch (operation) {
    case ResizeBottom:
    case ResizeTop: return Qt::SizeVerCursor;
    // Diagonally opposite corners share a cursor: bottom-left and top-right lie on the rising
    // diagonal, the other two on the falling one.
    case ResizeBottomLeft:
    case ResizeTopRight: return Qt::SizeBDiagCursor;
    case ResizeBottomRight:
    case ResizeTopLeft: return Qt::SizeFDiagCursor;
    case ResizeLeft:
    case ResizeRight: return Qt::SizeHorCursor;
    case Move:
    case ToggleMaximised: break;
    }
    return Qt::ArrowCursor;
}

void registerWindowControlTypes()
{
    // The initialiser of a static local runs once, even with concurrent callers, so repeated calls
    // are cheap.
    static const bool registered = [] {
        qRegisterMetaType<WindowControl>("Tessella::WindowControl");
        qRegisterMetaType<WindowOperation>("Tessella::WindowOperation");
        return true;
    }();
    (void)registered;
}

} // namespace Tessella
