/*
 * Builds the show that the remote-control tests work on: the singletons during set-up, then
 * fixtures, groups and controls on request. Each helper commits before it returns, so the next
 * call and the page under test see a finished state. Fixtures must exist before a group is made of
 * them, because the group's id is written back into its members. Set-up lends the test's undo
 * stack to the archive commands, and tear-down withdraws it. Two free helpers read a table cell as
 * text and pack one edit as a batch.
 */
#include "remote_control_show.h"

#include "remote_control/patched_universes.h"
#include "remote_control/remote_control_cells.h"

#include "archive_commands/archive_commands.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include "spreadsheet/extractor.h"
#include "spreadsheet/extractor_registry.h"

#include <QUuid>

#include <cmath>
#include <vector>

using namespace ShowObjects;

namespace RemoteControlTest {

namespace {

// Adds an object under an id or replaces the one there, as two commits in a row. The object comes
// by value and is moved into a heap object that the archive receives, so the caller's own stays as
// it was.
template <typename T>
void put(uint32_t array, uint32_t id, T object)
{
    // A slot is free for a new object only once its removal is committed.
    if (const Archive::ObjectPtr old = Archive::getObject(array, id)) {
        Archive::ChangeContext removal;
        Archive::removeObject(array, Archive::getContextObject(array, id));
        removal.commit();
    }
    Archive::ChangeContext context;
    Archive::addObject(array, id, Archive::ObjectPtr(std::make_unique<T>(std::move(object))));
    context.commit();
}

}  // namespace

void RemoteControlShow::SetUp()
{
    // The base class goes first, since the steps below already commit objects to the show.
    ShowDatabaseTest::SetUp();
    RemoteControl::registerRemoteControlExtractors();
    // Each test's show is a new one; its control array may carry the last one's stamps.
    RemoteControl::resetPatchedUniverses();
    ArchiveCommands::setUndoStack(&stack);
    put(SINGLETON_ARRAY_ID, ProjectPropertiesId, ProjectProperties());
    put(SINGLETON_ARRAY_ID, GlobalControlId, GlobalControl());
    {
        Archive::ChangeContext context;
        // A directory that already exists is kept here; addFixtures later replaces it with one
        // that lists its own fixtures.
        if (!Archive::getContextObject(SINGLETON_ARRAY_ID, FixtureDirectoryId))
            Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId,
                               Archive::ObjectPtr(std::make_unique<FixtureDirectory>()));
        context.commit();
    }
}

void RemoteControlShow::TearDown()
{
    // The stack is a member of the test object and was lent by address, so the pointer must be
    // withdrawn before the object is destroyed.
    ArchiveCommands::setUndoStack(nullptr);
    ShowDatabaseTest::TearDown();
}

void RemoteControlShow::addFixtures(uint32_t count, std::initializer_list<double> numbers)
{
    const std::vector<double> given(numbers);
    // The template is dereferenced for each fixture, so the library must hold this key before the
    // call.
    const FixtureTemplate* t = FixtureLibrary::instance().findTemplate(ShowObjectsTest::kOneLayerKey);
    // The old directory goes in a commit of its own, as in put, because the new one takes the same
    // id.
    if (Archive::getObject(SINGLETON_ARRAY_ID, FixtureDirectoryId)) {
        Archive::ChangeContext removal;
        Archive::removeObject(SINGLETON_ARRAY_ID, Archive::getContextObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
        removal.commit();
    }
    Archive::ChangeContext context;
    auto directory = std::make_unique<FixtureDirectory>();
    for (uint32_t id = 0; id < count; ++id) {
        auto fixture = std::make_unique<Fixture>(*t, QVector<QSize>{QSize(16, 8)}, QUuid::createUuid());
        fixture->name = QStringLiteral("F%1").arg(id);
        Archive::addObject(FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(fixture)));
        // Ids past the end of the list fall back to id + 1: with a count of 3 and the numbers {30,
        // 10}, the ids 0, 1 and 2 get 30, 10 and 3.
        const double number = id < given.size() ? given[id] : double(id + 1);
        // NAN leaves the fixture out of both maps, so it exists without a number.
        if (!std::isnan(number)) {
            // The maps mirror each other, number to id and id to number. Numbers must differ: a
            // repeated one would keep only the last id in map, while reverseMap would list both.
            directory->map[number] = int32_t(id);
            directory->reverseMap[int32_t(id)] = number;
        }
    }
    // Fixtures and directory share one commit, so no fixture is ever stored without its number.
    Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, Archive::ObjectPtr(std::move(directory)));
    context.commit();
}

void RemoteControlShow::addGroup(uint32_t id, const QString& name, std::initializer_list<uint32_t> members)
{
    Group group;
    group.name = name;
    for (uint32_t m : members)
        group.addFixture(m);
    put(GROUP_ARRAY_ID, id, group);
    // Membership is kept on both sides: the group lists its fixtures, and each fixture holds the
    // group's id. put has already committed the group, so the fixtures need a context of their
    // own.
    Archive::ChangeContext context;
    for (uint32_t m : members) {
        auto fixture = Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, m));
        fixture->groupId = id;
    }
    context.commit();
}

void RemoteControlShow::addColourControl(uint32_t id, const ColourControl& control)
{
    put(COLOUR_CONTROL_ARRAY_ID, id, control);
}

void RemoteControlShow::addMotionControl(uint32_t id, const MotionControl& control)
{
    put(MOTION_CONTROL_ARRAY_ID, id, control);
}

void RemoteControlShow::setGlobalControl(uint16_t startAddress)
{
    GlobalControl global;
    global.startAddress = startAddress;
    put(SINGLETON_ARRAY_ID, GlobalControlId, global);
}

void RemoteControlShow::setProjectInputs(const Control::Universe& global, const Control::Universe& motion)
{
    // The properties are replaced as a whole, so fields other than these two inputs return to
    // their defaults.
    ProjectProperties project;
    project.globalControl = global;
    project.motionControl = motion;
    put(SINGLETON_ARRAY_ID, ProjectPropertiesId, project);
}

ColourControl RemoteControlShow::fixtureControl(uint32_t fixture, uint8_t kind, uint32_t protocol, uint16_t universe,
                                                uint16_t address, bool flip)
{
    // The control is patched to the fixture itself, not to a group. Tests that need other values
    // than 0, 1, 1 call the constructor directly.
    return ColourControl(int32_t(protocol), universe, address, FIXTURE_ARRAY_ID, fixture, kind, 0, 1, 1, flip);
}

QString cellText(const DataSet& set, uint32_t row, FieldKey key)
{
    Variant cell;
    // A failed read and an empty cell share one marker, which keeps both apart from a cell that
    // paints an empty text.
    if (!set.getData(row, key, cell) || cell.isEmpty())
        return QStringLiteral("<none>");
    return ExtractorRegistry::find(cell).text(cell, false);
}

EditBatch oneEdit(uint32_t row, FieldKey key, VarData* value)
{
    RowEdit edit;
    edit.row = row;
    // The Variant wraps the raw pointer, so value has to be a fresh heap object that the caller
    // does not delete.
    edit.cells.append(CellEdit{key, Variant(value)});
    return EditBatch{edit};
}

}  // namespace RemoteControlTest
