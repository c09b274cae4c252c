// The Import & Export hub as the running program opens it, and the GDTF services start-up
// gives the program.

#include "main_window_fixture.h"

#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/widgets/mvr/import_background_image_dialog.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"

#include "tessella_style/widgets/card_button.h"

#include <QTimer>

namespace {

using namespace MainWindowTesting;

template <class T, class F>
void whenShown(F act)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<T *>(w); dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(dialog);
                return;
            }
    });
    timer->start(10);
}

TEST_F(MainWindowEditTest, TheHubStartsTheChosenExchange)
{
    KelApplication *app = KelApplication::instance();
    ASSERT_TRUE(app->gdtfLibrary());
    ASSERT_TRUE(app->gdtfSpecResolver());
    addFixture(1);
    QAction *hubAction = window()->action(QStringLiteral("Import & Export"));
    ASSERT_TRUE(hubAction && hubAction->isEnabled());

    bool hubSeen = false;
    whenShown<ImportExportDialog>([&hubSeen](ImportExportDialog *hub) {
        hubSeen = true;
        EXPECT_TRUE(hub->card(ImportExportDialog::ImportMvr)->isEnabled());
        EXPECT_TRUE(hub->card(ImportExportDialog::ExportMvr)->isEnabled());
        // Exchanges the program has no handler for yet stay off.
        EXPECT_FALSE(hub->card(ImportExportDialog::ExportControlConfiguration)->isEnabled());
        QTest::mousePress(hub->card(ImportExportDialog::ImportBackgroundImage), Qt::LeftButton);
    });
    hubAction->trigger();
    EXPECT_TRUE(hubSeen);
    // The background dialog opens without blocking once the hub has closed.
    ImportBackgroundImageDialog *dialog = window()->findChild<ImportBackgroundImageDialog *>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    dialog->reject();
    QTest::qWait(10);
    EXPECT_EQ(stack.count(), 0); // no picture: the display mode stays
}

} // namespace
