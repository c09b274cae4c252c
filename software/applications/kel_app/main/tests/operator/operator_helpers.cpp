/*
 * Drives the running program the way an operator does, through its menus, dialogs, mouse and keys,
 * and reads back what came of it from the archive, the show file or the emulated devices. A modal
 * dialog keeps its caller waiting in a loop of its own, so the answer is handed to a ModalScript
 * or a scripted prompt before the action that opens the dialog is triggered. Waits turn the event
 * loop, so the program goes on working meanwhile. Other helpers prepare the surroundings: a second
 * copy of the test program, packets from the peer's network namespace, a small disk that fills up,
 * files changed from outside.
 */
#include "operator_helpers.h"

#include "composed_program.h"
#include "operator_window_parts.h"
#include "operator_other_controllers.h"

#include "network_comms/controller/node_controller.h"
#include "kel_app/main/show_values.h"
#include "kel_app/widgets/device_setup/held_devices_notice.h"
#include "kel_app/appengine/fixture_types_model.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/dialogs/device_and_firmware_library_dialog.h"
#include "kel_app/widgets/dialogs/file_tree_view.h"
#include "kel_app/widgets/dialogs/preset_properties_dialog.h"
#include "kel_app/widgets/fixtures/fixture_dispenser.h"
#include "kel_app/widgets/video_input/presets_widget.h"
#include "kel_app/appengine/mvr/mvr_export.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/mvr/mvr_export_wizard.h"
#include "kel_app/widgets/mvr/mvr_import_wizard.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/creation/fixture_create_info.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "tessella_style/widgets/card_button.h"

#include "../../../appengine/mvr/tests/mvr_test_files.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QDir>
#include <QRegularExpression>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <iterator>
#include <limits>

#include "kel_app/main/main_window.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "network/network_namespaces.h"
#include "support/scripted_prompts.h"
#include "pylon_core/archive/show_array_table.h"
#include "pylon_core/log/debug_print.h"
#include "pylon_core/log/log.h"
#include "widgets/card_button.h"

#include <QTabBar>
#include <QTabWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QStatusBar>
#include <QToolBar>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <optional>

namespace Operator {

// Looks every 10 ms for the active modal widget, which works inside a dialog's own loop because
// timers fire there too. Steps are taken strictly in order: a dialog the front step does not match
// is left alone, and later steps wait behind it.
ModalScript::ModalScript()
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_steps.empty())
            return;
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !m_steps.front().matches(modal))
            return;
        // The function is copied because pop_front destroys the step that holds it. The step
        // leaves the list before it runs, so the list has already moved on whatever loop the
        // action turns.
        const auto step = m_steps.front().act;
        m_steps.pop_front();
        step(modal);
    });
    m_timer.start();
}

// Saves first and then reads the file, so the caller checks what reached the disk and not the
// objects in memory. When saving fails, `read` is never called.
bool readSavedShow(const std::function<void(uint32_t database)> &read)
{
    if (!program().application()->saveShow())
        return false;
    readShowFile(program().application()->showPath(), read);
    return true;
}

void readShowFile(const QString &path, const std::function<void(uint32_t database)> &read)
{
    // Created once and used again by later calls, separate from the program's own show.
    static const uint32_t database =
        Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    // Cleared before opening, so nothing of an earlier file mixes with this one, and again after
    // `read`. The callback therefore has to take what it needs before it returns.
    Archive::clearDatabase(database);
    Archive::OpenRequest request;
    request.path = path;
    request.version = Archive::ShowFileVersion;
    Archive::getDatabase(database).open(request);
    read(database);
    Archive::clearDatabase(database);
}

