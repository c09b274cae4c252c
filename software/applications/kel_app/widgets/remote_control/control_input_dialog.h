#pragma once
// "Pick Control Input": the protocol and first universe for one or several light controls.

#include "window/dialog.h"

#include <QList>

class QComboBox;
class QDialogButtonBox;
class QGridLayout;
class QSpinBox;

class QVariant;

namespace RemoteControl {

// A protocol held as item data, as the registered enum or as a plain number.
bool readProtocol(const QVariant& data, uint32_t& protocol);

class ControlInputDialog : public Tessella::Dialog {
    Q_OBJECT
public:
    ControlInputDialog(const QList<int32_t>& controlIds, QWidget* parent = nullptr);

    int32_t protocol() const;
    uint16_t universe() const;
    // The universes the controls occupy from their first one.
    int32_t span() const { return m_span; }

    QComboBox* controlComboBox() const { return m_protocols; }
    QSpinBox* universeSpinBox() const { return m_universe; }
    QDialogButtonBox* buttonBox() const { return m_buttons; }

private:
    void onProtocolChanged(int index);
    void applyRange(uint32_t protocol);

    QGridLayout* m_layout;
    QComboBox* m_protocols;
    QSpinBox* m_universe;
    QDialogButtonBox* m_buttons;
    int32_t m_span = 1;
};

}  // namespace RemoteControl
