/*
 * Checks the ZIP container on real archives: the bytes the writer lays out, what the reader
 * returns for archives made by other programs, and how damaged or misleading input is answered.
 * Writer tests mostly go through Written, which holds one archive and feeds it strings from
 * memory. Reader tests share a folder that a Python script fills once for the suite; Open loads
 * one archive from it and Walk steps through the entries by name. Results are numeric codes in
 * which 0 means success, and several tests pin the exact failure code.
 */
#include "mvr_gdtf/core/zip_file.h"

#include "mvr_gdtf/core/file_identifier.h"
#include "mvr_gdtf/core/node_helpers.h"
#include "archive_bomb.h"
#include "mvr_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

using MvrGdtf::MvrString;
using MvrGdtf::RefPtr;
using MvrGdtf::Filing::CZIPFileImpl;
using MvrGdtf::Filing::CZIPFileIOBufferImpl;
using MvrGdtf::Filing::IFileIdentifier;
using MvrGdtf::Filing::IZIPFile;

namespace {

// ZIP stores its numbers little-endian. The top byte is widened before its shift because a value
// of 0x80 or more moved up 24 bits does not fit a signed int. The caller keeps pos + 3 inside b.
uint32_t U32(const std::vector<uint8_t>& b, size_t pos)
{
    return b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16) | (uint32_t(b[pos + 3]) << 24);
}

uint16_t U16(const std::vector<uint8_t>& b, size_t pos) { return static_cast<uint16_t>(b[pos] | (b[pos + 1] << 8)); }

struct Written
{
    RefPtr<IZIPFile> zip = MvrGdtf::CreateObject<IZIPFile>();
    // GetData hands over an array that has to be released with delete[], so the bytes are copied
    // out first. The result is a snapshot: a test can take one, add more entries and compare.
    std::vector<uint8_t> Bytes()
    {
        uint8_t* data = nullptr;
        size_t size = 0;
        zip->GetData(data, size);
        std::vector<uint8_t> out(data, data + size);
        delete[] data;
        return out;
    }
    // Passes the writer's code through unchanged, because the tests look for particular refusals:
    // 15 for a name already present, 4 after Close, 1 for an empty entry without compression.
    uint32_t Add(const char* name, const std::string& data)
    {
        CZIPFileIOBufferImpl buffer;
        buffer.SetData(data.data(), data.size());
        return zip->AddFileFromBuffer(MvrString(name), &buffer);
    }
};

TEST(ZipWriter, StoredEntryLayout)
{
    MvrTest::TempDir dir;
    auto target = MvrGdtf::CreateObject<IFileIdentifier>();
    target->SetFullPath(MvrString(dir.Path() + "/out.zip"));
    Written w;
    // Without compression the 100 data bytes appear as they are, which makes all offsets below
    // predictable.
    w.zip->OpenWriteWithCompression(target, false);
    ASSERT_EQ(w.Add("abc", std::string(100, 'x')), 0u);
    const auto bytes = w.Bytes();
    const size_t n = 3;
    // Local header 30 + name 3 + data 100, directory record 46 + name 3, end record 22: 204 bytes
    // in all.
    ASSERT_EQ(bytes.size(), 30 + n + 100 + 46 + n + 22);
    // The end record carries no comment, so it starts exactly 22 bytes before the end, here at
    // 182.
    const size_t end = bytes.size() - 22;
    EXPECT_EQ(U32(bytes, end), 0x06054b50u);
    // Within the end record, offset 10 holds the entry count, 12 the directory's size (46 + 3 =
    // 49) and 16 its start (30 + 3 + 100 = 133).
    EXPECT_EQ(U16(bytes, end + 10), 1u);
    EXPECT_EQ(U32(bytes, end + 12), 46 + n);
    EXPECT_EQ(U32(bytes, end + 16), 130 + n);

    // A second entry leaves the first one's bytes where they were.
    ASSERT_EQ(w.Add(u8"dir\\b.xml", "second"), 0u);
    const auto after = w.Bytes();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 133, after.begin()));
    // The entry added with a backslash is kept as dir/b.xml, so this name collides with it.
    EXPECT_EQ(w.Add("dir/b.xml", "again"), 15u);
    std::string name;
    ASSERT_EQ(w.zip->GetNextFile("abc", name), 0u);
    EXPECT_EQ(name, "dir/b.xml");
    // Asking for the successor of the last entry gives 2; an archive with no entries gives 1, as
    // the next test shows.
    EXPECT_EQ(w.zip->GetNextFile("dir/b.xml", name), 2u);
    w.zip->Close();
    EXPECT_EQ(w.Add("late", "x"), 4u);
    // The snapshot predates both refused additions, so equality also proves that neither left a
    // trace in the file.
    EXPECT_EQ(MvrTest::FileBytes(dir.Path() + "/out.zip"), after);
}

