// Reading and writing whole archives: where resources land, what is written back,
// and the private working folder.

#include "archive_bomb.h"
#include "gdtf_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

using namespace GdtfTest;
using namespace SceneData;

// A file that cannot be opened gives the same empty string as an empty file, so callers compare
// with text that is not empty.
std::string FileText(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return std::string();
    return f.readAll().toStdString();
}

// Keeps the order of the entries, which lets a test check the archive order as well as the names.
std::vector<std::string> Names(const Entries& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.first);
    return out;
}

// Googletest builds a new object of this class for each test, so each one gets its own fData, and
// that member outlives the fixture types held in the test body.
class GdtfArchive : public testing::Test {
protected:
    LocalDataFolder fData;
};

TEST_F(GdtfArchive, ResourcesAreExtractedIntoFlattenedSubFoldersInArchiveOrder)
{
    // Five entries give three local files: the bare folder entry "models/" and the description are
    // not counted. The folder part loses its inner slashes, so "models/3ds/" becomes "models3ds",
    // while "wheels/" has none to lose and the thumbnail stays at the top.
    auto r = ReadBytes(MakeArchive({{"models/", ""},
                                    {"models/3ds/Base.3ds", "3ds-bytes"},
                                    {"wheels/gobo1.png", "png-bytes"},
                                    {"thumbnail.png", "thumb"},
                                    {"description.xml", Description("")}}));
    GdtfFixture& f = *r.fixture;
    EXPECT_TRUE(f.GetParsingErrors().empty());
    // Nothing reaches the disk until a file is asked for.
    EXPECT_TRUE(QDir(QString::fromStdString(f.GetWorkingFolder())).isEmpty());
    ASSERT_EQ(f.GetLocalFileCount(), 3u);
    std::string p0, p1, p2, p3;
    ASSERT_TRUE(f.GetLocalFilePathAt(0, p0));
    ASSERT_TRUE(f.GetLocalFilePathAt(1, p1));
    ASSERT_TRUE(f.GetLocalFilePathAt(2, p2));
    // The index after the last file returns false instead of a path.
    EXPECT_FALSE(f.GetLocalFilePathAt(3, p3));
    EXPECT_EQ(p0, f.GetWorkingFolder() + "/models3ds/Base.3ds");
    EXPECT_EQ(p1, f.GetWorkingFolder() + "/wheels/gobo1.png");
    EXPECT_EQ(p2, f.GetWorkingFolder() + "/thumbnail.png");
    EXPECT_EQ(FileText(p1), "png-bytes");
    // The working folder is a private folder below the named one of the local data folder.
    EXPECT_EQ(QFileInfo(QString::fromStdString(f.GetWorkingFolder())).dir().path().toStdString(),
              fData.Path() + "/GdtfTests");
    EXPECT_EQ(f.GetResources().size(), 3u);
}

TEST_F(GdtfArchive, DescriptionIsFoundOnlyUnderItsExactName)
{
    // The lookup is case sensitive. The entry is still kept, but as an ordinary resource, which is
    // why the count is 1 while error 6 reports the absent description.
    auto r = ReadBytes(MakeArchive({{"Description.XML", Description("")}}));
    EXPECT_FALSE(r.fixture->HasDescription());
    EXPECT_EQ(ErrorKinds(*r.fixture), std::vector<int32_t>{6});
    EXPECT_EQ(r.fixture->GetLocalFileCount(), 1u);
}

TEST_F(GdtfArchive, EntriesThatWouldLeaveTheWorkingFolderAreRefused)
{
    // One refused entry does not spoil the archive: each of the three bad names adds its own error
    // 101, in archive order and with the entry name as message, and "fine.txt" is still taken.
    auto r = ReadBytes(MakeArchive({{"../escape.txt", "x"},
                                    {"models/../../escape2.txt", "x"},
                                    {"/absolute.txt", "x"},
                                    {"fine.txt", "x"},
                                    {"description.xml", Description("")}}));
    GdtfFixture& f = *r.fixture;
    EXPECT_EQ(f.GetLocalFileCount(), 1u);
    EXPECT_EQ(ErrorKinds(f), (std::vector<int32_t>{101, 101, 101}));
    EXPECT_EQ(f.GetParsingErrors().at(0).GetErrorMessage().ToStdString(), "../escape.txt");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fData.Path() + "/GdtfTests/escape.txt")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fData.Path() + "/escape2.txt")));
}

