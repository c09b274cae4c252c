// Copies of show files: a refused or failed copy leaves the target as it was.

#include "kel_app/main/show/show_file_copy.h"

#include <QFile>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// ASSERT_TRUE returns from this helper alone: a failed open is recorded as a failure, but the
// calling test runs on.
void writeCopySource(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that cannot be opened reads as empty. The contents the test expects are not empty, so a
// missing file cannot pass for a match.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ShowFileCopyTest, ReplacesTheTargetOnlyWithACompleteCopy)
{
    QTemporaryDir folder;
    const QString show = folder.filePath(QStringLiteral("show.t6show"));
    const QString target = folder.filePath(QStringLiteral("backup.t6show"));
    const QString link = folder.filePath(QStringLiteral("link.t6show"));
    writeCopySource(show, QByteArray(3 << 20, 's'));
    writeCopySource(target, "older backup");
    ASSERT_TRUE(QFile::link(show, link));

    struct Case
    {
        const char *name;
        QString source;
        QString target;
        bool copied;
    };
    // The refused rows come first because they expect the target to hold its older backup still;
    // the plain copy, which replaces it, must stay last.
    const Case cases[] = {
        {"missing source", folder.filePath(QStringLiteral("gone.t6show")), target, false},
        {"the show onto itself", show, show, false},
        {"onto itself through a link", show, link, false},
        {"a link as source", link, target, false},
        {"a folder as source", folder.path(), target, false},
        {"a plain copy", show, target, true},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_EQ(ShowFiles::copyFile(c.source, c.target, &error), c.copied) << c.name;
        EXPECT_EQ(error.isEmpty(), c.copied) << c.name;
        EXPECT_EQ(readFile(show), QByteArray(3 << 20, 's')) << c.name << ": the show is never touched";
        EXPECT_EQ(readFile(target), c.copied ? QByteArray(3 << 20, 's') : QByteArray("older backup")) << c.name;
        // The target now holds the show, so a refused row after this one would fail its check.
        if (c.copied)
            break;
    }
    // The three are the show, the backup and the link, which QDir::Files lists because it leads to
    // a file.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3)
        << "no temporary file is left";
}
