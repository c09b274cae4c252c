// The fixture adjuster panel against the calibration service over emulated devices.
#include "fixture_adjuster_widget.h"
#include "engineering_adjustment_widget.h"
#include "manual_adjustment_widget.h"
#include "copy_factory_calibration_dialog.h"
#include "calibration_test_show.h"
#include "support/scripted_prompts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Calibration;
using namespace CalibrationTest;
using Action = FixtureAdjusterWidget::Action;

namespace {

// Runs the panel against a real calibration service on a fake environment. The panel is declared
// after the service it points to, so it is destroyed first.
class AdjusterPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        show = std::make_shared<Show>();
        show->types[4] = makeType(4, false);
        tweaker = std::make_unique<CalibrationTweaker>(std::make_unique<FakeEnvironment>(show));
        tweaker->activate();
        // The panel asks for the selection through a callback that reads the member when called,
        // so edit() can change it without building a new panel.
        panel = std::make_unique<FixtureAdjusterWidget>(nullptr, tweaker.get(), [this] { return selected; });
    }

    // Makes the given fixtures the edit set, as a user's selection would. The panel's view of the
    // selection is updated before the service is told, so a panel that asks during the change
    // already gets the new ids.
    void edit(std::initializer_list<uint32_t> ids)
    {
        Pylon::bitvector bits(64);
        for (const uint32_t id : ids)
            bits.set(id, true);
        selected.assign(ids.begin(), ids.end());
        // The service receives the old and the new selection, so the stored one may be replaced
        // only after this call.
        tweaker->onSelectionChanged(current, {{1, bits}});
        current = {{1, bits}};
        QCoreApplication::processEvents();
    }

    QCheckBox* factoryBox() const { return panel->startingPointBox(0); }
    QCheckBox* fieldBox() const { return panel->startingPointBox(2); }
    size_t writes(uint32_t fixture) const { return size_t(show->devices.at(fixture)->count(12)); }

    std::shared_ptr<Show> show;
    std::unique_ptr<CalibrationTweaker> tweaker;
    std::unique_ptr<FixtureAdjusterWidget> panel;
    std::vector<uint32_t> selected;
    CalibrationTweaker::Selection current;
};

} // namespace

