/*
 * Runs the library dialog against real files in a temporary folder and checks both what is on disk
 * and what the operator was asked. The fixture builds a library and a source folder, opens the
 * dialog on the user library and waits for the model before a test starts. Tests then act through
 * tabs, keys, buttons or synthesized drops. Answers to message boxes are scripted before the
 * action that raises them, and the recorded messages are checked afterwards. The last two tests
 * call the file operations directly, without a dialog.
 */
#include "device_and_firmware_library_dialog.h"
#include "file_tree_view.h"
#include "library_file_operations.h"
#include "library_file_system_model.h"
#include "support/hang_deadline.h"

#include "fixture_features/firmware/firmware_library.h"
#include "network/network_namespaces.h"
#include "support/scripted_prompts.h"

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Creates missing parent folders first, so callers can name nested paths. The assertion leaves
// only this helper when the file can't be opened: the failure is recorded, but the calling test
// goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    // The marker tells a file that can't be opened from an empty one, so a comparison with the
    // expected bytes fails visibly in both cases.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A user library holding "panel.xml" and "old/"; a source folder with three files, one of which
// shares its name with the library's.
class LibraryDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_library = m_root.filePath(QStringLiteral("library"));
        m_source = m_root.filePath(QStringLiteral("source"));
        writeFile(m_library + "/panel.xml", "library panel");
        QDir().mkpath(m_library + "/old");
        writeFile(m_source + "/panel.xml", "new panel");
        writeFile(m_source + "/bundle.t6fw", "bundle");
        writeFile(m_source + "/fixture.gdtf", "gdtf");
        m_dialog = std::make_unique<DeviceAndFirmwareLibraryDialog>(&m_firmware, m_library);
        m_dialog->show();
        m_dialog->tabs()->setCurrentIndex(m_dialog->userLibraryTab());
        // The model reads entries on its own thread: wait until the library's are known.
        EXPECT_TRUE(QTest::qWaitFor([&] { return bool(libraryIndex(QStringLiteral("panel.xml")).flags() & Qt::ItemIsEditable); }, KelTest::kHangDeadlineMs)) << "libraryIndex(QStringLiteral('panel.xml')).flags() & Qt::ItemIsEditable";
    }

    // Drops local files on the empty area of the library tree, that is into the library folder.
    bool drop(const QStringList &paths, Qt::DropAction action)
    {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << (path.contains(QStringLiteral("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
        return dropUrls(urls, action);
    }
    bool dropUrls(const QList<QUrl> &urls, Qt::DropAction action)
    {
        QMimeData data;
        data.setUrls(urls);
        QWidget *viewport = m_dialog->libraryTree()->viewport();
        // Three pixels above the lower edge is below the last row as long as the few entries don't
        // fill the view; a viewport 200 high gives y = 197. With more entries the drop would hit a
        // row instead of the library folder.
        const QPoint at(5, viewport->height() - 3);
        // A drop goes to the widget that accepted the drag's entry.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent event(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        event.setDropAction(action);
        // Cleared beforehand so that a true result can only come from a handler that accepted the
        // drop. False therefore means refused either here or already at the drag's entry.
        event.setAccepted(false);
        QCoreApplication::sendEvent(viewport, &event);
        return event.isAccepted();
    }
    // An entry the model doesn't know gives an invalid index, whose flags are empty; that lets
    // SetUp poll this until the entry turns editable.
    QModelIndex libraryIndex(const QString &name) const
    {
        return m_dialog->libraryModel()->index(m_library + QLatin1Char('/') + name);
    }

    // Members are destroyed in reverse order: the dialog goes first, while the firmware library it
    // was given and the folder it shows still exist. Keep m_dialog last and m_root first.
    QTemporaryDir m_root;
    QString m_library;
    QString m_source;
    FirmwareLibrary m_firmware;
    KelTest::ScriptedPrompts m_prompts;
    std::unique_ptr<DeviceAndFirmwareLibraryDialog> m_dialog;
};

// The caller reloads the libraries when the operator leaves the user library or closes on it.
TEST_F(LibraryDialogTest, LeavingTheUserLibraryAnnouncesIt)
{
    QSignalSpy changed(m_dialog.get(), &DeviceAndFirmwareLibraryDialog::userLibraryChanged);
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Device & Firmware Library"));
    EXPECT_EQ(m_dialog->tabs()->tabText(0), QStringLiteral("Current Device Firmware"));
    EXPECT_EQ(m_dialog->tabs()->tabText(m_dialog->userLibraryTab()), QStringLiteral("User Library"));
    m_dialog->tabs()->setCurrentIndex(0);
    EXPECT_EQ(changed.count(), 1);
    // Coming back to the user library is not a change to announce, so the count stays at 1.
    m_dialog->tabs()->setCurrentIndex(m_dialog->userLibraryTab());
    EXPECT_EQ(changed.count(), 1);
    m_dialog->close();
    EXPECT_EQ(changed.count(), 2);
    // The dialog survives close() and is still on the user library, so it can be shown again and
    // closed a second way for the third announcement.
    m_dialog->show();
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(changed.count(), 3) << "Escape closes on the user library too";
}

TEST_F(LibraryDialogTest, NewFoldersCountUp)
{
    // The first click takes the plain name; the second finds it in use and gets the number 1
    // appended.
    QTest::mouseClick(m_dialog->newFolderButton(), Qt::LeftButton);
    QTest::mouseClick(m_dialog->newFolderButton(), Qt::LeftButton);
    EXPECT_TRUE(QFileInfo(m_library + "/New Folder").isDir());
    EXPECT_TRUE(QFileInfo(m_library + "/New Folder 1").isDir());
}

// Typed names stay inside the entry's folder: a path, "." or ".." is refused with a message.
TEST_F(LibraryDialogTest, RenameKeepsEntriesInTheirFolder)
{
    struct Case {
        QString typed;
        bool renamed;
    };
    const Case cases[] = {{QStringLiteral("../escaped.xml"), false}, {QStringLiteral("."), false},
                          {QStringLiteral(".."), false},             {QString(), false},
                          {QStringLiteral("sub/dir.xml"), false},    {QStringLiteral("renamed.xml"), true}};
    QString current = QStringLiteral("panel.xml");
    for (const Case &c : cases) {
        // Only a refused name raises a message. Its answer has to be scripted before Return is
        // pressed, because the message comes up while that input is handled.
        if (!c.renamed)
            m_prompts.press(QMessageBox::Ok);
        FileTreeView *tree = m_dialog->libraryTree();
        tree->selectionModel()->select(libraryIndex(current), QItemSelectionModel::ClearAndSelect);
        tree->renameAction()->trigger();
        QLineEdit *editor = nullptr;
        // The inline editor has no accessor, so it is looked up among the tree's children. The
        // visibility check passes over editors that an earlier round may have left hidden until
        // their deletion.
        for (QLineEdit *line : tree->findChildren<QLineEdit *>())
            if (line->isVisible())
                editor = line;
        ASSERT_NE(editor, nullptr) << c.typed.toStdString();
        editor->setText(c.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the editor commits on the next turn of the loop
        // Follows the entry only when the rename is expected to work. After a refused name the
        // checks below still look for "panel.xml" with its old content, and the next round selects
        // it again.
        if (c.renamed)
            current = c.typed;
        EXPECT_TRUE(QFileInfo::exists(m_library + QLatin1Char('/') + current)) << c.typed.toStdString();
        EXPECT_EQ(readFile(m_library + QLatin1Char('/') + current), QByteArray("library panel"));
    }
    // The library lies directly under the root, so "../escaped.xml" would have ended up here if
    // the path had been followed.
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath(QStringLiteral("escaped.xml"))));
    EXPECT_TRUE(m_prompts.allAnswered());
    ASSERT_FALSE(m_prompts.messages().empty());
    EXPECT_EQ(m_prompts.messages().front().text, QStringLiteral("\"../escaped.xml\" is not a valid name."));
}

TEST_F(LibraryDialogTest, DeleteAsksFirst)
{
    FileTreeView *tree = m_dialog->libraryTree();
    // No has to come first: it must leave the file in place for the second round, where Yes
    // removes it. The expected existence is thus true, then false.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        m_prompts.press(answer);
        tree->selectionModel()->select(libraryIndex(QStringLiteral("panel.xml")), QItemSelectionModel::ClearAndSelect);
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Delete);
        EXPECT_EQ(QFileInfo::exists(m_library + "/panel.xml"), answer == QMessageBox::No);
    }
    ASSERT_EQ(m_prompts.messages().size(), 2u);
    EXPECT_EQ(m_prompts.messages()[0].title, QStringLiteral("Delete File"));
    EXPECT_EQ(m_prompts.messages()[0].text, QStringLiteral("Are you sure you want to delete the File \"panel.xml\"?"));
    // With No as the default, a stray Return at the question keeps the file.
    EXPECT_EQ(m_prompts.messages()[0].defaultButton, QMessageBox::No);
}

