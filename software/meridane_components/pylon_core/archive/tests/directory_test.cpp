#include "pylon_core/archive/archive_directory.h"
#include "stream_test_support.h"
#include "test_objects.h"

#include <cmath>
#include <limits>

using namespace Archive;
using namespace ArchiveTest;

namespace {

using NoteDirectory = ArchiveDirectory<Note, 1, 9300>;
const bool directoryRegistered = ArchiveRegistry::addClass<NoteDirectory>(9300, "TestNoteDirectory");

constexpr double Inf = std::numeric_limits<double>::infinity();

DirectoryBase directoryOf(std::initializer_list<std::pair<double, int32_t>> entries)
{
    DirectoryBase directory;
    for (const auto &entry : entries) {
        directory.map[entry.first] = entry.second;
        directory.reverseMap[entry.second] = entry.first;
    }
    return directory;
}

struct ChangeCase {
    const char *name;
    DirectoryBase before;
    DirectoryBase after;
    DirectoryChanges expected;
};

class DirectoryChangeList : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(DirectoryChangeList, ReportsEachObjectWhoseNumberChanged)
{
    EXPECT_EQ(directoryChanges(GetParam().before, GetParam().after), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Directory, DirectoryChangeList, ::testing::Values(
    ChangeCase{"Renumber", directoryOf({{1, 4}, {2, 5}}), directoryOf({{2, 5}, {3, 4}}), {{4, {3, 1}}}},
    ChangeCase{"Swap", directoryOf({{1, 4}, {2, 5}}), directoryOf({{1, 5}, {2, 4}}), {{4, {2, 1}}, {5, {1, 2}}}},
    ChangeCase{"Added", directoryOf({{1, 4}}), directoryOf({{1, 4}, {10, 6}}), {{6, {10, Inf}}}},
    ChangeCase{"Removed", directoryOf({{1, 4}, {10, 6}}), directoryOf({{1, 4}}), {{6, {Inf, 10}}}},
    ChangeCase{"Unchanged", directoryOf({{1, 4}}), directoryOf({{1, 4}}), {}}),
    [](const ::testing::TestParamInfo<ChangeCase> &info) { return std::string(info.param.name); });

TEST(Directory, EmptyDirectoryWritesTwoEmptyMaps)
{
    TextOutStream out(280);
    out.openInMemory();
    DirectoryBase().write(out);
    out.close();
    EXPECT_TRUE(out.text().contains("    <map name=\"map\">\n        <uint32 name=\"size\">0</uint32>\n    </map>\n"
                                    "    <map name=\"reverseMap\">\n        <uint32 name=\"size\">0</uint32>\n    </map>\n"));
}

TEST(Directory, ReadingAddsToTheMapsAlreadyThere)
{
    ASSERT_TRUE(directoryRegistered);
    NoteDirectory written;
    written.map = {{1.5, 3}, {2, 7}};
    written.reverseMap = {{3, 1.5}, {7, 2}};
    for (Form form : {Form::Binary, Form::Text}) {
        MemoryRoundTrip trip(form);
        trip.write([&](OutStream &out) { writeObject(out, &written); });
        std::unique_ptr<ObjectBase> read;
        trip.read([&](InStream &in) { read = readObject(in); });
        auto *back = dynamic_cast<NoteDirectory *>(read.get());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->map, written.map);
        EXPECT_EQ(back->reverseMap, written.reverseMap);

        NoteDirectory existing;
        existing.map = {{9, 9}, {2, 1}};
        trip.read([&](InStream &in) {
            in.beginTag(9300, QString());
            existing.read(in);
            in.endTag(9300);
        });
        EXPECT_EQ(existing.map, (std::map<double, int32_t>{{1.5, 3}, {2, 7}, {9, 9}}));
    }
}

class DirectoryInArchive : public ArchiveFixture {};

TEST_F(DirectoryInArchive, IteratesInNumberOrderAndFinds)
{
    commitNotes(1, {3, 7});
    NoteDirectory directory;
    directory.map = {{1, 7}, {2, 3}, {5, 9}};
    directory.reverseMap = {{7, 1}, {3, 2}, {9, 5}};
    std::vector<QString> seen;
    for (auto it = directory.begin(); it != directory.end(); ++it)
        seen.push_back(noteText(it.current()));
    // Slot 9 is empty: the iterator stands at the entry with an empty handle.
    EXPECT_EQ(seen, (std::vector<QString>{"note 7", "note 3", QString()}));
    EXPECT_TRUE(directory.find(42) == directory.end());
    auto found = directory.find(3);
    EXPECT_EQ(found.number(), 2);
    EXPECT_EQ(noteText(found.current()), "note 3");
}

TEST_F(DirectoryInArchive, TransponderReportsRenumbering)
{
    ASSERT_TRUE(directoryRegistered);
    {
        ChangeContext context;
        auto directory = std::make_unique<NoteDirectory>();
        directory->map = {{1, 4}, {2, 5}};
        directory->reverseMap = {{4, 1}, {5, 2}};
        addObject(0, 0, ObjectPtr(std::move(directory)));
        context.commit();
    }
    DirectoryTransponder<NoteDirectory> watcher(0);
    std::vector<DirectoryChanges> seen;
    QObject::connect(&watcher, &DirectoryTransponderBase::directoryChanged,
                     [&](const DirectoryChangeSignal &s) { seen.push_back(*s.changes); });
    {
        ChangeContext context;
        auto copy = objectCast<NoteDirectory>(modifyObject(0, 0));
        copy->map = {{2, 5}, {3, 4}};
        copy->reverseMap = {{4, 3}, {5, 2}};
        context.commit();
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (DirectoryChanges{{4, {3, 1}}}));
    {
        ChangeContext context;
        removeObject(0, getObject(0, 0));
        context.commit();
    }
    EXPECT_EQ(seen.size(), 1u); // deleting the directory reports nothing
}

} // namespace
