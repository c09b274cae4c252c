/*
 * Brings the show in the default database to a fixed set of objects and builds its capture presets
 * to suit the sources given as a bit mask. completeShowObjects does this in one change context:
 * obsolete objects go first, missing ones are added, and the commit comes last.
 * ensureCapturePresets opens no context and relies on its caller's. applyNewShowSettings opens a
 * separate one and needs the project properties to exist already, so it belongs after
 * completeShowObjects. Both turn an exception into false with its text.
 */
#include "kel_app/main/show/show_content.h"

#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour/colour_targets.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/version/software_version.h"

#include <QCoreApplication>

#include <vector>

using namespace ShowObjects;

namespace ShowContent {

namespace {

const QSize kFullHd(1920, 1080);
// Built from kFullHd, so it must stay below it: globals of one file are initialised in the order
// they are written.
const QRect kFullHdRect(QPoint(0, 0), kFullHd);

// Ownership passes to the archive pointer, so callers finish setting an object up before they hand
// it over.
template <typename T>
Archive::ObjectPtr handle(std::unique_ptr<T> object)
{
    return Archive::ObjectPtr(std::move(object));
}

// Tells only whether the id is taken; the type of the object there is not looked at.
bool hasContextObject(uint32_t arrayId, int64_t objectId)
{
    return bool(Archive::getContextObject(arrayId, objectId));
}

// An object already at the id is kept untouched, so running this on a complete show adds nothing.
template <typename T>
void addSingletonWhenMissing(int64_t objectId)
{
    if (!hasContextObject(SINGLETON_ARRAY_ID, objectId))
        Archive::addObject(SINGLETON_ARRAY_ID, objectId, handle(std::make_unique<T>()));
}

void removeAll(uint32_t arrayId)
{
    // The objects are collected first, so that the array is not changed while the iterator still
    // walks it.
    std::vector<Archive::ObjectPtr> objects;
    auto it = Archive::iterateInContext(arrayId);
    while (it.next())
        objects.push_back(it.current());
    for (const Archive::ObjectPtr &object : objects)
        Archive::removeObject(arrayId, object);
}

void removeSingleton(int64_t objectId)
{
    if (Archive::ObjectPtr object = Archive::getContextObject(SINGLETON_ARRAY_ID, objectId))
        Archive::removeObject(SINGLETON_ARRAY_ID, object);
}

bool sameVersion(const Pylon::SoftwareVersion &a, const Pylon::SoftwareVersion &b)
{
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.tag == b.tag;
}

// The EDID list is used only when the properties are created here; properties the show already
// holds keep their own.
void stampProjectProperties(const std::optional<std::set<EdidResolution>> &edidResolutions)
{
    const Pylon::SoftwareVersion program = Pylon::SoftwareVersion::program();
    auto current = Archive::objectCast<ProjectProperties>(Archive::getContextObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
    if (!current) {
        auto project = std::make_unique<ProjectProperties>();
        if (edidResolutions)
            project->setEdidResolutions(*edidResolutions);
        project->saveVersion = program;
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, handle(std::move(project)));
        return;
    }
    // Leaving before modifyObject keeps a show already stamped with this version free of a
    // needless change.
    if (sameVersion(current->saveVersion, program))
        return;
    auto project = Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
    project->saveVersion = program;
}

// The default parts of a capture-card source: 1920x1080 over the whole frame.
VideoCaptureProperties cardSource(int32_t kind)
{
    VideoCaptureProperties video;
    switch (kind) {
    case CaptureSource_HDSDI: video.setHdSdiSource(CaptureSource_HDSDI, 0, kFullHd); break;
    case CaptureSource_HDMI: video.setHdmiSource(0, kFullHd); break;
    default: video.setDviSource(0, kFullHd); break;
    }
    video.activeArea = kFullHdRect;
    video.inputArea = kFullHdRect;
    return video;
}

// The order here decides the preset slots: a mask with the DVI and HDMI bits gives DVI slot 1 and
// HDMI slot 2, with no gap for the absent HDSDI.
std::vector<int32_t> defaultSources(unsigned supportedSources)
{
    std::vector<int32_t> sources;
    if (supportedSources & kDviSourceBit)
        sources.push_back(CaptureSource_DVI);
    if (supportedSources & kHdSdiSourceBit)
        sources.push_back(CaptureSource_HDSDI);
    if (supportedSources & kHdmiSourceBit)
        sources.push_back(CaptureSource_HDMI);
    return sources;
}

// These names are stored in the show untranslated, unlike the name of the default gamma setting.
QString defaultSourceName(int32_t kind)
{
    switch (kind) {
    case CaptureSource_HDSDI: return QStringLiteral("Default HDSDI");
    case CaptureSource_HDMI: return QStringLiteral("Default HDMI");
    default: return QStringLiteral("Default DVI");
    }
}

bool sourceSupported(int32_t kind, unsigned supportedSources)
{
    // The range is checked before the shift, because shifting a 32-bit value by a negative count
    // or by 32 and more is undefined. Kind 4, for example, tests bit 0x10.
    return kind >= 0 && kind < 32 && (supportedSources & (1u << unsigned(kind))) != 0;
}

// The replacement of an unsupported source, or none when no card source is supported.
std::optional<VideoCaptureProperties> supportedReplacement(const VideoCaptureProperties &current,
                                                           unsigned supportedSources)
{
    // HDSDI is preferred and takes over both areas uncut, even where they reach beyond 1920x1080.
    if (supportedSources & kHdSdiSourceBit) {
        VideoCaptureProperties video = cardSource(CaptureSource_HDSDI);
        video.activeArea = current.activeArea;
        video.inputArea = current.inputArea;
        return video;
    }
    for (int32_t kind : {int32_t(CaptureSource_DVI), int32_t(CaptureSource_HDMI)}) {
        if (!sourceSupported(kind, supportedSources))
            continue;
        VideoCaptureProperties video = cardSource(kind);
        // For DVI and HDMI the areas are cut to the frame: 3840x2160 at the origin becomes
        // 1920x1080, and an area wholly outside it becomes empty.
        video.activeArea = current.activeArea.intersected(kFullHdRect);
        video.inputArea = current.inputArea.intersected(kFullHdRect);
        return video;
    }
    return std::nullopt;
}

} // namespace

Archive::ObjectPtr defaultCapturePreset(unsigned index, unsigned supportedSources)
{
    // With two supported sources, slot 0 is the working preset, slots 1 and 2 take the sources,
    // and slot 3 is named "Preset 3".
    auto preset = std::make_unique<CapturePreset>();
    const std::vector<int32_t> sources = defaultSources(supportedSources);
    if (index == 0) {
        VideoCaptureProperties video;
        video.sourceType = CaptureSource_NONE;
        video.settings = std::monostate();
        video.activeArea = kFullHdRect;
        video.inputArea = kFullHdRect;
        preset->setVideoProperties(video);
        preset->setGlobalProperties(GlobalScreenProperties());
        preset->setSetupProperties(SetupCaptureProperties());
    } else if (index <= sources.size()) {
        // Slot 0 is taken by the working preset, so slot 1 reads the first source; the branch
        // condition keeps the index within the list.
        const int32_t kind = sources[index - 1];
        VideoCaptureProperties video = cardSource(kind);
        // Only the input area shrinks, to half the width and height; the active area stays the
        // whole frame.
        if (kind == CaptureSource_HDSDI)
            video.inputArea = QRect(0, 0, 960, 540);
        preset->setName(defaultSourceName(kind));
        preset->setVideoProperties(video);
    } else {
        preset->setName(QStringLiteral("Preset %1").arg(index));
    }
    return handle(std::move(preset));
}

// Both steps run for each slot in one pass, so a preset added here goes through the same source
// check as one the show already held. Needs an open change context, and leaves the commit to the
// caller.
void ensureCapturePresets(unsigned supportedSources)
{
    for (uint32_t id = 0; id < MAX_N_CAPTURE_PRESETS; ++id) {
        auto preset = Archive::objectCast<CapturePreset>(Archive::getContextObject(CAPTURE_PRESET_ARRAY_ID, id));
        if (!preset) {
            // The slot is taken by an object that is not a capture preset; it is left alone rather
            // than added over.
            if (hasContextObject(CAPTURE_PRESET_ARRAY_ID, id))
                continue;
            // A new working preset captures nothing; it moves onto a card source here like any
            // source the devices do not serve, so a new show starts on what it can capture and
            // reopens unchanged.
            Archive::addObject(CAPTURE_PRESET_ARRAY_ID, id, defaultCapturePreset(id, supportedSources));
            preset = Archive::objectCast<CapturePreset>(Archive::getContextObject(CAPTURE_PRESET_ARRAY_ID, id));
            if (!preset)
                continue;
        }
        const VideoCaptureProperties *video = preset->getVideoProperties();
        // A preset without a video part has no source to correct, and one with a supported source
        // stays unchanged.
        if (!(preset->mask() & CapturePreset::Video) || !video || sourceSupported(video->sourceType, supportedSources))
            continue;
        const std::optional<VideoCaptureProperties> replacement = supportedReplacement(*video, supportedSources);
        // No card source is supported, so the preset keeps the source it has.
        if (!replacement)
            continue;
        auto changed = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, id));
        changed->setVideoProperties(*replacement);
    }
}

