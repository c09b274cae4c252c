// An opening refused for what can be told without loading (another copy holds the show, the
// path is no file or folder, nothing is there, it is no show) leaves the open show as the
// operator had it: its undo history, its selection and its page; one that only loading finds
// opens the show again, and a hot wall stays throttled through both. Save As through the real
// file dialog proposes the open show's own place and saves it there, a show kept as a folder
// too.

#include "composed_program.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "kel_app/widgets/thermal/thermal_throttling_page.h"
#include "appengine/thermal/show/thermal_show_follower.h"

#include "kel_selection_manager.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "support/scripted_prompts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QAction>
#include <QToolBar>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace Operator {
namespace RefusedOpening {
namespace {

using OperatorRefusedOpeningTest = OperatorTest;

std::vector<uint64_t> idsOf(const Pylon::bitvector &set)
{
    return std::vector<uint64_t>(set.begin(), set.end());
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A show file whose header is whole and whose objects are cut off: only loading finds it.
void writeShowCutShort(const QString &path)
{
    QString error;
    const QString written = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(QFile::rename(written, path));
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() / 2));
}

// Something at `path` where Showfiles, Open refuses to go; `held` keeps the other copy alive.
struct RefusedKind
{
    const char *what;
    std::function<void(const QString &path, AnotherCopy &held)> make;
    const char *said;
};

const RefusedKind kRefusedBeforeLoading[] = {
    {"a show another copy holds",
     [](const QString &path, AnotherCopy &held) {
         QString error;
         const QString written = program().writeShow(WallShow(), &error);
         ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
         ASSERT_TRUE(QFile::rename(written, path));
         ASSERT_TRUE(held.open(path));
     },
     "open in another copy of the program"},
    {"a pipe named like a show",
     [](const QString &path, AnotherCopy &) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
     "cannot be opened: It is a FIFO, not a file"},
    {"a show that is not there", [](const QString &, AnotherCopy &) {}, "There is no file or folder of that name"},
    {"a text file named like a show",
     [](const QString &path, AnotherCopy &) { writeFile(path, "the running order, not a show\n"); },
     "not in valid format"},
};

// The open show has an undoable change, two fixtures selected and the Thermal Throttling page
// in front; Showfiles, Open of each kind is refused, with the reason, and all three are as they
// were: the page is the same page, and Undo still takes the change back.
TEST_F(OperatorRefusedOpeningTest, ARefusalBeforeLoadingKeepsTheHistorySelectionAndPage)
{
    int number = 0;
    for (const RefusedKind &kind : kRefusedBeforeLoading) {
        SCOPED_TRACE(kind.what);
        const QString path = QDir(program().showFolder()).filePath(QStringLiteral("refused%1.t6show").arg(++number));
        AnotherCopy held;
        ASSERT_NO_FATAL_FAILURE(kind.make(path, held));
        const QString open = program().application()->showPath();
        const uint32_t groups = groupCount();
        ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Setup)));
        KELSelectionManager::instance()->selectFixtures(selectionOfFixtureNumbers({1, 2, 3, 4}), KELSelectionManager::ClearFirst
                                                                                   | KELSelectionManager::Select);
        ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Group"))));
        ASSERT_TRUE(waitFor([groups] { return groupCount() == groups + 1; })) << "the panels are grouped";
        // The new group is selected once it is drawn; then two fixtures outside it.
        settle(200);
        const Pylon::bitvector selected = selectionOfFixtureNumbers({6, 7});
        KELSelectionManager::instance()->selectFixtures(selected, KELSelectionManager::ClearFirst
                                                                      | KELSelectionManager::Select);
        settle(100);
        ASSERT_EQ(idsOf(KELSelectionManager::instance()->selectedFixtures()), idsOf(selected));
        ASSERT_TRUE(trigger(window()->viewAction(MainWindow::ThermalThrottling)));
        QWidget *page = window()->page(MainWindow::ThermalPage);
        ASSERT_TRUE(page);

        KelTest::ScriptedPrompts prompts;
        prompts.choose(path).press(QMessageBox::Ok);
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Open));
        ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
        settle(100);
        ASSERT_EQ(prompts.messages().size(), 1u);
        const QString said = prompts.messages()[0].text;
        EXPECT_TRUE(said.startsWith(QStringLiteral("Failed to load show ") + path)) << qPrintable(said);
        EXPECT_TRUE(said.contains(QLatin1String(kind.said))) << qPrintable(said);
        EXPECT_EQ(program().application()->showPath(), open);
        EXPECT_EQ(window()->currentView(), MainWindow::ThermalThrottling);
        EXPECT_EQ(window()->page(MainWindow::ThermalPage), page) << "the pages were built again";
        EXPECT_EQ(idsOf(KELSelectionManager::instance()->selectedFixtures()), idsOf(selected));
        ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Setup)));
        // The tool bar's Undo, as the operator clicks it.
        QAction *undo = nullptr;
        for (QAction *action : window()->mainToolBar()->actions()) {
            if (action->shortcut() == QKeySequence(QStringLiteral("Ctrl+Z")))
                undo = action;
        }
        ASSERT_TRUE(undo);
        EXPECT_TRUE(trigger(undo)) << "Undo is disabled";
        EXPECT_TRUE(waitFor([groups] { return groupCount() == groups; })) << "Undo no longer takes the group back";
    }
}