// Chooses Record from the button's context menu and answers the properties dialog from the script.
// `ticked` says for each part whether it should be recorded.
void recordPreset(PresetButton *button, const std::function<bool(int part)> &ticked)
{
    ASSERT_TRUE(button);
    ModalScript script;
    script.when<PresetPropertiesDialog>([ticked](PresetPropertiesDialog *dialog) {
        for (int part = 0; part < PresetPropertiesDialog::kPartCount; ++part) {
            QCheckBox *box = dialog->partBox(part);
            // A click toggles the box, so it is made only where the state differs from the wanted
            // one. A disabled part keeps the state the dialog gave it.
            if (box->isEnabled() && box->isChecked() != ticked(part))
                box->click();
        }
        dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_TRUE(chooseFromContextMenu(button, QStringLiteral("Record")));
    ASSERT_TRUE(waitFor([&] { return script.done(); })) << "recording opened no preset properties";
    settle(50);
}

// Takes the first action that fits, or null when the tool bar has none.
QAction *toolBarAction(MainWindow *window, const QString &text)
{
    for (QAction *action : window->mainToolBar()->actions()) {
        if (namedOrShows(action, text))
            return action;
    }
    return nullptr;
}

QAction *toolBarShortcut(MainWindow *window, const QKeySequence &keys)
{
    for (QAction *action : window->mainToolBar()->actions()) {
        if (action->shortcut() == keys)
            return action;
    }
    return nullptr;
}

// Sends the context menu event and lets a timer pick the item from inside the menu's loop. The
// result is read as soon as sendEvent returns, so this counts on the widget running its menu in a
// loop of its own. A widget that opens no menu gives false.
bool chooseFromContextMenu(QWidget *widget, const QString &item)
{
    bool chosen = false;
    QTimer menuPoll;
    QObject::connect(&menuPoll, &QTimer::timeout, [&menuPoll, &chosen, &item] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // One menu is handled in each call; the timer must not go on to a popup that the chosen
        // action opens.
        menuPoll.stop();
        for (QAction *action : menu->actions()) {
            if (namedOrShows(action, item)) {
                chosen = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        // No item fits. Without closing the menu its loop would go on and sendEvent would not
        // return.
        menu->close();
    });
    menuPoll.start(10);
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    return chosen;
}

bool openThroughShowfiles(MainWindow *window)
{
    ModalScript script;
    script.when<FileOperationsDialog>([](FileOperationsDialog *dialog) {
        dialog->operationButton(FileOperationsDialog::Open)->click();
    });
    // The script has to be in place before the trigger, because the dialog may hold the call until
    // it is answered.
    return trigger(findAction(window, QStringLiteral("Showfiles"))) && waitFor([&script] { return script.done(); });
}

QByteArray artDmxPacket(uint16_t portAddress, const QByteArray &channels)
{
    // The length 8 takes in the string's closing zero byte, which is part of the packet's
    // identifier.
    QByteArray packet("Art-Net", 8);
    packet += char(0x00);
    packet += char(0x50); // OpDmx, low byte first
    // The version goes high byte first, unlike the opcode before it.
    packet += char(0);
    packet += char(14); // protocol version
    packet += char(0);  // sequence: off
    packet += char(0);  // physical
    // The port-address has 15 bits, low byte first: 1 becomes 01 00, and 0x0123 becomes 23 01. The
    // mask 0x7F drops the sixteenth bit.
    packet += char(portAddress & 0xFF);
    packet += char((portAddress >> 8) & 0x7F);
    QByteArray data = channels.left(512);
    // The data length must be even. Three channels get a zero as the fourth, and the length that
    // follows is then 4.
    if (data.size() % 2)
        data += char(0);
    // The length goes high byte first: 512 channels give 02 00.
    packet += char((data.size() >> 8) & 0xFF);
    packet += char(data.size() & 0xFF);
    packet += data;
    return packet;
}

// Sends from the peer's side of the test network, on a thread of its own. `error` must point to a
// string, since each failure is written through it.
bool sendArtDmx(uint16_t portAddress, const QByteArray &channels, int repeat, QString *error)
{
    KelTest::NetworkNamespaces *net = program().network();
    if (!net) {
        *error = program().networkSkipReason();
        return false;
    }
    // Packet, address and namespace name are ready before the thread starts, so the thread only
    // reads them.
    const QByteArray packet = artDmxPacket(portAddress, channels);
    const QByteArray to = net->controllerIp().toLatin1();
    const QString peer = net->peerNamespace();
    QString failure;
    // Tells the waiting loop that the thread is through. `failure` is a plain string written by
    // the thread, so it is read only after the join.
    std::atomic<bool> done{false};
    // Only this thread moves into the peer's namespace; the program's events go on meanwhile.
    std::thread sender([&] {
        if (!KelTest::NetworkNamespaces::enterNamespace(peer)) {
            failure = QStringLiteral("cannot enter ") + peer;
            done.store(true);
            return;
        }
        // A socket belongs to the namespace in which it is created, so it is opened only after the
        // thread has moved.
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0) {
            failure = QStringLiteral("no UDP socket");
            done.store(true);
            return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // 6454 is the UDP port of Art-Net.
        address.sin_port = htons(6454);
        ::inet_pton(AF_INET, to.constData(), &address.sin_addr);
        // With 25 ms after each packet this is at most 40 packets a second; a repeat of 12 takes
        // about 0.3 s. Repeating also covers a single datagram that gets lost.
        for (int i = 0; i < repeat; ++i) {
            ::sendto(fd, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr *>(&address), sizeof address);
            ::usleep(25000);
        }
        ::close(fd);
        done.store(true);
    });
    // Waits by turning the event loop, so the program can take the packets while they are being
    // sent. A bare join would hold the program's thread for the whole time.
    waitFor([&] { return done.load(); }, 60000);
    sender.join();
    if (!failure.isEmpty()) {
        *error = failure;
        return false;
    }
    return true;
}

bool showfilesOperation(int operation)
{
    ModalScript script;
    // `operation` is copied into the handler and turned into the dialog's result code there, so
    // callers can pass a plain number.
    script.when<FileOperationsDialog>([operation](FileOperationsDialog *dialog) {
        dialog->operationButton(FileOperationsDialog::ResultCode(operation))->click();
    });
    return trigger(findAction(program().mainWindow(), QStringLiteral("Showfiles")))
        && waitFor([&script] { return script.done(); });
}

::testing::AssertionResult convertToFolder(const QString &path)
{
    // Writes an ordinary show first and has the show tool convert it into a folder at `path`.
    QString error;
    const QString single = program().writeShow(WallShow(), &error);
    if (single.isEmpty())
        return ::testing::AssertionFailure() << qPrintable(error);
    // The callback processes events, so the program under test does not stand still while the tool
    // runs.
    const KelTest::CommandResult converted = KelTest::runCommand(
        QStringLiteral(KEL_SHOW_TOOL),
        {single, QStringLiteral("--summary"), QStringLiteral("--layout"), QStringLiteral("folder"),
         QStringLiteral("--convert"), path},
        30000, [] { QCoreApplication::processEvents(); });
    // The exit code alone does not settle it: a folder must also be there. The tool's output goes
    // into the failure message.
    if (converted.code != 0 || !QFileInfo(path).isDir())
        return ::testing::AssertionFailure() << qPrintable(converted.output);
    return ::testing::AssertionSuccess();
}

void expectShowKept(const QString &before)
{
    // The path shows that no other show took the place of this one, and the page shows that the
    // window still has its setup page.
    EXPECT_EQ(program().application()->showPath(), before);
    EXPECT_TRUE(program().mainWindow()->page(MainWindow::SetupPage));
}

uint32_t groupCount()
{
    return Archive::objectCount(ShowObjects::GROUP_ARRAY_ID);
}

SmallDisk::SmallDisk(const QString &folder) : m_folder(folder)
{
    // The folder must exist before it can serve as a mount point. The tmpfs holds 2 MiB, so it
    // fills quickly, and a refused mount leaves m_mounted false.
    m_mounted = QDir().mkpath(folder) && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=2m") == 0;
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH takes the mount out of the tree even while a file on it is still open. A folder
    // that was never mounted is left as it is.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

// Writes one file until the disk refuses more, then shortens it to give `leave` bytes back. The
// filler stays in the folder, for it is what keeps the disk full.
bool fillDisk(const QString &folder, qint64 leave)
{
    const int fd = ::open(QFile::encodeName(QDir(folder).filePath(QStringLiteral("filler"))).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    // A write near the end may take only part of the block, so the size adds up what was written
    // and not the number of blocks.
    ssize_t written = 0;
    off_t size = 0;
    while ((written = ::write(fd, block.constData(), size_t(block.size()))) > 0)
        size += written;
    // Only a lack of space counts as full; another write error makes the call fail. errno is read
    // at once, before another call can change it.
    bool full = written < 0 && errno == ENOSPC;
    // The size check keeps the new length from going below zero. With 2097152 bytes written and a
    // `leave` of 8192, the file is cut to 2088960.
    if (full && leave > 0)
        full = size >= leave && ::ftruncate(fd, size - off_t(leave)) == 0;
    ::close(fd);
    return full;
}

// Sends the keys one after another and waits only for the final count, so the counts in between
// are not checked.
void changeGroups(const QStringList &keys, uint32_t groupsAfter)
{
    for (const QString &key : keys)
        sendKeys(program().mainWindow(), QKeySequence(key));
    ASSERT_TRUE(waitFor([groupsAfter] { return groupCount() == groupsAfter; })) << qPrintable(keys.join(' '));
}

// Gives a file's bytes, or for a folder one text of its names and contents, so that two states can
// be compared with a single equality. A file that cannot be opened gives empty bytes.
QByteArray contentsOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir()) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList entries;
    // Hidden and system entries are included, so a leftover temporary file or a dangling link
    // changes the result too.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(path).relativeFilePath(it.next());
    // The iterator promises no order. Without sorting, two equal folders could give different
    // texts.
    entries.sort();
    QByteArray contents;
    for (const QString &entry : entries) {
        const QFileInfo part(QDir(path).filePath(entry));
        // A link is noted by name and not followed. A folder with a file a holding "x" and an
        // empty folder b gives the lines a, x and b.
        contents += entry.toUtf8() + (part.isSymLink() ? QByteArray(" -> link\n") : QByteArray("\n"));
        if (!part.isSymLink() && part.isFile())
            contents += contentsOf(part.filePath()) + '\n';
    }
    return contents;
}

// Through these variables one run of the test program tells another which part to play.
// AnotherCopy sets the first; startAgain sets the five after it.
const char kHeldShowVariable[] = "KEL_OPERATOR_HOLD_SHOW";
const char kSecondStartVariable[] = "KEL_OPERATOR_SECOND_START";
const char kCommandLineVariable[] = "KEL_OPERATOR_COMMAND_LINE";
const char kUserLibraryFilesVariable[] = "KEL_OPERATOR_USER_LIBRARY_FILES";
const char kHeldRecentShowVariable[] = "KEL_OPERATOR_HELD_RECENT_SHOW";
const char kKeptHomeVariable[] = "KEL_OPERATOR_KEPT_HOME";
const char kStarterNetworkVariable[] = "KEL_OPERATOR_STARTER_NETWORK";

::testing::AssertionResult startAgain(const SecondStart &start, StartReport *report)
{
    // Runs this same executable again, limited to the one test that reports how the program
    // started, and turns its printed lines into a StartReport.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kSecondStartVariable), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(kCommandLineVariable), start.commandLine);
    environment.insert(QString::fromLatin1(kUserLibraryFilesVariable), start.userLibraryFiles);
    environment.insert(QString::fromLatin1(kHeldRecentShowVariable), start.heldRecentShow);
    environment.insert(QString::fromLatin1(kKeptHomeVariable), start.home);
    process.setProcessEnvironment(environment);
    // Error output is merged in, so a failure message shows everything the child said, in one
    // stream.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=OperatorSecondStartTest.ReportTheStart")});
    if (!process.waitForStarted(KelTest::kHangDeadlineMs))
        return ::testing::AssertionFailure() << "the second start did not begin";
    QByteArray output;
    const bool ended = waitFor([&] {
        // Read on each turn, so that the text gathered so far is at hand even when the child never
        // ends.
        output += process.readAll();
        return process.state() == QProcess::NotRunning;
    }, 5 * KelTest::kHangDeadlineMs);
    // Picks up what arrived between the last turn and the end of the process.
    output += process.readAll();
    if (!ended) {
        // A child that hangs is ended here. Its output is still parsed below, and the call then
        // fails with that output as the message.
        process.kill();
        process.waitForFinished(KelTest::kHangDeadlineMs);
    }
    *report = StartReport();
    report->output = QString::fromUtf8(output);
    bool complete = false;
    for (const QString &line : report->output.split(QLatin1Char('\n'))) {
        static const QString kPrefix = QStringLiteral("report: ");
        // The test framework prints lines of its own into the same stream; only those with the
        // prefix belong to the report.
        if (!line.startsWith(kPrefix))
            continue;
        const QString entry = line.mid(kPrefix.size());
        // Takes everything after the first blank, so a path with blanks stays whole: "open /tmp/my
        // show" gives "/tmp/my show".
        const QString value = entry.section(QLatin1Char(' '), 1);
        // Must be worked out before the next line sets choiceShown, or no choice would count as
        // the first.
        const bool firstChoice = !report->choiceShown;
        report->choiceShown = report->choiceShown || entry.startsWith(QLatin1String("choice "));
        if (entry.startsWith(QLatin1String("open ")))
            report->openShow = value;
        else if (entry.startsWith(QLatin1String("box ")))
            report->boxes << value;
        else if (entry.startsWith(QLatin1String("choice "))) {
            report->choices << value;
            // Only the first choice line decides this; later ones are just added to the list.
            if (firstChoice)
                report->countingDown = value == QLatin1String("counting down");
        }
        else if (entry.startsWith(QLatin1String("offered ")))
            report->exported.files << value;
        else if (entry.startsWith(QLatin1String("note ")))
            report->exported.notes << value;
        else if (entry == QLatin1String("end"))
            complete = true;
    }
    // The closing "end" line proves that the report is whole. A child that died halfway has also
    // ended, but without that line.
    if (!ended || !complete)
        return ::testing::AssertionFailure() << "the second start did not report: " << output.toStdString();
    return ::testing::AssertionSuccess();
}

AnotherCopy::~AnotherCopy()
{
    kill();
}

::testing::AssertionResult AnotherCopy::open(const QString &path)
{
    // An object can be opened again: the copy it still runs is ended first, and the refusal of the
    // last attempt is forgotten.
    kill();
    m_refusal.clear();
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kHeldShowVariable), path);
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=OperatorShowSavingTest.AnotherCopyHoldingAShow")});
    if (!m_process->waitForStarted(KelTest::kHangDeadlineMs))
        return ::testing::AssertionFailure() << "the other copy did not start";
    // Kept because the process object no longer gives the id once the process has ended, while
    // kill() needs it for the names of the network namespaces.
    m_pid = m_process->processId();
    QByteArray output;
    // Ends at the line that says the show is held, or when the copy has exited, so a refusal does
    // not cost the whole waiting time.
    waitFor([&] {
        output += m_process->readAll();
        return output.contains("holding the show") || m_process->state() == QProcess::NotRunning;
    }, 5 * KelTest::kHangDeadlineMs);
    output += m_process->readAll();
    // The copy is left running on purpose: it holds the show until kill() or the destructor ends
    // it.
    if (output.contains("holding the show"))
        return ::testing::AssertionSuccess();
    const int refused = output.indexOf("refused: ");
    if (refused >= 0) {
        const int end = output.indexOf("\n", refused);
        // The 9 is the length of "refused: ". The reason runs to the end of its line, or to the
        // end of the output when no line break follows.
        m_refusal = QString::fromUtf8(output.mid(refused + 9, end < 0 ? -1 : end - refused - 9));
    }
    return ::testing::AssertionFailure() << output.toStdString();
}

// Ends the copy, waits for it, and then deletes the two namespaces named after its process id: for
// 4711 these are kelc4711 and kelp4711.
void AnotherCopy::kill()
{
    if (!m_process)
        return;
    m_process->kill();
    m_process->waitForFinished(KelTest::kHangDeadlineMs);
    // The killed copy had no chance to remove its test network.
    for (const char *end : {"c", "p"})
        QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"),
                                                 QStringLiteral("kel%1%2").arg(QLatin1String(end)).arg(m_pid)});
    // With no process left, a second call returns at once; open() and the destructor rely on that.
    m_process.reset();
}

