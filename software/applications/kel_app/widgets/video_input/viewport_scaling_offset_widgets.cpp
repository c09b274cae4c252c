/*
 * Lets the operator edit the viewport margins, the scaled size with its aspect mode, and the
 * picture's offset through spin boxes and combos bound to one property model. An edit travels from
 * a box's editingFinished or a combo's index change through setModelValue into the model. What the
 * model announces comes back through onValueChanged, which reads the related areas from the model
 * again and sets limits and values together. These updates block the boxes' and combos' signals,
 * so that showing a value is not taken for a new edit. The constructors build their children first
 * and call setModel last, because the handlers use those children.
 */
#include "widgets/video_input/viewport_scaling_offset_widgets.h"

#include "appengine/video_input/video_input_config_model.h"
#include "widgets/blankable_spinbox.h"
#include "kel_app/archive_commands/pending_edits.h"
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
// The margin boxes' properties, in the boxes' order.
constexpr int kMarginProperties[4] = {Model::ViewportLeft, Model::ViewportRight, Model::ViewportTop,
                                      Model::ViewportBottom};

// Captions are looked up in the QWidget translation context, not in one named after the widget's
// class, so a new caption needs its entry there. Without an entry the English text passed in is
// shown.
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

// The spin boxes of all three widgets come from here, so they share one delay and one way of
// landing before or after other editors' pending edits. The owner becomes the Qt parent and
// deletes the box.
ExtendedSpinBox *makeBox(QWidget *owner)
{
    auto *box = new ExtendedSpinBox(owner);
    box->setCommitDelay(kCommitDelayMs);
    // A value typed and not yet finished by the delay lands before anything else moves the show.
    PendingEdits::registerFor(box, [box] { return box->commitHeldEdit(); });
    // What another editor holds was made before the value typed here: it lands first, as its
    // own step, before this box holds anything that its landing could write over or overtake.
    QObject::connect(box, &ExtendedSpinBox::heldEditStarting, box, [box] { PendingEdits::commitAllBut(box); });
    return box;
}

