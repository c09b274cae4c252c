/*
 * Reads the tagged text form back into typed values, and holds the declaration and the escaping
 * that the writer uses too. The decoded text sits in m_text, and m_pos moves forward through it. A
 * read overload calls beginTag, parses its value, calls endTag and then checkStatus, and the reads
 * must come in the order of the writes. Most low-level steps do not throw at the end of the text:
 * they set m_failed and m_endReached, which checkStatus turns into an exception naming the place.
 * m_pending and m_inTag carry a partly read tag from one step to the next.
 */
#include "pylon_core/archive/text_stream.h"
#include "pylon_core/archive/stream_failures.h"
#include "pylon_core/archive/text_form.h"

#include "pylon_core/archive/archive_registry.h"
#include "pylon_core/archive/binary_stream.h"

#include <QDate>
#include <QDateTime>
#include "pylon_core/log/debug_print.h"
#include <QFile>
#include <QPoint>
#include <QRegularExpression>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QStringList>
#include <QTextCodec>
#include <QTime>
#include <QUuid>
#include <QVariant>
#include <charconv>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace Archive {

// checkHeader compares a file's first line with this text as a whole, so changing it would make
// files already written unreadable.
const QString &textDeclaration()
{
    static const QString declaration = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\" ?>");
    return declaration;
}

namespace {

// No tag the writer produces comes near this; a longer one is not our form.
constexpr int MaxTagLength = 4096;

} // namespace

// The ampersand must go first. Replaced last, it would also hit the ones just added: '<' would
// become "&lt" and then "&amplt". The short forms carry no semicolon, and textUnescape looks for
// exactly these.
QString textEscape(const QString &text)
{
    QString result = text;
    result.replace(QLatin1Char('&'), QLatin1String("&amp"));
    result.replace(QLatin1Char('<'), QLatin1String("&lt"));
    result.replace(QLatin1Char('>'), QLatin1String("&gt"));
    result.replace(QLatin1Char('"'), QLatin1String("&quot"));
    result.replace(QLatin1Char('\''), QLatin1String("&apos"));
    return result;
}

// Reverses textEscape, with the ampersand last. A literal "&lt" in a value is stored as "&amplt";
// the first four patterns do not match there, and the final step restores "&lt". With the
// ampersand first it would end up as '<'.
QString textUnescape(const QString &text)
{
    QString result = text;
    result.replace(QLatin1String("&lt"), QLatin1String("<"));
    result.replace(QLatin1String("&gt"), QLatin1String(">"));
    result.replace(QLatin1String("&quot"), QLatin1String("\""));
    result.replace(QLatin1String("&apos"), QLatin1String("'"));
    result.replace(QLatin1String("&amp"), QLatin1String("&"));
    return result;
}

namespace {

// A show's text file opened to be read, or the reader's error for one missing, closed to us or
// larger than any show.
void openForReading(QFile &file)
{
    if (!file.exists())
        throw std::runtime_error("Unable to open file, file doesn't exist");
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Unable to open file");
    // Tested before the content is read, so an oversized file is refused without loading it.
    if (file.size() > MaxShowFileBytes)
        throwReadFailure();
}

} // namespace

TextInStream::TextInStream(uint16_t version) : InStream(version) {}

TextInStream::~TextInStream() = default;

void TextInStream::open(const QString &path, uint16_t supportedVersion, QByteArray *callerData)
{
    QFile file(path);
    openForReading(file);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throwReadFailure();
    // A byte-order mark tells the encoding (a file saved by an editor as UTF-16); without
    // one the text is UTF-8.
    QTextCodec *const codec = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForMib(106));
    openText(codec->toUnicode(bytes), supportedVersion, callerData);
}

// Loads just enough lines to learn the version and the caller data. Unless the wide-encoding
// branch was taken, m_text then ends after these lines, so reading the records takes a call of
// open.
void TextInStream::openHeader(const QString &path, uint16_t supportedVersion, QByteArray *callerData)
{
    QFile file(path);
    openForReading(file);
    QTextCodec *const utf8 = QTextCodec::codecForMib(106);
    // peek leaves the file position alone, so readLine below still starts at the declaration. Four
    // bytes are enough for the longest byte-order mark.
    QTextCodec *const codec = QTextCodec::codecForUtfText(file.peek(4), utf8);
    if (codec != utf8) {
        // A wide encoding's lines are no byte lines: the whole file is read.
        file.close();
        open(path, supportedVersion, callerData);
        return;
    }
    // The declaration, up to three lines to the caller data and the version line.
    QByteArray head;
    // The writer's own header has four lines, one of them blank, so a fifth line read here is
    // simply not looked at.
    for (int line = 0; line < 5 && !file.atEnd(); ++line)
        head += file.readLine();
    if (file.error() != QFileDevice::NoError)
        throwReadFailure();
    openText(codec->toUnicode(head), supportedVersion, callerData);
}

