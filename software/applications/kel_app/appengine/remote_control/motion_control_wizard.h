/*
 * Declares the dialog together with the state its slots share. One error flag blocks OK, while the
 * warning bits only inform the user. validate() is the common end of each input change, and
 * accept() relies on the error flag it left behind.
 */
#pragma once
// Creates motion controls for the selected fixtures or groups on the show's one motion
// input: six channels each, or one K2 construct each.

#include "remote_control/patched_channel_map.h"

#include "templates/translatable_widget.h"
#include "window/dialog.h"

class KELSelectionManager;
class NotifyLabel;
class QDialogButtonBox;
class QGroupBox;
class QLabel;

namespace RemoteControl {

class InputWidget;
class PatchModeWidget;

class MotionControlWizard : public TranslatableWidget<Tessella::Dialog, Ui::NoForm> {
    Q_OBJECT

public:
    // Single bits, because they can apply together: InputFixed with ChannelsInUse is 5.
    enum Warning { InputFixed = 1, GlobalInputMoves = 2, ChannelsInUse = 4 };

    explicit MotionControlWizard(KELSelectionManager* selection, QWidget* parent = nullptr);

    void accept() override;
    void retranslate() override;

    bool hasError() const { return m_error; }
    uint32_t warnings() const { return m_warnings; }
    uint16_t controlCount() const { return m_controlCount; }

    InputWidget* inputWidget() const { return m_inputWidget; }
    PatchModeWidget* patchModeWidget() const { return m_patchModeWidget; }
    NotifyLabel* errorNotice() const { return m_errorNotice; }
    QLabel* warningLabel() const { return m_warningLabel; }
    QDialogButtonBox* buttons() const { return m_buttons; }

private:
    void initialise();
    void onInputChanged();
    void validate();
    void refreshWarnings();
    bool isK2() const;

    // Not owned, and may be null: the count is then 0 and accept() returns without creating
    // anything.
    KELSelectionManager* m_selection;
    // Taken once, in the constructor, and capped at 65535.
    uint16_t m_controlCount = 0;
    // Has to stay above m_inputWidget, whose constructor is handed its address.
    PatchedChannelMap m_channelMap;
    uint32_t m_warnings = 0;
    bool m_error = false;

    QGroupBox* m_inputBox;
    QGroupBox* m_patchBox;
    InputWidget* m_inputWidget;
    NotifyLabel* m_errorNotice;
    QLabel* m_warningLabel;
    PatchModeWidget* m_patchModeWidget;
    QDialogButtonBox* m_buttons;
};

}  // namespace RemoteControl
