/*
 * Finds the DPI that applies to a widget, a style option or the primary screen, and scales lengths
 * designed at 96 DPI by it. It also converts rectangles between device-independent and native
 * pixels, and passes a screen's DPI change on to the windows shown on it. watchScreens ties the
 * last part to present and future screens.
 */
#include "scaling/dpi.h"

#include "platform/x_screen_pixels.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleOption>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdlib>

namespace Tessella {

namespace {
constexpr char ScreenMarker[] = "tsl_screen_change_handler";
}

void setHighDpiAttributes()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

double optionDpi(const QStyleOption *option)
{
    // styleObject is a QObject, but a widget is a paint device as well, so the cross cast finds
    // it. Other objects, or none, fall back to the DPI of the option's font. The option itself
    // must not be null.
    if (auto *device = dynamic_cast<QPaintDevice *>(option->styleObject))
        return device->logicalDpiY();
    return option->fontMetrics.fontDpi();
}

double dpi(const QStyleOption *option, const QWidget *widget)
{
    // The most specific source wins: the widget, then the option, then the primary screen. With Qt
    // fixed at 96 DPI, or without a screen, the reference value leaves lengths unscaled.
    if (widget)
        return widget->logicalDpiY();
    if (option)
        return optionDpi(option);
    if (!QCoreApplication::testAttribute(Qt::AA_Use96Dpi)) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            return screen->logicalDotsPerInchY();
    }
    return ReferenceDpi;
}

double dpiScaled(double value, const QStyleOption *option, const QWidget *widget)
{
    return dpiScaled(value, dpi(option, widget));
}

QMarginsF dpiScaledMargins(const QMarginsF &margins, double dpi)
{
    // At 120 DPI the factor is 1.25, so a margin of 8 becomes 10.
    const double f = dpi / ReferenceDpi;
    return QMarginsF(margins.left() * f, margins.top() * f, margins.right() * f, margins.bottom() * f);
}

QMarginsF dpiScaledMargins(const QMarginsF &margins, const QStyleOption *option, const QWidget *widget)
{
    return dpiScaledMargins(margins, dpi(option, widget));
}

QSizeF dpiScaledSize(const QSizeF &size, const QStyleOption *option, const QWidget *widget)
{
    const double d = dpi(option, widget);
    return QSizeF(dpiScaled(size.width(), d), dpiScaled(size.height(), d));
}

double pixelsToPoints(double pixels, double dpi)
{
    // 16 pixels at 96 DPI are 16 * 72 / 96 = 12 points.
    return pixels * PointsPerInch / dpi;
}

QRectF logicalRect(const QRectF &rect, const QScreen *screen)
{
    const double r = screen->devicePixelRatio();
    return QRectF(rect.topLeft() / r, rect.size() / r);
}

QRectF deviceRect(const QRectF &rect, const QScreen *screen)
{
    const double r = screen->devicePixelRatio();
    return QRectF(rect.topLeft() * r, rect.size() * r);
}

// Qt's size of a scaled screen is whole in device-independent pixels; times a scale that is
// not whole it can be a pixel off. A screen that covers its X screen alone (no monitors side
// by side) takes the X screen's size as the server gives it; elsewhere Qt's size is scaled.
QRect nativeScreenGeometry(const QScreen *screen)
{
    const QRect scaled = deviceRect(QRectF(screen->geometry()), screen).toRect();
    // virtualSiblings() includes the screen itself, so a size of 1 means it stands alone.
    if (screen->virtualSiblings().size() != 1 || !scaled.topLeft().isNull())
        return scaled;
    const QSize server = xScreenPixelSize();
    // Held by Qt as 911 units at scale 1.5, a width scales to 1366.5 and rounds to 1367. The
    // server's 1366 is within the slack of 2 and is taken; a larger gap keeps the scaled size.
    const int slack = int(std::ceil(screen->devicePixelRatio()));
    if (server.isValid() && std::abs(server.width() - scaled.width()) <= slack
        && std::abs(server.height() - scaled.height()) <= slack)
        return QRect(QPoint(0, 0), server);
    return scaled;
}

QSize nativeScreenSize(const QScreen *screen)
{
    return nativeScreenGeometry(screen).size();
}

void emitScreenChanged(QWindow *window, QScreen *screen)
{
    emit window->screenChanged(screen);
    // Child windows have their own listeners to the signal, so each is told in turn, down the
    // whole tree.
    for (QObject *child : window->children()) {
        if (auto *childWindow = qobject_cast<QWindow *>(child))
            emitScreenChanged(childWindow, screen);
    }
}

void installScreenChangeHandler(QScreen *screen)
{
    // A second handler would announce each DPI change twice.
    if (screen->property(ScreenMarker).toBool())
        return;
    screen->setProperty(ScreenMarker, true);
    // Queued, so the windows are told from the event loop, once the direct listeners of the DPI
    // change have run.
    QObject::connect(
        screen, &QScreen::logicalDotsPerInchChanged, screen,
        [screen] {
            for (QWindow *window : QGuiApplication::topLevelWindows()) {
                if (window->screen() == screen)
                    emitScreenChanged(window, screen);
            }
        },
        Qt::QueuedConnection);
}

void watchScreens(QGuiApplication *application)
{
    watchXScreenSize();
    for (QScreen *screen : QGuiApplication::screens())
        installScreenChangeHandler(screen);
    QObject::connect(application, &QGuiApplication::screenAdded, application, &installScreenChangeHandler);
}

} // namespace Tessella
