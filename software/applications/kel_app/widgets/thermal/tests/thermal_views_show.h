/*
 * Sets up a fixture in which edits to the show reach the thermal objects by signal. SetUp opens
 * watchers on the groups and the thermal settings and connects them to the model, while changes to
 * the online fixtures go to both follower and model. The first full load is left to open, which a
 * test calls itself; later edits arrive through the watchers.
 */
#pragma once
// The thermal views' show: the thermal show with an undo stack, a running thermal manager,
// the application's temperature model, and the changes forwarded as the application and
// the main window forward them.
#include "appengine/thermal/model/device_temperature_model.h"
#include "appengine/thermal/show/thermal_show_follower.h"
#include "appengine/thermal/state/thermal_manager.h"
#include "appengine/thermal/tests/thermal_show.h"

#include "archive_commands/archive_command_functions.h"
#include "archive_commands/archive_commands.h"

#include "show_objects/objects/catalogue/show_types.h"

#include <QUndoStack>

namespace ThermalTest {

class ThermalViewsTest : public ThermalShowTest {
protected:
    void SetUp() override
    {
        ThermalShowTest::SetUp();
        ArchiveCommands::setUndoStack(&stack);
        groupWatcher = std::make_unique<Archive::ArrayTransponder>(ShowObjects::GROUP_ARRAY_ID);
        settingsWatcher = std::make_unique<Archive::ObjectTransponder>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                       ShowObjects::UserThermalSettingsId);
        QObject::connect(onlineFixtures.get(), &Archive::ArrayTransponder::arrayChanged, &follower,
                         &Thermal::ThermalShowFollower::onOnlineFixturesChanged);
        QObject::connect(onlineFixtures.get(), &Archive::ArrayTransponder::arrayChanged, &model,
                         &Thermal::DeviceTemperatureModel::onOnlineFixturesChanged);
        QObject::connect(groupWatcher.get(), &Archive::ArrayTransponder::arrayChanged, &model,
                         &Thermal::DeviceTemperatureModel::onGroupsChanged);
        QObject::connect(settingsWatcher.get(), &Archive::ObjectTransponder::objectChanged, &model,
                         &Thermal::DeviceTemperatureModel::onThermalSettingsChanged);
    }
    void TearDown() override
    {
        // Follower and model let go of the show while the watchers and the base's show still
        // exist. The undo stack is detached from the commands before it is cleared.
        follower.stop();
        model.clear();
        settingsWatcher.reset();
        groupWatcher.reset();
        ArchiveCommands::setUndoStack(nullptr);
        stack.clear();
        ThermalShowTest::TearDown();
    }
    void open()
    {
        follower.start();
        model.reload();
    }

    QUndoStack stack;
    // Follower and model take the manager in their initialisers, so it must be declared before
    // them; being destroyed in reverse order, they also go before it.
    Thermal::ThermalManager manager{env};
    Thermal::ThermalShowFollower follower{manager, FixtureLibrary::instance()};
    Thermal::DeviceTemperatureModel model{&manager, FixtureLibrary::instance()};
    std::unique_ptr<Archive::ArrayTransponder> groupWatcher;
    std::unique_ptr<Archive::ObjectTransponder> settingsWatcher;
};

} // namespace ThermalTest
