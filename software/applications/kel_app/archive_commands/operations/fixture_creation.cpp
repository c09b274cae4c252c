/*
 * Decides whether a batch of fixture records fits the show, creates the fixtures, takes them out
 * again and puts them back for redo. checkAddFixtures leaves the show untouched; addFixture writes
 * the directory, the set-up presets and the template cache, and removeCreatedFixture and
 * readdFixture undo and repeat those three writes. The placement is built from the creation record
 * both times, so undo saves none of it. The writing steps expect records whose type and layer
 * count match a known template.
 */
#include "archive_commands/operations/fixture_operations.h"

#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/services/controller_model.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/project/fixed_places.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/debug_print.h"

#include <QCoreApplication>
#include <QSet>
#include <cmath>

using namespace ShowObjects;

namespace FixtureOperations {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("QObject", text); }

// The archive code of a fixture that cannot be put back because its type left or changed.
constexpr int32_t kTypeChangedCode = 32;

AddCheck refuse(const QString &message)
{
    AddCheck check;
    check.message = message;
    return check;
}

bool isFlexible(const FixtureTemplate &t) { return t.numLayers() > 0 && t.layers[0].shape == FixtureTemplate::Shape_FLEXIBLE; }

// Custom shapes count their listed pixels, others the stated number. A negative number is clamped
// before the cast, since -1 as uint64_t would become a huge count.
uint64_t flexiblePixelCount(const FixtureCreateInfo &info)
{
    return info.flexible.isCustom ? uint64_t(info.flexible.customPixels.size())
                                  : uint64_t(std::max<int32_t>(0, info.flexible.pixelCount));
}

// Flexible fixtures count from the record, free-pixel layers from the template's pixel set, other
// layers by width times height, so plain layers of 10x4 and 5x2 give 50. The layer counts of
// record and template must match, which checkAddFixtures tests before calling.
uint64_t entryPixels(const FixtureCreateInfo &info, const FixtureTemplate &t)
{
    if (isFlexible(t))
        return flexiblePixelCount(info);
    uint64_t sum = 0;
    for (int n = 0; n < info.layers.size(); ++n) {
        if (t.layers[n].shape == FixtureTemplate::Shape_FREE_PIXEL)
            sum += uint64_t(t.layerPixelSet(n).pixels.size());
        else
            sum += uint64_t(std::max(0, info.layers[n].size.width())) * uint64_t(std::max(0, info.layers[n].size.height()));
    }
    return sum;
}

QVector<QPointF> flexiblePositions(const FixtureCreateInfo &info)
{
    QVector<QPointF> positions;
    for (const PixelData &p : info.flexible.toInfo().pixels)
        positions.push_back(QPointF(p.x, p.y));
    return positions;
}

// Starts from default layer transformations and overwrites them with the record's values.
// addFixture and readdFixture both call it, which is what makes a redo place the layers as the
// creation did.
LayerTransformations creationTransformation(const FixtureCreateInfo &info, int layerCount)
{
    LayerTransformations transformation = makeLayerTransformations(layerCount);
    transformation.split = info.split;
    // Refused by the check for records from outside; callers inside build matching lists.
    PYLON_ASSERT(transformation.layers.size() == info.layers.size());
    for (int i = 0; i < info.layers.size(); ++i) {
        const LayerCreateRecord &from = info.layers[i];
        LayerTransformation &to = transformation.layers[i];
        to.rotation = int16_t(from.rotation);
        to.offset = from.offset;
        to.mirrored = from.mirrored;
        to.scaleFactor = from.scaleFactor;
        // The array order is the kind index passed to setEdgeCompensation: 0 intensity, 1 red, 2
        // green, 3 blue. Reordering it would store levels under the wrong kind.
        const uint16_t levels[] = {from.intensity, from.red, from.green, from.blue};
        for (int kind = 0; kind < 4; ++kind) {
            // 0xFFFF in the record keeps the default level from makeLayerTransformations; any
            // other value, 0 included, is written.
            if (levels[kind] != 0xFFFF)
                transformation.setEdgeCompensation(kind, levels[kind], i);
        }
    }
    return transformation;
}

void storeInSetupPresets(uint32_t fixtureId, const LayerTransformations &transformation)
{
    for (uint32_t presetId : setupPresets()) {
        const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, presetId));
        preset->setFixtureTransformation(fixtureId, transformation);
    }
}

// The reference points into the caller's map, which must outlive its use. A missing type is a
// caller error here: readdFixture rules it out through readdRefusal, addFixture relies on its
// caller.
const FixtureTemplate &requireTemplate(const FixTemplates &fixTemplates, const FixtureTypeKey &key)
{
    const auto iFixTemplate = fixTemplates.find(key);
    PYLON_ASSERT(iFixTemplate != fixTemplates.end());
    return iFixTemplate->second;
}

} // namespace

