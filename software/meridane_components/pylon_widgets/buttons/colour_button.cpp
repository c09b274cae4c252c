/*
 * Holds one colour and derives the tool tip and the painted swatch from it. setColour is the way
 * in: it stores a differing colour, rebuilds the tool tip and schedules a repaint. A click sends
 * the stored colour out.
 */
#include "buttons/colour_button.h"

#include "paint/dpi_scale.h"
#include "paint/swatch_brush.h"

#include <QPainter>

namespace {

QColor shownColour(const RGBData &colour)
{
    if (!colour.hasColour())
        return QColor();
    return QColor(colour.red, colour.green, colour.blue, colour.alpha);
}

} // namespace

ColourButton::ColourButton(QWidget *parent)
    : TranslatableWidget<QPushButton>(parent)
{
    // The static runs the registration once, however many buttons are built; queued connections
    // need the type to be registered.
    static const int registered = qRegisterMetaType<RGBData>("RGBData");
    (void)registered;
    RGBData initial;
    initial.alpha = 255;
    initial.fifth = 128;
    initial.mask = RGBData::kAllSet;
    m_colour.alpha = 0; // differs from the initial colour, so setColour takes it
    setColour(initial);
}

void ColourButton::setColour(const RGBData &colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    retranslate();
    update();
}

void ColourButton::retranslate()
{
    // Without all four colour bits in the mask the tool tip falls back to rgb(0,0,0).
    const QColor c = m_colour.hasColour() ? QColor(m_colour.red, m_colour.green, m_colour.blue) : QColor();
    const QRgb rgb = c.isValid() ? c.rgb() : qRgb(0, 0, 0);
    setToolTip(tr("rgb(%1,%2,%3)").arg(qRed(rgb)).arg(qGreen(rgb)).arg(qBlue(rgb)));
}

void ColourButton::nextCheckState()
{
    // The stock button calls this hook before its own clicked(bool), so the colour arrives first,
    // and before a checkable button toggles.
    emit clicked(m_colour);
    QPushButton::nextCheckState();
}

void ColourButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    // The swatch needs all five mask bits, the tool tip just the lower four: a mask of 0x0F gives
    // a tool tip with the components but no swatch.
    if (!m_colour.isSet())
        return;
    const double m = Pylon::dpiScaled(m_swatchMargin);
    const QRectF swatch(m, m, width() - 2 * m, height() - 2 * m);
    QPainter painter(this);
    if (m_colour.alpha < 255) {
        // The checkerboard goes down first so that the translucent fill blends over it; its brush
        // is released only after use.
        Pylon::SwatchBrush checkerboard = Pylon::makeDefaultSwatchBrush(10);
        painter.fillRect(swatch, checkerboard.brush);
        Pylon::releaseSwatchBrush(checkerboard);
    }
    painter.fillRect(swatch, shownColour(m_colour));
}
