// A show another running copy of the program holds is written by no write of this copy, whatever
// name leads to it (a link, a folder's name with a trailing slash), and a refused opening leaves
// the show open here as it was; the file dialog names such a show before it asks to replace it.
// Save As onto the open show's own name, or a link to it, saves it once and keeps it held.
// Whatever another user left where a show's lock goes never holds up the window.

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/show/show_places.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "support/scripted_prompts.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/database.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace Operator {
namespace {

using OperatorShowLockTest = OperatorTest;

// How this copy names the show the other copy holds.
enum class Naming { AsHeld, ThroughALink, WithATrailingSlash };

QString heldShowName(const QString &held, Naming naming)
{
    switch (naming) {
    case Naming::AsHeld:
        return held;
    case Naming::ThroughALink: {
        const QString link = QFileInfo(held).dir().filePath(QStringLiteral("link to ") + QFileInfo(held).fileName());
        QFile::remove(link);
        return QFile::link(held, link) ? link : QString();
    }
    case Naming::WithATrailingSlash:
        return held + QLatin1Char('/');
    }
    return {};
}

TEST_F(OperatorShowLockTest, NoWriteOrOpeningOfThisCopyReachesAShowAnotherCopyHolds)
{
    QString error;
    const QString file = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(file.isEmpty()) << qPrintable(error);
    const QString folder = QDir(program().showFolder()).filePath(QStringLiteral("held folder.t6show"));
    ASSERT_TRUE(convertToFolder(folder));
    AnotherCopy holdingFile;
    ASSERT_TRUE(holdingFile.open(file));
    AnotherCopy holdingFolder;
    ASSERT_TRUE(holdingFolder.open(folder));
    const QString open = program().application()->showPath();

    const struct
    {
        const char *what;
        FileOperationsDialog::ResultCode operation;
        bool heldFolder;
        Naming naming;
    } cases[] = {
        {"Save Backup onto it", FileOperationsDialog::SaveBackup, false, Naming::AsHeld},
        {"Save Backup onto a link to it", FileOperationsDialog::SaveBackup, false, Naming::ThroughALink},
        {"Save As onto a link to it", FileOperationsDialog::SaveAs, false, Naming::ThroughALink},
        {"Open through a link", FileOperationsDialog::Open, false, Naming::ThroughALink},
        {"Open the folder by its name with a trailing slash", FileOperationsDialog::Open, true,
         Naming::WithATrailingSlash},
        {"Open the folder through a link", FileOperationsDialog::Open, true, Naming::ThroughALink},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString held = c.heldFolder ? folder : file;
        const QByteArray before = contentsOf(held);
        const QString name = heldShowName(held, c.naming);
        ASSERT_FALSE(name.isEmpty());
        KelTest::ScriptedPrompts prompts;
        prompts.choose(name).press(QMessageBox::Ok);
        ASSERT_TRUE(showfilesOperation(c.operation));
        ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
        ASSERT_EQ(prompts.messages().size(), 1u);
        const QString said = prompts.messages()[0].text + QLatin1Char(' ') + prompts.messages()[0].informativeText;
        EXPECT_TRUE(said.contains(QStringLiteral("open in another copy of the program"))) << qPrintable(said);
        EXPECT_TRUE(contentsOf(held) == before);
        expectShowKept(open);
    }
}

// Opening a read-only show, the writable copy is made over no show a running copy holds, another
// copy or this one (the show open while the copy is chosen): the place is refused with its reason
// and the operator chooses again.
TEST_F(OperatorShowLockTest, TheCopyOfAReadOnlyShowIsNotWrittenOverAHeldShow)
{
    QString error;
    const QString heldElsewhere = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(heldElsewhere.isEmpty()) << qPrintable(error);
    AnotherCopy other;
    ASSERT_TRUE(other.open(heldElsewhere));
    const struct
    {
        const char *what;
        bool openHere;
        const char *said;
    } cases[] = {
        {"a show another copy holds", false, "open in another copy of the program"},
        {"the show open in this copy", true, "A copy cannot replace the open show file"},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString open = program().application()->showPath();
        const QString held = c.openHere ? open : heldElsewhere;
        ASSERT_FALSE(open.isEmpty());
        ASSERT_TRUE(program().application()->saveShow());
        const QByteArray before = contentsOf(held);
        const QString readOnly = program().writeShow(WallShow(), &error);
        ASSERT_FALSE(readOnly.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(
            QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const QString copy = QDir(program().showFolder()).filePath(QStringLiteral("rescued %1.t6show").arg(++number));

        KelTest::ScriptedPrompts prompts;
        prompts.choose(readOnly).pressCustom(0).choose(held).press(QMessageBox::Ok).choose(copy);
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Open));
        ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
        ASSERT_EQ(prompts.messages().size(), 2u);
        EXPECT_EQ(prompts.messages()[1].title, QStringLiteral("Save Copy"));
        EXPECT_TRUE(prompts.messages()[1].informativeText.contains(QLatin1String(c.said)))
            << qPrintable(prompts.messages()[1].informativeText);
        EXPECT_TRUE(contentsOf(held) == before);
        EXPECT_EQ(program().application()->showPath(), copy);
    }
}

// Showfiles, Save Backup or Save As, through the program's real file dialog, onto a show another
// copy holds: the dialog names the show as held before anything asks whether to replace it, and
// stays open for another name; nothing is written.
TEST_F(OperatorShowLockTest, TheFileDialogNamesAHeldShowBeforeAskingToReplaceIt)
{
    QString error;
    const QString held = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(held.isEmpty()) << qPrintable(error);
    AnotherCopy other;
    ASSERT_TRUE(other.open(held));
    ASSERT_TRUE(program().openFreshShow());
    const QString open = program().application()->showPath();
    const QByteArray before = contentsOf(held);

    for (const int operation : {int(FileOperationsDialog::SaveBackup), int(FileOperationsDialog::SaveAs)}) {
        SCOPED_TRACE(operation == FileOperationsDialog::SaveAs ? "Save As" : "Save Backup");
        KelTest::ScriptedPrompts boxes;
        boxes.press(QMessageBox::Ok);
        RealFileDialogs dialogs(boxes);
        QStringList replaceAsked;
        bool stayedOpen = false;
        size_t boxesWhileOpen = 0;
        ModalScript script;
        script.when<QFileDialog>([&](QFileDialog *dialog) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            name->selectAll();
            QTest::keyClicks(name, held);
            // The dialog's own question, should it come: answered as an operator would, Yes.
            QTimer replace;
            QObject::connect(&replace, &QTimer::timeout, [&replaceAsked] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    replaceAsked << box->text();
                    box->button(QMessageBox::Yes)->click();
                }
            });
            replace.start(10);
            // A second Enter where the first only took the completer's suggestion.
            for (int enter = 0; enter < 2 && dialog->isVisible() && boxes.messages().empty(); ++enter) {
                QTest::keyClick(name, Qt::Key_Return);
                settle(100);
            }
            stayedOpen = dialog->isVisible();
            boxesWhileOpen = boxes.messages().size();
            if (dialog->isVisible())
                dialog->reject();
        });
        // The cancelled file dialog brings the Showfiles dialog back: closed.
        QTimer closeAgain;
        QObject::connect(&closeAgain, &QTimer::timeout, [&script] {
            auto *again = qobject_cast<FileOperationsDialog *>(QApplication::activeModalWidget());
            if (again && script.done())
                again->reject();
        });
        closeAgain.start(10);
        ASSERT_TRUE(showfilesOperation(operation));
        ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the file dialog did not show";
        settle(200);

        EXPECT_EQ(replaceAsked.join(QStringLiteral(" | ")).toStdString(), "") << "asked to replace a held show";
        EXPECT_TRUE(stayedOpen) << "the file dialog closed";
        ASSERT_EQ(boxes.messages().size(), 1u);
        EXPECT_EQ(boxesWhileOpen, 1u) << "the show was named as held only after the dialog";
        EXPECT_TRUE(boxes.messages()[0].text.contains(QStringLiteral("open in another copy of the program")))
            << qPrintable(boxes.messages()[0].text);
        EXPECT_TRUE(contentsOf(held) == before);
        expectShowKept(open);
    }
}

