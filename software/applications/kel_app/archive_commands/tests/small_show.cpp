/*
 * Builds a minimal show in the archive before each test and takes it down afterwards, with helpers
 * that add objects and read back what was committed. SetUp registers the types, prepares a
 * database, puts two panel templates in the library, and commits the singletons and three presets
 * before making the test's undo stack current. The add helpers write straight to the archive, each
 * in its own change context, so what they add is not a step on that stack. They keep linked
 * records in step by hand: directory, template cache, group list, preset placements and pixel
 * tally. showState and stateDifference compare whole shows as bytes.
 */
#include "small_show.h"

#include "archive_commands/archive_commands.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include "main/fixture_geometry.h"
#include "main/show_values.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/binary_stream.h"
#include "pylon_core/archive/show_array_table.h"

#include <QBuffer>
#include <limits>
#include <sstream>

using namespace ShowObjects;

namespace SmallShow {

const FixtureTypeKey kPanelKey{0x5A4C, 1, 1, 0};
const FixtureTypeKey kWidePanelKey{0x5A4C, 1, 2, 0};

namespace {

// One rectangular layer of w by h pixels. The short name is the first four characters, so "Test
// Panel" gives "Test" and "Wide Panel" gives "Wide".
FixtureTemplate panel(const FixtureTypeKey& key, const QString& name, int w, int h)
{
    FixtureTemplate t;
    t.typeKey = key;
    t.name = name;
    t.shortName = name.left(4);
    FixtureTemplate::Layer layer;
    layer.horizontalPixels = uint16_t(w);
    layer.verticalPixels = uint16_t(h);
    layer.horizontalPixelPitch = 10;
    layer.verticalPixelPitch = 10;
    layer.shape = FixtureTemplate::Shape_RECTANGLE;
    t.layers.push_back(layer);
    return t;
}

template <typename T>
void addSingleton(int32_t id, std::unique_ptr<T> object)
{
    Archive::addObject(SINGLETON_ARRAY_ID, id, Archive::ObjectPtr(std::move(object)));
}

// Callers hold an open ChangeContext and commit it after the edit; the result is the object to
// change, not the committed one.
template <typename T>
Archive::TypedObjectPtr<T> modify(uint32_t arrayId, uint32_t id)
{
    return Archive::objectCast<T>(Archive::modifyObject(arrayId, id));
}

}  // namespace

Archive::ObjectPtr committedObject(uint32_t arrayId, uint32_t objectId) { return Archive::getObject(arrayId, objectId); }

// Each bit must be below size, since the set is created with that length and is not grown here.
Pylon::bitvector ids(uint64_t size, std::initializer_list<uint32_t> bits)
{
    Pylon::bitvector set(size);
    for (const uint32_t bit : bits)
        set.set(bit);
    return set;
}

// The type must already be in the library, because the template found is dereferenced unchecked.
// Every layer gets the same offset, which for the one-layer panels means layer 0.
FixtureCreateInfo createInfo(double number, const QPointF& offset, const FixtureTypeKey& type)
{
    FixtureCreateInfo info = FixtureCreateInfo::fromTemplate(*FixtureLibrary::instance().findTemplate(type));
    info.fixtureNumber = number;
    for (LayerCreateRecord& layer : info.layers)
        layer.offset = offset;
    return info;
}

// A bounding rectangle, so for a rotated fixture it is larger than the fixture's own outline.
QRectF planRect(uint32_t fixtureId, uint32_t presetId)
{
    return fixtureIdPolygon(fixtureId, presetId, true, true, false).boundingRect();
}

// Looks in the reverse map, from id to number. Infinity stands for absence because it cannot be
// mistaken for a number a test gives a fixture, as 0 could.
double committedNumber(uint32_t fixtureId)
{
    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
    const auto found = directory->reverseMap.find(int32_t(fixtureId));
    return found == directory->reverseMap.end() ? std::numeric_limits<double>::infinity() : found->second;
}

// Walks the array ids from 0 up to and including ONLINE_FIXTURE_ARRAY_ID and skips ids that have
// no array. Bytes are stored rather than objects, so a state stays comparable after the database
// changes.
ShowState showState()
{
    ShowState state;
    for (uint32_t arrayId = 0; arrayId <= ONLINE_FIXTURE_ARRAY_ID; ++arrayId) {
        if (!Archive::getArray(arrayId))
            continue;
        auto it = Archive::iterate(arrayId);
        while (it.next()) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            Archive::BinaryOutStream out(CURRENT_SHOW_VERSION);
            out.setDevice(&buffer);
            it.current()->write(out);
            state[{arrayId, uint32_t(it.current()->objectId())}] = buffer.data();
        }
    }
    return state;
}

