// A file the operator picks is read only where it is a file: a link to a FIFO, which would freeze
// the window in its open for good, or to a device such as /dev/zero, which never ends, is refused
// by name wherever the program reads a file the operator chose. A save or an export chosen onto
// a FIFO or a device, or a link to one, is refused the same way, never blocks, and leaves what
// stands there as it was.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/widgets/dialogs/device_and_firmware_library_dialog.h"
#include "kel_app/widgets/dialogs/file_tree_view.h"
#include "kel_app/widgets/mvr/import_background_image_dialog.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/mvr/mvr_export_wizard.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"
#include "pylon_widgets/labels/elided_label.h"
#include "prompt/prompt.h"
#include "support/scripted_prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Operator {
namespace {

using OperatorFileChoicesTest = OperatorTest;

// What the link the operator picks leads to.
enum class LeadsTo { Fifo, Device };

// The operator's action at one place, choosing `chosen` in its file dialog; the boxes that follow
// are answered by `prompts`.
using Action = std::function<void(KelTest::ScriptedPrompts &prompts, const QString &chosen)>;

void importBackgroundImage(KelTest::ScriptedPrompts &prompts, const QString &chosen)
{
    prompts.choose(chosen).press(QMessageBox::Ok);
    ASSERT_TRUE(pressHubCard(ImportExportDialog::ImportBackgroundImage));
    ImportBackgroundImageDialog *dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = shownTopLevel<ImportBackgroundImageDialog>()) != nullptr; }))
        << "the background image dialog did not open";
    click(dialog->chooseButton(), dialog->chooseButton()->rect().center());
    ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
    EXPECT_FALSE(dialog->hasImage()) << "an image was taken from what is no image file";
    dialog->reject();
    settle(50);
}

void importMvr(KelTest::ScriptedPrompts &prompts, const QString &chosen)
{
    prompts.choose(chosen).press(QMessageBox::Ok);
    ASSERT_TRUE(pressHubCard(ImportExportDialog::ImportMvr));
}

void onTheLightControlTab()
{
    ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("DMX & Motion Control"))));
    program().mainWindow()->remoteControlsPage()->tabBar()->setCurrentIndex(0);
}

void importControls(KelTest::ScriptedPrompts &prompts, const QString &chosen)
{
    ASSERT_NO_FATAL_FAILURE(onTheLightControlTab());
    prompts.choose(chosen).press(QMessageBox::Ok);
    ASSERT_TRUE(pressHubCard(ImportExportDialog::ImportControlConfiguration));
}

void exportControls(KelTest::ScriptedPrompts &prompts, const QString &chosen)
{
    ASSERT_NO_FATAL_FAILURE(onTheLightControlTab());
    prompts.choose(chosen).press(QMessageBox::Ok);
    ASSERT_TRUE(pressHubCard(ImportExportDialog::ExportControlConfiguration));
}

void exportMvr(KelTest::ScriptedPrompts &prompts, const QString &chosen)
{
    prompts.choose(chosen).press(QMessageBox::Ok);
    ModalScript script;
    script.when<ImportExportDialog>([](ImportExportDialog *hub) { hub->card(ImportExportDialog::ExportMvr)->click(); })
        .when<MvrExportWizard>([](MvrExportWizard *wizard) {
            wizard->next();
            wizard->button(QWizard::FinishButton)->click();
            // A refused place keeps the wizard open with its choices, for another name.
            if (wizard->isVisible())
                wizard->reject();
        });
    ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Import & Export"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); }));
}

// Showfiles, its button `operation`; the dialog that comes back after a refused choice is closed.
Action showfiles(int operation)
{
    return [operation](KelTest::ScriptedPrompts &prompts, const QString &chosen) {
        prompts.choose(chosen).press(QMessageBox::Ok);
        bool pressed = false;
        QTimer operator_;
        operator_.setInterval(10);
        QObject::connect(&operator_, &QTimer::timeout, [&pressed, operation] {
            auto *dialog = qobject_cast<FileOperationsDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            if (pressed)
                dialog->reject();
            else
                dialog->operationButton(FileOperationsDialog::ResultCode(operation))->click();
            pressed = true;
        });
        operator_.start();
        ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Showfiles"))));
        EXPECT_TRUE(pressed) << "the Showfiles dialog did not open";
    };
}

