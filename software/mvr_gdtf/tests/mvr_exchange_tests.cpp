#include "mvr_gdtf/mvr/mvr_scene_file.h"

#include "mvr_gdtf/core/zip_file.h"
#include "archive_bomb.h"
#include "mvr_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

using MvrGdtf::MvrString;
using MvrGdtf::RefPtr;
using MvrGdtf::Filing::CZIPFileImpl;
using MvrGdtf::Filing::IFileIdentifier;
using MvrGdtf::Filing::IFolderIdentifier;
using MvrGdtf::Math::TransformMatrix;
using namespace SceneData;

namespace {

SceneDataGUID exchangeGuid(uint32_t n) { return SceneDataGUID(Uuid(n, 0x11, 0x22, 0x33)); }

RefPtr<IFileIdentifier> FileAt(const std::string& path)
{
    auto file = MvrGdtf::CreateObject<IFileIdentifier>();
    file->SetFullPath(MvrString(path));
    return file;
}

RefPtr<IFolderIdentifier> FolderAt(const std::string& path)
{
    auto folder = MvrGdtf::CreateObject<IFolderIdentifier>();
    folder->SetFullPath(MvrString(path));
    return folder;
}

std::vector<std::string> EntryNames(const std::string& path)
{
    auto zip = MvrGdtf::CreateObject<MvrGdtf::Filing::IZIPFile>();
    zip->OpenRead(FileAt(path));
    std::vector<std::string> names;
    std::string current, next;
    while (zip->GetNextFile(current.c_str(), next) == 0) {
        names.push_back(next);
        current = next;
    }
    return names;
}

void WriteFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string Shell(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buf {};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    const int rc = ::pclose(pipe);
    if (status)
        *status = WEXITSTATUS(rc);
    return out;
}

class MvrExchange : public testing::Test
{
protected:
    std::string Out(const std::string& name) const { return fWork.Path() + "/" + name; }

    // A scene with one layer and one fixture using A.gdtf.
    static void Populate(MvrSceneFile& scene)
    {
        auto* layer = scene.CreateLayer(exchangeGuid(1), MvrString("Truss 1"));
        TransformMatrix m;
        m.SetRowU(0, 1, 0);
        m.SetRowV(-1, 0, 0);
        m.SetOffset(1500, -250.5, 6000);
        auto* f = scene.CreateFixture(exchangeGuid(2), m, MvrString("Spot 1"), layer);
        f->SetGdtfSpec(MvrString("A.gdtf"));
        f->SetGdtfMode(MvrString("Mode 1"));
        f->SetFixtureId(MvrString("101"));
        f->AddAddress(SceneDataDmxAddress(1, 0));
        f->AddAddress(SceneDataDmxAddress(513, 1));
    }

    MvrTest::TempDir fHome;
    MvrTest::ScopedDataHome fDataHome{fHome.Path()};
    MvrTest::TempDir fWork;
};

TEST_F(MvrExchange, WritesSceneThenResourcesThenBuffersThenGdtf)
{
    WriteFile(Out("A.gdtf"), "gdtf bytes");
    WriteFile(Out("chair.3ds"), "chair");
    {
        MvrSceneFile scene;
        Populate(scene);
        scene.AddGdtfFolder(FolderAt(fWork.Path()));
        scene.AddFileToZip(FileAt(Out("chair.3ds")), eModel3DS);
        auto buffer = std::make_unique<ISceneDataZipBuffer>();
        buffer->SetData("notes", 5);
        scene.AddBufferToZip(MvrString("notes/readme.txt"), std::move(buffer));
        testing::internal::CaptureStdout();
        scene.AddFileToZip(FileAt(Out("x")), static_cast<ERessourceType>(12));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "(1, \"Unexpected ERessourceType Enum for AddFileToZip\") Failed!\n");
        EXPECT_TRUE(scene.WriteArchive(FileAt(Out("scene.mvr"))));
    }
    EXPECT_EQ(EntryNames(Out("scene.mvr")),
              (std::vector<std::string>{"GeneralSceneDescription.xml", "models/3ds/chair.3ds", "notes/readme.txt",
                                        "A.gdtf"}));

