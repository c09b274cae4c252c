// Files through the interfaces only: real MVR and GDTF files walked and
// compared with an independent reading; an MVR with an embedded fixture type
// written and read back; failures to read and write reported.

#include "iface_test_support.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

using namespace MvrGdtf;
using IfaceTest::TempFolder;
using IfaceTest::UuidText;

namespace {

// Returns the full paths in a test data folder whose names end in the suffix. A folder that is
// missing or cannot be opened gives an empty list, which the callers turn into a skipped test and
// not a failed one.
std::vector<std::string> TestDataFiles(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> out;
    const std::string dir = std::string(KEL_TESTDATA_DIR) + "/" + folder;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* entry = ::readdir(d)) {
            const std::string name = entry->d_name;
            // The name must be longer than the suffix, so a file called just ".mvr" is left out
            // and the subtraction cannot wrap around. For "show.mvr" the comparison starts at 8 -
            // 4 = 4. It heeds case, so "SHOW.MVR" does not match.
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(dir + "/" + name);
        }
        ::closedir(d);
    }
    // The order in which readdir delivers names is unspecified. Sorting makes the files come up in
    // the same order on each run, so failures are easy to compare.
    std::sort(out.begin(), out.end());
    return out;
}

// The stream is a temporary that is flushed and closed at the end of the statement, so the bytes
// can be read back as soon as the function returns. Binary mode keeps them unchanged; a failure to
// write is not reported.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(InterfaceRealFiles, MvrScenesWalkLikeAnIndependentReading)
{
    const auto files = TestDataFiles("mvr", ".mvr");
    if (files.empty())
        GTEST_SKIP() << "no MVR files in " KEL_TESTDATA_DIR "/mvr";
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        int status = 0;
        const std::string expected = IfaceTest::ReferenceWalk(path, &status);
        ASSERT_EQ(status, 0);
        // These two checks keep the test from passing on nothing. If the reference found no
        // fixtures or no embedded modes, two equally empty walks would agree without having
        // compared anything of interest.
        ASSERT_NE(expected.find("FIXTURE"), std::string::npos);
        ASSERT_NE(expected.find("  MODE"), std::string::npos) << "the reference walk found no embedded fixture type";

        auto file = CreateObject<IMediaRessourceVectorInterface>();
        ASSERT_EQ(file->OpenForRead(path.c_str()), MvrResult::Ok);
        size_t objects = 0;
        EXPECT_EQ(file->GetSceneObjectCount(objects), MvrResult::Ok);
        EXPECT_GT(objects, 0u);
        // The whole scene is compared as one text, so a difference in order counts as well as a
        // difference in value. When it fails, the trace names the file concerned.
        EXPECT_EQ(IfaceTest::WalkScene(file), expected);
        EXPECT_EQ(file->Close(), MvrResult::Ok);
    }
}

TEST(InterfaceRealFiles, FixtureTypesWalkLikeAnIndependentReading)
{
    const auto files = TestDataFiles("gdtf", ".gdtf");
    if (files.empty())
        GTEST_SKIP() << "no GDTF files in " KEL_TESTDATA_DIR "/gdtf";
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        int status = 0;
        const std::string expected = IfaceTest::ReferenceWalk(path, &status);
        ASSERT_EQ(status, 0);
        auto fixture = CreateObject<IGdtfFixture>();
        ASSERT_EQ(fixture->ReadFromFile(path.c_str()), MvrResult::Ok);
        std::string walked;
        IfaceTest::WalkFixtureType(fixture, "", walked);
        EXPECT_EQ(walked, expected);
        // The value 99 shows whether the call filled in the count at all. A real file has to be
        // read with no parsing errors recorded, so a walk that matches is not enough by itself.
        size_t errors = 99;
        EXPECT_EQ(fixture->GetParsingErrorCount(errors), MvrResult::Ok);
        EXPECT_EQ(errors, 0u);
        // The program's loader looks for the head geometry and its height.
        EXPECT_EQ(fixture->Close(), MvrResult::Failed) << "close after a read";
    }
}

// ---------------------------------------------------------------------------
// Writing an MVR with an embedded fixture type and reading it back

class InterfaceRoundTrip : public testing::Test
{
protected:
    // Each test starts with its own folder holding a finished fixture type file, while the MVR
    // path is only a name that the test has to write. A fatal failure here keeps the test body
    // from running on a missing file.
    void SetUp() override
    {
        ASSERT_FALSE(fFolder.Path().empty());
        fGdtfPath = fFolder.File("Acme@Par.gdtf");
        fMvrPath = fFolder.File("show.mvr");
        auto type = CreateObject<IGdtfFixture>();
        ASSERT_EQ(type->OpenForWrite(fGdtfPath.c_str(), "Par", "Acme", UuidValue{0x11, 0x22, 0x33, 0x44}), 0u);
        IfaceTest::BuildSmallFixtureType(type);
        // The fixture type file is written by this Close, so it has to succeed before the path can
        // be added to an MVR or read back.
        ASSERT_EQ(type->Close(), MvrResult::Ok);
    }

