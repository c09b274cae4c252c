/*
 * Builds, resizes and streams the pixel positions of a flexible fixture. A straight run or a snake
 * is computed from the layout, the spacings and the zz fields, while a custom list is kept as
 * given and only cut or extended. Growing through setPixelCount leads to generatePixels unless the
 * list is custom, and generatePixels hands snakes on to generateSnake. Reading accepts several
 * older stream layouts, and writing produces one layout with the fields in the same order.
 */
#include "show_objects/objects/layout/flexible_fixture_info.h"

#include "show_objects/objects/stream_support/checks.h"
#include "show_objects/objects/catalogue/show_types.h"

namespace ShowObjects {

// Discards the current pixels and places count new ones, starting at the origin. A straight run
// steps along one axis by maxPixelSpacing: three pixels right to left at spacing 2 get x = 0, -2,
// -4. Any dotEnabled choices made before are lost, because each pixel starts from its defaults.
void FlexibleFixtureInfo::generatePixels(uint32_t count)
{
    SHOW_TRAP(isCustom);
    if (layout == Snake) {
        SHOW_ASSERT_MSG(zzHorizontalRepeat != kUnset, "zzParams.isValid()");
        generateSnake(count);
        return;
    }
    pixels.clear();
    // The reservation stops at 1048576 entries, so a huge count does not claim all its memory at
    // once; the vector still grows to count.
    pixels.reserve(int(std::min<uint32_t>(count, 1u << 20)));
    for (uint32_t i = 0; i < count; ++i) {
        const double d = i * maxPixelSpacing;
        PixelData p;
        switch (layout) {
        case RightToLeft: p.x = -d; break;
        case TopToBottom: p.y = d; break;
        case BottomToTop: p.y = -d; break;
        // LeftToRight ends up here, and so does any layout value without a case of its own, such
        // as None.
        default: p.x = d; break;
        }
        pixels.push_back(p);
    }
}

// Walks from the origin one pixel at a time, alternating horizontal and vertical runs. Starting
// horizontally at position 0 with a horizontal repeat of 3, the vertical repeat unset and spacings
// of 1 gives (0,0) (1,0) (2,0) (2,1) (1,1) (0,1) (0,2).
void FlexibleFixtureInfo::generateSnake(uint32_t count)
{
    pixels.clear();
    // A snake of no pixels is empty (the generator would otherwise place one).
    if (count == 0)
        return;
    const bool s = zzStartHorizontal;
    // Only the low two bits count, giving four start positions. Positions 0 and 2 begin towards
    // +x, 0 and 1 towards +y.
    const uint32_t c = zzStartPosition & 3u;
    const int64_t h = int64_t(zzHorizontalRepeat);
    const int64_t v = zzVerticalRepeat == kUnset ? 0 : int64_t(zzVerticalRepeat);
    // Runs shorter than one step would never advance; they count as one step.
    const int64_t hRun = std::max<int64_t>(1, s ? h - 1 : h);
    // The starting axis counts pixels, so its run is one step shorter than its repeat; the other
    // axis counts the steps across to the next run.
    const int64_t vRun = std::max<int64_t>(1, s ? v : v - 1);

    int dx = 0, dy = 0, rememberedX = 0, rememberedY = 0;
    if (s) {
        dx = (c == 0 || c == 2) ? 1 : -1;
        rememberedY = (c == 0 || c == 1) ? 1 : -1;
    } else {
        dy = (c == 0 || c == 1) ? 1 : -1;
        rememberedX = (c == 0 || c == 2) ? 1 : -1;
    }
    int64_t remaining = s ? hRun : vRun;

    pixels.reserve(int(std::min<uint32_t>(count, 1u << 20)));
    PixelData p;
    pixels.push_back(p);
    for (uint32_t i = 1; i < count; ++i) {
        p.x += dx * zzHorizontalSpacing;
        p.y += dy * zzVerticalSpacing;
        p.dotEnabled = true;
        pixels.push_back(p);
        if (--remaining > 0)
            continue;
        // Exactly one of dx and dy is nonzero at a time, and the remembered value holds the
        // direction of the idle axis. The starting axis reverses on each return, while the
        // crossing axis keeps its sign.
        if (dx != 0) {
            rememberedX = dx;
            dx = 0;
            dy = s ? rememberedY : -rememberedY;
            rememberedY = 0;
        } else {
            rememberedY = dy;
            dy = 0;
            dx = s ? -rememberedX : rememberedX;
            rememberedX = 0;
        }
        remaining = dx != 0 ? hRun : vRun;
    }
}

// Shrinking keeps the first pixels for generated and custom lists alike. Growing a generated list
// rebuilds all of it, so the preconditions of generatePixels apply.
void FlexibleFixtureInfo::setPixelCount(uint32_t count)
{
    const int old = pixels.size();
    if (int64_t(count) <= old) {
        pixels.resize(int(count));
        return;
    }
    if (!isCustom) {
        generatePixels(count);
        return;
    }
    // An empty custom list has no last pixel: new pixels start at the origin.
    const PixelData last = old > 0 ? pixels.last() : PixelData{0, 0, true};
    // New pixels continue in +x from the last one, skipping its own place: after x = 4 at spacing
    // 2 come 6 and 8.
    const double startOffset = old > 0 ? 1 : 0;
    for (uint32_t k = 0; k < count - uint32_t(old); ++k)
        pixels.push_back({last.x + (k + startOffset) * maxPixelSpacing, last.y, last.dotEnabled});
}

void FlexibleFixtureInfo::takeCustomPixels(const QVector<PixelData>& list)
{
    isCustom = true;
    pixels = list;
}

void FlexibleFixtureInfo::read(InStream& in)
{
    const uint16_t v = in.getVersion();
    // These versions carry one extra value in front, which must be consumed to reach layout and is
    // then dropped.
    if (v >= 141 && v <= 146) {
        uint32_t type = 0;
        in.read(type, QStringLiteral("type"));
    }
    in.read(layout, QStringLiteral("layout"));
    if (v >= 87) {
        uint8_t custom = 0;
        in.read(custom, QStringLiteral("isCustom"));
        isCustom = custom != 0;
    } else {
        // Without a stored flag, custom is derived from the layout, so layout has to be read
        // before this.
        isCustom = layout == None;
    }
    in.read(maxPixelSpacing, QStringLiteral("maxPixelSpacing"));
    pixels.clear();
    const uint32_t n = beginReadContainer(in, TypeCode::Vector, QStringLiteral("pixels"));
    for (uint32_t i = 0; i < n; ++i) {
        PixelData p;
        if (v >= 83) {
            in.beginTag(PixelDataType, indexKey(i));
            in.read(p.x, QStringLiteral("x"));
            in.read(p.y, QStringLiteral("y"));
            in.read(p.dotEnabled, QStringLiteral("dotEnabled"));
            in.endTag(PixelDataType);
        } else {
            // Before version 83 a pixel is a plain pair of coordinates with no dot flag, so its
            // dot counts as enabled.
            in.beginTag(TypeCode::Pair, indexKey(i));
            in.read(p.x, QStringLiteral("first"));
            in.read(p.y, QStringLiteral("second"));
            in.endTag(TypeCode::Pair);
            p.dotEnabled = true;
        }
        in.checkStatus();
        pixels.push_back(p);
    }
    endContainer(in, TypeCode::Vector);
    in.read(zzStartHorizontal, QStringLiteral("zzStartHorizontal"));
    in.read(zzStartPosition, QStringLiteral("zzStartPosition"));
    in.read(zzHorizontalRepeat, QStringLiteral("zzHorizontalRepeat"));
    in.read(zzVerticalRepeat, QStringLiteral("zzVerticalRepeat"));
    in.read(zzHorizontalSpacing, QStringLiteral("zzHorizontalSpacing"));
    in.read(zzVerticalSpacing, QStringLiteral("zzVerticalSpacing"));
}

void FlexibleFixtureInfo::write(OutStream& out) const
{
    out.write(layout, QStringLiteral("layout"));
    out.write(uint8_t(isCustom ? 1 : 0), QStringLiteral("isCustom"));
    out.write(maxPixelSpacing, QStringLiteral("maxPixelSpacing"));
    beginWriteContainer(out, TypeCode::Vector, QStringLiteral("pixels"), uint32_t(pixels.size()));
    for (int i = 0; i < pixels.size(); ++i) {
        out.beginTag(PixelDataType, indexKey(uint32_t(i)), true);
        out.write(pixels[i].x, QStringLiteral("x"));
        out.write(pixels[i].y, QStringLiteral("y"));
        out.write(pixels[i].dotEnabled, QStringLiteral("dotEnabled"));
        out.endTag(PixelDataType);
        out.checkStatus();
    }
    endContainer(out, TypeCode::Vector);
    out.write(zzStartHorizontal, QStringLiteral("zzStartHorizontal"));
    out.write(zzStartPosition, QStringLiteral("zzStartPosition"));
    out.write(zzHorizontalRepeat, QStringLiteral("zzHorizontalRepeat"));
    out.write(zzVerticalRepeat, QStringLiteral("zzVerticalRepeat"));
    out.write(zzHorizontalSpacing, QStringLiteral("zzHorizontalSpacing"));
    out.write(zzVerticalSpacing, QStringLiteral("zzVerticalSpacing"));
}

// Doubles are compared exactly, and the zz fields count even when the layout is not a snake.
bool FlexibleFixtureInfo::operator==(const FlexibleFixtureInfo& o) const
{
    return layout == o.layout && isCustom == o.isCustom && maxPixelSpacing == o.maxPixelSpacing && pixels == o.pixels
        && zzStartHorizontal == o.zzStartHorizontal && zzStartPosition == o.zzStartPosition
        && zzHorizontalRepeat == o.zzHorizontalRepeat && zzVerticalRepeat == o.zzVerticalRepeat
        && zzHorizontalSpacing == o.zzHorizontalSpacing && zzVerticalSpacing == o.zzVerticalSpacing;
}

QString pixelOrderName(uint32_t layout)
{
    switch (layout) {
    case 0: return QStringLiteral("Left-To-Right");
    case 1: return QStringLiteral("Right-To-Left");
    case 2: return QStringLiteral("Top-To-Bottom");
    case 3: return QStringLiteral("Bottom-To-Top");
    case 4: return QStringLiteral("Snake");
    // None and unknown values give a null string.
    default: return QString();
    }
}

}  // namespace ShowObjects
