/*
 * Reads XML descriptions from files, buffers or bytes into a Xerces DOM tree, lets callers walk
 * and edit it through counted handles, and writes it back. ReadFromSource fetches the text,
 * refuses oversized texts, entity declarations and overloaded start tags by plain scans, then runs
 * TaggingDOMParser, whose callbacks budget nodes, limit depth and note element positions. The file
 * object holds the document, while node handles hold bare DOM pointers into it. Simple paths are
 * resolved step by step through such handles. A document must be read or created before a root,
 * path or buffer write can succeed.
 */
#include "mvr_gdtf/core/xml_file_impl.h"

#include "mvr_gdtf/core/check_output.h"
#include "mvr_gdtf/core/file_identifier.h"
#include "mvr_gdtf/core/parsing_error.h"

#include <algorithm>
#include <functional>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/Base64.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUniDefs.hpp>
#include <xercesc/util/XMLUni.hpp>

using namespace xercesc;

namespace MvrGdtf::XML {

using Filing::IXMLFileNode;
using namespace Filing;

namespace {

// One value serves the file objects and the node handles alike, so it tells about the latest call
// that wrote it, whichever object made that call. Several failures, such as kXmlInvalidName, are
// returned without being stored here.
int32_t gLastXmlError = 0;


// Entity expansion beyond this count is refused as a fatal parse error: an
// MVR or GDTF description never needs more than the predefined entities.
constexpr XMLSize_t kEntityExpansionLimit = 10000;

// Deeper nesting is refused as a fatal parse error: the DOM and every reader
// walk trees recursively, and real descriptions stay far below this.
constexpr int kMaxElementDepth = 512;

// Borrows the string's own buffer: the pointer must not be used after `s` is changed or destroyed.
const XMLCh* X(const MvrString& s) { return reinterpret_cast<const XMLCh*>(s.GetWidePtr()); }

// Xerces answers null where a node has no value, as for an element; that becomes an empty string
// here.
MvrString FromX(const XMLCh* text) { return MvrString(text ? reinterpret_cast<const char16_t*>(text) : u""); }

// Names follow XML 1.0, so blanks, brackets and a leading digit are refused. EvaluateSimplePath
// relies on this: a segment with a malformed bracket part keeps the bracket in its name and fails
// here.
bool IsValidXmlName(const MvrString& name) { return !name.IsEmpty() && XMLChar1_0::isValidName(X(name)); }

// True when the text holds "<!ENTITY" in UTF-8 or in either UTF-16 order. Every
// form holds the byte '<', so one pass over those bytes checks all three.
bool DeclaresEntities(const uint8_t* text, size_t length)
{
    static const char kMarker[] = "<!ENTITY";
    constexpr size_t n = sizeof(kMarker) - 1;
    // Compares the eight marker characters with units of `step` bytes starting at `at`. With step
    // 2, offset 0 expects the bytes 3C 00 21 00 and so on, offset 1 expects 00 3C 00 21. The room
    // check subtracts instead of adding, so it cannot wrap; the two-byte form needs 16 bytes left.
    const auto matches = [&](size_t at, size_t step, size_t offset) {
        // offset is where the ASCII byte sits in each unit of step bytes.
        if (at > length || length - at < n * step)
            return false;
        for (size_t i = 0; i < n; ++i) {
            for (size_t b = 0; b < step; ++b) {
                const uint8_t expected = b == offset ? static_cast<uint8_t>(kMarker[i]) : 0;
                if (text[at + i * step + b] != expected)
                    return false;
            }
        }
        return true;
    };
    const uint8_t* end = text + length;
    for (const uint8_t* p = text; p < end;) {
        p = static_cast<const uint8_t*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (!p)
            break;
        const size_t at = static_cast<size_t>(p - text);
        // In the big-endian form the zero byte stands before '<', so the first unit starts at at -
        // 1. The scan looks at bytes and not at XML structure: the marker inside a comment or a
        // CDATA section counts as well.
        if (matches(at, 1, 0) || matches(at, 2, 0) || (at > 0 && matches(at - 1, 2, 1)))
            return true;
        ++p;
    }
    return false;
}

// Being SIZE_MAX, it lies at or past the end of any text, so a Find started from it answers
// kNotFound again. The loops below lean on that and pass it on without a test of their own.
constexpr size_t kNotFound = SIZE_MAX;

// The code units of a text in UTF-8 or another byte encoding.
struct ByteUnits
{
    const uint8_t* text;
    size_t count;

    char16_t At(size_t i) const { return text[i]; }
    // The first unit `c` (ASCII) at or after `from`; kNotFound when there is none.
    size_t Find(char16_t c, size_t from) const
    {
        // Besides ending the search, this keeps `count - from` from wrapping when `from` is
        // kNotFound.
        if (from >= count)
            return kNotFound;
        // memchr compares single bytes, which is why `c` has to be ASCII: in UTF-8 an ASCII byte
        // is never part of a longer character, so a hit is the character itself.
        const void* found = std::memchr(text + from, c, count - from);
        return found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - text) : kNotFound;
    }
};

// The code units of a text in UTF-16 of either order.
struct WideUnits
{
    const uint8_t* text;
    // Counts 16-bit units and not bytes; At reads two bytes per unit, so the text must hold at
    // least 2 * count bytes.
    size_t count;
    bool bigEndian;

    char16_t At(size_t i) const
    {
        // Assembled byte by byte, so neither the alignment of the text nor the byte order of the
        // machine matters: the bytes 3C 00 in little-endian order and 00 3C in big-endian order
        // both give 0x003C, the '<'.
        const uint8_t* unit = text + 2 * i;
        return static_cast<char16_t>(bigEndian ? (unit[0] << 8) | unit[1] : unit[0] | (unit[1] << 8));
    }
    size_t Find(char16_t c, size_t from) const
    {
        for (size_t i = from; i < count; ++i)
            if (At(i) == c)
                return i;
        return kNotFound;
    }
};

template <class Units>
bool StartsWith(const Units& units, const char* marker, size_t at)
{
    // The bound is tested before the unit is read, so a marker cut off by the end of the text does
    // not match and nothing past the end is touched.
    for (size_t k = 0; marker[k]; ++k)
        if (at + k >= units.count || units.At(at + k) != static_cast<char16_t>(marker[k]))
            return false;
    return true;
}

// The first unit after the ASCII text `marker` found at or after `from`; kNotFound when there is none.
template <class Units>
size_t After(const Units& units, const char* marker, size_t from)
{
    // Tries each occurrence of the marker's first character in turn. For "-->" in "a-b-->c" the
    // dash at 1 fails, the one at 3 matches, and the result is 6, the index of 'c'.
    for (size_t i = units.Find(static_cast<char16_t>(marker[0]), from); i != kNotFound;
         i = units.Find(static_cast<char16_t>(marker[0]), i + 1))
        if (StartsWith(units, marker, i))
            return i + std::strlen(marker);
    return kNotFound;
}

// True when a start tag carries more than `limit` attributes, counted by their quoted values.
// Comments, character data sections and processing instructions are passed over;
// declarations are walked like tags.
template <class Units>
bool HasElementWithMoreAttributes(const Units& units, size_t limit)
{
    const size_t n = units.count;
    // `i` stands on a '<' at the top of each round. The branches leave it past what they handled,
    // or at kNotFound, which Find hands back and the condition ends on; an unclosed comment thus
    // ends the walk with false.
    for (size_t i = units.Find(u'<', 0); i != kNotFound && i + 1 < n; i = units.Find(u'<', i)) {
        const char16_t kind = units.At(i + 1);
        if (kind == u'!' && StartsWith(units, "<!--", i)) {
            // The search starts behind the four units of "<!--", so the dashes of the opening
            // cannot serve as part of the closing "-->".
            i = After(units, "-->", i + 4);
            continue;
        }
        if (kind == u'!' && StartsWith(units, "<![CDATA[", i)) {
            // Quotes and '<' inside character data are plain text. Counting them as attribute
            // values could refuse a valid description, so the walk resumes behind the closing
            // mark.
            i = After(units, "]]>", i + 9);
            continue;
        }
        if (kind == u'?') {
            i = After(units, "?>", i + 2);
            continue;
        }
        // Each attribute takes four units at least (a name, '=' and two quotes): a tag that
        // ends before the next '<' could hold no more than the limit, and is not walked.
        const size_t next = units.Find(u'<', i + 1);
        // With the limit of 4096 the tag is walked only when more than 16384 units lie between
        // this '<' and the next one. Ordinary elements are passed by two searches, which keeps the
        // check cheap on normal texts.
        if ((next == kNotFound ? n : next) - i <= 4 * limit) {
            i = next;
            continue;
        }
        size_t values = 0;
        // A '>' ends the tag only outside quotes. On a quote the index jumps to the matching
        // closing quote, so a '>' or the other kind of quote inside a value is skipped, and each
        // such pair counts as one attribute.
        for (++i; i < n; ++i) {
            const char16_t c = units.At(i);
            if (c == u'>')
                break;
            if (c == u'"' || c == u'\'') {
                i = units.Find(c, i + 1);
                // Two outcomes share this return: a value that is never closed gives false and
                // leaves the malformed text to the parser, while one value more than the limit
                // gives true.
                if (i == kNotFound || ++values > limit)
                    return i != kNotFound;
            }
        }
    }
    return false;
}

// The same for a text in UTF-8 (or another byte encoding) or in UTF-16 of either order, told
// by a byte-order mark or by the zero byte of its first, ASCII character, before the parser
// gathers any attribute.
bool HasElementWithMoreAttributes(const uint8_t* text, size_t length, size_t limit)
{
    // XML text begins with an ASCII character or a byte-order mark, so two bytes tell the order:
    // FF FE or 3C 00 mean little-endian, FE FF or 00 3C big-endian. Anything else, a shorter text
    // included, is taken as bytes. An odd last byte of a wide text is left out by length / 2.
    if (length >= 2) {
        const bool little = (text[0] == 0xFF && text[1] == 0xFE) || (text[0] != 0 && text[1] == 0);
        const bool big = (text[0] == 0xFE && text[1] == 0xFF) || (text[0] == 0 && text[1] != 0);
        if (little || big)
            return HasElementWithMoreAttributes(WideUnits{text, length / 2, big}, limit);
    }
    return HasElementWithMoreAttributes(ByteUnits{text, length}, limit);
}

// Accepts null, so callers can pass the result of a DOM look-up directly.
bool IsElement(const DOMNode* node) { return node && node->getNodeType() == DOMNode::ELEMENT_NODE; }

}  // namespace

