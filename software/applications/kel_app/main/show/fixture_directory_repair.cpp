/*
 * Rebuilds both maps of the fixture directory and stores them only if they differ from what is
 * held. The number-to-fixture map is taken first and cut down to one number per fixture, then the
 * other map fills gaps. The fixture-to-number map is finally derived from the result, so the two
 * are exact inverses.
 */
#include "kel_app/main/show/fixture_directory_repair.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "pylon_core/archive/archive.h"

#include <QCoreApplication>

#include <map>
#include <utility>
#include <vector>

using namespace ShowObjects;

namespace FixtureDirectoryRepair {

namespace {

QString text(const char *source)
{
    return QCoreApplication::translate("FixtureDirectoryRepair", source);
}

// Fifteen significant digits show a number as it was entered: 1.1 stays "1.1" and 12.0 becomes
// "12".
QString number(double value)
{
    return QString::number(value, 'g', 15);
}

// A negative id is refused before the cast, which would turn it into a huge index.
Archive::TypedObjectPtr<Fixture> fixture(int32_t id)
{
    if (id < 0 || !Archive::getArray(FIXTURE_ARRAY_ID))
        return {};
    return Archive::objectCast<Fixture>(Archive::getContextObject(FIXTURE_ARRAY_ID, uint32_t(id)));
}

} // namespace

QStringList repair()
{
    if (!Archive::getArray(SINGLETON_ARRAY_ID))
        return {};
    const auto held = Archive::objectCast<FixtureDirectory>(
        Archive::getContextObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
    if (!held)
        return {};

    QStringList repairs;
    // Each fixture's numbers, in ascending order; numbers naming no fixture are dropped here.
    std::map<int32_t, std::vector<double>> numbersOf;
    for (const auto &[value, id] : held->map) {
        if (fixture(id))
            numbersOf[id].push_back(value);
        else
            repairs << text("Number %1 named no fixture and was removed.").arg(number(value));
    }
    std::map<double, int32_t> map;
    for (const auto &[id, values] : numbersOf) {
        // The values were collected from a map sorted by number, so the front one is the lowest.
        double kept = values.front();
        const auto given = held->reverseMap.find(id);
        if (values.size() > 1) {
            // The number the fixture itself names wins; otherwise the lowest.
            for (const double value : values) {
                // Only a number found in both maps can win. With 5 and 9 for a fixture, a reverse
                // entry of 9 keeps 9, but one of 7 keeps 5.
                if (given != held->reverseMap.end() && given->second == value)
                    kept = value;
            }
            QStringList all;
            for (const double value : values)
                all << number(value);
            repairs << text("Fixture \"%1\" had the numbers %2 and keeps %3.")
                           .arg(fixture(id)->name, all.join(QStringLiteral(", ")), number(kept));
        }
        map[kept] = id;
    }
    // A fixture the directory numbers only one way keeps that number where it is free.
    for (const auto &[id, value] : held->reverseMap) {
        if (numbersOf.count(id) || !fixture(id))
            continue;
        // A number already taken is not shared: the fixture then ends up with no number.
        if (map.count(value) == 0)
            map[value] = id;
    }
    std::map<int32_t, double> reverseMap;
    for (const auto &[value, id] : map)
        reverseMap[id] = value;
    // Compared before modifyObject, so a directory that agrees is never opened for change.
    if (map == held->map && reverseMap == held->reverseMap)
        return repairs;

    const auto directory = Archive::objectCast<FixtureDirectory>(
        Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
    directory->map = std::move(map);
    directory->reverseMap = std::move(reverseMap);
    // Reached when only the maps' agreement was wrong: 5 naming fixture 3 while fixture 3 names 7
    // keeps 5, and no line above has reported it.
    if (repairs.isEmpty())
        repairs << text("The numbers of fixtures to numbers and of numbers to fixtures disagreed and were made to agree.");
    return repairs;
}

} // namespace FixtureDirectoryRepair