TEST(ZipWriter, EmptyEntriesAndRemoval)
{
    auto target = MvrGdtf::CreateObject<IFileIdentifier>();
    // The folder is not expected to exist; what is checked below comes from the archive in memory,
    // not from a file.
    target->SetFullPath(MvrString("/nonexistent-folder-for-test/x.zip"));
    {
        Written w;
        w.zip->OpenWriteWithCompression(target, true);
        EXPECT_EQ(w.Add("empty", ""), 0u);
        MvrGdtf::Filing::ZipEntryRecord rec;
        ASSERT_EQ(w.zip->GetFileInfo("empty", rec), 0u);
        // Deflate needs 10 bits to say "nothing": a 3-bit block header and a 7-bit end code,
        // rounded up to 2 bytes. Method 8 is deflate.
        EXPECT_EQ(rec.compressedSize, 2u);
        EXPECT_EQ(rec.method, 8u);
        EXPECT_EQ(w.zip->RemoveFile(MvrString("empty")), 0u);
        // With its only entry gone, the archive shrinks to the bare end record.
        EXPECT_EQ(w.Bytes().size(), 22u);
        std::string name;
        EXPECT_EQ(w.zip->GetNextFile("", name), 1u);
    }
    Written stored;
    stored.zip->OpenWriteWithCompression(target, false);
    // An empty entry is refused when storing, although the compressing writer above accepts it.
    EXPECT_EQ(stored.Add("empty", ""), 1u);
    EXPECT_EQ(stored.Add("keep", "k"), 0u);
    EXPECT_EQ(stored.Add("later", "l"), 0u);
    EXPECT_EQ(stored.zip->RemoveFile(MvrString("keep")), 0u);
    SceneData::ISceneDataZipBuffer out;
    // The entry lies behind the removed one, so reading it proves that its record still leads to
    // its data after the removal.
    ASSERT_EQ(stored.zip->GetFile("later", &out), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize()), "l");
}

TEST(ZipWriter, DeflatedRoundTripIsReadableByOtherTools)
{
    MvrTest::TempDir dir;
    auto target = MvrGdtf::CreateObject<IFileIdentifier>();
    target->SetFullPath(MvrString(dir.Path() + "/round.zip"));
    std::string big;
    // Gives 0,919,838, and so on, repeating after 1000 terms, so the text is long but compresses.
    // The largest product, 19999 * 7919, still fits an int.
    for (int i = 0; i < 20000; ++i)
        big += std::to_string(i * 7919 % 1000) + ",";
    {
        Written w;
        w.zip->OpenWriteWithCompression(target, true);
        ASSERT_EQ(w.Add("big.txt", big), 0u);
        ASSERT_EQ(w.Add("models/3ds/chair.3ds", "chair"), 0u);
        // The reader below opens the same path, so the archive has to be finished on disk first.
        w.zip->Close();
    }
    auto reader = MvrGdtf::CreateObject<IZIPFile>();
    reader->OpenRead(target);
    SceneData::ISceneDataZipBuffer out;
    ASSERT_EQ(reader->GetFile("big.txt", &out), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize()), big);
    EXPECT_EQ(static_cast<CZIPFileImpl*>(reader.Get())->ValidateArchive(), 0u);
    // unzip is optional and its check is left out when the shell cannot find it; the Python check
    // below has no such condition.
    if (std::system("command -v unzip >/dev/null") == 0) {
        EXPECT_EQ(std::system(("unzip -tqq '" + dir.Path() + "/round.zip'").c_str()), 0);
    }
    // testzip returns None when all checksums match, so the expression is False and the exit code
    // 0; a bad entry's name turns it into 1.
    const std::string py = "python3 -c \"import sys,zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)\" '"
                           + dir.Path() + "/round.zip'";
    EXPECT_EQ(std::system(py.c_str()), 0);
}

