/*
 * Decides which fixture number each added, updated or swapped fixture of an import gets, against
 * the show's directory and the other fixtures of the file. The assign methods pass each id through
 * a common screen, then let the number stand or note a conflict under it while the entry keeps the
 * number asked for. Conflicts stay open because a fixture handled later may give its number up,
 * which freeNumber passes on to a waiting update. Once the fixtures are assigned, settle grants
 * pure exchanges, rewrites what is still in conflict and builds the warning from the same maps.
 */
#include "kel_app/appengine/mvr/fixture_number_validator.h"

#include "kel_app/appengine/mvr/mvr_notice_list.h"
#include "kel_app/archive_commands/operations/fixture_operations.h"

#include "pylon_core/archive/archive.h"
#include "pylon_widgets/prompt/prompt.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/fixed_places.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Infinity stands for "no number": it fails the isfinite checks, so isNumberTaken reports it as
// free and it never enters a conflict map.
constexpr double kNoNumber = std::numeric_limits<double>::infinity();

QString tr(const char *text)
{
    return QCoreApplication::translate("MvrImport", text);
}

// A label that tells a fixture apart by its number has the number asked for already.
QString askedFor(const QString &label, double number)
{
    // In the untranslated text, the label "Spot (fixture ID 7)" with 7 comes back unchanged, while
    // "Spot" becomes "Spot: fixture ID 7".
    const QString numbered = tr("fixture ID %1").arg(number, 0, 'g', 12);
    if (label.endsWith(QStringLiteral("(%1)").arg(numbered)))
        return label;
    return tr("%1: %2").arg(label, numbered);
}


} // namespace

FixtureNumberValidator::FixtureNumberValidator()
    : m_directory(Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                    ShowObjects::FixtureDirectoryId))
{
}

// Reads the directory only, so a fixture granted another number in this import still shows its old
// one here.
std::optional<double> FixtureNumberValidator::currentNumber(int32_t objectId) const
{
    if (!m_directory)
        return std::nullopt;
    const auto it = m_directory->reverseMap.find(objectId);
    if (it == m_directory->reverseMap.end())
        return std::nullopt;
    return it->second;
}

// A number can be in both sets: when 5 is given up and a waiting update takes it, 5 is freed and
// granted, and counts as taken.
bool FixtureNumberValidator::isNumberTaken(double number) const
{
    if (!std::isfinite(number))
        return false;
    // A number a renumbered fixture takes is taken, whoever held it before.
    return m_grantedNumbers.count(number)
        || (m_directory && m_directory->map.count(number) && !m_freedNumbers.count(number));
}

// Marks the number as given up and offers it to the update waiting for it. If 5 is freed and a
// fixture numbered 7 waits for it, that fixture is granted 5 and the next pass frees 7.
void FixtureNumberValidator::freeNumber(double number)
{
    for (int guard = 0; guard <= int(m_updateConflicts.size()) + 1; ++guard) {
        m_freedNumbers.insert(number);
        // A new fixture waiting for this number already has it in its entry, so dropping the
        // conflict is enough to let it keep it.
        m_addConflicts.erase(number);
        const auto waiting = m_updateConflicts.find(number);
        if (waiting == m_updateConflicts.end())
            return;
        // Copied before the erase, which invalidates the iterator.
        const int32_t objectId = waiting->second;
        m_updateConflicts.erase(waiting);
        m_grantedNumbers.insert(number);
        // The waiting update takes the number: its own is handed on.
        const std::optional<double> own = currentNumber(objectId);
        // A fixture without a number in the directory leaves nothing to hand on.
        if (!own)
            return;
        number = *own;
    }
}

void FixtureNumberValidator::releaseNumberOf(int32_t objectId)
{
    if (const std::optional<double> own = currentNumber(objectId))
        freeNumber(*own);
}

// Returns the number when it can be used and kNoNumber otherwise. A number past the maximum is
// listed but not remembered, so two fixtures asking for the same one both appear under the maximum
// and neither as a duplicate.
double FixtureNumberValidator::screen(double number, const QString &label)
{
    // 0, NaN and negative ids are no numbers.
    if (!(number > 0) || !std::isfinite(number))
        return kNoNumber;
    // A number no fixture can have (consoles number rigs past it) would refuse the whole import.
    if (number > ShowObjects::kMaximumFixtureNumber) {
        m_pastMaximum << label;
        return kNoNumber;
    }
    // The first fixture to ask keeps the number: with ids 4, 9, 4 the third gets kNoNumber. This
    // also means that a number waits in at most one conflict map, for one fixture.
    if (!m_mvrNumbers.insert(number).second) {
        m_duplicateIds = true;
        m_duplicates << askedFor(label, number);
        return kNoNumber;
    }
    return number;
}

