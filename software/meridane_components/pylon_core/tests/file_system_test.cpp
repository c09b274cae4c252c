/*
 * Runs file copying and deletion against real files in a temporary folder, and checks the list of
 * known drives with its callbacks. The fixture builds a fresh tree per test, with links leading to
 * a folder outside it; a test calls copyPath or deletePath and then reads the disk back. The
 * outside file is the witness that an operation did not reach through a link. The drive test has
 * no fixture and works on state behind static calls, so it clears that state at both ends.
 */
#include "pylon_core/file/file_system.h"
#include "pylon_core/file/usb_drives.h"

#include "debug_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Pylon;

// Missing parent folders are created first, so a nested path can be named straight away. A failed
// open leaves only this helper; the calling test runs on with the failure recorded.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// An unreadable file yields a marker text instead of an empty array, so a lost file cannot pass
// for an empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A working folder with a tree to copy or delete and, beside it, an outside folder that
// links inside the tree point to.
class FileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path();
        tree = root + "/tree";
        outside = root + "/outside";
        writeFile(tree + "/a.txt", "alpha");
        writeFile(tree + "/sub/b.txt", "beta");
        writeFile(tree + "/sub/deeper/c.txt", "gamma");
        writeFile(tree + "/.hidden", "secret");
        writeFile(outside + "/keep.txt", "precious");
        ASSERT_TRUE(QFile::link(outside, tree + "/sub/to_outside_dir"));
        ASSERT_TRUE(QFile::link(outside + "/keep.txt", tree + "/to_outside_file"));
    }

    QTemporaryDir m_dir;
    QString root, tree, outside;
};

TEST_F(FileSystemTest, CopiesTreeWithoutHiddenEntriesOrLinkedContent)
{
    DebugCapture::reset();
    DebugCapture capture;
    const QString target = root + "/copy/nested";
    ASSERT_TRUE(FileSystem::copyPath(tree, target, false));
    EXPECT_EQ(readFile(target + "/a.txt"), "alpha");
    EXPECT_EQ(readFile(target + "/sub/b.txt"), "beta");
    EXPECT_EQ(readFile(target + "/sub/deeper/c.txt"), "gamma");
    EXPECT_FALSE(QFileInfo::exists(target + "/.hidden"));
    // Nothing reachable only through a link was brought into the copy.
    EXPECT_FALSE(QFileInfo(target + "/sub/to_outside_dir").exists());
    // exists() follows links and is false for a broken one, so a copied link that does not resolve
    // would be caught only by this check.
    EXPECT_FALSE(QFileInfo(target + "/sub/to_outside_dir").isSymLink());
    EXPECT_FALSE(QFileInfo(target + "/to_outside_file").exists());
    EXPECT_NE(capture.text().find("Not copying symbolic link"), std::string::npos);
}

TEST_F(FileSystemTest, CopyOntoExistingFileNeedsOverwrite)
{
    const QString target = root + "/existing.txt";
    writeFile(target, "old");
    EXPECT_FALSE(FileSystem::copyPath(tree + "/a.txt", target, false));
    EXPECT_EQ(readFile(target), "old");
    EXPECT_TRUE(FileSystem::copyPath(tree + "/a.txt", target, true));
    EXPECT_EQ(readFile(target), "alpha");
    EXPECT_FALSE(FileSystem::copyPath(root + "/no_such", root + "/x", true));
}

