#pragma once

#include "fixture_library/fixture_type_key.h"

#include <QString>
#include <QVector>
#include <QXmlStreamReader>
#include <cstdint>
#include <map>

class FixtureTemplate;

// Readers of device-type library files. Each reader is entered on its element's start
// tag and leaves on its end tag; the first problem is raised on the XML reader, which
// ends every enclosing loop.
namespace DeviceTypeReader {

// The namespace every library file declares for its two top-level elements.
extern const QString kLibraryNamespace;

struct Manufacturer
{
    uint16_t id = 0;
    QString shortName;
    QString longName;
};

// Hardened reader settings for library files: no external entities, limited expansion.
void prepare(QXmlStreamReader &reader);

// The next token of a library file (device types, manufacturers, firmware bundles). A document
// type that declares entities is refused as an error on the reader when it is met, before any
// of them is used: no library file needs them, and the expansion limit bounds one reference,
// not what many references to one entity add up to. The token read is returned; a refused
// declaration is returned as DTD with the error set, which ends the reading.
QXmlStreamReader::TokenType readNext(QXmlStreamReader &reader);

void readManufacturers(QXmlStreamReader &reader, std::map<uint16_t, Manufacturer> &manufacturers);
void readModel(QXmlStreamReader &reader, FixtureTemplate &fixtureTemplate,
               QVector<FixtureTypeKey> &aliases);
bool readModelIds(QXmlStreamReader &reader, FixtureTypeKey &key);
void skipUnknownElement(QXmlStreamReader &reader);

} // namespace DeviceTypeReader
