// The Setup page's device panels and the program: what their context menus offer, which
// actions the configured panel retranslates, where the device properties panel reads the
// show's thermal levels, and the device tree after devices are dropped on the plan.

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/widgets/devices/configured_devices_widget.h"
#include "kel_app/widgets/devices/device_properties_widget.h"
#include "kel_app/widgets/devices/discovered_devices_widget.h"
#include "appengine/thermal/show/thermal_show_follower.h"
#include "appengine/thermal/state/thermal_manager.h"
#include "kel_plan_scene.h"
#include "node_tree_model.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

void MainWindow::wireDevicePanels(QWidget *setup, KELPlanScene *scene)
{
    // The fixtures made for dropped devices are selected right after the drop: the tree
    // must hold their rows by then.
    if (scene) {
        connect(scene, &KELPlanScene::devicesDropped, this, [] {
            if (NodeTreeModel *tree = NodeTreeModel::instance())
                tree->flushPendingChanges();
        });
    }
    if (!setup)
        return;
    QAction *sameType = action(QStringLiteral("Select All Fixtures of Same Type"));
    if (auto *configured = setup->findChild<ConfiguredDevicesWidget *>()) {
        ConfiguredDevicesWidget::ContextActions actions;
        actions.selectAllOfSameType = sameType;
        actions.toggleFixtureDeviceSelection = action(QStringLiteral("Toggle Fixture/Device Selection"));
        actions.copyAdjustmentData = action(QStringLiteral("Copy Adjustment Data"));
        actions.pasteAdjustmentData = action(QStringLiteral("Paste Adjustment Data"));
        actions.onFixtureAdjusterView = [this] { return m_view == CalibTweaker; };
        configured->setContextActions(actions);
        configured->setDeviceActions(m_application->deviceActions());
    }
    if (auto *discovered = setup->findChild<DiscoveredDevicesWidget *>())
        discovered->setSelectAllOfSameTypeAction(sameType);
    if (auto *properties = setup->findChild<DevicePropertiesWidget *>()) {
        DevicePropertiesWidget::Services services = properties->services();
        // The level the thermal page shows for the device's group and type: the show's start
        // and shutdown temperatures against what the device reports.
        services.temperatureLevel = [](uint32_t groupId, const FixtureTypeKey &type, int temperature) {
            // A type without thermal data has no limits to hold the reading against.
            if (!Thermal::ThermalShowFollower::isThermalCapable(FixtureLibrary::instance(), type))
                return int(NotifyLabel::None);
            const ShowObjects::ThermalPropertyParams limits = ShowObjects::ThermalSettings::fixtureTypeSettings(
                ShowObjects::ThermalKey{groupId, type}, FixtureLibrary::instance());
            return Thermal::ThermalManager::temperatureLevel(temperature, limits.values[0], limits.values[1]);
        };
        properties->setServices(std::move(services));
    }
}