// Gives code outside this translation unit access to the shared value, which is the raw code and
// not the renumbered one that GetLastXMLError reports.
int32_t GetLastXmlErrorValue() { return gLastXmlError; }
void SetLastXmlErrorValue(int32_t value) { gLastXmlError = value; }

// One element and its position. UINT64_MAX for line and column means the element was seen but the
// parser had no locator to ask.
struct TagData
{
    const DOMNode* node = nullptr;
    uint64_t line = UINT64_MAX;
    uint64_t column = UINT64_MAX;
};

// Where each element of a parsed document started. The table lives in the parser,
// which also owns every document it built. No DOM user data is used for it: with
// any user data in a document, Xerces visits every node when it is released.
// Entries are added in parse order and sorted by node on the first look-up, which
// only a reported problem asks for.
class LineTable
{
public:
    void Add(const DOMNode* node, uint64_t line, uint64_t column)
    {
        // Appending costs no search during the parse. Clearing the flag makes the next look-up
        // sort again, because the new entry may belong anywhere in the order.
        fEntries.push_back({node, line, column});
        fSorted = false;
    }
    // The latest entry of the node: Xerces reuses the memory of released nodes.
    const TagData* Find(const DOMNode* node)
    {
        // Range yields the node's entries in the order they were added, so the last one is the
        // latest. The pointer goes into the vector and is valid until the next Add or Forget.
        const auto range = Range(node);
        return range.first == range.second ? nullptr : &*(range.second - 1);
    }
    void Forget(const DOMNode* node)
    {
        // Takes out all entries of the address, not just the latest, or an older one would surface
        // in Find. Erasing leaves the rest in order, so fSorted stays true.
        const auto range = Range(node);
        fEntries.erase(range.first, range.second);
    }

private:
    std::pair<std::vector<TagData>::iterator, std::vector<TagData>::iterator> Range(const DOMNode* node)
    {
        // std::less is used because it gives a total order for pointers to unrelated objects,
        // which the built-in < does not promise.
        const auto byNode = [](const TagData& a, const TagData& b) { return std::less<const DOMNode*>()(a.node, b.node); };
        if (!fSorted) {
            // The sort has to be stable: entries with equal node pointers must stay in the order
            // they were added, since Find takes the last as the newest. Entries added after an
            // earlier sort stand behind the old ones and so stay behind them.
            std::stable_sort(fEntries.begin(), fEntries.end(), byNode);
            fSorted = true;
        }
        return std::equal_range(fEntries.begin(), fEntries.end(), TagData{node}, byNode);
    }

    std::vector<TagData> fEntries;
    bool fSorted = true;
};

// The table of each live parsed document.
class LineTables
{
public:
    static void Add(const DOMDocument* document, LineTable* lines)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        // Assignment replaces a leftover entry, since a new document may get the address of one
        // already released.
        Tables()[document] = lines;
    }
    static void Remove(const LineTable* lines)
    {
        // The map is keyed by document but the parser knows only its own table, so the whole map
        // is searched by value. erase returns the following iterator, which keeps the walk valid
        // while entries go.
        std::lock_guard<std::mutex> lock(Mutex());
        for (auto it = Tables().begin(); it != Tables().end();)
            it = it->second == lines ? Tables().erase(it) : std::next(it);
    }
    static LineTable* Find(const DOMDocument* document)
    {
        // The lock covers the map and not the table it points to. The caller must make sure that
        // the parser owning the table stays alive while the pointer is used.
        std::lock_guard<std::mutex> lock(Mutex());
        const auto found = Tables().find(document);
        return found == Tables().end() ? nullptr : found->second;
    }

private:
    static std::mutex& Mutex()
    {
        // Function-local statics are made on first use, so the registry works no matter in which
        // order the static objects of other translation units are set up.
        static std::mutex mutex;
        return mutex;
    }
    static std::unordered_map<const DOMDocument*, LineTable*>& Tables()
    {
        static std::unordered_map<const DOMDocument*, LineTable*> tables;
        return tables;
    }
};

// A DOM parser that watches its own callbacks: it counts nodes and depth before the base class
// builds anything, drops layout white space on request, and records where elements were met. It
// owns the documents it builds, so the tree lives no longer than the parser.
class TaggingDOMParser : public XercesDOMParser
{
public:
    TaggingDOMParser() : XercesDOMParser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr)
    {
        // The parser keeps a pointer to the security manager and does not take it over, hence the
        // member. The settings below turn off validation, schemas, external DTDs and the default
        // fetching of external entities, so a description cannot pull in other resources. Without
        // namespace processing a prefixed name stays one plain name.
        fSecurity.setEntityExpansionLimit(kEntityExpansionLimit);
        setSecurityManager(&fSecurity);
        setValidationScheme(Val_Never);
        setDoNamespaces(false);
        setDoSchema(false);
        setLoadExternalDTD(false);
        setDisableDefaultEntityResolution(true);
        setCreateEntityReferenceNodes(false);
    }

    // After memory ran out during a parse, Xerces may throw while it releases the
    // document; a parser is released in destructors, which must not end the program.
    ~TaggingDOMParser() override
    try {
        // The table is taken out of the registry first, so no look-up can find it once the
        // documents go. The documents are released here, within the try, instead of being left to
        // the base destructor.
        LineTables::Remove(&fLines);
        resetDocumentPool();
    } catch (...) {
        // The return matters: running off the end of a destructor's function-try-block handler
        // would throw the exception again.
        return;
    }

    // Has to be set before the parse, since docCharacters consults it for each piece of text.
    void SetDropsLayoutWhitespace(bool drops) { fDropsLayoutWhitespace = drops; }
    bool ExceededBudget() const { return fExceededBudget; }
    // Whether the parse ended at an element nested deeper than the reader follows.
    bool TooDeep() const { return fTooDeep; }
    // Counts nodes announced, not nodes made: a text delivered in several pieces adds one per
    // piece, and attributes are counted together with their element.
    uint64_t GetNodeCount() const { return fNodes; }

    void startDocument() override
    {
        // The flags and counters describe one parse, so they start afresh here. The table is
        // registered after the base call, because that call creates the document it is keyed by.
        fNodes = 0;
        fExceededBudget = false;
        fTooDeep = false;
        fPending.clear();
        fHasElementChild.clear();
        XercesDOMParser::startDocument();
        if (const DOMDocument* document = getDocument())
            LineTables::Add(document, &fLines);
    }

    void startElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                      const RefVectorOf<XMLAttr>& attrList, const XMLSize_t attrCount, const bool isEmpty,
                      const bool isRoot) override
    {
        // The element that would be the 513th open one is refused. emitError leaves by an
        // exception, so the depth is put back first, and the flag is set first because the error
        // handler asks TooDeep() while emitError is still running.
        if (++fDepth > kMaxElementDepth && getScanner()) {
            --fDepth;
            fTooDeep = true;
            // Ends the parse like any first fatal error, reported with its place.
            getScanner()->emitError(XMLErrs::EntityExpansionLimitExceeded);
        }
        // Charged before the base class makes the element, with its attributes: a tag with three
        // attributes costs four nodes.
        AddNodes(1 + attrCount);
        // White space before a child element only lays it out.
        fPending.clear();
        // The entry at the back belongs to the parent, which now has an element child. The new
        // element then gets its own entry, which endElement removes.
        if (!fHasElementChild.empty())
            fHasElementChild.back() = true;
        fHasElementChild.push_back(false);  // an empty element gets its endElement too
        XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
        // Read after the base call, because only then does the new element exist and stand as the
        // current node.
        DOMNode* element = getCurrentNode();
        if (!IsElement(element))
            return;
        const Locator* locator = getScanner() ? getScanner()->getLocator() : nullptr;
        if (locator)
            fLines.Add(element, locator->getLineNumber(), locator->getColumnNumber());
        else
            fLines.Add(element, UINT64_MAX, UINT64_MAX);
    }

    void endElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override
    {
        // Balances the count in startElement, so fDepth is the number of elements open now and not
        // of those seen so far.
        --fDepth;
        // Held white space is the content of an element without child elements,
        // or lays out the last child element.
        const bool hadElementChild = !fHasElementChild.empty() && fHasElementChild.back();
        if (!fHasElementChild.empty())
            fHasElementChild.pop_back();
        // An element holding just two spaces keeps them as its text, while a line break between
        // its last child and its end tag is dropped. The flush must come before the base call,
        // which closes the element the text belongs to.
        if (hadElementChild)
            fPending.clear();
        else
            FlushPending();
        XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
    }

    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override
    {
        // White space is held back and not dropped, since only what follows tells whether it is
        // content: a start tag discards it, while other text, a comment or an instruction puts it
        // into the tree. White space in a CDATA section is kept as written.
        if (fDropsLayoutWhitespace && !cdataSection && IsWhitespace(chars, length)) {
            fPending.append(reinterpret_cast<const char16_t*>(chars), length);
            return;
        }
        // Held white space goes in ahead of the new text, which keeps the order when the parser
        // delivers one text in several pieces.
        FlushPending();
        AddNodes(1);
        XercesDOMParser::docCharacters(chars, length, cdataSection);
    }

    void docComment(const XMLCh* const comment) override
    {
        // The comment becomes a node of its own, so white space that came before it must enter the
        // tree first.
        FlushPending();
        AddNodes(1);
        XercesDOMParser::docComment(comment);
    }

    void docPI(const XMLCh* const target, const XMLCh* const data) override
    {
        FlushPending();
        AddNodes(1);
        XercesDOMParser::docPI(target, data);
    }

