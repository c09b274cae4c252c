/*
 * Exercises FileArchive in both directions: it surveys and extracts archives made by command-line
 * tools, by libarchive or byte by byte here, and it writes gzip tars that are read back with
 * libarchive alone. The reading tests share a fixture whose extraction target lies two folders
 * deep in a temporary work folder, so that a stray file is noticed. Many refusals are checked
 * through survey() and extract() alike, because a survey has to reach the same verdict without
 * writing anything. Tests that need bsdtar are skipped where it is not installed.
 */
#include "pylon_core/file/file_archive.h"
#include "pylon_core/progress/progress_reporter.h"
#include "support/hang_deadline.h"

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
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using Pylon::FileArchive;

// Creates the parent folders as needed. A failed ASSERT here only leaves this helper; the calling
// test goes on.
void writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    // Set after the content is written, so the mode is exact whatever the umask, and a file may
    // even end up unreadable to its owner. Empty permissions leave the mode the file was created
    // with.
    if (permissions) {
        ASSERT_TRUE(f.setPermissions(permissions));
    }
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one when contents are
    // compared.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

unsigned modeBits(const QString &path)
{
    // Zeroed first, so a path that lstat() cannot find yields mode 0. lstat() also reports a link
    // itself and not what it points to.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777u;
}

// Every path below a folder, relative to it, links included.
QStringList listing(const QString &root)
{
    QStringList paths;
    // Hidden brings in dot files and System brings in broken links. Links to folders are listed
    // but not entered, since FollowSymlinks is not given.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(root).relativeFilePath(it.next());
    // Directory order is not defined, so the paths are sorted to allow comparison with fixed
    // lists.
    paths.sort();
    return paths;
}

// An archive entry for hand-made archives, including hostile ones no tool would write.
struct Entry {
    QByteArray name;
    unsigned type;          // AE_IFREG, AE_IFDIR, AE_IFLNK
    QByteArray content;     // file data, or the link target
    // When set, content is the path linked to and the entry carries no data.
    bool hardlink = false;
};

// Builds an uncompressed tar in memory. Names and link targets go in exactly as given, which is
// how "../" steps and absolute paths get into the archive.
QByteArray makeTar(const std::vector<Entry> &entries)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    // The finished tar, with its headers and padding, has to fit into this 1 MB; libarchive writes
    // to the fixed buffer and does not enlarge it.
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
            // A hard link names a file stored elsewhere, so its header promises no data and none
            // is written below.
            archive_entry_set_size(entry, 0);
        } else {
            archive_entry_set_filetype(entry, e.type);
            if (e.type == AE_IFLNK)
                archive_entry_set_symlink(entry, e.content.constData());
            // The size in the header must equal the data that follows. A symbolic link's target
            // travels in the header, so its size is 0 like a folder's.
            archive_entry_set_size(entry, e.type == AE_IFREG ? e.content.size() : 0);
        }
        archive_write_header(a, entry);
        if (e.type == AE_IFREG && !e.hardlink)
            archive_write_data(a, e.content.constData(), static_cast<size_t>(e.content.size()));
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and the last block; used is the full length only after
    // this.
    archive_write_close(a);
    archive_write_free(a);
    return QByteArray(buffer.data(), static_cast<int>(used));
}

// One old-GNU sparse entry (type 'S'): its header gives `realSize`, its map one block of
// `mapped` bytes at offset 0, and the archive stores `data`; no tool writes one that stores
// less than its map gives.
QByteArray sparseEntry(const QByteArray &name, uint64_t realSize, uint64_t mapped, const QByteArray &data)
{
    QByteArray header(512, '\0');
    // Overwrites a field in place: as many bytes are removed as are put in, so the header stays
    // 512 bytes long.
    const auto put = [&](int at, const QByteArray &field) { header.replace(at, field.size(), field); };
    // Tar numbers are octal text with leading zeros and a closing null inside the field width:
    // octal(0644, 8) gives "0000644" and a null.
    const auto octal = [](uint64_t value, int width) {
        return QByteArray::number(qulonglong(value), 8).rightJustified(width - 1, '0') + '\0';
    };
    put(0, name);
    put(100, octal(0644, 8));
    put(108, octal(0, 8));
    put(116, octal(0, 8));
    // This size counts the bytes stored in the archive; the size of the file once unpacked goes
    // into the field at 483.
    put(124, octal(uint64_t(data.size()), 12));
    put(136, octal(0, 12));
    put(156, "S");
    // The old GNU magic is "ustar" with two spaces and a null. The length is given because the
    // null belongs to the field.
    put(257, QByteArray("ustar  \0", 8));
    put(386, octal(0, 12));                        // the map's one block: offset
    put(398, octal(mapped, 12));                   // and length
    put(483, octal(realSize, 12));
    // The checksum is taken over the header with its own field filled with spaces, so the spaces
    // go in before the sum and the digits replace them after it. Every other field has to be in
    // place by now.
    put(148, QByteArray(8, ' '));
    unsigned sum = 0;
    for (const char c : header)
        sum += static_cast<unsigned char>(c);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    // Data are filled up to whole 512-byte blocks. Ten bytes need 502 more; the outer remainder
    // turns 512 into 0 for data that already end on a block.
    const int padding = (512 - data.size() % 512) % 512;
    return header + data + QByteArray(padding, '\0');
}