// The wall's devices emulated hot: throttled globally until they receive black. Showfiles, Open
// of a file that is no show (refused before anything closes) and of a show cut short (found
// only by loading, so that the show open before is opened again): the devices never receive
// more than black, before the show is open again or after its devices report again.
TEST_F(OperatorRefusedOpeningTest, ARefusedOpeningKeepsTheWallThrottled)
{
    OPERATOR_REQUIRE_NETWORK();
    QTemporaryDir dumps;
    const QString dump = dumps.filePath(QStringLiteral("pixels.txt"));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(), dump)) << qPrintable(devices.error());
    const char *unit = "02:00:00:00:0a:01";
    constexpr int kDevices = 4;
    // The brightest each device of the unit received in a fresh stretch of pixel data (the sum
    // of its three scales); false when not every device had some.
    const auto brightest = [&](std::map<int, int> *highest) {
        highest->clear();
        if (!devices.command(QStringLiteral("pixel-dump on %1").arg(QLatin1String(unit))))
            return false;
        static const QRegularExpression entry(QStringLiteral("range=(\\d+)-(\\d+) .* scales=(\\d+),(\\d+),(\\d+) "));
        const bool all = waitFor([&] {
            QFile file(dump);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            highest->clear();
            for (const QByteArray &line : file.readAll().split('\n')) {
                const QRegularExpressionMatch m = entry.match(QString::fromLatin1(line));
                if (!m.hasMatch() || m.captured(1) != m.captured(2))
                    continue;
                int &most = (*highest)[m.captured(1).toInt()];
                most = std::max(most, m.captured(3).toInt() + m.captured(4).toInt() + m.captured(5).toInt());
            }
            return int(highest->size()) >= kDevices;
        }, KelTest::kHangDeadlineMs);
        devices.command(QStringLiteral("pixel-dump off"));
        return all;
    };
    const auto black = [](const std::map<int, int> &highest) {
        return std::all_of(highest.begin(), highest.end(), [](const auto &device) { return device.second == 0; });
    };
    std::map<int, int> highest;
    ASSERT_TRUE(brightest(&highest)) << "no pixel data reached every device";
    ASSERT_FALSE(black(highest)) << "the wall is black before it is throttled";

    // Thermal Throttling: global throttling switched on, and the wall hot.
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::ThermalThrottling)));
    auto *thermal = window()->page(MainWindow::ThermalPage)->findChild<Thermal::ThermalThrottlingPage *>();
    ASSERT_TRUE(thermal);
    // "Global Throttling" is offered only while another mode is chosen.
    if (thermal->button(Thermal::ThermalThrottlingPage::GlobalThrottling)->isVisible())
        QTest::mouseClick(thermal->button(Thermal::ThermalThrottlingPage::GlobalThrottling), Qt::LeftButton);
    ASSERT_TRUE(thermal->button(Thermal::ThermalThrottlingPage::TurnOn)->isVisible());
    QTest::mouseClick(thermal->button(Thermal::ThermalThrottlingPage::TurnOn), Qt::LeftButton);
    for (const char *hot : {"02:00:00:00:0a:01", "02:00:00:00:0a:02"})
        ASSERT_TRUE(devices.command(QStringLiteral("temperature %1 all 90").arg(QLatin1String(hot))));
    ASSERT_TRUE(waitFor([&] { return brightest(&highest) && black(highest); }, 2 * KelTest::kHangDeadlineMs))
        << "the hot wall never ramped down to black";

    const struct
    {
        const char *what;
        std::function<void(const QString &path)> make;
    } kinds[] = {
        {"a text file named like a show", [](const QString &path) { writeFile(path, "not a show\n"); }},
        {"a show file cut short", writeShowCutShort},
    };
    int number = 0;
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.what);
        const QString path = QDir(program().showFolder()).filePath(QStringLiteral("hot%1.t6show").arg(++number));
        ASSERT_NO_FATAL_FAILURE(kind.make(path));
        const QString open = program().application()->showPath();
        KelTest::ScriptedPrompts prompts;
        prompts.choose(path).press(QMessageBox::Ok);
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Open));
        ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
        ASSERT_TRUE(waitFor([&] { return window()->page(MainWindow::SetupPage) != nullptr; }));
        EXPECT_EQ(program().application()->showPath(), open);
        // Until the devices are linked to the show's fixtures again, and for three stretches
        // of pixel data after.
        int brightestSeen = 0;
        int stretchesLinked = 0;
        EXPECT_TRUE(waitFor([&] {
            const bool all = brightest(&highest);
            for (const auto &device : highest)
                brightestSeen = std::max(brightestSeen, device.second);
            if (all && Thermal::ThermalShowFollower::fixtureNodeAddress(objectIdOfFixtureNumber(1)))
                ++stretchesLinked;
            return stretchesLinked >= 3;
        }, 2 * KelTest::kHangDeadlineMs)) << "the devices were not linked again";
        EXPECT_EQ(brightestSeen, 0) << "the hot wall flared up";
    }
}

