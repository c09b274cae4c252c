#pragma once

#include <QSize>
#include <QString>

#include <cstdint>

// The controller model this program drives decides a show's capacity. The start-up fixes
// the model once, before any show exists; until then every query answers as for an
// unknown model. Plain functions without locks: the model never changes after start-up.
namespace Platform {

enum DeviceType : uint8_t {
    R6_UD = 2,
    T6_MX = 3,
    T6_HX = 4,
    T6_SX = 5,
    T6_LX = 6,
    T6_KX = 7,
    UnknownDevice = 255,
};

// Sets the model; later calls are ignored.
void initDeviceType(uint8_t code);

uint8_t deviceType();
QString deviceTypeName(uint8_t code);
QString currentDeviceTypeName();

int outputCount();
int maxPixelsPerOutput();
int maxFixtures();
int maxControlUniverses();
int deviceLimit();
QSize maxCaptureSize();
QSize maxWorkspaceSize();

// Pixels a show may hold: pixels per output times outputs.
inline int64_t pixelCapacity() { return int64_t(maxPixelsPerOutput()) * outputCount(); }

} // namespace Platform
