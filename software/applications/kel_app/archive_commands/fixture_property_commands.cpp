/*
 * Builds the undo steps that renumber a fixture, set the lock of ungrouped fixtures, or flip locks
 * along with the anchor locks of their groups. The first redo() writes the new values and leaves
 * the old ones in the command; since undo() is redo(), each later run exchanges what the command
 * holds with what the show holds. Runs must therefore alternate: no direction is stored, only the
 * values to put back.
 */
#include "archive_commands/fixture_property_commands.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/fixture_command_support.h"
#include "archive_commands/operations/fixture_operations.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/fixed_places.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"

#include <QObject>
#include <cmath>
#include <utility>

using namespace ShowObjects;
using namespace FixtureCommandSupport;

namespace {
// groupId of a fixture that belongs to no group.
constexpr uint32_t kNoGroup = 0xFFFFFFFFu;
} // namespace

// ---------------------------------------------------------------------------- number

SetFixtureNumberCommand::SetFixtureNumberCommand(uint32_t fixtureId, double number, int sequence,
                                                 int64_t exchangeWith)
    : ArchiveCommand(QObject::tr("Change Fixture ID Number")), m_fixtureId(fixtureId), m_number(number),
      m_sequence(sequence), m_exchangeWith(exchangeWith)
{
}

// The outcome starts as Refused, so each early return is a refusal. With fixture 9 holding number
// 12, fixture 7 asking for 12 gets Taken with holder 9, while fixture 9 asking for it gets
// OwnNumber.
FixtureNumberCheck SetFixtureNumberCommand::check(uint32_t fixtureId, double number)
{
    FixtureNumberCheck result;
    const QString invalid = QObject::tr("Invalid Fixture Number");
    // The directory is an ordered map of numbers: a NaN would compare equal to every key.
    if (std::isnan(number)) {
        result.title = invalid;
        result.text = QObject::tr("Fixture number is not a number.");
        return result;
    }
    if (number > ShowObjects::kMaximumFixtureNumber) {
        result.title = invalid;
        result.text = QObject::tr("Fixture number %1 is higher than the max allowed: %2")
                          .arg(number, 0, 'g', 6)
                          .arg(ShowObjects::kMaximumFixtureNumber, 0, 'g', 6);
        return result;
    }
    // Without a directory the refusal carries no text, and validate() then fails without a
    // message.
    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
    if (!directory)
        return result;
    const auto holder = directory->map.find(number);
    if (holder == directory->map.end()) {
        result.outcome = FixtureNumberCheck::Free;
    } else if (uint32_t(holder->second) == fixtureId) {
        result.outcome = FixtureNumberCheck::OwnNumber;
    } else {
        result.outcome = FixtureNumberCheck::Taken;
        result.holder = holder->second;
        result.title = QObject::tr("Fixture Number Conflict");
        result.text = QObject::tr("There is already a fixture number %1. Fixture numbers will be exchanged.\nWould you "
                                  "like to continue?")
                          .arg(number, 0, 'g');
    }
    return result;
}

bool SetFixtureNumberCommand::validate()
{
    // Asked afresh, as the number may have gained or lost a holder since the operator was
    // questioned.
    const FixtureNumberCheck check = SetFixtureNumberCommand::check(m_fixtureId, m_number);
    switch (check.outcome) {
    case FixtureNumberCheck::Free:
        return true;
    case FixtureNumberCheck::OwnNumber:
        return false;
    case FixtureNumberCheck::Taken:
        // The operator agreed to an exchange with the fixture that held the number when asked;
        // an exchange with another one is a change nobody agreed to.
        return check.holder == m_exchangeWith
            || refuse(QObject::tr("Fixture Number Conflict"),
                      QObject::tr("There is already a fixture number %1.").arg(m_number, 0, 'g'));
    case FixtureNumberCheck::Refused:
        break;
    }
    return check.text.isEmpty() ? false : refuse(check.title, check.text);
}

void SetFixtureNumberCommand::redo()
{
    // Looked up before the number is set: afterwards the fixture itself holds it and an exchange
    // would no longer show. Later runs keep the first answer, which mergeWith() depends on.
    if (ArchiveCommands::isFirstExecution()) {
        const auto directory = Archive::getContextObject(SINGLETON_ARRAY_ID, FixtureDirectoryId);
        const auto *numbers = dynamic_cast<const FixtureDirectory *>(directory.get());
        const auto holder = numbers ? numbers->map.find(m_number) : std::map<double, int32_t>::const_iterator();
        m_exchanged = numbers && holder != numbers->map.end() && uint32_t(holder->second) != m_fixtureId;
    }
    // The returned number is what the next run sets, so it has to be the one the fixture had
    // before. Going from 5 to 12 leaves 5 here for undo, and undo leaves 12 for redo.
    m_number = FixtureOperations::setFixtureNumber(m_fixtureId, m_number);
}