// Collects the ids before callers open any preset for writing, so this iteration is over by the
// time they change the array's objects. Presets without set-up properties are left out.
QList<uint32_t> setupPresets()
{
    QList<uint32_t> ids;
    auto it = Archive::iterateInContext(CAPTURE_PRESET_ARRAY_ID);
    while (it.next()) {
        const auto preset = Archive::objectCast<CapturePreset>(it.current());
        if (preset && preset->getSetupProperties())
            ids.push_back(uint32_t(preset->objectId()));
    }
    return ids;
}

AddCheck checkAddFixtures(const QVector<FixtureCreateInfo> &infos, QList<double> *freedNumbers)
{
    QList<double> freed;
    // The swap comes before the first possible refusal, so the caller's list is emptied whatever
    // the result.
    if (freedNumbers)
        freed.swap(*freedNumbers);

    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
    if (!directory)
        return refuse(tr("Cannot get Fixture Directory"));

    uint64_t fixtureCount = Archive::objectCount(FIXTURE_ARRAY_ID);
    const uint64_t showPixels = totalPixelCount();
    QSet<double> batchNumbers;
    uint64_t pixelSum = 0;

    for (const FixtureCreateInfo &info : infos) {
        const double number = info.fixtureNumber;
        // NaN compares false with every number, so it would slip past the maximum test below and
        // has to be caught first.
        if (std::isnan(number))
            return refuse(tr("Fixture number is not a number."));
        // MAX_DECIMAL is infinity and asks for an automatic number. It would fail the maximum
        // test, and since it skips this block, several records of a batch may use it.
        if (number != MAX_DECIMAL) {
            if (number > ShowObjects::kMaximumFixtureNumber)
                return refuse(tr("Fixture number %1 is greater than the maximum allowed %2")
                                  .arg(number, 0, 'g', 6)
                                  .arg(ShowObjects::kMaximumFixtureNumber, 0, 'g', 6));
            // With 5 both in the show and in freed, one record numbered 5 passes here, and a
            // second one is stopped by batchNumbers.
            if (directory->map.count(number) && !freed.contains(number))
                return refuse(tr("There is already a fixture number %1.").arg(number, 0, 'g'));
            if (batchNumbers.contains(number))
                return refuse(tr("Cannot add multiple fixtures with number %1.").arg(number, 0, 'g'));
            batchNumbers.insert(number);
        }

        const FixtureTemplate *fixtureTemplate = FixtureLibrary::instance().findTemplate(info.typeKey);
        if (!fixtureTemplate)
            return refuse(tr("Unrecognised fixture type."));
        if (!suitsShowMode(*fixtureTemplate))
            return refuse(tr("Fixture(s) pixel pitch is not allowed for this project."));
        // Records also come from the clipboard and MVR files.
        if (info.layers.size() != fixtureTemplate->numLayers())
            return refuse(tr("The fixture record has %1 layers; its fixture type has %2.")
                              .arg(info.layers.size())
                              .arg(fixtureTemplate->numLayers()));
        // A pixel count no show can hold is refused before its layout is built.
        if (isFlexible(*fixtureTemplate) && flexiblePixelCount(info) > kMaxShowPixels)
            return refuse(tr("The pixel limit has been reached. One or more fixtures must be deleted before more can "
                             "be added."));

        // Largest width and largest height over the layers, taken separately: 10x2 and 4x6 give
        // 10x6. The layer offsets of the record play no part.
        QSizeF extent;
        for (int n = 0; n < info.layers.size(); ++n) {
            const QSize size = info.layers[n].size;
            if (size.isEmpty())
                return refuse(tr("Cannot add zero size fixture."));
            const QVector<QPointF> positions = fixtureTemplate->layers[n].shape == FixtureTemplate::Shape_FLEXIBLE
                ? flexiblePositions(info)
                : QVector<QPointF>();
            const QRectF rect = fixtureLayerRectFromTemplate(*fixtureTemplate, n, size, positions);
            extent = extent.expandedTo(rect.size());
        }
        if (!fitsPlatformSize(extent))
            return refuse(tr("Cannot add fixture that is too large for the canvas."));

        pixelSum += entryPixels(info, *fixtureTemplate);
        ++fixtureCount;
        // Tested after each record, so an accepted pixelSum stays within the limit and fits the
        // 32-bit result. A show of 2079990 pixels takes 10 more but refuses 20.
        if (showPixels + pixelSum > kMaxShowPixels)
            return refuse(tr("The pixel limit has been reached. One or more fixtures must be deleted before more can "
                             "be added."));
        if (fixtureCount > uint64_t(Platform::maxFixtures()))
            return refuse(tr("The fixture limit has been reached. A fixture must be deleted before another can be "
                             "added."));
    }

    AddCheck check;
    check.ok = true;
    check.pixelCount = uint32_t(pixelSum);
    return check;
}