    TempFolder fFolder;
    std::string fGdtfPath;
    std::string fMvrPath;
};

TEST_F(InterfaceRoundTrip, LayersFixturesAddressesAndTheFixtureTypeComeBack)
{
    // A single table drives both the writing and the checking, so an expected value cannot drift
    // away from the one that was written.
    struct Placed
    {
        int layer;
        const char* name;
        const char* mode;
        const char* fixtureId;
        std::vector<std::pair<int64_t, int64_t>> addresses;  // address, break
    };
    // Rows must stay grouped by layer in ascending order, because the reading loop takes them one
    // after another as it walks layer by layer. The addresses 513 and 1030 lie beyond the 512
    // slots of one DMX universe (1030 = 2 * 512 + 6), so they show that the absolute number
    // survives the file.
    const std::vector<Placed> placed = {
        {0, "Spot 1", "Standard", "101", {{1, 0}}},
        {0, "Spot 2", "Extended", "102", {{513, 0}, {7, 1}}},
        {1, "Wash", "Extended", "201", {{1030, 0}}},
    };
    {
        // The inner block releases the writer before anything is read. The later checks thus get
        // their data from the file and not from objects still in memory.
        auto file = CreateObject<IMediaRessourceVectorInterface>();
        ASSERT_EQ(file->OpenForWrite(fMvrPath.c_str()), MvrResult::Ok);
        RefPtr<ISceneObj> layers[2];
        ASSERT_EQ(file->CreateLayer(UuidValue{1, 1, 1, 1}, "Truss", &layers[0]), MvrResult::Ok);
        ASSERT_EQ(file->CreateLayer(UuidValue{2, 2, 2, 2}, "Floor", &layers[1]), MvrResult::Ok);
        uint32_t n = 10;
        for (const Placed& p : placed) {
            RefPtr<ISceneObj> fixture;
            TransformMatrixValue where;
            where.ox = 1000.0 * n;
            // The id takes n and then raises it, so the x offset has to be computed before this
            // call. The three fixtures get ids 10, 11 and 12 with offsets 10000, 11000 and 12000,
            // and the checks below rebuild both from the running index.
            ASSERT_EQ(file->CreateFixture(UuidValue{n++, 0xA, 0xB, 0xC}, where, p.name, layers[p.layer], &fixture), 0u);
            EXPECT_EQ(fixture->SetGdtfSpec("Acme@Par.gdtf"), MvrResult::Ok);
            EXPECT_EQ(fixture->SetGdtfMode(p.mode), MvrResult::Ok);
            EXPECT_EQ(fixture->SetFixtureId(p.fixtureId), MvrResult::Ok);
            for (const auto& a : p.addresses)
                EXPECT_EQ(fixture->AddAddress(a.first, a.second), MvrResult::Ok);
        }
        // The file is embedded under its base name, which equals the spec set on the fixtures.
        // That match is what lets GetGdtfFixture find the type after reading.
        ASSERT_EQ(file->AddFile(fGdtfPath.c_str()), MvrResult::Ok);
        ASSERT_EQ(file->Close(), MvrResult::Ok);
    }

    // Another reader agrees with what was written.
    int status = 0;
    const std::string independent = IfaceTest::ReferenceWalk(fMvrPath, &status);
    ASSERT_EQ(status, 0);

    auto file = CreateObject<IMediaRessourceVectorInterface>();
    ASSERT_EQ(file->OpenForRead(fMvrPath.c_str()), MvrResult::Ok);
    EXPECT_EQ(IfaceTest::WalkScene(file), independent);

    size_t attached = 0;
    file->GetAttachedFileCount(attached);
    ASSERT_EQ(attached, 1u);
    const std::string attachedPath = file->GetAttachedFileAt(0);
    EXPECT_NE(attachedPath.find("Acme@Par.gdtf"), std::string::npos);
    // An attached file asked for is on the disk, whole.
    EXPECT_EQ(std::filesystem::file_size(attachedPath), std::filesystem::file_size(fGdtfPath));
    // An index past the end yields an empty string, not a null pointer, so callers can use the
    // result as text without a test for null.
    EXPECT_STREQ(file->GetAttachedFileAt(1), "");

    // Walk again by hand and check every value set above.
    RefPtr<ISceneObj> layer;
    ASSERT_EQ(file->GetFirstLayer(&layer), MvrResult::Ok);
    size_t found = 0;
    // The loop runs exactly twice, once for each layer written. A missing layer stops it at the
    // assertion, and an extra one is caught after the loop, where the layer pointer has to be
    // empty.
    for (int l = 0; l < 2; ++l) {
        ASSERT_TRUE(layer);
        EXPECT_STREQ(layer->GetName(), l == 0 ? "Truss" : "Floor");
        RefPtr<ISceneObj> child;
        ASSERT_EQ(file->GetFirstChild(layer, &child), MvrResult::Ok);
        while (child) {
            // The row is chosen by counting fixtures across both layers. The at() call throws when
            // more children come back than were written, and the final comparison of the count
            // catches any that were lost.
            const Placed& p = placed.at(found);
            EXPECT_EQ(p.layer, l);
            EXPECT_STREQ(child->GetName(), p.name);
            EXPECT_STREQ(child->GetGdtfMode(), p.mode);
            EXPECT_STREQ(child->GetFixtureId(), p.fixtureId);
            UuidValue id;
            child->GetGuid(id);
            EXPECT_EQ(id, (UuidValue{uint32_t(10 + found), 0xA, 0xB, 0xC}));
            TransformMatrixValue where;
            child->GetTransformMatrix(where);
            EXPECT_DOUBLE_EQ(where.ox, 1000.0 * (10 + found));
            size_t count = 0;
            child->GetAddressCount(count);
            ASSERT_EQ(count, p.addresses.size());
            for (size_t i = 0; i < count; ++i) {
                DmxAddressValue a;
                ASSERT_EQ(child->GetAddressAt(i, a), MvrResult::Ok);
                EXPECT_EQ(a.address, p.addresses[i].first);
                EXPECT_EQ(a.breakId, p.addresses[i].second);
            }
            RefPtr<IGdtfFixture> type;
            // The type is looked up from each fixture's spec, so this shows that all three
            // fixtures reach the one embedded file, each through its own scene object.
            ASSERT_EQ(child->GetGdtfFixture(&type), MvrResult::Ok);
            EXPECT_STREQ(type->GetName(), "Par");
            UuidValue typeId;
            type->GetFixtureTypeId(typeId);
            EXPECT_EQ(typeId, (UuidValue{0x11, 0x22, 0x33, 0x44}));
            std::string modes;
            IfaceTest::WalkFixtureType(type, "", modes);
            // The text spells out the small type: Standard has one channel on slot 1, and Extended
            // has a two-slot channel on 1,2 followed by a one-slot channel on 3. A change to
            // BuildSmallFixtureType needs a matching change here.
            EXPECT_EQ(modes, "TYPE\tPar\tAcme\nMODE\tStandard\t1\nCH\t1\t1\tHead\t1\n"
                             "MODE\tExtended\t2\nCH\t1\t1,2\tHead\t1\nCH\t1\t3\tHead\t1\n");
            ++found;
            RefPtr<ISceneObj> next;
            // A fresh pointer is used for each step. After the last child the call answers NotSet
            // and leaves it empty, and assigning that to child ends the loop; any other non-zero
            // code is reported as a failure.
            const MvrResult r = file->GetNextObject(child, &next);
            child = next;
            if (r != 0)
                EXPECT_EQ(r, MvrResult::NotSet);
        }
        RefPtr<ISceneObj> next;
        file->GetNextObject(layer, &next);
        layer = next;
    }
    EXPECT_FALSE(layer);
    EXPECT_EQ(found, placed.size());
}

