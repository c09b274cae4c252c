// What the operator is told and shown when the program holds back: the "Screen locked" banner
// in its warning red.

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

} // namespace
} // namespace WarningsSeen
} // namespace Operator
