/*
 * Computes gamma curves, stores named gamma settings in a show and finds the setting a preset
 * refers to. The stream format depends on isSimple: the linked flag and the three powers are
 * present only when it is set, so read and write must test it at the same point.
 */
#include "show_objects/objects/gamma/gamma_setting.h"

#include "show_objects/objects/catalogue/show_types.h"

#include "pylon_core/archive/archive.h"

#include <cmath>

namespace ShowObjects {

void buildGammaCurve(double power, GammaCurve& curve, unsigned brightness)
{
    if (brightness == 0) {
        // ln(100 / 0) would make the exponent infinite; the scaled curve is zero anyway.
        curve.fill(0);
        return;
    }
    double p = power;
    // With a power of 2.2 the exponent becomes the quotient itself: about 1.88 at 10 % and 1.30 at
    // 1 %, which lifts the low levels of a dim curve.
    if (brightness < 32)
        p -= 2.2 - (std::log(std::pow(2.0, -14)) + std::log(100.0 / brightness)) / std::log(0.0196078431372549);
    // The factor is 1/256, so entry 256 reaches exactly 1. With power 1 and brightness 50, entry
    // 128 gives 0.5, then 32767, then 16383.
    for (int i = 0; i <= 256; ++i) {
        double v = std::pow(i * 0.00390625, p);
        // A corrected exponent at or below zero makes 0^p infinite; keep levels in range.
        if (!(v >= 0))
            v = 0;
        if (v > 1)
            v = 1;
        uint32_t level = uint32_t(v * 65535.0) & 0xFFFFu;
        level = (level * brightness) / 100u;
        // The cap matters above 100 %: at 150 the top entry would be 98302, which does not fit in
        // 16 bits.
        curve[size_t(i)] = uint16_t(std::min<uint32_t>(level, 0xFFFF));
    }
}

int32_t GammaSetting::typeId() const { return GammaSettingType; }

void GammaSetting::setPowers(bool linked, double red, double green, double blue)
{
    isLinked = linked;
    redPower = red;
    greenPower = green;
    bluePower = blue;
    // The powers are written only for a simple setting, so without this flag they would be lost on
    // saving.
    isSimple = true;
}

void GammaSetting::read(InStream& in)
{
    readBaseObject(in, *this);
    in.read(userName, QStringLiteral("userName"));
    in.read(isSimple, QStringLiteral("isSimple"));
    if (isSimple) {
        in.read(isLinked, QStringLiteral("isLinked"));
        in.read(redPower, QStringLiteral("redPower"));
        in.read(greenPower, QStringLiteral("greenPower"));
        in.read(bluePower, QStringLiteral("bluePower"));
    }
    const uint16_t v = in.getVersion();
    // These versions hold one more byte. It is read and dropped so that the stream stands at the
    // next object.
    if (v >= 4 && v <= 21) {
        uint8_t maxBrightness = 0;
        in.read(maxBrightness, QStringLiteral("maxBrightness"));
    }
}

void GammaSetting::write(OutStream& out) const
{
    writeBaseObject(out, *this);
    out.write(userName, QStringLiteral("userName"));
    out.write(isSimple, QStringLiteral("isSimple"));
    if (isSimple) {
        out.write(isLinked, QStringLiteral("isLinked"));
        out.write(redPower, QStringLiteral("redPower"));
        out.write(greenPower, QStringLiteral("greenPower"));
        out.write(bluePower, QStringLiteral("bluePower"));
    }
}

bool GammaSetting::operator==(const GammaSetting& o) const
{
    return userName == o.userName && isSimple == o.isSimple && isLinked == o.isLinked && redPower == o.redPower
        && greenPower == o.greenPower && bluePower == o.bluePower;
}

Archive::TypedObjectPtr<GammaSetting> gammaSettingInUse(uint32_t curve, uint32_t databaseId)
{
    // A missing array ends the search before either object is looked up in it.
    if (!Archive::getArray(GAMMA_ARRAY_ID, databaseId))
        return {};
    if (auto setting = Archive::getObject<GammaSetting>(GAMMA_ARRAY_ID, curve, databaseId))
        return setting;
    return Archive::getObject<GammaSetting>(GAMMA_ARRAY_ID, 0, databaseId);
}

}  // namespace ShowObjects
