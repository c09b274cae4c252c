/*
 * Gives each video input test its own show and undo stack, and lets the test change the show
 * underneath the code it exercises. The helpers share one pattern: open a change context, fetch
 * the object for modification, alter it and commit. Preset 0 is the working preset, so
 * changeWorkingVideo and workingVideo address that one alone. The environment reads the fixture's
 * members, so a test steers rates and limits by assigning them.
 */
#include "video_input_fixture.h"

#include "archive_commands/archive_commands.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"

using ShowObjects::ActivePresetInfo;
using ShowObjects::ActivePresetInfoId;
using ShowObjects::CAPTURE_PRESET_ARRAY_ID;
using ShowObjects::CapturePreset;
using ShowObjects::FeatureCaptureProperties;
using ShowObjects::GlobalScreenProperties;
using ShowObjects::ProjectProperties;
using ShowObjects::ProjectPropertiesId;
using ShowObjects::SINGLETON_ARRAY_ID;
using ShowObjects::SetupCaptureProperties;
using ShowObjects::VideoCaptureProperties;

namespace VideoInputTest {

void VideoInputShowTest::SetUp()
{
    ShowDatabaseTest::SetUp();
    Archive::ChangeContext context;
    Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::make_unique<ProjectProperties>()));
    Archive::addObject(SINGLETON_ARRAY_ID, ActivePresetInfoId, Archive::ObjectPtr(std::make_unique<ActivePresetInfo>()));
    // The bound is inclusive, giving 51 presets. Only preset 0 gets a video part, which
    // changeWorkingVideo and workingVideo rely on.
    for (uint32_t id = 0; id <= 50; ++id) {
        auto preset = std::make_unique<CapturePreset>();
        preset->setName(QStringLiteral("Preset %1").arg(id));
        if (id == 0) {
            VideoCaptureProperties video;
            video.setDviSource(0, QSize(1920, 1080));
            preset->setVideoProperties(video);
        }
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, id, Archive::ObjectPtr(std::move(preset)));
    }
    // The starting show is committed before the undo stack is attached.
    context.commit();
    ArchiveCommands::setUndoStack(&m_stack);
}

void VideoInputShowTest::TearDown()
{
    // m_stack dies with the fixture, so the commands must let go of its address first.
    ArchiveCommands::setUndoStack(nullptr);
    ShowDatabaseTest::TearDown();
}

// Rewrites an existing preset in place. An empty name falls back to the numbered one, so
// putPreset(7, nullptr) yields "Preset 7".
void VideoInputShowTest::putPreset(uint32_t id, const VideoCaptureProperties *video, int mask, const QString &name,
                                   int32_t fadeMs)
{
    Archive::ChangeContext context;
    auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, id));
    preset->setName(name.isEmpty() ? QStringLiteral("Preset %1").arg(id) : name);
    preset->setFadeTime(fadeMs);
    // All parts are cleared first, so the result depends on the arguments alone and not on an
    // earlier call.
    preset->clearGlobalProperties();
    preset->clearVideoProperties();
    preset->clearSetupProperties();
    preset->clearFeatureProperties();
    if (mask & CapturePreset::Global)
        preset->setGlobalProperties(GlobalScreenProperties());
    if ((mask & CapturePreset::Video) && video)
        preset->setVideoProperties(*video);
    if (mask & CapturePreset::Setup)
        preset->setSetupProperties(SetupCaptureProperties());
    if (mask & CapturePreset::Feature)
        preset->setFeatureProperties(FeatureCaptureProperties());
    context.commit();
}

// Works on a copy and sets it back. Preset 0 must have a video part, as the pointer is used
// unchecked.
void VideoInputShowTest::changeWorkingVideo(const std::function<void(VideoCaptureProperties &)> &change)
{
    Archive::ChangeContext context;
    auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
    VideoCaptureProperties video = *preset->getVideoProperties();
    change(video);
    preset->setVideoProperties(video);
    context.commit();
}

void VideoInputShowTest::changeProject(const std::function<void(ProjectProperties &)> &change)
{
    Archive::ChangeContext context;
    change(*Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId)));
    context.commit();
}

VideoCaptureProperties VideoInputShowTest::workingVideo() const
{
    return *Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0)->getVideoProperties();
}

VideoInput::VideoInputEnvironment VideoInputShowTest::environment()
{
    VideoInput::VideoInputEnvironment env;
    // The lambdas read the members at each call, so later assignments take effect. They capture
    // this and must not outlive the fixture.
    env.displayRefreshRate = [this] { return m_displayRate; };
    env.captureFrameRate = [this] { return m_captureRate; };
    env.captureFrameRateFor = [this](int32_t) { return m_captureRate; };
    env.supportedImageControls = [this] { return m_imageControls; };
    env.maxActiveArea = [this] { return m_maxArea; };
    env.maxCaptureSize = [this] { return m_maxCapture; };
    return env;
}

} // namespace VideoInputTest
