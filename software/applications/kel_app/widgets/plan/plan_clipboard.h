#pragma once

#include "show_objects/objects/creation/fixture_create_info.h"

#include "pylon_core/containers/bitvector.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <QVector>
#include <cstdint>
#include <limits>

// The binary record of copied fixtures and groups on the system clipboard.
namespace PlanClipboard {

// One group of copied plan content (in its own namespace: the group commands have a record
// of the same name with another layout), or the loose fixtures of a fixture copy (not-a-number
// offset and anchor, null name).
struct PlanClipboardGroup
{
    QPointF offset{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    QPointF rotationAnchor{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    int32_t rotation = 0;
    Pylon::bitvector fixtureIds;
    // Red x 2^24 + green x 2^16 + blue x 2^8 + alpha.
    uint32_t colour = 0;
    QString name;
    QVector<ShowObjects::FixtureCreateInfo> fixtures;
};

extern const char *const mimeType;

// What a record may carry.
constexpr int32_t fixtureKind = 1;
constexpr int32_t groupKind = 6;
constexpr int32_t maxGroups = 100;
constexpr int32_t maxFixtures = 2000;
constexpr int32_t maxLayers = 4;
constexpr int32_t groupFixtureSetBits = 2000;

// Appends the record to `out`.
void write(const QUuid &session, int32_t kind, const QVector<PlanClipboardGroup> &groups, const QRectF &bounds,
           double lowestNumber, QByteArray &out);

// Parses a record; another program may have put anything under the type. A short,
// damaged or out-of-bounds record gives false and leaves every output untouched;
// otherwise the groups are appended.
bool read(const QByteArray &in, QUuid &session, int32_t &kind, QVector<PlanClipboardGroup> &groups, QRectF &bounds,
          double &lowestNumber);

} // namespace PlanClipboard
