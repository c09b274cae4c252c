// The colour targets page: selection loads the diagram, edits reach the curve builder after
// the send delay, leaving the view saves targets and links.

#include "colour_target_test_support.h"
#include "support/hang_deadline.h"

#include "chrominance_scene.h"
#include "chrominance_widget.h"
#include "colour_profile_model.h"
#include "colour_point.h"
#include "colour_profile_widget.h"
#include "colour_targets_page.h"

#include "archive_commands/archive_commands.h"
#include "input/pylon_slider.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace ColourTargetTest;
using ShowObjects::ColourGamut;
using ShowObjects::ColourTargetKey;
using ColourTargets::XY;

namespace {

// Starts every test with three profiles: A with the wide gamut, B with sRGB, and layer 1 of A's
// type with a dimmer sRGB. They are reported before the page is built, so it lists them without a
// reload; a profile reported later needs reloadProfiles(), as the last test shows.
class ColourTargetsPageTest : public ColourShowTest
{
protected:
    void SetUp() override
    {
        ColourShowTest::SetUp();
        sink.report(kKeyA, wideGamut(1500));
        sink.report(kKeyB, srgbGamut(1000));
        sink.report(kKeyA1, srgbGamut(800));
        page = std::make_unique<ColourTargetsPage>();
        page->resize(1200, 900);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }

    void TearDown() override
    {
        // The page goes before the base class takes down the show and the builder it works on.
        page.reset();
        ColourShowTest::TearDown();
    }

    // Sets the flag on the key's row and writes nothing to the other rows, so a test that moves
    // the selection clears the old row itself first. A key that is not in the list changes nothing
    // and raises no failure.
    void selectOnly(const ColourTargetKey &key)
    {
        ColourProfileModel *model = page->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            ColourTypeData d = model->data(model->index(r, 0)).value<ColourTypeData>();
            if (d.colourKey == key) {
                d.selected = true;
                model->setData(model->index(r, 0), QVariant::fromValue(d), Qt::EditRole);
            }
        }
    }

    std::unique_ptr<ColourTargetsPage> page;
};

} // namespace

// Checks the page before and after a first selection. The three rows are the three reports of
// SetUp(), A and its layer 1 counting separately because their keys differ in the index.
TEST_F(ColourTargetsPageTest, NothingSelectedLeavesTheStripOffAndTheDiagramEmpty)
{
    EXPECT_EQ(page->model()->rowCount(), 3);
    EXPECT_FALSE(page->controlStrip()->isEnabled());
    EXPECT_TRUE(page->scene()->state().gamutRing().empty());
    selectOnly(kKeyB);
    EXPECT_TRUE(page->controlStrip()->isEnabled());
    // Box (0, 0) is red x and (0, 1) red y. The 0.64 is the sRGB red that B reported, so the boxes
    // were filled from the profile.
    EXPECT_DOUBLE_EQ(page->coordinateBox(0, 0)->value(), 0.64);
    EXPECT_NEAR(page->luminanceBox()->value(), 1000, 5);
    // The upper limit follows the selected gamut, B's 1000, with one unit left for rounding.
    EXPECT_LE(page->luminanceBox()->maximum(), 1001);
    EXPECT_TRUE(page->modeBox()->count() == 0) << "a type the library does not hold leaves the box empty";
}

TEST_F(ColourTargetsPageTest, AnEditReachesTheCurveBuilderAfterTheSendDelay)
{
    selectOnly(kKeyA);
    page->coordinateBox(0, 0)->setValue(0.6);  // red x
    EXPECT_TRUE(page->sendTimer()->isActive());
    EXPECT_EQ(page->sendTimer()->interval(), 200);
    // xy[2] is where the builder keeps red x, the value that box (0, 0) edits. No event loop has
    // run since the edit, so the timer had no chance to fire.
    EXPECT_NE(builderTarget(kKeyA).xy[2], 0.6) << "nothing before the timer fires";
    (void)QTest::qWaitFor([&] { return (builderTarget(kKeyA).xy[2]) == (0.6); }, KelTest::kHangDeadlineMs);
    // The wait's own result is dropped; comparing again here makes a timeout print the value the
    // builder really has.
    EXPECT_EQ(builderTarget(kKeyA).xy[2], 0.6);
    // Only red x was edited, yet the target sent is a whole one and carries the luminance the
    // slider shows.
    EXPECT_EQ(builderTarget(kKeyA).luminance, page->luminanceSlider()->value());
}

