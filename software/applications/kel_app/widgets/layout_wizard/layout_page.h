#pragma once
// The layout wizard's grid page: width and height in fixtures, cabling (numbering) direction,
// start corner, daisy-chain split and first number, shown at once in the preview. It cannot
// be completed while a number of the range belongs to a fixture of the show.

#include "layout_properties.h"

#include "templates/translatable_widget.h"

#include <QWizardPage>

class FixtureLibrary;
class LayoutWizardPlanScene;
class LayoutWizardPlanView;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSpinBox;

namespace Layout {

class DetectedChains;

class LayoutPage : public TranslatableWidget<QWizardPage>
{
public:
    LayoutPage(Properties *properties, const DetectedChains *chains, LayoutWizardPlanScene *scene,
               const FixtureLibrary *library, QWidget *parent = nullptr);

    void initializePage() override;
    bool isComplete() const override;
    void retranslate() override;

    // Whether the topology page follows this one; mirrors the wizard's page order.
    bool topologyFollows() const;

    QSpinBox *widthBox() const { return m_width; }
    QSpinBox *heightBox() const { return m_height; }
    QSpinBox *startBox() const { return m_start; }
    QSpinBox *daisyChainBox() const { return m_daisyChain; }
    QCheckBox *multipleChainsBox() const { return m_multipleChains; }
    QComboBox *directionBox() const { return m_direction; }
    QComboBox *cornerBox() const { return m_corner; }
    QLabel *warningLabel() const { return m_warning; }
    LayoutWizardPlanView *view() const { return m_view; }

private:
    void onDimensionsChanged(const QSize &dimensions);
    void onDirectionChanged();
    void onCornerChanged();
    void onMultipleDaisyChainsToggled(bool on);
    void onDaisyChainSizeChanged(int value);
    void onStartNumberChanged(int value);
    uint16_t chooseStartNumber() const;
    bool numbersTaken() const;
    void updateNumbersTaken();
    void updateDaisyChainControls();
    void updatePreview();
    void renumber();
    void applyFinalPageRule();
    void setDaisyChainLabel();

    Properties *m_properties;
    const DetectedChains *m_chains;
    int m_rememberedDaisyChainSize = 1;
    bool m_checkBoxState = false;
    bool m_numbersTaken = false;
    const FixtureLibrary *m_library;
    QGroupBox *m_dimensionsBox = nullptr;
    QLabel *m_widthLabel = nullptr;
    QSpinBox *m_width = nullptr;
    QLabel *m_heightLabel = nullptr;
    QSpinBox *m_height = nullptr;
    QLabel *m_warning = nullptr;
    QGroupBox *m_cablingBox = nullptr;
    QLabel *m_directionLabel = nullptr;
    QComboBox *m_direction = nullptr;
    EnumCombo<Direction> *m_directionItems = nullptr;
    QLabel *m_cornerLabel = nullptr;
    QComboBox *m_corner = nullptr;
    EnumCombo<Pylon::Corner> *m_cornerItems = nullptr;
    QCheckBox *m_multipleChains = nullptr;
    QLabel *m_daisyChainLabel = nullptr;
    QSpinBox *m_daisyChain = nullptr;
    QLabel *m_startLabel = nullptr;
    QSpinBox *m_start = nullptr;
    LayoutWizardPlanScene *m_scene;
    LayoutWizardPlanView *m_view = nullptr;
};

} // namespace Layout
