/*
 * Walks the objects of one show database and gives back a sentence about the first number that
 * cannot be used, or an empty string when the walk finds none. The small range tests hold the
 * limits. The private reason helpers take one object at a time, apply those tests and build the
 * translated sentence with the place and the permitted range. unusableShowReason fetches the
 * objects, hands them to the helpers and stops at the first non-empty answer. Objects are read and
 * judged here, not changed.
 */
#include "show_objects/objects/project/show_numbers.h"

#include "show_objects/fixture_library/drawable_numbers.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour/colour_targets.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/fixed_places.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/project/show_choices.h"

#include "pylon_core/archive/archive.h"

#include <QCoreApplication>

#include <cfloat>
#include <cmath>

namespace ShowObjects {

namespace {

// The context must stay the one named in the QT_TRANSLATE_NOOP tables below: their entries are
// passed through here at run time, and another context would leave them untranslated.
QString tr(const char *text)
{
    return QCoreApplication::translate("ShowNumbers", text);
}

// Six significant digits, with an exponent for large or tiny values: 1234567 becomes
// "1.23457e+06". NaN and infinities print as words, so a damaged value can still be shown to the
// operator.
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

// A placement's key may lead to no fixture in this database. The bare id is then shown, so the
// message still says where the damage is.
QString fixtureName(uint32_t fixtureId, uint32_t databaseId)
{
    const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, fixtureId, databaseId);
    return fixture ? QStringLiteral("\"%1\"").arg(fixture->name) : QString::number(fixtureId);
}

// Fixture layers are judged before groups, and the first bad value ends the search. A preset
// without a setup part places nothing and passes.
QString presetReason(const CapturePreset &preset, uint32_t databaseId)
{
    const SetupCaptureProperties *setup = preset.getSetupProperties();
    if (!setup)
        return QString();
    for (const auto &[fixtureId, placement] : setup->fixtureTransformations) {
        // Layers are counted from 0 here and from 1 in the messages: n = 0 is reported as layer 1.
        for (int n = 0; n < placement.layers.size(); ++n) {
            const LayerTransformation &layer = placement.layers[n];
            // The sentence is filled by one arg call with several strings, which replaces the
            // markers in a single pass. Chained calls would take a "%3" inside a fixture name for
            // a marker.
            if (!isUsableCoordinate(layer.offset.x()) || !isUsableCoordinate(layer.offset.y()))
                return tr("The showfile places layer %1 of fixture %2 at (%3 mm, %4 mm), which cannot be used: %5.")
                    .arg(QString::number(n + 1), fixtureName(fixtureId, databaseId), number(layer.offset.x()),
                         number(layer.offset.y()), coordinateRangeText());
            // Passes for -1, 0.5 and 1000000; refuses 0, -0.5, 1000001 and NaN.
            if (!isUsableScaleFactor(layer.scaleFactor))
                return tr("The showfile scales layer %1 of fixture %2 by %3, which cannot be used: a scale factor "
                          "lies above 0 and up to %4, or is %5 for single pixels.")
                    .arg(QString::number(n + 1), fixtureName(fixtureId, databaseId), number(layer.scaleFactor),
                         QString::number(kMaximumScaleFactor, 'f', 0), number(kSinglePixelScaleFactor));
        }
    }
    for (const auto &[groupId, group] : setup->transformations) {
        // Offset and rotation anchor share one message, so the coordinates printed in it tell
        // which of the two was refused.
        for (const QPointF &point : {group.offset, group.rotationAnchor}) {
            if (!isUsableCoordinate(point.x()) || !isUsableCoordinate(point.y()))
                return tr("The showfile places group %1 at (%2 mm, %3 mm), which cannot be used: %4.")
                    .arg(QString::number(groupId), number(point.x()), number(point.y()), coordinateRangeText());
        }
    }
    return QString();
}

// A capture preset's frame rate: the rate the video engine runs its genlock at, compared with the
// last at every frame.
QString frameRateReason(const CapturePreset &preset)
{
    const VideoCaptureProperties *video = preset.getVideoProperties();
    if (!video)
        return QString();
    const double rate = video->frameRate.nominal;
    // The test asks for what is good, not for what is bad: NaN fails both comparisons and so falls
    // through to the refusal, as 0 Hz does.
    if (rate > 0.0 && rate <= double(kMaximumEdidRate))
        return QString();
    return tr("The showfile's preset %1 \"%2\" has a capture frame rate of %3 Hz, which cannot be used: a frame "
              "rate lies above 0 Hz and up to %4 Hz.")
        .arg(QString::number(preset.objectId()), preset.name(), number(rate), number(double(kMaximumEdidRate)));
}

// A K2 construct's offsets are added to its positions as they arrive.
QString motionReason(const MotionControl &control)
{
    // Offsets of a control that is not a K2 are not looked at, so whatever they hold does not
    // refuse the show.
    if (!control.isK2())
        return QString();
    // The names follow the order of k2Axes and are indexed by the same counter. An axis added
    // there needs a name here, or the message would read past the end of this table.
    const char *const axes[] = {QT_TRANSLATE_NOOP("ShowNumbers", "x"), QT_TRANSLATE_NOOP("ShowNumbers", "y"),
                                QT_TRANSLATE_NOOP("ShowNumbers", "rotation")};
    for (size_t axis = 0; axis < control.k2Axes.size(); ++axis) {
        const double offset = double(control.k2Axes[axis].offset);
        if (!isUsableCoordinate(offset))
            return tr("The showfile's motion control %1 has a K2 %2 offset of %3, which cannot be used: an offset "
                      "lies between %4 and %5.")
                .arg(QString::number(control.objectId()), tr(axes[axis]), number(offset),
                     number(-kMaximumCoordinate), number(kMaximumCoordinate));
    }
    return QString();
}

// The MVR exchange's pitch: none (0) or a device type's pitch, as its box offers.
QString mvrReason(const MvrPreferences &preferences)
{
    const double pitch = preferences.pixelPitchReference;
    // Zero passes here, unlike the frame rate above. NaN fails both comparisons and is refused.
    if (pitch >= 0.0 && pitch <= kMaximumLayerPitch)
        return QString();
    return tr("The showfile's MVR pixel pitch reference (%1 mm) cannot be used: it must lie between 0 mm and %2 mm.")
        .arg(number(pitch), number(kMaximumLayerPitch));
}

// Checks the three spacings before the pixels, so a fixture with both kinds of damage is reported
// by its spacing.
QString fixtureReason(const Fixture &fixture)
{
    const FlexibleFixtureInfo &flexible = fixture.flexiFixInfo;
    // Each value is paired with its name so that one loop and one message serve the three. The
    // names are only marked for translation here; tr looks them up when a message is built.
    const struct
    {
        const char *name;
        double spacing;
    } spacings[] = {{QT_TRANSLATE_NOOP("ShowNumbers", "pixel spacing"), flexible.maxPixelSpacing},
                    {QT_TRANSLATE_NOOP("ShowNumbers", "horizontal snake spacing"), flexible.zzHorizontalSpacing},
                    {QT_TRANSLATE_NOOP("ShowNumbers", "vertical snake spacing"), flexible.zzVerticalSpacing}};
    for (const auto &spacing : spacings) {
        if (!isUsableFlexibleSpacing(spacing.spacing))
            return tr("The showfile gives fixture \"%1\" a %2 of %3, which cannot be used: a spacing lies "
                      "between 0 and %4, or is unset.")
                .arg(fixture.name, tr(spacing.name), number(spacing.spacing),
                     QString::number(kMaximumFlexibleSpacing, 'f', 0));
    }
    // The message names the fixture and the pixel's position but not its index in the list.
    for (const PixelData &pixel : fixture.flexiFixInfo.pixels) {
        if (!isUsableCoordinate(pixel.x) || !isUsableCoordinate(pixel.y))
            return tr("The showfile places a pixel of fixture \"%1\" at (%2 mm, %3 mm), which cannot be used: %4.")
                .arg(fixture.name, number(pixel.x), number(pixel.y), coordinateRangeText());
    }
    return QString();
}

// Reports the first primary outside the limits, in the order red, green, blue. With powers 2.2,
// 0.4 and 7 the message names green and 0.4.
QString gammaReason(const GammaSetting &gamma)
{
    const struct
    {
        const char *name;
        double power;
    } powers[] = {{QT_TRANSLATE_NOOP("ShowNumbers", "red"), gamma.redPower},
                  {QT_TRANSLATE_NOOP("ShowNumbers", "green"), gamma.greenPower},
                  {QT_TRANSLATE_NOOP("ShowNumbers", "blue"), gamma.bluePower}};
    for (const auto &power : powers) {
        if (!isUsableGammaPower(power.power))
            return tr("The showfile's gamma curve \"%1\" has a %2 power of %3, which cannot be used: a power lies "
                      "between %4 and %5.")
                .arg(gamma.userName, tr(power.name), number(power.power), number(kMinimumGammaPower),
                     number(kMaximumGammaPower));
    }
    return QString();
}

// Goes through the white point and the three primaries of each target. A value of 0.3127 passes
// and so does NaN, while 1.2 or -0.1 is refused. The coordinate names go into the sentence
// untranslated, and the layer index is shown counted from 1.
QString colourTargetReason(const ColourTargetLookup &lookup)
{
    for (const auto &[key, gamut] : lookup.targets) {
        const struct
        {
            const char *name;
            double value;
        } coordinates[] = {{"white x", gamut.whiteX}, {"white y", gamut.whiteY}, {"red x", gamut.redX},
                           {"red y", gamut.redY},     {"green x", gamut.greenX}, {"green y", gamut.greenY},
                           {"blue x", gamut.blueX},   {"blue y", gamut.blueY}};
        for (const auto &coordinate : coordinates) {
            if (!isUsableChromaticity(coordinate.value))
                return tr("The showfile's colour target %1 (layer %2) has a %3 of %4, which cannot be used: a "
                          "chromaticity coordinate lies between 0 and 1, or is unmeasured.")
                    .arg(QString::number(key.id), QString::number(key.index + 1),
                         QString::fromLatin1(coordinate.name), number(coordinate.value));
        }
    }
    return QString();
}

} // namespace