// Common end of open and openHeader. The cursor and the flags are reset first, so a stream that
// failed on one text can be opened on another. The version test comes last because checkHeader is
// what stores the version.
void TextInStream::openText(const QString &text, uint16_t supportedVersion, QByteArray *callerData)
{
    m_text = text;
    m_pos = 0;
    if (!m_text.isEmpty() && m_text.at(0) == QChar(0xFEFF))
        m_pos = 1;
    m_open = true;
    m_failed = false;
    m_endReached = false;
    m_inTag = false;
    m_pending.clear();
    checkStatus();
    checkHeader(callerData);
    checkStatus();
    if (supportedVersion < getVersion())
        throw version_exception("File version too new", supportedVersion, getVersion());
}

// Returns the line without its line feed; a last line that has none still counts. m_pos goes past
// the line feed but is held at the text's size. With nothing left, both flags are set and a null
// string comes back.
QString TextInStream::readLine()
{
    if (atEnd()) {
        m_failed = true;
        m_endReached = true;
        return QString();
    }
    int end = m_text.indexOf(QLatin1Char('\n'), m_pos);
    if (end < 0)
        end = m_text.size();
    QString line = m_text.mid(m_pos, end - m_pos);
    m_pos = qMin(end + 1, m_text.size());
    return line;
}

void TextInStream::checkHeader(QByteArray *callerData)
{
    if (readLine() != textDeclaration())
        throw std::runtime_error("Error file not in valid format");
    QString line;
    for (int i = 0; i < 3 && line.isEmpty(); ++i)
        line = readLine();
    // The last two characters are the quote and the bracket that end the line. Example: a line of
    // 28 characters, less the 21 of the prefix and these 2, leaves 5, such as a%20b, which decodes
    // to "a b". A line with another start leaves callerData as it was.
    if (callerData && line.startsWith(TextForm::streamDataPrefix())) {
        const QString encoded = line.mid(TextForm::streamDataPrefix().size(),
                                         line.size() - TextForm::streamDataPrefix().size() - 2);
        // Empty text stands for no caller data, which the binary form keeps as null.
        *callerData = encoded.isEmpty() ? QByteArray() : QByteArray::fromPercentEncoding(encoded.toLatin1());
    }
    // The version is what stands between this line's first two quotes. Text there that is no
    // number from 0 to 65535 is stored as version 0.
    const QString versionLine = readLine();
    const int first = versionLine.indexOf(QLatin1Char('"'));
    const int second = first < 0 ? -1 : versionLine.indexOf(QLatin1Char('"'), first + 1);
    if (first < 0 || second < 0)
        throw std::runtime_error("Error file version information not present");
    bool ok = false;
    const uint16_t version = versionLine.mid(first + 1, second - first - 1).toUShort(&ok);
    setVersion(ok ? version : 0);
}

bool TextInStream::isOpen() const
{
    return m_open;
}

// Turns the flags set by the low-level steps into an exception. They stay set after the throw, so
// later checks throw as well until openText clears them.
void TextInStream::checkStatus()
{
    if (!m_open)
        throwReadFailure();
    if (!m_failed)
        return;
    // Named where it stopped, with the element there: the operator or whoever mends the text
    // must find it.
    if (m_endReached)
        throw std::runtime_error(
            QStringLiteral("The file ends inside a record: it was cut short (%1)").arg(place()).toStdString());
    throw std::runtime_error(QStringLiteral("Error reading from file at %1").arg(place()).toStdString());
}

QString TextInStream::place() const
{
    const int at = qBound(0, m_pos, m_text.size());
    int start = at == 0 ? 0 : m_text.lastIndexOf(QLatin1Char('\n'), at - 1) + 1;
    int end = m_text.indexOf(QLatin1Char('\n'), start);
    if (end < 0)
        end = m_text.size();
    // At a line's start or at the end, the line read last.
    while (start > 0 && m_text.midRef(start, end - start).trimmed().isEmpty()) {
        end = start - 1;
        start = m_text.lastIndexOf(QLatin1Char('\n'), end - 1) + 1;
    }
    const int line = m_text.leftRef(start).count(QLatin1Char('\n')) + 1;
    constexpr int MaxShown = 80;
    QString shown = m_text.mid(start, end - start).trimmed();
    if (shown.size() > MaxShown)
        shown = shown.left(MaxShown) + QStringLiteral("...");
    return QStringLiteral("line %1: %2").arg(line).arg(shown);
}

