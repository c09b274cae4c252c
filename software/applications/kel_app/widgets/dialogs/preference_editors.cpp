/*
 * Holds one replaceable factory per preference editor, so that dialogs can build editors without
 * knowing the views that supply them. Registration and lookup share the same two function-local
 * objects, with no locking of the factories' use.
 */
#include "preference_editors.h"

namespace PreferenceEditors {
namespace {

NetworkInterfacesFactory &networkFactory()
{
    // Created on the first call, so registering works even during static initialisation.
    static NetworkInterfacesFactory factory;
    return factory;
}

GridSpacingFactory &gridFactory()
{
    static GridSpacingFactory factory;
    return factory;
}

} // namespace

void setNetworkInterfacesFactory(NetworkInterfacesFactory factory)
{
    networkFactory() = std::move(factory);
}

void setGridSpacingFactory(GridSpacingFactory factory)
{
    gridFactory() = std::move(factory);
}

bool hasNetworkInterfaces()
{
    return bool(networkFactory());
}

bool hasGridSpacing()
{
    return bool(gridFactory());
}

PreferenceEditor makeNetworkInterfaces(QWidget *parent)
{
    // The empty editor has a null widget and no apply function; callers have to check both.
    return networkFactory() ? networkFactory()(parent) : PreferenceEditor{};
}

PreferenceEditor makeGridSpacing(PreferencesManager *preferences, FixtureLibrary *library, QWidget *parent)
{
    return gridFactory() ? gridFactory()(preferences, library, parent) : PreferenceEditor{};
}

} // namespace PreferenceEditors
