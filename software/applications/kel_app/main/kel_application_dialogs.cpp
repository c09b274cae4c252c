// The editors the settings dialogs frame but the device setup view owns: the adapter choice
// per role (Preferences and the start-up question) and the DMX & K2 page of Show Options.

#include "kel_app/main/kel_application.h"
#include "kel_app/widgets/device_setup/dmx_motion_settings_widget.h"
#include "kel_app/widgets/device_setup/network_interfaces_selection_widget.h"
#include "kel_app/widgets/dialogs/preference_editors.h"
#include "kel_app/widgets/dialogs/project_options_dialog.h"

// Registers two factories and builds no widget itself: each call of a factory makes a new editor
// under the parent it is given. The callbacks handed back hold that editor by plain pointer, so
// they may run only while it exists.
void KelApplication::registerDialogEditors()
{
    PreferenceEditors::setNetworkInterfacesFactory([](QWidget *parent) {
        auto *selection = new NetworkInterfacesSelectionWidget(parent);
        return PreferenceEditor{selection, [selection] { selection->apply(); }};
    });
    ProjectOptionsTabs::setDmxMotionFactory([](QWidget *parent) {
        auto *page = new DmxMotionSettingsWidget(parent);
        ProjectOptionsTab tab;
        tab.widget = page;
        tab.load = [page](const ProjectOptions &options) {
            page->setRunNonPatchedFixturesWithoutDmx(options.unpatchedDmxOverride);
            page->setDmxLossBehaviour(options.dmxLossBehaviour);
            // The cast to signed here and the cast to uint32_t in the read callback undo each
            // other: 4294967295 goes in as -1 and comes back as 4294967295.
            page->setDmxUniverseBoundaryBehaviour(int32_t(options.universeBoundaryBehaviour));
            page->setK2MulticastAddress(options.k2MulticastAddress);
            page->setDetectedK2ProtocolVersion(int(options.detectedK2ProtocolVersion));
        };
        // Writes four of the five loaded values back; the detected K2 version is only shown, so
        // the caller's options keep theirs.
        tab.read = [page](ProjectOptions &options) {
            options.unpatchedDmxOverride = page->runNonPatchedFixturesWithoutDmx();
            options.dmxLossBehaviour = page->dmxLossBehaviour();
            options.universeBoundaryBehaviour = uint32_t(page->dmxUniverseBoundaryBehaviour());
            options.k2MulticastAddress = page->k2MulticastAddress();
        };
        return tab;
    });
}