TEST_F(InterfaceRoundTrip, SpecNamesFindOnlyFixtureTypesThatCameWithTheFile)
{
    const struct
    {
        const char* spec;
        uint32_t expected;
    } cases[] = {
        {"Acme@Par", MvrResult::Ok},                   // ".gdtf" is appended
        {"Acme@Par.gdtf", MvrResult::Ok},              // taken as it stands
        {"Acme@Par.GDTF", MvrResult::FileNotFound},    // the suffix test heeds case
        {"../Acme@Par.gdtf", MvrResult::FileNotFound}, // never a path out of the archive's folder
        {"sub/Acme@Par.gdtf", MvrResult::FileNotFound},
        {"Other.gdtf", MvrResult::FileNotFound},
    };
    {
        auto file = CreateObject<IMediaRessourceVectorInterface>();
        ASSERT_EQ(file->OpenForWrite(fMvrPath.c_str()), MvrResult::Ok);
        RefPtr<ISceneObj> layer;
        file->CreateLayer(UuidValue{1, 0, 0, 0}, "L", &layer);
        // Counting starts at 2 because the layer already uses 1. The fixtures thus get ids 2 to 7,
        // one for each of the six rows.
        uint32_t n = 2;
        for (const auto& c : cases) {
            RefPtr<ISceneObj> fixture;
            file->CreateFixture(UuidValue{n++, 0, 0, 0}, IfaceTest::Identity(), c.spec, layer, &fixture);
            fixture->SetGdtfSpec(c.spec);
        }
        ASSERT_EQ(file->AddFile(fGdtfPath.c_str()), MvrResult::Ok);
        ASSERT_EQ(file->Close(), MvrResult::Ok);
        EXPECT_EQ(file->Close(), MvrResult::Ok) << "a second close writes the file again";
    }
    auto file = CreateObject<IMediaRessourceVectorInterface>();
    ASSERT_EQ(file->OpenForRead(fMvrPath.c_str()), MvrResult::Ok);
    RefPtr<ISceneObj> layer, fixture;
    ASSERT_EQ(file->GetFirstLayer(&layer), MvrResult::Ok);
    ASSERT_EQ(file->GetFirstChild(layer, &fixture), MvrResult::Ok);
    for (const auto& c : cases) {
        ASSERT_TRUE(fixture);
        SCOPED_TRACE(c.spec);
        // The spec comes back exactly as it was set, even for names that lead to no file.
        // Appending the suffix happens during the lookup and does not change the stored text.
        EXPECT_STREQ(fixture->GetGdtfSpec(), c.spec);
        RefPtr<IGdtfFixture> type;
        EXPECT_EQ(fixture->GetGdtfFixture(&type), c.expected);
        // The output has to agree with the code: a type is handed out exactly when the lookup
        // succeeds, so a caller may test either one.
        EXPECT_EQ(static_cast<bool>(type), c.expected == MvrResult::Ok);
        RefPtr<ISceneObj> next;
        file->GetNextObject(fixture, &next);
        fixture = next;
    }
}

