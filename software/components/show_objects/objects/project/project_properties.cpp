/*
 * Loads, saves, compares and checks the settings that belong to a whole show, and answers
 * questions that depend on them, such as whether a fixture type suits the pixel pitch. Reading
 * branches on the stream version and brings older layouts into the present members, while writing
 * puts out the newest layout only, so the two must change together. The control input setters keep
 * the global and motion control on a common protocol and universe where both use the DMX family.
 * Values read from a file are taken as they come; unusableProjectReason is the separate step that
 * judges them. The rest turns MVR mapping and scaling modes into text for the user.
 */
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/project/show_numbers.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/settings/stored_passcode.h"

#include "show_objects/fixture_library/fixture_template.h"

#include <QCoreApplication>

#include <cmath>

namespace ShowObjects {

// An unknown mode gives an empty string, so a caller can tell it from a named one.
QString scaleModeName(int mode)
{
    switch (mode) {
    case RealWorld: return QCoreApplication::translate("ScaleMode", "Real World");
    case OneToOne: return QCoreApplication::translate("ScaleMode", "1:1");
    case FreeScale: return QCoreApplication::translate("ScaleMode", "Free Scale");
    default: return QString();
    }
}

// Turns the bit mask of older files into resolutions, one per known bit. For example 0x402000 has
// bits 0x400000 and 0x2000 set and gives 1920 x 1080 at 60 Hz and 720 x 480 at 60 Hz. Bits without
// a row, such as 0x10000, are ignored, and no result is marked as preferred.
std::set<EdidResolution> edidResolutionsFromFlags(uint32_t flags)
{
    struct Entry { uint32_t bit; uint32_t w, h; float rate; };
    static const Entry table[] = {
        {0x1, 800, 600, 50}, {0x2, 800, 600, 60}, {0x4, 800, 600, 75},
        {0x8, 1024, 768, 50}, {0x10, 1024, 768, 60}, {0x20, 1024, 768, 75},
        {0x40, 1280, 1024, 50}, {0x80, 1280, 1024, 60}, {0x100, 1280, 1024, 75},
        {0x200, 1600, 1200, 50}, {0x400, 1600, 1200, 60}, {0x800, 1600, 1200, 75},
        {0x1000, 1920, 1080, 25}, {0x2000, 720, 480, 60}, {0x4000, 1920, 1080, 30},
        {0x8000, 720, 576, 50}, {0x40000, 1280, 720, 50}, {0x80000, 1280, 720, 60},
        {0x200000, 1920, 1080, 50}, {0x400000, 1920, 1080, 60},
    };
    std::set<EdidResolution> out;
    for (const Entry& e : table)
        if (flags & e.bit)
            out.insert({e.w, e.h, e.rate, false});
    return out;
}

int32_t ProjectProperties::typeId() const { return ProjectPropertiesType; }

// The member is a vector that keeps the file's order and any repeats; the set built here drops
// entries its ordering treats as equal and sorts the rest.
std::set<EdidResolution> ProjectProperties::edidResolutionSet() const
{
    return std::set<EdidResolution>(edidResolutions.begin(), edidResolutions.end());
}

// The vector takes on the set's order, which matters because operator== compares the entries
// position by position.
void ProjectProperties::setEdidResolutions(const std::set<EdidResolution>& set)
{
    edidResolutions = QVector<EdidResolution>(set.begin(), set.end());
}

namespace {
// These protocols are the ones the global and motion control must share. Any other one, such as
// K2, belongs to the motion control alone.
bool isDmxFamily(uint32_t p) { return p == Control::DMX || p == Control::ArtNet || p == Control::sACN; }
}  // namespace

// The motion control follows only while it is itself in the DMX family. With motion on ArtNet,
// choosing sACN here moves both to sACN; with motion on K2, only the global control changes.
void ProjectProperties::setGlobalControlInput(uint32_t protocol)
{
    globalControl.protocol = protocol;
    if (isDmxFamily(motionControl.protocol))
        motionControl.protocol = protocol;
    // DMX input is kept with universe 0, so a number left from ArtNet or sACN does not linger.
    if (protocol == Control::DMX)
        globalControl.universe = 0;
}

// The motion control takes any protocol, but the global control follows only one of the DMX
// family. Choosing K2 therefore leaves the global control on its present input.
void ProjectProperties::setMotionControlInput(uint32_t protocol)
{
    motionControl.protocol = protocol;
    if (isDmxFamily(protocol))
        globalControl.protocol = protocol;
    // Tests the global control's protocol after the possible copy above, not the argument, so it
    // also applies when K2 was chosen and the global control was on DMX already.
    if (globalControl.protocol == Control::DMX)
        globalControl.universe = 0;
}

void ProjectProperties::setGlobalControlUniverse(uint16_t n)
{
    globalControl.universe = n;
    motionControl.universe = n;
}

// Apart from K2, both controls listen to one universe, so the number goes through the global
// setter and reaches both.
void ProjectProperties::setMotionControlUniverse(uint16_t n)
{
    // K2 carries no universe: choosing it leaves the global control's input where it is.
    if (motionControl.protocol == Control::K2) {
        motionControl.universe = 0;
        return;
    }
    setGlobalControlUniverse(n);
}

// Only the hash is stored; the clear text does not reach the member.
void ProjectProperties::setScreenLockPassword(const QString& clear) { screenLockPassword = StoredPasscode::hash(clear); }

// Fields must be read in the order they were stored. Values the program no longer keeps are still
// read into locals and dropped, which keeps the later reads in step with the stream. A field that
// the file's version lacks mostly keeps what the object held before; the pixel pitch and the
// universe boundary behaviour are given fixed values instead.
void ProjectProperties::read(InStream& in)
{
    const uint16_t v = in.getVersion();
    readBaseObject(in, *this);
    // Three forms of the pixel pitch: none before version 20, where 40 mm is assumed, whole
    // millimetres in 16 bits from 20 to 72, and a double from 73 on.
    if (v < 20) {
        dotPitch = 40.0;
    } else if (v < 73) {
        uint16_t pitch = 0;
        in.read(pitch, QStringLiteral("dotPitch"));
        dotPitch = pitch;
    } else {
        in.read(dotPitch, QStringLiteral("dotPitch"));
    }
    // Files before version 20 carry a fan byte followed by a colour setting, which is a 16-bit
    // temperature from version 6 and a single profile byte before that. Both are dropped.
    if (v < 20) {
        uint8_t fan = 0;
        in.read(fan, QStringLiteral("fanControl"));
        if (v >= 6) {
            uint16_t t = 0;
            in.read(t, QStringLiteral("colourTemp"));
        } else {
            uint8_t p = 0;
            in.read(p, QStringLiteral("colourProfile"));
        }
    }
    // Version 4 alone has these two fields, and they come after the profile byte.
    if (v == 4) {
        uint8_t b = 0;
        uint32_t g = 0;
        in.read(b, QStringLiteral("maxBrightness"));
        in.read(g, QStringLiteral("gammaCurve"));
    }
    // Versions 20 to 233 store two unsigned 16-bit sides, so no negative size can come from them.
    // Older files leave the canvas size untouched.
    if (v >= 234) {
        in.read(canvasSize, QStringLiteral("canvasSize"));
    } else if (v >= 20) {
        uint16_t w = 0, h = 0;
        in.read(w, QStringLiteral("maxActiveAreaWidth"));
        in.read(h, QStringLiteral("maxActiveAreaHeight"));
        canvasSize = QSize(w, h);
    }
    if (v >= 40) {
        in.read(backgroundImageName, QStringLiteral("backgroundImageName"));
        in.read(backgroundImage, QStringLiteral("backgroundImage"));
        if (v < 238) {
            double f = 1.0;
            in.read(f, QStringLiteral("backgroundImageScaleFactor"));
            // The single factor becomes a pair, show millimetres against image pixels. A factor of
            // 2 gives 100 mm for 50 pixels, and 0.25 gives 100 mm for 400 pixels.
            backgroundImageScale.showSize = 100.0;
            // A zero or broken factor would make the image size infinite; keep 1:1.
            backgroundImageScale.imageSize = (f > 0 && std::isfinite(f)) ? 100.0 / f : 100.0;
        } else {
            in.beginTag(BackgroundImageScaleType, QStringLiteral("backgroundImageScale"));
            in.read(backgroundImageScale.showSize, QStringLiteral("showSize"));
            in.read(backgroundImageScale.imageSize, QStringLiteral("imageSize"));
            in.endTag(BackgroundImageScaleType);
            in.checkStatus();
        }
        if (v >= 198)
            in.read(backgroundImageOpacity, QStringLiteral("backgroundImageOpacity"));
        in.read(enableRemoteControl, QStringLiteral("enableRemoteControl"));
        // Sits between the remote control flag and the multicast address, and only in versions 40
        // to 92.
        if (v <= 92) {
            bool k2 = false;
            in.read(k2, QStringLiteral("k2Enable"));
        }
        in.read(k2MulticastAddress, QStringLiteral("k2MulticastAddress"));
        QByteArray version;
        in.read(version, QStringLiteral("saveVersion"));
        saveVersion = Pylon::SoftwareVersion::fromByteArray(version);
    }
    if (v >= 80)
        in.read(screenLockPassword, QStringLiteral("screenLockPassword"));
    // Older forms are hashed once here, not again at every save.
    screenLockPassword = StoredPasscode::normalised(screenLockPassword);
    if (v >= 236) {
        // Entries are appended below, so without this a second read into the same object would add
        // to the old list.
        edidResolutions.clear();
        const uint32_t n = beginReadContainer(in, TypeCode::Vector, QStringLiteral("edidResolutions"));
        for (uint32_t i = 0; i < n; ++i) {
            EdidResolution e;
            in.beginTag(EdidResolutionType, indexKey(i));
            in.read(e.hRes, QStringLiteral("hRes"));
            in.read(e.vRes, QStringLiteral("vRes"));
            in.read(e.rate, QStringLiteral("rate"));
            in.read(e.preferred, QStringLiteral("preferred"));
            in.endTag(EdidResolutionType);
            in.checkStatus();
            edidResolutions.push_back(e);
        }
        endContainer(in, TypeCode::Vector);
    } else if (v >= 88) {
        uint32_t flags = 0;
        in.read(flags, QStringLiteral("edidResolutionFlags"));
        setEdidResolutions(edidResolutionsFromFlags(flags));
    }
    if (v == 91) {
        uint8_t p = 0;
        in.read(p, QStringLiteral("remoteControlProtocol"));
    }
    // Version 91 has both this universe and the protocol byte above, versions 92 to 111 only the
    // universe. Neither is carried over into the control inputs.
    if (v >= 91 && v < 112) {
        uint32_t u = 0;
        in.read(u, QStringLiteral("artnetUniverse"));
    }
    if (v >= 101) {
        in.read(lockedGlobalPreset, QStringLiteral("lockedGlobalPreset"));
        in.read(lockedVideoPreset, QStringLiteral("lockedVideoPreset"));
        in.read(lockedSetupPreset, QStringLiteral("lockedSetupPreset"));
    }
    if (v >= 133)
        in.read(lockedFeaturePreset, QStringLiteral("lockedFeaturePreset"));
    if (v >= 110) {
        uint32_t mode = 0;
        // The same 32-bit value was stored under another key before version 171.
        in.read(mode, v >= 171 ? QStringLiteral("interpolationMode") : QStringLiteral("pixelMappingMode"));
        // The member has 8 bits, the file 32. A stored 258 becomes mode 2 here, and 258 is put
        // aside so that write() can give it back; a value that fits leaves nothing aside.
        interpolationMode = uint8_t(mode);
        unreadInterpolationMode = mode == interpolationMode ? std::nullopt : std::optional<uint32_t>(mode);
    }
    // From version 194 each control input reads itself as a unit. Versions 114 to 193 store
    // protocol and universe as separate fields, and version 114 alone has a start address after
    // the global control's universe. Files older than that leave both inputs as they are.
    if (v >= 194) {
        globalControl.read(in, QStringLiteral("globalControl"));
        motionControl.read(in, QStringLiteral("motionControl"));
    } else if (v >= 114) {
        in.read(globalControl.protocol, QStringLiteral("globalControlInput"));
        in.read(globalControl.universe, QStringLiteral("globalControlUniverse"));
        if (v < 115) {
            int16_t ignored = 0;
            in.read(ignored, QStringLiteral("globalControlStartAddress"));
        }
        in.read(motionControl.protocol, QStringLiteral("motionControlInput"));
        in.read(motionControl.universe, QStringLiteral("motionControlUniverse"));
    }
    if (v >= 173)
        in.read(dmxLossBehaviour, QStringLiteral("dmxLossBehaviour"));
    if (v >= 195)
        in.read(unpatchedDmxOverride, QStringLiteral("unpatchedDmxOverride"));
    if (v >= 197) {
        in.read(displayMode, QStringLiteral("displayMode"));
        in.read(liveDisplayMode, QStringLiteral("liveDisplayMode"));
    }
    if (v >= 231) {
        uint8_t b = 0;
        in.read(b, QStringLiteral("dmxUniverseBoundaryBehaviour"));
        dmxUniverseBoundaryBehaviour = b;
    } else {
        // Older files say nothing about this, so they get 1 whatever the object held before.
        dmxUniverseBoundaryBehaviour = 1;
    }
}

// Puts out the fields in the order in which read() takes them in its newest branches. A field
// added, moved or widened here needs a matching version branch there, or every field after it is
// read wrongly.
void ProjectProperties::write(OutStream& out) const
{
    writeBaseObject(out, *this);
    out.write(dotPitch, QStringLiteral("dotPitch"));
    out.write(canvasSize, QStringLiteral("canvasSize"));
    out.write(backgroundImageName, QStringLiteral("backgroundImageName"));
    out.write(backgroundImage, QStringLiteral("backgroundImage"));
    out.beginTag(BackgroundImageScaleType, QStringLiteral("backgroundImageScale"), true);
    out.write(backgroundImageScale.showSize, QStringLiteral("showSize"));
    out.write(backgroundImageScale.imageSize, QStringLiteral("imageSize"));
    out.endTag(BackgroundImageScaleType);
    out.checkStatus();
    out.write(backgroundImageOpacity, QStringLiteral("backgroundImageOpacity"));
    out.write(enableRemoteControl, QStringLiteral("enableRemoteControl"));
    out.write(k2MulticastAddress, QStringLiteral("k2MulticastAddress"));
    out.write(saveVersion.toByteArray(), QStringLiteral("saveVersion"));
    // Normalised once more, so the form in the file does not depend on how the member was filled.
    out.write(StoredPasscode::normalised(screenLockPassword), QStringLiteral("screenLockPassword"));
    // The count goes out ahead of the entries, because read() uses it to know how many to take.
    beginWriteContainer(out, TypeCode::Vector, QStringLiteral("edidResolutions"), uint32_t(edidResolutions.size()));
    for (int i = 0; i < edidResolutions.size(); ++i) {
        const EdidResolution& e = edidResolutions[i];
        out.beginTag(EdidResolutionType, indexKey(uint32_t(i)), true);
        out.write(e.hRes, QStringLiteral("hRes"));
        out.write(e.vRes, QStringLiteral("vRes"));
        out.write(e.rate, QStringLiteral("rate"));
        out.write(e.preferred, QStringLiteral("preferred"));
        out.endTag(EdidResolutionType);
        out.checkStatus();
    }
    endContainer(out, TypeCode::Vector);
    out.write(lockedGlobalPreset, QStringLiteral("lockedGlobalPreset"));
    out.write(lockedVideoPreset, QStringLiteral("lockedVideoPreset"));
    out.write(lockedSetupPreset, QStringLiteral("lockedSetupPreset"));
    out.write(lockedFeaturePreset, QStringLiteral("lockedFeaturePreset"));
    // A value that did not fit is written back as read, unless the mode was set since.
    const bool unchanged = unreadInterpolationMode && uint8_t(*unreadInterpolationMode) == interpolationMode;
    out.write(unchanged ? *unreadInterpolationMode : uint32_t(interpolationMode), QStringLiteral("interpolationMode"));
    globalControl.write(out, QStringLiteral("globalControl"));
    motionControl.write(out, QStringLiteral("motionControl"));
    out.write(dmxLossBehaviour, QStringLiteral("dmxLossBehaviour"));
    out.write(unpatchedDmxOverride, QStringLiteral("unpatchedDmxOverride"));
    out.write(displayMode, QStringLiteral("displayMode"));
    out.write(liveDisplayMode, QStringLiteral("liveDisplayMode"));
    out.write(uint8_t(dmxUniverseBoundaryBehaviour), QStringLiteral("dmxUniverseBoundaryBehaviour"));
}

// Compares the resolutions first. The size test keeps the index loop inside both vectors, and the
// same entries in another order count as different.
bool ProjectProperties::operator==(const ProjectProperties& o) const
{
    if (edidResolutions.size() != o.edidResolutions.size())
        return false;
    for (int i = 0; i < edidResolutions.size(); ++i)
        if (!edidResolutions[i].sameIncludingFlag(o.edidResolutions[i]))
            return false;
    return interpolationMode == o.interpolationMode && dotPitch == o.dotPitch && canvasSize == o.canvasSize
        && backgroundImageName == o.backgroundImageName && backgroundImage == o.backgroundImage
        && backgroundImageOpacity == o.backgroundImageOpacity && backgroundImageScale == o.backgroundImageScale
        && enableRemoteControl == o.enableRemoteControl && unpatchedDmxOverride == o.unpatchedDmxOverride
        && k2MulticastAddress == o.k2MulticastAddress && dmxLossBehaviour == o.dmxLossBehaviour
        && dmxUniverseBoundaryBehaviour == o.dmxUniverseBoundaryBehaviour && screenLockPassword == o.screenLockPassword
        && lockedGlobalPreset == o.lockedGlobalPreset && lockedVideoPreset == o.lockedVideoPreset
        && lockedSetupPreset == o.lockedSetupPreset && lockedFeaturePreset == o.lockedFeaturePreset
        && globalControl == o.globalControl && motionControl == o.motionControl && displayMode == o.displayMode
        && liveDisplayMode == o.liveDisplayMode && saveVersion == o.saveVersion;
}

// One instance for the whole process, built on the first call. Callers get a reference, so a
// change made through it is seen by everyone who asks afterwards.
ProjectCache& currentProject()
{
    static ProjectCache cache;
    return cache;
}

bool isUsableDotPitch(double pitch)
{
    // Written so that NaN fails as well.
    return pitch >= kMinimumDotPitch && pitch <= kMaximumDotPitch;
}

// Checks run from the pixel pitch to the resolutions and stop at the first failure, so a show with
// several faults names only one. An empty string means that all of them passed.
QString unusableProjectReason(const ProjectProperties& project)
{
    if (!isUsableDotPitch(project.dotPitch))
        return QCoreApplication::translate("ProjectProperties",
                                           "The showfile's pixel pitch (%1 mm) cannot be used: it must lie between "
                                           "%2 mm and %3 mm.")
            .arg(project.dotPitch, 0, 'g', 6)
            .arg(kMinimumDotPitch)
            .arg(kMaximumDotPitch, 0, 'f', 0);
    const BackgroundImageScale& scale = project.backgroundImageScale;
    if (!isUsableBackgroundScaleSize(scale.showSize) || !isUsableBackgroundScaleSize(scale.imageSize))
        return QCoreApplication::translate("ProjectProperties",
                                           "The showfile's background image scale (%1 mm for %2 image pixels) cannot "
                                           "be used: both must lie between %3 and %4.")
            .arg(scale.showSize, 0, 'g', 6)
            .arg(scale.imageSize, 0, 'g', 6)
            .arg(kMinimumBackgroundScaleSize)
            .arg(kMaximumBackgroundScaleSize, 0, 'f', 0);
    // The opacity slider gives 0 to 100 %.
    if (!(project.backgroundImageOpacity >= 0.0 && project.backgroundImageOpacity <= 1.0))
        return QCoreApplication::translate("ProjectProperties",
                                           "The showfile's background image opacity (%1) cannot be used: it must lie "
                                           "between 0 and 1.")
            .arg(project.backgroundImageOpacity, 0, 'g', 6);
    // A show saved before it had a canvas holds none (-1 x -1); a workspace too large for
    // this platform is refused where the show is activated.
    const QSize canvas = project.canvasSize;
    // QSize() is -1 x -1 and is let through as "no canvas", while -1 x 1080 is refused. A side of
    // 0 passes.
    if (canvas != QSize() && (canvas.width() < 0 || canvas.height() < 0))
        return QCoreApplication::translate("ProjectProperties",
                                           "The showfile's canvas size (%1 x %2 pixels) cannot be used: neither side "
                                           "can be negative.")
            .arg(canvas.width())
            .arg(canvas.height());
    for (const EdidResolution& resolution : project.edidResolutions) {
        // Negated for the same reason as the opacity: a NaN rate ends up refused. Both ends of the
        // range are allowed.
        if (!(resolution.rate >= 0.0f && resolution.rate <= kMaximumEdidRate))
            return QCoreApplication::translate("ProjectProperties",
                                               "The showfile offers a capture resolution of %1 x %2 at %3 Hz, which "
                                               "cannot be used: a refresh rate lies between 0 Hz and %4 Hz.")
                .arg(resolution.hRes)
                .arg(resolution.vRes)
                .arg(double(resolution.rate), 0, 'g', 6)
                .arg(kMaximumEdidRate, 0, 'f', 0);
    }
    return QString();
}

// Compares a size in millimetres with the canvas, whose pixels are multiplied by the pixel pitch.
// A canvas of 1920 x 1080 at 2.5 mm allows up to 4800 x 2700 mm, and an exact match fits.
bool fitsPlatformSize(const QSizeF& mm, const ProjectCache& project)
{
    // Without a canvas there is nothing to exceed, so any size fits.
    if (!project.canvasSize.isValid())
        return true;
    return mm.width() <= project.canvasSize.width() * project.dotPitch
        && mm.height() <= project.canvasSize.height() * project.dotPitch;
}

// True when every layer has one of the three exempt shapes, or when every layer's pitches lie in
// the range, ends included. The two conditions are judged over the whole template and not layer by
// layer: one flexible layer outside the range together with an ordinary layer inside it gives
// false.
bool pitchesWithin(const FixtureTemplate& t, double minimum, double maximum)
{
    // A template without layers has no pitch that could be wrong.
    if (t.numLayers() == 0)
        return true;
    bool allPixelShapes = true;
    bool allPitchesInRange = true;
    for (int n = 0; n < t.numLayers(); ++n) {
        const uint16_t shape = t.layerShape(n);
        if (shape != FixtureTemplate::Shape_FLEXIBLE && shape != FixtureTemplate::Shape_SINGLE_PIXEL
            && shape != FixtureTemplate::Shape_FREE_PIXEL)
            allPixelShapes = false;
        const double h = t.layerHorizontalPixelPitch(n);
        const double v = t.layerVerticalPixelPitch(n);
        if (h < minimum || h > maximum || v < minimum || v > maximum)
            allPitchesInRange = false;
    }
    return allPixelShapes || allPitchesInRange;
}

bool suitsDotPitch(const FixtureTemplate& t, double pitch) { return pitchesWithin(t, pitch, 20 * pitch); }

// The scale mode decides how strict the pitch test is. In a 2.5 mm show a 1.2 mm fixture suits 1:1
// and free scale, but not real world.
bool suitsShowMode(const FixtureTemplate& t, const ProjectCache& project)
{
    switch (project.interpolationMode) {
    case OneToOne: return true;
    case FreeScale: return pitchesWithin(t, 0, 20 * project.dotPitch);
    // Real world and any unknown mode take the strictest test, the same range as suitsDotPitch.
    default: return pitchesWithin(t, project.dotPitch, 20 * project.dotPitch);
    }
}

int32_t MvrPreferences::typeId() const { return MvrPreferencesType; }

// There is no version branch here: write() puts out the same three values in the same order, and
// both must be changed together.
void MvrPreferences::read(InStream& in)
{
    in.read(mappingMode, QString());
    in.read(scalingMode, QString());
    in.read(pixelPitchReference, QString());
}

void MvrPreferences::write(OutStream& out) const
{
    out.write(mappingMode, QString());
    out.write(scalingMode, QString());
    out.write(pixelPitchReference, QString());
}

// The order of the names is also the row order of the two mapping tables below. A mode outside 0
// to 5 is shown as Front, the first entry.
QString mvrMappingModeName(int mode)
{
    static const char* const names[] = {QT_TRANSLATE_NOOP("MvrMappingModeName", "Front"), QT_TRANSLATE_NOOP("MvrMappingModeName", "Left"),
                                        QT_TRANSLATE_NOOP("MvrMappingModeName", "Back"), QT_TRANSLATE_NOOP("MvrMappingModeName", "Right"),
                                        QT_TRANSLATE_NOOP("MvrMappingModeName", "Top"), QT_TRANSLATE_NOOP("MvrMappingModeName", "Bottom")};
    return QCoreApplication::translate("MvrMappingModeName", names[mode >= 0 && mode < 6 ? mode : 0]);
}

QString mvrScaleModeName(int mode)
{
    switch (mode) {
    case 0: return QCoreApplication::translate("MvrScaleModeName", "Keep original fixture offsets");
    case 1: return QCoreApplication::translate("MvrScaleModeName", "Scale fixture offsets to fill workspace (do not keep aspect ratio)");
    // Every value other than 0 and 1, negative ones included, gets this text.
    default: return QCoreApplication::translate("MvrScaleModeName", "Scale fixture offsets to fill workspace (keep aspect ratio)");
    }
}

namespace {
// Joins the two translated lines of a mode with a line break. The parameter type does not carry
// the number of rows, so a caller must pass a table of six; an unknown mode falls back to row 0,
// as in mvrMappingModeName.
QString mappingText(const char* const (*lines)[2], int mode)
{
    const int m = mode >= 0 && mode < 6 ? mode : 0;
    return QCoreApplication::translate("MvrMappingModeDescription", lines[m][0]) + QLatin1Char('\n')
        + QCoreApplication::translate("MvrMappingModeDescription", lines[m][1]);
}
}  // namespace

QString mvrExportMappingText(int mode)
{
    // Rows run Front, Left, Back, Right, Top, Bottom. The four sides send the vertical axis to Z,
    // inverted, and differ in the horizontal one; Top and Bottom use Y and differ only in its
    // direction.
    static const char* const lines[6][2] = {
        {"T6 X-Axis -> MVR X-Axis", "T6 Y-Axis -> MVR Z-Axis Inverse"},
        {"T6 X-Axis -> MVR Y-Axis Inverse", "T6 Y-Axis -> MVR Z-Axis Inverse"},
        {"T6 X-Axis -> MVR X-Axis Inverse", "T6 Y-Axis -> MVR Z-Axis Inverse"},
        {"T6 X-Axis -> MVR Y-Axis", "T6 Y-Axis -> MVR Z-Axis Inverse"},
        {"T6 X-Axis -> MVR X-Axis", "T6 Y-Axis -> MVR Y-Axis Inverse"},
        {"T6 X-Axis -> MVR X-Axis", "T6 Y-Axis -> MVR Y-Axis"},
    };
    return mappingText(lines, mode);
}

QString mvrImportMappingText(int mode)
{
    // Each row is the export row of the same mode read backwards: Left exports X to Y inverted and
    // imports Y to X inverted. A change in one table needs the same change in the other.
    static const char* const lines[6][2] = {
        {"MVR X-Axis -> T6 X-Axis", "MVR Z-Axis -> T6 Y-Axis Inverse"},
        {"MVR Y-Axis -> T6 X-Axis Inverse", "MVR Z-Axis -> T6 Y-Axis Inverse"},
        {"MVR X-Axis -> T6 X-Axis Inverse", "MVR Z-Axis -> T6 Y-Axis Inverse"},
        {"MVR Y-Axis -> T6 X-Axis", "MVR Z-Axis -> T6 Y-Axis Inverse"},
        {"MVR X-Axis -> T6 X-Axis", "MVR Y-Axis -> T6 Y-Axis Inverse"},
        {"MVR X-Axis -> T6 X-Axis", "MVR Y-Axis -> T6 Y-Axis"},
    };
    return mappingText(lines, mode);
}

}  // namespace ShowObjects