void FixtureNumberValidator::assignAddNumber(int index, MvrImport::NewFixtureEntry &entry, const QString &label)
{
    const double number = screen(entry.createInfo.fixtureNumber, label);
    entry.createInfo.fixtureNumber = number;
    // The taken number stays in the entry for now, since a later update may free it;
    // resolveConflicts clears it otherwise. The index must be the entry's position in
    // newFixtureData, where resolveConflicts looks it up.
    if (isNumberTaken(number) && !m_addConflicts.count(number)) {
        m_addConflicts[number] = index;
        m_addLabels[index] = label;
    }
}

void FixtureNumberValidator::noteUnusableId(const QString &label, const QString &written)
{
    m_unusableIds << tr("%1: \"%2\"").arg(label, MvrImport::shortened(written));
}

// Gives the number back even when it is in conflict, so the caller can store it and
// resolveConflicts can withdraw it later. An empty result means that the id gave no usable number.
std::optional<double> FixtureNumberValidator::requestNumber(double number, int32_t objectId,
                                                            std::map<double, int32_t> &conflicts, const QString &label)
{
    number = screen(number, label);
    if (isNumberTaken(number)) {
        if (!conflicts.count(number)) {
            conflicts[number] = objectId;
            m_requestLabels[objectId] = label;
        }
        return number;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    m_grantedNumbers.insert(number);
    // Taking a new number gives up the old one, which may in turn satisfy an update that was
    // waiting for it.
    releaseNumberOf(objectId);
    return number;
}

std::optional<double> FixtureNumberValidator::assignUpdateNumber(int32_t objectId, std::optional<double> number,
                                                                 const QString &label)
{
    if (!number)
        return std::nullopt;
    // Asking for the number it has already is no request (and no clash with itself), but
    // another fixture of the file asking it too asks a number of the file twice.
    if (currentNumber(objectId) == number) {
        // Called for its record only: the number now counts as asked for by the file. The result
        // is dropped because the fixture keeps its number either way.
        screen(*number, label);
        return std::nullopt;
    }
    return requestNumber(*number, objectId, m_updateConflicts, label);
}

void FixtureNumberValidator::assignSwapNumber(int32_t objectId, MvrImport::NewFixtureEntry &entry, const QString &label)
{
    const std::optional<double> own = currentNumber(objectId);
    if (own && entry.createInfo.fixtureNumber == *own) {
        screen(*own, label);
        return;
    }
    const std::optional<double> granted = requestNumber(entry.createInfo.fixtureNumber, objectId, m_swapConflicts, label);
    // A swapped fixture numbered 12 whose file id is 0 stays at 12; without a number of its own it
    // gets kNoNumber.
    entry.createInfo.fixtureNumber = granted ? *granted : own.value_or(kNoNumber);
}

// Follows each waiting fixture to the holder of the number it wants. If fixtures numbered 1, 2 and
// 3 ask for 2, 3 and 1, the walk from the first comes back to it after three steps and all three
// requests are granted.
void FixtureNumberValidator::grantExchanges()
{
    if (!m_directory)
        return;
    std::map<int32_t, double> asks; // what each waiting fixture asks for
    for (const auto &[number, objectId] : m_updateConflicts)
        asks[objectId] = number;
    for (const auto &[number, objectId] : m_swapConflicts)
        asks[objectId] = number;
    // The asks are a snapshot that keeps its entries after a grant, so members of a closed ring
    // must be skipped when the loop reaches them.
    std::vector<int32_t> granted;
    for (const auto &[start, firstAsk] : asks) {
        if (std::find(granted.begin(), granted.end(), start) != granted.end())
            continue;
        // Follow who holds the number asked for, while that holder waits too: back at the
        // start, the numbers only change places.
        std::vector<int32_t> ring{start};
        bool closed = false;
        for (int32_t at = start; ring.size() <= asks.size();) {
            const double wanted = asks.at(at);
            // The directory tells who holds a number only as long as this import has neither
            // granted nor freed it.
            if (m_grantedNumbers.count(wanted) || m_freedNumbers.count(wanted))
                break;
            const auto holder = m_directory->map.find(wanted);
            if (holder == m_directory->map.end())
                break;
            at = holder->second;
            if (at == start) {
                closed = true;
                break;
            }
            // A holder that is not waiting keeps its number, so the ring cannot close; one already
            // in the ring would mean a loop that misses the start.
            if (!asks.count(at) || std::find(ring.begin(), ring.end(), at) != ring.end())
                break;
            ring.push_back(at);
        }
        if (!closed)
            continue;
        for (const int32_t objectId : ring) {
            const double number = asks.at(objectId);
            // These numbers are granted but not marked as freed, because each passes straight to
            // another member of the ring and must not look available in between.
            m_grantedNumbers.insert(number);
            for (auto *conflicts : {&m_updateConflicts, &m_swapConflicts}) {
                const auto waiting = conflicts->find(number);
                if (waiting != conflicts->end() && waiting->second == objectId)
                    conflicts->erase(waiting);
            }
            granted.push_back(objectId);
        }
    }
}

// Expects the assign calls to be over, as it withdraws numbers that a later call might still have
// freed. The conflicts it settles stay in their maps, where warningText reads them afterwards.
void FixtureNumberValidator::resolveConflicts(MvrImport::ImportData &changes)
{
    grantExchanges();
    for (const auto &[number, index] : m_addConflicts)
        if (!m_freedNumbers.count(number) && index >= 0 && index < changes.newFixtureData.size())
            changes.newFixtureData[index].createInfo.fixtureNumber = kNoNumber;
    for (const auto &[number, objectId] : m_updateConflicts) {
        if (m_freedNumbers.count(number))
            continue;
        const auto update = changes.fixtureUpdates.find(uint32_t(objectId));
        if (update == changes.fixtureUpdates.end())
            continue;
        // An update that also changes position or patch loses only its number; one with neither is
        // removed whole.
        if (update->second.updatePosition || update->second.updatePatch)
            update->second.updateNumber = false;
        else
            changes.fixtureUpdates.erase(update);
    }
    for (const auto &[number, objectId] : m_swapConflicts) {
        if (m_freedNumbers.count(number))
            continue;
        const auto swap = changes.swappedFixtures.find(uint32_t(objectId));
        // The entry still holds the number asked for, so it is set back to the one the directory
        // gives the fixture.
        if (swap != changes.swappedFixtures.end())
            swap->second.createInfo.fixtureNumber = currentNumber(objectId).value_or(kNoNumber);
    }
}

QStringList FixtureNumberValidator::keptFixtures(const std::map<double, int32_t> &conflicts) const
{
    QStringList kept;
    for (const auto &[number, objectId] : conflicts) {
        const auto label = m_requestLabels.find(objectId);
        // A fixture whose number was freed in the meantime keeps what it asked for, so it is not
        // listed as held back.
        if (!m_freedNumbers.count(number) && label != m_requestLabels.end())
            kept << askedFor(label->second, number);
    }
    return kept;
}

QString FixtureNumberValidator::warningText(bool anyConflict, int listed) const
{
    const auto withList = [listed](const QString &sentence, const QStringList &fixtures) {
        return sentence + QLatin1Char('\n') + MvrImport::listedNames(fixtures, listed);
    };
    QStringList lines;
    if (anyConflict) {
        lines << tr("Some of the fixture IDs in the MVR file were already used on the T6 workspace.");
        if (!m_addConflicts.empty()) {
            QStringList added;
            for (const auto &[number, index] : m_addConflicts)
                added << askedFor(m_addLabels.count(index) ? m_addLabels.at(index) : QString(), number);
            lines << withList(tr("New fixtures were added at the first available fixture ID:"), added);
        }
        // Each fixture kept at its number is named with the number it asked for.
        const QStringList updated = keptFixtures(m_updateConflicts);
        const QStringList swapped = keptFixtures(m_swapConflicts);
        if (!updated.isEmpty())
            lines << withList(swapped.isEmpty() ? tr("Some of the updated fixtures were kept at their previous fixture ID:")
                                                : tr("Some of the updated and swapped fixtures were kept at their previous fixture ID:"),
                              updated + swapped);
        else if (!swapped.isEmpty())
            lines << withList(tr("Some of the swapped fixtures were kept at their previous fixture ID:"), swapped);
    }
    // This list and the two below do not depend on anyConflict: they come from screening the
    // file's ids and can be filled when no number clashes with the show.
    if (m_duplicateIds)
        lines << withList(tr("Some of the fixtures in the MVR file contained identical fixture IDs. These fixtures were added at the "
                             "first available fixture ID:"),
                          m_duplicates);
    if (!m_pastMaximum.isEmpty())
        lines << withList(tr("The fixture IDs of these fixtures in the MVR file are greater than the maximum allowed %1. New "
                             "fixtures were added at the first available fixture ID, the others kept theirs:")
                              .arg(ShowObjects::kMaximumFixtureNumber, 0, 'g', 6),
                          m_pastMaximum);
    if (!m_unusableIds.isEmpty())
        lines << withList(tr("The fixture IDs of these fixtures in the MVR file give no fixture number. New fixtures were "
                             "added at the first available fixture ID, the others kept theirs:"),
                          m_unusableIds);
    return lines.join(QLatin1Char('\n'));
}

std::optional<Pylon::MessagePrompt> FixtureNumberValidator::settle(MvrImport::ImportData &changes)
{
    // Exchanges are granted before the check so that two fixtures merely trading numbers raise no
    // warning. The second call, inside resolveConflicts, no longer finds those conflicts. When no
    // warning remains, no conflict does either, and the changes can stay as they are.
    grantExchanges();
    if (!hasWarning())
        return std::nullopt;
    resolveConflicts(changes);
    // The box fits the screen: its lists are cut, and given whole in its details.
    Pylon::MessagePrompt prompt;
    prompt.icon = QMessageBox::Warning;
    prompt.title = tr("Add Fixture Warning");
    prompt.text = warningText(hasConflicts(), MvrImport::kListedInMessage);
    // Called without a limit, this lists every fixture. If both texts are equal nothing was cut,
    // and details would only repeat the message.
    const QString whole = warningText(hasConflicts());
    if (whole != prompt.text)
        prompt.detailedText = whole;
    return prompt;
}