QWidget *setupPage()
{
    return program().mainWindow()->page(MainWindow::SetupPage);
}

void clickRow(QAbstractItemView *view, const QModelIndex &row, Qt::KeyboardModifiers modifiers)
{
    // Scrolling comes first, because visualRect gives viewport coordinates and the click on a row
    // out of view would land outside the viewport.
    view->scrollTo(row);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(row).center());
    QCoreApplication::processEvents();
}

void bringSetupPanelForward(QWidget *panel)
{
    for (QTabWidget *tabs : setupPage()->findChildren<QTabWidget *>()) {
        // indexOf finds only a page that sits directly in the tab widget. A panel that is in no
        // tab widget is merely shown.
        if (tabs->indexOf(panel) >= 0)
            tabs->setCurrentWidget(panel);
    }
    panel->show();
    settle(50);
}

void dropOnUserLibrary(DeviceAndFirmwareLibraryDialog *dialog, const QString &file)
{
    dialog->tabs()->setCurrentIndex(dialog->userLibraryTab());
    settle(50);
    // Can live on the stack although the events hold only a pointer to it, because sendEvent
    // returns after the event has been handled.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    // An item view takes its drag events through the viewport, so both events go there.
    QWidget *viewport = dialog->libraryTree()->viewport();
    const QPoint at = viewport->rect().center();
    // A drop follows an enter in a real drag, and this is where the view can say whether it takes
    // the data.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
}

