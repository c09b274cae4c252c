/*
 * Runs a colour test against a small show, a device sink answering from a map and a curve builder
 * started on that sink. A test passes a native gamut to the sink, which stores it, signals the key
 * and then hands the data out on request. The builder's targets can be read back directly or
 * through the installed service. The builder is one shared instance, so each set-up needs its
 * matching tear-down.
 */
#include "colour_target_test_support.h"

#include "archive_commands/colour_target_services.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "theme/theme.h"

#include <QDir>

using namespace ShowObjects;

namespace ColourTargetTest {

ColourGamut gamut(uint32_t luminance, QPointF white, QPointF red, QPointF green, QPointF blue)
{
    ColourGamut g;
    g.luminance = luminance;
    g.whiteX = white.x();
    g.whiteY = white.y();
    g.redX = red.x();
    g.redY = red.y();
    g.greenX = green.x();
    g.greenY = green.y();
    g.blueX = blue.x();
    g.blueY = blue.y();
    return g;
}

// At x 0.30 the red-green edge lies at y 0.5994, so sRGB green (0.30, 0.60) falls just outside
// this gamut.
ColourGamut wideGamut(uint32_t luminance)
{
    return gamut(luminance, {0.3127, 0.329}, {0.70, 0.29}, {0.17, 0.70}, {0.14, 0.05});
}

ColourGamut srgbGamut(uint32_t luminance)
{
    return gamut(luminance, {0.3127, 0.329}, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06});
}

// For a key never reported, returns false and leaves out untouched.
bool ColourSink::colourData(const ColourTargetKey &key, Video::ColourTarget &out) const
{
    const auto found = m_data.find(key);
    if (found == m_data.end())
        return false;
    out = found->second;
    return true;
}

void ColourSink::report(const ColourTargetKey &key, const ColourGamut &native)
{
    // Stored before the signal, so a directly connected slot can already read the new data; a
    // repeated key replaces its entry.
    m_data[key] = Video::colourTargetOf(native);
    emit colourDataReady(key);
}

namespace {

// What the program installs: the builder's targets are what a save stores.
struct BuilderTargets : ColourTargetServices
{
    std::map<ColourTargetKey, ColourGamut> currentTargets() const override
    {
        std::map<ColourTargetKey, ColourGamut> out;
        // Without a builder the map stays empty.
        if (CurveBuilder *b = CurveBuilder::instance())
            for (const auto &entry : b->copyColourProfiles())
                out[entry.first] = entry.second.target;
        return out;
    }
};

BuilderTargets g_targets;

} // namespace

void ColourShowTest::SetUp()
{
    SmallShowTest::SetUp();
    QDir::setSearchPaths(QStringLiteral("tessella"), Tessella::themeSearchPaths(Tessella::Theme::Dark));
    {
        Archive::ChangeContext context;
        Archive::addObject(SINGLETON_ARRAY_ID, ColourTargetLookupId, Archive::ObjectPtr(std::make_unique<ColourTargetLookup>()));
        auto status = std::make_unique<ColourStatus>();
        Archive::addObject(SINGLETON_ARRAY_ID, ColourStatusId, Archive::ObjectPtr(std::move(status)));
        GlobalScreenProperties global;
        global.colourTemp = 6500;
        Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0))->setGlobalProperties(global);
        context.commit();
    }
    // The show's colour objects are committed before the builder starts.
    builder = CurveBuilder::createInstance(&sink);
    builder->start();
    ColourTargetServices::install(&g_targets);
}

void ColourShowTest::TearDown()
{
    // Uninstalled before the builder goes, the reverse of set-up.
    ColourTargetServices::install(nullptr);
    CurveBuilder::destroyInstance();
    builder = nullptr;
    SmallShowTest::TearDown();
}

Video::ColourTarget ColourShowTest::builderTarget(const ColourTargetKey &key) const
{
    CurveBuilder::ColourEntries entries;
    builder->colourEntries(entries);
    const auto found = entries.find(key);
    // An unknown key gives a default target, not a failure.
    return found == entries.end() ? Video::ColourTarget() : found->second.targetData;
}

} // namespace ColourTargetTest
