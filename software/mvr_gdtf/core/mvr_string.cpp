/*
 * Implements a string that keeps its text as UTF-16 units in fWide. Narrow input is decoded into
 * those units, and narrow output is encoded by BuildNarrow into a buffer the object owns, which
 * the number parsers read as well. Const methods rewrite that buffer, so a pointer from GetUtf8Ptr
 * holds only until the next narrow request or the end of the object, and threads sharing one
 * string need a lock even for reading it that way. Positions and lengths count units, not
 * characters; Left, Mid, Truncate and SetLength drop half a surrogate pair left at a cut. The
 * comparison operators ignore case, while EqualsExactly and EndsWith do not.
 */
#include "mvr_gdtf/core/mvr_string.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <locale.h>

namespace MvrGdtf {

namespace {

// Target for writes through an out-of-range reference, shared by all strings. It is set to 0
// before each use, so an earlier stray write is not read back.
char16_t gScratchUnit = 0;

// Case mapping must not follow the process locale: one C.UTF-8 locale object
// gives Unicode case mapping whatever LC_CTYPE the program runs under.
locale_t UnicodeLocale()
{
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        // On a system without C.UTF-8 this fallback still gives a usable locale; ASCII letters do
        // not depend on it, as the unit functions map them themselves.
        if (!l)
            l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

locale_t NumericCLocale()
{
    static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The longest value, -9223372036854775808, has 20 characters, so the buffer always suffices.
// to_chars ignores the locale and adds no grouping marks.
std::u16string DecimalText(int64_t value)
{
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof(buf), value);
    return std::u16string(buf, res.ptr);
}

// Maps unit by unit, so the copy has the same length and a position found in it is valid in the
// original. Find and Replace depend on this.
std::u16string LowerCopy(const std::u16string& text)
{
    std::u16string out(text);
    for (auto& u : out)
        u = MvrString::ToLowerUnit(u);
    return out;
}

// Both texts must end in a zero unit, and the comparison stops at the first one. A text that is
// the start of the other sorts first: "Ab" against "aBc" meets 0 against c and gives -1.
int CompareIgnoringCase(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b) {
        const char16_t la = MvrString::ToLowerUnit(*a);
        const char16_t lb = MvrString::ToLowerUnit(*b);
        if (la != lb)
            return la < lb ? -1 : 1;
        if (la == 0)
            return 0;
    }
}

}  // namespace

char16_t MvrString::ToLowerUnit(char16_t unit)
{
    if (unit < 0x80)
        return (unit >= 'A' && unit <= 'Z') ? char16_t(unit + 32) : unit;
    // Half a pair is no character by itself, so characters beyond U+FFFF keep their case.
    if (IsHighSurrogate(unit) || IsLowSurrogate(unit))
        return unit;
    const wint_t r = towlower_l(static_cast<wint_t>(unit), UnicodeLocale());
    // A result that does not fit one unit is dropped in favour of the input, which keeps the text
    // length fixed.
    return r <= 0xFFFF ? static_cast<char16_t>(r) : unit;
}

char16_t MvrString::ToUpperUnit(char16_t unit)
{
    if (unit < 0x80)
        return (unit >= 'a' && unit <= 'z') ? char16_t(unit - 32) : unit;
    if (IsHighSurrogate(unit) || IsLowSurrogate(unit))
        return unit;
    const wint_t r = towupper_l(static_cast<wint_t>(unit), UnicodeLocale());
    return r <= 0xFFFF ? static_cast<char16_t>(r) : unit;
}

// Decoding does not fail: a byte that cannot start a sequence becomes one "?" and reading goes on
// at the next byte. The reserved size is enough, since no sequence yields more units than it has
// bytes.
std::u16string MvrString::DecodeUtf8(const char* bytes, size_t count)
{
    std::u16string out;
    out.reserve(count);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < count) {
        const unsigned char lead = p[i];
        size_t need = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        if (lead >= 0xC0 && lead <= 0xDF)
            need = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            need = 2;
        else if (lead >= 0xF0 && lead <= 0xF7)
            need = 3;
        else {
            out.push_back(u'?');
            ++i;
            continue;
        }
        // i + need is the index of the last byte of the sequence. With count 10, a three-byte lead
        // at 8 gives 10, which is past the end.
        if (i + need >= count) {
            // Cut short: every remaining byte becomes one "?".
            out.append(count - i, u'?');
            break;
        }
        if (need == 1) {
            // Bytes C3 A9 give (3 << 6) | 0x29, which is U+00E9.
            out.push_back(char16_t(((lead & 0x1F) << 6) | (p[i + 1] & 0x3F)));
        } else if (need == 2) {
            out.push_back(char16_t(((lead & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F)));
        } else {
            const uint32_t cp = (uint32_t(lead & 0x07) << 18) | (uint32_t(p[i + 1] & 0x3F) << 12)
                                | (uint32_t(p[i + 2] & 0x3F) << 6) | uint32_t(p[i + 3] & 0x3F);
            if (cp <= 0xFFFF) {
                out.push_back(char16_t(cp));
            } else if (cp <= 0x10FFFF) {
                // 0xD7C0 is 0xD800 less 0x10000 >> 10, which saves subtracting 0x10000 first.
                // U+1F600 gives D7C0 + 7D = D83D, then DC00 + 200 = DE00.
                out.push_back(char16_t(0xD7C0 + (cp >> 10)));
                out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
            } else {
                out.push_back(u'?');
            }
        }
        i += need + 1;
    }
    return out;
}

namespace {

std::u16string DecodeNarrow(const char* bytes, size_t count, int32_t encoding)
{
    if (!bytes || count == 0)
        return {};
    // Text ends at the first zero byte even when the caller passed a larger count.
    const void* zero = std::memchr(bytes, 0, count);
    if (zero)
        count = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
    if (encoding == MvrString::kUtf8)
        return MvrString::DecodeUtf8(bytes, count);
    // The 8-bit code pages of other platforms are read as Latin-1 here.
    std::u16string out;
    out.reserve(count);
    // Without the cast a signed char 0xE9 would be sign-extended to the unit 0xFFE9.
    for (size_t i = 0; i < count; ++i)
        out.push_back(static_cast<unsigned char>(bytes[i]));
    return out;
}

}  // namespace

MvrString::MvrString() = default;
// Only the wide text is copied; the narrow buffer is rebuilt by each object when asked for.
MvrString::MvrString(const MvrString& other) : fWide(other.fWide) {}
// The standard leaves a moved-from string's content unspecified, so it is cleared to make the
// source reliably empty.
MvrString::MvrString(MvrString&& other) noexcept : fWide(std::move(other.fWide)) { other.fWide.clear(); }
MvrString::MvrString(const char* text, int32_t encoding)
    : fWide(text ? DecodeNarrow(text, std::strlen(text), encoding) : std::u16string())
{
}
MvrString::MvrString(const char* bytes, size_t count, int32_t encoding) : fWide(DecodeNarrow(bytes, count, encoding)) {}
MvrString::MvrString(const std::string& text, int32_t encoding)
    : fWide(DecodeNarrow(text.c_str(), std::strlen(text.c_str()), encoding))
{
}
MvrString::MvrString(const char16_t* wide) : fWide(wide ? std::u16string(wide) : std::u16string()) {}
MvrString::MvrString(char ch, size_t count) : fWide(count, static_cast<unsigned char>(ch)) {}
MvrString::MvrString(int64_t value) : fWide(DecimalText(value)) {}
MvrString::~MvrString() = default;

MvrString& MvrString::operator=(const MvrString& other)
{
    if (this != &other)
        fWide = other.fWide;
    return *this;
}

MvrString& MvrString::operator=(MvrString&& other) noexcept
{
    if (this != &other) {
        fWide = std::move(other.fWide);
        other.fWide.clear();
    }
    return *this;
}

// Null gives an empty string. The bytes are decoded into a temporary before fWide changes, so
// assigning the string's own GetUtf8Ptr result works.
MvrString& MvrString::operator=(const char* text)
{
    fWide = text ? DecodeNarrow(text, std::strlen(text), kUtf8) : std::u16string();
    return *this;
}

MvrString& MvrString::operator=(const std::string& text)
{
    fWide = DecodeNarrow(text.c_str(), std::strlen(text.c_str()), kUtf8);
    return *this;
}

MvrString& MvrString::operator=(const char16_t* wide)
{
    fWide = wide ? std::u16string(wide) : std::u16string();
    return *this;
}

MvrString& MvrString::AssignInteger(int64_t value)
{
    fWide = DecimalText(value);
    return *this;
}

void MvrString::Clear() { fWide.clear(); }

char16_t MvrString::GetAt(size_t pos) const { return pos < fWide.size() ? fWide[pos] : 0; }

// Past the end the caller gets the scratch unit, so reading yields 0 and writing leaves the string
// unchanged. Writing through the reference does not extend the text.
char16_t& MvrString::GetAt(size_t pos)
{
    if (pos < fWide.size())
        return fWide[pos];
    gScratchUnit = 0;
    return gScratchUnit;
}

char16_t MvrString::operator[](int64_t pos) const { return pos < 0 ? 0 : GetAt(static_cast<size_t>(pos)); }

char16_t& MvrString::operator[](int64_t pos)
{
    if (pos < 0) {
        gScratchUnit = 0;
        return gScratchUnit;
    }
    return GetAt(static_cast<size_t>(pos));
}

char16_t MvrString::GetLast() const { return fWide.empty() ? 0 : fWide.back(); }

char16_t& MvrString::GetLast()
{
    if (fWide.empty()) {
        gScratchUnit = 0;
        return gScratchUnit;
    }
    return fWide.back();
}

// Returns null when memory runs out, which the callers here turn into 0 or an empty string, while
// GetUtf8Ptr passes it on.
const char* MvrString::BuildNarrow(int32_t encoding) const
{
    // A single unit needs at most three UTF-8 bytes and a pair four for its two units, so four per
    // unit plus the terminator cannot overflow.
    const size_t needed = 4 * fWide.size() + 1;
    // The buffer only grows; a shorter text reuses it, and a longer one frees the old block
    // together with pointers into it.
    if (fNarrowCapacity < needed) {
        fNarrow.reset(new (std::nothrow) char[needed]);
        if (!fNarrow) {
            fNarrowCapacity = 0;
            fNarrowLength = 0;
            return nullptr;
        }
        fNarrowCapacity = needed;
    }
    char* out = fNarrow.get();
    size_t n = 0;
    const size_t len = fWide.size();
    // These encodings write one byte per unit, so a surrogate pair comes out as two "?".
    if (encoding == 0 || encoding == 1 || encoding == 2) {
        for (size_t i = 0; i < len; ++i) {
            const char16_t u = fWide[i];
            out[n++] = u <= 0xFF ? static_cast<char>(u) : '?';
        }
    } else {
        for (size_t i = 0; i < len; ++i) {
            uint32_t cp = fWide[i];
            if (IsHighSurrogate(char16_t(cp)) && i + 1 < len && IsLowSurrogate(fWide[i + 1])) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i
                // skips the low half, which would otherwise be written again as a lone surrogate.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (fWide[i + 1] - 0xDC00);
                ++i;
            } else if (IsHighSurrogate(char16_t(cp)) || IsLowSurrogate(char16_t(cp))) {
                cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
            }
            if (cp < 0x80) {
                out[n++] = static_cast<char>(cp);
            } else if (cp < 0x800) {
                out[n++] = static_cast<char>(0xC0 | (cp >> 6));
                out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                out[n++] = static_cast<char>(0xE0 | (cp >> 12));
                out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out[n++] = static_cast<char>(0xF0 | (cp >> 18));
                out[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
    }
    out[n] = 0;
    // Leaves out the terminator, and lets ToStdString keep zero units inside the text.
    fNarrowLength = n;
    return out;
}

const char* MvrString::GetUtf8Ptr() const { return BuildNarrow(kUtf8); }

// Encoding 4 is counted in units without any conversion; the others do the full conversion and
// overwrite the narrow buffer.
size_t MvrString::GetEncodedLength(int32_t encoding) const
{
    if (encoding == 4)
        return fWide.size();
    return BuildNarrow(encoding) ? fNarrowLength : 0;
}

std::string MvrString::ToStdString(int32_t encoding) const
{
    const char* p = BuildNarrow(encoding);
    return p ? std::string(p, fNarrowLength) : std::string();
}

// Reads leading white space, one optional sign and digits up to the first other character: "12abc"
// gives 12 and "abc" gives 0. Values outside int32_t end at the nearer limit.
int32_t MvrString::ToInteger() const
{
    const char* p = BuildNarrow(kUtf8);
    if (!p)
        return 0;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Holding the value at 2^32 keeps the next multiplication by ten within int64_t however
        // many digits follow.
        if (value > int64_t(1) << 32)
            value = int64_t(1) << 32;  // far past either limit; clamp below
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Parses as far as the text forms a number and ignores the rest. Text without a number gives 0.0,
// the same as a real zero.
double MvrString::ToDouble() const
{
    const char* p = BuildNarrow(kUtf8);
    if (!p)
        return 0.0;
    // strtod in the C numeric locale: the program's locale never changes the
    // decimal point of a file.
    return strtod_l(p, nullptr, NumericCLocale());
}

// Ignores case and looks no further than the first zero unit, so "ab" lengthened by SetLength
// still equals "ab".
bool MvrString::operator==(const MvrString& other) const
{
    return CompareIgnoringCase(fWide.c_str(), other.fWide.c_str()) == 0;
}

// Null equals no string, not even an empty one.
bool MvrString::operator==(const char* other) const
{
    if (!other)
        return false;
    return *this == MvrString(other);
}

bool MvrString::operator!=(const MvrString& other) const { return !(*this == other); }

bool MvrString::operator!=(const char* other) const { return !other || !(*this == other); }

// Uses the same folding as operator==, so an ordered container with this order treats "Abc" and
// "abc" as one key.
bool MvrString::operator<(const MvrString& other) const
{
    return CompareIgnoringCase(fWide.c_str(), other.fWide.c_str()) < 0;
}

bool MvrString::EqualsExactly(const MvrString& other) const { return fWide == other.fWide; }

bool MvrString::EndsWith(const MvrString& other) const
{
    // Must come first, as the unsigned subtraction below would wrap for a longer suffix. An empty
    // suffix always matches.
    if (other.fWide.size() > fWide.size())
        return false;
    return fWide.compare(fWide.size() - other.fWide.size(), other.fWide.size(), other.fWide) == 0;
}

MvrString& MvrString::operator+=(const MvrString& other)
{
    fWide += other.fWide;
    return *this;
}

MvrString& MvrString::operator+=(const char* other)
{
    if (other)
        fWide += DecodeNarrow(other, std::strlen(other), kUtf8);
    return *this;
}

MvrString& MvrString::operator<<(const MvrString& other) { return *this += other; }
MvrString& MvrString::operator<<(const char* other) { return *this += other; }

MvrString& MvrString::operator<<(char ch)
{
    fWide.push_back(static_cast<unsigned char>(ch));
    return *this;
}

MvrString& MvrString::operator<<(char16_t unit)
{
    fWide.push_back(unit);
    return *this;
}

MvrString& MvrString::operator<<(int32_t value)
{
    fWide += DecimalText(value);
    return *this;
}

MvrString& MvrString::operator<<(uint32_t value)
{
    // Widening first keeps 4294967295 from turning into -1.
    fWide += DecimalText(static_cast<int64_t>(value));
    return *this;
}

MvrString& MvrString::operator<<(double value)
{
    // "%f" of the C locale, independent of the process locale.
    char buf[400];
    // The largest double has 309 digits before the point, so 317 characters with sign, point and
    // decimals fit the buffer.
    auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, 6);
    if (res.ec == std::errc())
        fWide.append(buf, res.ptr);
    return *this;
}

// A position at or past the end appends, where std::u16string would throw for one past it.
MvrString& MvrString::Insert(size_t pos, const MvrString& text)
{
    if (pos >= fWide.size())
        fWide += text.fWide;
    else
        fWide.insert(pos, text.fWide);
    return *this;
}

MvrString& MvrString::Delete(size_t pos, size_t count)
{
    if (pos < fWide.size())
        fWide.erase(pos, count);
    return *this;
}

MvrString& MvrString::DeleteLast()
{
    if (!fWide.empty())
        fWide.pop_back();
    return *this;
}

void MvrString::DropTrailingHighSurrogate()
{
    if (!fWide.empty() && IsHighSurrogate(fWide.back()))
        fWide.pop_back();
}

// Shortens only. The result can be one unit below length: a letter followed by a surrogate pair,
// truncated to 2, keeps just the letter.
MvrString& MvrString::Truncate(size_t length)
{
    if (length < fWide.size()) {
        fWide.resize(length);
        DropTrailingHighSurrogate();
    }
    return *this;
}

MvrString& MvrString::SetLength(size_t length)
{
    if (length >= fWide.size()) {
        // The added units are zeros, meant to be filled in by the caller; until then they count in
        // the length but end a comparison.
        fWide.resize(length, 0);
    } else {
        fWide.resize(length);
        DropTrailingHighSurrogate();
    }
    return *this;
}

MvrString& MvrString::Replace(const MvrString& search, const MvrString& replacement, bool ignoreCase)
{
    if (search.IsEmpty())
        return *this;  // nothing sensible to replace; ends at once
    // The search runs in this copy and each edit is made in both texts, so their positions stay
    // aligned while fWide keeps its own case.
    std::u16string hay = ignoreCase ? LowerCopy(fWide) : fWide;
    const std::u16string needle = ignoreCase ? LowerCopy(search.fWide) : search.fWide;
    const std::u16string replLower = ignoreCase ? LowerCopy(replacement.fWide) : replacement.fWide;
    size_t pos = 0;
    while ((pos = hay.find(needle, pos)) != std::u16string::npos) {
        fWide.replace(pos, needle.size(), replacement.fWide);
        hay.replace(pos, needle.size(), replLower);
        // Skips the inserted text, so a replacement containing the search text cannot loop.
        // Replacing "a" by "aa" in "aba" edits at 0, goes on from 2, edits at 3 and ends with
        // "aabaa".
        pos += replacement.fWide.size();
    }
    return *this;
}

MvrString& MvrString::ConvertToUpper()
{
    for (auto& u : fWide)
        u = ToUpperUnit(u);
    return *this;
}

// Removes spaces and tabs only; line breaks stay.
MvrString& MvrString::TrimLeft()
{
    size_t i = 0;
    while (i < fWide.size() && (fWide[i] == u' ' || fWide[i] == u'\t'))
        ++i;
    fWide.erase(0, i);
    return *this;
}

MvrString& MvrString::TrimRight()
{
    while (!fWide.empty() && (fWide.back() == u' ' || fWide.back() == u'\t'))
        fWide.pop_back();
    return *this;
}

MvrString& MvrString::Trim() { return TrimLeft().TrimRight(); }

size_t MvrString::Find(const MvrString& search, size_t start, bool ignoreCase) const
{
    // The length test precedes the subtraction so that it cannot wrap. An empty search is reported
    // as not found, unlike in std::u16string.
    if (search.IsEmpty() || search.GetLength() > fWide.size() || start > fWide.size() - search.GetLength())
        return npos;
    if (!ignoreCase)
        return fWide.find(search.fWide, start);
    return LowerCopy(fWide).find(LowerCopy(search.fWide), start);
}

size_t MvrString::Find(char ch, size_t start, bool ignoreCase) const
{
    return Find(static_cast<char16_t>(static_cast<unsigned char>(ch)), start, ignoreCase);
}

size_t MvrString::Find(char16_t unit, size_t start, bool ignoreCase) const
{
    if (start >= fWide.size())
        return npos;
    const char16_t want = ignoreCase ? ToLowerUnit(unit) : unit;
    for (size_t i = start; i < fWide.size(); ++i) {
        const char16_t u = ignoreCase ? ToLowerUnit(fWide[i]) : fWide[i];
        if (u == want)
            return i;
    }
    return npos;
}

size_t MvrString::FindLast(char ch, size_t start, bool ignoreCase) const
{
    return FindLast(static_cast<char16_t>(static_cast<unsigned char>(ch)), start, ignoreCase);
}

size_t MvrString::FindLast(char16_t unit, size_t start, bool ignoreCase) const
{
    if (fWide.empty())
        return npos;
    const char16_t want = ignoreCase ? ToLowerUnit(unit) : unit;
    // A start past the end, npos included, searches from the last unit.
    size_t i = std::min(start, fWide.size() - 1);
    for (;; --i) {
        const char16_t u = ignoreCase ? ToLowerUnit(fWide[i]) : fWide[i];
        if (u == want)
            return i;
        // Tested before the loop steps down, since an unsigned i would wrap below 0.
        if (i == 0)
            return npos;
    }
}

MvrString MvrString::Left(size_t count) const
{
    MvrString out;
    out.fWide = fWide.substr(0, std::min(count, fWide.size()));
    out.DropTrailingHighSurrogate();
    return out;
}

// Either end may fall inside a surrogate pair, and the stray half is dropped there, so the result
// can be up to two units shorter than asked for.
MvrString MvrString::Mid(size_t start, size_t count) const
{
    MvrString out;
    if (start >= fWide.size())
        return out;
    out.fWide = fWide.substr(start, count);
    if (!out.fWide.empty() && IsLowSurrogate(out.fWide.front()))
        out.fWide.erase(0, 1);
    out.DropTrailingHighSurrogate();
    return out;
}

MvrString MvrString::operator+(const MvrString& other) const
{
    MvrString out(*this);
    out.fWide += other.fWide;
    return out;
}

bool operator==(const char* left, const MvrString& right) { return right == left; }

// A zero unit adds nothing, so the result is then just the text.
MvrString operator+(char16_t unit, const MvrString& text)
{
    MvrString out;
    if (unit != 0)
        out << unit;
    out += text;
    return out;
}

// Moves everything up to the last backslash from path into the result: "a\b\c.txt" returns "a\b\"
// and leaves "c.txt". It stops when the remaining path starts with a backslash, so a path
// beginning with one is left whole.
MvrString TakeFolderPart(MvrString& path)
{
    MvrString folder;
    size_t pos;
    while ((pos = path.Find(u'\\')) != MvrString::npos && pos > 0) {
        folder += path.Left(pos + 1);
        path.Delete(0, pos + 1);
    }
    return folder;
}

// FNV-1a over both bytes of each unit, low byte first, so the byte order of the machine does not
// matter. Units are hashed as they are, without folding case.
size_t MvrStringHash::operator()(const MvrString& text) const
{
    uint64_t hash = 14695981039346656037ull;
    for (char16_t u : text.GetWide()) {
        hash ^= static_cast<uint8_t>(u & 0xFF);
        hash *= 1099511628211ull;
        hash ^= static_cast<uint8_t>(u >> 8);
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

}  // namespace MvrGdtf