// The context lives inside the try block, so an exception destroys it uncommitted before the
// handler runs. The handler also empties the fixture types collected while reading. The error
// pointer may be null.
bool completeShowObjects(unsigned supportedSources,
                         const std::optional<std::set<EdidResolution>> &edidResolutions, QString *error)
{
    try {
        Archive::ChangeContext context;
        removeAll(OBSOLETE_VARIABLE_ARRAY_ID);
        removeSingleton(ObsoleteDirectory2Id);
        removeAll(OBSOLETE_CONTROL_ARRAY_ID);
        removeSingleton(ObsoleteDirectory1Id);
        removeAll(OBSOLETE_ARRAY_ID);

        addSingletonWhenMissing<FixtureDirectory>(FixtureDirectoryId);
        addSingletonWhenMissing<GroupList>(GroupListId);
        stampProjectProperties(edidResolutions);
        ensureCapturePresets(supportedSources);
        // Only slot 0 is looked at; other gamma settings in the show do not stand in for the
        // default.
        if (!hasContextObject(GAMMA_ARRAY_ID, 0)) {
            auto gamma = std::make_unique<GammaSetting>();
            gamma->userName = QCoreApplication::translate("KelApplication", "Default");
            Archive::addObject(GAMMA_ARRAY_ID, 0, handle(std::move(gamma)));
        }
        // The cache has to be in place before the next step, which hands it the fixture types
        // collected while reading.
        addSingletonWhenMissing<FixtureTemplateCache>(FixtureTemplateCacheId);
        Fixture::mergeLegacyTemplates();
        Fixture::countTemplateUses();
        addSingletonWhenMissing<ColourTargetLookup>(ColourTargetLookupId);
        addSingletonWhenMissing<ColourStatus>(ColourStatusId);
        addSingletonWhenMissing<ActivePresetInfo>(ActivePresetInfoId);
        addSingletonWhenMissing<CustomSizeTemplates>(CustomSizeTemplatesId);
        addSingletonWhenMissing<UserThermalSettings>(UserThermalSettingsId);
        addSingletonWhenMissing<GlobalControl>(GlobalControlId);
        addSingletonWhenMissing<MvrPreferences>(MvrPreferencesId);
        context.commit();
    } catch (const std::exception &e) {
        // A show without its fixed objects (preset 0 above all) cannot be activated.
        Fixture::legacyTemplates().clear();
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

// Either all the choices are committed or none: a failure leaves the context without a commit.
bool applyNewShowSettings(const NewShowSettings &settings, QString *error)
{
    try {
        Archive::ChangeContext context;
        auto project = Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
        // Thrown so that missing properties take the same way out as an archive error, through the
        // handler below.
        if (!project)
            throw std::runtime_error("The show has no project properties");
        project->interpolationMode = settings.interpolationMode;
        project->dotPitch = settings.dotPitch;
        project->canvasSize = settings.canvasSize;
        project->unpatchedDmxOverride = settings.unpatchedDmxOverride;
        // Other modes leave the scale as the project has it.
        if (settings.interpolationMode == OneToOne)
            project->backgroundImageScale = BackgroundImageScale{800.0, 100.0};
        context.commit();
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

} // namespace ShowContent