// One question for the whole drop; No copies nothing, Yes copies all and replaces the old file.
TEST_F(LibraryDialogTest, OverwriteIsAskedOncePerDrop)
{
    // The clashing panel.xml stands between two files that don't clash. If the question came up
    // only on reaching it, bundle.t6fw would already have been copied, which the check after No
    // would show.
    const QStringList files{m_source + "/bundle.t6fw", m_source + "/panel.xml", m_source + "/fixture.gdtf"};
    m_prompts.press(QMessageBox::No);
    EXPECT_FALSE(drop(files, Qt::CopyAction));
    EXPECT_FALSE(QFileInfo::exists(m_library + "/bundle.t6fw"));
    EXPECT_EQ(readFile(m_library + "/panel.xml"), QByteArray("library panel"));
    ASSERT_EQ(m_prompts.messages().size(), 1u);
    EXPECT_EQ(m_prompts.messages()[0].title, QStringLiteral("Overwrite"));
    EXPECT_EQ(m_prompts.messages()[0].text,
              QStringLiteral("Files and folders of the same name exist in the destination folder.  Do you want to "
                             "overwrite them?"));

    m_prompts.press(QMessageBox::Yes);
    EXPECT_TRUE(drop(files, Qt::CopyAction));
    // Two messages in total over both drops, so three files still cost one question each time.
    EXPECT_EQ(m_prompts.messages().size(), 2u);
    EXPECT_EQ(readFile(m_library + "/panel.xml"), QByteArray("new panel"));
    EXPECT_EQ(readFile(m_library + "/fixture.gdtf"), QByteArray("gdtf"));
    EXPECT_TRUE(QFileInfo::exists(m_source + "/panel.xml")) << "a copy keeps the source";
    // Looks for leftover working files with ".copy-" in their name. Hidden entries are listed too,
    // since a leftover starting with a dot would otherwise go unnoticed.
    EXPECT_TRUE(QDir(m_library).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot)
                    .filter(QStringLiteral(".copy-"))
                    .isEmpty());
}

