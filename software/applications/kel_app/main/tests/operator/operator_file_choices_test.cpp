// A file the operator picks is read only where it is a file: a link to a FIFO, which would freeze
// the window in its open for good, or to a device such as /dev/zero, which never ends, is refused
// by name where the program imports a file the operator chose, and what stands there is left as
// it was.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/widgets/mvr/import_background_image_dialog.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"

#include "support/scripted_prompts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>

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

TEST_F(OperatorFileChoicesTest, AFifoOrADeviceTheOperatorPicksIsRefusedByNameAndNothingWaitsOnIt)
{
    const QString folder = QDir(program().showFolder()).filePath(QStringLiteral("choices"));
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

} // namespace
} // namespace Operator
