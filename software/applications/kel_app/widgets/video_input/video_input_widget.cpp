/*
 * Offers the supported capture sources in a combo box and shows the settings panel that belongs to
 * the chosen one, with status and frame rate lines below. The combo box and the panels write their
 * choices to the property model; the model's notifications then update the combo box, the stack
 * and the texts. Which panel is current is worked out from the model's Source value each time, not
 * from the combo box or the stack. Both HD-SDI kinds lead to one panel.
 */
#include "widgets/video_input/video_input_widget.h"

#include "widgets/video_input/input_source_widgets.h"

#include "appengine/video_input/video_input_config_model.h"
#include "binding/editor_setters.h"
#include "containers/shrink_wrapped_stacked_widget.h"
#include "show_objects/objects/presets/video_capture_properties.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>

using namespace ShowObjects;
using namespace VideoInput;
using Model = VideoInputConfigPropertyModel;

namespace {

// Gives 0 for an invalid or non-numeric value, so callers that must tell "no value" from kind 0
// have to test isValid() themselves.
int toIntOrZero(const QVariant &value)
{
    bool ok = false;
    const int result = value.toInt(&ok);
    return ok ? result : 0;
}

} // namespace

VideoInputWidget::VideoInputWidget(Model *model, int supportedSources, QAbstractItemModel *rudarViewports,
                                   QAbstractItemModel *ndiSources, QAbstractItemModel *screens, QWidget *parent)
    : TranslatableWidget<AbstractPropertyWidget>(parent)
    , m_sourceCaption(new QLabel(this))
    , m_sources(new QComboBox(this))
    , m_stack(new ShrinkWrappedStackedWidget(this))
    , m_statusCaption(new QLabel(this))
    , m_status(new QLabel(this))
    , m_rateCaption(new QLabel(this))
    , m_rate(new QLabel(this))
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_sourceCaption, 0, 0, Qt::AlignLeft);
    grid->addWidget(m_sources, 0, 1, Qt::AlignRight);
    grid->addWidget(m_stack, 1, 0, 1, 2);
    grid->addWidget(m_statusCaption, 2, 0, Qt::AlignLeft);
    grid->addWidget(m_status, 2, 1, Qt::AlignRight);
    grid->addWidget(m_rateCaption, 3, 0, Qt::AlignLeft);
    grid->addWidget(m_rate, 3, 1, Qt::AlignRight);
    grid->setRowStretch(4, 1);
    // Hidden until onValueChanged gets a source that has a panel.
    m_stack->hide();
    connect(m_sources, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        // Index -1 means that nothing is selected; it has no item data, so it must not be written
        // to the model as a source.
        if (index >= 0)
            setModelValue(Model::Source, m_sources->itemData(index));
    });

    for (int kind = 0; kind <= 9; ++kind) {
        // Bit n of the mask stands for source kind n: a mask of 5 has bits 0 and 2 set and lets
        // kinds 0 and 2 through.
        if (!(supportedSources & (1 << kind)))
            continue;
        if (kind == CaptureSource_HDSDI_B) {
            // The second HD-SDI input sits right after the first and shares its panel.
            const int first = m_sources->findData(int(CaptureSource_HDSDI));
            // The lookup relies on the loop running upwards and having added the first input
            // already. If that one is not in the list, the second is not offered either.
            if (first >= 0)
                m_sources->insertItem(first + 1, captureSourceName(kind), kind);
            continue;
        }
        // Kinds are stored as item data and read back from there, so an item's position and text
        // are free to differ from its kind. QComboBox also selects the first item it is given and
        // signals it, so the lambda above already runs while the list is being filled.
        m_sources->addItem(captureSourceName(kind), kind);
        InputSourceWidget *panel = nullptr;
        switch (kind) {
        case CaptureSource_DVI: panel = new DviInputWidget(model, m_stack); break;
        case CaptureSource_HDSDI: panel = new HdsdiInputWidget(model, m_stack); break;
        case CaptureSource_HDMI: panel = new HdmiInputWidget(model, m_stack); break;
        case CaptureSource_RUDAR: panel = new RudarInputWidget(model, rudarViewports, m_stack); break;
        case CaptureSource_NDI: panel = new NdiInputWidget(ndiSources, model, m_stack); break;
        case CaptureSource_SCREEN: panel = new ScreenInputWidget(screens, model, m_stack); break;
        default: break;
        }
        // A kind without a panel stays selectable in the combo box; the stack is simply hidden
        // while it is chosen.
        if (!panel)
            continue;
        m_stack->addWidget(panel);
        m_panels[kind] = panel;
        connect(panel, &InputSourceWidget::sourceIndexChanged, this,
                [this](int index) { setModelValue(Model::SourceIndex, index); });
    }
    // Attached after the list and the panels are complete. Earlier, the selection made by the
    // first addItem could reach the model as a source, and a notification could ask for a panel
    // that does not exist yet.
    setModel(model);
}

