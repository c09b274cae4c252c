#include "mvr_gdtf/core/value_conversions.h"

#include "mvr_gdtf/core/check_output.h"
#include "mvr_gdtf/core/conversion_support.h"
#include "mvr_gdtf/core/parsing_error.h"
#include "mvr_gdtf/core/xml_file.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <chrono>
#include <mutex>

namespace SceneData {

using MvrGdtf::PrintCheckLine;
using MvrGdtf::PrintStopLineA;
using MvrGdtf::PrintStopLineB;

void ConversionSupport::Record(EGdtfParsingError kind, GdtfConverter::Node node)
{
    GdtfParsingError error(kind, node);
    GdtfParsingError::AddToErrorContainer(error);
}

void ConversionSupport::BraceCheck(MvrString& text, GdtfConverter::Node node, EGdtfParsingError first,
                                   EGdtfParsingError second)
{
    if (text.GetAt(0) != u'{') {
        PrintCheckLine("strVal.GetAt(0) == '{'");
        ConversionSupport::Record(first, node);
    } else {
        text.Delete(0, 1);
    }
    if (text.GetLast() != u'}') {
        PrintCheckLine("strVal.GetLast() == '}'");
        ConversionSupport::Record(second, node);
    } else {
        text.DeleteLast();
    }
}

namespace {

using ConversionSupport::BraceCheck;
using ConversionSupport::Record;

MvrString RemoveBraces(const MvrString& text)
{
    MvrString out(text);
    out.Replace(MvrString("{"), MvrString());
    out.Replace(MvrString("}"), MvrString());
    return out;
}

bool AllDigits(const MvrString& text)
{
    if (text.IsEmpty())
        return false;
    for (size_t i = 0; i < text.GetLength(); ++i)
        if (text.GetAt(i) < u'0' || text.GetAt(i) > u'9')
            return false;
    return true;
}

}  // namespace

MvrString TwoDigitText(uint32_t value)
{
    MvrString out;
    if (value < 10)
        out << '0';
    else if (value >= 100)
        PrintCheckLine("value < 100");
    out << value;
    return out;
}

// ---------------------------------------------------------------------------
// Value types

void CieColor::FromRGB(const MvrGdtf::CRGBColor& rgb)
{
    const double r = rgb.GetRed() / 255.0, g = rgb.GetGreen() / 255.0, b = rgb.GetBlue() / 255.0;
    const double X = 0.412424 * r + 0.357579 * g + 0.180464 * b;
    const double Y = 0.212656 * r + 0.715158 * g + 0.0721856 * b;
    const double Z = 0.0193324 * r + 0.119193 * g + 0.950444 * b;
    if (std::fabs(X) < 1e-6 || std::fabs(Y) < 1e-6 || std::fabs(Z) < 1e-6) {
        fX = fY = fLuminance = 0.0;
        return;
    }
    fX = X / (X + Y + Z);
    fY = Y / (X + Y + Z);
    fLuminance = 100.0 * Y;
}

void CieColor::ToRGB(MvrGdtf::CRGBColor& rgb) const
{
    double X = 0, Y = 0, Z = 0;
    if (std::fabs(fY) >= 1e-6) {
        Y = fLuminance / 100.0;
        X = fX * Y / fY;
        Z = (1.0 - fX - fY) * Y / fY;
    }
    double c[3] = {3.24071 * X - 1.53726 * Y - 0.498571 * Z, 1.87599 * Y - 0.969258 * X + 0.0415557 * Z,
                   0.0556352 * X - 0.203996 * Y + 1.05707 * Z};
    int32_t out[3];
    for (int i = 0; i < 3; ++i) {
        double v = c[i] > 0.0031308 ? 1.055 * std::pow(c[i], 1.0 / 2.4) - 0.055 : 12.92 * c[i];
        v = std::clamp(v, 0.0, 1.0);
        out[i] = static_cast<int32_t>(v * 255.0);
    }
    rgb.SetColor(out[0], out[1], out[2]);
}

Uuid::Uuid(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    const uint32_t words[4] = {a, b, c, d};
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            bytes[w * 4 + i] = static_cast<uint8_t>(words[w] >> (8 * i));
}

void Uuid::GetWords(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) const
{
    uint32_t words[4] = {};
    for (int w = 0; w < 4; ++w)
        for (int i = 3; i >= 0; --i)
            words[w] = (words[w] << 8) | bytes[w * 4 + i];
    a = words[0];
    b = words[1];
    c = words[2];
    d = words[3];
}

bool Uuid::operator==(const Uuid& other) const { return std::equal(bytes, bytes + 16, other.bytes); }

bool Uuid::IsZero() const
{
    return std::all_of(bytes, bytes + 16, [](uint8_t b) { return b == 0; });
}

Uuid Uuid::CreateNew()
{
    // Time-ordered like a sequential generator: 48 bits of milliseconds, a
    // per-process counter and random bits, with the RFC 4122 version and variant.
    static std::mutex mutex;
    static std::mt19937_64 random(std::random_device{}());
    static uint16_t counter = 0;
    std::lock_guard<std::mutex> lock(mutex);
    const uint64_t ms = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    Uuid u;
    for (int i = 0; i < 6; ++i)
        u.bytes[i] = static_cast<uint8_t>(ms >> (8 * (5 - i)));
    const uint16_t seq = counter++;
    u.bytes[6] = static_cast<uint8_t>(0x70 | ((seq >> 8) & 0x0F));
    u.bytes[7] = static_cast<uint8_t>(seq);
    const uint64_t r = random();
    for (int i = 8; i < 16; ++i)
        u.bytes[i] = static_cast<uint8_t>(r >> (8 * (i - 8)));
    u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

MvrString Uuid::ToText(bool withBraces) const
{
    static const char kHex[] = "0123456789ABCDEF";
    char16_t text[39];  // braces, 32 digits, 4 dashes, terminator
    size_t n = 0;
    if (withBraces)
        text[n++] = u'{';
    for (int i = 0; i < 16; ++i) {
        text[n++] = char16_t(kHex[bytes[i] >> 4]);
        text[n++] = char16_t(kHex[bytes[i] & 0x0F]);
        if (i == 3 || i == 5 || i == 7 || i == 9)
            text[n++] = u'-';
    }
    if (withBraces)
        text[n++] = u'}';
    text[n] = 0;
    return MvrString(text);
}

void Uuid::FromText(const MvrString& text)
{
    std::fill(bytes, bytes + 16, 0);
    if (text.GetLength() != 38 || text.GetAt(0) != u'{' || text.GetAt(9) != u'-' || text.GetAt(14) != u'-'
        || text.GetAt(19) != u'-' || text.GetAt(24) != u'-' || text.GetAt(37) != u'}')
        return;
    static const int kPos[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        PrintCheckLine("\"Bad UUID string : bad char\"");
        return 0;
    };
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<uint8_t>(digit(text.GetAt(kPos[i])) << 4 | digit(text.GetAt(kPos[i] + 1)));
}

// ---------------------------------------------------------------------------
// Shared routines

std::vector<double> GdtfConverter::SplitToDoubles(const MvrString& text, Node node)
{
    std::vector<double> out;
    MvrString rest(text);
    if (rest.Find(u',') == MvrString::npos)
        Record(eValueError_NoCommaInList, node);
    size_t pos;
    while ((pos = rest.Find(u',')) != MvrString::npos && pos > 0) {
        out.push_back(rest.Left(pos).ToDouble());
        rest.Delete(0, pos + 1);
    }
    out.push_back(rest.ToDouble());
    return out;
}

std::vector<int32_t> GdtfConverter::SplitToIntegers(const MvrString& text, char16_t separator)
{
    std::vector<int32_t> out;
    MvrString rest(text);
    size_t pos;
    while ((pos = rest.Find(separator)) != MvrString::npos && pos > 0) {
        out.push_back(rest.Left(pos).ToInteger());
        rest.Delete(0, pos + 1);
    }
    out.push_back(rest.ToInteger());
    return out;
}

std::vector<MvrString> GdtfConverter::SplitGroups(const MvrString& text)
{
    std::vector<MvrString> out;
    MvrString rest(text);
    const MvrString sep("}{");
    size_t pos;
    while ((pos = rest.Find(sep)) != MvrString::npos && pos > 0) {
        out.push_back(rest.Left(pos));
        rest.Delete(0, pos + 2);
    }
    out.push_back(rest);
    return out;
}

DmxValue GdtfConverter::GetDmxMaxValue(uint32_t byteCount)
{
    switch (byteCount) {
    case 1: return 255;
    case 2: return 65535;
    case 3: return 16777215;
    case 4: return 4294967295ull;
    default: break;
    }
    PrintCheckLine("maxVal != 0");
    return UINT64_MAX;
}

// ---------------------------------------------------------------------------
// Numbers and simple values

MvrString GdtfConverter::ConvertDouble(double value)
{
    MvrString out;
    out << value;
    return out;
}

bool GdtfConverter::ConvertDouble(const MvrString& text, Node, double& value)
{
    if (text.IsEmpty())
        return false;
    value = text.ToDouble();
    return true;
}

MvrString GdtfConverter::ConvertInteger(int32_t value) { return MvrString(static_cast<int64_t>(value)); }
MvrString GdtfConverter::ConvertInteger(uint32_t value) { return MvrString(static_cast<int64_t>(value)); }
MvrString GdtfConverter::ConvertInteger(int64_t value) { return MvrString(value); }

bool GdtfConverter::ConvertInteger(const MvrString& text, Node, int32_t& value)
{
    if (text.IsEmpty())
        return false;
    value = text.ToInteger();
    return true;
}

bool GdtfConverter::ConvertInteger(const MvrString& text, Node, uint32_t& value)
{
    if (text.IsEmpty())
        return false;
    value = static_cast<uint32_t>(text.ToInteger());
    return true;
}

bool GdtfConverter::ConvertInteger(const MvrString& text, Node, int64_t& value)
{
    if (text.IsEmpty())
        return false;
    value = static_cast<int64_t>(text.ToInteger());
    return true;
}

bool GdtfConverter::ConvertInteger(const MvrString& text, Node, int8_t& value)
{
    if (text.IsEmpty())
        return false;
    value = static_cast<int8_t>(static_cast<uint8_t>(text.ToInteger() & 0xFF));
    return true;
}

bool GdtfConverter::ConvertInteger(const MvrString& text, Node, uint8_t& value)
{
    if (text.IsEmpty())
        return false;
    value = static_cast<uint8_t>(text.ToInteger() & 0xFF);
    return true;
}

MvrString GdtfConverter::ConvertBool(bool value) { return MvrString(value ? "true" : "false"); }

bool GdtfConverter::ConvertBool(const MvrString& text, Node, bool& value)
{
    if (text == "true") {
        value = true;
        return true;
    }
    value = false;
    return text == "false";
}

MvrString GdtfConverter::ConvertYesNo(bool value) { return MvrString(value ? "Yes" : "No"); }

bool GdtfConverter::ConvertYesNo(const MvrString& text, Node node, bool& value)
{
    if (text.IsEmpty() || text == "Yes") {
        value = true;
        return true;
    }
    if (text == "No") {
        value = false;
        return true;
    }
    PrintStopLineA("Unknown Value for EGdtfCanHaveChildren");
    Record(eValueError_YesNoUnknown, node);
    value = true;
    return true;
}

MvrString GdtfConverter::ConvertDmxAddress(uint16_t value) { return MvrString(static_cast<int64_t>(value)); }

bool GdtfConverter::ConvertDmxAddress(const MvrString& text, Node node, uint16_t& value)
{
    if (text.IsEmpty()) {
        value = 1;
        return false;
    }
    const uint16_t v = static_cast<uint16_t>(text.ToInteger() & 0xFFFF);
    if (v == 0)
        PrintCheckLine("intValue > 0");
    if (v > 512)
        PrintCheckLine("intValue < 513");
    if (v < 1 || v > 512) {
        Record(eValueError_DmxAddressOutOfRange, node);
        return false;
    }
    value = v;
    return true;
}

MvrString GdtfConverter::ConvertDmxBreak(int32_t value)
{
    return value == 0 ? MvrString("Overwrite") : MvrString(static_cast<int64_t>(value));
}

bool GdtfConverter::ConvertDmxBreak(const MvrString& text, Node, int32_t& value)
{
    if (text.IsEmpty())
        return false;
    value = text == "Overwrite" ? 0 : text.ToInteger();
    return true;
}

MvrString GdtfConverter::ConvertDmxValue(DmxValue value, uint32_t byteCount, bool none)
{
    if (none)
        return MvrString("None");
    MvrString out;
    out += MvrString(std::to_string(value));
    out << '/' << byteCount;
    return out;
}

bool GdtfConverter::ConvertDmxValue(const MvrString& text, Node node, uint32_t byteCount, DmxValue& value)
{
    if (text.IsEmpty()) {
        value = 0;
        return true;
    }
    const size_t slash = text.Find(u'/');
    if (slash == MvrString::npos) {
        Record(eValueError_DmxValueWrong, node);
        return false;
    }
    const MvrString valueText = text.Left(slash);
    MvrString countText = text.Mid(slash + 1);
    bool shift = false;
    if (countText.GetLast() == u's') {
        countText.DeleteLast();
        shift = true;
    }
    double v = valueText.ToDouble();
    int32_t n = countText.ToInteger();
    if (!AllDigits(valueText) || !AllDigits(countText)) {
        Record(eValueError_DmxValueWrong, node);
        v = 0;
        n = 1;
    }
    DmxValue r = v >= 18446744073709551615.0 ? UINT64_MAX : static_cast<DmxValue>(v);
    const uint32_t t = byteCount;
    if (static_cast<uint32_t>(n) != t) {
        if (shift) {
            // Shifts of 64 bits or more are undefined in C++: they leave nothing.
            if (t > static_cast<uint32_t>(n)) {
                const uint64_t bits = 8ull * (t - static_cast<uint32_t>(n));
                r = bits >= 64 ? 0 : r << bits;
            } else {
                const uint64_t bits = 8ull * (static_cast<uint32_t>(n) - t);
                r = bits >= 64 ? 0 : r >> bits;
            }
        } else {
            const double scaled = static_cast<double>(GetDmxMaxValue(t))
                                  * (v / static_cast<double>(GetDmxMaxValue(static_cast<uint32_t>(n))));
            r = scaled >= 18446744073709551615.0 ? UINT64_MAX : (scaled <= 0 ? 0 : static_cast<DmxValue>(scaled));
        }
    }
    value = r;
    if (r > GetDmxMaxValue(t)) {
        Record(eValueError_DmxValueWrong, node);
        return false;
    }
    return true;
}

bool GdtfConverter::ConvertDmxValue(const MvrString& text, Node node, uint32_t byteCount, DmxValue& value, bool& none)
{
    if (text.IsEmpty()) {
        none = false;
        value = 0;
        return true;
    }
    if (text == "None") {
        none = true;
        return true;
    }
    none = false;
    ConvertDmxValue(text, node, byteCount, value);
    return true;
}

MvrString GdtfConverter::ConvertDmxOffset(uint16_t coarse, uint16_t fine, uint16_t ultra, uint16_t uber)
{
    MvrString out;
    const uint16_t parts[4] = {coarse, fine, ultra, uber};
    for (int i = 0; i < 4 && parts[i] != 0; ++i) {
        if (i > 0)
            out << ',';
        out << static_cast<uint32_t>(parts[i]);
    }
    return out;
}

bool GdtfConverter::ConvertDmxOffset(const MvrString& text, Node, uint16_t& coarse, uint16_t& fine, uint16_t& ultra,
                                     uint16_t& uber)
{
    coarse = fine = ultra = uber = 0;
    if (text.IsEmpty())
        return false;
    const std::vector<int32_t> values = SplitToIntegers(RemoveBraces(text), u',');
    uint16_t* targets[4] = {&coarse, &fine, &ultra, &uber};
    for (size_t i = 0; i < values.size() && i < 4; ++i)
        *targets[i] = static_cast<uint16_t>(values[i] & 0xFFFF);
    static const char* kChecks[4] = {"coarse > 0", "fine > 0", "ultra > 0", "uber > 0"};
    for (size_t i = 0; i < values.size() && i < 4; ++i)
        if (*targets[i] == 0)
            PrintCheckLine(kChecks[i]);
    return true;
}

// ---------------------------------------------------------------------------
// Colours, vectors, matrices

MvrString GdtfConverter::ConvertColor(const CieColor& color)
{
    MvrString out;
    out << color.GetX() << ',' << color.GetY() << ',' << color.GetLuminance();
    return out;
}

bool GdtfConverter::ConvertColor(const MvrString& text, Node node, CieColor& color)
{
    if (text.IsEmpty()) {
        color = CieColor();
        return true;
    }
    const std::vector<double> d = SplitToDoubles(text, node);
    if (d.size() == 3) {
        color = CieColor(d[0], d[1], d[2]);
        return true;
    }
    PrintCheckLine("d_arr.size() == 3");
    Record(eValueError_ColorFormatWrong, node);
    color = CieColor();
    return false;
}

MvrString GdtfConverter::ConvertColorArray(const std::vector<CieColor>& colors)
{
    MvrString out;
    for (const auto& c : colors)
        out << '{' << ConvertColor(c) << '}';
    return out;
}

bool GdtfConverter::ConvertColorArray(const MvrString& text, Node node, std::vector<CieColor>& colors)
{
    if (text.IsEmpty())
        return true;
    MvrString work(text);
    BraceCheck(work, node, eValueError_ColorArrayWrong, eValueError_ColorArrayWrong);
    for (const MvrString& group : SplitGroups(work)) {
        const std::vector<double> d = SplitToDoubles(group, node);
        if (d.size() == 3) {
            colors.emplace_back(d[0], d[1], d[2]);
        } else {
            PrintStopLineA("Unexpected Format of ColorArray");
            Record(eValueError_ColorArrayWrong, node);
        }
    }
    return true;
}

MvrString GdtfConverter::ConvertDoublePair(double a, double b)
{
    MvrString out;
    out << a << ',' << b;
    return out;
}

bool GdtfConverter::ConvertDoublePair(const MvrString& text, Node node, double& a, double& b)
{
    a = b = 0;
    if (text.IsEmpty())
        return false;
    const std::vector<double> d = SplitToDoubles(RemoveBraces(text), node);
    if (d.size() < 2)
        return false;
    a = d[0];
    b = d[1];
    return true;
}

// ---------------------------------------------------------------------------
// Dates, hexadecimal numbers, UUIDs

MvrString GdtfConverter::ConvertDate(const GdtfDateTime& d)
{
    MvrString out;
    out << static_cast<uint32_t>(d.fYear) << '-' << TwoDigitText(d.fMonth) << '-' << TwoDigitText(d.fDay) << 'T'
        << TwoDigitText(d.fHour) << ':' << TwoDigitText(d.fMinute) << ':' << TwoDigitText(d.fSecond);
    return out;
}

bool GdtfConverter::ConvertDate(const MvrString& text, Node node, GdtfDateTime& d)
{
    if (text.IsEmpty()) {
        d = GdtfDateTime();
        return true;
    }
    if (text.GetLength() != 19)
        PrintCheckLine("strLength == 19");
    std::vector<int32_t> all;
    const size_t pos = text.Find(u'T');
    if (pos == MvrString::npos || pos == 0) {
        PrintCheckLine("pos > 0");
    } else {
        const std::vector<int32_t> calendar = SplitToIntegers(text.Left(pos), u'-');
        const std::vector<int32_t> time = SplitToIntegers(text.Mid(pos + 1), u':');
        if (calendar.size() != 3)
            PrintCheckLine("calender.size() == 3");
        if (time.size() != 3)
            PrintCheckLine("time.size() == 3");
        if (calendar.size() == 3 && time.size() == 3) {
            all = calendar;
            all.insert(all.end(), time.begin(), time.end());
        }
    }
    if (all.size() == 6) {
        d.fYear = static_cast<uint16_t>(all[0]);
        d.fMonth = static_cast<uint16_t>(all[1]);
        d.fDay = static_cast<uint16_t>(all[2]);
        d.fHour = static_cast<uint16_t>(all[3]);
        d.fMinute = static_cast<uint16_t>(all[4]);
        d.fSecond = static_cast<uint16_t>(all[5]);
        return true;
    }
    PrintCheckLine("d_arr.size() == 6");
    Record(eValueError_DateFormatWrong, node);
    d = GdtfDateTime();
    return false;
}

MvrString GdtfConverter::ConvertHex(uint64_t value)
{
    if (value >= 65536)
        return MvrString("0xFFFF");
    static const char kHex[] = "0123456789ABCDEF";
    MvrString digits;
    do {
        digits.Insert(0, MvrString(kHex[value & 0xF], 1));
        value >>= 4;
    } while (value != 0);
    return MvrString("0x") + digits;
}

bool GdtfConverter::ConvertHex(const MvrString& text, Node node, uint32_t& value)
{
    uint64_t v = 0;
    if (text.GetLength() >= 2 && text.GetAt(0) == u'0' && text.GetAt(1) == u'x') {
        MvrString digits = text.Mid(2);
        digits.ConvertToUpper();
        for (size_t i = 0; i < digits.GetLength(); ++i) {
            const char16_t c = digits.GetAt(i);
            v *= 16;
            if (c >= u'0' && c <= u'9') {
                v += static_cast<uint64_t>(c - u'0');
            } else if (c >= u'A' && c <= u'F') {
                v += static_cast<uint64_t>(c - u'A' + 10);
            } else {
                Record(eValueError_HexMalformed, node);
                value = static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
                return false;
            }
            if (v > 0xFFFFFFFFull)
                v = 0x100000000ull;  // already too large; keeps the sum bounded
        }
    } else if (!text.IsEmpty()) {
        Record(eValueError_HexMalformed, node);
    }
    if (v >= 65536) {
        Record(eValueError_HexTooLarge, node);
        value = 65535;
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

MvrString GdtfConverter::ConvertUuid(const Uuid& uuid)
{
    MvrString text = uuid.ToText(false);
    if (text.GetLength() != 36)
        PrintCheckLine("uuidText.GetLength() == 36");
    return text;
}

bool GdtfConverter::ConvertUuid(const MvrString& text, Node node, Uuid& uuid)
{
    if (text.IsEmpty())
        return false;
    if (text.GetLength() == 36) {
        uuid.FromText(MvrString("{") + text + MvrString("}"));
    } else if (text.GetLength() == 47) {
        MvrString digits(text);
        digits.Replace(MvrString(" "), MvrString());
        digits = digits.Left(32);
        MvrString braced("{");
        braced << digits.Mid(0, 8) << '-' << digits.Mid(8, 4) << '-' << digits.Mid(12, 4) << '-' << digits.Mid(16, 4)
               << '-' << digits.Mid(20, 12) << '}';
        uuid.FromText(braced);
    } else {
        PrintStopLineA("Invalid UUID Formar");
        Record(eValueError_UuidHasWrongFormat, node);
        uuid = Uuid();
    }
    return true;
}

}  // namespace SceneData
