/*
 * Builds undo steps that add fixtures, optionally with a group around them, or that delete
 * fixtures. A creating step first checks its records; its first redo then adds the fixtures and
 * keeps their ids, numbers and finished placements. Undo takes out the group and the fixtures but
 * holds on to the removed objects, and a later redo puts those back under the same ids and
 * numbers. The layout wizard's step starts with its fixtures already made, so it joins this cycle
 * at the first undo. Deletion hands its work to one helper object that prepares, removes and
 * restores.
 */
#include "archive_commands/fixture_creation_commands.h"
#include "archive_commands/operations/writable_show_objects.h"
#include "archive_commands/operations/restorable_handle.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/operations/fixture_operations.h"
#include "archive_commands/selection_services.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"


using ShowObjects::Fixture;
using ShowObjects::FixtureCreateInfo;

namespace {

// Ids serve directly as bit positions, so order and repeats are lost: 5, 2, 5 gives bits 2 and 5.
// Each id has to lie below MAX_N_FIXTURE_OBJECTS.
Pylon::bitvector fixtureSet(const QList<uint32_t>& ids)
{
    Pylon::bitvector set(ShowObjects::MAX_N_FIXTURE_OBJECTS);
    for (const uint32_t id : ids)
        set.set(id);
    return set;
}

GroupCreateInfo groupOf(const QList<uint32_t>& ids)
{
    GroupCreateInfo info;
    info.fixtureIds = fixtureSet(ids);
    return info;
}

// Takes off at most what the total holds, so it ends at 0 instead of wrapping: with 200 pixels
// left and a count of 300, 200 are subtracted.
void subtractPixels(uint64_t count)
{
    ShowObjects::totalPixelCount() -= std::min<uint64_t>(count, ShowObjects::totalPixelCount());
}

}  // namespace

uint64_t createdPixelCount(const QVector<FixtureCreateInfo>& records)
{
    uint64_t sum = 0;
    const FixtureLibrary& library = FixtureLibrary::instance();
    for (const FixtureCreateInfo& record : records) {
        const FixtureTemplate* type = library.findTemplate(record.typeKey);
        if (!type || type->layers.isEmpty())
            continue;
        // The shape of layer 0 alone marks a fixture as flexible; its pixels come from the
        // record's flexible part and the record's layers are not added.
        if (type->layerShape(0) == FixtureTemplate::Shape_FLEXIBLE) {
            sum += record.flexible.isCustom ? uint64_t(record.flexible.customPixels.size())
                                            : uint64_t(std::max(0, record.flexible.pixelCount));
            continue;
        }
        for (int i = 0; i < record.layers.size(); ++i) {
            // A grid of 10 by 4 adds 40. The clamps matter for a default QSize, which is -1 by -1
            // and would otherwise multiply to one pixel.
            const QSize size = record.layers[i].size;
            if (type->layerShape(i) == FixtureTemplate::Shape_FREE_PIXEL)
                sum += uint64_t(type->layerPixelSet(i).pixels.size());
            else
                sum += uint64_t(std::max(0, size.width())) * uint64_t(std::max(0, size.height()));
        }
    }
    return sum;
}

CreateFixturesCommand::CreateFixturesCommand(QVector<FixtureCreateInfo> records, bool createGroup)
    : ArchiveCommand(QObject::tr("Create Fixtures")), m_records(std::move(records)), m_createGroup(createGroup)
{
}

bool CreateFixturesCommand::validate()
{
    const FixtureOperations::AddCheck check = FixtureOperations::checkAddFixtures(m_records);
    if (!check.ok) {
        return refuse(QObject::tr("Add Fixture Error"), check.message);
    }
    // redo adds and undo subtracts this figure, so validation has to come before the first run.
    m_pixelCount = check.pixelCount;
    if (m_createGroup && Archive::objectCount(ShowObjects::GROUP_ARRAY_ID) + 1 > ShowObjects::MAX_N_GROUPS) {
        return refuse(QObject::tr("Create Group Error"), QObject::tr("Group limit reached."));
    }
    return true;
}

// The fixtures come back as they were made: the library must still hold their types as they were.
QString CreateFixturesCommand::redoRefusal() const
{
    return FixtureOperations::readdRefusal(m_records.mid(0, m_createdIds.size()), FixtureLibrary::instance().templates());
}

