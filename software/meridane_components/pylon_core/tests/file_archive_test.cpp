#include "pylon_core/file/file_archive.h"
#include "pylon_core/progress/progress_reporter.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Pylon::FileArchive;

void writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    if (permissions) {
        ASSERT_TRUE(f.setPermissions(permissions));
    }
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

unsigned modeBits(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777u;
}

// Every path below a folder, relative to it, links included.
QStringList listing(const QString &root)
{
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(root).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

// An archive entry for hand-made archives, including hostile ones no tool would write.
struct Entry {
    QByteArray name;
    unsigned type;          // AE_IFREG, AE_IFDIR, AE_IFLNK
    QByteArray content;     // file data, or the link target
    bool hardlink = false;
};

QByteArray makeTar(const std::vector<Entry> &entries)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    std::vector<char> buffer(1 << 20);
    size_t used = 0;
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const Entry &e : entries) {
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        archive_entry_set_perm(entry, 0644);
        if (e.hardlink) {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.content.constData());
            archive_entry_set_size(entry, 0);
        } else {
            archive_entry_set_filetype(entry, e.type);
            if (e.type == AE_IFLNK)
                archive_entry_set_symlink(entry, e.content.constData());
            archive_entry_set_size(entry, e.type == AE_IFREG ? e.content.size() : 0);
        }
        archive_write_header(a, entry);
        if (e.type == AE_IFREG && !e.hardlink)
            archive_write_data(a, e.content.constData(), static_cast<size_t>(e.content.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return QByteArray(buffer.data(), static_cast<int>(used));
}

// A working folder with the extraction target inside it, so that anything written
// outside the target shows up in the working folder.
class FileArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        work = m_dir.path();
        target = work + "/deep/target";
        QDir().mkpath(target);
    }

    bool extract(QIODevice &device, int format)
    {
        FileArchive archive;
        if (!archive.open(FileArchive::Read, &device, format))
            return false;
        const bool ok = archive.extract(target);
        EXPECT_TRUE(archive.close());
        return ok;
    }

    bool extractBytes(const QByteArray &bytes, int format)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        return extract(buffer, format);
    }

    QStringList outsideTarget() const
    {
        QStringList rest;
        for (const QString &p : listing(work))
            if (!p.startsWith("deep/target/") && p != "deep/target" && p != "deep")
                rest << p;
        return rest;
    }

    QTemporaryDir m_dir;
    QString work, target;
};

struct ToolCase {
    const char *name;
    int format;
    QStringList createArguments;
};

