// Every number a show holds, named or known by its place in its record, set in turn to nan,
// inf, 1e308, -1, 65536, 65539 and 2^32 in the text form of a real show, read by the show reader
// and judged by the open check the program and its tools ask: the show is refused naming the
// field, or it opens holding a value the program accepts for that field where the value is typed
// or read from the library; a refused show's copy, as a conversion writes it in either form, is
// refused for the same reason. A show never opens silently holding a number nothing could have
// given it.

#include "show_objects/fixture_library/drawable_numbers.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/fixed_places.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/project/show_numbers.h"

#include "show_support/show_database.h"
#include "show_support/show_number_fields.h"

#include "pylon_core/archive/archive.h"

#include <QFile>
#include <QTemporaryDir>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <utility>

using namespace ShowObjects;
using namespace ShowObjectsTest;

namespace {

// Where the program judges a field: the words its refusal names the field by, and
// the values it opens with.
struct Judged
{
    const char *named;
    std::function<bool(double)> accepted;
};

bool within(double value, double low, double high)
{
    return value >= low && value <= high;
}

bool coordinate(double value)
{
    return within(value, -kMaximumCoordinate, kMaximumCoordinate);
}

bool outline(double value)
{
    return coordinate(value) || std::isinf(value);
}

bool presetSlot(double value)
{
    return value < MAX_N_CAPTURE_PRESETS || value == NO_OBJECT_ID;
}

bool protocol(double value)
{
    return value == 1 || value == 2 || value == 4 || value == 8;
}

bool controlledArray(double value)
{
    return value == FIXTURE_ARRAY_ID || value == GROUP_ARRAY_ID || value == NO_OBJECT_ID;
}

bool spacing(double value)
{
    return !std::isfinite(value) || value == DBL_MAX || within(value, 0, kMaximumFlexibleSpacing);
}

// Keyed by element type and name; the first element of that type and name in the show is the
// one changed. A vector's doubles are named by their index: the first is a type copy's pitch.
const std::map<std::pair<QString, QString>, Judged> &judgedFields()
{
    static const std::map<std::pair<QString, QString>, Judged> fields = {
        {{"double", "key"}, {"is not a fixture number", [](double v) { return v > 0 && v <= 65535; }}},
        {{"double", "value"}, {"is not a fixture number", [](double v) { return v > 0 && v <= 65535; }}},
        {{"double", "dotPitch"}, {"pixel pitch", [](double v) { return within(v, kMinimumDotPitch, kMaximumDotPitch); }}},
        {{"double", "showSize"},
         {"background image scale",
          [](double v) { return within(v, kMinimumBackgroundScaleSize, kMaximumBackgroundScaleSize); }}},
        {{"double", "imageSize"},
         {"background image scale",
          [](double v) { return within(v, kMinimumBackgroundScaleSize, kMaximumBackgroundScaleSize); }}},
        {{"double", "backgroundImageOpacity"}, {"background image opacity", [](double v) { return within(v, 0, 1); }}},
        {{"float", "rate"}, {"refresh rate", [](double v) { return within(v, 0, kMaximumEdidRate); }}},
        {{"double", "0"}, {"pixel pitch", [](double v) { return within(v, 0, kMaximumLayerPitch); }}},
        {{"double", "freePixelOneToOneHeight"}, {"pixel outline", outline}},
        {{"double", "freePixelOneToOneWidth"}, {"pixel outline", outline}},
        {{"double", "freePixelRealWorldHeight"}, {"pixel outline", outline}},
        {{"double", "freePixelRealWorldWidth"}, {"pixel outline", outline}},
        {{"double", "freePixelOneToOnePixelX"}, {"has a pixel at", coordinate}},
        {{"double", "freePixelOneToOnePixelY"}, {"has a pixel at", coordinate}},
        {{"double", "freePixelRealWorldPixelX"}, {"has a pixel at", coordinate}},
        {{"double", "freePixelRealWorldPixelY"}, {"has a pixel at", coordinate}},
        {{"double", "whiteX"}, {"white x", [](double v) { return std::isnan(v) || within(v, 0, 1); }}},
        {{"double", "whiteY"}, {"white y", [](double v) { return std::isnan(v) || within(v, 0, 1); }}},
        {{"double", "redX"}, {"red x", [](double v) { return std::isnan(v) || within(v, 0, 1); }}},
        {{"double", "redY"}, {"red y", [](double v) { return std::isnan(v) || within(v, 0, 1); }}},
        {{"double", "greenX"}, {"green x", [](double v) { return std::isnan(v) || within(v, 0, 1); }}},
        {{"double", "greenY"}, {"green y", [](double v) { return std::isnan(v) || within(v, 0, 1); }}},
        {{"double", "blueX"}, {"blue x", [](double v) { return std::isnan(v) || within(v, 0, 1); }}},
        {{"double", "blueY"}, {"blue y", [](double v) { return std::isnan(v) || within(v, 0, 1); }}},
        {{"double", "maxPixelSpacing"}, {"a pixel spacing of", spacing}},
        {{"double", "zzHorizontalSpacing"}, {"horizontal snake spacing", spacing}},
        {{"double", "zzVerticalSpacing"}, {"vertical snake spacing", spacing}},
        {{"double", "x"}, {"places a pixel of fixture", coordinate}},
        {{"double", "y"}, {"places a pixel of fixture", coordinate}},
        {{"double", "redPower"},
         {"red power", [](double v) { return within(v, kMinimumGammaPower, kMaximumGammaPower); }}},
        {{"double", "greenPower"},
         {"green power", [](double v) { return within(v, kMinimumGammaPower, kMaximumGammaPower); }}},
        {{"double", "bluePower"},
         {"blue power", [](double v) { return within(v, kMinimumGammaPower, kMaximumGammaPower); }}},
        {{"double", "scaleFactor"}, {"scales layer", [](double v) { return isUsableScaleFactor(v); }}},
        // Written as "v,v": both coordinates hold the number.
        {{"QPointF", "offset"}, {"places group", coordinate}},
        {{"QPointF", "rotationAnchor"}, {"places group", coordinate}},
        // A show saved before it had a canvas holds -1 x -1; too large a canvas is refused where
        // the show is activated, for the platform it opens on.
        {{"QSize", "canvasSize"}, {"canvas size", [](double v) { return v >= 0 || v == -1; }}},
        // Whole numbers: the refusal names the field by its key. Modes and choices take what
        // their menu, box or the library reader offers.
        // Judged at the width the file keeps it in, not by its low byte (65539 is no mode 3).
        {{"uint32", "interpolationMode"}, {"\"interpolationMode\"", [](double v) { return within(v, 0, 2); }}},
        {{"uint8", "displayMode"}, {"\"displayMode\"", [](double v) { return within(v, 0, 2); }}},
        {{"uint8", "liveDisplayMode"}, {"\"liveDisplayMode\"", [](double v) { return within(v, 0, 6); }}},
        {{"uint8", "dmxLossBehaviour"}, {"\"dmxLossBehaviour\"", [](double v) { return within(v, 0, 1); }}},
        {{"uint8", "dmxUniverseBoundaryBehaviour"},
         {"\"dmxUniverseBoundaryBehaviour\"", [](double v) { return within(v, 0, 1); }}},
        {{"uint32", "k2MulticastAddress"},
         {"\"k2MulticastAddress\"", [](double v) { return within(v, 0xE0000000u, 0xEFFFFFFFu); }}},
        {{"uint8", "mask"}, {"\"mask\"", [](double v) { return within(v, 0, 15); }}},
        {{"int32", "fadeTime"}, {"\"fadeTime\"", [](double v) { return v >= 0; }}},
        {{"uint8", "maxBrightness"}, {"\"maxBrightness\"", [](double v) { return within(v, 0, 100); }}},
        {{"uint32", "layout"}, {"\"layout\"", [](double v) { return within(v, 0, 5); }}},
        {{"uint32", "zzStartPosition"}, {"\"zzStartPosition\"", [](double v) { return within(v, 0, 3); }}},
        {{"uint8", "category"}, {"\"category\"", [](double v) { return within(v, 0, 2); }}},
        {{"uint8", "mvrRotationType"}, {"\"mvrRotationType\"", [](double v) { return within(v, 0, 2); }}},
        {{"int8", "mode"}, {"\"mode\"", [](double v) { return within(v, 0, 1); }}},
        {{"int8", "endLevel"}, {"\"endLevel\"", [](double v) { return within(v, 1, 100) || v == 127; }}},
        {{"int8", "quantityToIgnore"}, {"\"quantityToIgnore\"", [](double v) { return v >= 1; }}},
        {{"uint32", "moduleInfoNHorizontal"}, {"modules per panel", [](double v) { return v <= kMaximumModulesPerPanel; }}},
        {{"uint32", "moduleInfoNVertical"}, {"modules per panel", [](double v) { return v <= kMaximumModulesPerPanel; }}},
        // References: none, or a slot or a group that can exist. One the show no longer fills
        // is met where it is used (the lock's recall refused and said, a group let go at
        // ungrouping).
        {{"uint32", "lockedGlobalPreset"}, {"\"lockedGlobalPreset\"", presetSlot}},
        {{"uint32", "lockedVideoPreset"}, {"\"lockedVideoPreset\"", presetSlot}},
        {{"uint32", "lockedSetupPreset"}, {"\"lockedSetupPreset\"", presetSlot}},
        {{"uint32", "lockedFeaturePreset"}, {"\"lockedFeaturePreset\"", presetSlot}},
        {{"uint32", "groupId"}, {"\"groupId\"", [](double v) { return v < MAX_N_GROUPS || v == NO_OBJECT_ID; }}},
        // A stored custom size, as the variable size box gives it.
        {{"QSize", "0"}, {"\"customMap\"", [](double v) { return within(v, 0, 255); }}},
        // Numbers without a name, by their record and place. The MVR exchange's mapping,
        // scaling and pitch, as its page offers them (a pitch of 0 is none chosen).
        {{"uint8", "MvrPreferences#1"}, {"\"mappingMode\"", [](double v) { return within(v, 0, 5); }}},
        {{"uint8", "MvrPreferences#2"}, {"\"scalingMode\"", [](double v) { return within(v, 0, 2); }}},
        {{"double", "MvrPreferences#3"},
         {"MVR pixel pitch reference", [](double v) { return within(v, 0, kMaximumLayerPitch); }}},
        // A K2 construct's x, y and rotation offsets, added to each position it sends.
        {{"float", "MotionControl#5"}, {"K2 x offset", coordinate}},
        {{"float", "MotionControl#7"}, {"K2 y offset", coordinate}},
        {{"float", "MotionControl#9"}, {"K2 rotation offset", coordinate}},
        // A capture preset's scaler aspect, as its menu offers it: third, or fourth after a
        // source's resolution.
        {{"int32", "VideoCaptureProperties#3"}, {"\"scalerAspect\"", [](double v) { return within(v, 0, 3); }}},
        {{"int32", "VideoCaptureProperties#4"}, {"\"scalerAspect\"", [](double v) { return within(v, 0, 3); }}},
        // A control's input protocol, as the input boxes offer it; the show's control inputs
        // may also hold none.
        {{"int32", "ColourControl#1"}, {"\"inputProtocol\"", protocol}},
        {{"int32", "MotionControl#3"}, {"\"inputProtocol\"", protocol}},
        {{"uint32", "Control#1"}, {"\"protocol\"", [](double v) { return protocol(v) || v == NO_OBJECT_ID; }}},
        // What a control drives: the fixtures' or the groups' array and an id either can hold.
        {{"uint32", "ColourControl#4"}, {"\"controlledArray\"", controlledArray}},
        {{"uint32", "MotionControl#1"}, {"\"controlledArray\"", controlledArray}},
        {{"uint32", "ColourControl#5"}, {"\"controlledObject\"", [](double v) { return v < MAX_N_GROUPS || v == NO_OBJECT_ID; }}},
        {{"uint32", "MotionControl#2"}, {"\"controlledObject\"", [](double v) { return v < MAX_N_GROUPS || v == NO_OBJECT_ID; }}},
        // A colour control's mode, as its menu offers it, judged as the file held it; its pixel
        // map's segment rule.
        {{"int32", "ColourControl#6"}, {"\"modeKind\"", [](double v) { return within(v, 0, 7); }}},
        {{"uint8", "ColourControl#8"}, {"\"segmentRule\"", [](double v) { return within(v, 0, 1); }}},
        // A K2 construct's axes, as the configure view lists them.
        {{"int32", "MotionControl#6"}, {"\"axis\"", [](double v) { return within(v, 0, 5); }}},
        {{"int32", "MotionControl#8"}, {"\"axis\"", [](double v) { return within(v, 0, 5); }}},
        {{"int32", "MotionControl#10"}, {"\"axis\"", [](double v) { return within(v, 0, 5); }}},
        // A capture source's kind, its resolution, and its genlock source and input, as their
        // menus offer them (the genlock comes one number earlier for a source without a
        // resolution).
        {{"int32", "VideoCaptureProperties#1"}, {"\"sourceType\"", [](double v) { return within(v, 0, 10); }}},
        {{"QSize", "VideoCaptureProperties#3"}, {"capture resolution", [](double v) { return within(v, 0, 65535) || v == -1; }}},
        {{"uint8", "VideoCaptureProperties#11"}, {"\"genlockSource\"", [](double v) { return within(v, 0, 2); }}},
        {{"uint8", "VideoCaptureProperties#12"}, {"\"genlock", [](double v) { return within(v, 0, 2); }}},
        {{"uint8", "VideoCaptureProperties#13"}, {"\"genlockIndex\"", [](double v) { return within(v, 0, 1); }}},
        // A capture preset's areas (the same number in both coordinates): edges and sides as a
        // page may store them; what lies outside the source is refused where capture starts.
        {{"QPoint", "pos"}, {"area", [](double v) { return within(v, -16777216, 16777216); }}},
        {{"QSize", "size"}, {"area", [](double v) { return within(v, -16777216, 16777216); }}},
        // A capture preset's frame rate, after its areas and adjustments (a source with a
        // resolution writes one number more before it).
        {{"double", "VideoCaptureProperties#13"},
         {"capture frame rate", [](double v) { return v > 0 && v <= kMaximumEdidRate; }}},
        {{"double", "VideoCaptureProperties#14"},
         {"capture frame rate", [](double v) { return v > 0 && v <= kMaximumEdidRate; }}},
    };
    return fields;
}

// Whole numbers that may hold any value of their type, each for the reason given.
const std::set<std::pair<QString, QString>> &anyValueFields()
{
    static const std::set<std::pair<QString, QString>> fields = {
        // The file's own frame and the sizes of the records that follow: the reader checks a
        // count against what the file still holds, and any id, sequence or time stamp is one.
        {"uint32", "ArchiveArraySize"},
        {"uint32", "Id"},
        {"uint32", "SequenceNum"},
        {"uint32", "TimeStamp"},
        {"uint32", "arrayId"},
        {"uint32", "bitvectorSize"},
        {"uint32", "size"},
        {"uint32", "calibrationBankCount"},
        {"uint32", "freePixelOneToOneArraySize"},
        {"uint32", "freePixelRealWorldArraySize"},
        {"uint32", "layerCount"},
        {"uint32", "numEthernetPorts"},
        {"uint32", "numFeatures"},
        // A fixture set's bytes: every bit is a fixture id.
        {"uint8", "0"},
        // Device type keys and the fixture directory's object ids: looked up as references
        // (a type missing from the library keeps its fixtures; the directory reader lets go
        // of ids it cannot use).
        {"uint64", "fixTypeKey"},
        {"uint64", "key"},
        {"uint64", "typeId"},
        {"uint32", "key"},
        {"uint32", "value"},
        // How many fixtures use a type copy: counted again from the fixtures.
        {"uint32", "second"},
        // A flag: any byte other than 0 is set.
        {"uint8", "isCustom"},
        // Snake run lengths: the pixel list counts the pixels they place.
        {"uint32", "zzHorizontalRepeat"},
        {"uint32", "zzVerticalRepeat"},
        // A type copy's numbers the library reader takes as any byte (feature ids, with 255 for
        // none; colour depth; temperatures).
        {"uint8", "colourCalibrationFeatureId"},
        {"uint8", "dmxAddressFeatureId"},
        {"uint8", "dmxUniverseFeatureId"},
        {"uint8", "flexibleFixturePixelPitchFeatureId"},
        {"uint8", "flexibleFixturePixelQuantityFeatureId"},
        {"uint8", "colourDepth"},
        {"uint8", "maxAmbientTemperature"},
        {"int8", "defaultThermalThrottlingStartTemp"},
        // The thermal page keeps a start temperature below its type's limit, which is below 0
        // for a type that gives none.
        {"int8", "throttleStartTemp"},
        // A colour target's measured luminance and the layer it is keyed by.
        {"uint32", "luminance"},
        {"uint8", "layer"},
        // References looked up where they are used: a gamma curve the show no longer has
        // reads as curve 0, a group the group list names but the show lacks is passed over.
        {"uint32", "gammaCurve"},
        {"uint32", "0"},
        // The presets last recalled, for the preset buttons' marks: an id no slot holds marks
        // none.
        {"uint32", "globalPropsPresetId"},
        {"uint32", "videoPropsPresetId"},
        {"uint32", "setupPropsPresetId"},
        // An angle in degrees: any value turns as its wrap does, and the next turn wraps it.
        {"int16", "rotation"},
        // The resolutions the capture device reported, kept as reported (their rates are
        // judged above).
        {"uint32", "hRes"},
        {"uint32", "vRes"},
        // A DMX motion control's positions for its lowest and highest values: any position,
        // in either direction, is one its page stores.
        {"int16", "MotionControl#7"},
        {"int16", "MotionControl#8"},
        {"int16", "MotionControl#11"},
        {"int16", "MotionControl#12"},
        {"int16", "MotionControl#15"},
        {"int16", "MotionControl#16"},
        // A colour control's DMX mode value: any byte a device type's DMX mode may have; one its
        // type lacks gives the control no footprint where it is patched.
        {"uint8", "ColourControl#7"},
        // A capture source's input: a screen, output or card input the machine may have; one it
        // lacks shows as not connected on the video input page.
        {"uint8", "VideoCaptureProperties#2"},
        // A type copy's test pattern feature ids and values, and its DMX mode and override
        // feature ids: the library reader takes any value of their type.
        {"uint8", "FixtureTemplateData#1"},
        {"uint8", "FixtureTemplateData#2"},
        {"uint32", "FixtureTemplateData#2"},
        {"uint32", "FixtureTemplateData#3"},
        {"uint32", "FixtureTemplateData#4"},
        {"uint8", "FixtureTemplateData#5"},
        {"uint32", "FixtureTemplateData#6"},
        {"uint32", "FixtureTemplateData#7"},
        {"uint32", "FixtureTemplateData#8"},
        // The thermal settings' device type keys, looked up as the other type keys are.
        {"uint64", "FixtureTypeKey#1"},
    };
    return fields;
}

// Numbers that decide what the rest of their record holds: a motion control's protocol (its
// axes) and a capture source's kind (its settings).
const std::set<std::pair<QString, QString>> &shapeFields()
{
    static const std::set<std::pair<QString, QString>> fields = {{"int32", "MotionControl#3"},
                                                                 {"int32", "VideoCaptureProperties#1"}};
    return fields;
}

const std::set<QString> kFloating = {"double", "float", "QPointF"};

// Whether `text` is a number an element of `type` holds at all: where it is not, the reader
// refuses it by the element's name.
bool fitsType(const QString &type, const QString &text)
{
    if (kFloating.count(type))
        return type != "float" || text != "1e308";
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok)
        return false;
    if (type == "uint8" || type == "int8")
        return value >= -128 && value <= 255;
    if (type == "uint16")
        return value >= 0 && value <= 65535;
    if (type == "int16")
        return value >= -32768 && value <= 32767;
    if (type == "uint32")
        return value >= 0 && value <= 4294967295LL;
    if (type == "int32" || type == "QSize" || type == "QPoint")
        return value >= -2147483648LL && value <= 2147483647LL;
    if (type == "uint64")
        return value >= 0;
    return true;
}

