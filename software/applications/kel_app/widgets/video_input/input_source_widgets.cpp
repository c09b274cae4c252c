/*
 * Builds the settings panels for the capture source kinds and ties their controls to the
 * VideoInputConfigPropertyModel. The resolution panels write a choice to the model themselves and
 * show model changes with signals blocked, so a value does not travel back. The list panels emit
 * sourceIndexChanged for a choice without writing it, and setSourceIndex() moves their combo box
 * silently. Captions are filled in by retranslate(), not by the constructors.
 */
#include "widgets/video_input/input_source_widgets.h"

#include "widgets/video_input/input_resolution_combo_box.h"

#include "appengine/video_input/source_list_models.h"
#include "appengine/video_input/video_input_config_model.h"
#include "kel_app/main/services/controller_model.h"

#include "models/pending_proxy_model.h"
#include "sections/small_widgets.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>

using namespace VideoInput;
using Model = VideoInputConfigPropertyModel;

namespace {

QString sourceText(const char *text)
{
    return QCoreApplication::translate("InputSourceWidget", text);
}

QGridLayout *makeGrid(QWidget *owner)
{
    auto *grid = new QGridLayout(owner);
    grid->setContentsMargins(0, 0, 0, 0);
    return grid;
}

} // namespace

QString inputStatusText(const QSize &resolution, float rate)
{
    // A default QSize is -1 x -1 and so invalid, while 0 x 0 counts as valid and is printed. The
    // rate gets two decimals: 50 gives "50.00".
    if (!resolution.isValid())
        return sourceText("No input detected");
    return QStringLiteral("%1 x %2 @ %3 Hz").arg(resolution.width()).arg(resolution.height()).arg(double(rate), 0, 'f', 2);
}

// ---------------------------------------------------------------------- resolution panels

ResolutionInputWidget::ResolutionInputWidget(Model *model, int property, const QList<QSize> &list, QWidget *parent)
    : InputSourceWidget(parent)
    , m_model(model)
    , m_property(property)
    , m_formatCaption(new QLabel(this))
    , m_chooser(new InputResolutionComboBox(this))
    , m_statusCaption(new QLabel(this))
    , m_status(new QLabel(this))
{
    connect(model, &AbstractPropertyModel::valueChanged, this, &ResolutionInputWidget::showValue);
    connect(model, &AbstractPropertyModel::flagsChanged, this, &ResolutionInputWidget::showFlags);
    QGridLayout *grid = makeGrid(this);
    grid->addWidget(m_formatCaption, 0, 0, Qt::AlignLeft);
    grid->addWidget(m_chooser, 0, 1, Qt::AlignRight);
    grid->addWidget(m_statusCaption, 1, 0, Qt::AlignLeft);
    grid->addWidget(m_status, 1, 1, Qt::AlignRight);
    grid->setRowStretch(2, 1);
    // Filled before the connection below is made: setResolutions() emits the resolution it ends up
    // on, which would otherwise overwrite the model's value.
    m_chooser->setResolutions(makeResolutionSet(list));
    connect(m_chooser, &InputResolutionComboBox::currentResolutionChanged, this, [this](const QSize &resolution) {
        if (m_model)
            m_model->setValue(m_property, resolution);
    });
    showValue(property, model->value(property));
    showFlags(property, model->flags(property));
    m_status->setText(inputStatusText(m_resolution, m_rate));
}

void ResolutionInputWidget::showValue(int id, const QVariant &value)
{
    if (id != m_property)
        return;
    // Without the blocker, the value that just came from the model would be written to it again by
    // the lambda in the constructor.
    const QSignalBlocker blocker(m_chooser);
    m_chooser->setCurrentResolution(value.toSize());
}

void ResolutionInputWidget::showFlags(int id, uint32_t flags)
{
    if (id != m_property)
        return;
    // The Visible flag picks which of the two grid rows is seen: the chooser if it is set, the
    // received resolution if it is clear.
    const bool choose = flags & AbstractPropertyModel::Visible;
    m_formatCaption->setVisible(choose);
    m_chooser->setVisible(choose);
    m_statusCaption->setVisible(!choose);
    m_status->setVisible(!choose);
}

// Takes the resolution the input receives; the chooser and the model's value stay as they are.
// Resolution and rate arrive in separate calls, so each is kept and the text is made from both.
void ResolutionInputWidget::setCurrentResolution(const QSize &resolution)
{
    m_resolution = resolution;
    m_status->setText(inputStatusText(m_resolution, m_rate));
}

void ResolutionInputWidget::setFrameRate(float rate)
{
    m_rate = rate;
    m_status->setText(inputStatusText(m_resolution, m_rate));
}

void ResolutionInputWidget::retranslate()
{
    m_formatCaption->setText(sourceText("Format"));
    m_statusCaption->setText(sourceText("Current resolution"));
    m_status->setText(inputStatusText(m_resolution, m_rate));
}

DviInputWidget::DviInputWidget(Model *model, QWidget *parent)
    : ResolutionInputWidget(model, Model::DviResolution,
                            {{800, 600}, {1024, 768}, {1280, 1024}, {1280, 720}, {1920, 1080}}, parent)
{
}

HdsdiInputWidget::HdsdiInputWidget(Model *model, QWidget *parent)
    : ResolutionInputWidget(model, Model::HdsdiResolution, {{720, 486}, {720, 576}, {1280, 720}, {1920, 1080}}, parent)
{
}

