#pragma once
// The engineering adjustments of the 3 x 3 calibration matrix of the edited panels: one
// group box per matrix column with, per matrix row, the relative scaling, absolute offset,
// minimum and maximum level they have in common. Every change goes at once to the
// calibration service.
#include "common_value.h"

#include "appengine/calibration/service/calibration_tweaker.h"

#include "templates/translatable_widget.h"

#include <QGroupBox>
#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QSpinBox;

// What the edit set has in common for one matrix coefficient.
struct CoefficientCommon
{
    CommonValue<int32_t> scale;
    CommonValue<int32_t> offset;
    CommonValue<int32_t> minimum;
    CommonValue<int32_t> maximum;
    uint16_t highestMinimum = 0;
    uint16_t lowestMaximum = 0xFFFF;
};

class RgbChannelAdjustmentWidget : public TranslatableWidget<QGroupBox>
{
    Q_OBJECT

public:
    enum Field { Scale = 0, Offset = 1, Minimum = 2, Maximum = 3 };

    RgbChannelAdjustmentWidget(Calibration::CalibrationTweaker* tweaker, int column, QWidget* parent = nullptr);

    int column() const { return m_column; }
    QSpinBox* spinBox(int row, Field field) const { return m_rows.at(size_t(row)).spins[size_t(field)]; }
    // Coefficient (row r, this column) for r = 0..2; a full refresh shows everything again.
    void showCoefficients(const std::array<CoefficientCommon, 3>& rows, bool full);
    void setHexadecimal(bool on);

protected:
    void retranslate() override;

private:
    struct Row
    {
        QLabel* label = nullptr;
        std::array<QSpinBox*, 4> spins{};
        CoefficientCommon shown;
    };

    void showField(QSpinBox* spin, const CommonValue<int32_t>& value, int fallback);
    void applyLimits(Row& row);

    Calibration::CalibrationTweaker* m_tweaker;
    int m_column;
    std::array<QLabel*, 4> m_headers{};
    std::array<Row, 3> m_rows;
    bool m_hexadecimal = false;
};

class EngineeringAdjustmentWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT

public:
    // Without a tweaker: the program's calibration service.
    explicit EngineeringAdjustmentWidget(QWidget* parent = nullptr,
                                         Calibration::CalibrationTweaker* tweaker = nullptr);

    // The matrix controls only: "Hexadecimal Display" stays usable.
    void setControlsEnabled(bool enabled);
    bool controlsEnabled() const;
    RgbChannelAdjustmentWidget* channel(int column) const { return m_channels.at(size_t(column)); }
    QCheckBox* hexadecimalDisplay() const { return m_hexadecimal; }

protected:
    void retranslate() override;

private:
    void refresh(bool full);

    Calibration::CalibrationTweaker* m_tweaker;
    QWidget* m_inner;
    std::array<RgbChannelAdjustmentWidget*, 3> m_channels{};
    QCheckBox* m_hexadecimal;
};
