/*
 * Frames the picture view with the width and height that its viewport covers in the show. The
 * scale arrives through setScale or from a line measured in the view; both ways store it, refresh
 * the labels and then emit, and an equal value ends the call early, so connected objects do not
 * echo each other. Zooming and resizing lead to updateDimensions as well.
 */
#include "image_scale_widget.h"

#include "dimension_label.h"
#include "image_scale_view.h"
#include "widgets/zoom_scroll_controller.h"

#include <QGridLayout>

namespace {
// A show length of 800 mm therefore reads as 100.00px in a one-to-one show.
constexpr double kWidgetMmPerOneToOnePixel = 8.0;
// Seven steps of 2x in and out from the first picture scale.
constexpr int kZoomSteps = 14;
constexpr int kZoomStart = 7;
} // namespace

ImageScaleWidget::ImageScaleWidget(QWidget *parent)
    : TranslatableWidget<QWidget>(parent)
    , m_widthLabel(new DimensionLabel(this))
    , m_heightLabel(new DimensionLabel(this))
    , m_view(new ImageScaleView(this))
    , m_zoom(new ZoomScrollController(kZoomSteps, kZoomStart, this))
{
    m_heightLabel->setOrientation(Qt::Vertical);
    m_widthLabel->setOrientation(Qt::Horizontal);
    connect(m_view, &ImageScaleView::scaleSpecified, this, &ImageScaleWidget::onScaleSpecified);
    connect(m_view, &ImageScaleView::visibleRectChanged, this, &ImageScaleWidget::updateDimensions);
    m_zoom->setView(m_view);

    auto *grid = new QGridLayout(this);
    grid->addWidget(m_widthLabel, 0, 1);
    grid->addWidget(m_heightLabel, 1, 0);
    grid->addWidget(m_view, 1, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    grid->setVerticalSpacing(0);
    updateDimensions();
}

void ImageScaleWidget::setScale(const ShowObjects::BackgroundImageScale &scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    updateDimensions();
    emit scaleChanged(m_scale);
}

void ImageScaleWidget::setOneToOne(bool oneToOne)
{
    if (oneToOne == m_oneToOne)
        return;
    m_oneToOne = oneToOne;
    updateDimensions();
}

void ImageScaleWidget::setImageData(const QByteArray &bytes)
{
    m_view->setImageData(bytes);
}

void ImageScaleWidget::onScaleSpecified(double pixelDistance)
{
    if (pixelDistance == m_scale.imageSize)
        return;
    m_scale.imageSize = pixelDistance;
    updateDimensions();
    emit scaleChanged(m_scale);
}

// A show length of 100 over an image length of 250 gives 0.4 per image pixel, so a viewport
// covering 300 image pixels reads 120.00mm. The stored scale stays in millimetres; one-to-one
// affects just what is displayed.
void ImageScaleWidget::updateDimensions()
{
    const double length = m_oneToOne ? m_scale.showSize / kWidgetMmPerOneToOnePixel : m_scale.showSize;
    // This is the whole viewport in scene units, including empty space around a picture smaller
    // than the view.
    const QRectF visible = m_view->mapToScene(m_view->viewport()->rect()).boundingRect();
    const double perImagePixel = length / m_scale.imageSize;
    m_widthLabel->setValue(perImagePixel * visible.width());
    m_heightLabel->setValue(perImagePixel * visible.height());
    const QString unit = m_oneToOne ? QStringLiteral("px") : QStringLiteral("mm");
    m_widthLabel->setUnit(unit);
    m_heightLabel->setUnit(unit);
    m_view->setLengthText(QString::number(length, 'f', 2) + unit);
}

void ImageScaleWidget::retranslate()
{
    m_widthLabel->setText(tr("Visible width") + QStringLiteral(": "));
    m_heightLabel->setText(tr("Visible height") + QStringLiteral(": "));
}
