#pragma once

// Preference editors that other views own and the settings dialogs only frame: the per-role
// network interface choice of the device setup view and the grid spacing suggestions of the
// show wizards. The program registers each at start-up once its view exists; until then the
// dialogs leave its row out.

#include <QWidget>

#include <functional>

class FixtureLibrary;
class PreferencesManager;

struct PreferenceEditor
{
    QWidget *widget = nullptr;   // child of the parent it was made for, showing the stored value
    std::function<void()> apply; // stores the shown value through the preferences manager
};

namespace PreferenceEditors {

using NetworkInterfacesFactory = std::function<PreferenceEditor(QWidget *parent)>;
using GridSpacingFactory =
    std::function<PreferenceEditor(PreferencesManager *preferences, FixtureLibrary *library, QWidget *parent)>;

// An empty factory removes the registration.
void setNetworkInterfacesFactory(NetworkInterfacesFactory factory);
void setGridSpacingFactory(GridSpacingFactory factory);

bool hasNetworkInterfaces();
bool hasGridSpacing();
// An empty editor when none is registered.
PreferenceEditor makeNetworkInterfaces(QWidget *parent);
PreferenceEditor makeGridSpacing(PreferencesManager *preferences, FixtureLibrary *library, QWidget *parent);

} // namespace PreferenceEditors