// The first pass finds objects missing from b or changed, the second only those new in b. If a
// holds 1/0 and 1/1 and b holds 1/1 with other bytes and 1/2, the text is " only before: 1/0
// differs: 1/1 only after: 1/2".
std::string stateDifference(const ShowState& a, const ShowState& b)
{
    std::ostringstream text;
    for (const auto& entry : a) {
        const auto other = b.find(entry.first);
        if (other == b.end())
            text << " only before: " << entry.first.first << "/" << entry.first.second;
        else if (other->second != entry.second)
            text << " differs: " << entry.first.first << "/" << entry.first.second;
    }
    for (const auto& entry : b) {
        if (!a.count(entry.first))
            text << " only after: " << entry.first.first << "/" << entry.first.second;
    }
    return text.str();
}

void SmallShowTest::SetUp()
{
    registerShowTypes();
    if (useProgramDatabase) {
        Archive::clearDatabase();
    } else {
        Archive::resetDatabasesForTest();
        Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    }
    // Both templates must be in the library before a test adds fixtures: addFixture and createInfo
    // look them up and use the result unchecked.
    FixtureLibrary::instance().addShowTemplate(panel(kPanelKey, "Test Panel", 16, 8), CURRENT_SHOW_VERSION);
    FixtureLibrary::instance().addShowTemplate(panel(kWidePanelKey, "Wide Panel", 124, 75), CURRENT_SHOW_VERSION);
    ShowValues::reset();
    totalPixelCount() = 0;
    {
        // One context for all the basic objects, committed together. The add helpers rely on them,
        // since they modify the directory, the template cache, the group list and presets 0 and 1.
        Archive::ChangeContext context;
        addSingleton(FixtureDirectoryId, std::make_unique<FixtureDirectory>());
        addSingleton(ProjectPropertiesId, std::make_unique<ProjectProperties>());
        addSingleton(GroupListId, std::make_unique<GroupList>());
        addSingleton(FixtureTemplateCacheId, std::make_unique<FixtureTemplateCache>());
        addSingleton(ActivePresetInfoId, std::make_unique<ActivePresetInfo>());
        addSingleton(GlobalControlId, std::make_unique<GlobalControl>());
        addSingleton(MvrPreferencesId, std::make_unique<MvrPreferences>());
        for (uint32_t id = 0; id < 3; ++id) {
            auto preset = std::make_unique<CapturePreset>();
            if (id < 2)
                preset->setSetupProperties(SetupCaptureProperties());
            Archive::addObject(CAPTURE_PRESET_ARRAY_ID, id, Archive::ObjectPtr(std::move(preset)));
        }
        context.commit();
    }
    // Remembered before the test's stack replaces it, so that TearDown can hand it back.
    m_stackBefore = ArchiveCommands::undoStack();
    ArchiveCommands::setUndoStack(&stack);
    prompts = std::make_unique<KelTest::ScriptedPrompts>();
}

void SmallShowTest::TearDown()
{
    // Checked before the prompts are destroyed; an answer left over means that a command did not
    // ask what the test expected.
    EXPECT_TRUE(prompts->allAnswered()) << "a scripted answer was never asked for";
    prompts.reset();
    // The test's stack stops being current before it is emptied, and it is emptied while the
    // database its commands worked on still has its objects.
    ArchiveCommands::setUndoStack(m_stackBefore);
    stack.clear();
    if (useProgramDatabase)
        Archive::clearDatabase();
    else
        Archive::resetDatabasesForTest();
    FixtureLibrary::instance().removeShowTemplates();
    ShowValues::reset();
}

