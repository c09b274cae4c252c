/*
 * Brings a loaded show's placements, pixel pitch, feature values and fixture type copies up to
 * their current form. upgradeGeometry opens one change context, runs the steps in a fixed order
 * and commits once if a step reports a change. The first four steps depend on the file's version;
 * the last three look at the show's content instead. Presets are read from the context, edited as
 * copies and stored back, so a later step builds on the result of an earlier one. An exception in
 * a step skips the commit and becomes the operator's error text.
 */
#include "kel_app/main/show/show_upgrade.h"

#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/show_values.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

#include <QCoreApplication>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

using namespace ShowObjects;

namespace ShowUpgrade {

namespace {

// Versions below these lack what the step adds.
constexpr uint16_t kAbsoluteGroupOffsets = 70;
constexpr uint16_t kPixelCentreRotation = 78;
constexpr uint16_t kMediaServerAreaAtOrigin = 100;
constexpr uint16_t kPrunedPlacements = 130;
constexpr double kOneToOnePitch = 8.0;

using PresetPtr = Archive::TypedObjectPtr<CapturePreset>;

// The preset as the open change context holds it, for reading; callers skip an id that gives null.
PresetPtr contextPreset(uint32_t id)
{
    return Archive::objectCast<CapturePreset>(Archive::getContextObject(CAPTURE_PRESET_ARRAY_ID, id));
}

// The writable preset. Callers ask for it only once contextPreset has found the id and an edit is
// ready, so presets that need nothing stay out of the change.
PresetPtr modifiedPreset(uint32_t id)
{
    return Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, id));
}

bool fixtureExists(uint32_t id)
{
    return bool(Archive::getContextObject(FIXTURE_ARRAY_ID, id));
}

bool groupExists(uint32_t id)
{
    return bool(Archive::getContextObject(GROUP_ARRAY_ID, id));
}

// Each preset's set-up part through a callback that says whether it changed it.
template <typename Change>
bool changeSetupParts(Change change)
{
    bool changed = false;
    for (uint32_t id = 0; id < MAX_N_CAPTURE_PRESETS; ++id) {
        const PresetPtr preset = contextPreset(id);
        if (!preset || !preset->getSetupProperties())
            continue;
        // The callback works on a copy. When it returns false the copy is dropped, so a callback
        // must return true for an edit it wants kept.
        SetupCaptureProperties setup = *preset->getSetupProperties();
        if (!change(setup))
            continue;
        modifiedPreset(id)->setSetupProperties(setup);
        changed = true;
    }
    return changed;
}

// Group offsets of preset 0 become absolute: the corner of the members' outlines; the
// members' offsets become relative to it.
bool makeGroupOffsetsAbsolute()
{
    const PresetPtr preset = contextPreset(0);
    if (!preset || !preset->getSetupProperties())
        return false;
    SetupCaptureProperties setup = *preset->getSetupProperties();
    bool changed = false;
    for (auto &entry : setup.transformations) {
        auto group = Archive::objectCast<Group>(Archive::getContextObject(GROUP_ARRAY_ID, entry.first));
        if (!group)
            continue;
        // A null rectangle adds nothing to a union, so this becomes the outline of the members
        // that exist. With none of them it stays null and the corner is (0, 0).
        QRect bounds;
        for (uint64_t member : group->fixtureIds) {
            if (fixtureExists(uint32_t(member)))
                bounds |= fixtureIdBoundingRect(uint32_t(member), 0, true, false, false).toRect();
        }
        const QPointF corner = bounds.topLeft();
        // The old group offset is replaced, and the same corner comes off the members, so group
        // plus member gives the member's former offset. With member outlines at (100, 40) and (60,
        // 80) the corner is (60, 40), and a layer offset of (100, 40) becomes (40, 0).
        entry.second.offset = corner;
        for (uint64_t member : group->fixtureIds) {
            auto found = setup.fixtureTransformations.find(uint32_t(member));
            if (found == setup.fixtureTransformations.end())
                continue;
            for (LayerTransformation &layer : found->second.layers)
                layer.offset -= corner;
        }
        changed = true;
    }
    if (changed)
        modifiedPreset(0)->setSetupProperties(setup);
    return changed;
}