// A value typed for one profile, the selection moved to another within the send delay: the
// value goes to the profile it was typed for, and never to the one selected after.
TEST_F(ColourTargetsPageTest, AnEditWaitingToBeSentGoesToTheProfileItWasMadeFor)
{
    selectOnly(kKeyA);
    // Taken before the edit, as the reference that B's target is compared with at the end.
    const double before = builderTarget(kKeyB).xy[2];
    page->coordinateBox(0, 0)->setValue(0.6); // red x
    ASSERT_TRUE(page->sendTimer()->isActive());
    ColourProfileModel *model = page->model();
    // Clears A's flag by hand, since selectOnly() leaves other rows alone. Without this A and B
    // would both be flagged as selected.
    for (int r = 0; r < model->rowCount(); ++r) {
        ColourTypeData d = model->data(model->index(r, 0)).value<ColourTypeData>();
        if (d.colourKey == kKeyA) {
            d.selected = false;
            model->setData(model->index(r, 0), QVariant::fromValue(d), Qt::EditRole);
        }
    }
    selectOnly(kKeyB);
    // Checked without letting the event loop run, so the value must have been sent by the
    // selection change itself and not by the timer.
    EXPECT_EQ(builderTarget(kKeyA).xy[2], 0.6) << "sent before the selection moved";
    // Two full delays, 400 ms at the 200 ms interval, give a timer still running the time to fire
    // and show up as a wrong value on B.
    QTest::qWait(2 * page->sendTimer()->interval());
    EXPECT_EQ(builderTarget(kKeyA).xy[2], 0.6);
    EXPECT_EQ(builderTarget(kKeyB).xy[2], before) << "the profile selected after keeps its target";
    EXPECT_DOUBLE_EQ(page->coordinateBox(0, 0)->value(), 0.64) << "and shows it";
}

// Luminance typed for profile A, profile B clicked at once (well within the hold that lets
// one edit go on), another luminance typed for B: two steps. One undo takes back B's alone.
TEST_F(ColourTargetsPageTest, TargetsTypedForAnotherProfileAreAStepOfTheirOwn)
{
    // Selects as an operator does, by a real click on the row's widget. A failed ASSERT leaves
    // only the lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    const auto clickProfile = [this](const ColourTargetKey &key) {
        ColourProfileModel *model = page->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex index = model->index(r, 0);
            if (!(index.data().value<ColourTypeData>().colourKey == key))
                continue;
            auto *profile = qobject_cast<ColourProfileWidget *>(page->listView()->indexWidget(index));
            ASSERT_TRUE(profile) << "no profile widget in row " << r;
            QTest::mouseClick(profile, Qt::LeftButton, {}, profile->nameLabel()->geometry().center());
            return;
        }
        FAIL() << "the list has no such profile";
    };
    // Types through the keyboard so that the box goes through its normal editing. The last wait is
    // longer than the send delay, so on return the timer has had time to send the value and the
    // show to take it.
    const auto typeLuminance = [this](int luminance) {
        QSpinBox *box = page->luminanceBox();
        ASSERT_TRUE(QTest::qWaitFor([box] { return box->isEnabled(); }));
        page->activateWindow();
        QApplication::setActiveWindow(page.get());
        box->setFocus(Qt::OtherFocusReason);
        // Selects the whole text first, so that the digits replace the old number: 600 typed over
        // 1500 has to give 600 and not a longer number.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier, 100);
        QTest::keyClicks(box, QString::number(luminance), Qt::NoModifier, 100);
        QTest::keyClick(box, Qt::Key_Return, Qt::NoModifier, 100);
        QTest::qWait(ColourTargetsPage::kSendDelayMs + 100);
    };
    // Gives 0 for a profile with no stored target, so the checks for 600 and 700 cannot pass on a
    // missing entry.
    const auto stored = [this](const ColourTargetKey &key) {
        const auto lookup = committed<ShowObjects::ColourTargetLookup>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                      ShowObjects::ColourTargetLookupId);
        const auto found = lookup->targets.find(key);
        return found == lookup->targets.end() ? 0u : found->second.luminance;
    };
    ASSERT_NO_FATAL_FAILURE(clickProfile(kKeyA));
    ASSERT_NO_FATAL_FAILURE(typeLuminance(600));
    ASSERT_EQ(stored(kKeyA), 600u);
    // Read after A's edit has been stored and before B is touched, which makes it exactly the
    // state that undoing B's step has to bring back.
    const uint32_t storedForB = stored(kKeyB);
    ASSERT_NO_FATAL_FAILURE(clickProfile(kKeyB));
    ASSERT_NO_FATAL_FAILURE(typeLuminance(700));
    ASSERT_EQ(stored(kKeyB), 700u);
    EXPECT_EQ(stack.count(), 2) << "on top: " << qPrintable(stack.undoText());

    ArchiveCommands::undo();
    EXPECT_EQ(stored(kKeyB), storedForB) << "B's targets were not taken back";
    EXPECT_EQ(stored(kKeyA), 600u) << "A's targets went back with B's";
}

