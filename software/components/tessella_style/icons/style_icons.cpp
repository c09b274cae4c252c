/*
 * Makes icons from paths, serves the style's own set from a table filled on the first valid
 * request, and renders an icon for the window its widget is in.
 */
#include "icons/style_icons.h"

#include "icons/style_icon_engine.h"

#include <QPixmapCache>
#include <QWidget>
#include <QWindow>

#include <array>

namespace Tessella {

QIcon loadIcon(const QString &path)
{
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        return QIcon(new StyleIconEngine(path));
    return QIcon(path);
}

QIcon styleIcon(int icon)
{
    // The files stand in the order of the StyleIcon enumerators, so the two must change together.
    // With 14 files, 13 is the last valid index; 14 or -1 gives a null icon.
    static const char *const files[] = {
        "arrow_down.svg", "arrow_left.svg", "arrow_right.svg", "arrow_up.svg", "edit_clear.svg",
        "expand_down.svg", "expand_left.svg", "expand_right.svg", "expand_up.svg",
        "win_window_close.svg", "win_window_maximise.svg", "win_window_minimise.svg",
        "win_window_restore.svg", "message_critical.svg"};
    constexpr int count = int(sizeof files / sizeof files[0]);
    if (icon < 0 || icon >= count)
        return QIcon();
    static const std::array<QIcon, count> icons = [] {
        std::array<QIcon, count> made;
        for (int i = 0; i < count; ++i)
            made[size_t(i)] = loadIcon(QStringLiteral("tessella:/tessella_style/icons/") + QLatin1String(files[i]));
        return made;
    }();
    return icons[size_t(icon)];
}

QPixmap iconPixmap(const QIcon &icon, const QWidget *widget, const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    QWindow *window = nullptr;
    if (widget) {
        window = widget->window()->windowHandle();
        // A top-level widget has no window handle before its native window is created, so the
        // nearest native ancestor is tried next.
        if (!window) {
            if (const QWidget *native = widget->nativeParentWidget())
                window = native->windowHandle();
        }
    }
    return icon.pixmap(window, size, mode, state);
}

void clearIconCaches()
{
    // QPixmapCache is shared by the whole application, so pixmaps stored there by other code go
    // too.
    QPixmapCache::clear();
    dropIconRenderers();
}

} // namespace Tessella
