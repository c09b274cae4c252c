#pragma once

#include <QtGlobal>

#include <cstdint>

class QByteArray;
class QIODevice;
class QXmlStreamReader;

namespace Pylon {

// What one XML document read from outside may hold before a QXmlStreamReader is given it.
// The reader compares each attribute of a start tag with the ones before it, so one element
// costs the square of its attributes, paid before any caller sees the element; and the
// attribute-list defaults of a document type are added to every element they name. So the
// text is checked first, in the form the reader will decode.
struct XmlBudget
{
    qint64 maxBytes = 0;
    // The per-element rule of the MVR/GDTF reader, which keeps its own copy of this scan.
    uint32_t maxAttributesPerElement = 4096;
    // In all, over the elements of more than narrowElement attributes: many elements each just
    // within the rule add up, while one of a few attributes costs the reader little however
    // many there are (a free-pixel type carries two on each of thousands of pixels).
    uint64_t maxAttributes = 0;
    uint32_t narrowElement = 0;
    // With namespace processing the reader looks each element's prefix up through every
    // declaration in scope, so nested elements that each declare many cost every element below
    // them a long walk. Real documents declare one or two.
    uint32_t maxNamespacesInScope = UINT32_MAX;
    // The reader compares the URIs of every two attributes of an element that share a local
    // name, character by character: long URIs that differ only at their end make each such
    // pair cost their length. Real documents declare short ones.
    uint32_t maxNamespaceUriLength = UINT32_MAX;
};

// The first bound a document breaks.
enum class XmlFault {
    None,
    TooLarge,
    WideElement,
    TooManyAttributes,
    EntityDeclaration,
    AttributeListDeclaration,
    NamespacesInScope,
    LongNamespaceUri,
};

// Gives `reader` the document once it is within the budget, checked as the text the reader
// would decode from `bytes`; on a fault it is given nothing.
// A document the reader would decode from another encoding than UTF-8 is given as the text it
// was checked as, so the reader cannot read it otherwise.
XmlFault setXmlData(QXmlStreamReader &reader, const QByteArray &bytes, const XmlBudget &budget);
// The same for what remains of `device`, of which at most maxBytes + 1 bytes are read, and
// none when its size already says it is too large.
XmlFault setXmlData(QXmlStreamReader &reader, QIODevice &device, const XmlBudget &budget);

} // namespace Pylon
