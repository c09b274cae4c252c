/*
 * Joins the generator families into one table and supplies the random choices and fixture lookups
 * their generators draw on. Target choices advance m_targets, while value choices advance the
 * caller's engine, held by reference. The fixture helpers read the ids anew on each call, so they
 * follow the show as commands change it.
 */
#include "command_generators.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "pylon_core/archive/archive.h"

namespace CommandTest {

std::vector<CommandGenerator> commandGenerators()
{
    std::vector<CommandGenerator> all;
    // The order counts: the console test picks a generator by its index in this table, so adding
    // or moving one changes what a fixed seed runs.
    for (auto family : {fixtureEditGenerators, groupAndControlGenerators, settingsGenerators})
        for (CommandGenerator &generator : family())
            all.push_back(std::move(generator));
    return all;
}

// Returns 0 for a count of 0 as well, so callers must rule out an empty list before indexing with
// it.
int GeneratorContext::pick(int count) { return count <= 1 ? 0 : between(0, count - 1); }

int GeneratorContext::between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_targets); }

bool GeneratorContext::chance(double probability) { return std::bernoulli_distribution(probability)(m_targets); }

int GeneratorContext::value(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_values); }

bool GeneratorContext::valueChance(double probability) { return std::bernoulli_distribution(probability)(m_values); }

QList<uint32_t> GeneratorContext::fixtureIds() const
{
    QList<uint32_t> ids;
    auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID);
    while (it.next())
        ids.push_back(uint32_t(it.current()->objectId()));
    return ids;
}

int64_t GeneratorContext::fixture()
{
    const QList<uint32_t> ids = fixtureIds();
    return ids.isEmpty() ? -1 : int64_t(ids[pick(ids.size())]);
}

Pylon::bitvector GeneratorContext::fixtures(int count)
{
    Pylon::bitvector set(ShowObjects::MAX_N_FIXTURE_OBJECTS);
    const QList<uint32_t> ids = fixtureIds();
    // The same id can be drawn twice, so the set may hold fewer than count fixtures.
    for (int i = 0; i < count && !ids.isEmpty(); ++i)
        set.set(ids[pick(ids.size())]);
    return set;
}

int GeneratorContext::layerCount(uint32_t fixtureId) const
{
    const auto fixture = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixtureId);
    return fixture ? std::max(1, fixture->layerCount(&FixtureLibrary::instance())) : 1;
}

} // namespace CommandTest
