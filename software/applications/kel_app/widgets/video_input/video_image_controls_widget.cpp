/*
 * Builds a label, a slider and a spin box for each image control and keeps them in step with the
 * property model. A user's change leaves through the row's helper and is written to the model
 * under that row's property id. Model changes come back through onValueChanged and onFlagsChanged,
 * which find the row by the same id and ignore ids that have no row.
 */
#include "widgets/video_input/video_image_controls_widget.h"
#include "input/clamping_spin_box.h"

#include "appengine/video_input/video_input_config_model.h"
#include "input/pylon_slider.h"
#include "input/slider_spin_box_helper.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>

using namespace VideoInput;
using Model = VideoInputConfigPropertyModel;

VideoImageControlsWidget::VideoImageControlsWidget(Model *model, QWidget *parent)
    : TranslatableWidget<AbstractPropertyWidget>(parent)
    , m_empty(new QLabel(this))
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int id = Model::HueId; id <= Model::GainId; ++id) {
        Row row;
        // Property ids start at HueId but controls count from 0: HueId gives control 0, the next
        // id control 1. Ranges and names are looked up by this number.
        row.control = id - Model::HueId;
        row.label = new QLabel(this);
        row.slider = new PylonSlider(this);
        row.slider->setOrientation(Qt::Horizontal);
        row.spinBox = new ClampingDoubleSpinBox(this);
        row.spinBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row.spinBox->setSuffix(QStringLiteral("%"));
        row.spinBox->setDecimals(0);
        row.helper = new SliderDoubleSpinBoxHelper(row.slider, row.spinBox, this);
        const ImageControlRange &range = imageControlRange(row.control);
        const bool percent = row.control == Hue || row.control == Saturation || row.control == Sharpness;
        // The first pair is the control's own range, which the default below is given in; the
        // second replaces it with 0 to 100 for the three percent controls.
        row.helper->setRanges({range.minimum, range.maximum},
                              percent ? std::pair<double, double>(0, 100)
                                      : std::pair<double, double>(range.minimum, range.maximum));
        // Set before the connect below, so that the default is not written to the model as if the
        // user had chosen it.
        row.helper->setValue(range.defaultValue);
        const int r = id - Model::HueId;
        grid->addWidget(row.label, r, 0, Qt::AlignLeft);
        grid->addWidget(row.slider, r, 1);
        grid->addWidget(row.spinBox, r, 2, Qt::AlignRight);
        connect(row.helper, &AbstractSliderSpinBoxHelper::valueChanged, this,
                [this, id](int value) { setModelValue(id, QVariant::fromValue(uint32_t(value))); });
        m_rows[id] = row;
    }
    grid->addWidget(m_empty, kImageControlCount, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(kImageControlCount + 1, 1);
    // Attached last, because both change handlers look their row up in m_rows and skip an id that
    // is not there yet.
    setModel(model);
}

void VideoImageControlsWidget::onValueChanged(int propertyId, const QVariant &value)
{
    const auto found = m_rows.find(propertyId);
    if (found == m_rows.end())
        return;
    // Without the blocker the helper would report this value as a change and the lambda from the
    // constructor would write it straight back to the model.
    const QSignalBlocker blocker(found->second.helper);
    found->second.helper->setValue(value.toInt());
}

void VideoImageControlsWidget::onFlagsChanged(int propertyId, AbstractPropertyModel::Flags flags)
{
    const auto found = m_rows.find(propertyId);
    if (found == m_rows.end())
        return;
    const bool visible = flags & AbstractPropertyModel::Visible;
    const Row &row = found->second;
    row.label->setVisible(visible);
    row.slider->setVisible(visible);
    row.spinBox->setVisible(visible);
    // A set of ids rather than a counter: flags that arrive twice for one control leave it counted
    // once, so the note appears exactly when the last visible row goes.
    if (visible)
        m_visible.insert(propertyId);
    else
        m_visible.erase(propertyId);
    m_empty->setVisible(m_visible.empty());
}

void VideoImageControlsWidget::retranslate()
{
    m_empty->setText(QCoreApplication::translate("QWidget", "No image controls available"));
    for (auto &entry : m_rows)
        entry.second.label->setText(imageControlName(entry.second.control));
}
