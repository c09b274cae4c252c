#pragma once

// "Device Properties": what the selected devices report (type, number, serial number,
// firmware against the library, temperature, MAC address, port links, the output they hang
// on) and their features as an editable table; merged where several are selected. It
// renumbers and resets the selected devices.

#include "sections/group_section_box.h"
#include "sections/small_widgets.h"
#include "templates/translatable_widget.h"

#include "network_comms/codec/node_address.h"
#include "pylon_core/archive/change_signals.h"
#include "pylon_core/containers/bitvector.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <QLabel>

#include <array>
#include <functional>
#include <optional>

class BlankableSpinBox;
class FirmwareLibrary;
class FixtureFeatureDelegate;
class FixtureFeatureModel;
class GroupSubSectionBox;
class QPushButton;
class QTableView;
class QTimer;

namespace Video {
class DmxOverrides;
}

class PortStatusLabel : public TranslatableWidget<ValueDisplayLabel>
{
    Q_OBJECT
public:
    explicit PortStatusLabel(bool branchPort, QWidget *parent = nullptr);

    void setPortState(uint8_t status, bool subFixture);
    void mergePortState(uint8_t status, bool subFixture);
    void clearPortState();
    QString portStateText() const;
    QString shownText() const { return m_shown; }
    void retranslate() override;

private:
    struct PortState
    {
        uint8_t status = 0;
        bool subFixture = false;
        bool operator==(const PortState &o) const { return status == o.status && subFixture == o.subFixture; }
    };
    void renew();

    bool m_branchPort;
    bool m_mixed = false;
    std::optional<PortState> m_value;
    QString m_shown;
};

class DevicePropertiesWidget : public TranslatableWidget<GroupSectionBox>
{
    Q_OBJECT
public:
    // What the panel asks of the device network and the thermal levels; by default the node
    // and association controllers, and level 0 until the program gives the thermal levels.
    struct Services
    {
        // What the device network kept from the devices, for the operator; empty when it left.
        std::function<QString(NodeAddress, uint16_t)> renumberNode;
        std::function<QString(NodeAddress)> resetNode;
        std::function<int32_t(uint32_t nodeId)> fixtureForNode;
        std::function<int(uint32_t groupId, const FixtureTypeKey &type, int temperature)> temperatureLevel;
    };

    DevicePropertiesWidget(FirmwareLibrary *library, Video::DmxOverrides *overrides, QWidget *parent = nullptr);

    const Services &services() const { return m_services; }
    void setServices(Services services) { m_services = std::move(services); }

    void onSelectionChanged();
    void onNodesChanged(const Archive::ArrayChangeSignal &change);
    void updateValues(const Pylon::bitvector &devices);
    // The periodic refresh: values and features, never the number field.
    void onRefreshTimer();

    // For the Setup page and tests.
    BlankableSpinBox *numberField() const { return m_number; }
    QString typeText() const { return m_type->text(); }
    QString serialText() const { return m_serial->text(); }
    QString firmwareText() const { return m_firmware->text(); }
    NotifyLabel::Kind firmwareKind() const { return m_firmware->kind(); }
    QString temperatureText() const { return m_temperature->text(); }
    NotifyLabel::Kind temperatureKind() const { return m_temperature->kind(); }
    QString macText() const { return m_mac->text(); }
    QString connectedOutputsText() const { return m_connectedOutputs->text(); }
    const PortStatusLabel *portLabel(int port) const { return m_portRows[size_t(port)].value; }
    const PortStatusLabel *branchPortLabel(int port) const { return m_branchPortRows[size_t(port)].value; }
    bool branchPortShown(int port) const { return !m_branchPortRows[size_t(port)].caption->isHidden(); }
    QPushButton *resetButton() const { return m_resetButton; }
    QPushButton *reloadFirmwareButton() const { return m_reloadFirmwareButton; }
    QTableView *featureTable() const { return m_featureTable; }

    void retranslate() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct PortRow
    {
        QLabel *caption = nullptr;
        PortStatusLabel *value = nullptr;
    };

    Pylon::bitvector selectedDevices() const;
    void update(const Pylon::bitvector &devices, bool periodic);
    void onNumberChanged(int number);
    void onResetClicked();
    void openPersistentEditors(int first, int last);

    GroupSubSectionBox *m_infoBox = nullptr;
    GroupSubSectionBox *m_deviceSettingsBox = nullptr;
    GroupSubSectionBox *m_portStatusBox = nullptr;
    GroupSubSectionBox *m_branchPortStatusBox = nullptr;
    std::array<QLabel *, 6> m_captions{};
    QLabel *m_type = nullptr;
    BlankableSpinBox *m_number = nullptr;
    QLabel *m_serial = nullptr;
    NotifyLabel *m_firmware = nullptr;
    NotifyLabel *m_temperature = nullptr;
    QLabel *m_mac = nullptr;
    QPushButton *m_reloadFirmwareButton = nullptr;
    QPushButton *m_resetButton = nullptr;
    FirmwareLibrary *m_firmwareLibrary;
    Video::DmxOverrides *m_dmxOverrides;
    QTableView *m_featureTable = nullptr;
    FixtureFeatureModel *m_featureModel = nullptr;
    FixtureFeatureDelegate *m_featureDelegate = nullptr;
    QTimer *m_refreshTimer = nullptr;
    bool m_renumbering = false;
    QLabel *m_connectedOutputsCaption = nullptr;
    QLabel *m_connectedOutputs = nullptr;
    std::array<PortRow, 2> m_portRows{};
    std::array<PortRow, 6> m_branchPortRows{};
    Services m_services;
};