// Counts the QChars left in the decoded text, not bytes of the file: a letter that takes two bytes
// in UTF-8 counts once.
uint64_t TextInStream::remainingBytes() const
{
    return static_cast<uint64_t>(m_text.size() - m_pos);
}

// Looks at what follows the last record, moving m_pos. The result is -1 for a text cut before or
// inside its closing line, 0 for a proper end, and otherwise the number of characters left over: a
// closing line followed by a line feed and "xy" gives 2. Where other text stands in place of the
// closing line, all of it counts.
int TextInStream::charactersAfterClose()
{
    const auto skipSpace = [this] {
        while (!atEnd() && m_text.at(m_pos).isSpace())
            ++m_pos;
    };
    skipSpace();
    const QString close = TextForm::closeLine().trimmed();
    const QStringRef rest = m_text.midRef(m_pos);
    // Nothing left, or the start of the closing line alone: the file stops inside its end.
    if (rest.size() < close.size() && close.startsWith(rest))
        return -1;
    if (rest.startsWith(close)) {
        m_pos += close.size();
        skipSpace();
    }
    return m_text.size() - m_pos;
}

QChar TextInStream::nextChar()
{
    if (atEnd()) {
        m_failed = true;
        m_endReached = true;
        return QChar();
    }
    return m_text.at(m_pos++);
}

// A word ends at white space and also before a '<', so that an empty value does not
// swallow its closing tag.
QString TextInStream::readWord()
{
    // An empty word sets no flag, neither for an empty element nor at the end of the text; the
    // endTag that follows notices the end.
    while (!atEnd() && m_text.at(m_pos).isSpace())
        ++m_pos;
    const int start = m_pos;
    while (!atEnd() && !m_text.at(m_pos).isSpace() && m_text.at(m_pos) != QLatin1Char('<'))
        ++m_pos;
    return m_text.mid(start, m_pos - start);
}

// Returns the text up to the next '<' with its white space, for values that may contain spaces.
// The '<' is consumed and m_inTag set, which tells endTag to go straight on with the tag's name.
QString TextInStream::readUntilLessThan()
{
    const int end = m_text.indexOf(QLatin1Char('<'), m_pos);
    if (end < 0) {
        m_pos = m_text.size();
        m_failed = true;
        m_endReached = true;
        return QString();
    }
    QString content = m_text.mid(m_pos, end - m_pos);
    m_pos = end + 1;
    m_inTag = true;
    return content;
}

int TextInStream::lineAt(int position) const
{
    return m_text.leftRef(qBound(0, position, m_text.size())).count(QLatin1Char('\n')) + 1;
}

// Walks back from the closing tag at closeAt to the opening tag it belongs to, or returns -1. A
// further closing tag of that name raises depth and its opening tag lowers it. Example: with an
// inner record of the same name before closeAt, depth goes to 1 at the inner end, to 0 at the
// inner start, and the next opening tag is the result.
int TextInStream::openingOf(const QString &name, int closeAt) const
{
    int depth = 0;
    int at = closeAt;
    while (at > 0 && (at = m_text.lastIndexOf(QLatin1Char('<'), at - 1)) >= 0) {
        // One character more than the name is taken, so that a longer name with the same beginning
        // does not match: "int" followed by a space or '>' fits, "int32" does not.
        const QStringRef tag = m_text.midRef(at + 1, name.size() + 1);
        const bool closes = m_text.midRef(at + 1).startsWith(QLatin1Char('/') + name + QLatin1Char('>'));
        if (closes) {
            ++depth;
        } else if (tag.startsWith(name) && (tag.endsWith(QLatin1Char(' ')) || tag.endsWith(QLatin1Char('>')))) {
            if (depth == 0)
                return at;
            --depth;
        }
    }
    return -1;
}

