/*
 * Gives a patch dialog one place to read and set where a patch begins. The owner offers the
 * protocols, sets the first input, then listens to the three signals and reads the values back
 * through the getters. The channel map is held by a read-only pointer, so filling it stays with
 * the owner.
 */
#pragma once
// The input of a planned patch: protocol, universe, start address or K2 construct, and
// whether fixtures may be split across universes; proposes the next free address.

#include "remote_control/patch_address.h"

#include "show_objects/objects/controls/control_universe.h"

#include "templates/translatable_widget.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace RemoteControl {

class PatchedChannelMap;

class InputWidget : public TranslatableWidget<QWidget, Ui::NoForm> {
    Q_OBJECT

public:
    // The map belongs to the wizard and outlives the widget.
    explicit InputWidget(const PatchedChannelMap* channels, QWidget* parent = nullptr);

    // Protocol values are bits of the mask, so several are offered by joining them with |, as in
    // DMX | ArtNet | sACN.
    void setAvailableProtocols(int protocolMask);
    int protocol() const;
    uint16_t universe() const;
    ShowObjects::Control::Universe input() const;
    Address startAddress() const;
    bool isSplitAcrossUniverses() const;

    void setProtocol(int protocol);
    void setUniverse(uint16_t universe);
    void setStartAddress(const Address& address);
    void setInputEditable(bool editable);
    void setSplitEnabled(bool enabled);
    void setSplitVisible(bool visible);
    // The owner reports the last channel of a plan that worked and clears it when a plan fails, so
    // no outdated end is left on show.
    void setLastUsed(const Address& address);
    void clearLastUsed();

    void retranslate() override;

    QComboBox* protocolBox() const { return m_protocol; }
    QSpinBox* universeBox() const { return m_universe; }
    QSpinBox* addressBox() const { return m_address; }
    QSpinBox* constructBox() const { return m_construct; }
    QCheckBox* splitBox() const { return m_split; }
    QLabel* lastUsedLabel() const { return m_lastUsed; }

signals:
    void inputChanged(ShowObjects::Control::InputProtocol protocol);
    void startAddressChanged(RemoteControl::Address address);
    void splitAcrossUniverseChanged(bool split);

private:
    void onProtocolChanged();
    void applyProtocol();
    void showProtocolFields();
    void updateStartAddress();
    void refreshLastUsed();
    bool isK2() const;

    const PatchedChannelMap* m_channels;
    QComboBox* m_protocol;
    QSpinBox* m_universe;
    QLabel* m_addressLabel;
    QSpinBox* m_address;
    QLabel* m_constructLabel;
    QSpinBox* m_construct;
    QLabel* m_lastUsedTitle;
    QLabel* m_lastUsed;
    QCheckBox* m_split;
    Address m_lastUsedAddress;
    // Starts false because m_lastUsedAddress means nothing until an address has been supplied.
    bool m_lastUsedValid = false;
};

}  // namespace RemoteControl
