#pragma once

// Asks which panels get their factory calibration bank copied into the field-adjusted bank. The
// copy itself belongs to the colour calibration; this dialog only hands over the choice.

#include "templates/translatable_widget.h"
#include "window/dialog.h"

class QButtonGroup;
class QRadioButton;

class CopyFactoryCalibrationDialog : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT
public:
    // The colour calibration's copy modes, by value.
    enum CopyMode { SelectedPanels = 0, PanelsWithEmptyFieldAdjustedBank = 1, AllPanels = 2 };
    Q_ENUM(CopyMode)

    explicit CopyFactoryCalibrationDialog(QWidget *parent = nullptr);

    QButtonGroup *modes() const { return m_modes; }

    void retranslate() override;

signals:
    // Once, when the dialog is accepted; never on Cancel.
    void modeAccepted(int mode);

private:
    QButtonGroup *m_modes;
    QRadioButton *m_selected;
    QRadioButton *m_empty;
    QRadioButton *m_all;
};
