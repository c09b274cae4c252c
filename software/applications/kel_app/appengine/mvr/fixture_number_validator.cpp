#include "kel_app/appengine/mvr/fixture_number_validator.h"

#include "kel_app/archive_commands/operations/fixture_operations.h"

#include "pylon_core/archive/archive.h"
#include "pylon_widgets/prompt/prompt.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/fixed_places.h"

#include <QApplication>
#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace {

constexpr double kNoNumber = std::numeric_limits<double>::infinity();

QString tr(const char *text)
{
    return QCoreApplication::translate("MvrImport", text);
}

} // namespace

FixtureNumberValidator::FixtureNumberValidator()
    : m_directory(Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                    ShowObjects::FixtureDirectoryId))
{
}

std::optional<double> FixtureNumberValidator::currentNumber(int32_t objectId) const
{
    if (!m_directory)
        return std::nullopt;
    const auto it = m_directory->reverseMap.find(objectId);
    if (it == m_directory->reverseMap.end())
        return std::nullopt;
    return it->second;
}

bool FixtureNumberValidator::isNumberTaken(double number) const
{
    if (!std::isfinite(number))
        return false;
    // A number a renumbered fixture takes is taken, whoever held it before.
    return m_grantedNumbers.count(number)
        || (m_directory && m_directory->map.count(number) && !m_freedNumbers.count(number));
}

void FixtureNumberValidator::freeNumber(double number)
{
    for (int guard = 0; guard <= int(m_updateConflicts.size()) + 1; ++guard) {
        m_freedNumbers.insert(number);
        m_addConflicts.erase(number);
        const auto waiting = m_updateConflicts.find(number);
        if (waiting == m_updateConflicts.end())
            return;
        const int32_t objectId = waiting->second;
        m_updateConflicts.erase(waiting);
        m_grantedNumbers.insert(number);
        // The waiting update takes the number: its own is handed on.
        const std::optional<double> own = currentNumber(objectId);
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
    if (!m_mvrNumbers.insert(number).second) {
        m_duplicateIds = true;
        return kNoNumber;
    }
    return number;
}

void FixtureNumberValidator::assignAddNumber(int index, MvrImport::NewFixtureEntry &entry, const QString &label)
{
    const double number = screen(entry.createInfo.fixtureNumber, label);
    entry.createInfo.fixtureNumber = number;
    if (isNumberTaken(number) && !m_addConflicts.count(number))
        m_addConflicts[number] = index;
}

std::optional<double> FixtureNumberValidator::requestNumber(double number, int32_t objectId,
                                                            std::map<double, int32_t> &conflicts, const QString &label)
{
    number = screen(number, label);
    if (isNumberTaken(number)) {
        if (!conflicts.count(number))
            conflicts[number] = objectId;
        return number;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    m_grantedNumbers.insert(number);
    releaseNumberOf(objectId);
    return number;
}

std::optional<double> FixtureNumberValidator::assignUpdateNumber(int32_t objectId, std::optional<double> number,
                                                                 const QString &label)
{
    if (!number)
        return std::nullopt;
    // Asking for the number it has already is no request (and no clash with itself).
    if (currentNumber(objectId) == number)
        return std::nullopt;
    return requestNumber(*number, objectId, m_updateConflicts, label);
}

void FixtureNumberValidator::assignSwapNumber(int32_t objectId, MvrImport::NewFixtureEntry &entry, const QString &label)
{
    const std::optional<double> own = currentNumber(objectId);
    if (own && entry.createInfo.fixtureNumber == *own)
        return;
    const std::optional<double> granted = requestNumber(entry.createInfo.fixtureNumber, objectId, m_swapConflicts, label);
    entry.createInfo.fixtureNumber = granted ? *granted : own.value_or(kNoNumber);
}

void FixtureNumberValidator::resolveConflicts(MvrImport::ImportData &changes)
{
    for (const auto &[number, index] : m_addConflicts)
        if (!m_freedNumbers.count(number) && index >= 0 && index < changes.newFixtureData.size())
            changes.newFixtureData[index].createInfo.fixtureNumber = kNoNumber;
    for (const auto &[number, objectId] : m_updateConflicts) {
        if (m_freedNumbers.count(number))
            continue;
        const auto update = changes.fixtureUpdates.find(uint32_t(objectId));
        if (update == changes.fixtureUpdates.end())
            continue;
        if (update->second.updatePosition || update->second.updatePatch)
            update->second.updateNumber = false;
        else
            changes.fixtureUpdates.erase(update);
    }
    for (const auto &[number, objectId] : m_swapConflicts) {
        if (m_freedNumbers.count(number))
            continue;
        const auto swap = changes.swappedFixtures.find(uint32_t(objectId));
        if (swap != changes.swappedFixtures.end())
            swap->second.createInfo.fixtureNumber = currentNumber(objectId).value_or(kNoNumber);
    }
}

QString FixtureNumberValidator::warningText(bool anyConflict) const
{
    QStringList lines;
    if (anyConflict) {
        lines << tr("Some of the fixture IDs in the MVR file were already used on the T6 workspace.");
        if (!m_addConflicts.empty())
            lines << tr("New fixtures were added at the first available fixture ID.");
        if (!m_updateConflicts.empty())
            lines << (m_swapConflicts.empty() ? tr("Some of the updated fixtures were kept at their previous fixture ID.")
                                              : tr("Some of the updated and swapped fixtures were kept at their previous fixture ID."));
        else if (!m_swapConflicts.empty())
            lines << tr("Some of the swapped fixtures were kept at their previous fixture ID.");
    }
    if (m_duplicateIds)
        lines << tr("Some of the fixtures in the MVR file contained identical fixture IDs. These fixtures were added at the "
                    "first available fixture ID.");
    if (!m_pastMaximum.isEmpty())
        lines << tr("The fixture IDs of these fixtures in the MVR file are greater than the maximum allowed %1. New "
                    "fixtures were added at the first available fixture ID, the others kept theirs:")
                         .arg(ShowObjects::kMaximumFixtureNumber, 0, 'g', 6)
                + QLatin1Char('\n') + m_pastMaximum.join(QLatin1Char('\n'));
    return lines.join(QLatin1Char('\n'));
}

void FixtureNumberValidator::showWarnings(MvrImport::ImportData &changes)
{
    if (!hasWarning())
        return;
    resolveConflicts(changes);
    Pylon::Prompt::warning(QApplication::activeWindow(), tr("Add Fixture Warning"), warningText(hasConflicts()));
}