// The directory step comes first because it assigns the id under which the presets store the
// placement. If the number is taken, FixtureDirectoryOps::add throws before presets or cache are
// touched.
CreatedFixture addFixture(const FixtureCreateInfo &info, const FixTemplates &fixTemplates, FixtureDirectory &directory,
                          FixtureTemplateCache &cache)
{
    const FixtureTemplate &fixtureTemplate = requireTemplate(fixTemplates, info.typeKey);
    auto fixture = std::make_unique<Fixture>(fixtureTemplate, info.layerSizes(),
                                             info.hasUuid ? info.uuid : QUuid::createUuid());
    fixture->split = info.split;
    // Must be set before std::move hands the fixture over and leaves this pointer empty.
    if (isFlexible(fixtureTemplate))
        fixture->flexiFixInfo = info.flexible.toInfo();

    CreatedFixture created;
    created.number = FixtureDirectoryOps::add(directory, info.fixtureNumber, Archive::ObjectPtr(std::move(fixture)),
                                              created.fixtureId);
    PYLON_ASSERT((info.fixtureNumber == MAX_DECIMAL) || (created.number == info.fixtureNumber));

    storeInSetupPresets(created.fixtureId, creationTransformation(info, fixtureTemplate.numLayers()));
    cache.add(fixtureTemplate);
    return created;
}

// Returns the removed object for readdFixture to restore. The placements are dropped without a
// copy, because the record is enough to rebuild them.
Archive::ObjectPtr removeCreatedFixture(uint32_t fixtureId, const FixtureCreateInfo &info, double number,
                                        FixtureDirectory &directory, FixtureTemplateCache &cache)
{
    // Removal goes by number, so a stale number would take out whichever fixture holds it now.
    PYLON_ASSERT(number == FixtureDirectoryOps::numberOf(directory, fixtureId));
    const Archive::ObjectPtr removed = FixtureDirectoryOps::remove(directory, number);
    cache.release(info.typeKey);
    for (uint32_t presetId : setupPresets()) {
        const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, presetId));
        preset->removeFixtureTransformation(fixtureId);
    }
    return removed;
}

QString readdRefusal(const FixtureCreateInfo &info, const FixTemplates &fixTemplates)
{
    const auto found = fixTemplates.find(info.typeKey);
    if (found == fixTemplates.end())
        return tr("The fixture type %1 is no longer in the library.").arg(info.typeKey.toString());
    // The record's layers are matched one to one with the type's, so a differing count, say 3 now
    // against 2 recorded, cannot be placed. Only the count is compared, not shapes or sizes.
    if (found->second.numLayers() != info.layers.size())
        return tr("The layers of fixture type %1 changed: %2 now, %3 when the fixtures were made.")
            .arg(info.typeKey.toString())
            .arg(found->second.numLayers())
            .arg(info.layers.size());
    return QString();
}

QString readdRefusal(const QVector<FixtureCreateInfo> &infos, const FixTemplates &fixTemplates)
{
    for (const FixtureCreateInfo &info : infos) {
        const QString refusal = readdRefusal(info, fixTemplates);
        if (!refusal.isEmpty())
            return refusal;
    }
    return QString();
}

// Repeats addFixture's writes with the kept object instead of building a new one. The refusal test
// and the directory restore can both throw, and both come before cache and presets are touched.
void readdFixture(uint32_t fixtureId, const FixtureCreateInfo &info, const Archive::ObjectPtr &fixture, double number,
                  const FixTemplates &fixTemplates, FixtureDirectory &directory, FixtureTemplateCache &cache)
{
    // The library changes under the history: a type it lost or changed refuses the change.
    if (!readdRefusal(info, fixTemplates).isEmpty())
        throw Archive::archive_exception(kTypeChangedCode, fixtureId, FIXTURE_ARRAY_ID, 0);
    FixtureDirectoryOps::restore(directory, fixture, number);
    const FixtureTemplate &fixtureTemplate = requireTemplate(fixTemplates, info.typeKey);
    cache.add(fixtureTemplate);
    // The whole placement of the first creation, so that redo repeats it exactly.
    storeInSetupPresets(fixtureId, creationTransformation(info, fixtureTemplate.numLayers()));
}

} // namespace FixtureOperations
