#pragma once

#include "buttons/rgb_data.h"
#include "templates/translatable_widget.h"

#include <QPushButton>

// A push button showing a colour swatch (over a checkerboard when translucent) that reports
// its colour when clicked and shows the components as its tool tip.
class ColourButton : public TranslatableWidget<QPushButton>
{
    Q_OBJECT
public:
    explicit ColourButton(QWidget *parent = nullptr);

    RGBData colour() const { return m_colour; }
    void retranslate() override;

public slots:
    void setColour(const RGBData &colour);

signals:
    void clicked(const RGBData &colour);

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent *event) override;

private:
    RGBData m_colour;
    int m_swatchMargin = 4; // logical pixels
};