    MvrSceneFile alone;
    Populate(alone);
    testing::internal::CaptureStdout();
    alone.WriteArchive(FileAt(Out("alone.mvr")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(1,\"No matching GDTF File found in one of the selected folders!\") Failed!\n");
    EXPECT_EQ(EntryNames(Out("alone.mvr")), std::vector<std::string>{"GeneralSceneDescription.xml"});
}

// A GDTF file added by path is the file its spec names, with or without the ".gdtf": packed
// once, and not reported missing. Only a spec that nothing provides prints its line.
TEST_F(MvrExchange, GdtfFilesAddedByPathAreNotReportedMissing)
{
    WriteFile(Out("A.gdtf"), "gdtf bytes");
    WriteFile(Out("B@V_1.15.gdtf"), "other bytes");
    const auto write = [&](const char* spec, const std::string& file, const std::string& target) {
        MvrSceneFile scene;
        auto* layer = scene.CreateLayer(exchangeGuid(1), MvrString("Truss 1"));
        scene.CreateFixture(exchangeGuid(2), TransformMatrix(), MvrString("Spot 1"), layer)
            ->SetGdtfSpec(MvrString(spec));
        scene.AddGdtfFolder(FolderAt(fWork.Path()));
        scene.AddFileToZip(FileAt(Out(file)), eRootFile);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(scene.WriteArchive(FileAt(Out(target))));
        return testing::internal::GetCapturedStdout();
    };
    for (const char* spec : {"A.gdtf", "A"}) {
        EXPECT_EQ(write(spec, "A.gdtf", "packed.mvr"), "") << spec;
        EXPECT_EQ(EntryNames(Out("packed.mvr")), (std::vector<std::string>{"GeneralSceneDescription.xml", "A.gdtf"}))
            << spec;
    }
    EXPECT_EQ(write("B@V_1", "B@V_1.15.gdtf", "cut.mvr"),
              "(1,\"No matching GDTF File found in one of the selected folders!\") Failed!\n");
}

// A scene that never reaches the disk must not be reported as written, and a
// failed write leaves neither a partial file nor a temporary one behind.
TEST_F(MvrExchange, WriteThatCannotReachTheDiskReportsFailure)
{
    ::mkdir(Out("occupied.mvr").c_str(), 0700);  // the target name is taken by a folder
    for (const std::string& target : {Out("missing/scene.mvr"), Out("occupied.mvr")}) {
        MvrSceneFile scene;
        Populate(scene);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(scene.WriteArchive(FileAt(target))) << target;
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(Shell("ls -A '" + fWork.Path() + "'"), "occupied.mvr\n");
    MvrSceneFile scene;
    Populate(scene);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(scene.WriteArchive(FileAt(Out("scene.mvr"))));
    testing::internal::GetCapturedStdout();
}

TEST_F(MvrExchange, WrittenFilePassesOtherToolsAndTheSchema)
{
    WriteFile(Out("A.gdtf"), "gdtf bytes");
    {
        MvrSceneFile scene;
        Populate(scene);
        scene.AddGdtfFolder(FolderAt(fWork.Path()));
        auto* lights = static_cast<SceneDataClassObj*>(scene.CreateClass(exchangeGuid(7), MvrString("Lights")));
        scene.CreatePosition(exchangeGuid(8), MvrString("FOH"));
        // Objects the schema gives a Geometries element, with none of their own and a class:
        // the element is written, empty, after the Classing.
        auto* layer = scene.CreateLayer(exchangeGuid(9), MvrString("Set"));
        const TransformMatrix identity;
        scene.CreateSceneObject(exchangeGuid(10), identity, MvrString("Riser"), layer)->SetClass(lights);
        scene.CreateFocusPoint(exchangeGuid(11), identity, MvrString("Centre"), layer)->SetClass(lights);
        scene.CreateDataProvider(MvrString("kel"), MvrString("1"))->AddEntry(MvrString("k"), MvrString("v"));
        scene.WriteArchive(FileAt(Out("scene.mvr")));
    }
    const std::string mvr = Out("scene.mvr");
    int status = -1;
    if (!Shell("command -v unzip").empty()) {
        Shell("unzip -tqq '" + mvr + "' 2>&1", &status);
        EXPECT_EQ(status, 0);
    }
    Shell("python3 -c \"import sys,zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)\" '" + mvr
            + "'",
        &status);
    EXPECT_EQ(status, 0);

    const std::string schema = std::string(KEL_TESTDATA_DIR) + "/schema/mvr.xsd";
    if (!Exists(schema) || Shell("command -v xmllint").empty())
        GTEST_SKIP() << "the MVR schema or xmllint is not available";
    Shell("cd '" + fWork.Path() + "' && unzip -oqq scene.mvr GeneralSceneDescription.xml");
    const std::string report =
        Shell("xmllint --noout --schema '" + schema + "' '" + Out("GeneralSceneDescription.xml") + "' 2>&1", &status);
    // Allowed differences between what this library writes and the schema:
    //  - "Data" of "UserData": the schema declares it empty, while the library
    //    writes each provider entry as an "Entry" child with its value as text.
    const char* kAllowed[] = {"element Data: Schemas validity error : Element 'Data': Character content is not allowed",
                              "element Data: Schemas validity error : Element 'Data': Element content is not allowed"};
    std::string unexpected;
    bool allowedOnly = true;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.find(" validates") != std::string::npos || line.find(" fails to validate") != std::string::npos)
            continue;
        bool allowed = false;
        for (const char* a : kAllowed)
            allowed = allowed || line.find(a) != std::string::npos;
        if (!allowed) {
            unexpected += line + "\n";
            allowedOnly = false;
        }
    }
    EXPECT_TRUE(allowedOnly || status == 0);
    EXPECT_EQ(unexpected, "") << report;
}

TEST_F(MvrExchange, ReadUnpacksIntoAPrivateFolderAndCleansUp)
{
    WriteFile(Out("A.gdtf"), "gdtf bytes");
    WriteFile(Out("chair.3ds"), "chair");
    {
        MvrSceneFile scene;
        Populate(scene);
        scene.AddGdtfFolder(FolderAt(fWork.Path()));
        scene.AddFileToZip(FileAt(Out("chair.3ds")), eModel3DS);
        scene.WriteArchive(FileAt(Out("scene.mvr")));
    }
    std::string unpacked;
    {
        MvrSceneFile scene;
        scene.PrepareForRead();
        EXPECT_TRUE(scene.ReadArchive(FileAt(Out("scene.mvr"))));
        ASSERT_EQ(scene.GetExtractedFileCount(), 2u);
        RefPtr<IFileIdentifier> first;
        RefPtr<IFileIdentifier> none;
        EXPECT_FALSE(scene.GetExtractedFileAt(2, &none));
        // models/3ds does not exist in the working folder: listed, not written.
        RefPtr<IFileIdentifier> chair;
        ASSERT_TRUE(scene.GetExtractedFileAt(0, &chair));
        MvrString chairPath;
        chair->GetFileFullPath(chairPath);
        EXPECT_FALSE(Exists(MvrGdtf::Filing::NativePathOf(chairPath)));
        ASSERT_TRUE(scene.GetExtractedFileAt(1, &first));
        ASSERT_TRUE(first);
        MvrString path;
        first->GetFileFullPath(path);
        unpacked = MvrGdtf::Filing::NativePathOf(path);
        EXPECT_EQ(unpacked.substr(unpacked.size() - 7), "/A.gdtf");
        EXPECT_EQ(unpacked.rfind(fHome.Path() + "/MVR_Export/", 0), 0u) << unpacked;
        EXPECT_TRUE(Exists(unpacked));
        EXPECT_EQ(scene.GetLayers().size(), 1u);
        MvrSceneFile other;  // a second object gets a folder of its own
        EXPECT_NE(other.GetWorkingFolder(), nullptr);
        MvrString a, b;
        scene.GetWorkingFolder()->GetFullPath(a);
        other.GetWorkingFolder()->GetFullPath(b);
        EXPECT_FALSE(a == b);
    }
    EXPECT_FALSE(Exists(unpacked));
    EXPECT_TRUE(Exists(fHome.Path() + "/MVR_Export"));
}

TEST_F(MvrExchange, ObjectsThatUnpackNothingMakeNoFolder)
{
    WriteFile(Out("A.gdtf"), "gdtf bytes");
    {
        MvrSceneFile scene;
        Populate(scene);
        scene.AddGdtfFolder(FolderAt(fWork.Path()));
        scene.WriteArchive(FileAt(Out("scene.mvr")));
    }
    const auto folders = [&] {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(fHome.Path() + "/MVR_Export",
                                                                     std::filesystem::directory_options::none))
            count += entry.is_directory() ? 1 : 0;
        return count;
    };
    std::filesystem::create_directories(fHome.Path() + "/MVR_Export");
    ASSERT_EQ(folders(), 0u) << "writing made a working folder";
    MvrSceneFile scene;
    scene.PrepareForRead();
    ASSERT_TRUE(scene.ReadArchive(FileAt(Out("scene.mvr"))));
    EXPECT_EQ(scene.GetLayers().size(), 1u);
    EXPECT_EQ(folders(), 0u) << "reading the scene alone made a working folder";
    ASSERT_EQ(scene.GetExtractedFileCount(), 1u);
    EXPECT_EQ(folders(), 1u);
}

TEST_F(MvrExchange, SceneEntryNameIsExact)
{
    auto zip = MvrGdtf::CreateObject<MvrGdtf::Filing::IZIPFile>();
    zip->OpenWriteWithCompression(FileAt(Out("lower.mvr")), true);
    MvrGdtf::Filing::CZIPFileIOBufferImpl data;
    const std::string xml = "<GeneralSceneDescription><Scene><Layers><Layer uuid=\"00000001-0000-0000-0000-"
                            "000000000000\"/></Layers></Scene></GeneralSceneDescription>";
    data.SetData(xml.data(), xml.size());
    zip->AddFileFromBuffer(MvrString("generalscenedescription.xml"), &data);
    zip->Close();
    MvrSceneFile scene;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(scene.ReadArchive(FileAt(Out("lower.mvr"))));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 xmlFileBuffer.IsSet() Failed!\n");
    EXPECT_TRUE(scene.GetLayers().empty());
    EXPECT_EQ(scene.GetExtractedFileCount(), 1u);
}

