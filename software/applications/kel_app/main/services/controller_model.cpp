#include "kel_app/main/services/controller_model.h"

#include <QCoreApplication>

namespace Platform {
namespace {

struct ModelRegister {
    uint8_t code = 0;
    bool set = false;
};

ModelRegister g_model;

bool isR6() { return g_model.set && g_model.code == R6_UD; }

} // namespace

void initDeviceType(uint8_t code)
{
    if (g_model.set)
        return;
    g_model = ModelRegister{code, true};
}

uint8_t deviceType()
{
    return g_model.set ? g_model.code : uint8_t(UnknownDevice);
}

QString deviceTypeName(uint8_t code)
{
    switch (code) {
    case R6_UD: return QStringLiteral("R6-UD");
    case T6_MX: return QStringLiteral("T6-MX");
    case T6_HX: return QStringLiteral("T6-HX");
    case T6_SX: return QStringLiteral("T6-SX");
    case T6_LX: return QStringLiteral("T6-LX");
    case T6_KX: return QStringLiteral("T6-KX");
    default: return QCoreApplication::translate("DeviceType", "Unknown");
    }
}

QString currentDeviceTypeName()
{
    return deviceTypeName(deviceType());
}

// Outputs, pixels, fixtures and the device limit answer the one model this program
// supports even before the model is set; universes and sizes need the model.
int outputCount() { return 1; }
int maxPixelsPerOutput() { return 520000; }
int maxFixtures() { return 2000; }
int deviceLimit() { return 2000; }
int maxControlUniverses() { return isR6() ? 256 : 0; }
QSize maxCaptureSize() { return isR6() ? QSize(4096, 2160) : QSize(); }
QSize maxWorkspaceSize() { return isR6() ? QSize(4096, 2160) : QSize(); }

} // namespace Platform