// Rotated layers turned about their first pixel's corner; now about its centre.
bool rotateAboutPixelCentres()
{
    const FixtureLibrary &library = FixtureLibrary::instance();
    return changeSetupParts([&](SetupCaptureProperties &setup) {
        bool changed = false;
        for (auto &entry : setup.fixtureTransformations) {
            auto fixture = Archive::objectCast<Fixture>(Archive::getContextObject(FIXTURE_ARRAY_ID, entry.first));
            if (!fixture)
                continue;
            const FixtureTemplate *type = library.findTemplate(fixture->fixTypeKey);
            QVector<LayerTransformation> &layers = entry.second.layers;
            for (int j = 0; j < layers.size(); ++j) {
                // For an unrotated layer both pivots give the same place. Without a type, or past
                // its layer count, there is no pitch to compute with, so the offset stays.
                if (layers[j].rotation == 0 || !type || j >= type->numLayers())
                    continue;
                const double hp = type->layerHorizontalPixelPitch(j);
                const double vp = type->layerVerticalPixelPitch(j);
                // Turning about the centre h instead of the corner adds h - R(h) to each point,
                // and taking that off the offset keeps the layer where it was. With a pitch of 8
                // by 8 and a rotation of 180 degrees, (-4, -4) maps to (4, 4), c is (8, 8), and
                // the offset falls by 8 both ways.
                const QPointF c = QTransform().rotate(layers[j].rotation).map(QPointF(-hp / 2, -vp / 2))
                    + QPointF(hp / 2, vp / 2);
                layers[j].offset -= c;
                changed = true;
            }
        }
        return changed;
    });
}

// Works on the video part, which changeSetupParts does not hand out, so it has its own loop over
// the presets. The area keeps its size; a matching preset counts as changed even if its area
// already lay at the origin.
bool moveMediaServerAreasToOrigin()
{
    bool changed = false;
    for (uint32_t id = 0; id < MAX_N_CAPTURE_PRESETS; ++id) {
        const PresetPtr preset = contextPreset(id);
        if (!preset || !preset->getVideoProperties() || preset->getVideoProperties()->sourceType != CaptureSource_RUDAR)
            continue;
        VideoCaptureProperties video = *preset->getVideoProperties();
        video.activeArea.moveTo(0, 0);
        modifiedPreset(id)->setVideoProperties(video);
        changed = true;
    }
    return changed;
}

bool dropPlacementsOfRemovedObjects()
{
    return changeSetupParts([](SetupCaptureProperties &setup) {
        // The loops below only erase, so comparing the summed sizes is enough to detect a change.
        const size_t before = setup.transformations.size() + setup.fixtureTransformations.size();
        for (auto it = setup.transformations.begin(); it != setup.transformations.end();)
            it = groupExists(it->first) ? std::next(it) : setup.transformations.erase(it);
        for (auto it = setup.fixtureTransformations.begin(); it != setup.fixtureTransformations.end();)
            it = fixtureExists(it->first) ? std::next(it) : setup.fixtureTransformations.erase(it);
        return setup.transformations.size() + setup.fixtureTransformations.size() != before;
    });
}

