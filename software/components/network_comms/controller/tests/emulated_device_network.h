#pragma once
// What every test against the emulated devices does around its own set-up: find the
// controller's end of the link in a fresh adapter list, make an empty show database, start
// the node controller on that adapter, and take all of it down again in dependency order.

#include "emulator_peer.h"

class NodeController;

namespace NetworkCommsTest {

// -1 when the controller's namespace has no such adapter.
int findControllerAdapter(const KelTest::NetworkNamespaces& net);
void createEmptyShowDatabase();
// Null when the raw interface did not open or the controller would not start.
NodeController* startNodeController(int adapter);
void tearDownDeviceNetwork(KelTest::NetworkNamespaces& net, EmulatorPeer& emulator);

} // namespace NetworkCommsTest
