#pragma once

// What the title bar and the resize band ask of the window that manages them.

#include <QIcon>
#include <QKeySequence>
#include <QMetaType>
#include <QString>
#include <Qt>

#include <cstdint>

class QStyle;

namespace Tessella {

enum WindowControl : int {
    Close = 0,
    Maximise = 1,
    Minimise = 2,
    Restore = 3,
};
constexpr int kWindowControlCount = 4;

enum WindowOperation : int32_t {
    Move = 0,
    ResizeBottom = 1,
    ResizeBottomLeft = 2,
    ResizeBottomRight = 3,
    ResizeLeft = 4,
    ResizeRight = 5,
    ResizeTop = 6,
    ResizeTopLeft = 7,
    ResizeTopRight = 8,
    ToggleMaximised = 9,
};

// Translated text (context "WindowControl").
QString controlText(WindowControl control);
// Alt+F4 for Close, none for the others.
QKeySequence controlShortcut(WindowControl control);
// The style's title-bar icon; the application style when none is given.
QIcon controlIcon(WindowControl control, const QStyle *style = nullptr);
// The edges a resize operation moves; none for Move and ToggleMaximised.
Qt::Edges resizeEdges(WindowOperation operation);
// The cursor over the band for a resize operation; Qt::ArrowCursor for the others.
Qt::CursorShape resizeCursor(WindowOperation operation);

// Registers the meta-types; done by the title bar before it first stores a control in an action.
void registerWindowControlTypes();

} // namespace Tessella

Q_DECLARE_METATYPE(Tessella::WindowControl)
Q_DECLARE_METATYPE(Tessella::WindowOperation)