void CreateFixturesCommand::redo()
{
    const FixtureOperations::FixTemplates& templates = FixtureLibrary::instance().templates();
    const auto directory = WritableShowObjects::fixtureDirectory();
    const auto cache = WritableShowObjects::templateCache();
    // Undo leaves the ids in place, so a filled list means the fixtures existed before and are put
    // back rather than created.
    if (!m_createdIds.isEmpty()) {
        const int count = std::min(m_records.size(), m_createdIds.size());
        for (int i = 0; i < count; ++i) {
            const uint32_t id = m_createdIds[i];
            const auto saved = m_savedFixtures.find(id);
            FixtureOperations::readdFixture(id, m_records[i], saved == m_savedFixtures.end() ? Archive::ObjectPtr() : restorableHandle(ShowObjects::FIXTURE_ARRAY_ID, saved->second),
                                            m_createdNumbers[i], templates, *directory, *cache);
        }
        m_savedFixtures.clear();
        if (m_createGroup && m_savedGroup) {
            recreateGroup(groupOf(m_createdIds), m_savedGroup);
            m_savedGroup = Archive::ObjectPtr();
            m_savedGroupPlacements.apply();
        }
        m_savedPlacements.apply();
    } else {
        // Ids and numbers are appended in record order, which lets the other branch and undo match
        // the three lists by index.
        for (const FixtureCreateInfo& record : m_records) {
            const FixtureOperations::CreatedFixture created = FixtureOperations::addFixture(record, templates, *directory, *cache);
            m_createdIds.append(created.fixtureId);
            m_createdNumbers.append(created.number);
        }
        if (m_createGroup) {
            const GroupCreateInfo info = groupOf(m_createdIds);
            m_groupId = createGroup(info);
            storeGroupTransformations(info, m_groupId);
            // Membership is held at both ends: the group lists the fixtures, and each fixture
            // names the group.
            for (const uint32_t id : m_createdIds)
                Archive::objectCast<Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, id))->groupId = uint32_t(m_groupId);
            FixtureOperations::convertGroupTransformations(info.fixtureIds, uint32_t(m_groupId), false);
        }
        // Captured after the group steps, so the snapshot includes what they did to the
        // placements.
        keepPlacements();
    }
    ShowObjects::totalPixelCount() += m_pixelCount;
}

void CreateFixturesCommand::keepPlacements()
{
    m_savedPlacements = FixturePlacements::capture(fixtureSet(m_createdIds));
    if (m_createGroup && m_groupId >= 0)
        m_savedGroupPlacements = GroupPlacements::capture(uint32_t(m_groupId));
}

void CreateFixturesCommand::undo()
{
    const Pylon::bitvector created = fixtureSet(m_createdIds);
    if (m_createGroup && m_groupId >= 0) {
        // Fetched before the removal, because redo rebuilds the group from this object.
        m_savedGroup = Archive::getObject(ShowObjects::GROUP_ARRAY_ID, m_groupId);
        if (m_savedGroup)
            removeCreatedGroup(m_savedGroup);
    }
    const auto directory = WritableShowObjects::fixtureDirectory();
    const auto cache = WritableShowObjects::templateCache();
    const int count = std::min(m_records.size(), m_createdIds.size());
    for (int i = 0; i < count; ++i) {
        const uint32_t id = m_createdIds[i];
        m_savedFixtures[id] = FixtureOperations::removeCreatedFixture(id, m_records[i], m_createdNumbers[i], *directory, *cache);
    }
    subtractPixels(m_pixelCount);
    SelectionServices::current().deselectFixtures(created);
}

LayoutWizardCommand::LayoutWizardCommand(int groupId, QVector<FixtureCreateInfo> records, QList<uint32_t> createdFixtureIds)
    : CreateFixturesCommand(std::move(records), groupId != -1)
{
    setText(QStringLiteral("Layout Wizard"));
    // Ids present from the start send the base redo straight to its put-back branch.
    m_createdIds = std::move(createdFixtureIds);
    m_groupId = groupId;
    // The numbers the wizard's fixtures got, which a record asking for the next free
    // number does not tell.
    const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                             ShowObjects::FixtureDirectoryId);
    for (const uint32_t id : m_createdIds)
        m_createdNumbers.append(directory ? FixtureDirectoryOps::numberOf(*directory, id) : FixtureOperations::MAX_DECIMAL);
    // This step's validate() checks nothing and sets no count, so it is worked out here, from
    // m_records since the parameter was moved away.
    m_pixelCount = createdPixelCount(m_records);
}

void LayoutWizardCommand::redo()
{
    // The wizard has already built everything, so the first run only records placements and leaves
    // the pixel total alone.
    if (ArchiveCommands::isFirstExecution()) {
        keepPlacements();
        return;
    }
    CreateFixturesCommand::redo();
}

DeleteFixturesCommand::DeleteFixturesCommand(const Pylon::bitvector& fixtures)
    : ArchiveCommand(fixtures.count() > 1 ? QObject::tr("Delete Fixtures") : QObject::tr("Delete Fixture")), m_deletion(fixtures)
{
}

// prepare() decides whether the step may run and comes before remove(); restore() then works from
// the same m_deletion.
bool DeleteFixturesCommand::validate() { return m_deletion.prepare(); }

void DeleteFixturesCommand::redo() { m_deletion.remove(); }

void DeleteFixturesCommand::undo() { m_deletion.restore(); }