// The range an edit may ask for, widened to hold the model's value: a stored value outside it
// (a show made for a larger input) is shown as it is, never as the nearest bound.
void showInRange(QSpinBox *box, const QVariant &value, int minimum, int maximum)
{
    // A new range can clamp the old value and a new value changes it again; with signals blocked,
    // neither reaches a listener as if the operator had typed it.
    const QSignalBlocker blocker(box);
    bool known = false;
    // toInt reports failure for an invalid variant and for one that holds no number. Both count as
    // unknown: the limits stay as asked and the box is emptied.
    const int shown = value.toInt(&known);
    known = known && value.isValid();
    if (known) {
        // With limits 0 to 875 and a stored 900 the range becomes 0 to 900; a stored -5 would
        // lower the minimum instead.
        minimum = std::min(minimum, shown);
        maximum = std::max(maximum, shown);
    }
    // The range goes in before the value, since a value set under the old range could be clamped.
    // A maximum below the minimum is raised to it, which leaves one legal value.
    box->setRange(minimum, std::max(minimum, maximum));
    Pylon::setSpinBoxValue(box, known ? QVariant(shown) : QVariant());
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
    , m_fit(new QLabel(this))
{
    QGridLayout *grid = makeViewportGrid(this);
    const QSize max = Platform::maxCaptureSize();
    for (int i = 0; i < 4; ++i) {
        m_captions[i] = new QLabel(this);
        m_boxes[i] = makeBox(this);
        m_boxes[i]->setMinimum(0);
        // Boxes 0 and 1 cut from the width, 2 and 3 from the height. This is a provisional range,
        // replaced by showMargins once a viewport is known; an invalid capture size of -1 counts
        // as 0.
        m_boxes[i]->setMaximum(std::max(0, i < 2 ? max.width() : max.height()));
        grid->addWidget(m_captions[i], i, 0, Qt::AlignLeft);
        grid->addWidget(m_boxes[i], i, 1, Qt::AlignRight);
        const int property = kMarginProperties[i];
        ExtendedSpinBox *box = m_boxes[i];
        // The lambda copies box and property, so each connection keeps the pair of its own loop
        // pass.
        connect(box, &QAbstractSpinBox::editingFinished, this, [this, box, property] { setModelValue(property, box->value()); });
    }
    m_captions[4] = new QLabel(this);
    grid->addWidget(m_captions[4], 4, 0, Qt::AlignLeft);
    grid->addWidget(m_result, 4, 1, Qt::AlignRight);
    m_fit->setObjectName(QStringLiteral("captureAreaFit"));
    m_fit->setTextFormat(Qt::PlainText);
    m_fit->setWordWrap(true);
    m_fit->hide();
    grid->addWidget(m_fit, 5, 0, 1, 2);
    setModel(model);
}

QSize VideoViewportWidget::inputSize() const
{
    return model() ? model()->value(Model::InputSize).toSize() : QSize();
}

// The four margins of the viewport r (inclusive right and bottom edges) on the input, each box
// limited so that the viewport keeps 25 input pixels in each direction.
void VideoViewportWidget::showMargins(const QRect &r, const QSize &input)
{
    const auto limit = [](int maximum) { return std::max(0, maximum); };
    // The opposite edge stays where it is while one margin moves. A viewport with left 100 and
    // width 800 lets the left margin grow to 100 + 800 - 25 = 875, which leaves 25 pixels.
    showInRange(leftBox(), r.left(), 0, limit(r.left() + r.width() - kMinimumViewport));
    // QRect's right() is left + width - 1, hence the extra 1. On a 1920 wide input the same
    // viewport has right() 899, so the right margin is 1020 and may grow to 1920 - 100 - 25 =
    // 1795.
    showInRange(rightBox(), input.width() - r.right() - 1, 0, limit(input.width() - r.left() - kMinimumViewport));
    showInRange(topBox(), r.top(), 0, limit(r.top() + r.height() - kMinimumViewport));
    showInRange(bottomBox(), input.height() - r.bottom() - 1, 0, limit(input.height() - r.top() - kMinimumViewport));
}

// Takes the fit as an argument so that both a model announcement and retranslate can use it. No
// model, an invalid fit or an empty text all end with the label hidden.
void VideoViewportWidget::showFit(const QVariant &fit)
{
    QString text;
    if (model() && fit.isValid()) {
        const bool screen = model()->value(Model::Source).toInt() == ShowObjects::CaptureSource_SCREEN;
        text = captureAreaFitText(fit.toInt(), screen, inputSize(), model()->value(Model::Viewport).toRect(),
                                  model()->value(Model::ScaledSize).toSize());
    }
    m_fit->setText(text);
    m_fit->setVisible(!text.isEmpty());
}

// Every margin is shown from the model's viewport and input size, whichever of them was
// announced, so that a range set for one box never clips another box's value.
void VideoViewportWidget::onValueChanged(int propertyId, const QVariant &value)
{
    switch (propertyId) {
    case Model::ViewportLeft:
    case Model::ViewportRight:
    case Model::ViewportTop:
    case Model::ViewportBottom:
    case Model::Viewport:
    case Model::InputSize: {
        // An invalid InputSize names none of the boxes, so they keep what they show; an invalid
        // Viewport empties all four.
        if (!value.isValid()) {
            // Unbound: the boxes named are shown empty at their minimum.
            for (int i = 0; i < 4; ++i) {
                if (propertyId == Model::Viewport || propertyId == kMarginProperties[i]) {
                    const QSignalBlocker blocker(m_boxes[i]);
                    Pylon::setSpinBoxValue(m_boxes[i], QVariant());
                }
            }
            break;
        }
        // The announced value is used where it is the viewport or the input size itself; whatever
        // the announcement does not carry is read from the model. One changed margin therefore
        // refreshes all four boxes, as the limit of one depends on its opposite.
        const QVariant viewport = propertyId == Model::Viewport ? value
                                  : model()                     ? model()->value(Model::Viewport)
                                                                : QVariant();
        if (viewport.isValid())
            showMargins(viewport.toRect(), propertyId == Model::InputSize ? value.toSize() : inputSize());
        break;
    }
    case Model::ViewportSize: {
        const QSize size = value.toSize();
        m_result->setText(value.isValid() ? QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()) : QString());
        break;
    }
    case Model::CaptureAreaFitId: showFit(value); break;
    default: break;
    }
}

