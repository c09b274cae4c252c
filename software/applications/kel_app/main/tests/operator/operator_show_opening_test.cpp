// Opening a show changes nothing in it: a show made for a larger display than this computer's
// keeps its capture preset as it was written, in memory and in the saved file, and the undo
// stack starts empty.

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/video_input_services.h"
#include "appengine/video_input/video_input_config_model.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUndoStack>

#include <optional>

namespace Operator {
namespace {

using ShowObjects::CapturePreset;
using ShowObjects::VideoCaptureProperties;

std::optional<VideoCaptureProperties> workingVideo(uint32_t database)
{
    const auto preset = Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, database);
    if (!preset || !preset->getVideoProperties())
        return std::nullopt;
    return *preset->getVideoProperties();
}

// The working preset's video part as a show file holds it, read without the program.
std::optional<VideoCaptureProperties> videoInFile(const QString &path)
{
    static const uint32_t database =
        Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    Archive::clearDatabase(database);
    Archive::OpenRequest request;
    request.path = path;
    request.version = Archive::ShowFileVersion;
    Archive::getDatabase(database).open(request);
    const std::optional<VideoCaptureProperties> video = workingVideo(database);
    Archive::clearDatabase(database);
    return video;
}

QString describe(const std::optional<VideoCaptureProperties> &video)
{
    if (!video)
        return QStringLiteral("none");
    const auto rect = [](const QRect &r) {
        return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    return QStringLiteral("source %1 input %2, input area %3, active area %4")
        .arg(video->sourceType)
        .arg(video->input)
        .arg(rect(video->inputArea), rect(video->activeArea));
}

using OperatorShowOpeningTest = OperatorTest;

// The screen capture of a 2000 x 1000 wall on a smaller display: the video engine reports the
// display's size while the show opens, and the show keeps the screen source and both areas.
TEST_F(OperatorShowOpeningTest, AShowForALargerDisplayKeepsItsCapturePreset)
{
    const QSize display = QGuiApplication::primaryScreen()->size();
    WallShow wall;
    wall.grid = QStringLiteral("2x2");
    wall.canvas = QStringLiteral("2000x1000");
    ASSERT_TRUE(display.width() < 2000 || display.height() < 1000) << "the display holds the whole wall";
    QString error;
    const QString path = program().writeShow(wall, &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    const std::optional<VideoCaptureProperties> written = videoInFile(path);
    ASSERT_TRUE(written && written->sourceType == ShowObjects::CaptureSource_SCREEN) << qPrintable(describe(written));

    ASSERT_TRUE(program().openShow(path));
    // The engine's measured input size has reached the video input.
    VideoInput::VideoInputConfigPropertyModel *input = program().application()->videoInputServices()->configModel();
    ASSERT_TRUE(waitFor([input] {
        return input->value(VideoInput::VideoInputConfigPropertyModel::CurrentResolution).toSize().isValid();
    })) << "the video engine never reported the display's size";
    settle(300);

    QUndoStack *undo = window()->undoStack();
    EXPECT_EQ(undo->count(), 0) << "on the undo stack after opening: " << qPrintable(undo->undoText());
    std::optional<VideoCaptureProperties> saved;
    ASSERT_TRUE(readSavedShow([&saved](uint32_t database) { saved = workingVideo(database); }));
    EXPECT_TRUE(saved == written) << "saved " << qPrintable(describe(saved)) << ", written "
                                  << qPrintable(describe(written));
}

} // namespace
} // namespace Operator
