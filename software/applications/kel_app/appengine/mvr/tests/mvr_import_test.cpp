/*
 * Exercises the MVR import against a small in-memory show, from file fixtures to the committed
 * result and its undo. Most tests add show fixtures, feed scene fixtures to an ImportPreparation,
 * then call addShowFixtures(), which appends a row for a show fixture the file did not match. An
 * Importer then turns the rows into ImportData through collect() and finish() or settle(), and an
 * ImportMvrCommand applies that to the archive as one undo step. Other tests stop earlier and look
 * at the patch maths, the number validator or the table models over the same rows. The fixture
 * library, the archive and the scripted prompts are shared state, so loops start each pass with a
 * new preparation, and a pass that ran an import undoes it.
 */
#include "kel_app/appengine/mvr/fixture_number_validator.h"
#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/appengine/mvr/mvr_import_models.h"
#include "kel_app/appengine/mvr/mvr_importer.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/main/services/preferences_manager.h"

#include "../../../archive_commands/tests/small_show.h"
#include "mvr_test_files.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>

namespace {

// The changes, with the number warning told as the import flow tells it once the import ran.
MvrImport::ImportData finishAndTell(MvrImport::Importer &importer)
{
    // finish() has to run before numberWarning() is read. The changes are held in a local so the
    // prompt can be answered before they are handed on. A test that expects a warning must script
    // the button press before it calls this.
    MvrImport::ImportData changes = importer.finish();
    if (importer.numberWarning())
        Pylon::Prompt::ask(nullptr, *importer.numberWarning());
    return changes;
}

using namespace ShowObjects;
// Infinity in createInfo.fixtureNumber means that no number was settled and the command is to take
// the first free one. Tests tell such entries from settled numbers with std::isfinite().
constexpr double kFirstFree = std::numeric_limits<double>::infinity();

// The three keys differ only in their third value, which is enough to make them separate types in
// the library. kImportParKey is registered for each test in SetUp(); the other two are free until
// a test adds a template under them.
const FixtureTypeKey kImportParKey{0x4D58, 1, 1, 0};
const FixtureTypeKey kTurnedYokeKey{0x4D58, 1, 2, 0};
const FixtureTypeKey kPlainYokeKey{0x4D58, 1, 3, 0};

// The test type of the shared MVR file: GDTF name LED_PAR_64_RGBW with its mode "Default"
// an RGB mode of the controller.
class MvrImportTest : public SmallShow::SmallShowTest
{
protected:
    // Registers the one type that the file fixtures of mvrFixture() resolve to, then builds the
    // resolver on the library and the preferences store. A test that needs a second type copies
    // this template and changes its key and spec.
    void SetUp() override
    {
        SmallShowTest::SetUp();
        FixtureTemplate par;
        par.typeKey = kImportParKey;
        par.name = "Par";
        // One layer of a single pixel, so the fixture has the least geometry a template can do
        // with and pixel layout plays no part in the number and patch tests.
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = layer.verticalPixels = 1;
        layer.horizontalPixelPitch = layer.verticalPixelPitch = 10;
        layer.shape = FixtureTemplate::Shape_RECTANGLE;
        par.layers = {layer};
        DmxMode rgb;
        rgb.value = 1;
        rgb.legacyMode = 1;
        rgb.gdtfMode = "Default";
        par.dmxModes.modes = {rgb};
        // The spec is written with underscores and no extension, while mvrFixture() asks for "LED
        // PAR 64 RGBW.gdtf". The tests that expect a known type therefore also rely on the
        // resolver treating the two spellings as one name.
        par.dmxModes.gdtfSpec = "LED_PAR_64_RGBW";
        FixtureLibrary::instance().addShowTemplate(par, 280);
        resolver = std::make_unique<GdtfSpecResolver>(FixtureLibrary::instance(), &store);
        // Archive objects are changed through modifyObject() inside a ChangeContext, and the
        // change is made to hold by commit(). The canvas gets a fixed size and dot pitch so that
        // positions do not depend on project defaults.
        Archive::ChangeContext context;
        auto project = Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
        project->canvasSize = QSize(1000, 1000);
        project->dotPitch = 10;
        context.commit();
    }
    void TearDown() override
    {
        // The resolver refers to the fixture library and to the store, so it goes before the base
        // class takes the show down.
        resolver.reset();
        SmallShowTest::TearDown();
    }
    // Builds a file fixture of the known type and mode, at a fixed position without rotation. An
    // address of 0 stands for "no address": hasAddress is then false and dmxAddress holds
    // kNoDmxAddress, not 0. An empty id stands for a file that gives no fixture number. Each
    // fixture is named "f", so a test that checks names in a warning must set its own or expect
    // "f".
    Mvr::SceneFixture mvrFixture(const QUuid &uuid, std::optional<uint64_t> id, uint32_t address = 0,
                                 const QString &spec = "LED PAR 64 RGBW.gdtf")
    {
        Mvr::SceneFixture f;
        f.name = "f";
        f.uuid = uuid;
        f.fixtureId = id;
        f.gdtfSpec = spec;
        f.gdtfMode = "Default";
        f.position = QVector3D(100, 0, -200);
        f.rotationZyx = Mvr::rotationFromAngles({0, 0, 0});
        f.hasAddress = address != 0;
        f.dmxAddress = address ? address : Mvr::kNoDmxAddress;
        return f;
    }
    // Runs the whole import for rows that are already prepared, and returns whether the command
    // was accepted. Choices on the rows, such as removeFromShowfile, must be made before the call,
    // because collect() reads them from prep. If a number warning is due, its button has to be
    // scripted first.
    bool runImport(MvrImport::ImportPreparation &prep, MvrPreferences prefs = {})
    {
        MvrImport::Importer importer(prep, prefs);
        importer.collect();
        return ArchiveCommands::execute(new ImportMvrCommand(finishAndTell(importer), prefs));
    }
    // Reads the committed object and dereferences it at once, so the fixture must exist in the
    // show. Tests that swap or remove a fixture take its UUID before the import.
    QUuid uuidOf(uint32_t fixtureId) const { return committed<Fixture>(FIXTURE_ARRAY_ID, fixtureId)->uuid; }

