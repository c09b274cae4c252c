#pragma once
// "Global Screen Settings": brightness limit, colour temperature and gamma curve of the whole
// display, kept in capture preset 0. Every change is an undoable command, throttled while a
// slider is dragged and merged so that one drag is one undo step.

#include "sections/group_section_box.h"
#include "templates/translatable_widget.h"

#include <QWidget>

#include <memory>

class GammaCurveEditor;
class PylonSlider;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class SliderSpinBoxHelper;

namespace Archive {
class ArrayTransponder;
}

namespace PendingEdits {
class Registration;
}

class PanelSettingsInternalWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT

public:
    static constexpr int kCommitIntervalMs = 100;
    static constexpr int kEditHoldMs = 5000;

    explicit PanelSettingsInternalWidget(QWidget* parent = nullptr);
    // A pending edit is committed first.
    ~PanelSettingsInternalWidget() override;

    bool isBusy() const { return m_busy; }
    // The stored values shown again; an edit still held is dropped, never committed as the
    // reloaded value (the operator's paths commit it before they change the show).
    void loadValues();
    void rebuildGammaList();
    void selectGammaSetting(int64_t id);
    void commitPending();
    void startNewEdit();
    void onBrightnessChanged(int value);
    void onColourTemperatureChanged(int value);
    void onGammaIndexChanged(int index);
    void setColourTemperatureRange(int minimum, int maximum);
    void onEditCurvesClicked();

    // The colour targets page shows the colour temperature controls in its own layout.
    void detachColourTemperatureControls();
    void reattachColourTemperatureControls();
    PylonSlider* brightnessSlider() const { return m_brightnessSlider; }
    QSpinBox* brightnessSpinBox() const { return m_brightnessSpin; }
    PylonSlider* colourTemperatureSlider() const { return m_colourTempSlider; }
    QSpinBox* colourTemperatureSpinBox() const { return m_colourTempSpin; }
    QComboBox* gammaCombo() const { return m_gammaCombo; }
    QPushButton* editCurvesButton() const { return m_editCurves; }
    QTimer* commitTimer() const { return m_commitTimer; }
    QTimer* holdTimer() const { return m_holdTimer; }

signals:
    void panelSettingsChanged();

protected:
    void retranslate() override;

private:
    int32_t currentGammaId() const;
    void beginEdit(int kind);
    bool commitHeldEdit();

    int m_pendingEdit = 0;
    int m_editSequence = 0;
    bool m_busy = false;
    QTimer* m_commitTimer;
    QTimer* m_holdTimer;
    QGridLayout* m_grid;
    QLabel* m_brightnessLabel;
    PylonSlider* m_brightnessSlider;
    QSpinBox* m_brightnessSpin;
    SliderSpinBoxHelper* m_brightness;
    QLabel* m_colourTempLabel;
    PylonSlider* m_colourTempSlider;
    QSpinBox* m_colourTempSpin;
    SliderSpinBoxHelper* m_colourTemp;
    QLabel* m_gammaLabel;
    QComboBox* m_gammaCombo;
    QPushButton* m_editCurves;
    std::unique_ptr<Archive::ArrayTransponder> m_gammaTransponder;
    std::unique_ptr<PendingEdits::Registration> m_heldEdit;
    static GammaCurveEditor* s_openGammaCurveEditor;
};

class PanelSettingsWidget : public TranslatableWidget<GroupSectionBox>
{
    Q_OBJECT

public:
    explicit PanelSettingsWidget(QWidget* parent = nullptr);

    PanelSettingsInternalWidget* content() const { return m_content; }
    // Reloads the controls unless the panel itself is committing.
    void refresh();
    void setColourTemperatureRange(int minimum, int maximum);

protected:
    void retranslate() override;

private:
    PanelSettingsInternalWidget* m_content;
};
