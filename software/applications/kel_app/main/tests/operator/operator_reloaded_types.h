#pragma once

// The "Tile Reload" user device type the reloaded-types cases write in versions, and the case
// fixture that drops a version on the library and opens a show of two of its fixtures.

#include "composed_program.h"

#include "kel_app/main/geometry_cache.h"
#include "show_objects/fixture_library/fixture_template.h"

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <cstdint>

namespace Operator {
namespace ReloadedTypes {

inline const FixtureTypeKey kTypeKey{1, 10, 11, 0};
inline const QString kTypeFile = QStringLiteral("tile_reload.xml");

// What a version of the "Tile Reload" file declares.
struct TypeVersion
{
    int layers = 1;          // 32 px at 15.625 mm, then 8 px at 62.5 mm
    bool dmxModes = false;   // a DMX mode feature with its override feature
    bool patch = false;      // DMX address and universe features
    int maxAmbient = 0;      // with a throttling start: thermal-capable
    int throttleStart = 0;
    double pitch = 15.625;   // of the first layer
    int alarmFrom = 0;       // a Temperature feature whose alarm band runs from here to 100 C
    int patterns = 0;        // test patterns (feature 5, intensity 6): white at this + 1, outline,
                             // red, green and blue after it
    int freePixels = 0;      // the first layer is this many free pixels, 32 a row at its pitch,
                             // in an outline of 500 x 500 mm
};

constexpr int kTemperatureFeature = 30;

inline const TypeVersion kPlain;
inline const TypeVersion kTwoLayers{2};
inline const TypeVersion kDmxModes{1, true};
inline const TypeVersion kPatch{1, false, true};
inline const TypeVersion kThermal{1, false, false, 45, 40};
inline const TypeVersion kThermalSooner{1, false, false, 45, 35};
inline const TypeVersion kTwicePitch{1, false, false, 0, 0, 31.25};
inline const TypeVersion kAlarmFrom80{1, false, false, 0, 0, 15.625, 80};
inline const TypeVersion kAlarmFrom50{1, false, false, 0, 0, 15.625, 50};
inline const TypeVersion kAlarmTakingInZero{1, false, false, 0, 0, 15.625, -10};
inline const TypeVersion kFewFreePixels{1, false, false, 0, 0, 15.625, 0, 0, 100};
inline const TypeVersion kManyFreePixels{1, false, false, 0, 0, 15.625, 0, 0, 400};

// The device-type file of that version, checksum and all.
QByteArray typeFile(const TypeVersion &version);
bool writeFile(const QString &path, const QByteArray &bytes);

QString rectText(const QRectF &r);
// The plan's geometry of the fixtures and their group: layers, outline and the limits read
// from them.
QString geometryText(GeometryCache &cache, const QVector<uint32_t> &fixtures, uint32_t group);

class OperatorReloadedTypesTest : public OperatorTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The version put into the user library through the library dialog, and a show of two
    // fixtures of it written by plan_tool from a library folder holding that same file, opened.
    void openAShowOf(const TypeVersion &version);
    // The pixel tally a reading of the show's file with the library as it is now gives.
    uint64_t talliedByReading();
    // The two fixtures grouped as the Group action groups them; the group's id.
    uint32_t groupTheFixtures();
    // The group pixel-mapped from Art-Net universe 1, a segment per pixel of the first layer: as
    // many universes as those pixels take.
    void pixelMapFromUniverse1(uint32_t group);

    QTemporaryDir m_files;
    QString m_showPath;
};

} // namespace ReloadedTypes
} // namespace Operator