// The fixture goes in with everything that refers to it, in one commit. Numbers should be unique
// within a test: giving 5 to a second fixture would point map[5] at the new id while reverseMap
// still gave 5 for both.
uint32_t SmallShowTest::addFixture(double number, const QPointF& offset, const FixtureTypeKey& type, bool locked)
{
    const FixtureTemplate* t = FixtureLibrary::instance().findTemplate(type);
    Archive::ChangeContext context;
    auto fixture = std::make_unique<Fixture>(*t, QVector<QSize>(), QUuid::createUuid());
    fixture->locked = locked;
    // With -1 the archive picks the id, so the records below can be written only after this call.
    const uint32_t id = Archive::addObject(FIXTURE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(fixture)));
    const auto directory = modify<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
    directory->map[number] = int32_t(id);
    directory->reverseMap[int32_t(id)] = number;
    modify<FixtureTemplateCache>(SINGLETON_ARRAY_ID, FixtureTemplateCacheId)->add(*t);
    LayerTransformations placement = makeLayerTransformations(1);
    placement.setOffset(offset, 0);
    // Presets 0 and 1 only, the two that SetUp gave a set-up part.
    for (uint32_t preset = 0; preset < 2; ++preset)
        modify<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, preset)->setFixtureTransformation(id, placement);
    context.commit();
    // Kept by hand because the fixture does not pass through a command: a test panel adds 16 x 8 =
    // 128, a wide one 124 x 75 = 9300. The cast makes the product 64-bit, as two large 16-bit
    // values could overflow int.
    totalPixelCount() += uint64_t(t->layers[0].horizontalPixels) * t->layers[0].verticalPixels;
    return id;
}

// Membership is stored twice, as a bit in the group and as groupId in the fixture, and both are
// set here. Members should be in no other group, as the former group's set is not touched.
uint32_t SmallShowTest::addGroup(std::initializer_list<uint32_t> members, const QString& name, bool locked)
{
    Archive::ChangeContext context;
    // Sized for the largest number of fixture objects, not for the members given, so that a
    // fixture's id is its bit.
    auto group = std::make_unique<Group>(ids(MAX_N_FIXTURE_OBJECTS, members));
    group->name = name;
    group->locked = locked;
    const uint32_t id = Archive::addObject(GROUP_ARRAY_ID, -1, Archive::ObjectPtr(std::move(group)));
    modify<GroupList>(SINGLETON_ARRAY_ID, GroupListId)->list.append(id);
    for (const uint32_t member : members)
        modify<Fixture>(FIXTURE_ARRAY_ID, member)->groupId = id;
    for (uint32_t preset = 0; preset < 2; ++preset)
        modify<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, preset)->setGroupTransformation(id, GroupTransformation{});
    context.commit();
    return id;
}

// The target is an array and an object id, stored as given without a check that such an object
// exists, so the target is best added first.
uint32_t SmallShowTest::addColourControl(uint32_t targetArray, uint32_t target, uint16_t start, uint8_t mode,
                                         int32_t protocol, uint16_t universe)
{
    Archive::ChangeContext context;
    auto control = std::make_unique<ColourControl>(protocol, universe, start, targetArray, target, mode, 0, 0, 0, false);
    const uint32_t id = Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1, Archive::ObjectPtr(std::move(control)));
    context.commit();
    return id;
}

uint32_t SmallShowTest::addMotionControl(uint32_t targetArray, uint32_t target, int32_t protocol, uint16_t start)
{
    Archive::ChangeContext context;
    auto control = std::make_unique<MotionControl>(protocol, start, targetArray, target);
    // Only axis 0 is filled in; the others stay as the constructor leaves them.
    control->dmxAxes[0] = {10, 20, -3, 3};
    const uint32_t id = Archive::addObject(MOTION_CONTROL_ARRAY_ID, -1, Archive::ObjectPtr(std::move(control)));
    context.commit();
    return id;
}

}  // namespace SmallShow