// Static, because the constructor calls it for the base class argument, before the object's own
// part exists.
QList<QSize> HdmiInputWidget::resolutions(uint8_t deviceType)
{
    if (deviceType == Platform::T6_KX)
        return {{800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    return {{800, 600},   {1024, 768},  {1600, 1200}, {1280, 720},  {1280, 1024}, {1920, 1080}, {2048, 1536},
            {2560, 2048}, {1920, 1200}, {2560, 1600}, {2560, 1440}, {3840, 2160}, {2048, 1080}, {4096, 2160}};
}

HdmiInputWidget::HdmiInputWidget(Model *model, QWidget *parent)
    : ResolutionInputWidget(model, Model::HdmiResolution, resolutions(Platform::deviceType()), parent)
{
}

// ---------------------------------------------------------------------------- list panels

ListInputWidget::ListInputWidget(Model *model, QAbstractItemModel *list, const QVariant &placeholder, QWidget *parent)
    : InputSourceWidget(parent)
    , m_model(model)
    , m_list(list)
    , m_proxy(new PendingProxyModel(this))
    , m_quiet(new QuietComboBoxHandler(this))
    , m_grid(makeGrid(this))
    , m_caption(new QLabel(this))
    , m_combo(new QComboBox(this))
{
    m_proxy->setPendingData(placeholder);
    m_proxy->setSourceModel(list);
    m_grid->addWidget(m_caption, 0, 0, Qt::AlignLeft);
    m_grid->addWidget(m_combo, 0, 1, Qt::AlignRight);
    // The model is set before the connection is made, since the combo box selects a first row by
    // itself and would emit sourceIndexChanged for it.
    m_combo->setModel(m_proxy);
    connect(m_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int row) { emit sourceIndexChanged(m_proxy->proxyRowToSource(row)); });
    m_quiet->setComboBox(m_combo);
    // The row is worked out afresh from the model's SourceIndex, as rows may have moved in a list
    // update. An index outside the list falls back to the placeholder row, or to -1, no selection,
    // if there is none.
    m_quiet->setRestoreFunction([this] {
        const int index = m_model ? m_model->value(Model::SourceIndex).toInt() : -1;
        if (index >= 0 && index < m_list->rowCount())
            return m_proxy->sourceRowToProxy(index);
        return m_proxy->pendingRow().value_or(-1);
    });
}

void ListInputWidget::setSourceIndex(int index)
{
    // Covers setPending() as well, which can change the rows and with them the current index.
    const QSignalBlocker blocker(m_combo);
    if (index >= 0 && index < m_list->rowCount()) {
        // Pending is switched before the row is asked for, so that the mapping matches the rows
        // then shown.
        m_proxy->setPending(false);
        m_combo->setCurrentIndex(m_proxy->sourceRowToProxy(index));
    } else {
        m_proxy->setPending(true);
        m_combo->setCurrentIndex(m_proxy->pendingRow().value_or(0));
    }
}

int ListInputWidget::sourceIndex() const
{
    return m_proxy->proxyRowToSource(m_combo->currentIndex());
}

// captionText() is pure virtual in this class, so the constructor could not call it; the caption
// is set when retranslate() runs.
void ListInputWidget::retranslate()
{
    m_caption->setText(captionText());
    m_proxy->updatePendingRow();
}

RudarInputWidget::RudarInputWidget(Model *model, QAbstractItemModel *viewports, QWidget *parent)
    : ListInputWidget(model, viewports,
                      QVariant::fromValue(RudarViewport{QString(), 1920, 1080, 0, 0, false}), parent)
    , m_invertCaption(new QLabel(this))
    , m_invert(new QCheckBox(this))
{
    grid()->addWidget(m_invertCaption, 1, 0, Qt::AlignLeft);
    grid()->addWidget(m_invert, 1, 1, Qt::AlignRight);
    grid()->setRowStretch(2, 1);
    connect(m_invert, &QCheckBox::toggled, this, [this](bool on) {
        if (m_model)
            m_model->setValue(Model::InvertVideo, on);
    });
    connect(model, &AbstractPropertyModel::valueChanged, this, [this](int id, const QVariant &value) {
        if (id != Model::InvertVideo)
            return;
        const QSignalBlocker blocker(m_invert);
        m_invert->setChecked(value.toBool());
    });
    // toggled is already connected, so the first value needs a blocker too, or it would be written
    // straight back to the model.
    const QSignalBlocker blocker(m_invert);
    m_invert->setChecked(model->value(Model::InvertVideo).toBool());
}

QString RudarInputWidget::captionText() const
{
    return sourceText("Output");
}

void RudarInputWidget::retranslate()
{
    ListInputWidget::retranslate();
    m_invertCaption->setText(sourceText("Invert Video"));
}

NdiInputWidget::NdiInputWidget(QAbstractItemModel *sources, Model *model, QWidget *parent)
    : ListInputWidget(model, sources, QVariant::fromValue(NdiSource()), parent)
{
    // Row 1 is empty and takes the spare height, which keeps the list at the top.
    grid()->setRowStretch(1, 1);
}

QString NdiInputWidget::captionText() const
{
    return sourceText("Source");
}

// The cast gives the placeholder variant the type QScreen *, where a bare nullptr would store
// std::nullptr_t. The list comes before the model here, the reverse of the base class.
ScreenInputWidget::ScreenInputWidget(QAbstractItemModel *screens, Model *model, QWidget *parent)
    : ListInputWidget(model, screens, QVariant::fromValue(static_cast<QScreen *>(nullptr)), parent)
{
    grid()->setRowStretch(1, 1);
}

QString ScreenInputWidget::captionText() const
{
    return sourceText("Display");
}