// One ustar header written by hand.
QByteArray ustarHeader(const QByteArray &name, char type, const QByteArray &target, uint64_t size)
{
    // Name and target each have room for 100 bytes; a longer one would run into the field behind
    // it.
    QByteArray header(512, '\0');
    const auto put = [&](int at, const QByteArray &field) { header.replace(at, field.size(), field); };
    const auto octal = [](uint64_t value, int width) {
        return QByteArray::number(qulonglong(value), 8).rightJustified(width - 1, '0') + '\0';
    };
    put(0, name);
    put(100, octal(0644, 8));
    put(108, octal(0, 8));
    put(116, octal(0, 8));
    // The size is the caller's claim, independent of any data, so a link entry can be given one.
    put(124, octal(size, 12));
    put(136, octal(0, 12));
    put(156, QByteArray(1, type));
    put(157, target);
    // The literal is split so that the null is not read together with the zeros as one octal
    // escape. The field is "ustar", a null and the version "00".
    put(257, QByteArray("ustar\0" "00", 8));
    // Same order as in sparseEntry(): spaces into the checksum field, then the sum, then the
    // digits.
    put(148, QByteArray(8, ' '));
    unsigned sum = 0;
    for (const char c : header)
        sum += static_cast<unsigned char>(c);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    return header;
}

QByteArray padded(const QByteArray &data)
{
    // Adds nothing to empty data or to data that already fill their last block.
    return data + QByteArray((512 - data.size() % 512) % 512, '\0');
}

// A link entry (type '1' a hard link, '2' a symbolic one) that carries `data`, under a pax
// header that gives its size, as a pax archive may store a hard link: no tool writes a link
// that carries data.
QByteArray linkEntry(const QByteArray &name, char type, const QByteArray &target, const QByteArray &data)
{
    // A pax record is its own length, a space, key=value and a newline. This part starts with the
    // space, and the length is put in front below.
    QByteArray record = " size=" + QByteArray::number(data.size()) + "\n";
    QByteArray length = QByteArray::number(record.size());
    // For 1 MB of data, " size=1048576" and its newline are 14 bytes; the two digits of "14" make
    // it 16, and "16 size=1048576" with the newline is indeed 16 bytes long.
    length = QByteArray::number(record.size() + length.size()); // the length counts its own digits
    record = length + record;
    // The 'x' header applies to the entry right behind it, so the order of the four parts matters:
    // pax header, its record, link header, link data.
    return ustarHeader("PaxHeader/" + name, 'x', QByteArray(), uint64_t(record.size())) + padded(record)
        + ustarHeader(name, type, target, uint64_t(data.size())) + padded(data);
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
        // Made beforehand, so an untouched work folder lists exactly "deep" and "deep/target".
        QDir().mkpath(target);
    }

    // False stands for an archive that did not open as well as for a failed extraction; tests that
    // need to tell them apart use FileArchive directly.
    bool extract(QIODevice &device, int format)
    {
        FileArchive archive;
        if (!archive.open(FileArchive::Read, &device, format))
            return false;
        const bool ok = archive.extract(target);
        // Closing has to succeed even after a failed extraction.
        EXPECT_TRUE(archive.close());
        return ok;
    }

    // A survey of the archive, with the files it keeps; false where it refused the archive.
    bool survey(const QByteArray &bytes, int format, std::map<QString, QByteArray> *kept = nullptr,
                const std::function<bool(const QString &)> &keep = {}, uint64_t keepLimit = 0)
    {
        QBuffer buffer;
        // The bytes go in before the buffer is opened, because setData() has no effect on an open
        // QBuffer.
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        // Declared after the buffer and so destroyed before it, which keeps the device alive for
        // as long as the archive may use it.
        FileArchive archive;
        if (!archive.open(FileArchive::Read, &buffer, format))
            return false;
        return archive.survey(keep, kept, keepLimit);
    }

    bool extractBytes(const QByteArray &bytes, int format)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        return extract(buffer, format);
    }

    // Everything in the work folder except the target, its content and the folder leading to it. A
    // file placed directly in "deep" is reported.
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

// One archive kind. The arguments must end with the option that takes the archive's name, as the
// test appends that path next.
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
    // An empty folder has no file whose path would create it, so it appears only if its own entry
    // is extracted.
    QDir().mkpath(source + "/empty");

    QProcess tool;
    tool.setWorkingDirectory(source);
    // Packing "." gives names that begin with "./"; the listing below shows that extraction drops
    // that prefix.
    tool.start(bsdtar, QStringList(c.createArguments) << (work + "/bundle") << ".");
    ASSERT_TRUE(tool.waitForFinished(KelTest::kHangDeadlineMs));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    QFile file(work + "/bundle");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(extract(file, c.format));
    EXPECT_EQ(listing(target), (QStringList{"bundle.xml", "empty", "fw", "fw/main.srec"}));
    EXPECT_EQ(readFile(target + "/bundle.xml"), "<bundle/>");
    EXPECT_EQ(readFile(target + "/fw/main.srec"), QByteArray(5000, 'S'));
    // The permissions set above amount to 0754: all for the owner, read and execute for the group,
    // read for others. Together with 0600 for the other file this shows that modes come from the
    // archive and are not a common default.
    EXPECT_EQ(modeBits(target + "/fw/main.srec"), 0754u);
    EXPECT_EQ(modeBits(target + "/bundle.xml"), 0600u);
}