using OperatorSaveAsDialogTest = OperatorTest;

// Every entry of the default show folder.
QStringList defaultFolderEntries()
{
    return QDir(AppPaths::defaultFileFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// Showfiles, Save As, through the real file dialog of the program: a show kept outside the default
// folder is proposed by its own name in its own folder; taking the proposal, or typing the name
// of a show folder and Enter, saves the show where it is (the change is in it), and no second
// show is written anywhere.
TEST_F(OperatorSaveAsDialogTest, SaveAsThroughTheRealDialogSavesTheShowWhereItIs)
{
    const struct
    {
        const char *what;
        bool folder;
        bool typed; // the show's own path typed over the proposal
    } cases[] = {
        {"a show folder, its own path typed", true, true},
        {"a show folder, the proposal taken", true, false},
        {"a show file, the proposal taken", false, false},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString path;
        if (c.folder) {
            path = QDir(program().showFolder()).filePath(QStringLiteral("kept here %1.t6show").arg(++number));
            ASSERT_TRUE(convertToFolder(path));
        } else {
            QString error;
            path = program().writeShow(WallShow(), &error);
            ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        }
        ASSERT_TRUE(program().openShow(path));
        const uint32_t groups = groupCount();
        sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+A")));
        sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+G")));
        ASSERT_TRUE(waitFor([groups] { return groupCount() == groups + 1; }));
        const QStringList defaultFolder = defaultFolderEntries();
        const QStringList inside = c.folder ? QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                            : QStringList();

        Pylon::QtPromptHandler real;
        const Pylon::Prompt::ScopedHandler dialogs(&real);
        QString proposedFolder;
        QString proposedName;
        bool closedByEnter = false;
        ModalScript script;
        script.when<QFileDialog>([&](QFileDialog *dialog) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            proposedFolder = dialog->directory().absolutePath();
            proposedName = name->text();
            if (c.typed) {
                name->selectAll();
                QTest::keyClicks(name, path);
            }
            // Over a show file the dialog asks first, as it does for any file: Yes.
            QTimer replace;
            QObject::connect(&replace, &QTimer::timeout, [] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                    box->button(QMessageBox::Yes)->click();
            });
            replace.start(10);
            // A second Enter where the first only took the completer's suggestion.
            for (int enter = 0; enter < 2 && dialog->isVisible(); ++enter) {
                QTest::keyClick(name, Qt::Key_Return);
                settle(100);
            }
            closedByEnter = !dialog->isVisible();
            if (dialog->isVisible())
                dialog->reject();
        });
        // A cancelled file dialog brings the Showfiles dialog back: closed, as nothing was saved.
        bool showfilesBack = false;
        QTimer closeAgain;
        QObject::connect(&closeAgain, &QTimer::timeout, [&] {
            auto *again = qobject_cast<FileOperationsDialog *>(QApplication::activeModalWidget());
            if (again && script.done()) {
                showfilesBack = true;
                again->reject();
            }
        });
        closeAgain.start(10);
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::SaveAs));
        ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the file dialog did not show";
        settle(200);

        EXPECT_EQ(proposedFolder.toStdString(), QFileInfo(path).absolutePath().toStdString());
        EXPECT_EQ(proposedName.toStdString(), QFileInfo(path).fileName().toStdString());
        EXPECT_TRUE(closedByEnter && !showfilesBack) << "the dialog stayed open";
        EXPECT_EQ(program().application()->showPath().toStdString(), path.toStdString());
        EXPECT_EQ(defaultFolderEntries().join(", ").toStdString(), defaultFolder.join(", ").toStdString())
            << "a second show was written";
        if (c.folder)
            EXPECT_EQ(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(", ").toStdString(),
                      inside.join(", ").toStdString());
        uint32_t saved = 0;
        ASSERT_TRUE(readSavedShow([&saved](uint32_t database) {
            saved = Archive::objectCount(ShowObjects::GROUP_ARRAY_ID, database);
        }));
        EXPECT_EQ(saved, groups + 1);
    }
}

} // namespace
} // namespace RefusedOpening
} // namespace Operator
