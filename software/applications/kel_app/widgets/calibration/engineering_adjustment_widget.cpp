/*
 * Shows and edits the calibration matrix coefficients of the current edit set through three
 * channel boxes, one per matrix column, with three rows of four spin boxes. A user's change goes
 * straight to the calibration service as a single adjustment. The service's signals lead back to a
 * refresh that folds the coefficients of the edited modules into a 3 x 3 grid and hands each box
 * its column. Values are written into the spin boxes with signals blocked, so showing a state does
 * not send it back as an edit.
 */
#include "engineering_adjustment_widget.h"
#include "input/clamping_spin_box.h"

#include "text/shared_texts.h"

#include "pylon_widgets/containers/semi_scroll_area.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

using Calibration::CalibrationAdjustment;

namespace {

struct FieldRange
{
    int minimum;
    int maximum;
    int fallback; // shown while nothing edited carries the value
    int32_t kind;
};

// Indexed by RgbChannelAdjustmentWidget::Field. The header texts, the spin boxes of a row and the
// value arrays in showCoefficients() use the same order, so a change of order has to be made in
// all of them.
constexpr FieldRange kFields[4] = {
    {50, 150, 100, CalibrationAdjustment::RelativeScaling},
    {-65535, 65535, 0, CalibrationAdjustment::AbsoluteOffset},
    {0, 65535, 0, CalibrationAdjustment::MinimumLevel},
    {0, 65535, 65535, CalibrationAdjustment::MaximumLevel},
};

} // namespace

RgbChannelAdjustmentWidget::RgbChannelAdjustmentWidget(Calibration::CalibrationTweaker* tweaker, int column,
                                                       QWidget* parent)
    : TranslatableWidget<QGroupBox>(parent), m_tweaker(tweaker), m_column(column)
{
    auto* grid = new QGridLayout(this);
    for (size_t f = 0; f < 4; ++f) {
        m_headers[f] = new QLabel(this);
        m_headers[f]->setAlignment(Qt::AlignCenter);
        m_headers[f]->setWordWrap(true);
        grid->addWidget(m_headers[f], 0, int(f) + 1);
    }
    for (int r = 0; r < 3; ++r) {
        Row& row = m_rows[size_t(r)];
        row.label = new QLabel(this);
        grid->addWidget(row.label, r + 1, 0);
        for (int f = 0; f < 4; ++f) {
            auto* spin = new ClampingSpinBox(this);
            spin->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
            // The range is set before the signal is connected: raising the lower bound to 50 moves
            // a new spin box from 0 to 50, which would otherwise go out as an edit.
            spin->setRange(kFields[f].minimum, kFields[f].maximum);
            row.spins[size_t(f)] = spin;
            grid->addWidget(spin, r + 1, f + 1);
            // The row and field are captured by value because the loop variables are gone when the
            // signal fires. The display is not recorded in the row's shown state here; that
            // happens when the service reports the change and refresh() runs.
            connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this, r, f](int value) {
                CalibrationAdjustment adjustment;
                adjustment.kind = kFields[f].kind;
                adjustment.levelOrRow = r;
                adjustment.column = m_column;
                // Scaling and the levels are unsigned 16-bit quantities.
                adjustment.value = f == Offset ? value : int32_t(uint16_t(value));
                m_tweaker->applyAdjustments({adjustment});
            });
        }
    }
    retranslate();
    // Coefficients with nothing folded in put the fallbacks on show: 100, 0, 0 and 65535. It has
    // to be a full pass, since the new values equal the initial shown state and would be skipped
    // as unchanged.
    showCoefficients({}, true);
}