INSTANTIATE_TEST_SUITE_P(Formats, FileArchiveToolTest, ::testing::Values(
    ToolCase{"TarGzip", FileArchive::TarGzip, {"-czf"}},
    ToolCase{"Tar", FileArchive::Tar, {"-cf"}},
    ToolCase{"Zip", FileArchive::Zip, {"--format", "zip", "-cf"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Entries that try to reach outside the target. expectedResult is false where the archive is
// refused, and true where a link is merely left out and the rest goes through.
struct HostileCase {
    const char *name;
    std::vector<Entry> entries;
    bool expectedResult;
};

class FileArchiveHostileTest : public FileArchiveTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(FileArchiveHostileTest, NothingIsWrittenOutsideTheTarget)
{
    const HostileCase &c = GetParam();
    // The survey comes first, while the work folder is still untouched, so the listing after it
    // can show that surveying wrote nothing.
    EXPECT_EQ(survey(makeTar(c.entries), FileArchive::Tar), c.expectedResult) << "a survey refuses what extracting does";
    EXPECT_EQ(listing(work), (QStringList{"deep", "deep/target"})) << "and writes nothing";
    EXPECT_EQ(extractBytes(makeTar(c.entries), FileArchive::Tar), c.expectedResult);
    EXPECT_EQ(outsideTarget(), QStringList{});
    // Holds for the accepted cases too: no link from the archive may appear in the target,
    // whichever way it points.
    for (const QString &p : listing(target))
        EXPECT_FALSE(QFileInfo(target + "/" + p).isSymLink()) << p.toStdString();
}

// From deep/target, "../../escape.txt" would land in the work folder and "a/../../escape.txt" in
// "deep", both within outsideTarget()'s view. For the absolute path the refusal itself is the
// check, as /tmp/absolute_escape.txt lies beyond that listing. In the case of a file below a link,
// the link is never made, so the file's path cannot lead through it.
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

// Here the links are already in the target and the archives hold only plain names, so checking the
// entry names alone would not be enough.
TEST_F(FileArchiveTest, LinkAlreadyInTargetDoesNotCarryFilesOut)
{
    QDir().mkpath(work + "/elsewhere");
    ASSERT_TRUE(QFile::link(work + "/elsewhere", target + "/sub"));
    // This link points to a file that does not exist; opening it for writing in the ordinary way
    // would create that file in the other folder.
    ASSERT_TRUE(QFile::link(work + "/elsewhere/file.txt", target + "/file.txt"));
    // Four ways through a link: a file below a linked folder, a file in place of a link, a folder
    // below a linked folder, and a file whose parent folder would first have to be made there.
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
    ASSERT_TRUE(tool.waitForFinished(KelTest::kHangDeadlineMs));
    ASSERT_EQ(tool.exitCode(), 0);

    QBuffer buffer;
    buffer.setData(QByteArray("HEADER-BEFORE-THE-ARCHIVE") + readFile(work + "/a.zip"));
    buffer.open(QIODevice::ReadOnly);
    // The text in front is 25 bytes long. Opening takes the device's current position as the start
    // of the archive, so the seek has to come before extract().
    buffer.seek(25);
    ASSERT_TRUE(extract(buffer, FileArchive::Zip));
    EXPECT_EQ(readFile(target + "/a.txt"), "payload");
}

struct LimitCase {
    const char *name;
    QStringList createArguments;       // bsdtar's, before the archive name
    int format;
    std::vector<std::pair<const char *, int>> files; // zero-filled files: name, size
    // Total bytes, then entries, then path depth. Rows that give two values leave the depth at its
    // default.
    FileArchive::ExtractionLimits limits;
    bool extracts;
};

class FileArchiveLimitTest : public FileArchiveTest, public ::testing::WithParamInterface<LimitCase> {};

// A bomb inflates zeros past the limit; a bundle right at the limits still extracts.
TEST_P(FileArchiveLimitTest, ExtractionStaysWithinTheLimitsOrTakesBackWhatItWrote)
{
    const QString bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
    if (bsdtar.isEmpty())
        GTEST_SKIP() << "bsdtar is not installed";
    const LimitCase &c = GetParam();
    const QString source = work + "/source";
    QStringList names;
    for (const auto &file : c.files) {
        writeFile(source + "/" + file.first, QByteArray(file.second, '\0'));
        // "d/one.bin" becomes "d", so the folder gets an entry of its own, which counts towards
        // the entry limit.
        names << QString::fromLatin1(file.first).section('/', 0, 0); // folders go in whole
    }
    // Without this a folder holding two files would be handed to bsdtar twice and packed twice.
    names.removeDuplicates();
    QProcess tool;
    tool.setWorkingDirectory(source);
    tool.start(bsdtar, QStringList(c.createArguments) << (work + "/bundle") << names);
    ASSERT_TRUE(tool.waitForFinished(KelTest::kHangDeadlineMs));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    // Makes sure that the archive's size on disk could not give away what it inflates to.
    ASSERT_LT(QFileInfo(work + "/bundle").size(), 20000); // small on disk, whatever it inflates to
    // Stands for content the user already had; neither a success nor the clean-up after a refusal
    // may touch it.
    writeFile(target + "/kept.txt", "there before");

    QFile file(work + "/bundle");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The survey gets the same limits as the extraction below and has to come to the same answer.
    FileArchive surveyor;
    surveyor.setExtractionLimits(c.limits);
    ASSERT_TRUE(surveyor.open(FileArchive::Read, &file, c.format));
    EXPECT_EQ(surveyor.survey(), c.extracts) << surveyor.errorString().toStdString();
    EXPECT_EQ(listing(target), QStringList{"kept.txt"}) << "a survey writes nothing";
    surveyor.close();
    // The survey has moved the file's position, and the next open starts from wherever the device
    // stands.
    ASSERT_TRUE(file.seek(0));

    FileArchive archive;
    archive.setExtractionLimits(c.limits);
    ASSERT_TRUE(archive.open(FileArchive::Read, &file, c.format));
    EXPECT_EQ(archive.extract(target), c.extracts) << archive.errorString().toStdString();
    if (c.extracts) {
        for (const auto &file : c.files)
            EXPECT_EQ(QFileInfo(target + "/" + file.first).size(), file.second) << file.first;
    } else {
        // The wording ties the failure to a limit, so an archive refused for some other reason
        // does not pass.
        EXPECT_TRUE(archive.errorString().contains("more than")) << archive.errorString().toStdString();
        // Files and folders written before the limit was hit are gone again; only what was there
        // before remains.
        EXPECT_EQ(listing(target), QStringList{"kept.txt"});
    }
    EXPECT_EQ(readFile(target + "/kept.txt"), "there before");
    for (const QString &p : outsideTarget())
        EXPECT_TRUE(p == "bundle" || p.startsWith("source")) << p.toStdString();
}

// The exact case sums to 500000 + 500000 + 48576 = 1048576 bytes, which is 1 << 20, in four
// entries: the folder d and three files. The same shape against a limit of 3 is one too many. Two
// files of 600000 bytes each fit alone but make 1200000 together. For depth, a/b/c.bin counts 3
// and a/b/c/d.bin counts 4.
INSTANTIATE_TEST_SUITE_P(Bundles, FileArchiveLimitTest, ::testing::Values(
    LimitCase{"GzipBombPastTheByteLimit", {"-czf"}, FileArchive::TarGzip,
              {{"zeros.bin", 4 << 20}}, {1 << 20, 100}, false},
    LimitCase{"ZipBombPastTheByteLimit", {"--format", "zip", "-cf"}, FileArchive::Zip,
              {{"zeros.bin", 4 << 20}}, {1 << 20, 100}, false},
    LimitCase{"LaterFilesTakeTheTotalPastTheLimit", {"-czf"}, FileArchive::TarGzip,
              {{"a/one.bin", 600000}, {"a/two.bin", 600000}}, {1 << 20, 100}, false},
    LimitCase{"BundleExactlyAtBothLimits", {"-czf"}, FileArchive::TarGzip,
              {{"d/one.bin", 500000}, {"d/two.bin", 500000}, {"three.bin", 48576}}, {1 << 20, 4}, true},
    LimitCase{"OneEntryPastTheEntryLimit", {"-czf"}, FileArchive::TarGzip,
              {{"d/one.bin", 10}, {"d/two.bin", 10}, {"three.bin", 10}}, {1 << 20, 3}, false},
    // Placing an entry checks every folder above it.
    LimitCase{"EntryAtTheDepthLimit", {"-czf"}, FileArchive::TarGzip,
              {{"a/b/c.bin", 10}, {"d.bin", 10}}, {1 << 20, 100, 3}, true},
    LimitCase{"EntryPastTheDepthLimit", {"-czf"}, FileArchive::TarGzip,
              {{"a/b/c/d.bin", 10}}, {1 << 20, 100, 3}, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The files a survey keeps are read from the archive as extracting would write them: regular
// files only, by their cleaned names, the later of two with one name, cut after the limit.
TEST_F(FileArchiveTest, SurveyKeepsTheChosenFiles)
{
    // The link, the hard link and the folder also end in ".xml", so the filter would take them;
    // they are missing from the result because of their type.
    const QByteArray tar = makeTar({{"a.xml", AE_IFREG, "first"},
                                    {"./a.xml", AE_IFREG, "second"},
                                    {"sub/b.xml", AE_IFREG, "below"},
                                    {"long.xml", AE_IFREG, QByteArray(100, 'x')},
                                    {"link.xml", AE_IFLNK, "a.xml"},
                                    {"hard.xml", AE_IFREG, "a.xml", true},
                                    {"dir.xml", AE_IFDIR, ""},
                                    {"other.txt", AE_IFREG, "no"}});
    std::map<QString, QByteArray> kept;
    ASSERT_TRUE(survey(tar, FileArchive::Tar, &kept, [](const QString &name) { return name.endsWith(".xml"); }, 10));
    // With a limit of 10, the 100-byte file is kept as 11 bytes. The one byte over the limit sets
    // a cut file apart from one that is exactly 10 bytes long.
    EXPECT_EQ(kept, (std::map<QString, QByteArray>{
                        {"a.xml", "second"}, {"sub/b.xml", "below"}, {"long.xml", QByteArray(11, 'x')}}));
    EXPECT_EQ(listing(work), (QStringList{"deep", "deep/target"}));
}

// A sparse entry is known from its header and refused by its name before any of its data is
// read, the entries before it read as usual. GNU tar -S stores a file that ends in a hole as
// less data than its header gives: it was refused as damaged. 1,022 entries that each declared
// 100 MB and stored nothing were extracted as empty files.
TEST_F(FileArchiveTest, SparseEntriesAreRefusedByNameBeforeTheirDataIsRead)
{
    QByteArray hollow;
    // Each entry is a bare 512-byte header that declares 100 MB, so the whole input stays near
    // half a megabyte.
    for (int i = 0; i < 1022; ++i)
        hollow += sparseEntry("s" + QByteArray::number(i) + ".bin", uint64_t(100) << 20, 10, QByteArray());
    // A header and one block of data, without the archive's end.
    const QByteArray before = makeTar({{"before.txt", AE_IFREG, "read"}}).left(1024);
    // Two blocks of zeros mark the end of a tar.
    const QByteArray ending = QByteArray(1024, '\0');
    // A file of ten bytes and a hole to 1 MB, as GNU tar -S stores it.
    QByteArray gnuSparse;
    {
        writeFile(work + "/source/a.bin", "0123456789");
        // Growing the file with truncate() writes no data, which leaves the hole that tar -S then
        // looks for.
        ASSERT_EQ(::truncate(QFile::encodeName(work + "/source/a.bin").constData(), 1 << 20), 0);
        QProcess tool;
        tool.setWorkingDirectory(work + "/source");
        tool.start(QStringLiteral("tar"), {"--format=gnu", "-S", "-cf", work + "/sparse.tar", "a.bin"});
        ASSERT_TRUE(tool.waitForFinished(KelTest::kHangDeadlineMs));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        gnuSparse = readFile(work + "/sparse.tar");
        QDir(work + "/source").removeRecursively();
        QFile::remove(work + "/sparse.tar");
    }
    const struct {
        const char *name;
        QByteArray tar;
        // The refused entry is counted, so one plain file before the sparse one gives 2. The list
        // of 1,022 entries stops at its first and gives 1.
        uint64_t entries; // read up to the sparse one, which is refused
    } cases[] = {
        {"GnuTarOfAFileEndingInAHole", gnuSparse, 1},
        {"TrailingHoleWithinTheSize", before + sparseEntry("a.bin", 20, 10, "0123456789") + ending, 2},
        {"MappedDataNotStored", sparseEntry("a.bin", 4096, 10, QByteArray()) + ending, 1},
        {"ManyEntriesDeclaringMuchAndHoldingNothing", hollow + ending, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(target + "/kept.txt", "there before");
        // The survey runs first; both need a fresh buffer and archive, as either reads the device
        // from its start.
        for (const bool extracting : {false, true}) {
            QBuffer buffer;
            buffer.setData(c.tar);
            buffer.open(QIODevice::ReadOnly);
            FileArchive archive;
            ASSERT_TRUE(archive.open(FileArchive::Read, &buffer, FileArchive::Tar));
            EXPECT_FALSE(extracting ? archive.extract(target) : archive.survey());
            EXPECT_TRUE(archive.errorString().startsWith("Archive entry is stored sparse, which is not read: "))
                << archive.errorString().toStdString();
            // Each sparse entry here has a name ending in ".bin", so this shows that the message
            // closes with the entry's name.
            EXPECT_TRUE(archive.errorString().endsWith(".bin")) << archive.errorString().toStdString();
            EXPECT_EQ(archive.entriesRead(), c.entries);
            // In the case with before.txt, the extraction had already passed that file when it met
            // the sparse entry, so an unchanged listing means that it was taken back.
            EXPECT_EQ(listing(target), QStringList{"kept.txt"});
        }
    }
}

// A link's data is read or skipped (inflated all the same) without counting towards any limit:
// an 8.35 MB tar.gz of hard links carrying 8 x 1 GB was accepted. A link that carries data is
// refused at its header, a link without data is skipped as before.
TEST_F(FileArchiveTest, LinkEntriesThatCarryDataAreRefusedAtTheirHeader)
{
    // A header and one block of data, without the archive's end.
    const QByteArray regular = makeTar({{"a.bin", AE_IFREG, "data"}}).left(1024);
    const QByteArray ending = QByteArray(1024, '\0');
    const struct {
        const char *name;
        QByteArray tar;
        bool reads;
        // Skipped links count as entries. In the first case the refusal comes at hard1, so the
        // count is 2 and hard2 is never reached.
        uint64_t entries;
    } cases[] = {
        {"HardLinksCarryingBodies",
         regular + linkEntry("hard1", '1', "a.bin", QByteArray(1 << 20, 'd'))
             + linkEntry("hard2", '1', "a.bin", QByteArray(1 << 20, 'd')) + ending,
         false, 2},
        {"HardLinkWithoutData", regular + linkEntry("hard", '1', "a.bin", QByteArray()) + ending, true, 2},
        {"SymbolicLinkWithoutData", regular + linkEntry("soft", '2', "a.bin", QByteArray()) + ending, true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool extracting : {false, true}) {
            QBuffer buffer;
            buffer.setData(c.tar);
            buffer.open(QIODevice::ReadOnly);
            FileArchive archive;
            ASSERT_TRUE(archive.open(FileArchive::Read, &buffer, FileArchive::Tar));
            EXPECT_EQ(extracting ? archive.extract(target) : archive.survey(), c.reads) << archive.errorString().toStdString();
            EXPECT_EQ(archive.entriesRead(), c.entries);
            if (!c.reads) {
                EXPECT_EQ(archive.errorString(), QStringLiteral("Archive link entry carries data: hard1"));
                // Also covers a.bin, which stands before the refused link in the archive and must
                // not stay behind.
                EXPECT_EQ(listing(target), QStringList{});
            } else if (extracting) {
                EXPECT_EQ(listing(target), QStringList{"a.bin"});
            }
        }
        // The next case has to start with an empty target, or its listing would show a file from
        // this one.
        QFile::remove(target + "/a.bin");
    }
}

// The 7-Zip reader loads a link's target whole while it reads the header, before an entry can
// be refused: a 152 KB bundle holding a 1 GB target was surveyed at 2.1 GB and accepted. No
// 7-Zip archive is read; each is refused before its first header.
TEST_F(FileArchiveTest, SevenZipArchivesAreRefusedBeforeTheirFirstHeader)
{
    const QString bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
    if (bsdtar.isEmpty())
        GTEST_SKIP() << "bsdtar is not installed";
    // Packs a single file with bsdtar and returns the bytes, then removes source and archive so
    // that calls do not affect each other. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    const auto written = [&](const QString &file, const QByteArray &content) {
        const QString source = work + "/source";
        writeFile(source + "/" + file, content);
        QProcess tool;
        tool.setWorkingDirectory(source);
        tool.start(bsdtar, {"--format", "7zip", "-cf", work + "/bundle.7z", file});
        EXPECT_TRUE(tool.waitForFinished(KelTest::kHangDeadlineMs));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        const QByteArray bytes = readFile(work + "/bundle.7z");
        QDir(source).removeRecursively();
        QFile::remove(work + "/bundle.7z");
        return bytes;
    };
    // A link whose target, stored as its data, is 16 MB.
    QByteArray longLink;
    {
        // Built with libarchive directly, because a file system would not hold a link with a
        // target this long for bsdtar to pack.
        struct archive *a = archive_write_new();
        archive_write_set_format_7zip(a);
        // Far smaller than the 16 MB target, which is one repeated letter and shrinks to very
        // little when compressed.
        std::vector<char> bytes(1 << 20);
        size_t used = 0;
        archive_write_open_memory(a, bytes.data(), bytes.size(), &used);
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, "link");
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        archive_entry_set_symlink(entry, std::string(16 << 20, 'a').c_str());
        archive_write_header(a, entry);
        archive_entry_free(entry);
        archive_write_close(a);
        archive_write_free(a);
        longLink = QByteArray(bytes.data(), int(used));
    }
    const struct {
        const char *name;
        QByteArray archive;
    } cases[] = {
        {"BundleBsdtarWrote", written("bundle.xml", "<bundle/>")},
        {"BombPastTheByteLimit", written("zeros.bin", QByteArray(4 << 20, '\0'))},
        {"LinkToALongTarget", longLink},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An archive that could not be made would be empty; without this check its refusal would
        // prove nothing.
        ASSERT_GT(c.archive.size(), 0);
        QBuffer buffer;
        buffer.setData(c.archive);
        buffer.open(QIODevice::ReadOnly);
        FileArchive archive;
        EXPECT_FALSE(archive.open(FileArchive::Read, &buffer, FileArchive::SevenZip));
        EXPECT_FALSE(archive.isOpen());
        EXPECT_TRUE(archive.errorString().startsWith("7-Zip archives are not read")) << archive.errorString().toStdString();
        // The position shows that the refusal rests on the requested format and not on the
        // content.
        EXPECT_EQ(buffer.pos(), 0) << "nothing of it is read";
        EXPECT_EQ(listing(target), QStringList{});
    }
}

TEST_F(FileArchiveTest, OpenRefusesBadArgumentsAndSecondOpen)
{
    QBuffer buffer;
    buffer.setData(makeTar({{"a", AE_IFREG, "x"}}));
    buffer.open(QIODevice::ReadOnly);
    FileArchive archive;
    // An unknown format is refused, and so is an unknown mode two lines below. Neither may leave
    // the archive half open.
    EXPECT_FALSE(archive.open(FileArchive::Read, &buffer, 4));
    EXPECT_FALSE(archive.isOpen());
    EXPECT_FALSE(archive.open(2, &buffer, FileArchive::Tar));
    // Closing an archive that never opened counts as success.
    EXPECT_TRUE(archive.close());
    ASSERT_TRUE(archive.open(FileArchive::Read, &buffer, FileArchive::Tar));
    // A second open is refused, but the first stays in force, as the close after it still
    // succeeds.
    EXPECT_FALSE(archive.open(FileArchive::Read, &buffer, FileArchive::Tar));
    EXPECT_TRUE(archive.close());
    EXPECT_FALSE(archive.isOpen());

    // Never opened, so the failure has to come from the device check, which the message confirms.
    QBuffer closed;
    EXPECT_FALSE(archive.open(FileArchive::Read, &closed, FileArchive::Tar));
    EXPECT_EQ(archive.errorString(), QStringLiteral("IO device isn't open"));
}

TEST_F(FileArchiveTest, DamagedArchivesFailCleanly)
{
    const QByteArray tar = makeTar({{"a.txt", AE_IFREG, QByteArray(3000, 'a')}, {"b.txt", AE_IFREG, "b"}});
    // The header takes 512 bytes, so 1200 bytes hold only 688 of the 3000 that the header
    // promises.
    EXPECT_FALSE(extractBytes(tar.left(1200), FileArchive::Tar)); // cut inside the data
    EXPECT_FALSE(extractBytes(QByteArray(4096, '\x5A'), FileArchive::Tar));
    QByteArray damaged = tar;
    // Offset 100 is the first byte of the mode field, which is part of the header's sum.
    damaged[100] = '\x01';                                          // header checksum no longer matches
    EXPECT_FALSE(extractBytes(damaged, FileArchive::Tar));
    EXPECT_EQ(outsideTarget(), QStringList{});
}

TEST_F(FileArchiveTest, ExtractionReportsEachEntryToTheReporter)
{
    // Static because the callback is a plain function and cannot capture a local variable. It is
    // cleared next because it keeps its content when the test is repeated in one process.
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
    // The total is unknown while reading, so it is reported as 0 from the start and after each
    // entry; the last report sets it to the final count. The link is counted although it is not
    // created.
    EXPECT_EQ(reports, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 3}}));
    // No progress range may be left open on the reporter afterwards.
    EXPECT_EQ(reporter.rangeCount(), 0);
}

TEST_F(FileArchiveTest, WrittenUncompressedGzipTarIsReadable)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        FileArchive writer;
        // No entry is added, so this also covers an empty archive. Without compression the data
        // are still wrapped as gzip, which the check of the first byte relies on.
        ASSERT_TRUE(writer.open(FileArchive::Write, &buffer, FileArchive::TarGzip, FileArchive::NoCompression));
        EXPECT_TRUE(writer.close());
    }
    ASSERT_GT(buffer.size(), 0);
    EXPECT_EQ(static_cast<uint8_t>(buffer.data().at(0)), 0x1F); // gzip magic
    // Writing left the position at the end, and reading starts from the current position.
    buffer.seek(0);
    EXPECT_TRUE(extract(buffer, FileArchive::TarGzip));
    EXPECT_EQ(listing(target), QStringList{});
}

TEST(FileArchiveDeathTest, UnsupportedCompressionIsAProgrammingError)
{
    // This style starts the test program afresh for the child instead of going on from a bare
    // fork, which matters when other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_TRUE(FileArchive::formatSupportsCompressionMode(FileArchive::TarGzip, FileArchive::NoCompression));
    EXPECT_FALSE(FileArchive::formatSupportsCompressionMode(FileArchive::Zip, FileArchive::NoCompression));
    // The block runs in the child process, which must end with this assertion text on standard
    // error. The parentheses are escaped because the text is a regular expression, and the line
    // number is left open.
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

namespace {

struct ReadEntry {
    QString name;
    unsigned type;
    unsigned permissions;
    QByteArray content;
};

// Every entry of a gzip tar held in memory, read with libarchive directly.
std::vector<ReadEntry> readEntries(const QByteArray &bytes)
{
    // FileArchive is not used here, so a mistake shared by its reading and writing sides cannot
    // hide.
    std::vector<ReadEntry> entries;
    struct archive *a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_memory(a, bytes.constData(), size_t(bytes.size())) == ARCHIVE_OK) {
        struct archive_entry *entry = nullptr;
        // The loop ends at the end of the archive and at an error alike; a damaged archive shows
        // up as missing entries in the caller's comparison.
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            // The entry belongs to the reader and is reused for the next header, so everything
            // needed is copied out now.
            ReadEntry e{QString::fromUtf8(archive_entry_pathname_utf8(entry)), unsigned(archive_entry_filetype(entry)),
                        unsigned(archive_entry_perm(entry)), {}};
            if (e.name.endsWith(QLatin1Char('/')))
                e.name.chop(1); // tar marks folders so
            char block[4096];
            la_ssize_t n = 0;
            // Returns 0 at the end of the entry's data and a negative value on an error; either
            // one ends the loop.
            while ((n = archive_read_data(a, block, sizeof block)) > 0)
                e.content.append(block, int(n));
            entries.push_back(e);
        }
    }
    archive_read_free(a);
    return entries;
}

class FileArchiveWriteTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Runs the adders on a fresh gzip tar and hands back its bytes.
    QByteArray written(const std::function<void(FileArchive &)> &adders)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        FileArchive archive;
        EXPECT_TRUE(archive.open(FileArchive::Write, &buffer, FileArchive::TarGzip));
        adders(archive);
        // The close writes the tar's end and the gzip trailer, so the buffer is complete only
        // after it. It must succeed even where an adder was refused.
        EXPECT_TRUE(archive.close());
        return buffer.data();
    }

    QTemporaryDir m_dir;
};