// Device & Firmware Library, the chosen file dropped on the user library as from a file manager;
// nothing of that name arrives there.
void dropOnTheUserLibrary(KelTest::ScriptedPrompts &prompts, const QString &chosen)
{
    prompts.press(QMessageBox::Ok);
    const QString inLibrary = QDir(AppPaths::userLibraryFolder()).filePath(QFileInfo(chosen).fileName());
    ModalScript script;
    script.when<DeviceAndFirmwareLibraryDialog>([&chosen](DeviceAndFirmwareLibraryDialog *dialog) {
        dropOnUserLibrary(dialog, chosen);
        dialog->reject();
    });
    ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Device & Firmware Library"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); }));
    settle(50);
    EXPECT_FALSE(QFileInfo::exists(inLibrary) || QFileInfo(inLibrary).isSymLink())
        << qPrintable(inLibrary) << " was placed in the library";
}

// A light control on the show's first fixture: the exports have something to write.
void addLightControl()
{
    using namespace ShowObjects;
    Archive::ArrayIterator<Fixture> fixtures(Archive::iterate(FIXTURE_ARRAY_ID));
    ASSERT_TRUE(fixtures.next()) << "the show has no fixture";
    Archive::ChangeContext context;
    Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1,
                       Archive::ObjectPtr(std::make_unique<ColourControl>(
                           int32_t(Control::ArtNet), 4, 17, FIXTURE_ARRAY_ID, fixtures.current()->objectId(),
                           Control::Colour::Rgb, 0, 0, 0, false)));
    context.commit();
}

TEST_F(OperatorFileChoicesTest, AFifoOrADeviceTheOperatorPicksIsRefusedByNameAndNothingWaitsOnIt)
{
    ASSERT_TRUE(program().openFreshShow());
    ASSERT_NO_FATAL_FAILURE(addLightControl());
    const QString folder = QDir(program().showFolder()).filePath(QStringLiteral("choices"));
    // Left by an earlier run of the case.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray fifo = QFile::encodeName(QDir(folder).filePath(QStringLiteral("fifo")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0666), 0) << std::strerror(errno);
    // Writes go at a device node of the case's own: were one let through, it is no device of the
    // machine that is replaced.
    const QByteArray device = QFile::encodeName(QDir(folder).filePath(QStringLiteral("zero")));
    const bool ownDevice = ::mknod(device.constData(), S_IFCHR | 0666, makedev(1, 5)) == 0;

    const struct
    {
        const char *what;
        Action act;
        const char *suffix; // the link's, as the place's dialog lists its files
        bool writes;
    } cases[] = {
        {"Import Background Image", importBackgroundImage, "png", false},
        {"Import MVR", importMvr, "mvr", false},
        {"Import Control Configuration", importControls, "csv", false},
        {"Device & Firmware Library, a GDTF file dropped", dropOnTheUserLibrary, "gdtf", false},
        {"Device & Firmware Library, a firmware bundle dropped", dropOnTheUserLibrary, "t6fw", false},
        {"Showfiles, Open", showfiles(FileOperationsDialog::Open), "t6show", false},
        {"Showfiles, Save As", showfiles(FileOperationsDialog::SaveAs), "t6show", true},
        {"Showfiles, Save Backup", showfiles(FileOperationsDialog::SaveBackup), "t6show", true},
        {"Export Control Configuration", exportControls, "csv", true},
        {"Export MVR", exportMvr, "mvr", true},
    };
    int number = 0;
    for (const auto &c : cases) {
        for (const LeadsTo leadsTo : {LeadsTo::Fifo, LeadsTo::Device}) {
            const bool toFifo = leadsTo == LeadsTo::Fifo;
            SCOPED_TRACE(std::string(c.what) + (toFifo ? ", a link to a FIFO" : ", a link to a device"));
            if (!toFifo && c.writes && !ownDevice) {
                ADD_FAILURE() << "no device node could be made for the case (needs root)";
                continue;
            }
            const QByteArray target = toFifo ? fifo : c.writes ? device : QByteArray("/dev/zero");
            const QString link = QDir(folder).filePath(QStringLiteral("choice%1.%2").arg(++number).arg(QLatin1String(c.suffix)));
            ASSERT_TRUE(QFile::link(QFile::decodeName(target), link));
            const QString open = program().application()->showPath();

            const FifoWatchdog watchdog(fifo);
            KelTest::ScriptedPrompts prompts;
            QElapsedTimer took;
            took.start();
            ASSERT_NO_FATAL_FAILURE(c.act(prompts, link));
            ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
            settle(100);
            EXPECT_FALSE(watchdog.fired()) << "the window waited on the FIFO";
            EXPECT_LT(took.elapsed(), KelTest::kHangDeadlineMs);

            QStringList said;
            for (const Pylon::MessagePrompt &message : prompts.messages())
                said << message.text + QLatin1Char(' ') + message.informativeText;
            ASSERT_EQ(said.size(), 1) << qPrintable(said.join(QStringLiteral(" | ")));
            EXPECT_TRUE(said[0].contains(toFifo ? QStringLiteral("a FIFO") : QStringLiteral("a device")))
                << qPrintable(said[0]);
            EXPECT_TRUE(said[0].contains(QFileInfo(link).fileName())) << qPrintable(said[0]);
            expectShowKept(open);
            // Still the link, to what it led to.
            EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(QFile::decodeName(target)).absoluteFilePath());
            struct stat status {};
            ASSERT_EQ(::stat(target.constData(), &status), 0);
            EXPECT_TRUE(toFifo ? S_ISFIFO(status.st_mode) : S_ISCHR(status.st_mode));
        }
    }
    ::unlink(device.constData());
}