TEST_F(ColourTargetsPageTest, ARedDragPastTheGamutLandsOnItsBoundaryAndTheBoxesShowIt)
{
    selectOnly(kKeyB);  // sRGB native and target
    // The point (0.55, 0.33) is inside the sRGB triangle: at x 0.55 the triangle reaches from
    // about y 0.28 on the red-blue edge to about 0.40 on the red-green edge. The edit is therefore
    // kept as it is, and the press below finds the red point there.
    page->coordinateBox(0, 0)->setValue(0.55);  // red inward first, so that it can move out
    ChrominanceWidget *view = page->view();
    ChrominanceScene *scene = page->scene();
    QWidget *port = view->viewport();
    const QPoint from = view->mapFromScene(scene->toScene(0.55, 0.33));
    const QPoint to = view->mapFromScene(scene->toScene(0.75, 0.36));
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
    // Moves in eight steps, the last of which is exactly the end point. The events are built by
    // hand so that each carries the held left button, which makes the moves a drag.
    for (int step = 1; step <= 8; ++step) {
        const QPoint p = from + (to - from) * step / 8;
        QMouseEvent move(QEvent::MouseMove, p, port->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
    }
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
    const QPointF red = scene->redTarget();
    EXPECT_TRUE(ColourTargets::coveredBy({red.x(), red.y()}, scene->state().gamutRing()));
    EXPECT_GT(red.x(), 0.6) << "it followed the pointer out to the boundary";
    // The pointer ends beyond the red corner. The point of this edge nearest to (0.75, 0.36) is
    // the corner (0.64, 0.33) itself, which satisfies this check and the one for x above 0.6.
    XY onEdge;
    const double away = ColourTargets::closestPointOnSegment({red.x(), red.y()}, {0.64, 0.33}, {0.30, 0.60}, onEdge);
    EXPECT_LT(away, 1e-9) << "on the gamut's red-green edge";
    // Half a thousandth of tolerance allows for a box that shows the coordinate rounded to three
    // decimals.
    EXPECT_NEAR(page->coordinateBox(0, 0)->value(), red.x(), 0.0005);
    EXPECT_NEAR(page->coordinateBox(0, 1)->value(), red.y(), 0.0005);
}

TEST_F(ColourTargetsPageTest, TypedCoordinateOutsideTheGamutShowsWhereThePointWent)
{
    // B's red starts at (0.64, 0.33). Raising only y to 0.55 stays below the gamut's highest y of
    // 0.60, but (0.64, 0.55) is far outside the red-green edge.
    selectOnly(kKeyB);
    QDoubleSpinBox *redX = page->coordinateBox(0, 0);
    QDoubleSpinBox *redY = page->coordinateBox(0, 1);
    // Within the box's range (the gamut's bounding box) but outside the triangle.
    redY->setValue(0.55);
    // setValue() does not emit this signal, so the test emits it as the end of typing would.
    emit redY->editingFinished();
    const QPointF red = page->scene()->redTarget();
    EXPECT_TRUE(ColourTargets::coveredBy({red.x(), red.y()}, page->scene()->state().gamutRing()));
    // Both boxes are compared, because bringing the point back into the gamut can move x although
    // only y was typed.
    EXPECT_NEAR(redY->value(), red.y(), 0.0005);
    EXPECT_NEAR(redX->value(), red.x(), 0.0005);
}

TEST_F(ColourTargetsPageTest, LeavingTheViewSavesTargetsUndoablyWithThePendingEdit)
{
    selectOnly(kKeyA1);
    // 500 is within the 800 that this profile reported, so the limit does not alter it.
    page->luminanceSlider()->setValue(500);
    ASSERT_TRUE(page->sendTimer()->isActive());
    page->commitTargets();  // within the send delay
    EXPECT_FALSE(page->sendTimer()->isActive());
    const auto lookup = committed<ShowObjects::ColourTargetLookup>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                  ShowObjects::ColourTargetLookupId);
    ASSERT_TRUE(lookup->targets.count(kKeyA1));
    EXPECT_EQ(lookup->targets.at(kKeyA1).luminance, 500u) << "the last edit is saved";
    EXPECT_DOUBLE_EQ(lookup->targets.at(kKeyA1).redX, 0.64);
    // Saving writes the targets of all three profiles, not only the edited one, and the undo below
    // takes them all out again in one step.
    EXPECT_EQ(lookup->targets.size(), 3u);
    ASSERT_TRUE(stack.canUndo());
    ArchiveCommands::undo();
    EXPECT_TRUE(committed<ShowObjects::ColourTargetLookup>(ShowObjects::SINGLETON_ARRAY_ID,
                                                           ShowObjects::ColourTargetLookupId)
                    ->targets.empty());
}