// Called by endTag with m_pos on the first character that does not belong there. The last tag
// before m_pos tells two cases apart: an opening tag means extra text after a value, a closing tag
// means extra text after an inner element.
void TextInStream::throwBeforeClose(int32_t code) const
{
    // Right after an element's own value: the field is named with all it holds.
    const int tagBefore = m_pos == 0 ? -1 : m_text.lastIndexOf(QLatin1Char('<'), m_pos - 1);
    const bool afterValue = tagBefore >= 0 && m_text.midRef(tagBefore + 1, 1) != QLatin1String("/");
    if (afterValue) {
        const int valueStart = m_text.indexOf(QLatin1Char('>'), tagBefore) + 1;
        throwUnfit(valueText(valueStart), QStringLiteral("a value with nothing after it"));
    }
    // After the element's last inner element: named by the element it stands in.
    const QByteArray word = valueText(m_pos);
    // m_key still holds the inner element's name here, for instance "size" in a rectangle, so the
    // enclosing name is taken from its opening tag in the text.
    const int opening = openingOf(ArchiveRegistry::nameForCode(code), m_pos);
    const int openEnd = opening < 0 ? -1 : m_text.indexOf(QLatin1Char('>'), opening);
    static const QRegularExpression nameAttribute(QStringLiteral(" name=\"([^\"]*)\""));
    const QRegularExpressionMatch name =
        openEnd < 0 ? QRegularExpressionMatch() : nameAttribute.match(m_text.midRef(opening, openEnd - opening));
    if (name.hasMatch())
        throw std::runtime_error(QStringLiteral("The field \"%1\" holds %2 after its last value, where only white "
                                                "space may stand.")
                                     .arg(name.captured(1), QString::fromLatin1(word))
                                     .toStdString());
    throw std::runtime_error(QStringLiteral("Error reading from file at %1: it holds %2 after its last value, where "
                                            "only white space may stand.")
                                 .arg(place(), QString::fromLatin1(word))
                                 .toStdString());
}

// beginTag keeps the '<' in m_pending while endTag leaves it out, so the first branch is entered
// only when a closing tag turned up where an opening one was expected.
void TextInStream::throwMismatch(int32_t code) const
{
    // A record closed where one more of its items was expected: the count it starts with
    // promised more than it holds. Named by that count, which is what to mend.
    if (m_pending.startsWith(QLatin1String("</"))) {
        const QString closing = m_pending.mid(2, m_pending.size() - 3);
        const int closeAt = m_pos - m_pending.size();
        const int opening = openingOf(closing, closeAt);
        static const QRegularExpression count(
            QStringLiteral("\\s*(<uint32 name=\"(?:size|ArchiveArraySize|bitvectorSize)\">([0-9]+)</uint32>)"));
        const int openEnd = opening < 0 ? -1 : m_text.indexOf(QLatin1Char('>'), opening);
        // Anchored, so a count is accepted only as the first thing inside the record; one further
        // in could belong to an inner record.
        const QRegularExpressionMatch match =
            openEnd < 0 ? QRegularExpressionMatch()
                        : count.match(m_text, openEnd + 1, QRegularExpression::NormalMatch,
                                      QRegularExpression::AnchoredMatchOption);
        if (match.hasMatch())
            throw std::runtime_error(QStringLiteral("Error reading from file at line %1: %2: a count of %3 is more than "
                                                    "its record holds, which ends at line %4 (%5)")
                                         .arg(lineAt(match.capturedStart(1)))
                                         .arg(match.captured(1), match.captured(2))
                                         .arg(lineAt(closeAt))
                                         .arg(m_pending)
                                         .toStdString());
    }
    throw std::runtime_error(QStringLiteral("Tag mismatch when trying to read opening tag %1 (%2)")
                                 .arg(ArchiveRegistry::nameForCode(code), place())
                                 .toStdString());
}

namespace {

// Checked in the widest type, so that a number past the field is named as such and one byte
// takes either spelling of its bits (0 to 255 or -128 to 127).
template <typename T>
using WideInteger = std::conditional_t<std::is_signed_v<T> || sizeof(T) == 1, int64_t, uint64_t>;
// Together with highestInteger, int16_t gets -32768 to 32767, checked in int64_t, and uint32_t
// gets 0 to 4294967295, checked in uint64_t, for which from_chars takes no minus sign.
template <typename T>
constexpr WideInteger<T> lowestInteger = sizeof(T) == 1 ? WideInteger<T>(-128)
                                                        : WideInteger<T>(std::numeric_limits<T>::min());
template <typename T>
constexpr WideInteger<T> highestInteger = sizeof(T) == 1 ? WideInteger<T>(255)
                                                         : WideInteger<T>(std::numeric_limits<T>::max());

template <typename T>
QString integerRange()
{
    return QStringLiteral("a whole number from %1 to %2")
        .arg(TextForm::numberText(lowestInteger<T>), TextForm::numberText(highestInteger<T>));
}

template <typename T>
QString floatingRange()
{
    return sizeof(T) == sizeof(float) ? QStringLiteral("a number a single-precision field holds")
                                      : QStringLiteral("a number");
}

} // namespace

