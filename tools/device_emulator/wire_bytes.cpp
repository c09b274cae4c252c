/*
 * Turns MAC addresses and byte strings into lower-case hex text and back, for the unit file and
 * for messages. A parser returns false on text it cannot take, and may have changed its output by
 * then.
 */
#include "wire_bytes.h"

#include <cstdio>

namespace Emu {

std::string macText(const Mac& m)
{
    // Holds 17 characters and the terminating zero.
    char t[18];
    std::snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return t;
}

bool parseMac(const std::string& text, Mac& out)
{
    unsigned v[6];
    char tail;
    // The seventh conversion matches only when something follows the address, so a count of
    // exactly six means nothing trails it: aa:bb:cc:dd:ee:ff gives 6, aa:bb:cc:dd:ee:ff- gives 7.
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (v[i] > 255)
            return false;
        out[size_t(i)] = uint8_t(v[i]);
    }
    return true;
}

std::string hexText(const uint8_t* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

bool parseHex(const std::string& text, Bytes& out)
{
    out.clear();
    if (text.size() % 2)
        return false;
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

} // namespace Emu