// The break replaces a space and so keeps the text's length. The first text has 53 characters and
// its middle at 26, with spaces at 20 and 33; the second has 51, its middle at 25 and spaces at 18
// and 31.
TEST(AdjusterTexts, StartingPointTextsBreakAtTheSpaceNearestTheMiddle)
{
    const struct
    {
        const char* text;
        const char* wrapped;
    } cases[] = {
        // backward space 6 from the middle beats forward at 7
        {"Use factory adjusted calibrations as a starting point", "Use factory adjusted\ncalibrations as a starting point"},
        // forward at 6 beats backward at 7
        {"Use field adjusted calibrations as a starting point", "Use field adjusted calibrations\nas a starting point"},
        {"ab cd", "ab\ncd"},        // equal distances: backward
        {"abcdef gh", "abcdef\ngh"}, // only a forward space
        {"ab cdefgh", "ab\ncdefgh"}, // only a backward space
        {"nospace", "nospace"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FixtureAdjusterWidget::wrapInTwoLines(QString::fromLatin1(c.text)), QString::fromLatin1(c.wrapped))
            << c.text;
    // Checks that the panel really uses the wrapped form for its boxes, here on a panel built
    // without a service.
    FixtureAdjusterWidget panel;
    EXPECT_EQ(panel.startingPointBox(2)->text(), "Use field adjusted calibrations\nas a starting point");
}

TEST_F(AdjusterPanel, CommsLogKeeps256LinesNewestFirstAndDropsOrphanOutcomes)
{
    // Writes 257 pairs, one more than the log holds. The message with true opens a new line and
    // the one with false is appended to it, so each pair takes up one entry.
    for (int i = 1; i <= 257; ++i) {
        panel->logMessage(QStringLiteral("line %1...").arg(i), true);
        panel->logMessage(QStringLiteral("OK"), false);
    }
    ASSERT_EQ(panel->commsLog().size(), 256);
    EXPECT_EQ(panel->commsLog().first(), "line 257...OK");
    EXPECT_EQ(panel->commsLog().last(), "line 2...OK") << "the oldest went";
    // The view must show the same lines in the same order as the list, after the oldest one was
    // dropped too.
    const QStringList shown = panel->commsLogView()->toPlainText().split(QLatin1Char('\n'));
    EXPECT_EQ(shown, panel->commsLog());

    panel->clearCommsLog();
    // An outcome needs an open line to attach to. After clearing there is none, so this one is
    // dropped and does not start a line.
    panel->logMessage(QStringLiteral("timeout"), false);
    EXPECT_TRUE(panel->commsLog().isEmpty());
    EXPECT_TRUE(panel->commsLogView()->toPlainText().isEmpty());

    // The service writes through the registered sink until the panel goes.
    addFixture(*show, 3, 4, kFactory, true);
    edit({3});
    // Joining with a separator makes a second entry visible: the fetch and its outcome must have
    // ended up in a single line.
    EXPECT_EQ(panel->commsLog().join('|').toStdString(), "Fetching data for 3: Panel 3...OK");
    panel.reset();
    tweaker->pushToRam(); // no sink left: must not reach the destroyed panel
}

TEST_F(AdjusterPanel, StartingPointBoxesShowTheCommonBankWithoutChangingIt)
{
    // With an empty edit set the factory box shows the default starting point, but it is disabled
    // because there is nothing to apply it to.
    EXPECT_TRUE(factoryBox()->isChecked()) << "nothing edited";
    EXPECT_FALSE(factoryBox()->isEnabled());
    EXPECT_TRUE(panel->button(Action::ResetToFactory)->isEnabled()) << "idle, also with nothing edited";
    EXPECT_FALSE(panel->button(Action::StoreToFixtures)->isEnabled());

    addFixture(*show, 3, 4, kFactory, true);
    addFixture(*show, 5, 4, kField, true);
    edit({3, 5});
    EXPECT_FALSE(factoryBox()->isChecked()) << "one starts from the factory bank, one from the field bank";
    EXPECT_FALSE(fieldBox()->isChecked());
    EXPECT_TRUE(fieldBox()->isEnabled()) << "both hold field adjusted banks";

    edit({5});
    EXPECT_TRUE(fieldBox()->isChecked());
    QSignalSpy operations(tweaker.get(), &CalibrationTweaker::networkOpChange);
    // Emitting the signal by hand makes the panel synchronise its boxes again without any change
    // in the service, so an operation counted here could only come from setting the boxes.
    emit tweaker->editSetChange();
    EXPECT_EQ(operations.count(), 0) << "synchronising never sets a starting bank";

    // A click on a checked box would normally clear it. The panel must keep it checked and start
    // nothing, since one starting point stays chosen.
    QTest::mouseClick(fieldBox(), Qt::LeftButton);
    EXPECT_EQ(operations.count(), 0) << "checking the checked box does nothing";
    EXPECT_TRUE(fieldBox()->isChecked());

    // Selecting the fixture may already have written to it, so the count is compared with this
    // baseline and not with zero.
    const size_t before = writes(5);
    QTest::mouseClick(factoryBox(), Qt::LeftButton);
    EXPECT_GT(writes(5), before) << "the new starting point is previewed at once";
    // Fixture 3 was edited earlier in this test and holds no writes at all, so neither showing it
    // nor the later click has touched it.
    EXPECT_EQ(writes(3), 0u) << "only the edit set";
    EXPECT_EQ(tweaker->findFixtureTweaker(5, 0)->startingBanks(-1), std::set<int32_t>{0});
}

TEST_F(AdjusterPanel, DiscardAllAsksFirstAndNoKeepsEverything)
{
    addFixture(*show, 3, 4);
    edit({3});
    tweaker->applyAdjustments({{CalibrationAdjustment::RedLevel, 90, 0, 0}});
    ASSERT_TRUE(panel->button(Action::DiscardAll)->isEnabled());
    EXPECT_TRUE(panel->button(Action::Discard)->isEnabled());

    KelTest::ScriptedPrompts prompts;
    // The answers are used in order: the first click is refused and must keep red at 90, the
    // second is confirmed and brings it back to 100.
    prompts.press(QMessageBox::No).press(QMessageBox::Yes);
    QTest::mouseClick(panel->button(Action::DiscardAll), Qt::LeftButton);
    EXPECT_EQ(tweaker->findFixtureTweaker(3, 0)->levels().red, 90);
    QTest::mouseClick(panel->button(Action::DiscardAll), Qt::LeftButton);
    EXPECT_EQ(tweaker->findFixtureTweaker(3, 0)->levels().red, 100);
    ASSERT_EQ(prompts.messages().size(), 2u);
    EXPECT_EQ(prompts.messages()[0].title, "Discard All Adjustments");
    EXPECT_EQ(prompts.messages()[0].defaultButton, QMessageBox::No);
    EXPECT_FALSE(panel->button(Action::DiscardAll)->isEnabled());
}

TEST_F(AdjusterPanel, ResetToFactoryCopiesForTheChosenPanels)
{
    addFixture(*show, 3, 4, kField, true);
    addFixture(*show, 5, 4, kField, true);
    edit({3});
    QWidget window;
    // The dialog is looked up among the window's children, so the panel is placed in a window
    // first.
    panel->setParent(&window);
    QTest::mouseClick(panel->button(Action::ResetToFactory), Qt::LeftButton);
    auto* dialog = window.findChild<CopyFactoryCalibrationDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // This mode takes the panels from the selection callback, which holds fixture 3 after edit().
    dialog->modes()->button(CopyFactoryCalibrationDialog::SelectedPanels)->click();
    dialog->accept();
    QCoreApplication::processEvents();
    EXPECT_TRUE(tweaker->findFixtureTweaker(3, 0)->moduleCalibration(0).unsaved);
    // No tweaker exists for fixture 5, so the copy did not even load it.
    EXPECT_EQ(tweaker->findFixtureTweaker(5, 0), nullptr) << "not selected, never touched";
    EXPECT_TRUE(panel->button(Action::StoreToFixtures)->isEnabled());
    // The window is a local object and would delete its children, while the panel also belongs to
    // a unique_ptr. Detaching it keeps it from being deleted twice.
    panel->setParent(nullptr);
}

TEST_F(AdjusterPanel, EverythingButHexadecimalDisplayIsOffDuringAFetch)
{
    FakeCalibrationDevice& device = addFixture(*show, 3, 4, kFactory, true);
    struct Seen
    {
        bool any = false;
        bool hex = false;
    } seen;
    // Runs in the middle of the fetch, the one moment when the controls should be off. It has to
    // be set before edit(), because the fetch happens inside that call.
    device.whileWaiting = [&](const FlashRequest&) {
        QWidgetList controls{panel->manualAdjustment(), factoryBox(), fieldBox()};
        for (int a = 0; a < 4; ++a)
            controls << panel->button(Action(a));
        for (QWidget* w : controls)
            seen.any = seen.any || w->isEnabled();
        // The results are combined with "or", so a control that is enabled during just one of
        // several waits is still caught.
        seen.any = seen.any || panel->engineeringAdjustment()->controlsEnabled();
        seen.hex = panel->engineeringAdjustment()->hexadecimalDisplay()->isEnabled();
    };
    edit({3});
    EXPECT_FALSE(seen.any);
    // The flag starts as false, so this also proves that the callback ran; without it the check
    // before would pass on an untouched value.
    EXPECT_TRUE(seen.hex);
    EXPECT_TRUE(panel->manualAdjustment()->isEnabled()) << "back once the fetch ended";
    EXPECT_TRUE(panel->button(Action::ResetToFactory)->isEnabled());
}
