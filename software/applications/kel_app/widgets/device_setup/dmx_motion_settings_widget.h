#pragma once
// The show options page on how the show reacts to its control input: fixtures without a
// DMX patch, DMX loss, RGB channels at a universe boundary, and the K2 multicast address
// with the K2 protocol version detected. The dialog fills it and reads it back.

#include "templates/enum_combo.h"
#include "templates/translatable_widget.h"

#include <QMetaType>
#include <QWidget>

#include <cstdint>

class IPAddressEdit;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;

enum DmxLossBehaviour : uint8_t { HoldDmxOnLoss = 0, BlackoutDmxOnLoss = 1 };
Q_DECLARE_METATYPE(DmxLossBehaviour)
enum DmxUniverseBoundaryBehaviour : int32_t { UseEveryDmxChannel = 0, KeepSegmentRgbOnOneUniverse = 1 };
Q_DECLARE_METATYPE(DmxUniverseBoundaryBehaviour)

class DmxMotionSettingsWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT

public:
    static constexpr int kK2NotDetected = 0xFFFF;

    explicit DmxMotionSettingsWidget(QWidget* parent = nullptr);

    bool runNonPatchedFixturesWithoutDmx() const;
    void setRunNonPatchedFixturesWithoutDmx(bool run);
    // 0 when no item is current or its data is no loss behaviour.
    uint8_t dmxLossBehaviour() const;
    void setDmxLossBehaviour(uint8_t behaviour);
    int32_t dmxUniverseBoundaryBehaviour() const;
    void setDmxUniverseBoundaryBehaviour(int32_t behaviour);
    // First octet in the top byte; the edit keeps it in 224..239.
    uint32_t k2MulticastAddress() const;
    void setK2MulticastAddress(uint32_t address);
    void setDetectedK2ProtocolVersion(int version);

    QComboBox* lossCombo() const { return m_lossCombo; }
    QComboBox* boundaryCombo() const { return m_boundaryCombo; }
    QLabel* versionValue() const { return m_versionValue; }
    IPAddressEdit* addressEdit() const { return m_addressEdit; }

protected:
    void retranslate() override;

private:
    void writeVersionText();

    QGroupBox* m_dmxGroup;
    QCheckBox* m_runNonPatched;
    QLabel* m_lossLabel;
    QComboBox* m_lossCombo;
    QLabel* m_boundaryLabel;
    QComboBox* m_boundaryCombo;
    QGroupBox* m_k2Group;
    QLabel* m_addressLabel;
    IPAddressEdit* m_addressEdit;
    QLabel* m_versionLabel;
    QLabel* m_versionValue;
    int m_detectedK2ProtocolVersion = kK2NotDetected;
    EnumCombo<DmxLossBehaviour>* m_loss = nullptr;
    EnumCombo<DmxUniverseBoundaryBehaviour>* m_boundary = nullptr;
};
