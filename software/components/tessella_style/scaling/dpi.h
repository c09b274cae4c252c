#pragma once

// The look is designed at 96 DPI; every length of the style goes through these functions so
// that it follows the DPI of the device being painted.

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

class QGuiApplication;
class QScreen;
class QStyleOption;
class QWidget;
class QWindow;

namespace Tessella {

constexpr double ReferenceDpi = 96.0;
constexpr double PointsPerInch = 72.0;

// Before the application object exists: fractional scale factors used as they are.
void setHighDpiAttributes();

double dpi(const QStyleOption *option, const QWidget *widget);
double optionDpi(const QStyleOption *option);

inline double dpiScaled(double value, double dpi) { return value * (dpi / ReferenceDpi); }
double dpiScaled(double value, const QStyleOption *option, const QWidget *widget);
QMarginsF dpiScaledMargins(const QMarginsF &margins, double dpi);
QMarginsF dpiScaledMargins(const QMarginsF &margins, const QStyleOption *option, const QWidget *widget);
QSizeF dpiScaledSize(const QSizeF &size, const QStyleOption *option, const QWidget *widget);

double pixelsToPoints(double pixels, double dpi = ReferenceDpi);

QRectF logicalRect(const QRectF &deviceRect, const QScreen *screen);
QRectF deviceRect(const QRectF &logicalRect, const QScreen *screen);
QRect nativeScreenGeometry(const QScreen *screen);
QSize nativeScreenSize(const QScreen *screen);

// A DPI change of a screen is re-announced to the windows on it, so their widgets recompute
// fonts, metrics and icons as if they had moved to another screen.
void watchScreens(QGuiApplication *application);
void installScreenChangeHandler(QScreen *screen);
void emitScreenChanged(QWindow *window, QScreen *screen);

} // namespace Tessella
