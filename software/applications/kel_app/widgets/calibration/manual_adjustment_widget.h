#pragma once
// The red, green and blue levels (percent) of the edited panels: shows the level they have
// in common and sends every change at once to the calibration service, which applies it to
// all of them.
#include "common_value.h"

#include "appengine/calibration/service/calibration_tweaker.h"

#include "templates/translatable_widget.h"

#include <QWidget>

#include <array>

class QLabel;
class QSlider;
class QSpinBox;
class SliderSpinBoxHelper;

class ManualAdjustmentWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT

public:
    static constexpr int kMinimumLevel = 50;
    static constexpr int kMaximumLevel = 150;
    static constexpr int kNeutralLevel = 100;

    // Without a tweaker: the program's calibration service.
    explicit ManualAdjustmentWidget(QWidget* parent = nullptr, Calibration::CalibrationTweaker* tweaker = nullptr);

    // Channel 0 red, 1 green, 2 blue.
    QSpinBox* spinBox(int channel) const { return m_rows.at(size_t(channel)).spin; }
    QSlider* slider(int channel) const { return m_rows.at(size_t(channel)).slider; }

protected:
    void retranslate() override;

private:
    struct Row
    {
        QLabel* label = nullptr;
        QSlider* slider = nullptr;
        QSpinBox* spin = nullptr;
        SliderSpinBoxHelper* helper = nullptr;
        CommonValue<int32_t> shown;
    };

    void refresh(bool full);
    void showLevel(Row& row, const CommonValue<int32_t>& level);

    Calibration::CalibrationTweaker* m_tweaker;
    std::array<Row, 3> m_rows;
};
