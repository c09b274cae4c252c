#pragma once
// A show with capture presets 0 to 50 (preset 0 a DVI input at 1920 x 1080), the project
// properties and the active-preset record, an undo stack for the commands, and a video
// environment the test sets: rates, image controls and limits.

#include "appengine/video_input/video_input_config_model.h"

#include "show_support/show_database.h"

#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <QUndoStack>

#include <functional>

namespace VideoInputTest {

class VideoInputShowTest : public ShowObjectsTest::ShowDatabaseTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a preset (committed); a preset without a video part when `video` is null.
    void putPreset(uint32_t id, const ShowObjects::VideoCaptureProperties *video, int mask = 2,
                   const QString &name = QString(), int32_t fadeMs = 0);
    void changeWorkingVideo(const std::function<void(ShowObjects::VideoCaptureProperties &)> &change);
    void changeProject(const std::function<void(ShowObjects::ProjectProperties &)> &change);
    ShowObjects::VideoCaptureProperties workingVideo() const;

    VideoInput::VideoInputEnvironment environment();

    QUndoStack m_stack;
    float m_displayRate = 60.0f;
    float m_captureRate = 60.0f;
    std::set<int> m_imageControls{4, 5, 6, 7};
    int64_t m_maxArea = 4096LL * 2160;
    QSize m_maxCapture{4096, 2160};
};

} // namespace VideoInputTest
