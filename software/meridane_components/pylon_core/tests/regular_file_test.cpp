#include "pylon_core/file/regular_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

// Whatever stands at a name a reader was given: only a regular file, named directly or through a
// link, is opened; everything else is refused with what it is, at once (a FIFO would block an
// open() for good, a device could be read without end).
TEST(RegularFile, OnlyARegularFileIsOpenedAndTheRestIsNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto at = [&dir](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    const auto native = [&at](const char *name) { return QFile::encodeName(at(name)); };
    {
        QFile file(at("plain.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<Manufacturers/>\n");
    }
    ASSERT_EQ(::mkfifo(native("pipe").constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(at("folder.xml")));

    const struct
    {
        const char *name;
        std::function<bool()> make; // null: made above
        const char *refusal;        // empty: opened, and reads the file
    } cases[] = {
        {"plain.xml", nullptr, ""},
        {"link to the file.xml", [&] { return QFile::link(at("plain.xml"), at("link to the file.xml")); }, ""},
        {"pipe", nullptr, "It is a FIFO, not a file"},
        {"link to the pipe.xml", [&] { return QFile::link(at("pipe"), at("link to the pipe.xml")); },
         "It is a FIFO, not a file"},
        {"folder.xml", nullptr, "It is a folder, not a file"},
        {"link to a device.xml", [&] { return QFile::link(QStringLiteral("/dev/zero"), at("link to a device.xml")); },
         "It is a device or other special file, not a file"},
        {"missing.xml", nullptr, "It could not be opened: No such file or directory"},
        {"dangling.xml", [&] { return QFile::link(at("nowhere"), at("dangling.xml")); },
         "It could not be opened: No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.make)
            ASSERT_TRUE(c.make());
        QFile file;
        QString refusal = QStringLiteral("left from before");
        const bool opened = Pylon::openRegularFile(file, at(c.name), &refusal);
        EXPECT_EQ(refusal.toStdString(), c.refusal);
        EXPECT_EQ(opened, !*c.refusal);
        EXPECT_EQ(file.isOpen(), opened);
        if (opened)
            EXPECT_EQ(file.readAll(), QByteArray("<Manufacturers/>\n"));
        // As a place to write: only what is no file and no folder is refused, by what it is;
        // nothing there, or a link that leads nowhere, may take a new file.
        const std::string special = Pylon::specialFileRefusal(at(c.name)).toStdString();
        const bool fileOrFolder = !*c.refusal || QByteArray(c.name) == "folder.xml"
                                  || QByteArray(c.refusal).startsWith("It could not be opened");
        EXPECT_EQ(special, fileOrFolder ? "" : c.refusal);
    }
}

// A file larger than its reader's bound is refused unread, naming its size; one at the bound is
// opened.
TEST(RegularFile, AFileLargerThanItsBoundIsRefusedUnread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100, 'x'));
    }
    QFile file;
    QString refusal;
    EXPECT_TRUE(Pylon::openRegularFile(file, path, &refusal, 100));
    EXPECT_TRUE(refusal.isEmpty());
    file.close();
    EXPECT_FALSE(Pylon::openRegularFile(file, path, &refusal, 99));
    EXPECT_EQ(refusal.toStdString(), "It is a file of 100 bytes, more than the 99 bytes such a file may have");
    EXPECT_FALSE(file.isOpen());
}

} // namespace
