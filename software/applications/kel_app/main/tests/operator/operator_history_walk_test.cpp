// A walk of operator edits chosen at random from a fixed seed, by keyboard and mouse at a
// person's pace: every edit that makes a step changes the saved show, Ctrl+Z gives back the show
// as it was before the step and Ctrl+Y the show after it. A step that changes nothing would take
// the operator's redo for no edit; one action that makes two steps would need two Ctrl+Z.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "../../../archive_commands/tests/show_snapshot.h"

#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "kel_app/widgets/fixtures/fixture_scale_mirror_widget.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"

#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QUndoStack>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace Operator {
namespace {

// Plays forty keyboard and mouse edits into the program's window and holds the undo stack to
// snapshots of the show. The test places two fixtures, then repeats one round: a snapshot, one
// call of edit(), a count of the steps it added and, for a single step, Ctrl+Z and Ctrl+Y compared
// with the snapshots on either side. Each round starts from the show and the selection the last
// one left, so the order of the random draws decides the whole walk. m_halos must be filled before
// the first edit, which draws from it.
const FixtureTypeKey kHaloRing{2, 1, 1, 0};
constexpr int kEdits = 40;
// Past every gate and hold of the controls the walk uses.
constexpr int kPastTheGatesMs = 400;

// Yes to the question a new motion input asks about the Global Control's input; any other box
// fails the walk.
class MotionInputAnswers : public Pylon::PromptHandler
{
public:
    MotionInputAnswers() : m_install(this) {}
    Pylon::PromptAnswer message(QWidget *, const Pylon::MessagePrompt &prompt) override
    {
        // ADD_FAILURE records and carries on: an unexpected box is still answered Yes, so that the
        // program can continue, and the walk ends at the HasFailure() check after edit().
        if (prompt.title != QLatin1String("Change Motion Control Input"))
            ADD_FAILURE() << "a box the walk did not expect: " << qPrintable(prompt.title) << ": " << qPrintable(prompt.text);
        Pylon::PromptAnswer answer;
        answer.button = QMessageBox::Yes;
        return answer;
    }
    Pylon::FileAnswer file(QWidget *, const Pylon::FilePrompt &prompt) override
    {
        ADD_FAILURE() << "a file dialog the walk did not expect: " << qPrintable(prompt.caption);
        return {};
    }

private:
    Pylon::Prompt::ScopedHandler m_install;
};

class OperatorHistoryWalkTest : public OperatorTest
{
protected:
    QUndoStack *history() const { return window()->undoStack(); }

    void clickFixture(uint32_t fixture, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Keeps two clicks in a row from counting as a double click: with an interval of 400 ms
        // the wait is 450 ms.
        settle(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(setupView(window())->viewport(), Qt::LeftButton, modifiers, layerPoint(window(), fixture));
        settle(100);
    }

    void planKeys(const QKeySequence &keys)
    {
        // A spin box or list from an earlier edit may still hold the focus, and a text field takes
        // Ctrl+Z for its own text, so the plan gets the focus before the keys.
        QApplication::setActiveWindow(window());
        setupView(window())->setFocus();
        sendKeys(window(), keys);
        settle(100);
    }

    void typeInto(QSpinBox *box, int value)
    {
        DeviceCells::focus(box);
        // Selects the old number so that the digits replace it. For 5000 the keys come 100 ms
        // apart as 5, 0, 0, 0, then Return; the whole entry is one edit and may make one step at
        // most.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QString::number(value), Qt::NoModifier, 100);
        QTest::keyClick(box, Qt::Key_Return, Qt::NoModifier, 100);
    }

    // Two Halo Rings (free pixels, which mirror) placed from the Fixture Library below the wall.
    void placeHaloRings()
    {
        // Starts empty and grows to the bounds of layer 0 of each fixture already in the show.
        QRectF wall;
        for (auto fixtures = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID); fixtures.next();)
            wall |= setupScene(window())->layerItem(uint32_t(fixtures.current()->objectId()), 0)->sceneBoundingRect();
        const QRectF workspace = setupScene(window())->workspaceRect();
        const double y = (wall.bottom() + workspace.bottom()) / 2;
        // At the quarter points of the wall's width: a wall from 0 to 4000 gives x = 1000 and
        // 3000.
        for (const double x : {wall.left() + wall.width() / 4, wall.left() + wall.width() * 3 / 4}) {
            const uint32_t placed = placeFromLibrary(kHaloRing, QPointF(x, y));
            // Leaves only this method on failure; the test has to call it through
            // ASSERT_NO_FATAL_FAILURE to stop as well.
            ASSERT_NE(placed, 0u) << "no Halo Ring was placed";
            m_halos.push_back(placed);
        }
    }

