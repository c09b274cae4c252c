#pragma once

// The start-up question for the adapters of the device network, the thermal exchange and the
// Art-Net/sACN input. The choices are made and stored by the device setup view's interface
// editor, which this dialog frames.

#include "preference_editors.h"

#include "templates/translatable_widget.h"
#include "window/dialog.h"

class PreferencesManager;
class QGroupBox;

class NetworkInterfaceSelectionDialog : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT
public:
    explicit NetworkInterfaceSelectionDialog(QWidget *parent = nullptr);

    // Whether start-up must ask: only with at least one adapter, and then when the operator
    // asked to be asked every time, or when the stored device-network adapter is gone unless
    // the operator chose to work offline.
    static bool isNeeded(const PreferencesManager &preferences);

    // Stores the choices, then closes; rejecting stores nothing.
    void accept() override;
    void retranslate() override;

    QWidget *selectionWidget() const { return m_selection.widget; }

private:
    QGroupBox *m_group;
    PreferenceEditor m_selection;
};
