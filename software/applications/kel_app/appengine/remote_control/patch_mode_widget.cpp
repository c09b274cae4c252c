/*
 * Offers the patch modes as exclusive radio buttons whose group ids are the PatchMode values, so
 * the checked id converts straight back to a mode.
 */
#include "remote_control/patch_mode_widget.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace RemoteControl {

PatchModeWidget::PatchModeWidget(QWidget* parent) : TranslatableWidget(parent), m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const PatchMode mode : {PatchMode::ConsecutiveChannels, PatchMode::SameChannel}) {
        auto* button = new QRadioButton(this);
        m_group->addButton(button, int(mode));
        layout->addWidget(button);
        m_buttons[mode] = button;
    }
    // One button is checked from the start; otherwise checkedId() would be -1, which is no
    // PatchMode.
    m_buttons[PatchMode::ConsecutiveChannels]->setChecked(true);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { emit patchModeChanged(PatchMode(id)); });
}

PatchMode PatchModeWidget::patchMode() const
{
    return PatchMode(m_group->checkedId());
}

// Does not emit patchModeChanged: that follows idClicked, which Qt sends for clicks and not for
// setChecked(). Callers must refresh whatever depends on the mode.
void PatchModeWidget::setPatchMode(PatchMode mode)
{
    QRadioButton* button = m_buttons.at(mode);
    const QSignalBlocker block(button);
    button->setChecked(true);
}

void PatchModeWidget::retranslate()
{
    m_buttons[PatchMode::ConsecutiveChannels]->setText(tr("Consecutive Channels"));
    m_buttons[PatchMode::SameChannel]->setText(tr("Same Channel"));
}

}  // namespace RemoteControl