// Also moves m_pos over the white space, so on false it stands on the first character that does
// not belong. A comma does not end a value, which is how readValue comes to refuse "1,2" in a
// single integer's element.
bool TextInStream::valueEndsHere()
{
    while (!atEnd() && m_text.at(m_pos).isSpace())
        ++m_pos;
    return atEnd() || m_text.at(m_pos) == QLatin1Char('<');
}

QByteArray TextInStream::valueText(int start) const
{
    // Up to the next tag; a refusal shows no more than its start.
    constexpr int MaxShown = 41;
    const int next = m_text.indexOf(QLatin1Char('<'), start);
    const int end = next < 0 ? m_text.size() : next;
    return m_text.mid(start, qMin(end - start, MaxShown)).trimmed().toLatin1();
}

// Takes a word up to white space, a comma or '<', and accepts it when from_chars used all of it
// and the result is in T's range. For uint8_t, 300 is refused, while -1 passes and the cast makes
// it 255; for int8_t, 250 becomes -6.
template <typename T>
T TextInStream::readInteger()
{
    while (!atEnd() && m_text.at(m_pos).isSpace())
        ++m_pos;
    const int start = m_pos;
    // The whole word up to the element's end or the next part of a pair: "3.5" is no whole
    // number, not a 3 followed by something skipped.
    while (!atEnd() && m_text.at(m_pos) != QLatin1Char('<') && m_text.at(m_pos) != QLatin1Char(',')
           && !m_text.at(m_pos).isSpace())
        ++m_pos;
    QByteArray digits = m_text.mid(start, m_pos - start).toLatin1();
    // from_chars accepts no leading plus, so it is removed below; the message still shows the word
    // as written.
    const QByteArray written = digits;
    if (digits.startsWith('+'))
        digits.remove(0, 1);
    using Wide = WideInteger<T>;
    constexpr Wide lowest = lowestInteger<T>;
    constexpr Wide highest = highestInteger<T>;
    Wide value{};
    const auto result = std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
    const bool whole = result.ec == std::errc() && result.ptr == digits.constData() + digits.size();
    if (whole && value >= lowest && value <= highest)
        return static_cast<T>(value);
    // A missing word is flagged, not thrown, so that checkStatus can report a text cut short apart
    // from an empty element. The T{} returned has no meaning while m_failed is set.
    if (digits.isEmpty()) {
        m_failed = true;
        m_endReached = atEnd();
        return T{};
    }
    throwUnfit(written, integerRange<T>());
}

// Exactly the two values a save writes: anything else ("2", "10", "1abc") is no answer a
// reader could take for yes or no.
bool TextInStream::readYesNo()
{
    // A comma does not end the word here, so "1,0" is refused as a whole.
    while (!atEnd() && m_text.at(m_pos).isSpace())
        ++m_pos;
    const int start = m_pos;
    while (!atEnd() && m_text.at(m_pos) != QLatin1Char('<') && !m_text.at(m_pos).isSpace())
        ++m_pos;
    const QStringRef word = m_text.midRef(start, m_pos - start);
    if (word == QLatin1String("1"))
        return true;
    if (word == QLatin1String("0"))
        return false;
    if (word.isEmpty()) {
        m_failed = true;
        m_endReached = atEnd();
        return false;
    }
    throwUnfit(word.toLatin1(), QStringLiteral("0 or 1"));
}

// Names the field by m_key, which the latest beginTag set, so it has to be called while that
// element is the current one.
void TextInStream::throwUnfit(const QByteArray &text, const QString &range) const
{
    const QString shown = QString::fromLatin1(text.left(40));
    // A value without a name is found by its line, which shows the element.
    if (m_key.isEmpty())
        throw std::runtime_error(QStringLiteral("Error reading from file at %1: it holds %2, which is not %3.")
                                     .arg(place(), shown, range)
                                     .toStdString());
    throw std::runtime_error(
        QStringLiteral("The field \"%1\" holds %2, which is not %3.").arg(m_key, shown, range).toStdString());
}

