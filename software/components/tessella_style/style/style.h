#pragma once

// The program's one application-wide style: a flat look over QCommonStyle whose colours come
// from a theme palette (QPalette plus the user roles) and whose lengths are pixels at 96 DPI.

#include "palette/palette.h"

#include <QCommonStyle>
#include <QPointer>
#include <QWidget>

class QLineEdit;

namespace Tessella {

class StyleInputFocusHelper;

// Widget property holding a widget's own user palette.
constexpr char kUserPaletteProperty[] = "tsl_user_palette";

class Style : public QCommonStyle
{
    Q_OBJECT
public:
    explicit Style(Palette palette);
    ~Style() override;

    const Palette &palette() const { return m_palette; }

    // The text input that currently shows the focused-input colours (none when no editable
    // input has focus).
    QWidget *focusedInput() const;

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void polish(QPalette &palette) override;
    void polish(QWidget *widget) override;
    void unpolish(QWidget *widget) override;
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette,
                      bool enabled, const QString &text,
                      QPalette::ColorRole textRole = QPalette::NoRole) const override;
    QPalette standardPalette() const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option,
                         const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                         SubControl subControl, const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                           const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap &pixmap,
                                const QStyleOption *option) const override;

private:
    void setFocusedInput(QWidget *input);
    void polishWindow(QWidget *widget);
    void updateMessageBoxSpacer(QWidget *messageBox) const;
    QSize contentsSize(ContentsType type, const QStyleOption *option, const QSize &contents,
                       const QWidget *widget) const;
    QRect elementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const;

    Palette m_palette;
    StyleInputFocusHelper *m_focusHelper; // recolours the focused input; a child of the style
};

// The text-input part of a widget that the focus colours apply to, or none.
QWidget *textInputPart(QWidget *widget);

// A line edit at least `count` advances of "x" wide; a negative count clears the minimum.
void setDisplayCharCount(QLineEdit *lineEdit, int count);

} // namespace Tessella