bool dropOnUserLibraryAndClose(DeviceAndFirmwareLibraryDialog *dialog, const QString &file)
{
    // The library keeps the file under its own name, so this is where it is expected to arrive.
    const QString inLibrary = QDir(AppPaths::userLibraryFolder()).filePath(QFileInfo(file).fileName());
    dropOnUserLibrary(dialog, file);
    QFile dropped(file);
    const QByteArray wanted = dropped.open(QIODevice::ReadOnly) ? dropped.readAll() : QByteArray();
    // Byte for byte: a file dropped over one of the same name has arrived only when it replaced it.
    const bool arrived = waitFor([&] {
        QFile f(inLibrary);
        return f.open(QIODevice::ReadOnly) && f.readAll() == wanted;
    });
    // Closed whether or not the file arrived. A dialog left open would keep the caller's trigger
    // from returning.
    dialog->reject();
    return arrived;
}

// Opens the library dialog, drops `file` on it and closes it; an empty `file` only opens and
// closes it. `over` says that a file of the same name is already there and that the question about
// replacing it gets a Yes.
void throughTheLibraryDialog(const QString &file, bool over)
{
    // Exists only when a question is expected, and then lives to the end of the function so that
    // it covers the whole time the dialog is open.
    std::optional<KelTest::ScriptedPrompts> replacing;
    if (over)
        replacing.emplace().press(QMessageBox::Yes);
    ModalScript script;
    script.when<DeviceAndFirmwareLibraryDialog>([&file](DeviceAndFirmwareLibraryDialog *dialog) {
        if (file.isEmpty())
            dialog->reject();
        else
            EXPECT_TRUE(dropOnUserLibraryAndClose(dialog, file)) << qPrintable(file) << " did not reach the library";
    });
    ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Device & Firmware Library"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); }));
    settle(50);
}

