#pragma once
// The steps out of which the fixture commands are built: the check and the steps of fixture
// creation, numbering, and the placement of fixture layers in the edit preset. Everything but
// the checks runs inside the change context the undo front end opened.

#include "archive_commands/operations/fixture_directory_ops.h"

#include "show_objects/objects/creation/fixture_create_info.h"
#include "show_objects/fixture_library/fixture_template.h"

#include "pylon_core/archive/object_ptr.h"
#include "pylon_core/containers/bitvector.h"

#include <QList>
#include <QPair>
#include <QPointF>
#include <QString>
#include <QVector>
#include <cstdint>
#include <map>

class FixtureTemplateCache;

namespace FixtureOperations {

using FixtureDirectoryOps::MAX_DECIMAL;

// Platform limits of the creation check (the fixture count is the controller model's).
constexpr uint64_t kMaxShowPixels = 2080000;

struct AddCheck
{
    bool ok = false;
    uint32_t pixelCount = 0;
    QString message;
};

struct Check
{
    bool ok = true;
    QString message;
};

using FixTemplates = std::map<FixtureTypeKey, FixtureTemplate>;

// Whether the batch may be added. freedNumbers are numbers the same change gives up; the list
// is consumed. Changes nothing.
AddCheck checkAddFixtures(const QVector<ShowObjects::FixtureCreateInfo> &infos,
                          QList<double> *freedNumbers = nullptr);

struct CreatedFixture
{
    uint32_t fixtureId = 0;
    double number = 0; // the number the fixture got; callers keep it for undo and redo
};

CreatedFixture addFixture(const ShowObjects::FixtureCreateInfo &info, const FixTemplates &fixTemplates,
                          ShowObjects::FixtureDirectory &directory, FixtureTemplateCache &cache);
// Undo of a creation: number is the one addFixture returned.
Archive::ObjectPtr removeCreatedFixture(uint32_t fixtureId, const ShowObjects::FixtureCreateInfo &info,
                                        double number, ShowObjects::FixtureDirectory &directory,
                                        FixtureTemplateCache &cache);
// Why a fixture created from this record cannot be put back now: the library no longer holds
// its type, or the type's layers changed since (the layers of a show's fixtures follow their
// type only when the show opens). Empty when it can.
QString readdRefusal(const ShowObjects::FixtureCreateInfo &info, const FixTemplates &fixTemplates);
// The first refusal of the records, or empty.
QString readdRefusal(const QVector<ShowObjects::FixtureCreateInfo> &infos, const FixTemplates &fixTemplates);
// Redo after that undo: the fixture comes back under its id and number with the placement
// of its first creation, split flag and levels included. A record readdRefusal refuses throws
// the archive's exception: the whole change is dropped.
void readdFixture(uint32_t fixtureId, const ShowObjects::FixtureCreateInfo &info, const Archive::ObjectPtr &fixture,
                  double number, const FixTemplates &fixTemplates, ShowObjects::FixtureDirectory &directory,
                  FixtureTemplateCache &cache);

// Gives the fixture the number, exchanging with the fixture that holds it; returns the
// fixture's previous number (+infinity when it had none).
double setFixtureNumber(uint32_t fixtureId, double number);
double changeFixtureNumber(uint32_t fixtureId, double number, ShowObjects::FixtureDirectory &directory);

// Layer offsets of some fixtures: {fixture id, [(layer, offset)]}.
using LayerOffsets = QVector<QPair<uint32_t, QPointF>>;
using MoveList = QVector<QPair<uint32_t, LayerOffsets>>;
// Layer rotations: {fixture id, layer -> degrees}.
using RotationList = QVector<QPair<uint32_t, std::map<uint32_t, int16_t>>>;

Check checkMoveFixtures(const MoveList &moves);
// Writes the offsets into the edit preset; returns the offsets replaced, in the same shape.
MoveList moveFixtures(const MoveList &moves);
Check checkFixtureRotations(const RotationList &rotations);
// Writes the absolute rotations; with keepCentre each layer (but a free-pixel one) turns about
// the centre of its outline. Returns the rotations replaced.
RotationList rotateFixtures(const RotationList &rotations, bool keepCentre);

// Ids of the presets that have a set-up part, as the change context sees them, ascending.
QList<uint32_t> setupPresets();

// Converts the fixtures' placements in every set-up preset between plan space and the
// group's space: leaving true from group to plan, false from plan into the group. Every command
// that changes a fixture's group goes through it: a layer a preset holds no record for gets
// the default record it was drawn from, converted, so that no layer moves on the plan.
void convertGroupTransformations(const Pylon::bitvector &fixtures, uint32_t groupId, bool leaving);

} // namespace FixtureOperations
