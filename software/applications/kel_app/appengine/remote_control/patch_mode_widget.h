#pragma once
// Consecutive channels for each control, or the same channel for all of them.

#include "remote_control/patch_address.h"

#include "templates/translatable_widget.h"

#include <QWidget>
#include <map>

class QButtonGroup;
class QRadioButton;

namespace RemoteControl {

class PatchModeWidget : public TranslatableWidget<QWidget, Ui::NoForm> {
    Q_OBJECT

public:
    explicit PatchModeWidget(QWidget* parent = nullptr);

    PatchMode patchMode() const;
    void setPatchMode(PatchMode mode);
    QRadioButton* button(PatchMode mode) const { return m_buttons.at(mode); }

    void retranslate() override;

signals:
    void patchModeChanged(RemoteControl::PatchMode mode);

private:
    QButtonGroup* m_group;
    std::map<PatchMode, QRadioButton*> m_buttons;
};

}  // namespace RemoteControl