// Each time a save replaces the file `file`: the renames onto its name and the writes that
// close it, seen in its folder.
class FileReplacements
{
public:
    explicit FileReplacements(const QString &file)
        : m_name(QFile::encodeName(QFileInfo(file).fileName())), m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(file).absolutePath()).constData(),
                              IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FileReplacements()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileReplacements(const FileReplacements &) = delete;
    FileReplacements &operator=(const FileReplacements &) = delete;

    bool watching() const { return m_fd >= 0; }
    int count()
    {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return m_count;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && m_name == event->name)
                    ++m_count;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    QByteArray m_name;
    int m_fd;
    int m_count = 0;
};

// Holds the open show's autosave for the object's life: every write seen is one of the case's.
class AutosaveHeld
{
public:
    AutosaveHeld() { Archive::getDatabase().setAutoSaveTimer(std::make_unique<Never>()); }
    ~AutosaveHeld() { Archive::getDatabase().setAutoSaveTimer(nullptr); }
    AutosaveHeld(const AutosaveHeld &) = delete;
    AutosaveHeld &operator=(const AutosaveHeld &) = delete;

private:
    struct Never : Archive::AutoSaveTimer
    {
        void restart(int32_t) override {}
        void stop() override {}
    };
};

// For the object's life this thread reads and writes as an ordinary user does: root's right to
// read and search any file is set aside (kept, so that it comes back), so that another user's
// 0600 file is one it cannot read. Other rights stay.
class AsAnOrdinaryReader
{
public:
    AsAnOrdinaryReader()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_before) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_before[0], m_before[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_active = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~AsAnOrdinaryReader()
    {
        if (m_active)
            ::syscall(SYS_capset, &m_header, m_before);
    }
    AsAnOrdinaryReader(const AsAnOrdinaryReader &) = delete;
    AsAnOrdinaryReader &operator=(const AsAnOrdinaryReader &) = delete;

private:
    __user_cap_header_struct m_header {};
    __user_cap_data_struct m_before[2] {};
    bool m_active = false;
};

