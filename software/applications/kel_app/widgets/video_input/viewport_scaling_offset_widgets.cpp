#include "widgets/video_input/viewport_scaling_offset_widgets.h"

#include "appengine/video_input/video_input_config_model.h"
#include "widgets/blankable_spinbox.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_app/main/show_values.h"

#include "binding/editor_setters.h"
#include "show_objects/objects/presets/video_capture_properties.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

using namespace VideoInput;
using Model = VideoInputConfigPropertyModel;

namespace {

constexpr int kCommitDelayMs = 600;
constexpr int kMinimumViewport = 25;

QString caption(const char *text)
{
    return QCoreApplication::translate("QWidget", text);
}

QGridLayout *makeViewportGrid(QWidget *owner)
{
    auto *grid = new QGridLayout(owner);
    grid->setContentsMargins(0, 0, 0, 0);
    return grid;
}

ExtendedSpinBox *makeBox(QWidget *owner)
{
    auto *box = new ExtendedSpinBox(owner);
    box->setCommitDelay(kCommitDelayMs);
    return box;
}

void setMaximumQuietly(QSpinBox *box, int maximum)
{
    const QSignalBlocker blocker(box);
    box->setMaximum(std::max(0, maximum));
}

QString aspectText(ScalerAspect aspect)
{
    return ShowObjects::scalerAspectName(int(aspect));
}

} // namespace

// ------------------------------------------------------------------------------ viewport

VideoViewportWidget::VideoViewportWidget(Model *model, QWidget *parent)
    : TranslatableWidget<AbstractPropertyWidget>(parent)
    , m_result(new QLabel(this))
{
    QGridLayout *grid = makeViewportGrid(this);
    const int properties[4] = {Model::ViewportLeft, Model::ViewportRight, Model::ViewportTop, Model::ViewportBottom};
    const QSize max = Platform::maxCaptureSize();
    for (int i = 0; i < 4; ++i) {
        m_captions[i] = new QLabel(this);
        m_boxes[i] = makeBox(this);
        m_boxes[i]->setMinimum(0);
        m_boxes[i]->setMaximum(std::max(0, i < 2 ? max.width() : max.height()));
        grid->addWidget(m_captions[i], i, 0, Qt::AlignLeft);
        grid->addWidget(m_boxes[i], i, 1, Qt::AlignRight);
        const int property = properties[i];
        ExtendedSpinBox *box = m_boxes[i];
        connect(box, &QAbstractSpinBox::editingFinished, this, [this, box, property] { setModelValue(property, box->value()); });
    }
    m_captions[4] = new QLabel(this);
    grid->addWidget(m_captions[4], 4, 0, Qt::AlignLeft);
    grid->addWidget(m_result, 4, 1, Qt::AlignRight);
    setModel(model);
}

QSize VideoViewportWidget::inputSize() const
{
    return model() ? model()->value(Model::InputSize).toSize() : QSize();
}

void VideoViewportWidget::updateMaxima(const QRect &r, const QSize &input)
{
    setMaximumQuietly(leftBox(), r.left() + r.width() - kMinimumViewport);
    setMaximumQuietly(rightBox(), input.width() - r.left() - kMinimumViewport);
    setMaximumQuietly(topBox(), r.top() + r.height() - kMinimumViewport);
    setMaximumQuietly(bottomBox(), input.height() - r.top() - kMinimumViewport);
}

void VideoViewportWidget::onValueChanged(int propertyId, const QVariant &value)
{
    auto show = [&](ExtendedSpinBox *box, const QVariant &shown) {
        const QSignalBlocker blocker(box);
        Pylon::setSpinBoxValue(box, shown);
    };
    const QSize input = inputSize();
    switch (propertyId) {
    case Model::ViewportLeft:
        show(leftBox(), value);
        setMaximumQuietly(rightBox(), input.width() - value.toInt() - kMinimumViewport);
        break;
    case Model::ViewportRight:
        show(rightBox(), value);
        setMaximumQuietly(leftBox(), input.width() - value.toInt() - kMinimumViewport);
        break;
    case Model::ViewportTop:
        show(topBox(), value);
        setMaximumQuietly(bottomBox(), input.height() - value.toInt() - kMinimumViewport);
        break;
    case Model::ViewportBottom:
        show(bottomBox(), value);
        setMaximumQuietly(topBox(), input.height() - value.toInt() - kMinimumViewport);
        break;
    case Model::Viewport: {
        if (!value.isValid()) {
            for (ExtendedSpinBox *box : m_boxes)
                show(box, QVariant());
            break;
        }
        const QRect r = value.toRect();
        updateMaxima(r, input);
        show(leftBox(), r.left());
        show(topBox(), r.top());
        show(rightBox(), input.width() - r.right() - 1);
        show(bottomBox(), input.height() - r.bottom() - 1);
        break;
    }
    case Model::InputSize:
        if (model())
            updateMaxima(model()->value(Model::Viewport).toRect(), value.toSize());
        break;
    case Model::ViewportSize: {
        const QSize size = value.toSize();
        m_result->setText(value.isValid() ? QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()) : QString());
        break;
    }
    default: break;
    }
}

