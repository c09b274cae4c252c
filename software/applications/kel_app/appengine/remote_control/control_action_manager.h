#pragma once
// The main window's service for the show's external controls: the delete-all and disable
// actions, the remote-control switch of the output overrides, the patched-protocol status,
// and the two-way link between light controls and the DMX settings of their devices.

#include "remote_control/control_csv.h"

#include "show_objects/fixture_library/fixture_type_key.h"
#include "show_objects/objects/controls/control_universe.h"

#include "pylon_core/archive/change_signals.h"

#include <QObject>
#include <functional>
#include <map>
#include <set>

class FixtureLibrary;
class QAction;
class QWidget;

namespace ShowObjects {
class ColourControl;
class OnlineFixture;
}  // namespace ShowObjects

namespace Video {
class DmxOverrides;
}

class ControlActionManager : public QObject {
    Q_OBJECT

public:
    // How the manager reaches the devices; the defaults use the program's node and
    // association controllers.
    struct DeviceAccess {
        // `force`: written also when the device is known to hold the value already.
        std::function<void(uint64_t nodeAddress, uint8_t featureId, const QByteArray& value, bool force)> writeFeature;
        std::function<int32_t(int32_t nodeId)> fixtureForNode;
    };

    struct FeatureIds {
        uint8_t dmxMode = 255;
        uint8_t startAddress = 255;
        uint8_t universe = 255;
        uint8_t pixelFlip = 255;
        bool hasPixelFlip = false;

        bool operator==(const FeatureIds& other) const
        {
            return dmxMode == other.dmxMode && startAddress == other.startAddress && universe == other.universe
                   && pixelFlip == other.pixelFlip && hasPixelFlip == other.hasPixelFlip;
        }
    };

    ControlActionManager(Video::DmxOverrides* overrides, QObject* parent = nullptr);
    ControlActionManager(Video::DmxOverrides* overrides, const FixtureLibrary& library, DeviceAccess devices,
                         QObject* parent = nullptr);
    ~ControlActionManager() override;

    QAction* deleteAllControlsAction() const { return m_deleteAction; }
    QAction* disableRemoteControlAction() const { return m_disableAction; }

    // Show life cycle and commits, called by the main window on the GUI thread.
    void rebuildControlIndex();
    void clearControlIndex();
    ShowObjects::Control::InputStatus patchedProtocolFlags() const;
    void onColourControlsChanged(const Archive::ObjectChangeMap& changes);
    // A fixture that joins or leaves a controlled group joins or leaves its control.
    void onGroupsChanged();
    void refreshControlStatus();
    void syncColourControlsFromDevices(const Archive::ObjectChangeMap& changes);
    void onOnlineFixturesChanged(const Archive::ObjectChangeMap& changes);
    void onProjectPropertiesChanged();
    // The device types were read again: the feature index is worked out from them anew.
    void onFixtureTypesChanged();
    // The settings of the light control of the fixture the device (a Node object id) drives,
    // written to it whatever it reports: part of what a device that lost its state is sent.
    void sendDeviceSettings(int nodeId);

    // The import and export dialog's control-configuration entries.
    void exportControlConfiguration(RemoteControl::ControlTab tab, const QString& showFilePath,
                                    const QString& documentsFolder);
    void importControlConfiguration(RemoteControl::ControlTab tab, const QString& documentsFolder);

    // For views and tests.
    int controlForFixture(uint32_t fixtureId) const;
    FeatureIds featureIds(const FixtureTypeKey& key) const;

public slots:
    void confirmDeleteAllControls();
    void setRemoteControlEnabled(bool disableChecked);
    void onOverridesEnabledChanged(bool enabled);

signals:
    void updateControlStatus(ShowObjects::Control::InputStatus patchStatus);

private:
    void updatePatchStatus();
    void applyRemoteControlEnabled();
    void applyUnpatchedOutput();
    // Fixture id -> control id, worked out from the committed controls and groups.
    static std::map<uint32_t, int> workOutControlIndex();
    void reindexControls(const std::set<uint32_t>& changedControls);
    // Type -> the features a light control writes, worked out from the library.
    static std::map<FixtureTypeKey, FeatureIds> workOutFeatureIndex(const FixtureLibrary& library);
    void scheduleDeviceUpdate(const ShowObjects::OnlineFixture& online, uint32_t controlId);
    void sendControlToDevice(const FixtureTypeKey& typeKey, uint32_t nodeId, uint32_t controlId, bool force);
    QWidget* parentWidget() const;

    QAction* m_deleteAction = nullptr;
    QAction* m_disableAction = nullptr;
    int m_patchedProtocols = 0;
    std::map<uint32_t, int> m_controlIndex;
    std::map<FixtureTypeKey, FeatureIds> m_featureIndex;
    bool m_sending = false;
    bool m_switchedOffByOverrides = false;
    Video::DmxOverrides* m_overrides;
    const FixtureLibrary& m_library;
    DeviceAccess m_devices;
};