struct Outcome
{
    bool opened = false;
    QString said; // the reader's refusal, or the open check's reason
};

Outcome openThroughTheReader(const QString &path)
{
    Outcome outcome;
    outcome.said = readShowFile(path);
    outcome.opened = outcome.said.isEmpty();
    if (outcome.opened)
        outcome.said = unusableShowReason(0);
    return outcome;
}

// A copy of the show open now, written in `format` (1 binary, 2 text) as a conversion writes it
// and read back: what its open check says (the reader's refusal where it reads no more).
QString judgedCopy(const QString &path, int format)
{
    try {
        Archive::saveDatabaseCopy(path, CURRENT_SHOW_VERSION, format, 1, false);
    } catch (const std::exception &e) {
        return QStringLiteral("not written: ") + QString::fromUtf8(e.what());
    }
    return openThroughTheReader(path).said;
}

}  // namespace

TEST_F(ShowDatabaseTest, EveryNumberAShowHoldsIsRefusedNamingItsFieldOrOpensWithinWhatTheProgramAccepts)
{
    populateNumbersShow();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString original = dir.filePath("show.ket");
    const QString text = savedShowText(original);
    ASSERT_FALSE(text.isEmpty());
    {
        // The show as written opens and is judged usable.
        const Outcome outcome = openThroughTheReader(original);
        ASSERT_TRUE(outcome.opened && outcome.said.isEmpty()) << outcome.said.toStdString();
    }

    // Elements without a name are parts of records read by position and stand with the
    // record's named fields.
    const auto first = firstShowNumbers(text);
    for (const auto &[field, judged] : judgedFields())
        EXPECT_TRUE(first.count(field)) << "the show holds no " << field.first.toStdString() << " "
                                        << field.second.toStdString();

    const QString changed = dir.filePath("changed.ket");
    for (const auto &[field, place] : first) {
        const auto &[type, name] = field;
        const auto judged = judgedFields().find(field);
        for (const QString &value : hostileNumberTexts()) {
            const bool fits = fitsType(type, value);
            // Any whole number of the type is one these fields may hold.
            if (fits && anyValueFields().count(field))
                continue;
            SCOPED_TRACE(QStringLiteral("%1 %2 = %3").arg(type, name, value).toStdString());
            QFile out(changed);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(withShowNumber(text, field, place, value).toUtf8());
            out.close();
            const Outcome outcome = openThroughTheReader(changed);
            if (!fits) {
                EXPECT_FALSE(outcome.opened);
                // A number without a name is named by its line, which shows the element.
                const bool pair = type.startsWith(QLatin1String("QSize")) || type.startsWith(QLatin1String("QPoint"));
                const QString named = name.contains(QLatin1Char('#'))
                                          ? QStringLiteral(">%1</%2>").arg(pair ? value + "," + value : value, type)
                                          : QStringLiteral("\"%1\" holds %2").arg(name, value);
                EXPECT_TRUE(outcome.said.contains(named)) << outcome.said.toStdString();
                continue;
            }
            EXPECT_NE(judged, judgedFields().end()) << "a number field the program does not judge";
            if (judged == judgedFields().end())
                continue;
            if (!outcome.said.isEmpty()) {
                EXPECT_TRUE(outcome.said.contains(QString::fromLatin1(judged->second.named)))
                    << outcome.said.toStdString();
                // What a record holds after these follows them: the reader refuses them, by name.
                if (!shapeFields().count(field))
                    EXPECT_TRUE(outcome.opened) << "refused by the reader: " << outcome.said.toStdString();
                // A conversion's copy holds the number as the show held it: it is refused for the
                // same reason in either form (a copy written with the number cut to its low bytes
                // would open clean, or say it holds another number). A damaged show, whose copy
                // could not hold what it holds, is not converted at all.
                const bool converted = misplacedObjectReason(0).isEmpty() && unusableDirectoryReason(0).isEmpty()
                                       && repeatedDirectoryKeyReason(0).isEmpty();
                if (outcome.opened && converted) {
                    EXPECT_EQ(judgedCopy(dir.filePath("copy.t6show"), 1).toStdString(), outcome.said.toStdString());
                    EXPECT_EQ(judgedCopy(dir.filePath("copy.ket"), 2).toStdString(), outcome.said.toStdString());
                }
            } else {
                EXPECT_TRUE(judged->second.accepted(value.toDouble())) << "opened silently";
            }
        }
    }
}

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The show open now in binary form, keeping its identity, so that two copies differ only where
// their shows do.
QByteArray binaryCopy(const QString &path)
{
    Archive::saveDatabaseCopy(path, CURRENT_SHOW_VERSION, 1, 1, true);
    return fileBytes(path);
}

}  // namespace