private:
    static bool IsWhitespace(const XMLCh* chars, XMLSize_t length)
    {
        // These four characters are white space in XML. Others that look blank, such as the
        // no-break space, are content. An empty piece passes as white space and adds nothing to
        // what is held.
        for (XMLSize_t i = 0; i < length; ++i)
            if (chars[i] != 0x20 && chars[i] != 0x09 && chars[i] != 0x0A && chars[i] != 0x0D)
                return false;
        return true;
    }

    // Counts nodes about to enter the tree; past the budget the parse ends like at any
    // first fatal error, before the node is made.
    void AddNodes(uint64_t count)
    {
        // A count that reaches 500000 exactly is still accepted. The flag is set before emitError
        // leaves by an exception, so ReadFromSource can tell this end from a malformed text, and
        // it keeps the error from being raised twice.
        fNodes += count;
        if (fNodes > kMaxXmlNodes && !fExceededBudget) {
            fExceededBudget = true;
            if (getScanner())
                getScanner()->emitError(XMLErrs::EntityExpansionLimitExceeded);
        }
    }

    void FlushPending()
    {
        if (fPending.empty())
            return;
        // The text is moved out and the member cleared before anything that may throw. The base
        // class version is called on purpose: this class's own docCharacters would recognise the
        // white space and hold it again.
        const std::u16string text = std::move(fPending);
        fPending.clear();
        AddNodes(1);
        XercesDOMParser::docCharacters(reinterpret_cast<const XMLCh*>(text.data()), text.size(), false);
    }

    bool fDropsLayoutWhitespace = false;
    std::u16string fPending;             // white space not yet known to be content
    std::vector<bool> fHasElementChild;  // per open element
    int fDepth = 0;
    uint64_t fNodes = 0;  // elements, attributes, texts, comments and instructions so far
    bool fExceededBudget = false;
    bool fTooDeep = false;
    SecurityManager fSecurity;
    LineTable fLines;
};

namespace {

// The document node has no owner document, so it yields null just as a null node does. A document
// made by CreateNewXMLDocument has no registered table and yields null too.
LineTable* LinesOf(const DOMNode* node)
{
    const DOMDocument* document = node ? node->getOwnerDocument() : nullptr;
    return document ? LineTables::Find(document) : nullptr;
}

// Xerces reuses the memory of released nodes: a node made later must not find
// the place of one that was deleted.
void ForgetLines(const DOMNode* subtree)
{
    LineTable* lines = LinesOf(subtree);
    if (!lines)
        return;
    // Walks the subtree with a list of its own instead of recursion. It reads child and sibling
    // links, so it has to run while the subtree still exists, before release.
    std::vector<const DOMNode*> pending{subtree};
    while (!pending.empty()) {
        const DOMNode* node = pending.back();
        pending.pop_back();
        lines->Forget(node);
        for (const DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling())
            pending.push_back(c);
    }
}

}  // namespace

// Passes fatal parse errors on to the error container with line and column. It does not throw: the
// scanner ends the parse itself once fatalError returns.
class XmlDomErrorHandler : public HandlerBase
{
public:
    explicit XmlDomErrorHandler(const TaggingDOMParser* parser) : fParser(parser) {}
    // Warnings and recoverable errors do not stop the parse and are not recorded.
    void warning(const SAXParseException&) override {}
    void error(const SAXParseException&) override {}
    // The parse ends here: the error says why, so that a reader refusing what was read
    // before it can tell the person (the depth limit is raised as another error's kind).
    void fatalError(const SAXParseException& exc) override
    {
        SceneData::GdtfParsingError err(SceneData::eXmlParsingError, exc.getLineNumber(), exc.getColumnNumber());
        // The depth limit borrows the code of the entity limit, whose message would mislead, so
        // the flag in the parser selects a text of its own. Other errors keep the message from
        // Xerces.
        if (fParser && fParser->TooDeep())
            err.SetErrorMessage(MvrString("elements nested more than ") + MvrString(int64_t(kMaxElementDepth))
                                + MvrString(" deep"));
        else
            err.SetErrorMessage(FromX(exc.getMessage()));
        SceneData::GdtfParsingError::AddToErrorContainer(err);
    }

private:
    // Not owned; CXMLFileImpl holds both objects and DropParser takes them apart together.
    const TaggingDOMParser* fParser;
};

// ---------------------------------------------------------------------------
// Document

namespace {
// Xerces builds its tables (character classes, message loaders) on the first
// Initialize and drops them on the matching Terminate. Paired per document, that
// set-up was most of the cost of reading a small file; it is done once and kept
// for the life of the process.
void EnsureXercesReady()
{
    static std::once_flag once;
    // If Initialize throws, call_once does not count the call as done, and the next file object
    // tries again.
    std::call_once(once, [] { XMLPlatformUtils::Initialize(); });
}
}  // namespace

CXMLFileImpl::CXMLFileImpl()
{
    gLastXmlError = 0;
    // Xerces has to be initialised before its registry is asked. "LS" selects an implementation
    // with load and save support, which Write needs for its serializer. If none is found fImpl
    // stays null and the reading, writing and path calls answer NoObject.
    EnsureXercesReady();
    static const XMLCh ls[] = u"LS";
    fImpl = DOMImplementationRegistry::getDOMImplementation(ls);
}

CXMLFileImpl::~CXMLFileImpl()
{
    // Parsed documents go with the parser; the one made by CreateNewXMLDocument belongs to this
    // object and needs its own release.
    DropParser();
    if (fOwnDocument)
        fOwnDocument->release();
    fOwnDocument = nullptr;
    fImpl = nullptr;
}

void CXMLFileImpl::DropParser()
{
    // The parser holds a bare pointer to the handler, so it is detached before the handler is
    // destroyed.
    if (fParser)
        fParser->setErrorHandler(nullptr);
    fErrorHandler.reset();
    fParser.reset();
}

MvrResult CXMLFileImpl::CreateNewXMLDocument(const MvrString& rootName)
{
    if (fRefCnt <= 0) {
        PrintCheckLine("fRefCnt > 0");
        return MvrResult::NoObject;
    }
    if (!fImpl)
        return MvrResult::NoObject;
    gLastXmlError = kXmlGeneric;
    try {
        // The new document is made before the old one is released. If the root name is not valid
        // XML, Xerces throws and the object keeps the document it had.
        DOMDocument* doc = fImpl->createDocument(nullptr, X(rootName), nullptr);
        if (fOwnDocument)
            fOwnDocument->release();
        fOwnDocument = doc;
        fDocument = doc;
        fRoot = doc ? doc->getDocumentElement() : nullptr;
        if (fRoot)
            gLastXmlError = 0;
    } catch (const XMLException&) {
        gLastXmlError = kXmlException;
    } catch (const DOMException&) {
        gLastXmlError = kXmlDomException;
    } catch (...) {
        gLastXmlError = kXmlGeneric;
    }
    return static_cast<uint32_t>(gLastXmlError);
}

MvrResult CXMLFileImpl::ReadXMLFile(Filing::IFileIdentifier* file)
{
    if (fRefCnt <= 0) {
        PrintCheckLine("fRefCnt > 0");
        return MvrResult::NoObject;
    }
    if (!fImpl)
        return MvrResult::NoObject;
    if (!file)
        return MvrResult::InvalidArgument;
    MvrString path;
    if (file->GetFileFullPath(path) != 0 || path.IsEmpty())
        return MvrResult::Failed;
    return ReadFromSource(&path, nullptr, 0);
}

