// Ctrl+Z and Ctrl+Y as the operator trusts them: the program lives through them, each walks
// back or forward exactly the step it names, and nothing the program hears while the history is
// walked makes a step of its own. Judged by the undo stack's texts and the saved show.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/gui_common/widgets/sorted_combo_box.h"
#include "kel_app/main/geometry_cache.h"
#include "kel_app/widgets/device_setup/gamma_curve_editor.h"
#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "kel_app/widgets/mvr/import_background_image_dialog.h"
#include "kel_app/widgets/video_input/video_input_widget.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <functional>

namespace Operator {
namespace {

using ShowObjects::CapturePreset;

// The show file at `path` changed by `edit` in a database of its own and written back, as a
// show saved with those objects holds them.
::testing::AssertionResult editShowFile(const QString &path, const std::function<void(uint32_t database)> &edit)
{
    static const uint32_t database =
        Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    Archive::clearDatabase(database);
    try {
        Archive::OpenRequest request;
        request.path = path;
        request.version = Archive::ShowFileVersion;
        Archive::getDatabase(database).open(request);
        Archive::ChangeContext context(database);
        edit(database);
        context.commit();
        Archive::getDatabase(database).saveTo(path, Archive::ShowFileVersion, 1, 1, true);
    } catch (const std::exception &e) {
        Archive::clearDatabase(database);
        return ::testing::AssertionFailure() << e.what();
    }
    Archive::clearDatabase(database);
    return ::testing::AssertionSuccess();
}

Archive::TypedObjectPtr<CapturePreset> presetForChange(uint32_t id, uint32_t database)
{
    return Archive::objectCast<CapturePreset>(Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, id, database));
}

class OperatorHistoryTest : public OperatorTest
{
protected:
    QUndoStack *history() const { return window()->undoStack(); }

    // A fresh copy of the wall show with `edit` made to its file, opened.
    void openEditedShow(const std::function<void(uint32_t database)> &edit)
    {
        QString error;
        const QString path = program().writeShow(WallShow(), &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(editShowFile(path, edit));
        ASSERT_TRUE(program().openShow(path));
        window()->show();
        window()->activateWindow();
        QApplication::setActiveWindow(window());
    }

    // Keys to the window as the operator presses them, a moment apart, the window active again
    // after a dialog.
    void press(const QKeySequence &keys, int times = 1)
    {
        QApplication::setActiveWindow(window());
        for (int n = 0; n < times; ++n) {
            sendKeys(window(), keys);
            settle(100);
        }
    }
};

// Video preset 3 (DVI 1280 x 720) locks the video and the working input is DVI 1600 x 1200. SDI
// chosen on the Video Input page is one step; Ctrl+Z gives DVI back, which the lock's preset
// matches: the program lives, the step is undone and no recall of the locked preset is made
// inside the undo, and the saved show holds DVI again.
TEST_F(OperatorHistoryTest, UndoWithALockedVideoPresetWalksTheHistoryBack)
{
    ASSERT_NO_FATAL_FAILURE(openEditedShow([](uint32_t database) {
        ShowObjects::VideoCaptureProperties working;
        working.setDviSource(0, QSize(1600, 1200));
        presetForChange(0, database)->setVideoProperties(working);
        auto locked = std::make_unique<CapturePreset>();
        locked->setName(QStringLiteral("DVI 720"));
        ShowObjects::VideoCaptureProperties video;
        video.setDviSource(0, QSize(1280, 720));
        locked->setVideoProperties(video);
        Archive::addObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 3, Archive::ObjectPtr(std::move(locked)), database);
        Archive::objectCast<ShowObjects::ProjectProperties>(
            Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId, database))
            ->lockedVideoPreset = 3;
    }));
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    VideoInputWidget *input = nullptr;
    ASSERT_TRUE(waitFor([&] { return (input = window()->findChild<VideoInputWidget *>()) != nullptr; }));
    QComboBox *sources = input->sourceCombo();
    const int sdi = sources->findData(int(ShowObjects::CaptureSource_HDSDI));
    ASSERT_GE(sdi, 0) << "the source box offers no SDI";
    ASSERT_EQ(sources->currentData().toInt(), int(ShowObjects::CaptureSource_DVI));
    const int steps = history()->count();

    // SDI chosen with the keys, one item at a time.
    sources->setFocus();
    while (sources->currentIndex() != sdi) {
        QTest::keyClick(sources, sources->currentIndex() < sdi ? Qt::Key_Down : Qt::Key_Up);
        settle(100);
    }
    ASSERT_TRUE(waitFor([&] { return history()->count() == steps + 1; })) << "choosing SDI made no step";
    const QString chosen = history()->undoText();
    const auto workingSource = [] {
        const auto working = Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
        return working && working->getVideoProperties() ? working->getVideoProperties()->sourceType : -1;
    };
    ASSERT_EQ(workingSource(), int(ShowObjects::CaptureSource_HDSDI));