// Choose Image with a good picture, then with a file named ".png" that holds no image: once, the
// second cleared the first without a word and OK removed the background. It is refused by name,
// the good picture stays chosen and shown, and OK keeps it in the show.
TEST_F(OperatorFileChoicesTest, AFileThatIsNoImageIsRefusedByNameAndTheChosenImageStays)
{
    ASSERT_TRUE(program().openFreshShow());
    const QDir folder(program().showFolder());
    const QString good = folder.filePath(QStringLiteral("good.png"));
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(good, "PNG"));
    const QString junk = folder.filePath(QStringLiteral("junk.png"));
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray noise(5000, Qt::Uninitialized);
        uint32_t state = 12345;
        for (char &byte : noise) {
            state = state * 1103515245u + 12345u;
            byte = char(state >> 24);
        }
        ASSERT_EQ(file.write(noise), noise.size());
    }
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = goodFile.readAll();

    KelTest::ScriptedPrompts prompts;
    prompts.choose(good).choose(junk).press(QMessageBox::Ok);
    ASSERT_TRUE(pressHubCard(ImportExportDialog::ImportBackgroundImage));
    ImportBackgroundImageDialog *dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = shownTopLevel<ImportBackgroundImageDialog>()) != nullptr; }));
    ElidedLabel *current = nullptr;
    for (ElidedLabel *label : dialog->findChildren<ElidedLabel *>())
        current = label;
    ASSERT_NE(current, nullptr);
    click(dialog->chooseButton(), dialog->chooseButton()->rect().center());
    ASSERT_TRUE(waitFor([&] { return current->text() == QStringLiteral("good"); })) << qPrintable(current->text());
    click(dialog->chooseButton(), dialog->chooseButton()->rect().center());
    ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
    settle(50);

    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_TRUE(prompts.messages()[0].text.contains(QStringLiteral("\"%1\" cannot be used as the background image. "
                                                                    "It is not an image that can be read.")
                                                         .arg(junk)))
        << qPrintable(prompts.messages()[0].text);
    EXPECT_EQ(current->text(), QStringLiteral("good"));
    EXPECT_TRUE(dialog->clearButton()->isEnabled());
    EXPECT_EQ(dialog->imageData(), goodBytes);

    dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    ASSERT_TRUE(waitFor([&] { return shownTopLevel<ImportBackgroundImageDialog>() == nullptr; }));
    const auto properties = Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                               ShowObjects::ProjectPropertiesId);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->backgroundImageName, QStringLiteral("good"));
    EXPECT_EQ(properties->backgroundImage, goodBytes);
}