MvrResult CXMLFileImpl::ReadXMLFromBuffer(Filing::IXMLFileIOBuffer* buffer, int32_t encoding)
{
    if (fRefCnt <= 0) {
        PrintCheckLine("fRefCnt > 0");
        return MvrResult::NoObject;
    }
    if (!fImpl)
        return MvrResult::NoObject;
    if (!buffer)
        return MvrResult::InvalidArgument;
    return ReadFromSource(nullptr, buffer, encoding);
}

MvrResult CXMLFileImpl::ReadXMLFromBytes(const uint8_t* bytes, size_t length)
{
    if (fRefCnt <= 0) {
        PrintCheckLine("fRefCnt > 0");
        return MvrResult::NoObject;
    }
    if (!fImpl)
        return MvrResult::NoObject;
    static const uint8_t kNothing = 0;
    // A null pointer is replaced by a valid one with length 0, so missing input takes the same way
    // through the scans and the parser as an empty text.
    return ReadFromSource(nullptr, nullptr, 0, bytes ? bytes : &kNothing, bytes ? length : 0);
}

MvrResult CXMLFileImpl::ReadFromSource(const MvrString* path, Filing::IXMLFileIOBuffer* buffer, int32_t encoding,
                                       const uint8_t* direct, size_t directLength)
{
    // Set up front as the answer for exits that name no code of their own, such as a buffer that
    // fails to deliver its data.
    gLastXmlError = kXmlGeneric;
    fDocument = nullptr;
    fRoot = nullptr;
    fExceededBudget = false;
    fReadNodes = 0;
    // The previous parser takes its document along, so DOM nodes from an earlier read are gone
    // from here on, even if this read fails.
    DropParser();
    try {
        fParser = std::make_unique<TaggingDOMParser>();
        fParser->SetDropsLayoutWhitespace(fDropsLayoutWhitespace);
        fErrorHandler = std::make_unique<XmlDomErrorHandler>(fParser.get());
        fParser->setErrorHandler(fErrorHandler.get());

        std::vector<uint8_t> block;
        const uint8_t* text = direct;
        size_t textLength = directLength;
        if (path) {
            // The file is read through the platform layer, never by Xerces' own
            // URL resolution.
            if (!Filing::ReadWholeFile(*path, block)) {
                gLastXmlError = kXmlException;
                return static_cast<uint32_t>(gLastXmlError);
            }
            text = block.data();
            textLength = block.size();
        } else if (buffer) {
            size_t size = 0;
            if (buffer->GetDataSize(size) != 0)
                return static_cast<uint32_t>(gLastXmlError);
            // The extra byte gives the block an allocation even for an empty buffer; shrinking it
            // afterwards keeps that memory, so data() stays a real pointer.
            block.resize(size + 1);
            if (size > 0 && buffer->CopyDataInto(block.data(), size) != 0)
                return static_cast<uint32_t>(gLastXmlError);
            block.resize(size);
            text = block.data();
            textLength = block.size();
        }
        if (textLength > kMaxXmlTextSize) {
            // Refused before a byte is parsed: no real description comes near this size.
            SceneData::GdtfParsingError err(SceneData::eXmlParsingError, 0, 0);
            SceneData::GdtfParsingError::AddToErrorContainer(err);
            fExceededBudget = true;
            gLastXmlError = kXmlException;
            return static_cast<uint32_t>(gLastXmlError);
        }
        if (DeclaresEntities(text, textLength)) {
            // Entity declarations are refused outright: MVR and GDTF never
            // need them, and expansion could otherwise outgrow any limit.
            SceneData::GdtfParsingError err(SceneData::eXmlParsingError, 0, 0);
            SceneData::GdtfParsingError::AddToErrorContainer(err);
            gLastXmlError = kXmlException;
            return static_cast<uint32_t>(gLastXmlError);
        }
        if (HasElementWithMoreAttributes(text, textLength, kMaxXmlAttributesPerElement)) {
            // Refused before the parser gathers them: it builds a start tag's attributes
            // whole, and the tree's budget sees them only after.
            SceneData::GdtfParsingError err(SceneData::eXmlParsingError, 0, 0);
            SceneData::GdtfParsingError::AddToErrorContainer(err);
            fExceededBudget = true;
            gLastXmlError = kXmlException;
            return static_cast<uint32_t>(gLastXmlError);
        }
        if (textLength > UINT32_MAX) {
            gLastXmlError = kXmlGeneric;
            return static_cast<uint32_t>(gLastXmlError);
        }
        static const XMLCh bufId[] = u"bufID";
        // The final false leaves the bytes with their owner, the local block or the caller's
        // memory, which must stay unchanged until parse returns. bufID is just the name the source
        // goes by in messages.
        MemBufInputSource source(text, textLength, bufId, false);
        // The text outlives the parse: the reader reads it where it lies.
        source.setCopyBufToStream(false);
        // A file is left to its own byte-order mark or XML declaration. For a buffer or bytes the
        // caller's choice wins over the declaration: 1 means UTF-16, any other value UTF-8.
        if (!path) {
            static const XMLCh utf16[] = u"UTF-16";
            static const XMLCh utf8[] = u"UTF-8";
            source.setEncoding(encoding == 1 ? utf16 : utf8);
        }
        // A fatal error in the text is reported to the handler and ends the parse without an
        // exception here. Apart from the budget, the outcome is then judged by the document and
        // root that exist, and the stored error tells what stopped the parse.
        fParser->parse(source);
        // Copied now because the parser may be dropped just below.
        fReadNodes = fParser->GetNodeCount();
        if (fParser->ExceededBudget()) {
            // What was read is no part of a description to use: the read fails, and the
            // tree built up to the budget is given back at once.
            fExceededBudget = true;
            DropParser();
            gLastXmlError = kXmlException;
            return static_cast<uint32_t>(gLastXmlError);
        }
        fDocument = fParser->getDocument();
        if (!fDocument) {
            gLastXmlError = kXmlNoDocument;
        } else {
            fRoot = fDocument->getDocumentElement();
            gLastXmlError = fRoot ? 0 : static_cast<int32_t>(kXmlNoRoot);
        }
    } catch (const XMLException&) {
        // fDocument is still null on this path, so later calls for the root, a path or a buffer
        // write answer NoObject.
        gLastXmlError = kXmlException;
    } catch (const DOMException&) {
        gLastXmlError = kXmlDomException;
    } catch (...) {
        gLastXmlError = kXmlGeneric;
    }
    return static_cast<uint32_t>(gLastXmlError);
}

MvrResult CXMLFileImpl::WriteXMLFile(Filing::IFileIdentifier* file, int32_t encoding)
{
    if (fRefCnt <= 0) {
        PrintCheckLine("fRefCnt > 0");
        return MvrResult::NoObject;
    }
    if (!fImpl)
        return MvrResult::NoObject;
    if (!file)
        return MvrResult::InvalidArgument;
    MvrString path;
    if (file->GetFileFullPath(path) != 0 || path.IsEmpty())
        return MvrResult::Failed;
    return Write(&path, nullptr, encoding);
}

MvrResult CXMLFileImpl::WriteXMLToBuffer(Filing::IXMLFileIOBuffer* buffer, int32_t encoding)
{
    if (fRefCnt <= 0) {
        PrintCheckLine("fRefCnt > 0");
        return MvrResult::NoObject;
    }
    if (!fImpl || !fDocument)
        return MvrResult::NoObject;
    if (!buffer)
        return MvrResult::InvalidArgument;
    return Write(nullptr, buffer, encoding);
}

MvrResult CXMLFileImpl::Write(const MvrString* path, Filing::IXMLFileIOBuffer* buffer, int32_t encoding)
{
    gLastXmlError = kXmlGeneric;
    DOMLSSerializer* serializer = nullptr;
    DOMLSOutput* output = nullptr;
    try {
        serializer = fImpl->createLSSerializer(XMLPlatformUtils::fgMemoryManager);
        output = fImpl->createLSOutput(XMLPlatformUtils::fgMemoryManager);
        if (serializer && output) {
            static const XMLCh utf16[] = u"UTF-16";
            static const XMLCh utf8[] = u"UTF-8";
            output->setEncoding(encoding == 1 ? utf16 : utf8);
            DOMConfiguration* config = serializer->getDomConfig();
            // The parameter travels as a void pointer, so it must be converted to DOMErrorHandler
            // first: with several base classes the address of that part may differ from `this`.
            config->setParameter(XMLUni::fgDOMErrorHandler, static_cast<DOMErrorHandler*>(this));
            serializer->setNewLine(reinterpret_cast<const XMLCh*>(fNewLine));
            // Asked before it is set, since a serializer may throw on a parameter it does not
            // support.
            if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, fPrettyPrint))
                config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, fPrettyPrint);
            // The number is the starting capacity; the target grows as needed. It owns the bytes
            // that getRawBuffer returns, so they are used up within this block.
            MemBufFormatTarget target(1023);
            output->setByteStream(&target);
            // Without a document nothing is serialized and the kXmlGeneric from the start is
            // returned.
            if (fDocument && serializer->write(fDocument, output)) {
                const XMLByte* bytes = target.getRawBuffer();
                size_t length = 0;
                // The length ends at the first zero unit. UTF-16 must be measured in 16-bit units,
                // because each ASCII character there contains a zero byte and a byte-wise search
                // would stop within the first one. The count is then doubled to bytes.
                if (encoding == 1) {
                    const auto* units = reinterpret_cast<const char16_t*>(bytes);
                    const size_t total = target.getLen() / 2;
                    while (length < total && units[length] != 0)
                        ++length;
                    length *= 2;
                } else {
                    const size_t total = target.getLen();
                    while (length < total && bytes[length] != 0)
                        ++length;
                }
                if (path) {
                    // Written beside the target and renamed, so a failed write
                    // never leaves half a file over a good one.
                    if (Filing::WriteWholeFileAtomically(*path, bytes, length))
                        gLastXmlError = 0;
                    else
                        gLastXmlError = kXmlException;
                } else if (buffer->SetData(bytes, length) == 0) {
                    gLastXmlError = 0;
                }
            }
        }
    } catch (const XMLException&) {
        gLastXmlError = kXmlException;
    } catch (const DOMException&) {
        gLastXmlError = kXmlDomException;
    } catch (...) {
        gLastXmlError = kXmlGeneric;
    }
    // Placed after the handlers so both objects are given back on failure too; either may still be
    // null if its creation threw.
    if (output)
        output->release();
    if (serializer)
        serializer->release();
    return static_cast<uint32_t>(gLastXmlError);
}