void VideoViewportWidget::retranslate()
{
    const char *texts[5] = {"Left", "Right", "Top", "Bottom", "Result"};
    for (int i = 0; i < 5; ++i)
        m_captions[i]->setText(caption(texts[i]));
}

// ------------------------------------------------------------------------------- scaling

VideoScalingWidget::VideoScalingWidget(Model *model, QWidget *parent)
    : TranslatableWidget<AbstractPropertyWidget>(parent)
    , m_width(makeBox(this))
    , m_height(makeBox(this))
    , m_fullCombo(new QComboBox(this))
    , m_reducedCombo(new QComboBox(this))
    , m_pixels(new QLabel(this))
{
    qRegisterMetaType<ScalerAspect>("ScalerAspect");
    QGridLayout *grid = makeViewportGrid(this);
    for (int i = 0; i < 4; ++i) {
        m_captions[i] = new QLabel(this);
        grid->addWidget(m_captions[i], i, 0, Qt::AlignLeft);
    }
    grid->addWidget(m_width, 0, 1, Qt::AlignRight);
    grid->addWidget(m_height, 1, 1, Qt::AlignRight);
    auto *aspectRow = new QHBoxLayout;
    aspectRow->setContentsMargins(0, 0, 0, 0);
    aspectRow->addWidget(m_fullCombo);
    aspectRow->addWidget(m_reducedCombo);
    grid->addLayout(aspectRow, 2, 1, Qt::AlignRight);
    grid->addWidget(m_pixels, 3, 1, Qt::AlignRight);
    m_full = addRetranslationEntry(EnumCombo<ScalerAspect>::create(
        m_fullCombo, {Unlocked, LockedToViewport, Content4x3, Content16x9}, &aspectText));
    m_reduced = addRetranslationEntry(EnumCombo<ScalerAspect>::create(m_reducedCombo, {Unlocked, LockedToViewport}, &aspectText));
    m_reducedCombo->hide();
    connect(m_width, &QAbstractSpinBox::editingFinished, this, [this] { setModelValue(Model::ScaledWidth, m_width->value()); });
    connect(m_height, &QAbstractSpinBox::editingFinished, this,
            [this] { setModelValue(Model::ScaledHeight, m_height->value()); });
    for (QComboBox *combo : {m_fullCombo, m_reducedCombo}) {
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, combo](int index) {
            const QVariant data = combo->itemData(index);
            setModelValue(Model::ScalerAspectId, data.isValid() ? int(data.value<ScalerAspect>()) : 0);
        });
    }
    setModel(model);
}

void VideoScalingWidget::updateRanges()
{
    if (!model())
        return;
    const QSize input = model()->value(Model::InputSize).toSize();
    const QRect viewport = model()->value(Model::Viewport).toRect();
    const int64_t w = viewport.width();
    const int64_t h = viewport.height();
    int64_t limit = h;
    if (w != 0 && input.height() != 0) {
        const int aspect = model()->value(Model::ScalerAspectId).toInt();
        if (aspect == Content4x3 || aspect == Content16x9) {
            const int64_t g = aspect == Content4x3 ? (3 * w + 2) / 4 : (9 * w + 8) / 16;
            const int64_t fitted = (g * h + w / 2) / w;
            limit = (input.width() * fitted + input.height() / 2) / input.height();
        }
    }
    const QSignalBlocker widthBlocker(m_width);
    const QSignalBlocker heightBlocker(m_height);
    m_width->setRange(int((w + 7) / 8), int(std::max<int64_t>(w, 0)));
    m_height->setRange(int((h + 7) / 8), int(std::max<int64_t>(std::min(h, limit), 0)));
}