TEST_F(MvrExchange, HostileArchivesAreRefusedWithoutTouchingTheDisk)
{
    const std::string fixtures = fWork.Path() + "/fx";
    int status = -1;
    Shell("python3 '" KEL_TEST_SOURCE_DIR "/tests/make_zip_fixtures.py' '" + fixtures + "'", &status);
    if (status != 0)
        GTEST_SKIP() << "python3 could not write the ZIP fixtures";
    for (const char* name : {"evil_dotdot.zip", "evil_nested_dotdot.zip", "evil_absolute.zip", "evil_backslash.zip",
                             "evil_duplicate.zip", "evil_overlap.zip", "evil_hidden_entry.zip", "evil_uncounted_entries.zip", "truncated_half.zip", "zip64_sizes.zip"}) {
        MvrSceneFile scene;
        scene.PrepareForRead();
        EXPECT_FALSE(scene.ReadArchive(FileAt(fixtures + "/" + name))) << name;
        EXPECT_EQ(scene.GetExtractedFileCount(), 0u) << name;
    }
    EXPECT_FALSE(Exists(fHome.Path() + "/evil.txt"));
    EXPECT_FALSE(Exists(fHome.Path() + "/MVR_Export/evil.txt"));
    EXPECT_FALSE(Exists("/tmp/evil.txt"));
    // The bomb's records are sound; its entry fails to inflate and is skipped.
    MvrSceneFile scene;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(scene.ReadArchive(FileAt(fixtures + "/bomb.zip")));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(scene.GetExtractedFileCount(), 0u);
    // Not a ZIP at all: no entries, no scene.
    WriteFile(Out("junk.mvr"), "this is no archive");
    MvrSceneFile junk;
    testing::internal::CaptureStdout();
    junk.ReadArchive(FileAt(Out("junk.mvr")));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(junk.GetLayers().empty());
}

// A scene with one layer and one fixture of "Par.gdtf", as the bombs below carry it.
const char kBombScene[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" verMinor=\"5\"><Scene>"
    "<Layers><Layer name=\"L\" uuid=\"00000001-0000-0000-0000-000000000000\"><ChildList><Fixture name=\"F\" "
    "uuid=\"00000002-0000-0000-0000-000000000000\"><GDTFSpec>Par.gdtf</GDTFSpec><GDTFMode>M</GDTFMode>"
    "</Fixture></ChildList></Layer></Layers></Scene></GeneralSceneDescription>";

TEST_F(MvrExchange, ArchivesUnpackingBeyondTheBudgetAreRefusedUninflated)
{
    const std::vector<uint8_t> bomb = MvrTest::DeflatedArchive({{"GeneralSceneDescription.xml", kBombScene},
                                                                {"a.glb", "", 400ull << 20},
                                                                {"b.glb", "", 400ull << 20},
                                                                {"c.glb", "", 400ull << 20}});
    WriteFile(Out("bomb.mvr"), std::string(bomb.begin(), bomb.end()));
    MvrSceneFile scene;
    scene.PrepareForRead();
    EXPECT_FALSE(scene.ReadArchive(FileAt(Out("bomb.mvr"))));
    EXPECT_EQ(scene.GetInflatedSize(), 0u);
    EXPECT_TRUE(scene.GetLayers().empty());
    EXPECT_EQ(scene.GetExtractedFileCount(), 0u);
}

// Scenes of a few kB whose description costs far more than its size once read: millions of
// empty elements in its UserData ahead of a sound layer took GBs of tree; one element of a
// million attributes took some 900 MB before the tree's budget saw it; 30 MB of long names took
// over 200 MB. Each is refused before it is built: by the text's budget or by the text that
// so few bytes may unpack to, before a byte is inflated, or by the attributes an element may
// carry, before the text is parsed.
struct DescriptionBombCase
{
    const char* name;
    std::string (*userData)();  // made when the case runs
    uint64_t mostInflated;      // what the refused read may have inflated
};

std::string SceneWithUserData(const std::string& content)
{
    std::string scene = kBombScene;
    const std::string root = "verMinor=\"5\">";
    scene.insert(scene.find(root) + root.size(), "<UserData>" + content + "</UserData>");
    return scene;
}

const DescriptionBombCase kDescriptionBombs[] = {
    {"16 MB of elements", [] { return MvrTest::EmptyElements(4000000); }, 0},
    {"64 MB of elements", [] { return MvrTest::EmptyElements(16000000); }, 0},
    {"an element of a million attributes", [] { return "<a" + MvrTest::Attributes(1000000) + "/>"; }, 12000000},
    {"30 MB of long names", [] { return MvrTest::LongNames(1000, 30000); }, 0},
};

TEST_F(MvrExchange, ScenesBeyondTheDescriptionBudgetAreRefused)
{
    for (const DescriptionBombCase& c : kDescriptionBombs) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bomb =
            MvrTest::DeflatedArchive({{"GeneralSceneDescription.xml", SceneWithUserData(c.userData())}});
        ASSERT_LT(bomb.size(), 2500000u);
        WriteFile(Out("bomb.mvr"), std::string(bomb.begin(), bomb.end()));
        MvrSceneFile scene;
        scene.PrepareForRead();
        EXPECT_FALSE(scene.ReadArchive(FileAt(Out("bomb.mvr"))));
        EXPECT_LE(scene.GetInflatedSize(), c.mostInflated);
        EXPECT_TRUE(scene.GetLayers().empty());
        EXPECT_EQ(scene.GetExtractedFileCount(), 0u);
    }
    // The same scene with a few elements in its UserData is read.
    const std::vector<uint8_t> small =
        MvrTest::DeflatedArchive({{"GeneralSceneDescription.xml", SceneWithUserData(MvrTest::EmptyElements(1000))}});
    WriteFile(Out("small.mvr"), std::string(small.begin(), small.end()));
    MvrSceneFile scene;
    scene.PrepareForRead();
    ASSERT_TRUE(scene.ReadArchive(FileAt(Out("small.mvr"))));
    EXPECT_EQ(scene.GetLayers().size(), 1u);
}