// The finite test comes first because NaN would fail the range comparisons. DBL_MAX is itself
// finite and needs its own test; -1 is refused and 0 passes.
bool isUsableFlexibleSpacing(double spacing)
{
    // Unset is the largest double or, in records from devices, NaN or an infinity.
    return !std::isfinite(spacing) || spacing == DBL_MAX || (spacing >= 0.0 && spacing <= kMaximumFlexibleSpacing);
}

// Both limits are included. NaN fails the comparisons and is refused, as a curve has no unmeasured
// state.
bool isUsableGammaPower(double power)
{
    return power >= kMinimumGammaPower && power <= kMaximumGammaPower;
}

// NaN has to be let through by name, since it would fail the range test. An infinity is not NaN
// and is refused.
bool isUsableChromaticity(double coordinate)
{
    return std::isnan(coordinate) || (coordinate >= 0.0 && coordinate <= 1.0);
}

// The lower limit lies above zero, so a size that passes can be divided by. NaN is refused.
bool isUsableBackgroundScaleSize(double size)
{
    return size >= kMinimumBackgroundScaleSize && size <= kMaximumBackgroundScaleSize;
}

// The comparison with -1 is exact, which works because -1 has an exact form as a double. A nearby
// value such as -0.999 is refused.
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
    // Runs before the fixtures are judged one by one, so a damaged directory is what the operator
    // hears of first.
    const QString directory = unusableDirectoryReason(databaseId);
    if (!directory.isEmpty())
        return directory;
    // An object that is not found is passed over, here and for the other single objects below: its
    // absence is no reason to refuse the show.
    if (const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId, databaseId)) {
        const QString reason = unusableProjectReason(*project);
        if (!reason.isEmpty())
            return reason;
    }
    if (const auto cache = Archive::getObject<FixtureTemplateCache>(SINGLETON_ARRAY_ID, FixtureTemplateCacheId,
                                                                    databaseId)) {
        // The template check knows nothing of the show, so its sentence is put behind one that
        // says the bad number sits in the show's own copy.
        for (const auto &[key, entry] : cache->templateMap()) {
            const QString reason = unusableTemplateReason(entry.fixtureTemplate);
            if (!reason.isEmpty())
                return tr("The showfile's copy of a device type cannot be used. %1").arg(reason);
        }
    }
    if (const auto lookup = Archive::getObject<ColourTargetLookup>(SINGLETON_ARRAY_ID, ColourTargetLookupId,
                                                                   databaseId)) {
        const QString reason = colourTargetReason(*lookup);
        if (!reason.isEmpty())
            return reason;
    }
    // An absent array means there is nothing to check. Within an array, an entry that does not
    // cast to the expected class is skipped.
    if (Archive::getArray(GAMMA_ARRAY_ID, databaseId)) {
        auto curves = Archive::iterate(GAMMA_ARRAY_ID, databaseId);
        while (curves.next()) {
            if (const auto gamma = Archive::objectCast<GammaSetting>(curves.current())) {
                const QString reason = gammaReason(*gamma);
                if (!reason.isEmpty())
                    return reason;
            }
        }
    }
    if (Archive::getArray(CAPTURE_PRESET_ARRAY_ID, databaseId)) {
        auto presets = Archive::iterate(CAPTURE_PRESET_ARRAY_ID, databaseId);
        while (presets.next()) {
            if (const auto preset = Archive::objectCast<CapturePreset>(presets.current())) {
                // Placements come before the frame rate; the second check runs only when the first
                // found nothing, so its answer cannot overwrite an earlier one.
                QString reason = presetReason(*preset, databaseId);
                if (reason.isEmpty())
                    reason = frameRateReason(*preset);
                if (!reason.isEmpty())
                    return reason;
            }
        }
    }
    if (Archive::getArray(MOTION_CONTROL_ARRAY_ID, databaseId)) {
        auto controls = Archive::iterate(MOTION_CONTROL_ARRAY_ID, databaseId);
        while (controls.next()) {
            if (const auto control = Archive::objectCast<MotionControl>(controls.current())) {
                const QString reason = motionReason(*control);
                if (!reason.isEmpty())
                    return reason;
            }
        }
    }
    if (const auto mvr = Archive::getObject<MvrPreferences>(SINGLETON_ARRAY_ID, MvrPreferencesId, databaseId)) {
        const QString reason = mvrReason(*mvr);
        if (!reason.isEmpty())
            return reason;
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
    // Reached only when the checks above found nothing, so its answer, empty or not, is the answer
    // for the whole show.
    return unusableChoiceReason(databaseId);
}

}  // namespace ShowObjects
