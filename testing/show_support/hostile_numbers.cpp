/*
 * Supplies a table of damaging edits to a show, each paired with text expected in the refusal. An
 * entry's function goes through one of the helpers, which opens a change, fetches the object to
 * modify, writes the value and commits. A helper that finds nothing to change returns false
 * without committing. The edits stay in the default database and nothing here undoes them, so a
 * test that wants one bad number at a time needs a fresh show for each entry.
 */
#include "show_support/hostile_numbers.h"

#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

#include <cmath>
#include <limits>

using namespace ShowObjects;

namespace ShowObjectsTest {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Shared endings of the expected reasons; the table puts the offending value in front. The table
// is built on the first call, when these strings exist, provided that call does not come from
// another file's static initialisation.
const QString kRange = QStringLiteral("which cannot be used: positions must lie between -1000000000 mm and "
                                      "1000000000 mm.");
const QString kScaleRange =
    QStringLiteral("which cannot be used: a scale factor lies above 0 and up to 1000000, or is -1 for single pixels.");

// Applies a change to the project properties. The callback returns nothing because its fields
// exist in any project; the only failure is a missing project, reported as false before the
// callback runs.
template <typename Change>
bool changeProject(Change change)
{
    Archive::ChangeContext context;
    auto project = Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
    if (!project)
        return false;
    change(*project);
    context.commit();
    return true;
}

// The working preset's set-up part, changed; false without one.
template <typename Change>
bool changeSetup(Change change)
{
    Archive::ChangeContext context;
    // Preset 0 is the working preset, the one populateFullShow gives the complete set-up and a
    // video part.
    auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
    if (!preset || !preset->getSetupProperties())
        return false;
    // The part is copied, edited and handed back through the setter. The callback returns a bool
    // here because a set-up may hold no layer or group to change; on false, neither the setter nor
    // the commit is reached.
    SetupCaptureProperties setup = *preset->getSetupProperties();
    if (!change(setup))
        return false;
    preset->setSetupProperties(setup);
    context.commit();
    return true;
}

// The working preset's video part, changed; false without one.
template <typename Change>
bool changeVideo(Change change)
{
    Archive::ChangeContext context;
    auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
    if (!preset || !preset->getVideoProperties())
        return false;
    // Same copy and set as for the set-up, but the callback cannot fail, since a video part has
    // its fields whatever the source.
    VideoCaptureProperties video = *preset->getVideoProperties();
    change(video);
    preset->setVideoProperties(video);
    context.commit();
    return true;
}

// Writes both offset and scale into the first layer found, so a caller passes one bad value and
// one harmless one: a zero offset with a bad scale, or scale 1.0 with a bad offset. Otherwise the
// refusal could name the wrong field.
bool firstLayer(const QPointF &offset, double scaleFactor)
{
    return changeSetup([&](SetupCaptureProperties &setup) {
        for (auto &[id, placement] : setup.fixtureTransformations) {
            // A placement without layers is passed over, since indexing layer 0 needs one.
            if (placement.layers.isEmpty())
                continue;
            placement.layers[0].offset = offset;
            placement.layers[0].scaleFactor = scaleFactor;
            return true;
        }
        return false;
    });
}

// Moves the rotation anchor of the first group placement in the working set-up. The emptiness test
// must stay ahead of begin(), which has no element to refer to in an empty map.
bool firstGroupAnchor(const QPointF &anchor)
{
    return changeSetup([&](SetupCaptureProperties &setup) {
        if (setup.transformations.empty())
            return false;
        setup.transformations.begin()->second.rotationAnchor = anchor;
        return true;
    });
}

// Moves the last pixel of the first fixture that stores any. Fixtures without pixels are skipped,
// and a show with none gives false.
bool firstFlexiblePixel(const QPointF &at)
{
    Archive::ChangeContext context;
    auto it = Archive::iterate(FIXTURE_ARRAY_ID);
    while (it.next()) {
        const auto fixture = Archive::objectCast<Fixture>(it.current());
        if (!fixture || fixture->flexiFixInfo.pixels.isEmpty())
            continue;
        // The iterator serves only to find the fixture; the write goes to the object modifyObject
        // returns for its id. The function returns right after the commit, so the iteration never
        // continues over a changed array.
        auto changed = Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, fixture->objectId()));
        changed->flexiFixInfo.pixels.last().x = at.x();
        changed->flexiFixInfo.pixels.last().y = at.y();
        context.commit();
        return true;
    }
    return false;
}

// The show's own copy of its first device type (one with a layer), changed.
template <typename Change>
bool changeTypeCopy(Change change)
{
    Archive::ChangeContext context;
    auto cache = Archive::objectCast<FixtureTemplateCache>(
        Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureTemplateCacheId));
    if (!cache || cache->templateMap().empty())
        return false;
    // Taken by value because the template and its use count are still needed after the releases
    // below have altered the cache.
    const FixtureTemplateCache::Entry entry = cache->templateMap().begin()->second;
    FixtureTemplate copy = entry.fixtureTemplate;
    if (copy.layers.isEmpty())
        return false;
    // The callback must leave typeKey alone, since the releases that follow use the edited copy's
    // key to find the old entry.
    change(copy);
    // Each use of the old template is released before the edited one is added as often, so the
    // count ends where it began. A type used by 500 fixtures goes through 500 releases and 500
    // additions.
    for (uint32_t n = 0; n < entry.useCount; ++n)
        cache->release(copy.typeKey);
    for (uint32_t n = 0; n < entry.useCount; ++n)
        cache->add(copy);
    context.commit();
    return true;
}

} // namespace

