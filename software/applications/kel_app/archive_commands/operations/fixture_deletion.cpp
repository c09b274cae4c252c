/*
 * Takes fixtures out of the show together with what depends on them, and puts everything back.
 * FixtureDeletion works out in prepare() which groups lose all their fixtures and which colour and
 * motion controls target the fixtures or those groups, then runs the separate removals in order.
 * FixtureRemoval handles the fixtures themselves, keeping a record and the removed object under
 * each id. restore() needs both, and the records outlive it so that a redo can reuse their
 * placements.
 */
#include "archive_commands/operations/fixture_deletion.h"
#include "archive_commands/operations/writable_show_objects.h"
#include "archive_commands/operations/restorable_handle.h"

#include "archive_commands/operations/fixture_operations.h"
#include "archive_commands/operations/pixel_tally.h"
#include "archive_commands/selection_services.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"

#include <cmath>

using ShowObjects::CapturePreset;
using ShowObjects::Fixture;
using ShowObjects::Group;

namespace {

Archive::TypedObjectPtr<CapturePreset> writablePreset(uint32_t id)
{
    return Archive::objectCast<CapturePreset>(Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, id));
}

// Null stands for nothing to remove; FixtureDeletion's remove(), restore() and has...Removal()
// queries test for it.
template <typename T>
std::unique_ptr<T> removalOf(const Pylon::bitvector& ids)
{
    return ids.count() ? std::make_unique<T>(ids) : nullptr;
}

}  // namespace

FixtureRemoval::FixtureRemoval(const Pylon::bitvector& fixtures) : m_fixtures(fixtures)
{
    ShowObjects::resizeToFixtureSet(m_fixtures);
}

void FixtureRemoval::remove()
{
    SelectionServices::current().deselectFixtures(m_fixtures);
    const auto directory = WritableShowObjects::fixtureDirectory();
    const auto cache = WritableShowObjects::templateCache();
    const QList<uint32_t> presets = FixtureOperations::setupPresets();
    for (const uint64_t bit : m_fixtures) {
        const uint32_t id = uint32_t(bit);
        const auto fixture = Archive::objectCast<Fixture>(Archive::getContextObject(ShowObjects::FIXTURE_ARRAY_ID, id));
        if (!fixture)
            continue;
        Record record;
        // Read while the fixture is still in the directory; after the removal numberOf would only
        // give infinity.
        record.number = FixtureDirectoryOps::numberOf(*directory, id);
        record.pixelCount = PixelTally::ofFixture(*fixture);
        record.typeKey = fixture->fixTypeKey;
        // Subtracts no more than the counter holds, so it stops at 0: with 100 left and a fixture
        // of 120, 100 is taken.
        ShowObjects::totalPixelCount() -= std::min<uint64_t>(record.pixelCount, ShowObjects::totalPixelCount());

        // The record keeps no group id, because restore() reads it from the restored fixture.
        if (fixture->groupId != ShowObjects::NO_OBJECT_ID) {
            if (const auto group = Archive::objectCast<Group>(Archive::modifyObject(ShowObjects::GROUP_ARRAY_ID, fixture->groupId)))
                group->removeFixture(id);
        }
        // Infinity means the reverse map has no entry, so a removal by number would find nothing
        // and leave the object in the array.
        if (std::isinf(record.number)) {
            // A fixture without a number is in the array only.
            Archive::removeObject(ShowObjects::FIXTURE_ARRAY_ID, fixture);
            m_removed[id] = fixture;
        } else {
            m_removed[id] = FixtureDirectoryOps::remove(*directory, record.number);
        }
        // A removal run again (a redo) gives back, when restored, the placements of its first run:
        // they are what the step took away, whatever a console's recall put in between.
        const auto earlier = m_records.find(id);
        for (const uint32_t presetId : presets) {
            const auto preset = writablePreset(presetId);
            if (!preset->hasFixtureTransformation(id))
                continue;
            // For example, the first run records placement A, and after an undo a recall writes B.
            // The redo removes B, yet the next undo brings back A.
            if (earlier == m_records.end())
                record.placements[presetId] = preset->fixtureTransformations(id);
            preset->removeFixtureTransformation(id);
        }
        if (earlier != m_records.end())
            record.placements = earlier->second.placements;
        if (cache) {
            // The template is copied before release(), after which the cache may no longer hold
            // it.
            const auto entry = cache->templateMap().find(record.typeKey);
            if (entry != cache->templateMap().end())
                record.showTemplate = entry->second.fixtureTemplate;
            cache->release(record.typeKey);
        }
        // Written last, since on a redo it replaces the record that earlier points to.
        m_records[id] = std::move(record);
    }
}

