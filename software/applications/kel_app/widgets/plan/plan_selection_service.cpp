/*
 * Owns the seams object between the selection manager and the geometry cache; a second start or a
 * stop without a start does nothing.
 */
#include "plan_selection_service.h"

#include "kel_selection_manager.h"
#include "selection_seams.h"

#include "kel_app/main/geometry_cache.h"

#include <memory>

namespace {
std::unique_ptr<SelectionSeams> g_seams;
} // namespace

namespace PlanSelectionService {

void start(QAbstractItemModel *deviceTree, const DeviceTreeKeys *treeKeys)
{
    if (g_seams)
        return;
    KELSelectionManager::createInstance(deviceTree, treeKeys);
    // Keeps a reference to the manager, so the manager must exist first.
    g_seams = std::make_unique<SelectionSeams>(*KELSelectionManager::instance());
    GeometryCache::instance().setPlanServices(g_seams.get());
}

void stop()
{
    if (!g_seams)
        return;
    // The cache must drop its pointer before the seams are destroyed.
    GeometryCache::instance().setPlanServices(nullptr);
    g_seams.reset();
    KELSelectionManager::destroyInstance();
}

} // namespace PlanSelectionService