void VideoViewportWidget::retranslate()
{
    const char *texts[5] = {"Left", "Right", "Top", "Bottom", "Result"};
    for (int i = 0; i < 5; ++i)
        m_captions[i]->setText(caption(texts[i]));
    // The message is composed text, not a fixed caption, so it has to be built again in the new
    // language from the model's current fit.
    showFit(model() ? model()->value(Model::CaptureAreaFitId) : QVariant());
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
    // Two combos edit the same property: this one offers the content aspects too, the other just
    // the first two modes. onFlagsChanged decides which of them is visible.
    m_full = addRetranslationEntry(EnumCombo<ScalerAspect>::create(
        m_fullCombo, {Unlocked, LockedToViewport, Content4x3, Content16x9}, &aspectText));
    m_reduced = addRetranslationEntry(EnumCombo<ScalerAspect>::create(m_reducedCombo, {Unlocked, LockedToViewport}, &aspectText));
    m_reducedCombo->hide();
    connect(m_width, &QAbstractSpinBox::editingFinished, this, [this] { setModelValue(Model::ScaledWidth, m_width->value()); });
    connect(m_height, &QAbstractSpinBox::editingFinished, this,
            [this] { setModelValue(Model::ScaledHeight, m_height->value()); });
    for (QComboBox *combo : {m_fullCombo, m_reducedCombo}) {
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, combo](int index) {
            // An index without item data, such as -1 for no selection, is sent to the model as 0.
            const QVariant data = combo->itemData(index);
            setModelValue(Model::ScalerAspectId, data.isValid() ? int(data.value<ScalerAspect>()) : 0);
        });
    }
    setModel(model);
}

// The width and height boxes: from an eighth of the viewport (rounded up) to the viewport, the
// height no more than the content aspect allows, each showing the model's scaled size.
void VideoScalingWidget::showScaledSize()
{
    if (!model())
        return;
    const QSize input = model()->value(Model::InputSize).toSize();
    const QRect viewport = model()->value(Model::Viewport).toRect();
    const int64_t w = viewport.width();
    const int64_t h = viewport.height();
    // The viewport's height is the limit unless a content aspect lowers it. The calculation is in
    // 64 bits, so the products below do not overflow int.
    int64_t limit = h;
    // Both numbers are divisors below; an empty viewport or unknown input height skips the aspect
    // limit.
    if (w != 0 && input.height() != 0) {
        const int aspect = model()->value(Model::ScalerAspectId).toInt();
        if (aspect == Content4x3 || aspect == Content16x9) {
            // Adding half the divisor, here and below, rounds to nearest. For a 1024 x 768 input,
            // a viewport of the same size and 16:9, g is 9224 / 16 = 576, fitted is 442880 / 1024
            // = 432 and limit is 442752 / 768 = 576, so the height box stops at 576 instead of
            // 768.
            const int64_t g = aspect == Content4x3 ? (3 * w + 2) / 4 : (9 * w + 8) / 16;
            const int64_t fitted = (g * h + w / 2) / w;
            limit = (input.width() * fitted + input.height() / 2) / input.height();
        }
    }
    const QSize scaled = model()->value(Model::ScaledSize).toSize();
    // Adding 7 before dividing by 8 rounds the minimum up: a width of 1023 gives 128. An invalid
    // scaled size still sets the limits but leaves the box empty.
    showInRange(m_width, scaled.isValid() ? QVariant(scaled.width()) : QVariant(), int((w + 7) / 8),
                int(std::max<int64_t>(w, 0)));
    showInRange(m_height, scaled.isValid() ? QVariant(scaled.height()) : QVariant(), int((h + 7) / 8),
                int(std::max<int64_t>(std::min(h, limit), 0)));
}

