/*
 * Sorts the rectangles so that those of one row stand side by side, sweeps each row into disjoint
 * spans, and extends the open band while the rows keep the same spans. A band is written out, one
 * rectangle per span, once a differing row or a gap ends it; the last band follows after the loop.
 */
#include "kel_app/main/pixel_rect_union.h"

#include <algorithm>

namespace {

struct Span
{
    double left;
    double right;
    bool operator==(const Span &other) const { return left == other.left && right == other.right; }
};

struct Band
{
    double top;
    double bottom;
    QVector<Span> spans;
};

bool positiveSize(const QRectF &r) { return r.width() > 0 && r.height() > 0; } // false for NaN too

void appendBand(QVector<QRectF> &out, const Band &band)
{
    for (const Span &s : band.spans)
        out.append(QRectF(s.left, band.top, s.right - s.left, band.bottom - band.top));
}

} // namespace

QVector<QRectF> unitePixelRects(const QVector<QRectF> &rects)
{
    if (rects.size() < 2 || !std::all_of(rects.begin(), rects.end(), positiveSize))
        return rects;

    QVector<QRectF> sorted = rects;
    std::sort(sorted.begin(), sorted.end(), [](const QRectF &a, const QRectF &b) {
        // Height comes before left so that a row's rectangles are adjacent; ascending left lets
        // the sweep compare with the last span alone.
        if (a.top() != b.top())
            return a.top() < b.top();
        if (a.height() != b.height())
            return a.height() < b.height();
        return a.left() < b.left();
    });

    QVector<QRectF> out;
    Band open;
    bool haveOpen = false;
    for (int i = 0; i < sorted.size();) {
        // One row: the rectangles of equal top and height, merged into disjoint spans.
        Band row{sorted[i].top(), sorted[i].bottom(), {}};
        const double height = sorted[i].height();
        int k = i;
        for (; k < sorted.size() && sorted[k].top() == row.top && sorted[k].height() == height; ++k) {
            const double left = sorted[k].left();
            const double right = sorted[k].right();
            // Spans 0 to 4 and 4 to 8 touch and become 0 to 8. The maximum keeps a wide span from
            // shrinking to a narrower one inside it.
            if (!row.spans.isEmpty() && left <= row.spans.last().right)
                row.spans.last().right = std::max(row.spans.last().right, right);
            else
                row.spans.append(Span{left, right});
        }
        i = k;
        // A row continues the open band when it has the same spans and no gap above it.
        if (haveOpen && row.spans == open.spans && row.top <= open.bottom) {
            // A row that starts lower but is shorter can end above the band's bottom, so the
            // larger bottom stays.
            open.bottom = std::max(open.bottom, row.bottom);
            continue;
        }
        if (haveOpen)
            appendBand(out, open);
        open = std::move(row);
        haveOpen = true;
    }
    if (haveOpen)
        appendBand(out, open);
    return out;
}
