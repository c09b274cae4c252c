/*
 * Tests a directory, which numbers objects by keeping two mirrored maps: number to object id, and
 * object id to number. Code that fills a directory has to set both maps, as the tests do by hand.
 * The first tests compare, write and read directories in memory; the last ones put notes and a
 * directory into an archive, where iteration turns ids into objects and a transponder turns a
 * commit into a list of renumbered objects.
 */
#include "pylon_core/archive/archive_directory.h"
#include "stream_test_support.h"
#include "test_objects.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace Archive;
using namespace ArchiveTest;

namespace {

using NoteDirectory = ArchiveDirectory<Note, 1, 9300>;
// Runs during static initialisation, before any test. readObject needs the registration to create
// the right class from the type code, so tests that depend on it assert this flag first.
const bool directoryRegistered = ArchiveRegistry::addClass<NoteDirectory>(9300, "TestNoteDirectory");

// Stands for "no number" in a change, on the side where the object is not in the directory.
constexpr double Inf = std::numeric_limits<double>::infinity();

// Takes pairs of number and object id. Both should be unique: with a repeated number the later id
// wins in map, while the earlier id stays behind in reverseMap.
DirectoryBase directoryOf(std::initializer_list<std::pair<double, int32_t>> entries)
{
    DirectoryBase directory;
    for (const auto &entry : entries) {
        directory.map[entry.first] = entry.second;
        directory.reverseMap[entry.second] = entry.first;
    }
    return directory;
}

// The expected list maps an object id to its number after and before the change, in that order. In
// Renumber, object 4 goes from 1 to 3 and gives {4, {3, 1}}, while object 5 keeps 2 and is left
// out.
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

// Swap keeps the same numbers and the same ids, so only comparing number by object finds it: 4
// goes from 1 to 2 and 5 from 2 to 1. An added object has Inf as its old number, a removed one has
// Inf as its new number.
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
    // The indentation is part of the expected text, and the size is written even when it is 0.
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
        // readObject returns the base type; the cast proves that the registry created a
        // NoteDirectory and not just some object.
        auto *back = dynamic_cast<NoteDirectory *>(read.get());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->map, written.map);
        EXPECT_EQ(back->reverseMap, written.reverseMap);

        NoteDirectory existing;
        // The key 2 is also in the stream and there leads to 7, so the read replaces its 1. The
        // key 9 is not in the stream and must survive, because read() does not clear the maps.
        existing.map = {{9, 9}, {2, 1}};
        trip.read([&](InStream &in) {
            // read() handles only the contents. readObject deals with the surrounding tag itself,
            // so a direct call has to open and close it here.
            in.beginTag(9300, QString());
            existing.read(in);
            in.endTag(9300);
        });
        EXPECT_EQ(existing.map, (std::map<double, int32_t>{{1.5, 3}, {2, 7}, {9, 9}}));
    }
}

// Writes a directory's two maps entry by entry, laid out as DirectoryBase::write lays them: a
// std::map cannot hold a NaN key beside others.
void writeEntries(OutStream &out, const std::vector<std::pair<double, uint32_t>> &numbers,
                  const std::vector<std::pair<uint32_t, double>> &reverse)
{
    out.beginTag(TypeCode::Map, QStringLiteral("map"), true);
    // The size has to match the number of pairs that follow, since the reader relies on it to know
    // where the map ends.
    out.write(static_cast<uint32_t>(numbers.size()), QStringLiteral("size"));
    for (const auto &[number, id] : numbers) {
        out.write(number, QStringLiteral("key"));
        out.write(id, QStringLiteral("value"));
    }
    out.endTag(TypeCode::Map);
    out.beginTag(TypeCode::Map, QStringLiteral("reverseMap"), true);
    out.write(static_cast<uint32_t>(reverse.size()), QStringLiteral("size"));
    for (const auto &[id, number] : reverse) {
        out.write(id, QStringLiteral("key"));
        out.write(number, QStringLiteral("value"));
    }
    out.endTag(TypeCode::Map);
}