    // One operator edit, chosen by the walk; its name for the failure text.
    std::string edit(std::mt19937 &random)
    {
        // Gives 0 to n - 1, so n must be at least 1. The standard leaves the distribution's
        // algorithm open, so the same seed can give another walk with another standard library.
        const auto pick = [&random](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
        std::vector<uint32_t> fixtures;
        for (auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID); it.next();)
            fixtures.push_back(uint32_t(it.current()->objectId()));
        const uint32_t fixture = fixtures[size_t(pick(int(fixtures.size())))];
        // Drawn even when the chosen case has no use for it. Adding, dropping or moving a draw
        // shifts all that follow and turns the same seed into a different walk.
        const uint32_t halo = m_halos[size_t(pick(int(m_halos.size())))];
        std::ostringstream name;
        switch (pick(8)) {
        case 0: {
            const Qt::Key arrows[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
            const int arrow = pick(4);
            name << "arrow " << arrow << " on fixture " << fixture;
            clickFixture(fixture);
            planKeys(QKeySequence(arrows[arrow]));
            break;
        }
        case 1:
            name << "M on Halo Ring " << halo;
            clickFixture(halo);
            planKeys(QKeySequence(Qt::Key_M));
            break;
        case 2: {
            // One Halo Ring, both, or the box clicked again on what is selected (a box that
            // showed mixed layers cycles through its third state).
            const int which = pick(3);
            if (which == 0) {
                name << "Mirror box clicked on Halo Ring " << halo;
                clickFixture(halo);
            } else if (which == 1) {
                name << "Mirror box clicked on both Halo Rings";
                clickFixture(m_halos[0]);
                // Ctrl adds the second ring to the selection that the plain click before it made.
                clickFixture(m_halos[1], Qt::ControlModifier);
            } else {
                // No click on the plan here: the box acts on the selection earlier edits left,
                // which need not be a Halo Ring.
                name << "Mirror box clicked again";
            }
            auto *properties = showSetupPanel<FixturePropertiesWidget>();
            auto *mirror = properties ? properties->findChild<FixtureScaleAndMirrorWidget *>() : nullptr;
            if (!mirror) {
                ADD_FAILURE() << "no Scale and Mirror panel";
                break;
            }
            QCheckBox *box = mirror->mirrorBox();
            // Read before the click changes it. isChecked() is true for a partly checked box too,
            // so the mixed state is asked first.
            name << ", showing " << (box->checkState() == Qt::PartiallyChecked ? "mixed" : box->isChecked() ? "on" : "off");
            // Aims at the left end, where the indicator is, as the widget can be wider than its
            // clickable part: a box 20 high is clicked at (10, 10).
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->height() / 2, box->height() / 2));
            break;
        }
        case 3: {
            const bool lock = pick(2) == 1;
            name << (lock ? "Ctrl+L" : "Ctrl+F") << " on fixture " << fixture;
            clickFixture(fixture);
            planKeys(QKeySequence(lock ? QStringLiteral("Ctrl+L") : QStringLiteral("Ctrl+F")));
            break;
        }
        case 4: {
            const bool vertical = pick(2) == 1;
            name << (vertical ? "Vertical Flip" : "Horizontal Flip") << " of fixture " << fixture;
            clickFixture(fixture);
            trigger(findAction(window(), vertical ? QStringLiteral("Vertical Flip") : QStringLiteral("Horizontal Flip")));
            break;
        }
        // Two of the eight numbers lead here, so typed screen values come up about twice as often
        // as another kind of edit.
        case 5:
        case 6: {
            auto *panel = window()->findChild<PanelSettingsWidget *>();
            if (!panel || !panel->content()) {
                ADD_FAILURE() << "no Global Screen Settings";
                break;
            }
            const bool brightness = pick(2) == 1;
            const int values[2][3] = {{4000, 5000, 6500}, {50, 70, 100}};
            // The bool picks the row: true with a draw of 1 gives 70, false with the same draw
            // gives 5000.
            const int value = values[brightness][pick(3)];
            name << (brightness ? "brightness " : "colour temperature ") << value << " typed";
            typeInto(brightness ? panel->content()->brightnessSpinBox() : panel->content()->colourTemperatureSpinBox(),
                     value);
            break;
        }
        case 7: {
            RemoteControl::RemoteControlsPage *page = window()->remoteControlsPage();
            if (!trigger(findAction(window(), QStringLiteral("DMX & Motion Control"))) || !page) {
                ADD_FAILURE() << "DMX & Motion Control did not open";
                break;
            }
            QTabBar *tabs = page->tabBar();
            QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
            QComboBox *input = page->motionInputBox();
            const int to = pick(input->count());
            name << "motion input " << qPrintable(input->itemText(to)) << " chosen over "
                 << qPrintable(input->currentText());
            // Must exist before Return commits the choice, which can raise the question.
            MotionInputAnswers answers;
            DeviceCells::focus(input);
            QTest::keyClick(input, Qt::Key_F4);
            if (!waitFor([input] { return input->view()->isVisible(); })) {
                ADD_FAILURE() << "F4 opened no list";
                break;
            }
            const int from = input->view()->currentIndex().row();
            // One key per row between the current entry and the drawn one: from 1 to 3 is two
            // Down, from 3 to 0 three Up, and an equal row none. It relies on each key moving by
            // exactly one row.
            for (int n = from; n != to; n += to > from ? 1 : -1)
                QTest::keyClick(input->view(), to > from ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier, 100);
            QTest::keyClick(input->view(), Qt::Key_Return, Qt::NoModifier, 100);
            settle(100);
            // Back to the first tab and the Setup view, where the next edit expects to find the
            // plan.
            QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
            trigger(window()->viewAction(MainWindow::Setup));
            break;
        }
        }
        // A change that a control commits late must land within this edit, or it would be counted
        // as a step of the next.
        settle(kPastTheGatesMs);
        return name.str();
    }