bool CXMLFileImpl::handleError(const DOMError&)
{
    if (fRefCnt <= 0)
        PrintCheckLine("fRefCnt > 0");
    gLastXmlError = kXmlDomException;
    // True asks the serializer to go on after the problem instead of stopping.
    return true;
}

MvrResult CXMLFileImpl::GetRootNode(IXMLFileNode** outNode)
{
    if (fRefCnt <= 0) {
        PrintCheckLine("fRefCnt > 0");
        return MvrResult::NoObject;
    }
    if (!fImpl || !fDocument)
        return MvrResult::NoObject;
    if (!outNode)
        return MvrResult::InvalidArgument;
    gLastXmlError = kXmlGeneric;
    if (*outNode) {
        (*outNode)->Release();
        *outNode = nullptr;
    }
    // The factory hands out an untyped pointer, which has to be cast to the interface before
    // anything else. The step down to CXMLFileNodeImpl relies on that class being the one
    // registered for the id. A document without a root gives a handle for which IsEmptyNode is
    // true.
    void* created = nullptr;
    if (CreateObjectByIid(IXMLFileNode::kIid, &created) != 0 || !created)
        return MvrResult::Failed;
    auto* node = static_cast<IXMLFileNode*>(created);
    static_cast<CXMLFileNodeImpl*>(node)->Bind(fDocument, fRoot);
    *outNode = node;
    return MvrResult::Ok;
}

MvrResult CXMLFileImpl::GetLastXMLError(int32_t& outError)
{
    if (fRefCnt <= 0)
        return MvrResult::NoObject;
    // Codes 100 to 109 are reported as 1 to 10, so kXmlNoRoot becomes 1 and kXmlException 10. Zero
    // stays zero, and any other code becomes 1.
    outError = gLastXmlError == 0 ? 0 : (gLastXmlError >= 100 && gLastXmlError <= 109 ? gLastXmlError - 99 : 1);
    return MvrResult::Ok;
}

MvrResult CXMLFileImpl::SetWriteOption(int32_t kind, int32_t value)
{
    if (fRefCnt <= 0)
        return MvrResult::NoObject;
    // Kind 0 switches pretty printing by `value`. Kinds 1 to 3 choose CR LF, CR or LF as line end
    // and ignore `value`; the array is kept zero-terminated because the serializer reads it as a
    // string.
    switch (kind) {
    case 0: fPrettyPrint = value != 0; break;
    case 1: fNewLine[0] = 13; fNewLine[1] = 10; fNewLine[2] = 0; break;
    case 2: fNewLine[0] = 13; fNewLine[1] = 0; break;
    case 3: fNewLine[0] = 10; fNewLine[1] = 0; break;
    default: return MvrResult::InvalidArgument;
    }
    return MvrResult::Ok;
}

MvrResult CXMLFileImpl::GetSimpleNodeFrom(IXMLFileNode* start, const MvrString& path, IXMLFileNode** outNode)
{
    // Evaluation reads the value of the node it finds as well; here that value is thrown away.
    MvrString scratch;
    return EvaluateSimplePath(start, path, outNode, scratch, false);
}

MvrResult CXMLFileImpl::GetSimpleNode(const MvrString& path, IXMLFileNode** outNode)
{
    return GetSimpleNodeFrom(nullptr, path, outNode);
}

MvrString CXMLFileImpl::GetSimpleValueOrDefaultFrom(IXMLFileNode* start, const MvrString& path,
                                                    const MvrString& defaultValue)
{
    MvrString value;
    // The default is used when the path does not resolve. An element that exists without content
    // gives an empty string and not the default.
    return GetSimpleValueFrom(start, path, value) == 0 ? value : defaultValue;
}

MvrString CXMLFileImpl::GetSimpleValueOrDefault(const MvrString& path, const MvrString& defaultValue)
{
    return GetSimpleValueOrDefaultFrom(nullptr, path, defaultValue);
}

MvrResult CXMLFileImpl::GetSimpleValueFrom(IXMLFileNode* start, const MvrString& path, MvrString& outValue)
{
    return EvaluateSimplePath(start, path, nullptr, outValue, false);
}

MvrResult CXMLFileImpl::GetSimpleValue(const MvrString& path, MvrString& outValue)
{
    return GetSimpleValueFrom(nullptr, path, outValue);
}

MvrResult CXMLFileImpl::SetSimpleValueFrom(IXMLFileNode* start, const MvrString& path, const MvrString& value)
{
    // EvaluateSimplePath takes the value by plain reference, because it is an output when reading,
    // so a constant input needs a copy.
    MvrString copy(value);
    return EvaluateSimplePath(start, path, nullptr, copy, true);
}

MvrResult CXMLFileImpl::SetSimpleValue(const MvrString& path, const MvrString& value)
{
    return SetSimpleValueFrom(nullptr, path, value);
}

bool CXMLFileImpl::HasSimpleValueFrom(IXMLFileNode* start, const MvrString& path)
{
    MvrString value;
    return GetSimpleValueFrom(start, path, value) == 0;
}

bool CXMLFileImpl::HasSimpleValue(const MvrString& path)
{
    MvrString value;
    return GetSimpleValue(path, value) == 0;
}

namespace {

// Cuts at `sep` outside single quotes; every separator closes a segment.
std::vector<MvrString> SplitOutsideQuotes(const MvrString& text, char16_t sep)
{
    std::vector<MvrString> parts;
    MvrString current;
    bool quoted = false;
    // Quotes stay in the parts. "Scene/Layer[$name='a/b']/$id" is cut at '/' into "Scene",
    // "Layer[$name='a/b']" and "$id", since the slash between the quotes does not separate.
    for (size_t i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text.GetAt(i);
        if (c == u'\'')
            quoted = !quoted;
        if (c == sep && !quoted) {
            parts.push_back(current);
            current.Clear();
        } else {
            current << c;
        }
    }
    // A trailing separator adds no empty part, while a leading one yields an empty first part. An
    // empty text gives no parts, which EvaluateSimplePath answers with InvalidArgument.
    if (!current.IsEmpty())
        parts.push_back(current);
    return parts;
}

}  // namespace

