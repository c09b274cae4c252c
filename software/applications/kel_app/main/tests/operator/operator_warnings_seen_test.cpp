// What the operator is told and shown when the program holds back: the "Screen locked" banner
// in its warning red, and a turn of the selection that the workspace cannot hold refused with a
// warning that says why, where the angle used to go back to what it was without a word.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/widgets/dialogs/password_dialog.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "kel_app/widgets/fixtures/fixture_transform_widget.h"
#include "kel_app/gui_common/widgets/password_edit.h"
#include "kel_selection_manager.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "support/scripted_prompts.h"

#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace Operator {
namespace WarningsSeen {

using DeviceCells::typeOver;

namespace {

using namespace ShowObjects;
using OperatorWarningsSeenTest = OperatorTest;

// Lock with a new passcode: the banner shows in red (the warning colour its palette gives),
// not in the white of the tool bar's buttons around it.
TEST_F(OperatorWarningsSeenTest, TheScreenLockedBannerIsRed)
{
    MainWindow *w = window();
    const auto locked = whenShown<PasswordDialog>([](PasswordDialog *dialog) {
        QTest::keyClicks(dialog->entry()->lineEdit(), QStringLiteral("1357"));
        dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_TRUE(trigger(findAction(w, QStringLiteral("Lock"))));
    ASSERT_TRUE(waitFor([&] { return *locked && w->isLocked(); })) << "the window did not lock";
    QLabel *banner = w->lockBannerLabel();
    ASSERT_TRUE(waitFor([banner] { return banner->isVisible() && !banner->text().isEmpty(); })) << "no banner";

    const QImage shot = banner->grab().toImage();
    int red = 0, light = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 90 && c.blue() < 110)
                ++red;
            else if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
                ++light;
        }
    }
    EXPECT_GT(red, 20) << "the banner \"" << qPrintable(banner->text()) << "\" has " << red << " red and " << light
                       << " white pixels";

    const auto unlocked = whenShown<PasswordDialog>([](PasswordDialog *dialog) {
        QTest::keyClicks(dialog->entry()->lineEdit(), QStringLiteral("1357"));
        dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    });
    QTest::keyClick(w, Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return *unlocked && !w->isLocked(); })) << "the window did not unlock";
}

int groupRotation(uint32_t group)
{
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    return preset && preset->hasGroupTransformation(group) ? preset->groupTransformation(group).rotation : 0;
}

// A group of the whole wall, or one fixture, moved to the workspace's top left corner with
// Fixture Properties and turned there to 45 degrees: its corners would lie outside the
// workspace. The turn is refused with a warning that names the angle, and nothing turns.
TEST_F(OperatorWarningsSeenTest, ATurnPastTheWorkspaceEdgeIsRefusedWithAWarning)
{
    const struct
    {
        const char *what;
        const char *title;
        bool group;
    } cases[] = {
        {"a group", "Rotate Group Error", true},
        {"a fixture", "Rotate Fixture Error", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(program().openFreshShow());
        Pylon::bitvector all(MAX_N_FIXTURE_OBJECTS);
        uint32_t first = NO_OBJECT_ID;
        for (auto it = Archive::iterate(FIXTURE_ARRAY_ID); it.next();) {
            all.set(uint64_t(it.current()->objectId()));
            if (first == NO_OBJECT_ID)
                first = uint32_t(it.current()->objectId());
        }
        KELSelectionManager *selection = KELSelectionManager::instance();
        uint32_t group = NO_OBJECT_ID;
        if (c.group) {
            selection->selectFixtures(all, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
            ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Group"))));
            const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, first);
            ASSERT_TRUE(fixture && fixture->groupId != NO_OBJECT_ID) << "the wall was not grouped";
            group = fixture->groupId;
            selection->selectGroup(group, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
        } else {
            selection->selectFixture(first, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
        }
        auto *properties = showSetupPanel<FixturePropertiesWidget>();
        ASSERT_TRUE(properties);
        FixtureTransformWidget *transform = properties->transform();
        ASSERT_TRUE(transform->isEnabled());
        typeOver(transform->xBox(), QStringLiteral("0"));
        typeOver(transform->yBox(), QStringLiteral("0"));

        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Ok);
        typeOver(transform->angleBox(), QStringLiteral("45"));
        settle(100);
        const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, first);
        EXPECT_EQ(c.group ? groupRotation(group) : int(int16_t(fixture->presetLayerRotation(0, 0))), 0)
            << "the selection turned";
        ASSERT_EQ(prompts.messages().size(), 1u) << "the refusal was not said";
        EXPECT_EQ(prompts.messages().front().title, QLatin1String(c.title));
        EXPECT_TRUE(prompts.messages().front().text.contains(QLatin1String("45"))) << qPrintable(prompts.messages().front().text);
    }
}

} // namespace
} // namespace WarningsSeen
} // namespace Operator
