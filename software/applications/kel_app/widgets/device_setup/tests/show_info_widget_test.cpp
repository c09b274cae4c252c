/*
 * Checks the texts of ShowInfoWidget against show settings, the number of ports and the contents
 * of the archive. Each test starts from a fresh in-memory style of show setup made in SetUp,
 * changes the global state and then reads the widget's labels. That state lives in singletons and
 * static setters, so TearDown has to put it back before the next test runs.
 */
#include "show_info_widget.h"

#include "kel_app/main/services/preference_types.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_values.h"
#include "network_comms/controller/association_controller.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "sections/small_widgets.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

class ShowInfoWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Archive::resetDatabasesForTest();
        Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
        // With autosave disabled, the database is not saved on a timer while a test runs.
        config.autoSaveInterval = Archive::AutoSaveDisabled;
        Archive::createDatabase(config, Archive::showArrayTable());
        // The canvas of 1920 x 1080 at a pitch of 2.5 mm is the basis for the areas expected
        // below: 4800 mm by 2700 mm.
        ShowValues::setCurrentCanvasSize(QSize(1920, 1080));
        ShowValues::setCurrentPixelPitch(2.5);
        ShowValues::setCurrentInterpolationMode(0);
    }
    void TearDown() override
    {
        AssociationController::destroyInstance();
        // The preferences manager outlives the test, so a unit left by one case would carry over
        // into the next test.
        PreferencesManager::instance()->setValue(PreferencesManager::PlanPositionUnits, uint(Pixels));
        ShowValues::reset();
        Archive::resetDatabasesForTest();
    }
};

TEST_F(ShowInfoWidgetTest, WorkspaceAreaFollowsUnitsAndScaleMode)
{
    struct Case
    {
        const char* name;
        int scaleMode;
        unsigned units;
        QString pitch;
        QString area;
        int toolTipLines;
    };
    // 4800 mm is 188.98 inches, or 15 feet and 8.98 inches, and the expected text is 15'8", so the
    // fraction is dropped and not rounded. Likewise 2700 mm is 106.3 inches, which gives 8'10".
    const Case cases[] = {
        {"pixels", 0, Pixels, "2.50mm", "1920 x 1080px", 5},
        {"millimetres show metres", 0, Millimeters, "2.50mm", "4.8 x 2.7m", 5},
        {"metres", 2, Meters, "Free Scale", "4.8 x 2.7m", 4},
        {"inches show feet and inches", 0, Inches, "2.50mm", "15'8\" x 8'10\"", 5},
        {"feet", 0, Feet, "2.50mm", "15'8\" x 8'10\"", 5},
        {"units outside the enum show metres", 0, 9, "2.50mm", "4.8 x 2.7m", 5},
        {"a one-to-one show reads pixels", 1, Meters, "1:1", "1920 x 1080px", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowValues::setCurrentInterpolationMode(uint8_t(c.scaleMode));
        PreferencesManager::instance()->setValue(PreferencesManager::PlanPositionUnits, c.units);
        // Built after the mode and units are set, so each case checks the texts a new widget
        // starts with, without relying on change signals.
        ShowInfoWidget widget;
        EXPECT_EQ(widget.pixelPitchValue()->text(), c.pitch);
        EXPECT_EQ(widget.workspaceAreaValue()->text(), c.area);
        const QStringList toolTip = widget.workspaceAreaValue()->toolTip().split(QLatin1Char('\n'));
        EXPECT_EQ(toolTip.size(), c.toolTipLines) << qPrintable(widget.workspaceAreaValue()->toolTip());
        EXPECT_EQ(toolTip.front(), QStringLiteral("Workspace Area:"));
    }
}

TEST_F(ShowInfoWidgetTest, CountsFollowTheShowAndThePorts)
{
    AssociationController::createInstance(4, 520000, 2000);
    ShowInfoWidget widget;
    EXPECT_EQ(widget.usedFixturesValue()->text(), QStringLiteral("0"));
    // An assertion rather than an expectation, because at(3) below needs four labels to exist.
    ASSERT_EQ(widget.activePixelsValues().size(), 4);
    EXPECT_EQ(widget.activePixelsValues().at(0)->text(), QStringLiteral("1: 0"));
    EXPECT_EQ(widget.activePixelsValues().at(3)->text(), QStringLiteral("4: 0"));

    Archive::ChangeContext context;
    Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, -1, Archive::ObjectPtr(std::make_unique<ShowObjects::Fixture>()));
    context.commit();
    // Lets queued events run after the commit, so that an update delivered through the event loop
    // has reached the label before it is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(widget.usedFixturesValue()->text(), QStringLiteral("1")) << "an added fixture shows at once";
    // Compared with the program's running total, so the test does not depend on how many pixels a
    // default fixture has.
    EXPECT_EQ(widget.mappedPixelsValue()->text(), QString::number(ShowObjects::totalPixelCount().load()));
}

TEST_F(ShowInfoWidgetTest, OnePortShowsABareNumberAndAPreferenceChangeRewrites)
{
    // No association controller is created here, and the expected result is a single label without
    // the "1: " prefix used for several ports.
    ShowInfoWidget widget;
    ASSERT_EQ(widget.activePixelsValues().size(), 1);
    EXPECT_EQ(widget.activePixelsValues().front()->text(), QStringLiteral("0"));
    ShowValues::setCurrentPixelPitch(5.21);
    // The test makes this connection itself, so the preference change below leads to
    // updatePixelPitchText, which has to pick up the pitch of 5.21 set after the widget was built.
    QObject::connect(PreferencesManager::instance(), &PreferencesManager::preferenceValueChanged, &widget,
                     &ShowInfoWidget::updatePixelPitchText);
    PreferencesManager::instance()->setValue(PreferencesManager::PlanPositionUnits, uint(Pixels) + 1);
    EXPECT_EQ(widget.pixelPitchValue()->text(), QStringLiteral("5.21mm"));
}

} // namespace
