/*
 * Drives the panel settings widget against an in-memory show and checks what reaches the stored
 * preset and the undo stack. Edits are made by setting sliders and combo items; a commit timer
 * then writes the pending value to capture preset 0, and a longer hold timer decides whether later
 * edits merge into the same undo step. The fixture fires both timers by hand, so no test waits for
 * real time. Assertions compare three places: the archive, the undo stack and the controls.
 * Changes written straight to the archive reach the controls through a call to refresh().
 */
#include "panel_settings_widget.h"

#include "kel_app/archive_commands/archive_commands.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "input/pylon_slider.h"

#include <QComboBox>
#include <QGridLayout>
#include <QCoreApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <functional>

namespace {

using ShowObjects::GlobalScreenProperties;

// Curves 1 "Curve B", 2 "Curve A" and 3 a second "Curve A"; the wall uses curve 1 at 80 %.
class PanelSettingsTest : public ::testing::Test
{
protected:
    // The order matters: types are registered before objects are built, and the show is committed
    // before the undo stack is set and the panel built. The panel therefore finds its curves and
    // values on construction, and the tests start with an empty stack.
    void SetUp() override
    {
        ShowObjects::registerShowTypes();
        Archive::resetDatabasesForTest();
        Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
        config.autoSaveInterval = Archive::AutoSaveDisabled;
        Archive::createDatabase(config, Archive::showArrayTable());
        Archive::ChangeContext context;
        auto info = std::make_unique<ShowObjects::ActivePresetInfo>();
        // Points at preset 0, the same one added below and read back by stored().
        info->setupPropsPresetId = 0;
        Archive::addObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ActivePresetInfoId,
                           Archive::ObjectPtr(std::move(info)));
        auto preset = std::make_unique<ShowObjects::CapturePreset>();
        // The fields are curve id, brightness in percent and colour temperature in kelvin.
        preset->setGlobalProperties(GlobalScreenProperties{1, 80, 6500});
        Archive::addObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        const char* names[] = {"Curve B", "Curve A", "Curve A"};
        for (uint32_t id = 1; id <= 3; ++id) {
            auto setting = std::make_unique<ShowObjects::GammaSetting>();
            setting->userName = QString::fromLatin1(names[id - 1]);
            Archive::addObject(ShowObjects::GAMMA_ARRAY_ID, id, Archive::ObjectPtr(std::move(setting)));
        }
        context.commit();
        ArchiveCommands::setUndoStack(&stack);
        panel = std::make_unique<PanelSettingsWidget>();
    }
    // The panel goes first because its destruction can still commit a pending edit, which needs
    // both the database and the undo stack. The stack is unhooked before it is cleared.
    void TearDown() override
    {
        panel.reset();
        ArchiveCommands::setUndoStack(nullptr);
        stack.clear();
        Archive::resetDatabasesForTest();
    }

    // Reads the archive rather than the controls, so a slider value still waiting for its commit
    // does not show here. Preset 0 must exist and have global properties, as SetUp() arranges.
    static GlobalScreenProperties stored()
    {
        const auto preset = Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
        return *preset->getGlobalProperties();
    }
    // Not to be used once a test has reset the panel.
    PanelSettingsInternalWidget& content() { return *panel->content(); }
    // The 100 ms commit timer runs out.
    void commitTick()
    {
        // With no edit pending this does nothing, so an extra tick is harmless. The timer is
        // stopped first so that it cannot fire a second time for the same edit.
        if (content().commitTimer()->isActive()) {
            content().commitTimer()->stop();
            // QTimer::timeout is a private signal and cannot be emitted from here; invoking it by
            // name runs the connected handlers at once.
            QMetaObject::invokeMethod(content().commitTimer(), "timeout");
        }
    }
    // Ends the merge period without the wait. Unlike commitTick() it does not look at whether the
    // timer is running.
    void holdRunsOut() { QMetaObject::invokeMethod(content().holdTimer(), "timeout"); }
    // A drag: each step moves the slider, every other step the commit timer runs out.
    void drag(PylonSlider* slider, std::initializer_list<int> values)
    {
        bool tick = false;
        for (int value : values) {
            slider->setValue(value);
            // The assignment is intended: tick flips on each step and its new value is tested, so
            // steps 1, 3, 5 commit. For {78, 75, 70, 66, 60} that is 78, 70 and 60; for {55, 50}
            // the value 50 is left to the final commitTick().
            if ((tick = !tick))
                commitTick();
        }
        commitTick();
    }