// A "1:1" show is laid out at 8 mm per pixel; one saved at another pitch is scaled onto it.
bool rescaleOneToOneShow()
{
    auto project = Archive::objectCast<ProjectProperties>(Archive::getContextObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
    // The comparison can be exact because this step stores the very same constant: a show once
    // rescaled is not scaled again. NaN compares unequal and so reaches the check below.
    if (!project || project->interpolationMode != OneToOne || project->dotPitch == kOneToOnePitch)
        return false;
    // Must come before the division, since a pitch of 0 would give an infinite scale and spoil
    // every offset. The exception also skips the commit, so the edits of earlier steps are dropped
    // with it.
    if (!std::isfinite(project->dotPitch) || project->dotPitch <= 0) {
        throw std::runtime_error(
            QCoreApplication::translate("KelApplication", "The showfile is damaged: its pixel pitch is not a positive number")
                .toStdString());
    }
    // A show saved at 5 mm gives 8 / 5 = 1.6, so an offset of 100 becomes 160.
    const double s = kOneToOnePitch / project->dotPitch;
    Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId))->dotPitch =
        kOneToOnePitch;
    // Every length of the placement alike, so that grouped and loose fixtures keep their places
    // to each other.
    changeSetupParts([s](SetupCaptureProperties &setup) {
        for (auto &entry : setup.fixtureTransformations) {
            for (LayerTransformation &layer : entry.second.layers)
                layer.offset *= s;
        }
        for (auto &entry : setup.transformations) {
            entry.second.offset *= s;
            entry.second.rotationAnchor *= s;
        }
        return !setup.fixtureTransformations.empty() || !setup.transformations.empty();
    });
    // Flexible fixtures hold their pixel positions themselves, out of reach of changeSetupParts;
    // unscaled, they would keep the old spacing. The ids are collected first so that no fixture is
    // modified while the iterator walks the array.
    std::vector<uint32_t> flexible;
    auto it = Archive::iterateInContext(FIXTURE_ARRAY_ID);
    while (it.next()) {
        auto fixture = Archive::objectCast<Fixture>(it.current());
        if (fixture && !fixture->flexiFixInfo.pixels.isEmpty())
            flexible.push_back(uint32_t(fixture->objectId()));
    }
    for (uint32_t id : flexible) {
        auto fixture = Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, id));
        for (PixelData &pixel : fixture->flexiFixInfo.pixels) {
            pixel.x *= s;
            pixel.y *= s;
        }
    }
    // The pitch itself has changed, so this holds even for a show without placements.
    return true;
}

// Feature values a fixture's type no longer has are dropped.
bool dropUnknownFeatureValues()
{
    const FixtureLibrary &library = FixtureLibrary::instance();
    bool changed = false;
    for (uint32_t id = 0; id < MAX_N_CAPTURE_PRESETS; ++id) {
        const PresetPtr preset = contextPreset(id);
        if (!preset || !preset->getFeatureProperties())
            continue;
        FeatureCaptureProperties features = *preset->getFeatureProperties();
        bool presetChanged = false;
        for (FixtureFeatureSet &entry : features.fixtureFeatures) {
            const FixtureTemplate *type = library.findTemplate(entry.type);
            // Without a template there are no ids to compare with, so the values of an unknown
            // type are kept.
            if (!type)
                continue;
            std::set<uint8_t> known;
            for (const FixtureFeature &feature : type->features)
                known.insert(feature.id);
            const size_t before = entry.features.size();
            // With values 1, 2 and 3 stored and a type that knows 1 and 3, value 2 goes and the
            // size falls from 3 to 2, which marks the preset as changed.
            entry.features.erase(std::remove_if(entry.features.begin(), entry.features.end(),
                                                [&](const FeatureValue &value) { return !known.count(value.featureId); }),
                                 entry.features.end());
            presetChanged |= entry.features.size() != before;
        }
        if (!presetChanged)
            continue;
        modifiedPreset(id)->setFeatureProperties(features);
        changed = true;
    }
    return changed;
}

