/*
 * Edits an image scale as two lengths: a size in the real world and the size it has on the image.
 * m_scale holds both, the first in millimetres; one-to-one mode changes only how that one is shown
 * and typed. Typed values go from the spin boxes into m_scale and out through scaleChanged, while
 * setScale() goes the other way and writes the boxes with their signals blocked.
 */
#include "image_scale_edit.h"
#include "input/clamping_spin_box.h"

#include "icon_registry.h"

#include <QDoubleSpinBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {
constexpr int kLockClosedIcon = 63;
constexpr int kLockOpenIcon = 134;
// One-to-one shows count 8 mm to a pixel.
constexpr double kMmPerOneToOnePixel = 8.0;

double verticalCentre(const QWidget *widget)
{
    // Geometry is relative to the parent, so for the editor's direct children the result is
    // already in its painting coordinates.
    const QRect g = widget->geometry();
    return g.y() + g.height() / 2.0;
}
} // namespace

ImageScaleEdit::ImageScaleEdit(QWidget *parent)
    : TranslatableWidget<QWidget>(parent)
    , m_realWorldLabel(new QLabel(this))
    , m_realWorldBox(new ClampingDoubleSpinBox(this))
    , m_imageLabel(new QLabel(this))
    , m_imageBox(new ClampingDoubleSpinBox(this))
    , m_lockButton(new QToolButton(this))
{
    // The limits apply to the unit on show: in one-to-one mode, 0.01 to 10000 pixels stand for
    // 0.08 to 80000 mm.
    m_realWorldBox->setRange(0.01, 10000.0);
    m_realWorldBox->setDecimals(2);
    connect(m_realWorldBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &ImageScaleEdit::onRealWorldChanged);

    m_imageBox->setRange(0.01, 2000.0);
    m_imageBox->setDecimals(2);
    m_imageBox->setSuffix(QStringLiteral("px"));
    connect(m_imageBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &ImageScaleEdit::onImageChanged);

    m_lockButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The lock state lives in m_locked; the button only displays it, so it has no checked state to
    // keep in step.
    m_lockButton->setCheckable(false);
    m_lockButton->setAutoRaise(true);
    connect(m_lockButton, &QToolButton::clicked, this, [this] {
        m_locked = !m_locked;
        showLockState();
    });

    auto *grid = new QGridLayout(this);
    // The style's vertical margins are kept and only the horizontal ones are dropped.
    const QMargins kept = grid->contentsMargins();
    grid->setContentsMargins(0, kept.top(), 0, kept.bottom());
    grid->addWidget(m_realWorldLabel, 0, 0);
    grid->addWidget(m_realWorldBox, 0, 1, Qt::AlignRight);
    auto *imageRow = new QHBoxLayout;
    imageRow->addWidget(m_lockButton);
    imageRow->addWidget(m_imageBox);
    grid->addWidget(m_imageLabel, 1, 0);
    grid->addLayout(imageRow, 1, 1, Qt::AlignRight);
    // The brackets are drawn in the side margins.
    setContentsMargins(9, 0, 9, 0);
    setTabOrder(m_realWorldBox, m_lockButton);
    setTabOrder(m_lockButton, m_imageBox);

    // The brackets end at these four children, so the editor must repaint whenever one of them
    // moves or changes size.
    for (QWidget *watched : {static_cast<QWidget *>(m_realWorldLabel), static_cast<QWidget *>(m_imageLabel),
                             static_cast<QWidget *>(m_realWorldBox), static_cast<QWidget *>(m_imageBox)})
        watched->installEventFilter(this);

    writeSpinBoxes();
    showLockState();
    m_realWorldBox->setSuffix(m_oneToOne ? QStringLiteral("px") : QStringLiteral("mm"));
}

void ImageScaleEdit::setScale(const ShowObjects::BackgroundImageScale &scale)
{
    // Stops the loop when a listener answers scaleChanged by setting the same scale again.
    if (scale == m_scale)
        return;
    m_scale = scale;
    writeSpinBoxes();
    emit scaleChanged(m_scale);
}

void ImageScaleEdit::setOneToOne(bool oneToOne)
{
    if (oneToOne == m_oneToOne)
        return;
    m_oneToOne = oneToOne;
    // The stored millimetres do not change here, only their display, so no scaleChanged is sent.
    m_realWorldBox->setSuffix(m_oneToOne ? QStringLiteral("px") : QStringLiteral("mm"));
    writeSpinBoxes();
}

void ImageScaleEdit::writeSpinBoxes()
{
    // Unblocked, the boxes would write their rounded values back into m_scale: 0.5 mm in
    // one-to-one mode is 0.0625 px, shown as 0.06, and would return as 0.48 mm.
    const QSignalBlocker realWorldBlocker(m_realWorldBox);
    const QSignalBlocker imageBlocker(m_imageBox);
    m_realWorldBox->setValue(m_oneToOne ? m_scale.showSize / kMmPerOneToOnePixel : m_scale.showSize);
    m_imageBox->setValue(m_scale.imageSize);
}

void ImageScaleEdit::onRealWorldChanged(double value)
{
    // Reverses the division in writeSpinBoxes(): 2.5 px typed in one-to-one mode is stored as 20
    // mm.
    m_scale.showSize = m_oneToOne ? value * kMmPerOneToOnePixel : value;
    emit scaleChanged(m_scale);
}

void ImageScaleEdit::onImageChanged(double value)
{
    m_scale.imageSize = value;
    emit scaleChanged(m_scale);
}

void ImageScaleEdit::showLockState()
{
    m_lockButton->setIcon(Icons::icon(m_locked ? kLockClosedIcon : kLockOpenIcon));
    // The lock stops typing only; setScale() still updates the disabled box.
    m_imageBox->setEnabled(!m_locked);
    m_lockButton->setToolTip(m_locked ? tr("Unlock manual image size control") : tr("Lock manual image size control"));
}

void ImageScaleEdit::retranslate()
{
    m_realWorldLabel->setText(tr("Size (Real World):"));
    m_imageLabel->setText(tr("Size (On Image):"));
    // Called for the tooltip, which must be set again in the new language.
    showLockState();
}

bool ImageScaleEdit::eventFilter(QObject *watched, QEvent *event)
{
    // Only requests a repaint; the event itself still goes on to the base class.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        update();
    return TranslatableWidget<QWidget>::eventFilter(watched, event);
}

void ImageScaleEdit::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Current, foregroundRole()), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    const double a = verticalCentre(m_realWorldLabel);
    const double b = verticalCentre(m_imageLabel);
    // With antialiasing, a pen one pixel wide centred on a half coordinate fills exactly one pixel
    // column, which keeps the vertical stroke sharp. The 4.5 pixel arms fit inside the side margin
    // of 9.
    const QPointF left[] = {{4.5, a}, {0.5, a}, {0.5, b}, {4.5, b}};
    painter.drawPolyline(left, 4);
    const double w = width();
    const double c = verticalCentre(m_realWorldBox);
    const double d = verticalCentre(m_imageBox);
    // The mirror image of the left bracket, measured from the right edge and joining the two spin
    // boxes.
    const QPointF right[] = {{w - 4.5, c}, {w - 0.5, c}, {w - 0.5, d}, {w - 4.5, d}};
    painter.drawPolyline(right, 4);
}
