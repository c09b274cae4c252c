/*
 * Exercises the gamma curve editor against a small show database: choices, edits, renames and
 * deletions go in through the editor's controls, and the results are read back from the archive,
 * the undo stack and the controls. The fixture rebuilds the database for each test and lends its
 * own undo stack to the archive commands, so the stack tells how many commands ran. Power and link
 * edits are committed late, by a timer, by commitPendingChange() or by closing the editor, so the
 * tests wait or flush before they expect a step. Choosing a curve counts as a step at once.
 */
#include "gamma_curve_editor.h"

#include "kel_app/archive_commands/archive_commands.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "support/scripted_prompts.h"
#include "widgets/blankable_spinbox.h"
#include "widgets/sorted_combo_box.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

// Curves 0 "Default", 1 "Curve B" (unlinked, 1.8/2.2/2.6), 2 "Curve A"; the wall uses 1 at 70 %.
class GammaCurveEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShowObjects::registerShowTypes();
        Archive::resetDatabasesForTest();
        Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
        config.autoSaveInterval = Archive::AutoSaveDisabled;
        Archive::createDatabase(config, Archive::showArrayTable());
        // Opened before the first addObject() and committed after the last, so one change context
        // covers the preset and the curves.
        Archive::ChangeContext context;
        auto info = std::make_unique<ShowObjects::ActivePresetInfo>();
        // Names the capture preset added below under id 0; wallCurve() reads the same one.
        info->setupPropsPresetId = 0;
        Archive::addObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ActivePresetInfoId,
                           Archive::ObjectPtr(std::move(info)));
        auto preset = std::make_unique<ShowObjects::CapturePreset>();
        preset->setGlobalProperties(ShowObjects::GlobalScreenProperties{1, 70, 6500});
        Archive::addObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        const char* names[] = {"Default", "Curve B", "Curve A"};
        for (uint32_t id = 0; id < 3; ++id) {
            auto setting = std::make_unique<ShowObjects::GammaSetting>();
            setting->userName = QString::fromLatin1(names[id]);
            // The only curve with differing channels, so a mix-up of channels shows. Green is left
            // alone: the 2.2 the tests expect for it is the default of GammaSetting.
            if (id == 1) {
                setting->isLinked = false;
                setting->redPower = 1.8;
                setting->bluePower = 2.6;
            }
            Archive::addObject(ShowObjects::GAMMA_ARRAY_ID, id, Archive::ObjectPtr(std::move(setting)));
        }
        context.commit();
        ArchiveCommands::setUndoStack(&stack);
    }
    void TearDown() override
    {
        // The stack is a member and dies with the fixture, so the archive commands must let go of
        // its address first, or the pointer would dangle.
        ArchiveCommands::setUndoStack(nullptr);
        stack.clear();
        Archive::resetDatabasesForTest();
    }
    // Looks the curve up anew on each call, so a test sees the state after the latest command. The
    // result is false once the curve has been deleted.
    static Archive::TypedObjectPtr<ShowObjects::GammaSetting> setting(uint32_t id)
    {
        return Archive::getObject<ShowObjects::GammaSetting>(ShowObjects::GAMMA_ARRAY_ID, id);
    }
    // The curve id in the global properties of preset 0, which is how a test sees that a choice in
    // the editor reached the wall and not just the list.
    static int32_t wallCurve()
    {
        return Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0)
            ->getGlobalProperties()
            ->gammaCurve;
    }

    // count() includes steps that were undone, while index() is the number of steps now applied;
    // the undo test needs both.
    QUndoStack stack;
};

TEST_F(GammaCurveEditorTest, SliderPositionsRound)
{
    // One slider step is 0.1 of power, counted from 0.5: (2.2 - 0.5) / 0.1 = 17. In binary
    // floating point (0.7 - 0.5) / 0.1 comes out just under 2, so cutting off the fraction instead
    // of rounding would give 1.
    const std::pair<double, int> cases[] = {{0.5, 0}, {0.6, 1}, {0.7, 2}, {2.2, 17}, {6.0, 55}};
    for (const auto& [power, position] : cases)
        EXPECT_EQ(GammaCurveEditor::sliderPosition(power), position) << power;
    GammaCurveEditor editor(2);
    // Slider and box drive each other. The end positions give the ends of the power range, 0.5 +
    // 55 * 0.1 = 6.0, and a power of 0.7 set in the box moves its slider to 2.
    editor.slider(0)->setValue(0);
    EXPECT_DOUBLE_EQ(editor.spinBox(0)->value(), 0.5);
    editor.slider(0)->setValue(55);
    EXPECT_DOUBLE_EQ(editor.spinBox(0)->value(), 6.0);
    editor.spinBox(1)->setValue(0.7);
    EXPECT_EQ(editor.slider(1)->value(), 2);
}

