#pragma once

#include "fixture_library/fixture_type_key.h"

#include <QString>
#include <QVector>
#include <cstdint>
#include <map>

class FixtureTemplate;
class QXmlStreamReader;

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

void readManufacturers(QXmlStreamReader &reader, std::map<uint16_t, Manufacturer> &manufacturers);
void readModel(QXmlStreamReader &reader, FixtureTemplate &fixtureTemplate,
               QVector<FixtureTypeKey> &aliases);
bool readModelIds(QXmlStreamReader &reader, FixtureTypeKey &key);
void skipUnknownElement(QXmlStreamReader &reader);

} // namespace DeviceTypeReader