// A show kept as a folder: the folder entry comes first, every file and folder below it
// follows under the folder's name, and links (to a file or a folder, even outside) are
// left out rather than followed.
TEST_F(FileArchiveWriteTest, FolderIsWrittenWholeWithoutFollowingLinks)
{
    // The space and the accented letter check that names reach the archive as UTF-8.
    const QString show = m_dir.path() + QStringLiteral("/My Show \u00e9");
    writeFile(show + QStringLiteral("/show.kel"), "show data");
    writeFile(show + QStringLiteral("/.hidden"), "h");
    writeFile(show + QStringLiteral("/media/clip.bin"), QByteArray(20000, 'c'));
    QDir().mkpath(show + QStringLiteral("/empty"));
    writeFile(m_dir.path() + QStringLiteral("/outside/secret"), "do not pack");
    // Both links lead out of the folder being packed, so following either one would put the
    // "secret" file into the archive.
    ASSERT_TRUE(QFile::link(m_dir.path() + QStringLiteral("/outside/secret"), show + QStringLiteral("/file-link")));
    ASSERT_TRUE(QFile::link(m_dir.path() + QStringLiteral("/outside"), show + QStringLiteral("/folder-link")));

    bool added = false;
    const auto entries = readEntries(written([&](FileArchive &a) { added = a.add(show); }));
    EXPECT_TRUE(added);

    std::map<QString, ReadEntry> byName;
    for (const ReadEntry &e : entries)
        byName.emplace(e.name, e);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().name, QStringLiteral("My Show \u00e9"));
    const struct {
        const char *name;
        unsigned type;
        unsigned permissions;
        QByteArray content;
    } expected[] = {
        {"My Show \u00e9", AE_IFDIR, 0755, {}},
        {"My Show \u00e9/show.kel", AE_IFREG, 0644, "show data"},
        {"My Show \u00e9/.hidden", AE_IFREG, 0644, "h"},
        {"My Show \u00e9/media", AE_IFDIR, 0755, {}},
        {"My Show \u00e9/media/clip.bin", AE_IFREG, 0644, QByteArray(20000, 'c')},
        {"My Show \u00e9/empty", AE_IFDIR, 0755, {}},
    };
    // Compares the number of different names with the table, so an extra name fails here even
    // though the loop below looks up only the expected ones.
    EXPECT_EQ(byName.size(), std::size(expected)) << "links are left out";
    for (const auto &x : expected) {
        SCOPED_TRACE(x.name);
        const auto found = byName.find(QString::fromUtf8(x.name));
        ASSERT_NE(found, byName.end());
        EXPECT_EQ(found->second.type, x.type);
        EXPECT_EQ(found->second.permissions, x.permissions);
        EXPECT_EQ(found->second.content, x.content);
    }
    // Each folder comes before what lies in it.
    for (size_t i = 0; i < entries.size(); ++i) {
        // Drops the last part of the path: "show/media/clip.bin" would give "show/media". The top
        // folder gives an empty text and has no parent to look for.
        const QString parent = entries[i].name.section(QLatin1Char('/'), 0, -2);
        if (parent.isEmpty())
            continue;
        // Searches only the entries in front of this one; a parent that comes later counts as
        // missing.
        const auto before = std::find_if(entries.begin(), entries.begin() + long(i),
                                         [&](const ReadEntry &e) { return e.name == parent; });
        EXPECT_NE(before, entries.begin() + long(i)) << entries[i].name.toStdString();
    }
}

