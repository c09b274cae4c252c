#include "show_objects/objects/project/show_numbers.h"

#include "show_objects/fixture_library/drawable_numbers.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/fixed_places.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

#include <QCoreApplication>

#include <cmath>

namespace ShowObjects {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ShowNumbers", text);
}

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

QString fixtureName(uint32_t fixtureId, uint32_t databaseId)
{
    const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, fixtureId, databaseId);
    return fixture ? QStringLiteral("\"%1\"").arg(fixture->name) : QString::number(fixtureId);
}

QString presetReason(const CapturePreset &preset, uint32_t databaseId)
{
    const SetupCaptureProperties *setup = preset.getSetupProperties();
    if (!setup)
        return QString();
    for (const auto &[fixtureId, placement] : setup->fixtureTransformations) {
        for (int n = 0; n < placement.layers.size(); ++n) {
            const LayerTransformation &layer = placement.layers[n];
            if (!isUsableCoordinate(layer.offset.x()) || !isUsableCoordinate(layer.offset.y()))
                return tr("The showfile places layer %1 of fixture %2 at (%3 mm, %4 mm), which cannot be used: %5.")
                    .arg(QString::number(n + 1), fixtureName(fixtureId, databaseId), number(layer.offset.x()),
                         number(layer.offset.y()), coordinateRangeText());
            if (!isUsableScaleFactor(layer.scaleFactor))
                return tr("The showfile scales layer %1 of fixture %2 by %3, which cannot be used: a scale factor "
                          "lies above 0 and up to %4, or is %5 for single pixels.")
                    .arg(QString::number(n + 1), fixtureName(fixtureId, databaseId), number(layer.scaleFactor),
                         QString::number(kMaximumScaleFactor, 'f', 0), number(kSinglePixelScaleFactor));
        }
    }
    for (const auto &[groupId, group] : setup->transformations) {
        for (const QPointF &point : {group.offset, group.rotationAnchor}) {
            if (!isUsableCoordinate(point.x()) || !isUsableCoordinate(point.y()))
                return tr("The showfile places group %1 at (%2 mm, %3 mm), which cannot be used: %4.")
                    .arg(QString::number(groupId), number(point.x()), number(point.y()), coordinateRangeText());
        }
    }
    return QString();
}

QString fixtureReason(const Fixture &fixture)
{
    for (const PixelData &pixel : fixture.flexiFixInfo.pixels) {
        if (!isUsableCoordinate(pixel.x) || !isUsableCoordinate(pixel.y))
            return tr("The showfile places a pixel of fixture \"%1\" at (%2 mm, %3 mm), which cannot be used: %4.")
                .arg(fixture.name, number(pixel.x), number(pixel.y), coordinateRangeText());
    }
    return QString();
}

} // namespace

bool isUsableBackgroundScaleSize(double size)
{
    return size >= kMinimumBackgroundScaleSize && size <= kMaximumBackgroundScaleSize;
}

bool isUsableScaleFactor(double factor)
{
    return factor == kSinglePixelScaleFactor || (factor > 0.0 && factor <= kMaximumScaleFactor);
}

QString unusableShowReason(uint32_t databaseId)
{
    // The checks below, and every page after them, take each fixed place as its class.
    const QString misplaced = misplacedObjectReason(databaseId);
    if (!misplaced.isEmpty())
        return misplaced;
    const QString directory = unusableDirectoryReason(databaseId);
    if (!directory.isEmpty())
        return directory;
    if (const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId, databaseId)) {
        const QString reason = unusableProjectReason(*project);
        if (!reason.isEmpty())
            return reason;
    }
    if (const auto cache = Archive::getObject<FixtureTemplateCache>(SINGLETON_ARRAY_ID, FixtureTemplateCacheId,
                                                                    databaseId)) {
        for (const auto &[key, entry] : cache->templateMap()) {
            const QString reason = unusableTemplateReason(entry.fixtureTemplate);
            if (!reason.isEmpty())
                return tr("The showfile's copy of a device type cannot be used. %1").arg(reason);
        }
    }
    if (Archive::getArray(CAPTURE_PRESET_ARRAY_ID, databaseId)) {
        auto presets = Archive::iterate(CAPTURE_PRESET_ARRAY_ID, databaseId);
        while (presets.next()) {
            if (const auto preset = Archive::objectCast<CapturePreset>(presets.current())) {
                const QString reason = presetReason(*preset, databaseId);
                if (!reason.isEmpty())
                    return reason;
            }
        }
    }
    if (Archive::getArray(FIXTURE_ARRAY_ID, databaseId)) {
        auto fixtures = Archive::iterate(FIXTURE_ARRAY_ID, databaseId);
        while (fixtures.next()) {
            if (const auto fixture = Archive::objectCast<Fixture>(fixtures.current())) {
                const QString reason = fixtureReason(*fixture);
                if (!reason.isEmpty())
                    return reason;
            }
        }
    }
    return QString();
}

}  // namespace ShowObjects