// Showfiles, Save As and Save Backup through the program's real file dialog, the name of a link
// to a FIFO or to a device typed and Enter: the box that refuses it names what stands there, the
// dialog stays open for another name, and nothing waits on the FIFO.
TEST_F(OperatorFileChoicesTest, ASaveOntoALinkToAFifoOrADeviceIsRefusedInTheRealDialog)
{
    const QString folder = QDir(program().showFolder()).filePath(QStringLiteral("real dialog"));
    // Left by an earlier run of the case.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray fifo = QFile::encodeName(QDir(folder).filePath(QStringLiteral("fifo")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0666), 0) << std::strerror(errno);
    const QByteArray device = QFile::encodeName(QDir(folder).filePath(QStringLiteral("zero")));
    if (::mknod(device.constData(), S_IFCHR | 0666, makedev(1, 5)) != 0)
        GTEST_SKIP() << "no device node could be made for the case (needs root): " << std::strerror(errno);
    const auto removeDevice = qScopeGuard([&device] { ::unlink(device.constData()); });

    int number = 0;
    for (const FileOperationsDialog::ResultCode operation : {FileOperationsDialog::SaveAs, FileOperationsDialog::SaveBackup}) {
        for (const QByteArray &target : {fifo, device}) {
            const bool toFifo = target == fifo;
            SCOPED_TRACE(std::string(operation == FileOperationsDialog::SaveAs ? "Save As" : "Save Backup")
                         + (toFifo ? ", a link to a FIFO" : ", a link to a device"));
            const QString link = QDir(folder).filePath(QStringLiteral("saved%1.t6show").arg(++number));
            ASSERT_TRUE(QFile::link(QFile::decodeName(target), link));
            const QString open = program().application()->showPath();

            const FifoWatchdog watchdog(fifo);
            QElapsedTimer took;
            took.start();
            Pylon::QtPromptHandler real;
            const Pylon::Prompt::ScopedHandler dialogs(&real);
            QStringList said;
            bool openAfterRefusal = false;
            ModalScript script;
            script.when<QFileDialog>([&](QFileDialog *dialog) {
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                ASSERT_TRUE(name);
                QTimer boxes;
                QObject::connect(&boxes, &QTimer::timeout, [&said] {
                    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                        said << box->text() + QLatin1Char(' ') + box->informativeText();
                        // The stock "replace it?" question, should it come first: Yes.
                        QAbstractButton *yes = box->button(QMessageBox::Yes);
                        (yes ? yes : box->button(QMessageBox::Ok))->click();
                    }
                });
                boxes.start(10);
                name->selectAll();
                QTest::keyClicks(name, link);
                // A second Enter where the first only took the completer's suggestion.
                for (int enter = 0; enter < 2 && dialog->isVisible() && said.isEmpty(); ++enter) {
                    QTest::keyClick(name, Qt::Key_Return);
                    settle(100);
                }
                openAfterRefusal = dialog->isVisible();
                if (dialog->isVisible())
                    dialog->reject();
            });
            // The cancelled file dialog brings the Showfiles dialog back: closed.
            QTimer closeAgain;
            QObject::connect(&closeAgain, &QTimer::timeout, [&script] {
                auto *again = qobject_cast<FileOperationsDialog *>(QApplication::activeModalWidget());
                if (again && again->isVisible() && script.done())
                    again->reject();
            });
            closeAgain.start(10);
            ASSERT_TRUE(showfilesOperation(operation));
            ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the file dialog did not show";
            settle(100);
            EXPECT_FALSE(watchdog.fired()) << "the window waited on the FIFO";
            EXPECT_LT(took.elapsed(), KelTest::kHangDeadlineMs);

            ASSERT_EQ(said.size(), 1) << qPrintable(said.join(QStringLiteral(" | ")));
            EXPECT_TRUE(said[0].contains(toFifo ? QStringLiteral("a FIFO") : QStringLiteral("a device")))
                << qPrintable(said[0]);
            EXPECT_TRUE(said[0].contains(QFileInfo(link).fileName())) << qPrintable(said[0]);
            EXPECT_TRUE(openAfterRefusal) << "the file dialog closed on the refusal";
            expectShowKept(open);
            EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(QFile::decodeName(target)).absoluteFilePath());
            struct stat status {};
            ASSERT_EQ(::stat(target.constData(), &status), 0);
            EXPECT_TRUE(toFifo ? S_ISFIFO(status.st_mode) : S_ISCHR(status.st_mode));
        }
    }
}

} // namespace
} // namespace Operator