TEST_F(FileArchiveWriteTest, EntryNamesAndRefusals)
{
    const QString file = m_dir.path() + QStringLiteral("/a.dump");
    writeFile(file, "dump");
    ASSERT_TRUE(QFile::link(file, m_dir.path() + QStringLiteral("/link.dump")));

    std::vector<bool> results;
    const auto entries = readEntries(written([&](FileArchive &a) {
        results.push_back(a.add(file));                                           // own name
        results.push_back(a.add(file, QStringLiteral("report.xml")));            // given name
        // With a prefix and an empty name, the file keeps its own name below the prefix:
        // p/q/a.dump.
        results.push_back(a.addFile(file, QStringLiteral("p/q"), QString()));     // prefix
        results.push_back(a.add(m_dir.path() + QStringLiteral("/missing")));      // nothing there
        results.push_back(a.add(m_dir.path() + QStringLiteral("/link.dump")));    // a link
        results.push_back(a.addDirectory(file, QString(), QString()));            // not a folder
    }));
    EXPECT_EQ(results, (std::vector<bool>{true, true, true, false, false, false}));
    QStringList names;
    for (const ReadEntry &e : entries)
        names << e.name;
    // The three refused calls leave no entry behind, not even a bare header.
    EXPECT_EQ(names, (QStringList{"a.dump", "report.xml", "p/q/a.dump"}));

    FileArchive closed;
    EXPECT_FALSE(closed.add(file)) << "not open";
    QByteArray packed = written([&](FileArchive &a) { a.add(file); });
    // The buffer works on packed itself, so packed has to outlive it.
    QBuffer source(&packed);
    source.open(QIODevice::ReadOnly);
    FileArchive reading;
    ASSERT_TRUE(reading.open(FileArchive::Read, &source, FileArchive::TarGzip));
    EXPECT_FALSE(reading.add(file)) << "open for reading";
}

// A file in the folder that cannot be read fails the whole folder: a package with a part of
// a show silently missing would look complete.
TEST_F(FileArchiveWriteTest, UnreadableFileFailsTheFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file; chmod cannot make one unreadable";
    const QString show = m_dir.path() + QStringLiteral("/show");
    // Owner write is the only permission, so the file can be found and listed but not opened for
    // reading.
    writeFile(show + QStringLiteral("/locked"), "x", QFileDevice::WriteOwner);
    // Starts as true, so the test passes only if add() has really run and returned false.
    bool added = true;
    written([&](FileArchive &a) { added = a.add(show); });
    EXPECT_FALSE(added);
}

} // namespace