// Picks the type in the list, clicks the plan and gives the id of the fixture that appeared, or 0.
// `meanwhile` runs after the type was picked and before the mouse reaches the plan.
uint32_t placeFromLibrary(const FixtureTypeKey &type, const QPointF &sceneAt, const std::function<void()> &meanwhile)
{
    MainWindow *w = program().mainWindow();
    KELPlanScene *scene = setupScene(w);
    KelPlanView *view = setupView(w);
    auto *library = w->page(MainWindow::SetupPage)->findChild<FixtureDispenser *>();
    EXPECT_TRUE(scene && view && library);
    // The function returns a value, so an ASSERT cannot be used in it; the failed expectation
    // above needs this return of its own.
    if (!scene || !view || !library)
        return 0;
    QListView *list = library->typeList();
    QModelIndex row;
    for (int i = 0; i < list->model()->rowCount() && !row.isValid(); ++i) {
        const QModelIndex index = list->model()->index(i, 0);
        // Compared by the type's key and not by the text shown. The loop stops at the first row
        // that fits.
        if (index.data(FixtureTypesModel::TemplateKeyRole).value<FixtureTypeKey>() == type)
            row = index;
    }
    EXPECT_TRUE(row.isValid()) << "the library does not list the type";
    list->scrollTo(row);
    click(list->viewport(), list->visualRect(row).center());
    EXPECT_TRUE(waitFor([scene] { return scene->mode() == KELPlanScene::PlacingMode; }))
        << "picking a type does not start placing it";
    const QPoint at = view->mapFromScene(sceneAt);
    EXPECT_TRUE(view->viewport()->rect().contains(at)) << "the plan does not show the place";
    view->setFocus();
    if (meanwhile)
        meanwhile();
    // Two moves, the first 20 pixels up and to the left, so that the pointer really travels to the
    // place before the click.
    for (const QPoint &step : {at - QPoint(20, 20), at}) {
        QMouseEvent move(QEvent::MouseMove, step, view->viewport()->mapToGlobal(step), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
    }
    // Collected after `meanwhile` and right before the click, so that fixtures added by the
    // callback are not taken for the placed one.
    std::set<uint32_t> earlier;
    for (auto fixtures = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID); fixtures.next();)
        earlier.insert(uint32_t(fixtures.current()->objectId()));
    click(view->viewport(), at);
    EXPECT_TRUE(waitFor([&] { return Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID) == earlier.size() + 1; }))
        << "the click placed nothing";
    // The new fixture is the one whose id was not there before: with 1, 2 and 5 earlier and 1, 2,
    // 3 and 5 now, it is 3. Its id need not be the highest.
    uint32_t placed = 0;
    for (auto fixtures = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID); fixtures.next();)
        if (!earlier.count(uint32_t(fixtures.current()->objectId())))
            placed = uint32_t(fixtures.current()->objectId());
    // Placing goes on after a click, so Escape ends it. The last wait makes sure the plan already
    // has the fixture's item when the caller goes on to use it.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([scene] { return scene->mode() != KELPlanScene::PlacingMode; }));
    EXPECT_TRUE(waitFor([scene, placed] { return scene->layerItem(placed, 0) != nullptr; }));
    return placed;
}