// Folder names lose their slashes when unpacked, so "./." must not turn into "..".
TEST_F(GdtfArchive, DotFoldersCannotFlattenIntoTheParentFolder)
{
    // With the slashes removed, both "././" and ".//./" would read "..", so a check made only on
    // the split path components would let them through. Both must be refused by the name they
    // would have after flattening.
    auto r = ReadBytes(MakeArchive({{"././escape.txt", "x"},
                                    {".//./escape2.txt", "x"},
                                    {"fine.txt", "x"},
                                    {"description.xml", Description("")}}));
    GdtfFixture& f = *r.fixture;
    EXPECT_EQ(f.GetLocalFileCount(), 1u);
    EXPECT_EQ(ErrorKinds(f), (std::vector<int32_t>{101, 101}));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fData.Path() + "/GdtfTests/escape.txt")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fData.Path() + "/GdtfTests/escape2.txt")));
}

// Records that share their data could make a small archive expand many times
// over; such an archive, like one with duplicate names, is refused as a whole.
TEST_F(GdtfArchive, ArchivesWithOverlappingOrDuplicateEntriesAreRefusedWhole)
{
    // The name is only used to label a failed check, since both archives run through the same
    // loop.
    struct Case {
        const char* name;
        std::vector<uint8_t> archive;
    };
    auto overlapping = MakeArchive({{"a.png", "1234"}, {"b.png", "5678"}, {"description.xml", Description("")}});
    // Point the second central record at the first entry's local header.
    const std::string central = "PK\x01\x02";
    // Each central directory record starts with this signature. Searching again from one byte
    // after the first match finds the second record, the one for b.png.
    auto first = std::search(overlapping.begin(), overlapping.end(), central.begin(), central.end());
    auto second = std::search(first + 1, overlapping.end(), central.begin(), central.end());
    ASSERT_NE(second, overlapping.end());
    // Bytes 42 to 45 of a central record hold the offset of its local header. The first local
    // header lies at offset 0, so zeros make b.png share the data of a.png.
    std::fill(second + 42, second + 46, 0);
    auto duplicate = MakeArchive({{"a.png", "1"}, {"b.png", "2"}, {"description.xml", Description("")}});
    auto firstB = std::search(duplicate.begin(), duplicate.end(), central.begin(), central.end());
    auto secondB = std::search(firstB + 1, duplicate.end(), central.begin(), central.end());
    ASSERT_NE(secondB, duplicate.end());
    // The entry name starts at byte 46 of a central record, right after the fixed fields. Changing
    // one letter in place keeps the name length and all offsets valid, so the duplicate name is
    // the only thing wrong with the directory.
    secondB[46] = 'a';  // b.png -> a.png in the directory only
    for (const Case& c : {Case{"overlap", overlapping}, Case{"duplicate", duplicate}}) {
        auto r = ReadBytes(c.archive);
        EXPECT_EQ(r.fixture->GetLocalFileCount(), 0u) << c.name;
        EXPECT_TRUE(r.fixture->GetResources().empty()) << c.name;
        EXPECT_FALSE(r.fixture->HasDescription()) << c.name;
        // The refusal itself is error 101, and error 6 follows because no description could be
        // taken from the archive.
        EXPECT_EQ(ErrorKinds(*r.fixture), (std::vector<int32_t>{101, 6})) << c.name;
    }
}

