#include "kel_app/main/plan_paste.h"
#include "kel_app/widgets/fixtures/fixture_number_search.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

namespace PlanPaste {

namespace {

// Fixture numbers stay far below this; larger distances come only from damaged records.
constexpr double kLargestOffset = 1e7;
constexpr double kLowestNumber = 1;

bool fits(const QRectF &rect, const QRectF &workspace)
{
    return workspace.intersected(rect) == rect;
}

bool finiteRect(const QRectF &rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
        std::isfinite(rect.height());
}

} // namespace

QVector<double> renumber(const QVector<double> &numbers, double base, double start,
                         const std::function<bool(double)> &taken, size_t usedCount, bool *tookNumbersBelow)
{
    if (tookNumbersBelow)
        *tookNumbersBelow = false;
    if (!std::isfinite(base))
        base = 0;
    if (!std::isfinite(start))
        start = 1;
    std::set<double> given;
    QVector<double> result;
    result.reserve(numbers.size());
    for (const double number : numbers) {
        double offset = number - base;
        if (!std::isfinite(offset) || offset < 0 || offset > kLargestOffset)
            offset = 0;
        // Whole numbers from start + offset: of one more than the show and this paste use, one
        // is free. Past 2^53 adding one stands still; the count of steps still ends the search.
        double candidate = std::trunc(start + offset);
        const size_t steps = usedCount + given.size() + 1;
        size_t step = 0;
        while (step < steps && (given.count(candidate) != 0 || taken(candidate))) {
            candidate += 1;
            ++step;
        }
        if (step == steps)
            return {};
        given.insert(candidate);
        result.append(candidate);
    }
    constexpr double highest = FixtureNumberSearch::kHighestNumber;
    if (std::none_of(result.begin(), result.end(), [](double n) { return n > highest; }))
        return result;
    // The distances run past the highest fixture number (or start itself is past it): the paste
    // takes the free numbers from start on instead, the lowest copied number the first of them,
    // and when those run out the first free numbers below start, never above the highest. With
    // too few free numbers in all the numbers found first stand, and the creation says which one
    // is too high.
    QVector<int> order(numbers.size());
    std::iota(order.begin(), order.end(), 0);
    // A damaged record's number (not finite) counts as the lowest, so that the order is strict.
    const auto key = [&numbers](int index) { return std::isfinite(numbers[index]) ? numbers[index] : -HUGE_VAL; };
    std::stable_sort(order.begin(), order.end(), [&key](int a, int b) { return key(a) < key(b); });
    QVector<double> fromStart(numbers.size());
    const double first = std::trunc(start);
    const double belowEnd = std::min(first, highest + 1);
    double candidate = first;
    bool wrapped = false;
    for (const int index : order) {
        for (;;) {
            const double end = wrapped ? belowEnd : highest + 1;
            while (candidate < end && taken(candidate))
                candidate += 1;
            if (candidate < end)
                break;
            if (wrapped || first <= kLowestNumber)
                return result;
            wrapped = true;
            candidate = kLowestNumber;
        }
        fromStart[index] = candidate;
        candidate += 1;
    }
    if (tookNumbersBelow)
        *tookNumbersBelow = wrapped;
    return fromStart;
}

QString uniqueGroupName(const QString &name, const QStringList &used)
{
    if (!used.contains(name))
        return name;
    const QString copy = name + QCoreApplication::translate("MainWindow", " Copy");
    if (!used.contains(copy))
        return copy;
    for (int n = 2;; ++n) {
        const QString candidate = copy + QCoreApplication::translate("MainWindow", " ") + QString::number(n);
        if (!used.contains(candidate))
            return candidate;
    }
}

QPointF position(const QRectF &bounds, const QRectF &workspace, const QPointF *requested,
                 const std::function<bool(const QRectF &)> &areaFree, double pixelPitch)
{
    if (!finiteRect(bounds) || !finiteRect(workspace))
        return finiteRect(bounds) ? bounds.topLeft() : QPointF();
    QRectF rect(bounds.topLeft(), bounds.size());
    if (requested) {
        rect.moveTopLeft(*requested);
        if (fits(rect, workspace))
            return *requested;
    } else if (areaFree && bounds.width() > 0 && bounds.height() > 0) {
        // Empty bounds would never leave the workspace: they are not scanned. Bounds that reach
        // past the workspace's top or left edge start their scan at that edge.
        const QPointF start(std::max(bounds.left(), workspace.left()), std::max(bounds.top(), workspace.top()));
        rect.moveTopLeft(start);
        while (fits(rect, workspace)) {
            while (fits(rect, workspace)) {
                if (areaFree(rect))
                    return rect.topLeft();
                rect.translate(rect.width(), 0);
            }
            rect.moveTopLeft(QPointF(start.x(), rect.bottom()));
        }
    }
    const double step = std::isfinite(pixelPitch) ? 10 * pixelPitch : 0;
    rect.moveTopLeft(bounds.topLeft() + QPointF(step, step));
    if (fits(rect, workspace))
        return rect.topLeft();
    return bounds.topLeft();
}

} // namespace PlanPaste