// A scene of one group holding `fixtures` fixtures of nothing but their UUID: two nodes of
// the tree each, some kB of scene each.
std::string SceneWithOneGroupOf(uint64_t fixtures)
{
    std::string list;
    list.reserve(size_t(fixtures) * 56);
    char uuid[40];
    for (uint64_t i = 0; i < fixtures; ++i) {
        std::snprintf(uuid, sizeof uuid, "%08llX-0000-0000-0000-000000000000", static_cast<unsigned long long>(i + 16));
        list += std::string("<Fixture uuid=\"") + uuid + "\"/>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" verMinor=\"5\"><Scene>"
           "<Layers><Layer name=\"L\" uuid=\"00000001-0000-0000-0000-000000000000\"><ChildList><GroupObject name=\"G\" "
           "uuid=\"00000002-0000-0000-0000-000000000000\"><ChildList>" +
           list + "</ChildList></GroupObject></ChildList></Layer></Layers></Scene></GeneralSceneDescription>";
}

// Each scene object costs far more than the nodes of its element: 200,000 fixtures in one
// group (a scene of about 1 MB, within the tree's budget) took 411 MB and were read. The
// objects are counted as they are made: the one past the budget ends the read and everything
// made is given back; a scene at the budget is read whole.
TEST_F(MvrExchange, ScenesMakingMoreObjectsThanTheBudgetAreRefused)
{
    constexpr uint64_t kBudget = MvrSceneFile::kMaxSceneObjects;
    const struct {
        const char* name;
        uint64_t fixtures;  // beside the layer and the group
        bool reads;
    } cases[] = {
        {"objects to the budget", kBudget - 2, true},
        {"one object past the budget", kBudget - 1, false},
        {"200,000 fixtures", 200000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> archive =
            MvrTest::DeflatedArchive({{"GeneralSceneDescription.xml", SceneWithOneGroupOf(c.fixtures)}});
        WriteFile(Out("group.mvr"), std::string(archive.begin(), archive.end()));
        MvrSceneFile scene;
        scene.PrepareForRead();
        EXPECT_EQ(scene.ReadArchive(FileAt(Out("group.mvr"))), c.reads);
        EXPECT_EQ(scene.GetSceneObjectsMade(), std::min(c.fixtures + 2, kBudget + 1));
        EXPECT_EQ(scene.GetLayers().size(), c.reads ? 1u : 0u);
        EXPECT_EQ(scene.GetReadSceneObjects().size(), c.reads ? c.fixtures : 0u);
    }
}

// The scene of SceneWithOneGroupOf with `symdefs` symbol definitions of nothing but a UUID
// and a name in its AUXData, before the layers.
std::string SceneWithSymdefsBeforeOneGroupOf(uint64_t symdefs, uint64_t fixtures)
{
    std::string aux = "<AUXData>";
    aux.reserve(size_t(symdefs) * 64);
    char uuid[40];
    for (uint64_t i = 0; i < symdefs; ++i) {
        std::snprintf(uuid, sizeof uuid, "%08llX-0000-0000-0000-000000000001", static_cast<unsigned long long>(i + 16));
        aux += std::string("<Symdef uuid=\"") + uuid + "\" name=\"s\"/>";
    }
    aux += "</AUXData>";
    std::string scene = SceneWithOneGroupOf(fixtures);
    const std::string layers = "<Scene><Layers>";
    scene.replace(scene.find(layers), layers.size(), "<Scene>" + aux + "<Layers>");
    return scene;
}

// AUX entries are made like scene objects and count towards the same budget: 100,000 symbol
// definitions beside 49,998 objects were read at 232 MB. The refusal gives back what was made
// in one walk of the symbol index: 50,000 definitions before a group of 49,999 fixtures took 57 s
// to refuse, a walk of the index for each definition given back.
TEST_F(MvrExchange, AuxEntriesCountTowardsTheObjectBudget)
{
    constexpr uint64_t kBudget = MvrSceneFile::kMaxSceneObjects;
    const struct {
        const char* name;
        uint64_t symdefs;
        uint64_t fixtures;  // beside the layer and the group
        bool reads;
    } cases[] = {
        {"definitions and objects to the budget", 10000, kBudget - 10002, true},
        {"one definition past the budget", 10001, kBudget - 10002, false},
        {"100,000 definitions beside 49,998 objects", 100000, kBudget - 4, false},
        {"50,000 definitions before a group of 49,999 fixtures", 50000, kBudget - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> archive = MvrTest::DeflatedArchive(
            {{"GeneralSceneDescription.xml", SceneWithSymdefsBeforeOneGroupOf(c.symdefs, c.fixtures)}});
        WriteFile(Out("symdefs.mvr"), std::string(archive.begin(), archive.end()));
        MvrSceneFile scene;
        scene.PrepareForRead();
        EXPECT_EQ(scene.ReadArchive(FileAt(Out("symdefs.mvr"))), c.reads);
        EXPECT_EQ(scene.GetSceneObjectsMade(), std::min(c.symdefs + c.fixtures + 2, kBudget + 1));
        EXPECT_EQ(scene.GetAuxEntries().size(), c.reads ? c.symdefs : 0u);
        EXPECT_EQ(scene.GetLayers().size(), c.reads ? 1u : 0u);
        EXPECT_EQ(scene.GetReadSceneObjects().size(), c.reads ? c.fixtures : 0u);
    }
}

// Reading the scene inflates the scene alone; a fixture type's file is inflated when it is
// asked for, and a large mesh nobody asks for never is.
TEST_F(MvrExchange, OnlyTheSceneAndTheEntriesAskedForAreInflated)
{
    const std::string gdtf = "fixture type bytes";
    const std::vector<uint8_t> archive = MvrTest::DeflatedArchive({{"GeneralSceneDescription.xml", kBombScene},
                                                                   {"mesh.glb", "", CZIPFileImpl::kMaxEntrySize},
                                                                   {"Par.gdtf", gdtf}});
    WriteFile(Out("scene.mvr"), std::string(archive.begin(), archive.end()));
    MvrSceneFile scene;
    scene.PrepareForRead();
    ASSERT_TRUE(scene.ReadArchive(FileAt(Out("scene.mvr"))));
    ASSERT_EQ(scene.GetLayers().size(), 1u);
    const uint64_t sceneSize = std::strlen(kBombScene);
    EXPECT_EQ(scene.GetInflatedSize(), sceneSize);
    bool listed = false;
    const std::vector<uint8_t>* bytes = scene.FindPackedEntry("Par.gdtf", &listed);
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(listed);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), gdtf);
    EXPECT_EQ(scene.FindPackedEntry("Par.gdtf"), bytes) << "inflated once, kept in place";
    EXPECT_EQ(scene.FindPackedEntry("Other.gdtf", &listed), nullptr);
    EXPECT_FALSE(listed);
    EXPECT_EQ(scene.GetInflatedSize(), sceneSize + gdtf.size());
}

// Small files of many elements that share an identity or name each other, read by the
// tool: each duplicate, and each reference that names nothing, prints its line once, and
// the overlaps of channel functions are all found. (A read that compared every pair
// printed a line for each earlier copy, and one for each definition and scene object.)
struct ManyElementsFile
{
    const char* name;
    const char* extension;
    std::string (*text)(int count);  // the scene or the fixture type's description
    const char* line;
    bool onStandardError;  // the library's lines, else the tool's report
    int (*expected)(int count);
};

void PrintTo(const ManyElementsFile& c, std::ostream* os) { *os << c.name; }

std::string ToolUuid(int n, int last)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%08X-0000-0000-0000-%012d", static_cast<unsigned>(n), last % 10);
    return text;
}

std::string SceneOf(const std::string& aux, const std::string& objects)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" verMinor=\"5\"><Scene>"
           "<AUXData>" + aux + "</AUXData><Layers><Layer name=\"L\" uuid=\"00000001-0000-0000-0000-000000000000\"><ChildList>"
           + objects + "</ChildList></Layer></Layers></Scene></GeneralSceneDescription>";
}

std::string SceneObjectsSharingAUuid(int n)
{
    std::string objects;
    for (int i = 0; i < n; ++i)
        objects += "<SceneObject uuid=\"00000002-0000-0000-0000-000000000000\" name=\"O\"/>";
    return SceneOf("", objects);
}

// Definitions each holding a symbol that names no definition, shown by as many objects.
std::string DefinitionsNamingNothing(int n)
{
    std::string aux, objects;
    for (int i = 0; i < n; ++i) {
        aux += "<Symdef uuid=\"" + ToolUuid(i, 3) + "\" name=\"S\"><ChildList><Symbol uuid=\"" + ToolUuid(i, 4)
               + "\" symdef=\"" + ToolUuid(i, 5) + "\"/></ChildList></Symdef>";
        objects += "<SceneObject uuid=\"" + ToolUuid(i, 1) + "\"><Geometries><Symbol uuid=\"" + ToolUuid(i, 2) + "\" symdef=\""
                   + ToolUuid(i, 3) + "\"/></Geometries></SceneObject>";
    }
    return SceneOf(aux, objects);
}

std::string FixtureTypeOf(const std::string& content)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GDTF DataVersion=\"1.2\"><FixtureType Name=\"T\" ShortName=\"T\" "
           "LongName=\"T\" Manufacturer=\"M\" Description=\"D\" FixtureTypeID=\"00000000-0000-0000-0000-000000000001\">"
           "<AttributeDefinitions><FeatureGroups><FeatureGroup Name=\"D\" Pretty=\"D\"><Feature Name=\"D\"/></FeatureGroup>"
           "</FeatureGroups><Attributes><Attribute Name=\"Dimmer\" Pretty=\"D\" Feature=\"D.D\"/></Attributes>"
           "</AttributeDefinitions>" + content + "</FixtureType></GDTF>";
}