// A GDTF file of a few kB that unpacks to more than any real archive is refused from its
// directory like any broken archive, before a byte is inflated.
TEST_F(GdtfArchive, ArchivesUnpackingBeyondTheBudgetAreRefusedUninflated)
{
    // The three meshes declare 3 * 400 MiB, which is 1200 MiB in total. Each size still fits the
    // 32-bit field of its record, so it is the sum that has to trigger the refusal. The
    // description comes first and is sound, yet it must not be read either.
    const auto bomb = MvrTest::DeflatedArchive({{"description.xml", Description("")},
                                                {"models/gltf/a.glb", "", 400ull << 20},
                                                {"models/gltf/b.glb", "", 400ull << 20},
                                                {"models/gltf/c.glb", "", 400ull << 20}});
    auto r = ReadBytes(bomb);
    EXPECT_FALSE(r.fixture->HasDescription());
    EXPECT_EQ(ErrorKinds(*r.fixture), (std::vector<int32_t>{101, 6}));
    // Zero shows that the decision was made from the declared sizes: even the small description
    // was not inflated.
    EXPECT_EQ(r.fixture->GetInflatedSize(), 0u);
    EXPECT_EQ(r.fixture->GetLocalFileCount(), 0u);
}

// Reading inflates the description alone: a model's files when a caller asks for the model's
// bytes, and a large entry nothing asks for stays packed. Two meshes of 400 MiB of zeros in
// a file of under a MB took 800 MB to read, though reading the fixture type needs neither.
TEST_F(GdtfArchive, ReadingInflatesOnlyTheDescription)
{
    // The base model has a tiny mesh that can be asked for later, while the head model has only
    // huge ones that must stay packed.
    const std::string description =
        Description("<Models><Model Name=\"Base\" File=\"base\"/><Model Name=\"Head\" File=\"head\"/></Models>");
    const std::vector<uint8_t> archive = MvrTest::DeflatedArchive(
        {{"description.xml", description},
         {"thumbnail.png", "", 100ull << 20},
         {"models/3ds/base.3ds", "3DS"},
         {"models/gltf/head.glb", "", 400ull << 20},
         {"models/3ds/head.3ds", "", 400ull << 20}});
    // Guards the test data: the entries declare 900 MiB of zeros, and the archive has to stay
    // small for the test to mean anything.
    ASSERT_LT(archive.size(), 1000000u);
    auto r = ReadBytes(archive);
    GdtfFixture& f = *r.fixture;
    ASSERT_TRUE(f.HasDescription());
    ASSERT_EQ(f.GetModelList().size(), 2u);
    EXPECT_EQ(f.GetModelList()[1]->GetName(), "Head");
    // The models are already listed by name here, so building the list must not have inflated
    // their meshes.
    EXPECT_EQ(f.GetInflatedSize(), description.size());
    // This call is what inflates the mesh, and only this one. The counter rises by the 3 bytes of
    // "3DS", with nothing added for the thumbnail or the head model.
    const std::vector<uint8_t>& model = f.GetModelList()[0]->Get3DSBuffer();
    EXPECT_EQ(std::string(model.begin(), model.end()), "3DS");
    EXPECT_EQ(f.GetInflatedSize(), description.size() + 3);
}

// Models that name one mesh hold it once, inflated once, with the fixture type's resource:
// reading a file with large meshes copies none of them again.
TEST_F(GdtfArchive, ModelsShareTheBytesOfTheirMesh)
{
    const std::string description = Description(
        "<Models><Model Name=\"Base\" File=\"base\"/><Model Name=\"Head\" File=\"base\"/></Models>");
    // One MiB of text, 1048576 bytes, so a second inflation would show clearly in the counter.
    const std::string mesh(1 << 20, 'm');
    auto r = ReadBytes(MvrTest::DeflatedArchive({{"description.xml", description}, {"models/3ds/base.3ds", mesh}}));
    GdtfFixture& f = *r.fixture;
    ASSERT_EQ(f.GetModelList().size(), 2u);
    // Both must stay references: the check below compares addresses, and copies made here would
    // differ even when the models share one buffer.
    const std::vector<uint8_t>& base = f.GetModelList()[0]->Get3DSBuffer();
    const std::vector<uint8_t>& head = f.GetModelList()[1]->Get3DSBuffer();
    EXPECT_EQ(std::string(base.begin(), base.end()), mesh);
    EXPECT_EQ(&base, &head);
    EXPECT_EQ(f.GetInflatedSize(), description.size() + mesh.size());
    ASSERT_EQ(f.GetResources().size(), 1u);
    // The resource list points at the same bytes too, so models and resource together hold a
    // single copy.
    EXPECT_EQ(f.GetResources()[0].bytes->data(), base.data());
}

