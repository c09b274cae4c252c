/*
 * Packs the reference to an adjustment source into clipboard mime data and reads it back. Both
 * directions share one format name and one field order, array then key, and reading ends in an
 * empty optional unless every check passes.
 */
#include "appengine/calibration/clipboard/adjustment_clipboard.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

namespace Calibration {

namespace {
constexpr int kRecordSize = 8;
constexpr int32_t kFixtureArray = 1;
constexpr int32_t kModuleArray = 9;
constexpr int32_t kFixtureIdLimit = 2000;
constexpr int32_t kModuleKeyLimit = kFixtureIdLimit * 20;
} // namespace

const char* const kAdjustmentMimeType = "application/fixture-adjustment-data";

QByteArray encodeAdjustmentSource(const AdjustmentSource& source)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream writes big-endian by default: module 5 of fixture 2 has key 2 x 20 + 5 = 45 and
    // becomes 00 00 00 09 00 00 00 2D.
    out << source.array << source.key;
    return bytes;
}

std::optional<AdjustmentSource> decodeAdjustmentSource(const QByteArray& bytes)
{
    if (bytes.size() != kRecordSize)
        return std::nullopt;
    AdjustmentSource source;
    QDataStream in(bytes);
    in >> source.array >> source.key;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    // An unknown array gets limit 0, so even key 0 is refused below.
    const int32_t limit = source.array == kFixtureArray ? kFixtureIdLimit
                          : source.array == kModuleArray ? kModuleKeyLimit
                                                         : 0;
    if (source.key < 0 || source.key >= limit)
        return std::nullopt;
    return source;
}

QMimeData* adjustmentMimeData(const AdjustmentSource& source)
{
    auto* data = new QMimeData; // handed to the clipboard, which takes it
    data->setData(QString::fromLatin1(kAdjustmentMimeType), encodeAdjustmentSource(source));
    return data;
}

std::optional<AdjustmentSource> adjustmentSourceFrom(const QMimeData* data)
{
    const QString format = QString::fromLatin1(kAdjustmentMimeType);
    // Other clipboard content, or none, ends here before decoding.
    if (!data || !data->hasFormat(format))
        return std::nullopt;
    return decodeAdjustmentSource(data->data(format));
}

} // namespace Calibration