    window()->setFocus();
    press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(workingSource(), int(ShowObjects::CaptureSource_DVI));
    EXPECT_EQ(history()->count(), steps + 1) << "a step was made while the history was walked";
    EXPECT_EQ(history()->index(), steps);
    EXPECT_EQ(history()->redoText(), chosen);
    EXPECT_TRUE(readSavedShow([](uint32_t database) {
        const auto working = Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, database);
        ASSERT_TRUE(working && working->getVideoProperties());
        EXPECT_EQ(working->getVideoProperties()->sourceType, int(ShowObjects::CaptureSource_DVI));
    }));
}

// A group of one fixture dragged on the Setup plan; with the mouse still held, Ctrl+Z until
// "Create Group" is undone, then a move and the release: the drag ended with the group, so no
// step is made for a group the show no longer has, and "Create Group" can still be redone.
TEST_F(OperatorHistoryTest, UndoingAGroupWhileItIsDraggedEndsTheDrag)
{
    MainWindow *w = window();
    KelPlanView *view = setupView(w);
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([view] { return view->viewport()->width() > 0; }));
    const uint32_t fixture = 5;
    QWidget *viewport = view->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, layerPoint(w, fixture));
    settle(100);
    ASSERT_TRUE(trigger(findAction(w, QStringLiteral("Group"))));
    ASSERT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::GROUP_ARRAY_ID) == 1; })) << "no group was made";
    ASSERT_EQ(history()->undoText(), QStringLiteral("Create Group"));
    // Longer than a double click takes.
    settle(QApplication::doubleClickInterval() + 200);

    // Away from the group's rotation point, which sits at the centre of its one fixture.
    const QRectF outline = setupScene(w)->layerItem(fixture, 0)->sceneBoundingRect();
    const QPoint from = view->mapFromScene(outline.topLeft() + QPointF(outline.width() / 4, outline.height() / 4));
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    const auto moveTo = [viewport](const QPoint &at) {
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        settle(50);
    };
    for (int step = 1; step <= 4; ++step)
        moveTo(from + QPoint(10 * step, 6 * step));
    settle(300); // the drag's timer moves the group as one step

    for (int n = 0; n < 8 && history()->redoText() != QStringLiteral("Create Group"); ++n)
        press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    ASSERT_EQ(history()->redoText(), QStringLiteral("Create Group"));
    ASSERT_EQ(Archive::objectCount(ShowObjects::GROUP_ARRAY_ID), 0u);
    const int steps = history()->count();

    for (int step = 5; step <= 8; ++step)
        moveTo(from + QPoint(10 * step, 6 * step));
    EXPECT_EQ(GeometryCache::instance().dragOffset(), QPointF()) << "the plan still drags the group it no longer has";
    settle(300);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, from + QPoint(80, 48));
    settle(100);
    EXPECT_EQ(history()->count(), steps) << "a step was made for the group undone under the drag";
    EXPECT_EQ(history()->redoText(), QStringLiteral("Create Group"));
    press(QKeySequence(Qt::CTRL | Qt::Key_Y));
    EXPECT_EQ(Archive::objectCount(ShowObjects::GROUP_ARRAY_ID), 1u) << "Create Group was not redone";
}

// A show whose gamma curves take every id up to 99, the working preset on "Stage Curve 99":
// Edit Curves, Delete, New (which takes id 99 again), then Ctrl+Z eight times. The history goes
// all the way back: the new curve goes, the deleted one comes back under its id and name, and
// the saved show holds it.
TEST_F(OperatorHistoryTest, AnUndoneCurveDeleteComesBackUnderItsReusedId)
{
    ASSERT_NO_FATAL_FAILURE(openEditedShow([](uint32_t database) {
        for (uint32_t id = 0; id <= 99; ++id) {
            if (Archive::getObject(ShowObjects::GAMMA_ARRAY_ID, id, database))
                continue;
            auto curve = std::make_unique<ShowObjects::GammaSetting>();
            curve->userName = QStringLiteral("Stage Curve %1").arg(id);
            Archive::addObject(ShowObjects::GAMMA_ARRAY_ID, int64_t(id), Archive::ObjectPtr(std::move(curve)), database);
        }
        const auto working = presetForChange(0, database);
        ShowObjects::GlobalScreenProperties global =
            working->getGlobalProperties() ? *working->getGlobalProperties() : ShowObjects::GlobalScreenProperties();
        global.gammaCurve = 99;
        working->setGlobalProperties(global);
    }));
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Live)));
    auto *panel = window()->findChild<PanelSettingsWidget *>();
    ASSERT_TRUE(panel && panel->content());
    const int steps = history()->count();
    ModalScript script;
    script.when<GammaCurveEditor>([](GammaCurveEditor *editor) {
        EXPECT_EQ(editor->curveList()->currentText(), QStringLiteral("Stage Curve 99"));
        editor->deleteButton()->click();
        QTest::qWait(100);
        editor->newButton()->click();
        QTest::qWait(100);
        QTest::keyClick(editor, Qt::Key_Escape);
    });
    QPushButton *edit = panel->content()->editCurvesButton();
    click(edit, edit->rect().center());
    ASSERT_TRUE(waitFor([&] { return script.done(); })) << "the curve editor did not open";
    settle(100);
    ASSERT_EQ(history()->count(), steps + 2);
    const auto workingCurve = [] {
        const auto working = Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
        return working && working->getGlobalProperties() ? working->getGlobalProperties()->gammaCurve : 0xFFFFFFFFu;
    };
    ASSERT_EQ(workingCurve(), 99u) << "the new curve did not take id 99";
    ASSERT_NE(Archive::getObject<ShowObjects::GammaSetting>(ShowObjects::GAMMA_ARRAY_ID, 99)->userName,
              QStringLiteral("Stage Curve 99"));

    window()->setFocus();
    press(QKeySequence(Qt::CTRL | Qt::Key_Z), 8);
    EXPECT_EQ(history()->index(), 0) << "the history stuck at step " << history()->index();
    const auto curve = Archive::getObject<ShowObjects::GammaSetting>(ShowObjects::GAMMA_ARRAY_ID, 99);
    ASSERT_TRUE(curve) << "the deleted curve did not come back";
    EXPECT_EQ(curve->userName, QStringLiteral("Stage Curve 99"));
    EXPECT_EQ(workingCurve(), 99u);
    EXPECT_TRUE(readSavedShow([](uint32_t database) {
        const auto saved = Archive::getObject<ShowObjects::GammaSetting>(ShowObjects::GAMMA_ARRAY_ID, 99, database);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->userName, QStringLiteral("Stage Curve 99"));
    }));
}

