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
                         const std::function<bool(double)> &taken)
{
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
        double candidate = start + offset;
        // Each pass moves past one used number; the show and this paste use finitely many.
        for (;;) {
            while (taken(candidate))
                candidate += 1;
            candidate = std::trunc(candidate);
            if (given.count(candidate) == 0 && !taken(candidate))
                break;
            candidate += 1;
        }
        given.insert(candidate);
        result.append(candidate);
    }
    if (std::none_of(result.begin(), result.end(), [](double n) { return n > FixtureNumberSearch::kHighestNumber; }))
        return result;
    // The distances run past the highest fixture number: the paste takes the free numbers from
    // start on instead, the lowest copied number the first of them, while free numbers remain.
    QVector<int> order(numbers.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&numbers](int a, int b) { return numbers[a] < numbers[b]; });
    double candidate = std::trunc(start);
    for (const int index : order) {
        while (candidate <= FixtureNumberSearch::kHighestNumber && taken(candidate))
            candidate += 1;
        result[index] = candidate;
        candidate += 1;
    }
    return result;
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