bool SetFixtureNumberCommand::mergeWith(const QUndoCommand *other)
{
    // An exchange moved another fixture's number, which the older command holds no old
    // value for; only plain renumberings of the same fixture merge.
    const auto *newer = dynamic_cast<const SetFixtureNumberCommand *>(other);
    // The kept command still holds the number from before its own run. After 5 to 6 and 6 to 7 it
    // holds 5, so one undo goes from 7 to 5.
    return newer && newer->m_fixtureId == m_fixtureId && newer->m_sequence == m_sequence && !m_exchanged
        && !newer->m_exchanged;
}

// ------------------------------------------------------------------------------ lock

SetFixtureLockCommand::SetFixtureLockCommand(const Pylon::bitvector &fixtures, bool lock)
    : ArchiveCommand(QObject::tr("Set Fixture Lock")), m_fixtures(fixtures), m_lock(lock)
{
}

bool SetFixtureLockCommand::validate()
{
    for (const uint64_t id : m_fixtures) {
        const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, int64_t(id));
        // One ungrouped fixture in the other lock state is enough; grouped ones do not count, as
        // redo() leaves them alone.
        if (fixture && fixture->groupId == kNoGroup && fixture->locked != m_lock)
            return true;
    }
    return false;
}

void SetFixtureLockCommand::redo()
{
    if (!m_ran) {
        for (const uint64_t id : m_fixtures) {
            const auto fixture = Archive::getContextObject(FIXTURE_ARRAY_ID, int64_t(id));
            const auto *current = dynamic_cast<const Fixture *>(fixture.get());
            if (!current || current->groupId != kNoGroup)
                continue;
            // Saved before the write, and also for a fixture already in the wanted state, whose
            // later exchanges then change nothing.
            m_locks[uint32_t(id)] = current->locked;
            fixtureForChange(uint32_t(id))->locked = m_lock;
        }
        m_ran = true;
        return;
    }
    // Locking 3 (unlocked) and 4 (locked) leaves false and true in the map; undo unlocks 3 alone
    // and puts true in its entry for redo.
    for (auto &entry : m_locks)
        std::swap(fixtureForChange(entry.first)->locked, entry.second);
}

ToggleFixtureLockCommand::ToggleFixtureLockCommand(const Pylon::bitvector &fixtures)
    : ArchiveCommand(QObject::tr("Toggle Fixture Lock")), m_fixtures(fixtures)
{
}

void ToggleFixtureLockCommand::redo()
{
    if (!m_fixtureLocks.empty()) {
        for (auto &entry : m_fixtureLocks)
            std::swap(fixtureForChange(entry.first)->locked, entry.second);
        for (auto &entry : m_anchorLocks)
            std::swap(groupForChange(entry.first)->anchorLocked, entry.second);
        return;
    }
    // The whole set is flipped before a group is looked at, since a group's answer depends on the
    // final state of its members.
    for (const uint64_t id : m_fixtures) {
        const auto fixture = fixtureForChange(uint32_t(id));
        m_fixtureLocks[uint32_t(id)] = fixture->locked;
        fixture->locked = !fixture->locked;
    }
    // A group's anchor is locked when all of its fixtures are.
    Pylon::bitvector seen(m_fixtures.size());
    for (const uint64_t id : m_fixtures) {
        if (seen.test(id))
            continue;
        const auto fixture = Archive::objectCast<Fixture>(Archive::getContextObject(FIXTURE_ARRAY_ID, int64_t(id)));
        if (!fixture || fixture->groupId == kNoGroup)
            continue;
        const auto group = Archive::objectCast<Group>(Archive::getContextObject(GROUP_ARRAY_ID, fixture->groupId));
        if (!group)
            continue;
        bool allLocked = fixture->locked;
        for (const uint64_t member : group->fixtureIds) {
            if (!allLocked)
                break;
            if (member == id)
                continue;
            const auto other = Archive::objectCast<Fixture>(Archive::getContextObject(FIXTURE_ARRAY_ID, int64_t(member)));
            // A locked member shares this group's answer, so the outer loop can skip it. Ids past
            // the end of seen are not in the set and need no mark.
            if (other && other->locked) {
                if (member < seen.size())
                    seen.set(member);
            } else {
                allLocked = false;
            }
        }
        // A member left unmarked brings the group up again, but the anchor then already matches
        // and the saved value stays. With 1 and 2 flipped to locked and 3 locked already, the
        // anchor locks; with 3 unlocked it does not.
        if (group->anchorLocked != allLocked) {
            const auto changed = groupForChange(fixture->groupId);
            m_anchorLocks.emplace(fixture->groupId, changed->anchorLocked); // the value before the run
            changed->anchorLocked = allLocked;
        }
    }
}
