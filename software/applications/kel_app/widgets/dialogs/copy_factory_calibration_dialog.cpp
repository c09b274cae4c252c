/*
 * Offers three exclusive choices and reports the chosen one as a number when the dialog is
 * accepted. Each button's id in the group is its CopyMode value, so the checked id can be emitted
 * as it is.
 */
#include "copy_factory_calibration_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QRadioButton>
#include <QVBoxLayout>

CopyFactoryCalibrationDialog::CopyFactoryCalibrationDialog(QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent, Qt::MSWindowsFixedSizeDialogHint)
    , m_modes(new QButtonGroup(this))
    , m_selected(new QRadioButton(this))
    , m_empty(new QRadioButton(this))
    , m_all(new QRadioButton(this))
{
    auto *layout = new QVBoxLayout(this);
    m_modes->setExclusive(true);
    for (auto [button, mode] : {std::pair{m_selected, SelectedPanels}, std::pair{m_empty, PanelsWithEmptyFieldAdjustedBank},
                                std::pair{m_all, AllPanels}}) {
        m_modes->addButton(button, mode);
        layout->addWidget(button);
    }
    layout->addStretch();
    // With one button checked from the start, and an exclusive group never letting the user clear
    // it, checkedId() cannot be -1 on OK.
    m_selected->setChecked(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Tied to the dialog's accepted signal, not to the OK button, so any route through accept()
    // reports the mode.
    connect(this, &QDialog::accepted, this, [this]() { emit modeAccepted(m_modes->checkedId()); });
}

void CopyFactoryCalibrationDialog::retranslate()
{
    setWindowTitle(tr("Copy From Factory to Field Adjusted Bank"));
    m_selected->setText(tr("Selected Panels"));
    m_empty->setText(tr("All Panels With Empty Field Adjusted Bank"));
    m_all->setText(tr("All Panels"));
}