TEST_F(LibraryDialogTest, MoveRemovesTheSourceOnlyAfterTheCopy)
{
    // Nothing in the library is called bundle.t6fw, so no answer is scripted; the message count of
    // 1 further down confirms that this move asked nothing.
    EXPECT_TRUE(drop({m_source + "/bundle.t6fw"}, Qt::MoveAction));
    EXPECT_EQ(readFile(m_library + "/bundle.t6fw"), QByteArray("bundle"));
    EXPECT_FALSE(QFileInfo::exists(m_source + "/bundle.t6fw"));

    // A source that vanished cannot be placed: nothing changes and the warning names it.
    m_prompts.press(QMessageBox::Ok);
    EXPECT_FALSE(drop({m_source + "/gone.xml"}, Qt::MoveAction));
    ASSERT_EQ(m_prompts.messages().size(), 1u);
    EXPECT_TRUE(m_prompts.messages()[0].text.contains(QStringLiteral("gone.xml")));
}

TEST_F(LibraryDialogTest, RefusedDrops)
{
    // Not a file of this computer: a clear message, nothing copied.
    m_prompts.press(QMessageBox::Ok);
    // One remote URL refuses the whole drop: the local bundle.t6fw beside it would be valid alone,
    // yet it must not be copied either.
    EXPECT_FALSE(drop({QStringLiteral("http://example.invalid/panel.xml"), m_source + "/bundle.t6fw"}, Qt::CopyAction));
    EXPECT_FALSE(QFileInfo::exists(m_library + "/bundle.t6fw"));
    // A library file dropped onto its own folder: nothing happens, nothing is asked.
    EXPECT_FALSE(drop({m_library + "/panel.xml"}, Qt::MoveAction));
    EXPECT_EQ(readFile(m_library + "/panel.xml"), QByteArray("library panel"));
    EXPECT_EQ(m_prompts.messages().size(), 1u);
    EXPECT_TRUE(m_prompts.allAnswered());
}

