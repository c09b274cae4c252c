#pragma once
#include "show_objects/objects/stream_support/stream.h"

#include <cfloat>
#include <QVector>

namespace ShowObjects {

struct PixelData {
    double x = 0;
    double y = 0;
    bool dotEnabled = true;
    bool operator==(const PixelData& o) const { return x == o.x && y == o.y && dotEnabled == o.dotEnabled; }
};

// Pixel layout of a flexible fixture: a generated straight run or snake, or a
// custom list placed by hand. Layout 5 means a fixture that is not flexible.
class FlexibleFixtureInfo {
public:
    enum Layout : uint32_t { LeftToRight = 0, RightToLeft = 1, TopToBottom = 2, BottomToTop = 3, Snake = 4, None = 5 };
    static constexpr uint32_t kUnset = 0xFFFFFFFF;

    uint32_t layout = None;
    bool isCustom = false;
    double maxPixelSpacing = DBL_MAX;
    QVector<PixelData> pixels;
    bool zzStartHorizontal = true;
    uint32_t zzStartPosition = 0;
    uint32_t zzHorizontalRepeat = kUnset;
    uint32_t zzVerticalRepeat = kUnset;
    double zzHorizontalSpacing = DBL_MAX;
    double zzVerticalSpacing = DBL_MAX;

    // Rebuilds the pixels of a generated layout. Not for custom layouts, nor for
    // a snake without its horizontal run length (fatal consistency errors).
    void generatePixels(uint32_t count);
    void setPixelCount(uint32_t count);
    void takeCustomPixels(const QVector<PixelData>& list);

    void read(InStream& in);  // content of the group 135
    void write(OutStream& out) const;

    bool operator==(const FlexibleFixtureInfo& o) const;
    bool operator!=(const FlexibleFixtureInfo& o) const { return !(*this == o); }

private:
    void generateSnake(uint32_t count);
};

QString pixelOrderName(uint32_t layout);

}  // namespace ShowObjects