// Walks m_removed, so only fixtures taken out since the last restore return. remove() stored a
// record for each of them, so at() finds it.
void FixtureRemoval::restore()
{
    const auto directory = WritableShowObjects::fixtureDirectory();
    const auto cache = WritableShowObjects::templateCache();
    for (const auto& removed : m_removed) {
        const uint32_t id = removed.first;
        const Record& record = m_records.at(id);
        if (std::isinf(record.number))
            Archive::restoreObject(ShowObjects::FIXTURE_ARRAY_ID, restorableHandle(ShowObjects::FIXTURE_ARRAY_ID, removed.second));
        else
            FixtureDirectoryOps::restore(*directory, restorableHandle(ShowObjects::FIXTURE_ARRAY_ID, removed.second), record.number);
        ShowObjects::totalPixelCount() += record.pixelCount;
        // The show's own copy first: it is what the cache held, so the cache comes back
        // exactly; a type the library lost meanwhile is no reason to stop.
        if (cache) {
            if (record.showTemplate) {
                cache->add(*record.showTemplate);
                // A library re-read meanwhile dropped the show's copy no fixture held then: the
                // fixtures brought back find their type as after a reopen.
                FixtureLibrary::instance().addShowTemplate(*record.showTemplate, ShowObjects::CURRENT_SHOW_VERSION);
            }
            else if (const FixtureTemplate* type = FixtureLibrary::instance().findTemplate(record.typeKey))
                cache->add(*type);
        }
        for (const auto& placement : record.placements) {
            if (const auto preset = writablePreset(placement.first))
                preset->setFixtureTransformation(id, placement.second);
        }
        const auto fixture = Archive::objectCast<Fixture>(Archive::getContextObject(ShowObjects::FIXTURE_ARRAY_ID, id));
        if (fixture && fixture->groupId != ShowObjects::NO_OBJECT_ID) {
            if (const auto group = Archive::objectCast<Group>(Archive::modifyObject(ShowObjects::GROUP_ARRAY_ID, fixture->groupId)))
                group->addFixture(id);
        }
    }
    // Dropping the handles makes a second restore() do nothing; m_records stays for the next
    // remove().
    m_removed.clear();
}

FixtureDeletion::FixtureDeletion(const Pylon::bitvector& fixtures) : m_fixtures(fixtures)
{
    ShowObjects::resizeToFixtureSet(m_fixtures);
}

FixtureDeletion::~FixtureDeletion() = default;

// Must run before remove() and restore(), which use m_fixtureRemoval without testing it. It only
// reads the show, while the groups still list their fixtures.
bool FixtureDeletion::prepare()
{
    Pylon::bitvector seen(ShowObjects::MAX_N_GROUPS);
    Pylon::bitvector emptied(ShowObjects::MAX_N_GROUPS);
    for (const uint64_t id : m_fixtures) {
        const auto fixture = Archive::getObject<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, int64_t(id));
        if (!fixture || fixture->groupId == ShowObjects::NO_OBJECT_ID || seen.test(fixture->groupId))
            continue;
        seen.set(fixture->groupId);
        const auto group = Archive::getObject<Group>(ShowObjects::GROUP_ARRAY_ID, fixture->groupId);
        // A group counts as emptied only if it exists and all its members are being deleted: with
        // members 1, 2 and 3, deleting 1 and 2 keeps it, deleting 1, 2, 3 and 9 removes it.
        bool all = bool(group);
        if (group) {
            for (const uint64_t member : group->fixtureIds)
                all = all && m_fixtures.test(member);
        }
        if (all)
            emptied.set(fixture->groupId);
    }
    // One pass over each control array, not one per fixture.
    Pylon::bitvector colour = colourControlsTargeting(ShowObjects::FIXTURE_ARRAY_ID, m_fixtures);
    Pylon::bitvector motion = motionControlsTargeting(ShowObjects::FIXTURE_ARRAY_ID, m_fixtures);
    // Merged into one set, so a control found through both a fixture and an emptied group is
    // removed once.
    for (const uint64_t id : colourControlsTargeting(ShowObjects::GROUP_ARRAY_ID, emptied))
        colour.set(id);
    for (const uint64_t id : motionControlsTargeting(ShowObjects::GROUP_ARRAY_ID, emptied))
        motion.set(id);

    m_groups = removalOf<GroupRemoval>(emptied);
    m_colourControls = removalOf<ColourControlRemoval>(colour);
    m_motionControls = removalOf<MotionControlRemoval>(motion);
    m_fixtureRemoval = std::make_unique<FixtureRemoval>(m_fixtures);
    return true;
}

// Controls go before the things they target, and groups last, because FixtureRemoval::remove()
// still opens each fixture's group to take the fixture out.
void FixtureDeletion::remove()
{
    if (m_colourControls)
        m_colourControls->remove();
    if (m_motionControls)
        m_motionControls->remove();
    m_fixtureRemoval->remove();
    if (m_groups)
        m_groups->remove();
}

// The reverse of remove(): groups come back first so that fixtures can rejoin them, and controls
// last, when their targets exist again.
void FixtureDeletion::restore()
{
    if (m_groups)
        m_groups->restore();
    m_fixtureRemoval->restore();
    if (m_colourControls)
        m_colourControls->restore();
    if (m_motionControls)
        m_motionControls->restore();
}
