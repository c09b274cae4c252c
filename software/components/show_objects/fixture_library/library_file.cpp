/*
 * Passes a library file to an XML reader through a budget check and turns each kind of violation
 * into a translated message raised as the reader's own error. Callers can then report a refused
 * file the same way as malformed XML.
 */
#include "fixture_library/library_file.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

namespace LibraryFile {

namespace {

QString tr(const char *text)
{
    // A free function has no class to supply a translation context, so a fixed one is named.
    return QCoreApplication::translate("FixtureLibrary", text);
}

} // namespace

bool setData(QXmlStreamReader &reader, QIODevice &device)
{
    // A new fault kind needs its own case, or the function returns false without raising a message
    // here.
    switch (Pylon::setXmlData(reader, device, kBudget)) {
    case Pylon::XmlFault::None:
        return true;
    case Pylon::XmlFault::TooLarge:
        // The shift turns bytes into units of 1048576, so a limit of 4194304 reads as 4 MB.
        reader.raiseError(tr("Library files may not be larger than %1 MB").arg(kBudget.maxBytes >> 20));
        break;
    case Pylon::XmlFault::WideElement:
        reader.raiseError(tr("An element carries more than %1 attributes").arg(kBudget.maxAttributesPerElement));
        break;
    case Pylon::XmlFault::TooManyAttributes:
        reader.raiseError(tr("Library files may not carry more than %1 attributes").arg(kBudget.maxAttributes));
        break;
    case Pylon::XmlFault::EntityDeclaration:
        reader.raiseError(tr("Entity declarations are not allowed in library files"));
        break;
    case Pylon::XmlFault::AttributeListDeclaration:
        reader.raiseError(tr("Attribute-list declarations are not allowed in library files"));
        break;
    case Pylon::XmlFault::NamespacesInScope:
        reader.raiseError(tr("Library files may not have more than %1 namespace declarations in scope")
                              .arg(kBudget.maxNamespacesInScope));
        break;
    case Pylon::XmlFault::LongNamespaceUri:
        reader.raiseError(tr("Library files may not declare a namespace URI of more than %1 characters")
                              .arg(kBudget.maxNamespaceUriLength));
        break;
    }
    return false;
}

} // namespace LibraryFile