std::string ToolBeamsNamingMissingEmitters(int n)
{
    std::string emitters, beams;
    for (int i = 0; i < n; ++i) {
        emitters += "<Emitter Name=\"E" + std::to_string(i) + "\" Color=\"0.3,0.3,100\"/>";
        beams += "<Beam Name=\"B" + std::to_string(i) + "\" Position=\"\" EmitterSpectrum=\"X" + std::to_string(i) + "\"/>";
    }
    return FixtureTypeOf("<PhysicalDescriptions><Emitters>" + emitters + "</Emitters></PhysicalDescriptions>"
                         "<Geometries><Geometry Name=\"Body\" Position=\"\">" + beams + "</Geometry></Geometries>");
}

// Functions in rising order and a last one from 0, which every other one overlaps.
std::string ToolFunctionsOverlappingTheLast(int n)
{
    std::string functions;
    for (int i = 0; i < n - 1; ++i)
        functions += "<ChannelFunction Attribute=\"Dimmer\" DMXFrom=\"" + std::to_string(i) + "/4\"/>";
    functions += "<ChannelFunction Attribute=\"Dimmer\" DMXFrom=\"0/4\"/>";
    return FixtureTypeOf("<Geometries><Geometry Name=\"Body\" Position=\"\"/></Geometries><DMXModes><DMXMode Name=\"M\" "
                         "Geometry=\"Body\"><DMXChannels><DMXChannel Geometry=\"Body\" Offset=\"1,2,3,4\">"
                         "<LogicalChannel Attribute=\"Dimmer\">" + functions
                         + "</LogicalChannel></DMXChannel></DMXChannels></DMXMode></DMXModes>");
}

int AllButOne(int n) { return n - 1; }
int Each(int n) { return n; }

class MvrToolOnManyElements : public MvrExchange, public testing::WithParamInterface<ManyElementsFile>
{
protected:
    void SetUp() override
    {
        MvrExchange::SetUp();
#ifndef MVR_TOOL_PATH
        GTEST_SKIP() << "mvr_tool is not built";
#endif
    }
};