// Every yes/no field a show holds, named or known by its place in its record, holding what no
// save writes: 2, 65536 and the hostile numbers in the text form, 2 in the binary form. The
// show is refused naming the field (a number without a name by its line, or in the binary form
// by its byte); once, the text form read any of them as "no" and the binary form as "yes", and a
// save or a conversion wrote the guess.
TEST_F(ShowDatabaseTest, EveryYesNoFieldHoldingNeitherZeroNorOneIsRefusedNamingItInEitherForm)
{
    populateNumbersShow();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = savedShowText(dir.filePath("show.ket"));
    ASSERT_FALSE(text.isEmpty());
    const auto flags = firstShowFlags(text);
    // The show holds the flags of a show's settings, fixtures, groups, curves, thermal settings,
    // flexible pixels and type copies (an optional's has-value flag among them).
    for (const char *name : {"enableRemoteControl", "locked", "split", "anchorLocked", "enabled", "isLinked",
                             "dotEnabled", "optional#1"})
        EXPECT_TRUE(flags.count({QStringLiteral("bool"), QString::fromLatin1(name)})) << "no flag " << name;

    QStringList values = {QStringLiteral("2"), QStringLiteral("10"), QStringLiteral("1abc")};
    values += hostileNumberTexts();
    ASSERT_TRUE(readShowFile(dir.filePath("show.ket")).isEmpty());
    const QByteArray binary = binaryCopy(dir.filePath("show.t6show"));
    ASSERT_FALSE(binary.isEmpty());
    QStringList inBinary;
    for (const auto &[field, place] : flags) {
        const QString &name = field.second;
        const bool unnamed = name.contains(QLatin1Char('#'));
        SCOPED_TRACE(name.toStdString());
        const QString changed = dir.filePath("changed.ket");
        for (const QString &value : values) {
            SCOPED_TRACE(value.toStdString());
            ASSERT_TRUE(writeFile(changed, withShowNumber(text, field, place, value).toUtf8()));
            const QString said = readShowFile(changed);
            const QString named = unnamed ? QStringLiteral(">%1</bool>: it holds %1, which is not 0 or 1.").arg(value)
                                          : QStringLiteral("The field \"%1\" holds %2, which is not 0 or 1.").arg(name, value);
            EXPECT_TRUE(said.contains(named)) << said.toStdString();
        }

        // The binary form: the flag's byte is where a copy with the flag turned over first differs.
        const QString stored = text.mid(place.first, place.second);
        ASSERT_TRUE(stored == "0" || stored == "1");
        ASSERT_TRUE(writeFile(changed, withShowNumber(text, field, place, stored == "0" ? "1" : "0").toUtf8()));
        if (!readShowFile(changed).isEmpty())
            continue; // a flag that decides what its record holds next: only the text form can turn it
        const QByteArray turned = binaryCopy(dir.filePath("turned.t6show"));
        int at = 0;
        while (at < binary.size() && at < turned.size() && binary[at] == turned[at])
            ++at;
        ASSERT_LT(at, binary.size());
        ASSERT_EQ(int(binary[at]), stored.toInt());
        QByteArray damaged = binary;
        damaged[at] = 2;
        ASSERT_TRUE(writeFile(dir.filePath("damaged.t6show"), damaged));
        const QString said = readShowFile(dir.filePath("damaged.t6show"));
        const QString named = unnamed ? QStringLiteral("at byte %1: it holds 2, which is not 0 or 1.").arg(at)
                                      : QStringLiteral("The field \"%1\" holds 2, which is not 0 or 1.").arg(name);
        EXPECT_TRUE(said.contains(named)) << said.toStdString();
        inBinary << name;
    }
    for (const char *name : {"enableRemoteControl", "locked", "split", "anchorLocked", "enabled", "isLinked", "dotEnabled"})
        EXPECT_TRUE(inBinary.contains(QString::fromLatin1(name))) << "no binary row for " << name;
}
