/*
 * Brings up and takes down the process-wide state a test against emulated devices needs: the
 * adapter list, the show database and the node controller singleton. The index from
 * findControllerAdapter goes into startNodeController. tearDownDeviceNetwork stops the users of
 * the network and the archive before either is removed.
 */
#include "emulated_device_network.h"

#include "edmx/edmx_common/platform/network_adapters.h"
#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/fixture_library.h"

namespace NetworkCommsTest {

int findControllerAdapter(const KelTest::NetworkNamespaces& net)
{
    NetworkAdapters::cleanup();
    NetworkAdapters::enumerate();
    return NetworkAdapters::indexOfName(net.controllerLink().toStdString());
}

void createEmptyShowDatabase()
{
    Archive::resetDatabasesForTest();
    Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
    config.autoSaveInterval = Archive::AutoSaveDisabled;
    Archive::createDatabase(config, Archive::showArrayTable());
}

NodeController* startNodeController(int adapter)
{
    NodeController* controller = NodeController::createInstance(nullptr);
    controller->createRawInterfaces({adapter});
    // On failure the instance is left in place for tearDownDeviceNetwork to destroy.
    if (controller->openedAdapters().size() != 1 || !controller->start())
        return nullptr;
    return controller;
}

void tearDownDeviceNetwork(KelTest::NetworkNamespaces& net, EmulatorPeer& emulator)
{
    AssociationController::destroyInstance();
    // Null when a test's set-up ended before the controller was created.
    if (NodeController* controller = NodeController::instance())
        controller->stop();
    NodeController::destroyInstance();
    FixtureLibrary::instance().removeShowTemplates();
    emulator.command("quit", nullptr, 200);
    net.tearDown();
    NetworkAdapters::cleanup();
    Archive::resetDatabasesForTest();
}

} // namespace NetworkCommsTest