bool pressHubCard(ImportExportDialog::Action card)
{
    ModalScript script;
    bool enabled = false;
    // A card that is off would leave the hub open for good: it is closed and the press fails.
    script.when<ImportExportDialog>([card, &enabled](ImportExportDialog *hub) {
        // Noted before the click, since this value and not the closing of the hub tells the caller
        // whether the card could be pressed.
        enabled = hub->card(card)->isEnabled();
        if (enabled)
            hub->card(card)->click();
        else
            hub->reject();
    });
    if (!trigger(findAction(program().mainWindow(), QStringLiteral("Import & Export"))))
        return false;
    // Both must hold: the hub was answered, and its card was on.
    return waitFor([&script] { return script.done(); }) && enabled;
}

void importControls(KelTest::ScriptedPrompts &prompts, int tab, const QByteArray &text, const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    // Closing writes out the buffered bytes; the program opens the file by its path right
    // afterwards.
    file.close();
    importControlsFrom(prompts, tab, path);
}

void importControlsFrom(KelTest::ScriptedPrompts &prompts, int tab, const QString &path)
{
    MainWindow *window = program().mainWindow();
    EXPECT_TRUE(trigger(findAction(window, QStringLiteral("DMX & Motion Control"))));
    window->remoteControlsPage()->tabBar()->setCurrentIndex(tab);
    // The answer to the file question is laid down before the card is pressed, because the
    // question comes up while the import is running.
    prompts.choose(path);
    EXPECT_TRUE(pressHubCard(ImportExportDialog::ImportControlConfiguration));
}