TEST_F(ColourTargetsPageTest, LinkGroupsAreWrittenOnLeaving)
{
    // B is selected first and so supplies the diagram's targets; layer 1 of A's type then joins it
    // with the link flag set.
    selectOnly(kKeyB);
    ColourProfileModel *model = page->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        ColourTypeData d = model->data(model->index(r, 0)).value<ColourTypeData>();
        if (d.colourKey == kKeyA1) {
            d.selected = true;
            d.link = true;
            model->setData(model->index(r, 0), QVariant::fromValue(d), Qt::EditRole);
        }
    }
    // Both members take the diagram's targets at once.
    EXPECT_EQ(page->profiles().at(kKeyA1).target, page->profiles().at(kKeyB).target);
    page->commitTargets();
    // The group is stored as a set, so the order in which its members were linked plays no part in
    // the comparison.
    const auto status = committed<ShowObjects::ColourStatus>(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ColourStatusId);
    EXPECT_EQ(status->linkedKeys, (QList<std::set<ColourTargetKey>>{{kKeyB, kKeyA1}}));
}

TEST_F(ColourTargetsPageTest, ResetToLimitsPutsBackTheNativeTargetsAndD65Approximation)
{
    selectOnly(kKeyA);
    page->coordinateBox(0, 0)->setValue(0.6);
    page->luminanceSlider()->setValue(300);
    // Both edits above are still within the send delay when the button is clicked, and the reset
    // has to win over them.
    page->resetButton()->click();
    EXPECT_DOUBLE_EQ(page->scene()->state().whiteTarget().x, 0.313);
    EXPECT_DOUBLE_EQ(page->scene()->state().whiteTarget().y, 0.329);
    EXPECT_EQ(page->scene()->redTarget(), QPointF(0.70, 0.29));
    // The native luminance, limited to what the wide gamut reaches at the 6500 K approximation.
    EXPECT_NEAR(page->luminanceBox()->value(), 1500, 5);
    // The reset also puts the colour temperature into capture preset 0, and does so at once:
    // commitTargets() is not called here.
    const auto preset = committed<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
    ASSERT_TRUE(preset->getGlobalProperties());
    EXPECT_EQ(preset->getGlobalProperties()->colourTemp, 6500);
}

TEST_F(ColourTargetsPageTest, UnusableFirstProfileHidesPointsAndTheFirstUsableSuppliesTargets)
{
    // The luminance 0xFFFFFFFF is what makes this profile unusable; its coordinates are ordinary
    // ones.
    sink.report(kKeyC, gamut(0xFFFFFFFFu, {0.31, 0.33}, {0.6, 0.3}, {0.3, 0.6}, {0.15, 0.06}));
    page->reloadProfiles();
    ColourProfileModel *model = page->model();
    // Link C (unusable, listed by key after A) with A through a stored group.
    {
        // The stored group holds C and B, of which only B has usable colour data. The block ends
        // the change context before the page reloads and reads the group.
        Archive::ChangeContext context;
        Archive::objectCast<ShowObjects::ColourStatus>(
            Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ColourStatusId))
            ->setLinkedKeys({{kKeyC, kKeyB}});
        context.commit();
    }
    page->reloadProfiles();
    model = page->model();
    ColourTypeData d = model->data(model->index(0, 0)).value<ColourTypeData>();
    // Confirms that the first row belongs to the stored group, as everything checked below depends
    // on it.
    ASSERT_EQ(d.groupId, 1);
    d.selected = true;
    model->setData(model->index(0, 0), QVariant::fromValue(d), Qt::EditRole);
    // The strip and the points follow the unusable profile and stay off, while the target
    // coordinates still come from the group's usable member, here B's sRGB red.
    EXPECT_FALSE(page->controlStrip()->isEnabled());
    EXPECT_FALSE(page->scene()->redPoint()->isVisible());
    EXPECT_EQ(page->scene()->redTarget(), QPointF(0.64, 0.33)) << "B's targets";
}