MvrResult CXMLFileImpl::EvaluateSimplePath(IXMLFileNode* start, const MvrString& path, IXMLFileNode** outNode,
                                           MvrString& value, bool create)
{
    if (fRefCnt <= 0) {
        PrintCheckLine("fRefCnt > 0");
        return MvrResult::NoObject;
    }
    if (!fImpl || !fDocument)
        return MvrResult::NoObject;
    gLastXmlError = kXmlGeneric;
    const std::vector<MvrString> segments = SplitOutsideQuotes(path, u'/');
    if (segments.empty())
        return MvrResult::InvalidArgument;

    RefPtr<IXMLFileNode> current;
    uint32_t result = 0;
    bool endedInAttribute = false;
    for (size_t i = 0; i < segments.size() && result == 0; ++i) {
        const MvrString& seg = segments[i];
        // Without a start node the first segment has to name the root itself: with a root Scene,
        // "Scene/Layer" finds a Layer below it. With a start node the first segment already names
        // one of its children or attributes.
        if (!current && !start) {
            result = GetRootNode(&current);
            if (result != 0)
                break;
            MvrString rootName;
            result = current->GetNodeName(rootName);
            if (result != 0)
                break;
            if (!(seg == rootName))
                result = kXmlNoSuchNode;
            continue;
        }
        if (!current) {
            start->AddRef();
            current = RefPtr<IXMLFileNode>(start);
        }
        // An attribute segment ends the path, and whatever follows it is not looked at. Dropping
        // `current` keeps the code after the loop from touching the node's own text, and it means
        // that no node is handed out for such a path.
        if (seg.GetAt(0) == u'$') {
            const MvrString attr = seg.Mid(1);
            if (create)
                result = current->SetNodeAttributeValue(attr, value);
            else
                result = current->GetNodeAttributeValue(attr, value);
            current.Reset();
            endedInAttribute = true;
            break;
        }
        const size_t p = seg.Find(u'[');
        const size_t q = seg.Find(u']');
        MvrString name = seg;
        bool hasIndex = false;
        int64_t index = -1;
        MvrString filterName, filterValue;
        // For "Layer[2]" p is 5 and q is 7, so the name is "Layer" and the inner part "2", which
        // counts from zero and means the third Layer. In "Layer[]" or "Layer[2" the name keeps its
        // bracket and is refused later as invalid.
        if (p != MvrString::npos && (q == MvrString::npos ? true : p + 1 < q)) {
            // A bracket part needs its "]" after at least one unit.
            if (q != MvrString::npos) {
                const MvrString inner = seg.Mid(p + 1, q - p - 1);
                name = seg.Left(p);
                if (inner.GetAt(0) == u'$') {
                    // "$name='Front'" splits into two parts, giving the attribute name and the
                    // value Front without its quotes. If there are not exactly two parts both
                    // filter texts stay empty, and the first child of that name is taken.
                    const std::vector<MvrString> kv = SplitOutsideQuotes(inner, u'=');
                    if (kv.size() == 2) {
                        filterName = kv[0];
                        filterName.Trim();
                        if (filterName.GetAt(0) == u'$')
                            filterName.Delete(0, 1);
                        filterValue = kv[1];
                        filterValue.Trim();
                        if (filterValue.GetLength() > 2 && filterValue.GetAt(0) == u'\''
                            && filterValue.GetLast() == u'\'')
                            filterValue = filterValue.Mid(1, filterValue.GetLength() - 2);
                    }
                } else {
                    index = inner.ToInteger();
                    hasIndex = index != -1;
                }
            }
        }
        RefPtr<IXMLFileNode> next;
        if (hasIndex)
            result = current->GetChildNodeAt(name, static_cast<uint64_t>(index), &next);
        else if (!filterName.IsEmpty() && !filterValue.IsEmpty())
            result = current->FindChildNodeWithAttribute(name, filterName, filterValue, &next);
        else
            result = current->GetChildNode(name, &next);
        // Both codes mean that the wanted child is missing. One child is appended whatever the
        // index was: with two Layers present, "Layer[5]" creates the third.
        if (create && (result == kXmlNoSuchNode || result == kXmlIndexOutOfRange))
            result = current->CreateChildNode(name, &next);
        if (result == 0)
            current = next;
    }

    // The result of reading is not passed on, so an element without content counts as found and
    // gives an empty value. HasSimpleValue is therefore true for it.
    if (!endedInAttribute && result == 0 && current) {
        if (create)
            current->SetNodeValue(value);
        else
            current->GetNodeValue(value);
    }
    if (result == 0 && current && outNode) {
        // A handle the caller already holds is pointed at the new node in place, so whoever shares
        // that handle sees the change. Otherwise the caller gets a reference of its own, because
        // `current` gives up its reference on return.
        if (*outNode) {
            auto* held = dynamic_cast<CXMLFileNodeImpl*>(*outNode);
            auto* cur = dynamic_cast<CXMLFileNodeImpl*>(current.Get());
            if (held && cur)
                held->Bind(fDocument, cur->GetDomNode());
        } else {
            current->AddRef();
            *outNode = current.Get();
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Node

MvrResult CXMLFileNodeImpl::Ready(bool needNode)
{
    if (fRefCnt <= 0) {
        PrintCheckLine("fRefCnt > 0");
        return MvrResult::NoObject;
    }
    // A handle can belong to a document and yet stand on no node, as after DeleteNode. IsEmptyNode
    // passes false to be able to answer in that state; calls that work on the node use the
    // stricter form.
    if (!fDocument || (needNode && !fNode))
        return MvrResult::NoObject;
    return MvrResult::Ok;
}

MvrResult CXMLFileNodeImpl::HandOut(DOMNode* node, IXMLFileNode** outNode)
{
    // Holds the failure code while the handle is being made and is cleared at the end. A handle
    // already in `outNode` is released and replaced, so the caller must not count on the old one.
    // The new handle carries one reference for the caller.
    gLastXmlError = kXmlNoRoot;
    if (*outNode) {
        (*outNode)->Release();
        *outNode = nullptr;
    }
    void* created = nullptr;
    if (CreateObjectByIid(IXMLFileNode::kIid, &created) != 0 || !created)
        return static_cast<uint32_t>(gLastXmlError);
    auto* handle = static_cast<CXMLFileNodeImpl*>(static_cast<IXMLFileNode*>(created));
    handle->Bind(fDocument, node);
    *outNode = handle;
    gLastXmlError = 0;
    return MvrResult::Ok;
}

MvrResult CXMLFileNodeImpl::IsEmptyNode(bool& outEmpty)
{
    if (auto r = Ready(false))
        return r;
    outEmpty = fNode == nullptr;
    return MvrResult::Ok;
}

MvrResult CXMLFileNodeImpl::GetNodeName(MvrString& outName)
{
    if (auto r = Ready())
        return r;
    outName = FromX(fNode->getNodeName());
    return MvrResult::Ok;
}

MvrResult CXMLFileNodeImpl::SetNodeName(const MvrString& name)
{
    if (auto r = Ready())
        return r;
    try {
        // Renaming may produce a different node object, so the handle has to follow the returned
        // pointer. Other handles to the same element are not updated.
        DOMNode* renamed = fDocument->renameNode(fNode, nullptr, X(name));
        if (!renamed)
            return MvrResult::Failed;
        fNode = renamed;
    } catch (...) {
        return MvrResult::Failed;
    }
    return MvrResult::Ok;
}

MvrResult CXMLFileNodeImpl::GetNodeValue(MvrString& outValue)
{
    if (auto r = Ready())
        return r;
    outValue.Clear();
    // Just the first child is read. If that is an element its value is null and the result is an
    // empty string with Ok, whereas a node without children gives Failed.
    DOMNode* child = fNode->getFirstChild();
    if (!child)
        return MvrResult::Failed;
    outValue = FromX(child->getNodeValue());
    return MvrResult::Ok;
}

MvrResult CXMLFileNodeImpl::SetNodeValue(const MvrString& value)
{
    if (auto r = Ready())
        return r;
    // The first text child is overwritten wherever it stands, and other children stay as they are.
    // A text node is added only when none exists.
    for (DOMNode* child = fNode->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::TEXT_NODE) {
            child->setNodeValue(X(value));
            return MvrResult::Ok;
        }
    }
    try {
        fNode->appendChild(fDocument->createTextNode(X(value)));
    } catch (...) {
        return MvrResult::Failed;
    }
    return MvrResult::Ok;
}

MvrResult CXMLFileNodeImpl::DeleteNode()
{
    if (auto r = Ready())
        return r;
    DOMNode* parent = fNode->getParentNode();
    if (!parent)
        return MvrResult::Failed;
    // The order counts: the sibling is fetched while the node is still linked, and the line
    // entries are dropped before release gives the memory back for reuse. Other handles to this
    // node or to nodes below it must not be used afterwards.
    DOMNode* sibling = fNode->getNextSibling();
    ForgetLines(fNode);
    parent->removeChild(fNode)->release();
    // The handle lives on but is empty, so later calls through Ready answer NoObject.
    fNode = nullptr;
    // The text right behind the element is usually the line break and indentation that laid it
    // out; it is removed whatever it contains.
    if (sibling && sibling->getNodeType() == DOMNode::TEXT_NODE)
        parent->removeChild(sibling)->release();
    return MvrResult::Ok;
}

MvrResult CXMLFileNodeImpl::GetNodeAttributeValue(const MvrString& name, MvrString& outValue)
{
    if (auto r = Ready())
        return r;
    DOMNamedNodeMap* attrs = fNode->getAttributes();
    // Nodes other than elements have no attribute map. The output is cleared on both failure
    // paths, so no old value is left in it.
    if (!attrs) {
        outValue.Clear();
        return MvrResult::Failed;
    }
    DOMNode* attr = attrs->getNamedItem(X(name));
    if (!attr) {
        outValue.Clear();
        return kXmlAttributeNotFound;
    }
    outValue = FromX(attr->getNodeValue());
    return MvrResult::Ok;
}

MvrResult CXMLFileNodeImpl::GetNodeAttributeValueUtf8(const char* name, std::string& outValue)
{
    // Attribute names the readers ask for are short ASCII texts: they are widened
    // on the stack. Anything else takes the general way.
    XMLCh wide[64];
    size_t length = 0;
    for (; name && name[length]; ++length) {
        const auto c = static_cast<unsigned char>(name[length]);
        // Names of up to 63 characters fit, with the terminator at wide[63]; the 64th character
        // sends the call to the general way.
        if (c >= 0x80 || length + 1 >= sizeof wide / sizeof wide[0])
            return IXMLFileNode::GetNodeAttributeValueUtf8(name, outValue);
        wide[length] = c;
    }
    wide[length] = 0;
    // Cleared before the first check, so each failure below leaves an empty text.
    outValue.clear();
    if (auto r = Ready())
        return r;
    DOMNamedNodeMap* attrs = fNode->getAttributes();
    if (!attrs)
        return MvrResult::Failed;
    DOMNode* attr = name ? attrs->getNamedItem(wide) : nullptr;
    if (!attr)
        return kXmlAttributeNotFound;
    // A parsed value is one text node below the attribute: read straight from it, as
    // the attribute's own getter (which pays a run-time cast per call) would.
    const DOMNode* text = attr->getFirstChild();
    const XMLCh* value = nullptr;
    // An empty attribute value has no text node below it; that is a success with an empty result
    // and not a missing attribute.
    if (!text)
        return MvrResult::Ok;
    if (!text->getNextSibling() && text->getNodeType() == DOMNode::TEXT_NODE)
        value = text->getNodeValue();
    else
        value = attr->getNodeValue();
    if (!value)
        return MvrResult::Ok;
    // ASCII values (nearly all of them) are copied; others are encoded as MvrString does.
    size_t count = 0;
    for (; value[count]; ++count) {
        // The first non-ASCII unit abandons the count, and the whole value is converted from its
        // start, so no half-built text is left.
        if (value[count] >= 0x80) {
            outValue = FromX(value).ToStdString();
            return MvrResult::Ok;
        }
    }
    outValue.resize(count);
    for (size_t i = 0; i < count; ++i)
        outValue[i] = static_cast<char>(value[i]);
    return MvrResult::Ok;
}

MvrResult CXMLFileNodeImpl::SetNodeAttributeValue(const MvrString& name, const MvrString& value)
{
    if (auto r = Ready())
        return r;
    DOMNamedNodeMap* attrs = fNode->getAttributes();
    if (!attrs)
        return MvrResult::Failed;
    try {
        // An existing attribute is changed in place. The cast to DOMElement is sound because a
        // non-null attribute map belongs to an element.
        if (DOMNode* attr = attrs->getNamedItem(X(name)))
            attr->setNodeValue(X(value));
        else
            static_cast<DOMElement*>(fNode)->setAttribute(X(name), X(value));
    } catch (const DOMException&) {
        gLastXmlError = kXmlDomException;
        return MvrResult::Failed;
    }
    return MvrResult::Ok;
}

MvrResult CXMLFileNodeImpl::RemoveNodeAttribute(const MvrString& name)
{
    if (auto r = Ready())
        return r;
    DOMNamedNodeMap* attrs = fNode->getAttributes();
    if (!attrs)
        return MvrResult::Failed;
    // Looked up first so that a missing attribute can be told apart from a removal.
    if (!attrs->getNamedItem(X(name)))
        return kXmlAttributeNotFound;
    static_cast<DOMElement*>(fNode)->removeAttribute(X(name));
    return MvrResult::Ok;
}

MvrResult CXMLFileNodeImpl::GetNodeBinaryValue(void* destination, uint64_t& inOutSize)
{
    if (auto r = Ready())
        return r;
    gLastXmlError = kXmlNoSuchNode;
    if (!fNode->hasChildNodes())
        return kXmlNoSuchNode;
    DOMNode* source = nullptr;
    // A CDATA section is preferred even when a text comes before it, because SetNodeBinaryValue
    // writes there and the text may be mere layout. Plain text is the second choice.
    for (DOMNode* c = fNode->getFirstChild(); c && !source; c = c->getNextSibling())
        if (c->getNodeType() == DOMNode::CDATA_SECTION_NODE)
            source = c;
    for (DOMNode* c = fNode->getFirstChild(); c && !source; c = c->getNextSibling())
        if (c->getNodeType() == DOMNode::TEXT_NODE)
            source = c;
    if (!source)
        return MvrResult::Failed;
    XMLSize_t decodedLength = 0;
    XMLByte* decoded = nullptr;
    if (source->getNodeValue())
        decoded = Base64::decodeToXMLByte(source->getNodeValue(), &decodedLength);
    if (!decoded) {
        gLastXmlError = kXmlGeneric;
        return static_cast<uint32_t>(gLastXmlError);
    }
    // On entry `inOutSize` is the room at `destination`, on return the number of bytes written.
    // "TVZS" decodes to three bytes: with room for two nothing is copied, the size becomes 0 and
    // kXmlNoDocument is returned.
    if (decodedLength > inOutSize) {
        gLastXmlError = kXmlNoDocument;
        inOutSize = 0;
    } else {
        if (decodedLength > 0)
            std::memcpy(destination, decoded, decodedLength);
        inOutSize = decodedLength;
        gLastXmlError = 0;
    }
    XMLPlatformUtils::fgMemoryManager->deallocate(decoded);
    return static_cast<uint32_t>(gLastXmlError);
}

MvrResult CXMLFileNodeImpl::GetNodeCDATAValue(MvrString& outValue)
{
    if (auto r = Ready())
        return r;
    gLastXmlError = kXmlNoSuchNode;
    outValue.Clear();
    // The first section is returned even when others follow; without one the text is empty and the
    // code kXmlNoSuchNode.
    for (DOMNode* c = fNode->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::CDATA_SECTION_NODE) {
            outValue = FromX(c->getNodeValue());
            gLastXmlError = 0;
            break;
        }
    }
    return static_cast<uint32_t>(gLastXmlError);
}

MvrResult CXMLFileNodeImpl::SetNodeBinaryValue(const void* bytes, uint32_t count)
{
    if (auto r = Ready())
        return r;
    RemoveNodeCDATAValue();
    // RemoveNodeCDATAValue leaves its own code in the shared value. It has to be cleared here,
    // since the value is what this method returns.
    gLastXmlError = 0;
    XMLSize_t outLength = 0;
    XMLByte* encoded = Base64::encode(static_cast<const XMLByte*>(bytes), count, &outLength);
    if (!encoded) {
        gLastXmlError = kXmlNoDocument;
        return static_cast<uint32_t>(gLastXmlError);
    }
    // The Base64 text is copied into the string before the encoder's memory is given back on the
    // next line.
    const MvrString text(reinterpret_cast<const char*>(encoded), outLength, MvrString::kUtf8);
    XMLPlatformUtils::fgMemoryManager->deallocate(encoded);
    fNode->appendChild(fDocument->createCDATASection(X(text)));
    return static_cast<uint32_t>(gLastXmlError);
}

MvrResult CXMLFileNodeImpl::SetNodeCDATAValue(const MvrString& value)
{
    if (auto r = Ready())
        return r;
    RemoveNodeCDATAValue();
    gLastXmlError = 0;
    fNode->appendChild(fDocument->createCDATASection(X(value)));
    return static_cast<uint32_t>(gLastXmlError);
}

MvrResult CXMLFileNodeImpl::RemoveNodeCDATAValue()
{
    if (auto r = Ready())
        return r;
    gLastXmlError = kXmlNoSuchNode;
    for (DOMNode* c = fNode->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::CDATA_SECTION_NODE) {
            // The loop must end here, because the node whose sibling it would ask for has just
            // been released.
            fNode->removeChild(c)->release();
            break;
        }
    }
    return static_cast<uint32_t>(gLastXmlError);
}

