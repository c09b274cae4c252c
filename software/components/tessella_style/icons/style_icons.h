#pragma once

// How the program makes icons from resource paths, and the style's own small icon set.

#include <QIcon>

class QWidget;

namespace Tessella {

enum StyleIcon {
    ArrowDown, ArrowLeft, ArrowRight, ArrowUp, EditClear, ExpandDown, ExpandLeft, ExpandRight,
    ExpandUp, WindowClose, WindowMaximise, WindowMinimise, WindowRestore, MessageCritical
};

// SVG paths (any case of the suffix) get the style's fading engine; others a plain icon.
QIcon loadIcon(const QString &path);
QIcon styleIcon(int icon);

// The icon rendered for the device pixel ratio of the window the widget shows in.
QPixmap iconPixmap(const QIcon &icon, const QWidget *widget, const QSize &size,
                   QIcon::Mode mode = QIcon::Normal, QIcon::State state = QIcon::Off);

// Drops every cached rendering; done before a theme's search paths are installed.
void clearIconCaches();

} // namespace Tessella
