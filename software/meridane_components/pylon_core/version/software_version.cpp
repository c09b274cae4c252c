/*
 * Converts a four-byte version to and from text and bytes. parse packs the build kind and its
 * number into the tag; the writers split it again through kind and tagNumber. toStdString has two
 * fixed layouts, both of which parse accepts, while toDisplayString walks a pattern and can hide a
 * part that has nothing to show.
 */
#include "pylon_core/version/software_version.h"

#include <QDataStream>
#include <QIODevice>
#include <QRegularExpression>

namespace Pylon {

namespace {

// Decimal digits of a capture, reduced to their low 8 bits without overflow.
uint8_t low8BitsOfDecimal(const QStringRef &digits)
{
    // Masking at each step gives the same low bits as masking the full number: "300" goes 3, 30,
    // 300 & 255 = 44. An empty capture gives 0, which is how a missing patch or tag number reads.
    uint32_t value = 0;
    for (const QChar c : digits)
        value = (value * 10 + static_cast<uint32_t>(c.unicode() - u'0')) & 0xFFu;
    return static_cast<uint8_t>(value);
}

const char *longName(SoftwareVersion::Kind kind)
{
    switch (kind) {
    case SoftwareVersion::ReleaseCandidate: return "RC";
    case SoftwareVersion::Beta: return "BETA";
    case SoftwareVersion::Debug: return "DEBUG";
    case SoftwareVersion::Release: break;
    }
    return "";
}

const char *shortName(SoftwareVersion::Kind kind)
{
    switch (kind) {
    case SoftwareVersion::ReleaseCandidate: return "RC";
    case SoftwareVersion::Beta: return "B";
    case SoftwareVersion::Debug: return "D";
    case SoftwareVersion::Release: break;
    }
    return "";
}

} // namespace

SoftwareVersion SoftwareVersion::parse(const QString &text)
{
    // Built once, on the first call. Patch and tag are both optional, and the tag may follow a
    // space or a dot: "6.1 BETA3" gives 6, 1, 0 and tag 0x80 | 3 = 0x83.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]+)\\.([0-9]+)(?:\\.([0-9]+))?(?:[ .](RC|BETA|DEBUG)([0-9]+))?")));
    const QRegularExpressionMatch match = pattern.match(text);
    SoftwareVersion version;
    if (!match.hasMatch())
        return version;
    version.major = low8BitsOfDecimal(match.capturedRef(1));
    version.minor = low8BitsOfDecimal(match.capturedRef(2));
    version.patch = low8BitsOfDecimal(match.capturedRef(3));
    const QStringRef kindName = match.capturedRef(4);
    if (kindName == QLatin1String("RC"))
        version.tag = ReleaseCandidate;
    else if (kindName == QLatin1String("BETA"))
        version.tag = Beta;
    else if (kindName == QLatin1String("DEBUG"))
        version.tag = Debug;
    // The number is ORed in as written, so a large one spills into the kind bits.
    version.tag |= low8BitsOfDecimal(match.capturedRef(5));
    return version;
}

QByteArray SoftwareVersion::toByteArray() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Single bytes, so the stream's byte order has no effect; fromByteArray must read them in this
    // same order.
    stream << major << minor << patch << tag;
    return bytes;
}

SoftwareVersion SoftwareVersion::fromByteArray(const QByteArray &bytes)
{
    SoftwareVersion version;
    QDataStream stream(bytes);
    stream >> version.major >> version.minor >> version.patch >> version.tag;
    // A tag such as 0x05 has release kind bits but a number; clearing it makes the version compare
    // equal to the plain release.
    if (version.kind() == Release && version.tagNumber() != 0)
        version.tag = 0;
    return version;
}

std::string SoftwareVersion::toStdString(const SoftwareVersion &version, bool full)
{
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor);
    // For 6.1.0 with tag 0x83 the full form is "6.1.0.BETA3" and the short one "6.1 BETA3", where
    // a patch of 0 is left out.
    if (full || version.patch > 0)
        text += "." + std::to_string(version.patch);
    if (version.kind() != Release) {
        text += full ? "." : " ";
        text += longName(version.kind());
        text += std::to_string(version.tagNumber());
    }
    return text;
}

QString SoftwareVersion::toString(const SoftwareVersion &version, bool full)
{
    return QString::fromStdString(toStdString(version, full));
}

QString SoftwareVersion::toDisplayString(const SoftwareVersion &version, const QString &pattern)
{
    // Text inside "<...>" collects in group and joins result at the closing bracket only if
    // groupShows was set. With "M.m.p<.B>", 6.1.0 and tag 0 give "6.1.0", as the lone dot is
    // discarded; tag 0x83 gives "6.1.0.BETA3".
    QString result;
    QString group;
    bool inGroup = false;
    bool groupShows = false;
    const bool release = version.kind() == Release;

    // Literals pass false for nonZero, so they never make a group show by themselves.
    auto put = [&](const QString &text, bool nonZero) {
        if (inGroup) {
            group += text;
            groupShows = groupShows || nonZero;
        } else {
            result += text;
        }
    };
    auto number = [&](unsigned value) { put(QString::number(value), value != 0); };
    auto name = [&](const char *text, bool withNumber) {
        // A release puts nothing, leaving its group hidden. Other kinds count as non-zero even
        // when their number is 0.
        if (release)
            return;
        QString shown = QString::fromLatin1(text);
        if (withNumber)
            shown += QString::number(version.tagNumber());
        put(shown, true);
    };

    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        switch (c.unicode()) {
        case '%':
            // Stepping over the quoted character keeps it from being read as a pattern item. A "%"
            // at the very end prints nothing.
            if (i + 1 < pattern.size())
                put(QString(pattern.at(++i)), false);
            break;
        case '<':
            // Groups do not nest: a second "<" is plain text of the open group, and the first ">"
            // closes it.
            if (inGroup) {
                put(QString(c), false);
            } else {
                inGroup = true;
                groupShows = false;
                group.clear();
            }
            break;
        case '>':
            if (inGroup) {
                inGroup = false;
                if (groupShows)
                    result += group;
                group.clear();
            } else {
                // With no group open, ">" is an ordinary character.
                put(QString(c), false);
            }
            break;
        case 'M': number(version.major); break;
        case 'm': number(version.minor); break;
        case 'p': number(version.patch); break;
        case 'n': number(version.tagNumber()); break;
        case 'T': name(longName(version.kind()), false); break;
        case 't': name(shortName(version.kind()), false); break;
        case 'B': name(longName(version.kind()), true); break;
        case 'b': name(shortName(version.kind()), true); break;
        default: put(QString(c), false); break;
        }
    }
    // A group left open at the end is dropped.
    return result;
}

} // namespace Pylon
