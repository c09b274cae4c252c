#include "pylon_core/text/xml_budget.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Pylon {

namespace {

constexpr int kUtf8Mib = 106;
constexpr qsizetype kNotFound = -1;

// The code units of a text in UTF-8, or in another encoding that keeps ASCII in single bytes.
struct ByteUnits
{
    const char *text;
    qsizetype count;

    char16_t at(qsizetype i) const { return static_cast<uchar>(text[i]); }
    qsizetype find(char c, qsizetype from) const
    {
        if (from < 0 || from >= count)
            return kNotFound;
        const void *found = std::memchr(text + from, c, size_t(count - from));
        return found ? static_cast<const char *>(found) - text : kNotFound;
    }
};

// The code units of a decoded text.
struct TextUnits
{
    const QString &text;

    qsizetype count() const { return text.size(); }
    char16_t at(qsizetype i) const { return text.at(int(i)).unicode(); }
    qsizetype find(char c, qsizetype from) const
    {
        return from < 0 || from >= text.size() ? kNotFound : text.indexOf(QLatin1Char(c), int(from));
    }
};

qsizetype unitCount(const ByteUnits &units) { return units.count; }
qsizetype unitCount(const TextUnits &units) { return units.count(); }

template <class Units>
bool startsWith(const Units &units, const char *marker, qsizetype at)
{
    const qsizetype n = unitCount(units);
    for (qsizetype k = 0; marker[k]; ++k)
        if (at + k >= n || units.at(at + k) != char16_t(marker[k]))
            return false;
    return true;
}

// The first unit after `marker` at or after `from`; kNotFound when there is none.
template <class Units>
qsizetype after(const Units &units, const char *marker, qsizetype from)
{
    for (qsizetype i = units.find(marker[0], from); i != kNotFound; i = units.find(marker[0], i + 1))
        if (startsWith(units, marker, i))
            return i + qsizetype(std::strlen(marker));
    return kNotFound;
}

// Quote units in all: each attribute takes two, so half of them bounds the attributes.
uint64_t quoteCount(const ByteUnits &units)
{
    uint64_t quotes = 0;
    for (const char quote : {'"', '\''})
        for (qsizetype i = units.find(quote, 0); i != kNotFound; i = units.find(quote, i + 1))
            ++quotes;
    return quotes;
}

uint64_t quoteCount(const TextUnits &units)
{
    return uint64_t(units.text.count(QLatin1Char('"'))) + uint64_t(units.text.count(QLatin1Char('\'')));
}

// Whether "<!ENTITY" or "<!ATTLIST" stands anywhere in the text, a comment included.
template <class Units>
bool mayDeclare(const Units &units)
{
    for (qsizetype i = units.find('!', 1); i != kNotFound; i = units.find('!', i + 1))
        if (units.at(i - 1) == u'<' && (startsWith(units, "<!ENTITY", i - 1) || startsWith(units, "<!ATTLIST", i - 1)))
            return true;
    return false;
}

// Where a walk of the markup goes on when the '<' at `i` opens a processing instruction, a
// comment or a character data section, which hold no tags: the next '<' after it (kNotFound
// when there is none). `i` itself for any other '<'.
template <class Units>
qsizetype pastUnparsed(const Units &units, qsizetype i)
{
    const char16_t kind = i + 1 < unitCount(units) ? units.at(i + 1) : u'\0';
    if (kind == u'?')
        return units.find('<', after(units, "?>", i + 2));
    if (kind != u'!')
        return i;
    if (startsWith(units, "<!--", i))
        return units.find('<', after(units, "-->", i + 4));
    if (startsWith(units, "<![CDATA[", i))
        return units.find('<', after(units, "]]>", i + 9));
    return i;
}

// Walks the markup: comments, character data sections and processing instructions are passed
// over; every other '<' opens a tag, or a declaration walked like one, whose quoted values are
// counted as attributes up to its '>', or up to the '<' that opens the next declaration inside
// a document type. What the parser refuses anyway (an unclosed value or comment) ends the walk.
// Each attribute takes four units at least (a name, '=' and two quotes). So while the text, or
// its quotes, cannot hold more attributes than the budget in all, a tag too short to pass the
// rule for one element is not walked, and a tag too short to count towards the total never is;
// a text too short for either, that declares nothing, is not walked at all. Real files pass at
// the pace of finding their '<', or their '!'.
template <class Units>
XmlFault scan(const Units &units, const XmlBudget &budget)
{
    const qsizetype n = unitCount(units);
    const qsizetype shortTag = 4 * qsizetype(budget.maxAttributesPerElement);
    if (n <= shortTag && uint64_t(n) / 4 <= budget.maxAttributes && !mayDeclare(units))
        return XmlFault::None;
    const bool countAll = uint64_t(n) / 4 > budget.maxAttributes && quoteCount(units) / 2 > budget.maxAttributes;
    const qsizetype walkFrom = countAll ? 4 * qsizetype(budget.narrowElement) : shortTag;
    uint64_t attributes = 0;
    qsizetype i = units.find('<', 0);
    while (i != kNotFound) {
        const qsizetype past = pastUnparsed(units, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (startsWith(units, "<!ENTITY", i))
            return XmlFault::EntityDeclaration;
        if (startsWith(units, "<!ATTLIST", i))
            return XmlFault::AttributeListDeclaration;
        const qsizetype next = units.find('<', i + 1);
        if ((next == kNotFound ? n : next) - i <= walkFrom) {
            i = next;
            continue;
        }
        uint64_t values = 0;
        for (++i; i < n; ++i) {
            const char16_t c = units.at(i);
            if (c == u'>' || c == u'<')
                break;
            if (c != u'"' && c != u'\'')
                continue;
            i = units.find(char(c), i + 1);
            if (i == kNotFound)
                return XmlFault::None;
            if (++values > budget.maxAttributesPerElement)
                return XmlFault::WideElement;
        }
        if (values > budget.narrowElement && (attributes += values) > budget.maxAttributes)
            return XmlFault::TooManyAttributes;
        i = i < n ? units.find('<', i) : kNotFound;
    }
    return XmlFault::None;
}

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The most namespace declarations in scope at any element, walked like the reader opens and
// closes elements; past the budget it stops. Only a text that names "xmlns" more often than
// the budget allows is walked: real files pass at the pace of finding their 'x'.
template <class Units>
XmlFault scanNamespaces(const Units &units, const XmlBudget &budget)
{
    uint64_t named = 0;
    for (qsizetype i = after(units, "xmlns", 0); i != kNotFound && named <= budget.maxNamespacesInScope;
         i = after(units, "xmlns", i))
        ++named;
    if (named <= budget.maxNamespacesInScope)
        return XmlFault::None;
    const qsizetype n = unitCount(units);
    struct Declaring
    {
        uint64_t depth;
        uint64_t declarations;
    };
    std::vector<Declaring> declaring; // the open elements that declare, innermost last
    uint64_t depth = 0;
    uint64_t inScope = 0;
    qsizetype i = units.find('<', 0);
    while (i != kNotFound) {
        const qsizetype past = pastUnparsed(units, i);
        if (past != i) {
            i = past;
            continue;
        }
        const char16_t kind = i + 1 < n ? units.at(i + 1) : u'\0';
        if (kind == u'!') {
            i = units.find('<', i + 1); // a document type opens no element
            continue;
        }
        if (kind == u'/') {
            if (!declaring.empty() && declaring.back().depth == depth) {
                inScope -= declaring.back().declarations;
                declaring.pop_back();
            }
            depth -= depth > 0 ? 1 : 0;
            i = units.find('<', i + 1);
            continue;
        }
        // Between the values of a start tag stand only names, '=' and spaces: a name after a
        // space that is "xmlns" or starts "xmlns:" declares.
        uint64_t declarations = 0;
        char16_t last = u'\0';
        for (++i; i < n; ++i) {
            const char16_t c = units.at(i);
            if (c == u'>' || c == u'<')
                break;
            if (c == u'"' || c == u'\'') {
                i = units.find(char(c), i + 1);
                if (i == kNotFound)
                    return XmlFault::None;
            } else if (isSpace(c) && startsWith(units, "xmlns", i + 1)) {
                const char16_t following = i + 6 < n ? units.at(i + 6) : u'\0';
                if (following == u':' || following == u'=' || isSpace(following))
                    ++declarations;
            }
            if (!isSpace(c))
                last = c;
        }
        if (inScope + declarations > budget.maxNamespacesInScope)
            return XmlFault::NamespacesInScope;
        if (i < n && units.at(i) == u'>' && last != u'/') {
            ++depth;
            if (declarations > 0) {
                declaring.push_back({depth, declarations});
                inScope += declarations;
            }
        }
        i = i < n ? units.find('<', i) : kNotFound;
    }
    return XmlFault::None;
}

// The length of every URI a declaration gives: each "xmlns" after a space, then ":" and a
// prefix or nothing, '=' and a quoted value. Real files pass at the pace of finding their 'x',
// then of their few short declarations.
template <class Units>
XmlFault scanNamespaceUris(const Units &units, const XmlBudget &budget)
{
    if (budget.maxNamespaceUriLength == UINT32_MAX)
        return XmlFault::None;
    const qsizetype n = unitCount(units);
    qsizetype i = after(units, "xmlns", 0);
    while (i != kNotFound) {
        if (i < 6 || !isSpace(units.at(i - 6))) {
            i = after(units, "xmlns", i);
            continue;
        }
        if (i < n && units.at(i) == u':') {
            while (i < n && !isSpace(units.at(i)) && units.at(i) != u'=' && units.at(i) != u'>' && units.at(i) != u'<')
                ++i;
        }
        while (i < n && isSpace(units.at(i)))
            ++i;
        if (i < n && units.at(i) == u'=') {
            ++i;
            while (i < n && isSpace(units.at(i)))
                ++i;
            if (i < n && (units.at(i) == u'"' || units.at(i) == u'\'')) {
                const qsizetype close = units.find(char(units.at(i)), i + 1);
                if (close == kNotFound)
                    return XmlFault::None; // an unclosed value: the reader refuses the document
                if (uint64_t(close - i - 1) > budget.maxNamespaceUriLength)
                    return XmlFault::LongNamespaceUri;
                i = close + 1;
            }
        }
        i = after(units, "xmlns", i);
    }
    return XmlFault::None;
}

template <class Units>
XmlFault scanAll(const Units &units, const XmlBudget &budget)
{
    XmlFault fault = scan(units, budget);
    if (fault == XmlFault::None)
        fault = scanNamespaces(units, budget);
    return fault != XmlFault::None ? fault : scanNamespaceUris(units, budget);
}

// The encoding QXmlStreamReader takes from the first four bytes, before any declaration.
int initialMib(const QByteArray &bytes)
{
    if (bytes.size() < 4)
        return kUtf8Mib;
    const auto b = [&](int i) { return static_cast<uchar>(bytes[i]); };
    if ((b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) || (b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0))
        return 1017; // UTF-32 with a byte-order mark
    if (b(0) == 0x3C && b(1) == 0 && b(2) == 0 && b(3) == 0)
        return 1019; // UTF-32LE
    if (b(0) == 0 && b(1) == 0 && b(2) == 0 && b(3) == 0x3C)
        return 1018; // UTF-32BE
    if ((b(0) == 0xFE && b(1) == 0xFF) || (b(0) == 0xFF && b(1) == 0xFE))
        return 1015; // UTF-16 with a byte-order mark
    if (b(0) == 0x3C && b(1) == 0)
        return 1014; // UTF-16LE
    if (b(0) == 0 && b(1) == 0x3C)
        return 1013; // UTF-16BE
    return kUtf8Mib;
}

// True when the reader plainly stays with UTF-8: its first bytes show no other encoding, and a
// declaration, if there is one, names no encoding or names UTF-8 once. Real library files take
// this way; anything else is asked of a reader.
bool plainlyUtf8(const QByteArray &bytes)
{
    if (initialMib(bytes) != kUtf8Mib)
        return false;
    const char *const end = bytes.constData() + bytes.size();
    const char *i = bytes.constData() + (bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0);
    const auto find = [](const char *from, const char *to, const char *text) -> const char * {
        const char *found = std::search(from, to, text, text + std::strlen(text));
        return found == to ? nullptr : found;
    };
    if (end - i < 5 || std::memcmp(i, "<?xml", 5) != 0)
        return true;
    const char *const close = find(i, end, "?>");
    if (!close)
        return true; // the declaration never ends: the reader stops there
    const char *const at = find(i, close, "encoding");
    if (!at)
        return true;
    if (find(at + 1, close, "encoding"))
        return false;
    i = at + 8;
    while (i < close && isSpace(*i))
        ++i;
    if (i == close || *i++ != '=')
        return false;
    while (i < close && isSpace(*i))
        ++i;
    if (i == close || (*i != '"' && *i != '\''))
        return false;
    const char *const value = i + 1;
    const char *const valueEnd = find(value, close, *i == '"' ? "\"" : "'");
    return valueEnd && valueEnd - value == 5 && qstrnicmp(value, "UTF-8", 5) == 0;
}

// The codec the reader will decode the document with; null for UTF-8, and where the reader
// refuses the document at its start (an unknown encoding, a broken declaration).
QTextCodec *documentCodec(const QByteArray &bytes)
{
    if (plainlyUtf8(bytes))
        return nullptr;
    QXmlStreamReader probe(bytes);
    QTextCodec *codec = nullptr;
    if (probe.readNext() != QXmlStreamReader::StartDocument)
        return nullptr;
    if (!probe.documentEncoding().isEmpty())
        codec = QTextCodec::codecForName(probe.documentEncoding().toLatin1());
    else
        codec = QTextCodec::codecForMib(initialMib(bytes));
    return codec && codec->mibEnum() != kUtf8Mib ? codec : nullptr;
}

// Checks the document; `decoded` receives the text of one the reader decodes from another
// encoding than UTF-8, and stays null otherwise.
XmlFault check(const QByteArray &bytes, const XmlBudget &budget, QString &decoded)
{
    if (bytes.size() > budget.maxBytes)
        return XmlFault::TooLarge;
    if (QTextCodec *codec = documentCodec(bytes)) {
        decoded = codec->toUnicode(bytes);
        return scanAll(TextUnits{decoded}, budget);
    }
    return scanAll(ByteUnits{bytes.constData(), bytes.size()}, budget);
}

} // namespace

XmlFault setXmlData(QXmlStreamReader &reader, const QByteArray &bytes, const XmlBudget &budget)
{
    QString decoded;
    const XmlFault fault = check(bytes, budget, decoded);
    if (fault != XmlFault::None)
        return fault;
    // Text given as a string keeps the reader from switching to the declared encoding again.
    if (decoded.isNull())
        reader.addData(bytes);
    else
        reader.addData(decoded);
    return XmlFault::None;
}

XmlFault setXmlData(QXmlStreamReader &reader, QIODevice &device, const XmlBudget &budget)
{
    if (!device.isSequential()) {
        const qint64 remaining = device.size() - device.pos();
        if (remaining > budget.maxBytes)
            return XmlFault::TooLarge;
        return setXmlData(reader, remaining > 0 ? device.read(remaining) : QByteArray(), budget);
    }
    QByteArray bytes;
    while (bytes.size() <= budget.maxBytes) {
        const QByteArray chunk = device.read(std::min<qint64>(64 * 1024, budget.maxBytes + 1 - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    return setXmlData(reader, bytes, budget);
}

} // namespace Pylon
