/*
 * Packs the devices of a drag into one byte stream and unpacks them again, field by field in an
 * order that write and read share. No count or header precedes the records, so read goes on until
 * the bytes run out. It asks a function given by the caller, for which libraryLayerCount can
 * serve, how many layers a type has, and checks each field as soon as it is read. The records
 * reach the caller only when the whole payload has passed.
 */
#include "panel_drag_payload.h"

#include "pylon_core/archive/startup/program_constants.h"
#include "show_objects/fixture_library/fixture_library.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcPanelDrop, "kel.plan.drop")

// Sizes and counts of a layer are 16-bit pixel counts; -1 marks an empty size.
bool sizeInBounds(const QSize &size)
{
    // QSize() is -1 by -1, so -1 has to pass. Each side is checked alone: 65535 by -1 passes,
    // 65536 by 1 does not.
    return size.width() >= -1 && size.width() <= 0xFFFF && size.height() >= -1 && size.height() <= 0xFFFF;
}

QString refused(int record, const char *field)
{
    // The index counts from 0 and the message from 1, so damage in the first record is reported as
    // record 1.
    return QCoreApplication::translate("PanelDragPayload", "Device record %1 refused: %2 is damaged or out of bounds")
        .arg(record + 1)
        .arg(QLatin1String(field));
}

} // namespace

namespace PanelDragPayload {

const char *const mimeType = Pylon::panelDragFormat();

int libraryLayerCount(const FixtureTypeKey &type)
{
    const FixtureTemplate *t = FixtureLibrary::instance().findTemplate(type);
    return t ? t->layers.size() : -1;
}

QByteArray write(const QVector<PanelDragRecord> &records)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    for (const PanelDragRecord &record : records) {
        // The reader takes these fields in the same order and widths, so a change here needs the
        // same change in read. Bounds are checked only there.
        stream << qint64(record.type.toUInt64()) << qint32(record.number) << qint64(record.nodeAddress)
               << qint32(record.layerSizes.size());
        for (const QSize &size : record.layerSizes)
            stream << size;
        stream << qint32(record.flexiblePixelCount) << qint32(record.flexiblePixelSpacing);
    }
    return payload;
}

bool read(const QByteArray &payload, const TypeLayerCount &typeLayerCount, QVector<PanelDragRecord> &records,
          QString *error)
{
    QDataStream stream(payload);
    stream.setVersion(QDataStream::Qt_5_15);
    QVector<PanelDragRecord> read;
    QString reason;
    const auto ok = [&](bool valueOk, const char *field) {
        if (stream.status() == QDataStream::Ok && valueOk)
            return true;
        reason = refused(read.size(), field);
        return false;
    };

    bool good = true;
    while (good && !stream.atEnd()) {
        // Reached only while bytes remain: exactly 2000 records pass, and a single byte after them
        // refuses the payload.
        if (!ok(read.size() < maxRecords, "record count")) {
            good = false;
            break;
        }
        PanelDragRecord record;
        qint64 type = 0, address = 0;
        qint32 number = 0, layerCount = 0, pixelCount = 0, spacing = 0;
        stream >> type;
        record.type = FixtureTypeKey::fromUInt64(quint64(type));
        // Without a lookup function the count is -1, which refuses the record just as an unknown
        // type does.
        const int typeLayers = typeLayerCount ? typeLayerCount(record.type) : -1;
        if (!(good = ok(typeLayers > 0, "fixture type")))
            break;
        stream >> number;
        if (!(good = ok(true, "device number")))
            break;
        stream >> address;
        if (!(good = ok(true, "device address")))
            break;
        stream >> layerCount;
        // Tested before the loop so that a damaged count cannot drive it. For a type with 2 layers
        // only 2 passes; a type with 5 is refused even when the counts match.
        if (!(good = ok(layerCount == typeLayers && layerCount <= maxLayers, "layer count")))
            break;
        for (qint32 i = 0; i < layerCount && good; ++i) {
            QSize size;
            stream >> size;
            if ((good = ok(sizeInBounds(size), "layer size")))
                record.layerSizes.push_back(size);
        }
        if (!good)
            break;
        stream >> pixelCount;
        if (!(good = ok(pixelCount >= 0 && pixelCount <= 0xFFFF, "flexible pixel count")))
            break;
        stream >> spacing;
        if (!(good = ok(spacing >= 0, "flexible pixel spacing")))
            break;
        record.number = number;
        record.nodeAddress = quint64(address);
        record.flexiblePixelCount = pixelCount;
        record.flexiblePixelSpacing = spacing;
        read.push_back(record);
    }
    if (!good) {
        qCWarning(lcPanelDrop).noquote() << reason;
        if (error)
            *error = reason;
        return false;
    }
    // Added behind whatever the caller already holds. An empty payload also gets here and adds
    // nothing.
    records += read;
    return true;
}

} // namespace PanelDragPayload
