/*
 * Ties three rows of label, slider and spin box to the calibration service in both directions. A
 * change in a row goes out as one adjustment. The service's signals come back into refresh(),
 * which folds the levels of the edited panels into one common value per channel and writes it to
 * the rows.
 */
#include "manual_adjustment_widget.h"
#include "input/clamping_spin_box.h"

#include "text/shared_texts.h"

#include "pylon_widgets/input/pylon_slider.h"
#include "pylon_widgets/input/slider_spin_box_helper.h"

#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>

using Calibration::CalibrationAdjustment;

ManualAdjustmentWidget::ManualAdjustmentWidget(QWidget* parent, Calibration::CalibrationTweaker* tweaker)
    : TranslatableWidget<QWidget>(parent)
    , m_tweaker(tweaker ? tweaker : Calibration::CalibrationTweaker::instance())
{
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 3; ++i) {
        Row& row = m_rows[size_t(i)];
        row.label = new QLabel(this);
        row.slider = new PylonSlider(this);
        row.slider->setOrientation(Qt::Horizontal);
        row.spin = new ClampingSpinBox(this);
        row.spin->setSuffix(QStringLiteral("%"));
        row.helper = new SliderSpinBoxHelper(row.slider, row.spin, this);
        row.helper->setRange({kMinimumLevel, kMaximumLevel});
        grid->addWidget(row.label, i, 0);
        grid->addWidget(row.slider, i, 1);
        grid->addWidget(row.spin, i, 2, Qt::AlignRight);
        connect(row.helper, &AbstractSliderSpinBoxHelper::valueChanged, this, [this, i](int value) {
            // The row index doubles as the adjustment kind, so the rows must keep the order red,
            // green, blue in which refresh() fills them.
            CalibrationAdjustment adjustment;
            adjustment.kind = i;
            adjustment.levelOrRow = value;
            m_tweaker->applyAdjustments({adjustment});
        });
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);

    // A new edit set rewrites all three rows; an edit rewrites only the rows whose common value
    // differs from the one last shown.
    connect(m_tweaker, &Calibration::CalibrationTweaker::editSetChange, this, [this] { refresh(true); });
    connect(m_tweaker, &Calibration::CalibrationTweaker::editsStateChange, this, [this] { refresh(false); });
    retranslate();
    refresh(true);
}

void ManualAdjustmentWidget::retranslate()
{
    for (int i = 0; i < 3; ++i)
        m_rows[size_t(i)].label->setText(colourChannelName(ColourChannel(i)) + QStringLiteral(":"));
}

void ManualAdjustmentWidget::refresh(bool full)
{
    std::array<CommonValue<int32_t>, 3> levels;
    for (const Calibration::EditKey& key : m_tweaker->editSet()) {
        const Calibration::FixtureTweaker* tweaker = m_tweaker->findFixtureTweaker(key.fixture, key.layer);
        if (!tweaker)
            continue;
        // A key may name a module its layer does not have; it is skipped before
        // moduleCalibration() is asked for it.
        if (key.module >= tweaker->moduleCount())
            continue;
        // A negative module stands for the layer as a whole, which has levels of its own.
        const Calibration::RgbLevels& rgb =
            key.module < 0 ? tweaker->levels() : tweaker->moduleCalibration(key.module).levels;
        levels[0].fold(rgb.red);
        levels[1].fold(rgb.green);
        levels[2].fold(rgb.blue);
    }
    for (size_t i = 0; i < 3; ++i) {
        if (full || levels[i] != m_rows[i].shown) {
            m_rows[i].shown = levels[i];
            showLevel(m_rows[i], levels[i]);
        }
    }
}

// Showing a value never edits.
void ManualAdjustmentWidget::showLevel(Row& row, const CommonValue<int32_t>& level)
{
    // Without the blocker, setValue() could emit valueChanged and the constructor's lambda would
    // send the shown level to every edited panel. Levels of 90 and 110 are mixed and clear the
    // row; with nothing folded in, valueOr() gives the neutral 100.
    const QSignalBlocker blocker(row.helper);
    if (level.isMixed())
        row.helper->clear();
    else
        row.helper->setValue(level.valueOr(kNeutralLevel));
}