TEST(Directory, ANumberThatIsNoNumberIsNotedAndTakesInNoLaterKey)
{
    // Read into a map, the NaN key would compare equal to every later one, and 2 and 3 would
    // be lost in it; the infinity is the program's "no number".
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Every damaged case gives object 4 its bad number in one map and leaves it out of the other,
    // so all cases end with the same two maps. noted is the object id the reader should remember,
    // with -1 for none.
    const struct {
        const char *name;
        std::vector<std::pair<double, uint32_t>> numbers;
        std::vector<std::pair<uint32_t, double>> reverse;
        int32_t noted;
    } cases[] = {
        {"NaN key first", {{nan, 4}, {2, 5}, {3, 6}}, {{5, 2}, {6, 3}}, 4},
        {"infinite key", {{2, 5}, {3, 6}, {Inf, 4}}, {{5, 2}, {6, 3}}, 4},
        {"negative infinite key", {{-Inf, 4}, {2, 5}, {3, 6}}, {{5, 2}, {6, 3}}, 4},
        {"NaN in the reverse map", {{2, 5}, {3, 6}}, {{4, nan}, {5, 2}, {6, 3}}, 4},
        {"whole", {{2, 5}, {3, 6}}, {{5, 2}, {6, 3}}, -1},
    };
    for (const auto &c : cases) {
        for (Form form : {Form::Binary, Form::Text}) {
            SCOPED_TRACE(std::string(c.name) + (form == Form::Binary ? " binary" : " text"));
            MemoryRoundTrip trip(form);
            // Only the two maps are written, without an object tag, so read() can be called on the
            // stream directly.
            trip.write([&](OutStream &out) { writeEntries(out, c.numbers, c.reverse); });
            DirectoryBase back;
            trip.read([&](InStream &in) { back.read(in); });
            // The bad entry alone is dropped. Its key and value must still be consumed, or the
            // entries after it would be read out of step.
            EXPECT_EQ(back.map, (std::map<double, int32_t>{{2, 5}, {3, 6}}));
            EXPECT_EQ(back.reverseMap, (std::map<int32_t, double>{{5, 2}, {6, 3}}));
            if (c.noted < 0) {
                EXPECT_FALSE(back.unusableNumber.has_value());
                continue;
            }
            ASSERT_TRUE(back.unusableNumber.has_value());
            EXPECT_EQ(back.unusableNumber->objectId, c.noted);
            // Tested with isfinite because a NaN does not compare equal even to itself.
            EXPECT_FALSE(std::isfinite(back.unusableNumber->number));
        }
    }
}

class DirectoryInArchive : public ArchiveFixture {};

TEST_F(DirectoryInArchive, IteratesInNumberOrderAndFinds)
{
    commitNotes(1, {3, 7});
    NoteDirectory directory;
    // Iteration follows the numbers, not the ids, so note 7 under number 1 comes before note 3
    // under number 2. Object 9 is listed but was never committed.
    directory.map = {{1, 7}, {2, 3}, {5, 9}};
    directory.reverseMap = {{7, 1}, {3, 2}, {9, 5}};
    std::vector<QString> seen;
    for (auto it = directory.begin(); it != directory.end(); ++it)
        seen.push_back(noteText(it.current()));
    // Slot 9 is empty: the iterator stands at the entry with an empty handle.
    EXPECT_EQ(seen, (std::vector<QString>{"note 7", "note 3", QString()}));
    // find() takes an object id, not a number: 3 is found at number 2, and 42 is not listed at
    // all.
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
        // The directory is itself an archive object, in slot 0 of array 0, while its ids refer to
        // array 1. Notes 4 and 5 need not exist, since only the numbers are compared.
        addObject(0, 0, ObjectPtr(std::move(directory)));
        context.commit();
    }
    DirectoryTransponder<NoteDirectory> watcher(0);
    std::vector<DirectoryChanges> seen;
    // Connected after the first commit, so adding the directory is not among the recorded changes.
    // The signal only points to its list, so the handler keeps a copy.
    QObject::connect(&watcher, &DirectoryTransponderBase::directoryChanged,
                     [&](const DirectoryChangeSignal &s) { seen.push_back(*s.changes); });
    {
        ChangeContext context;
        auto copy = objectCast<NoteDirectory>(modifyObject(0, 0));
        // Both maps are replaced together to keep them mirrored; object 4 moves from 1 to 3.
        copy->map = {{2, 5}, {3, 4}};
        copy->reverseMap = {{4, 3}, {5, 2}};
        context.commit();
    }
    // One commit gives one signal, and object 5, whose number stayed 2, is not in it.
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
