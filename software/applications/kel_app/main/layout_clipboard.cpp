/*
 * Writes and reads two small records as clipboard mime data, and fits a copied pixel layout to
 * another fixture. Each writer has a reader that checks type, length and range and answers nullopt
 * when a check fails. The records carry ids and no pixels, so a caller has to find the source's
 * pixels itself before adaptLayout can work on them. spacingFits measures the steps of a pixel
 * list.
 */
#include "kel_app/main/layout_clipboard.h"

#include <QDataStream>
#include <QMimeData>

#include <cmath>

namespace LayoutClipboard {

const char *const kFlexiLayoutMime = "application/flexi-layout-fixid";
const char *const kAdjustmentMime = "application/fixture-adjustment-data";

namespace {

constexpr uint32_t kFixtureLimit = 2000;
constexpr int32_t kFixtureKind = 1;
constexpr int32_t kModuleKind = 9;
constexpr int32_t kModuleKeyLimit = 40000; // 2000 fixtures x 20 modules
constexpr int kAdjustmentBytes = 8;

} // namespace

// The returned object has no parent: it belongs to the caller until something else takes it over.
QMimeData *flexiLayoutData(uint32_t fixtureId)
{
    auto *data = new QMimeData;
    data->setData(QLatin1String(kFlexiLayoutMime), QByteArray::number(fixtureId));
    return data;
}

std::optional<uint32_t> readFlexiLayout(const QMimeData *data)
{
    if (!data || !data->hasFormat(QLatin1String(kFlexiLayoutMime)))
        return std::nullopt;
    const QByteArray text = data->data(QLatin1String(kFlexiLayoutMime));
    // At most four digits: anything longer is no fixture id and must not overflow.
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    uint32_t id = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Four digits reach 9999 at most. "0042" reads as 42, and 1999 is the highest id that
        // passes the limit below.
        id = id * 10 + uint32_t(c - '0');
    }
    if (id >= kFixtureLimit)
        return std::nullopt;
    return id;
}

QMimeData *adjustmentData(int32_t kind, int32_t id)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Writer and reader must set the same stream version, so that programs built with different Qt
    // versions agree on the bytes.
    out.setVersion(QDataStream::Qt_5_15);
    out << kind << id;
    auto *data = new QMimeData;
    data->setData(QLatin1String(kAdjustmentMime), bytes);
    return data;
}

std::optional<AdjustmentSource> readAdjustment(const QMimeData *data)
{
    if (!data || !data->hasFormat(QLatin1String(kAdjustmentMime)))
        return std::nullopt;
    const QByteArray bytes = data->data(QLatin1String(kAdjustmentMime));
    if (bytes.size() != kAdjustmentBytes)
        return std::nullopt;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    AdjustmentSource source;
    in >> source.kind >> source.id;
    if (in.status() != QDataStream::Ok || source.id < 0)
        return std::nullopt;
    if (source.kind == kFixtureKind && source.id < int32_t(kFixtureLimit))
        return source;
    // The highest module key that passes is 1999 x 20 + 19 = 39999.
    if (source.kind == kModuleKind && source.id < kModuleKeyLimit)
        return source;
    return std::nullopt;
}

QVector<ShowObjects::PixelData> adaptLayout(const QVector<ShowObjects::PixelData> &source,
                                            const QVector<ShowObjects::PixelData> &target)
{
    QVector<ShowObjects::PixelData> adapted = source;
    if (adapted.size() > target.size()) {
        adapted.resize(target.size());
        return adapted;
    }
    for (int i = adapted.size(); i < target.size(); ++i) {
        ShowObjects::PixelData next = adapted.isEmpty() ? target[i] : adapted.last();
        // With two source pixels ending at x 10 and a target at 0, 5, 12, the third lands at 10 +
        // (12 - 5) = 17. An empty source starts on the target's own first pixel.
        if (i > 0 && !adapted.isEmpty()) {
            next.x += target[i].x - target[i - 1].x;
            next.y += target[i].y - target[i - 1].y;
        }
        next.dotEnabled = true;
        adapted.append(next);
    }
    return adapted;
}

bool spacingFits(const QVector<ShowObjects::PixelData> &pixels, double maxSpacing)
{
    // Both sides lose their fraction: a maximum of 50.9 admits a distance of 50.7 and refuses 51.
    // Fewer than two pixels fit any maximum.
    const double limit = std::trunc(maxSpacing);
    for (int i = 1; i < pixels.size(); ++i) {
        const double distance = std::hypot(pixels[i].x - pixels[i - 1].x, pixels[i].y - pixels[i - 1].y);
        // A position that is no number gives no spacing at all.
        if (!std::isfinite(distance) || std::trunc(distance) > limit)
            return false;
    }
    return true;
}

} // namespace LayoutClipboard
