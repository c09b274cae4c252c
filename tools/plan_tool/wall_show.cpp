/*
 * Builds a show with a grid of one library panel type, and if asked a row of a second type below
 * it, and saves it as a showfile. writeWallShow first finds the types and checks the settings,
 * then fills a new database and saves it as the last step. Positions are in millimetres, obtained
 * from canvas pixels by multiplying with the main type's pitch. A fixture's id ties together its
 * object, its directory entry and its placement in the preset, so these three must be written with
 * the same id.
 */
#include "wall_show.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "pylon_core/version/software_version.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"
#include "pylon_core/archive/startup/program_constants.h"

#include <QRect>
#include <QUuid>

#include <memory>

using namespace ShowObjects;

namespace {

// Layer 0 at `first`, every other layer where the program places it beside layer 0: together
// they cover the fixture's one outline.
LayerTransformations placedLayers(const FixtureTemplate &type, const QPointF &first, double showPitch)
{
    // Starts with one entry per layer. The loop replaces the offset alone and leaves the rest of
    // each entry as it came.
    LayerTransformations placement = makeLayerTransformations(type.numLayers());
    for (int n = 0; n < placement.layers.size(); ++n)
        placement.layers[n].offset = first + type.layerPlacementFrom(0, n, showPitch, 0);
    return placement;
}

// A fixture of the type on the wall. A flexible run gets its pixels as a run is laid out, one
// per pixel of its layer, left to right at the layer's pitch: its spacing and its outline follow
// them, over the panel's place in the grid.
std::unique_ptr<Fixture> wallFixture(const FixtureTemplate &type, const QVector<QSize> &sizes)
{
    // Each fixture gets a new UUID, so two runs with the same settings do not give identical
    // shows.
    auto fixture = std::make_unique<Fixture>(type, sizes, QUuid::createUuid());
    // Layer 0 alone decides whether the fixture is a run, and its pitch and pixel count shape it:
    // 100 pixels at 10 mm lie at 0, 10 and so on up to 990 mm. Layout and spacing are set before
    // the pixels are generated.
    if (type.layerShape(0) == FixtureTemplate::Shape_FLEXIBLE) {
        FlexibleFixtureInfo &run = fixture->flexiFixInfo;
        run.layout = FlexibleFixtureInfo::LeftToRight;
        run.maxPixelSpacing = type.layerHorizontalPixelPitch(0);
        run.generatePixels(uint32_t(type.layerHorizontalPixels(0)));
    }
    return fixture;
}

} // namespace