TEST(LibraryFileOperationsTest, FolderIntoItselfIsRefused)
{
    QTemporaryDir root;
    writeFile(root.filePath("a/file.xml"), "x");
    QDir().mkpath(root.filePath("a/inner"));
    // Copying a folder into its own subtree would keep meeting its own output, so it has to be
    // refused before anything is created. The last argument chooses between copy (false) and move
    // (true).
    EXPECT_FALSE(LibraryFileOperations::place(root.filePath("a"), root.filePath("a/inner/a"), false));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("a/inner/a")));
    // The same folder can be moved to a name outside itself: its content arrives under "b" and "a"
    // disappears.
    EXPECT_TRUE(LibraryFileOperations::place(root.filePath("a"), root.filePath("b"), true));
    EXPECT_EQ(readFile(root.filePath("b/file.xml")), QByteArray("x"));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("a")));
}

// A copy that runs out of space keeps both the destination and the source as they were.
TEST(LibraryFileOperationsTest, FullDiskKeepsSourceAndDestination)
{
    // Mounting needs root, so other users get a skipped test rather than a failed one; the skip
    // also leaves the test at once.
    if (geteuid() != 0)
        GTEST_SKIP() << "mount -t tmpfs: needs root";
    QTemporaryDir root;
    const QString small = root.filePath(QStringLiteral("small"));
    QDir().mkpath(small);
    const KelTest::CommandResult mounted = KelTest::runCommand(
        QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tmpfs", small});
    if (mounted.code != 0)
        GTEST_SKIP() << "mount -t tmpfs: " << mounted.output.toStdString();
    writeFile(small + "/panel.xml", "old panel");
    // 256 KiB is four times the 64k file system, so the copy is bound to fail, while the short old
    // panel fits easily.
    writeFile(root.filePath("big.xml"), QByteArray(256 * 1024, 'x'));
    // Asks for a move onto an existing file, the case with most to lose: both the old destination
    // and the source could vanish if either were removed before the copy is complete.
    EXPECT_FALSE(LibraryFileOperations::place(root.filePath("big.xml"), small + "/panel.xml", true));
    EXPECT_EQ(readFile(small + "/panel.xml"), QByteArray("old panel"));
    EXPECT_TRUE(QFileInfo::exists(root.filePath("big.xml")));
    EXPECT_EQ(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("panel.xml")})
        << "no half copy is left behind";
    // Unmounted before the temporary folder is cleaned up, since a mount point can't be removed.
    // The checks above are EXPECTs so that a failure still gets here; an ASSERT would leave the
    // mount behind.
    KelTest::runCommand(QStringLiteral("umount"), {small});
}

} // namespace