    // Declared before the panel so that it is destroyed after it.
    QUndoStack stack;
    std::unique_ptr<PanelSettingsWidget> panel;
};

TEST_F(PanelSettingsTest, ListsCurvesByNameOnceAndShowsTheStoredValues)
{
    // Items are sorted by name, so curve 2 comes before curve 1 although its id is higher.
    QComboBox* gamma = content().gammaCombo();
    ASSERT_EQ(gamma->count(), 2) << "two curves named alike are listed once";
    EXPECT_EQ(gamma->itemText(0), QStringLiteral("Curve A"));
    EXPECT_EQ(gamma->itemData(0).toUInt(), 2u) << "as the one with the lower id";
    EXPECT_EQ(gamma->currentText(), QStringLiteral("Curve B"));
    EXPECT_EQ(content().brightnessSpinBox()->value(), 80);
    EXPECT_EQ(content().colourTemperatureSpinBox()->value(), 6500);
}

TEST_F(PanelSettingsTest, ADragIsOneUndoStepAndAPauseStartsAnother)
{
    // Three commits, 78, 70 and 60, end up in a single step that goes back to 80.
    drag(content().brightnessSlider(), {78, 75, 70, 66, 60});
    EXPECT_EQ(stored().maxBrightness, 60);
    EXPECT_EQ(stack.count(), 1) << "one drag, one undo step";

    drag(content().brightnessSlider(), {55, 50});
    EXPECT_EQ(stack.count(), 1) << "a second drag within the hold merges";
    holdRunsOut();
    // The steps are now 80 to 50 and 50 to 40, which is why the first undo gives 50 and the second
    // 80.
    drag(content().brightnessSlider(), {45, 40});
    EXPECT_EQ(stack.count(), 2) << "after a pause of 5 s a new step";

    ArchiveCommands::undo();
    panel->refresh();
    EXPECT_EQ(stored().maxBrightness, 50);
    EXPECT_EQ(content().brightnessSpinBox()->value(), 50);
    // QUndoStack::count() includes undone steps, so it stays at 2 after the undo.
    EXPECT_EQ(stack.count(), 2) << "loading the undone value commits nothing";
    ArchiveCommands::undo();
    EXPECT_EQ(stored().maxBrightness, 80);
}

TEST_F(PanelSettingsTest, AnEditOfAnotherKindCommitsThePendingOneFirst)
{
    content().brightnessSlider()->setValue(70);
    content().colourTemperatureSlider()->setValue(5000);
    EXPECT_EQ(stored().maxBrightness, 70) << "committed before the colour temperature edit";
    commitTick();
    EXPECT_EQ(stored().colourTemp, 5000);
    EXPECT_EQ(stack.count(), 2);

    // Curve B at index 1 is current, so both selections are real changes: to curve 2, then back to
    // curve 1. No commitTick() is needed between them.
    content().gammaCombo()->setCurrentIndex(0);
    content().gammaCombo()->setCurrentIndex(1);
    EXPECT_EQ(stored().gammaCurve, 1);
    EXPECT_EQ(stack.count(), 4) << "each curve chosen is a step of its own, committed at once";
}

// A stored curve hidden by a duplicate name leaves no item current; a brightness change must
// keep that curve rather than switch the wall to curve 0.
TEST_F(PanelSettingsTest, BrightnessWithoutAListedCurveKeepsTheStoredCurve)
{
    {
        // Written through the archive, past the panel and the undo stack, so the panel has to be
        // refreshed by hand.
        Archive::ChangeContext context;
        const auto preset = Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
        static_cast<ShowObjects::CapturePreset&>(*preset).setGlobalProperties(GlobalScreenProperties{3, 80, 6500});
        context.commit();
    }
    panel->refresh();
    // Curve 3 shares its name with curve 2, which is the one listed. Without a current item the
    // combo's data is an invalid QVariant, which converts to 0.
    ASSERT_EQ(content().gammaCombo()->currentIndex(), -1);
    drag(content().brightnessSlider(), {60});
    EXPECT_EQ(stored().maxBrightness, 60);
    EXPECT_EQ(stored().gammaCurve, 3);
}