// The number is parsed in the field's own type, so 1e300 is accepted for a double and out of range
// for a float.
template <typename T>
T TextInStream::readFloating()
{
    while (!atEnd() && m_text.at(m_pos).isSpace())
        ++m_pos;
    const int start = m_pos;
    while (!atEnd()) {
        const QChar c = m_text.at(m_pos);
        // Letters are let through for exponents such as 1e-05 and for inf, which to_chars writes
        // for an infinite value. A comma ends the first number of a pair.
        if (c.unicode() >= 128 || !(c.isLetterOrNumber() || c == QLatin1Char('-')
                                     || c == QLatin1Char('+') || c == QLatin1Char('.')))
            break;
        ++m_pos;
    }
    QByteArray digits = m_text.mid(start, m_pos - start).toLatin1();
    if (digits.startsWith('+'))
        digits.remove(0, 1);
    T value{};
    const auto result = std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
    if (!digits.isEmpty() && result.ec == std::errc() && result.ptr == digits.constData() + digits.size())
        return value;
    // A first character that cannot belong to a number also leads here, since the word is then
    // empty.
    if (digits.isEmpty()) {
        m_failed = true;
        m_endReached = atEnd();
        return T{};
    }
    throwUnfit(digits, floatingRange<T>());
}

void TextInStream::checkSeparator()
{
    nextChar();
}

// Reads the next tag and checks its name against code and, if key is not empty, its name attribute
// against key. On success m_pos stands right after the '>', where the value begins.
void TextInStream::beginTag(int32_t code, const QString &key)
{
    // peekTag may have read the tag already: whole if it had no attribute, else up to the space,
    // in which case m_inTag is still set and the lower loop adds the rest.
    if (!m_pending.contains(QLatin1Char('>'))) {
        while (!m_inTag && !atEnd()) {
            if (nextChar() == QLatin1Char('<')) {
                m_pending.append(QLatin1Char('<'));
                m_inTag = true;
            }
        }
        if (!m_inTag)
            m_failed = m_endReached = true;
        while (!m_failed) {
            const QChar c = nextChar();
            if (m_failed)
                break;
            m_pending.append(c);
            if (c == QLatin1Char('>'))
                break;
            if (m_pending.size() > MaxTagLength)
                m_failed = true;
        }
    }
    checkStatus();
    m_key = key;

    const int space = m_pending.indexOf(QLatin1Char(' '));
    const int nameEnd = space >= 0 ? space : m_pending.size() - 1;
    const QString name = m_pending.mid(1, nameEnd - 1);
    if (name != ArchiveRegistry::nameForCode(code))
        throwMismatch(code);
    if (!key.isEmpty()) {
        static const QString attribute = QStringLiteral("name=\"");
        const int at = m_pending.indexOf(attribute);
        if (at < 0)
            throw std::runtime_error(
                QStringLiteral("Missing name attribute when searching for name %1").arg(key).toStdString());
        const int valueStart = at + attribute.size();
        const int valueEnd = m_pending.indexOf(QLatin1Char('"'), valueStart);
        const QString stored = valueEnd < 0 ? m_pending.mid(valueStart)
                                            : m_pending.mid(valueStart, valueEnd - valueStart);
        if (stored != key)
            throw std::runtime_error(
                QStringLiteral("Attribute mismatch when trying to read name %1").arg(key).toStdString());
    }
    m_inTag = false;
    m_pending.clear();
}

// There are two ways in. After readUntilLessThan the '<' is already taken and m_inTag set; after a
// number or a word it is still ahead, and valueEndsHere skips the white space up to it.
void TextInStream::endTag(int32_t code)
{
    // Only white space stands between an element's last value and its closing tag: a word
    // there would be a value this reader never took.
    if (!m_inTag) {
        if (!valueEndsHere())
            throwBeforeClose(code);
        if (atEnd()) {
            m_failed = m_endReached = true;
        } else {
            ++m_pos;
            m_inTag = true;
        }
    }
    while (!m_failed) {
        const QChar c = nextChar();
        if (m_failed || c == QLatin1Char('>'))
            break;
        m_pending.append(c);
        if (m_pending.size() > MaxTagLength)
            m_failed = true;
    }
    checkStatus();
    // m_pending holds the slash and the name here, without the brackets, as the loop stops before
    // adding the '>'.
    if (!m_pending.startsWith(QLatin1Char('/'))
        || m_pending.mid(1) != ArchiveRegistry::nameForCode(code))
        throwMismatch(code);
    m_inTag = false;
    m_pending.clear();
}

