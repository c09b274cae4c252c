#pragma once

// The numbers of a show that the plans, the geometry and the video engine divide by, size
// with or convert to integers, checked once right after the file is read (before any
// upgrade question): the project's pitch, background scale and opacity, canvas and capture
// rates, where every preset places and how it scales fixture layers and where it places
// groups, the pixels and spacings of flexible fixtures, the gamma curves' powers, the colour
// targets, the fixture numbers and the show's own copies of device types. Every path that
// opens or draws a show asks here.

#include <QString>

#include <cstdint>

namespace ShowObjects {

// The background image's scale: `showSize` millimetres for `imageSize` image pixels. The
// editor offers 0.01 to 10000 and 0.01 to 2000, a measured distance can be a fraction of a
// pixel or run across the largest image.
constexpr double kMinimumBackgroundScaleSize = 0.0001;
constexpr double kMaximumBackgroundScaleSize = 1e9;
bool isUsableBackgroundScaleSize(double size);

// A layer's scale factor: -1 draws each pixel of the layer as one show pixel; otherwise it
// multiplies the layer's size. The editor offers 1 up to what fits the workspace; a million
// takes a millimetre's layout across a kilometre, past any stage, and leaves a wide margin
// below the factors (around 1e15) whose outlines the plans stroke for minutes.
constexpr double kSinglePixelScaleFactor = -1.0;
constexpr double kMaximumScaleFactor = 1e6;
bool isUsableScaleFactor(double factor);

// A flexible fixture's pixel spacings: what a device's spacing feature holds (32 bits), or
// unset.
constexpr double kMaximumFlexibleSpacing = 4294967295.0;
bool isUsableFlexibleSpacing(double spacing);

// A gamma curve's power per primary, as its editor offers it.
constexpr double kMinimumGammaPower = 0.5;
constexpr double kMaximumGammaPower = 6.0;
bool isUsableGammaPower(double power);

// A colour target's CIE 1931 x or y: NaN where the device could not measure it.
bool isUsableChromaticity(double coordinate);

// Why the program cannot open or draw the show in the database; empty when it can. A fixed
// place holding an object of another class is named first, then a fixture directory holding a
// number that is not finite, then the first number found that cannot be used, with where it is,
// then the first whole number no control could give (show_choices.h).
QString unusableShowReason(uint32_t databaseId);

}  // namespace ShowObjects
