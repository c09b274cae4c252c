// The Import & Export hub as the running program opens it, and the GDTF services start-up
// gives the program.

#include "main_window_fixture.h"

#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/widgets/mvr/import_background_image_dialog.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/mvr/mvr_import_wizard.h"
#include "kel_app/appengine/video_input/mapping_mask_property_model.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/video_input_services.h"
#include "kel_app/widgets/dialogs/export_mapping_mask_dialog.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"

#include "show_objects/objects/controls/global_control.h"

#include "tessella_style/widgets/card_button.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTabBar>
#include <QTemporaryDir>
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
        EXPECT_TRUE(hub->card(ImportExportDialog::ExportMappingMask)->isEnabled());
        EXPECT_TRUE(hub->card(ImportExportDialog::ImportControlConfiguration)->isEnabled());
        // Nothing to export while the show has no light or motion control.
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

// Opens the hub through the window's action and presses one card; false when the card was off.
bool pressCard(ImportExportDialog::Action action)
{
    bool pressed = false;
    whenShown<ImportExportDialog>([action, &pressed](ImportExportDialog *hub) {
        QAbstractButton *card = hub->card(action);
        if (!card->isEnabled()) {
            hub->reject();
            return;
        }
        pressed = true;
        QTest::mousePress(card, Qt::LeftButton);
    });
    window()->action(QStringLiteral("Import & Export"))->trigger();
    return pressed;
}

TEST_F(MainWindowEditTest, TheHubOpensTheMappingMaskExport)
{
    EXPECT_FALSE(pressCard(ImportExportDialog::ExportMappingMask)) << "no fixture to mask";
    addFixture(1);
    ASSERT_TRUE(pressCard(ImportExportDialog::ExportMappingMask));
    // It opens without blocking, on the application's mask settings, and goes when closed.
    QPointer<ExportMappingMaskDialog> dialog = window()->findChild<ExportMappingMaskDialog *>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->exportWidget()->model(),
              static_cast<AbstractPropertyModel *>(KelApplication::instance()->videoInputServices()->mappingMaskModel()));
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(stack.count(), 0);
}

// The Remote Controls page's current tab picks the light or the motion configuration.
TEST_F(MainWindowEditTest, TheHubExchangesTheControlConfigurationOfTheCurrentTab)
{
    RemoteControl::RemoteControlsPage *page = window()->remoteControlsPage();
    ASSERT_TRUE(page);
    page->tabBar()->setCurrentIndex(0);
    ASSERT_EQ(page->currentControlType(), 0);
    EXPECT_FALSE(pressCard(ImportExportDialog::ExportControlConfiguration)) << "no control to export";

    QTemporaryDir dir;
    const QString imported = dir.filePath("rig.csv");
    {
        QFile file(imported);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // On the show's own control input: an import does not move that input.
        file.write("Name,Mode,Universe,Address,Pixel Flip\nT6 System Controller,Global Control,sACN 1,100\n");
    }
    prompts->choose(imported);
    ASSERT_TRUE(pressCard(ImportExportDialog::ImportControlConfiguration));
    ASSERT_EQ(prompts->files().size(), 1u);
    EXPECT_EQ(prompts->files().back().caption, "Import Control Configuration");
    EXPECT_EQ(prompts->files().back().directory, AppPaths::documentsFolder());
    EXPECT_TRUE(prompts->messages().empty());
    using namespace ShowObjects;
    EXPECT_EQ(committed<GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId)->startAddress, 100);
    EXPECT_EQ(stack.count(), 1);

    // The global control alone makes the light configuration worth exporting.
    const QString exported = dir.filePath("out.csv");
    prompts->choose(exported);
    ASSERT_TRUE(pressCard(ImportExportDialog::ExportControlConfiguration));
    ASSERT_EQ(prompts->files().size(), 2u);
    EXPECT_EQ(prompts->files().back().caption, "Export Control Configuration");
    EXPECT_TRUE(prompts->files().back().directory.endsWith(" Colour Controls.csv"))
        << prompts->files().back().directory.toStdString();
    QFile written(exported);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().split('\n').mid(0, 2),
              QList<QByteArray>({"Name,Mode,Universe,Address,Pixel Flip",
                                 "T6 System Controller,Global Control,sACN 1,100"}));

    // On the motion tab the same card proposes the motion configuration; cancelling writes nothing.
    page->tabBar()->setCurrentIndex(1);
    prompts->choose(QStringList());
    ASSERT_TRUE(pressCard(ImportExportDialog::ExportControlConfiguration));
    ASSERT_EQ(prompts->files().size(), 3u);
    EXPECT_TRUE(prompts->files().back().directory.endsWith(" Motion Controls.csv"))
        << prompts->files().back().directory.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    page->tabBar()->setCurrentIndex(0);
}

// A file of random bytes is no MVR file: the import stops with the reader's error before its
// wizard, which would offer to remove every fixture of the show.
TEST_F(MainWindowEditTest, AnUnreadableMvrFileIsRefusedWithTheReadersError)
{
    addFixture(1);
    addFixture(2);
    QTemporaryDir dir;
    const QString path = dir.filePath("stage.mvr");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QRandomGenerator random(48);
        QByteArray bytes(4096, '\0');
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        file.write(bytes);
    }
    bool wizardOpened = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&wizardOpened] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *wizard = qobject_cast<MvrImportWizard *>(w); wizard && wizard->isVisible()) {
                wizardOpened = true;
                wizard->reject();
            }
    });
    watch.start(10);
    prompts->choose(path);
    prompts->press(QMessageBox::Ok);
    ASSERT_TRUE(pressCard(ImportExportDialog::ImportMvr));
    EXPECT_FALSE(wizardOpened);
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->messages()[0].title, "MVR Import");
    EXPECT_EQ(prompts->messages()[0].text, "Failed to import MVR File:\nFailed to open mvr file for reading");
    EXPECT_EQ(stack.count(), 0);
}

} // namespace