// Returns the one table, built on the first call and alive until the program ends. The functions
// are stored as plain pointers, so their lambdas cannot capture: each value is written inside its
// lambda or comes from a namespace constant.
const std::vector<HostileNumber> &hostileShowNumbers()
{
    // Reasons are fragments, to be searched for rather than compared whole. The background scale
    // entries change one side and expect 100 on the other, so they need a show whose image scale
    // is 100 mm for 100 pixels. The offsets 1e300 and 5e39 are finite as doubles but above a
    // float's limit of about 3.4e38, while -1.5e9 fits a float and only breaks the position range.
    // Scale modes 200 and 3 test a value far out and the first one past the limit.
    static const std::vector<HostileNumber> table = {
        {"pitch not a number", [] { return changeProject([](ProjectProperties &p) { p.dotPitch = std::nan(""); }); },
         QStringLiteral("The showfile's pixel pitch (nan mm) cannot be used")},
        {"background image size not a number",
         [] { return changeProject([](ProjectProperties &p) { p.backgroundImageScale.imageSize = std::nan(""); }); },
         QStringLiteral("The showfile's background image scale (100 mm for nan image pixels) cannot be used: both "
                        "must lie between 0.0001 and 1000000000.")},
        {"background image size zero",
         [] { return changeProject([](ProjectProperties &p) { p.backgroundImageScale.imageSize = 0; }); },
         QStringLiteral("(100 mm for 0 image pixels) cannot be used")},
        {"background opacity not a number",
         [] { return changeProject([](ProjectProperties &p) { p.backgroundImageOpacity = std::nan(""); }); },
         QStringLiteral("The showfile's background image opacity (nan) cannot be used")},
        {"background show size infinite",
         [] { return changeProject([](ProjectProperties &p) { p.backgroundImageScale.showSize = kInfinity; }); },
         QStringLiteral("(inf mm for 100 image pixels) cannot be used")},
        {"layer offset minus infinity", [] { return firstLayer({-kInfinity, 0}, 1.0); },
         QStringLiteral("at (-inf mm, 0 mm), ") + kRange},
        {"layer offset past a float", [] { return firstLayer({1e300, 5e39}, 1.0); },
         QStringLiteral("at (1e+300 mm, 5e+39 mm), ") + kRange},
        {"layer offset past the range", [] { return firstLayer({0, -1.5e9}, 1.0); },
         QStringLiteral("at (0 mm, -1.5e+09 mm), ") + kRange},
        {"layer scale not a number", [] { return firstLayer({0, 0}, std::nan("")); },
         QStringLiteral("by nan, ") + kScaleRange},
        // Finite, but the plans stroke the outline of so large a layer for minutes.
        {"layer scale past a million", [] { return firstLayer({0, 0}, 1e15); },
         QStringLiteral("by 1e+15, ") + kScaleRange},
        {"layer scale zero", [] { return firstLayer({0, 0}, 0.0); }, QStringLiteral("by 0, ") + kScaleRange},
        {"group anchor not a number", [] { return firstGroupAnchor({std::nan(""), 0}); },
         QStringLiteral("at (nan mm, 0 mm), ") + kRange},
        {"flexible pixel far away", [] { return firstFlexiblePixel({1e160, 0}); },
         QStringLiteral("at (1e+160 mm, 0 mm), ") + kRange},
        {"type copy vertical pitch infinite",
         [] { return changeTypeCopy([](FixtureTemplate &t) { t.layers[0].verticalPixelPitch = kInfinity; }); },
         QStringLiteral("has a pixel pitch (inf mm) that cannot be used: it must lie between 0 mm and 100000 mm.")},
        // A module grid of billions, and two counts whose product wraps to 0 in 32 bits.
        {"type copy modules past a panel",
         [] { return changeTypeCopy([](FixtureTemplate &t) { t.modulesHorizontal = t.modulesVertical = 50000; }); },
         QStringLiteral("has 50000 x 50000 modules per panel, which cannot be used: a panel holds at most 20 "
                        "modules.")},
        {"type copy modules wrapping 32 bits",
         [] { return changeTypeCopy([](FixtureTemplate &t) { t.modulesHorizontal = t.modulesVertical = 65536; }); },
         QStringLiteral("has 65536 x 65536 modules per panel, which cannot be used")},
        {"type copy horizontal pitch negative",
         [] { return changeTypeCopy([](FixtureTemplate &t) { t.layers[0].horizontalPixelPitch = -10; }); },
         QStringLiteral("The showfile's copy of a device type cannot be used. The device type ")},
        // Whole numbers no menu or slot gives.
        {"scale mode past the menu", [] { return changeProject([](ProjectProperties &p) { p.interpolationMode = 200; }); },
         QStringLiteral("The showfile is damaged: in the show settings, \"interpolationMode\" holds 200, which is "
                        "not a scale mode from 0 to 2.")},
        {"scale mode just past the menu", [] { return changeProject([](ProjectProperties &p) { p.interpolationMode = 3; }); },
         QStringLiteral("The showfile is damaged: in the show settings, \"interpolationMode\" holds 3, which is "
                        "not a scale mode from 0 to 2.")},
        {"capture area far to the left",
         [] { return changeVideo([](VideoCaptureProperties &v) { v.inputArea = QRect(QPoint(-2109483125, 0), QSize(1920, 1080)); }); },
         QStringLiteral("the input area is at -2109483125,0 sized 1920 x 1080, which is not an area")},
        {"locked preset past every slot",
         [] { return changeProject([](ProjectProperties &p) { p.lockedVideoPreset = 0x7FFFFFFF; }); },
         QStringLiteral("\"lockedVideoPreset\" holds 2147483647, which is not a preset slot")},
    };
    return table;
}

}  // namespace ShowObjectsTest