MvrResult CXMLFileNodeImpl::CreateChildNode(const MvrString& name, IXMLFileNode** outNode)
{
    return CreateChildNodeAt(name, IXMLFileNode::kAppend, outNode);
}

MvrResult CXMLFileNodeImpl::FindChildNodeWithAttribute(const MvrString& name, const MvrString& attrName,
                                                       const MvrString& attrValue, IXMLFileNode** outNode)
{
    if (auto r = Ready())
        return r;
    if (!outNode)
        return MvrResult::InvalidArgument;
    if (!IsValidXmlName(name))
        return kXmlInvalidName;
    // Looks at direct children only and returns the first match in document order. A child of the
    // right name without the attribute is passed over.
    for (DOMNode* c = fNode->getFirstChild(); c; c = c->getNextSibling()) {
        if (!IsElement(c) || FromX(c->getNodeName()).EqualsExactly(name) == false)
            continue;
        DOMNamedNodeMap* attrs = c->getAttributes();
        DOMNode* attr = attrs ? attrs->getNamedItem(X(attrName)) : nullptr;
        if (attr && FromX(attr->getNodeValue()) == attrValue)
            return HandOut(c, outNode);
    }
    return kXmlNoSuchNode;
}

MvrResult CXMLFileNodeImpl::GetChildNodeAt(const MvrString& name, uint64_t index, IXMLFileNode** outNode)
{
    if (auto r = Ready())
        return r;
    if (!outNode)
        return MvrResult::InvalidArgument;
    if (!IsValidXmlName(name))
        return kXmlInvalidName;
    // The index counts from zero among element children of this name, so other elements, texts and
    // comments do not shift it.
    uint64_t seen = 0;
    for (DOMNode* c = fNode->getFirstChild(); c; c = c->getNextSibling()) {
        if (!IsElement(c) || !FromX(c->getNodeName()).EqualsExactly(name))
            continue;
        if (seen == index)
            return HandOut(c, outNode);
        ++seen;
    }
    // With two matching children an index of 2 gives kXmlIndexOutOfRange; with none, any index
    // gives kXmlNoSuchNode. EvaluateSimplePath treats both as missing when it may create.
    return seen == 0 ? kXmlNoSuchNode : kXmlIndexOutOfRange;
}

MvrResult CXMLFileNodeImpl::GetChildNode(const MvrString& name, IXMLFileNode** outNode)
{
    return GetChildNodeAt(name, 0, outNode);
}

