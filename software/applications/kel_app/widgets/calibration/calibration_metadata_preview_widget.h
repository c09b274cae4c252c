#pragma once
// What one calibration bank of the edited panels says of itself: when it was stored, its
// white temperature and its four colour targets; empty unless every edited module agrees.
#include "appengine/calibration/service/calibration_tweaker.h"

#include "templates/translatable_widget.h"

#include <QDateTime>
#include <QWidget>

#include <array>

class QGroupBox;
class QLabel;

class CalibrationMetadataPreviewWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT

public:
    explicit CalibrationMetadataPreviewWidget(QWidget* parent = nullptr,
                                              Calibration::CalibrationTweaker* tweaker = nullptr);

    void setBankType(int bankType);
    int bankType() const { return m_bankType; }

    QLabel* dateLabel() const { return m_date; }
    QLabel* whiteTemperatureLabel() const { return m_whiteTemperature; }
    // Row 0 white .. 3 blue; column 0 luminance, 1 Cx, 2 Cy.
    QLabel* targetLabel(int row, int column) const { return m_values[size_t(row * 3 + column)]; }

protected:
    void retranslate() override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void renderDate();

    Calibration::CalibrationTweaker* m_tweaker;
    int m_bankType = -1;
    QDateTime m_writtenAt;
    QLabel* m_dateCaption;
    QLabel* m_date;
    QLabel* m_whiteCaption;
    QLabel* m_whiteTemperature;
    QGroupBox* m_targets;
    QLabel* m_luminanceHeader;
    std::array<QLabel*, 4> m_targetNames{};
    std::array<QLabel*, 12> m_values{};
};
