/*
 * Builds creation records from fixture templates, converts flexible pixel layouts to and from a
 * compact parameter form, and carries both through a QDataStream. A generated layout travels as a
 * pixel count plus the indices of its disabled dots, a custom layout as the pixels themselves. The
 * stream has no field tags, so writer and reader must keep the same order and widths. The list of
 * disabled dots is a separate block that has to be read after the record, because its limits come
 * from the layout already read. Damage is reported through the stream status, which the caller has
 * to check.
 */
#include "show_objects/objects/creation/fixture_create_info.h"

#include "show_objects/fixture_library/fixture_template.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

namespace ShowObjects {

FlexibleLayoutParams FlexibleLayoutParams::fromInfo(const FlexibleFixtureInfo& info)
{
    FlexibleLayoutParams p;
    p.layout = int32_t(info.layout);
    p.isCustom = info.isCustom;
    p.pixelSpacing = info.maxPixelSpacing;
    p.zzStartHorizontal = info.zzStartHorizontal;
    p.zzStartPosition = info.zzStartPosition;
    p.zzHorizontalRepeat = info.zzHorizontalRepeat;
    p.zzVerticalRepeat = info.zzVerticalRepeat;
    p.zzHorizontalSpacing = info.zzHorizontalSpacing;
    p.zzVerticalSpacing = info.zzVerticalSpacing;
    // A custom layout keeps its pixels with their own flags, so pixelCount stays 0 and dotsOff
    // stays empty.
    if (info.isCustom) {
        p.customPixels = info.pixels;
        return p;
    }
    // A generated layout stores no positions: six pixels with the third and the last disabled
    // become pixelCount 6 and dotsOff {2, 5}.
    p.pixelCount = info.pixels.size();
    for (int i = 0; i < info.pixels.size(); ++i)
        if (!info.pixels[i].dotEnabled)
            p.dotsOff.push_back(uint32_t(i));
    return p;
}

FlexibleFixtureInfo FlexibleLayoutParams::toInfo() const
{
    FlexibleFixtureInfo info;
    info.layout = uint32_t(layout);
    info.maxPixelSpacing = pixelSpacing;
    info.zzStartHorizontal = zzStartHorizontal;
    info.zzStartPosition = zzStartPosition;
    info.zzHorizontalRepeat = zzHorizontalRepeat;
    info.zzVerticalRepeat = zzVerticalRepeat;
    info.zzHorizontalSpacing = zzHorizontalSpacing;
    info.zzVerticalSpacing = zzVerticalSpacing;
    // A snake layout whose horizontal repeat is unset gets no generated pixels here. A negative
    // count is taken as 0, since the unsigned cast would turn -1 into more than four billion
    // pixels.
    if (isCustom)
        info.takeCustomPixels(customPixels);
    else if (!(info.layout == FlexibleFixtureInfo::Snake && zzHorizontalRepeat == FlexibleFixtureInfo::kUnset))
        info.generatePixels(uint32_t(std::max(0, pixelCount)));
    // This has to follow generation, because the flags sit on the generated pixels. Indices beyond
    // the last pixel are skipped.
    if (!isCustom)
        for (uint32_t dot : dotsOff)
            if (dot < uint32_t(info.pixels.size()))
                info.pixels[int(dot)].dotEnabled = false;
    return info;
}

bool FlexibleLayoutParams::operator==(const FlexibleLayoutParams& o) const
{
    // Doubles are compared exactly, and the infinite default spacing equals itself. The order of
    // dotsOff counts as well: {1, 3} differs from {3, 1}.
    return layout == o.layout && isCustom == o.isCustom && pixelSpacing == o.pixelSpacing && pixelCount == o.pixelCount
        && zzStartHorizontal == o.zzStartHorizontal && zzStartPosition == o.zzStartPosition
        && zzHorizontalRepeat == o.zzHorizontalRepeat && zzVerticalRepeat == o.zzVerticalRepeat
        && zzHorizontalSpacing == o.zzHorizontalSpacing && zzVerticalSpacing == o.zzVerticalSpacing
        && customPixels == o.customPixels && dotsOff == o.dotsOff;
}

FixtureCreateInfo FixtureCreateInfo::fromTemplate(const FixtureTemplate& t)
{
    FixtureCreateInfo info;
    info.typeKey = t.typeKey;
    for (int n = 0; n < t.numLayers(); ++n) {
        // The template supplies just the size; offset, rotation, scale and the full colour levels
        // keep the defaults of the record.
        LayerCreateRecord layer;
        layer.size = t.layerPixelSize(n, std::nullopt);
        info.layers.push_back(layer);
    }
    return info;
}

QVector<QSize> FixtureCreateInfo::layerSizes() const
{
    QVector<QSize> sizes;
    for (const LayerCreateRecord& l : layers)
        sizes.push_back(l.size);
    return sizes;
}

void FixtureCreateInfo::placeLayersBeside(int reference, const FixtureTemplate& t, double showPitch)
{
    // An invalid reference leaves the layers where they are.
    if (reference < 0 || reference >= layers.size())
        return;
    // Copied: writing to the layers may detach the vector.
    const QPointF offset = layers[reference].offset;
    const int rotation = layers[reference].rotation;
    // The reference layer stays put and the others are placed relative to it. Only offsets are
    // written, so each layer keeps its own rotation field.
    for (int n = 0; n < layers.size(); ++n) {
        if (n != reference)
            layers[n].offset = offset + t.layerPlacementFrom(reference, n, showPitch, rotation);
    }
}

void FixtureCreateInfo::writeTo(QDataStream& out) const
{
    // Unsigned fields are written as signed numbers of the same width and cast back by readFrom:
    // an unset repeat of 0xFFFFFFFF travels as -1 and a full level of 0xFFFF as -1 in 16 bits, and
    // both return unchanged.
    out << qint64(typeKey.toUInt64()) << fixtureNumber << qint16(layers.size());
    for (const LayerCreateRecord& l : layers)
        out << l.size << l.offset << bool(l.mirrored) << l.scaleFactor << qint32(l.rotation) << qint16(l.intensity)
            << qint16(l.red) << qint16(l.green) << qint16(l.blue);
    out << qint32(flexible.layout) << qint8(flexible.isCustom) << flexible.pixelSpacing << qint32(flexible.pixelCount);
    out << qint16(flexible.customPixels.size());
    for (const PixelData& p : flexible.customPixels)
        out << p.x << p.y;
    out << flexible.zzStartHorizontal << qint32(flexible.zzStartPosition) << qint32(flexible.zzHorizontalRepeat)
        << qint32(flexible.zzVerticalRepeat) << flexible.zzHorizontalSpacing << flexible.zzVerticalSpacing << split;
}

namespace {
// A count is read as a signed 16-bit number; negative counts and counts the
// remaining bytes cannot hold are damage, not data.
bool countFits(QDataStream& in, qint16 count, int bytesPerEntry)
{
    if (count < 0)
        return false;
    // A sequential device cannot tell how much is still to come, so the count passes here and the
    // status tests in the read loops stop a stream that ends early.
    const QIODevice* device = in.device();
    return !device || device->isSequential() || device->bytesAvailable() >= qint64(count) * bytesPerEntry;
}

// A generated layout is rebuilt pixel by pixel from its count when the record is used;
// layer sizes count pixels in 16 bits, so a larger count is damage, not data.
constexpr qint32 kMaxGeneratedPixelCount = 0xFFFF;
}  // namespace

void FixtureCreateInfo::readFrom(QDataStream& in)
{
    qint64 key = 0;
    qint16 layerCount = 0;
    in >> key >> fixtureNumber >> layerCount;
    typeKey = FixtureTypeKey::fromUInt64(quint64(key));
    // One layer takes 45 bytes: size 8, offset 16, mirrored 1, scale 8, rotation 4 and the four
    // levels 8. A count of 3 is therefore refused when fewer than 135 bytes remain.
    if (!countFits(in, layerCount, 8 + 16 + 1 + 8 + 4 + 8)) {
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    for (qint16 i = 0; i < layerCount && in.status() == QDataStream::Ok; ++i) {
        LayerCreateRecord l;
        bool mirrored = false;
        qint32 rotation = 0;
        qint16 intensity = 0, red = 0, green = 0, blue = 0;
        in >> l.size >> l.offset >> mirrored >> l.scaleFactor >> rotation >> intensity >> red >> green >> blue;
        l.mirrored = mirrored ? 1 : 0;
        l.rotation = rotation;
        l.intensity = uint16_t(intensity);
        l.red = uint16_t(red);
        l.green = uint16_t(green);
        l.blue = uint16_t(blue);
        layers.push_back(l);
    }
    qint32 layout = 0, pixelCount = 0;
    qint8 custom = 0;
    qint16 pixels = 0;
    in >> layout >> custom >> flexible.pixelSpacing >> pixelCount >> pixels;
    flexible.layout = layout;
    flexible.isCustom = custom != 0;
    flexible.pixelCount = pixelCount;
    // Each custom pixel takes 16 bytes for x and y. Fields and layers read before a refusal stay
    // in the record, so a bad status means the record is incomplete.
    if (pixelCount < 0 || pixelCount > kMaxGeneratedPixelCount || !countFits(in, pixels, 16)) {
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    for (qint16 i = 0; i < pixels && in.status() == QDataStream::Ok; ++i) {
        PixelData p;
        in >> p.x >> p.y;
        p.dotEnabled = true;
        flexible.customPixels.push_back(p);
    }
    qint32 start = 0, h = 0, v = 0;
    in >> flexible.zzStartHorizontal >> start >> h >> v >> flexible.zzHorizontalSpacing >> flexible.zzVerticalSpacing >> split;
    flexible.zzStartPosition = uint32_t(start);
    flexible.zzHorizontalRepeat = uint32_t(h);
    flexible.zzVerticalRepeat = uint32_t(v);
    // The stream carries no UUID, so a pasted fixture must not appear to have one.
    hasUuid = false;
    uuid = QUuid();
}

void FixtureCreateInfo::writeDotsOff(QDataStream& out) const
{
    // A custom layout takes its list from the pixel flags instead of dotsOff. Pixels that are on,
    // off, on, off give the count 2 and the indices 1 and 3, 12 bytes in all.
    QVector<uint32_t> off = flexible.dotsOff;
    if (flexible.isCustom) {
        off.clear();
        for (int i = 0; i < flexible.customPixels.size(); ++i)
            if (!flexible.customPixels[i].dotEnabled)
                off.push_back(uint32_t(i));
    }
    out << quint32(off.size());
    for (uint32_t dot : off)
        out << quint32(dot);
}

void FixtureCreateInfo::readDotsOff(QDataStream& in)
{
    // The layout must already be filled in by readFrom, as it sets the limit: with 10 dots, index
    // 9 is accepted and index 10 is damage.
    const int64_t dots = flexible.isCustom ? flexible.customPixels.size() : std::max(0, flexible.pixelCount);
    quint32 count = 0;
    in >> count;
    const QIODevice* device = in.device();
    if (in.status() != QDataStream::Ok || count > dots
        || (device && !device->isSequential() && device->bytesAvailable() < int64_t(count) * 4)) {
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    // Indices are collected first and applied after the last one has passed, so a damaged list
    // leaves the layout unchanged.
    QVector<uint32_t> off;
    for (quint32 i = 0; i < count; ++i) {
        quint32 dot = 0;
        in >> dot;
        if (in.status() != QDataStream::Ok || dot >= dots) {
            in.setStatus(QDataStream::ReadCorruptData);
            return;
        }
        off.push_back(dot);
    }
    if (flexible.isCustom) {
        for (uint32_t dot : off)
            flexible.customPixels[int(dot)].dotEnabled = false;
    } else {
        flexible.dotsOff = off;
    }
}

}  // namespace ShowObjects
