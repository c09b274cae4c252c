#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

namespace Pylon {

// A version number as four bytes: major, minor, patch and a tag whose top two bits give
// the kind of build (release, release candidate, beta, debug) and low six bits its number.
struct SoftwareVersion {
    enum Kind : uint8_t {
        Release = 0x00,
        ReleaseCandidate = 0x40,
        Beta = 0x80,
        Debug = 0xC0,
    };
    static constexpr uint8_t kKindMask = 0xC0;
    static constexpr uint8_t kNumberMask = 0x3F;

    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    uint8_t tag = 0;

    Kind kind() const { return static_cast<Kind>(tag & kKindMask); }
    uint8_t tagNumber() const { return tag & kNumberMask; }

    // This program's own version, and the pattern it is shown with.
    static SoftwareVersion program() { return SoftwareVersion{6, 1, 0, 0}; }
    static constexpr const char *kProgramPattern = "M.m.p<.B>";

    // The whole text must match, else all zero.
    static SoftwareVersion parse(const QString &text);
    QByteArray toByteArray() const;
    // Missing bytes read as 0; a release tag never carries a number.
    static SoftwareVersion fromByteArray(const QByteArray &bytes);

    static std::string toStdString(const SoftwareVersion &version, bool full);
    static QString toString(const SoftwareVersion &version, bool full);
    // Pattern items: M m p n (numbers), T t (kind name long/short), B b (name and number);
    // "<...>" shows only when an item inside is non-zero; "%" quotes the next character.
    static QString toDisplayString(const SoftwareVersion &version, const QString &pattern);

    bool operator==(const SoftwareVersion &o) const
    {
        return major == o.major && minor == o.minor && patch == o.patch && tag == o.tag;
    }
    bool operator!=(const SoftwareVersion &o) const { return !(*this == o); }
};

} // namespace Pylon
