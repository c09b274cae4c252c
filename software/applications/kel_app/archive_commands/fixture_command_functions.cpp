/*
 * Gives callers plain functions for fixture edits, so they need not know the command classes. Each
 * function allocates one command, passes it to execute() and reports whether it was accepted; only
 * createFixtures() turns that into a list of ids. Checking and changing the fixtures is left to
 * the commands.
 */
#include "archive_commands/archive_command_functions.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/fixture_creation_commands.h"
#include "archive_commands/fixture_property_commands.h"
#include "archive_commands/flexible_fixture_commands.h"

namespace ArchiveCommands {

// An empty list means that the command was refused, or that it ran and recorded no fixtures.
QList<uint32_t> createFixtures(const QVector<ShowObjects::FixtureCreateInfo>& records, bool createGroup)
{
    // Kept in a variable, unlike in the other functions, because the ids are read from the command
    // after it has run. After a refusal the pointer is not used again.
    auto* command = new CreateFixturesCommand(records, createGroup);
    // The stack owns an accepted command; its ids are read before anything else runs.
    return execute(command) ? command->createdFixtureIds() : QList<uint32_t>();
}

bool deleteFixtures(const Pylon::bitvector& fixtures) { return execute(new DeleteFixturesCommand(fixtures)); }

bool moveFixture(const FixtureOperations::MoveList& moves, int sequence, int origin)
{
    return execute(new MoveFixtureCommand(moves, sequence, origin));
}

// Shares RotateFixtureCommand with rotateFixtures(); the two differ in the last arguments. This
// one passes on the caller's sequence with 0, the other a fixed sequence of -1 with 1.
bool setFixtureRotation(const FixtureOperations::RotationList& rotations, int sequence)
{
    return execute(new RotateFixtureCommand(rotations, sequence, 0));
}

bool rotateFixtures(const FixtureOperations::RotationList& rotations)
{
    return execute(new RotateFixtureCommand(rotations, -1, 1));
}

bool scaleFixtures(const LayerValues<double>& scales, int sequence) { return execute(new ScaleFixtureCommand(scales, sequence)); }

bool mirrorFixtures(const LayerValues<uint8_t>& mirrored, int sequence)
{
    return execute(new MirrorFixtureCommand(mirrored, sequence));
}

bool setFixtureParameter(const QList<FixtureParameterSelection>& selections, int parameter, uint16_t value, int sequence)
{
    return execute(new SetFixtureParameterCommand(selections, parameter, value, sequence));
}

bool setFixtureNumber(uint32_t fixtureId, double number, int sequence, int64_t exchangeWith)
{
    return execute(new SetFixtureNumberCommand(fixtureId, number, sequence, exchangeWith));
}

bool setFixtureLock(const Pylon::bitvector& fixtures, bool lock) { return execute(new SetFixtureLockCommand(fixtures, lock)); }

bool toggleFixtureLock(const Pylon::bitvector& fixtures) { return execute(new ToggleFixtureLockCommand(fixtures)); }

bool splitLayers(const Pylon::bitvector& fixtures, bool split) { return execute(new SplitLayersCommand(fixtures, split)); }

bool flipFlexiFixPixels(const Pylon::bitvector& fixtures, bool vertical)
{
    // The command takes a number for the direction: 1 for vertical, 0 otherwise.
    return execute(new FlipFlexiFixPixelsCommand(fixtures, vertical ? 1 : 0));
}

bool setFlexiFixCustomPixels(uint32_t fixtureId, const QVector<ShowObjects::PixelData>& pixels, int sequence)
{
    return execute(new SetFlexiFixCustomPixelsCommand(fixtureId, pixels, sequence));
}

bool setFlexiFixPixelCount(uint32_t fixtureId, uint32_t count, int sequence)
{
    return execute(new SetFlexiFixPixelCountCommand(fixtureId, count, sequence));
}

bool setFlexiFixPixelSpacing(uint32_t fixtureId, uint32_t spacing, int sequence)
{
    return execute(new SetFlexiFixPixelSpacingCommand(fixtureId, spacing, sequence));
}

bool toggleDotEnabled(uint32_t fixtureId, int pixelIndex) { return execute(new ToggleDotEnabledCommand(fixtureId, pixelIndex)); }

}  // namespace ArchiveCommands