// A background image imported and shown on the Setup plan, then cleared (which takes the plan
// off it), then a fixture locked. Undo three times and Redo once make no step of their own:
// every step is still there to redo, the lock included, and the saved show ends locked, with no
// image and the plan Blank.
TEST_F(OperatorHistoryTest, RedoAfterABackgroundImageRemovalKeepsTheRedoHistory)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString png = folder.filePath(QStringLiteral("venue.png"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(png));
    const auto throughTheDialog = [](const std::function<void(ImportBackgroundImageDialog *)> &act) {
        ASSERT_TRUE(pressHubCard(ImportExportDialog::ImportBackgroundImage));
        ImportBackgroundImageDialog *dialog = nullptr;
        ASSERT_TRUE(waitFor([&] { return (dialog = shownTopLevel<ImportBackgroundImageDialog>()) != nullptr; }))
            << "the background image dialog did not open";
        act(dialog);
        QPushButton *ok = dialog->buttons()->button(QDialogButtonBox::Ok);
        click(ok, ok->rect().center());
        settle(100);
    };
    const auto project = [] {
        return Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                 ShowObjects::ProjectPropertiesId);
    };
    {
        KelTest::ScriptedPrompts prompts;
        prompts.choose(png);
        ASSERT_NO_FATAL_FAILURE(throughTheDialog([](ImportBackgroundImageDialog *dialog) {
            click(dialog->chooseButton(), dialog->chooseButton()->rect().center());
        }));
    }
    ASSERT_FALSE(project()->backgroundImage.isEmpty()) << "the image was not imported";
    ASSERT_TRUE(trigger(window()->setupDisplayModeActions()[1]));
    ASSERT_EQ(project()->displayMode, 1);
    ASSERT_NO_FATAL_FAILURE(throughTheDialog([](ImportBackgroundImageDialog *dialog) {
        click(dialog->clearButton(), dialog->clearButton()->rect().center());
    }));
    ASSERT_TRUE(project()->backgroundImage.isEmpty()) << "the image was not cleared";
    EXPECT_EQ(project()->displayMode, 0) << "the plan still shows the image the show no longer has";

    const uint32_t fixture = objectIdOfFixtureNumber(1);
    QTest::mouseClick(setupView(window())->viewport(), Qt::LeftButton, Qt::NoModifier, layerPoint(window(), fixture));
    settle(100);
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Lock Fixture"))));
    ASSERT_TRUE(Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixture)->locked);
    const int steps = history()->count();
    QStringList texts;
    for (int i = 0; i < steps; ++i)
        texts << history()->text(i);

    setupView(window())->setFocus();
    press(QKeySequence(Qt::CTRL | Qt::Key_Z), 3);
    press(QKeySequence(Qt::CTRL | Qt::Key_Y));
    settle(200);
    QStringList after;
    for (int i = 0; i < history()->count(); ++i)
        after << history()->text(i);
    EXPECT_EQ(after, texts) << "the walk made a step of its own";
    EXPECT_EQ(history()->index(), steps - 2);
    EXPECT_EQ(project()->backgroundImage.isEmpty(), project()->displayMode != 1)
        << "Background Image is shown with no image, or the image without it";

    press(QKeySequence(Qt::CTRL | Qt::Key_Y), 2);
    EXPECT_FALSE(history()->canRedo());
    EXPECT_TRUE(readSavedShow([fixture](uint32_t database) {
        const auto saved = Archive::getObject<ShowObjects::ProjectProperties>(
            ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId, database);
        ASSERT_TRUE(saved);
        EXPECT_TRUE(saved->backgroundImage.isEmpty());
        EXPECT_EQ(saved->displayMode, 0);
        const auto locked = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixture, database);
        ASSERT_TRUE(locked);
        EXPECT_TRUE(locked->locked) << "the lock was not redone";
    }));
}

} // namespace
} // namespace Operator
