/*
 * Checks whether a feature is usable and converts its values to and from big-endian bytes.
 */
#include "fixture_library/fixture_feature.h"

bool FixtureFeature::isValid() const
{
    // A discrete feature that has a unit is rejected.
    return !name.isEmpty() && id != INVALID_ID && encodeByteCount != 0
        && !(type == Type_DISCRETE && !unit.isEmpty());
}

QString FixtureFeature::identityText() const
{
    // Empty means not built yet; a built text holds at least its two colons.
    if (m_identityText.isEmpty())
        m_identityText = name + QLatin1Char(':') + QString::number(type) + QLatin1Char(':') + unit;
    return m_identityText;
}

// Only the low bytes are kept: 258 becomes 01 02 in two bytes, but 02 in one.
QByteArray FixtureFeature::encodeValue(int32_t byteCount, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    switch (byteCount) {
    case 1:
        return QByteArray(1, static_cast<char>(bits & 0xFF));
    case 2: {
        QByteArray out(2, '\0');
        out[0] = static_cast<char>((bits >> 8) & 0xFF);
        out[1] = static_cast<char>(bits & 0xFF);
        return out;
    }
    case 4: {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<char>((bits >> (8 * (3 - i))) & 0xFF);
        return out;
    }
    default:
        return QByteArray(byteCount > 0 ? byteCount : 0, '\0');
    }
}

std::optional<uint64_t> FixtureFeature::decodeValue(const QByteArray &bytes)
{
    const int size = bytes.size();
    if (size != 1 && size != 2 && size != 4)
        return std::nullopt;
    uint64_t value = 0;
    // The uint8_t cast prevents sign extension, which would set all higher bits for bytes from
    // 0x80 up. The result is unsigned: FF FF reads as 65535.
    for (int i = 0; i < size; ++i)
        value = (value << 8) | static_cast<uint8_t>(bytes[i]);
    return value;
}