void RgbChannelAdjustmentWidget::retranslate()
{
    setTitle(colourChannelName(ColourChannel(m_column)));
    const char* const headers[4] = {QT_TRANSLATE_NOOP("RgbControl", "Relative Scaling"),
                                    QT_TRANSLATE_NOOP("RgbControl", "Absolute Offset"),
                                    QT_TRANSLATE_NOOP("RgbControl", "Minimum Level"),
                                    QT_TRANSLATE_NOOP("RgbControl", "Maximum Level")};
    for (size_t f = 0; f < 4; ++f)
        m_headers[f]->setText(QCoreApplication::translate("RgbControl", headers[f]));
    for (int r = 0; r < 3; ++r)
        m_rows[size_t(r)].label->setText(colourChannelName(ColourChannel(r)));
}

// A mixed value leaves the box empty, which tells it apart from the fallback shown when there is
// no value at all. Without the blocker, setValue() would trigger the edit handler and write the
// shown number to the whole edit set.
void RgbChannelAdjustmentWidget::showField(QSpinBox* spin, const CommonValue<int32_t>& value, int fallback)
{
    const QSignalBlocker blocker(spin);
    if (value.isMixed())
        spin->clear();
    else
        spin->setValue(value.valueOr(fallback));
}

// Keeps a minimum from passing the smallest maximum seen and the other way round.
void RgbChannelAdjustmentWidget::applyLimits(Row& row)
{
    {
        // Narrowing a range can clamp the current value and emit valueChanged, so both boxes are
        // blocked while their limits move. With a lowest maximum of 40000 and a highest minimum of
        // 3000, the minimum box ends at 40000 and the maximum box starts at 3000.
        const QSignalBlocker blocker(row.spins[Minimum]);
        row.spins[Minimum]->setMaximum(row.shown.lowestMaximum);
    }
    const QSignalBlocker blocker(row.spins[Maximum]);
    row.spins[Maximum]->setMinimum(row.shown.highestMinimum);
}

void RgbChannelAdjustmentWidget::showCoefficients(const std::array<CoefficientCommon, 3>& rows, bool full)
{
    for (size_t r = 0; r < 3; ++r) {
        Row& row = m_rows[r];
        const CoefficientCommon& next = rows[r];
        // The limits go first: changing a range re-shows the value, which would fill a
        // cleared (mixed) box again.
        // A new range may have clamped a shown value: the row is shown again.
        const bool limitsChanged =
            next.highestMinimum != row.shown.highestMinimum || next.lowestMaximum != row.shown.lowestMaximum;
        if (full || limitsChanged) {
            row.shown.highestMinimum = next.highestMinimum;
            row.shown.lowestMaximum = next.lowestMaximum;
            applyLimits(row);
        }
        const std::array<const CommonValue<int32_t>*, 4> values = {&next.scale, &next.offset, &next.minimum,
                                                                    &next.maximum};
        const std::array<CommonValue<int32_t>*, 4> shown = {&row.shown.scale, &row.shown.offset, &row.shown.minimum,
                                                            &row.shown.maximum};
        for (size_t f = 0; f < 4; ++f) {
            // On a partial refresh an unchanged field is left alone, so text being typed into it
            // is not rewritten by an edit elsewhere.
            if (full || limitsChanged || *values[f] != *shown[f]) {
                *shown[f] = *values[f];
                showField(row.spins[f], *values[f], kFields[f].fallback);
            }
        }
    }
}

// Changes the notation only: 255 becomes 0xff while the value stays the same. The blocker keeps
// the switch from reaching the service.
void RgbChannelAdjustmentWidget::setHexadecimal(bool on)
{
    if (on == m_hexadecimal)
        return;
    m_hexadecimal = on;
    for (Row& row : m_rows) {
        for (QSpinBox* spin : row.spins) {
            const QSignalBlocker blocker(spin);
            spin->setDisplayIntegerBase(on ? 16 : 10);
            spin->setPrefix(on ? QStringLiteral("0x") : QString());
        }
    }
}