    // Declared before the resolver, which keeps a pointer to it: members are destroyed in reverse
    // order, so the store outlives the resolver even if TearDown() did not reset it.
    PreferencesManager store{nullptr};
    std::unique_ptr<GdtfSpecResolver> resolver;
};

TEST_F(MvrImportTest, TheSharedFileAddsOneFixtureAtTheFirstFreeNumber)
{
    const QString file = MvrTestFiles::testDataFile("mvr/basic_fixture.mvr");
    SKIP_WITHOUT_TESTDATA(file);
    // Takes number 1, so the first free number for the file's fixture is 2.
    addFixture(1, {}, kImportParKey);
    const SmallShow::ShowState before = SmallShow::showState();
    MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
    Mvr::FileHandle handle;
    for (const Mvr::SceneFixture &f : Mvr::readMvrFile(handle, QFileInfo(file)))
        prep.addMvrFixture(f);
    prep.addShowFixtures();
    // One row for the file's fixture and one for the show fixture that it does not match by UUID.
    // File rows come first, in the order they were added, and the unmatched show fixtures follow.
    ASSERT_EQ(prep.rows.size(), 2);
    ASSERT_EQ(prep.types.size(), 1u);
    const MvrImport::TypeEntry &entry = prep.types.begin()->second;
    EXPECT_TRUE(entry.hasType && entry.hasMode && entry.import);
    EXPECT_EQ(entry.mode.kind, 1);
    EXPECT_EQ(prep.kindOf(prep.rows[0]), MvrImport::Add);
    EXPECT_EQ(prep.kindOf(prep.rows[1]), MvrImport::Remove);

    MvrImport::Importer importer(prep, MvrPreferences());
    importer.collect();
    // The press is queued before finishAndTell(), since the prompt is answered while that call
    // runs.
    prompts->press(QMessageBox::Ok);
    const MvrImport::ImportData changes = finishAndTell(importer);
    // Its FixtureID "0" gives no number: it is named.
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_TRUE(prompts->messages().front().text.contains("\"LED PAR 64 RGBW\": \"0\""))
        << qPrintable(prompts->messages().front().text);
    ASSERT_EQ(changes.newFixtureData.size(), 1);
    EXPECT_FALSE(changes.newFixtureData[0].importPatch); // the file's address is 0
    EXPECT_EQ(changes.newFixtureData[0].createInfo.fixtureNumber, kFirstFree); // its id is 0
    EXPECT_EQ(changes.newFixtureData[0].createInfo.uuid, QUuid("{cc20ff5c-ab12-11ed-937a-48f17fc77b85}"));
    ASSERT_TRUE(ArchiveCommands::execute(new ImportMvrCommand(changes, MvrPreferences())));
    EXPECT_EQ(stack.count(), 1);
    // The argument is an object id and the result a fixture number: the new fixture has id 1 and
    // received number 2, because the entry carried kFirstFree and number 1 was in use.
    EXPECT_EQ(SmallShow::committedNumber(1), 2.0);

    ArchiveCommands::undo();
    EXPECT_EQ(SmallShow::showState(), before) << SmallShow::stateDifference(before, SmallShow::showState());
}

TEST_F(MvrImportTest, RowsMatchShowFixturesByUuidOnly)
{
    // The fraction is deliberate: the file can only carry whole numbers, so 12.5 in the show has
    // to be matched against 12 in the file.
    const uint32_t a = addFixture(12.5, {}, kImportParKey);
    const uint32_t b = addFixture(3, {}, kImportParKey);
    MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
    prep.addMvrFixture(mvrFixture(uuidOf(a), 12));
    prep.addMvrFixture(mvrFixture(uuidOf(a), 40)); // a second claim on the same fixture
    prep.addMvrFixture(mvrFixture(QUuid::createUuid(), 7, 0, "Unknown Thing"));
    prep.addShowFixtures();
    // Three file rows and one for b. Fixture a was claimed by the first file row and gets no row
    // of its own.
    ASSERT_EQ(prep.rows.size(), 4);
    EXPECT_EQ(prep.types.size(), 2u);
    EXPECT_EQ(prep.types.at({"LED PAR 64 RGBW.gdtf", "Default"}).count, 2u);
    // The unknown spec still gets a type entry, but one that is not ticked for import.
    EXPECT_FALSE(prep.types.at({"Unknown Thing", "Default"}).import);
    EXPECT_EQ(prep.kindOf(prep.rows[0]), MvrImport::Update);
    EXPECT_FALSE(prep.rows[0].updateFixtureNumber); // 12.5 compares as 12
    // A show fixture can be claimed once. The second file fixture with the same UUID becomes an
    // Add row, although it names a fixture that exists.
    EXPECT_EQ(prep.kindOf(prep.rows[1]), MvrImport::Add);
    EXPECT_EQ(prep.rows[3].fixtureInT6Showfile->objectId, int32_t(b));
    // An unmatched show fixture is listed under Remove but stays in the show unless its row is
    // ticked, which it is not by default.
    EXPECT_FALSE(prep.rows[3].removeFromShowfile);
}

TEST_F(MvrImportTest, PatchesComeFromTheLastAddress)
{
    MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
    prep.addMvrFixture(mvrFixture(QUuid::createUuid(), 1, 513));
    const MvrImport::TypeEntry &entry = prep.types.begin()->second;
    struct Case { uint32_t protocol; uint32_t address; int universe; int start; };
    // The file's address counts slots from 1 across universes of 512. For 513, (513 - 1) / 512 is
    // 1 with remainder 0, so the start is slot 1 of the second universe, numbered 2 on protocol 8.
    // Protocol 1 gives universe 0 for the same address. 129 * 512 + 5 gives quotient 129 and
    // remainder 4, hence universe 130 and start 5.
    const Case cases[] = {{8, 513, 2, 1}, {1, 513, 0, 1}, {2, 1, 1, 1}, {8, 129 * 512 + 5, 130, 5}};
    for (const Case &c : cases) {
        // Works on a copy of the row and sets both protocol and address in each case, so no case
        // rests on the one before it.
        MvrImport::FixtureData row = prep.rows[0];
        row.protocol = c.protocol;
        row.mvrFixture->dmxAddress = c.address;
        const auto patch = MvrImport::buildPatch(entry, row);
        ASSERT_TRUE(patch) << c.address;
        EXPECT_EQ(patch->universe, c.universe) << c.address;
        EXPECT_EQ(patch->startAddress, c.start) << c.address;
    }
    MvrImport::FixtureData past = prep.rows[0];
    // The product is 35,840,000, which still fits 32 bits, so the value does not wrap round into a
    // valid address. It works out to universe 70000.
    past.mvrFixture->dmxAddress = 70000u * 512u; // beyond every protocol's universes
    EXPECT_FALSE(MvrImport::buildPatch(entry, past));
    // Addresses count from 1, so 0 names no slot and gives no patch.
    past.mvrFixture->dmxAddress = 0;
    EXPECT_FALSE(MvrImport::buildPatch(entry, past));
}

TEST_F(MvrImportTest, NumbersFollowTheFileWhereTheyAreFree)
{
    // Three fixtures hold 5, 1 and 2. The holder of 5 is not in the file, so whether 5 can be
    // given away depends only on its Remove tick.
    const uint32_t holder = addFixture(5, {}, kImportParKey);
    const uint32_t a = addFixture(1, {}, kImportParKey);
    const uint32_t b = addFixture(2, {}, kImportParKey);
    struct Case
    {
        const char *name;
        bool removeHolder;
        QString warning;
    };
    // Every fixture of the file is named "f": each named is told apart by its number, the
    // second of two asking for 7 by its UUID.
    const QUuid secondSeven = QUuid::createUuid();
    // The first fixture asking for 7 gets it. The second is told apart by its UUID, written
    // without braces, because both its name and the number it asked for are shared with the first.
    const QString duplicate = "Some of the fixtures in the MVR file contained identical fixture IDs. These fixtures were "
                              "added at the first available fixture ID:\n\"f\" ("
        + secondSeven.toString(QUuid::WithoutBraces) + "): fixture ID 7";
    // A new fixture asks for 5, which the holder has; two more ask for 7. A asks for 2
    // (B's), B for 3: the chain frees A's 1.
    for (const Case &c : {Case{"holder stays", false, "Some of the fixture IDs in the MVR file were already used on the "
                                                       "T6 workspace.\nNew fixtures were added at the first available fixture "
                                                       "ID:\n\"f\" (fixture ID 5)\n" + duplicate},
                          Case{"holder removed", true, duplicate}}) {
        SCOPED_TRACE(c.name);
        // Each case prepares its own import and never executes it, so both start from the same
        // show numbers.
        MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
        prep.addMvrFixture(mvrFixture(QUuid::createUuid(), 5));
        prep.addMvrFixture(mvrFixture(QUuid::createUuid(), 7));
        prep.addMvrFixture(mvrFixture(secondSeven, 7));
        prep.addMvrFixture(mvrFixture(uuidOf(a), 2));
        prep.addMvrFixture(mvrFixture(uuidOf(b), 3));
        prep.addShowFixtures();
        for (MvrImport::FixtureData &row : prep.rows) {
            // Only the holder's row is touched. Rows with an mvrFixture belong to the file and
            // cannot be ticked for removal here.
            if (row.fixtureInT6Showfile && row.fixtureInT6Showfile->objectId == int32_t(holder) && !row.mvrFixture)
                row.removeFromShowfile = c.removeHolder;
            row.importPosition = row.isAddOperation(); // updates change numbers only
            row.importPatch = false;
        }
        MvrImport::Importer importer(prep, MvrPreferences());
        importer.collect();
        prompts->press(QMessageBox::Ok);
        const MvrImport::ImportData changes = finishAndTell(importer);
        ASSERT_EQ(prompts->messages().size(), 1u);
        EXPECT_EQ(prompts->messages().back().text, c.warning);
        ASSERT_EQ(changes.newFixtureData.size(), 3);
        // With the holder removed its 5 is free and goes to the new fixture. With the holder in
        // place the new fixture falls back to the first free number and is named in the warning.
        EXPECT_EQ(changes.newFixtureData[0].createInfo.fixtureNumber, c.removeHolder ? 5.0 : kFirstFree);
        EXPECT_EQ(changes.newFixtureData[1].createInfo.fixtureNumber, 7.0);
        EXPECT_EQ(changes.newFixtureData[2].createInfo.fixtureNumber, kFirstFree);
        // B moves from 2 to 3, which nobody holds, and that frees 2 for A. A is listed before B,
        // so the grant cannot be decided row by row: A has to wait until B's number is settled.
        EXPECT_EQ(changes.fixtureUpdates.at(a).number, 2.0);
        EXPECT_EQ(changes.fixtureUpdates.at(b).number, 3.0);
        EXPECT_TRUE(changes.fixtureUpdates.at(a).updateNumber && changes.fixtureUpdates.at(b).updateNumber);
        // One scripted handler at a time: the old one uninstalls itself first.
        prompts.reset();
        prompts = std::make_unique<KelTest::ScriptedPrompts>();
    }
}

// What the import's number check counts as taken follows the renumberings it has granted: a
// number one fixture gives up and another takes is taken again, as the import command finds it
// once it renumbers, and so is a number no fixture held that a renumbering takes.
TEST_F(MvrImportTest, TheNumberCheckCountsNumbersRenumberedFixturesTakeAsTaken)
{
    const uint32_t a = addFixture(1, {}, kImportParKey);
    const uint32_t b = addFixture(2, {}, kImportParKey);
    const QString label = QStringLiteral("\"f\"");
    // Each case makes its calls on a new validator in collect and then lists the numbers to look
    // up with the answer expected for each.
    const struct
    {
        const char *name;
        std::function<void(FixtureNumberValidator &)> collect;
        std::map<double, bool> taken;
    } cases[] = {
        {"a removed, b takes its number",
         [&](FixtureNumberValidator &v) {
             // Releasing a's number makes 1 available, so b is given it straight away and the
             // returned number equals the one asked for. b's old number 2 becomes free.
             v.releaseNumberOf(int32_t(a));
             EXPECT_EQ(v.assignUpdateNumber(int32_t(b), 1.0, label), 1.0);
         },
         {{1, true}, {2, false}}},
        {"b waits for a's number until a moves to 3",
         [&](FixtureNumberValidator &v) {
             // At this point a still holds 1, so b is left waiting. The next call moves a to 3,
             // which frees 1, and the waiting request is then granted: 1 is taken by b, 2 is free
             // and 3 is taken by a. The return value of the first call is not the final answer, so
             // it is not checked.
             v.assignUpdateNumber(int32_t(b), 1.0, label);
             EXPECT_EQ(v.assignUpdateNumber(int32_t(a), 3.0, label), 3.0);
         },
         {{1, true}, {2, false}, {3, true}}},
        {"b asks for a's number, a keeps it",
         [&](FixtureNumberValidator &v) { v.assignUpdateNumber(int32_t(b), 1.0, label); },
         {{1, true}, {2, true}}},
        {"a removed, nothing takes its number", [&](FixtureNumberValidator &v) { v.releaseNumberOf(int32_t(a)); },
         {{1, false}, {2, true}, {3, false}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new validator for each case, so grants and releases of one case do not reach the next.
        FixtureNumberValidator validator;
        c.collect(validator);
        for (const auto &[number, taken] : c.taken)
            EXPECT_EQ(validator.isNumberTaken(number), taken) << "number " << number;
    }
}

// Whatever numbers a file asks for, the import the number check prepared is one the show takes,
// and each fixture gets the number the check gave it: files that renumber the show's fixtures
// into each other's numbers, remove some, repeat numbers and add fixtures asking for any of them.
TEST_F(MvrImportTest, EveryImportTheNumberCheckPreparesRunsWithTheNumbersItGave)
{
    std::vector<uint32_t> show;
    for (int n = 1; n <= 6; ++n)
        show.push_back(addFixture(n, {100.0 * n, 0}, kImportParKey));
    const SmallShow::ShowState before = SmallShow::showState();
    // The fixed seed makes each run draw the same files. A failure is found again through the
    // trial number in the trace, as long as the order and number of the random draws in the loop
    // stay as they are.
    QRandomGenerator random(124);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
        std::set<uint32_t> removed;
        for (const uint32_t id : show) {
            // One fixture in four, on average, is absent from the file, and about half of those
            // are ticked for removal. Kind 1 asks for the number the fixture has. Kinds 2 and 3
            // ask for anything from 1 to 9, so requests fall both on the six numbers in use and on
            // the three free ones.
            const quint32 kind = random.bounded(4);
            if (kind == 0) {
                if (random.bounded(2))
                    removed.insert(id);
                continue;
            }
            const double own = SmallShow::committedNumber(id);
            prep.addMvrFixture(mvrFixture(uuidOf(id), kind == 1 ? uint64_t(own) : uint64_t(1 + random.bounded(9))));
        }
        // Adds up to three new fixtures. A drawn 0 stands for a fixture without a number, and 1 to
        // 9 compete with the updates above.
        for (quint32 added = random.bounded(4); added > 0; --added) {
            const quint32 id = random.bounded(10);
            prep.addMvrFixture(mvrFixture(QUuid::createUuid(), id ? std::optional<uint64_t>(id) : std::nullopt));
        }
        prep.addShowFixtures();
        for (MvrImport::FixtureData &row : prep.rows) {
            // Only rows without a file fixture come from the show alone, so fixtureInT6Showfile is
            // set where it is dereferenced here.
            if (!row.mvrFixture)
                row.removeFromShowfile = removed.count(uint32_t(row.fixtureInT6Showfile->objectId)) > 0;
            row.importPosition = row.isAddOperation();
            row.importPatch = false;
        }
        MvrImport::Importer importer(prep, MvrPreferences());
        importer.collect();
        // Takes the changes from settle() and not through finishAndTell(), so the test itself
        // raises no number warning and scripts no button over the 200 trials.
        const MvrImport::ImportData changes = importer.settle(nullptr);
        // The pointer is kept to ask the command for the fixtures it created. That has to happen
        // after a successful execute() and before undo(), while those fixtures are in the show.
        auto *command = new ImportMvrCommand(changes, MvrPreferences());
        ASSERT_TRUE(ArchiveCommands::execute(command)) << qPrintable(ArchiveCommands::lastRefusal().text);
        // A multiset, so that two new fixtures ending on one number count as 2 and fail the check
        // below, where a set would hide it.
        std::multiset<double> given;
        for (const uint32_t id : command->createdFixtureIds())
            given.insert(SmallShow::committedNumber(id));
        // Entries with an infinite number were left to the command's first free number, so there
        // is no promised value to compare.
        for (const MvrImport::NewFixtureEntry &entry : changes.newFixtureData)
            if (std::isfinite(entry.createInfo.fixtureNumber))
                EXPECT_EQ(given.count(entry.createInfo.fixtureNumber), 1u) << entry.createInfo.fixtureNumber;
        for (const auto &[id, update] : changes.fixtureUpdates)
            if (update.updateNumber)
                EXPECT_EQ(SmallShow::committedNumber(id), update.number) << "fixture " << id;
        // The next trial uses the same object ids and expects the numbers 1 to 6 again. The
        // comparison is an assertion for that reason: after a failed undo the later trials would
        // start from another show.
        ArchiveCommands::undo();
        ASSERT_EQ(SmallShow::showState(), before) << SmallShow::stateDifference(before, SmallShow::showState());
    }
}

// Numbers that only change places among the fixtures a file updates (a visualiser's
// re-ordering) are given as the file says, however the rows are ordered; a fixture whose number
// another fixture keeps stays at its own and is named with the number it asked for, as is the
// one waiting on it.
TEST_F(MvrImportTest, NumbersThatOnlyChangePlacesAreGivenAsTheFileSays)
{
    std::vector<uint32_t> show;
    for (int n = 1; n <= 4; ++n)
        show.push_back(addFixture(n, {100.0 * n, 0}, kImportParKey));
    const SmallShow::ShowState before = SmallShow::showState();
    // The asks are fed in the order listed and the numbers are given by show fixture. In the mixed
    // case f0 and f1 swap 1 and 2, f2 goes from 3 to the free 9, and f3 can then move from 4 to 3.
    // In the last case f1 asks for 4, which a fixture outside the file keeps, so f1 stays at 2 and
    // f0, waiting for that 2, stays at 1.
    const struct
    {
        const char *why;
        std::vector<std::pair<int, uint64_t>> asks; // show fixture (0-3) and the number the file gives it
        std::vector<double> numbers;                // of the four show fixtures after the import
        QString warning;
    } cases[] = {
        {"two fixtures swap", {{0, 2}, {1, 1}}, {2, 1, 3, 4}, {}},
        {"three fixtures rotate", {{0, 2}, {1, 3}, {2, 1}}, {2, 3, 1, 4}, {}},
        {"four rotate, listed the other way", {{3, 1}, {2, 4}, {1, 3}, {0, 2}}, {2, 3, 4, 1}, {}},
        {"a swap beside a chain into a free number", {{0, 2}, {1, 1}, {2, 9}, {3, 3}}, {2, 1, 9, 3}, {}},
        {"a ring broken by a fixture the file leaves as it is", {{0, 2}, {1, 4}}, {1, 2, 3, 4},
         "Some of the fixture IDs in the MVR file were already used on the T6 workspace.\n"
         "Some of the updated fixtures were kept at their previous fixture ID:\n\"f0\": fixture ID 2\n\"f1\": fixture ID 4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
        for (const auto &[fixture, number] : c.asks) {
            Mvr::SceneFixture f = mvrFixture(uuidOf(show[size_t(fixture)]), number);
            // Names of their own let the warning show which fixture kept its number; with the
            // shared name "f" the two could not be told apart by name.
            f.name = QStringLiteral("f%1").arg(fixture);
            prep.addMvrFixture(f);
        }
        prep.addShowFixtures();
        for (MvrImport::FixtureData &row : prep.rows) {
            // Position and patch are switched off so that the numbers are all that the import
            // changes in these fixtures.
            row.importPosition = false;
            row.importPatch = false;
        }
        if (!c.warning.isEmpty())
            prompts->press(QMessageBox::Ok);
        ASSERT_TRUE(runImport(prep)) << qPrintable(ArchiveCommands::lastRefusal().text);
        // The count is checked in both directions: a plain exchange of numbers must raise no
        // warning at all.
        ASSERT_EQ(prompts->messages().size(), c.warning.isEmpty() ? 0u : 1u);
        if (!c.warning.isEmpty())
            EXPECT_EQ(prompts->messages().front().text, c.warning);
        for (size_t i = 0; i < show.size(); ++i)
            EXPECT_EQ(SmallShow::committedNumber(show[i]), c.numbers[i]) << "fixture " << i;
        ArchiveCommands::undo();
        ASSERT_EQ(SmallShow::showState(), before) << SmallShow::stateDifference(before, SmallShow::showState());
        prompts.reset();
        prompts = std::make_unique<KelTest::ScriptedPrompts>();
    }
}

// An MVR file an earlier version exported holds a yoke fixture by the head offset it took from
// the head's own matrix. An Update from such a file moves the fixtures whose head sits under a
// moved or turned geometry by the difference: the closing message says so once and names
// them. A head whose parents leave it where its own matrix puts it moves nothing.
TEST_F(MvrImportTest, AnUpdateNamesTheYokesAnEarlierExportWouldMove)
{
    // Holds the GDTF files written below and deletes them when the test ends.
    QTemporaryDir dir;
    const QString installed = dir.filePath("installed");
    ASSERT_TRUE(QDir().mkpath(installed));
    // Both yokes are written with the same head values and differ only in the last one, the
    // nesting: one geometry above the head for the turned yoke, none for the plain one. A
    // difference in the notice can therefore come only from the parents of the head.
    const struct
    {
        FixtureTypeKey key;
        const char *spec;
        int nesting;
    } yokes[] = {{kTurnedYokeKey, "Turned@Beam", 1}, {kPlainYokeKey, "Plain@Beam", 0}};
    for (const auto &y : yokes) {
        // Copies the registered template by value, so changes to key, name, rotation type and spec
        // leave the original Par as it was.
        FixtureTemplate yoke = *FixtureLibrary::instance().findTemplate(kImportParKey);
        yoke.typeKey = y.key;
        yoke.name = y.spec;
        yoke.mvrRotationType = 2;
        yoke.dmxModes.gdtfSpec = y.spec;
        FixtureLibrary::instance().addShowTemplate(yoke, 280);
        ASSERT_TRUE(MvrTestFiles::writeGdtf(installed + "/" + y.spec + ".gdtf", {"Default"}, 0.0, -0.07, 0.2, y.nesting));
    }
    // The library is filled from the folder after both files are written, since prepareImport()
    // below takes the heads from it.
    Gdtf::Library library;
    ASSERT_TRUE(library.updateFolder(installed));
    const uint32_t turned = addFixture(1, {0, 0}, kTurnedYokeKey);
    const uint32_t plain = addFixture(2, {500, 0}, kPlainYokeKey);
    const uint32_t other = addFixture(3, {1000, 0}, kPlainYokeKey);
    MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
    Mvr::SceneFixture a = mvrFixture(uuidOf(turned), 1, 0, "Turned@Beam.gdtf");
    a.name = "Turned 1";
    // The two plain heads where the show has them, one from the other: they tie the file to the show.
    Mvr::SceneFixture b = mvrFixture(uuidOf(plain), 2, 0, "Plain@Beam.gdtf");
    b.name = "Plain 2";
    // The show has the plain yokes at 500 and 1000 across. The same distances are added to the
    // file positions, so the offset between file and show is the same for both.
    b.position.setX(b.position.x() + 500);
    Mvr::SceneFixture c = mvrFixture(uuidOf(other), 3, 0, "Plain@Beam.gdtf");
    c.name = "Plain 3";
    c.position.setX(c.position.x() + 1000);
    prep.addMvrFixture(a);
    prep.addMvrFixture(b);
    prep.addMvrFixture(c);
    prep.addShowFixtures();
    // Runs after all rows are in, because it completes the type entries those rows created. The
    // loop below checks that each entry got a head offset, without which the notice would have
    // nothing to compare.
    ASSERT_TRUE(MvrImport::prepareImport(prep, library, installed, nullptr));
    for (const auto &[key, entry] : prep.types) {
        ASSERT_TRUE(entry.hasType);
        ASSERT_TRUE(entry.headOffset);
    }
    MvrImport::Importer importer(prep, {});
    importer.collect();
    // The notice is available after collect(). The test stops here: finish() is not called and the
    // show is not changed.
    const QString notice = importer.noticeText();
    EXPECT_EQ(notice.count("earlier versions"), 1) << notice.toStdString();
    EXPECT_TRUE(notice.contains("\"Turned 1\"")) << notice.toStdString();
    EXPECT_FALSE(notice.contains("\"Plain 2\"")) << notice.toStdString();
    EXPECT_FALSE(notice.contains("\"Plain 3\"")) << notice.toStdString();
}

TEST_F(MvrImportTest, ImportIsOneUndoStepThatRestoresTheShow)
{
    const uint32_t keep = addFixture(1, {}, kImportParKey);
    const uint32_t gone = addFixture(2, {100, 0}, kImportParKey);
    // Puts a light control on the kept fixture at universe 1, start 1. The file gives address 513,
    // which is universe 2, start 1, so the import has a patch to change and undo has one to bring
    // back.
    addColourControl(FIXTURE_ARRAY_ID, keep, 1, 1, 8, 1);
    const SmallShow::ShowState before = SmallShow::showState();
    MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
    prep.addMvrFixture(mvrFixture(uuidOf(keep), 1, 513));
    // Address 1030 is past two full universes of 512, which leaves slot 6 of the third. This row
    // adds a fixture with a patch, so one command covers an update, an addition and a removal.
    prep.addMvrFixture(mvrFixture(QUuid::createUuid(), 9, 1030));
    prep.addShowFixtures();
    for (MvrImport::FixtureData &row : prep.rows)
        if (!row.mvrFixture)
            row.removeFromShowfile = true;
    // A mapping mode set by hand, so that finding 4 in the archive afterwards shows that the
    // command stored the preferences it was given.
    MvrPreferences prefs;
    prefs.mappingMode = 4;
    ASSERT_TRUE(runImport(prep, prefs));
    // One entry on the stack, although fixtures, controls and preferences were all written. A
    // second entry would leave part of the import in place after a single undo.
    EXPECT_EQ(stack.count(), 1);
    EXPECT_FALSE(committed<Fixture>(FIXTURE_ARRAY_ID, gone));
    EXPECT_EQ(SmallShow::committedNumber(keep), 1.0);
    const auto stored = committed<MvrPreferences>(SINGLETON_ARRAY_ID, MvrPreferencesId);
    EXPECT_EQ(stored->mappingMode, 4);

    ArchiveCommands::undo();
    EXPECT_EQ(SmallShow::showState(), before) << SmallShow::stateDifference(before, SmallShow::showState());
}

// Grouped fixtures the file gives another type are replaced by ones in the same groups. A
// replacement's patch becomes a control of its own, unless its group has a light control, which
// drives it as it drove the fixture it replaces.
TEST_F(MvrImportTest, SwapKeepsTheGroupAndItsLightControl)
{
    // Added without a type key, so these fixtures are not of the Par type that the file asks for.
    // That mismatch on a matching UUID is what makes their rows swaps. The second member of each
    // group is absent from the file and keeps the group in being.
    const uint32_t plain = addFixture(1);
    const uint32_t plainGroup = addGroup({plain, addFixture(2, {100, 0})});
    const uint32_t patched = addFixture(3, {0, 100});
    const uint32_t patchedGroup = addGroup({patched, addFixture(4, {100, 100})});
    const uint32_t groupControl = addColourControl(GROUP_ARRAY_ID, patchedGroup, 100);
    // Read now, because the fixtures are replaced during the import and their object ids no longer
    // lead to them.
    const QUuid plainUuid = uuidOf(plain), patchedUuid = uuidOf(patched);
    MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
    prep.addMvrFixture(mvrFixture(plainUuid, 1, 513));
    // Address 1025 is universe 3, start 1. It must not show up in the controls afterwards, since
    // this fixture's group has a light control of its own.
    prep.addMvrFixture(mvrFixture(patchedUuid, 3, 1025));
    prep.addShowFixtures();
    ASSERT_TRUE(runImport(prep));

    // Replacements are new objects, so they are found by type and then keyed by UUID, which they
    // carry over from the fixture they replace.
    std::map<QUuid, uint32_t> replacements;
    Archive::ArrayIterator<Fixture> fixtures(Archive::iterate(FIXTURE_ARRAY_ID));
    while (fixtures.next())
        if (fixtures.current()->fixTypeKey == kImportParKey)
            replacements[fixtures.current()->uuid] = uint32_t(fixtures.current()->objectId());
    ASSERT_EQ(replacements.size(), 2u) << "not both were swapped";
    for (const auto &[uuid, group] : {std::make_pair(plainUuid, plainGroup), std::make_pair(patchedUuid, patchedGroup)}) {
        const uint32_t id = replacements.at(uuid);
        // Membership is held on both sides, as groupId in the fixture and as a bit in the group's
        // fixtureIds, and the two must agree.
        EXPECT_EQ(committed<Fixture>(FIXTURE_ARRAY_ID, id)->groupId, group);
        EXPECT_TRUE(committed<Group>(GROUP_ARRAY_ID, group)->fixtureIds.test(id));
    }
    std::map<std::pair<uint32_t, uint32_t>, uint16_t> controls; // target -> start address
    Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID));
    while (it.next())
        controls[{it.current()->controlledArray, it.current()->controlledObject}] = it.current()->startAddress;
    // Exactly two controls may exist. The ungrouped-control case gets a new one at start 1, from
    // address 513. The other group's control is still at 100, and its replacement fixture has
    // none, which would appear here as a third entry.
    const std::map<std::pair<uint32_t, uint32_t>, uint16_t> expected = {
        {{FIXTURE_ARRAY_ID, replacements.at(plainUuid)}, 1}, {{GROUP_ARRAY_ID, patchedGroup}, 100}};
    EXPECT_EQ(controls, expected);
    // The control is still found under its old id, so it was kept and not replaced by an equal
    // one.
    EXPECT_TRUE(committed<ColourControl>(COLOUR_CONTROL_ARRAY_ID, groupControl));
}

TEST_F(MvrImportTest, ModelsGroupRowsAndWriteThrough)
{
    const uint32_t a = addFixture(1, {}, kImportParKey);
    MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
    prep.addMvrFixture(mvrFixture(QUuid::createUuid(), 5));
    prep.addMvrFixture(mvrFixture(QUuid::createUuid(), 6));
    prep.addMvrFixture(mvrFixture(uuidOf(a), 1));
    prep.addMvrFixture(mvrFixture(QUuid::createUuid(), 8, 0, "Unknown"));
    prep.addShowFixtures();

    MvrImport::FixtureTypeModel types(&prep);
    // The tester watches the model while the test uses it and aborts on a broken model rule, such
    // as wrong indexes or missing signals. It must be created before the changes it is to observe.
    QAbstractItemModelTester typeTester(&types, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(types.rowCount(), 2);
    EXPECT_TRUE(types.hasImportSelection());

    MvrImport::FixtureModel rows(&prep);
    QAbstractItemModelTester rowTester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(rows.rowCount(), 2); // the unknown type does not appear
    // The test does not depend on the order of the table rows: it reads the row type in column 0
    // and works out which of the two is the Add row.
    const int add = rows.index(0, 0).data().toInt() == MvrImport::Add ? 0 : 1;
    EXPECT_EQ(rows.index(add, MvrImport::FixtureModel::Quantity).data().toULongLong(), 2u);
    // One table row stands for both new fixtures, so a change to it has to reach prep.rows[0] and
    // prep.rows[1]. The update in prep.rows[2] belongs to another table row and keeps its tick.
    ASSERT_TRUE(rows.setData(rows.index(add, MvrImport::FixtureModel::ImportPatch), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(prep.rows[0].importPatch);
    EXPECT_FALSE(prep.rows[1].importPatch);
    EXPECT_TRUE(prep.rows[2].importPatch);
    // A protocol the model does not offer is refused, and setData() says so by returning false.
    // The accepted value on the next line is written to the underlying rows.
    EXPECT_FALSE(rows.setData(rows.index(add, MvrImport::FixtureModel::Protocol), 4u));
    ASSERT_TRUE(rows.setData(rows.index(add, MvrImport::FixtureModel::Protocol), 2u));
    EXPECT_EQ(prep.rows[0].protocol, 2u);

    // The proxy shows the rows of one kind only and may arrange its columns differently, so
    // columns are found through sourceColumnIndex() and not by the source model's number.
    MvrImport::RowTypeFilterProxyModel updates(MvrImport::Update);
    updates.setSourceModel(&rows);
    QAbstractItemModelTester proxyTester(&updates, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(updates.rowCount(), 1);
    EXPECT_EQ(updates.columnCount(), 11);
    EXPECT_EQ(updates.headerData(updates.sourceColumnIndex(MvrImport::FixtureModel::ImportPosition), Qt::Horizontal),
              "Update Position");

    // Unticking the one importable type leaves nothing to import.
    const int known = types.index(0, 1).data().toString() == "Unknown" ? 1 : 0;
    ASSERT_TRUE(types.setData(types.index(known, MvrImport::FixtureTypeModel::Import), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(types.hasImportSelection());
}

// Show fixtures that differ only in the pixel order of their light control are two Remove
// rows, and the rows read apart.
// An Update row of a fixture with a light control starts from that control: its protocol and
// its segment settings, which the file does not carry; the rows page offers rows that start on
// different protocols apart. A fixture without a light control and a new fixture start on sACN.
TEST_F(MvrImportTest, UpdateRowsStartFromTheFixturesLightControl)
{
    struct Case
    {
        const char *what;
        std::optional<int32_t> protocol; // of the show fixture's light control
        uint16_t universe;
        uint32_t address; // in the file
        uint32_t start;   // the row's protocol
        int patchUniverse;
        int patchStart;
    };
    // The start address and universe follow from the file address and the protocol. Art-Net with
    // 522 gives universe 2, start 10. DMX with 100 gives universe 0, start 100. sACN with 1025
    // gives universe 3, start 1. Without a light control, 20 is read as protocol 8 and gives
    // universe 1, start 20.
    const Case cases[] = {
        {"Art-Net", 2, 2, 512 + 10, 2, 2, 10},
        {"DMX", 1, 0, 100, 1, 0, 100},
        {"sACN", 8, 3, 2 * 512 + 1, 8, 3, 1},
        {"no light control", std::nullopt, 0, 20, 8, 1, 20},
    };
    MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        const uint32_t fixture = addFixture(i + 1, {}, kImportParKey);
        if (c.protocol) {
            // Brings the file's address down to the slot within its universe, counted from 1: for
            // 522, (522 - 1) % 512 + 1 is 10. The control thus already stands where the file puts
            // the fixture.
            const uint32_t control =
                addColourControl(FIXTURE_ARRAY_ID, fixture, uint16_t((c.address - 1) % 512 + 1), 1, *c.protocol, c.universe);
            Archive::ChangeContext context;
            auto held = Archive::objectCast<ColourControl>(Archive::modifyObject(COLOUR_CONTROL_ARRAY_ID, control));
            // Both settings are chosen to differ from what a fixture without a light control
            // starts with, which is rule 1 and value 0. Otherwise the checks below could not tell
            // inherited values from the starting ones.
            held->segmentRule = 0;
            held->segmentValue = 3;
            context.commit();
        }
        prep.addMvrFixture(mvrFixture(uuidOf(fixture), i + 1, c.address));
    }
    // Becomes prep.rows[4], after the four updates. Being new, it has no control to start from.
    prep.addMvrFixture(mvrFixture(QUuid::createUuid(), 9, 30));
    prep.addShowFixtures();
    const MvrImport::TypeEntry &entry = prep.types.begin()->second;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        const MvrImport::FixtureData &row = prep.rows[i];
        ASSERT_EQ(prep.kindOf(row), MvrImport::Update) << c.what;
        EXPECT_EQ(row.protocol, c.start) << c.what;
        const auto patch = MvrImport::buildPatch(entry, row);
        ASSERT_TRUE(patch) << c.what;
        EXPECT_EQ(patch->inputProtocol, int32_t(c.start)) << c.what;
        EXPECT_EQ(patch->universe, c.patchUniverse) << c.what;
        EXPECT_EQ(patch->startAddress, c.patchStart) << c.what;
        // The rule is expected to be 0 where a control was set up above and 1 where there was
        // none, which is what the negated optional yields as a number.
        EXPECT_EQ(patch->pixelMapMode, !c.protocol) << c.what << ": the segment rule";
        EXPECT_EQ(patch->pixelMapValue, c.protocol ? 3 : 0) << c.what << ": the segment value";
    }
    ASSERT_EQ(prep.kindOf(prep.rows[4]), MvrImport::Add);
    EXPECT_EQ(prep.rows[4].protocol, 8u);

    MvrImport::FixtureModel rows(&prep);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    MvrImport::RowTypeFilterProxyModel updates(MvrImport::Update);
    updates.setSourceModel(&rows);
    const int protocolColumn = updates.sourceColumnIndex(MvrImport::FixtureModel::Protocol);
    // A multiset keeps both entries of protocol 8. The fixture with an sACN control and the one
    // without any control are separate table rows, although they start on the same protocol.
    std::multiset<uint32_t> offered;
    for (int r = 0; r < updates.rowCount(); ++r)
        offered.insert(updates.index(r, protocolColumn).data(Qt::EditRole).toUInt());
    EXPECT_EQ(offered, (std::multiset<uint32_t>{1, 2, 8, 8}));
    // A choice on one of them reaches its rows only.
    for (int r = 0; r < updates.rowCount(); ++r) {
        // Finds the Art-Net row by its protocol, as the order of the table is not fixed, and moves
        // it to protocol 1. Afterwards prep.rows[0] must have changed and the sACN fixture in
        // prep.rows[2] must not.
        if (updates.index(r, protocolColumn).data(Qt::EditRole).toUInt() == 2u) {
            ASSERT_TRUE(updates.setData(updates.index(r, protocolColumn), 1u, Qt::EditRole));
        }
    }
    EXPECT_EQ(prep.rows[0].protocol, 1u);
    EXPECT_EQ(prep.rows[2].protocol, 8u);
}

// Rows of one table that hold one show type read apart: Add rows of two MVR types the operator
// mapped onto one type and mode, Update rows of fixtures with and without a light control (both
// start on sACN).
TEST_F(MvrImportTest, RowsOfOneShowTypeReadApart)
{
    const uint32_t controlled = addFixture(1, {}, kImportParKey);
    addColourControl(FIXTURE_ARRAY_ID, controlled, 1, 1, 8, 1);
    const uint32_t bare = addFixture(2, {}, kImportParKey);
    MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
    prep.addMvrFixture(mvrFixture(uuidOf(controlled), 1));
    prep.addMvrFixture(mvrFixture(uuidOf(bare), 2));
    prep.addMvrFixture(mvrFixture(QUuid::createUuid(), 5));
    prep.addMvrFixture(mvrFixture(QUuid::createUuid(), 6, 0, "Other Par.gdtf"));
    // The entry exists because the fixture was added just before; at() would throw otherwise.
    // Setting type, mode and the three flags by hand does what a choice of the operator would, and
    // makes both file types end on one show type.
    MvrImport::TypeEntry &other = prep.types.at({"Other Par.gdtf", "Default"});
    const MvrImport::TypeEntry &par = prep.types.at({"LED PAR 64 RGBW.gdtf", "Default"});
    other.type = par.type;
    other.hasType = other.hasMode = other.import = true;
    other.mode = par.mode;
    prep.addShowFixtures();
    // Built only after the mapping is complete and the show fixtures are in, so that the grouping
    // sees the final types.
    MvrImport::FixtureModel rows(&prep);
    for (const int kind : {MvrImport::Add, MvrImport::Update}) {
        SCOPED_TRACE(kind == MvrImport::Add ? "Add" : "Update");
        MvrImport::RowTypeFilterProxyModel table(kind);
        table.setSourceModel(&rows);
        ASSERT_EQ(table.rowCount(), 2);
        // Collects the texts of each row from column 1 on. Two rows that read the same would fall
        // together in the set and leave one entry, so a size of 2 proves that the operator can
        // tell them apart.
        std::set<QStringList> shown;
        for (int r = 0; r < table.rowCount(); ++r) {
            QStringList cells;
            for (int c = 1; c < table.columnCount(); ++c)
                cells << table.index(r, c).data().toString();
            shown.insert(cells);
        }
        EXPECT_EQ(shown.size(), 2u) << qPrintable(shown.begin()->join(" | "));
    }
}

// A Swap row names the type and mode its fixtures become beside the type the show holds.
TEST_F(MvrImportTest, ASwapRowShowsTheTypeItsFixturesBecome)
{
    // A copy of the Par under another key and spec. The show fixture is a Wash while the file asks
    // for the Par spec with the same UUID, so its row becomes a Swap.
    FixtureTemplate wash = *FixtureLibrary::instance().findTemplate(kImportParKey);
    wash.typeKey = kPlainYokeKey;
    wash.name = "Wash";
    wash.dmxModes.gdtfSpec = "Wash";
    FixtureLibrary::instance().addShowTemplate(wash, 280);
    const uint32_t shown = addFixture(1, {}, kPlainYokeKey);
    MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
    prep.addMvrFixture(mvrFixture(uuidOf(shown), 1));
    prep.addShowFixtures();
    MvrImport::FixtureModel rows(&prep);
    MvrImport::RowTypeFilterProxyModel swaps(MvrImport::Swap);
    swaps.setSourceModel(&rows);
    ASSERT_EQ(swaps.rowCount(), 1);
    // A negative index means that the table has no such column, so it is ruled out before the
    // index is used for the lookups below.
    const int becomes = swaps.sourceColumnIndex(MvrImport::FixtureModel::SwapType);
    ASSERT_GE(becomes, 0) << "the Swap table has no column of the type its fixtures become";
    EXPECT_EQ(swaps.headerData(becomes, Qt::Horizontal).toString(), "Fixture Type after Swap");
    // The new type is shown with its mode, while the fixture type column still names what the show
    // holds now.
    EXPECT_EQ(swaps.index(0, becomes).data().toString(), "Par - T6 - RGB");
    EXPECT_EQ(swaps.index(0, swaps.sourceColumnIndex(MvrImport::FixtureModel::FixtureType)).data().toString(), "Wash");
}

TEST_F(MvrImportTest, RemoveRowsThatDifferOnlyByPixelFlipReadApart)
{
    // The two fixtures have the same type and the same control address. Apart from their numbers,
    // only pixelFlip differs, so it is the one thing that can split them into two rows.
    for (const bool flip : {false, true}) {
        const uint32_t fixture = addFixture(flip ? 2 : 1, {}, kImportParKey);
        const uint32_t control = addColourControl(FIXTURE_ARRAY_ID, fixture, 1, 1);
        Archive::ChangeContext context;
        Archive::objectCast<ColourControl>(Archive::modifyObject(COLOUR_CONTROL_ARRAY_ID, control))->pixelFlip = flip;
        context.commit();
    }
    MvrImport::ImportPreparation prep(FixtureLibrary::instance(), resolver.get());
    // No file fixture is added, so both show fixtures are unmatched and are listed as Remove.
    prep.addShowFixtures();
    MvrImport::FixtureModel rows(&prep);
    ASSERT_EQ(rows.rowCount(), 2);
    // The type and mode texts are compared as a pair: it is enough if one of them shows the flip.
    // Equal pairs would leave a single entry in the set.
    std::set<std::pair<QString, QString>> texts;
    for (int r = 0; r < rows.rowCount(); ++r) {
        EXPECT_EQ(rows.index(r, MvrImport::FixtureModel::RowType).data().toInt(), MvrImport::Remove);
        texts.insert({rows.index(r, MvrImport::FixtureModel::FixtureType).data().toString(),
                      rows.index(r, MvrImport::FixtureModel::DmxMode).data().toString()});
    }
    EXPECT_EQ(texts.size(), 2u);
}

} // namespace
