// Opening a show changes nothing in it: a show made for a larger display than this computer's
// keeps its capture preset as it was written, in memory and in the saved file, and the undo
// stack starts empty. The Video Input page shows that preset as stored, says why it gives no
// picture, and one Reset Viewport brings the display's picture to the live frame.

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/video_input_services.h"
#include "kel_app/widgets/plan/drawing/plan_video_source.h"
#include "kel_app/widgets/video_input/video_input_config_widget.h"
#include "kel_app/widgets/video_input/viewport_scaling_offset_widgets.h"
#include "appengine/video_input/video_input_config_model.h"
#include "widgets/blankable_spinbox.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <optional>

namespace Operator {
namespace {

using ShowObjects::CapturePreset;
using ShowObjects::VideoCaptureProperties;
using Model = VideoInput::VideoInputConfigPropertyModel;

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

// The header button of a section that carries the action.
QToolButton *headerButton(QWidget *panel, QAction *action)
{
    for (QToolButton *button : panel->findChildren<QToolButton *>())
        if (button->defaultAction() == action)
            return button;
    return nullptr;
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

// The same wall on the Video Input page: the margins, the result and the scaled size are the
// stored ones (the right and bottom margins negative), the viewport section says the area does
// not fit the display, and the live frame stays dark until one press of Reset Viewport, after
// which the engine captures the whole display.
TEST_F(OperatorShowOpeningTest, ALargerDisplaysShowSaysWhyItIsDarkAndOneResetBringsThePicture)
{
    const QSize display = QGuiApplication::primaryScreen()->size();
    WallShow wall;
    wall.grid = QStringLiteral("2x2");
    wall.canvas = QStringLiteral("2000x1000");
    ASSERT_TRUE(display.width() < 2000 || display.height() < 1000) << "the display holds the whole wall";
    QString error;
    const QString path = program().writeShow(wall, &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    // Shown, the window fills the offscreen display: a grab of the display is its picture.
    window()->resize(1280, 800);
    window()->show();
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    VideoInputConfigWidget *panel = nullptr;
    ASSERT_TRUE(waitFor([&] { return (panel = window()->findChild<VideoInputConfigWidget *>()) != nullptr; }));
    auto *viewport = panel->findChild<VideoViewportWidget *>();
    auto *scaling = panel->findChild<VideoScalingWidget *>();
    ASSERT_TRUE(viewport && scaling);
    Model *model = program().application()->videoInputServices()->configModel();
    ASSERT_TRUE(waitFor([model] { return model->value(Model::CurrentResolution).toSize().isValid(); }))
        << "the video engine never reported the display's size";
    settle(300);

    EXPECT_EQ(viewport->leftBox()->value(), 0);
    EXPECT_EQ(viewport->topBox()->value(), 0);
    EXPECT_EQ(viewport->rightBox()->value(), display.width() - 2000);
    EXPECT_EQ(viewport->bottomBox()->value(), display.height() - 1000);
    EXPECT_EQ(viewport->resultLabel()->text(), QStringLiteral("2000 x 1000"));
    EXPECT_EQ(scaling->widthBox()->value(), 2000);
    EXPECT_EQ(scaling->heightBox()->value(), 1000);
    EXPECT_EQ(scaling->activePixelsLabel()->text(), QStringLiteral("2000000"));
    const auto *fit = viewport->findChild<QLabel *>(QStringLiteral("captureAreaFit"));
    ASSERT_TRUE(fit) << "the viewport section has no word on the area";
    EXPECT_TRUE(fit->isVisible());
    EXPECT_TRUE(fit->text().contains(QStringLiteral("does not fit the display"))) << qPrintable(fit->text());
    EXPECT_TRUE(fit->text().contains(QStringLiteral("%1 x %2").arg(display.width()).arg(display.height())))
        << qPrintable(fit->text());
    EXPECT_TRUE(planVideoSource().capturedFrame().isNull()) << "a picture from an area the engine refuses";

    QToolButton *reset = headerButton(panel, model->action(Model::ResetViewportAction));
    ASSERT_TRUE(reset && reset->isVisible()) << "no Reset Viewport button on the page";
    QTest::mouseClick(reset, Qt::LeftButton);

    QImage frame;
    EXPECT_TRUE(waitFor([&frame] { return !(frame = planVideoSource().capturedFrame()).isNull(); }))
        << "the live frame stays dark after Reset Viewport";
    EXPECT_EQ(frame.size(), display) << "the picture is the whole display";
    EXPECT_FALSE(fit->isVisible()) << qPrintable(fit->text());
    EXPECT_EQ(viewport->rightBox()->value(), 0);
    EXPECT_EQ(viewport->bottomBox()->value(), 0);
    EXPECT_EQ(window()->undoStack()->count(), 1) << "one reset, one step";
}

} // namespace
} // namespace Operator