// Archives written by other tools and hostile ones, made by a script at test time.
class ZipFixtures : public testing::Test
{
protected:
    // Runs once before the suite's first test. Only the script's exit code is kept, and SetUp
    // turns a failure into a skip of each test.
    static void SetUpTestSuite()
    {
        fDir = new MvrTest::TempDir();
        const std::string cmd = "python3 '" KEL_TEST_SOURCE_DIR "/tests/make_zip_fixtures.py' '" + fDir->Path() + "'";
        fHaveFixtures = std::system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        delete fDir;
        fDir = nullptr;
    }
    void SetUp() override
    {
        if (!fHaveFixtures)
            GTEST_SKIP() << "python3 could not write the ZIP fixtures";
    }
    // The result of opening is not looked at here; an archive the reader refuses shows up in the
    // calls made on the returned object.
    RefPtr<IZIPFile> Open(const std::string& name)
    {
        auto zip = MvrGdtf::CreateObject<IZIPFile>();
        const auto bytes = MvrTest::FileBytes(fDir->Path() + "/" + name);
        zip->OpenReadFromMemory(bytes.data(), bytes.size());
        return zip;
    }
    // Walks every entry and reads it; returns the names and the read results.
    static std::vector<std::pair<std::string, uint32_t>> Walk(IZIPFile* zip, size_t limit = 100)
    {
        std::vector<std::pair<std::string, uint32_t>> out;
        std::string current, next;
        // The empty name asks for the first entry, and each name found then leads to the next. The
        // limit ends the walk even if repeated names were to send it round in a circle.
        while (out.size() < limit && zip->GetNextFile(current.c_str(), next) == 0) {
            SceneData::ISceneDataZipBuffer buffer;
            // A failed read is recorded and the walk goes on, with a fresh buffer for each entry.
            out.emplace_back(next, zip->GetFile(next.c_str(), &buffer));
            current = next;
        }
        return out;
    }
    static bool Exists(const std::string& name)
    {
        return std::ifstream(fDir->Path() + "/" + name).good();
    }

    // Static because GoogleTest builds a new fixture object for each test while the folder has to
    // outlive them all.
    static MvrTest::TempDir* fDir;
    static bool fHaveFixtures;
};

MvrTest::TempDir* ZipFixtures::fDir = nullptr;
bool ZipFixtures::fHaveFixtures = false;

TEST_F(ZipFixtures, ReadsArchivesOfPython)
{
    auto zip = Open("py_mixed.zip");
    EXPECT_EQ(static_cast<CZIPFileImpl*>(zip.Get())->ValidateArchive(), 0u);
    const auto entries = Walk(zip);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, "dir/");
    for (const auto& e : entries)
        EXPECT_EQ(e.second, 0u) << e.first;
    SceneData::ISceneDataZipBuffer a, b;
    ASSERT_EQ(zip->GetFile("dir/stored.bin", &a), 0u);
    ASSERT_EQ(zip->GetFile("deflated.bin", &b), 0u);
    ASSERT_EQ(a.GetSize(), 10244u);
    // The same content was packed stored and deflated, so both ways of reading must give identical
    // bytes.
    EXPECT_EQ(std::memcmp(a.GetData(), b.GetData(), a.GetSize()), 0);

    auto described = Open("py_descriptor.zip");
    EXPECT_EQ(static_cast<CZIPFileImpl*>(described.Get())->ValidateArchive(), 0u);
    SceneData::ISceneDataZipBuffer c;
    ASSERT_EQ(described->GetFile("described.bin", &c), 0u);
    EXPECT_EQ(c.GetSize(), 10244u);
}

TEST_F(ZipFixtures, ReadsArchivesOfInfoZip)
{
    if (!Exists("infozip_deflated.zip"))
        GTEST_SKIP() << "Info-ZIP zip is not installed";
    for (const char* name : {"infozip_deflated.zip", "infozip_stored.zip"}) {
        auto zip = Open(name);
        EXPECT_EQ(static_cast<CZIPFileImpl*>(zip.Get())->ValidateArchive(), 0u) << name;
        const auto entries = Walk(zip);
        ASSERT_EQ(entries.size(), 3u) << name;  // sub/, sub/data.bin, text.txt
        for (const auto& e : entries)
            EXPECT_EQ(e.second, 0u) << name << " " << e.first;
        SceneData::ISceneDataZipBuffer text;
        ASSERT_EQ(zip->GetFile("text.txt", &text), 0u);
        EXPECT_EQ(text.GetSize(), 600u);
    }
}

TEST_F(ZipFixtures, RefusesOtherMethodsWithTheSpecifiedResult)
{
    {
        // Lives only in this block, so it collects just the errors of the bzip2 read: exactly one,
        // of kind 64.
        MvrTest::ErrorCollector errors;
        auto zip = Open("py_bzip2.zip");
        SceneData::ISceneDataZipBuffer buffer;
        EXPECT_EQ(zip->GetFile("b.bin", &buffer), 1u);
        EXPECT_FALSE(buffer.IsSet());
        EXPECT_EQ(errors.Kinds(), std::vector<int32_t>{64});
    }
    auto lzma = Open("py_lzma.zip");
    SceneData::ISceneDataZipBuffer buffer;
    EXPECT_EQ(lzma->GetFile("l.bin", &buffer), 1u);
    EXPECT_NE(static_cast<CZIPFileImpl*>(lzma.Get())->ValidateArchive(), 0u);
    auto z64 = Open("zip64_sizes.zip");
    EXPECT_EQ(z64->GetFile("z.bin", &buffer), 1u);
    EXPECT_NE(static_cast<CZIPFileImpl*>(z64.Get())->ValidateArchive(), 0u);
}