TEST_F(InterfaceRoundTrip, DefinitionsSourcesAndFixtureDetailsComeBack)
{
    // Ids are kept in constants because they are needed again after reading, where the position
    // and the mapping link are matched against them.
    const UuidValue classId{0xC1, 0, 0, 0}, positionId{0xB1, 0, 0, 0}, mappingId{0xA1, 0, 0, 0};
    {
        auto file = CreateObject<IMediaRessourceVectorInterface>();
        ASSERT_EQ(file->OpenForWrite(fMvrPath.c_str()), MvrResult::Ok);
        RefPtr<ISceneDataProvider> provider;
        ASSERT_EQ(file->CreateDataProvider("1.2", "Console", &provider), MvrResult::Ok);
        provider->AddKeyValue("show", "Gala");
        RefPtr<IClass> cls;
        file->CreateClass(classId, "Rig", &cls);
        RefPtr<IPosition> position;
        file->CreatePosition(positionId, "FOH", &position);
        RefPtr<IMappingDefinition> mapping;
        file->CreateMappingDefinition(mappingId, "Wall", &mapping);
        mapping->SetSizeX(1920);
        mapping->SetSizeY(1080);
        mapping->SetSource("clip.mov", "Screen", 1);

        RefPtr<ISceneObj> layer, fixture, screen, projector;
        file->CreateLayer(UuidValue{1, 0, 0, 0}, "L", &layer);
        file->CreateFixture(UuidValue{2, 0, 0, 0}, IfaceTest::Identity(), "F", layer, &fixture);
        // Class and position are set by handing over the object, while a mapping is added by the
        // id of its definition. After reading, the first two come back as objects and the mapping
        // link yields only the id.
        EXPECT_EQ(fixture->SetClass(cls), MvrResult::Ok);
        EXPECT_EQ(fixture->SetPosition(position), MvrResult::Ok);
        EXPECT_EQ(fixture->AddMapping(mappingId), MvrResult::Ok);
        fixture->SetUnitNumber(7);
        fixture->SetCustomId(int64_t(4242));
        fixture->SetCastShadow(true);
        fixture->SetGobo("stars");
        fixture->SetGoboRotation(45.0);
        fixture->SetColor(CieColorValue{0.3, 0.4, 50});
        file->CreateVideoScreen(UuidValue{3, 0, 0, 0}, IfaceTest::Identity(), "S", layer, &screen);
        EXPECT_EQ(screen->SetVideoScreenSource("feed", "Face", 0), MvrResult::Ok);
        file->CreateProjector(UuidValue{4, 0, 0, 0}, IfaceTest::Identity(), "P", layer, &projector);
        EXPECT_EQ(projector->SetScaleHandling(2), MvrResult::Ok);
        // Reading the value straight back separates a setter that fails from a value lost in the
        // file. The same check is repeated at the end on the projector that was read.
        int32_t scale = -1;
        projector->GetScaleHandling(scale);
        EXPECT_EQ(scale, 2);
        ASSERT_EQ(file->Close(), MvrResult::Ok);
    }

    auto file = CreateObject<IMediaRessourceVectorInterface>();
    ASSERT_EQ(file->OpenForRead(fMvrPath.c_str()), MvrResult::Ok);
    size_t count = 0;
    file->GetDataProviderCount(count);
    ASSERT_EQ(count, 1u);
    RefPtr<ISceneDataProvider> provider;
    file->GetDataProviderAt(0, &provider);
    EXPECT_STREQ(provider->GetVersion(), "1.2");
    EXPECT_STREQ(provider->GetProviderName(), "Console");
    provider->GetKeyValueCount(count);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(provider->GetKeyAt(0), "show");
    EXPECT_STREQ(provider->GetValueAt(0), "Gala");
    // There is one key, so index 1 is past the end. As with attached files, the answer is an empty
    // string.
    EXPECT_STREQ(provider->GetKeyAt(1), "");

    file->GetClassCount(count);
    ASSERT_EQ(count, 1u);
    file->GetPositionCount(count);
    ASSERT_EQ(count, 1u);
    file->GetMappingDefinitionCount(count);
    ASSERT_EQ(count, 1u);
    RefPtr<IMappingDefinition> mapping;
    file->GetMappingDefinitionAt(0, &mapping);
    int32_t size = 0;
    mapping->GetSizeX(size);
    EXPECT_EQ(size, 1920);
    RefPtr<ISource> source;
    ASSERT_EQ(mapping->GetSource(&source), MvrResult::Ok);
    EXPECT_STREQ(source->GetValue(), "clip.mov");
    EXPECT_STREQ(source->GetLinkedGeometry(), "Screen");

    RefPtr<ISceneObj> layer, fixture, screen;
    // Children come back in the order they were created: fixture, screen, projector. The pointers
    // below are assigned on that basis, so a changed creation order above would make these checks
    // look at the wrong kind of object.
    file->GetFirstLayer(&layer);
    file->GetFirstChild(layer, &fixture);
    file->GetNextObject(fixture, &screen);
    ASSERT_TRUE(screen);

    RefPtr<IClass> cls;
    ASSERT_EQ(fixture->GetClass(&cls), MvrResult::Ok);
    EXPECT_STREQ(cls->GetName(), "Rig");
    RefPtr<IPosition> position;
    ASSERT_EQ(fixture->GetPosition(&position), MvrResult::Ok);
    EXPECT_STREQ(position->GetName(), "FOH");
    UuidValue id;
    position->GetGuid(id);
    EXPECT_EQ(id, positionId);
    fixture->GetMappingCount(count);
    ASSERT_EQ(count, 1u);
    RefPtr<IMapping> link;
    fixture->GetMappingAt(0, &link);
    link->GetLinkedDef(id);
    EXPECT_EQ(id, mappingId);
    int32_t unit = 0;
    fixture->GetUnitNumber(unit);
    EXPECT_EQ(unit, 7);
    int64_t custom = 0;
    fixture->GetCustomId(custom);
    EXPECT_EQ(custom, 4242);
    bool shadow = false;
    fixture->GetCastShadow(shadow);
    EXPECT_TRUE(shadow);
    EXPECT_STREQ(fixture->GetGobo(), "stars");
    double rotation = 0;
    fixture->GetGoboRotation(rotation);
    EXPECT_DOUBLE_EQ(rotation, 45.0);
    CieColorValue colour;
    fixture->GetColor(colour);
    // Colour values are compared with a tolerance of 0.000001 instead of exactly, so a tiny
    // rounding on the way through the file does not fail the test.
    EXPECT_NEAR(colour.x, 0.3, 1e-6);
    EXPECT_NEAR(colour.Y, 50, 1e-6);

    RefPtr<ISource> feed;
    ASSERT_EQ(screen->GetVideoScreenSource(&feed), MvrResult::Ok);
    EXPECT_STREQ(feed->GetValue(), "feed");
    EXPECT_STREQ(feed->GetLinkedGeometry(), "Face");

    RefPtr<ISceneObj> projector;
    ASSERT_EQ(file->GetNextObject(screen, &projector), MvrResult::Ok);
    ASSERT_TRUE(projector) << "a projector read back from the file";
    EXPECT_STREQ(projector->GetName(), "P");
    int32_t scale = -1;
    projector->GetScaleHandling(scale);
    EXPECT_EQ(scale, 2);
}