class FileArchiveToolTest : public FileArchiveTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(FileArchiveToolTest, ExtractsWhatBsdtarWrote)
{
    const QString bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
    if (bsdtar.isEmpty())
        GTEST_SKIP() << "bsdtar is not installed";
    const ToolCase &c = GetParam();
    const QString source = work + "/source";
    writeFile(source + "/bundle.xml", "<bundle/>", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    writeFile(source + "/fw/main.srec", QByteArray(5000, 'S'),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                  | QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                  | QFileDevice::ReadOther);
    QDir().mkpath(source + "/empty");

    QProcess tool;
    tool.setWorkingDirectory(source);
    tool.start(bsdtar, QStringList(c.createArguments) << (work + "/bundle") << ".");
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    QFile file(work + "/bundle");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(extract(file, c.format));
    EXPECT_EQ(listing(target), (QStringList{"bundle.xml", "empty", "fw", "fw/main.srec"}));
    EXPECT_EQ(readFile(target + "/bundle.xml"), "<bundle/>");
    EXPECT_EQ(readFile(target + "/fw/main.srec"), QByteArray(5000, 'S'));
    EXPECT_EQ(modeBits(target + "/fw/main.srec"), 0754u);
    EXPECT_EQ(modeBits(target + "/bundle.xml"), 0600u);
}

INSTANTIATE_TEST_SUITE_P(Formats, FileArchiveToolTest, ::testing::Values(
    ToolCase{"TarGzip", FileArchive::TarGzip, {"-czf"}},
    ToolCase{"Tar", FileArchive::Tar, {"-cf"}},
    ToolCase{"Zip", FileArchive::Zip, {"--format", "zip", "-cf"}},
    ToolCase{"SevenZip", FileArchive::SevenZip, {"--format", "7zip", "-cf"}}),
    [](const auto &info) { return std::string(info.param.name); });

struct HostileCase {
    const char *name;
    std::vector<Entry> entries;
    bool expectedResult;
};

class FileArchiveHostileTest : public FileArchiveTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(FileArchiveHostileTest, NothingIsWrittenOutsideTheTarget)
{
    const HostileCase &c = GetParam();
    EXPECT_EQ(extractBytes(makeTar(c.entries), FileArchive::Tar), c.expectedResult);
    EXPECT_EQ(outsideTarget(), QStringList{});
    for (const QString &p : listing(target))
        EXPECT_FALSE(QFileInfo(target + "/" + p).isSymLink()) << p.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Entries, FileArchiveHostileTest, ::testing::Values(
    HostileCase{"ParentSteps", {{"ok.txt", AE_IFREG, "fine"}, {"../../escape.txt", AE_IFREG, "x"}}, false},
    HostileCase{"ParentStepsInside", {{"a/../../escape.txt", AE_IFREG, "x"}}, false},
    HostileCase{"ParentFolder", {{"../escaped_dir", AE_IFDIR, ""}}, false},
    HostileCase{"AbsolutePath", {{"/tmp/absolute_escape.txt", AE_IFREG, "x"}}, false},
    HostileCase{"Backslashes", {{"..\\..\\escape.txt", AE_IFREG, "x"}}, false},
    HostileCase{"DriveLetter", {{"C:/escape.txt", AE_IFREG, "x"}}, false},
    HostileCase{"SymlinkOutThenFileThroughIt",
                {{"link", AE_IFLNK, "../.."}, {"link/escape.txt", AE_IFREG, "x"}}, true},
    HostileCase{"AbsoluteSymlink", {{"etc", AE_IFLNK, "/etc"}}, true},
    HostileCase{"Hardlink", {{"passwd", AE_IFREG, "/etc/passwd", true}}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileArchiveTest, LinkAlreadyInTargetDoesNotCarryFilesOut)
{
    QDir().mkpath(work + "/elsewhere");
    ASSERT_TRUE(QFile::link(work + "/elsewhere", target + "/sub"));
    ASSERT_TRUE(QFile::link(work + "/elsewhere/file.txt", target + "/file.txt"));
    EXPECT_FALSE(extractBytes(makeTar({{"sub/planted.txt", AE_IFREG, "x"}}), FileArchive::Tar));
    EXPECT_FALSE(extractBytes(makeTar({{"file.txt", AE_IFREG, "x"}}), FileArchive::Tar));
    EXPECT_FALSE(extractBytes(makeTar({{"sub/planted_folder/", AE_IFDIR, ""}}), FileArchive::Tar));
    EXPECT_FALSE(extractBytes(makeTar({{"sub/new/planted.txt", AE_IFREG, "x"}}), FileArchive::Tar));
    EXPECT_EQ(listing(work + "/elsewhere"), QStringList{});
}

TEST_F(FileArchiveTest, ArchiveAfterOtherDataOnTheDeviceExtracts)
{
    // A zip is read from its end; seeks must be relative to where the archive starts.
    const QString bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
    if (bsdtar.isEmpty())
        GTEST_SKIP() << "bsdtar is not installed";
    writeFile(work + "/src/a.txt", "payload");
    QProcess tool;
    tool.setWorkingDirectory(work + "/src");
    tool.start(bsdtar, {"--format", "zip", "-cf", work + "/a.zip", "a.txt"});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0);

    QBuffer buffer;
    buffer.setData(QByteArray("HEADER-BEFORE-THE-ARCHIVE") + readFile(work + "/a.zip"));
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(25);
    ASSERT_TRUE(extract(buffer, FileArchive::Zip));
    EXPECT_EQ(readFile(target + "/a.txt"), "payload");
}

TEST_F(FileArchiveTest, OpenRefusesBadArgumentsAndSecondOpen)
{
    QBuffer buffer;
    buffer.setData(makeTar({{"a", AE_IFREG, "x"}}));
    buffer.open(QIODevice::ReadOnly);
    FileArchive archive;
    EXPECT_FALSE(archive.open(FileArchive::Read, &buffer, 4));
    EXPECT_FALSE(archive.isOpen());
    EXPECT_FALSE(archive.open(2, &buffer, FileArchive::Tar));
    EXPECT_TRUE(archive.close());
    ASSERT_TRUE(archive.open(FileArchive::Read, &buffer, FileArchive::Tar));
    EXPECT_FALSE(archive.open(FileArchive::Read, &buffer, FileArchive::Tar));
    EXPECT_TRUE(archive.close());
    EXPECT_FALSE(archive.isOpen());

    QBuffer closed;
    EXPECT_FALSE(archive.open(FileArchive::Read, &closed, FileArchive::Tar));
    EXPECT_EQ(archive.errorString(), QStringLiteral("IO device isn't open"));
}

TEST_F(FileArchiveTest, DamagedArchivesFailCleanly)
{
    const QByteArray tar = makeTar({{"a.txt", AE_IFREG, QByteArray(3000, 'a')}, {"b.txt", AE_IFREG, "b"}});
    EXPECT_FALSE(extractBytes(tar.left(1200), FileArchive::Tar)); // cut inside the data
    EXPECT_FALSE(extractBytes(QByteArray(4096, '\x5A'), FileArchive::Tar));
    QByteArray damaged = tar;
    damaged[100] = '\x01';                                          // header checksum no longer matches
    EXPECT_FALSE(extractBytes(damaged, FileArchive::Tar));
    EXPECT_EQ(outsideTarget(), QStringList{});
}

TEST_F(FileArchiveTest, ExtractLimitBoundsBytesAndEntries)
{
    const auto extractWithLimit = [this](const QByteArray &tar, uint64_t limit, QString *error) {
        QBuffer buffer;
        buffer.setData(tar);
        buffer.open(QIODevice::ReadOnly);
        FileArchive archive;
        archive.setExtractLimit(limit);
        EXPECT_TRUE(archive.open(FileArchive::Read, &buffer, FileArchive::Tar));
        const bool ok = archive.extract(target);
        *error = archive.errorString();
        return ok;
    };
    QString error;
    // Two entries cost 2 x 512 plus their 1000 bytes: exactly the limit passes.
    const QByteArray fits = makeTar({{"a", AE_IFREG, QByteArray(600, 'a')}, {"b", AE_IFREG, QByteArray(400, 'b')}});
    EXPECT_TRUE(extractWithLimit(fits, 2024, &error));
    EXPECT_EQ(readFile(target + "/b"), QByteArray(400, 'b'));
    EXPECT_FALSE(extractWithLimit(fits, 2023, &error));
    EXPECT_TRUE(error.contains("2023")) << qPrintable(error);
    // Many empty entries are bounded as well.
    std::vector<Entry> many;
    for (int i = 0; i < 50; ++i)
        many.push_back({QByteArray("e") + QByteArray::number(i), AE_IFREG, ""});
    EXPECT_FALSE(extractWithLimit(makeTar(many), 10 * 512, &error));
    EXPECT_LE(listing(target).size(), 12);
    EXPECT_EQ(outsideTarget(), QStringList{});
}

TEST_F(FileArchiveTest, ExtractionReportsEachEntryToTheReporter)
{
    static std::vector<std::pair<uint64_t, uint64_t>> reports;
    reports.clear();
    struct Local {
        static void progress(uint64_t p, uint64_t t, void *) { reports.emplace_back(p, t); }
    };
    Pylon::ProgressReporter reporter(&Local::progress, nullptr, nullptr);
    QBuffer buffer;
    buffer.setData(makeTar({{"d", AE_IFDIR, ""}, {"d/a", AE_IFREG, "1"}, {"l", AE_IFLNK, "d"}}));
    buffer.open(QIODevice::ReadOnly);
    FileArchive archive;
    archive.setProgressReporter(&reporter);
    ASSERT_TRUE(archive.open(FileArchive::Read, &buffer, FileArchive::Tar));
    ASSERT_TRUE(archive.extract(target));
    EXPECT_EQ(reports, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 3}}));
    EXPECT_EQ(reporter.rangeCount(), 0);
}