TEST_P(MvrToolOnManyElements, PrintsEachFindingOnce)
{
    constexpr int kCount = 1000;
    const ManyElementsFile& c = GetParam();
    const std::string path = Out(std::string("many.") + c.extension);
    const std::vector<uint8_t> archive = MvrTest::DeflatedArchive(
        {{std::string(c.extension) == "mvr" ? "GeneralSceneDescription.xml" : "description.xml", c.text(kCount)}});
    WriteFile(path, std::string(archive.begin(), archive.end()));
    int status = -1;
#ifdef MVR_TOOL_PATH
    const std::string redirect = c.onStandardError ? " 2>&1 >/dev/null" : " 2>/dev/null";
    const std::string out = Shell(std::string("'") + MVR_TOOL_PATH + "' '" + path + "'" + redirect, &status);
#else
    const std::string out;
#endif
    EXPECT_EQ(status, 0);
    size_t lines = 0;
    for (size_t at = 0; (at = out.find(c.line, at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, size_t(c.expected(kCount)));
}

INSTANTIATE_TEST_SUITE_P(
    , MvrToolOnManyElements,
    testing::Values(
        ManyElementsFile{"SceneObjectsSharingAUuid", "mvr", SceneObjectsSharingAUuid,
                         "(1, \"Some scene object's UUID is duplicated\") Failed!\n", true, AllButOne},
        ManyElementsFile{"DefinitionsNamingNothing", "mvr", DefinitionsNamingNothing, "1 ptr Failed!\n", true, Each},
        ManyElementsFile{"BeamsNamingMissingEmitters", "gdtf", ToolBeamsNamingMissingEmitters,
                         "Failed to resolve GdtfPhysicalEmitterPtr.", true, Each},
        ManyElementsFile{"FunctionsOverlappingTheLast", "gdtf", ToolFunctionsOverlappingTheLast, "error\t67\t", false,
                         AllButOne}),
    [](const auto& info) { return std::string(info.param.name); });

// A mode's channels as a console counts them: a 16-bit channel takes two, a 24-bit three, and
// the channels of a second break count too; not the number of DMXChannel elements.
TEST_F(MvrExchange, ToolCountsAModesChannelsByTheSlotsTheyTake)
{
#ifndef MVR_TOOL_PATH
    GTEST_SKIP() << "mvr_tool is not built";
#else
    const std::string channels = "<DMXChannel Geometry=\"Body\" Offset=\"1,2\"><LogicalChannel Attribute=\"Dimmer\">"
                                 "<ChannelFunction Attribute=\"Dimmer\"/></LogicalChannel></DMXChannel>"
                                 "<DMXChannel Geometry=\"Body\" Offset=\"3,4,5\"><LogicalChannel Attribute=\"Dimmer\">"
                                 "<ChannelFunction Attribute=\"Dimmer\"/></LogicalChannel></DMXChannel>"
                                 "<DMXChannel Geometry=\"Body\" Offset=\"6\"><LogicalChannel Attribute=\"Dimmer\">"
                                 "<ChannelFunction Attribute=\"Dimmer\"/></LogicalChannel></DMXChannel>";
    const std::string secondBreak = "<DMXChannel DMXBreak=\"2\" Geometry=\"Body\" Offset=\"1,2\"><LogicalChannel "
                                    "Attribute=\"Dimmer\"><ChannelFunction Attribute=\"Dimmer\"/></LogicalChannel>"
                                    "</DMXChannel>";
    // Patched by its first slot, a mode takes the slots below its lowest channel too.
    const std::string fromOffsetThree = "<DMXChannel Geometry=\"Body\" Offset=\"3,4\"><LogicalChannel "
                                        "Attribute=\"Dimmer\"><ChannelFunction Attribute=\"Dimmer\"/></LogicalChannel>"
                                        "</DMXChannel><DMXChannel DMXBreak=\"2\" Geometry=\"Body\" Offset=\"5\">"
                                        "<LogicalChannel Attribute=\"Dimmer\"><ChannelFunction Attribute=\"Dimmer\"/>"
                                        "</LogicalChannel></DMXChannel>";
    const std::string text = FixtureTypeOf(
        "<Geometries><Geometry Name=\"Body\" Position=\"\"/></Geometries><DMXModes>"
        "<DMXMode Name=\"Mode 1 (6 ch)\" Geometry=\"Body\"><DMXChannels>" + channels + "</DMXChannels></DMXMode>"
        "<DMXMode Name=\"Mode 2 (8 ch)\" Geometry=\"Body\"><DMXChannels>" + channels + secondBreak
        + "</DMXChannels></DMXMode>"
          "<DMXMode Name=\"Mode 3 (from offset 3)\" Geometry=\"Body\"><DMXChannels>" + fromOffsetThree
        + "</DMXChannels></DMXMode></DMXModes>");
    const std::string path = Out("counted.gdtf");
    const std::vector<uint8_t> archive = MvrTest::DeflatedArchive({{"description.xml", text}});
    WriteFile(path, std::string(archive.begin(), archive.end()));
    int status = -1;
    const std::string out = Shell(std::string("'") + MVR_TOOL_PATH + "' '" + path + "' 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("mode\tMode 1 (6 ch)\t6\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mode\tMode 2 (8 ch)\t8\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mode\tMode 3 (from offset 3)\t9\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("share offset"), std::string::npos) << out;

    // The last channel moved onto the first's place: one error row names both.
    std::string moved = text;
    moved.replace(moved.find("Offset=\"6\""), 10, "Offset=\"2\"");
    const std::vector<uint8_t> movedArchive = MvrTest::DeflatedArchive({{"description.xml", moved}});
    WriteFile(path, std::string(movedArchive.begin(), movedArchive.end()));
    const std::string said = Shell(std::string("'") + MVR_TOOL_PATH + "' '" + path + "' 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(said.find("\tDMXChannel\tmode \"Mode 1 (6 ch)\": channels \""), std::string::npos) << said;
    EXPECT_NE(said.find("share offset 2 of break 1"), std::string::npos) << said;

    // A channel that drives nothing, and one whose logical channel names no attribute.
    std::string empty = text;
    empty.replace(empty.find("<LogicalChannel Attribute=\"Dimmer\"><ChannelFunction Attribute=\"Dimmer\"/></LogicalChannel>"),
                  std::string("<LogicalChannel Attribute=\"Dimmer\"><ChannelFunction Attribute=\"Dimmer\"/></LogicalChannel>").size(),
                  "");
    empty.replace(empty.find("<LogicalChannel Attribute=\"Dimmer\">"), 35, "<LogicalChannel Attribute=\"Nothing\">");
    const std::vector<uint8_t> emptyArchive = MvrTest::DeflatedArchive({{"description.xml", empty}});
    WriteFile(path, std::string(emptyArchive.begin(), emptyArchive.end()));
    const std::string found = Shell(std::string("'") + MVR_TOOL_PATH + "' '" + path + "' 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(found.find("has no logical channel\n"), std::string::npos) << found;
    EXPECT_NE(found.find("has a logical channel of no attribute\n"), std::string::npos) << found;
    // The channel without a logical channel has no initial function either: one row names it.
    EXPECT_EQ(found.find("error\t68\t"), std::string::npos) << found;
    EXPECT_EQ(found.find("(error 68)"), std::string::npos) << found;

    // A geometry reference to a geometry whose channel is written for break 1: with its Break the
    // file is sound, without it the reference is named.
    for (const bool withBreak : {true, false}) {
        SCOPED_TRACE(withBreak ? "with its Break" : "without its Break");
        const std::string referenced = FixtureTypeOf(
            "<Geometries><Geometry Name=\"Body\" Position=\"\"><GeometryReference Name=\"Cell 1\" Geometry=\"Cell\">"
            + std::string(withBreak ? "<Break DMXBreak=\"1\" DMXOffset=\"1\"/>" : "")
            + "</GeometryReference></Geometry><Geometry Name=\"Cell\" Position=\"\"/></Geometries><DMXModes>"
              "<DMXMode Name=\"Cells\" Geometry=\"Body\"><DMXChannels><DMXChannel DMXBreak=\"1\" Geometry=\"Cell\" "
              "Offset=\"1\"><LogicalChannel Attribute=\"Dimmer\"><ChannelFunction Attribute=\"Dimmer\"/>"
              "</LogicalChannel></DMXChannel></DMXChannels></DMXMode></DMXModes>");
        const std::vector<uint8_t> referencedArchive = MvrTest::DeflatedArchive({{"description.xml", referenced}});
        WriteFile(path, std::string(referencedArchive.begin(), referencedArchive.end()));
        const std::string told = Shell(std::string("'") + MVR_TOOL_PATH + "' '" + path + "' 2>/dev/null", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(told.find("reference \"Cell 1\" has no Break for DMX break 1\n") != std::string::npos, !withBreak)
            << told;
    }
#endif
}

// Channels that take one slot once each geometry reference has placed its geometry's channels
// at its Break's address: on two geometries, or one repeated by a reference over another
// channel, they are named; two references that repeat one geometry at their own addresses are
// sound. A reference's Breaks are matched by DMX break, not by their order: one without the
// Break for a break is named, also when its last (Overwrite) Break has that break's number.
// Channels without a logical channel are each named by their place.
TEST_F(MvrExchange, ToolNamesChannelsThatTakeOneSlotWhereverTheyArePlaced)
{
#ifndef MVR_TOOL_PATH
    GTEST_SKIP() << "mvr_tool is not built";
#else
    const auto channel = [](const std::string& geometry, const std::string& offset, const std::string& attribute,
                            const std::string& dmxBreak = "1") {
        return "<DMXChannel DMXBreak=\"" + dmxBreak + "\" Geometry=\"" + geometry + "\" Offset=\"" + offset +
               "\"><LogicalChannel Attribute=\"" + attribute + "\"><ChannelFunction Attribute=\"" + attribute +
               "\"/></LogicalChannel></DMXChannel>";
    };
    const auto reference = [](const std::string& name, const std::string& breaks) {
        return "<GeometryReference Name=\"" + name + "\" Geometry=\"Cell\">" + breaks + "</GeometryReference>";
    };
    const auto fixtureType = [](const std::string& underBody, const std::string& channels) {
        return FixtureTypeOf("<Geometries><Geometry Name=\"Body\" Position=\"\"><Geometry Name=\"Head\" Position=\"\"/>" +
                             underBody + "</Geometry><Geometry Name=\"Cell\" Position=\"\"/></Geometries><DMXModes>"
                             "<DMXMode Name=\"M\" Geometry=\"Body\"><DMXChannels>" + channels +
                             "</DMXChannels></DMXMode></DMXModes>");
    };
    const std::string cellsAtOneAndTwo = reference("Cell 1", "<Break DMXBreak=\"1\" DMXOffset=\"1\"/>") +
                                         reference("Cell 2", "<Break DMXBreak=\"1\" DMXOffset=\"2\"/>");
    const struct
    {
        const char* why;
        std::string text;
        std::vector<std::string> said;    // each in the output
        std::vector<std::string> unsaid;  // none in the output
    } cases[] = {
        {"channels of two geometries at one offset",
         fixtureType("", channel("Body", "1", "Dimmer") + channel("Head", "1", "Dimmer")),
         {"share offset 1 of break 1\n"},
         {}},
        {"two references repeat a geometry, each at its own address",
         fixtureType(cellsAtOneAndTwo, channel("Cell", "1", "Dimmer") + channel("Body", "3", "Dimmer")),
         {"mode\tM\t3\n"},
         {"share offset"}},
        {"a reference repeats a geometry over a channel of the body",
         fixtureType(cellsAtOneAndTwo, channel("Cell", "1", "Dimmer") + channel("Body", "2", "Dimmer")),
         {"channels \"Cell_Dimmer\" through \"Cell 2\" and \"Body_Dimmer\" share offset 2 of break 1\n"},
         {"through \"Cell 1\" and"}},
        {"a reference without the Break of break 2, its Overwrite Break numbered 2",
         fixtureType(reference("Cell 1", "<Break DMXBreak=\"1\" DMXOffset=\"1\"/><Break DMXBreak=\"2\" DMXOffset=\"10\"/>"),
                     channel("Cell", "1", "Dimmer") + channel("Cell", "2", "Dimmer", "2") +
                         channel("Cell", "3", "Dimmer", "Overwrite")),
         {"reference \"Cell 1\" has no Break for DMX break 2\n"},
         {"Overwrite channels"}},
        {"a channel of a geometry the type does not have: the library's row has words",
         fixtureType("", channel("Nowhere", "1", "Dimmer")),
         {"error\t"},
         {"\t\n"}},
        {"three channels without a logical channel",
         fixtureType("", "<DMXChannel Geometry=\"Head\" Offset=\"1\"/><DMXChannel Geometry=\"Head\" Offset=\"2\"/>"
                         "<DMXChannel Geometry=\"Head\" Offset=\"3\"/>"),
         {"DMX channel 1 (geometry \"Head\", offset 1) has no logical channel\n",
          "DMX channel 2 (geometry \"Head\", offset 2) has no logical channel\n",
          "DMX channel 3 (geometry \"Head\", offset 3) has no logical channel\n"},
         {"error\t68\t"}},
        {"a channel whose logical channel has no function, beside one without a logical channel",
         fixtureType("", "<DMXChannel Geometry=\"Head\" Offset=\"1\"><LogicalChannel Attribute=\"Dimmer\"/>"
                         "</DMXChannel><DMXChannel Geometry=\"Head\" Offset=\"2\"/>"),
         {"DMX channel 1 (geometry \"Head\", offset 1) names no initial function and its first logical channel has "
          "no channel function\n",
          "DMX channel 2 (geometry \"Head\", offset 2) has no logical channel\n"},
         {"error\t68\t"}},
    };
    const std::string path = Out("slots.gdtf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<uint8_t> archive = MvrTest::DeflatedArchive({{"description.xml", c.text}});
        WriteFile(path, std::string(archive.begin(), archive.end()));
        int status = -1;
        const std::string out = Shell(std::string("'") + MVR_TOOL_PATH + "' '" + path + "' 2>/dev/null", &status);
        EXPECT_EQ(status, 0);
        for (const std::string& part : c.said)
            EXPECT_NE(out.find(part), std::string::npos) << out;
        for (const std::string& part : c.unsaid)
            EXPECT_EQ(out.find(part), std::string::npos) << out;
    }
#endif
}

// The tool against a file written by another program, compared with an
// independent reading by Python's zipfile and ElementTree.
class MvrToolOnRealFiles : public MvrExchange
{
protected:
    void SetUp() override
    {
        MvrExchange::SetUp();
#ifndef MVR_TOOL_PATH
        GTEST_SKIP() << "mvr_tool is not built";
#endif
        if (!Exists(fRealFile))
            GTEST_SKIP() << "test data folder is absent: " << fRealFile;
    }
    // With `addressSpaceKiB`, the tool runs with no more address space than that.
    static std::string Tool(const std::string& args, int* status = nullptr, int addressSpaceKiB = 0)
    {
#ifdef MVR_TOOL_PATH
        const std::string limit =
            addressSpaceKiB > 0 ? "ulimit -v " + std::to_string(addressSpaceKiB) + " && " : std::string();
        return Shell(limit + "'" + MVR_TOOL_PATH + "' " + args + " 2>/dev/null", status);
#else
        return std::string();
#endif
    }
    static std::string Reference(const std::string& file)
    {
        return Shell("python3 '" KEL_TEST_SOURCE_DIR "/tests/mvr_reference_parse.py' '" + file + "'");
    }
    static std::string ReportLines(const std::string& report)
    {
        std::string out;
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("layer\t", 0) == 0 || line.rfind("fixture\t", 0) == 0)
                out += line + "\n";
        return out;
    }

    const std::string fRealFile = std::string(KEL_TESTDATA_DIR) + "/mvr/basic_fixture.mvr";
};

TEST_F(MvrToolOnRealFiles, ReadsAsAnIndependentParserDoes)
{
    int status = -1;
    const std::string report = Tool("'" + fRealFile + "'", &status);
    EXPECT_EQ(status, 0);
    const std::string reference = Reference(fRealFile);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(ReportLines(report), reference);
    EXPECT_NE(report.find("CC20FF5C-AB12-11ED-937A-48F17FC77B85"), std::string::npos) << report;
    EXPECT_NE(report.find("LED PAR 64 RGBW.gdtf\tDefault\t0:0,1:0,2:0,3:0"), std::string::npos) << report;
}

TEST_F(MvrToolOnRealFiles, ReadWriteReadKeepsIdentityAddressesAndMatrices)
{
    int status = -1;
    const std::string first = Tool("'" + fRealFile + "' --write '" + Out("copy.mvr") + "'", &status);
    ASSERT_EQ(status, 0);
    const std::string second = Tool("'" + Out("copy.mvr") + "'", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReportLines(second), ReportLines(first));
    EXPECT_EQ(ReportLines(second), Reference(Out("copy.mvr")));
    const auto names = EntryNames(Out("copy.mvr"));
    EXPECT_EQ(names, (std::vector<std::string>{"GeneralSceneDescription.xml", "LED PAR 64 RGBW.gdtf"}));
}

// A copy holds layers, groups and fixtures with their fixture types: what else the scene held
// is said on the way, by kind and count (python's ElementTree counts 28 SceneObject, 72
// FocusPoint and 100 Geometry3D elements in the scene of 72 fixtures), and a scene of fixtures
// alone is copied without a word.
TEST_F(MvrToolOnRealFiles, ACopySaysWhatItLeavesOut)
{
    const std::string objects = std::string(KEL_TESTDATA_DIR) + "/mvr/scene_objects.mvr";
    if (!Exists(objects))
        GTEST_SKIP() << "test data file is absent: " << objects;
    const std::string fixtures = Out("fixtures.mvr");
    const std::string scene =
        "<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\"><Scene><Layers><Layer name=\"L\" "
        "uuid=\"0A000000-0000-0000-0000-000000000000\"><ChildList><Fixture name=\"F\" "
        "uuid=\"01000000-0000-0000-0000-000000000000\"><GDTFSpec>S.gdtf</GDTFSpec><GDTFMode>M</GDTFMode>"
        "<FixtureID>1</FixtureID></Fixture></ChildList></Layer></Layers></Scene></GeneralSceneDescription>";
    const std::vector<uint8_t> archive = MvrTest::DeflatedArchive({{"GeneralSceneDescription.xml", scene}});
    WriteFile(fixtures, std::string(archive.begin(), archive.end()));
    const struct
    {
        std::string file;
        std::vector<std::string> said; // empty: nothing
    } cases[] = {
        {fixtures, {}},
        {fRealFile, {"leaves out 1 symbol definitions"}},
        {objects, {"leaves out 28 scene objects, 72 other objects, 100 geometries", " model and other files"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        int status = -1;
#ifdef MVR_TOOL_PATH
        const std::string said = Shell(std::string("'") + MVR_TOOL_PATH + "' '" + c.file + "' --write '" +
                                           Out("left.mvr") + "' 2>&1 >/dev/null",
                                       &status);
#else
        const std::string said;
#endif
        EXPECT_EQ(status, 0);
        if (c.said.empty())
            EXPECT_EQ(said.find("leaves out"), std::string::npos) << said;
        for (const std::string& part : c.said)
            EXPECT_NE(said.find(part), std::string::npos) << said;
    }
}

// Fixtures another tool hangs on a truss, a scene object or another fixture, and patches in
// the Universe.Address form: the tool reports them as the independent reading does, and a
// copy it writes keeps them where they were.
TEST_F(MvrToolOnRealFiles, ReportsAndCopiesFixturesHeldByOtherObjects)
{
    const auto fixture = [](int n, const std::string& address, const std::string& children) {
        return "<Fixture name=\"F" + std::to_string(n) + "\" uuid=\"0" + std::to_string(n) +
               "000000-0000-0000-0000-000000000000\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{" + std::to_string(100 * n) +
               ",0,0}</Matrix><GDTFSpec>S.gdtf</GDTFSpec><GDTFMode>M</GDTFMode><FixtureID>" + std::to_string(n) +
               "</FixtureID><UnitNumber>0</UnitNumber><Addresses><Address break=\"0\">" + address +
               "</Address></Addresses>" + (children.empty() ? "" : "<ChildList>" + children + "</ChildList>") +
               "</Fixture>";
    };
    const std::string scene =
        "<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\"><Scene><Layers><Layer name=\"L\" "
        "uuid=\"0A000000-0000-0000-0000-000000000000\"><ChildList>" + fixture(1, "1", "") +
        "<Truss name=\"T\" uuid=\"0B000000-0000-0000-0000-000000000000\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,3000}"
        "</Matrix><Geometries/><ChildList>" + fixture(2, "2.1", fixture(3, "3.100", "")) +
        "</ChildList></Truss><SceneObject name=\"S\" uuid=\"0C000000-0000-0000-0000-000000000000\"><Geometries/>"
        "<ChildList>" + fixture(4, "1124", "") + "</ChildList></SceneObject></ChildList></Layer></Layers></Scene>"
        "</GeneralSceneDescription>";
    const std::vector<uint8_t> archive = MvrTest::DeflatedArchive({{"GeneralSceneDescription.xml", scene}});
    WriteFile(Out("held.mvr"), std::string(archive.begin(), archive.end()));
    int status = -1;
    const std::string first = Tool("'" + Out("held.mvr") + "' --write '" + Out("held_copy.mvr") + "'", &status);
    ASSERT_EQ(status, 0);
    const std::string reference = Reference(Out("held.mvr"));
    EXPECT_EQ(ReportLines(first), reference);
    EXPECT_NE(first.find("\tF3\t"), std::string::npos) << first;
    EXPECT_NE(first.find("\t0:1124\t"), std::string::npos) << first;
    const std::string second = Tool("'" + Out("held_copy.mvr") + "'", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReportLines(second), ReportLines(first));
    EXPECT_EQ(ReportLines(second), Reference(Out("held_copy.mvr")));
}

TEST_F(MvrToolOnRealFiles, RefusesHostileFilesWithAnExitCode)
{
    WriteFile(Out("junk.mvr"), "PK\x05\x06 broken");
    int status = -1;
    Tool("'" + Out("missing.mvr") + "'", &status);
    EXPECT_EQ(status, 1);
    const std::string fixtures = fWork.Path() + "/fx";
    Shell("python3 '" KEL_TEST_SOURCE_DIR "/tests/make_zip_fixtures.py' '" + fixtures + "'");
    Tool("'" + fixtures + "/evil_dotdot.zip'", &status);
    EXPECT_EQ(status, 2);
    // A description beyond the budget, by its tree, its text, or an element's attributes.
    for (const DescriptionBombCase& c : kDescriptionBombs) {
        const std::string content = c.userData();
        const std::vector<uint8_t> bomb =
            MvrTest::DeflatedArchive({{"GeneralSceneDescription.xml", SceneWithUserData(content)}});
        WriteFile(Out("bomb.mvr"), std::string(bomb.begin(), bomb.end()));
        Tool("'" + Out("bomb.mvr") + "'", &status);
        EXPECT_EQ(status, 2) << c.name;
        const std::vector<uint8_t> gdtf = MvrTest::DeflatedArchive(
            {{"description.xml", "<GDTF><FixtureType Name=\"T\">" + content + "</FixtureType></GDTF>"}});
        WriteFile(Out("bomb.gdtf"), std::string(gdtf.begin(), gdtf.end()));
        Tool("'" + Out("bomb.gdtf") + "'", &status);
        EXPECT_EQ(status, 2) << c.name;
    }
}

// The tool's copy of a real show where the library's data folder is not simply there: under a
// data home whose parent is missing, and with no home at all. Every GDTF file inside comes back
// byte for byte, and the copy's scene description validates against the schema (objects that
// must have Geometries have them, if empty).
TEST_F(MvrToolOnRealFiles, CopiesKeepEveryGdtfFileWhereverTheDataFolderIs)
{
    const std::string schema = std::string(KEL_TESTDATA_DIR) + "/schema/mvr.xsd";
    const std::string show = std::string(KEL_TESTDATA_DIR) + "/mvr/scene_objects.mvr";
    const struct
    {
        const char* why;
        std::string environment;
    } cases[] = {
        {"a data home whose parent is missing", "XDG_DATA_HOME='" + Out("gone/share") + "'"},
        {"no home", "-u HOME -u XDG_DATA_HOME"},
    };
    const std::string sameGdtfFiles =
        "python3 -c \"import sys,zipfile; a,b=(zipfile.ZipFile(p) for p in sys.argv[1:3]); "
        "n=[x for x in a.namelist() if x.endswith('.gdtf')]; "
        "sys.exit(0 if n and all(a.read(x)==b.read(x) for x in n) else 1)\" ";
    const std::string description =
        "python3 -c \"import sys,zipfile; "
        "open(sys.argv[2],'wb').write(zipfile.ZipFile(sys.argv[1]).read('GeneralSceneDescription.xml'))\" ";
    for (const auto& c : cases) {
        for (const std::string& file : {fRealFile, show}) {
            SCOPED_TRACE(std::string(c.why) + ": " + file);
            const std::string copy = Out("copy.mvr");
            ::unlink(copy.c_str());
            int status = -1;
#ifdef MVR_TOOL_PATH
            const std::string error = Shell("env " + c.environment + " '" MVR_TOOL_PATH "' '" + file + "' --write '"
                                                + copy + "' 2>&1 >/dev/null",
                                            &status);
#else
            const std::string error;
#endif
            EXPECT_EQ(status, 0) << error;
            Shell(sameGdtfFiles + "'" + file + "' '" + copy + "'", &status);
            EXPECT_EQ(status, 0) << "a GDTF file inside was lost or changed";
            if (!Exists(schema) || Shell("command -v xmllint").empty())
                continue;
            Shell(description + "'" + copy + "' '" + Out("copy.xml") + "'");
            const std::string report =
                Shell("xmllint --noout --schema '" + schema + "' '" + Out("copy.xml") + "' 2>&1", &status);
            EXPECT_EQ(status, 0) << report;
        }
    }
}

// A fixture type of two models, each a mesh of 400 MiB of zeros within what one entry may
// unpack to, in a file of under a MB: reading it took 800 MB for meshes the report never
// asks for. The tool now reports it within an address space far below the meshes' size.
TEST_F(MvrToolOnRealFiles, ReportsAFixtureTypeWithoutUnpackingItsModels)
{
    const std::string description =
        "<GDTF DataVersion=\"1.1\"><FixtureType Name=\"Zeros\" ShortName=\"Z\" LongName=\"Z\" Manufacturer=\"M\" "
        "Description=\"\" FixtureTypeID=\"00000000-0000-0000-0000-000000000001\" RefFT=\"\" Thumbnail=\"\">"
        "<Models><Model Name=\"A\" File=\"a\"/><Model Name=\"B\" File=\"b\"/></Models>"
        "<Geometries><Geometry Name=\"Base\" Model=\"A\"/><Geometry Name=\"Head\" Model=\"B\"/></Geometries>"
        "</FixtureType></GDTF>";
    const std::vector<uint8_t> gdtf = MvrTest::DeflatedArchive(
        {{"description.xml", description}, {"models/gltf/a.glb", "", 400ull << 20}, {"models/gltf/b.glb", "", 400ull << 20}});
    ASSERT_LT(gdtf.size(), 1000000u);
    WriteFile(Out("zeros.gdtf"), std::string(gdtf.begin(), gdtf.end()));
    int status = -1;
#ifdef __SANITIZE_ADDRESS__
    constexpr int kAddressSpaceKiB = 0;  // the sanitizer's shadow memory takes TBs of address space
#else
    constexpr int kAddressSpaceKiB = 300 << 10;  // the tool reads a small file in far less
#endif
    const std::string report = Tool("'" + Out("zeros.gdtf") + "'", &status, kAddressSpaceKiB);
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(report.rfind("fixturetype\tZeros\t", 0), 0u) << report;
}

}  // namespace