TEST_F(GdtfArchive, WorkingFolderIsPrivateAndGoesWithTheFixtureType)
{
    // The same archive is read twice, so the folders cannot differ because of their content.
    const auto archive = MakeArchive({{"thumbnail.png", "a"}, {"description.xml", Description("")}});
    auto first = ReadBytes(archive);
    auto second = ReadBytes(archive);
    // Copied into a string of its own, because the path is still needed after the fixture type is
    // destroyed.
    const std::string firstFolder = first.fixture->GetWorkingFolder();
    ASSERT_NE(firstFolder, second.fixture->GetWorkingFolder());
    first.fixture.reset();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(firstFolder)));
    std::string path;
    // The second fixture type can still unpack its file, so the end of the first one took away
    // only its own folder.
    ASSERT_TRUE(second.fixture->GetLocalFilePathAt(0, path));
    EXPECT_EQ(FileText(path), "a");
}

TEST_F(GdtfArchive, ReadThatAsksForNoFileTouchesNoFolder)
{
    const QString parent = QString::fromStdString(fData.Path() + "/GdtfTests");
    // Builds a new QDir on each call so that the count reflects the disk at that moment. A parent
    // folder that does not exist yet simply counts as 0.
    const auto unpacked = [&] {
        return QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    // Counted before the read and compared as a difference, so the test does not depend on the
    // parent folder being empty.
    const int before = unpacked();
    auto r = ReadBytes(MakeArchive({{"thumbnail.png", "a"}, {"description.xml", Description("")}}));
    EXPECT_EQ(unpacked(), before) << "a read alone made a working folder";
    // The first file asked for brings the folder with it.
    std::string path;
    ASSERT_TRUE(r.fixture->GetLocalFilePathAt(0, path));
    EXPECT_EQ(unpacked(), before + 1);
    EXPECT_EQ(FileText(path), "a");
}

TEST_F(GdtfArchive, ModelsTakeTheirFilesFromTheirOwnFolders)
{
    // Each model has files of different kinds: "base" has a 3ds mesh and two drawings, "head" has
    // only the two gltf forms.
    const std::string models = "<Models><Model Name=\"Base\" File=\"base\" PrimitiveType=\"Cylinder\"/>"
                               "<Model Name=\"Head\" File=\"head\"/></Models>";
    // "base.svg" exists in two folders with different content, so taking the file from the wrong
    // one would give "SIDE" instead of "TOP".
    auto r = ReadBytes(MakeArchive({{"models/3ds/base.3ds", "3DS"},
                                    {"models/svg/base.svg", "TOP"},
                                    {"models/svg_side/base.svg", "SIDE"},
                                    {"models/gltf/head.gltf", "GLTF"},
                                    {"models/gltf/head.glb", "GLB"},
                                    {"description.xml", Description(models)}}));
    GdtfModel& base = *r.fixture->GetModelList().at(0);
    GdtfModel& head = *r.fixture->GetModelList().at(1);
    EXPECT_EQ(base.GetPrimitiveType(), 2);
    EXPECT_EQ(std::string(base.Get3DSBuffer().begin(), base.Get3DSBuffer().end()), "3DS");
    EXPECT_EQ(std::string(base.GetSVGBuffer().begin(), base.GetSVGBuffer().end()), "TOP");
    EXPECT_EQ(base.GetFile3DSFullPath(), r.fixture->GetWorkingFolder() + "/models3ds/base.3ds");
    // A kind of file that the archive does not hold gives an empty path, not the path of a file
    // that would be missing.
    EXPECT_EQ(base.GetFile3DSHighFullPath(), "");
    EXPECT_EQ(base.GetFileSVGFullPath(), r.fixture->GetWorkingFolder() + "/modelssvg/base.svg");
    // With both forms present the .glb file wins, although the .gltf entry comes first in the
    // archive.
    EXPECT_EQ(head.GetFileGLTFFullPath(), r.fixture->GetWorkingFolder() + "/modelsgltf/head.glb");
    EXPECT_EQ(std::string(head.GetGLTFBuffer().begin(), head.GetGLTFBuffer().end()), "GLB");
}

TEST_F(GdtfArchive, WritingKeepsEveryResourceUnderItsOwnPath)
{
    // The three drawings share the file name "base.svg" and differ only in folder and content, so
    // a writer that dropped or mixed up folders would fail here. The description stands last on
    // purpose, to show that it moves.
    const Entries in = {{"models/svg/base.svg", "TOP"},
                        {"models/svg_side/base.svg", "SIDE"},
                        {"models/svg_front/base.svg", "FRONT"},
                        {"wheels/gobo1.png", "GOBO"},
                        {"thumbnail.png", "THUMB"},
                        {"description.xml", Description("")}};
    auto r = ReadBytes(MakeArchive(in));
    std::vector<uint8_t> out;
    ASSERT_TRUE(r.fixture->WriteToBuffer(out));
    const Entries written = ReadArchive(out);
    // The description is written first and the resources follow in the order they were read.
    EXPECT_EQ(Names(written), (std::vector<std::string>{"description.xml", "models/svg/base.svg", "models/svg_side/base.svg",
                                                        "models/svg_front/base.svg", "wheels/gobo1.png", "thumbnail.png"}));
    // The indexes are shifted by one because the description moved from the end to the front:
    // written[1] is compared with in[0], and so on. The description itself is skipped, since it is
    // written anew from the fixture type.
    for (size_t i = 1; i < written.size(); ++i) EXPECT_EQ(written[i].second, in[i - 1].second) << written[i].first;
}

TEST_F(GdtfArchive, ThumbnailPathsFollowTheFilesThatExist)
{
    auto r = ReadBytes(MakeArchive({{"thumb.png", "png"}, {"description.xml", Description("")}}));
    GdtfFixture& f = *r.fixture;
    // The thumbnail is named without an extension, and each path getter looks for its own kind.
    // Only "thumb.png" exists, so the svg path is empty.
    f.SetFixtureThumbnail("thumb");
    EXPECT_EQ(f.GetThumbnailPngPath(), f.GetWorkingFolder() + "/thumb.png");
    EXPECT_EQ(f.GetThumbnailSvgPath(), "");
}

TEST_F(GdtfArchive, WheelSlotImagesAreFoundInTheWheelsFolder)
{
    // The three slots cover the cases: no image named, an image that is in the archive, and an
    // image that is named but absent.
    const std::string wheels = "<Wheels><Wheel Name=\"Gobo1\"><Slot Name=\"Open\"/><Slot Name=\"Star\" MediaFileName=\"gobo1\"/>"
                               "<Slot Name=\"Missing\" MediaFileName=\"gobo9\"/></Wheel></Wheels>";
    auto r = ReadBytes(MakeArchive({{"wheels/gobo1.png", "png"}, {"description.xml", Description(wheels)}}));
    const auto& wheelSlots = r.fixture->GetWheelList().at(0)->GetWheelSlotArray();
    // A slot is referred to by its wheel name and its own name, joined by a dot.
    EXPECT_EQ(wheelSlots[0]->GetNodeReference(), "Gobo1.Open");
    EXPECT_EQ(wheelSlots[1]->GetMediaFileFullPath(), r.fixture->GetWorkingFolder() + "/wheels/gobo1.png");
    EXPECT_EQ(wheelSlots[2]->GetMediaFileFullPath(), "");
}

// Nothing is read first, so this shows what the writer produces from a default object: empty
// containers are still written as elements, and single values appear with their defaults.
TEST(GdtfWriting, EmptyFixtureTypeWritesEveryContainer)
{
    GdtfFixture f;
    const std::string xml = WriteXml(f);
    EXPECT_TRUE(Contains(xml, "<GDTF DataVersion=\"1.2\">"));
    EXPECT_TRUE(Contains(xml, "RefFT=\"\""));
    EXPECT_TRUE(Contains(xml, "CanHaveChildren=\"Yes\""));
    for (const char* c : {"<ActivationGroups/>", "<FeatureGroups/>", "<Attributes/>", "<Wheels/>", "<Models/>", "<Geometries/>",
                          "<DMXModes/>", "<Revisions/>", "<FTPresets/>", "<Protocols/>", "<AdditionalColorSpaces/>", "<Gamuts/>",
                          "<Filters/>", "<Emitters/>", "<DMXProfiles/>", "<CRIs/>", "<Connectors/>",
                          "<OperatingTemperature High=\"40.000000\" Low=\"0.000000\"/>", "<Weight Value=\"0.000000\"/>",
                          "<ColorSpace Mode=\"sRGB\" Name=\"\"/>"})
        EXPECT_TRUE(Contains(xml, c)) << c;
}

TEST(GdtfWriting, FactoriesBuildAFixtureTypeThatReadsBack)
{
    // Declared first so that it is destroyed last, after both fixture types of this test.
    LocalDataFolder data;
    GdtfFixture f;
    f.SetName("Par");
    f.SetLinkedGuid(Uuid(1, 2, 3, 4));
    GdtfFeatureGroup* group = f.AddFeatureGroup("Dimmer", "Dimmer");
    GdtfAttribute* dimmer = f.AddAttribute("Dimmer", "Dim");
    // The feature is created by its group and then linked to the attribute. The raw pointers
    // returned by these factories are only used for linking and are not deleted here.
    dimmer->SetFeature(group->AddFeature("Dimmer"));
    GdtfModel* model = f.AddModel("Body");
    GdtfGeometry* body = f.AddGeometry(eGdtfGeometry, "Body", model, TransformMatrix());
    // The beam is added through the body, which makes it a child, and it gets no model. Only the
    // body is a top level geometry, which is why it is found at index 0 after reading back.
    GdtfGeometry* beam = body->AddGeometry(eGdtfGeometryLamp, "Beam", nullptr, TransformMatrix());
    GdtfDmxMode* mode = f.AddDmxMode("Standard");
    mode->SetGeometryRef(body);
    GdtfDmxChannel* channel = mode->AddChannel();
    channel->SetCoarse(1);
    // The mode refers to the body but the channel to the beam inside it, and the channel name
    // expected below is built from the latter.
    channel->SetGeomRef(beam);
    GdtfDmxLogicalChannel* logical = channel->AddLogicalChannel();
    logical->SetAttribute(dimmer);
    // The logical channel and its function are each given the attribute, as the two hold their own
    // reference.
    logical->AddChannelFunction("Dim")->SetAttribute(dimmer);
    GdtfDateTime date;
    // Month, day, minute and second have one digit, so the written date shows whether they are
    // padded: 3 must become "03".
    date.fYear = 2024;
    date.fMonth = 3;
    date.fDay = 5;
    date.fHour = 10;
    date.fMinute = 7;
    date.fSecond = 9;
    f.AddRevision("first", date);

    std::vector<uint8_t> archive;
    ASSERT_TRUE(f.WriteToBuffer(archive));
    auto r = ReadBytes(archive);
    GdtfFixture& back = *r.fixture;
    EXPECT_TRUE(back.GetParsingErrors().empty());
    EXPECT_TRUE(back.HasLinkedGuid());
    EXPECT_EQ(back.GetLinkedGuid(), Uuid(1, 2, 3, 4));
    GdtfDmxChannel& c = *back.GetDmxModeList().at(0)->GetChannelArray().at(0);
    // The channel was never given a name: it is put together from its geometry "Beam" and the
    // attribute "Dimmer" of its logical channel.
    EXPECT_EQ(c.GetName(), "Beam_Dimmer");
    // The reference goes down through channel, logical channel and function: "Beam_Dimmer", then
    // "Dimmer", then "Dim". No initial function was chosen above, so the only function there is
    // has to be returned.
    EXPECT_EQ(c.GetInitialFunction()->GetNodeReference(), "Beam_Dimmer.Dimmer.Dim");
    EXPECT_EQ(back.GetGeometryList().at(0)->GetModel()->GetName(), "Body");
    // Writes the object that was read back, so the date has passed through both the writer and the
    // reader before this check.
    EXPECT_TRUE(Contains(WriteXml(back), "Date=\"2024-03-05T10:07:09\""));
}

}  // namespace