EngineeringAdjustmentWidget::EngineeringAdjustmentWidget(QWidget* parent, Calibration::CalibrationTweaker* tweaker)
    : TranslatableWidget<QWidget>(parent)
    , m_tweaker(tweaker ? tweaker : Calibration::CalibrationTweaker::instance())
    , m_hexadecimal(new QCheckBox(this))
{
    // The channel boxes sit in an inner widget apart from the check box, so disabling that widget
    // leaves the number format switchable.
    auto* scroll = new SemiScrollArea(Qt::Vertical, this);
    scroll->setFrameShape(QFrame::NoFrame);
    m_inner = new QWidget(scroll);
    auto* channels = new QVBoxLayout(m_inner);
    channels->setContentsMargins(0, 0, 0, 0);
    for (int c = 0; c < 3; ++c) {
        m_channels[size_t(c)] = new RgbChannelAdjustmentWidget(m_tweaker, c, m_inner);
        channels->addWidget(m_channels[size_t(c)]);
    }
    channels->addStretch();
    scroll->setWidget(m_inner);

    auto* box = new QVBoxLayout(this);
    box->addWidget(scroll, 1);
    box->addWidget(m_hexadecimal, 0, Qt::AlignLeft);

    connect(m_hexadecimal, &QCheckBox::toggled, this, [this](bool on) {
        for (RgbChannelAdjustmentWidget* channel : m_channels)
            channel->setHexadecimal(on);
    });
    // A new edit set redraws every field, while a change of values within the same set redraws
    // just the fields that differ.
    connect(m_tweaker, &Calibration::CalibrationTweaker::editSetChange, this, [this] { refresh(true); });
    connect(m_tweaker, &Calibration::CalibrationTweaker::editsStateChange, this, [this] { refresh(false); });
    retranslate();
    // Picks up an edit set that existed before the signals were connected.
    refresh(true);
}

void EngineeringAdjustmentWidget::retranslate()
{
    m_hexadecimal->setText(tr("Hexadecimal Display"));
}

void EngineeringAdjustmentWidget::setControlsEnabled(bool enabled)
{
    m_inner->setEnabled(enabled);
}

bool EngineeringAdjustmentWidget::controlsEnabled() const
{
    return m_inner->isEnabled();
}

void EngineeringAdjustmentWidget::refresh(bool full)
{
    // [row][column]
    std::array<std::array<CoefficientCommon, 3>, 3> grid;
    for (const Calibration::EditKey& key : m_tweaker->editSet()) {
        const Calibration::FixtureTweaker* tweaker = m_tweaker->findFixtureTweaker(key.fixture, key.layer);
        if (!tweaker)
            continue;
        for (int m = 0; m < tweaker->moduleCount(); ++m) {
            // A negative module number stands for all modules of the fixture: -1 lets every m
            // through, whereas 2 lets only module 2 through.
            if (key.module >= 0 && key.module != m)
                continue;
            for (const auto& [position, adjustment] : tweaker->moduleCalibration(m).matrixAdjustments) {
                // Coefficients beyond the third row or column have no spin box and would index
                // outside the grid.
                if (position.first >= 3 || position.second >= 3)
                    continue;
                CoefficientCommon& c = grid[position.first][position.second];
                c.scale.fold(adjustment.scale);
                c.offset.fold(adjustment.offset);
                c.minimum.fold(adjustment.minimum);
                c.maximum.fold(adjustment.maximum);
                // The strictest limits win: minimums of 1000 and 3000 with maximums of 50000 and
                // 40000 give 3000 and 40000. An edit applies to all edited modules at once, so it
                // has to fit between the limits of each.
                c.highestMinimum = std::max(c.highestMinimum, adjustment.minimum);
                c.lowestMaximum = std::min(c.lowestMaximum, adjustment.maximum);
            }
        }
    }
    // The grid is indexed by row first, so each box gets its column gathered from the three rows.
    for (size_t column = 0; column < 3; ++column)
        m_channels[column]->showCoefficients({grid[0][column], grid[1][column], grid[2][column]}, full);
}
