#include "fixture_library/fixture_template.h"

#include <QCryptographicHash>

#include <cmath>

namespace {

void addUInt16(QByteArray &data, uint16_t value)
{
    data.append(char(value & 0xFF));
    data.append(char(value >> 8));
}

void addUInt32(QByteArray &data, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        data.append(char((value >> shift) & 0xFF));
}

// One byte per UTF-16 unit: its Latin-1 code, '?' for anything above 0xFF.
void addLatin1Units(QByteArray &data, const QString &text)
{
    for (const QChar unit : text)
        data.append(unit.unicode() > 0xFF ? '?' : char(unit.unicode()));
}

// The pitch enters as a whole number of millimetres. Values a 32-bit integer cannot
// hold take the processor's "integer indefinite" value rather than undefined behaviour.
uint16_t wholeMillimetres(double pitch)
{
    const double whole = std::floor(pitch);
    if (!std::isfinite(whole) || whole < -2147483648.0 || whole > 2147483647.0)
        return 0x0000; // low bits of 0x80000000
    return uint16_t(uint32_t(int32_t(whole)) & 0xFFFF);
}

} // namespace

QString FixtureTemplate::checksum() const
{
    QByteArray data("\x5a\x2c\x63\x1e", 4);
    addUInt16(data, typeKey.manufacturerId);
    addUInt16(data, typeKey.seriesId);
    addUInt16(data, typeKey.productId);
    addLatin1Units(data, name);
    addLatin1Units(data, shortName);
    addLatin1Units(data, seriesName);
    for (const Layer &l : layers) {
        addUInt16(data, l.verticalPixels);
        addUInt16(data, l.horizontalPixels);
        addUInt16(data, wholeMillimetres(l.horizontalPixelPitch));
        addUInt16(data, wholeMillimetres(l.verticalPixelPitch));
    }
    addUInt32(data, uint32_t(features.size()));

    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
    QString text;
    for (int i = 0; i < digest.size(); i += 8) {
        if (i)
            text += QLatin1Char(' ');
        text += QString::fromLatin1(digest.mid(i, 8));
    }
    return text;
}