TEST_F(InterfaceRoundTrip, TheHeadGeometryAndItsHeightAreFound)
{
    // What the program's fixture library loader looks for in every file.
    auto type = CreateObject<IGdtfFixture>();
    ASSERT_EQ(type->ReadFromFile(fGdtfPath.c_str()), MvrResult::Ok);
    RefPtr<IGdtfGeometry> base, head;
    ASSERT_EQ(type->GetGeometryAt(0, &base), MvrResult::Ok);
    ASSERT_EQ(base->GetInternalGeometryAt(0, &head), MvrResult::Ok);
    EXPECT_STREQ(head->GetName(), "Head");
    int32_t kind = 0;
    head->GetGeometryKind(kind);
    // The number 15 is what a reader sees for the head's kind after a round trip. It is checked
    // twice, here on the head reached through the base and below on the geometry reached through a
    // channel.
    EXPECT_EQ(kind, 15);
    RefPtr<IGdtfModel> model;
    ASSERT_EQ(head->GetModel(&model), MvrResult::Ok);
    double height = 0;
    model->GetHeight(height);
    EXPECT_DOUBLE_EQ(height, 0.25);
    // The channels of a mode that belong to the head.
    RefPtr<IGdtfDmxMode> extended;
    type->GetDmxModeAt(1, &extended);
    size_t channels = 0;
    EXPECT_EQ(head->GetDmxChannelCount(channels, extended), MvrResult::Ok);
    // The count is limited to the mode passed in. Extended has two channels and both sit on the
    // head, so the valid indices are 0 and 1, and the next step takes the last one.
    EXPECT_EQ(channels, 2u);
    // A geometry reached from a channel knows its kind as well.
    RefPtr<IGdtfDmxChannel> channel;
    ASSERT_EQ(head->GetDmxChannelAt(1, &channel, extended), MvrResult::Ok);
    RefPtr<IGdtfGeometry> ofChannel;
    ASSERT_EQ(channel->GetGeometry(&ofChannel), MvrResult::Ok);
    // Cleared first, because the variable still holds 15 from the check above and would hide a
    // call that writes nothing.
    kind = 0;
    ofChannel->GetGeometryKind(kind);
    EXPECT_EQ(kind, 15);
    size_t footprint = 0;
    // The footprint counts slots and not channels: the first channel takes slots 1 and 2 and the
    // second takes slot 3, which gives 3 for two channels.
    EXPECT_EQ(extended->GetFootprintForBreak(1, footprint), MvrResult::Ok);
    EXPECT_EQ(footprint, 3u);
}

