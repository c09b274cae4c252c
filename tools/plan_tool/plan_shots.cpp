#include "plan_shots.h"

#include "synthetic_video.h"

#include "fixture_number.h"
#include "fixture_render_settings.h"
#include "flexi_plan_fixture_item.h"
#include "free_pixel_plan_fixture_item.h"
#include "kel_plan_group.h"
#include "live_plan_scene.h"
#include "modular_plan_fixture_item.h"
#include "plan_scene.h"
#include "plan_transform_controller.h"
#include "plan_view.h"
#include "rectangular_plan_fixture_item.h"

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
#include "theme/theme.h"

#include <QApplication>
#include <memory>

namespace {

std::unique_ptr<PlanFixtureItem> itemFor(const ShowObjects::Fixture &fixture, int layer, FixtureRenderSettings *settings)
{
    const FixtureTemplate *t = FixtureLibrary::instance().findTemplate(fixture.fixTypeKey);
    const uint16_t shape = t ? t->layerShape(layer) : FixtureTemplate::Shape_RECTANGLE;
    switch (shape) {
    case FixtureTemplate::Shape_FLEXIBLE: return std::make_unique<FlexiPlanFixtureItem>(settings);
    case FixtureTemplate::Shape_FREE_PIXEL: return std::make_unique<FreePixelPlanFixtureItem>(settings);
    case FixtureTemplate::Shape_RECTANGLE:
        if (fixture.modulesPerPanel(&FixtureLibrary::instance()) >= 2)
            return std::make_unique<ModularPlanFixtureItem>(settings);
        return std::make_unique<RectangularPlanFixtureItem>(settings);
    default: return std::make_unique<RectangularPlanFixtureItem>(settings);
    }
}

// The setup plan's look: plan background, workspace, line grid, one item per fixture layer
// and one per group.
void fillSetupScene(PlanScene &scene, FixtureRenderSettings &settings, const PlanColourScheme &scheme,
                    int selectFirst)
{
    const QSizeF workspace(ShowValues::currentCanvasSize().width() * ShowValues::currentPixelPitch(),
                           ShowValues::currentCanvasSize().height() * ShowValues::currentPixelPitch());
    scene.setSceneRect(QRectF(QPointF(0, 0), workspace));
    scene.setBackgroundBrush(scheme.brush(PlanColourScheme::WorkspaceRole));
    scene.setGridUnit(ShowValues::currentPixelPitch());
    scene.setGridSpacing(50);
    scene.setGridColour(scheme.colour(PlanColourScheme::MinorGridRole));
    scene.setGridType(PlanScene::LineGrid);

    int selected = 0;
    auto it = Archive::ArrayIterator<ShowObjects::Fixture>(Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID));
    while (it.next()) {
        const ShowObjects::Fixture &fixture = *it.current();
        const uint32_t id = uint32_t(fixture.objectId());
        const bool select = selected < selectFirst;
        selected += select;
        for (int layer = 0; layer < std::max(1, fixture.layerCount(&FixtureLibrary::instance())); ++layer) {
            std::unique_ptr<PlanFixtureItem> item = itemFor(fixture, layer, &settings);
            item->initFromFixture(id, fixture, layer);
            item->setLabelValue(fixtureNumber(id));
            item->setSelected(select);
            scene.addItem(item.release());
        }
    }
    auto groups = Archive::ArrayIterator<ShowObjects::Group>(Archive::iterate(ShowObjects::GROUP_ARRAY_ID));
    while (groups.next()) {
        auto *group = new KELPlanGroup;
        scene.addItem(group);
        group->setGroup(uint32_t(groups.current()->objectId()), *groups.current());
    }
}

} // namespace

QImage planShot(const ShotOptions &options, QString *error)
{
    const auto properties = Archive::objectCast<ShowObjects::ProjectProperties>(
        showObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId, false));
    if (!properties) {
        *error = QStringLiteral("the show has no project properties");
        return QImage();
    }
    ShowValues::setCurrentPixelPitch(properties->dotPitch);
    ShowValues::setCurrentCanvasSize(properties->canvasSize);
    GeometryCache::instance().rebuildAll();

    const Tessella::Theme theme = options.theme == QStringLiteral("light") ? Tessella::Theme::Light : Tessella::Theme::Dark;
    const PlanColourScheme scheme = PlanColourScheme::forTheme(theme);
    SyntheticVideo video(properties->canvasSize.isValid() ? properties->canvasSize : QSize(1920, 1080),
                         properties->dotPitch);
    video.setFrameAvailable(!options.noFrame);
    setPlanVideoSource(&video);

    PlanTransformController controller;
    controller.setZoomRange(1, 5000);
    PlanView view;
    view.setTransformController(&controller);
    view.resize(options.size);
    FixtureRenderSettings settings(scheme);
    std::unique_ptr<PlanViewSceneAdaptor> scene;
    if (options.plan == QStringLiteral("live")) {
        // The live display mode comes from the show; the shot may ask for another.
        auto live = std::make_unique<LivePlanScene>(scheme);
        ShowObjects::ProjectProperties wanted = *properties;
        wanted.liveDisplayMode = uint8_t(options.liveMode);
        live->onCaptureSettingsChanged(Archive::ObjectPtr(),
                                       Archive::ObjectPtr(std::make_unique<ShowObjects::ProjectProperties>(wanted)));
        scene = std::move(live);
    } else {
        auto setup = std::make_unique<PlanScene>();
        fillSetupScene(*setup, settings, scheme, options.selectFirst);
        view.setScaleUnit(1.0 / ShowValues::currentPixelPitch());
        scene = std::move(setup);
    }
    view.setPlanScene(scene.get());
    view.show();
    QApplication::processEvents();
    if (options.zoom > 0) {
        controller.setZoom(uint(options.zoom));
        view.centerOn(view.planScene()->workspaceRect().center());
    } else {
        view.zoomToFit();
    }
    QApplication::processEvents();
    const QImage image = view.grab().toImage();
    view.setPlanScene(nullptr);
    setPlanVideoSource(nullptr);
    return image;
}