TEST_F(PanelSettingsTest, ANarrowerColourTemperatureRangeMovesAndCommitsTheValue)
{
    // The stored 6500 lies above the new maximum, so the value drops to 6000 and waits for the
    // commit timer like a user's edit.
    panel->setColourTemperatureRange(3000, 6000);
    EXPECT_EQ(content().colourTemperatureSpinBox()->value(), 6000);
    commitTick();
    EXPECT_EQ(stored().colourTemp, 6000) << "the move to the bound is an edit";

    // Lent to another page and given back: the controls return to their place in the grid.
    content().detachColourTemperatureControls();
    content().reattachColourTemperatureControls();
    // Slider and spin box belong in row 4, columns 0 and 1; reattaching must use the same cells.
    auto* grid = static_cast<QGridLayout*>(content().layout());
    EXPECT_EQ(grid->itemAtPosition(4, 0)->widget(), content().colourTemperatureSlider());
    EXPECT_EQ(grid->itemAtPosition(4, 1)->widget(), content().colourTemperatureSpinBox());
}

// A value the gate holds while preset 0 changes from elsewhere (a console's colour temperature
// or brightness, the genlock choice) lands as a step of its own; the other change stays.
TEST_F(PanelSettingsTest, AHeldValueLandsBeforeAChangeFromElsewhere)
{
    struct Case
    {
        const char* name;
        bool holdBrightness; // else the colour temperature
        std::function<void(ShowObjects::CapturePreset&)> change;
        // The held value and the outside change combined: 60 % held and 5000 K from the console
        // give {1, 60, 5000}.
        GlobalScreenProperties expected;
    };
    const auto consoleKelvin = [](ShowObjects::CapturePreset& p) {
        // Starts from the preset's current values and replaces one field, so the other two are
        // kept.
        GlobalScreenProperties g = *p.getGlobalProperties();
        g.colourTemp = 5000;
        p.setGlobalProperties(g);
    };
    const auto consoleBrightness = [](ShowObjects::CapturePreset& p) {
        GlobalScreenProperties g = *p.getGlobalProperties();
        g.maxBrightness = 30;
        p.setGlobalProperties(g);
    };
    const auto genlock = [](ShowObjects::CapturePreset& p) {
        // The preset may have no video properties yet; defaults are used then. The global
        // properties are not touched, so the colour temperature stays 6500.
        ShowObjects::VideoCaptureProperties v = p.getVideoProperties() ? *p.getVideoProperties()
                                                                       : ShowObjects::VideoCaptureProperties();
        v.genlock = {2, 0};
        p.setVideoProperties(v);
    };
    const Case cases[] = {
        {"brightness held, console colour temperature", true, consoleKelvin, {1, 60, 5000}},
        {"brightness held, genlock chosen", true, genlock, {1, 60, 6500}},
        {"colour temperature held, console brightness", false, consoleBrightness, {1, 30, 4000}},
    };
    for (const Case& c : cases) {
        {
            Archive::ChangeContext context;
            const auto preset = Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
            static_cast<ShowObjects::CapturePreset&>(*preset).setGlobalProperties(GlobalScreenProperties{1, 80, 6500});
            context.commit();
        }
        // Puts the controls back to 80 and 6500. The second case sets brightness to 60 just as the
        // first did, and without this the slider would already be there and no edit would start.
        panel->refresh();
        stack.clear();
        // Ends a hold left by the previous case, so this edit cannot count as its continuation.
        holdRunsOut();
        if (c.holdBrightness)
            content().brightnessSlider()->setValue(60);
        else
            content().colourTemperatureSlider()->setValue(4000);
        // The case only means something while the value is still uncommitted when the outside
        // change arrives.
        ASSERT_TRUE(content().commitTimer()->isActive()) << c.name;
        {
            Archive::ChangeContext context;
            const auto preset = Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
            c.change(static_cast<ShowObjects::CapturePreset&>(*preset));
            context.commit();
        }
        panel->refresh(); // as the program's transponder of preset 0 does
        EXPECT_EQ(stored(), c.expected) << c.name;
        // The one step is the held value; the outside change goes through its own ChangeContext
        // and adds none.
        EXPECT_EQ(stack.count(), 1) << c.name;
        EXPECT_EQ(content().brightnessSpinBox()->value(), c.expected.maxBrightness) << c.name;
        EXPECT_EQ(content().colourTemperatureSpinBox()->value(), c.expected.colourTemp) << c.name;
    }
}

TEST_F(PanelSettingsTest, DestroyingThePanelCommitsARecentEdit)
{
    content().colourTemperatureSlider()->setValue(4000);
    ASSERT_TRUE(content().commitTimer()->isActive());
    // No tick is given, so only the destructor can write the 4000. The archive is still there to
    // receive it, and the later reset in TearDown() finds an empty pointer.
    panel.reset();
    EXPECT_EQ(stored().colourTemp, 4000);
}

} // namespace