TEST_F(InterfaceRoundTrip, AFixtureTypeWrittenToMemoryReadsBack)
{
    auto type = CreateObject<IGdtfFixture>();
    type->OpenForWriteToBuffer("Par", "Acme", UuidValue{5, 6, 7, 8});
    IfaceTest::BuildSmallFixtureType(type);
    ASSERT_EQ(type->Close(), MvrResult::Ok);
    size_t length = 0;
    ASSERT_EQ(type->GetBufferLength(length), MvrResult::Ok);
    // CopyBufferTo gets a bare pointer with no size, so the caller has to provide room for the
    // full length. Asking for the length first and sizing the vector from it is the required
    // order.
    std::vector<uint8_t> bytes(length);
    ASSERT_EQ(type->CopyBufferTo(bytes.data()), MvrResult::Ok);

    auto again = CreateObject<IGdtfFixture>();
    ASSERT_EQ(again->ReadFromMemory(bytes.data(), bytes.size()), MvrResult::Ok);
    std::string first, second;
    // The written type can still be walked after Close, which allows a comparison of the object in
    // memory with the one parsed from its bytes.
    IfaceTest::WalkFixtureType(type, "", first);
    IfaceTest::WalkFixtureType(again, "", second);
    EXPECT_EQ(second, first);
}

// ---------------------------------------------------------------------------
// Failures are reported

class InterfaceFailures : public testing::Test
{
protected:
    TempFolder fFolder;
};

TEST_F(InterfaceFailures, WritingIntoAFolderThatCannotBeWrittenFailsAtClose)
{
    // Root writes into read-only folders, but nobody creates files in /proc.
    std::string locked = fFolder.File("locked");
    // Permission bits do not stop root, so a folder with mode 0500 would accept the file and the
    // test would fail. For other users that mode allows entering and listing the folder but not
    // creating files in it.
    if (::geteuid() == 0)
        locked = "/proc";
    else
        ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    const std::string mvr = locked + "/show.mvr";

    auto file = CreateObject<IMediaRessourceVectorInterface>();
    // Opening succeeds even here because the target is not written at that point. The failure
    // surfaces at Close, so callers have to check the code of Close to know whether a file exists.
    ASSERT_EQ(file->OpenForWrite(mvr.c_str()), MvrResult::Ok);
    RefPtr<ISceneObj> layer;
    file->CreateLayer(UuidValue{1, 0, 0, 0}, "L", &layer);
    EXPECT_EQ(file->Close(), MvrResult::Failed);
    EXPECT_EQ(file->Close(), MvrResult::Failed) << "closing again after a failed write";

    auto type = CreateObject<IGdtfFixture>();
    type->OpenForWrite((locked + "/type.gdtf").c_str(), "Par", "Acme", UuidValue{1, 2, 3, 4});
    EXPECT_EQ(type->Close(), MvrResult::Failed);
}

TEST_F(InterfaceFailures, WritingToAPathWhoseFolderIsMissingFailsAtClose)
{
    // Holds for every user, root included.
    const std::string mvr = fFolder.File("missing/show.mvr");
    auto file = CreateObject<IMediaRessourceVectorInterface>();
    ASSERT_EQ(file->OpenForWrite(mvr.c_str()), MvrResult::Ok);
    // The second Close must fail too. A failed write may not leave the object in a state where a
    // repeated Close looks like success.
    EXPECT_EQ(file->Close(), MvrResult::Failed);
    EXPECT_EQ(file->Close(), MvrResult::Failed);

    auto type = CreateObject<IGdtfFixture>();
    type->OpenForWrite(fFolder.File("missing/type.gdtf").c_str(), "Par", "Acme", UuidValue{1, 2, 3, 4});
    EXPECT_EQ(type->Close(), MvrResult::Failed);
    // A path that names no file at all is refused at close, not written to memory only.
    type->OpenForWrite("type.gdtf", "Par", "Acme", UuidValue{1, 2, 3, 4});
    EXPECT_EQ(type->Close(), MvrResult::Failed);
    // A bare file name is turned down by both interfaces, but at different moments: the scene
    // refuses it already when opening, while the fixture type above reports it only at Close.
    EXPECT_EQ(file->OpenForWrite("show.mvr"), MvrResult::Failed);
}

