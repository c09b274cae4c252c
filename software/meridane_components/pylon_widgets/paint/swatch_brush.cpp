/*
 * Shares checkerboard pixmaps between brushes through a process-wide map with a use count per
 * entry. Making a brush adds a use and releasing it takes one away, so the colours and cell size
 * stored in the brush must stay unchanged until then. A flag outside the map tells late releases
 * that it is gone.
 */
#include "paint/swatch_brush.h"

#include <QPainter>
#include <QPixmap>

#include <map>
#include <tuple>

namespace Pylon {

namespace {

struct SwatchKey
{
    QRgb first;
    QRgb second;
    int cellSize;
    bool operator<(const SwatchKey &o) const
    {
        return std::tie(first, second, cellSize) < std::tie(o.first, o.second, o.cellSize);
    }
};

struct SwatchEntry
{
    QPixmap pixmap;
    int uses = 0;
};

// A plain bool has no destructor, so it can still be read after the cache is destroyed.
bool g_cacheLive = false;

// Lives from first use to program end; brushes released after that only drop their brush.
struct SwatchCache
{
    SwatchCache() { g_cacheLive = true; }
    ~SwatchCache() { g_cacheLive = false; }
    std::map<SwatchKey, SwatchEntry> entries;
};

SwatchCache &cache()
{
    static SwatchCache instance;
    return instance;
}

SwatchKey keyOf(const QColor &first, const QColor &second, int cellSize)
{
    return SwatchKey{first.rgba(), second.rgba(), cellSize};
}

} // namespace

SwatchBrush makeSwatchBrush(const QColor &first, const QColor &second, int cellSize)
{
    SwatchEntry &entry = cache().entries[keyOf(first, second, cellSize)];
    // A cell size of 0 leaves the pixmap null but still counts a use.
    if (entry.pixmap.isNull() && cellSize > 0) {
        QPixmap pixmap(2 * cellSize, 2 * cellSize);
        pixmap.fill(first);
        QPainter painter(&pixmap);
        painter.fillRect(0, 0, cellSize, cellSize, second);
        painter.fillRect(cellSize, cellSize, cellSize, cellSize, second);
        painter.end();
        entry.pixmap = pixmap;
    }
    ++entry.uses;
    SwatchBrush swatch;
    swatch.brush.setTexture(entry.pixmap);
    swatch.first = first;
    swatch.second = second;
    swatch.cellSize = cellSize;
    return swatch;
}

SwatchBrush makeDefaultSwatchBrush(int cellSize)
{
    return makeSwatchBrush(QColor(128, 128, 128), QColor(192, 192, 192), cellSize);
}

void releaseSwatchBrush(SwatchBrush &swatch)
{
    swatch.brush = QBrush();
    // Taken before cellSize is overwritten below, or the entry would not be found.
    const SwatchKey key = keyOf(swatch.first, swatch.second, swatch.cellSize);
    if (swatch.cellSize < 0 || !g_cacheLive)
        return;
    swatch.cellSize = -1; // a second release gives back nothing
    auto &entries = cache().entries;
    const auto it = entries.find(key);
    if (it == entries.end())
        return;
    // After two makes with the same key, the first release leaves one use and the second erases
    // the entry.
    if (--it->second.uses <= 0)
        entries.erase(it);
}

int swatchCacheSize()
{
    // Testing the flag first avoids creating the cache merely to count it.
    return g_cacheLive ? static_cast<int>(cache().entries.size()) : 0;
}

} // namespace Pylon
