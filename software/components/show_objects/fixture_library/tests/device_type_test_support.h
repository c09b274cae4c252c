/*
 * Gives the tests their data folder and runs one in-memory document through DeviceTypeReader.
 * readModelDocument prepares the reader first, then steps through the tokens and gathers template,
 * aliases, model count and error text in one ModelResult.
 */
#pragma once

#include "fixture_library/device_type_reader.h"
#include "fixture_library/fixture_template.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QXmlStreamReader>

namespace DeviceTypeTest {

inline QString dataDir()
{
    return QStringLiteral(KEL_TEST_SOURCE_DIR "/tests/data");
}

inline QByteArray dataFile(const QString &name)
{
    QFile file(dataDir() + QLatin1Char('/') + name);
    // A file that cannot be opened gives the same empty array as an empty file, so a misspelled
    // name shows up later, as a document error.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

struct ModelResult
{
    FixtureTemplate fixtureTemplate;
    QVector<FixtureTypeKey> aliases;
    int models = 0;
    QString error; // empty when the document read without error
};

// Reads a document the way the loader's template pass does.
inline ModelResult readModelDocument(const QByteArray &document)
{
    ModelResult result;
    QXmlStreamReader reader(document);
    DeviceTypeReader::prepare(reader);
    // atEnd() also turns true once the reader has an error, so a malformed document ends the loop.
    while (!reader.atEnd()) {
        DeviceTypeReader::readNext(reader);
        if (reader.isStartElement() && reader.name() == QLatin1String("T6Model")
            && reader.namespaceUri() == DeviceTypeReader::kLibraryNamespace) {
            DeviceTypeReader::readModel(reader, result.fixtureTemplate, result.aliases);
            ++result.models;
        }
    }
    if (reader.hasError())
        result.error = reader.errorString();
    return result;
}

} // namespace DeviceTypeTest
