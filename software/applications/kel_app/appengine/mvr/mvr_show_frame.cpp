#include "kel_app/appengine/mvr/mvr_show_frame.h"

#include <algorithm>
#include <cmath>

namespace MvrImport {

namespace {

double framePlaceTolerance(double a, double b)
{
    return kSamePlace + 1e-5 * (std::abs(a) + std::abs(b));
}

size_t frameAgreeing(const std::vector<std::pair<double, double>> &ties, double scale, double shift)
{
    return size_t(std::count_if(ties.begin(), ties.end(), [scale, shift](const std::pair<double, double> &tie) {
        return samePlanPlace(scale * tie.first + shift, tie.second);
    }));
}

// The shift most ties (file, show) agree on at that scale.
AxisFit frameShiftAt(const std::vector<std::pair<double, double>> &ties, double scale)
{
    std::vector<double> shifts;
    shifts.reserve(ties.size());
    double largest = 0.0;
    for (const auto &[file, show] : ties) {
        shifts.push_back(show - scale * file);
        largest = std::max({largest, std::abs(show), std::abs(scale * file)});
    }
    std::sort(shifts.begin(), shifts.end());
    const double tolerance = framePlaceTolerance(largest, 0.0);
    AxisFit fit{scale, 0.0, 0};
    for (size_t first = 0; first < shifts.size();) {
        size_t last = first + 1;
        while (last < shifts.size() && shifts[last] - shifts[last - 1] <= tolerance)
            ++last;
        if (last - first > fit.agree) {
            fit.shift = shifts[first + (last - first) / 2];
            fit.agree = last - first;
        }
        first = last;
    }
    fit.agree = frameAgreeing(ties, scale, fit.shift);
    return fit;
}

} // namespace

bool samePlanPlace(double a, double b)
{
    return std::abs(a - b) <= framePlaceTolerance(a, b);
}

// A pair of which the file moved one gives a scale few others agree on.
std::vector<double> candidateScales(std::vector<std::pair<double, double>> ties)
{
    std::sort(ties.begin(), ties.end());
    std::vector<std::pair<size_t, size_t>> pairs;
    const size_t n = ties.size();
    if (n <= 8) {
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j)
                pairs.emplace_back(i, j);
    } else {
        for (size_t k = 0; k < 32; ++k) {
            const size_t i = k * n / 32;
            pairs.emplace_back(i, (i + n / 2) % n);
        }
    }
    std::vector<double> scales;
    for (const auto &[i, j] : pairs) {
        const double along = ties[j].first - ties[i].first;
        if (std::abs(along) < 1.0)
            continue;
        const double scale = (ties[j].second - ties[i].second) / along;
        if (scale > 0 && std::isfinite(scale))
            scales.push_back(scale);
    }
    return scales;
}

AxisFit fitFrameAxis(const std::vector<std::pair<double, double>> &ties, std::optional<double> scale,
                     double boundsScale, std::optional<double> ownShift)
{
    std::vector<double> scales;
    if (scale)
        scales.push_back(*scale);
    else {
        scales.push_back(boundsScale);
        const std::vector<double> more = candidateScales(ties);
        scales.insert(scales.end(), more.begin(), more.end());
    }
    AxisFit best;
    for (double candidate : scales) {
        const AxisFit fit = frameShiftAt(ties, candidate);
        if (fit.agree > best.agree)
            best = fit;
    }
    best.decided = best.agree >= 2 && 2 * best.agree > ties.size();
    // The own export frame is worked out from the show: a file that places a fixture where it
    // puts it is written in it, and it tells which fixtures moved however many did.
    if (ownShift && (!scale || *scale == 1.0)) {
        const size_t agree = frameAgreeing(ties, 1.0, *ownShift);
        if (agree >= 1)
            best = AxisFit{1.0, *ownShift, agree, true};
    }
    return best;
}

} // namespace MvrImport
