#include "kel_app/appengine/mvr/mvr_show_frame.h"

#include <algorithm>
#include <cmath>

namespace MvrImport {

namespace {

using Ties = std::vector<std::pair<double, double>>;

// A frame and the ties that agree with it, by index.
struct Frame
{
    AxisFit fit;
    std::vector<size_t> agreeing;
};

double framePlaceTolerance(double a, double b)
{
    return kSamePlace + 1e-5 * (std::abs(a) + std::abs(b));
}

std::vector<size_t> agreeingTies(const Ties &ties, double scale, double shift)
{
    std::vector<size_t> agreeing;
    for (size_t i = 0; i < ties.size(); ++i)
        if (samePlanPlace(scale * ties[i].first + shift, ties[i].second))
            agreeing.push_back(i);
    return agreeing;
}

// The frames at that scale that as many ties agree on as on any: one per shift they share.
std::vector<Frame> framesAt(const Ties &ties, double scale)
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
    size_t most = 0;
    std::vector<double> best;
    for (size_t first = 0; first < shifts.size();) {
        size_t last = first + 1;
        while (last < shifts.size() && shifts[last] - shifts[last - 1] <= tolerance)
            ++last;
        if (last - first > most) {
            most = last - first;
            best.clear();
        }
        if (last - first == most)
            best.push_back(shifts[first + (last - first) / 2]);
        first = last;
    }
    std::vector<Frame> frames;
    for (double shift : best) {
        Frame frame{AxisFit{scale, shift, 0}, agreeingTies(ties, scale, shift)};
        frame.fit.agree = frame.agreeing.size();
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Whether the ties that agree all share one coordinate of the file: they tell no scale.
bool shareOneCoordinate(const Ties &ties, const std::vector<size_t> &agreeing)
{
    return std::all_of(agreeing.begin(), agreeing.end(), [&](size_t i) {
        return samePlanPlace(ties[i].first, ties[agreeing.front()].first);
    });
}

bool nearOne(double scale)
{
    return std::abs(scale - 1.0) <= 1e-6;
}

// The frame the most ties agree on. Another that as many other ties agree on ties with it, and
// two frames that tie are no decided frame.
struct Choice
{
    const Frame *best = nullptr;
    bool tied = false;
};
Choice choose(const std::vector<Frame> &frames)
{
    Choice choice;
    for (const Frame &frame : frames) {
        if (!choice.best || frame.fit.agree > choice.best->fit.agree) {
            choice = {&frame, false};
        } else if (frame.fit.agree == choice.best->fit.agree && frame.agreeing != choice.best->agreeing) {
            choice.tied = true;
        }
    }
    return choice;
}

void tellScale(AxisFit &fit, const Ties &ties, const std::vector<size_t> &agreeing)
{
    if (agreeing.empty() || !shareOneCoordinate(ties, agreeing))
        return;
    fit.scaleKnown = false;
    fit.anchorFile = ties[agreeing.front()].first;
    fit.anchorShow = ties[agreeing.front()].second;
}

bool clearMajority(size_t agree, size_t ties)
{
    return agree >= 2 && 2 * agree > ties;
}

} // namespace

std::optional<double> AxisFit::place(double file) const
{
    if (scaleKnown)
        return scale * file + shift;
    if (samePlanPlace(file, anchorFile))
        return anchorShow;
    return std::nullopt;
}

double AxisFit::placeAnyway(double file) const
{
    return scaleKnown ? scale * file + shift : anchorShow + (file - anchorFile);
}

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
                     std::optional<double> ownShift)
{
    // The own export frame is worked out from the show: a file that places a fixture where it
    // puts it is written in it, and it tells which fixtures moved however many did.
    if (ownShift && (!scale || *scale == 1.0)) {
        const size_t agree = agreeingTies(ties, 1.0, *ownShift).size();
        if (agree >= 1)
            return AxisFit{1.0, *ownShift, agree, true};
    }
    std::vector<double> scales;
    if (scale)
        scales.push_back(*scale);
    else {
        // Scale one (the file's own units) also finds ties that share one coordinate, which
        // no pair gives a scale for.
        scales = candidateScales(ties);
        scales.push_back(1.0);
    }
    std::vector<Frame> frames;
    for (double candidate : scales) {
        std::vector<Frame> more = framesAt(ties, candidate);
        frames.insert(frames.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    const Choice choice = choose(frames);
    if (!choice.best)
        return AxisFit{};
    AxisFit fit = choice.best->fit;
    fit.decided = !choice.tied && clearMajority(fit.agree, ties.size());
    if (!scale) {
        tellScale(fit, ties, choice.best->agreeing);
        // Any two ties fit a scale of their own: one other than the file's units needs a third.
        if (fit.scaleKnown && !nearOne(fit.scale) && fit.agree < 3)
            fit.decided = false;
    }
    return fit;
}

std::pair<AxisFit, AxisFit> fitFrameUniform(const std::vector<std::pair<double, double>> &xs,
                                            const std::vector<std::pair<double, double>> &ys,
                                            std::optional<double> ownX, std::optional<double> ownY)
{
    if (ownX && ownY) {
        const size_t x = agreeingTies(xs, 1.0, *ownX).size(), y = agreeingTies(ys, 1.0, *ownY).size();
        if (x >= 1 && y >= 1)
            return {AxisFit{1.0, *ownX, x, true}, AxisFit{1.0, *ownY, y, true}};
    }
    std::vector<double> scales = candidateScales(xs);
    const std::vector<double> more = candidateScales(ys);
    scales.insert(scales.end(), more.begin(), more.end());
    scales.push_back(1.0);
    // Per scale, the frames of each axis; the scale whose best frames most ties agree on stands.
    struct AtScale
    {
        Choice x, y;
        std::vector<Frame> xFrames, yFrames;
        size_t agree() const { return x.best->fit.agree + y.best->fit.agree; }
    };
    std::vector<AtScale> fits;
    fits.reserve(scales.size());
    for (double scale : scales) {
        AtScale at;
        at.xFrames = framesAt(xs, scale);
        at.yFrames = framesAt(ys, scale);
        fits.push_back(std::move(at));
        fits.back().x = choose(fits.back().xFrames);
        fits.back().y = choose(fits.back().yFrames);
    }
    const AtScale *best = nullptr;
    bool tied = false;
    for (const AtScale &at : fits) {
        if (!at.x.best || !at.y.best)
            continue;
        if (!best || at.agree() > best->agree()) {
            best = &at;
            tied = false;
        } else if (at.agree() == best->agree()
                   && (at.x.best->agreeing != best->x.best->agreeing || at.y.best->agreeing != best->y.best->agreeing)) {
            tied = true;
        }
    }
    if (!best)
        return {AxisFit{}, AxisFit{}};
    AxisFit x = best->x.best->fit, y = best->y.best->fit;
    x.decided = !tied && !best->x.tied && clearMajority(x.agree, xs.size());
    y.decided = !tied && !best->y.tied && clearMajority(y.agree, ys.size());
    // The scale is told where the ties that agree along either axis lie apart.
    if (shareOneCoordinate(xs, best->x.best->agreeing) && shareOneCoordinate(ys, best->y.best->agreeing)) {
        tellScale(x, xs, best->x.best->agreeing);
        tellScale(y, ys, best->y.best->agreeing);
    } else if (!nearOne(x.scale) && std::max(x.agree, y.agree) < 3) {
        x.decided = y.decided = false;
    }
    return {x, y};
}

} // namespace MvrImport
