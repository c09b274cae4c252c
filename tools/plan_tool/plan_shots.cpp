/*
 * Draws the Setup or Live plan of the open show into an image by building the real scene and view
 * and grabbing the widget. The show's pitch and canvas go first into the shared show values and
 * the geometry cache, then a scene is made, put into a view, zoomed and grabbed. Those values, the
 * cache, the selection and the video source are program-wide, so two shots must not run at once.
 * The caller starts the selection service beforehand if the Setup plan is to follow the selection.
 */
#include "plan_shots.h"

#include "synthetic_video.h"

#include "kel_plan_scene.h"
#include "kel_plan_view.h"
#include "kel_selection_manager.h"
#include "live_plan_scene.h"
#include "plan_selection_service.h"
#include "plan_transform_controller.h"
#include "plan_view.h"

#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/show_access.h"
#include "kel_app/main/show_values.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/project/show_numbers.h"
#include "theme/theme.h"

#include <QApplication>
#include <memory>

QImage planShot(const ShotOptions &options, QString *error)
{
    const auto properties = Archive::objectCast<ShowObjects::ProjectProperties>(
        showObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId, false));
    if (!properties) {
        *error = QStringLiteral("the show has no project properties");
        return QImage();
    }
    // Refused as the program refuses to open it: the plan could not be drawn.
    *error = ShowObjects::unusableShowReason(uint32_t(Archive::defaultDatabaseId()));
    // An empty reason means the show can be drawn; this also clears any text left in the caller's
    // string.
    if (!error->isEmpty())
        return QImage();
    // Set on every call, because the show may have changed since the last one, as when a test
    // draws several canvas sizes in turn.
    ShowValues::setCurrentPixelPitch(properties->dotPitch);
    ShowValues::setCurrentCanvasSize(properties->canvasSize);
    GeometryCache::instance().rebuildAll();

    const Tessella::Theme theme = options.theme == QStringLiteral("light") ? Tessella::Theme::Light : Tessella::Theme::Dark;
    const PlanColourScheme scheme = PlanColourScheme::forTheme(theme);
    // A canvas with a negative side is not valid and gets a 1920x1080 frame; 0x0 counts as valid
    // and leaves the video without one.
    SyntheticVideo video(properties->canvasSize.isValid() ? properties->canvasSize : QSize(1920, 1080),
                         properties->dotPitch);
    video.setFrameAvailable(!options.noFrame);
    // The source is a local object, so the pointer has to be taken back before the return.
    setPlanVideoSource(&video);

    PlanTransformController controller;
    controller.setZoomRange(1, 5000);
    std::unique_ptr<PlanView> view;
    std::unique_ptr<PlanViewSceneAdaptor> scene;
    if (options.plan == QStringLiteral("live")) {
        // The live display mode comes from the show; the shot may ask for another.
        auto live = std::make_unique<LivePlanScene>(scheme);
        // The wanted mode goes into a copy, so the show keeps its own.
        ShowObjects::ProjectProperties wanted = *properties;
        wanted.liveDisplayMode = uint8_t(options.liveMode);
        live->onCaptureSettingsChanged(Archive::ObjectPtr(),
                                       Archive::ObjectPtr(std::make_unique<ShowObjects::ProjectProperties>(wanted)));
        scene = std::move(live);
        view = std::make_unique<PlanView>();
    } else {
        auto setup = std::make_unique<KELPlanScene>(scheme);
        setup->applyWorkspace();
        if (options.selectFirst > 0) {
            // Selects by id: 10 sets ids 0 to 9. The cap of 2000 keeps set() within the vector.
            Pylon::bitvector fixtures(2000);
            for (int id = 0; id < std::min(options.selectFirst, 2000); ++id)
                fixtures.set(uint64_t(id));
            KELSelectionManager::instance()->selectFixtures(fixtures, SelectionManager::ClearAndSelect);
        }
        scene = std::move(setup);
        view = std::make_unique<KelPlanView>();
    }
    view->setTransformController(&controller);
    view->resize(options.size);
    view->setPlanScene(scene.get());
    view->show();
    // Delivers the pending show and resize events, so that the zoom below works with the view's
    // real size.
    QApplication::processEvents();
    if (options.zoom > 0) {
        controller.setZoom(uint(options.zoom));
        view->centerOn(view->planScene()->workspaceRect().center());
    } else {
        view->zoomToFit();
    }
    QApplication::processEvents();
    const QImage image = view->grab().toImage();
    // The scene is declared after the view and so is destroyed first; the view has to let go of it
    // before that.
    view->setPlanScene(nullptr);
    setPlanVideoSource(nullptr);
    return image;
}