// Tells the next element's type without using it up: the text read stays in m_pending, where
// beginTag picks it up. That beginTag has to follow directly, since a second peekTag would clear
// m_pending and move on to the next tag.
uint16_t TextInStream::peekTag()
{
    m_pending.clear();
    m_inTag = false;
    while (!atEnd()) {
        if (nextChar() == QLatin1Char('<')) {
            m_pending.append(QLatin1Char('<'));
            m_inTag = true;
            break;
        }
    }
    if (!m_inTag)
        m_failed = m_endReached = true;
    while (!m_failed) {
        const QChar c = nextChar();
        if (m_failed)
            break;
        m_pending.append(c);
        if (c == QLatin1Char('>') || c == QLatin1Char(' '))
            break;
        if (m_pending.size() > MaxTagLength)
            m_failed = true;
    }
    checkStatus();
    const QString name = m_pending.mid(1, m_pending.size() - 2);
    return static_cast<uint16_t>(ArchiveRegistry::codeForName(name));
}

int TextInStream::readRawData(char *, int)
{
    qFatal("Not yet written");
    return 0;
}

// Shared path of the single numbers and bool. value is assigned before the end of the element is
// checked, so after an exception it may already be changed.
template <typename T>
void TextInStream::readValue(int32_t code, const QString &key, T &value)
{
    beginTag(code, key);
    const int start = m_pos;
    // bool is tested first because it would otherwise fall to the integer reader, which also takes
    // numbers other than 0 and 1.
    if constexpr (std::is_same_v<T, bool>) {
        value = readYesNo();
    } else if constexpr (std::is_floating_point_v<T>) {
        value = readFloating<T>();
    } else {
        value = readInteger<T>();
    }
    // "1 0" is no yes, "5 1e308" no 5: a second word is refused with the whole of what is there.
    if (!m_failed && !valueEndsHere()) {
        // Refused ahead of endTag, which would also stop here but could not name the expected
        // range.
        if constexpr (std::is_same_v<T, bool>)
            throwUnfit(valueText(start), QStringLiteral("0 or 1"));
        else if constexpr (std::is_floating_point_v<T>)
            throwUnfit(valueText(start), floatingRange<T>());
        else
            throwUnfit(valueText(start), integerRange<T>());
    }
    endTag(code);
    checkStatus();
}

void TextInStream::read(QStringList &, const QString &key)
{
    beginTag(TypeCode::StringList, key);
    endTag(TypeCode::StringList);
    checkStatus();
}

void TextInStream::read(QVariant &, const QString &key)
{
    beginTag(TypeCode::Variant, key);
    endTag(TypeCode::Variant);
    checkStatus();
}

void TextInStream::read(QSizeF &value, const QString &key)
{
    // Read at full precision: the writer keeps every digit of a double.
    beginTag(TypeCode::SizeF, key);
    const double width = readFloating<double>();
    checkSeparator();
    const double height = readFloating<double>();
    value = QSizeF(width, height);
    endTag(TypeCode::SizeF);
    checkStatus();
}

void TextInStream::read(QSize &value, const QString &key)
{
    beginTag(TypeCode::Size, key);
    const int32_t width = readInteger<int32_t>();
    checkSeparator();
    const int32_t height = readInteger<int32_t>();
    value = QSize(width, height);
    endTag(TypeCode::Size);
    checkStatus();
}

void TextInStream::read(QRect &value, const QString &key)
{
    beginTag(TypeCode::Rect, key);
    QPoint topLeft;
    QSize size;
    read(topLeft, QStringLiteral("pos"));
    read(size, QStringLiteral("size"));
    // Its far edges are worked out here: where they do not fit an int, no QRect holds the area.
    const qint64 right = qint64(topLeft.x()) + size.width() - 1;
    const qint64 bottom = qint64(topLeft.y()) + size.height() - 1;
    const auto fits = [](qint64 edge) {
        return edge >= std::numeric_limits<int>::min() && edge <= std::numeric_limits<int>::max();
    };
    // With x 10 and width 5 the right edge is 14. With x 2147483647 a width of 1 still fits, but a
    // width of 2 gives 2147483648 and is refused.
    if (!fits(right) || !fits(bottom))
        throw std::runtime_error(QStringLiteral("The field \"size\" holds %1,%2, which is not a size whose area at "
                                                "%3,%4 ends within a whole number from %5 to %6 (%7).")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(topLeft.x())
                                     .arg(topLeft.y())
                                     .arg(std::numeric_limits<int>::min())
                                     .arg(std::numeric_limits<int>::max())
                                     .arg(place())
                                     .toStdString());
    value = QRect(QPoint(topLeft.x(), topLeft.y()), QPoint(int(right), int(bottom)));
    endTag(TypeCode::Rect);
    checkStatus();
}