// Overwriting must not lose the old target when the copy cannot be made: here the
// source and the target are one file, reached by the same path or through a link.
TEST_F(FileSystemTest, OverwriteKeepsTheTargetWhenSourceIsTheTargetItself)
{
    const QString file = tree + "/a.txt";
    const QString alias = root + "/alias_of_a";
    ASSERT_TRUE(QFile::link(file, alias));
    struct Case {
        const char *name;
        QString source;
    };
    for (const Case &c : {Case{"same path", file}, Case{"through a link", alias}}) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(FileSystem::copyPath(c.source, file, true));
        EXPECT_EQ(readFile(file), "alpha");
    }
    // Nothing is left behind beside the target.
    EXPECT_EQ(QDir(tree).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(FileSystemTest, FolderIsNotCopiedIntoItself)
{
    EXPECT_FALSE(FileSystem::copyPath(tree, tree + "/sub/again", false));
    // Unlike a file copied onto itself, which succeeds, a folder is refused even with overwrite
    // set.
    EXPECT_FALSE(FileSystem::copyPath(tree, tree, true));
    EXPECT_FALSE(QFileInfo::exists(tree + "/sub/again"));
    // A sibling whose name starts like the source is fine.
    EXPECT_TRUE(FileSystem::copyPath(tree, tree + "2", false));
    EXPECT_EQ(readFile(tree + "2/a.txt"), "alpha");
}

TEST_F(FileSystemTest, OverwritingALinkTargetReplacesTheLinkNotWhatItPointsTo)
{
    const QString target = root + "/link_target";
    ASSERT_TRUE(QFile::link(outside + "/keep.txt", target));
    // Writing through the link would put "alpha" into keep.txt and leave the target a link; the
    // checks below rule out both.
    EXPECT_TRUE(FileSystem::copyPath(tree + "/a.txt", target, true));
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(readFile(target), "alpha");
    EXPECT_EQ(readFile(outside + "/keep.txt"), "precious");
}

TEST_F(FileSystemTest, DeletesTreeButNeverWhatLinksPointTo)
{
    ASSERT_TRUE(QFile::setPermissions(tree + "/sub/b.txt", QFileDevice::ReadOwner));
    EXPECT_TRUE(FileSystem::deletePath(tree, false));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(readFile(outside + "/keep.txt"), "precious");
    // Changing permissions through a link acts on the file it points to, so the outside file must
    // still have its owner write bit after the links are deleted.
    EXPECT_EQ(QFileInfo(outside + "/keep.txt").permissions() & QFileDevice::WriteOwner, QFileDevice::WriteOwner);
}

TEST_F(FileSystemTest, DeletingALinkRemovesOnlyTheLink)
{
    const QString link = root + "/dir_link";
    ASSERT_TRUE(QFile::link(outside, link));
    EXPECT_TRUE(FileSystem::deletePath(link, false));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(outside + "/keep.txt"), "precious");

    // A dangling link is still an entry to remove.
    const QString dangling = root + "/dangling";
    ASSERT_TRUE(QFile::link(root + "/gone", dangling));
    EXPECT_TRUE(FileSystem::deletePath(dangling, false));
    // exists() was false even before the deletion, since the link's target is missing; only
    // isSymLink() can show that the entry itself is gone.
    EXPECT_FALSE(QFileInfo(dangling).isSymLink());
}

TEST_F(FileSystemTest, KeepRootEmptiesTheFolderIncludingHiddenEntries)
{
    EXPECT_TRUE(FileSystem::deletePath(tree, true));
    EXPECT_TRUE(QFileInfo(tree).isDir());
    // The filter has to name hidden and system entries, or a leftover .hidden or broken link would
    // go unseen. Without NoDotAndDotDot the list would hold "." and ".." and not be empty.
    EXPECT_TRUE(QDir(tree).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(readFile(outside + "/keep.txt"), "precious");
}

TEST_F(FileSystemTest, ReadOnlyFileIsMadeWritableAndDeleted)
{
    const QString file = root + "/readonly.txt";
    writeFile(file, "x");
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    EXPECT_TRUE(FileSystem::deletePath(file, false));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(FileSystem::deletePath(file, false));
}

TEST_F(FileSystemTest, RelativePathIsReportedAndDeletionGoesOn)
{
    DebugCapture::reset();
    DebugCapture capture;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root));
    const bool deleted = FileSystem::deletePath(QStringLiteral("tree/a.txt"), false);
    // The current folder belongs to the whole process, so it is put back before any check and
    // before the temporary folder is removed.
    QDir::setCurrent(previous);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(QFileInfo::exists(tree + "/a.txt"));
    // rfind from position 0 can match only at the very start, so this is a prefix test that leaves
    // the reported line number open.
    EXPECT_EQ(capture.text().rfind("Error Tried to delete non-absolute path tree/a.txt at line ", 0), 0u)
        << capture.text();
}

TEST(UsbDrivesTest, DefaultDriveAndCallbacks)
{
    UsbDrives::clear();
    EXPECT_FALSE(UsbDrives::contains(QStringLiteral("sda1")));
    UsbDrives::addDefault();
    EXPECT_TRUE(UsbDrives::contains(QStringLiteral("sda1")));
    EXPECT_FALSE(UsbDrives::contains(QStringLiteral("SDA1")));
    EXPECT_FALSE(UsbDrives::contains(QStringLiteral("sdb1")));

    struct Local {
        static void a(const QString &, int, void *) {}
        static void b(const QString &, int, void *) {}
    };
    // Counting from here keeps the test independent of callbacks registered earlier: adding a and
    // b gives before + 2, and removing a leaves before + 1.
    const int before = UsbDrives::callbackCount();
    UsbDrives::addCallback(&Local::a, nullptr);
    UsbDrives::addCallback(&Local::b, nullptr);
    UsbDrives::removeCallback(&Local::a);
    EXPECT_EQ(UsbDrives::callbackCount(), before + 1);
    UsbDrives::removeCallback(&Local::b);
    EXPECT_EQ(UsbDrives::callbackCount(), before);
    UsbDrives::clear();
    EXPECT_FALSE(UsbDrives::contains(QStringLiteral("sda1")));
}

} // namespace