    // Object ids of the two placed rings. They stay valid because no edit deletes a fixture and
    // the walk undoes no further back than its own latest step.
    std::vector<uint32_t> m_halos;
};

// Forty edits from a fixed seed; the edits made so far, with the steps they made, are named
// when one fails.
TEST_F(OperatorHistoryWalkTest, EveryStepOfARandomWalkChangesTheShowAndUndoGivesItBack)
{
    window()->show();
    window()->activateWindow();
    QApplication::setActiveWindow(window());
    ASSERT_NO_FATAL_FAILURE(placeHaloRings());
    using CommandTest::Comparison;
    using CommandTest::snapshotDifference;
    using CommandTest::takeSnapshot;

    // A further seed would walk on from the show the one before it left.
    for (const unsigned seed : {113u}) {
        std::mt19937 random(seed);
        std::vector<std::string> walked;
        const auto walkSoFar = [&walked] {
            std::string all = "the walk so far:";
            for (const std::string &step : walked)
                all += "\n  " + step;
            return all;
        };
        for (int n = 0; n < kEdits; ++n) {
            const CommandTest::ShowSnapshot before = takeSnapshot();
            // The history keeps a bounded number of steps: a new one is known by the step
            // that was on top before.
            const QUndoCommand *top = history()->index() > 0 ? history()->command(history()->index() - 1) : nullptr;
            walked.push_back(edit(random));
            SCOPED_TRACE("seed " + std::to_string(seed) + ", edit " + std::to_string(n) + ": " + walked.back());
            if (HasFailure())
                FAIL() << walkSoFar();
            // Finds where the old top step lies now; the pointer is only compared, never followed.
            int below = 0;
            while (top && below < history()->count() && history()->command(below) != top)
                ++below;
            if (top && below == history()->count())
                FAIL() << "the step on top before the edit is gone; " << walkSoFar();
            const int index = history()->index();
            // With the old top at position 6 and the index now 8, one step was made. In a history
            // full at 50, a push drops the oldest step: the index stays 50, the old top moves from
            // 49 to 48, and the count is still 1.
            const int made = index - (top ? below + 1 : 0);
            // The edit may have chosen what was already set, or its command merged into the top
            // one. Ctrl+Z would then take back more than this edit, so the round ends here.
            if (made == 0)
                continue;
            QStringList steps;
            for (int i = index - made; i < index; ++i)
                steps << history()->text(i);
            walked.back() += " (" + steps.join(QStringLiteral(", ")).toStdString() + ")";
            if (made != 1)
                FAIL() << "one edit made " << made << " steps; " << walkSoFar();
            const std::string step = steps.front().toStdString();
            const CommandTest::ShowSnapshot after = takeSnapshot();
            EXPECT_NE(snapshotDifference(before, after, Comparison::AsTheHistoryRestores), "")
                << "\"" << step << "\" changed nothing in the show";

            planKeys(QKeySequence(Qt::CTRL | Qt::Key_Z));
            // Checked before the show is compared: if the key never reached the history, the
            // differences would say nothing about the step.
            if (history()->index() != index - 1)
                FAIL() << "Ctrl+Z did not take back \"" << step << "\"; " << walkSoFar();
            const std::string undone = snapshotDifference(before, takeSnapshot(), Comparison::AsTheHistoryRestores);
            EXPECT_EQ(undone, "") << "Ctrl+Z of \"" << step << "\" left:" << undone;
            planKeys(QKeySequence(Qt::CTRL | Qt::Key_Y));
            if (history()->index() != index)
                FAIL() << "Ctrl+Y did not bring back \"" << step << "\"; " << walkSoFar();
            const std::string redone = snapshotDifference(after, takeSnapshot(), Comparison::AsTheHistoryRestores);
            EXPECT_EQ(redone, "") << "Ctrl+Y of \"" << step << "\" left:" << redone;
            // The EXPECT checks above let the round finish, so a failure reports both the undo and
            // the redo before the walk stops.
            if (HasFailure())
                FAIL() << walkSoFar();
        }
    }
}

} // namespace
} // namespace Operator
