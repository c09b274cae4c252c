#pragma once
// The table of command generators behind the random undo/redo test: each entry makes one
// command of its family from the show as it is, valid or one that should be refused. A family
// adds its generators in its own file and lists them in commandGenerators().

#include "pylon_core/containers/bitvector.h"

#include <QList>
#include <functional>
#include <random>
#include <vector>

class ArchiveCommand;

namespace CommandTest {

class GeneratorContext
{
public:
    // Targets (which fixtures, layers, how many) come from their own seed, so that a step can
    // repeat the previous one's targets with new values, as a drag or a slider does.
    GeneratorContext(uint32_t targetSeed, std::mt19937 &values, int sequence)
        : m_targets(targetSeed), m_values(values), m_sequence(sequence)
    {
    }

    // The edit sequence number of this step; steps share it so that merges happen.
    int sequence() const { return m_sequence; }
    // Choices of targets.
    int pick(int count);                   // 0 .. count-1
    int between(int low, int high);        // low .. high
    bool chance(double probability);
    // Choices of values.
    int value(int low, int high);
    bool valueChance(double probability);
    // Committed fixtures, ascending; empty when the show has none.
    QList<uint32_t> fixtureIds() const;
    // A committed fixture, -1 when the show has none.
    int64_t fixture();
    // Up to count distinct committed fixtures as a 2000-bit set.
    Pylon::bitvector fixtures(int count);
    // Layers of the fixture's type (own sizes first), at least 1.
    int layerCount(uint32_t fixtureId) const;

private:
    std::mt19937 m_targets;
    std::mt19937 &m_values;
    int m_sequence;
};

struct CommandGenerator
{
    const char *name;
    // Null when this show offers nothing to make the command from.
    std::function<ArchiveCommand *(GeneratorContext &)> make;
};

// Every family's generators.
std::vector<CommandGenerator> commandGenerators();

// The colour targets the "save colour targets" generator makes stand in for the curve
// builder's while one of these lives.
void installGeneratedColourTargets(bool install);
struct GeneratedColourTargets
{
    GeneratedColourTargets() { installGeneratedColourTargets(true); }
    ~GeneratedColourTargets() { installGeneratedColourTargets(false); }
    GeneratedColourTargets(const GeneratedColourTargets &) = delete;
    GeneratedColourTargets &operator=(const GeneratedColourTargets &) = delete;
};

std::vector<CommandGenerator> fixtureEditGenerators();
std::vector<CommandGenerator> settingsGenerators();
std::vector<CommandGenerator> groupAndControlGenerators();

} // namespace CommandTest
