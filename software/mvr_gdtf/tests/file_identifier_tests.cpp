/*
 * Checks how folder and file identifiers parse paths, turn them back into text and act on the
 * disk. The parsing tests stay in memory: a path is set, then read back as components, as a full
 * path with backslashes, or through NativePathOf as the form with slashes. The disk tests work
 * below a temporary folder and write through a raw file object that is opened from a file
 * identifier. Results are compared as plain numbers: 0 is success and other values tell the
 * failures apart, so a changed code fails here.
 */
#include "mvr_gdtf/core/file_identifier_impl.h"

#include "mvr_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using MvrGdtf::MvrString;
using MvrGdtf::RefPtr;
using MvrGdtf::Filing::IFileIdentifier;
using MvrGdtf::Filing::IFolderIdentifier;
using MvrGdtf::Filing::IRawOSFile;

namespace {

// The components are read through the concrete class, so the downcast needs a folder whose real
// type is CFolderIdentifier.
std::vector<std::u16string> Components(IFolderIdentifier* folder)
{
    std::vector<std::u16string> out;
    for (const auto& c : static_cast<MvrGdtf::Filing::CFolderIdentifier*>(folder)->GetComponents())
        out.push_back(c.GetWide());
    return out;
}

TEST(FolderIdentifier, ParsesEveryPathForm)
{
    auto folder = MvrGdtf::CreateObject<IFolderIdentifier>();
    // The two leading backslashes of a share path become a single component holding one backslash,
    // which keeps it apart from the empty root component of a path that starts with one slash.
    ASSERT_EQ(folder->SetFullPath(MvrString(u"\\\\server\\share\\dir")), 0u);
    EXPECT_EQ(Components(folder), (std::vector<std::u16string>{u"\\", u"server", u"share", u"dir"}));

    ASSERT_EQ(folder->SetFullPath(MvrString("/Users/me")), 0u);
    EXPECT_EQ(Components(folder), (std::vector<std::u16string>{u"", u"Users", u"me"}));
    MvrString full;
    ASSERT_EQ(folder->GetFullPath(full), 0u);
    // The root marker keeps the path absolute on this platform.
    EXPECT_EQ(full.GetWide(), u"\\Users\\me\\");
    EXPECT_EQ(MvrGdtf::Filing::NativePathOf(full), "/Users/me/");

    // A ".." removes the component before it, so "b" goes, while "." stays as a component and a
    // colon inside a name does not split it.
    ASSERT_EQ(folder->SetFullPath(MvrString("/a/b/../c/./d:e")), 0u);
    EXPECT_EQ(Components(folder), (std::vector<std::u16string>{u"", u"a", u"c", u".", u"d:e"}));
    EXPECT_EQ(folder->SetFullPath(MvrString()), 15u);
    folder->Clear();
    EXPECT_EQ(folder->GetFullPath(full), 50u);
}

TEST(FileIdentifier, SplitsFolderAndName)
{
    auto file = MvrGdtf::CreateObject<IFileIdentifier>();
    // "Sub\.." cancels out in the folder part before the file name is joined on again.
    ASSERT_EQ(file->SetFullPath(MvrString(u"C:\\Data\\Sub\\..\\file.txt")), 0u);
    MvrString full, name;
    file->GetFileFullPath(full);
    EXPECT_EQ(full.GetWide(), u"C:\\Data\\file.txt");
    EXPECT_EQ(file->SetFullPath(MvrString("plain")), 1u);

    ASSERT_EQ(file->SetFullPath(MvrString("/tmp/x/data.txt")), 0u);
    // The extension is accepted with or without its dot, and it replaces the old one instead of
    // being appended.
    EXPECT_EQ(file->SetFileExtension(MvrString(".xml")), 0u);
    file->GetFileName(name);
    EXPECT_EQ(name.ToStdString(), "data.xml");
    EXPECT_EQ(file->SetFileExtension(MvrString("gdtf")), 0u);
    file->GetFileName(name);
    EXPECT_EQ(name.ToStdString(), "data.gdtf");
    file->GetFileNameWithoutExtension(name);
    EXPECT_EQ(name.ToStdString(), "data");

    // Each escaped character becomes a percent sign and two hex digits, ":" giving "%3A" for
    // example. The percent sign itself passes unchanged.
    MvrString odd(u"a\\b/c:d*e?f\"g<h>i|j%k");
    MvrGdtf::Filing::EscapeFileName(odd);
    EXPECT_EQ(odd.ToStdString(), "a%5Cb%2Fc%3Ad%2Ae%3Ff%22g%3Ch%3Ei%7Cj%k");
    // With a width of 3 the first space comes after two characters and the next after three more.
    EXPECT_EQ(MvrGdtf::Filing::FormatPathForDisplay(MvrString("abcdef"), 3).ToStdString(), "ab cde f");
}

TEST(FileIdentifier, DiskOperations)
{
    MvrTest::TempDir dir;
    auto folder = MvrGdtf::CreateObject<IFolderIdentifier>();
    ASSERT_EQ(folder->SetFullPath(MvrString(dir.Path() + "/sub")), 0u);
    EXPECT_EQ(folder->CreateOnDisk(), 0u);
    EXPECT_EQ(folder->CreateOnDisk(), 0u);
    auto deep = MvrGdtf::CreateObject<IFolderIdentifier>();
    deep->SetFullPath(MvrString(dir.Path() + "/missing/deeper"));
    // Only the last folder of a path is created, so a missing parent makes the call fail.
    EXPECT_EQ(deep->CreateOnDisk(), 1u);

    auto file = MvrGdtf::CreateObject<IFileIdentifier>();
    ASSERT_EQ(file->SetFromFolder(folder, MvrString("/f.bin")), 0u);
    EXPECT_EQ(file->DeleteOnDisk(), 0u);  // missing file: nothing to do
    {
        auto raw = MvrGdtf::CreateObject<IRawOSFile>();
        ASSERT_EQ(raw->Open(file, true, true, false, true), 0u);
        EXPECT_EQ(raw->Write(0, 5, "hello"), 0u);
        raw->Close();
    }
    uint64_t size = 0;
    EXPECT_EQ(file->GetFileSize(size), 0u);
    EXPECT_EQ(size, 5u);
    {
        auto raw = MvrGdtf::CreateObject<IRawOSFile>();
        ASSERT_EQ(raw->Open(file, true, false, false, false), 0u);
        char buf[16] = {};
        // The size goes in as the wish and comes back as the count: 10 bytes are asked for, 5
        // exist, and the short read still returns 0. It also prints a line, which is captured to
        // check its exact text.
        uint64_t n = 10;
        testing::internal::CaptureStdout();
        EXPECT_EQ(raw->Read(0, n, buf), 0u);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 read == inoutSize Failed!\n");
        EXPECT_EQ(n, 5u);
        raw->Close();
    }
    EXPECT_EQ(folder->DeleteOnDisk(), 1u);  // holds a file: stays
    EXPECT_EQ(file->DeleteOnDisk(), 0u);
    EXPECT_EQ(folder->DeleteOnDisk(), 0u);
    // Starts as true so that the false below can only come from the call.
    bool exists = true;
    folder->ExistsOnDisk(exists);
    EXPECT_FALSE(exists);
}

TEST(FileIdentifier, SpecialFolderIsTheLocalDataFolder)
{
    MvrTest::TempDir dir;
    const MvrTest::ScopedDataHome home(dir.Path());
    auto folder = MvrGdtf::CreateObject<IFolderIdentifier>();
    EXPECT_EQ(folder->SetSpecialFolder(302, true), 0u);  // negated -302 is the same folder
    MvrString full;
    folder->GetFullPath(full);
    EXPECT_EQ(MvrGdtf::Filing::NativePathOf(full), dir.Path() + "/");
    EXPECT_EQ(folder->SetSpecialFolder(-302, false), 0u);
    EXPECT_EQ(folder->SetSpecialFolder(301, false), 1u);
    EXPECT_EQ(folder->SetSpecialFolder(0, false), 15u);
}

// Linux names may hold any of the characters another platform forbids; each one
// must reach the disk as itself, in a folder name and in a file name.
TEST(FileIdentifier, LinuxNamesReachTheDiskUnchanged)
{
    MvrTest::TempDir dir;
    for (const std::string name : {"out:2.mvr", "stage:1?.mvr", "a\"b\\c.mvr", "x*<y>|z.gdtf"}) {
        SCOPED_TRACE(name);
        // The folder name takes the first three characters of the file name, so 'a"b\c.mvr' is
        // placed in 'dir:a"b' and the folder is tested with special characters too.
        const std::string folderPath = dir.Path() + "/dir:" + name.substr(0, 3);
        auto folder = MvrGdtf::CreateObject<IFolderIdentifier>();
        ASSERT_EQ(folder->SetFullPath(MvrString(folderPath)), 0u);
        ASSERT_EQ(folder->CreateOnDisk(), 0u);
        auto file = MvrGdtf::CreateObject<IFileIdentifier>();
        ASSERT_EQ(file->SetFullPath(MvrString(folderPath + "/" + name)), 0u);
        MvrString full;
        file->GetFileFullPath(full);
        EXPECT_EQ(MvrGdtf::Filing::NativePathOf(full), folderPath + "/" + name);
        {
            auto raw = MvrGdtf::CreateObject<IRawOSFile>();
            ASSERT_EQ(raw->Open(file, true, true, false, true), 0u);
            EXPECT_EQ(raw->Write(0, 2, "ok"), 0u);
            raw->Close();
        }
        // Asking the system directly matters here: a name changed the same way on writing and on
        // lookup would still satisfy ExistsOnDisk.
        struct stat st {};
        EXPECT_EQ(::stat((folderPath + "/" + name).c_str(), &st), 0) << "not on disk under its own name";
        bool exists = false;
        EXPECT_EQ(file->ExistsOnDisk(exists), 0u);
        EXPECT_TRUE(exists);
    }
}

}  // namespace