void VideoScalingWidget::onValueChanged(int propertyId, const QVariant &value)
{
    auto blank = [](ExtendedSpinBox *box) {
        const QSignalBlocker blocker(box);
        Pylon::setSpinBoxValue(box, QVariant());
    };
    switch (propertyId) {
    case Model::InputSize:
    case Model::Viewport: showScaledSize(); break;
    case Model::ScalerAspectId: {
        // Setting either index would otherwise emit currentIndexChanged and write the mode
        // straight back to the model. The blockers last to the end of this case, so they also
        // cover the early break.
        const QSignalBlocker full(m_fullCombo);
        const QSignalBlocker reduced(m_reducedCombo);
        if (!value.isValid()) {
            m_fullCombo->setCurrentIndex(-1);
            m_reducedCombo->setCurrentIndex(-1);
            break;
        }
        // The hidden combo is updated as well, so it is current when the flags bring it into view.
        m_full->setValue(ScalerAspect(value.toInt()));
        m_reduced->setValue(ScalerAspect(value.toInt()));
        // The height limit depends on the aspect mode, so the boxes are ranged again even though
        // the announcement names just the mode.
        showScaledSize();
        break;
    }
    case Model::ScaledWidth:
    case Model::ScaledHeight:
    case Model::ScaledSize:
        if (value.isValid()) {
            showScaledSize();
            break;
        }
        // Unbound: the boxes named are shown empty at their minimum.
        if (propertyId != Model::ScaledHeight)
            blank(m_width);
        // An invalid ScaledSize passes both tests and empties both boxes; an invalid width or
        // height empties its own.
        if (propertyId != Model::ScaledWidth)
            blank(m_height);
        break;
    case Model::ActivePixels: m_pixels->setText(value.isValid() ? QString::number(value.toUInt()) : QString()); break;
    default: break;
    }
}

void VideoScalingWidget::onFlagsChanged(int propertyId, AbstractPropertyModel::Flags flags)
{
    if (propertyId != Model::ScalerAspectId)
        return;
    // Exactly one combo is left unhidden: the reduced one while the model marks the aspect
    // property as limited, the full one otherwise.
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
    // expandedTo turns an invalid size of -1 x -1 into 0 x 0, so the negated limits below cannot
    // become positive.
    const QSize capture = Platform::maxCaptureSize().expandedTo(QSize(0, 0));
    // The canvas size is taken once, here, and showOffset keeps using it. Without a valid canvas
    // the platform's largest workspace stands in.
    m_workspace = ShowValues::currentCanvasSize();
    if (!m_workspace.isValid())
        m_workspace = Platform::maxWorkspaceSize().expandedTo(QSize(0, 0));
    m_x->setRange(-capture.width(), m_workspace.width());
    m_y->setRange(-capture.height(), m_workspace.height());
    connect(m_x, &QAbstractSpinBox::editingFinished, this, [this] { setModelValue(Model::OffsetX, m_x->value()); });
    connect(m_y, &QAbstractSpinBox::editingFinished, this, [this] { setModelValue(Model::OffsetY, m_y->value()); });
    setModel(model);
}

// The picture may leave the workspace to the left and top by at most its own size, and to the
// right and bottom up to the workspace's edge; the model's offset is shown in that range.
void VideoOffsetWidget::showOffset()
{
    if (!model())
        return;
    const QSize scaled = model()->value(Model::ScaledSize).toSize().expandedTo(QSize(0, 0));
    const QPoint offset = model()->value(Model::Offset).toPoint();
    // With a scaled picture of 800 x 600 on a 1920 x 1080 workspace, x runs from -800 to 1920 and
    // y from -600 to 1080. At either end the picture lies just outside the workspace.
    showInRange(m_x, offset.x(), -scaled.width(), m_workspace.width());
    showInRange(m_y, offset.y(), -scaled.height(), m_workspace.height());
}

void VideoOffsetWidget::onValueChanged(int propertyId, const QVariant &value)
{
    auto blank = [](ExtendedSpinBox *box) {
        const QSignalBlocker blocker(box);
        Pylon::setSpinBoxValue(box, QVariant());
    };
    switch (propertyId) {
    // The scaled size sets the lower limits, so a change of it ranges both boxes again. If it is
    // invalid, neither box is emptied, since it names no offset.
    case Model::ScaledSize:
    case Model::OffsetX:
    case Model::OffsetY:
    case Model::Offset:
        if (value.isValid()) {
            showOffset();
            break;
        }
        // Unbound: the offset boxes named are shown empty at their minimum.
        if (propertyId == Model::OffsetX || propertyId == Model::Offset)
            blank(m_x);
        if (propertyId == Model::OffsetY || propertyId == Model::Offset)
            blank(m_y);
        break;
    default: break;
    }
}

void VideoOffsetWidget::retranslate()
{
    m_captions[0]->setText(caption("X Offset"));
    m_captions[1]->setText(caption("Y Offset"));
}
