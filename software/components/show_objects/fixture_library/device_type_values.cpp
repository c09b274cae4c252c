/*
 * Turns the text of numbers in device-type files into values, answering empty for text that does
 * not fit. Each public parser trims the text, narrows it to ASCII bytes and deals with the sign or
 * prefix before converting; the integer parsers end in fromChars, parseReal in Qt's own
 * conversion. Nothing is kept between calls, so their order does not matter.
 */
#include "fixture_library/device_type_values.h"

#include <QByteArray>
#include <QString>

#include <charconv>
#include <cmath>

namespace DeviceTypeValues {

namespace {

bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r') || c == QLatin1Char('\f') || c == QLatin1Char('\v');
}

// Only moves the ends of the view; the result still points into the caller's text and must not
// outlive it.
QStringView trimmed(QStringView text)
{
    while (!text.isEmpty() && isSpace(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isSpace(text.back()))
        text.chop(1);
    return text;
}

// ASCII copy of the text, or empty when it holds anything outside ASCII.
std::optional<QByteArray> ascii(QStringView text)
{
    QByteArray out;
    out.reserve(int(text.size()));
    for (const QChar c : text) {
        // The cast below keeps only the low byte: without this test U+0131 would turn into 0x31,
        // the digit '1'.
        if (c.unicode() > 0x7F)
            return std::nullopt;
        out.append(char(c.unicode()));
    }
    return out;
}

template<typename T>
std::optional<T> fromChars(const QByteArray &digits, int base)
{
    if (digits.isEmpty())
        return std::nullopt;
    T value{};
    const char *begin = digits.constData();
    const char *end = begin + digits.size();
    const auto result = std::from_chars(begin, end, value, base);
    // from_chars stops at the first character it cannot use, so "12a" would pass as 12 without the
    // end test. Overflow of T arrives in ec.
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<uint64_t> parseUnsigned(QStringView text, uint64_t maxValue)
{
    auto digits = ascii(trimmed(text));
    if (!digits)
        return std::nullopt;
    if (digits->startsWith('+'))
        digits->remove(0, 1);
    // One plus is already gone, so this refuses "++5" and "+-5" as well as "-5".
    if (digits->startsWith('+') || digits->startsWith('-'))
        return std::nullopt;
    const auto value = fromChars<uint64_t>(*digits, 10);
    if (!value || *value > maxValue)
        return std::nullopt;
    return value;
}

std::optional<int64_t> parseInt64(QStringView text)
{
    auto digits = ascii(trimmed(text));
    if (!digits)
        return std::nullopt;
    if (digits->startsWith('+'))
        digits->remove(0, 1);
    if (digits->startsWith('+'))
        return std::nullopt;
    return fromChars<int64_t>(*digits, 10);
}

std::optional<double> parseReal(QStringView text)
{
    const auto chars = ascii(trimmed(text));
    if (!chars || chars->isEmpty())
        return std::nullopt;
    // Only digits, sign, decimal point and exponent: no "inf", "nan" or hex floats.
    for (const char c : *chars) {
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return std::nullopt;
    }
    bool ok = false;
    const double value = QString::fromLatin1(*chars).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<uint32_t> parseHex32(QStringView text)
{
    auto digits = ascii(trimmed(text));
    if (!digits)
        return std::nullopt;
    // from_chars does not know the prefix: it would read the 0 of "0x1F" and stop at the x. A bare
    // "0x" leaves nothing and is refused in fromChars.
    if (digits->startsWith("0x") || digits->startsWith("0X"))
        digits->remove(0, 2);
    if (digits->startsWith('+') || digits->startsWith('-'))
        return std::nullopt;
    return fromChars<uint32_t>(*digits, 16);
}

} // namespace DeviceTypeValues
