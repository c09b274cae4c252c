// Opening a show changes nothing in it: a show made for a larger display than this computer's
// keeps its capture preset as it was written, in memory and in the saved file, and the undo
// stack starts empty. The Video Input page shows that preset as stored, says why it gives no
// picture, and one Reset Viewport brings the display's picture to the live frame. A fade time
// an older show held longer than a show holds now is shortened to the longest, and said.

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
#include "prompt/prompt.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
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

// A stored preset as versions before 190 wrote it: no parts, an unsigned fade time.
class UnsignedFadePreset : public CapturePreset
{
public:
    UnsignedFadePreset(const QString &name, uint32_t fade) : m_name(name), m_fade(fade) {}
    std::unique_ptr<Archive::ObjectBase> clone() const override { return ShowObjects::cloneObject(*this); }

    void write(ShowObjects::OutStream &out) const override
    {
        ShowObjects::writeBaseObject(out, *this);
        out.write(m_name, QStringLiteral("name"));
        out.write(uint8_t(0), QStringLiteral("mask"));
        for (const char *part : {"globalProperties", "videoProperties", "setupProperties"}) {
            out.beginTag(ShowObjects::TypeCode::Null, QString::fromLatin1(part), false);
            out.endTag(ShowObjects::TypeCode::Null);
        }
        out.write(m_fade, QStringLiteral("fadeTime"));
        out.beginTag(ShowObjects::TypeCode::Null, QStringLiteral("featureProperties"), false);
        out.endTag(ShowObjects::TypeCode::Null);
    }

private:
    QString m_name;
    uint32_t m_fade;
};

// Real boxes, as the operator meets them.
class RealBoxes : public Pylon::PromptHandler
{
public:
    RealBoxes() : m_install(this) {}
    Pylon::PromptAnswer message(QWidget *parent, const Pylon::MessagePrompt &prompt) override
    {
        return m_boxes.message(parent, prompt);
    }
    Pylon::FileAnswer file(QWidget *, const Pylon::FilePrompt &) override
    {
        ADD_FAILURE() << "a file dialog opened";
        return {};
    }

private:
    Pylon::QtPromptHandler m_boxes;
    Pylon::Prompt::ScopedHandler m_install;
};

// A version-189 show holding only these stored presets (by number); the opening completes the rest.
void writeVersion189Show(const QString &path, const std::vector<std::pair<uint32_t, UnsignedFadePreset>> &presets)
{
    static const uint32_t database =
        Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    Archive::clearDatabase(database);
    {
        Archive::ChangeContext context(database);
        for (const auto &[id, preset] : presets)
            Archive::addObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, id,
                               Archive::ObjectPtr(std::make_unique<UnsignedFadePreset>(preset)), database);
        context.commit();
    }
    Archive::saveDatabaseCopy(path, 189, 0, 0, false, database);
    Archive::clearDatabase(database);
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

// A show saved before fade times became signed, whose preset 3 held a fade time no signed one
// holds: opened as the operator opens it, overwriting, it comes with one box naming preset 3 and
// the fade time it was given, and nothing of preset 4, whose time fits. The preset keeps the
// longest fade time and the log says it.
TEST_F(OperatorShowOpeningTest, AnOlderShowsFadeTimeTooLongIsShortenedToTheLongestAndSaid)
{
    const QString path = QDir(program().showFolder()).filePath(QStringLiteral("long fades.t6show"));
    writeVersion189Show(path, {{3, UnsignedFadePreset(QStringLiteral("Long Fade"), 0xFFFFFFFF)},
                               {4, UnsignedFadePreset(QStringLiteral("Kept"), 0x7FFFFFFE)}});

    // Each box as it comes, read, then its button clicked: Overwrite for the old-show question,
    // OK for any other.
    QStringList titles;
    QString told;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&titles, &told] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Left on screen for one tick after it is first seen, as a person reads before clicking.
        if (!box->property("kelSeen").toBool()) {
            box->setProperty("kelSeen", true);
            return;
        }
        if (box->property("kelClicked").toBool())
            return;
        QAbstractButton *answer = box->button(QMessageBox::Ok);
        for (QAbstractButton *button : box->buttons())
            if (box->windowTitle() == QStringLiteral("Loading old show") && button->text() == QStringLiteral("Overwrite"))
                answer = button;
        if (!answer)
            return;
        box->setProperty("kelClicked", true);
        titles << box->windowTitle();
        if (box->windowTitle() != QStringLiteral("Loading old show"))
            told += box->text();
        QTest::mouseClick(answer, Qt::LeftButton);
    });
    boxes.start(100);
    const RealBoxes real;
    RecordedLines log;
    ASSERT_TRUE(program().openShow(path)) << "boxes answered: " << qPrintable(titles.join(QStringLiteral(", ")));
    boxes.stop();

    EXPECT_TRUE(titles == (QStringList{QStringLiteral("Loading old show"), QStringLiteral("Preset Fade Times Shortened")}))
        << "boxes: " << qPrintable(titles.join(QStringLiteral(", ")));
    EXPECT_TRUE(told.contains(QStringLiteral("Preset 3 \"Long Fade\": 2147483647 ms"))) << qPrintable(told);
    EXPECT_FALSE(told.contains(QStringLiteral("Kept"))) << qPrintable(told);
    EXPECT_TRUE(log.contains(QStringLiteral("Preset 3 \"Long Fade\": 2147483647 ms")))
        << qPrintable(log.lines().join(QLatin1Char('\n')));

    const auto shortened = Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 3);
    const auto kept = Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 4);
    ASSERT_TRUE(shortened && kept);
    EXPECT_EQ(shortened->fadeTime(), 0x7FFFFFFF);
    EXPECT_EQ(kept->fadeTime(), 0x7FFFFFFE);
}

} // namespace
} // namespace Operator