// Text that does not match the pattern gives an invalid QTime, not an exception.
void TextInStream::read(QTime &value, const QString &key)
{
    beginTag(TypeCode::Time, key);
    value = QTime::fromString(readWord(), QStringLiteral("HH:mm:ss"));
    endTag(TypeCode::Time);
    checkStatus();
}

// The text form of a date has spaces in it, so readWord would stop after the weekday.
void TextInStream::read(QDate &value, const QString &key)
{
    beginTag(TypeCode::Date, key);
    value = QDate::fromString(readUntilLessThan().trimmed(), Qt::TextDate);
    endTag(TypeCode::DateTime);
    checkStatus();
}

void TextInStream::read(QDateTime &value, const QString &key)
{
    beginTag(TypeCode::DateTime, key);
    value = QDateTime::fromString(readUntilLessThan().trimmed(), Qt::TextDate);
    endTag(TypeCode::DateTime);
    checkStatus();
}

void TextInStream::read(QUuid &value, const QString &key)
{
    beginTag(TypeCode::Uuid, key);
    value = QUuid(readWord());
    endTag(TypeCode::Uuid);
    checkStatus();
}

void TextInStream::read(QByteArray &value, const QString &key)
{
    beginTag(TypeCode::ByteArray, key);
    value = QByteArray::fromPercentEncoding(readWord().toUtf8());
    endTag(TypeCode::ByteArray);
    checkStatus();
}

void TextInStream::read(QPointF &value, const QString &key)
{
    beginTag(TypeCode::PointF, key);
    const double x = readFloating<double>();
    checkSeparator();
    const double y = readFloating<double>();
    value = QPointF(x, y);
    endTag(TypeCode::PointF);
    checkStatus();
}

void TextInStream::read(QPoint &value, const QString &key)
{
    beginTag(TypeCode::Point, key);
    const int32_t x = readInteger<int32_t>();
    checkSeparator();
    const int32_t y = readInteger<int32_t>();
    value = QPoint(x, y);
    endTag(TypeCode::Point);
    checkStatus();
}

void TextInStream::read(RGBColour &value, const QString &key)
{
    beginTag(TypeCode::Colour, key);
    const int64_t r = readInteger<int64_t>();
    checkSeparator();
    const int64_t g = readInteger<int64_t>();
    checkSeparator();
    const int64_t b = readInteger<int64_t>();
    value = RGBColour(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255);
    endTag(TypeCode::Colour);
    checkStatus();
}

// Cut at the '<' first and unescaped afterwards: a '<' inside the value is stored as "&lt" and so
// cannot be taken for the closing tag. White space is kept as stored, unlike for the dates.
void TextInStream::read(QString &value, const QString &key)
{
    beginTag(TypeCode::String, key);
    value = textUnescape(readUntilLessThan());
    endTag(TypeCode::String);
    checkStatus();
}

// In this group the type of value picks the parser and the range in readValue, so a uint16_t field
// refuses 65536.
void TextInStream::read(bool &value, const QString &key) { readValue(TypeCode::Bool, key, value); }
void TextInStream::read(double &value, const QString &key) { readValue(TypeCode::Double, key, value); }
void TextInStream::read(float &value, const QString &key) { readValue(TypeCode::Float, key, value); }
void TextInStream::read(uint8_t &value, const QString &key) { readValue(TypeCode::UInt8, key, value); }
void TextInStream::read(uint16_t &value, const QString &key) { readValue(TypeCode::UInt16, key, value); }
void TextInStream::read(uint32_t &value, const QString &key) { readValue(TypeCode::UInt32, key, value); }
void TextInStream::read(uint64_t &value, const QString &key) { readValue(TypeCode::UInt64, key, value); }
void TextInStream::read(int8_t &value, const QString &key) { readValue(TypeCode::Int8, key, value); }
void TextInStream::read(int16_t &value, const QString &key) { readValue(TypeCode::Int16, key, value); }
void TextInStream::read(int32_t &value, const QString &key) { readValue(TypeCode::Int32, key, value); }
void TextInStream::read(int64_t &value, const QString &key) { readValue(TypeCode::Int64, key, value); }

} // namespace Archive
