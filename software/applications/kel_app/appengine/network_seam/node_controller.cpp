/*
 * Keeps one process-wide controller pointer without owning it; the registered controller clears it
 * when destroyed, so instance() does not dangle.
 */
#include "kel_app/appengine/network_seam/node_controller.h"

namespace {
NodeController *g_controller = nullptr;
}

NodeController::~NodeController()
{
    if (g_controller == this)
        g_controller = nullptr;
}

NodeController *NodeController::instance() { return g_controller; }
void NodeController::setInstance(NodeController *controller) { g_controller = controller; }