::testing::AssertionResult spareTakesFixture1(EmulatedDevices &devices, const char *unit, int device, const char *spare,
                                              int spareNode)
{
    // Entry 0 is the device's number, so the spare becomes 1 first, and only then does the device
    // that had the number become 7.
    if (!devices.command(QStringLiteral("feature %1 1 0 0001").arg(QLatin1String(spare))))
        return ::testing::AssertionFailure() << "the spare was not renumbered";
    // Lets the program see the spare under its new number before the other device gives that
    // number up.
    settle(500);
    if (!devices.command(QStringLiteral("feature %1 %2 0 0007").arg(QLatin1String(unit)).arg(device)))
        return ::testing::AssertionFailure() << "the device was not renumbered";
    // Looks the link up anew on each call, so it can be used in a wait. No link at all gives -1.
    const auto linkedNode = [] {
        const auto link = Archive::getObject<ShowObjects::OnlineFixture>(ShowObjects::ONLINE_FIXTURE_ARRAY_ID,
                                                                         objectIdOfFixtureNumber(1));
        return link ? int(link->nodeId) : -1;
    };
    // The unit fixture 1 ran on is the show's: a spare on a unit of its own is offered in the
    // notice, not taken, until the operator's Take Over names it.
    HeldDevicesNotice *notice = program().mainWindow()->heldDevicesNotice();
    if (!waitFor([notice] { return notice->takeOverButton()->isVisible(); }))
        return ::testing::AssertionFailure() << "the spare was not offered; fixture 1 is linked to node " << linkedNode();
    // Filled with the names of the buttons the question offered. They show whether the spare's
    // unit was among the answers, and they go into the failure message if it was not.
    QStringList buttons;
    const QString named = QStringLiteral("Unit %1").arg(QLatin1String(spare));
    const QString asked = takeOverAnswering(named, &buttons);
    if (!buttons.contains(named))
        return ::testing::AssertionFailure() << "Take Over asked \"" << qPrintable(asked) << "\" with "
                                             << qPrintable(buttons.join(QLatin1Char('|')));
    // Success is judged by the show's own link and not by the closed box.
    if (waitFor([&] { return linkedNode() == spareNode; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "fixture 1 is linked to node " << linkedNode() << ", not the spare "
                                         << spareNode;
}

// Writes and opens a show with a 1x1 grid and gives the object id of the first fixture found. On
// each early return `error` holds the reason, except that writeShow fills it in itself.
std::optional<uint32_t> openShowOfOneRun(QString *error)
{
    WallShow wall;
    wall.type = QStringLiteral("1.20.1");
    wall.grid = QStringLiteral("1x1");
    const QString path = program().writeShow(wall, error);
    if (path.isEmpty())
        return std::nullopt;
    if (!program().openShow(path)) {
        *error = QStringLiteral("the show %1 did not open").arg(path);
        return std::nullopt;
    }
    Archive::ArrayIterator<ShowObjects::Fixture> fixtures(Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID));
    if (!fixtures.next()) {
        *error = QStringLiteral("the show holds no fixture");
        return std::nullopt;
    }
    return uint32_t(fixtures.current()->objectId());
}

// Looks a fixture up by the number the operator sees, which is not its object id. A show without a
// directory and an unknown number both give NO_OBJECT_ID.
uint32_t objectIdOfFixtureNumber(uint32_t number)
{
    const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                            ShowObjects::FixtureDirectoryId);
    if (!directory)
        return ShowObjects::NO_OBJECT_ID;
    // The directory is keyed by double; a 32-bit whole number converts to it exactly, so the
    // lookup does not suffer from rounding.
    const auto found = directory->map.find(double(number));
    return found == directory->map.end() ? ShowObjects::NO_OBJECT_ID : uint32_t(found->second);
}

Pylon::bitvector selectionOfFixtureNumbers(std::initializer_list<uint32_t> numbers)
{
    // The bits stand for object ids and not for fixture numbers, so the vector is as long as the
    // highest number of fixture objects requires.
    Pylon::bitvector ids(ShowObjects::MAX_N_FIXTURE_OBJECTS);
    for (uint32_t number : numbers)
        ids.set(objectIdOfFixtureNumber(number));
    return ids;
}

QString toolLibraryWith(const QString &folder, const QString &typeFile)
{
    const QString library = QDir(folder).filePath(QStringLiteral("tool library"));
    // Stops at the first step that fails. QFile::copy does not overwrite, so a second call with
    // the same folder gives an empty string.
    const bool made = QDir().mkpath(library)
        && QFile::copy(QStringLiteral(KEL_OPERATOR_LIBRARY "/manufacturers.xml"), library + QStringLiteral("/manufacturers.xml"))
        && QFile::copy(typeFile, QDir(library).filePath(QFileInfo(typeFile).fileName()));
    return made ? library : QString();
}

// Empty `bytes` mean that the other program deletes the file.
bool replaceAsAnotherProgramDoes(const QString &file, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QFile::remove(file);
    // Written beside the target, so both names are on the same file system and the rename can swap
    // the files in one step. A reader finds the old bytes or the new ones, never half of them.
    const QString written = file + QStringLiteral(".other");
    QFile out(written);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return false;
    // Closed before the rename, so that the buffered bytes are in the file when it takes the
    // other's name.
    out.close();
    // On Linux std::rename replaces an existing file, which QFile::rename refuses to do.
    return std::rename(QFile::encodeName(written).constData(), QFile::encodeName(file).constData()) == 0;
}

QStringList savedBeside(const QString &path)
{
    const QFileInfo show(path);
    // For "wall.v2.show" the base name is "wall.v2", and entries starting with "wall.v2 (saved "
    // are listed. Folders count as well, since a show can be saved as one.
    return show.dir().entryList({show.completeBaseName() + QStringLiteral(" (saved *")},
                                QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

QStringList dumpedPixels(const QString &file)
{
    QFile dump(file);
    QStringList pixels;
    if (!dump.open(QIODevice::ReadOnly))
        return pixels;
    for (const QByteArray &line : dump.readAll().split('\n')) {
        // The value starts 7 characters on, after "pixels=", and runs to the end of the line.
        // Lines without it are skipped, and a file that cannot be read gives an empty list.
        const int at = line.indexOf("pixels=");
        if (at >= 0)
            pixels << QString::fromLatin1(line.mid(at + 7).trimmed());
    }
    return pixels;
}

bool allZero(const QString &hex)
{
    // An empty text is not zero, so a missing dump does not pass for dark pixels. "0000" has 4
    // zeros in 4 characters and passes; "0010" has 3 and does not.
    return !hex.isEmpty() && hex.count(QLatin1Char('0')) == hex.size();
}

QString scalesAt(EmulatedDevices &devices, const QString &dump, const char *unit)
{
    QString scales;
    if (!devices.command(QStringLiteral("pixel-dump on %1").arg(QLatin1String(unit))))
        return QStringLiteral("no dump");
    // Fits lines whose range begins at device 1 and takes the scales of entry 0.
    static const QRegularExpression entry(QStringLiteral("range=1-\\d+ .* entry=0 scales=(\\S+) "));
    // The dump grows while the emulator runs, so the whole file is read again on each turn. Within
    // one reading a later line replaces an earlier one, which leaves the newest value.
    waitFor([&] {
        QFile file(dump);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QRegularExpressionMatch m = entry.match(QString::fromLatin1(line));
            if (m.hasMatch())
                scales = m.captured(1);
        }
        return !scales.isEmpty();
    });
    // Switched off also when the wait ran out; the result is then an empty string.
    devices.command(QStringLiteral("pixel-dump off"));
    return scales;
}

// Takes a double, so a number with a fraction can be looked up as well, and gives -1 where
// objectIdOfFixtureNumber gives NO_OBJECT_ID.
int fixtureNumbered(double number)
{
    const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                             ShowObjects::FixtureDirectoryId);
    if (!directory)
        return -1;
    const auto found = directory->map.find(number);
    return found == directory->map.end() ? -1 : int(found->second);
}

bool programHolds(std::initializer_list<const char *> macs, int devices)
{
    NodeController *controller = program().nodeController();
    return controller && waitFor([&] {
        for (const char *mac : macs) {
            MacAddress address{};
            const QStringList bytes = QString::fromLatin1(mac).split(QLatin1Char(':'));
            // Each part is read as hex: "02:00:00:00:0a:01" gives 2, 0, 0, 0, 10, 1. Parts missing
            // from a shorter text stay 0.
            for (int i = 0; i < 6 && i < bytes.size(); ++i)
                address[size_t(i)] = uint8_t(bytes[i].toUInt(nullptr, 16));
            // Devices are counted from 1. One that is not held ends this pass, and the next turn
            // checks them all again, so true means that they were all held in a single pass.
            for (int device = 1; device <= devices; ++device) {
                if (!controller->holds(NodeAddress(address, uint8_t(device), uint8_t(device))))
                    return false;
            }
        }
        return true;
    }, KelTest::kHangDeadlineMs);
}

} // namespace Operator