void VideoScalingWidget::onValueChanged(int propertyId, const QVariant &value)
{
    auto show = [](ExtendedSpinBox *box, const QVariant &shown) {
        const QSignalBlocker blocker(box);
        Pylon::setSpinBoxValue(box, shown);
    };
    switch (propertyId) {
    case Model::InputSize:
    case Model::Viewport: updateRanges(); break;
    case Model::ScalerAspectId: {
        const QSignalBlocker full(m_fullCombo);
        const QSignalBlocker reduced(m_reducedCombo);
        if (!value.isValid()) {
            m_fullCombo->setCurrentIndex(-1);
            m_reducedCombo->setCurrentIndex(-1);
            break;
        }
        m_full->setValue(ScalerAspect(value.toInt()));
        m_reduced->setValue(ScalerAspect(value.toInt()));
        updateRanges();
        break;
    }
    case Model::ScaledWidth: show(m_width, value); break;
    case Model::ScaledHeight: show(m_height, value); break;
    case Model::ScaledSize:
        show(m_width, value.isValid() ? QVariant(value.toSize().width()) : QVariant());
        show(m_height, value.isValid() ? QVariant(value.toSize().height()) : QVariant());
        break;
    case Model::ActivePixels: m_pixels->setText(value.isValid() ? QString::number(value.toUInt()) : QString()); break;
    default: break;
    }
}

void VideoScalingWidget::onFlagsChanged(int propertyId, AbstractPropertyModel::Flags flags)
{
    if (propertyId != Model::ScalerAspectId)
        return;
    const bool limited = flags & AbstractPropertyModel::Limited;
    m_reducedCombo->setVisible(limited);
    m_fullCombo->setVisible(!limited);
}

void VideoScalingWidget::retranslate()
{
    const char *texts[4] = {"Width", "Height", "Aspect Ratio", "Active Pixels"};
    for (int i = 0; i < 4; ++i)
        m_captions[i]->setText(caption(texts[i]));
}

// -------------------------------------------------------------------------------- offset

VideoOffsetWidget::VideoOffsetWidget(Model *model, QWidget *parent)
    : TranslatableWidget<AbstractPropertyWidget>(parent)
    , m_x(makeBox(this))
    , m_y(makeBox(this))
{
    QGridLayout *grid = makeViewportGrid(this);
    for (int i = 0; i < 2; ++i) {
        m_captions[i] = new QLabel(this);
        grid->addWidget(m_captions[i], i, 0, Qt::AlignLeft);
    }
    grid->addWidget(m_x, 0, 1, Qt::AlignRight);
    grid->addWidget(m_y, 1, 1, Qt::AlignRight);
    const QSize capture = Platform::maxCaptureSize().expandedTo(QSize(0, 0));
    QSize workspace = ShowValues::currentCanvasSize();
    if (!workspace.isValid())
        workspace = Platform::maxWorkspaceSize().expandedTo(QSize(0, 0));
    m_x->setRange(-capture.width(), workspace.width());
    m_y->setRange(-capture.height(), workspace.height());
    connect(m_x, &QAbstractSpinBox::editingFinished, this, [this] { setModelValue(Model::OffsetX, m_x->value()); });
    connect(m_y, &QAbstractSpinBox::editingFinished, this, [this] { setModelValue(Model::OffsetY, m_y->value()); });
    setModel(model);
}

void VideoOffsetWidget::onValueChanged(int propertyId, const QVariant &value)
{
    auto show = [](ExtendedSpinBox *box, const QVariant &shown) {
        const QSignalBlocker blocker(box);
        Pylon::setSpinBoxValue(box, shown);
    };
    switch (propertyId) {
    case Model::ScaledSize: {
        const QSize scaled = value.toSize();
        const QSignalBlocker xBlocker(m_x);
        const QSignalBlocker yBlocker(m_y);
        m_x->setMinimum(-std::max(0, scaled.width()));
        m_y->setMinimum(-std::max(0, scaled.height()));
        break;
    }
    case Model::OffsetX: show(m_x, value); break;
    case Model::OffsetY: show(m_y, value); break;
    case Model::Offset:
        show(m_x, value.isValid() ? QVariant(value.toPoint().x()) : QVariant());
        show(m_y, value.isValid() ? QVariant(value.toPoint().y()) : QVariant());
        break;
    default: break;
    }
}

void VideoOffsetWidget::retranslate()
{
    m_captions[0]->setText(caption("X Offset"));
    m_captions[1]->setText(caption("Y Offset"));
}