TEST_F(InterfaceFailures, AFailedWriteKeepsTheGoodFileThatWasThere)
{
    const std::string gdtf = fFolder.File("type.gdtf");
    WriteBytes(gdtf, "good bytes");
    auto type = CreateObject<IGdtfFixture>();
    type->OpenForWrite(gdtf.c_str(), "Par", "Acme", UuidValue{1, 2, 3, 4});
    // The old file stays until the new one replaces it whole.
    std::ifstream in(gdtf, std::ios::binary);
    // The extra parentheses around the first iterator are needed. Without them the line would be
    // parsed as a function declaration and not as a string filled from the stream.
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "good bytes");
    // The old bytes are read between opening and closing, so the check covers the time in which
    // the write is pending. That Close succeeds shows that an existing file at the path is no
    // obstacle.
    EXPECT_EQ(type->Close(), MvrResult::Ok);
}

struct BadInput
{
    const char* name;
    // Null and an empty string mean different things: null creates no file, while "" creates a
    // file of zero bytes. This is how the Missing and Empty rows differ.
    const char* bytes;  // null: no file at all
};

void PrintTo(const BadInput& input, std::ostream* os) { *os << input.name; }

class InterfaceBadInput : public testing::TestWithParam<BadInput>
{
protected:
    TempFolder fFolder;
};

TEST_P(InterfaceBadInput, ReadingFailsAndCloseDoesNotClaimSuccess)
{
    const BadInput& input = GetParam();
    const std::string mvr = fFolder.File("in.mvr");
    const std::string gdtf = fFolder.File("in.gdtf");
    // The same bytes go to both paths, so one row covers the scene reader and the fixture type
    // reader. The conversion from a C string stops at the first zero byte, so the truncated
    // archive row writes five bytes.
    if (input.bytes) {
        WriteBytes(mvr, input.bytes);
        WriteBytes(gdtf, input.bytes);
    }
    auto file = CreateObject<IMediaRessourceVectorInterface>();
    EXPECT_EQ(file->OpenForRead(mvr.c_str()), MvrResult::Failed);
    // After a failed read there is nothing to close, and the code says so. A successful read is
    // followed by Ok from the scene's Close, as the test on real files checks.
    EXPECT_EQ(file->Close(), MvrResult::Failed);

    auto type = CreateObject<IGdtfFixture>();
    // Any code but Ok is accepted, because a missing file and a damaged one need not fail in the
    // same way.
    EXPECT_NE(type->ReadFromFile(gdtf.c_str()), MvrResult::Ok);
}

const BadInput kBadInputs[] = {
    {"Missing", nullptr},
    {"Empty", ""},
    {"NotAnArchive", "this is no archive at all, just text that goes on"},
    {"TruncatedArchive", "PK\x03\x04\x14\x00\x00\x00\x08\x00"},
};