// Looks up the exact kind and gives null if no panel was made for it. HDSDI_B has no entry of its
// own; currentPanel() maps it to HDSDI before calling this.
InputSourceWidget *VideoInputWidget::panel(int kind) const
{
    const auto found = m_panels.find(kind);
    return found == m_panels.end() ? nullptr : found->second;
}

InputSourceWidget *VideoInputWidget::currentPanel() const
{
    if (!model())
        return nullptr;
    int kind = toIntOrZero(model()->value(Model::Source));
    if (kind == CaptureSource_HDSDI_B)
        kind = CaptureSource_HDSDI;
    return panel(kind);
}

void VideoInputWidget::onValueChanged(int propertyId, const QVariant &value)
{
    switch (propertyId) {
    case Model::Source: {
        {
            // Keeps the combo box from writing the model's own value back to it. The inner scope
            // ends the block before the stack is switched.
            const QSignalBlocker blocker(m_sources);
            Pylon::setCurrentData(m_sources, value.isValid() ? QVariant(toIntOrZero(value)) : QVariant());
        }
        // An invalid Source must be caught here, because currentPanel() would read it as kind 0
        // and could show that kind's panel.
        if (InputSourceWidget *panel = value.isValid() ? currentPanel() : nullptr) {
            m_stack->setCurrentWidget(panel);
            m_stack->show();
        } else {
            m_stack->hide();
        }
        break;
    }
    case Model::SourceIndex:
        // Details go to the current kind's panel alone; without one they are dropped. An invalid
        // index is passed on as -1, so it stays distinct from the first entry, 0.
        if (InputSourceWidget *panel = currentPanel())
            panel->setSourceIndex(value.isValid() ? value.toInt() : -1);
        break;
    case Model::CurrentResolution:
        if (InputSourceWidget *panel = currentPanel())
            panel->setCurrentResolution(value.toSize());
        break;
    case Model::SourceStatusId: m_status->setText(sourceStatusText(toIntOrZero(value))); break;
    case Model::CaptureFrameRate:
        if (InputSourceWidget *panel = currentPanel())
            panel->setFrameRate(value.toFloat());
        break;
    case Model::FrameRateStatusId: m_rate->setText(frameRateStatusText(toIntOrZero(value))); break;
    default: break;
    }
}

// Only the status and frame rate lines follow the visibility flag. Caption and value are switched
// together, so neither is left standing alone.
void VideoInputWidget::onFlagsChanged(int propertyId, AbstractPropertyModel::Flags flags)
{
    const bool visible = flags & AbstractPropertyModel::Visible;
    if (propertyId == Model::SourceStatusId) {
        m_statusCaption->setVisible(visible);
        m_status->setVisible(visible);
    } else if (propertyId == Model::FrameRateStatusId) {
        m_rateCaption->setVisible(visible);
        m_rate->setVisible(visible);
    }
}

void VideoInputWidget::retranslate()
{
    auto text = [](const char *source) { return QCoreApplication::translate("QWidget", source); };
    m_sourceCaption->setText(text("Source"));
    // Renames the items in place by their stored kind, which keeps the order and the selection and
    // does not signal a new source.
    for (int i = 0; i < m_sources->count(); ++i)
        m_sources->setItemText(i, captureSourceName(m_sources->itemData(i).toInt()));
    m_statusCaption->setText(text("Source Status"));
    m_rateCaption->setText(text("Capture Frame Rate"));
    // The two status texts were set in the previous language, so they are built again from the
    // model's current values.
    if (model()) {
        m_status->setText(sourceStatusText(toIntOrZero(model()->value(Model::SourceStatusId))));
        m_rate->setText(frameRateStatusText(toIntOrZero(model()->value(Model::FrameRateStatusId))));
    }
}