TEST_F(GammaCurveEditorTest, ShowsTheCurveItIsOpenedOn)
{
    {
        GammaCurveEditor editor(-1);
        EXPECT_TRUE(editor.curveList()->isPlaceholderShown());
        EXPECT_TRUE(editor.nameEdit()->text().isEmpty());
        EXPECT_FALSE(editor.nameEdit()->isEnabled());
        EXPECT_EQ(editor.pages()->currentIndex(), 1);
        EXPECT_FALSE(editor.curveView()->isEnabled());
        EXPECT_TRUE(editor.deleteButton()->isEnabled());
    }
    {
        // Curve 0 can be neither renamed, edited nor deleted: it is the one the editor falls back
        // to when another curve is deleted.
        GammaCurveEditor editor(0);
        EXPECT_FALSE(editor.deleteButton()->isEnabled());
        EXPECT_TRUE(editor.nameEdit()->isReadOnly());
        EXPECT_FALSE(editor.pages()->isEnabled());
    }
    GammaCurveEditor editor(1);
    EXPECT_EQ(editor.curveList()->currentText(), QStringLiteral("Curve B"));
    EXPECT_EQ(editor.nameEdit()->text(), QStringLiteral("Curve B"));
    EXPECT_FALSE(editor.linkedCheckBox()->isChecked());
    EXPECT_DOUBLE_EQ(editor.spinBox(2)->value(), 2.6);
    // Red is 1.8, so its slider stands at (1.8 - 0.5) / 0.1 = 13.
    EXPECT_EQ(editor.slider(0)->value(), 13);
    EXPECT_FALSE(editor.curveView()->isLinked());
    EXPECT_EQ(stack.count(), 0) << "showing a curve commits nothing";
}

