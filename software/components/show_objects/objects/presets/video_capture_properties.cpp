/*
 * Keeps the video input of a capture preset: the source kind, the input number, a variant with the
 * settings of that kind, and the picture controls shared by all kinds. The setters change kind and
 * variant together, and the typed getters and the writer rely on that pairing. Reading handles
 * many file versions, turns the old analogue kinds into DVI and derives values that older files
 * lack. Nearly every field depends on the version, so each value present in the file must be
 * consumed even when it is not kept.
 */
#include "show_objects/objects/presets/video_capture_properties.h"

#include "show_objects/objects/stream_support/checks.h"

#include <QCoreApplication>
#include <QObject>

#include <stdexcept>

namespace ShowObjects {

namespace {

// Stands in wherever no resolution is known: in a new object, after resetToDvi, and for HDMI in
// files that store no size.
const QSize kFullHd(1920, 1080);

// Translates the mode number that files up to version 242 store in place of a size. An unknown
// number gives a default QSize, which Qt treats as invalid.
QSize dviModeSize(int32_t mode)
{
    switch (mode) {
    case 0: return {800, 600};
    case 1: return {1024, 768};
    case 2: return {1280, 1024};
    case 3: return {1600, 1200};
    case 4: return {720, 480};
    case 5: return {720, 576};
    case 6: return {1280, 720};
    case 7: return {1920, 1080};
    default: return {};
    }
}

// The numbering is separate from the DVI one and starts at 1: mode 1 is 1920x1080 here but
// 1024x768 there.
QSize sdiModeSize(int32_t mode)
{
    switch (mode) {
    case 1: return {1920, 1080};
    case 2: return {1280, 720};
    case 3: return {720, 576};
    case 4: return {720, 486};
    default: return {};
    }
}

template <typename T>
T readValue(InStream& in)
{
    // T picks the read overload, so it must be the type the file holds, not the type of the target
    // field. Calls that ignore the result step over fields no longer used.
    T v{};
    in.read(v, QString());
    return v;
}

}  // namespace

// The corners of a QRect built from two points are inclusive, so (0,0) to (1919,1079) covers
// 1920x1080 pixels.
VideoCaptureProperties::VideoCaptureProperties()
    : settings(DviSettings{kFullHd}), activeArea(QPoint(0, 0), QPoint(1919, 1079)), inputArea(QPoint(0, 0), QPoint(1919, 1079))
{
}

void VideoCaptureProperties::resetToDvi()
{
    sourceType = CaptureSource_DVI;
    input = 0;
    // Settings that are already DVI keep their resolution; any others give way to full HD. The
    // picture controls are left alone, which lets read keep the values it has just taken from an
    // analogue source.
    if (!std::holds_alternative<DviSettings>(settings))
        settings = DviSettings{kFullHd};
    genlock = {1, 0};
    frameRate = FrameRate();
}

void VideoCaptureProperties::setDviSource(uint8_t in, const QSize& resolution)
{
    // Kind and settings have to change together: dviProperties and write call std::get for the
    // kind, which throws when the variant holds something else.
    sourceType = CaptureSource_DVI;
    input = in;
    settings = DviSettings{resolution};
}

void VideoCaptureProperties::setHdSdiSource(CaptureSource kind, uint8_t in, const QSize& resolution)
{
    SHOW_ASSERT_MSG((kind == CaptureSource_HDSDI) || (kind == CaptureSource_HDSDI_B),
                    "(newSourceType == CaptureSource_HDSDI) || (newSourceType == CaptureSource_HDSDI_B)");
    sourceType = kind;
    input = in;
    settings = HdSdiSettings{resolution};
}

void VideoCaptureProperties::setScreenSource(uint8_t in)
{
    sourceType = CaptureSource_SCREEN;
    input = in;
    // Screen capture has no settings, so the variant is emptied rather than left with those of the
    // previous source.
    settings = std::monostate();
}

void VideoCaptureProperties::setRudarSource(uint8_t in, bool invert)
{
    sourceType = CaptureSource_RUDAR;
    input = in;
    settings = RudarSettings{invert};
}

void VideoCaptureProperties::setNdiSource(const NdiSettings& source)
{
    sourceType = CaptureSource_NDI;
    // NDI takes no input number, so it is fixed at 0; otherwise a number left from an earlier
    // source would make equal NDI sources compare as different.
    input = 0;
    settings = source;
}

void VideoCaptureProperties::setHdmiSource(uint8_t in, const QSize& resolution)
{
    sourceType = CaptureSource_HDMI;
    input = in;
    settings = HdmiSettings{resolution};
}

const DviSettings& VideoCaptureProperties::dviProperties() const
{
    SHOW_ASSERT_MSG(sourceType == CaptureSource_DVI, "sourceType == CaptureSource_DVI");
    // The reference points into the variant, so it must not be kept across a call that changes the
    // source.
    return std::get<DviSettings>(settings);
}

const HdSdiSettings& VideoCaptureProperties::hdSdiProperties() const
{
    SHOW_ASSERT_MSG((sourceType == CaptureSource_HDSDI) || (sourceType == CaptureSource_HDSDI_B),
                    "(sourceType == CaptureSource_HDSDI) || (sourceType == CaptureSource_HDSDI_B)");
    // The second HD-SDI input stores no settings of its own; it answers the defaults
    // rather than failing on the empty value.
    static const HdSdiSettings defaults{};
    // After reading, the B kind has an empty variant because read has no case for it; get_if
    // returns null there and the defaults answer instead.
    const auto *stored = std::get_if<HdSdiSettings>(&settings);
    return stored ? *stored : defaults;
}

const RudarSettings& VideoCaptureProperties::rudarProperties() const
{
    SHOW_ASSERT_MSG(sourceType == CaptureSource_RUDAR, "sourceType == CaptureSource_RUDAR");
    return std::get<RudarSettings>(settings);
}

const NdiSettings& VideoCaptureProperties::ndiProperties() const
{
    SHOW_ASSERT_MSG(sourceType == CaptureSource_NDI, "sourceType == CaptureSource_NDI");
    return std::get<NdiSettings>(settings);
}

const HdmiSettings& VideoCaptureProperties::hdmiProperties() const
{
    SHOW_ASSERT_MSG(sourceType == CaptureSource_HDMI, "sourceType == CaptureSource_HDMI");
    return std::get<HdmiSettings>(settings);
}

bool VideoCaptureProperties::settingsMatter() const
{
    // These are the same kinds for which write stores settings. A new kind with settings needs
    // adding here, in write and in read.
    return sourceType == CaptureSource_DVI || sourceType == CaptureSource_HDSDI || sourceType == CaptureSource_RUDAR
        || sourceType == CaptureSource_NDI || sourceType == CaptureSource_HDMI;
}

// Compares just where the picture comes from. Two DVI presets on input 0 at 1920x1080 with
// different brightness have the same source, yet are not equal under operator==.
bool VideoCaptureProperties::sameSource(const VideoCaptureProperties& o) const
{
    if (sourceType != o.sourceType || input != o.input)
        return false;
    if (settingsMatter())
        return settings == o.settings;
    return sourceType == CaptureSource_SCREEN;
}

bool VideoCaptureProperties::operator==(const VideoCaptureProperties& o) const
{
    if (sourceType != o.sourceType || input != o.input)
        return false;
    if (!settingsMatter() && sourceType != CaptureSource_SCREEN)
        return false;
    if (settingsMatter() && !(settings == o.settings))
        return false;
    return activeArea == o.activeArea && inputArea == o.inputArea && scalerAspect == o.scalerAspect
        && brightness == o.brightness && contrast == o.contrast && lowlight == o.lowlight && gain == o.gain
        && hue == o.hue && saturation == o.saturation && sharpness == o.sharpness && tint == o.tint
        && genlock == o.genlock && frameRate == o.frameRate;
}

void VideoCaptureProperties::setLegacyImageControls(uint16_t b, uint16_t c, uint16_t l, uint16_t g)
{
    // Hue, saturation, sharpness and tint stay as they are.
    brightness = b;
    contrast = c;
    lowlight = l;
    gain = g;
}

void VideoCaptureProperties::write(OutStream& out) const
{
    const QString k;
    out.write(sourceType, k);
    out.write(input, k);
    // Each case expects the variant to match the kind, otherwise std::get throws and leaves a
    // partly written record in the stream.
    switch (sourceType) {
    case CaptureSource_DVI: out.write(std::get<DviSettings>(settings).resolution, k); break;
    case CaptureSource_HDSDI: out.write(std::get<HdSdiSettings>(settings).resolution, k); break;
    case CaptureSource_RUDAR: out.write(std::get<RudarSettings>(settings).invert, k); break;
    case CaptureSource_NDI:
        out.write(std::get<NdiSettings>(settings).name, k);
        out.write(std::get<NdiSettings>(settings).address, k);
        break;
    case CaptureSource_HDMI: out.write(std::get<HdmiSettings>(settings).resolution, k); break;
    default: break;
    }
    out.write(activeArea, k);
    out.write(inputArea, k);
    out.write(scalerAspect, k);
    // The order of this list is part of the file format: read takes the seven values one by one in
    // the same order.
    for (uint16_t v : {brightness, contrast, lowlight, gain, hue, saturation, tint})
        out.write(v, k);
    out.write(uint8_t(genlock.kind), k);
    out.write(genlock.index, k);
    out.write(frameRate.hertz(), k);
}

void VideoCaptureProperties::read(InStream& in)
{
    // Fields that an old file lacks, such as genlock before version 131, mostly keep what the
    // object held, so read into a new object to get the defaults.
    const uint16_t v = in.getVersion();
    const QString k;
    sourceType = readValue<int32_t>(in);
    // The kind decides which settings follow: one no source menu offers leaves the rest unreadable.
    if (sourceType < CaptureSource_DVI || sourceType > CaptureSource_NONE)
        throw std::runtime_error(QCoreApplication::translate("VideoCaptureProperties",
                                                             "The showfile is damaged: a capture preset's "
                                                             "\"sourceType\" holds %1, which is not a capture "
                                                             "source from %2 to %3.")
                                     .arg(sourceType)
                                     .arg(int(CaptureSource_DVI))
                                     .arg(int(CaptureSource_NONE))
                                     .toStdString());
    // Before version 190 every kind above 6 is taken as Rudar. This has to come before the switch,
    // so that the Rudar fields are the ones read.
    if (v < 190 && sourceType > 6)
        sourceType = CaptureSource_RUDAR;
    input = v < 85 ? 0 : readValue<uint8_t>(in);
    // Emptied so that kinds without settings end up with none, and so that resetToDvi falls back
    // to full HD instead of keeping a resolution the object had before.
    settings = std::monostate();
    bool analogueSetControls = false;  // brightness/contrast from the old analogue settings
    // Set by the component branch alone, whose saturation must survive the common fields further
    // down.
    bool analogueSetSaturation = false;

    switch (sourceType) {
    case CaptureSource_DVI: {
        QSize size;
        if (v > 242) {
            in.read(size, k);
        } else {
            size = dviModeSize(readValue<int32_t>(in));
            // The values skipped here depend on the version: 87 has one uint32 and two int32 after
            // the mode, 88 just the two int32, and 240 nothing more.
            if (v < 88)
                readValue<uint32_t>(in);
            if (v > 1 && v < 237) {
                readValue<int32_t>(in);
                readValue<int32_t>(in);
            }
        }
        settings = DviSettings{size};
        break;
    }
    case OBSOLETE_CaptureSource_COMPONENT:
        SHOW_LOGIC_CHECK(v < 237, "streamer.getVersion() < 237");
        readValue<int32_t>(in);
        if (v <= 232) {
            brightness = uint16_t(readValue<int32_t>(in));
            contrast = uint16_t(readValue<int32_t>(in));
            saturation = uint16_t(readValue<int32_t>(in));
            readValue<int32_t>(in);
            analogueSetControls = true;
            analogueSetSaturation = true;
        }
        // The analogue kinds have no settings type of their own, so the preset continues as DVI on
        // input 0 with the picture controls read above.
        if (v < 237)
            resetToDvi();
        break;
    case OBSOLETE_CaptureSource_SVIDEO:
    case OBSOLETE_CaptureSource_CVBS:
        SHOW_LOGIC_CHECK(v < 237, "streamer.getVersion() < 237");
        readValue<int32_t>(in);
        if (v < 80) {
            hue = uint16_t(readValue<int32_t>(in));
            saturation = uint16_t(readValue<int32_t>(in));
        }
        if (v <= 232) {
            brightness = uint16_t(readValue<int32_t>(in));
            contrast = uint16_t(readValue<int32_t>(in));
            sharpness = uint16_t(readValue<int32_t>(in));
            analogueSetControls = true;
        }
        if (v < 237)
            resetToDvi();
        break;
    case CaptureSource_HDSDI: {
        QSize size;
        if (v > 242)
            in.read(size, k);
        else
            size = sdiModeSize(readValue<int32_t>(in));
        settings = HdSdiSettings{size};
        break;
    }
    case CaptureSource_SCREEN:
    case CaptureSource_RUDAR:
        // Versions 41 to 101 hold an extra number that is read and dropped.
        if (v > 40 && v < 102)
            readValue<uint32_t>(in);
        // Versions 103 to 190 store the input again as an int32, which replaces the byte read
        // earlier. Its low eight bits are kept, so 0x102 becomes input 2.
        if (v > 102 && v < 191)
            input = uint8_t(readValue<int32_t>(in) & 0xFF);
        // The invert flag exists from version 196 on; older files get false. Screen leaves the
        // variant empty.
        if (sourceType == CaptureSource_RUDAR)
            settings = RudarSettings{v > 195 ? readValue<bool>(in) : false};
        break;
    case CaptureSource_NDI: {
        NdiSettings ndi;
        in.read(ndi.name, k);
        in.read(ndi.address, k);
        settings = ndi;
        break;
    }
    case CaptureSource_HDMI: {
        QSize size = kFullHd;
        // Files before version 242 store no HDMI size and get full HD.
        if (v > 241)
            in.read(size, k);
        settings = HdmiSettings{size};
        break;
    }
    default: break;
    }
    SHOW_LOGIC_CHECK((sourceType != OBSOLETE_CaptureSource_COMPONENT) && (sourceType != OBSOLETE_CaptureSource_SVIDEO)
                         && (sourceType != OBSOLETE_CaptureSource_CVBS),
                     "(captureSourceProps.sourceType != OBSOLETE_CaptureSource_COMPONENT) && "
                     "(captureSourceProps.sourceType != OBSOLETE_CaptureSource_SVIDEO) && "
                     "(captureSourceProps.sourceType != OBSOLETE_CaptureSource_CVBS)");

    in.read(activeArea, k);
    if (v > 6) {
        in.read(inputArea, k);
    } else {
        // Up to version 6 just a size is stored, so the area starts at the origin: 1920x1080 gives
        // (0,0) to (1919,1079).
        QSize size;
        in.read(size, k);
        inputArea = QRect(QPoint(0, 0), size);
    }
    scalerAspect = v < 3 ? 0 : readValue<int32_t>(in);
    if (v > 73) {
        // Both values are read even when the analogue ones are kept, because skipping them would
        // shift every later field.
        const uint16_t b = readValue<uint16_t>(in);
        const uint16_t c = readValue<uint16_t>(in);
        if (!(analogueSetControls && v <= 232)) {
            brightness = b;
            contrast = c;
        }
        lowlight = readValue<uint16_t>(in);
        gain = readValue<uint16_t>(in);
    }
    if (v < 80) {
        hue = 0;
        if (!analogueSetSaturation)
            saturation = 0x7FFF;
    } else {
        hue = readValue<uint16_t>(in);
        // Read in any case for the same reason, then dropped if the component branch has already
        // supplied the saturation.
        const uint16_t s = readValue<uint16_t>(in);
        if (!analogueSetSaturation)
            saturation = s;
    }
    if (v > 246)
        tint = readValue<uint16_t>(in);
    else if (sourceType == CaptureSource_HDMI)
        tint = uint16_t(hue + 0x8000);
    // Where present, these replace the genlock that resetToDvi set for a former analogue source.
    if (v > 130) {
        genlock.kind = readValue<uint8_t>(in);
        genlock.index = readValue<uint8_t>(in);
    }
    // From version 239 the rate itself is stored; versions 131 to 238 store an index into the
    // table, where 3 means 29.97. Reordering the table would change the rates of existing shows.
    if (v >= 239) {
        frameRate = {readValue<double>(in), false};
    } else if (v >= 131) {
        static const double rates[] = {23.98, 24, 25, 29.97, 30, 50, 59.94, 60};
        const uint8_t index = readValue<uint8_t>(in);
        // An index past the table keeps the default 60 Hz.
        frameRate = {index < 8 ? rates[index] : 60.0, false};
    }
}

// The text is translated on each call, so it follows the translator installed at that moment. The
// obsolete analogue kinds and the none kind have no name and show the question marks.
QString captureSourceName(int32_t kind)
{
    switch (kind) {
    case CaptureSource_DVI: return QObject::tr("DVI");
    case CaptureSource_HDSDI: return QObject::tr("HDSDI A");
    case CaptureSource_SCREEN: return QObject::tr("Screen");
    case CaptureSource_HDSDI_B: return QObject::tr("HDSDI B");
    case CaptureSource_RUDAR: return QObject::tr("Rudar");
    case CaptureSource_NDI: return QObject::tr("NDI");
    case CaptureSource_HDMI: return QObject::tr("HDMI");
    default: return QObject::tr("???");
    }
}

QString genlockSourceName(int32_t kind, uint8_t index)
{
    // The index matters for kinds 0 and 2, where any value but 0 selects the second name; DVI
    // ignores it.
    switch (kind) {
    case 0: return index == 0 ? QObject::tr("Internal") : QObject::tr("Ref In");
    case 1: return QObject::tr("DVI");
    case 2: return index == 0 ? QObject::tr("SDI A") : QObject::tr("SDI B");
    default: return QObject::tr("Invalid source");
    }
}

QString scalerAspectName(int32_t value)
{
    switch (value) {
    case 0: return QCoreApplication::translate("ScalerAspect", "Unlocked");
    case 1: return QCoreApplication::translate("ScalerAspect", "Locked to Viewport");
    case 2: return QCoreApplication::translate("ScalerAspect", "4:3 Content");
    case 3: return QCoreApplication::translate("ScalerAspect", "16:9 Content");
    // An unknown value gives an empty string here, while the two functions above return a visible
    // text.
    default: return QString();
    }
}

}  // namespace ShowObjects