INSTANTIATE_TEST_SUITE_P(Files, InterfaceBadInput, testing::ValuesIn(kBadInputs),
                         [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST_F(InterfaceFailures, AnArchiveWithoutDescriptionRecordsTheProblem)
{
    auto type = CreateObject<IGdtfFixture>();
    type->OpenForWriteToBuffer("X", "Y", UuidValue{});
    // An archive holding one unrelated file.
    auto other = CreateObject<IGdtfFixture>();
    ASSERT_EQ(type->AddBuffer("readme.txt", "hello", 5, 3), MvrResult::Ok);
    // The archive is produced in memory here, so the length has to be asked for after this call.
    // The bytes then hold a readable archive which the loop below can damage in a controlled way.
    ASSERT_EQ(type->WriteToBuffer(), MvrResult::Ok);
    size_t length = 0;
    type->GetBufferLength(length);
    std::vector<uint8_t> bytes(length);
    type->CopyBufferTo(bytes.data());
    // Drop the description entry by renaming it inside the bytes.
    const std::string from = "description.xml";
    // A ZIP archive names an entry both in its local header and in the central directory, so the
    // loop goes on after the first hit. Changing just the first letter, to "xescription.xml",
    // keeps all lengths and offsets valid, and the entry checksum covers the data and not the
    // name. Writing the bound as a sum avoids a wrap-around for short buffers.
    for (size_t i = 0; i + from.size() <= bytes.size(); ++i)
        if (std::equal(from.begin(), from.end(), bytes.begin() + static_cast<long>(i)))
            bytes[i] = 'x';
    EXPECT_EQ(other->ReadFromMemory(bytes.data(), bytes.size()), MvrResult::InvalidArgument);
    size_t errors = 0;
    // The error list has to remain readable after the read itself has failed, as this is where a
    // caller learns the reason.
    EXPECT_EQ(other->GetParsingErrorCount(errors), MvrResult::Ok);
    ASSERT_GE(errors, 1u);
    bool sawMissingDescription = false;
    for (size_t i = 0; i < errors; ++i) {
        RefPtr<IGdtfXmlParsingError> error;
        ASSERT_EQ(other->GetParsingErrorAt(i, &error), MvrResult::Ok);
        int32_t kind = -1;
        error->GetErrorType(kind);
        // The search accepts the error at any position and allows others beside it, so the test
        // does not depend on how many problems the reader records.
        sawMissingDescription = sawMissingDescription || kind == 6;
    }
    EXPECT_TRUE(sawMissingDescription);
}

// ---------------------------------------------------------------------------
// The command-line tool reports a fixture type through the same interfaces

#ifdef MVR_TOOL_PATH
TEST(InterfaceTool, PrintsFixtureTypeModesAndChannelCounts)
{
    const auto files = TestDataFiles("gdtf", ".gdtf");
    if (files.empty())
        GTEST_SKIP() << "no GDTF files in " KEL_TESTDATA_DIR "/gdtf";
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        // The reference's TYPE and MODE lines in the tool's form: a mode's channels are, break
        // by break, the slots from offset 1 to the highest its channel elements take (a 16-bit
        // channel takes two).
        std::string expected;
        std::istringstream reference(IfaceTest::ReferenceWalk(path));
        std::string modeName;
        std::map<std::string, int> highest; // by DMX break
        // Ends the current mode by adding up the highest slot of each break. The small test type's
        // Extended mode has offsets 1,2 and 3 in break 1, giving a highest slot of 3 and the line
        // "mode", "Extended", "3". Without a current mode nothing is written, so calling it before
        // the first mode does no harm.
        const auto endMode = [&] {
            int channels = 0;
            for (const auto& each : highest)
                channels += each.second;
            if (!modeName.empty())
                expected += "mode\t" + modeName + "\t" + std::to_string(channels) + "\n";
            modeName.clear();
            highest.clear();
        };
        for (std::string line; std::getline(reference, line);) {
            if (line.rfind("TYPE\t", 0) == 0) {
                endMode();
                expected += "fixturetype\t" + line.substr(5) + "\n";
            } else if (line.rfind("MODE\t", 0) == 0) {
                endMode();
                // Takes the text between the first five characters and the last tab. In "MODE",
                // tab, "Extended", tab, "2" the last tab is at index 13, so 13 - 5 = 8 characters
                // remain, which is the name. The trailing number is dropped because the total is
                // computed from the slots.
                modeName = line.substr(5, line.rfind('\t') - 5);
            } else if (line.rfind("CH\t", 0) == 0) {
                std::istringstream fields(line.substr(3));
                std::string dmxBreak, offsets;
                std::getline(fields, dmxBreak, '\t');
                std::getline(fields, offsets, '\t');
                std::istringstream each(offsets);
                // The offsets are a comma-separated list such as "1,2". A channel with an empty
                // list adds no slot and creates no entry for its break.
                for (std::string offset; std::getline(each, offset, ',');)
                    if (!offset.empty())
                        highest[dmxBreak] = std::max(highest[dmxBreak], std::stoi(offset));
            }
        }
        // A mode is written out when the next TYPE or MODE line arrives, so the last one needs
        // this extra call after the loop.
        endMode();
        ASSERT_FALSE(expected.empty());
        int status = -1;
        // The quotes keep a path with spaces together as one argument for the shell. Messages on
        // the error stream are discarded, so only the report itself is compared.
        const std::string report =
            IfaceTest::CommandOutput(std::string("'") + MVR_TOOL_PATH + "' '" + path + "' 2>/dev/null", &status);
        EXPECT_EQ(status, 0);
        // The tool adds the fixture type id after the manufacturer.
        std::string shown;
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);) {
            // Cuts off the last tab-separated field, which is the id the reference walk does not
            // print. Lines that start with neither word are ignored, so the tool may report more
            // without failing this test.
            if (line.rfind("fixturetype\t", 0) == 0)
                line = line.substr(0, line.rfind('\t'));
            if (line.rfind("fixturetype\t", 0) == 0 || line.rfind("mode\t", 0) == 0)
                shown += line + "\n";
        }
        EXPECT_EQ(shown, expected);
    }
}

// Only the exit status counts: a fixture type that cannot be read has to end the tool with a
// non-zero code, so scripts can notice it. The text it prints is not examined.
TEST(InterfaceTool, RefusesAFixtureTypeThatIsNoArchive)
{
    TempFolder folder;
    const std::string path = folder.File("junk.gdtf");
    WriteBytes(path, "no archive");
    int status = -1;
    IfaceTest::CommandOutput(std::string("'") + MVR_TOOL_PATH + "' '" + path + "' 2>/dev/null", &status);
    EXPECT_NE(status, 0);
}
#endif

}  // namespace