TEST_F(GammaCurveEditorTest, EditsWithin50MsAreOneCommandAndClosingCommits)
{
    GammaCurveEditor editor(1);
    // By default QTest clicks the centre of a widget, which can miss the clickable part of a wide
    // check box; (4, 4) aims at the indicator.
    QTest::mouseClick(editor.linkedCheckBox(), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(editor.linkedCheckBox()->isChecked());
    editor.spinBox(1)->setValue(3.0);
    EXPECT_DOUBLE_EQ(editor.spinBox(0)->value(), 3.0) << "linked: every channel follows";
    // The third slider follows the linked power too: (3.0 - 0.5) / 0.1 = 25.
    EXPECT_EQ(editor.slider(2)->value(), 25);
    editor.spinBox(1)->setValue(3.1);
    EXPECT_EQ(stack.count(), 0) << "committed before the run of changes ended";
    // The real timer: a single-shot timer is no longer active when it times out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack.count() != 0; }, 2000)) << "the timer committed nothing";
    // Two more delays give a second, stray commit the time to appear.
    QTest::qWait(2 * GammaCurveEditor::kCommitDelayMs);
    EXPECT_EQ(stack.count(), 1) << "a run of changes is one command";
    EXPECT_TRUE(setting(1)->isLinked);
    EXPECT_DOUBLE_EQ(setting(1)->bluePower, 3.1);

    // Position 40 is a power of 0.5 + 40 * 0.1 = 4.5. The editor is closed at once, without
    // waiting out the delay, so the commit has to come from done() and not from the timer.
    editor.slider(0)->setValue(40);
    editor.done(0);
    EXPECT_EQ(stack.count(), 2) << "closing commits the pending change";
    EXPECT_DOUBLE_EQ(setting(1)->redPower, 4.5);
}

// With Link RGB on, a power typed at a person's pace stays as typed in its box and counts once
// it is whole: one step of 3.4 for every channel, none of 3.0 on the way.
TEST_F(GammaCurveEditorTest, ATypedLinkedPowerIsTakenWhole)
{
    GammaCurveEditor editor(1);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QTest::mouseClick(editor.linkedCheckBox(), Qt::LeftButton, {}, QPoint(4, 4));
    // Ticking the link is a change of its own; flushing it here keeps it out of the count taken
    // next.
    editor.commitPendingChange();
    const int before = stack.count();
    BlankableDoubleSpinBox* red = editor.spinBox(0);
    red->setFocus();
    // Selects the old value, so the first digit replaces it.
    QTest::keyClick(red, Qt::Key_A, Qt::ControlModifier);
    QString typed;
    for (const char key : {'3', '.', '4'}) {
        // The pause of 100 ms per key outlasts the 50 ms commit delay, so a half-typed number
        // taken as a value would be committed and show in the count below.
        QTest::keyClick(red, key, Qt::NoModifier, 100);
        typed += QLatin1Char(key);
        EXPECT_EQ(red->text(), typed);
    }
    QTest::qWait(2 * GammaCurveEditor::kCommitDelayMs);
    EXPECT_EQ(stack.count(), before) << "a part of the number was committed";
    // Return ends the entry, and only now may the number count and pass over the link to the other
    // channels.
    QTest::keyClick(red, Qt::Key_Return);
    QTest::qWait(2 * GammaCurveEditor::kCommitDelayMs);
    EXPECT_EQ(stack.count(), before + 1);
    EXPECT_DOUBLE_EQ(setting(1)->redPower, 3.4);
    EXPECT_DOUBLE_EQ(setting(1)->bluePower, 3.4);
    EXPECT_DOUBLE_EQ(editor.spinBox(2)->value(), 3.4);
}

TEST_F(GammaCurveEditorTest, ChoosingCreatingRenamingAndDeletingCurves)
{
    GammaCurveEditor editor(1);
    // Rows follow the sorted names, not the curve ids, so a row is looked up by its text: "Curve
    // A" has id 2 but sorts before "Curve B" with id 1.
    const int curveA = editor.curveList()->findText(QStringLiteral("Curve A"));
    editor.curveList()->setCurrentIndex(curveA);
    EXPECT_EQ(editor.gammaSettingId(), 2);
    EXPECT_EQ(wallCurve(), 2) << "the chosen curve drives the wall";
    editor.curveList()->setCurrentIndex(editor.curveList()->findText(QStringLiteral("Curve B")));
    EXPECT_EQ(stack.count(), 2) << "each choice is an undo step of its own";

    editor.nameEdit()->setText(QStringLiteral("Curve B"));
    // setText() does not raise editingFinished, the signal a finished entry gives, so the test
    // emits it by hand.
    emit editor.nameEdit()->editingFinished();
    EXPECT_EQ(stack.count(), 2) << "an unchanged name executes nothing";
    // "Alpha" sorts before "Curve A" and "Default", so the entry has to move to row 0 and stay the
    // selected one.
    editor.nameEdit()->setText(QStringLiteral("Alpha"));
    emit editor.nameEdit()->editingFinished();
    EXPECT_EQ(setting(1)->userName, QStringLiteral("Alpha"));
    EXPECT_EQ(editor.curveList()->itemText(0), QStringLiteral("Alpha")) << "renamed entries move to their place";
    EXPECT_EQ(editor.curveList()->currentText(), QStringLiteral("Alpha"));

    QTest::mouseClick(editor.newButton(), Qt::LeftButton);
    // Kept in a variable because the deletion below switches the editor to curve 0, and the
    // deleted id is still needed for the lookup.
    const int32_t created = editor.gammaSettingId();
    EXPECT_GT(created, 2) << "the new curve becomes the edited one";
    EXPECT_EQ(wallCurve(), created);
    EXPECT_EQ(editor.curveList()->currentText(), setting(uint32_t(created))->userName);

    QTest::mouseClick(editor.deleteButton(), Qt::LeftButton);
    EXPECT_FALSE(setting(uint32_t(created)));
    EXPECT_EQ(editor.gammaSettingId(), 0) << "deleting falls back to the Default curve";
    EXPECT_EQ(editor.curveList()->currentText(), QStringLiteral("Default"));
}

// A curve is chosen by its name in the lists, one entry per name: a rename to another curve's
// name, or to none, is refused where it is typed, with a word, and the field shows the kept name,
// so that every curve stays listed and can be chosen, edited and deleted.
TEST_F(GammaCurveEditorTest, ANameInUseOrNoNameIsRefusedWhereItIsTyped)
{
    GammaCurveEditor editor(1);
    editor.show();
    QLineEdit *name = editor.nameEdit();
    // A space at either end is not seen in the lists: "Curve A " is "Curve A".
    for (const char *typed : {"Curve A", "Default", "   ", "Curve A ", "  Default"}) {
        SCOPED_TRACE(typed);
        KelTest::ScriptedPrompts prompts;
        // The answer is scripted before Return is pressed, since the refusal comes while that key
        // is being handled. A new script for each name also makes messages() count that name's
        // prompts alone.
        prompts.press(QMessageBox::Ok);
        name->setFocus();
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Delete);
        QTest::keyClicks(name, QString::fromLatin1(typed), Qt::NoModifier, 50);
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_EQ(prompts.messages().size(), 1u) << "refused without a word";
        EXPECT_EQ(setting(1)->userName, QStringLiteral("Curve B"));
        EXPECT_EQ(name->text(), QStringLiteral("Curve B"));
        EXPECT_EQ(stack.count(), 0);
    }
    // Walks the rows and gathers the ids they lead to. Had two curves come to share one entry, an
    // id would be missing from the set.
    std::set<int32_t> listed;
    for (int row = 0; row < editor.curveList()->count(); ++row) {
        editor.curveList()->setCurrentIndex(row);
        listed.insert(editor.gammaSettingId());
    }
    EXPECT_EQ(listed, (std::set<int32_t>{0, 1, 2})) << "a curve cannot be chosen";

    // A name is stored as it is shown: without the spaces at its ends.
    editor.curveList()->setCurrentIndex(editor.curveList()->findText(QStringLiteral("Curve B")));
    // No answer is scripted here, because an accepted name must raise no box.
    KelTest::ScriptedPrompts prompts;
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral(" Curve C "));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(prompts.messages().empty());
    EXPECT_EQ(setting(1)->userName, QStringLiteral("Curve C"));
    EXPECT_EQ(name->text(), QStringLiteral("Curve C"));
    EXPECT_EQ(editor.curveList()->findText(QStringLiteral("Curve C")), editor.curveList()->currentIndex());
}