// On refusal returns false with the reason in error, which must point to a string. The refusals
// all come before the database is created, so they leave neither a file nor a half-filled
// database.
bool writeWallShow(const QString &path, const WallShowSettings &settings, QString *error)
{
    FixtureLibrary &library = FixtureLibrary::instance();
    QStringList errors;
    // A load can succeed and still report errors for single files; these are kept for the messages
    // about a missing type.
    if (!library.load(settings.libraryFolder, errors)) {
        *error = QStringLiteral("cannot load the library in %1: %2").arg(settings.libraryFolder, errors.join(QLatin1Char(';')));
        return false;
    }
    FixtureTypeKey key;
    key.manufacturerId = settings.manufacturer;
    key.seriesId = settings.series;
    key.productId = settings.product;
    // The files the library refused may say why the type is missing.
    const QString refused =
        errors.isEmpty() ? QString() : QStringLiteral(" (refused: %1)").arg(errors.join(QStringLiteral("; ")));
    const FixtureTemplate *type = library.findTemplate(key);
    // The order matters: the pointer is tested before it is used, and the layer count before
    // layers[0] is read. The pitch must be positive because the positions below are multiples of
    // it.
    if (!type || type->numLayers() == 0 || type->layers[0].horizontalPixelPitch <= 0) {
        *error = QStringLiteral("the library has no panel type %1.%2.%3%4")
                     .arg(settings.manufacturer).arg(settings.series).arg(settings.product).arg(refused);
        return false;
    }
    FixtureTypeKey extraKey;
    extraKey.manufacturerId = settings.extraManufacturer;
    extraKey.seriesId = settings.extraSeries;
    extraKey.productId = settings.extraProduct;
    // Without extra panels the pointer stays null, which later skips the second row.
    const FixtureTemplate *extra = settings.extraCount > 0 ? library.findTemplate(extraKey) : nullptr;
    if (settings.extraCount > 0 && (!extra || extra->numLayers() == 0 || extra->layers[0].horizontalPixelPitch <= 0)) {
        *error = QStringLiteral("the library has no panel type %1.%2.%3%4")
                     .arg(settings.extraManufacturer).arg(settings.extraSeries).arg(settings.extraProduct).arg(refused);
        return false;
    }
    // A negative level passes and means that no thermal settings are written; 0 is a level like
    // any other.
    if (settings.thermalEndLevel > 100) {
        *error = QStringLiteral("the end level is a percentage");
        return false;
    }
    // The limit counts both types: a 4 x 2 grid with 3 extra panels has 8 + 3 = 11 fixtures.
    if (settings.columns < 1 || settings.rows < 1 || settings.extraCount < 0
        || settings.columns * settings.rows + settings.extraCount > 2000 || settings.canvas.isEmpty()) {
        *error = QStringLiteral("a wall needs 1 to 2000 fixtures and a canvas");
        return false;
    }

    // The canvas pixel is the type's main pitch, so layer 0 lies on the canvas grid 1:1.
    const double pitch = type->layers[0].horizontalPixelPitch;
    const QSize panel(type->layers[0].horizontalPixels, type->layers[0].verticalPixels);
    const uint32_t databaseId =
        Archive::createDatabase(Archive::showDatabaseConfig(Pylon::currentShowSuffix()), Archive::showArrayTable());
    // Spans all the objects added below and is committed once, after the last of them and before
    // the save.
    Archive::ChangeContext context;

    auto project = std::make_unique<ProjectProperties>();
    project->interpolationMode = RealWorld;
    project->dotPitch = pitch;
    project->canvasSize = settings.canvas;
    project->saveVersion = Pylon::SoftwareVersion::program();
    // A universe of 0 or less leaves the project's control as constructed and adds no
    // GlobalControl.
    if (settings.artNetUniverse > 0) {
        project->globalControl = Control::Universe::artNet(uint16_t(settings.artNetUniverse));
        auto global = std::make_unique<GlobalControl>();
        global->startAddress = 1;
        Archive::addObject(SINGLETON_ARRAY_ID, GlobalControlId, Archive::ObjectPtr(std::move(global)));
    }
    Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::move(project)));
    if (settings.thermalEndLevel >= 0) {
        auto thermal = std::make_unique<UserThermalSettings>();
        thermal->mode = UserThermalSettings::GlobalThrottling;
        const ThermalKey global{0xFFFFFFFF, key};
        thermal->setGroupFlag(global.group, true);
        // Stored under the main type's key, so the second type gets no level here. After the check
        // above the value is at most 100 and fits an int8_t, which ends at 127.
        thermal->setProperty(ThermalPropertyParams::EndLevel, global, int8_t(settings.thermalEndLevel), library);
        Archive::addObject(SINGLETON_ARRAY_ID, UserThermalSettingsId, Archive::ObjectPtr(std::move(thermal)));
    }

    auto directory = std::make_unique<FixtureDirectory>();
    // One use of its type per fixture, as the program counts them.
    auto cache = std::make_unique<FixtureTemplateCache>();
    SetupCaptureProperties setup;
    QVector<QSize> sizes;
    for (int n = 0; n < type->numLayers(); ++n)
        sizes.push_back(type->layerPixelSize(n, std::nullopt));
    // Numbered 1, 2, ... row by row from the top left, every layer over the whole panel.
    for (int row = 0; row < settings.rows; ++row) {
        for (int column = 0; column < settings.columns; ++column) {
            // In a 4 x 2 grid, row 1 and column 2 give id 1 * 4 + 2 = 6, which the directory lists
            // as number 7.
            const uint32_t id = uint32_t(row * settings.columns + column);
            // With an origin of 128, panels 64 pixels wide and a pitch of 10, column 1 starts at
            // (128 + 64) * 10 = 1920 mm.
            const QPointF offset((settings.origin.x() + column * panel.width()) * pitch,
                                 (settings.origin.y() + row * panel.height()) * pitch);
            const LayerTransformations placement = placedLayers(*type, offset, pitch);
            setup.fixtureTransformations[id] = placement;
            directory->map[double(id + 1)] = int32_t(id);
            directory->reverseMap[int32_t(id)] = double(id + 1);
            Archive::addObject(FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(wallFixture(*type, sizes)));
            cache->add(*type);
        }
    }
    if (extra) {
        QVector<QSize> extraSizes;
        for (int n = 0; n < extra->numLayers(); ++n)
            extraSizes.push_back(extra->layerPixelSize(n, std::nullopt));
        // The second type may have another pitch, so its width is worked out in millimetres from
        // its own pixels and pitch.
        const double width = extra->layers[0].horizontalPixels * extra->layers[0].horizontalPixelPitch;
        // The lower edge of the grid, which keeps the extra row clear of it however many rows
        // there are.
        const double top = (settings.origin.y() + settings.rows * panel.height()) * pitch;
        for (int i = 0; i < settings.extraCount; ++i) {
            // Ids go on where the grid stopped: after 4 x 2 panels the first extra one has id 8
            // and number 9.
            const uint32_t id = uint32_t(settings.columns * settings.rows + i);
            const LayerTransformations placement =
                placedLayers(*extra, QPointF(settings.origin.x() * pitch + i * width, top), pitch);
            setup.fixtureTransformations[id] = placement;
            directory->map[double(id + 1)] = int32_t(id);
            directory->reverseMap[int32_t(id)] = double(id + 1);
            Archive::addObject(FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(wallFixture(*extra, extraSizes)));
            cache->add(*extra);
        }
    }
    // Handed over only now, because the move empties both pointers and the loops above still write
    // through them.
    Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, Archive::ObjectPtr(std::move(directory)));
    Archive::addObject(SINGLETON_ARRAY_ID, FixtureTemplateCacheId, Archive::ObjectPtr(std::move(cache)));

    // The working preset shows the whole screen over the whole canvas, pixel for pixel.
    auto preset = std::make_unique<CapturePreset>();
    // Set after both loops, when setup holds a placement for each fixture id.
    preset->setSetupProperties(setup);
    preset->setGlobalProperties(GlobalScreenProperties{0, 100, 6500});
    VideoCaptureProperties video;
    video.setScreenSource(0);
    video.inputArea = video.activeArea = QRect(QPoint(0, 0), settings.canvas);
    preset->setVideoProperties(video);
    Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
    context.commit();

    Archive::getDatabase(databaseId).saveTo(path, Archive::ShowFileVersion, 1, 1, true);
    return true;
}
