#pragma once

#include "image_scale_edit.h"

#include <QWidget>

class DimensionLabel;
class ImageScaleView;
class ZoomScrollController;

// The image to be measured, framed by how wide and high its visible part is in the show.
// A line measured on the image becomes the scale's image length.
class ImageScaleWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT

public:
    explicit ImageScaleWidget(QWidget *parent = nullptr);

    void setScale(const ShowObjects::BackgroundImageScale &scale);
    ShowObjects::BackgroundImageScale scale() const { return m_scale; }
    void setOneToOne(bool oneToOne);
    void setImageData(const QByteArray &bytes);

    ImageScaleView *view() const { return m_view; }
    DimensionLabel *widthLabel() const { return m_widthLabel; }
    DimensionLabel *heightLabel() const { return m_heightLabel; }

    void retranslate() override;

signals:
    void scaleChanged(ShowObjects::BackgroundImageScale scale);

private:
    void updateDimensions();
    void onScaleSpecified(double pixelDistance);

    ShowObjects::BackgroundImageScale m_scale;
    bool m_oneToOne = false;
    DimensionLabel *m_widthLabel;
    DimensionLabel *m_heightLabel;
    ImageScaleView *m_view;
    ZoomScrollController *m_zoom;
};