TEST_F(ZipFixtures, HostileArchivesEndWithAnErrorCode)
{
    for (const char* name : {"evil_dotdot.zip", "evil_nested_dotdot.zip", "evil_absolute.zip", "evil_backslash.zip",
                             "evil_duplicate.zip", "evil_overlap.zip", "evil_hidden_entry.zip", "evil_uncounted_entries.zip", "truncated_half.zip"}) {
        auto zip = Open(name);
        EXPECT_NE(static_cast<CZIPFileImpl*>(zip.Get())->ValidateArchive(), 0u) << name;
        Walk(zip);  // must end, whatever it finds
    }
    // The walk over duplicate names moves forward and ends.
    EXPECT_EQ(Walk(Open("evil_duplicate.zip")).size(), 3u);
    // A bomb's records look sound; inflating stops at the size it claims.
    auto bomb = Open("bomb.zip");
    SceneData::ISceneDataZipBuffer buffer;
    EXPECT_EQ(bomb->GetFile("bomb.bin", &buffer), 1u);
    EXPECT_FALSE(buffer.IsSet());
}

TEST_F(ZipFixtures, EveryTruncationOfAnArchiveEndsCleanly)
{
    const auto bytes = MvrTest::FileBytes(fDir->Path() + "/py_mixed.zip");
    auto zip = MvrGdtf::CreateObject<IZIPFile>();
    // Starts with an empty archive and reopens the same object each time, so nothing of the
    // previous cut may disturb the next. No result is compared: the test passes if each call
    // returns.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        zip->OpenReadFromMemory(bytes.data(), cut);
        static_cast<CZIPFileImpl*>(zip.Get())->ValidateArchive();
        Walk(zip);
    }
    // Flipping bytes of the central directory must not crash either.
    std::vector<uint8_t> mutated(bytes);
    // The archive must hold at least 200 bytes, or the unsigned start index would wrap around.
    for (size_t i = mutated.size() - 200; i < mutated.size(); ++i) {
        mutated[i] ^= 0xFF;
        zip->OpenReadFromMemory(mutated.data(), mutated.size());
        Walk(zip);
        // A second XOR restores the byte, so each round has a single damaged one.
        mutated[i] ^= 0xFF;
    }
}

// An archive of a few kB whose entries, each within the entry limit, unpack together to
// more than any real scene: refused from its directory, before a byte is inflated.
TEST(ZipBudget, ArchivesDeclaringMoreThanTheBudgetAreRefusedUninflated)
{
    // Two halves add up to the limit itself, which is still accepted; one more byte in a third
    // entry tips it over.
    constexpr uint64_t kHalf = CZIPFileImpl::kMaxArchiveSize / 2;
    const struct
    {
        const char* name;
        std::vector<MvrTest::ArchiveEntry> entries;
        bool refused;
    } cases[] = {
        {"two halves", {{"a.bin", "", kHalf}, {"b.bin", "", kHalf}}, false},
        {"two halves and a byte", {{"a.bin", "", kHalf}, {"b.bin", "", kHalf}, {"c.txt", "x"}}, true},
        {"three of 400 MiB", {{"a", "", 400ull << 20}, {"b", "", 400ull << 20}, {"c", "", 400ull << 20}}, true},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = MvrTest::DeflatedArchive(c.entries);
        ASSERT_LT(bytes.size(), 2u << 20) << c.name;
        CZIPFileImpl zip;
        zip.OpenReadFromMemory(bytes.data(), bytes.size());
        EXPECT_EQ(zip.ValidateArchive() != 0, c.refused) << c.name;
        // Holds for the accepted case too: validation judges by declared sizes and inflates
        // nothing.
        EXPECT_EQ(zip.GetInflatedSize(), 0u) << c.name;
    }
}

TEST(ZipEntryNames, SafeNames)
{
    // Two dots are refused only as a whole path part, so "..a" and "b.." pass. One slash at the
    // end marks a folder and is fine, while "a//b" below has an empty part.
    for (const char* ok : {"a.txt", "models/3ds/chair.3ds", "dir/", "..a/b..", "GeneralSceneDescription.xml"})
        EXPECT_TRUE(MvrGdtf::Filing::IsSafeEntryName(ok)) << ok;
    for (const char* bad : {"", "../a", "a/../b", "a/..", "/abs", "a\\b", "C:x", "a//b"})
        EXPECT_FALSE(MvrGdtf::Filing::IsSafeEntryName(bad)) << bad;
}

}  // namespace