TEST_F(FileArchiveTest, WrittenUncompressedGzipTarIsReadable)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        FileArchive writer;
        ASSERT_TRUE(writer.open(FileArchive::Write, &buffer, FileArchive::TarGzip, FileArchive::NoCompression));
        EXPECT_TRUE(writer.close());
    }
    ASSERT_GT(buffer.size(), 0);
    EXPECT_EQ(static_cast<uint8_t>(buffer.data().at(0)), 0x1F); // gzip magic
    buffer.seek(0);
    EXPECT_TRUE(extract(buffer, FileArchive::TarGzip));
    EXPECT_EQ(listing(target), QStringList{});
}

TEST(FileArchiveDeathTest, UnsupportedCompressionIsAProgrammingError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_TRUE(FileArchive::formatSupportsCompressionMode(FileArchive::TarGzip, FileArchive::NoCompression));
    EXPECT_FALSE(FileArchive::formatSupportsCompressionMode(FileArchive::Zip, FileArchive::NoCompression));
    EXPECT_DEATH(
        {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            FileArchive writer;
            writer.open(FileArchive::Write, &buffer, FileArchive::Zip, FileArchive::NoCompression);
        },
        "Error Assert: 'formatSupportsCompressionMode\\(format, compression\\)' is FALSE at line [0-9]+ in file");
}

} // namespace