// Fixtures of a type that gained layers since the show was saved were read with the type's own
// size for the new layers. Each new layer takes the fixture's first layer's settings, in every
// preset, and lies beside it where the layers cover one outline, as every placement puts them;
// the fixtures are stored again with every size, and the show's copy of the type becomes the
// library's, so that the show carries what its fixtures now are.
bool completeGrownTypes(const std::set<FixtureTypeKey> &types)
{
    if (types.empty())
        return false;
    const FixtureLibrary &library = FixtureLibrary::instance();
    struct Grown
    {
        int layers = 0;
        const FixtureTemplate *type = nullptr;
    };
    std::map<uint32_t, Grown> grown;
    auto it = Archive::iterateInContext(FIXTURE_ARRAY_ID);
    while (it.next()) {
        const auto fixture = Archive::objectCast<Fixture>(it.current());
        if (fixture && types.count(fixture->fixTypeKey))
            grown[uint32_t(fixture->objectId())] = {fixture->pixelSize.size(), library.findTemplate(fixture->fixTypeKey)};
    }
    // No field is set here: asking for each fixture through modifyObject is what puts it into the
    // change.
    for (const auto &entry : grown)
        Archive::modifyObject(FIXTURE_ARRAY_ID, entry.first);
    // Read after rescaleOneToOneShow has run, so a "1:1" show gives its new pitch and the added
    // layers match the scaled ones.
    const auto project = Archive::objectCast<ProjectProperties>(Archive::getContextObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
    const double pitch = project ? project->dotPitch : ShowValues::kDefaultPixelPitch;
    changeSetupParts([&grown, pitch](SetupCaptureProperties &setup) {
        bool changed = false;
        for (const auto &[id, fixture] : grown) {
            const auto found = setup.fixtureTransformations.find(id);
            if (found == setup.fixtureTransformations.end())
                continue;
            QVector<LayerTransformation> &list = found->second.layers;
            // A copy, because push_back below may move the list's storage. An empty list starts
            // from a default transformation.
            const LayerTransformation first = list.isEmpty() ? LayerTransformation() : list.first();
            // The list's size is the index of the layer about to be added. A list of one for a
            // fixture of three layers gets layers 1 and 2, each placed from layer 0 and not from
            // the one before. A list that is long enough is left alone.
            while (list.size() < fixture.layers) {
                LayerTransformation added = first;
                if (fixture.type)
                    added.offset += fixture.type->layerPlacementFrom(0, list.size(), pitch, first.rotation);
                list.push_back(added);
                changed = true;
            }
        }
        return changed;
    });
    const auto held = Archive::objectCast<FixtureTemplateCache>(
        Archive::getContextObject(SINGLETON_ARRAY_ID, FixtureTemplateCacheId));
    if (held) {
        // Pairs the library's template with the use count of the show's copy, so the replacement
        // keeps the count. Types missing from either side are passed over.
        std::vector<std::pair<const FixtureTemplate *, uint32_t>> copies;
        for (const FixtureTypeKey &key : types) {
            const auto entry = held->templateMap().find(key);
            const FixtureTemplate *current = library.findTemplate(key);
            if (entry != held->templateMap().end() && current)
                copies.emplace_back(current, entry->second.useCount);
        }
        if (!copies.empty()) {
            auto cache = Archive::objectCast<FixtureTemplateCache>(
                Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureTemplateCacheId));
            for (const auto &[current, uses] : copies)
                cache->setUses(*current, uses);
        }
    }
    return true;
}

// The two-argument arg fills both places in one pass, so a "%2" inside a manufacturer's name stays
// plain text. Trimming removes the space left over when one name is empty.
QStringList typeNames(const std::set<FixtureTypeKey> &types)
{
    const FixtureLibrary &library = FixtureLibrary::instance();
    QStringList names;
    for (const FixtureTypeKey &key : types)
        names << QStringLiteral("%1 %2")
                     .arg(library.manufacturerName(key.manufacturerId), library.templateName(key))
                     .trimmed();
    return names;
}

} // namespace

bool upgradeGeometry(uint16_t version, QString *error, QStringList *grownTypes)
{
    // Emptied before a step can fail, so a refused show does not pass its types on to the next one
    // loaded.
    const std::set<FixtureTypeKey> grown = std::exchange(Fixture::grownTypes(), {});
    try {
        Archive::ChangeContext context;
        bool changed = false;
        // Steps run from the oldest threshold up: a file of version 78 skips the first two and
        // gets the other two.
        if (version < kAbsoluteGroupOffsets)
            changed |= makeGroupOffsetsAbsolute();
        if (version < kPixelCentreRotation)
            changed |= rotateAboutPixelCentres();
        if (version < kMediaServerAreaAtOrigin)
            changed |= moveMediaServerAreasToOrigin();
        if (version < kPrunedPlacements)
            changed |= dropPlacementsOfRemovedObjects();
        changed |= rescaleOneToOneShow();
        changed |= dropUnknownFeatureValues();
        // Comes after the rotation step, because new layers copy the first layer's corrected
        // offset and would otherwise be shifted a second time.
        changed |= completeGrownTypes(grown);
        if (changed)
            context.commit();
    } catch (const std::exception &e) {
        // An old show saved without its upgrade would lose it for good: it is not opened.
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    // Filled only on success; after a failure the caller's list is as it was.
    if (grownTypes)
        *grownTypes = typeNames(grown);
    return true;
}

} // namespace ShowUpgrade
