#pragma once

// Painting and measuring helpers shared by the style's own source files.

#include <QBrush>
#include <QRectF>
#include <QStyle>

class QPainter;
class QStyleOption;
class QWidget;

namespace Tessella {

// A frame option's line width (0 when flat), else the default frame width.
double frameWidthOf(const QStyle *style, const QStyleOption *option, const QWidget *widget);

enum class FrameKind {
    None, Plain, Rounded, Button, TextField, CheckIndicator, Window, Menu, ScrollGroove,
    ScrollSlider, Tab, ToolTip
};

void drawFrame(FrameKind kind, const QStyleOption *option, QPainter *painter, const QWidget *widget,
               const QStyle *style);

enum class ArrowDirection { None = 0, Up = 1, Down = 2, Left = 3, Right = 4 };

void drawArrow(ArrowDirection direction, const QStyleOption *option, QPainter *painter, int sizeClass,
               const QBrush &brush, const QWidget *widget);
void drawStyleArrow(ArrowDirection direction, const QStyleOption *option, QPainter *painter,
                    int sizeClass, const QWidget *widget, const QStyle *style);

// Arrows and menu marks at rest use the dimmer Inactive colours.
QPalette::ColorGroup iconColourGroup(const QStyleOption *option);

void drawButtonText(const QString &text, const QStyleOption *option, QPainter *painter,
                    const QRect &rect, int flags, const QWidget *widget, const QStyle *style);

QIcon::Mode iconMode(const QStyleOption *option);

} // namespace Tessella
