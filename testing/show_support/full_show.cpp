/*
 * Builds one large show in the default database, with values derived from object numbers and a
 * seeded generator. Fixtures come first, since their loop also fills the template cache, the
 * directory and the working set-up that capture presets later copy from. Groups add their own
 * placements to that set-up, so they too precede the presets. Controls, project data, the
 * remaining singletons and run-time objects follow, each built as a unique_ptr, filled in and then
 * moved into the archive. One change context spans the whole build and is committed at the end.
 */
#include "full_show.h"

#include "test_templates.h"

#include "pylon_core/archive/archive.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour/colour_targets.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "show_objects/fixture_library/show_template_stores.h"

#include <QRandomGenerator>

namespace ShowObjectsTest {

using namespace ShowObjects;

namespace {

// Turns the unique_ptr of a concrete type into the pointer addObject takes. Ownership moves with
// it and the caller's pointer is empty afterwards, so fields must be filled in before the call.
template <typename T>
Archive::ObjectPtr handle(std::unique_ptr<T> object)
{
    return Archive::ObjectPtr(std::move(object));
}

}  // namespace

// The template lookup is used unchecked, so the types behind the keys must be installed. More than
// five presets need at least one group, because preset 5 takes its number modulo the group count;
// colour controls aimed at fixtures need at least one fixture for the same reason.
void populateFullShow(const FullShowCounts& counts)
{
    QRandomGenerator random(1234);  // the same show every time
    FixtureLibrary& library = FixtureLibrary::instance();
    const FixtureTypeKey keys[] = {kOneLayerKey, kTwoLayerKey, kFourLayerKey, kVariableKey};
    const FixtureTypeKey planKeys[] = {kPlanPanelKey, kPlanModularKey, kPlanFreePixelKey, kPlanSinglePixelKey,
                                       kPlanFlexibleKey};
    // Must precede the fixture loop, which looks these types up.
    if (counts.planLayerKinds)
        installPlanFixtureTypes(library);

    Archive::ChangeContext context;

    auto directory = std::make_unique<FixtureDirectory>();
    auto cache = std::make_unique<FixtureTemplateCache>();
    auto customSizes = std::make_unique<CustomSizeTemplates>();
    customSizes->add(kVariableKey, QSize(12, 3));
    SetupCaptureProperties workingSetup;
    for (uint32_t id = 0; id < counts.fixtures; ++id) {
        const FixtureTypeKey key = counts.planLayerKinds ? planKeys[id % 5] : keys[id % 4];
        const FixtureTemplate* t = library.findTemplate(key);
        // A variable fixture is one pixel high and 1 + id % 40 wide: fixture 3 gets 4 x 1, and so
        // does fixture 43. generatePixels below is given the same number, so keep the two
        // expressions equal.
        QVector<QSize> sizes;
        for (int n = 0; n < t->numLayers(); ++n)
            sizes.push_back(key == kVariableKey ? QSize(1 + int(id % 40), 1) : t->layerPixelSize(n, std::nullopt));
        // The UUID does not come from the seeded generator, so it differs from run to run.
        auto fixture = std::make_unique<Fixture>(*t, sizes, QUuid::createUuid());
        fixture->locked = id % 7 == 0;
        fixture->split = id % 5 == 0;
        // The first ten of each twenty fixtures belong to a group: 47 goes to group 2, 55 to none.
        // The group loop below adds the same ranges from its side, so both must change together,
        // and there must be a group for each started twenty fixtures.
        fixture->groupId = id % 20 < 10 ? id / 20 : NO_OBJECT_ID;
        if (key == kVariableKey) {
            // Variable fixtures are each fourth id, so id % 5 still reaches every value: ids 3, 7,
            // 11, 15 and 19 give 3, 2, 1, 0 and 4.
            fixture->flexiFixInfo.layout = id % 5;
            fixture->flexiFixInfo.maxPixelSpacing = 25.0;
            fixture->flexiFixInfo.zzHorizontalRepeat = 4;
            fixture->flexiFixInfo.zzVerticalRepeat = 3;
            fixture->flexiFixInfo.zzHorizontalSpacing = 10;
            fixture->flexiFixInfo.zzVerticalSpacing = 12.5;
            fixture->flexiFixInfo.generatePixels(1 + id % 40);
        }
        // A zigzag of 43 pixels, 8 across and 4 up or down per step. Neighbours are thus about 8.9
        // apart, below the maximum spacing of 12. The last member is false for pixels 10, 21 and
        // 32.
        if (key == kPlanFlexibleKey) {
            fixture->flexiFixInfo.isCustom = true;
            fixture->flexiFixInfo.maxPixelSpacing = 12.0;
            for (int i = 0; i < 43; ++i)
                fixture->flexiFixInfo.pixels.push_back(PixelData{i * 8.0, (i % 2) * 4.0, i % 11 != 10});
        }
        // Called once per fixture, not once per type, because the cache keeps a use count with
        // each template.
        cache->add(*t);
        LayerTransformations list = makeLayerTransformations(t->numLayers());
        // Set before the layer loop, which reads it to choose between scattered and lined-up
        // offsets.
        list.split = fixture->split;
        for (int n = 0; n < t->numLayers(); ++n) {
            // Integer division gives the grid row: fixture 123 sits in column 23, row 2, at (9240,
            // 620), with all its layers on that spot. Without the grid, split fixtures scatter
            // their layers up to (2499.75, 1249.875), and layer 1 of unsplit fixture 12 lands at
            // (1200, 1).
            if (counts.planLayerKinds)
                // A grid of 50 x 40 cells of 400 x 280 mm inside the workspace.
                list.setOffset({40.0 + (id % 50) * 400.0, 60.0 + (id / 50) * 280.0}, n);
            else
                list.split ? list.setOffset({random.bounded(10000) / 4.0, random.bounded(10000) / 8.0}, n)
                           : list.setOffset({double(id * 100), double(n)}, n);
            // Draws once per layer in either layout, so a change in layer counts or draw order
            // shifts all later random values.
            list.setEdgeCompensation(n % 4, uint16_t(random.bounded(65536)), n);
        }
        list.setRotation(int16_t(counts.planLayerKinds ? (id % 8) * 5 : id % 360), 0);
        workingSetup.fixtureTransformations[id] = list;
        // The two maps mirror each other and are written together. The half in id + 1.5 is exact
        // in binary, so a lookup by the same sum matches.
        directory->map[id + 1.5] = int32_t(id);
        directory->reverseMap[int32_t(id)] = id + 1.5;
        Archive::addObject(FIXTURE_ARRAY_ID, id, handle(std::move(fixture)));
    }
    // These three are moved into the archive only now, because the loop above writes to them for
    // each fixture.
    Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, handle(std::move(directory)));
    Archive::addObject(SINGLETON_ARRAY_ID, FixtureTemplateCacheId, handle(std::move(cache)));
    Archive::addObject(SINGLETON_ARRAY_ID, CustomSizeTemplatesId, handle(std::move(customSizes)));