// Whether this thread could read `path` now.
bool readable(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

uint32_t groupsInShow()
{
    return Archive::objectCount(ShowObjects::GROUP_ARRAY_ID);
}

// Save As onto the open show's own name, or onto a link to it: the show is saved where it is,
// once, stays open and held against other copies, and is named as it is kept.
TEST_F(OperatorShowLockTest, SaveAsOntoTheOpenShowsOwnNameSavesIt)
{
    const struct
    {
        const char *what;
        bool folder;
        bool throughALink;
    } cases[] = {
        {"a show file", false, false},
        {"a show file, through a link", false, true},
        {"a show kept as a folder", true, false},
        {"a show kept as a folder, through a link", true, true},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        QString path = program().writeShow(WallShow(), &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        if (c.folder) {
            path = QDir(program().showFolder()).filePath(QStringLiteral("own name %1.t6show").arg(++number));
            ASSERT_TRUE(convertToFolder(path));
        }
        ASSERT_TRUE(program().openShow(path));
        const QString chosen = c.throughALink ? heldShowName(path, Naming::ThroughALink) : path;
        ASSERT_FALSE(chosen.isEmpty());
        const AutosaveHeld autosaveHeld;
        FileReplacements replaced(path);
        ASSERT_TRUE(replaced.watching());
        const uint32_t groups = groupsInShow();
        sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+A")));
        sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+G")));
        ASSERT_TRUE(waitFor([groups] { return groupsInShow() == groups + 1; }));

        KelTest::ScriptedPrompts prompts;
        prompts.choose(chosen);
        ASSERT_TRUE(showfilesOperation(FileOperationsDialog::SaveAs));
        ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
        settle(100);
        EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().informativeText);
        EXPECT_EQ(program().application()->showPath(), path);
        EXPECT_EQ(window()->showFileNameLabel()->text(), QFileInfo(path).fileName());
        EXPECT_EQ(FileOperationsDialog::recentShows(program().application()->settings()).value(0), path);
        // The change reached the file by one save.
        if (!c.folder)
            EXPECT_EQ(replaced.count(), 1);
        uint32_t saved = 0;
        ASSERT_TRUE(readSavedShow([&saved](uint32_t database) {
            saved = Archive::objectCount(ShowObjects::GROUP_ARRAY_ID, database);
        }));
        EXPECT_EQ(saved, groups + 1);
        AnotherCopy other;
        EXPECT_FALSE(other.open(path)) << "the show is no longer held here";
        EXPECT_TRUE(other.refusal().contains(QStringLiteral("open in another copy of the program")))
            << qPrintable(other.refusal());
    }
}

// A huge file of the user's own where a show's lock goes (a copy gone wrong, a file renamed by
// mistake) is never read: opening the show, or saving another show as it, is refused naming the
// file, and the file is left as it is. Once, the lock read it whole into memory.
TEST_F(OperatorShowLockTest, AHugeFileAtAShowsLockIsRefusedUnread)
{
    QString error;
    const QString written = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
    const QString show = QDir(program().showFolder()).filePath(QStringLiteral("under a huge file.t6show"));
    ASSERT_TRUE(QFile::copy(written, show));
    const QByteArray lock = QFile::encodeName(ShowPlaces::lockPath(show));
    const int fd = ::open(lock.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const off_t size = off_t(1) << 30;
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    const auto takeOut = qScopeGuard([&lock] { ::unlink(lock.constData()); });
    const QString open = program().application()->showPath();

    for (const int operation : {int(FileOperationsDialog::Open), int(FileOperationsDialog::SaveAs)}) {
        SCOPED_TRACE(operation == FileOperationsDialog::Open ? "Open" : "Save As");
        KelTest::ScriptedPrompts prompts;
        prompts.choose(show).press(QMessageBox::Ok);
        ASSERT_TRUE(showfilesOperation(operation));
        ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
        ASSERT_EQ(prompts.messages().size(), 1u);
        const QString said = prompts.messages()[0].text + QLatin1Char(' ') + prompts.messages()[0].informativeText;
        EXPECT_TRUE(said.contains(QFileInfo(QFile::decodeName(lock)).fileName())) << qPrintable(said);
        EXPECT_TRUE(said.contains(QStringLiteral("far larger than a lock file"))) << qPrintable(said);
        expectShowKept(open);
        struct stat status {};
        ASSERT_EQ(::lstat(lock.constData(), &status), 0) << "the file is gone";
        EXPECT_EQ(status.st_size, size);
    }
}

// In a folder everyone may write, another user left something where a show's lock goes before
// it was opened: a FIFO, a link, a folder, a lock file of theirs that no running copy holds, or
// one of a copy on another computer (a shared folder). The window answers throughout; what is no
// lock file is refused by name and the show open before stays open; another user's stale lock
// file is no copy holding the show: it opens, held by this copy; the other computer's copy holds
// it, and is named. A lock file of theirs this user cannot read (their umask made it 0600) is held
// the same way, named by its owner. A Save Backup onto such a show is refused the same way, without
// waiting, and so is a Save As onto the one the other computer or the unread lock holds (once, it
// was saved over and its lock deleted).
TEST_F(OperatorShowLockTest, WhatAnotherUserLeftAtAShowsLockNeverHoldsUpTheWindowAndIsNamed)
{
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody to leave the entries";
    const QString shared = QDir(program().showFolder()).filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    QString error;
    const QString written = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(written.isEmpty()) << qPrintable(error);

    const struct
    {
        const char *what;
        std::function<int(const QByteArray &lock)> leave;
        const char *said; // empty: the show opens
        bool saveAs;      // Save As onto the show is refused too
        bool unreadable = false; // this copy runs as an ordinary user, who cannot read it
        bool fresh = false;      // made again just before each operation
    } cases[] = {
        {"a FIFO", [](const QByteArray &lock) { return ::mkfifo(lock.constData(), 0666); }, "is a FIFO of user nobody", false},
        {"a link", [](const QByteArray &lock) { return ::symlink("/etc/hostname", lock.constData()); },
         "is a link of user nobody", false},
        {"a folder", [](const QByteArray &lock) { return ::mkdir(lock.constData(), 0777); },
         "is a folder of user nobody", false},
        {"another user's lock file no copy holds",
         [](const QByteArray &lock) {
             // It names this very process, which runs as another user than the one who left it.
             QFile file(QFile::decodeName(lock));
             const QByteArray content = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                                        + QCoreApplication::applicationName().toUtf8() + '\n'
                                        + QSysInfo::machineHostName().toUtf8() + '\n';
             return file.open(QIODevice::WriteOnly) && file.write(content) > 0 ? 0 : -1;
         },
         "", false},
        {"another user's lock file of a copy on another computer",
         [](const QByteArray &lock) {
             QFile file(QFile::decodeName(lock));
             return file.open(QIODevice::WriteOnly) && file.write("4242\nkel_app\nothercomputer\n") > 0 ? 0 : -1;
         },
         "open in another copy of the program (process 4242 on computer othercomputer)", true},
        {"another user's lock file this user cannot read",
         [](const QByteArray &lock) {
             QFile file(QFile::decodeName(lock));
             return file.open(QIODevice::WriteOnly) && file.write("4242\nkel_app\n" + QSysInfo::machineHostName().toUtf8() + '\n') > 0
                     && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                 ? 0
                 : -1;
         },
         "open in another copy of the program (user nobody, whose lock file cannot be read)", true, true},
        // A lock is made before it is written: an empty one made a moment ago is a copy taking the
        // show (once, it was taken for stale and deleted); one left empty long ago is stale.
        {"another user's empty lock file made a moment ago",
         [](const QByteArray &lock) {
             QFile file(QFile::decodeName(lock));
             return file.open(QIODevice::WriteOnly) ? 0 : -1;
         },
         "open in another copy of the program (user nobody, whose lock file was made moments ago and is not written "
         "yet)",
         true, false, true},
        {"another user's empty lock file left long ago",
         [](const QByteArray &lock) {
             QFile file(QFile::decodeName(lock));
             if (!file.open(QIODevice::WriteOnly))
                 return -1;
             file.close();
             const struct timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
             return ::utimensat(AT_FDCWD, lock.constData(), hourAgo, AT_SYMLINK_NOFOLLOW);
         },
         "", false},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString show = QDir(shared).filePath(QStringLiteral("planted%1.t6show").arg(++number));
        ASSERT_TRUE(QFile::copy(written, show));
        const QByteArray lock = QFile::encodeName(ShowPlaces::lockPath(show));
        ASSERT_EQ(c.leave(lock), 0) << std::strerror(errno);
        ASSERT_EQ(::lchown(lock.constData(), nobody->pw_uid, nobody->pw_gid), 0) << std::strerror(errno);
        const QString open = program().application()->showPath();

        struct stat leftStatus {};
        ASSERT_EQ(::lstat(lock.constData(), &leftStatus), 0);
        // Read only where it is a file: a FIFO would block the reader.
        const QByteArray left = S_ISREG(leftStatus.st_mode) ? contentsOf(QFile::decodeName(lock)) : QByteArray();
        for (const int operation : {int(FileOperationsDialog::SaveBackup), int(FileOperationsDialog::SaveAs),
                                    int(FileOperationsDialog::Open)}) {
            if ((operation == FileOperationsDialog::SaveBackup && !*c.said)
                || (operation == FileOperationsDialog::SaveAs && !c.saveAs))
                continue;
            SCOPED_TRACE(operation == FileOperationsDialog::Open     ? "Open"
                         : operation == FileOperationsDialog::SaveAs ? "Save As"
                                                                     : "Save Backup");
            if (c.fresh)
                ASSERT_EQ(::utimensat(AT_FDCWD, lock.constData(), nullptr, AT_SYMLINK_NOFOLLOW), 0);
            const FifoWatchdog watchdog(lock);
            KelTest::ScriptedPrompts prompts;
            prompts.choose(show);
            if (*c.said)
                prompts.press(QMessageBox::Ok);
            QElapsedTimer took;
            took.start();
            {
                std::optional<AsAnOrdinaryReader> ordinary;
                if (c.unreadable) {
                    ordinary.emplace();
                    if (readable(lock))
                        GTEST_SKIP() << "this thread cannot set aside its right to read any file";
                }
                ASSERT_TRUE(showfilesOperation(operation));
                ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
                settle(200);
            }
            EXPECT_FALSE(watchdog.fired()) << "the window waited on the FIFO";
            EXPECT_LT(took.elapsed(), KelTest::kHangDeadlineMs);
            if (!*c.said) {
                EXPECT_TRUE(prompts.messages().empty());
                ASSERT_TRUE(waitFor([&show] { return program().application()->showPath() == show; }))
                    << "the show did not open";
                EXPECT_EQ(contentsOf(QFile::decodeName(lock)).split('\n').value(0),
                          QByteArray::number(QCoreApplication::applicationPid()))
                    << "the lock is not this copy's";
                continue;
            }
            ASSERT_EQ(prompts.messages().size(), 1u);
            const QString said = prompts.messages()[0].text + QLatin1Char(' ') + prompts.messages()[0].informativeText;
            // What is no lock file is named, with what was not done; a copy that holds the show is
            // named in its place.
            if (!QByteArray(c.said).startsWith("open in another copy")) {
                EXPECT_TRUE(said.contains(QFileInfo(QFile::decodeName(lock)).fileName())) << qPrintable(said);
                EXPECT_TRUE(said.contains(operation == FileOperationsDialog::Open ? QStringLiteral("Nothing was opened;")
                                                                                  : QStringLiteral("Nothing was saved;")))
                    << qPrintable(said);
            }
            EXPECT_TRUE(said.contains(QString::fromLatin1(c.said))) << qPrintable(said);
            expectShowKept(open);
            struct stat status {};
            EXPECT_EQ(::lstat(lock.constData(), &status), 0) << "what was left there is gone";
            EXPECT_EQ(status.st_uid, nobody->pw_uid);
            if (S_ISREG(status.st_mode)) {
                EXPECT_EQ(contentsOf(QFile::decodeName(lock)), left) << "the other computer's lock was replaced";
            }
        }
    }
}

} // namespace
} // namespace Operator
