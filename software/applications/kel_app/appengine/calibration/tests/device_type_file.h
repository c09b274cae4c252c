#pragma once
// Puts the model of a device-type file into the process-wide fixture library, read by the
// program's own reader, so that the controller and an emulator can share one type file.
#include "show_objects/fixture_library/device_type_reader.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"

#include <QFile>
#include <QXmlStreamReader>

namespace CalibrationTest {

inline bool addDeviceTypeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader reader(&file);
    DeviceTypeReader::prepare(reader);
    FixtureTemplate type;
    QVector<FixtureTypeKey> aliases;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("T6Model"))
            DeviceTypeReader::readModel(reader, type, aliases);
    }
    return !reader.hasError() && FixtureLibrary::instance().addShowTemplate(type, 280);
}

} // namespace CalibrationTest