MvrResult CXMLFileNodeImpl::GetParentNode(IXMLFileNode** outNode)
{
    if (auto r = Ready())
        return r;
    if (!outNode)
        return MvrResult::InvalidArgument;
    gLastXmlError = 0;
    // The parent of the root element is the document node, so a handle to that is given out.
    // kXmlNoSuchNode comes one step further up.
    DOMNode* parent = fNode->getParentNode();
    if (!parent)
        return kXmlNoSuchNode;
    return HandOut(parent, outNode);
}

MvrResult CXMLFileNodeImpl::GetFirstChildNode(IXMLFileNode** outNode)
{
    if (auto r = Ready())
        return r;
    if (!outNode)
        return MvrResult::InvalidArgument;
    // Texts, comments and instructions are passed over here and in the sibling calls below, so
    // walking a tree with these methods meets elements only.
    for (DOMNode* c = fNode->getFirstChild(); c; c = c->getNextSibling())
        if (IsElement(c))
            return HandOut(c, outNode);
    return kXmlNoSuchNode;
}

MvrResult CXMLFileNodeImpl::GetLastChildNode(IXMLFileNode** outNode)
{
    if (auto r = Ready())
        return r;
    if (!outNode)
        return MvrResult::InvalidArgument;
    for (DOMNode* c = fNode->getLastChild(); c; c = c->getPreviousSibling())
        if (IsElement(c))
            return HandOut(c, outNode);
    return kXmlNoSuchNode;
}

MvrResult CXMLFileNodeImpl::GetNextSiblingNode(IXMLFileNode** outNode)
{
    if (auto r = Ready())
        return r;
    if (!outNode)
        return MvrResult::InvalidArgument;
    for (DOMNode* c = fNode->getNextSibling(); c; c = c->getNextSibling())
        if (IsElement(c))
            return HandOut(c, outNode);
    return kXmlNoSuchNode;
}

MvrResult CXMLFileNodeImpl::GetPreviousSiblingNode(IXMLFileNode** outNode)
{
    if (auto r = Ready())
        return r;
    if (!outNode)
        return MvrResult::InvalidArgument;
    for (DOMNode* c = fNode->getPreviousSibling(); c; c = c->getPreviousSibling())
        if (IsElement(c))
            return HandOut(c, outNode);
    return kXmlNoSuchNode;
}

MvrResult CXMLFileNodeImpl::FindChildNode(const MvrString& name, IXMLFileNode** outNode)
{
    if (auto r = Ready())
        return r;
    if (!outNode)
        return MvrResult::InvalidArgument;
    // Works like GetChildNode but does not check the name: an invalid one simply matches nothing
    // and gives kXmlNoSuchNode.
    for (DOMNode* c = fNode->getFirstChild(); c; c = c->getNextSibling())
        if (IsElement(c) && FromX(c->getNodeName()).EqualsExactly(name))
            return HandOut(c, outNode);
    return kXmlNoSuchNode;
}

MvrResult CXMLFileNodeImpl::GetLastXMLError(int32_t& outError)
{
    if (fRefCnt <= 0) {
        PrintCheckLine("fRefCnt > 0");
        return MvrResult::NoObject;
    }
    outError = gLastXmlError == 0 ? 0 : (gLastXmlError >= 100 && gLastXmlError <= 109 ? gLastXmlError - 99 : 1);
    return MvrResult::Ok;
}

MvrResult CXMLFileNodeImpl::GetNodeAttributes(std::vector<MvrString>& outNames)
{
    outNames.clear();
    // An empty handle gives an empty list and Ok here, where most other calls answer NoObject.
    if (!fNode)
        return MvrResult::Ok;
    DOMNamedNodeMap* attrs = fNode->getAttributes();
    if (!attrs)
        return MvrResult::Ok;
    for (XMLSize_t i = 0; i < attrs->getLength(); ++i)
        outNames.push_back(FromX(attrs->item(i)->getNodeName()));
    return MvrResult::Ok;
}

MvrResult CXMLFileNodeImpl::GetNodeAttributeNamesUtf8(std::vector<std::string>& outNames)
{
    outNames.clear();
    if (!fNode)
        return MvrResult::Ok;
    DOMNamedNodeMap* attrs = fNode->getAttributes();
    if (!attrs)
        return MvrResult::Ok;
    const XMLSize_t count = attrs->getLength();
    outNames.resize(count);
    for (XMLSize_t i = 0; i < count; ++i) {
        const XMLCh* name = attrs->item(i)->getNodeName();
        std::string& out = outNames[i];
        // ASCII names (all the formats use) are copied; others are encoded as MvrString does.
        for (const XMLCh* p = name; p && *p; ++p) {
            // A non-ASCII unit replaces the characters copied so far by the conversion of the
            // whole name.
            if (*p >= 0x80) {
                out = FromX(name).ToStdString();
                break;
            }
            out.push_back(static_cast<char>(*p));
        }
    }
    return MvrResult::Ok;
}

namespace {

// The index-th child that is neither text nor comment, or null.
DOMNode* NthStructuralChild(DOMNode* parent, uint64_t index)
{
    uint64_t seen = 0;
    for (DOMNode* c = parent->getFirstChild(); c; c = c->getNextSibling()) {
        const auto type = c->getNodeType();
        // Given text, A, comment, B as children, index 1 is B. Layout text and comments do not
        // count, so positions are the same whether or not white space was kept.
        if (type == DOMNode::TEXT_NODE || type == DOMNode::COMMENT_NODE)
            continue;
        if (seen++ == index)
            return c;
    }
    return nullptr;
}

}  // namespace

MvrResult CXMLFileNodeImpl::CreateChildNodeAt(const MvrString& name, uint64_t index, IXMLFileNode** outNode)
{
    if (auto r = Ready())
        return r;
    if (!outNode)
        return MvrResult::InvalidArgument;
    if (!IsValidXmlName(name))
        return kXmlInvalidName;
    DOMElement* element = nullptr;
    try {
        element = fDocument->createElement(X(name));
    } catch (...) {
        element = nullptr;
    }
    if (!element)
        return kXmlCannotCreate;
    // An index past the last counted child gives null as well, so the new element is then appended
    // as with kAppend.
    DOMNode* before = index == IXMLFileNode::kAppend ? nullptr : NthStructuralChild(fNode, index);
    if (before)
        fNode->insertBefore(element, before);
    else
        fNode->appendChild(element);
    return HandOut(element, outNode);
}

MvrResult CXMLFileNodeImpl::AddCopyOfNode(IXMLFileNode* source, uint64_t index, IXMLFileNode** outNode)
{
    if (auto r = Ready())
        return r;
    // The cast also gives null for a null source or another implementation of the interface, whose
    // DOM node could not be reached.
    auto* src = dynamic_cast<CXMLFileNodeImpl*>(source);
    if (!src || !src->fNode)
        return MvrResult::InvalidArgument;
    DOMNode* copy = nullptr;
    try {
        // The source may belong to another document, and DOM nodes cannot be linked across
        // documents, so a deep copy owned by this one is made. The copy has no line entry.
        copy = fDocument->importNode(src->fNode, true);
    } catch (...) {
        copy = nullptr;
    }
    if (!copy)
        return kXmlCannotCreate;
    // The length counts texts and comments too, so this is merely a quick way to append; a smaller
    // index may still run past the counted children and append as well.
    DOMNode* before = index >= fNode->getChildNodes()->getLength() ? nullptr : NthStructuralChild(fNode, index);
    if (before)
        fNode->insertBefore(copy, before);
    else
        fNode->appendChild(copy);
    if (outNode)
        return HandOut(copy, outNode);
    return MvrResult::Ok;
}

MvrResult CXMLFileNodeImpl::GetNodeLineAndColumn(uint64_t& outLine, uint64_t& outColumn)
{
    outLine = 0;
    outColumn = 0;
    if (auto r = Ready())
        return r;
    // Elements created after the parse, and documents not read from text, have no entry and give
    // Failed with line and column 0.
    LineTable* lines = LinesOf(fNode);
    const TagData* tag = lines ? lines->Find(fNode) : nullptr;
    if (!tag)
        return MvrResult::Failed;
    outLine = tag->line;
    outColumn = tag->column;
    return MvrResult::Ok;
}

// ---------------------------------------------------------------------------
// Buffers

IXMLFileIOBufferImpl::~IXMLFileIOBufferImpl() { delete[] fData; }

MvrResult IXMLFileIOBufferImpl::GetDataSize(size_t& outSize)
{
    outSize = fSize;
    return MvrResult::Ok;
}

MvrResult IXMLFileIOBufferImpl::CopyDataInto(void* destination, size_t length)
{
    if (!fData)
        return MvrResult::NoObject;
    // Copies no more than is stored; if `length` is larger, the rest of the destination is left
    // untouched. GetDataSize tells how much there is.
    std::memcpy(destination, fData, std::min(length, fSize));
    return MvrResult::Ok;
}

MvrResult IXMLFileIOBufferImpl::SetData(const void* bytes, size_t length)
{
    // The old block goes first, so `bytes` must not point into this buffer's own data. After a
    // call with length 0 fData is still set, and CopyDataInto answers Ok instead of NoObject.
    delete[] fData;
    fData = new uint8_t[length + 1];
    if (length > 0)
        std::memcpy(fData, bytes, length);
    fSize = length;
    return MvrResult::Ok;
}

}  // namespace MvrGdtf::XML
