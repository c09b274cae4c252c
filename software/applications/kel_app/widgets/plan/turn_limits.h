#pragma once

// Turns the workspace can hold. The plan's turn keys and Fixture Properties' Angle box check a
// turn here before they hand it to its command, and refuse one that would take a fixture or a
// group past the workspace's edge with one warning, as a drag never leaves the workspace.

#include "archive_commands/operations/fixture_operations.h"

#include <QRectF>

#include <cstdint>
#include <map>
#include <optional>

namespace TurnLimits {

// Where the plan would draw the fixture once its listed layers take the given rotations, turned
// as the turn commands turn them: a fixture that is not split as one, about the centre of its
// outline (keepCentre) or about its first listed layer's place; each layer of a split fixture
// about its own centre or its own place. Null for a fixture that is not drawn.
QRectF turnedFixtureBounds(uint32_t fixtureId, const std::map<uint32_t, int16_t> &rotations, bool keepCentre);

// The first new rotation of the list that would take its fixture past the workspace's edge.
std::optional<int> refusedFixtureTurn(const FixtureOperations::RotationList &rotations, bool keepCentre);
// The same for groups turned about their anchors (group id -> new rotation).
std::optional<int> refusedGroupTurn(const std::map<uint32_t, uint16_t> &rotations);

// The warning of a refused turn: "Rotate Fixture Error" or "Rotate Group Error".
void warnTurnRefused(bool groups, int angle);

} // namespace TurnLimits