// An edit of "Curve B" undone and redone through the program's history while the editor is
// open: the controls and the drawn curves follow the show each way, showing commits nothing,
// and the redo step survives the undo.
TEST_F(GammaCurveEditorTest, UndoAndRedoShowInTheOpenEditor)
{
    // One edit and the state it leads to, which is also the state expected after the redo. The
    // undone state is the same for both cases, unlinked with green at 2.2, and so is not listed.
    struct Case
    {
        const char* name;
        std::function<void(GammaCurveEditor&)> edit;
        bool linked; // after the edit
        double green; // after the edit
    };
    const Case cases[] = {
        {"a power", [](GammaCurveEditor& editor) { editor.spinBox(1)->setValue(3.0); }, false, 3.0},
        {"the link",
         [](GammaCurveEditor& editor) { QTest::mouseClick(editor.linkedCheckBox(), Qt::LeftButton, {}, QPoint(4, 4)); },
         true, 2.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before leaves its undone step on the stack; without this the count below would
        // not start from zero.
        stack.clear();
        GammaCurveEditor editor(1);
        c.edit(editor);
        editor.commitPendingChange();
        ASSERT_EQ(stack.count(), 1);
        // Checks controls and drawing in one go. Red stays at 1.8 throughout, as neither edit
        // touches it: ticking the link alone changes no power.
        const auto shows = [&editor](bool linked, double green) {
            EXPECT_EQ(editor.linkedCheckBox()->isChecked(), linked);
            EXPECT_EQ(editor.curveView()->isLinked(), linked);
            EXPECT_DOUBLE_EQ(editor.spinBox(0)->value(), 1.8);
            EXPECT_DOUBLE_EQ(editor.spinBox(1)->value(), green);
            EXPECT_EQ(editor.slider(1)->value(), GammaCurveEditor::sliderPosition(green));
            // The expected curve is computed from the green power, so the check fails if the boxes
            // were refreshed but the view was not.
            ShowObjects::GammaCurve drawn{};
            ShowObjects::buildGammaCurve(green, drawn, 100);
            EXPECT_EQ(editor.curveView()->curve(1), drawn);
        };

        EXPECT_TRUE(ArchiveCommands::undo().isEmpty());
        shows(false, 2.2);
        // Refreshing the controls changes their values, which could start a commit of its own, so
        // the delay is waited out. A push onto a QUndoStack after an undo discards the undone
        // step: the count would be 1 again, and only the index, 1 instead of 0, would give the
        // stray commit away.
        QTest::qWait(2 * GammaCurveEditor::kCommitDelayMs);
        EXPECT_EQ(stack.index(), 0) << "showing the undone edit committed it again";
        EXPECT_EQ(stack.count(), 1) << "the redo step is gone";

        EXPECT_TRUE(ArchiveCommands::redo().isEmpty());
        shows(c.linked, c.green);
        QTest::qWait(2 * GammaCurveEditor::kCommitDelayMs);
        EXPECT_EQ(stack.index(), 1);
        EXPECT_EQ(stack.count(), 1);
        ArchiveCommands::undo(); // the next case starts on the fixture's curves
    }
}

} // namespace
