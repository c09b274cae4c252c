/*
 * Folds ASCII case to compare, order and lower-case text, and turns parsing problems into
 * GdtfParsingError entries for one static container. The text functions share a single byte-wise
 * fold, so equality, ordering and lower-casing agree on which names match. The check and stop
 * lines just forward to the MvrGdtf printers.
 */
#include "mvr_gdtf/gdtf/gdtf_support.h"

#include "mvr_gdtf/core/check_output.h"
#include "mvr_gdtf/gdtf/gdtf_xml.h"

namespace SceneData {

namespace {
char LowerAscii(char c)
{
    // Bytes of multi-byte UTF-8 characters fall outside A-Z and pass unchanged, so "Ä" and "ä"
    // stay different.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool TextEquals(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool TextLess(const std::string& a, const std::string& b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so non-ASCII bytes sort after ASCII whether or not plain char is signed.
        const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
        if (ca != cb) return ca < cb;
    }
    // With a common prefix the shorter text sorts first: "Dim" before "DIMMER". Equal texts give
    // false, as a strict ordering needs.
    return a.size() < b.size();
}

std::string TextLower(const std::string& text)
{
    std::string s = text;
    for (char& c : s) c = LowerAscii(c);
    return s;
}

void CheckLine(const char* condition)
{
    MvrGdtf::PrintCheckLine(condition);
}

void StopLine(const char* message)
{
    MvrGdtf::PrintStopLineA(message);
}

void StopLineB(const char* message)
{
    MvrGdtf::PrintStopLineB(message);
}

void RecordError(EGdtfParsingError kind, const XmlNode& node)
{
    // A node that tests false has no element to locate, so only the kind is recorded.
    if (!node) {
        RecordError(kind);
        return;
    }
    GdtfParsingError::AddToErrorContainer(GdtfParsingError(kind, node.Raw()));
}

void RecordError(EGdtfParsingError kind, const XmlNode& node, const std::string& message)
{
    GdtfParsingError e = node ? GdtfParsingError(kind, node.Raw()) : GdtfParsingError(kind);
    e.SetErrorMessage(MvrGdtf::MvrString(message));
    GdtfParsingError::AddToErrorContainer(e);
}

void RecordError(EGdtfParsingError kind)
{
    GdtfParsingError::AddToErrorContainer(GdtfParsingError(kind));
}

}  // namespace SceneData
