#pragma once
// The frame that ties an MVR file to the show, found from the fixtures both hold: along each
// plan axis, show = scale x file + shift, as most of those fixtures agree.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace MvrImport {

// Places closer than this are one place: the file holds them as floats.
inline constexpr double kSamePlace = 0.01;

// One axis of the frame that ties a file to the show: show = scale x file + shift, and how many
// of the fixtures both hold agree with it.
struct AxisFit
{
    double scale = 1.0;
    double shift = 0.0;
    size_t agree = 0;
    // Whether the ties tell the frame: the program's own export frame where it agrees with one
    // of them or more, or one that more than half of them (two at least) agree on and no other
    // frame as many agree on.
    bool decided = false;
    // False where the ties that agree share one coordinate along the axis, so that no scale is
    // told: a coordinate the file left at theirs (`anchorFile`) lies at theirs in the show
    // (`anchorShow`); where any other lies cannot be told.
    bool scaleKnown = true;
    double anchorFile = 0.0;
    double anchorShow = 0.0;

    // Where a coordinate of the file lies in the show; none where the frame cannot tell.
    std::optional<double> place(double file) const;
    // The same for a fixture the show lacks: where the scale cannot be told, at the file's own.
    double placeAnyway(double file) const;
};

// Whether two plan coordinates (millimetres) are one place: the file holds floats, so the
// larger the coordinate the coarser.
bool samePlanPlace(double a, double b);

// The scales that pairs of ties (file, show) far apart along the axis give.
std::vector<double> candidateScales(std::vector<std::pair<double, double>> ties);

// The axis's frame: at `scale` when given, else at the scale most ties agree on (never one the
// layout's bounds give: a fixture the file moved stretches those). The program's own export
// frame (`ownShift`, unscaled) stands where it places one tie or more where the show has it: a
// file written in it tells which fixtures moved, however many did. Where neither it nor a clear
// majority of the ties tells the frame (a lone tie, half of them moved, each by its own amount,
// two frames as many agree on, the whole layout turned, or scaled where the scale is not fitted),
// the fit is not decided: which of them moved cannot be told.
AxisFit fitFrameAxis(const std::vector<std::pair<double, double>> &ties, std::optional<double> scale,
                     std::optional<double> ownShift);

// Both axes at one scale, the one most ties agree on along both.
std::pair<AxisFit, AxisFit> fitFrameUniform(const std::vector<std::pair<double, double>> &xs,
                                            const std::vector<std::pair<double, double>> &ys,
                                            std::optional<double> ownX, std::optional<double> ownY);

} // namespace MvrImport
