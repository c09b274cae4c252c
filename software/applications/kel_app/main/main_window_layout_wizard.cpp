// The main window's "Layout Wizard" action and the grid spacing editor the workspace
// preferences show.

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/video_mode_control.h"

#include "grid_spacing_editor.h"
#include "layout_device_network.h"
#include "layout_wizard.h"
#include "preference_editors.h"

#include "show_objects/fixture_library/fixture_library.h"

#include <QAction>
#include <QPointer>

void MainWindow::buildLayoutWizardAction()
{
    connect(m_layoutWizard, &QAction::triggered, this, &MainWindow::openLayoutWizard);
    // The lambda captures nothing of this window, so the stored factory does not depend on the
    // window's lifetime.
    PreferenceEditors::setGridSpacingFactory([](PreferencesManager *preferences, FixtureLibrary *library, QWidget *parent) {
        auto *editor = new GridSpacingEditor(preferences, library, parent);
        // Loaded before the editor is handed out, so it opens with the stored preference. Saving
        // waits until the returned callback is run.
        editor->loadPreference();
        // The parent may delete the editor before the save callback runs. The guarded pointer is
        // then null and the save is skipped.
        QPointer<GridSpacingEditor> guarded(editor);
        return PreferenceEditor{editor, [guarded] {
                                    if (guarded)
                                        guarded->savePreference();
                                }};
    });
}

void MainWindow::openLayoutWizard()
{
    // Asked before any service is gathered, so a refusal ends here with nothing built.
    if (!LayoutWizard::fixtureLimitAllows(this))
        return;
    LayoutWizard::Services services;
    services.library = &FixtureLibrary::instance();
    services.network = makeProgramLayoutDeviceNetwork();
    services.geometry = &GeometryCache::instance();
    // Without an application object the patterns and theme keep their defaults. The patterns are
    // passed as a bare pointer, so the wizard does not share in owning them.
    if (KelApplication *app = KelApplication::instance()) {
        services.patterns = app->deviceTestPatterns().get();
        services.theme = app->currentTheme();
    }
    // Through the window's own output, so that the tool bar shows the mode the wizard sets.
    services.videoMode = [this] { return m_videoOutput->videoMode(); };
    services.setVideoMode = [this](int mode) {
        m_videoOutput->setVideoMode(mode);
        setVideoMode(mode);
    };
    // The callbacks above capture this window. The wizard lives on the stack and exec() blocks
    // until it closes, so they are not held by it beyond this call.
    LayoutWizard wizard(std::move(services), this);
    wizard.exec();
}