    auto groupList = std::make_unique<GroupList>();
    for (uint32_t g = 0; g < counts.groups; ++g) {
        auto group = std::make_unique<Group>();
        group->name = QStringLiteral("Group %1").arg(g + 1);
        group->colour = Archive::RGBColour(uint8_t(g), uint8_t(2 * g), uint8_t(255 - g));
        group->locked = g % 3 == 0;
        group->anchorLocked = g % 2 == 0;
        // The second bound keeps groups from naming fixtures that were not created; in a small
        // show the later groups stay empty.
        for (uint32_t f = g * 20; f < g * 20 + 10 && f < counts.fixtures; ++f)
            group->addFixture(f);
        workingSetup.transformations[g] = {{g * 1.5, -1.0 * g}, {g * 100.0, 50.0}, int16_t(g)};
        // Pushing to the front leaves the list in descending order, so list order and id order
        // differ.
        groupList->list.push_front(g);
        Archive::addObject(GROUP_ARRAY_ID, g, handle(std::move(group)));
    }
    Archive::addObject(SINGLETON_ARRAY_ID, GroupListId, handle(std::move(groupList)));

    // The remainders below decide which parts a preset holds. Preset 0 has global, video and
    // set-up parts, preset 13 has global, video and feature parts, and preset 2 has only its name
    // and fade time.
    for (uint32_t p = 0; p < counts.presets; ++p) {
        auto preset = std::make_unique<CapturePreset>();
        preset->setName(QStringLiteral("Preset %1").arg(p));
        preset->setFadeTime(int32_t(p * 250));
        if (p == 0 || p % 2 == 1)
            preset->setGlobalProperties({p % 8, uint8_t(50 + p), uint16_t(3000 + 100 * p)});
        if (p == 0 || p % 3 == 1) {
            VideoCaptureProperties video;
            // Among presets with video, numbers 1, 4, 7 and 10 leave remainders 1, 0, 3 and 2, so
            // each source kind occurs.
            switch (p % 4) {
            case 0: video.setDviSource(0, {1920, 1080}); break;
            case 1: video.setNdiSource({QStringLiteral("Host (Source %1)").arg(p), QStringLiteral("10.0.0.%1:5961").arg(p)}); break;
            case 2: video.setHdmiSource(1, {3840, 2160}); break;
            default: video.setRudarSource(2, true); break;
            }
            video.frameRate = {p % 2 ? 50.0 : 59.94, false};
            if (counts.planLayerKinds && p == 0)
                video.activeArea = QRect(480, 270, 1920, 1080);
            preset->setVideoProperties(video);
        }
        // Tested first because 0 % 5 is also 0: preset 0 must keep the whole set-up rather than a
        // sample.
        if (p == 0) {
            preset->setSetupProperties(workingSetup);
        } else if (p % 5 == 0) {
            SetupCaptureProperties partial;
            // A sparse sample: preset 5 takes fixtures 5, 102, 199 and so on. Each f is below the
            // fixture count, so its placement was stored by the fixture loop.
            for (uint32_t f = p; f < counts.fixtures; f += 97)
                partial.fixtureTransformations[f] = workingSetup.fixtureTransformations[f];
            partial.transformations[p % counts.groups] = {{1, 2}, {3, 4}, int16_t(p)};
            preset->setSetupProperties(partial);
        }
        if (p % 10 == 3) {
            FeatureCaptureProperties features;
            // The explicit length 2 is needed because the bytes start with a zero, at which a
            // plain C string would end.
            for (uint16_t n = 1; n <= 20; ++n)
                features.fixtureFeatures.push_back({n, kTwoLayerKey, {{1, QByteArray(1, char(n))}, {7, QByteArray("\x00\x10", 2)}}});
            preset->setFeatureProperties(features);
        }
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, p, handle(std::move(preset)));
    }

    for (uint32_t g = 0; g < counts.gammaSettings; ++g) {
        auto gamma = std::make_unique<GammaSetting>();
        gamma->userName = g == 0 ? QStringLiteral("Default") : QStringLiteral("Gamma Curve %1").arg(g);
        gamma->setPowers(g % 2 == 0, 1.8 + g * 0.1, 2.0 + g * 0.05, 2.2);
        Archive::addObject(GAMMA_ARRAY_ID, g, handle(std::move(gamma)));
    }

    for (uint32_t c = 0; c < counts.colourControls; ++c) {
        // Each twentieth control aims at a group while groups last: control 40 at group 2, control
        // 41 at fixture 41. The modulo lets controls outnumber fixtures.
        const bool onGroup = c % 20 == 0 && c / 20 < counts.groups;
        auto control = std::make_unique<ColourControl>(
            c % 3 == 0 ? Control::sACN : Control::ArtNet, uint16_t(1 + c / 100), uint16_t(1 + (c * 7) % 500),
            onGroup ? GROUP_ARRAY_ID : FIXTURE_ARRAY_ID, onGroup ? c / 20 : c % counts.fixtures, uint8_t(c % 7),
            uint8_t(c % 3), uint8_t(c % 2), uint16_t(1 + c % 16), c % 4 == 0);
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, c, handle(std::move(control)));
    }

    for (uint32_t m = 0; m < counts.motionControls; ++m) {
        const bool k2 = m % 2 == 0;
        // m is the target's id in either array, so the default 50 controls reach up to group 48
        // and fixture 49.
        auto motion = std::make_unique<MotionControl>(k2 ? int32_t(Control::K2) : int32_t(Control::DMX), uint16_t(1 + m * 6),
                                                      m % 3 ? FIXTURE_ARRAY_ID : GROUP_ARRAY_ID, m);
        for (size_t axis = 0; axis < 3; ++axis) {
            motion->k2Axes[axis] = {float(m) + 0.25f * axis, int32_t((m + axis) % 6)};
            // m is unsigned, so -1000 - m wraps around and the cast to int16_t brings it back: m =
            // 5 gives -1005.
            motion->dmxAxes[axis] = {uint16_t(m), uint16_t(60000 + m), int16_t(-1000 - m), int16_t(1000 + axis)};
        }
        Archive::addObject(MOTION_CONTROL_ARRAY_ID, m, handle(std::move(motion)));
    }

    auto project = std::make_unique<ProjectProperties>();
    project->canvasSize = QSize(3840, 2160);
    project->backgroundImageName = QStringLiteral("stage.png");
    project->backgroundImage = QByteArray(4096, '\x5a');
    project->setEdidResolutions({{1920, 1080, 60, true}, {3840, 2160, 30, false}});
    project->setMotionControlInput(Control::ArtNet);
    project->setGlobalControlUniverse(7);
    project->setScreenLockPassword(QStringLiteral("1234"));
    project->saveVersion = Pylon::SoftwareVersion::program();
    Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, handle(std::move(project)));

    auto lookup = std::make_unique<ColourTargetLookup>();
    lookup->targets[{42, 0}] = {500, 0.3127, 0.329, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06};
    lookup->targets[{42, 1}] = {400, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
    Archive::addObject(SINGLETON_ARRAY_ID, ColourTargetLookupId, handle(std::move(lookup)));
    // The keys with 42 have entries in the lookup above, those with 43 have none, so the status
    // covers both cases.
    auto status = std::make_unique<ColourStatus>();
    status->detectedKeys = {{42, 0}, {43, 0}};
    status->linkedKeys = {{{42, 0}, {43, 0}}, {{42, 1}, {43, 1}}};
    Archive::addObject(SINGLETON_ARRAY_ID, ColourStatusId, handle(std::move(status)));
    auto active = std::make_unique<ActivePresetInfo>();
    // Presets 3 and 4 are chosen to hold the part they are active for: 3 is odd and has global
    // properties, 4 % 3 is 1 and gives it video.
    active->globalPropsPresetId = 3;
    active->videoPropsPresetId = 4;
    Archive::addObject(SINGLETON_ARRAY_ID, ActivePresetInfoId, handle(std::move(active)));
    auto thermal = std::make_unique<UserThermalSettings>();
    thermal->mode = UserThermalSettings::GroupThrottling;
    for (uint32_t g = 0; g < 10; ++g) {
        thermal->setGroupFlag(g, true);
        thermal->setProperty(2, {g, kTwoLayerKey}, int8_t(10 + g), library);
    }
    thermal->addSyncAddress(0xC0A80001);
    thermal->setLockPassword(QStringLiteral("9999"));
    Archive::addObject(SINGLETON_ARRAY_ID, UserThermalSettingsId, handle(std::move(thermal)));
    auto global = std::make_unique<GlobalControl>();
    global->startAddress = 501;
    Archive::addObject(SINGLETON_ARRAY_ID, GlobalControlId, handle(std::move(global)));
    auto mvr = std::make_unique<MvrPreferences>();
    mvr->mappingMode = 4;
    Archive::addObject(SINGLETON_ARRAY_ID, MvrPreferencesId, handle(std::move(mvr)));

    // Run-time objects that a save must leave out.
    for (uint32_t n = 0; n < 16; ++n) {
        auto node = std::make_unique<Node>(FirmwareRecord{{3, 3, 1, 2, 3, 4, 5, uint8_t(n)}}, int32_t(n), kTwoLayerKey, library);
        Archive::addObject(NODE_ARRAY_ID, n, handle(std::move(node)));
        auto online = std::make_unique<OnlineFixture>();
        // Pairs each online fixture with the node of the same number, added just above.
        online->nodeId = n;
        Archive::addObject(ONLINE_FIXTURE_ARRAY_ID, n, handle(std::move(online)));
    }
    context.commit();
}

}  // namespace ShowObjectsTest
